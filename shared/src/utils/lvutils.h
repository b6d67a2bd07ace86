#pragma once

#include "lvshared_export.h"

#include <QString>

class QObject;

/*
 * Static helpers of the product: the tool-application flag, file permissions and class names
 * without QML's generated suffix. They take no product types. Any thread.
 */
class LVSHARED_EXPORT LvUtils
{
public:
    LvUtils() = delete;

    // Process-wide, false at start. When set, monitor models neither load nor store settings
    // nor sync.
    static bool isToolApp();
    static void setIsToolApp(bool toolApp);

    // Adds write permission for the file's owner. False when no file exists at the path or the
    // permissions could not be set.
    static bool extendWritePermission(const QString &filePath);

    // The class name, cut at "_QMLTYPE_" for types made from QML files; empty for null.
    static QString className(const QObject *object);
};

#pragma once

#include "lvshared_export.h"

#include <QString>
#include <QUrl>

class QMimeData;
class QObject;

/*
 * Static helpers of the product: the tool-application flag, package names of objects and of
 * package files, package resource URLs, class names without QML's generated suffix, clipboard
 * data copies and comparisons. Any thread; the regular expressions are compiled once.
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

    // A feature module: its monitor model's class name with "MonitorModel" replaced by
    // "Package". An object made by QML: the "...Package" folder before "/qml/" in its context
    // URL. Otherwise empty.
    static QString packageName(const QObject *object);
    // "qrc:/images/packages/x.svg" of an object of package P gives "qrc:/P/images/packages/x.svg";
    // other schemes, paths without "images/packages" or "audios/packages" and objects without a
    // package keep the URL.
    static QUrl resolvedResourceUrl(const QUrl &url, const QObject *object);
    // The class name, cut at "_QMLTYPE_" for types made from QML files; empty for null.
    static QString className(const QObject *object);

    // "(lib)NamePackage…" with a "dll", "dylib" or "so" suffix part.
    static bool isPackageFile(const QString &fileName);
    // "NamePackage" of a package file, else empty.
    static QString getPackageName(const QString &fileName);

    // A deep copy without parent; the caller owns it. `source` must not be null.
    static QMimeData *copyMimeData(const QMimeData *source);
    // Compares the first object's formats (formats only the second has are not looked at), then
    // text, URLs, colour and image data. Two nulls are equal.
    static bool isMimeDataEqual(const QMimeData *first, const QMimeData *second);
};

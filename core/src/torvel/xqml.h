#pragma once

#include "torvel_export.h"

#include <QString>
#include <QUrl>
#include <QVariant>

class QJSValue;
class QObject;
class QQmlComponent;
class QQmlContext;
class QQmlEngine;
class QQuickWindow;
struct QMetaObject;

// XQml: static helpers between QML and the rest of the system. Unless a function says otherwise it
// belongs to the thread of the QML engine (the main thread).
//
// QML type names take the forms 'Type[ major[.minor]]', 'Module[ major[.minor]]/Type' and
// 'Module/Type[ major[.minor]]'; module and type are runs of ASCII word characters and dots.
class TORVEL_EXPORT XQml
{
public:
    XQml() = delete;

    // The QML engine, or context, of the object or of its nearest QObject ancestor that has one;
    // null when none has.
    static QQmlEngine *engine(const QObject *object);
    static QQmlContext *context(const QObject *object);
    // The window of the object: a Qt Quick item is followed along its visual parents (never its
    // QObject parent), any other object along its QObject parents. Null when the walk ends.
    static QQuickWindow *window(QObject *object);

    // Properties by name, resolved in the object's own QML context.
    static bool hasQmlProperty(QObject *object, const QString &name);
    static QVariant qmlProperty(QObject *object, const QString &name);
    // A value made by Qt.binding() becomes a binding on the property (replacing one it had); any
    // other value is written as value.toVariant(). A property that is not writable logs a warning
    // and gives false. An object outside any QML engine gets the plain write.
    static bool setQmlProperty(QObject *object, const QString &name, const QJSValue &value);

    // A value that holds a QML script value becomes that value's plain form (its own conversion
    // to QVariant); any other value is returned unchanged. Any thread that may read the value.
    static QVariant unwrapValue(const QVariant &value);

    // The type-name parser; any thread. A bare type has the module "QtQuick" ("" for names that
    // begin with "Qt."). Absent version parts are -1, parts too long for an int are 0. False for
    // a name that does not parse, which leaves every output untouched; null outputs are skipped.
    static bool parseQmlName(
        const QString &name, QString *module, QString *type, int *major, int *minor);
    // As above, with the import text ("Module", "Module 2" or "Module 2.5") instead of module and
    // version; the version is left out when withoutVersion is set or the major version is 0 or
    // less. An empty module leaves *import as it was.
    static bool parseQmlName(
        const QString &name, QString *import, QString *type, bool withoutVersion);
    static QString parseQmlImport(const QString &name, bool withoutVersion = false);
    static QString parseQmlClass(const QString &name);
    // "Module/Type", or "Type" alone when the module is empty; empty when the name does not parse.
    static QString parseQmlName(const QString &name);

    // "Qt" gives Qt's namespace; else the registered type of that name, module and version (any
    // version when the major version is 0 or less); null when there is none.
    static const QMetaObject *metaObject(const QString &typeName);

    // Components and objects. The caller owns what these return. A component may be in the error
    // state; the object functions give null when the component cannot create.
    // The module text is cut at its first space ("Module 1.0" loads from "Module"). Never null.
    static QQmlComponent *createComponentFromModule(
        QQmlEngine *engine, const QString &module, const QString &typeName);
    // Null when the name does not parse.
    static QQmlComponent *createComponent(QQmlEngine *engine, const QString &typeName);
    // Without a valid URL the component's URL is "<tmp>/[<name>_]<md5 of the text>.qml"; no file
    // is written, the URL only identifies the text. Never null.
    static QQmlComponent *createComponentFromQml(QQmlEngine *engine, const QString &qml,
        const QString &name = QString(), const QUrl &url = QUrl());
    static QObject *createObject(QQmlEngine *engine, const QString &typeName);
    static QObject *createObjectFromModule(
        QQmlEngine *engine, const QString &module, const QString &typeName);
    static QObject *createObjectFromQml(QQmlEngine *engine, const QString &qml,
        const QString &name = QString(), const QUrl &url = QUrl());
    static QObject *createObjectFromQml(QQmlContext *context, const QString &qml,
        const QString &name = QString(), const QUrl &url = QUrl());

    // Prints the running JavaScript stack through the QML console of the first top-level window
    // that has a QML context. Main thread only; elsewhere, or before such a window exists, it logs
    // a debug message and does nothing.
    static void dumpStackTrace();
};

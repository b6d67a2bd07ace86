/*
 * Connects C++ objects with the QML engine: it finds an object's engine, context or window, reads
 * and writes properties by name, and turns type names or QML text into components and objects.
 * Type names pass through one parser, the parseQmlName overload with separate version outputs, on
 * which the other name functions, metaObject and createComponent build. The object creators make a
 * component first and hand it to createAndDelete, which consumes it. Two things are kept between
 * calls: the compiled name patterns and the internal class of Qt.binding() functions, learned in
 * setQmlProperty.
 */
#include "xqml.h"

#include "xcompat.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>

#include <private/qjsvalue_p.h>
#include <private/qqmlmetatype_p.h>
#include <private/qv4functionobject_p.h>

namespace {

// Compiled once, thread-safely, on first use. Without UseUnicodePropertiesOption \w and \d match
// ASCII only.
struct NamePatterns
{
    NamePatterns()
    {
        // Compiles the patterns during construction, which the static in namePatterns() guards,
        // instead of at a first match.
        for (QRegularExpression *pattern : {&bareType, &versionBeforeSlash, &versionAfterType})
            pattern->optimize();
    }

    // Group 1 is the type, 3 the major and 5 the minor version: "Item 2.15" gives "Item", "2" and
    // "15". A slash never matches here.
    QRegularExpression bareType{QStringLiteral(R"(^([\w\.]+)( +(\d+)(\.(\d+))?)?$)")};
    // Groups 1, 3 and 5 as above, with the type in group 6. "Module/Type" without a version
    // matches here too, since the version is optional.
    QRegularExpression versionBeforeSlash{
        QStringLiteral(R"(^([\w\.]+)( +(\d+)(\.(\d+))?)?/([\w\.]+)$)")};
    // The type comes second, which moves the version to groups 4 and 6.
    QRegularExpression versionAfterType{
        QStringLiteral(R"(^([\w\.]+)/([\w\.]+)( +(\d+)(\.(\d+))?)?$)")};
};

const NamePatterns &namePatterns()
{
    static const NamePatterns patterns;
    return patterns;
}

// -1 for a group that took no part in the match, 0 for a number too long for an int.
int versionPart(const QRegularExpressionMatch &match, int group)
{
    // Keeps an absent part (-1) apart from a present one: "Item 2" has major 2 and minor -1.
    if (match.capturedStart(group) < 0)
        return -1;
    return match.capturedView(group).toInt();
}

// The internal class of a JavaScript function object, null for any other value.
const QV4::VTable *functionKind(const QJSValue &value)
{
    const auto *function = QJSValuePrivate::asManagedType<QV4::FunctionObject>(&value);
    // The vtable pointer serves as the identity of the class and is only compared, so a plain
    // function and a Qt.binding() result can be told apart.
    return function ? function->vtable() : nullptr;
}

// Learned from the first writable property that belongs to an engine; main thread only.
const QV4::VTable *bindingFunctionKind = nullptr;

// Assigns through QML's own property write, which turns a Qt.binding() value into a binding on
// plain and bindable properties alike. The function is made in a QML context so that the binding
// has one.
bool assignBinding(QQmlEngine *engine, QObject *object, const QString &name, const QJSValue &value)
{
    // The nearest ancestor's context is used when the object has none, then the engine's root
    // context.
    QQmlContext *scopeContext = XQml::context(object);
    if (!scopeContext)
        scopeContext = engine->rootContext();
    // The script walks to the owner of the last path part and assigns there: for "font.pixelSize"
    // it steps to target.font, then sets pixelSize on it.
    QQmlExpression expression(scopeContext, object,
        QStringLiteral("(function(target, path, value) {"
                       " for (var i = 0; i < path.length - 1; ++i) target = target[path[i]];"
                       " target[path[path.length - 1]] = value; })"));
    const QJSValue assign = expression.evaluate().value<QJSValue>();
    if (expression.hasError() || !assign.isCallable())
        return false;
    // The value is passed as a script value; a conversion to QVariant would lose the binding
    // function.
    const QJSValue result = assign.call({engine->toScriptValue(object),
        engine->toScriptValue(name.split(QLatin1Char('.'))), value});
    return !result.isError();
}

// Takes ownership of the component and deletes it whether or not creation worked; the created
// object outlives it. A null component, as from a name that did not parse, gives null.
QObject *createAndDelete(QQmlComponent *component, QQmlContext *context = nullptr)
{
    if (!component)
        return nullptr;
    // Created while not ready (an import that failed, a file still loading), a component only
    // warns and gives nothing; its errors tell why, the caller reports the missing object.
    QObject *object = nullptr;
    if (component->isReady())
        object = component->create(context);
    else
        qDebug().noquote() << "[XQml] component not ready:" << component->errorString().trimmed();
    delete component;
    return object;
}

} // namespace

QQmlEngine *XQml::engine(const QObject *object)
{
    // Starts with the object itself; a null object skips the loop and gives null.
    for (; object; object = object->parent()) {
        if (QQmlEngine *found = qmlEngine(object))
            return found;
    }
    return nullptr;
}

QQmlContext *XQml::context(const QObject *object)
{
    for (; object; object = object->parent()) {
        if (QQmlContext *found = qmlContext(object))
            return found;
    }
    return nullptr;
}

QQuickWindow *XQml::window(QObject *object)
{
    while (object) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(object))
            return quickWindow;
        // A non-visual child such as a Timer steps by its QObject parent to the enclosing item,
        // whose window() then usually answers at once.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            if (QQuickWindow *itemWindow = item->window())
                return itemWindow;
            object = item->parentItem();
        } else {
            object = object->parent();
        }
    }
    return nullptr;
}

bool XQml::hasQmlProperty(QObject *object, const QString &name)
{
    // Accepts what QQmlProperty resolves, so dotted names such as "font.pixelSize" and signal
    // handlers such as "onClicked" count too.
    return QQmlProperty(object, name, qmlContext(object)).isValid();
}

QVariant XQml::qmlProperty(QObject *object, const QString &name)
{
    // A name that does not resolve gives an invalid QVariant.
    return QQmlProperty(object, name, qmlContext(object)).read();
}

bool XQml::setQmlProperty(QObject *object, const QString &name, const QJSValue &value)
{
    QQmlProperty property(object, name, qmlContext(object));
    if (!property.isWritable()) {
        QMessageLogger("XQml", __LINE__, Q_FUNC_INFO).warning()
            << "[FAIL] property" << name << "of" << object << "is not writable";
        return false;
    }
    QQmlEngine *objectEngine = engine(object);
    // The probe makes a binding function only to learn its class; its body is not run. If that
    // fails the pointer stays null, and the next call tries again.
    if (!bindingFunctionKind && objectEngine) {
        const QJSValue probe = objectEngine->evaluate(
            QStringLiteral("Qt.binding(function() { return Qt.application.active; })"));
        bindingFunctionKind = functionKind(probe);
    }
    // An ordinary JavaScript function has another class and goes to the plain write below.
    if (objectEngine && bindingFunctionKind && functionKind(value) == bindingFunctionKind)
        return assignBinding(objectEngine, object, name, value);
    return property.write(value.toVariant());
}

QVariant XQml::unwrapValue(const QVariant &value)
{
    // Compares the exact stored type, so a list or map that contains script values is returned as
    // it is.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

bool XQml::parseQmlName(const QString &name, QString *module, QString *type, int *major, int *minor)
{
    if (name.isEmpty())
        return false;
    const NamePatterns &patterns = namePatterns();
    QString parsedModule;
    QString parsedType;
    int majorGroup = 0;
    // The patterns are tried in turn, and match keeps the result of the one that fitted;
    // majorGroup must belong to that same pattern, because the version is read from both at the
    // end.
    QRegularExpressionMatch match = patterns.bareType.match(name);
    if (match.hasMatch()) {
        // A dotted name without a slash is all type: "Foo.Bar" gives module "QtQuick" and type
        // "Foo.Bar".
        if (!name.startsWith(QLatin1String("Qt.")))
            parsedModule = QStringLiteral("QtQuick");
        parsedType = match.captured(1);
        majorGroup = 3;
    } else if ((match = patterns.versionBeforeSlash.match(name)).hasMatch()) {
        parsedModule = match.captured(1);
        parsedType = match.captured(6);
        majorGroup = 3;
    } else if ((match = patterns.versionAfterType.match(name)).hasMatch()) {
        parsedModule = match.captured(1);
        parsedType = match.captured(2);
        majorGroup = 4;
    } else {
        return false;
    }
    // Outputs are written only from here on, after a match, which is what leaves them untouched on
    // failure.
    if (module)
        *module = parsedModule;
    if (type)
        *type = parsedType;
    if (major)
        *major = versionPart(match, majorGroup);
    // In each pattern the minor number sits two groups after the major one, as the group between
    // them also holds the dot.
    if (minor)
        *minor = versionPart(match, majorGroup + 2);
    return true;
}

bool XQml::parseQmlName(const QString &name, QString *import, QString *type, bool withoutVersion)
{
    QString module;
    int major = -1;
    int minor = -1;
    if (!parseQmlName(name, &module, type, &major, &minor))
        return false;
    if (import && !module.isEmpty()) {
        // A major of 0 or less covers an absent version and one too long for an int. "QtQuick/Item
        // 2" gives "QtQuick 2", with ".15" added for "QtQuick/Item 2.15".
        if (withoutVersion || major <= 0)
            *import = module;
        else if (minor < 0)
            *import = QStringLiteral("%1 %2").arg(module).arg(major);
        else
            *import = QStringLiteral("%1 %2.%3").arg(module).arg(major).arg(minor);
    }
    return true;
}

QString XQml::parseQmlImport(const QString &name, bool withoutVersion)
{
    QString import;
    // The result is ignored: on failure, or for a name beginning with "Qt.", import stays empty
    // and is returned so.
    parseQmlName(name, &import, nullptr, withoutVersion);
    return import;
}

QString XQml::parseQmlClass(const QString &name)
{
    QString type;
    // Five arguments select the parser itself; with four, the import overload would be called.
    parseQmlName(name, nullptr, &type, nullptr, nullptr);
    return type;
}

QString XQml::parseQmlName(const QString &name)
{
    QString module;
    QString type;
    if (!parseQmlName(name, &module, &type, nullptr, nullptr))
        return QString();
    return module.isEmpty() ? type : module + QLatin1Char('/') + type;
}

const QMetaObject *XQml::metaObject(const QString &typeName)
{
    if (typeName == QLatin1String("Qt"))
        return &Qt::staticMetaObject;
    QString module;
    QString type;
    int major = -1;
    int minor = -1;
    if (!parseQmlName(typeName, &module, &type, &major, &minor))
        return nullptr;
    // A revision segment holds 0..254; a larger number names no registered version.
    const auto fits = [](int part) { return part < 255; };
    QTypeRevision revision;
    // Otherwise the revision stays unset and the lookup takes any version. An absent minor (-1)
    // passes the range check, so "Item 2" asks for major 2 alone, while "Item 2.300" gives null.
    if (major > 0) {
        if (!fits(major) || !fits(minor))
            return nullptr;
        revision = minor < 0 ? QTypeRevision::fromMajorVersion(major)
                             : QTypeRevision::fromVersion(major, minor);
    }
    const QQmlType qmlType
        = QQmlMetaType::qmlType(QHashedStringRef(type), QHashedStringRef(module), revision);
    if (!qmlType.isValid())
        return nullptr;
    if (const QMetaObject *found = qmlType.metaObject())
        return found;
    // Reached only when the type has no meta-object of its own; a value type can still be
    // described by its base one.
    if (QQmlMetaType::isValueType(qmlType.typeId()))
        return qmlType.baseMetaObject();
    return nullptr;
}

QQmlComponent *XQml::createComponentFromModule(
    QQmlEngine *engine, const QString &module, const QString &typeName)
{
    // Made without a parent, so nothing deletes it but its receiver, as createAndDelete does.
    auto *component = new QQmlComponent(engine);
    XCompat::loadFromModule(*component, module.section(QLatin1Char(' '), 0, 0), typeName);
    return component;
}

QQmlComponent *XQml::createComponent(QQmlEngine *engine, const QString &typeName)
{
    QString import;
    QString type;
    // The version is dropped, so "Item 2.15" loads "Item" from "QtQuick" just as "Item" does. For
    // names beginning with "Qt." the module passed on is empty.
    if (!parseQmlName(typeName, &import, &type, true))
        return nullptr;
    return createComponentFromModule(engine, import, type);
}

QQmlComponent *XQml::createComponentFromQml(
    QQmlEngine *engine, const QString &qml, const QString &name, const QUrl &url)
{
    QUrl componentUrl = url;
    if (!componentUrl.isValid()) {
        // The hash makes the URL depend on the text: equal text and name give the same URL,
        // changed text another. With the name "dialog" the file part is "dialog_", the hash and
        // ".qml".
        QString fileName = QString::fromLatin1(XS::md5(qml)) + QLatin1String(".qml");
        if (!name.isEmpty())
            fileName = name + QLatin1Char('_') + fileName;
        componentUrl = QUrl::fromLocalFile(QDir(QDir::tempPath()).filePath(fileName));
    }
    auto *component = new QQmlComponent(engine);
    // The URL is also the base for relative references in the text, which therefore resolve
    // against the temporary directory unless a URL is given.
    component->setData(qml.toUtf8(), componentUrl);
    return component;
}

QObject *XQml::createObject(QQmlEngine *engine, const QString &typeName)
{
    return createAndDelete(createComponent(engine, typeName));
}

QObject *XQml::createObjectFromModule(
    QQmlEngine *engine, const QString &module, const QString &typeName)
{
    return createAndDelete(createComponentFromModule(engine, module, typeName));
}

QObject *XQml::createObjectFromQml(
    QQmlEngine *engine, const QString &qml, const QString &name, const QUrl &url)
{
    return createAndDelete(createComponentFromQml(engine, qml, name, url));
}

QObject *XQml::createObjectFromQml(
    QQmlContext *context, const QString &qml, const QString &name, const QUrl &url)
{
    // Checked first because the engine is taken from the context in the next statement.
    if (!context)
        return nullptr;
    return createAndDelete(createComponentFromQml(context->engine(), qml, name, url), context);
}

void XQml::dumpStackTrace()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // Tested before windows and contexts are touched, since they belong to the main thread.
    if (!application || QThread::currentThread() != application->thread()) {
        qDebug("[FAIL] XQml::dumpStackTrace() can only be called from main thread");
        return;
    }
    QWindow *scope = nullptr;
    QQmlContext *scopeContext = nullptr;
    // Top-level windows exist only with a QGuiApplication; a console program skips the search and
    // ends at the message below.
    if (qobject_cast<const QGuiApplication *>(application)) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *window : windows) {
            // Assigned on each round, so after a search without success it is null again, which
            // the test below relies on.
            if ((scopeContext = context(window))) {
                scope = window;
                break;
            }
        }
    }
    if (!scopeContext) {
        qDebug("[FAIL] XQml::dumpStackTrace() can only be called after application window created");
        return;
    }
    // Evaluated synchronously, while the JavaScript calls that led here are still on the engine's
    // stack and can be printed.
    QQmlExpression(scopeContext, scope, QStringLiteral("console.trace()")).evaluate();
}

/*
 * Exercises the XQml helpers from C++ and from running QML code: parsing of type names, property
 * writes, lookup of engine, context and window, and creation of components and objects. One
 * QQmlEngine made in initTestCase() serves the cases that need QML; create() loads QML text in it,
 * and m_caller is known there as helper, so that QML functions can call back into XQml. The
 * refusals of dumpStackTrace() have to be tested before a case makes a window. Functions ending in
 * _data supply the rows, and the function of the same name runs once for each.
 */
#include "logcapture.h"
#include "xqml.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// What QML code calls: the helpers reached from a running QML function.
class QmlCaller : public QObject
{
    Q_OBJECT

public:
    // The value stays a QJSValue, so what Qt.binding() returns reaches setQmlProperty()
    // unconverted.
    Q_INVOKABLE bool set(QObject *object, const QString &name, const QJSValue &value)
    {
        return XQml::setQmlProperty(object, name, value);
    }
    // There is a QML stack to print just while a QML function is running, hence the call from QML.
    Q_INVOKABLE void trace() { XQml::dumpStackTrace(); }
};

// The source location of the last warning.
QString lastWarningFile;
QString lastWarningFunction;
// Messages are passed on to this handler, so LogCapture still sees them while
// keepWarningLocation() is installed.
QtMessageHandler previousHandler = nullptr;

// A Qt message handler is a plain function, so it can leave what it finds only in globals. The
// context's strings may be null, which fromUtf8() turns into an empty string.
void keepWarningLocation(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg) {
        lastWarningFile = QString::fromUtf8(context.file);
        lastWarningFunction = QString::fromUtf8(context.function);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Bindings read source and write to follower; holder takes a value of any kind and fixed refuses
// writes. Item adds width and the grouped anchors.
const auto propertyFixture = QByteArrayLiteral(R"(import QtQuick
Item {
    id: root
    property int source: 1
    property int follower: 0
    property var holder: null
    readonly property int fixed: 3
})");

} // namespace

class TestXQml : public QObject
{
    Q_OBJECT

private:
    // The QML text created in the test engine; null when it does not load.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        // The component can go when this function returns: the created object does not depend on
        // it and belongs to the caller.
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning() << component.errorString();
        return object;
    }

    std::unique_ptr<QQmlEngine> m_engine;
    // The engine's context refers to this object without owning it.
    QmlCaller m_caller;

private Q_SLOTS:
    void initTestCase()
    {
        // The handler comes first, so that messages from setting up the engine are seen by it too.
        LogCapture::install();
        m_engine = std::make_unique<QQmlEngine>();
        // Lets the engine find TorvelTestModule, which the import below needs.
        m_engine->addImportPath(QStringLiteral(LV_QML_TEST_IMPORT_DIR));
        m_engine->rootContext()->setContextProperty(QStringLiteral("helper"), &m_caller);
        // Registers the types of both modules.
        QVERIFY(create("import QtQuick\nimport TorvelTestModule\nItem {}"));
    }

    // First, while no window exists.
    void dumpStackTraceRefused_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<QString>("message");

        // No window exists at this point either, so this message also shows that the thread is
        // checked before the windows.
        QTest::newRow("worker thread")
            << true << "[FAIL] XQml::dumpStackTrace() can only be called from main thread";
        QTest::newRow("before any window") << false
                                           << "[FAIL] XQml::dumpStackTrace() can only be called "
                                              "after application window created";
    }

    void dumpStackTraceRefused()
    {
        QFETCH(bool, fromWorker);
        QFETCH(QString, message);

        LogCapture capture(QtDebugMsg);
        if (fromWorker) {
            std::unique_ptr<QThread> worker(QThread::create(&XQml::dumpStackTrace));
            worker->start();
            QVERIFY(worker->wait(60000));
        } else {
            // Guards the order of the cases: a window left by an earlier one would lead past the
            // refusal under test.
            QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
            XQml::dumpStackTrace();
        }
        // The whole list is compared, so a second message would fail the case as well.
        QCOMPARE(LogCapture::messages(), QStringList{message});
    }

    void dumpStackTracePrintsTheRunningStack()
    {
        // A Window as root also makes the top-level window without which the trace is refused.
        std::unique_ptr<QObject> window(create(R"(import QtQuick
Window {
    function outerFunction() { innerFunction(); }
    function innerFunction() { helper.trace(); }
})"));
        QVERIFY(window);
        LogCapture capture;
        // outerFunction() calls innerFunction(), which calls helper.trace(), so both names are on
        // the stack when it is printed.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "outerFunction"));
        const QString text = LogCapture::text();
        QVERIFY2(text.contains(QLatin1String("innerFunction")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("outerFunction")), qPrintable(text));
    }

    // A version part that is not given is expected as -1. For rows that do not parse, the columns
    // after parses, except qualified, are not read.
    void parseQmlName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("qualified");

        // A bare type belongs to QtQuick, so Rectangle becomes QtQuick/Rectangle.
        QTest::newRow("bare type") << "Rectangle" << true << "QtQuick"
                                   << "Rectangle" << -1 << -1 << "QtQuick/Rectangle";
        QTest::newRow("bare type with version") << "Rectangle 2.15" << true << "QtQuick"
                                                << "Rectangle" << 2 << 15 << "QtQuick/Rectangle";
        QTest::newRow("module and type") << "QtQuick.Controls/Button" << true << "QtQuick.Controls"
                                         << "Button" << -1 << -1 << "QtQuick.Controls/Button";
        // The version may stand before the slash or, as in the next row, after the type. Both give
        // 2 and 5, and the qualified name leaves the version out.
        QTest::newRow("version before the slash")
            << "QtQuick.Controls 2.5/Button" << true << "QtQuick.Controls"
            << "Button" << 2 << 5 << "QtQuick.Controls/Button";
        QTest::newRow("version after the type")
            << "QtQuick.Controls/Button 2.5" << true << "QtQuick.Controls"
            << "Button" << 2 << 5 << "QtQuick.Controls/Button";
        // More than one space may come before the version; the missing minor part stays -1.
        QTest::newRow("major version only, two spaces") << "Module  3/Type" << true << "Module"
                                                        << "Type" << 3 << -1 << "Module/Type";
        // A name that begins with Qt. is kept whole as the type and gets an empty module, so the
        // qualified name has no slash either.
        QTest::newRow("Qt. name has no module") << "Qt.labs.x" << true << ""
                                                << "Qt.labs.x" << -1 << -1 << "Qt.labs.x";
        // 99999999999 is above 2147483647, the largest int, so major becomes 0; the name still
        // parses, and the absent minor is -1.
        QTest::newRow("version too long for an int reads 0")
            << "Type 99999999999" << true << "QtQuick"
            << "Type" << 0 << -1 << "QtQuick/Type";
        QTest::newRow("empty") << "" << false << ""
                               << "" << 0 << 0 << "";
        QTest::newRow("space inside the name") << "My Type" << false << ""
                                               << "" << 0 << 0 << "";
        QTest::newRow("two slashes") << "Module/Type/X" << false << ""
                                     << "" << 0 << 0 << "";
        // Letters outside ASCII are refused in names, and the row below does the same for a
        // character that Unicode counts as a digit.
        QTest::newRow("non-ASCII letter") << "Rect\u00e4ngle" << false << ""
                                          << "" << 0 << 0 << "";
        QTest::newRow("non-ASCII digit") << "Type \u0663" << false << ""
                                         << "" << 0 << 0 << "";
        // A dot after the major version has to be followed by digits.
        QTest::newRow("version without minor digits") << "Type 2." << false << ""
                                                      << "" << 0 << 0 << "";
    }

    void parseQmlName()
    {
        QFETCH(QString, name);
        QFETCH(bool, parses);
        QFETCH(QString, qualified);

        // The outputs start with values that no row expects, so a failed parse that wrote to them
        // would be noticed.
        const QString untouched = QStringLiteral("untouched");
        QString module = untouched;
        QString type = untouched;
        int major = 77;
        int minor = 77;
        QCOMPARE(XQml::parseQmlName(name, &module, &type, &major, &minor), parses);
        if (parses) {
            QTEST(module, "module");
            QTEST(type, "type");
            QTEST(major, "major");
            QTEST(minor, "minor");
        } else {
            QCOMPARE(module, untouched);
            QCOMPARE(type, untouched);
            QCOMPARE(major, 77);
            QCOMPARE(minor, 77);
        }
        // Null outputs are skipped.
        QCOMPARE(XQml::parseQmlName(name, nullptr, nullptr, nullptr, nullptr), parses);
        // This overload joins module and type with a slash, or returns an empty string when the
        // name does not parse.
        QCOMPARE(XQml::parseQmlName(name), qualified);
        QCOMPARE(XQml::parseQmlClass(name), parses ? type : QString());
    }

    // import is the text that would follow the import keyword, so the type is dropped and the
    // version, if wanted, comes after a space.
    void parseQmlImport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withoutVersion");
        QTest::addColumn<QString>("import");

        QTest::newRow("major and minor") << "QtQuick 2.15/Item" << false << "QtQuick 2.15";
        QTest::newRow("without version asked") << "QtQuick 2.15/Item" << true << "QtQuick";
        // A major version of 0 counts as no version, and the minor goes with it: 0.5 is dropped
        // whole.
        QTest::newRow("major 0") << "QtQuick 0.5/Item" << false << "QtQuick";
        QTest::newRow("major 0, without version") << "QtQuick 0.5/Item" << true << "QtQuick";
        QTest::newRow("major only") << "QtQuick 2/Item" << false << "QtQuick 2";
        QTest::newRow("version after the type") << "QtQuick/Item 6.4" << false << "QtQuick 6.4";
        QTest::newRow("bare type") << "Rectangle 2.15" << false << "QtQuick 2.15";
        // The number is too long for an int and reads as 0, so it falls under the same rule as
        // major 0.
        QTest::newRow("version too long for an int") << "Type 99999999999" << false << "QtQuick";
        // The empty result stands for two things: a name that parses with an empty module, as
        // here, and one that does not parse, as below.
        QTest::newRow("empty module") << "Qt.labs.x" << false << "";
        QTest::newRow("does not parse") << "My Type" << false << "";
    }

    void parseQmlImport()
    {
        QFETCH(QString, name);
        QFETCH(bool, withoutVersion);
        QFETCH(QString, import);

        QCOMPARE(XQml::parseQmlImport(name, withoutVersion), import);

        // An empty module, like a failed parse, leaves the caller's import text alone.
        QString kept = QStringLiteral("kept");
        QString type;
        // This overload hands out the import text and the type in one call, and has to agree with
        // parseQmlImport() and parseQmlClass().
        const bool parses = XQml::parseQmlName(name, &kept, &type, withoutVersion);
        QCOMPARE(parses, !XQml::parseQmlClass(name).isEmpty());
        QCOMPARE(type, XQml::parseQmlClass(name));
        // For Qt.labs.x the call succeeds and sets the type, yet the import text is still the
        // caller's.
        QCOMPARE(kept, import.isEmpty() ? QStringLiteral("kept") : import);
    }

    void metaObject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className"); // empty: none

        // Qt is a namespace and not a type that can be created, but it has a meta-object too.
        QTest::newRow("Qt namespace") << "Qt"
                                      << "Qt";
        QTest::newRow("QtQuick type") << "Rectangle"
                                      << "QQuickRectangle";
        QTest::newRow("QtQuick type with version") << "Rectangle 2.15"
                                                   << "QQuickRectangle";
        QTest::newRow("QtQuick type, module and major") << "QtQuick 2/Item"
                                                        << "QQuickItem";
        QTest::newRow("type of the test module") << "TorvelTestModule/TestGreeter"
                                                 << "TestGreeter";
        QTest::newRow("type of the test module with version") << "TorvelTestModule/TestGreeter 1.0"
                                                              << "TestGreeter";
        // The type exists, but a version that its module does not offer must not fall back to
        // another one.
        QTest::newRow("version the module does not have") << "TorvelTestModule/TestGreeter 7.0"
                                                          << "";
        // Rectangle is registered by QtQuick, so the module has to be matched along with the type
        // name.
        QTest::newRow("type of another module") << "TorvelTestModule/Rectangle"
                                                << "";
        QTest::newRow("unknown name") << "NoSuchType"
                                      << "";
        // QTypeRevision keeps each part of a version in one byte, so 300 can't be represented and
        // must not wrap to some smaller version.
        QTest::newRow("version beyond any revision") << "Rectangle 300.1"
                                                     << "";
        QTest::newRow("does not parse") << "My Type"
                                        << "";
    }

    void metaObject()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);

        const QMetaObject *found = XQml::metaObject(name);
        // QString() compares equal to an empty text, so rows with an empty class name expect a
        // null result.
        QCOMPARE(found ? QString::fromLatin1(found->className()) : QString(), className);
        if (name == QLatin1String("Qt"))
            QCOMPARE(found, &Qt::staticMetaObject);
    }

    // Each row makes one write while source is 1; check is evaluated after source has become 5,
    // which tells a live binding from a value copied once.
    void setQmlProperty_data()
    {
        QTest::addColumn<QString>("call"); // run in the fixture's context
        QTest::addColumn<bool>("direct"); // call gives the value, C++ sets it on the fixture
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("check"); // read after source becomes 5
        QTest::addColumn<QVariant>("expected");

        // Gives 2 at first and 10 once source is 5, so an expected 10 proves that the binding is
        // still attached.
        const QString binding
            = QStringLiteral("Qt.binding(function() { return root.source * 2; })");
        QTest::newRow("Qt.binding() follows its source")
            << QString(u"helper.set(root, 'follower', " + binding + u")") << false << "follower"
            << true << "follower" << QVariant(10);
        // Here the expression yields just the binding, and C++ passes it to setQmlProperty()
        // without a QML function in between.
        QTest::newRow("Qt.binding() set from C++")
            << binding << true << "follower" << true << "follower" << QVariant(10);
        // width is a C++ property of the item, while follower is declared in QML; a binding has to
        // work on both kinds.
        QTest::newRow("Qt.binding() on a bindable property")
            << QString(u"helper.set(root, 'width', " + binding + u")") << false << "width" << true
            << "width" << QVariant(10.0);
        // The dotted name has to be resolved through the anchors object to reach its leftMargin.
        QTest::newRow("Qt.binding() on a grouped property")
            << QString(u"helper.set(root, 'anchors.leftMargin', " + binding + u")") << false
            << "anchors.leftMargin" << true << "anchors.leftMargin" << QVariant(10.0);
        QTest::newRow("plain value") << "helper.set(root, 'follower', 7)" << false << "follower"
                                     << true << "follower" << QVariant(7);
        // The second write has to remove the binding made by the first: if it survived, follower
        // would be 10 and not 4 after source changes.
        QTest::newRow("plain value replaces a binding") << QString(
            u"helper.set(root, 'follower', " + binding + u") && helper.set(root, 'follower', 4)")
                                                        << false << "follower" << true << "follower"
                                                        << QVariant(4);
        // Only what Qt.binding() returns makes a binding. A bare function is stored as it is and
        // can still be called: holder() gives 5 * 2.
        QTest::newRow("plain function is written as a value")
            << "helper.set(root, 'holder', function() { return root.source * 2; })" << false
            << "holder" << true << "typeof holder === 'function' && holder() === 10"
            << QVariant(true);
        QTest::newRow("read-only property") << "helper.set(root, 'fixed', 7)" << false << "fixed"
                                            << false << "fixed" << QVariant(3);
        // A binding is refused on a read-only property like a plain value, and fixed keeps its 3.
        QTest::newRow("read-only property, binding value")
            << QString(u"helper.set(root, 'fixed', " + binding + u")") << false << "fixed" << false
            << "fixed" << QVariant(3);
        // typeof can be applied to an undeclared name without an error, so it shows that the
        // failed write did not add the property.
        QTest::newRow("unknown property")
            << "helper.set(root, 'nosuch', 7)" << false << "nosuch" << false << "typeof nosuch"
            << QVariant(QStringLiteral("undefined"));
    }

    void setQmlProperty()
    {
        QFETCH(QString, call);
        QFETCH(bool, direct);
        QFETCH(QString, property);
        QFETCH(bool, result);
        QFETCH(QString, check);
        QFETCH(QVariant, expected);

        // A new object for each row, so source starts at 1 and no binding is left over from the
        // row before.
        std::unique_ptr<QObject> root(create(propertyFixture));
        QVERIFY(root);
        // The id root is known in this context, so the expressions have to run in it.
        QQmlContext *context = qmlContext(root.get());
        const auto evaluate = [&](const QString &expression) {
            // With the root as scope object, names such as follower and width resolve without a
            // prefix.
            QQmlExpression run(context, root.get(), expression);
            const QVariant value = run.evaluate();
            if (run.hasError())
                qWarning() << run.error();
            return value;
        };

        LogCapture capture(QtWarningMsg);
        // Placed on top of the current handler, which is kept so that it goes on receiving the
        // messages.
        previousHandler = qInstallMessageHandler(keepWarningLocation);
        lastWarningFile.clear();
        // In the direct form the expression supplies the value and C++ makes the write; otherwise
        // the expression makes the write itself and its own result is the answer.
        const bool done = direct
            ? XQml::setQmlProperty(root.get(), property, evaluate(call).value<QJSValue>())
            : evaluate(call).toBool();
        // Put back before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the handler installed.
        qInstallMessageHandler(previousHandler);
        QCOMPARE(done, result);

        if (result) {
            // A successful write must not log a warning.
            QCOMPARE(LogCapture::messages(), QStringList());
        } else {
            QString objectText; // Qt's debug form of the object
            // Qt's debug form contains the object's address, so the expected text has to be built
            // at run time.
            QDebug(&objectText).nospace().noquote() << root.get();
            QCOMPARE(LogCapture::messages(),
                QStringList{QStringLiteral("[FAIL] property \"%1\" of %2 is not writable")
                                .arg(property, objectText)});
            // The warning gives XQml as its file and not a path, and names setQmlProperty() as its
            // function.
            QCOMPARE(lastWarningFile, QStringLiteral("XQml"));
            QVERIFY2(lastWarningFunction.contains(QLatin1String("XQml::setQmlProperty(")),
                qPrintable(lastWarningFunction));
        }

        // Comes after the write, so a live binding is evaluated again before the check is read.
        QVERIFY(root->setProperty("source", 5));
        QCOMPARE(evaluate(check), expected);
    }

    // An object that was not made by QML has no engine or context, yet its ordinary properties can
    // still be set.
    void setQmlPropertyOutsideAnyEngine()
    {
        QObject plain;
        QVERIFY(XQml::setQmlProperty(
            &plain, QStringLiteral("objectName"), QJSValue(QStringLiteral("plain"))));
        QCOMPARE(plain.objectName(), QStringLiteral("plain"));
    }

    void readProperties()
    {
        std::unique_ptr<QObject> root(create(propertyFixture));
        QVERIFY(root);
        QVERIFY(XQml::hasQmlProperty(root.get(), QStringLiteral("fixed")));
        // Dotted names are followed into grouped properties when reading too.
        QVERIFY(XQml::hasQmlProperty(root.get(), QStringLiteral("anchors.leftMargin")));
        QVERIFY(!XQml::hasQmlProperty(root.get(), QStringLiteral("nosuch")));
        QCOMPARE(XQml::qmlProperty(root.get(), QStringLiteral("fixed")), QVariant(3));
        // An unknown property reads as an invalid variant, which differs from a property holding
        // an empty value.
        QVERIFY(!XQml::qmlProperty(root.get(), QStringLiteral("nosuch")).isValid());
    }

    void engineAndContextOfAncestors()
    {
        std::unique_ptr<QObject> root(create(propertyFixture));
        QVERIFY(root);
        // Neither this object nor the one below it has a QML context of its own, so both lookups
        // have to climb the QObject parents up to the root. They are deleted with the root.
        auto *child = new QObject(root.get());
        auto *grandChild = new QObject(child);
        QCOMPARE(XQml::engine(grandChild), m_engine.get());
        QCOMPARE(XQml::context(grandChild), qmlContext(root.get()));
        QObject alone;
        // When no ancestor belongs to an engine the answer is null, and a null object gives the
        // same.
        QCOMPARE(XQml::engine(&alone), nullptr);
        QCOMPARE(XQml::context(&alone), nullptr);
        QCOMPARE(XQml::engine(nullptr), nullptr);
        QCOMPARE(XQml::context(nullptr), nullptr);
    }

    void window()
    {
        std::unique_ptr<QObject> root(create(R"(import QtQuick
Window {
    Item { Item { objectName: "deep" } }
})"));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        auto *deep = window->findChild<QQuickItem *>(QStringLiteral("deep"));
        QVERIFY(deep);
        // Not an item itself, so its window has to be found through its QObject parent.
        auto *plainChild = new QObject(deep);

        // Items without a parent item whose QObject parent is the window or a windowed item.
        auto *looseItem = new QQuickItem;
        // setParent() sets the QObject parent alone; the visual parent, which puts an item into a
        // window, stays unset.
        looseItem->setParent(window);
        auto *looseChild = new QQuickItem(looseItem);
        // Its QObject parent is an item shown in the window, but the item itself is not part of
        // the scene.
        auto *underDeep = new QQuickItem;
        underDeep->setParent(deep);

        QCOMPARE(XQml::window(window), window);
        QCOMPARE(XQml::window(deep), window);
        QCOMPARE(XQml::window(plainChild), window);
        // For an item its own window counts, even when that is null: the search does not go on to
        // the QObject parent, though here that parent is the window itself.
        QCOMPARE(XQml::window(looseItem), nullptr);
        QCOMPARE(XQml::window(looseChild), nullptr);
        QCOMPARE(XQml::window(underDeep), nullptr);
        QCOMPARE(XQml::window(nullptr), nullptr);
    }

    // Without a URL, one is made from the name and a hash of the text; the pattern captures the
    // hash.
    void createComponentFromQml_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("fileName"); // pattern; empty: the URL given

        QTest::newRow("name, no URL") << "Popup" << QUrl() << R"(^Popup_([0-9a-f]{32})\.qml$)";
        QTest::newRow("no name, no URL") << "" << QUrl() << R"(^([0-9a-f]{32})\.qml$)";
        // A given URL is used unchanged, and the name has no part in it.
        QTest::newRow("URL given")
            << "Popup" << QUrl(QStringLiteral("file:///somewhere/Given.qml")) << "";
    }

    void createComponentFromQml()
    {
        QFETCH(QString, name);
        QFETCH(QUrl, url);
        QFETCH(QString, fileName);

        const QString qml = QStringLiteral("import QtQuick\nItem { objectName: \"from text\" }\n");
        std::unique_ptr<QQmlComponent> component(
            XQml::createComponentFromQml(m_engine.get(), qml, name, url));
        QVERIFY(component);
        // Without a parent the component belongs to the caller.
        QVERIFY(!component->parent());
        QVERIFY2(component->isReady(), qPrintable(component->errorString()));
        std::unique_ptr<QObject> object(component->create());
        QVERIFY(object);
        QCOMPARE(object->objectName(), QStringLiteral("from text"));

        const QUrl componentUrl = component->url();
        // An empty pattern marks the row with a given URL; the checks that follow apply to a
        // generated one.
        if (fileName.isEmpty()) {
            QCOMPARE(componentUrl, url);
            return;
        }
        QVERIFY(componentUrl.isLocalFile());
        const QFileInfo file(componentUrl.toLocalFile());
        QCOMPARE(file.absolutePath(), QDir(QDir::tempPath()).absolutePath());
        const QRegularExpressionMatch match = QRegularExpression(fileName).match(file.fileName());
        QVERIFY2(match.hasMatch(), qPrintable(file.fileName()));
        // MD5 gives 16 bytes, which makes the 32 hexadecimal digits of the pattern.
        QCOMPARE(match.captured(1).toLatin1(),
            QCryptographicHash::hash(qml.toUtf8(), QCryptographicHash::Md5).toHex());
        // The URL serves as a name for the text; no file is written at that place.
        QVERIFY(!file.exists());

        // The text alone decides the URL.
        std::unique_ptr<QQmlComponent> same(
            XQml::createComponentFromQml(m_engine.get(), qml, name));
        QCOMPARE(same->url(), componentUrl);
        std::unique_ptr<QQmlComponent> other(
            XQml::createComponentFromQml(m_engine.get(), qml + QLatin1Char(' '), name));
        // A single space at the end is enough to change the hash, so different texts do not share
        // a URL.
        QVERIFY(other->url() != componentUrl);
    }

    void createComponentFromModule_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className"); // empty: error state

        QTest::newRow("module with version") << "QtQuick 2.15"
                                             << "Rectangle"
                                             << "QQuickRectangle";
        QTest::newRow("module without version") << "QtQuick"
                                                << "Item"
                                                << "QQuickItem";
        QTest::newRow("C++ type of the test module") << "TorvelTestModule 1.0"
                                                     << "TestGreeter"
                                                     << "TestGreeter";
        // A type written in QML gets a generated class name with a number at its end, so only the
        // beginning is compared.
        QTest::newRow("QML type of the test module") << "TorvelTestModule"
                                                     << "Greeting"
                                                     << "Greeting_QMLTYPE";
        QTest::newRow("unknown type") << "QtQuick"
                                      << "NoSuchType"
                                      << "";
        QTest::newRow("unknown module") << "NoSuchModule 1.0"
                                        << "Item"
                                        << "";
        // An empty module is an error here; it is not replaced by QtQuick as a bare name is in
        // parseQmlName().
        QTest::newRow("empty module") << ""
                                      << "Item"
                                      << "";
        // A type that holds more than a name has to end in the error state like an unknown one.
        QTest::newRow("type name with QML text") << "QtQuick"
                                                 << "Item {} Item"
                                                 << "";
    }

    void createComponentFromModule()
    {
        QFETCH(QString, module);
        QFETCH(QString, type);
        QFETCH(QString, className);

        std::unique_ptr<QQmlComponent> component(
            XQml::createComponentFromModule(m_engine.get(), module, type));
        // A failed load still gives a component, so that its error state can be read; the pointer
        // is not null.
        QVERIFY(component);
        QVERIFY(!component->parent());
        QCOMPARE(component->engine(), m_engine.get());
        if (className.isEmpty()) {
            QVERIFY(component->isError());
            return;
        }
        QVERIFY2(component->isReady(), qPrintable(component->errorString()));
        std::unique_ptr<QObject> object(component->create());
        QVERIFY(object);
        // For C++ types the start is the full name, while for Greeting it stops before the
        // generated number.
        QVERIFY2(QString::fromLatin1(object->metaObject()->className()).startsWith(className),
            object->metaObject()->className());
    }

    void createObjects()
    {
        QQmlEngine *engine = m_engine.get();
        std::unique_ptr<QQmlComponent> parsed(
            XQml::createComponent(engine, QStringLiteral("Rectangle 2.15")));
        QVERIFY(parsed && parsed->isReady());
        // A name that does not parse gives null, since there is no module and type to make a
        // component from.
        QCOMPARE(XQml::createComponent(engine, QStringLiteral("My Type")), nullptr);

        // The one string carries module, version and type, and the result belongs to the caller.
        std::unique_ptr<QObject> object(
            XQml::createObject(engine, QStringLiteral("TorvelTestModule 1.0/TestGreeter")));
        QVERIFY(object);
        QCOMPARE(object->metaObject()->className(), "TestGreeter");
        QCOMPARE(XQml::createObject(engine, QStringLiteral("My Type")), nullptr);

        // reset() deletes the object from the step before.
        object.reset(XQml::createObjectFromModule(
            engine, QStringLiteral("QtQuick 2.0"), QStringLiteral("Item")));
        QVERIFY(qobject_cast<QQuickItem *>(object.get()));
        {
            // The failures below log their errors; the capture collects them so that they can be
            // searched.
            LogCapture quiet;
            // This name parses, so a component is made; it does not load, and no object comes of
            // it.
            QCOMPARE(XQml::createObject(engine, QStringLiteral("NoSuchType")), nullptr);
            QCOMPARE(XQml::createObjectFromModule(
                         engine, QStringLiteral("QtQuick"), QStringLiteral("NoSuchType")),
                nullptr);
            QCOMPARE(XQml::createObjectFromQml(engine, QStringLiteral("import QtQuick\nNoSuch {}")),
                nullptr);
            QCOMPARE(XQml::createObjectFromModule(
                         engine, QStringLiteral("No.Such.Module"), QStringLiteral("Item")),
                nullptr);
            // A component that did not load is not asked for its object: no warning of Qt's.
            QCOMPARE(LogCapture::count(QStringLiteral("Component is not ready")), 0);
            QVERIFY(
                LogCapture::contains(QStringLiteral("module \"No.Such.Module\" is not installed")));
        }

        object.reset(XQml::createObjectFromQml(
            engine, QStringLiteral("import QtQuick\nItem { objectName: \"engine\" }")));
        QVERIFY(object);
        QCOMPARE(object->objectName(), QStringLiteral("engine"));

        // In a given context, the context's properties are in scope.
        QQmlContext context(engine->rootContext());
        // label exists in this context alone, so the text below can be evaluated correctly only if
        // the object is made in it.
        context.setContextProperty(QStringLiteral("label"), QStringLiteral("from the context"));
        object.reset(XQml::createObjectFromQml(&context,
            QStringLiteral("import QtQuick\nItem { objectName: label }"),
            QStringLiteral("Labelled")));
        QVERIFY(object);
        QCOMPARE(object->objectName(), QStringLiteral("from the context"));
        // A created object gets a context of its own, whose parent is the one handed in.
        QCOMPARE(qmlContext(object.get())->parentContext(), &context);
    }

    // Each script is run by a JavaScript engine, and expected is the plain C++ value that its
    // result has to become.
    void unwrapValue_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("number") << QStringLiteral("42") << QVariant(42);
        QTest::newRow("text") << QStringLiteral("'dark'") << QVariant(QStringLiteral("dark"));
        QTest::newRow("boolean") << QStringLiteral("true") << QVariant(true);
        // The elements are converted along with the array, so the list holds an int and a string.
        QTest::newRow("array") << QStringLiteral(
            "[1, 'two']") << QVariant(QVariantList{QVariant(1), QVariant(QStringLiteral("two"))});
        // The parentheses make the script engine read the braces as an object and not as a block.
        QTest::newRow("object") << QStringLiteral("({ mode: 3, name: 'movie' })")
                                << QVariant(QVariantMap{{QStringLiteral("mode"), QVariant(3)},
                                       {QStringLiteral("name"),
                                           QVariant(QStringLiteral("movie"))}});
    }

    void unwrapValue()
    {
        QFETCH(QString, script);
        QFETCH(QVariant, expected);

        QJSEngine engine;
        const QJSValue scriptValue = engine.evaluate(script);
        QVERIFY(!scriptValue.isError());
        // fromValue() puts the QJSValue itself into the variant; toVariant() would already do the
        // conversion that is being tested.
        const QVariant wrapped = QVariant::fromValue(scriptValue);
        QCOMPARE(wrapped.metaType(), QMetaType::fromType<QJSValue>());

        const QVariant plain = XQml::unwrapValue(wrapped);
        // The type is checked on its own, so a value that is still wrapped can't pass by comparing
        // equal.
        QVERIFY(plain.metaType() != QMetaType::fromType<QJSValue>());
        QCOMPARE(plain, expected);
    }

    void otherValuesUnchanged_data()
    {
        QTest::addColumn<QVariant>("value");

        // An invalid variant has to come back invalid, without a type being made up for it.
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("int") << QVariant(5);
        QTest::newRow("text") << QVariant(QStringLiteral("a"));
        QTest::newRow("list") << QVariant(QVariantList{QVariant(1), QVariant(2)});
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2));
    }

    void otherValuesUnchanged()
    {
        QFETCH(QVariant, value);
        const QVariant result = XQml::unwrapValue(value);
        // Two variants of different number types can compare equal, such as 5 and 5.0, so the type
        // is compared first.
        QCOMPARE(result.metaType(), value.metaType());
        QCOMPARE(result, value);
    }
};

// The items and windows of these cases need a GUI application object, which this macro creates
// before the test runs.
QTEST_MAIN(TestXQml)

#include "tst_xqml.moc"

// The shared QML modules in the program's engine, on a real X server: simulated monitors with
// the series package, the program's settings module, any QML warning a failure.
#include "lvcontext.h"
#include "qmlhosttesting.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <memory>
#include <vector>

// Q_ARG types as clang-format writes them ("QObject *"); Qt normalizes the name when it calls.
// clazy:excludeall=connect-not-normalized

class TestSharedQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name. initTestCase and cleanupTestCase run once around the
    // whole class, init and cleanup around each data row, and a slot ending in _data fills the
    // table for the test of the same name. Renaming one half of such a pair leaves the test
    // without its rows.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void tables_data();
    void tables();
    void programTexts_data();
    void programTexts();
    void controlPalette_data();
    void controlPalette();
    void sliderDataCollection_data();
    void sliderDataCollection();
    void comboBox_data();
    void comboBox();
    void comboBoxNullEntry_data();
    void comboBoxNullEntry();
    void timeButtonSteps_data();
    void timeButtonSteps();
    void timeButtonHeldArrow();
    void dayOfWeekRow_data();
    void dayOfWeekRow();
    void openForVisibleWindow();
    void windowWithoutCompositor();
    void closeOnActiveLost_data();
    void closeOnActiveLost();
    void popupLoaderOpenClose_data();
    void popupLoaderOpenClose();
    void popupActionRestores_data();
    void popupActionRestores();
    void widgetBindings_data();
    void widgetBindings();
    void appBanners_data();
    void appBanners();
    void monitorList();
    void gallery();

private:
    // An object of the QML text, an item's parent the host window's content; owned by the caller.
    QObject *make(const QByteArray &qml, QQuickItem *parent = nullptr);
    // Value of a JavaScript expression as the engine sees it, with the given import lines added to
    // QtQuick and Lumivane. An invalid QVariant tells the caller that the text did not load.
    QVariant evaluate(const QByteArray &imports, const QByteArray &expression);
    QQuickItem *hostItem() const { return m_qml.host()->contentItem(); }

    // One engine and one host window serve the whole run, so QML singletons and LvContext carry
    // their state from test to test. A test that changes such state has to put it back before it
    // returns.
    QmlHost m_qml;
};

void TestSharedQml::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions altogether, so they can rely on a
    // running engine and host window.
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_unsupported_first.json", 3));
}

void TestSharedQml::init()
{
    // Warnings raised between two tests, or while the engine was starting, must not be charged to
    // the row about to run.
    m_qml.clearWarnings();
}

void TestSharedQml::cleanup()
{
    // By now the test function has returned and its local QML objects are gone, so a warning from
    // their destruction counts too. Qt Test also runs cleanup after a failed row, and a failure
    // here fails the row just run.
    QVERIFY(m_qml.takeWarnings());
}

void TestSharedQml::cleanupTestCase()
{
    m_qml.stop();
}

// Builds the object from text in one step: compile, create with an optional visual parent, return.
// The component is a local and ends with the call, while the object lives on. A parent given here
// is the item's place in the scene and not its owner, so callers hold the result in a unique_ptr.
QObject *TestSharedQml::make(const QByteArray &qml, QQuickItem *parent)
{
    QQmlComponent component(m_qml.engine());
    // The text has no file behind it; the made-up URL is what the engine uses as its base address
    // and names in messages.
    component.setData(qml, QUrl(QStringLiteral("qrc:/sharedqml_test/Test.qml")));
    // The parent goes in as an initial property, so it is set before the object's bindings are
    // first evaluated and before Component.onCompleted runs. Setting it afterwards would let the
    // item start outside the window.
    QObject *object = component.createWithInitialProperties(parent
            ? QVariantMap{{QStringLiteral("parent"), QVariant::fromValue(parent)}}
            : QVariantMap());
    // Callers check the pointer with QVERIFY, which would report no more than a null value; the
    // compiler's text has to be printed here, while the component still exists.
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

// Wraps the expression in a throwaway QtObject and reads back the property bound to it. The
// expression runs as that object is created, so it can also be used for its side effect, as
// monitorList does to close the settings window.
QVariant TestSharedQml::evaluate(const QByteArray &imports, const QByteArray &expression)
{
    // The expression is pasted in as source, so strings inside it need their own quotes. It can
    // use kx, the monitor whose modelName is KX53N; Array.from turns the monitor list into a
    // JavaScript array that has find.
    const QByteArray qml = "import QtQuick\nimport Lumivane\n" + imports
        + "\nQtObject {\n"
          "    readonly property var kx: Array.from(LvContext.monitorList).find(m => m.modelName "
          "=== \"KX53N\")\n"
          "    property var result: "
        + expression + "\n}\n";
    // The value is copied out before the helper object is destroyed at the end of the function.
    std::unique_ptr<QObject> object(make(qml));
    return object ? object->property("result") : QVariant();
}

// One row per lookup: the import it needs, the expression, and the result as text. Numbers are
// compared as text as well, which is why the title bar's height is written "34".
void TestSharedQml::tables_data()
{
    QTest::addColumn<QByteArray>("imports");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("expected");

    const QByteArray tools = "import Lumivane.Tools";
    const QByteArray style = "import Lumivane.Style";
    // Colours are compared by name, which for a translucent one is #AARRGGBB: in "#66050505" the
    // alpha is 0x66, 102 of 255 or 0.4. The row for lighter joins the channels instead and rounds
    // alpha with toFixed(2), so that the stored precision of 0.7 does not matter.
    const struct
    {
        const char *row;
        QByteArray imports;
        const char *expression;
        const char *expected;
    } rows[] = {
        {"colour mode renamed", tools, "OsdTranslator.colorMode(\"Web surfing\")", "Web Surfing"},
        {"colour mode unknown unchanged", tools, "OsdTranslator.colorMode(\"Mystery\")", "Mystery"},
        {"colour mode of an object key", tools, "OsdTranslator.colorMode(\"toString\")",
            "toString"},
        {"gamma sRGB", tools, "OsdTranslator.gamma(LvVCPNode.Gamma_sRGB)", "sRGB"},
        {"gamma number", tools, "OsdTranslator.gamma(LvVCPNode.Gamma_16)", "1.6"},
        {"gamma unknown unchanged", tools, "OsdTranslator.gamma(42)", "42"},
        {"colour temperature", tools,
            "OsdTranslator.colorTemperature(LvVCPNode.ColorTemperature_UserDefine)", "User Define"},
        {"gamut", tools, "OsdTranslator.gamut(LvVCPNode.Gamut_Rec2020)", "Rec.2020"},
        {"input source", tools, "OsdTranslator.inputSource(\"HDMI1\")", "HDMI-1"},
        {"audio mode", tools, "OsdTranslator.audioMode(\"Dialogue\")", "Dialogue"},
        {"language in its own language", tools, "OsdTranslator.language(\"German\")", "Deutsch"},
        {"display mode", tools, "OsdTranslator.displayMode(\"Square\")", "1:1"},
        {"zero-latency mode", tools, "OsdTranslator.zpr(\"Premium\")", "Premium"},
        {"auto power off", tools, "OsdTranslator.autoPowerOff(\"10min\")", "10 min."},
        {"USB-C configuration", tools, "OsdTranslator.usbcConfiguration(\"USB3.2Gen1\")",
            "USB 3.2 Gen1"},
        {"RGB range full", tools, "OsdTranslator.rgbPcRange(\"Full\")", "Full (0-255)"},
        {"RGB range limited", tools, "OsdTranslator.rgbPcRange(\"Limited\")", "Limited (16-235)"},
        {"quick input scan", tools, "OsdTranslator.quickInputAutoScan(\"Short\")", "Short"},
        {"controller key", tools, "OsdTranslator.capletKey(\"Looping\")", "Looping Key"},
        {"controller category", tools, "OsdTranslator.capletCategory(\"KvmSwitch\")", "KVM Switch"},
        {"controller option unchanged", tools, "OsdTranslator.capletOption(\"Input\", \"HDMI1\")",
            "HDMI1"},
        {"action L.X.+ of a visual-optimizer model", tools,
            "ActionString.actionName(LvFlowAction.LXPlus, kx)", "Visual Optimizer"},
        {"action L.X.+ without a monitor", tools,
            "ActionString.actionName(LvFlowAction.LXPlus, null)", "L.X.+ Gen2"},
        {"action low blue light of a normal model", tools,
            "ActionString.actionName(LvFocusAction.LowBlueLight, kx)", "Low Blue Light"},
        {"action low blue light without a monitor", tools,
            "ActionString.actionName(LvFocusAction.LowBlueLight, null)", "Not Supported"},
        {"action back light", tools, "ActionString.actionName(LvFlowAction.BackLight, kx)",
            "Orvelune"},
        {"action flow", tools, "ActionString.actionName(LvFlowAction.Flow, kx)",
            "Open Application"},
        {"action brightness", tools, "ActionString.actionName(LvFlowAction.Brightness, kx)",
            "Color mode"},
        {"action other", tools, "ActionString.actionName(LvFlowAction.KvmSwitch, kx)", ""},
        {"package strings forward", tools, "kx.package.translator.colorMode(\"Web surfing\")",
            "Web Surfing"},
        {"package strings rezo zava mode", tools, "kx.package.translator.rezoZavaMode(\"User1\")",
            "User 1"},
        {"darker of the main blue", style, "LvColor.darker(\"#097bf8\")", "#0062cd"},
        {"darker of another blue", style, "LvColor.darker(\"#007aff\")", "#007aff"},
        {"darker of grey 6", style, "LvColor.darker(LvColor._grayG6)", "#48484a"},
        {"lighter keeps the colour at 70 %", style,
            "(c => [c.r, c.g, c.b, c.a.toFixed(2)].join())(LvColor.lighter(\"#ff0000\"))",
            "1,0,0,0.70"},
        {"alpha variant", style, "LvColor._g9_40", "#66050505"},
        {"Linux title bar height", "import Lumivane.Controls", "titleBar.height", "34"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.row) << row.imports << QByteArray(row.expression)
                               << QString::fromUtf8(row.expected);
}

// Runs one row through evaluate, except for the title bar, which is a type to be instantiated and
// not an expression.
void TestSharedQml::tables()
{
    QFETCH(QByteArray, imports);
    QFETCH(QByteArray, expression);
    QFETCH(QString, expected);
    // The expression of this row is just a marker and is never evaluated: the branch creates the
    // title bar itself and reads its height.
    if (expression.startsWith("titleBar")) {
        // The engine's file selector picks the "+linux" variant.
        std::unique_ptr<QObject> bar(make("import Lumivane.Controls\nLvTitleBar {}\n"));
        QVERIFY(bar);
        QCOMPARE(bar->property("height").toString(), expected);
        return;
    }
    const QVariant result = evaluate(imports, expression);
    // Needed before the comparison: an invalid QVariant converts to an empty string, which would
    // pass for the row "action other", whose expected text is empty.
    QVERIFY(result.isValid());
    QCOMPARE(result.toString(), expected);
}

// Each row asks for the same source text. The %1 stays in the expected result because qsTranslate
// looks the text up without filling in arguments.
void TestSharedQml::programTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("expected");
    // The desktop's Latin fonts lack the full-width colon of the source text.
    const QByteArray supported = "qsTranslate(\"AboutPage\", \"Supported Monitor\uff1a %1\")";
    QTest::newRow("About page's supported monitors in English")
        << "en" << supported << "Supported Monitor: %1";
    // The German and Polish rows expect the English wording: a text the language's own file does
    // not supply must come from the English file and not fall through to the source text with its
    // full-width colon.
    QTest::newRow("the same in German, from English")
        << "de" << supported << "Supported Monitor: %1";
    QTest::newRow("the same in Polish, from English")
        << "pl" << supported << "Supported Monitor: %1";
}

// The program's texts with its translation files of ":/translations" installed as its start-up
// does: English, then the language's own file on top where there is one.
void TestSharedQml::programTexts()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, expression);
    QFETCH(QString, expected);
    // Keeps the translators alive while they are installed, since the application stores plain
    // pointers to them.
    std::vector<std::unique_ptr<QTranslator>> installed;
    // Order matters: Qt asks the translator installed last first, then goes back through the
    // earlier ones, so English has to go in before the language it backs up. In the "en" row the
    // same file is installed twice, which changes nothing in the result.
    for (const QString &id : {QStringLiteral("en"), language}) {
        auto translator = std::make_unique<QTranslator>();
        // A file that cannot be loaded is no error at this point; its translator is dropped at the
        // end of the loop pass and the lookup goes on with what is installed.
        if (translator->load(
                QLatin1String("ZendrelLumivane2_") + id, QStringLiteral(":/translations"))
            && QCoreApplication::installTranslator(translator.get())) {
            installed.push_back(std::move(translator));
        }
    }
    // Also runs when a check below returns early, so later tests see the source texts again. Being
    // declared after the vector, the guard is destroyed first and removes the translators while
    // they still exist.
    const auto remove = qScopeGuard([&installed] {
        for (const auto &translator : installed)
            QCoreApplication::removeTranslator(translator.get());
    });
    // Tells a run without any translation file apart from one with a wrong text in it.
    QVERIFY(!installed.empty());
    const QVariant result = evaluate({}, expression);
    QVERIFY(result.isValid());
    QCOMPARE(result.toString(), expected);
}

// The scheme is what the user chose: 0 follows the system, 1 is light, 2 is dark. The applied
// column is what comes out of it, so there a 0 turns into 1 or 2 depending on the system palette.
void TestSharedQml::controlPalette_data()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<bool>("darkSystem");
    QTest::addColumn<int>("applied");
    QTest::addColumn<QString>("bgPrimary");
    QTest::addColumn<QString>("textDefault");
    // After the system palette has turned the other way while the style is in use.
    QTest::addColumn<QString>("bgAfterFlip");

    // The backgrounds are translucent and named #AARRGGBB: 0xcc is 204 of 255, or 80 %, and 0xb3
    // is 179 of 255, about 70 %. The text colours are opaque and carry no alpha.
    const QString lightBg = QStringLiteral("#ccffffff");
    const QString darkBg = QStringLiteral("#b3050505");
    const QString lightText = QStringLiteral("#48484a");
    const QString darkText = QStringLiteral("#b4b4b4");
    // In the two rows with a fixed scheme the background is the same before and after the flip; in
    // the two that follow the system it changes to the other one.
    QTest::newRow("light on a dark system") << 1 << true << 1 << lightBg << lightText << lightBg;
    QTest::newRow("dark on a light system") << 2 << false << 2 << darkBg << darkText << darkBg;
    QTest::newRow("follow a light system") << 0 << false << 1 << lightBg << lightText << darkBg;
    QTest::newRow("follow a dark system") << 0 << true << 2 << darkBg << darkText << lightBg;
}

// Sets a system palette, lets a probe object pick the scheme and mirror the style's values, then
// flips the system and looks again. The probe is destroyed before the palette is restored and puts
// the shared style back to light as it goes.
void TestSharedQml::controlPalette()
{
    QFETCH(int, scheme);
    QFETCH(bool, darkSystem);
    QFETCH(int, applied);
    QFETCH(QString, bgPrimary);
    QFETCH(QString, textDefault);
    QFETCH(QString, bgAfterFlip);

    const QPalette original = QGuiApplication::palette();
    // Stands in for the desktop's light or dark setting by changing the Window colour alone. It
    // starts from the saved palette on each call, so the second call leaves nothing over from the
    // first.
    const auto setSystem = [&original](bool dark) {
        QPalette palette = original;
        palette.setColor(
            QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xef, 0xef, 0xef));
        QGuiApplication::setPalette(palette);
    };
    // The application palette is shared by the whole process, so it is restored even when a check
    // returns early.
    const auto restore = qScopeGuard([&original] { QGuiApplication::setPalette(original); });
    setSystem(darkSystem);
    // The scheme is set when the probe completes, so that every row sets it, "follow" (0) too.
    std::unique_ptr<QObject> probe(make("import QtQuick\nimport Lumivane.Style\nQtObject {\n"
                                        "    Component.onCompleted: LvStyle.userColorScheme = "
        + QByteArray::number(scheme)
        + "\n"
          "    Component.onDestruction: LvStyle.userColorScheme = LvStyle.schemeLight\n"
          "    readonly property int applied: LvStyle.colorScheme\n"
          "    readonly property string bg: LvStyle.controlPalette.bgPrimary\n"
          "    readonly property string text: LvStyle.controlPalette.textDefault\n"
          "}\n"));
    QVERIFY(probe);
    QCOMPARE(probe->property("applied").toInt(), applied);
    QCOMPARE(probe->property("bg").toString(), bgPrimary);
    QCOMPARE(probe->property("text").toString(), textDefault);

    setSystem(!darkSystem);
    // Polled, because the news of a changed palette may need a turn of the event loop to get to
    // the style and on to the probe's bindings.
    QTRY_COMPARE(probe->property("bg").toString(), bgAfterFlip);
}

// The whole part of the value decides, not the nearest whole number. From 40.6, which counts as
// 40, a release at 40.9 is still 40 and signals nothing, 41.2 gives 41 and 39.8 gives 39. Rounding
// would make 41 of the first three and 40 of the last.
void TestSharedQml::sliderDataCollection_data()
{
    QTest::addColumn<double>("release");
    QTest::addColumn<int>("signals");
    QTest::addColumn<int>("newValue");

    QTest::newRow("40.6 to 40.9: same whole number") << 40.9 << 0 << 0;
    QTest::newRow("40.6 to 41.2: 41") << 41.2 << 1 << 41;
    QTest::newRow("40.6 to 39.8: 39") << 39.8 << 1 << 39;
}

// Presses on the track, drags and releases with real mouse events, and counts the requests that
// come out of the whole gesture.
void TestSharedQml::sliderDataCollection()
{
    QFETCH(double, release);
    QFETCH(int, signals);
    QFETCH(int, newValue);

    // 1000 px of track for 0 to 100: a pixel is 0.1.
    std::unique_ptr<QObject> slider(
        make("import Lumivane.Controls\n"
             "LvSlider { x: 10; y: 10; width: 1028; height: 28; from: 0; to: 100 }\n",
            hostItem()));
    QVERIFY(slider);
    auto *item = qobject_cast<QQuickItem *>(slider.get());
    const auto *handle = slider->property("handle").value<QQuickItem *>();
    QVERIFY(handle);
    // The conversion in the next step rests on this: 1028 px of slider less a 28 px handle leave
    // the 1000 px of track. With another handle width the clicks would land on other values.
    QCOMPARE(item->width() - handle->width(), 1000.0);
    // Turns a slider value into a window position. The handle's centre travels from half a handle
    // width onwards, 10 px per unit: 40.6 is 14 + 406 = 420 px into the slider, and the slider's
    // own x of 10 makes it 430 in the window.
    const auto at = [&](double value) {
        return item->mapToScene(QPointF(handle->width() / 2 + value * 10, 14)).toPoint();
    };
    // The signal is declared in QML and has no C++ member to point to, so the spy has to use the
    // string form with the exact signature.
    QSignalSpy requested(slider.get(), SIGNAL(dataCollectionRequested(int)));
    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, at(40.6));
    // The press alone already moves the value, and to the exact fraction; whole numbers matter
    // just for the signal.
    QCOMPARE(slider->property("value").toDouble(), 40.6);
    QTest::mouseMove(m_qml.host(), at(release));
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, at(release));
    QCOMPARE(requested.count(), signals);
    // In the row without a signal newValue is a filler and there is no first entry to read.
    if (signals)
        QCOMPARE(requested.first().first().toInt(), newValue);
}

// The columns after the model say what the box looks like before the click and what it shows after
// the second entry was picked. The square brackets come from the translate function, so they prove
// that a text went through it.
void TestSharedQml::comboBox_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("textRole");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("arrow");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("picked");

    // With a single entry there is nothing to choose: the click is ignored, and index 0 and its
    // text stay as they were.
    QTest::newRow("one entry: disabled, no arrow")
        << QByteArray("[\"sRGB\"]") << QByteArray() << false << false << "[sRGB]" << 0;
    QTest::newRow("two entries: translated, the second picked")
        << QByteArray("[\"sRGB\", \"DICOM\"]") << QByteArray() << true << true << "[DICOM]" << 1;
    // The kinds of model that C++ hands over, bound directly.
    QTest::newRow("string list") << QByteArray("cppStrings") << QByteArray() << true << true
                                 << "[DICOM]" << 1;
    // The entries are objects here, so the text role names the property whose value is shown.
    QTest::newRow("object list by a role")
        << QByteArray("cppObjects") << QByteArray("objectName") << true << true << "[DICOM]" << 1;
    QTest::newRow("objects in a JS array by a role")
        << QByteArray("Array.from(cppObjects)") << QByteArray("objectName") << true << true
        << "[DICOM]" << 1;
}

// Follows a user's way through the box: click it, wait for the popup to settle, read the rows,
// click the second one, check the selection. For a disabled box it stops after seeing that the
// popup stays shut.
void TestSharedQml::comboBox()
{
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, textRole);
    QFETCH(bool, enabled);
    QFETCH(bool, arrow);
    QFETCH(QString, shown);
    QFETCH(int, picked);

    // The two objects are locals that QML reaches by pointer. They are declared before the box, so
    // they outlive it on an early return too.
    QObject first;
    first.setObjectName(QStringLiteral("sRGB"));
    QObject second;
    second.setObjectName(QStringLiteral("DICOM"));
    const QStringList names{QStringLiteral("sRGB"), QStringLiteral("DICOM")};
    // The names have to be in the root context before the box is created, because its model
    // binding looks them up then.
    QQmlContext *context = m_qml.engine()->rootContext();
    context->setContextProperty(QStringLiteral("cppStrings"), names);
    context->setContextProperty(
        QStringLiteral("cppObjects"), QVariant::fromValue(QList<QObject *>{&first, &second}));
    // The role is pasted in between quotes and the model without them, so a model cell can be an
    // array literal, a context property's name or a call.
    std::unique_ptr<QObject> box(make("import Lumivane.Controls\nLvComboBox {\n"
                                      "    x: 10; y: 10; width: 200; height: 30\n"
                                      "    translateFunction: text => \"[\" + text + \"]\"\n"
                                      "    textRole: \""
            + textRole + "\"\n    model: " + model + "\n}\n",
        hostItem()));
    QVERIFY(box);
    auto *item = qobject_cast<QQuickItem *>(box.get());
    QCOMPARE(item->isEnabled(), enabled);
    QCOMPARE(box->property("indicator").value<QQuickItem *>()->isVisible(), arrow);

    QTest::mouseClick(
        m_qml.host(), Qt::LeftButton, {}, item->mapToScene(QPointF(50, 15)).toPoint());
    auto *popup = box->property("popup").value<QObject *>();
    QCOMPARE(popup->property("visible").toBool(), enabled);
    if (enabled) {
        // The second row of the list, clicked once the list has laid it out.
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        QQuickItem *row = nullptr;
        // The list is looked for by its class name, since that class is not part of Qt's public
        // API. itemAtIndex gives null until the list has created the row, so search and call are
        // repeated until the row is visible and has a height.
        QTRY_VERIFY([&] {
            for (QQuickItem *list : content->findChildren<QQuickItem *>()) {
                if (list->inherits("QQuickListView"))
                    QMetaObject::invokeMethod(
                        list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 1));
            }
            return row && row->isVisible() && row->height() > 0;
        }());
        // The popup grows to its entries after it counts as opened: click once the row has
        // stopped moving and lies inside the list.
        QPointF centre(-1, -1);
        // Two polls in a row must find the same centre. The start value of (-1, -1) makes the
        // first poll fail, so the row is never clicked on the strength of a single reading.
        QTRY_VERIFY([&] {
            const QPointF now = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
            const bool settled
                = now == centre && content->mapRectToScene(content->boundingRect()).contains(now);
            centre = now;
            return settled;
        }());
        // The popup opens beneath the box, so the row's centre lies below the box's lower edge.
        QVERIFY(centre.y() > item->mapToScene(QPointF(0, item->height())).y());
        // Every row shows its entry's text.
        QStringList rows;
        // Walks the visual tree level by level through childItems and collects the visible texts.
        // QObject children would be the wrong tree for this, as an item's visual parent need not
        // be its owner.
        QList<QQuickItem *> items{content};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->inherits("QQuickText") && item->isVisible())
                rows << item->property("text").toString();
            items += item->childItems();
        }
        // The order in which the walk meets the texts is of no interest. Sorted, "[DICOM]" comes
        // before "[sRGB]" because capitals sort before small letters.
        rows.sort();
        QCOMPARE(rows, QStringList({QStringLiteral("[DICOM]"), QStringLiteral("[sRGB]")}));
        QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
    QCOMPARE(box->property("currentIndex").toInt(), picked);
    QCOMPARE(box->property("displayText").toString(), shown);
    // The box goes first, so that none of its bindings is evaluated again when the names are
    // emptied. After that the shared root context no longer refers to the two local objects.
    box.reset();
    for (const char *name : {"cppStrings", "cppObjects"})
        context->setContextProperty(QLatin1String(name), QVariant());
}

// A null entry is a choice ("None" for no sensor): the translate function names it.
void TestSharedQml::comboBoxNullEntry_data()
{
    QTest::addColumn<QByteArray>("translate");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("second");

    QTest::newRow("named by the translate function")
        << QByteArray(
               "translateFunction: entry => entry === null ? \"None\" : \"[\" + entry + \"]\"")
        << QStringLiteral("None") << QStringLiteral("[a]");
    // Without a translate function the null entry shows an empty text, and an ordinary entry shows
    // as it is.
    QTest::newRow("plain entries") << QByteArray() << QString() << QStringLiteral("a");
}

// Checks the two ways to an entry's text: displayText for the selected null entry, and entryText
// for an entry that is not selected.
void TestSharedQml::comboBoxNullEntry()
{
    QFETCH(QByteArray, translate);
    QFETCH(QString, shown);
    QFETCH(QString, second);

    std::unique_ptr<QObject> box(make("import Lumivane.Controls\nLvComboBox {\n"
                                      "    width: 200; height: 30; currentIndex: 0\n    "
            + translate + "\n    model: [null, \"a\"]\n}\n",
        hostItem()));
    QVERIFY(box);
    QCOMPARE(box->property("displayText").toString(), shown);
    QString text;
    // The types in Q_RETURN_ARG and Q_ARG have to agree with the function's declared ones,
    // otherwise the call fails; hence the check around it.
    QVERIFY(QMetaObject::invokeMethod(
        box.get(), "entryText", Q_RETURN_ARG(QString, text), Q_ARG(int, 1)));
    QCOMPARE(text, second);
}

// Hours stop at their limits while minutes wrap around. "Stays" means that the signal still comes,
// carrying the unchanged value. The minimum is a jump and not a step: from 2 with a minimum of 5,
// one click up gives 5, not 3.
void TestSharedQml::timeButtonSteps_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("arrow");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("expected");

    QTest::newRow("hour 23 at limit 23 stays")
        << QByteArray("hour: 23") << QByteArray("upArrow") << QByteArray("hourEdited") << 23;
    QTest::newRow("hour below the minimum jumps to it")
        << QByteArray("hour: 2; hourMinLimit: 5") << QByteArray("upArrow")
        << QByteArray("hourEdited") << 5;
    QTest::newRow("hour 0 down stays")
        << QByteArray("hour: 0") << QByteArray("downArrow") << QByteArray("hourEdited") << 0;
    QTest::newRow("minute 59 wraps to 0")
        << QByteArray("minute: 59; selecttime: LvTimeButton.StatusMinute") << QByteArray("upArrow")
        << QByteArray("minuteEdited") << 0;
    QTest::newRow("minute 0 wraps to 59")
        << QByteArray("minute: 0; selecttime: LvTimeButton.StatusMinute") << QByteArray("downArrow")
        << QByteArray("minuteEdited") << 59;
}

// One click on one arrow has to cause exactly one edit, with the right signal and value.
void TestSharedQml::timeButtonSteps()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, arrow);
    QFETCH(QByteArray, signal);
    QFETCH(int, expected);

    // Both handlers append the signal's name and its value to one flat list, so 23 kept at the
    // limit reads ["hourEdited", 23]. The button's own hour or minute is not written back here.
    std::unique_ptr<QObject> button(make(
        "import Lumivane.Controls\nLvTimeButton {\n    x: 10; y: 10\n    property var edits: []\n"
        "    onHourEdited: h => edits = edits.concat([\"hourEdited\", h])\n"
        "    onMinuteEdited: m => edits = edits.concat([\"minuteEdited\", m])\n    "
            + setup + "\n}\n",
        hostItem()));
    QVERIFY(button);
    // The arrows are found by their objectName, so the names in the table must match those in the
    // QML type.
    auto *arrowItem = button->findChild<QQuickItem *>(QString::fromLatin1(arrow));
    QVERIFY(arrowItem);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        arrowItem->mapToScene(QPointF(arrowItem->width() / 2, arrowItem->height() / 2)).toPoint());
    // Comparing the whole list also rules out a second edit and an edit of the other field.
    QCOMPARE(
        button->property("edits").toList(), (QVariantList{QString::fromLatin1(signal), expected}));
}

// Covers holding an arrow down: the wait before the repeat, the faster steps after it, and the
// step that the release adds.
void TestSharedQml::timeButtonHeldArrow()
{
    // The owner follows every edit, as a schedule editor does.
    std::unique_ptr<QObject> button(make("import Lumivane.Controls\nLvTimeButton {\n"
                                         "    x: 10; y: 10; hour: 5\n"
                                         "    property int edits: 0\n"
                                         "    onHourEdited: h => { hour = h; edits += 1 }\n}\n",
        hostItem()));
    QVERIFY(button);
    auto *up = button->findChild<QQuickItem *>(QStringLiteral("upArrow"));
    auto *timer = button->findChild<QObject *>(QStringLiteral("repeatTimer"));
    QVERIFY(up && timer);
    const QPoint centre = up->mapToScene(QPointF(up->width() / 2, up->height() / 2)).toPoint();

    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, centre);
    // Held: nothing before the first second has passed, then a step per tick of 100 ms.
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(timer->property("interval").toInt(), 1000);
    QCOMPARE(button->property("edits").toInt(), 0);
    // The timer's signal is invoked by hand, so the test does not wait for real time to pass. The
    // first tick is the one that shortens the interval from 1000 to 100 ms.
    for (int tick = 1; tick <= 4; ++tick) {
        QMetaObject::invokeMethod(timer, "triggered");
        QCOMPARE(timer->property("interval").toInt(), 100);
        QCOMPARE(button->property("edits").toInt(), tick);
    }
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, centre);
    QVERIFY(!timer->property("running").toBool());
    // Four ticks and one more step on release make five edits, which take the hour from 5 to 10. A
    // short click gets its single step from the release in the same way.
    QCOMPARE(button->property("edits").toInt(), 5);
    QCOMPARE(button->property("hour").toInt(), 10);
}

// Days are numbered from 1 for Monday to 7 for Sunday; the locale changes their order in the row
// but not their numbers.
void TestSharedQml::dayOfWeekRow_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QVariantList>("weekDays");

    QTest::newRow("week from Sunday") << "en_US" << QVariantList{7, 1, 2, 3, 4, 5, 6};
    QTest::newRow("week from Monday") << "de_DE" << QVariantList{1, 2, 3, 4, 5, 6, 7};
}

// Starts with day 3 selected, clicks Sunday wherever the locale puts it, and expects both days
// afterwards.
void TestSharedQml::dayOfWeekRow()
{
    QFETCH(QString, locale);
    QFETCH(QVariantList, weekDays);

    std::unique_ptr<QObject> row(make("import QtQuick\nimport Lumivane.Controls\nLvDayOfWeekRow {\n"
                                      "    x: 10; y: 10; locale: Qt.locale(\""
            + locale.toLatin1()
            + "\")\n"
              "    repeatDays: ({3: true})\n}\n",
        hostItem()));
    QVERIFY(row);
    QCOMPARE(row->property("weekDays").toList(), weekDays);
    QSignalSpy edited(row.get(), SIGNAL(daysEdited()));
    // The button of the locale's Sunday.
    const int sunday = int(weekDays.indexOf(7));
    // Each button takes 30 px and is clicked in its middle: Sunday is at index 0 in en_US, so x is
    // 15, and at index 6 in de_DE, so x is 195.
    auto *item = qobject_cast<QQuickItem *>(row.get());
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        item->mapToScene(QPointF(sunday * 30 + 15, 15)).toPoint());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(row->property("selectedDays").toList(), (QVariantList{3, 7}));
    // Sunday has two numbers: it is 7 in weekDays and selectedDays, but its key in repeatDays is
    // 0. Code that reads repeatDays must not look for a 7.
    QVERIFY(row->property("repeatDays").toMap().value(QStringLiteral("0")).toBool());
}

// A second openFor on a window that is already showing must leave it alone: same title, same
// radius, same closing state, content still there.
void TestSharedQml::openForVisibleWindow()
{
    std::unique_ptr<QObject> window(
        make("import QtQuick\nimport Lumivane.Controls\nLvWindow {\n"
             "    title: \"first\"; radius: 4\n"
             "    contentComp: Rectangle { width: 120; height: 60 }\n}\n"));
    QVERIFY(window);
    // The function's parameter appears to C++ as a QVariant, so the map has to be wrapped in one
    // for the call to find it.
    QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow *>(window.get())));
    QVERIFY(!window->property("closingInternally").toBool());
    // Set by hand, so that a second openFor that reset the flag would be noticed; it was false up
    // to here and would look untouched otherwise.
    window->setProperty("closingInternally", true);
    const QVariant other = QVariantMap{
        {QStringLiteral("title"), QStringLiteral("second")}, {QStringLiteral("radius"), 20}};
    QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, other));
    QCOMPARE(window->property("title").toString(), QStringLiteral("first"));
    QCOMPARE(window->property("radius").toReal(), 4.0);
    QVERIFY(window->property("closingInternally").toBool());
    QVERIFY(window->property("content").value<QObject *>());
    QMetaObject::invokeMethod(window.get(), "closeWindow");
    QVERIFY(!window->property("visible").toBool());
}

// This X server blends nothing: a translucent pixel shows black, so the window draws no shadow
// margin and no round corners, only an edge.
void TestSharedQml::windowWithoutCompositor()
{
    // The rest of the test holds just for a display without compositing, so this condition is
    // checked first.
    QVERIFY(!LvContext::instance()->compositing());
    std::unique_ptr<QObject> window(
        make("import QtQuick\nimport Lumivane.Controls\nLvWindow {\n"
             "    contentComp: Rectangle { width: 120; height: 60 }\n}\n"));
    QVERIFY(window);
    QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
    auto *quick = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(QTest::qWaitForWindowExposed(quick));
    QCOMPARE(window->property("shadowMargin").toReal(), 0.0);
    // The window is exactly as large as its content, which leaves no room for a shadow margin. The
    // size is polled because the window system may apply it later.
    QTRY_COMPARE(quick->size(), QSize(120, 60));
    const QImage image = quick->grabWindow();
    QVERIFY(!image.isNull());
    // Two opposite corners are enough to show a margin or a rounding: either would leave their
    // alpha below 255.
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
        QCOMPARE(qAlpha(image.pixel(corner)), 255);
    QMetaObject::invokeMethod(window.get(), "closeWindow");
}

// The first row sends the loss in the same turn as the open, the second after the window has
// appeared; the third shows that the flag decides.
void TestSharedQml::closeOnActiveLost_data()
{
    QTest::addColumn<bool>("closeOnActiveLost");
    QTest::addColumn<bool>("waitForShow");

    // Qt 6.4 tells QML of a window's visibility a turn late: a loss right after the open counts.
    QTest::newRow("closes in the turn it opened") << true << false;
    QTest::newRow("closes once shown") << true << true;
    QTest::newRow("without the flag: stays") << false << true;
}

// Opens the window, reports the loss of activity through LvContext and expects the result at once,
// without a turn of the event loop.
void TestSharedQml::closeOnActiveLost()
{
    QFETCH(bool, closeOnActiveLost);
    QFETCH(bool, waitForShow);

    std::unique_ptr<QObject> window(make("import QtQuick\nimport Lumivane.Controls\nLvWindow {\n"
                                         "    closeOnActiveLost: "
        + QByteArray(closeOnActiveLost ? "true" : "false")
        + "\n    contentComp: Rectangle { width: 80; height: 40 }\n}\n"));
    QVERIFY(window);
    QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
    QVERIFY(window->property("visible").toBool());
    // Waiting runs the event loop. Leaving it out in one row keeps the open and the loss in a
    // single turn.
    if (waitForShow)
        QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow *>(window.get())));
    Q_EMIT LvContext::instance()->activeLost();
    QCOMPARE(window->property("visible").toBool(), !closeOnActiveLost);
    // A window that closes itself marks this in closingInternally; one that stays open must not
    // carry the mark.
    QCOMPARE(window->property("closingInternally").toBool(), closeOnActiveLost);
}

void TestSharedQml::popupLoaderOpenClose_data()
{
    QTest::addColumn<bool>("waitForShow");

    QTest::newRow("closed once shown") << true;
    QTest::newRow("closed in the turn it opened") << false;
}

// Follows the loader through a whole cycle: inactive, window created by openFor, closed, window
// destroyed, inactive again.
void TestSharedQml::popupLoaderOpenClose()
{
    QFETCH(bool, waitForShow);

    // The closed handler notes whether the loader still had its window at that moment, which could
    // no longer be found out afterwards.
    std::unique_ptr<QObject> loader(
        make("import QtQuick\nimport Lumivane.Controls\nLvPopupLoader {\n"
             "    property int closes: 0\n"
             "    property bool closedWithWindow: false\n"
             "    onClosed: { closes += 1; closedWithWindow = active && item !== null }\n"
             "    sourceComponent: LvWindow {\n"
             "        contentComp: Rectangle { width: 80; height: 40 }\n"
             "    }\n}\n",
            hostItem()));
    QVERIFY(loader);
    QVERIFY(!loader->property("active").toBool());
    QSignalSpy opened(loader.get(), SIGNAL(opened()));
    QMetaObject::invokeMethod(loader.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
    // openFor creates the window before it returns. The QPointer turns null when the window is
    // destroyed, and that is how the test notices it.
    QPointer<QObject> window = loader->property("item").value<QObject *>();
    QVERIFY(window);
    if (waitForShow) {
        QTRY_COMPARE(opened.count(), 1);
        QVERIFY(loader->property("isOpened").toBool());
    }
    QMetaObject::invokeMethod(loader.get(), "close");
    // The destruction may come after close has returned, so it is waited for; the loader's own
    // state is checked after it.
    QTRY_VERIFY(!window);
    QVERIFY(!loader->property("active").toBool());
    QVERIFY(!loader->property("isOpened").toBool());
    QCOMPARE(loader->property("closes").toInt(), 1);
    // Emitted while the window was still there; destroyed only afterwards.
    QVERIFY(loader->property("closedWithWindow").toBool());
    // Exactly one opened signal is due in both rows, even when the close came in the same turn as
    // the open.
    QCOMPARE(opened.count(), 1);
}

// Done accepts and restores nothing; each other way out restores once and accepts nothing. The
// names ending in Button are object names to search for, the remaining ones are keywords for the
// branches of the test.
void TestSharedQml::popupActionRestores_data()
{
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<int>("restored");
    QTest::addColumn<int>("acceptedCount");

    QTest::newRow("Done") << QByteArray("doneButton") << 0 << 1;
    QTest::newRow("Cancel") << QByteArray("cancelButton") << 1 << 0;
    QTest::newRow("title bar") << QByteArray("titleBar") << 1 << 0;
    QTest::newRow("active lost") << QByteArray("activeLost") << 1 << 0;
    QTest::newRow("title bar in the turn it opened") << QByteArray("titleBarAtOnce") << 1 << 0;
    QTest::newRow("Done in the turn it opened") << QByteArray("doneAtOnce") << 0 << 1;
}

// The three functions of the popup are replaced by counters, so the test sees how often properties
// are recorded, restored and accepted for each way of closing.
void TestSharedQml::popupActionRestores()
{
    QFETCH(QByteArray, close);
    QFETCH(int, restored);
    QFETCH(int, acceptedCount);

    std::unique_ptr<QObject> popup(
        make("import QtQuick\nimport Lumivane.Controls\nLvPopupAction {\n"
             "    closeOnActiveLost: true\n"
             "    property int records: 0\n"
             "    property int restores: 0\n"
             "    property int accepts: 0\n"
             "    function recordProps() { records += 1 }\n"
             "    function restoreProps() { restores += 1 }\n"
             "    function acceptProps() { accepts += 1 }\n"
             "    actionContentComp: Item { height: 40 }\n}\n"));
    QVERIFY(popup);
    auto *window = qobject_cast<QQuickWindow *>(popup.get());
    // The QML side hears of showing and hiding through this signal; the spy runs after its
    // handlers.
    QSignalSpy shown(popup.get(), SIGNAL(visibleChanged(bool)));
    QMetaObject::invokeMethod(popup.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
    if (close == "titleBarAtOnce") {
        // Closed before the QML side has heard of the show.
        QMetaObject::invokeMethod(window, "close");
    } else if (close == "doneAtOnce") {
        // The content is there as the window opens.
        auto *button = popup->findChild<QQuickItem *>(QStringLiteral("doneButton"));
        QVERIFY(button);
        // The signal is sent directly, because a mouse click would need a window that is already
        // shown and laid out.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    } else {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Recording happens when the QML side hears of the show, which can be later than the
        // exposure; closing before that would test another case.
        QTRY_COMPARE(popup->property("records").toInt(), 1);
        if (close == "activeLost") {
            Q_EMIT LvContext::instance()->activeLost();
        } else if (close == "titleBar") {
            // The close button of the title bar: an outside close.
            QMetaObject::invokeMethod(window, "close");
        } else {
            auto *button = popup->findChild<QQuickItem *>(QString::fromLatin1(close));
            QVERIFY(button);
            // Until the layout has given the button a width, its centre is not where the user
            // would see it and the click would miss.
            QTRY_VERIFY(button->width() > 0);
            QTest::mouseClick(window, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        }
    }
    // Hidden at once for each way of closing; just the news of it may arrive later, which is why
    // the next check polls.
    QVERIFY(!window->isVisible());
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(shown.last().first().toBool(), false);
    // One show is one recording, also in the rows that close before the QML side has heard of the
    // show.
    QCOMPARE(popup->property("records").toInt(), 1);
    QCOMPARE(popup->property("restores").toInt(), restored);
    QCOMPARE(popup->property("accepts").toInt(), acceptedCount);
}

void TestSharedQml::widgetBindings_data()
{
    QTest::addColumn<bool>("mainWindow");

    QTest::newRow("in the main window: bound") << true;
    QTest::newRow("elsewhere: nothing bound") << false;
}

// A widget's bindings take effect when it sits in the program's main window. The host window is
// declared to be that window in one row and not in the other, while the widget's place stays the
// same.
void TestSharedQml::widgetBindings()
{
    QFETCH(bool, mainWindow);

    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    QObject *brightness = kx->property("brightness").value<QObject *>();
    QVERIFY(brightness);
    // A known starting value, so that the true set by the binding can be told from what was there
    // before, and its return to false as well.
    brightness->setProperty("syncEnable", false);
    LvContext::instance()->setWindow(mainWindow ? m_qml.host() : nullptr);

    // Counts the binding's calls; outlives the widget.
    std::unique_ptr<QObject> calls(
        make("import QtQml\nQtObject { property int after: 0; property int before: 0 }\n"));
    // make passes no initial property but the parent, while this widget needs its monitor and the
    // required calls object at creation.
    QQmlComponent component(m_qml.engine());
    component.setData("import QtQuick\nimport Lumivane\nimport Lumivane.Widgets\nLvWidget {\n"
                      "    id: widget\n"
                      "    required property QtObject calls\n"
                      "    targetWidth: 100; targetHeight: 80\n"
                      "    bindings: [\n"
                      "        Component {\n"
                      "            Binding {\n"
                      "                target: widget.monitor.brightness\n"
                      "                property: \"syncEnable\"\n"
                      "                value: true\n"
                      "                function afterBindAction() { widget.calls.after += 1 }\n"
                      "                function beforeUnbindAction() { widget.calls.before += 1 }\n"
                      "            }\n"
                      "        }\n"
                      "    ]\n}\n",
        QUrl(QStringLiteral("qrc:/sharedqml_test/Widget.qml")));
    std::unique_ptr<QObject> widget(component.createWithInitialProperties({
        {QStringLiteral("monitor"), QVariant::fromValue(kx)},
        {QStringLiteral("calls"), QVariant::fromValue(calls.get())},
        {QStringLiteral("parent"), QVariant::fromValue(hostItem())},
    }));
    QVERIFY2(widget, qPrintable(component.errorString()));
    // The binding is in force as soon as creation returns; no event loop runs in between.
    QCOMPARE(calls->property("after").toInt(), mainWindow ? 1 : 0);
    QCOMPARE(brightness->property("syncEnable").toBool(), mainWindow);
    QCOMPARE(QQmlListReference(widget.get(), "bindingInstances").count(), mainWindow ? 1 : 0);

    // Destroying the widget has to call the unbind hook and give the property its old value back.
    // The hook writes to the counter object, so that one must still exist here.
    widget.reset();
    QCOMPARE(calls->property("before").toInt(), mainWindow ? 1 : 0);
    QCOMPARE(brightness->property("syncEnable").toBool(), false);
    // LvContext outlives the test, so the host window must not stay registered as the main window
    // for the tests that follow.
    LvContext::instance()->setWindow(nullptr);
}

void TestSharedQml::appBanners_data()
{
    QTest::addColumn<QByteArray>("banners");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("shown");

    // Three banners to tell the two filters apart: for KX53N the series KX counts, so "wx-fr" is
    // out whatever the language, and the language then chooses between the first two.
    const QByteArray mixed = "[{series: [\"KX\"], language: \"de\", title: \"kx-de\"},"
                             " {series: [\"KX\", \"WX\"], language: \"en\", title: \"kx-en\"},"
                             " {series: [\"WX\"], language: \"fr\", title: \"wx-fr\"}]";
    QTest::newRow("series and language match")
        << mixed << "de" << QStringList{QStringLiteral("kx-de")};
    // English is the fallback when no banner of the series has the interface's language. The
    // German and French ones are not offered instead.
    QTest::newRow("no banner in the language: English")
        << mixed << "ja" << QStringList{QStringLiteral("kx-en")};
    QTest::newRow("German only, French interface: hidden")
        << QByteArray("[{series: [\"KX\"], language: \"de\", title: \"kx-de\"}]") << "fr"
        << QStringList{};
    // A series given as text is split at the commas and compared by whole names: "WX,KX" contains
    // KX, while "K,X" gives K and X and matches nothing.
    QTest::newRow("series as comma-separated text")
        << QByteArray("[{series: \"WX,KX\", language: \"fr\", title: \"text\"},"
                      " {series: \"K,X\", language: \"fr\", title: \"letters\"}]")
        << "fr" << QStringList{QStringLiteral("text")};
    QTest::newRow("another series only: hidden")
        << QByteArray("[{series: [\"WX\"], language: \"fr\"}]") << "fr" << QStringList{};
}

// Checks the filtered titles, and that the widget reports itself unsupported when no banner is
// left to show.
void TestSharedQml::appBanners()
{
    QFETCH(QByteArray, banners);
    QFETCH(QString, language);
    QFETCH(QStringList, shown);

    QQmlComponent component(m_qml.engine());
    component.setData("import QtQuick\nimport Lumivane.Widgets\nLvAppBannersWidget {\n"
                      "    banners: "
            + banners + "\n    readonly property var titles: shownBanners.map(b => b.title)\n}\n",
        QUrl(QStringLiteral("qrc:/sharedqml_test/Banners.qml")));
    std::unique_ptr<QObject> widget(component.createWithInitialProperties({
        {QStringLiteral("monitor"), QVariant::fromValue(QmlHost::monitor(QStringLiteral("KX53N")))},
        {QStringLiteral("uiLanguage"), language},
        {QStringLiteral("parent"), QVariant::fromValue(hostItem())},
    }));
    QVERIFY2(widget, qPrintable(component.errorString()));
    QCOMPARE(widget->property("titles").toStringList(), shown);
    QCOMPARE(widget->property("functionSupported").toBool(), !shown.isEmpty());
}

// Checks the link between the list and LvContext in both directions, then the way from the
// settings button to the settings window.
void TestSharedQml::monitorList()
{
    LvContext *context = LvContext::instance();
    QQmlComponent component(m_qml.engine());
    component.setData("import QtQuick\nimport Lumivane.Widgets\nLvMonitorListWidget { y: 200 }\n",
        QUrl(QStringLiteral("qrc:/sharedqml_test/MonitorList.qml")));
    std::unique_ptr<QObject> widget(component.createWithInitialProperties({
        {QStringLiteral("monitor"), QVariant::fromValue(context->currentMonitorModel())},
        {QStringLiteral("parent"), QVariant::fromValue(hostItem())},
    }));
    QVERIFY2(widget, qPrintable(component.errorString()));
    const QVariantList monitors = widget->property("monitors").toList();
    QStringList names;
    for (const QVariant &m : monitors)
        names << m.value<LvMonitorModel *>()->modelName();
    // The monitor without DDC/CI is left out.
    QCOMPARE(names, (QStringList{QStringLiteral("KX53N"), QStringLiteral("KX57PW")}));

    auto *box = widget->findChild<QQuickItem *>(QStringLiteral("monitorBox"));
    QVERIFY(box);
    // From the context to the box: choosing the monitor in C++ has to move the box's index.
    context->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX53N")));
    QCOMPARE(box->property("currentIndex").toInt(), 0);
    // Simulated monitors say so by name.
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("KX53N (simulated)"));
    // From the box to the context: the signal stands for the user's choice of the second entry,
    // and the index then follows the context's new monitor.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 1));
    QCOMPARE(context->currentMonitorModel(), QmlHost::monitor(QStringLiteral("KX57PW")));
    QCOMPARE(box->property("currentIndex").toInt(), 1);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("KX57PW (simulated)"));

    auto *button = widget->findChild<QQuickItem *>(QStringLiteral("settingsButton"));
    QVERIFY(button);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // The program's own settings window opens.
    QTRY_VERIFY(evaluate("import Lumivane.Settings", "LvSettings.visible").toBool());
    // Called for its effect alone; the returned value does not matter. The helper object is gone
    // afterwards, but the settings object belongs to the engine and is the same one in each call.
    evaluate("import Lumivane.Settings", "LvSettings.close()");
    QTRY_VERIFY(!evaluate("import Lumivane.Settings", "LvSettings.visible").toBool());
}

void TestSharedQml::gallery()
{
    // The gallery is read from a file on disk, unlike the QML texts built in the other tests.
    QQmlComponent component(m_qml.engine(),
        QUrl::fromLocalFile(QStringLiteral(LV_APP_TEST_DATA "/sharedqml/Gallery.qml")));
    // Qt 6.4 crashes when a component that is not ready gets initial properties.
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> gallery(component.createWithInitialProperties({
        {QStringLiteral("monitor"), QVariant::fromValue(QmlHost::monitor(QStringLiteral("KX53N")))},
        {QStringLiteral("parent"), QVariant::fromValue(hostItem())},
    }));
    QVERIFY2(gallery, qPrintable(component.errorString()));
    // Every type of the five modules, one row each; each window opened and closed.
    const QStringList shown = gallery->property("shown").toStringList();
    // The gallery states itself how many entries it should show, so an entry that failed to appear
    // is noticed without a list in this test.
    QCOMPARE(shown.size(), gallery->property("expected").toInt());
    QVERIFY(gallery->property("windowsOpenedAndClosed").toBool());
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    const QImage image = m_qml.host()->grabWindow();
    QVERIFY(!image.isNull());
    // The picture is not compared with anything; it is written next to the test program for a
    // person to look at. The test does fail if it cannot be saved there.
    QVERIFY(image.save(QCoreApplication::applicationDirPath() + u"/sharedqml_gallery.png"));
}

// The test's main function creates an application object with GUI support, which the windows and
// the palette need.
QTEST_MAIN(TestSharedQml)
#include "tst_sharedqml.moc"

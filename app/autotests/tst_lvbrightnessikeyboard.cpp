// The brightness keys on the Xorg dummy's two outputs: a KX53N on DUMMY0, a KX57P on DUMMY1 and a
// built-in panel shown on DUMMY1, made by the series package over simulated monitors; the
// pointer is placed on an output and the monitors' wires show what reached each one.
#include "lvbrightnessikeyboard.h"

#include "featuretesting.h"
#include "logcapture.h"
#include "lvmonitormodel.h"
#include "testxserver.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Checks which key events the keyboard accepts and which monitor each one moves. The simulated
// monitors live for the whole run while every test makes its own keyboard object. init() therefore
// puts settings, brightness and the write record back before each row, so that no row depends on
// the one before it.
class TestLvBrightnessIKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void construction_data();
    void construction();
    void supported();
    void keys_data();
    void keys();

private:
    // Puts the pointer in the middle of the output `name`.
    static bool pointAt(const QString &name);

    // Opened once in initTestCase() and shared by all tests. A test that opens a further model has
    // to remove it again, as supported() does.
    std::unique_ptr<SimModels> m_sims;
    // The order counts: supported() expects the registered models back in exactly this order.
    const QStringList m_all{
        QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("eDP-1")};
};

void TestLvBrightnessIKeyboard::initTestCase()
{
    // Checked first, since every later step relies on two outputs named DUMMY0 and DUMMY1.
    QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
    LogCapture::install();
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    // A default-constructed QSettings finds its storage by these two names, so they are set before
    // the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvbrightnessikeyboard"));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SimModels::package());
    m_sims = std::make_unique<SimModels>(QStringLiteral("monitors_keys.json"));
    QCOMPARE(m_sims->open(m_all).size(), 3);
    // DUMMY1 ends up with two models, its own monitor and eDP-1, while DUMMY0 has one. The
    // built-in rows of keys_data() need exactly this sharing.
    for (const QString &connector : m_all) {
        const QScreen *screen = m_sims->model(connector)->screen();
        QVERIFY(screen);
        QCOMPARE(screen->name(),
            connector == QLatin1String("eDP-1") ? QStringLiteral("DUMMY1") : connector);
    }
    QVERIFY(m_sims->model(QStringLiteral("eDP-1"))->isModelBuiltIn());
}

void TestLvBrightnessIKeyboard::init()
{
    // construction() stores both keys itself and the keyboard's setters store too; anything left
    // over would change what the next keyboard object starts with.
    clearSettings();
    // Every row starts from 70 on both external monitors.
    for (const QString &connector : {QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1")}) {
        // The picture module is reached as a plain QObject by property name, so this test does not
        // depend on the module's own type.
        m_sims->model(connector)
            ->property("brightness")
            .value<QObject *>()
            ->setProperty("displayBrightness", 70);
    }
    // The order matters: settle first, then read the writes away. A write of 70 still on its way
    // would otherwise turn up in the row's result, for example as "w10=70 w10=75".
    QVERIFY(m_sims->settle());
    for (const QString &connector : m_all)
        m_sims->writes(connector);
}

void TestLvBrightnessIKeyboard::cleanupTestCase()
{
    m_sims.reset();
}

bool TestLvBrightnessIKeyboard::pointAt(const QString &name)
{
    // Gives false for an unknown output name as well as for a pointer that has not arrived after
    // 10 seconds. The position is polled because the move goes through the X server.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() != name)
            continue;
        const QPoint centre = screen->geometry().center();
        QCursor::setPos(centre);
        return QTest::qWaitFor([centre] { return QCursor::pos() == centre; }, 10000);
    }
    return false;
}

void TestLvBrightnessIKeyboard::construction_data()
{
    // QVariant rather than bool, because an invalid variant means that the key is absent, which is
    // a different case from a stored false.
    QTest::addColumn<QVariant>("state");
    QTest::addColumn<QVariant>("alternates");
    QTest::addColumn<bool>("stateAfter");
    QTest::addColumn<bool>("alternatesAfter");
    QTest::addColumn<int>("stateLogs");

    QTest::newRow("nothing stored: on, alternates accepted")
        << QVariant() << QVariant() << true << true << 0;
    QTest::newRow("stored off: through the setter")
        << QVariant(false) << QVariant() << false << true << 1;
    QTest::newRow("stored on: nothing to set") << QVariant(true) << QVariant() << true << true << 0;
    QTest::newRow("alternates stored off: taken quietly")
        << QVariant() << QVariant(false) << true << false << 0;
}

void TestLvBrightnessIKeyboard::construction()
{
    QFETCH(QVariant, state);
    QFETCH(QVariant, alternates);
    QFETCH(bool, stateAfter);
    QFETCH(bool, alternatesAfter);
    QFETCH(int, stateLogs);

    // Stored before the keyboard is made, because the constructor reads the settings. init() has
    // cleared them, so a skipped key is really absent.
    if (state.isValid())
        QSettings().setValue(QStringLiteral("brightnessIKeyboard/state"), state);
    if (alternates.isValid())
        QSettings().setValue(QStringLiteral("brightnessIKeyboard/acceptAlternateKeys"), alternates);
    // Cleared immediately before the constructor, so the counts below cover construction alone.
    LogCapture::clear();
    LvBrightnessIKeyboard keyboard;
    QCOMPARE(keyboard.state(), stateAfter);
    QCOMPARE(keyboard.acceptAlternateKeys(), alternatesAfter);
    QCOMPARE(
        LogCapture::count(QStringLiteral("[LvBrightnessIKeyboard] setState: false")), stateLogs);
    QCOMPARE(LogCapture::count(QStringLiteral("setAcceptAlternateKeys")), 0);
    // Construction must not store a default: the key is there afterwards only if the row put it
    // there.
    QCOMPARE(QSettings().contains(QStringLiteral("brightnessIKeyboard/state")), state.isValid());

    // The setter logs, stores and signals a change only.
    QSignalSpy changed(&keyboard, &LvBrightnessIKeyboard::acceptAlternateKeysChanged);
    // The first call repeats the current value and must do nothing; the second flips it. With
    // nothing stored that is true, then false: one signal, one log line ending in "false", and
    // false in the settings.
    keyboard.setAcceptAlternateKeys(alternatesAfter);
    keyboard.setAcceptAlternateKeys(!alternatesAfter);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvBrightnessIKeyboard] setAcceptAlternateKeys: %1")
                                   .arg(!alternatesAfter ? u"true" : u"false")),
        1);
    QCOMPARE(QSettings().value(QStringLiteral("brightnessIKeyboard/acceptAlternateKeys")).toBool(),
        !alternatesAfter);
}

void TestLvBrightnessIKeyboard::supported()
{
    LvMonitorModel *unsupported = m_sims->open(QStringLiteral("built-in"));
    // Declared before the keyboard and so destroyed after it.
    LvMonitorModel plain(QStringLiteral("KX53N"));
    LvBrightnessIKeyboard keyboard;
    QList<LvMonitorModel *> models;
    for (const QString &connector : m_all)
        models << m_sims->model(connector);
    // Five models go in: the three of m_all and two without a picture module. Three come out, in
    // the order registered.
    keyboard.registerSupported(models + QList<LvMonitorModel *>{unsupported, &plain});
    // A model without a picture module is left out, built in or not.
    QCOMPARE(SimModels::connectors(keyboard.supportedMonitors()), m_all);
    // The other tests share m_sims, so the extra model is taken out again.
    m_sims->remove(QStringLiteral("built-in"));
}

void TestLvBrightnessIKeyboard::keys_data()
{
    QTest::addColumn<QStringList>("supported");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<bool>("alternates");
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("used");
    // The connectors carried by the one triggered signal; an empty list means that no signal is
    // expected.
    QTest::addColumn<QStringList>("triggered");
    // "connector:display brightness writes" of the external monitors. The dummy server runs no
    // compositing manager, so no software dimming: the wire carries the display brightness.
    QTest::addColumn<QStringList>("wires");

    const QString dummy0 = QStringLiteral("DUMMY0");
    const QString dummy1 = QStringLiteral("DUMMY1");
    const QStringList externals{dummy0, dummy1};
    const QStringList all = m_all;
    // The trailing space is needed: keys() builds "connector:brightness writes", and with no
    // writes the text ends right after the space.
    const QString still0 = QStringLiteral("DUMMY0:70 ");
    const QString still1 = QStringLiteral("DUMMY1:70 ");
    const QString up1 = QStringLiteral("DUMMY1:75 w10=75");
    const QStringList nothing{still0, still1};
    // DUMMY0 comes before DUMMY1, as in the loop of keys() that builds the compared list.
    const QStringList up0{QStringLiteral("DUMMY0:75 w10=75"), still1};

    // A plain key press moves by 5: 70 becomes 75, sent in one write.
    QTest::newRow("F15 with alternates: up one step on the pointer's monitor")
        << externals << dummy0 << true << true << int(Qt::Key_F15) << 0 << true
        << QStringList{dummy0} << up0;
    // With shift the step is 1 instead of 5, so 70 becomes 69.
    QTest::newRow("shift+F14 with alternates: down, the modifier kept")
        << externals << dummy0 << true << true << int(Qt::Key_F14) << int(Qt::ShiftModifier) << true
        << QStringList{dummy0} << QStringList{QStringLiteral("DUMMY0:69 w10=69"), still1};
    QTest::newRow("brightness up on the other output: only its monitor")
        << externals << dummy1 << true << true << int(Qt::Key_MonBrightnessUp) << 0 << true
        << QStringList{dummy1} << QStringList{still0, up1};
    QTest::newRow("alternates off: F15 not accepted")
        << externals << dummy0 << false << true << int(Qt::Key_F15) << 0 << false << QStringList()
        << nothing;
    QTest::newRow("alternates off: F14 not accepted")
        << externals << dummy0 << false << true << int(Qt::Key_F14) << 0 << false << QStringList()
        << nothing;
    QTest::newRow("alternates off: the brightness key still works")
        << externals << dummy0 << false << true << int(Qt::Key_MonBrightnessUp) << 0 << true
        << QStringList{dummy0} << up0;
    // DUMMY0 is supported too, but the pointer is on DUMMY1, so it stays at 70.
    QTest::newRow("an output showing only a built-in panel: false, nothing sent")
        << QStringList{dummy0, QStringLiteral("eDP-1")} << dummy1 << true << true
        << int(Qt::Key_F15) << 0 << false << QStringList() << nothing;
    // The external monitor on DUMMY1 still goes from 70 to 75, although the call returns false and
    // no signal is sent. A false result therefore does not mean that nothing changed.
    QTest::newRow("a built-in panel beside an external one: changed, yet false")
        << all << dummy1 << true << true << int(Qt::Key_F15) << 0 << false << QStringList()
        << QStringList{still0, up1};
    QTest::newRow("no supported monitor on the pointer's output")
        << QStringList{dummy0} << dummy1 << true << true << int(Qt::Key_F15) << 0 << false
        << QStringList() << nothing;
    // Uses the real brightness key, so the refusal comes from the state and not from the
    // alternate-key setting.
    QTest::newRow("off: every key refused")
        << externals << dummy0 << true << false << int(Qt::Key_MonBrightnessUp) << 0 << false
        << QStringList() << nothing;
    QTest::newRow("a volume key: not accepted")
        << externals << dummy0 << true << true << int(Qt::Key_VolumeUp) << 0 << false
        << QStringList() << nothing;
}

void TestLvBrightnessIKeyboard::keys()
{
    QFETCH(QStringList, supported);
    QFETCH(QString, pointer);
    QFETCH(bool, alternates);
    QFETCH(bool, state);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, used);
    QFETCH(QStringList, triggered);
    QFETCH(QStringList, wires);

    LvBrightnessIKeyboard keyboard;
    keyboard.setAcceptAlternateKeys(alternates);
    keyboard.setState(state);
    QList<LvMonitorModel *> models;
    for (const QString &connector : std::as_const(supported))
        models << m_sims->model(connector);
    keyboard.registerSupported(models);
    // The pointer has to be in place before the key event, since its output decides which of the
    // registered monitors is moved.
    QVERIFY(pointAt(pointer));

    QSignalSpy acted(&keyboard, &LvBrightnessIKeyboard::triggered);
    // The event is handed straight to the handler, so no window and no keyboard focus is needed.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(keyboard.handleKeyEvent(press), used);
    QCOMPARE(acted.count(), triggered.isEmpty() ? 0 : 1);
    if (!triggered.isEmpty()) {
        QCOMPARE(SimModels::connectors(acted.first().first().value<QList<LvMonitorModel *>>()),
            triggered);
    }
    // Writes may still be under way when handleKeyEvent() returns; the wire is read only after
    // they are done.
    QVERIFY(m_sims->settle());
    QStringList seen;
    for (const QString &connector : {QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1")}) {
        const QStringList written = m_sims->writes(connector);
        const int brightness = m_sims->model(connector)
                                   ->property("brightness")
                                   .value<QObject *>()
                                   ->property("displayBrightness")
                                   .toInt();
        // Joins the module's own value with what reached the wire, for example "DUMMY0:75 w10=75",
        // so a difference between the two fails the row as well.
        seen << QStringLiteral("%1:%2 %3").arg(connector).arg(brightness).arg(written.join(u' '));
    }
    QCOMPARE(seen, wires);
}

QTEST_MAIN(TestLvBrightnessIKeyboard)
#include "tst_lvbrightnessikeyboard.moc"

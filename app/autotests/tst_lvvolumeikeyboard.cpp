// The volume keys against a PulseAudio daemon of the test's own: two KX53N and a KX57P made by the
// series package over simulated monitors; a null sink described "KX53N" is the default output,
// so both KX53N are current audio outputs. The monitors' wires show what reached each one.
#include "lvvolumeikeyboard.h"

#include "featuretesting.h"
#include "logcapture.h"
#include "lvmediadevices.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "testpulseserver.h"

#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestLvVolumeIKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void construction_data();
    void construction();
    void keys_data();
    void keys();

private:
    // Reaches the volume object through the model's property system. The callers use the result
    // without a null check, so it is only for models that have such an object.
    static QObject *volume(LvMonitorModel *model)
    {
        return model->property("volume").value<QObject *>();
    }

    TestPulseServer m_pulse;
    std::unique_ptr<SimModels> m_sims;
    // Plain pointers to the models opened through m_sims; nothing in this class deletes them, and
    // they are not to be used after m_sims is reset. Their order is DP-1, DP-2, DP-3, which keys()
    // relies on.
    QList<LvMonitorModel *> m_models;
};

void TestLvVolumeIKeyboard::initTestCase()
{
    LogCapture::install();
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    // The organization and application names decide where a default QSettings stores its values,
    // so the test's keys stay apart from the program's own.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvvolumeikeyboard"));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SimModels::package());

    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    // Comes before startPulseAudio(), so that the connection is made to the test's daemon and not
    // to the one of the desktop session.
    m_pulse.useInThisProcess();
    // The sink's name and description play different parts: the name "kx53n" comes back as the
    // device id awaited below, while the description "KX53N" equals the monitors' model name.
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=kx53n"),
        QStringLiteral("sink_properties=device.description=KX53N")}));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("kx53n")}));
    LvPlatform::startPulseAudio();
    QVERIFY(LvPlatform::isPulseAudioConnected());
    // The default device becomes known some time after the connection, so it is awaited before the
    // monitors are made.
    QTRY_COMPARE_WITH_TIMEOUT(
        LvMediaDevices::instance()->defaultAudioOutputDevice().id(), QByteArray("kx53n"), 30000);

    m_sims = std::make_unique<SimModels>(QStringLiteral("monitors_sync_groups.json"));
    m_models = m_sims->open(
        QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")});
    QCOMPARE(m_models.size(), 3);
    // Expected are true for DP-1 and DP-2 and false for DP-3, whose model name KX57P differs from
    // the sink's description.
    for (LvMonitorModel *model : std::as_const(m_models)) {
        const bool current = model->modelName() == QLatin1String("KX53N");
        QTRY_COMPARE_WITH_TIMEOUT(
            volume(model)->property("isCurrentAudioOutput").toBool(), current, 30000);
    }
}

void TestLvVolumeIKeyboard::init()
{
    // Runs before each data row too, so a state stored by one row cannot reach the next.
    clearSettings();
}

void TestLvVolumeIKeyboard::cleanupTestCase()
{
    // The simulated monitors go first, while the PulseAudio connection that their audio output
    // state depends on is still there.
    m_sims.reset();
    LvPlatform::stopPulseAudio();
}

void TestLvVolumeIKeyboard::construction_data()
{
    // An invalid QVariant stands for a missing key, which differs from a stored false. The "logs"
    // column counts the "setState: false" lines that the constructor causes.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("logs");

    QTest::newRow("nothing stored: on") << QVariant() << true << 0;
    QTest::newRow("stored off: through the setter, written back") << QVariant(false) << false << 1;
    QTest::newRow("stored on") << QVariant(true) << true << 0;
}

void TestLvVolumeIKeyboard::construction()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, state);
    QFETCH(int, logs);

    // Without this check the first row would write an invalid value instead of leaving the key
    // out.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("volumeIKeyboard/state"), stored);
    // Must come before the keyboard is made, since the constructor itself writes the line counted
    // below.
    LogCapture::clear();
    LvVolumeIKeyboard keyboard;
    QCOMPARE(keyboard.state(), state);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvVolumeIKeyboard] setState: false")), logs);
    // The fallback is true, so this passes in the first row whether or not the constructor stored
    // anything; in the second row it proves that false is still stored.
    QCOMPARE(QSettings().value(QStringLiteral("volumeIKeyboard/state"), true).toBool(), state);

    // Every series monitor has volume control.
    keyboard.registerSupported(m_models);
    QCOMPARE(keyboard.supportedMonitors(), m_models);
    // It bears the name of a supported model but was neither made by the package nor registered,
    // so the name alone must not make a monitor supported.
    LvMonitorModel plain(QStringLiteral("KX53N"));
    QVERIFY(!keyboard.isMonitorSupported(&plain));
}

void TestLvVolumeIKeyboard::keys_data()
{
    QTest::addColumn<bool>("firstMuted");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("used");
    // "connector:writes"; the KX57P on DP-3 is no current output
    QTest::addColumn<QStringList>("wires");
    QTest::addColumn<QStringList>("logs");

    // Each monitor is toggled from its own state, not set to a common one: DP-1 starts muted and
    // gets w8d=2, DP-2 starts unmuted and gets w8d=1. The log lines follow the same order.
    QTest::newRow("mute, one muted: that one unmuted, the other muted")
        << true << int(Qt::Key_VolumeMute) << false << true << true
        << QStringList{QStringLiteral("DP-1:w8d=2"), QStringLiteral("DP-2:w8d=1"),
               QStringLiteral("DP-3:")}
        << QStringList{QStringLiteral("[LvVolumeIKeyboard] unmute: KX53N"),
               QStringLiteral("[LvVolumeIKeyboard] mute: KX53N")};
    QTest::newRow("an auto-repeated mute acts as a first press")
        << true << int(Qt::Key_VolumeMute) << true << true << true
        << QStringList{QStringLiteral("DP-1:w8d=2"), QStringLiteral("DP-2:w8d=1"),
               QStringLiteral("DP-3:")}
        << QStringList{QStringLiteral("[LvVolumeIKeyboard] unmute: KX53N"),
               QStringLiteral("[LvVolumeIKeyboard] mute: KX53N")};
    // Sent as an auto-repeat, so holding the key down keeps raising the volume. From 30, both
    // outputs are expected to get 31.
    QTest::newRow("volume up: one step on both outputs")
        << false << int(Qt::Key_VolumeUp) << true << true << true
        << QStringList{QStringLiteral("DP-1:w62=31"), QStringLiteral("DP-2:w62=31"),
               QStringLiteral("DP-3:")}
        << QStringList{QStringLiteral("[LvVolumeIKeyboard] increase volume: KX53N"),
               QStringLiteral("[LvVolumeIKeyboard] increase volume: KX53N")};
    QTest::newRow("volume down")
        << false << int(Qt::Key_VolumeDown) << false << true << true
        << QStringList{QStringLiteral("DP-1:w62=25"), QStringLiteral("DP-2:w62=25"),
               QStringLiteral("DP-3:")}
        << QStringList{QStringLiteral("[LvVolumeIKeyboard] decrease volume: KX53N"),
               QStringLiteral("[LvVolumeIKeyboard] decrease volume: KX53N")};
    // The key is one the keyboard handles, so only the switched-off state can refuse it: no
    // signal, no log line and nothing on the wires.
    QTest::newRow("off: refused") << false << int(Qt::Key_VolumeUp) << false << false << false
                                  << QStringList{QStringLiteral("DP-1:"), QStringLiteral("DP-2:"),
                                         QStringLiteral("DP-3:")}
                                  << QStringList();
    // Here the state is on, so the refusal comes from the key itself, and the event stays free for
    // another handler.
    QTest::newRow("a brightness key: not accepted")
        << false << int(Qt::Key_MonBrightnessUp) << false << true << false
        << QStringList{QStringLiteral("DP-1:"), QStringLiteral("DP-2:"), QStringLiteral("DP-3:")}
        << QStringList();
}

void TestLvVolumeIKeyboard::keys()
{
    QFETCH(bool, firstMuted);
    QFETCH(int, key);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, state);
    QFETCH(bool, used);
    QFETCH(QStringList, wires);
    QFETCH(QStringList, logs);

    // Both at volume 30, the first muted as asked.
    for (LvMonitorModel *model : std::as_const(m_models)) {
        volume(model)->setProperty("displayVolume", 30);
        // Mute is set on every monitor, also to false, because the models live through all rows
        // and keep what the previous key did.
        volume(model)->setProperty("mute", model == m_models.first() && firstMuted);
    }
    // The setup's own writes have to be through before they are dropped in the next step; a late
    // one would be taken for the key's.
    QVERIFY(m_sims->settle());
    // The result is ignored on purpose: reading the writes here keeps those of the setup out of
    // the comparison at the end.
    for (const QString &connector : SimModels::connectors(m_models))
        m_sims->writes(connector);

    LvVolumeIKeyboard keyboard;
    keyboard.setState(state);
    keyboard.registerSupported(m_models);
    QSignalSpy acted(&keyboard, &LvVolumeIKeyboard::triggered);
    // Comes after setState(), which logs a line of its own when switching off; the "off" row
    // expects none.
    LogCapture::clear();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    // The return value tells whether the key was used, and the signal must agree with it: once for
    // a used key, not at all otherwise.
    QCOMPARE(keyboard.handleKeyEvent(press), used);
    QCOMPARE(acted.count(), used ? 1 : 0);
    if (used) {
        // The signal names just the monitors acted on, DP-1 and DP-2. DP-3 is registered as well
        // but left out, as it is not a current audio output.
        QCOMPARE(acted.first().first().value<QList<LvMonitorModel *>>(), m_models.mid(0, 2));
    }
    QStringList seen;
    // Other classes log during a key press too, so only this class's lines are kept, in their
    // order.
    for (const QString &message : LogCapture::messages()) {
        if (message.contains(QLatin1String("[LvVolumeIKeyboard]")))
            seen << message;
    }
    QCOMPARE(seen, logs);
    QVERIFY(m_sims->settle());
    // Each entry is the connector, a colon and its writes joined by spaces: one write gives
    // "DP-1:w8d=2", none gives "DP-3:". A surplus write makes the entry longer and fails the
    // comparison.
    QStringList written;
    for (const QString &connector : SimModels::connectors(m_models))
        written << connector + u':' + m_sims->writes(connector).join(u' ');
    QCOMPARE(written, wires);
}

QTEST_MAIN(TestLvVolumeIKeyboard)
#include "tst_lvvolumeikeyboard.moc"

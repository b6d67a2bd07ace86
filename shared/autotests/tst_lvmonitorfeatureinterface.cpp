/*
 * Checks the base class of the monitor features and its keyboard variant: which monitors a feature
 * keeps, under which section its settings are stored, and when a key press triggers it. The data
 * rows name monitors by the letters "a" to "d", and monitors() turns such a string into models
 * built on simulated monitors. Settings are cleared before each row, so a test can compare the
 * whole store with the exact keys it expects. Models go before the simulated monitors they were
 * made from, both between rows and at the end.
 */
#include "lvikeyboardinterface.h"
#include "lvmonitorfeatureinterface.h"

#include "logcapture.h"
#include "lvmonitormodel.h"
#include "monitortesting.h"
#include "sealedsettings.h"

#include <QKeyEvent>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Small features named as the program names its own: the section comes from the class name.
class LvVolumeIKeyboard : public LvIKeyboardInterface
{
    Q_OBJECT

public:
    using LvIKeyboardInterface::LvIKeyboardInterface;

    bool handleKeyEvent(const QKeyEvent &event) override
    {
        // A feature that is off and a key outside acceptedKeys() get the same answer, false, and
        // no signal.
        if (!state() || !acceptedKeys().contains(event.key()))
            return false;
        // The signal carries the list as it stands at the key press, in the order in which the
        // monitors were registered.
        Q_EMIT triggered(supportedMonitors());
        return true;
    }
    QSet<int> acceptedKeys() const override
    {
        return {Qt::Key_VolumeDown, Qt::Key_VolumeMute, Qt::Key_VolumeUp};
    }
};

// Serves every monitor but the refused ones.
class LvBrightnessSync : public LvMonitorFeatureInterface
{
    Q_OBJECT

public:
    using LvMonitorFeatureInterface::LvMonitorFeatureInterface;

    // Asks the set at each call, so a test can change what is refused between two registrations.
    bool isMonitorSupported(LvMonitorModel *monitor) override { return !refused.contains(monitor); }

    // Compared by pointer: it has to hold the very models that monitors() hands out. Empty means
    // that every monitor is accepted.
    QSet<LvMonitorModel *> refused;
};

// Several capitals in the name: just the prefix goes and the first letter becomes small, which
// gives "multiMonitorSyncControl". It overrides nothing, so reset() is tested on the base's own
// behaviour.
class LvMultiMonitorSyncControl : public LvMonitorFeatureInterface
{
    Q_OBJECT

public:
    using LvMonitorFeatureInterface::LvMonitorFeatureInterface;
};

// No "Lv" in front, so the section keeps the whole name with a small first letter:
// "keyboardBacklight".
class KeyboardBacklight : public LvMonitorFeatureInterface
{
    Q_OBJECT

public:
    using LvMonitorFeatureInterface::LvMonitorFeatureInterface;
};

// "Lv" without a capital letter after it is no prefix.
class Lvintage : public LvMonitorFeatureInterface
{
    Q_OBJECT

public:
    using LvMonitorFeatureInterface::LvMonitorFeatureInterface;
};

// Qt Test runs init() and cleanup() around each data row, so a row starts with an empty store and
// new monitors, whatever the row before it did.
class TestLvMonitorFeatureInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void registerSupported_data();
    void registerSupported();
    void reset_data();
    void reset();
    void section_data();
    void section();
    void emptyKey_data();
    void emptyKey();
    void removeWithSubKeys();
    void keyboardState();
    void keyboardKeys();
    void keysOutlastMonitorModels();

private:
    // "a".."d": the models of the simulated monitors, in that order, made at the first call (they
    // store keys of their own).
    QList<LvMonitorModel *> monitors(const QString &letters);

    // Declared before m_models: members are destroyed in reverse order, so the models go first
    // here too, as they do in cleanup().
    std::unique_ptr<SimMonitors> m_sims;
    // The index is the letter's distance from "a". Empty means that monitors() has not been called
    // since the last clear.
    std::vector<std::unique_ptr<LvMonitorModel>> m_models;
};

void TestLvMonitorFeatureInterface::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // Changes only the paths asked for afterwards, so it has to come before the settings are set
    // up; the user's own files stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SealedSettings::initialize());
    LvMonitorModel::setDelayScale(0);
}

void TestLvMonitorFeatureInterface::init()
{
    // Tests such as section() expect exactly one stored key, which a leftover of an earlier row
    // would spoil.
    SealedSettings::clear();
    m_sims = std::make_unique<SimMonitors>();
}

void TestLvMonitorFeatureInterface::cleanup()
{
    // Models first: they were made from infos that m_sims handed out.
    m_models.clear();
    m_sims.reset();
}

// Gives one model per letter, in the order of the letters: "cab" gives the third, the first and
// the second. Repeated calls give the same pointers, which is what lets the tests compare lists
// with QCOMPARE.
QList<LvMonitorModel *> TestLvMonitorFeatureInterface::monitors(const QString &letters)
{
    // Made late because a model stores keys of its own: section() and emptyKey() compare the whole
    // store and must not have models around.
    if (m_models.empty()) {
        // This order fixes the letters: "a" is DP-1, "b" DP-2, "c" DP-3 and "d" HDMI-A-1.
        for (const char *connector : {"DP-1", "DP-2", "DP-3", "HDMI-A-1"}) {
            const MonitorInfoPtr info = m_sims->info(QString::fromLatin1(connector));
            // A connector without info gets no model and the later letters would move down by one;
            // keysOutlastMonitorModels() checks that there are four.
            if (info)
                m_models.push_back(std::make_unique<LvMonitorModel>(nullptr, info));
        }
    }
    QList<LvMonitorModel *> out;
    // "c" minus "a" is 2, the third model. A letter past the list makes at() throw instead of
    // reading beyond the end; an empty string gives an empty list.
    for (const QChar letter : letters)
        out.append(m_models.at(letter.unicode() - u'a').get());
    return out;
}

void TestLvMonitorFeatureInterface::registerSupported_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("supported");
    QTest::addColumn<int>("signals");

    QTest::newRow("same monitors, same order: no signal") << "abc"
                                                          << ""
                                                          << "abc"
                                                          << "abc" << 0;
    QTest::newRow("same monitors, another order: one signal") << "abc"
                                                              << ""
                                                              << "cab"
                                                              << "cab" << 1;
    QTest::newRow("one monitor more") << "ab"
                                      << ""
                                      << "abc"
                                      << "abc" << 1;
    // From "dcba" the refused d and b drop out and c and a stay in their given order, hence "ca".
    QTest::newRow("refused ones left out, the others in the given order") << ""
                                                                          << "bd"
                                                                          << "dcba"
                                                                          << "ca" << 1;
    // The comparison is made after the filter: "abc" without b is "ac", which the feature already
    // has, so nothing is signalled.
    QTest::newRow("refused ones left out, rest as before: no signal") << "ac"
                                                                      << "b"
                                                                      << "abc"
                                                                      << "ac" << 0;
    QTest::newRow("every one refused: emptied") << "ab"
                                                << "ab"
                                                << "ab"
                                                << "" << 1;
    QTest::newRow("empty stays empty") << ""
                                       << ""
                                       << ""
                                       << "" << 0;
}

void TestLvMonitorFeatureInterface::registerSupported()
{
    QFETCH(QString, before);
    QFETCH(QString, refused);
    QFETCH(QString, given);
    QFETCH(QString, supported);
    // A variable can bear this name only where Qt's lower-case keywords are turned off; that is
    // also why the classes write Q_SIGNALS, Q_SLOTS and Q_EMIT.
    QFETCH(int, signals);

    LvBrightnessSync feature;
    // Sets the starting list while nothing is refused yet and before the spy exists, so this step
    // is not counted.
    feature.setSupportedMonitors(monitors(before));
    const QList<LvMonitorModel *> refusedList = monitors(refused);
    feature.refused = QSet<LvMonitorModel *>(refusedList.cbegin(), refusedList.cend());
    QSignalSpy changed(&feature, &LvMonitorFeatureInterface::supportedMonitorsChanged);

    feature.registerSupported(monitors(given));
    QCOMPARE(feature.supportedMonitors(), monitors(supported));
    // Read through the meta-object as well, the way QML or other generic code gets at the list.
    QCOMPARE(feature.property("supportedMonitors").value<QList<LvMonitorModel *>>(),
        monitors(supported));
    QCOMPARE(changed.count(), signals);
}

void TestLvMonitorFeatureInterface::reset_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("signals");

    QTest::newRow("empty list: nothing") << "" << 0;
    QTest::newRow("a list: emptied, one signal") << "bd" << 1;
}

void TestLvMonitorFeatureInterface::reset()
{
    QFETCH(QString, before);
    QFETCH(int, signals);

    LvMultiMonitorSyncControl feature;
    feature.setSupportedMonitors(monitors(before));
    QSignalSpy changed(&feature, &LvMonitorFeatureInterface::supportedMonitorsChanged);
    LvMonitorFeatureInterface *base = &feature;
    // Called through a base pointer, so reset() has to be reachable without knowing the concrete
    // feature.
    base->reset();
    QVERIFY(feature.supportedMonitors().isEmpty());
    QCOMPARE(changed.count(), signals);
}

void TestLvMonitorFeatureInterface::section_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("section");

    QTest::newRow("keyboard feature") << "LvVolumeIKeyboard"
                                      << "volumeIKeyboard";
    QTest::newRow("brightness sync") << "LvBrightnessSync"
                                     << "brightnessSync";
    QTest::newRow("multi-monitor sync control") << "LvMultiMonitorSyncControl"
                                                << "multiMonitorSyncControl";
    QTest::newRow("no prefix: the whole name") << "KeyboardBacklight"
                                               << "keyboardBacklight";
    QTest::newRow("no capital after Lv: the whole name") << "Lvintage"
                                                         << "lvintage";
}

void TestLvMonitorFeatureInterface::section()
{
    QFETCH(QString, className);
    QFETCH(QString, section);

    std::unique_ptr<LvMonitorFeatureInterface> feature;
    // The last branch takes any other name; a row with a misspelt class then fails at the
    // className() check below.
    if (className == QLatin1String("LvVolumeIKeyboard"))
        feature = std::make_unique<LvVolumeIKeyboard>();
    else if (className == QLatin1String("LvBrightnessSync"))
        feature = std::make_unique<LvBrightnessSync>();
    else if (className == QLatin1String("LvMultiMonitorSyncControl"))
        feature = std::make_unique<LvMultiMonitorSyncControl>();
    else if (className == QLatin1String("KeyboardBacklight"))
        feature = std::make_unique<KeyboardBacklight>();
    else
        feature = std::make_unique<Lvintage>();
    // className() gives the nearest class with Q_OBJECT. A feature without the macro would report
    // its base's name, and its section would follow from that.
    QCOMPARE(QString::fromLatin1(feature->metaObject()->className()), className);

    QCOMPARE(feature->settingSection(), section);
    feature->setSetting(QStringLiteral("level"), 7);
    QVERIFY(feature->hasSetting(QStringLiteral("level")));
    QCOMPARE(feature->setting(QStringLiteral("level")).toInt(), 7);
    // On disk, at the top of the file: no monitor group around it.
    const QVariantMap stored = SealedSettings::stored(QString());
    // Comparing the full key list also shows that no second copy was written elsewhere.
    QCOMPARE(stored.keys(), QStringList{section + QStringLiteral("/level")});
    QCOMPARE(stored.first().toInt(), 7);
}

void TestLvMonitorFeatureInterface::emptyKey_data()
{
    QTest::addColumn<QString>("call");

    QTest::newRow("setting") << "setting";
    QTest::newRow("setSetting") << "setSetting";
    QTest::newRow("removeSetting keeps the section") << "removeSetting";
    QTest::newRow("hasSetting") << "hasSetting";
}

void TestLvMonitorFeatureInterface::emptyKey()
{
    QFETCH(QString, call);

    LvBrightnessSync feature;
    // One known key in the section, so that there is something an empty key could damage.
    feature.setSetting(QStringLiteral("state"), true);
    const QVariantMap before = SealedSettings::stored(QString());
    QCOMPARE(before.size(), 1);

    if (call == QLatin1String("setting")) {
        QVERIFY(!feature.setting(QString()).isValid());
    } else if (call == QLatin1String("setSetting")) {
        feature.setSetting(QString(), 3);
    } else if (call == QLatin1String("removeSetting")) {
        // An empty key must not be taken for the section itself, which would drop
        // "brightnessSync/state" with it.
        feature.removeSetting(QString());
    } else {
        QVERIFY(!feature.hasSetting(QString()));
    }
    // Equal maps rule out both an added and a lost key, whichever call was made.
    QCOMPARE(SealedSettings::stored(QString()), before);
    QVERIFY(feature.hasSetting(QStringLiteral("state")));
}

void TestLvMonitorFeatureInterface::removeWithSubKeys()
{
    LvBrightnessSync feature;
    feature.setSetting(QStringLiteral("curve/low"), 10);
    feature.setSetting(QStringLiteral("curve/high"), 90);
    // Shares its first letters with "curve" but is no sub-key of it: removal has to go by whole
    // path parts, up to the slash, not by text prefix.
    feature.setSetting(QStringLiteral("curveName"), QStringLiteral("soft"));

    feature.removeSetting(QStringLiteral("curve"));
    QVERIFY(!feature.hasSetting(QStringLiteral("curve/low")));
    QVERIFY(!feature.hasSetting(QStringLiteral("curve/high")));
    QCOMPARE(SealedSettings::stored(QString()).keys(),
        QStringList{QStringLiteral("brightnessSync/curveName")});
    QVERIFY(!feature.setting(QStringLiteral("curve/low")).isValid());
}

void TestLvMonitorFeatureInterface::keyboardState()
{
    // A stored state is the concrete feature's to read: the base starts on.
    SealedSettings::clear();
    // Written past the feature, before it is constructed, as if left by an earlier run.
    QSettings().setValue(QStringLiteral("volumeIKeyboard/state"), false);
    LvVolumeIKeyboard feature;
    QVERIFY(feature.state());
    QSettings().remove(QStringLiteral("volumeIKeyboard/state"));
    QSignalSpy changed(&feature, &LvIKeyboardInterface::stateChanged);

    {
        // Setting the state it already has must be silent in all three ways: no log line, no
        // signal, no stored key.
        LogCapture log(QtInfoMsg);
        feature.setState(true);
        QCOMPARE(LogCapture::messages(), QStringList());
    }
    QCOMPARE(changed.count(), 0);
    QVERIFY(SealedSettings::stored(QString()).isEmpty());

    {
        LogCapture log(QtInfoMsg);
        feature.setState(false);
        // The log line bears the concrete class name, although setState() belongs to the base.
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral("[LvVolumeIKeyboard] setState: false")});
    }
    QVERIFY(!feature.state());
    QCOMPARE(changed.count(), 1);
    QVariantMap stored = SealedSettings::stored(QString());
    QCOMPARE(stored.keys(), QStringList{QStringLiteral("volumeIKeyboard/state")});
    QCOMPARE(stored.first().toBool(), false);

    feature.setState(false);
    QCOMPARE(changed.count(), 1);

    {
        LogCapture log(QtInfoMsg);
        // A write through the property system has to take the same path as setState(): logged,
        // signalled and stored.
        QVERIFY(feature.setProperty("state", true));
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral("[LvVolumeIKeyboard] setState: true")});
    }
    QCOMPARE(changed.count(), 2);
    QCOMPARE(
        SealedSettings::stored(QString()).value(QStringLiteral("volumeIKeyboard/state")).toBool(),
        true);
}

void TestLvMonitorFeatureInterface::keyboardKeys()
{
    LvVolumeIKeyboard feature;
    feature.registerSupported(monitors(QStringLiteral("ac")));
    QSignalSpy triggered(&feature, &LvIKeyboardInterface::triggered);
    LvIKeyboardInterface *keyboard = &feature;

    const QKeyEvent up(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier);
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_BrightnessAdjust, Qt::NoModifier);
    // This key is not among acceptedKeys(), so the event is left for others although the feature
    // is on.
    QVERIFY(!keyboard->handleKeyEvent(other));
    QVERIFY(keyboard->handleKeyEvent(up));
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(
        triggered.at(0).at(0).value<QList<LvMonitorModel *>>(), monitors(QStringLiteral("ac")));

    // Off now: the key accepted a moment ago is refused, and the count stays at 1.
    feature.setState(false);
    QVERIFY(!keyboard->handleKeyEvent(up));
    QCOMPARE(triggered.count(), 1);
}

void TestLvMonitorFeatureInterface::keysOutlastMonitorModels()
{
    LvVolumeIKeyboard feature;
    feature.registerSupported(monitors(QStringLiteral("abcd")));
    QCOMPARE(m_models.size(), size_t(4));
    feature.setState(false);
    // Goes into the group of the first monitor, DP-1, beside the feature's own section.
    m_models.front()->setMonitorSetting(QStringLiteral("Volume/displayVolume"), 40);
    m_models.clear();

    // A new list of monitors: the keys are the feature's, not a monitor's.
    const MonitorInfoPtr info = m_sims->info(QStringLiteral("DP-2"));
    QVERIFY(info);
    // Filled by hand so that monitors() does not build all four again; from here the letter "a"
    // means DP-2.
    m_models.push_back(std::make_unique<LvMonitorModel>(nullptr, info));
    // The feature still lists the models destroyed above; that list is emptied before the new one
    // is registered.
    feature.reset();
    feature.registerSupported(monitors(QStringLiteral("a")));

    // A second instance has none of the first one's memory, so the value can only come from the
    // store.
    LvVolumeIKeyboard again;
    QCOMPARE(again.setting(QStringLiteral("state")), QVariant(false));
    const QVariantMap stored = SealedSettings::stored(QString());
    QVERIFY(stored.contains(QStringLiteral("volumeIKeyboard/state")));
    QCOMPARE(stored.value(QStringLiteral("volumeIKeyboard/state")).toBool(), false);
    QVERIFY(stored.contains(QStringLiteral("KXT1/T1-0001/Volume/displayVolume")));
}

// Runs with a core application and no display. The .moc file is included because the Q_OBJECT
// classes are defined in this source file.
QTEST_GUILESS_MAIN(TestLvMonitorFeatureInterface)
#include "tst_lvmonitorfeatureinterface.moc"

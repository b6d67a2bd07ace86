/*
 * Runs LvGnomeDBusHelper against fake versions of four GNOME desktop services on a test session
 * bus. One set of fakes and one helper, made in initTestCase, serve all the tests, so each test
 * sets the answers it depends on and clears old calls before it counts new ones. Brightness tests
 * follow a call outwards, from the helper to the message that the fake recorded. Signal tests go
 * the other way: a fake or an unrelated sender emits a D-Bus signal, and a recorder lists the
 * notifications that come out. Each signal row ends with one extra wake-up signal, which shows
 * that the row's own signal has been dealt with.
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvgnomedbushelper.h"
#include "testdbusservice.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QThread>

#include <memory>

namespace {

const QString screenInterface = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
// Brightness is a D-Bus property, so reads, writes and change signals go through this standard
// interface and carry screenInterface as their first argument.
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Wraps a value so that it travels as D-Bus type "v", which is what Properties.Get answers with. A
// bare 57 would be sent as a plain integer "i".
QVariant variant(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

class TestLvGnomeDBusHelper : public QObject
{
    Q_OBJECT

public:
    explicit TestLvGnomeDBusHelper(TestSessionBus *) { }

private:
    std::unique_ptr<TestDBusService> m_power;
    std::unique_ptr<TestDBusService> m_session;
    std::unique_ptr<TestDBusService> m_screenSaver;
    std::unique_ptr<TestDBusService> m_compositor;
    // Declared last, so it is destroyed first, while the fakes it subscribed to still exist.
    std::unique_ptr<LvGnomeDBusHelper> m_helper;

    // Turns the "from" column into a fake. A name that matches none of the three comparisons
    // yields the compositor, so "stranger" has to be handled before this is called.
    TestDBusService *service(const QString &name) const
    {
        if (name == QLatin1String("power"))
            return m_power.get();
        if (name == QLatin1String("session"))
            return m_session.get();
        if (name == QLatin1String("screensaver"))
            return m_screenSaver.get();
        return m_compositor.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The services own their names before the helper subscribes to them.
        m_power
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.SettingsDaemon.Power"),
                QStringLiteral("/org/gnome/SettingsDaemon/Power"));
        m_session = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.SessionManager"),
            QStringLiteral("/org/gnome/SessionManager/Presence"));
        m_screenSaver = std::make_unique<TestDBusService>(
            QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"));
        m_compositor
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
        QVERIFY(m_power->isValid() && m_session->isValid() && m_screenSaver->isValid()
            && m_compositor->isValid());
        // The capture covers construction and registration together, so one refused subscription
        // in either step fails the comparison with an empty list.
        LogCapture capture(QtWarningMsg);
        m_helper = std::make_unique<LvGnomeDBusHelper>();
        m_helper->registerBrightnessChangeNotifications();
        QCOMPARE(LogCapture::messages(), QStringList());
        // A class without its own Q_OBJECT would report the name of its base class here.
        QCOMPARE(m_helper->metaObject()->className(), "LvGnomeDBusHelper");
    }

    void getBrightness_data()
    {
        QTest::addColumn<QVariantList>("answer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QStringList>("warnings"); // beginnings, in order
        const QString failed = QStringLiteral("[LvGnomeDBusHelper] failed to get brightness");
        QTest::newRow("value") << QVariantList{variant(57)} << false << 57 << QStringList();
        // The reply has the right shape, one variant, so nothing is logged. The text does not
        // convert to a number and the result is 0, which a caller cannot tell from a real
        // brightness of 0.
        QTest::newRow("non-numeric: 0 silently")
            << QVariantList{variant(QStringLiteral("bright"))} << false << 0 << QStringList();
        QTest::newRow("no argument") << QVariantList() << false << 0 << QStringList{failed};
        // No value is taken from an answer of the wrong length: the result is 0 and not 57.
        QTest::newRow("two arguments")
            << QVariantList{variant(57), variant(58)} << false << 0 << QStringList{failed};
        // Two warnings in this order: the general one from the failed call, then the helper's own
        // about the brightness.
        QTest::newRow("refused") << QVariantList() << true << 0
                                 << QStringList{
                                        QStringLiteral("[LvDBusHelper] call method failed:"),
                                        failed};
    }

    void getBrightness()
    {
        QFETCH(QVariantList, answer);
        QFETCH(bool, refused);
        QFETCH(int, brightness);
        QFETCH(QStringList, warnings);
        if (refused)
            m_power->setError(QStringLiteral("Get"),
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no"));
        else
            m_power->setReply(QStringLiteral("Get"), answer);
        // The fake outlives the row, so calls left from earlier rows would spoil the count below.
        m_power->clearCalls();

        LogCapture capture(QtWarningMsg);
        QCOMPARE(m_helper->getBrightness(), brightness);
        const QStringList logged = LogCapture::messages();
        // Comparing the sizes first also keeps logged.at(i) within range in the loop.
        QCOMPARE(logged.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(logged.at(i).startsWith(warnings.at(i)), qPrintable(logged.at(i)));

        const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("Get"));
        // One Get for each read: the helper asks the service every time and does not repeat a
        // stored value.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().interface(), propertiesInterface);
        QCOMPARE(calls.constFirst().signature(), QStringLiteral("ss"));
        QCOMPARE(calls.constFirst().arguments(),
            (QVariantList{screenInterface, QStringLiteral("Brightness")}));
    }

    void setBrightness()
    {
        m_power->clearCalls();
        m_helper->setBrightness(50);
        // The record is read without waiting, so the Set must have reached the fake by the time
        // setBrightness returns.
        const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("Set"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().signature(), QStringLiteral("ssv"));
        const QVariantList arguments = calls.constFirst().arguments();
        QCOMPARE(arguments.at(0).toString(), screenInterface);
        QCOMPARE(arguments.at(1).toString(), QStringLiteral("Brightness"));
        // The third argument arrives wrapped in a QDBusVariant and has to be unwrapped before its
        // type can be seen.
        const QVariant value = arguments.at(2).value<QDBusVariant>().variant();
        // toInt would also accept an unsigned number or numeric text, so the type sent inside the
        // variant is checked separately.
        QCOMPARE(value.metaType(), QMetaType::fromType<int>());
        QCOMPARE(value.toInt(), 50);
    }

    // Reads block the calling thread, which need not be the helper's.
    void readFromWorkerThread()
    {
        m_power->setReply(QStringLiteral("Get"), {variant(64)});
        // Starts at a value that neither the expected 64 nor the 0 of a failed read could produce.
        int read = -1;
        std::unique_ptr<QThread> worker(QThread::create([&] { read = m_helper->getBrightness(); }));
        worker->start();
        // The main thread blocks here and runs no event loop, so the read has to finish without
        // any event being handled by it. After a successful wait the worker has ended and its
        // result can be read.
        QVERIFY(worker->wait(60000));
        QCOMPARE(read, 64);
    }

    void desktopSignals_data()
    {
        QTest::addColumn<QString>("from"); // a fake's name, or "stranger"
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QStringList>("expected");

        const QString presencePath = QStringLiteral("/org/gnome/SessionManager/Presence");
        const QString presence = QStringLiteral("org.gnome.SessionManager.Presence");
        const QString status = QStringLiteral("StatusChanged");
        // The values are unsigned because the row sends them as D-Bus type "u". None of these
        // three statuses may lead to a notification.
        for (uint value : {0u, 1u, 2u}) {
            QTest::addRow("status %u", value)
                << QStringLiteral("session") << presencePath << presence << status
                << QVariantList{value} << QStringList();
        }
        QTest::newRow("status 3: idle counts as locked")
            << QStringLiteral("session") << presencePath << presence << status << QVariantList{3u}
            << QStringList{QStringLiteral("systemLocked")};
        // Same path, interface, name and value as the row before. Only the sender differs, which
        // shows that the subscription is bound to the service's bus name.
        QTest::newRow("status 3 from a stranger")
            << QStringLiteral("stranger") << presencePath << presence << status << QVariantList{3u}
            << QStringList();

        const QString saverPath = QStringLiteral("/org/gnome/ScreenSaver");
        const QString saver = QStringLiteral("org.gnome.ScreenSaver");
        QTest::newRow("WakeUpScreen")
            << QStringLiteral("screensaver") << saverPath << saver << QStringLiteral("WakeUpScreen")
            << QVariantList() << QStringList{QStringLiteral("systemUnLocked")};
        QTest::newRow("WakeUpScreen from a stranger")
            << QStringLiteral("stranger") << saverPath << saver << QStringLiteral("WakeUpScreen")
            << QVariantList() << QStringList();

        const QString displayPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
        const QString display = QStringLiteral("org.gnome.Mutter.DisplayConfig");
        QTest::newRow("MonitorsChanged") << QStringLiteral("compositor") << displayPath << display
                                         << QStringLiteral("MonitorsChanged") << QVariantList()
                                         << QStringList{QStringLiteral("screenGeometryChanged")};
        QTest::newRow("MonitorsChanged from a stranger")
            << QStringLiteral("stranger") << displayPath << display
            << QStringLiteral("MonitorsChanged") << QVariantList() << QStringList();

        const QString powerPath = QStringLiteral("/org/gnome/SettingsDaemon/Power");
        const QString changed = QStringLiteral("PropertiesChanged");
        const QVariantMap brightness{{QStringLiteral("Brightness"), 40}};
        QTest::newRow("brightness changed")
            << QStringLiteral("power") << powerPath << propertiesInterface << changed
            << QVariantList{screenInterface, brightness, QStringList()}
            << QStringList{QStringLiteral("systemBrightnessChanged")};
        // Path, signal and changed map equal those of the row before, so the helper has to look at
        // the first argument to tell the two apart.
        QTest::newRow("another interface")
            << QStringLiteral("power") << powerPath << propertiesInterface << changed
            << QVariantList{QStringLiteral("org.gnome.SettingsDaemon.Power.Keyboard"), brightness,
                   QStringList()}
            << QStringList();
        // Here the property is named only in the third argument, the list of invalidated
        // properties. The map of changed values is empty, and that map is what decides.
        QTest::newRow("brightness only invalidated")
            << QStringLiteral("power") << powerPath << propertiesInterface << changed
            << QVariantList{screenInterface, QVariantMap(),
                   QStringList{QStringLiteral("Brightness")}}
            << QStringList();
        QTest::newRow("brightness from a stranger")
            << QStringLiteral("stranger") << powerPath << propertiesInterface << changed
            << QVariantList{screenInterface, brightness, QStringList()} << QStringList();
    }

    void desktopSignals()
    {
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariantList, arguments);
        QFETCH(QStringList, expected);

        // Has to exist before the signal is sent, or an early notification would be missed.
        NotificationRecorder recorder;
        if (from == QLatin1String("stranger"))
            QVERIFY(TestDBusService::emitSignalFromStranger(path, interface, name, arguments));
        else
            QVERIFY(service(from)->emitSignal(interface, name, arguments, path));
        // The screen saver's wake-up comes after the row's signal and ends the wait.
        QVERIFY(m_screenSaver->emitSignal(
            QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("WakeUpScreen"), {}));
        // The row may expect this same notification itself, so the wait is for one more than
        // expected. WakeUpScreen expects one and waits for two, while MonitorsChanged expects none
        // and waits for one.
        const QString barrier = QStringLiteral("systemUnLocked");
        QTRY_COMPARE_WITH_TIMEOUT(
            recorder.names.count(barrier), expected.count(barrier) + 1, 30000);
        // Compares the whole list in order: status 3 gives systemLocked, then systemUnLocked. A
        // row that expects nothing must leave the closing systemUnLocked alone, so silence is
        // proved without a fixed delay.
        QCOMPARE(recorder.names, expected + QStringList{QStringLiteral("systemUnLocked")});
    }
};

LV_SESSION_BUS_TEST_MAIN(TestLvGnomeDBusHelper)

#include "tst_lvgnomedbushelper.moc"

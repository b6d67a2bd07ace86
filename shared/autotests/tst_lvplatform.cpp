/*
 * Tests the start and end of LvPlatform, its choice of a brightness helper by desktop, and the
 * signals it derives from RandR events, against an X server, a session bus and a sound server set
 * up for the test. The program has two roles: started with one special argument it prints a
 * brightness and ends, otherwise it runs the tests and starts itself again in the first role. The
 * order of the test functions matters: the two that end the platform early must run before
 * randrAfterInit(), whose start lasts until cleanupTestCase().
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvplatform.h"
#include "lvplatformlinuxeventfilter.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "testdbusservice.h"
#include "testpulseserver.h"
#include "testxserver.h"

#include <QAbstractNativeEventFilter>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace PlatformTesting;

namespace {

// Passed by helperChoice() to a second run of this executable and recognised in main().
const char brightnessChild[] = "--brightness-after-init";

// The connection belongs to Qt, so callers must not close it. Null if the application does not run
// on X11.
xcb_connection_t *applicationConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The zero argument makes the server create the atom if it does not exist yet. Atoms are valid
// across the whole server, so a number obtained on one connection can be used on another. A failed
// request gives XCB_ATOM_NONE; the reply is allocated by xcb and freed here.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Another client writes the output property (any client may create one) and reads it back.
bool writeOutputProperty(const QByteArray &output, const QByteArray &property, QString *error)
{
    // xcb_connect() returns an object even when it fails, so the failure is asked for separately
    // and the object has to be released in either case.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // The returns below go through this helper, so the connection is closed on each path. The
    // reason is stored only on failure.
    const auto done = [&](bool ok, const QString &why) {
        if (!ok)
            *error = why;
        xcb_disconnect(connection);
        return ok;
    };
    if (xcb_connection_has_error(connection))
        return done(false, QStringLiteral("no connection"));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_randr_get_screen_resources_current_reply_t *resources
        = xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
    if (!resources)
        return done(false, QStringLiteral("no screen resources"));
    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources);
    xcb_randr_output_t found = XCB_NONE;
    for (int i = 0; i < outputCount && found == XCB_NONE; ++i) {
        xcb_randr_get_output_info_reply_t *info = xcb_randr_get_output_info_reply(connection,
            xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
            nullptr);
        // The name in the reply has no terminating zero, so it is built from pointer and length.
        if (info
            && QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info)),
                   xcb_randr_get_output_info_name_length(info))
                == output)
            found = outputs[i];
        std::free(info);
    }
    // Not earlier: the outputs array points into this reply.
    std::free(resources);
    if (found == XCB_NONE)
        return done(false, QStringLiteral("no output ") + QString::fromLatin1(output));

    const xcb_atom_t atom = internAtom(connection, property);
    const quint8 value[4] = {0x00, 0xff, 0xff, 0xff};
    // A plain request would report an error only later, as an event. The checked form with
    // xcb_request_check() waits for the server, so a refusal is known here and the read below sees
    // the finished change.
    xcb_generic_error_t *failure = xcb_request_check(connection,
        xcb_randr_change_output_property_checked(connection, found, atom, XCB_ATOM_INTEGER, 8,
            XCB_PROP_MODE_REPLACE, sizeof value, value));
    if (failure) {
        const int code = failure->error_code;
        std::free(failure);
        return done(false, QStringLiteral("change refused, error %1").arg(code));
    }
    // The length is counted in units of four bytes, so up to 16 bytes are asked for. A property
    // longer than the four bytes written would show in num_items and fail the comparison.
    xcb_randr_get_output_property_reply_t *readBack
        = xcb_randr_get_output_property_reply(connection,
            xcb_randr_get_output_property(
                connection, found, atom, XCB_ATOM_ANY, 0, sizeof value, false, false),
            nullptr);
    const bool same = readBack && readBack->num_items == sizeof value
        && memcmp(xcb_randr_get_output_property_data(readBack), value, sizeof value) == 0;
    std::free(readBack);
    return done(same, QStringLiteral("property not written"));
}

// Notes each RandR output property event with one of the named atoms.
class PropertyWatcher : public QAbstractNativeEventFilter
{
public:
    // The log is borrowed, not owned, and must outlive the filter.
    PropertyWatcher(quint8 firstEvent, const QHash<xcb_atom_t, QString> &names, QStringList *log)
        : m_firstEvent(firstEvent), m_names(names), m_log(log)
    { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The message pointer may be read as an xcb event only for this event type.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_randr_notify_event_t *>(message);
        // Compared without masking the top bit, so an event sent by another client does not count.
        // The atom is read last, as that part of the union is meaningful only for an output
        // property event.
        if (event->response_type == m_firstEvent + XCB_RANDR_NOTIFY
            && event->subCode == XCB_RANDR_NOTIFY_OUTPUT_PROPERTY
            && m_names.contains(event->u.op.atom))
            m_log->append(QStringLiteral("property ") + m_names.value(event->u.op.atom));
        // False lets the event travel on to the platform's own filter and to Qt; with true, the
        // signals under test would not come.
        return false;
    }

private:
    quint8 m_firstEvent;
    QHash<xcb_atom_t, QString> m_names;
    QStringList *m_log;
};

// A property read over D-Bus answers with a variant, so the value needs this extra wrapping to
// look like a real reply.
QVariant variant(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

class TestLvPlatform : public QObject
{
    Q_OBJECT

    TestPulseServer m_pulse;
    // Both services stay registered for the whole run and count the calls made by the child
    // processes.
    std::unique_ptr<TestDBusService> m_gnomePower;
    std::unique_ptr<TestDBusService> m_kdePower;
    quint8 m_randrFirstEvent = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
        xcb_connection_t *connection = applicationConnection();
        QVERIFY(connection);
        // The data belongs to the connection's cache and is not freed.
        const xcb_query_extension_reply_t *randr
            = xcb_get_extension_data(connection, &xcb_randr_id);
        QVERIFY(randr && randr->present && randr->first_event > 0);
        // The server assigns this number when it loads the extension, so it cannot be a constant.
        m_randrFirstEvent = randr->first_event;

        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        m_pulse.useInThisProcess();

        m_gnomePower = gnomePowerService();
        m_kdePower = kdePowerService();
        QVERIFY(m_gnomePower->isValid() && m_kdePower->isValid());
        // The two answers lead to different results, 60 to 0.6 and 300 of 1000 to 0.3, so the
        // child's output tells which service was used.
        m_gnomePower->setReply(QStringLiteral("Get"), {variant(60)});
        m_kdePower->setReply(QStringLiteral("brightness"), {300});
        m_kdePower->setReply(QStringLiteral("brightnessMax"), {1000});
    }

    // Before anything started: only the sound client's refusal, nothing released, no crash.
    void destroyWithoutInit()
    {
        LogCapture capture;
        LvPlatform::destroy();
        // The complete list is compared, so one more line of any kind fails the test.
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral("[LvPlatform] pa_context must be cleared when pa_mainloop "
                                       "set and not in event thread")});
    }

    // The sound client's start left to the caller, and an end before it: nothing to release and
    // nothing said (a quit during the program's start).
    void destroyBeforeTheLaterStart()
    {
        LogCapture capture;
        // Unlike in destroyWithoutInit(), the end must be silent here: the sound client was put
        // off on purpose, so its absence is no reason for a message.
        LvPlatform::init(LvPlatform::AudioStart::Later);
        LogCapture::clear(); // the desktop session, read once
        LvPlatform::destroy();
        QVERIFY2(LogCapture::messages().isEmpty(), qPrintable(LogCapture::messages().join(u'\n')));
        QVERIFY(!LvPlatform::isPulseAudioConnected());
    }

    // KDE needs two calls because the brightness is a raw value that has to be divided by the
    // maximum, asked for separately. Without a helper the result is 0 and neither service is
    // called.
    void helperChoice_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("brightness");
        QTest::addColumn<int>("gnomeCalls");
        QTest::addColumn<int>("kdeCalls");
        QTest::newRow("ubuntu:GNOME asks the settings daemon")
            << QStringLiteral("ubuntu:GNOME") << QStringLiteral("0.6") << 1 << 0;
        QTest::newRow("KDE asks power management")
            << QStringLiteral("KDE") << QStringLiteral("0.3") << 0 << 2;
        QTest::newRow("X-Cinnamon has no helper")
            << QStringLiteral("X-Cinnamon") << QStringLiteral("0") << 0 << 0;
    }

    // A child per desktop: the session is read once per process.
    void helperChoice()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, brightness);
        QFETCH(int, gnomeCalls);
        QFETCH(int, kdeCalls);
        // The services are shared by the rows, so calls left from the row before would be counted
        // again.
        m_gnomePower->clearCalls();
        m_kdePower->clearCalls();

        const ChildResult child = runChild({QString::fromLatin1(brightnessChild)}, desktop);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.output.trimmed(), brightness);
        // The child starts with the default settings, so its sound client must have connected too.
        QVERIFY2(child.log.contains(QLatin1String("[LvPlatform] pa_context inited")),
            qPrintable(child.log));
        QCOMPARE(m_gnomePower->calls().size(), gnomeCalls);
        QCOMPARE(m_kdePower->calls().size(), kdeCalls);
    }

    // Unplugging and plugging DUMMY1, and output properties written by another client.
    void randrAfterInit()
    {
        // Works again after the earlier destroy(). The sound server has to be connected by the
        // time this returns, as the next line does not wait.
        LvPlatform::init();
        QVERIFY(LvPlatform::isPulseAudioConnected());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);

        NotificationRecorder recorder;
        // One change of the screen layout may raise a signal several times, so the checks below
        // ask for at least one and not for an exact number.
        const auto count = [&recorder](const char *name) {
            return int(recorder.names.count(QString::fromLatin1(name)));
        };
        QString error;
        QVERIFY2(TestXServer::setSecondOutput(TestXServer::Off, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(count("monitorCountChanged") >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(count("screenGeometryChanged") >= 1, 30000);

        // Forgets the signals of the unplugging, so that those counted next come from the
        // plugging.
        recorder.names.clear();
        QVERIFY2(TestXServer::setSecondOutput(TestXServer::RightOf, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(count("monitorCountChanged") >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(count("screenGeometryChanged") >= 1, 30000);

        // A filter of the test's own, installed after the platform's and so asked first, puts
        // each property event into the same sequence as the signals.
        recorder.names.clear();
        xcb_connection_t *connection = applicationConnection();
        // Creates both atoms before the other client writes the properties; that client asks by
        // name and gets the same numbers.
        PropertyWatcher watcher(m_randrFirstEvent,
            {{internAtom(connection, "LV_TEST_PROPERTY"), QStringLiteral("LV_TEST_PROPERTY")},
                {internAtom(connection, "EDID"), QStringLiteral("EDID")}},
            &recorder.names);
        qGuiApp->installNativeEventFilter(&watcher);
        QVERIFY2(writeOutputProperty("DUMMY1", "LV_TEST_PROPERTY", &error), qPrintable(error));
        QVERIFY2(writeOutputProperty("DUMMY1", "EDID", &error), qPrintable(error));
        // Geometry signals are left out because only the order of the property events and the
        // monitor signal is compared.
        const auto relevant = [&recorder] {
            QStringList names = recorder.names;
            names.removeAll(QStringLiteral("screenGeometryChanged"));
            return names;
        };
        // Waits for the third entry, then compares the list exactly: the test property brings no
        // signal, the EDID brings one right after its event.
        QTRY_VERIFY_WITH_TIMEOUT(relevant().size() >= 3, 30000);
        qGuiApp->removeNativeEventFilter(&watcher);
        QCOMPARE(relevant(),
            (QStringList{QStringLiteral("property LV_TEST_PROPERTY"),
                QStringLiteral("property EDID"), QStringLiteral("monitorCountChanged")}));
    }

    // An offset of 0 is a screen change and 1 a RandR notification, whose subcode tells its kind:
    // 0 CRTC, 1 output, 2 output property, 3 provider. Adding 0x80 sets the bit that marks an
    // event sent by a client. The last two rows matter because with a first code of 0, X errors
    // and replies, types 0 and 1, would look just like RandR events.
    void filter_data()
    {
        QTest::addColumn<bool>("randr"); // the filter knows the first event code
        QTest::addColumn<QByteArray>("eventType");
        QTest::addColumn<int>("offset"); // response type: first code + offset, or offset alone
        QTest::addColumn<int>("subCode");
        QTest::addColumn<QByteArray>("atom");
        QTest::addColumn<QStringList>("expected");

        const QByteArray xcb("xcb_generic_event_t");
        const QStringList geometry{QStringLiteral("screenGeometryChanged")};
        const QStringList count{QStringLiteral("monitorCountChanged")};
        QTest::newRow("screen change") << true << xcb << 0 << 0 << QByteArray() << geometry;
        QTest::newRow("screen change sent by a client")
            << true << xcb << 0x80 << 0 << QByteArray() << QStringList();
        QTest::newRow("CRTC change") << true << xcb << 1 << 0 << QByteArray() << geometry;
        QTest::newRow("output change") << true << xcb << 1 << 1 << QByteArray() << geometry;
        QTest::newRow("output change sent by a client")
            << true << xcb << 0x81 << 1 << QByteArray() << QStringList();
        QTest::newRow("EDID property") << true << xcb << 1 << 2 << QByteArray("EDID") << count;
        QTest::newRow("another property")
            << true << xcb << 1 << 2 << QByteArray("LV_TEST_PROPERTY") << QStringList();
        QTest::newRow("property named like EDID")
            << true << xcb << 1 << 2 << QByteArray("EDID_DATA") << QStringList();
        QTest::newRow("provider change") << true << xcb << 1 << 3 << QByteArray() << QStringList();
        QTest::newRow("next extension's event")
            << true << xcb << 2 << 0 << QByteArray() << QStringList();
        QTest::newRow("another event type")
            << true << QByteArray("windows_generic_MSG") << 0 << 0 << QByteArray() << QStringList();
        QTest::newRow("no RandR: X error (type 0)")
            << false << xcb << 0 << 0 << QByteArray() << QStringList();
        QTest::newRow("no RandR: reply (type 1)")
            << false << xcb << 1 << 1 << QByteArray() << QStringList();
    }

    void filter()
    {
        QFETCH(bool, randr);
        QFETCH(QByteArray, eventType);
        QFETCH(int, offset);
        QFETCH(int, subCode);
        QFETCH(QByteArray, atom);
        QFETCH(QStringList, expected);

        // A filter of its own, called directly and not installed, so no real event takes part.
        LvPlatformLinuxEventFilter filter(randr ? m_randrFirstEvent : 0);
        // The notification struct serves the screen-change rows too, since both kinds begin with
        // the response type.
        xcb_randr_notify_event_t event{};
        // If the first code were 89, offset 1 would give 90, and 0x80 would give 217.
        event.response_type = quint8((randr ? m_randrFirstEvent : 0) + offset);
        event.subCode = quint8(subCode);
        if (!atom.isEmpty())
            event.u.op.atom = internAtom(applicationConnection(), atom);

        NotificationRecorder recorder;
        qintptr result = 0;
        // The filter only observes: in every row it must return false, so that Qt still handles
        // the event.
        QVERIFY(!filter.nativeEventFilter(eventType, &event, &result));
        QCOMPARE(recorder.names, expected);
    }

    void cleanupTestCase()
    {
        LvPlatform::destroy();
        QVERIFY(!LvPlatform::isPulseAudioConnected());
    }
};

int main(int argc, char *argv[])
{
    // Checked before anything else, so a child starts neither a bus nor the tests. The output must
    // stay a single number, printed with %g as 0.6 and not 0.600000, because helperChoice()
    // compares it as text.
    if (argc == 2 && qstrcmp(argv[1], brightnessChild) == 0) {
        QGuiApplication application(argc, argv);
        LvPlatform::init();
        auto monitor = MonitorInfoPtr::create();
        monitor->setOsMonitorID(QStringLiteral("eDP-1"));
        std::printf("%g\n", LvPlatform::getMonitorBrightness(monitor));
        LvPlatform::destroy();
        return 0;
    }
    // Started before the application, so that it is there from the first D-Bus use on, and
    // destroyed after it.
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    // The desktop of this process gets no helper; children choose their own.
    qputenv("XDG_CURRENT_DESKTOP", "X-Test");
    QGuiApplication application(argc, argv);
    TestLvPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform.moc"

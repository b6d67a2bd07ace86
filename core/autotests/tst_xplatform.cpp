/*
 * Checks the platform functions on a Linux desktop: supported features, paths, the choice of a
 * stable network interface and the device identifier made from it, screens and windows, operations
 * that must refuse, and restarting. Most tests call static XPlatform functions and compare the
 * result with a fixed value or with what Qt reports for the same machine. The interface tests
 * share one stored setting, "nic", which each of them writes or removes first. The restart tests
 * start a helper program and follow it through its exit code, its output and a marker file.
 */
#include "processtesting.h"
#include "xplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using Info = XPlatform::NetworkInterfaceInfo;
using InfoList = QList<XPlatform::NetworkInterfaceInfo>;

namespace {

// Fills the fields in the order name, label, hardware address, valid, loopback. An entry is valid
// and no loopback unless the test changes it afterwards, and without a label the name serves as
// one.
Info interface(const QString &name, const QString &address, const QString &label = QString())
{
    return Info{name, label.isEmpty() ? name : label, address, true, false};
}

// Two different, non-empty addresses: in rows where both interfaces have one, the address cannot
// decide and the kind of interface or the order in the list must.
const QString mac1 = QStringLiteral("AA:BB:CC:00:00:01");
const QString mac2 = QStringLiteral("AA:BB:CC:00:00:02");

// The organisation-wide native settings that hold "nic".
std::unique_ptr<QSettings> nicSettings()
{
    // Opens the settings of the organisation without an application name, so the organisation name
    // must be set before the first call. Each call makes a new object, but objects for the same
    // place share their values within the process, so a write through one is seen through the
    // next.
    return std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName());
}

// Brings the real interfaces into the form that chooseStableNetworkInterface() takes, so a test
// can work out the expected choice on whatever computer it runs.
InfoList systemInterfaces()
{
    InfoList infos;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &item : interfaces) {
        infos.append({item.name(), item.humanReadableName(), item.hardwareAddress(), item.isValid(),
            item.flags().testFlag(QNetworkInterface::IsLoopBack)});
    }
    return infos;
}

} // namespace

// Qt Test runs the slots in the order of their declaration. That matters here because the device
// identifier is kept for the whole process and the settings carry over from one test to the next.
class TestXPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The names come first because they decide which settings are opened and cleared below.
        // Clearing removes values that an earlier run may have left, such as "nic" or "screen".
        QCoreApplication::setOrganizationName(QStringLiteral("LvTestOrg"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_xplatform"));
        nicSettings()->clear();
        QSettings().clear();
    }

    void isSupported_data()
    {
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("supported");

        // The numbers are cast to Feature as they are, so rows without an enumerator, such as 7,
        // 21, 99 and -1, check that an unknown value counts as unsupported.
        QTest::newRow("desktop") << 0 << true;
        QTest::newRow("auto-start") << 1 << false;
        QTest::newRow("hardware usage") << 2 << false;
        QTest::newRow("control auto-recover") << 6 << false;
        QTest::newRow("no enumerator 7") << 7 << false;
        QTest::newRow("external storage") << 10 << true;
        QTest::newRow("persistent storage") << 11 << true;
        QTest::newRow("self update") << 12 << false;
        QTest::newRow("self restart") << 13 << true;
        QTest::newRow("key input") << 14 << true;
        QTest::newRow("physical keyboard") << 15 << true;
        QTest::newRow("virtual keyboard") << 16 << false;
        // Both touch rows expect a computer without a touch screen.
        QTest::newRow("touch without touch screen") << 17 << false;
        QTest::newRow("multi-touch without touch screen") << 18 << false;
        QTest::newRow("user language") << 20 << true;
        QTest::newRow("no enumerator 21") << 21 << false;
        QTest::newRow("dual screen") << 22 << false;
        QTest::newRow("external files dirs") << 23 << false;
        QTest::newRow("edla") << 24 << false;
        QTest::newRow("far above") << 99 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void isSupported()
    {
        QFETCH(int, feature);
        QFETCH(bool, supported);
        QCOMPARE(XPlatform::isSupported(XPlatform::Feature(feature)), supported);
    }

    void identity()
    {
        // These values tie the test to Linux, where the model and the manufacturer are reported as
        // "Unknown" and not as empty strings.
        QCOMPARE(XPlatform::platform(), QStringLiteral("linux"));
        QCOMPARE(XPlatform::deviceModel(), QStringLiteral("Unknown"));
        QCOMPARE(XPlatform::deviceManufacturer(), QStringLiteral("Unknown"));
        QCOMPARE(XPlatform::deviceIdentifierVersion(), 2);
    }

    void applicationResPath_data()
    {
        const QString dir = QCoreApplication::applicationDirPath();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty is the executable's folder") << QString() << dir;
        QTest::newRow("packages") << QStringLiteral("packages")
                                  << dir + QStringLiteral("/packages");
        // With the executable in /opt/app/bin, "../share/x" becomes /opt/app/share/x: the path may
        // leave the folder, and the ".." is resolved.
        QTest::newRow("leaves the folder")
            << QStringLiteral("../share/x") << QFileInfo(dir).path() + QStringLiteral("/share/x");
        // The "." is dropped, "b/.." cancels out and the slash at the end goes, which leaves
        // a/fonts below the folder.
        QTest::newRow("dots cleaned")
            << QStringLiteral("a/./b/../fonts/") << dir + QStringLiteral("/a/fonts");
    }

    void applicationResPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(XPlatform::applicationResPath(name), expected);
    }

    void applicationFileNotCleaned()
    {
        // Here the folder and the name are joined with a slash and nothing else: "/opt/a/" keeps
        // its own slash, which gives two, and ".." stays. applicationResPath() cleans its result,
        // this function does not.
        QCOMPARE(XPlatform::applicationFile(QStringLiteral("/opt/a/"), QStringLiteral("../b")),
            QStringLiteral("/opt/a//../b"));
    }

    void hideFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("result");

        // The result tells whether the name already fits the wish: true for a dot name to be
        // hidden or a plain name to be shown, false otherwise.
        QTest::newRow("dot name, hide") << QStringLiteral("/tmp/x/.state") << true << true;
        QTest::newRow("dot name alone, hide") << QStringLiteral(".state") << true << true;
        QTest::newRow("plain name, hide") << QStringLiteral("/tmp/x/state") << true << false;
        // Only the last part of the path counts; a dot folder above it does not make the file
        // hidden.
        QTest::newRow("dot folder, plain name, hide")
            << QStringLiteral("/tmp/.x/state") << true << false;
        QTest::newRow("plain name, show") << QStringLiteral("/tmp/x/state") << false << true;
        QTest::newRow("dot name, show") << QStringLiteral("/tmp/x/.state") << false << false;
    }

    void hideFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, hide);
        QFETCH(bool, result);
        // The paths in the table are not created, so the answer has to come from the name alone.
        QCOMPARE(XPlatform::hideFile(path, hide), result);
    }

    void hideFileChangesNothingOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".hidden"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(XPlatform::hideFile(path, true));
        // Without the Hidden filter a dot file would not be listed. Exactly one entry under the
        // old name shows that the file was neither renamed nor joined by another.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral(".hidden")});
    }

    void chooseStableNetworkInterface_data()
    {
        QTest::addColumn<InfoList>("interfaces");
        QTest::addColumn<QString>("chosen");

        // The loopback has a hardware address as well, so it has to be left out because of its
        // flag and not for want of an address.
        Info loopback = interface(QStringLiteral("lo"), QStringLiteral("00:00:00:00:00:00"));
        loopback.loopback = true;
        Info invalidWired = interface(QStringLiteral("eth0"), mac1);
        invalidWired.valid = false;

        // The rows spell out the ranking: loopback and invalid interfaces are left out, one with a
        // hardware address beats one without, then wired comes before wireless and wireless before
        // the rest. Among equals the first listed wins.
        QTest::newRow("only loopback") << InfoList{loopback} << QString();
        QTest::newRow("nothing") << InfoList{} << QString();
        QTest::newRow("wired listed first") << InfoList{loopback,
            interface(QStringLiteral("enp3s0"), mac1), interface(QStringLiteral("wlan0"), mac2)}
                                            << QStringLiteral("enp3s0");
        QTest::newRow("wired listed after wireless")
            << InfoList{interface(QStringLiteral("wlan0"), mac2),
                   interface(QStringLiteral("enp3s0"), mac1)}
            << QStringLiteral("enp3s0");
        // eth1 wins because it is listed first; names are not sorted.
        QTest::newRow("two wired: first listed")
            << InfoList{interface(QStringLiteral("eth1"), mac1),
                   interface(QStringLiteral("eth0"), mac2)}
            << QStringLiteral("eth1");
        QTest::newRow("wireless before other")
            << InfoList{interface(QStringLiteral("virbr0"), mac1),
                   interface(QStringLiteral("wlan1"), mac2)}
            << QStringLiteral("wlan1");
        // "wlp2s0" is not recognised as wireless, so it ranks level with "virbr0" and the order of
        // the list decides.
        QTest::newRow("wireless without known prefix scores as other") << InfoList{
            interface(QStringLiteral("virbr0"), mac1),
            interface(QStringLiteral("wlp2s0"), mac2)} << QStringLiteral("virbr0");
        // docker0 belongs to the lowest class but is the only one with a hardware address, which
        // outweighs even the wired eth0.
        QTest::newRow("hardware address beats class")
            << InfoList{interface(QStringLiteral("wlan0"), QString()),
                   interface(QStringLiteral("eth0"), QString()),
                   interface(QStringLiteral("docker0"), mac1)}
            << QStringLiteral("docker0");
        QTest::newRow("without any hardware address still a candidate") << InfoList{
            loopback, interface(QStringLiteral("tun0"), QString())} << QStringLiteral("tun0");
        // Neither name tells the kind, so the labels do: "PCIe Controller" counts as wired and
        // "Wi-Fi" as wireless, and net0 wins although it is listed second.
        QTest::newRow("wired by label")
            << InfoList{interface(QStringLiteral("net1"), mac1, QStringLiteral("Wi-Fi 2")),
                   interface(QStringLiteral("net0"), mac2, QStringLiteral("Intel PCIe Controller"))}
            << QStringLiteral("net0");
        QTest::newRow("wireless by label") << InfoList{interface(QStringLiteral("net0"), mac1),
            interface(QStringLiteral("net1"), mac2, QStringLiteral("Wireless LAN"))}
                                           << QStringLiteral("net1");
        QTest::newRow("invalid skipped")
            << InfoList{invalidWired, interface(QStringLiteral("wlan0"), mac2)}
            << QStringLiteral("wlan0");
        QTest::newRow("name lower-cased")
            << InfoList{interface(QStringLiteral("ETH0"), mac1)} << QStringLiteral("eth0");
    }

    void chooseStableNetworkInterface()
    {
        QFETCH(InfoList, interfaces);
        QFETCH(QString, chosen);
        QCOMPARE(XPlatform::chooseStableNetworkInterface(interfaces), chosen);
    }

    // Runs before any other test reads the identifier, which is kept for the process.
    void deviceIdentifierFromScan()
    {
        // With no stored name the identifier has to come from a scan of the interfaces, and the
        // check of the stored value below cannot pass on an old entry.
        nicSettings()->remove(QStringLiteral("nic"));
        const QString expected = XPlatform::chooseStableNetworkInterface(systemInterfaces());

        const QString identifier = XPlatform::deviceIdentifier(1);
        const QVariant stored = nicSettings()->value(QStringLiteral("nic"));
        // A computer with only a loopback offers no candidate. The identifier is then empty, and
        // nothing is stored.
        if (expected.isEmpty()) {
            QVERIFY(identifier.isEmpty());
            QVERIFY(!stored.isValid());
        } else {
            QCOMPARE(stored.toString(), expected);
            // The identifier is the hardware address of the chosen interface in lower case; Qt
            // delivers it in upper case.
            QCOMPARE(identifier,
                QNetworkInterface::interfaceFromName(expected).hardwareAddress().toLower());
        }
        // A new lookup would now settle on "lo". Getting the same identifier again shows that it
        // was kept from the first call, and that versions 1 and 2 give the same text.
        nicSettings()->setValue(QStringLiteral("nic"), QStringLiteral("lo"));
        QCOMPARE(XPlatform::deviceIdentifier(2), identifier);
    }

    void storedInterfaceKeptWhileItExists()
    {
        // A scan leaves out loopbacks, so getting "lo" back proves that the stored name was used.
        nicSettings()->setValue(QStringLiteral("nic"), QStringLiteral("lo"));
        QCOMPARE(XPlatform::stableNetworkInterface().name(), QStringLiteral("lo"));
        QCOMPARE(nicSettings()->value(QStringLiteral("nic")).toString(), QStringLiteral("lo"));
    }

    void staleStoredInterfaceRescans()
    {
        // No interface is expected to have this name, so the stored entry must be given up and a
        // scan made. The new choice then replaces the entry, unless there is no candidate.
        nicSettings()->setValue(QStringLiteral("nic"), QStringLiteral("gone0"));
        const QString expected = XPlatform::chooseStableNetworkInterface(systemInterfaces());
        const QNetworkInterface chosen = XPlatform::stableNetworkInterface();
        if (expected.isEmpty()) {
            QVERIFY(!chosen.isValid());
        } else {
            QCOMPARE(chosen.name(), expected);
            QCOMPARE(nicSettings()->value(QStringLiteral("nic")).toString(), expected);
        }
    }

    void localeNetworkNameEmpty()
    {
        QVERIFY(
            XPlatform::localeNetworkName(QNetworkInterface::interfaceFromName(QStringLiteral("lo")))
                .isEmpty());
    }

    void preferredScreen()
    {
        QScreen *primary = QGuiApplication::primaryScreen();
        QVERIFY(primary);
        QCOMPARE(XPlatform::screenNames(), XPlatform::qtScreenNames());
        QVERIFY(XPlatform::screenNames().contains(primary->name()));

        // An unknown name is stored unchanged, yet the primary screen is used in its place. The
        // valid name set further down replaces it, so the window tests that follow do not start
        // from this one.
        XPlatform::setPreferredScreen(QStringLiteral("no such screen"));
        QCOMPARE(QSettings().value(QStringLiteral("screen")).toString(),
            QStringLiteral("no such screen"));
        QCOMPARE(XPlatform::preferredScreen(), primary);

        XPlatform::setPreferredScreen(primary->name());
        QCOMPARE(XPlatform::preferredScreenName(), primary->name());
        QCOMPARE(XPlatform::qtScreen(primary->name()), primary);
    }

    void enterFullScreen()
    {
        QWindow window;
        window.setGeometry(10, 10, 200, 100);
        window.show();
        XPlatform::enterFullScreen(&window);
        QCOMPARE(window.screen(), XPlatform::preferredScreen());
        QCOMPARE(window.visibility(), QWindow::FullScreen);
        // The visibility is checked at once, but the window system may apply the new geometry
        // later, so this comparison is repeated until it fits or times out.
        QTRY_COMPARE(window.geometry(), XPlatform::preferredScreen()->geometry());
    }

    void exitFullScreen_data()
    {
        QTest::addColumn<int>("visibility");
        QTest::addColumn<bool>("covering");
        QTest::addColumn<int>("expected");

        // The first column is the visibility handed to exitFullScreen(), not the state of the
        // window, which is shown as a normal window in every row. That is why the row with
        // FullScreen expects an untouched, windowed window.
        QTest::newRow("full screen: nothing")
            << int(QWindow::FullScreen) << true << int(QWindow::Windowed);
        QTest::newRow("windowed, covering")
            << int(QWindow::Windowed) << true << int(QWindow::Windowed);
        QTest::newRow("windowed, smaller")
            << int(QWindow::Windowed) << false << int(QWindow::Windowed);
        QTest::newRow("hidden") << int(QWindow::Hidden) << false << int(QWindow::Hidden);
    }

    void exitFullScreen()
    {
        QFETCH(int, visibility);
        QFETCH(bool, covering);
        QFETCH(int, expected);

        QWindow window;
        // Frame margins would move a window that covers the screen.
        window.setFlags(Qt::FramelessWindowHint);
        const QRect screenGeometry = window.screen()->geometry();
        const QRect start = covering ? screenGeometry : QRect(20, 30, 200, 100);
        window.setGeometry(start);
        window.show();
        XPlatform::exitFullScreen(&window, QWindow::Visibility(visibility));
        QCOMPARE(int(window.visibility()), expected);
        // Only a windowed window that covers the whole screen is resized, to the area that the
        // desktop leaves free. A smaller or hidden one keeps its geometry, and so does one whose
        // earlier visibility was full screen.
        if (visibility == QWindow::Windowed && covering)
            QCOMPARE(window.geometry(), window.screen()->availableGeometry());
        else
            QCOMPARE(window.geometry(), start);
    }

    void requestActivate()
    {
        QWindow window;
        window.show();
        // A window that is not on screen yet cannot become active, so the test waits for it to be
        // exposed before it asks, and then waits again because activation takes effect later.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        XPlatform::requestActivate(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    void unsupportedOperations()
    {
        QVERIFY(!XPlatform::requestOrientation(QStringLiteral("x"), Qt::PortraitOrientation));
        QVERIFY(!XPlatform::installApplicationUpdate(QStringLiteral("/tmp/setup"), {}, true));
        QVERIFY(!XPlatform::requestCascadedExit());
        QVERIFY(!XPlatform::requestKeepAwake(true));
        bool handlerCalled = false;
        QVERIFY(!XPlatform::requestCustomUrlHandling(
            QStringLiteral("lumivane"), [&handlerCalled](const QUrl &) {
                handlerCalled = true;
                return true;
            }));
        QVERIFY(!handlerCalled);

        // Each expected warning is announced just before the call that gives it; Qt Test fails the
        // test if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] list external devices is not supported");
        QVERIFY(XPlatform::externalFilesDirs().isEmpty());

        // The text must match exactly, including the two spaces after the bracket.
        QTest::ignoreMessage(QtWarningMsg,
            "[FAIL] control device status \"fan\" to "
            "QVariant(int, 3)  is not supported");
        QVERIFY(!XPlatform::controlHardwareStatus(QStringLiteral("fan"), 3));

        int calls = 0;
        // The map starts with an entry, and gets one again before the second query, so finding it
        // empty proves that the callback delivered an empty map and was not merely skipped.
        QMap<QString, QVariant> received{{QStringLiteral("x"), 1}};
        auto callback = [&](const QMap<QString, QVariant> &map) {
            ++calls;
            received = map;
        };
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] query device status is not supported");
        XPlatform::queryHardwareStatus(callback);
        QCOMPARE(calls, 1);
        QVERIFY(received.isEmpty());
        received.insert(QStringLiteral("x"), 1);
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] query hardware usage is not supported");
        XPlatform::queryHardwareUsage(callback);
        QCOMPARE(calls, 2);
        QVERIFY(received.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] query hardware usage is not supported");
        // With an empty callback the query still gives its warning and has to return without
        // calling it.
        XPlatform::queryHardwareUsage({});
    }

    void userStorageIsWritableVolume()
    {
        const QStorageInfo root = QStorageInfo::root();
        // Whether the volume can be written to decides the answer, so the expectation follows the
        // root volume of the computer that runs the test.
        QCOMPARE(XPlatform::isUserStorage(root), !root.isReadOnly());
    }

    // Nothing registers the program with the desktop session, so it never reports that it does.
    void autoStartReportsRealState()
    {
        QVERIFY(!XPlatform::setAutoStartEnabled(true));
        QVERIFY(!XPlatform::isAutoStartEnabled());
        // The refused request leaves no trace in the settings, so a later query cannot mistake a
        // stored wish for the real state.
        QVERIFY(!QSettings().contains(QStringLiteral("autoStart")));
        QVERIFY(!XPlatform::setAutoStartEnabled(false));
        QVERIFY(!XPlatform::isAutoStartEnabled());
    }

    void autoRecoverOnlyFromStartOption()
    {
        QVERIFY(!XPlatform::isAutoRecoverEnabled());
        // The request is refused and the state stays off, so a running process cannot switch
        // auto-recover on for itself. The helper in the restart test is started with "app.slave"
        // for that case.
        QVERIFY(!XPlatform::setAutoRecoverEnabled(true));
        QVERIFY(!XPlatform::isAutoRecoverEnabled());
    }

    void restart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("loopResult");
        QTest::addColumn<bool>("startsAnew");

        // loopResult is what the helper's event loop returns. With "now" the process ends without
        // coming back from the loop, which -1 stands for.
        QTest::newRow("auto-recover, through the event loop")
            << QStringList{QStringLiteral("app.slave")} << 777 << false;
        QTest::newRow("auto-recover, immediately")
            << QStringList{QStringLiteral("app.slave"), QStringLiteral("now")} << -1 << false;
        QTest::newRow("new process, through the event loop")
            << QStringList{QStringLiteral("restart")} << 0 << true;
        QTest::newRow("new process, immediately")
            << QStringList{QStringLiteral("restart"), QStringLiteral("now")} << -1 << true;
    }

    void restart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, loopResult);
        QFETCH(bool, startsAnew);

        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("restarted"));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The new process is not a child of this test, so QProcess cannot watch it. The marker
        // file, whose path travels in the environment, shows whether it ran.
        environment.insert(QStringLiteral("LV_RESTART_MARKER"), marker);
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(LV_RESTART_HELPER), arguments);
        QVERIFY2(helper.waitForStarted(10000), qPrintable(helper.errorString()));
        // Read while the helper runs, because processId() gives 0 once it has finished. The record
        // in the marker is compared with it later.
        const qint64 pid = helper.processId();
        QVERIFY2(helper.waitForFinished(10000), qPrintable(helper.errorString()));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);

        // Auto-recover hands 777 to the supervisor; the process status keeps its low byte.
        const int code = startsAnew ? 0 : 777;
        // 777 is 3 * 256 + 9, so the exit code seen here is 9.
        QCOMPARE(helper.exitCode(), code & 0xff);
        const QByteArray output = helper.readAllStandardOutput();
        if (loopResult >= 0)
            QCOMPARE(output, QByteArray("exec returned ") + QByteArray::number(loopResult) + '\n');
        else
            QVERIFY(output.isEmpty());

        if (startsAnew) {
            // The new process may still be starting when the helper has ended, so the test polls
            // for the marker, and for content in it, before it compares the record.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
            QFile file(marker);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString helperDir = QFileInfo(QStringLiteral(LV_RESTART_HELPER)).absolutePath();
            QCOMPARE(file.readAll(), ProcessTesting::restartRecord(0, helperDir, pid));
        } else {
            // That nothing happens cannot be waited for, so a short pause gives a process started
            // by mistake time to write the marker.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(marker));
        }
    }

    // A restart whose new process cannot start leaves the running application alone.
    void restartFailureKeepsRunning()
    {
        QTemporaryDir dir;
        // The helper runs from a copy in a temporary folder because "unlink" takes its program
        // file away; the built helper stays usable for the other tests. QFile::copy() keeps the
        // permissions, so the copy can be run.
        const QString copy = dir.filePath(QStringLiteral("helper"));
        QVERIFY(QFile::copy(QStringLiteral(LV_RESTART_HELPER), copy));
        const QString marker = dir.filePath(QStringLiteral("restarted"));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LV_RESTART_MARKER"), marker);
        helper.setProcessEnvironment(environment);
        helper.start(copy, {QStringLiteral("restart"), QStringLiteral("unlink")});
        QVERIFY2(helper.waitForFinished(10000), qPrintable(helper.errorString()));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        // The loop returns 3 and not the 0 of a successful restart: the application went on
        // running after the failed attempt and ended later with a code of its own.
        QCOMPARE(helper.exitCode(), 3);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("exec returned 3\n"));
        QVERIFY(helper.readAllStandardError().contains("[FAIL] restart: can't start"));
        QVERIFY(!QFile::exists(marker));
    }
};

// Creates an application with a graphical side, which the tests of screens and windows need.
QTEST_MAIN(TestXPlatform)

#include "tst_xplatform.moc"

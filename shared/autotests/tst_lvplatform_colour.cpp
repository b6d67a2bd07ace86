/*
 * Installs icc profiles through LvPlatform::setIccProfile() and asks a real colord daemon what
 * became of them. main() names a private system bus before anything connects; initTestCase() then
 * starts that bus, colord, one display device and a watcher that registers files dropped in the
 * import folder. The slots run in the order they are declared and share the daemon's state, the
 * import counter and the profiles already given to the device. The case without a daemon reruns
 * this program with --child, under a bus address of its own.
 */
#include "logcapture.h"
#include "lvplatform.h"
#include "platformtesting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <memory>

using namespace PlatformTesting;

namespace {

const char childOption[] = "--child";
const QString colordService = QStringLiteral("org.freedesktop.ColorManager");
const QString colordPath = QStringLiteral("/org/freedesktop/ColorManager");
const QString samples = QStringLiteral("/usr/share/color/icc/colord/");

// The system bus of this program: a socket in its own folder, named before any connection.
QString &systemBusFolder()
{
    static QString folder;
    return folder;
}

QString systemBusAddress()
{
    // bus.conf, the environment variable and systemBus() share this text, so that daemon and
    // clients meet at one socket: a folder /tmp/a gives unix:path=/tmp/a/system_bus.
    return QStringLiteral("unix:path=") + systemBusFolder() + QStringLiteral("/system_bus");
}

QDBusConnection systemBus()
{
    // Qt hands back the existing connection when the name is known, so later calls from either
    // thread reuse the first one.
    return QDBusConnection::connectToBus(systemBusAddress(), QStringLiteral("lv-test-system"));
}

QDBusMessage callColord(const QString &path, const QString &interface, const QString &method,
    const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(colordService, path, interface, method);
    message.setArguments(arguments);
    return systemBus().call(message, QDBus::Block, 30000);
}

QVariant colordProperty(const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = callColord(path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), {interface, name});
    // Get wraps its value in a D-Bus variant, hence the two steps. A reply without arguments gives
    // an invalid QVariant, since constFirst() needs a filled list.
    return reply.arguments().isEmpty()
        ? QVariant()
        : reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Stands in for the desktop's colour plug-in: each new file in the import folder becomes a
// colord profile. Lives in a thread of its own, since the import blocks its caller.
class ImportWatcher : public QObject
{
public:
    // The folder has to exist already, as addPath() can't watch a missing one. The connection
    // picks its type at each emission, so once this object has been moved, scan() runs in its new
    // thread.
    explicit ImportWatcher(const QString &folder) : m_folder(folder)
    {
        m_watcher.addPath(folder);
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ImportWatcher::scan);
    }

    // Counts successful CreateProfile calls. Atomic, because scan() raises it in the watcher's
    // thread while the tests read it in theirs.
    std::atomic_int imports{0};
    std::atomic_bool enabled{true};

private:
    void scan()
    {
        const QStringList files = QDir(m_folder).entryList(QDir::Files);
        for (const QString &name : files) {
            // A name passed over while disabled is not noted in m_seen, so a later scan with the
            // flag set would still import it.
            if (m_seen.contains(name) || !enabled)
                continue;
            // Noted before the call, so a file that colord refuses is not tried again at the next
            // change.
            m_seen.insert(name);
            const QString file = m_folder + QLatin1Char('/') + name;
            // The id comes from the file name, for example icc-test-Lv-A.icc. Filename is the
            // property that deviceProfiles() reads back.
            const QDBusMessage reply
                = callColord(colordPath, colordService, QStringLiteral("CreateProfile"),
                    {QString(QStringLiteral("icc-test-") + name), QStringLiteral("normal"),
                        QVariant::fromValue(
                            QMap<QString, QString>{{QStringLiteral("Filename"), file}})});
            if (reply.type() == QDBusMessage::ReplyMessage)
                ++imports;
            else
                qWarning() << "watcher: CreateProfile failed" << reply.errorMessage();
        }
    }

    QString m_folder;
    QFileSystemWatcher m_watcher;
    QSet<QString> m_seen;
};

} // namespace

// The first test expects import counts of exactly 1 and 2, so no slot that imports may be put
// before it. The later ones count from the value they find.
class TestLvPlatformColour : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_colord;
    QTemporaryDir m_files;
    QThread m_watcherThread;
    // Stays null when initTestCase() skips or fails early, which cleanupTestCase() allows for.
    ImportWatcher *m_watcher = nullptr;
    QString m_device;

    QString appFolder() const { return LvPlatform::iccFolderUrl().toLocalFile(); }
    QString importFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/icc");
    }

    // The profile files of DUMMY1's device, the default first.
    QStringList deviceProfiles() const
    {
        // The property is an array of object paths, which arrives as a QDBusArgument and has to be
        // streamed out. Each path then takes a call of its own for its Filename, cut down to the
        // bare name that the tests compare.
        const QVariant profiles = colordProperty(m_device,
            QStringLiteral("org.freedesktop.ColorManager.Device"), QStringLiteral("Profiles"));
        QList<QDBusObjectPath> paths;
        profiles.value<QDBusArgument>() >> paths;
        QStringList files;
        for (const QDBusObjectPath &path : std::as_const(paths))
            files << QFileInfo(
                colordProperty(path.path(), QStringLiteral("org.freedesktop.ColorManager.Profile"),
                    QStringLiteral("Filename"))
                    .toString())
                         .fileName();
        return files;
    }

    bool copySample(const QString &sample, const QString &target)
    {
        // QFile::copy() refuses to overwrite, so an older target goes first; there may be none,
        // which is fine.
        QFile::remove(target);
        return QFile::copy(samples + sample, target);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("colord's daemon needs root and a private mount namespace");
        if (!QFile::exists(QStringLiteral("/usr/libexec/colord")))
            QSKIP("colord is not installed");
        // Tries the unshare options that colord is started with below on a program that does
        // nothing.
        if (QProcess::execute(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                    QStringLiteral("private"), QStringLiteral("true")})
            != 0)
            QSKIP("no private mount namespace here (unshare --mount failed)");

        // Has to come before the first call that carries such a map, since QtDBus can't marshal an
        // unregistered type.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QFile config(systemBusFolder() + QStringLiteral("/bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A bus denies owning names and sending calls unless a rule allows it, so the policy opens
        // both to colord and to the tests.
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\""
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                         .arg(systemBusAddress())
                         .toUtf8());
        config.close();
        // Both daemons end with this program, however it ends.
        m_bus.start(QStringLiteral("setpriv"),
            {QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"),
                QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + config.fileName(),
                QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The address is printed once the socket is listening, so the first output means that
        // clients can connect. --nofork keeps the daemon as the very process that m_bus can
        // terminate.
        QVERIFY(m_bus.waitForReadyRead(30000));

        // colord keeps its database in a fixed folder: a tmpfs of this namespace hides it.
        m_colord.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // colord inherits DBUS_SYSTEM_BUS_ADDRESS from main() and so joins the private bus.
        // setpriv, unshare and the shell each replace themselves by exec, so m_colord's process
        // ends up being colord itself and terminate() reaches it.
        m_colord.start(QStringLiteral("setpriv"),
            {QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"),
                QStringLiteral("unshare"), QStringLiteral("--mount"),
                QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs tmpfs /var/lib/colord && mkdir -p "
                               "/var/lib/colord/icc && exec /usr/libexec/colord")});
        // Tells only that setpriv runs; colord is ready once its name is on the bus, which the
        // next check waits for.
        QVERIFY(m_colord.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(
            systemBus().interface()->isServiceRegistered(colordService).value(), 30000);

        // The device as the desktop's colour plug-in makes it; "temp" would die with us.
        const QDBusMessage device
            = callColord(colordPath, colordService, QStringLiteral("CreateDevice"),
                {QStringLiteral("xrandr-DUMMY1"), QStringLiteral("normal"),
                    QVariant::fromValue(QMap<QString, QString>{
                        {QStringLiteral("XRANDR_name"), QStringLiteral("DUMMY1")},
                        {QStringLiteral("Kind"), QStringLiteral("display")}})});
        QCOMPARE(device.type(), QDBusMessage::ReplyMessage);
        m_device = device.arguments().constFirst().value<QDBusObjectPath>().path();

        // A file left in the import folder by an earlier run would be imported as well.
        QVERIFY(QDir(importFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(appFolder()));
        QVERIFY(QDir().mkpath(importFolder()));
        // Has no parent, since Qt refuses to move an object that has one to another thread;
        // cleanupTestCase() deletes it.
        m_watcher = new ImportWatcher(importFolder());
        m_watcher->moveToThread(&m_watcherThread);
        m_watcherThread.start();
    }

    // The second install of a file finds colord's copy: no import, made default again.
    void installAndReinstall()
    {
        QVERIFY(copySample(QStringLiteral("sRGB.icc"), appFolder() + QStringLiteral("/Lv-A.icc")));
        QVERIFY(
            copySample(QStringLiteral("Bluish.icc"), appFolder() + QStringLiteral("/Lv-B.icc")));
        const MonitorInfoPtr monitor = monitorNamed(QStringLiteral("DUMMY1"));
        LogCapture capture(QtWarningMsg);

        LvPlatform::setIccProfile(monitor, QStringLiteral("Lv-A.icc"));
        // colord announces the profile before its answer reaches the watcher, which counts then.
        QTRY_COMPARE(m_watcher->imports.load(), 1);
        QCOMPARE(deviceProfiles(), QStringList{QStringLiteral("Lv-A.icc")});

        // The newest install becomes the default: the list goes from A to B, A, and the third
        // install turns it into A, B while the count stays at 2.
        LvPlatform::setIccProfile(monitor, QStringLiteral("Lv-B.icc"));
        QTRY_COMPARE(m_watcher->imports.load(), 2);
        QCOMPARE(deviceProfiles(),
            (QStringList{QStringLiteral("Lv-B.icc"), QStringLiteral("Lv-A.icc")}));

        LvPlatform::setIccProfile(monitor, QStringLiteral("Lv-A.icc"));
        QCOMPARE(m_watcher->imports.load(), 2);
        QCOMPARE(deviceProfiles(),
            (QStringList{QStringLiteral("Lv-A.icc"), QStringLiteral("Lv-B.icc")}));
        QCOMPARE(LogCapture::messages(), QStringList());
    }

    void pathsAsGiven_data()
    {
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("absolute path") << false;
        QTest::newRow("file URL") << true;
    }

    void pathsAsGiven()
    {
        QFETCH(bool, asUrl);
        // Each row has a file name of its own, since ImportWatcher passes over a name it has
        // already seen and the second row would wait for its import in vain.
        const QString file
            = m_files.filePath(asUrl ? QStringLiteral("Lv-Url.icc") : QStringLiteral("Lv-Abs.icc"));
        QVERIFY(copySample(QStringLiteral("AdobeRGB1998.icc"), file));
        const int imports = m_watcher->imports.load();
        LogCapture capture(QtWarningMsg);
        LvPlatform::setIccProfile(monitorNamed(QStringLiteral("DUMMY1")),
            asUrl ? QUrl::fromLocalFile(file).toString() : file);
        QCOMPARE(LogCapture::messages(), QStringList());
        QTRY_COMPARE(m_watcher->imports.load(), imports + 1);
        QCOMPARE(deviceProfiles().value(0), QFileInfo(file).fileName());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("watching");
        QTest::addColumn<QStringList>("warnings"); // beginnings, in order
        QTest::newRow("a bare name not in the folder")
            << QStringLiteral("DUMMY1") << QStringLiteral("Missing.icc") << true
            << QStringList{QStringLiteral("[LvPlatform] Can't file icc profile: Missing.icc")};
        // Expects silence: without a monitor the missing file is not reported either.
        QTest::newRow("no monitor")
            << QStringLiteral("null") << QStringLiteral("Missing.icc") << true << QStringList();
        // installAndReinstall() has put Lv-A.icc in the folder, so the connector alone is wrong
        // here.
        QTest::newRow("unknown connector")
            << QStringLiteral("DUMMY7") << QStringLiteral("Lv-A.icc") << true
            << QStringList{QStringLiteral("[LvPlatform] failed to find CdDevice: DUMMY7")};
        // One call warns twice: the import brings no profile, and the lookup by name then finds
        // none.
        QTest::newRow("nobody imports the file")
            << QStringLiteral("DUMMY1") << QStringLiteral("Lv-C.icc") << false
            << QStringList{QStringLiteral("[LvPlatform] failed to import CdProfile: ")
                       + LvPlatform::iccFolderUrl().toLocalFile() + QStringLiteral("Lv-C.icc"),
                   QStringLiteral("[LvPlatform] failed to find CdProfile: Lv-C.icc")};
    }

    void failures()
    {
        QFETCH(QString, connector);
        QFETCH(QString, path);
        QFETCH(bool, watching);
        QFETCH(QStringList, warnings);
        QVERIFY(
            copySample(QStringLiteral("Crayons.icc"), appFolder() + QStringLiteral("/Lv-C.icc")));
        const QStringList profiles = deviceProfiles();
        const int imports = m_watcher->imports.load();
        m_watcher->enabled = watching;
        LogCapture capture(QtWarningMsg);
        LvPlatform::setIccProfile(monitorNamed(connector), path);
        // Set back before the checks, since a failing QCOMPARE returns at once and would leave the
        // watcher off for later slots.
        m_watcher->enabled = true;
        const QStringList logged = LogCapture::messages();
        QCOMPARE(logged.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(logged.at(i).startsWith(warnings.at(i)), qPrintable(logged.at(i)));
        QCOMPARE(m_watcher->imports.load(), imports);
        QCOMPARE(deviceProfiles(), profiles);
    }

    // A child whose system bus has no colord: the client cannot connect.
    void withoutColord()
    {
        QVERIFY(copySample(QStringLiteral("sRGB.icc"), appFolder() + QStringLiteral("/Lv-A.icc")));
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_files.filePath(QStringLiteral("no_bus")));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption), QStringLiteral("DUMMY1"),
                           QStringLiteral("Lv-A.icc")},
                QStringLiteral("X-Test"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        QVERIFY2(child.log.contains(QLatin1String("[LvPlatform] failed to connect to CdClient: ")),
            qPrintable(child.log));
        // The call has to stop at the failed connection and not go on to look for a device.
        QVERIFY2(!child.log.contains(QLatin1String("CdDevice")), qPrintable(child.log));
    }

    void cleanupTestCase()
    {
        // The thread is stopped before the object is deleted, so scan() can't be running at that
        // point.
        if (m_watcher) {
            m_watcherThread.quit();
            m_watcherThread.wait();
            delete m_watcher;
        }
        // colord goes first, while the bus it is connected to still runs.
        for (QProcess *process : {&m_colord, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(30000))
                    process->kill();
                process->waitForFinished(30000);
            }
        }
    }
};

int main(int argc, char *argv[])
{
    // Comes before the private bus is set up, so the child keeps the address given by its parent.
    if (argc == 4 && qstrcmp(argv[1], childOption) == 0) {
        QCoreApplication application(argc, argv);
        LvPlatform::setIccProfile(
            monitorNamed(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    // GLib takes the system bus's address once, at the first connection.
    QTemporaryDir busFolder;
    // The folder is declared before the application and the test, so it is removed after both are
    // gone.
    if (!busFolder.isValid())
        return 1;
    systemBusFolder() = busFolder.path();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress().toUtf8());
    QCoreApplication application(argc, argv);
    TestLvPlatformColour test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_colour.moc"

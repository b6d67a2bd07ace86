/*
 * Checks LinuxUtils against things the test controls: the environment of a child process, a copied
 * folder tree and Qt's offscreen platform. The executable plays two parts: main() runs the test
 * slots or, started with the child argument, prints two answers and exits; the desktop session
 * test starts it that way once per row. The folder and the name table handed to LinuxUtils outlive
 * the slot that sets them, so the slots that depend on them set them first and the final cleanup
 * puts the folder back.
 */
#include "linuxutils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const char childArgument[] = "--desktop-session-child";

// Child mode: ask twice, changing the variable in between, and print both answers.
int runDesktopSessionChild()
{
    // This call sees the variable as the parent set it. If the second call read it again, the
    // "gnome" row would print "1 2" instead of "1 1"; the KDE row gives "2 2" either way.
    const int first = LinuxUtils::desktopSession();
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const int second = LinuxUtils::desktopSession();
    std::printf("%d %d\n", first, second);
    return 0;
}

// A file that does not open and an empty file give the same result, so a caller must check for
// bytes before comparing, or two failures would count as equal.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLinuxUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desktopSession_data()
    {
        // A separate flag, because an empty `desktop` alone could not tell a variable that is
        // absent from one set to an empty value.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("expected");
        QTest::newRow("ubuntu:GNOME") << true << QStringLiteral("ubuntu:GNOME") << 1;
        QTest::newRow("lower-case gnome") << true << QStringLiteral("gnome") << 1;
        QTest::newRow("KDE") << true << QStringLiteral("KDE") << 2;
        QTest::newRow("both: GNOME wins") << true << QStringLiteral("KDE:GNOME") << 1;
        QTest::newRow("X-Cinnamon") << true << QStringLiteral("X-Cinnamon") << 0;
        QTest::newRow("unset") << false << QString() << 0;
    }

    // A child process per row: the answer is read once per process, and so is the log line.
    void desktopSession()
    {
        QFETCH(bool, set);
        QFETCH(QString, desktop);
        QFETCH(int, expected);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable of the session running the tests would otherwise reach the child and break
        // the "unset" row. Inherited logging rules could silence the line counted below, and a
        // message pattern could change its text.
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        if (set)
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
        // Also false when the child could not be started. The exit status is checked before the
        // code, which means something only after a normal exit.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // Both places take the one argument: 1 gives "1 1", so the answer must be right and also
        // unchanged by the second call.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
            QStringLiteral("%1 %1").arg(expected));
        // Qt's debug stream quotes the value.
        const QString line
            = QStringLiteral("[LinuxUtils] XDG_CURRENT_DESKTOP: \"%1\"").arg(desktop);
        const QString log = QString::fromUtf8(child.readAllStandardError());
        // The child asks twice, so a count of one shows that the second call logs nothing. In the
        // "unset" row the quoted value is empty.
        QCOMPARE(log.count(QStringLiteral("[LinuxUtils]")), 1);
        QVERIFY2(log.contains(line), qPrintable(log));
    }

    void modelNameParser_data()
    {
        // The expected name is what follows the brand word and its whitespace. One brand is taken
        // off, not each in turn: "Zendrel Kavrok A" keeps "Kavrok A".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("brand word") << QStringLiteral("Zendrel X1") << QStringLiteral("X1");
        QTest::newRow("case ignored") << QStringLiteral("ZENDREL X1") << QStringLiteral("X1");
        QTest::newRow("second brand, mid-text")
            << QStringLiteral("My Kavrok Screen 24") << QStringLiteral("Screen 24");
        QTest::newRow("first match wins")
            << QStringLiteral("Zendrel Kavrok A") << QStringLiteral("Kavrok A");
        QTest::newRow("up to the end of the line")
            << QStringLiteral("Zendrel X1\nrev 2") << QStringLiteral("X1");
        // A brand word alone and a name without one both give an empty string, so the result does
        // not tell these cases apart.
        QTest::newRow("no whitespace after the word") << QStringLiteral("Zendrel") << QString();
        QTest::newRow("no brand word") << QStringLiteral("Other X1") << QString();
    }

    void modelNameParser()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(LinuxUtils::modelNameParser(name), expected);
    }

    void withoutX11()
    {
        // main() does not choose the platform, so the environment or the command line must select
        // offscreen. On another platform the slot stops here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!LinuxUtils::isX11());
        QVERIFY(!LinuxUtils::xcbConnection());
        QVERIFY(!LinuxUtils::waylandDisplay());
        // WM_NAME is predefined in the X protocol with a nonzero number; 0, the value for no atom,
        // is still expected without a connection.
        QCOMPARE(LinuxUtils::getX11Atom("WM_NAME"), 0u);
        QVERIFY(!LinuxUtils::getMonitorHdrEnable(QStringLiteral("DP-2")));
        QVERIFY(!LinuxUtils::getMonitorAcm(QStringLiteral("DP-2")));
        // The offscreen screen has no twin.
        QVERIFY(LinuxUtils::mapToScreen(QGuiApplication::primaryScreen()->name()));
        QVERIFY(!LinuxUtils::getMirroredState(QGuiApplication::primaryScreen()->name()));
    }

    void getEdid_data()
    {
        // `monitor` is a key of the table that getEdid() installs, not a folder name.
        QTest::addColumn<QString>("monitor");
        QTest::addColumn<QString>("expectedFile"); // relative to the DRM folder; empty: no bytes
        QTest::newRow("128-byte EDID")
            << QStringLiteral("Zendrel X1") << QStringLiteral("card0-eDP-1/edid");
        QTest::newRow("256 bytes with an extension")
            << QStringLiteral("Zendrel X2") << QStringLiteral("card1-DP-2/edid");
        QTest::newRow("connector without edid") << QStringLiteral("HDMI monitor") << QString();
        QTest::newRow("absent name") << QStringLiteral("unknown") << QString();
        QTest::newRow("empty value") << QStringLiteral("empty") << QString();
        QTest::newRow("missing folder") << QStringLiteral("gone") << QString();
        // Stored names that leave the folder: each would reach a real "edid" file.
        QTest::newRow("parent folder") << QStringLiteral("parent") << QString();
        QTest::newRow("the folder itself") << QStringLiteral("dot") << QString();
        // This name and the next resolve to a folder with a real EDID inside the tree, and still
        // no bytes are expected: the form of the stored name decides, not where it ends.
        QTest::newRow("out and back in") << QStringLiteral("out and back") << QString();
        QTest::newRow("a path inside") << QStringLiteral("path") << QString();
    }

    void getEdid()
    {
        QFETCH(QString, monitor);
        QFETCH(QString, expectedFile);

        // A copy of the fixture tree, with "edid" files where escaping names would land.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The environment must name the test data folder. If the fixture is not found, the loop
        // copies nothing and the first copy after it fails the test.
        const QString source = qEnvironmentVariable("LV_TEST_DATA_DIR") + QLatin1String("/drm");
        const QString drm = root.filePath(QStringLiteral("drm"));
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = drm + QLatin1Char('/') + QDir(source).relativeFilePath(file);
            // QFile::copy() creates no folders, so the connector's folder comes first. The
            // iterator lists files only; a folder without any is not reproduced.
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QVERIFY(QFile::copy(file, target));
        }
        // Without these two files the rows for ".." and "." would pass merely because nothing is
        // there to read. The second also serves the empty value, which would lead to the same
        // place as ".".
        QVERIFY(QFile::copy(
            source + QLatin1String("/card0-eDP-1/edid"), root.filePath(QStringLiteral("edid"))));
        QVERIFY(
            QFile::copy(source + QLatin1String("/card0-eDP-1/edid"), drm + QLatin1String("/edid")));

        // Set for each row, since the previous row's temporary folder was deleted when its slot
        // returned.
        LinuxUtils::setDrmFolder(drm);
        // "unknown" is left out on purpose: its row asks for a name the table lacks, while "empty"
        // is present with no value.
        LinuxUtils::updateDrmHash({
            {QStringLiteral("Zendrel X1"), QStringLiteral("card0-eDP-1")},
            {QStringLiteral("Zendrel X2"), QStringLiteral("card1-DP-2")},
            {QStringLiteral("HDMI monitor"), QStringLiteral("card1-HDMI-A-1")},
            {QStringLiteral("empty"), QString()},
            {QStringLiteral("gone"), QStringLiteral("card9-DP-9")},
            {QStringLiteral("parent"), QStringLiteral("..")},
            {QStringLiteral("dot"), QStringLiteral(".")},
            {QStringLiteral("out and back"), QStringLiteral("../drm/card0-eDP-1")},
            {QStringLiteral("path"), QStringLiteral("card1-DP-2/../card0-eDP-1")},
        });

        const QByteArray edid = LinuxUtils::getEdid(monitor);
        if (expectedFile.isEmpty()) {
            QVERIFY2(edid.isEmpty(), edid.toHex().constData());
        } else {
            const QByteArray expected = readFile(source + QLatin1Char('/') + expectedFile);
            // Guards the comparison below: an unreadable fixture would otherwise equal an empty
            // answer.
            QVERIFY(!expected.isEmpty());
            QCOMPARE(edid, expected);
            QVERIFY(edid.startsWith(QByteArray::fromHex("00ffffffffffff00")));
            // Byte 126 of an EDID counts its 128-byte extension blocks: 0 gives 128 bytes, 1 gives
            // 256. The cast to quint8 keeps counts above 127 from turning negative where char is
            // signed.
            QCOMPARE(edid.size(), 128 * (1 + int(quint8(edid.at(126)))));
        }
    }

    // An update replaces the whole table instead of merging into it: after the second call "A" is
    // unknown and gives an empty name.
    void drmHashIsReplaced()
    {
        LinuxUtils::updateDrmHash({{QStringLiteral("A"), QStringLiteral("card0-DP-1")}});
        QCOMPARE(LinuxUtils::getDrmName(QStringLiteral("A")), QStringLiteral("card0-DP-1"));
        LinuxUtils::updateDrmHash({{QStringLiteral("B"), QStringLiteral("card0-DP-2")}});
        QCOMPARE(LinuxUtils::getDrmName(QStringLiteral("A")), QString());
        QCOMPARE(LinuxUtils::getDrmName(QStringLiteral("B")), QStringLiteral("card0-DP-2"));
    }

    // Qt Test runs this after the last slot, even when one failed, so LinuxUtils is not left
    // pointing at a deleted temporary folder.
    void cleanupTestCase() { LinuxUtils::setDrmFolder(QStringLiteral("/sys/class/drm")); }
};

int main(int argc, char *argv[])
{
    // Decided before the application object exists, so the child needs no platform plugin and
    // desktopSession() has to work without one. The exact count leaves ordinary Qt Test arguments
    // to the normal run.
    if (argc == 2 && qstrcmp(argv[1], childArgument) == 0)
        return runDesktopSessionChild();
    QGuiApplication application(argc, argv);
    TestLinuxUtils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxutils.moc"

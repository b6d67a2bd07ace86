// Saving settings into a folder on a file system that fills up: a small tmpfs that the test mounts
// itself (as root; skipped otherwise) and fills with a file of its own.
#include "environmenttesting.h"
#include "logcapture.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xs.h"
#include "xsettingsformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString startupWarning
    = QStringLiteral("[FAIL] settings can't be saved, changes last until the program ends:");
const QString saveWarning
    = QStringLiteral("[FAIL] settings not saved, kept in memory and saved with the next change:");
const QString savedAgain = QStringLiteral("[SETTINGS] settings saved again:");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSettings::SettingsMap storedMap(const QString &path)
{
    QSettings::SettingsMap map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !XSettingsFormat::read(file, map))
        return {};
    return map;
}

// Sets the value through a settings object of its own, as the program's stores do.
bool change(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    return XEnvironment::saveSettings(settings);
}

using Store = std::function<void()>;

} // namespace

Q_DECLARE_METATYPE(Store)

class TestXSettingsSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_mount;
    bool m_mounted = false;
    QString m_settingsPath;
    QString m_filler;
    QStringList m_notices;

    // Writes the filler file until the file system takes no more.
    bool fill()
    {
        QFile filler(m_filler);
        if (!filler.open(QIODevice::Append))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        return filler.error() != QFileDevice::NoError;
    }

    bool makeRoom() { return QFile::remove(m_filler); }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting the small file system needs root");
        QVERIFY(m_mount.isValid());
        const QByteArray target = QFile::encodeName(m_mount.path());
        if (::mount(
                "lvtest", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700")
            != 0) {
            QSKIP(qPrintable(QStringLiteral("tmpfs can't be mounted here: ")
                + QString::fromLocal8Bit(std::strerror(errno))));
        }
        m_mounted = true;
        m_filler = m_mount.filePath(QStringLiteral("filler"));
        qputenv("XDG_DATA_HOME", target);

        XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
            QStringLiteral("1.1.4.0"));
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
        QVERIFY(XSettingsFormat::format() != QSettings::InvalidFormat);
        XEnvironment::setSettingsNotice(
            [this](const QString &folder) { m_notices.append(folder); });
    }

    void cleanupTestCase()
    {
        XEnvironment::setSettingsNotice({});
        if (m_mounted)
            QCOMPARE(::umount2(QFile::encodeName(m_mount.path()).constData(), MNT_DETACH), 0);
    }

    // Settings stored before the disk filled up: the start says the folder can't take more, a
    // change is said once (log and notice), kept in memory and saved with the first change after
    // room came back; the stored file is never touched while the disk is full.
    void fullDisk()
    {
        // The store as an earlier run left it.
        const QString home = XEnvironment::homeDirPath();
        m_settingsPath = home + QStringLiteral("/Zendrel/Lumivane 2.xsettings");
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsPath).absolutePath()));
        {
            QSettings earlier(m_settingsPath, XSettingsFormat::format());
            earlier.setValue(QStringLiteral("flows"), QStringList{QStringLiteral("morning")});
            earlier.setValue(QStringLiteral("backup/AutoBackup"), true);
            earlier.sync();
            QCOMPARE(earlier.status(), QSettings::NoError);
        }
        const QByteArray stored = fileBytes(m_settingsPath);
        QVERIFY(!storedMap(m_settingsPath).isEmpty());
        QVERIFY(fill());

        const QString folder = QFileInfo(m_settingsPath).absolutePath();
        {
            LogCapture log;
            XEnvironment::initializeSettings();
            QCOMPARE(QSettings().fileName(), m_settingsPath);
            QCOMPARE(LogCapture::count(startupWarning), 1);
            QVERIFY2(LogCapture::contains(startupWarning + u' ' + folder + u" ("
                         + QString::fromLocal8Bit(std::strerror(ENOSPC)) + u')'),
                qPrintable(LogCapture::text()));
        }
        QCOMPARE(QSettings().value(QStringLiteral("flows")).toStringList(),
            QStringList{QStringLiteral("morning")});

        {
            LogCapture log;
            QVERIFY(!change(QStringLiteral("flows"),
                QStringList{QStringLiteral("morning"), QStringLiteral("evening")}));
            QVERIFY(!change(QStringLiteral("shortcuts/active"), true));
            QVERIFY(!change(QStringLiteral("backup/AutoBackup"), false));
            QCOMPARE(LogCapture::count(saveWarning), 1);
            QVERIFY2(
                LogCapture::contains(saveWarning + u' ' + folder), qPrintable(LogCapture::text()));
            QCOMPARE(m_notices, QStringList{folder});
        }
        // Nothing stored is damaged, nothing is left behind.
        QCOMPARE(fileBytes(m_settingsPath), stored);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList{QFileInfo(m_settingsPath).fileName()});
        // Every settings object sees the changes, long after the ones that made them are gone.
        const QSettings reader;
        QCOMPARE(reader.value(QStringLiteral("flows")).toStringList(),
            (QStringList{QStringLiteral("morning"), QStringLiteral("evening")}));
        QCOMPARE(reader.value(QStringLiteral("shortcuts/active")).toBool(), true);
        QCOMPARE(reader.value(QStringLiteral("backup/AutoBackup")).toBool(), false);

        // Room again: the next change writes every kept value with it.
        QVERIFY(makeRoom());
        {
            LogCapture log;
            QVERIFY(change(QStringLiteral("layout"), 3));
            QCOMPARE(LogCapture::count(savedAgain), 1);
        }
        const QSettings::SettingsMap now = storedMap(m_settingsPath);
        QCOMPARE(now.value(QStringLiteral("flows")).toStringList(),
            (QStringList{QStringLiteral("morning"), QStringLiteral("evening")}));
        QCOMPARE(now.value(QStringLiteral("shortcuts/active")).toBool(), true);
        QCOMPARE(now.value(QStringLiteral("backup/AutoBackup")).toBool(), false);
        QCOMPARE(now.value(QStringLiteral("layout")).toInt(), 3);

        // A later spell of failures is said again.
        QVERIFY(fill());
        {
            LogCapture log;
            QVERIFY(!change(QStringLiteral("layout"), 4));
            QCOMPARE(LogCapture::count(saveWarning), 1);
            QCOMPARE(m_notices.size(), 2);
        }
        QCOMPARE(storedMap(m_settingsPath).value(QStringLiteral("layout")).toInt(), 3);
        QVERIFY(makeRoom());
        QVERIFY(change(QStringLiteral("layout"), 5));
        QCOMPARE(storedMap(m_settingsPath).value(QStringLiteral("layout")).toInt(), 5);
    }

    // Saves fail before the window can listen: the first notice set hears of it, once; a spell
    // that ended before then is not said.
    void failureBeforeNotice()
    {
        QVERIFY(!m_settingsPath.isEmpty());
        const QString folder = QFileInfo(m_settingsPath).absolutePath();
        QStringList heard;
        const auto listen = [&heard] {
            XEnvironment::setSettingsNotice(
                [&heard](const QString &failed) { heard.append(failed); });
        };
        const auto restore = qScopeGuard([this] {
            XEnvironment::setSettingsNotice(
                [this](const QString &failed) { m_notices.append(failed); });
        });

        XEnvironment::setSettingsNotice({});
        QVERIFY(fill());
        QVERIFY(!change(QStringLiteral("layout"), 6));
        QVERIFY(makeRoom());
        QVERIFY(change(QStringLiteral("layout"), 7));
        listen();
        QVERIFY(heard.isEmpty());

        XEnvironment::setSettingsNotice({});
        QVERIFY(fill());
        {
            LogCapture log;
            QVERIFY(!change(QStringLiteral("layout"), 8));
            QCOMPARE(LogCapture::count(saveWarning), 1);
        }
        listen();
        QCOMPARE(heard, QStringList{folder});
        listen();
        QVERIFY(!change(QStringLiteral("layout"), 9));
        QCOMPARE(heard, QStringList{folder});
        QVERIFY(makeRoom());
        QVERIFY(change(QStringLiteral("layout"), 10));
        QCOMPARE(storedMap(m_settingsPath).value(QStringLiteral("layout")).toInt(), 10);
    }

    void storesOfTheirOwn_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("key");

        QTest::newRow("download limit") << Store([] {
            XDownloadLimit limit;
            limit.saveSetting(QJsonObject{{QStringLiteral("download_max_switch"), true},
                {QStringLiteral("download_max"), 512}});
        }) << QStringLiteral("DownloadLimit/setting");
        QTest::newRow("preferred screen")
            << Store([] { XPlatform::setPreferredScreen(QStringLiteral("HDMI-A-3")); })
            << QStringLiteral("screen");
        QTest::newRow("secret") << Store([] {
            XS::saveSecret(QStringLiteral("account/token"), QStringLiteral("pw"),
                QJsonValue(QStringLiteral("t0ken")));
        }) << QStringLiteral("account/token");
    }

    // Stores that write keys of their own: a change while the disk is full is said like any
    // other (log and notice, once), kept for every settings object and written once there is
    // room.
    void storesOfTheirOwn()
    {
        QFETCH(Store, store);
        QFETCH(QString, key);
        QVERIFY(!m_settingsPath.isEmpty());
        const QString folder = QFileInfo(m_settingsPath).absolutePath();
        QVERIFY(!QSettings().contains(key));
        const qsizetype notices = m_notices.size();

        QVERIFY(fill());
        const QByteArray stored = fileBytes(m_settingsPath);
        {
            LogCapture log;
            store();
            QCOMPARE(LogCapture::count(saveWarning), 1);
            QVERIFY2(
                LogCapture::contains(saveWarning + u' ' + folder), qPrintable(LogCapture::text()));
        }
        QCOMPARE(m_notices.size(), notices + 1);
        QCOMPARE(m_notices.constLast(), folder);
        QCOMPARE(fileBytes(m_settingsPath), stored);
        const QVariant kept = QSettings().value(key);
        QVERIFY(kept.isValid());

        QVERIFY(makeRoom());
        QVERIFY(change(QStringLiteral("layout"), 11));
        QCOMPARE(storedMap(m_settingsPath).value(key), kept);
        QSettings settings;
        settings.remove(key);
        QVERIFY(XEnvironment::saveSettings(settings));
        QVERIFY(!storedMap(m_settingsPath).contains(key));
    }

    // A start with the disk full: a save with nothing to write leaves the file as it was and
    // tells nothing, with room or without; the spell goes on until a save writes the file.
    void fullAtStart()
    {
        QVERIFY(!m_settingsPath.isEmpty());
        const QString folder = QFileInfo(m_settingsPath).absolutePath();
        QVERIFY(fill());
        const QByteArray stored = fileBytes(m_settingsPath);
        const qsizetype notices = m_notices.size();
        XEnvironment::initializeSettings();
        QCOMPARE(m_notices.size(), notices + 1);

        const auto saveUnchanged = [] {
            QSettings settings;
            return XEnvironment::saveSettings(settings);
        };
        {
            LogCapture log;
            QVERIFY(saveUnchanged());
            QVERIFY(makeRoom());
            QVERIFY(saveUnchanged());
            QVERIFY(fill());
            QCOMPARE(LogCapture::count(savedAgain), 0);
        }
        QCOMPARE(fileBytes(m_settingsPath), stored);
        {
            LogCapture log;
            QVERIFY(!change(QStringLiteral("layout"), 12));
            QCOMPARE(LogCapture::count(saveWarning), 1);
        }
        // Still the spell that the start began.
        QCOMPARE(m_notices.size(), notices + 1);
        QCOMPARE(fileBytes(m_settingsPath), stored);

        QVERIFY(makeRoom());
        {
            LogCapture log;
            QVERIFY(change(QStringLiteral("layout"), 13));
            QCOMPARE(LogCapture::count(savedAgain), 1);
            QVERIFY2(
                LogCapture::contains(savedAgain + u' ' + folder), qPrintable(LogCapture::text()));
        }
        QCOMPARE(storedMap(m_settingsPath).value(QStringLiteral("layout")).toInt(), 13);
    }
};

QTEST_GUILESS_MAIN(TestXSettingsSave)
#include "tst_xsettingssave.moc"

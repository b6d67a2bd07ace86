/*
 * Checks the QSettings format that keeps its map in a sealed file: round trips, a missing key,
 * leftovers of a crash, the move from an INI file, and damaged files. Some tests work in this
 * process on files in m_dir. Others start a child program whose home is m_home, pass it values as
 * a QDataStream on its input and read its answer from its output. Both folders are new for every
 * test row, so nothing carries over. The core key has to be set before the first test, since the
 * token of the seal is decrypted with it.
 */
#include "environmenttesting.h"
#include "xkeymaterial.h"
#include "xs.h"
#include "xsealwriter.h"
#include "xsettingsformat.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Both names are parts of the path that settingsPath() builds, so they have to match the ones the
// child program runs under.
const QString organisation = QStringLiteral("Zendrel");
const QString application = QStringLiteral("Lumivane 2");

// A file that can't be opened gives an empty array, the same as an empty file; tests that care
// about the difference ask QFile::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checks return from this helper alone: the test is marked as failed, but its caller goes on
// with the next line.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// The map a file holds, read apart from QSettings and its cache.
bool readStored(const QString &path, QSettings::SettingsMap &map)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && XSettingsFormat::read(file, map);
}

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Compares nine permission bits and masks out the rest, because on Unix Qt also reports the User
// flags for whoever runs the test, and these would spoil a plain comparison.
bool isOwnerOnly(const QString &path)
{
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    return (QFile::permissions(path) & all) == ownerOnly;
}

// Values of several types, as a first run of the program stores them.
QVariantMap sampleValues()
{
    // The values are picked for what a format may lose: 1 << 40 needs more than 32 bits, 0.625 is
    // exact in binary, the byte array holds a NUL and so needs its length of 10, and "Key" and
    // "key" differ in case alone and must stay two entries.
    return {
        {QStringLiteral("language"), QStringLiteral("fr")},
        {QStringLiteral("autoStart"), true},
        {QStringLiteral("Analytics/count"), 42},
        {QStringLiteral("Analytics/big"), qint64(1) << 40},
        {QStringLiteral("Monitor/1/brightness/ratio"), 0.625},
        {QStringLiteral("Monitor/1/name"), QStringLiteral("Ünïcode — 显示器")},
        {QStringLiteral("secret"), QByteArray("\x00\x01\xff binary", 10)},
        {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 1}}},
        {QStringLiteral("when"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC)},
        {QStringLiteral("Key"), 1},
        {QStringLiteral("key"), 2},
    };
}

} // namespace

class TestXSettingsFormat : public QObject
{
    Q_OBJECT

private:
    // Runs the helper program named by the LV_ENVIRONMENT_CHILD macro with m_home as its home and
    // returns what it prints. A test that needs to know whether the child succeeded passes
    // exitCode.
    QByteArray runChild(const QStringList &arguments, const QByteArray &input = QByteArray(),
        int *exitCode = nullptr)
    {
        return EnvironmentTesting::runChild(
            QStringLiteral(LV_ENVIRONMENT_CHILD), m_home->path(), arguments, input, exitCode);
    }

    // The settings the "dump" child reads back, with the settings status.
    QVariantMap dumpChild(int *status)
    {
        int exitCode = -1;
        const QByteArray output = runChild({QStringLiteral("dump")}, QByteArray(), &exitCode);
        // A failed child gives a map with one marker key, so a comparison in the test shows the
        // exit code. The status is left untouched on this path, which is why callers start it at
        // -1.
        if (exitCode != 0)
            return {{QStringLiteral("<child failed>"), exitCode}};
        // The order is fixed by what the child sends: first the settings status as a 32-bit
        // number, then the map.
        QDataStream in(output);
        qint32 settingsStatus = -1;
        QVariantMap values;
        in >> settingsStatus >> values;
        *status = settingsStatus;
        return values;
    }

    // The child's home folder, as XEnvironment chooses it.
    QString homeFolder() const { return EnvironmentTesting::childHomeFolder(m_home->path()); }

    QString settingsPath() const
    {
        return homeFolder() + u'/' + organisation + u'/' + application + u".xsettings";
    }

    // A settings file written by QSettings in this format, holding a few keys.
    QString writeGoodFile(const QString &name)
    {
        // Returns an empty path when the file could not be saved, so callers check it before they
        // do damage to the file.
        const QString path = m_dir->filePath(name);
        QSettings settings(path, XSettingsFormat::format());
        settings.setValue(QStringLiteral("first"), QStringLiteral("one"));
        settings.setValue(QStringLiteral("Group/second"), 2);
        // The long value gives the payload several blocks that hold nothing else; the damage row
        // that flips a byte at 20 + 128 relies on this.
        settings.setValue(QStringLiteral("third"), QByteArray(100, 'x'));
        // Writes now instead of at destruction, so that the status below covers the save.
        settings.sync();
        return settings.status() == QSettings::NoError ? path : QString();
    }

    // Held by pointer so that init() can put new folders in place; the old ones are deleted with
    // their content at that moment.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the first use of the format, as reading and writing need the token that
        // this key decrypts.
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
        QVERIFY(XSettingsFormat::format() != QSettings::InvalidFormat);
    }

    // Qt Test calls this before each test function and again for each data row.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_dir->isValid());
    }

    void roundTripInProcess()
    {
        const QString path = m_dir->filePath(QStringLiteral("roundtrip.xsettings"));
        const QVariantMap values = sampleValues();
        {
            QSettings settings(path, XSettingsFormat::format());
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        // Read from the file directly, because a second QSettings on the same path could answer
        // from its cache and hide a bad save.
        QSettings::SettingsMap stored;
        QVERIFY(readStored(path, stored));
        QCOMPARE(stored, values);
        QVERIFY(isOwnerOnly(path));
        // No readable text of the values on disk.
        QVERIFY(!readFile(path).contains("brightness"));
    }

    void persistsAcrossProcesses()
    {
        const QVariantMap values = sampleValues();
        QByteArray input;
        {
            QDataStream out(&input, QIODevice::WriteOnly);
            out << values;
        }
        int exitCode = -1;
        runChild({QStringLiteral("store")}, input, &exitCode);
        QCOMPARE(exitCode, 0);

        const QByteArray onDisk = readFile(settingsPath());
        // These are the lead bytes of a seal made with a token; a public seal has 1 as its third
        // byte.
        QVERIFY(onDisk.startsWith(QByteArray("\x00\x01\x00\x00", 4)));
        QVERIFY(isOwnerOnly(settingsPath()));

        int status = -1;
        const QVariantMap readBack = dumpChild(&status);
        QCOMPARE(status, int(QSettings::NoError));
        QCOMPARE(readBack, values);
    }

    // Three runs on one home: a save with the key, a save without it that must fail, then a read
    // with the key. The second must leave the file as it was, byte for byte.
    void withoutTheKeyNothingIsReadNorWritten()
    {
        QByteArray input;
        {
            QDataStream out(&input, QIODevice::WriteOnly);
            out << QVariantMap{{QStringLiteral("language"), QStringLiteral("fr")}};
        }
        int exitCode = -1;
        runChild({QStringLiteral("store")}, input, &exitCode);
        QCOMPARE(exitCode, 0);
        const QByteArray before = readFile(settingsPath());

        input.clear();
        {
            QDataStream out(&input, QIODevice::WriteOnly);
            out << QVariantMap{{QStringLiteral("language"), QStringLiteral("de")}};
        }
        runChild({QStringLiteral("store"), QStringLiteral("no-key")}, input, &exitCode);
        QVERIFY(exitCode != 0);
        QCOMPARE(readFile(settingsPath()), before);
        // A missing key is not damage, so the file must not be set aside as a bad one.
        QVERIFY(!QFile::exists(settingsPath() + u".bad"));

        int status = -1;
        const QVariantMap values = dumpChild(&status);
        QCOMPARE(status, int(QSettings::NoError));
        // Still the value of the first run; "de" from the run without the key was not stored.
        QCOMPARE(values.value(QStringLiteral("language")), QVariant(QStringLiteral("fr")));
    }

    void fileWithoutDigestStillOpens()
    {
        // The plain layout: the map alone inside the seal, as files without the trailing digest
        // hold it.
        const QByteArray sealedToken(reinterpret_cast<const char *>(XKeyMaterial::settingsToken),
            qsizetype(sizeof(XKeyMaterial::settingsToken)));
        // The token is kept encrypted and opened with the core key from initTestCase(); an empty
        // result would mean that the key does not fit.
        const QString token = QString::fromUtf8(XS::decryptData(XS::Core, sealedToken));
        QVERIFY(!token.isEmpty());
        QByteArray plain;
        {
            QDataStream out(&plain, QIODevice::WriteOnly);
            // The stream version is part of the file layout, so it is fixed here rather than left
            // to the Qt version in use.
            out.setVersion(QDataStream::Qt_5_12);
            // Laid out by hand in the way QDataStream stores a map: the count of 2, then key and
            // value in turn, each value as a QVariant. No digest follows.
            out << quint32(2) << QStringLiteral("a") << QVariant(1) << QStringLiteral("b")
                << QVariant(QStringLiteral("two"));
        }
        const QString path = m_dir->filePath(QStringLiteral("plain.xsettings"));
        {
            XSealWriter writer(path, token);
            QCOMPARE(writer.write(plain), plain.size());
            writer.close();
        }
        QSettings::SettingsMap stored;
        QVERIFY(readStored(path, stored));
        QCOMPARE(stored,
            (QSettings::SettingsMap{
                {QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("two")}}));
    }

    // A save cut short by a crash leaves an empty lock and its temporary file behind; the next
    // start removes both before the first read, unless a living process holds the lock.
    void crashLeftovers_data()
    {
        QTest::addColumn<bool>("holderAlive");
        QTest::newRow("empty lock of a dead save: removed, the first sync does not wait") << false;
        QTest::newRow("empty lock held by a living process: kept") << true;
    }

    void crashLeftovers()
    {
        QFETCH(bool, holderAlive);
        const QString lockPath = settingsPath() + u".lock";
        // QSaveFile names its temporary file after the target plus a dot and six characters, as
        // here. The unrelated name below has seven and must survive in both rows.
        const QString leftover = settingsPath() + u".Ab12Cd";
        const QString unrelated = settingsPath() + u".backup1";
        // The home folder is new and the child has not run yet, so the settings folder has to be
        // made first.
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
        writeFile(lockPath, QByteArray());
        writeFile(leftover, "half a save");
        writeFile(unrelated, "kept");
        int holder = -1;
        if (holderAlive) {
            // flock() needs just an open descriptor, so reading is enough. O_CLOEXEC keeps the
            // child from inheriting the descriptor and with it the lock that it is meant to find
            // held by another process.
            holder = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        // Closing the descriptor drops the lock on whichever return is taken below. The guard
        // copies holder, so it has to be made after the file is opened.
        const auto release = qScopeGuard([holder] {
            if (holder >= 0)
                ::close(holder);
        });

        int exitCode = -1;
        const QByteArray output = runChild({QStringLiteral("lock")}, QByteArray(), &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(output.trimmed(), holderAlive ? QByteArray("held") : QByteArray("free"));
        // Lock and leftover share one fate: both stay while the holder lives, since its save may
        // still be running, and both go when nobody holds the lock.
        QCOMPARE(QFile::exists(lockPath), holderAlive);
        QCOMPARE(QFile::exists(leftover), holderAlive);
        QVERIFY(QFile::exists(unrelated));
        if (holderAlive)
            return;

        // With the leftovers gone, a normal save and read must work again.
        const QVariantMap values{{QStringLiteral("after"), QStringLiteral("crash")}};
        QByteArray input;
        {
            QDataStream out(&input, QIODevice::WriteOnly);
            out << values;
        }
        runChild({QStringLiteral("store")}, input, &exitCode);
        QCOMPARE(exitCode, 0);
        int status = -1;
        QCOMPARE(dumpChild(&status), values);
        QCOMPARE(status, int(QSettings::NoError));
    }

    void movesOldIniFile()
    {
        // The old file lies in the same folder as the sealed one and differs from it in the suffix
        // alone.
        const QString iniPath = homeFolder() + u'/' + organisation + u'/' + application + u".ini";
        {
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.setValue(QStringLiteral("language"), QStringLiteral("de"));
            ini.setValue(QStringLiteral("Monitor/1/brightness"), 70);
            ini.setValue(QStringLiteral("blob"), QByteArray("\x01\x02", 2));
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        QVERIFY(QFile::exists(iniPath));

        int status = -1;
        // The child makes the move as it starts, so this first dump already shows the values from
        // the sealed file.
        const QVariantMap values = dumpChild(&status);
        QCOMPARE(status, int(QSettings::NoError));
        QCOMPARE(values.value(QStringLiteral("language")), QVariant(QStringLiteral("de")));
        // INI keeps no type for plain numbers: they come back as text, as they were read.
        QCOMPARE(values.value(QStringLiteral("Monitor/1/brightness")).toInt(), 70);
        QCOMPARE(values.value(QStringLiteral("blob")), QVariant(QByteArray("\x01\x02", 2)));
        QVERIFY(!QFile::exists(iniPath));
        QVERIFY(QFile::exists(settingsPath()));

        // The next start finds only the sealed file and the same values.
        const QVariantMap again = dumpChild(&status);
        QCOMPARE(status, int(QSettings::NoError));
        QCOMPARE(again, values);
    }

    void keepsOldIniFileWhenTheMoveFails()
    {
        const QString iniPath = homeFolder() + u'/' + organisation + u'/' + application + u".ini";
        {
            QSettings ini(iniPath, QSettings::IniFormat);
            // No sync() here: the destructor at the end of the block writes the file before the
            // child starts.
            ini.setValue(QStringLiteral("language"), QStringLiteral("de"));
        }
        // A folder where the sealed file should be: it cannot be written.
        QVERIFY(QDir().mkpath(settingsPath()));

        int status = -1;
        // The values the child reports don't matter here; what counts is that the INI file, the
        // one remaining copy, is still there and readable.
        dumpChild(&status);
        QVERIFY(QFile::exists(iniPath));
        QSettings ini(iniPath, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("language")), QVariant(QStringLiteral("de")));
    }

    void damagedFile_data()
    {
        // Each row carries a function that damages the file at the given path. The lambdas are
        // wrapped in std::function because the type put into a row has to be the very type of the
        // column.
        QTest::addColumn<std::function<void(const QString &)>>("damage");

        // Seven bytes less leave a payload that is no longer a multiple of 16.
        QTest::newRow("truncated inside a block") << std::function([](const QString &path) {
            const QByteArray content = readFile(path);
            writeFile(path, content.left(content.size() - 7));
        });
        // A whole block less keeps the payload a multiple of 16, so the length alone does not give
        // the loss away.
        QTest::newRow("last block cut off") << std::function([](const QString &path) {
            const QByteArray content = readFile(path);
            writeFile(path, content.left(content.size() - 16));
        });
        // Leaves the 4 lead bytes and the 16-byte header block, with no payload at all.
        QTest::newRow("cut after the seal header")
            << std::function([](const QString &path) { writeFile(path, readFile(path).left(20)); });
        QTest::newRow("flipped byte in the payload") << std::function([](const QString &path) {
            QByteArray content = readFile(path);
            // Inside the first payload block: the last blocks and their padding stay intact.
            content[20 + 5] = char(content.at(20 + 5) ^ 0x10);
            writeFile(path, content);
        });
        QTest::newRow("flipped byte inside a stored value")
            << std::function([](const QString &path) {
                   // Byte 148 lies in the ninth payload block (128 / 16 = 8, counted from 0). As
                   // the map can still be parsed, it takes a check of the content, such as the
                   // digest, to notice the change.
                   QByteArray content = readFile(path);
                   // Garbles 16 bytes of the value "third" only: the stream still parses.
                   content[20 + 128] = char(content.at(20 + 128) ^ 0x01);
                   writeFile(path, content);
               });
        // A well-formed seal, but one that the settings token does not open.
        QTest::newRow("wrong token") << std::function([](const QString &path) {
            XSealWriter writer(path, QStringLiteral("another token"));
            writer.write(QByteArray(64, '\0'));
            writer.close();
        });
        QTest::newRow("not a seal") << std::function(
            [](const QString &path) { writeFile(path, "[General]\nlanguage=de\n"); });
    }

    void damagedFile()
    {
        QFETCH(std::function<void(const QString &)>, damage);
        const QString path = writeGoodFile(QStringLiteral("damaged.xsettings"));
        QVERIFY(!path.isEmpty());
        damage(path);
        // Damage comes later than the last write: QSettings then reads the file again even when
        // its size stayed.
        {
            // ReadWrite opens the file without truncating it; setFileTime() needs an open file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(
                QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        const QByteArray damaged = readFile(path);
        const QString keptPath = path + u".bad";

        // The seal reader may warn first, as its own check finds the damage.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[FAIL\\] settings file can't be "
                                              "read, kept as:")));
        // The constructor reads the file, so the warning is expected before this line and the copy
        // exists right after it.
        QSettings settings(path, XSettingsFormat::format());
        QCOMPARE(settings.status(), QSettings::FormatError);
        QVERIFY(settings.allKeys().isEmpty());
        QCOMPARE(readFile(keptPath), damaged);
        // The copy may hold the same private values as the settings file, so it gets the same
        // narrow permissions.
        QVERIFY(isOwnerOnly(keptPath));
        // Nothing is written before a value changes.
        QCOMPARE(readFile(path), damaged);

        settings.setValue(QStringLiteral("fresh"), 1);
        settings.sync();
        QSettings::SettingsMap stored;
        QVERIFY(readStored(path, stored));
        // The new file starts from an empty map: none of the damaged file's keys come back, and
        // the copy set aside is not touched by the save.
        QCOMPARE(stored, (QSettings::SettingsMap{{QStringLiteral("fresh"), 1}}));
        QCOMPARE(readFile(keptPath), damaged);
    }

    void damagedFileIsReportedOnce()
    {
        const QString path = writeGoodFile(QStringLiteral("once.xsettings"));
        QVERIFY(!path.isEmpty());
        // Keeps the 20 header bytes and 20 of the payload, which is one block and a quarter.
        writeFile(path, readFile(path).left(40));

        QSettings::SettingsMap map;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept as:")));
        QVERIFY(!readStored(path, map));
        // The first warning has been used up by now; from here on another one of this kind fails
        // the test, although the second read finds the same damage.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("kept as:")));
        QVERIFY(!readStored(path, map));
        QVERIFY(QFile::exists(path + u".bad"));
    }

    void damagedFileThatCannotBeKeptIsNotReplaced()
    {
        const QString path = writeGoodFile(QStringLiteral("stuck.xsettings"));
        QVERIFY(!path.isEmpty());
        writeFile(path, "garbage that is no seal");
        const QByteArray damaged = readFile(path);
        // A folder in the way of the copy.
        QVERIFY(QDir().mkpath(path + u".bad"));

        // The folder blocks the copy, so the damaged file stays the one place where the data is
        // left. The save further down must therefore refuse to write over it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nor kept aside")));
        QSettings settings(path, XSettingsFormat::format());
        QCOMPARE(settings.status(), QSettings::FormatError);
        // Registered before the change, because the warning comes with the save that sync()
        // starts.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not replaced")));
        settings.setValue(QStringLiteral("fresh"), 1);
        settings.sync();
        QCOMPARE(readFile(path), damaged);
    }

    void readsWhatTheSealReaderDelivers_data()
    {
        QTest::addColumn<int>("keys");
        QTest::newRow("empty map") << 0;
        QTest::newRow("one key") << 1;
        QTest::newRow("payload over many reads") << 5000;
    }

    void readsWhatTheSealReaderDelivers()
    {
        QFETCH(int, keys);
        const QString path = m_dir->filePath(QStringLiteral("sizes.xsettings"));
        QSettings::SettingsMap map;
        // Spreads the keys over seven groups; i = 9, for example, gives "group2/key9".
        for (int i = 0; i < keys; ++i)
            map.insert(QStringLiteral("group%1/key%2").arg(i % 7).arg(i), i);
        {
            // Calls the format's write function without QSettings. The block closes the file, so
            // that all bytes are on disk before it is read back.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(XSettingsFormat::write(file, map));
        }
        // The stale entry shows that a read replaces the map rather than adding to it; with no
        // keys stored, the result has to be empty.
        QSettings::SettingsMap readBack{{QStringLiteral("stale"), 1}};
        QVERIFY(readStored(path, readBack));
        QCOMPARE(readBack, map);
    }
};

// Needs no display, as the tests run on a QCoreApplication.
QTEST_GUILESS_MAIN(TestXSettingsFormat)
#include "tst_xsettingsformat.moc"

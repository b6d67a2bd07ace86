// XPolicy: setter side effects, the stored object, the registry and its access code.

#include "environmenttesting.h"
#include "logcapture.h"
#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xplatform.h"
#include "xpolicy.h"
#include "xs.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// The key under which apply() has to store the profiles; its first part is the first name given to
// XEnvironment::initialize().
const QString settingKey = QStringLiteral("PolicyTest/policy");

// The password that the stored policies are enciphered with, built apart from the library.
QString storagePassword()
{
    // The length comes from the array and not from a terminator, since enciphered bytes may
    // contain zeros.
    const QByteArray sealed(reinterpret_cast<const char *>(XKeyMaterial::policyPassword),
        qsizetype(sizeof(XKeyMaterial::policyPassword)));
    // The deciphered constant comes first, then the device identifier. Any difference from the
    // library's own password would make stored() come back empty.
    return QString::fromUtf8(XS::decryptData(sealed, EnvironmentTesting::coreKey()))
        + XPlatform::deviceIdentifier(0);
}

// The code that profile(), defaultProfile() and setDefaultProfile() ask for. It takes the
// identifier for -1, where storagePassword() takes the one for 0.
QString accessCode()
{
    return XPlatform::deviceIdentifier(-1) + QLatin1String(XKeyMaterial::policyAccessSuffix);
}

// toObject() gives an empty object when nothing usable is stored, so a missing profile shows up as
// a failed comparison.
QJsonObject stored()
{
    return XS::loadSecret(settingKey, storagePassword()).toObject();
}

// Writes the setting as a whole: profiles that are not in the object are gone afterwards. It goes
// past XPolicy, so a case can prepare data without relying on apply().
void store(const QJsonObject &object)
{
    XS::saveSecret(settingKey, storagePassword(), object);
}

// The member names are those of the stored form, so one expected object can be compared with a
// policy in memory and with its entry in the setting.
QJsonObject valuesOf(const XPolicy &policy)
{
    return QJsonObject{{QStringLiteral("allow-unencrypted"), policy.allowUnencrypted()},
        {QStringLiteral("allow-private-only"), policy.allowPrivateOnly()},
        {QStringLiteral("encrypted"), policy.encrypted()},
        {QStringLiteral("private-token"), policy.privateToken()}};
}

// A token left out becomes an empty string and not a missing member, so values(true, false, false)
// equals a policy with nothing stored.
QJsonObject values(
    bool allowUnencrypted, bool allowPrivateOnly, bool encrypted, const QString &token = QString())
{
    return QJsonObject{{QStringLiteral("allow-unencrypted"), allowUnencrypted},
        {QStringLiteral("allow-private-only"), allowPrivateOnly},
        {QStringLiteral("encrypted"), encrypted}, {QStringLiteral("private-token"), token}};
}

} // namespace

class TestXPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Runs first: init() registers the XS::Core key for every later function.
    void withoutCoreKey();
    void keyMaterial();
    void setters_data();
    void setters();
    void storedValues_data();
    void storedValues();
    void applyKeepsOtherProfiles();
    void registry();
    void setDefaultProfile();
    void valuesReadWhileSet();
};

void TestXPolicy::initTestCase()
{
    // Standard paths lead to a test location from here on, so this comes before the calls that may
    // ask for them.
    QStandardPaths::setTestModeEnabled(true);
    XEnvironment::initialize(
        QStringLiteral("PolicyTest"), QStringLiteral("policytest"), QStringLiteral("1.0.0.0"));
    // Removes what an earlier run may have left.
    QSettings().clear();
}

// Without the key a policy still works in memory and apply() still emits updated(), but nothing is
// written to the settings.
void TestXPolicy::withoutCoreKey()
{
    LogCapture log;
    XPolicy policy(QStringLiteral("alpha"));
    QCOMPARE(valuesOf(policy), values(true, false, false));
    policy.setPrivateToken(QStringLiteral("token"), true);
    // Made after the setter, so the count covers apply() alone.
    QSignalSpy updated(&policy, &XPolicy::updated);
    policy.apply();
    QCOMPARE(updated.count(), 1);
    QSettings settings;
    QVERIFY(!settings.contains(settingKey));
    // The capture spans the constructor and apply(), which together may log the failure just once.
    QCOMPARE(log.count(QStringLiteral("[FAIL] policy setting is not available")), 1);
}

// QTest calls this before each case and each data row, so a row starts with no stored policy.
void TestXPolicy::init()
{
    // The key stays registered once it is set, so the case that needs it missing has to be left
    // out here.
    if (qstrcmp(QTest::currentTestFunction(), "withoutCoreKey") == 0)
        return;
    XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
    QSettings().remove(settingKey);
}

void TestXPolicy::keyMaterial()
{
    const QByteArray sealed(reinterpret_cast<const char *>(XKeyMaterial::policyPassword),
        qsizetype(sizeof(XKeyMaterial::policyPassword)));
    const QByteArray constant = XS::decryptData(sealed, EnvironmentTesting::coreKey());
    QVERIFY(!constant.isEmpty());
    // fromUtf8() puts a replacement character where the bytes are not valid UTF-8, which is what
    // deciphering with a wrong key would most likely give.
    QVERIFY(!QString::fromUtf8(constant).contains(QChar::ReplacementCharacter));
    const QString suffix = QLatin1String(XKeyMaterial::policyAccessSuffix);
    QCOMPARE(suffix.size(), 10);
    for (const QChar c : suffix)
        QVERIFY(c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// start is loaded from the setting, call names one setter with its arguments, and expected is the
// state after it. The arguments of values() are plain allowed, private only, encrypted and token.
void TestXPolicy::setters_data()
{
    QTest::addColumn<QJsonObject>("start");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QJsonObject>("expected");

    const QString t = QStringLiteral("t");
    const QJsonObject fresh = values(true, false, false);
    const QJsonObject privateOnly = values(false, true, true, t);
    // A token that is private only refuses plain and turns encryption on with it: from (true,
    // false, false) to (false, true, true).
    QTest::newRow("fresh: private token, private only")
        << fresh << QStringLiteral("token t private") << privateOnly;
    QTest::newRow("fresh: token, not private only")
        << fresh << QStringLiteral("token t") << values(true, false, true, t);
    // Turning encryption off drops what depends on it: the token is emptied, private only ends and
    // plain is allowed again.
    QTest::newRow("private only: encryption off")
        << privateOnly << QStringLiteral("encrypted off") << fresh;
    // Plain allowed and private only exclude each other, so private only gives way while the token
    // and encryption stay.
    QTest::newRow("private only: plain allowed keeps encryption")
        << privateOnly << QStringLiteral("plain on") << values(true, false, true, t);
    // Without a token there is nothing to be private with, so private only ends, yet plain stays
    // refused.
    QTest::newRow("private only: empty token keeps encryption")
        << privateOnly << QStringLiteral("token") << values(false, false, true);
    // Refusing plain forces encryption on, whereas turning encryption on, in the next row, leaves
    // plain allowed.
    QTest::newRow("fresh: plain refused")
        << fresh << QStringLiteral("plain off") << values(false, false, true);
    QTest::newRow("fresh: encryption on")
        << fresh << QStringLiteral("encrypted on") << values(true, false, true);
    // A token that is not private only does not lift an earlier refusal of plain.
    QTest::newRow("plain refused: token, not private only")
        << values(false, false, true) << QStringLiteral("token t") << values(false, false, true, t);
}

void TestXPolicy::setters()
{
    QFETCH(QJsonObject, start);
    QFETCH(QString, call);
    QFETCH(QJsonObject, expected);

    // The start state goes in through the setting, because the setters have the very side effects
    // under test.
    store(QJsonObject{{QStringLiteral("start"), start}});
    XPolicy policy(QStringLiteral("start"));
    QCOMPARE(valuesOf(policy), start);
    // The call "token t private" gives three words, so private only is set. For "token" alone,
    // value(1) yields an empty string where at(1) would be out of range.
    const QStringList words = call.split(QLatin1Char(' '));
    if (words.at(0) == QLatin1String("token"))
        policy.setPrivateToken(words.value(1), words.size() > 2);
    else if (words.at(0) == QLatin1String("encrypted"))
        policy.setEncrypted(words.at(1) == QLatin1String("on"));
    else
        policy.setAllowUnencrypted(words.at(1) == QLatin1String("on"));
    QCOMPARE(valuesOf(policy), expected);
    QCOMPARE(policy.profileName(), QStringLiteral("start"));
    // Setters store nothing.
    QCOMPARE(stored().value(QStringLiteral("start")).toObject(), start);
}

// member is the raw JSON stored under the profile's name, expected what the policy makes of it.
void TestXPolicy::storedValues_data()
{
    QTest::addColumn<QJsonValue>("member");
    QTest::addColumn<QJsonObject>("expected");

    const QString t = QStringLiteral("t");
    QTest::newRow("nothing stored")
        << QJsonValue(QJsonValue::Undefined) << values(true, false, false);
    QTest::newRow("no keys") << QJsonValue(QJsonObject()) << values(true, false, false);
    // A value of the wrong type counts like a missing one.
    QTest::newRow("not an object") << QJsonValue(5) << values(true, false, false);
    // A missing private-only member is derived: true when plain is refused and a token is present.
    // A missing encrypted member is not derived and reads false.
    QTest::newRow("plain refused with a token: private only by default") << QJsonValue(
        QJsonObject{{QStringLiteral("allow-unencrypted"), false},
            {QStringLiteral("private-token"), t}}) << values(false, true, false, t);
    QTest::newRow("plain refused without a token")
        << QJsonValue(QJsonObject{{QStringLiteral("allow-unencrypted"), false}})
        << values(false, false, false);
    QTest::newRow("plain allowed with a token")
        << QJsonValue(QJsonObject{{QStringLiteral("private-token"), t}})
        << values(true, false, false, t);
    // The same token and refusal as in the derived case, but the stored false is kept.
    QTest::newRow("stored private-only wins") << QJsonValue(QJsonObject{
        {QStringLiteral("allow-unencrypted"), false}, {QStringLiteral("private-token"), t},
        {QStringLiteral("allow-private-only"), false}, {QStringLiteral("encrypted"), true}})
                                              << values(false, false, true, t);
}

void TestXPolicy::storedValues()
{
    QFETCH(QJsonValue, member);
    QFETCH(QJsonObject, expected);

    // An undefined member stands for a profile that was never stored, so the setting stays removed
    // as init() left it.
    if (!member.isUndefined())
        store(QJsonObject{{QStringLiteral("p"), member}});
    XPolicy policy(QStringLiteral("p"));
    QCOMPARE(valuesOf(policy), expected);

    // Loading another profile's values keeps the name.
    XPolicy other(QStringLiteral("other"));
    other.loadSetting(QStringLiteral("p"));
    QCOMPARE(valuesOf(other), expected);
    QCOMPARE(other.profileName(), QStringLiteral("other"));
}

// apply() has to merge its own profile into the stored object; writing just its own would lose the
// others.
void TestXPolicy::applyKeepsOtherProfiles()
{
    const QJsonObject kept = values(false, true, true, QStringLiteral("kept-token"));
    store(QJsonObject{{QStringLiteral("kept"), kept}});

    // A setting that does not decipher reads as nothing stored.
    QSettings().setValue(QStringLiteral("PolicyTest/garbage"), QByteArray("garbage"));

    // A distinctive text, so that searching the file and the log for it means something.
    const QString secret = QStringLiteral("Secret-Token-7f3a");
    LogCapture log;
    XPolicy policy(QStringLiteral("mine"));
    policy.setPrivateToken(secret, true);
    QSignalSpy updated(&policy, &XPolicy::updated);
    policy.apply();
    QCOMPARE(updated.count(), 1);

    const QJsonObject object = stored();
    QCOMPARE(object.size(), 2);
    QCOMPARE(object.value(QStringLiteral("kept")).toObject(), kept);
    QCOMPARE(object.value(QStringLiteral("mine")).toObject(), values(false, true, true, secret));

    QSettings settings;
    // Makes sure that pending changes are on disk before the file is read.
    settings.sync();
    const QByteArray file = XS::loadData(settings.fileName());
    // Shows that the right file was read; without it the two checks below would pass on an empty
    // array.
    QVERIFY(file.contains("PolicyTest"));
    QVERIFY(!file.contains(secret.toUtf8()));
    QVERIFY(!file.contains("kept-token"));
    QVERIFY(!log.text().contains(secret));
}

void TestXPolicy::registry()
{
    const QString code = accessCode();
    // Later calls return this same object, so a caller must not delete it.
    XPolicy *first = XPolicy::profile(QStringLiteral("shared"), code);
    QVERIFY(first);
    QCOMPARE(XPolicy::profile(QStringLiteral("shared"), code), first);
    QCOMPARE(first->profileName(), QStringLiteral("shared"));
    QCOMPARE(XPolicy::defaultProfile(code), XPolicy::profile(QStringLiteral("default"), code));

    QVERIFY(!XPolicy::profile(QStringLiteral("shared"), code + u'x'));
    QVERIFY(!XPolicy::profile(QStringLiteral("shared"), code.toUpper() + u'A'));
    QVERIFY(!XPolicy::profile(QStringLiteral("absent"), QString()));
    // The device identifier without the suffix is refused.
    QVERIFY(!XPolicy::defaultProfile(XPlatform::deviceIdentifier(-1)));

    XPolicy *fromWorker = nullptr;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { fromWorker = XPolicy::profile(QStringLiteral("worker"), code); }));
    worker->start();
    QVERIFY(worker->wait(30000));
    QVERIFY(fromWorker);
    // The object was made by a call from the worker, but it must not belong to a thread that ends.
    QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
    QCOMPARE(XPolicy::profile(QStringLiteral("worker"), code), fromWorker);
    // A profile never made through a wrong code.
    QVERIFY(!XPolicy::profile(QStringLiteral("absent"), code + u'x'));
}

void TestXPolicy::setDefaultProfile()
{
    const QString code = accessCode();
    const QJsonObject source = values(false, true, true, QStringLiteral("source-token"));
    store(QJsonObject{{QStringLiteral("source"), source}});

    XPolicy *fallback = XPolicy::defaultProfile(code);
    QVERIFY(fallback);
    // The default profile may still hold values from an earlier case, as init() clears only the
    // setting. Loading a name that is not stored puts it back to the defaults.
    fallback->loadSetting(QStringLiteral("nothing"));
    QSignalSpy updated(fallback, &XPolicy::updated);

    // A wrong code changes nothing and emits nothing.
    XPolicy::setDefaultProfile(QStringLiteral("source"), code + u'x');
    QCOMPARE(updated.count(), 0);
    QCOMPARE(valuesOf(*fallback), values(true, false, false));

    // The values of source are copied into the default profile and stored under its own name,
    // beside the source entry.
    XPolicy::setDefaultProfile(QStringLiteral("source"), code);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(valuesOf(*fallback), source);
    QCOMPARE(fallback->profileName(), QStringLiteral("default"));
    QCOMPARE(stored().value(QStringLiteral("default")).toObject(), source);
    QCOMPARE(stored().value(QStringLiteral("source")).toObject(), source);
}

void TestXPolicy::valuesReadWhileSet()
{
    // The engines read a policy on their own threads while its owner changes it.
    XPolicy policy(QStringLiteral("busy"));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        // The second condition gives at least one read even if the writer finishes before this
        // thread gets going.
        while (!done.load() || reads.load() == 0) {
            // The writer sets one fixed text or empties it, so any other text is a value read
            // halfway through a change.
            const QString token = policy.privateToken();
            if (!token.isEmpty() && token != QLatin1String("token-of-some-length"))
                ++torn;
            policy.allowUnencrypted();
            policy.allowPrivateOnly();
            policy.encrypted();
            ++reads;
        }
    }));
    reader->start();
    for (int i = 0; i < 2000; ++i) {
        // The remainders of 2 and 3 together run through their combinations every six rounds.
        policy.setPrivateToken(QStringLiteral("token-of-some-length"), i % 2 == 0);
        // For a private-only profile this also empties the token, so the string keeps changing
        // under the reader.
        policy.setEncrypted(false);
        policy.setAllowUnencrypted(i % 3 == 0);
    }
    done = true;
    // The reader uses locals of this function by reference, so it has to end before they go.
    QVERIFY(reader->wait(30000));
    QVERIFY(reads.load() > 0);
    QCOMPARE(torn.load(), 0);
}

QTEST_GUILESS_MAIN(TestXPolicy)
#include "tst_xpolicy.moc"

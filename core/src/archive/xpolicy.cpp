/*
 * Keeps named policies in memory and in one enciphered JSON setting that all of them share. A
 * profile is found or made in the registry once the access code matches, reads its member of the
 * stored object on construction, and is changed by setters that keep its values consistent with
 * each other. Saving reads the whole object, replaces one member and writes it back under the
 * storage mutex. That mutex and a policy's own are not held together: loading and saving carry
 * copies from one locked section to the other.
 */
#include "xpolicy.h"
#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xplatform.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QMap>
#include <QThread>

#include <mutex>

namespace {

const QLatin1String allowUnencryptedKey("allow-unencrypted");
const QLatin1String allowPrivateOnlyKey("allow-private-only");
const QLatin1String encryptedKey("encrypted");
const QLatin1String privateTokenKey("private-token");

// std::mutex rather than QMutex: thread sanitizers see its ordering.
struct Storage
{
    // Serialises the read-modify-write of the one setting that all profiles share.
    std::mutex mutex;
    // Kept once it has been decrypted; empty means not available yet, so the next load or save
    // tries again.
    QString constant;
    // Limits the warning to one, however often the key is found missing.
    bool reported = false;
};

Storage &storage()
{
    static Storage instance;
    return instance;
}

QString settingKey()
{
    return XEnvironment::envName() + QLatin1String("/policy");
}

// The password of the stored policies; empty while the XS::Core key is not registered, so that
// nothing is stored under the device identifier alone. Call with the storage mutex held.
QString storagePassword()
{
    Storage &s = storage();
    if (s.constant.isEmpty()) {
        const QByteArray sealed(reinterpret_cast<const char *>(XKeyMaterial::policyPassword),
            qsizetype(sizeof(XKeyMaterial::policyPassword)));
        s.constant = QString::fromUtf8(XS::decryptData(XS::Core, sealed));
        if (s.constant.isEmpty()) {
            if (!s.reported)
                qWarning("[FAIL] policy setting is not available");
            s.reported = true;
            return QString();
        }
    }
    // The device identifier is part of the password, so another identifier gives another password.
    return s.constant + XPlatform::deviceIdentifier(0);
}

QJsonObject storedObject(const QString &password)
{
    return XS::loadSecret(settingKey(), password).toObject();
}

struct Registry
{
    std::mutex mutex;
    QMap<QString, XPolicy *> profiles;
    // qAddPostRoutine() adds an entry on each call; the flag keeps it to one until the routine has
    // run.
    bool cleanupRegistered = false;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Runs while the application object is being destroyed. Pointers handed out by profile() dangle
// from then on. Clearing the flag lets a later application object register the routine again.
void cleanupRegistry()
{
    Registry &r = registry();
    std::lock_guard locker(r.mutex);
    qDeleteAll(r.profiles);
    r.profiles.clear();
    r.cleanupRegistered = false;
}

QString accessCode()
{
    return XPlatform::deviceIdentifier(-1) + QLatin1String(XKeyMaterial::policyAccessSuffix);
}

} // namespace

class XPolicyPrivate
{
public:
    explicit XPolicyPrivate(const QString &profileName) : name(profileName) { }

    const QString name;
    mutable std::mutex mutex; // the values are read from the engines' threads
    QString privateToken;
    bool allowUnencrypted = true;
    bool allowPrivateOnly = false;
    bool encrypted = false;
};

XPolicy::XPolicy(const QString &name) : d(std::make_unique<XPolicyPrivate>(name))
{
    loadSetting(name);
}

XPolicy::~XPolicy() = default;

QString XPolicy::profileName() const
{
    return d->name;
}

QString XPolicy::privateToken() const
{
    std::lock_guard locker(d->mutex);
    return d->privateToken;
}

bool XPolicy::allowUnencrypted() const
{
    std::lock_guard locker(d->mutex);
    return d->allowUnencrypted;
}

bool XPolicy::allowPrivateOnly() const
{
    std::lock_guard locker(d->mutex);
    return d->allowPrivateOnly;
}

bool XPolicy::encrypted() const
{
    std::lock_guard locker(d->mutex);
    return d->encrypted;
}

// The setters keep a chain: allowPrivateOnly implies that plain files are refused, and refusing
// them implies encrypted. Allowing plain files therefore has to clear allowPrivateOnly, while the
// token and encrypted stay.
void XPolicy::setAllowUnencrypted(bool allow)
{
    std::lock_guard locker(d->mutex);
    d->allowUnencrypted = allow;
    if (allow)
        d->allowPrivateOnly = false;
    else
        d->encrypted = true;
}

void XPolicy::setEncrypted(bool encrypted)
{
    std::lock_guard locker(d->mutex);
    d->encrypted = encrypted;
    if (!encrypted) {
        d->allowUnencrypted = true;
        d->allowPrivateOnly = false;
        d->privateToken.clear();
    }
}

void XPolicy::setPrivateToken(const QString &token, bool privateOnly)
{
    std::lock_guard locker(d->mutex);
    d->privateToken = token;
    if (!token.isEmpty()) {
        d->encrypted = true;
        d->allowPrivateOnly = privateOnly;
        // Without privateOnly a former refusal stays: a token set with true and then with false
        // leaves plain files refused.
        if (privateOnly)
            d->allowUnencrypted = false;
    } else {
        // Encrypted is left alone, so a policy that sealed privately goes on with public seals.
        d->allowPrivateOnly = false;
    }
}

void XPolicy::loadSetting(const QString &name)
{
    QJsonObject stored;
    {
        Storage &s = storage();
        std::lock_guard locker(s.mutex);
        const QString password = storagePassword();
        if (!password.isEmpty())
            stored = storedObject(password).value(name).toObject();
    }
    // toBool() gives its argument for a missing member, so a profile that was never stored allows
    // plain files and is not encrypted.
    const bool allowUnencrypted = stored.value(allowUnencryptedKey).toBool(true);
    const bool encrypted = stored.value(encryptedKey).toBool(false);
    const QString token = stored.value(privateTokenKey).toString();
    // When the member is missing it is derived: plain files refused and a token present give true,
    // plain files refused without a token give false.
    const bool allowPrivateOnly
        = stored.value(allowPrivateOnlyKey).toBool(!allowUnencrypted && !token.isEmpty());

    std::lock_guard locker(d->mutex);
    d->allowUnencrypted = allowUnencrypted;
    d->encrypted = encrypted;
    d->privateToken = token;
    d->allowPrivateOnly = allowPrivateOnly;
}

void XPolicy::saveSetting()
{
    QJsonObject values;
    {
        // Copying first keeps readers of this policy from waiting for the storage access below.
        std::lock_guard locker(d->mutex);
        values.insert(allowUnencryptedKey, d->allowUnencrypted);
        values.insert(allowPrivateOnlyKey, d->allowPrivateOnly);
        values.insert(encryptedKey, d->encrypted);
        values.insert(privateTokenKey, d->privateToken);
    }
    Storage &s = storage();
    std::lock_guard locker(s.mutex);
    const QString password = storagePassword();
    if (password.isEmpty())
        return;
    // Read again under the storage lock, so that what other profiles saved in the meantime is
    // kept.
    QJsonObject stored = storedObject(password);
    stored.insert(d->name, values);
    XS::saveSecret(settingKey(), password, stored);
}

void XPolicy::apply()
{
    saveSetting();
    // Follows also when nothing could be stored, since the values in memory hold all the same.
    Q_EMIT updated();
}

XPolicy *XPolicy::profile(const QString &name, const QString &code)
{
    if (code != accessCode())
        return nullptr;
    Registry &r = registry();
    std::lock_guard locker(r.mutex);
    if (!r.cleanupRegistered) {
        qAddPostRoutine(cleanupRegistry);
        r.cleanupRegistered = true;
    }
    // A missing name gets a null entry, which the reference then fills; the lock keeps two threads
    // from making the same profile twice.
    XPolicy *&policy = r.profiles[name];
    if (!policy) {
        policy = new XPolicy(name);
        // An object can be moved only by the thread it lives in, so the creating thread does it
        // here. Without an application object the policy stays where it was made.
        if (QCoreApplication *app = QCoreApplication::instance())
            policy->moveToThread(app->thread());
    }
    return policy;
}

XPolicy *XPolicy::defaultProfile(const QString &code)
{
    return profile(QStringLiteral("default"), code);
}

void XPolicy::setDefaultProfile(const QString &name, const QString &code)
{
    XPolicy *policy = defaultProfile(code);
    if (!policy)
        return;
    // Takes the stored values, so changes to that profile which were not saved have no part in it.
    // The policy's own name stays, so apply() stores them under "default".
    policy->loadSetting(name);
    policy->apply();
}

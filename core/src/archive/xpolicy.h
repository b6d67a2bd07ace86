#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>

#include <memory>

class XPolicyPrivate;

/*
 * A named transfer policy: whether asset catalogues are written sealed, whether plain ones are
 * accepted, whether only private seals are accepted, and the token of private seals.
 *
 * Profiles are handed out by a process-wide registry against an access code (the device
 * identifier followed by the build's access suffix) and live in the main thread until the
 * application object goes. Their values persist enciphered in the setting "<environment
 * name>/policy", one member per profile; without the XS::Core key a policy keeps its defaults and
 * stores nothing.
 *
 * The accessors may be called from any thread while the owner's thread runs the setters: each
 * returns a copy taken under a lock. Setters change the object only; apply() stores and announces.
 */
class TORVEL_EXPORT XPolicy : public QObject
{
    Q_OBJECT

public:
    // Loads the stored values of `name`.
    explicit XPolicy(const QString &name);
    ~XPolicy() override;

    QString profileName() const;
    QString privateToken() const;
    bool allowUnencrypted() const;
    bool allowPrivateOnly() const;
    bool encrypted() const;

    // Allowing clears allowPrivateOnly; refusing sets encrypted.
    void setAllowUnencrypted(bool allow);
    // Switching off allows plain files again, clears allowPrivateOnly and the token.
    void setEncrypted(bool encrypted);
    // A token sets encrypted and allowPrivateOnly = privateOnly (privateOnly also refuses plain
    // files); an empty token clears allowPrivateOnly.
    void setPrivateToken(const QString &token, bool privateOnly);

    // Replaces the four values with those stored for the profile `name`; the profile's own name
    // stays.
    void loadSetting(const QString &name);
    // Stores the four values under this profile's name, keeping the other profiles.
    void saveSetting();
    // saveSetting(), then updated().
    void apply();

    // Any thread. The registry's profile, made when missing; null for a wrong access code.
    static XPolicy *profile(const QString &name, const QString &accessCode);
    static XPolicy *defaultProfile(const QString &accessCode);
    // Loads the stored values of `name` into "default" and applies them there.
    static void setDefaultProfile(const QString &name, const QString &accessCode);

Q_SIGNALS:
    void updated();

private:
    std::unique_ptr<XPolicyPrivate> const d;
};

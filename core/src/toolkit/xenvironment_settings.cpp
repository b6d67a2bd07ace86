#include "xenvironment.h"

#include "xplatform.h"
#include "xqml.h"
#include "xsettingsformat.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace {

// Whether every key reached the sealed file on disk: read back apart from QSettings' cache.
bool isStored(const QString &path, const QStringList &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys.isEmpty();
    QSettings::SettingsMap stored;
    if (!XSettingsFormat::read(file, stored))
        return false;
    return std::all_of(
        keys.cbegin(), keys.cend(), [&stored](const QString &key) { return stored.contains(key); });
}

// Moves the keys of the settings file that earlier versions kept in INI format into the sealed
// store; the old file goes only once the new one holds them all.
void migrateIniSettings(const QString &oldPath)
{
    if (!QFile::exists(oldPath))
        return;
    const QSettings old(oldPath, QSettings::IniFormat);
    const QStringList keys = old.allKeys();
    QSettings settings;
    for (const QString &key : keys)
        settings.setValue(key, XQml::unwrapValue(old.value(key)));
    settings.sync();
    if (settings.status() == QSettings::AccessError || !isStored(settings.fileName(), keys)) {
        qWarning() << "[FAIL] settings not moved, kept:" << oldPath;
        return;
    }
    if (!QFile::remove(oldPath))
        qWarning() << "[FAIL] old settings file can't be removed:" << oldPath;
}

} // namespace

void XEnvironment::initializeSettings()
{
    if (!XPlatform::isSupported(XPlatform::PlatformPersistentStorage))
        return;
    const QSettings::Format format = XSettingsFormat::format();
    if (format == QSettings::InvalidFormat) {
        qWarning("[FAIL] settings format can't be registered");
        return;
    }
    QSettings::setDefaultFormat(format);
    const QString home = homeDirPath();
    QSettings::setPath(format, QSettings::UserScope, home);
    migrateIniSettings(home + QLatin1Char('/') + QCoreApplication::organizationName()
        + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1String(".ini"));
}

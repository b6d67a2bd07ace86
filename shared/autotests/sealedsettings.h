#pragma once

// The settings as the program keeps them: the sealed settings file in the test's fresh home,
// read back from disk.

#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xs.h"
#include "xsettingsformat.h"

#include <QFile>
#include <QSettings>
#include <QVariantMap>

namespace SealedSettings {

// Once per test program, from initTestCase: the program's environment, its core key and the
// sealed format as the default settings format. True when settings now go to a sealed file.
// A program that already made its environment keeps it.
inline bool initialize()
{
    XEnvironment::initialize(
        QStringLiteral("LvActionTest"), QStringLiteral("LvActionTest"), QStringLiteral("1.0.0"));
    XS::setSecurityCode(XS::Core,
        QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::coreKey),
            qsizetype(sizeof(XKeyMaterial::coreKey))));
    XEnvironment::initializeSettings();
    return QSettings().format() == XSettingsFormat::format();
}

inline void clear()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// The keys and values in the file on disk that begin with `prefix`, the prefix cut off; no file
// holds nothing.
inline QVariantMap stored(const QString &prefix)
{
    QFile file(QSettings().fileName());
    QSettings::SettingsMap map;
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly) || !XSettingsFormat::read(file, map))
        return {{QStringLiteral("unreadable"), file.fileName()}};
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().startsWith(prefix))
            out.insert(it.key().mid(prefix.size()), it.value());
    }
    return out;
}

} // namespace SealedSettings

/*
 * Holds the monitors that a feature accepts and reads and writes the feature's own entries in the
 * application's settings. registerSupported filters a list through the virtual isMonitorSupported
 * and hands the result to setSupportedMonitors, which reset uses too, so one place decides whether
 * to signal. The setting methods build their full key with settingKey and open a QSettings for the
 * call alone.
 */
#include "lvmonitorfeatureinterface.h"

#include "lvmonitormodel.h"
#include "xenvironment.h"

#include <QRegularExpression>
#include <QSettings>

class LvMonitorFeatureInterfacePrivate
{
public:
    QList<LvMonitorModel *> supported;
};

namespace {

const QRegularExpression &sectionExpression()
{
    static const QRegularExpression expression(QStringLiteral("^Lv([A-Z].*)$"));
    return expression;
}

} // namespace

LvMonitorFeatureInterface::LvMonitorFeatureInterface(QObject *parent)
    : QObject(parent), d(std::make_unique<LvMonitorFeatureInterfacePrivate>())
{ }

LvMonitorFeatureInterface::~LvMonitorFeatureInterface() = default;

void LvMonitorFeatureInterface::reset()
{
    setSupportedMonitors({});
}

bool LvMonitorFeatureInterface::isMonitorSupported(LvMonitorModel *monitor)
{
    Q_UNUSED(monitor)
    return true;
}

QList<LvMonitorModel *> LvMonitorFeatureInterface::supportedMonitors() const
{
    return d->supported;
}

void LvMonitorFeatureInterface::setSupportedMonitors(const QList<LvMonitorModel *> &monitors)
{
    if (monitors == d->supported)
        return;
    // Stored before the signal, so that a slot reading supportedMonitors() already gets the new
    // list.
    d->supported = monitors;
    Q_EMIT supportedMonitorsChanged();
}

void LvMonitorFeatureInterface::registerSupported(const QList<LvMonitorModel *> &monitors)
{
    // Starts empty at each call: a monitor accepted earlier but absent from the new list drops
    // out, and one listed twice stays twice.
    QList<LvMonitorModel *> supported;
    for (LvMonitorModel *monitor : monitors) {
        if (isMonitorSupported(monitor))
            supported.append(monitor);
    }
    setSupportedMonitors(supported);
}

QString LvMonitorFeatureInterface::settingSection() const
{
    const QString className = QString::fromLatin1(metaObject()->className());
    const QRegularExpressionMatch match = sectionExpression().match(className);
    // A name that fails the pattern is kept whole: "Lvsync" has no capital after the prefix and
    // gives "lvsync".
    QString section = match.hasMatch() ? match.captured(1) : className;
    if (!section.isEmpty())
        section[0] = section.at(0).toLower();
    return section;
}

QString LvMonitorFeatureInterface::settingKey(const QString &key) const
{
    // Both places are filled in one pass, so a "%1" inside the key stays as it is.
    return QStringLiteral("%1/%2").arg(settingSection(), key);
}

QVariant LvMonitorFeatureInterface::setting(const QString &key) const
{
    if (key.isEmpty())
        return {};
    return QSettings().value(settingKey(key));
}

void LvMonitorFeatureInterface::setSetting(const QString &key, const QVariant &value) const
{
    if (key.isEmpty())
        return;
    QSettings settings;
    settings.setValue(settingKey(key), value);
    XEnvironment::saveSettings(settings);
}

void LvMonitorFeatureInterface::removeSetting(const QString &key)
{
    // QSettings ignores a trailing slash, so an empty key would otherwise name the section itself
    // and remove all of its entries.
    if (key.isEmpty())
        return;
    QSettings settings;
    settings.remove(settingKey(key));
    XEnvironment::saveSettings(settings);
}

bool LvMonitorFeatureInterface::hasSetting(const QString &key) const
{
    if (key.isEmpty())
        return false;
    return QSettings().contains(settingKey(key));
}

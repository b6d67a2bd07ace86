/*
 * Reads and sets brightness, scaling and other display settings through the GNOME or KDE helper of
 * the desktop session, or through source functions registered from outside. Brightness works with
 * either helper, scaling with GNOME only; without a monitor or helper these calls change nothing
 * and give 0 or an empty list. A scaling change is made by rescale() inside a callback that edits
 * the whole monitor layout. The sources are process-wide, each behind its own mutex, and are
 * copied under the lock and called after it is released. Current resolution, frequency and native
 * rectangles are fixed empty answers here.
 */
#include "linuxutils.h"
#include "lvgnomedbushelper.h"
#include "lvkdeplasmadbushelper.h"
#include "lvplatform.h"
#include "lvplatform_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Process-wide and not per monitor: once set, it stays set, and later registrations for any
// monitor return early.
std::atomic_bool brightnessNotificationsRegistered{false};

QMutex resolutionsSourceMutex;
LvPlatform::ResolutionsSource resolutionsSource;

QMutex autoBrightnessSourceMutex;
LvPlatform::AutoBrightnessSource autoBrightnessSource;

// An empty optional means that no source is set or that the source has no answer;
// isAutoBrightnessSupported() reads this as unsupported, getAutoBrightnessEnabled() as off.
std::optional<bool> autoBrightnessState(const MonitorInfoPtr &monitor)
{
    LvPlatform::AutoBrightnessSource source;
    {
        QMutexLocker lock(&autoBrightnessSourceMutex);
        // Copied so that the call below runs without the lock: a slow source then blocks nobody,
        // and one that calls the setter cannot deadlock on this non-recursive mutex.
        source = autoBrightnessSource;
    }
    return source ? source(monitor) : std::nullopt;
}

QMutex hiDPISourceMutex;
LvPlatform::HiDPISource hiDPISourceInUse;

// Returns a copy, so the get and set functions that a caller uses come from the same registration
// even if another thread replaces the source meanwhile.
LvPlatform::HiDPISource hiDPISource()
{
    QMutexLocker lock(&hiDPISourceMutex);
    return hiDPISourceInUse;
}

QString connectorOf(const MonitorInfoPtr &monitor)
{
    return monitor ? monitor->osMonitorID() : QString();
}

// The supported scale nearest to the target: the lower one on a tie, the ends beyond the range.
// The scales are ascending.
double nearestScale(double target, const QList<double> &scales)
{
    // First scale not below the target. With 1, 1.25, 1.5 and a target of 1.3 this is 1.5; the
    // distances are 0.2 above and 0.05 below, so 1.25 is chosen. The list must not be empty, which
    // rescale() checks first.
    const auto above = std::lower_bound(scales.cbegin(), scales.cend(), target);
    if (above == scales.cbegin())
        return scales.constFirst();
    if (above == scales.cend())
        return scales.constLast();
    const double below = *(above - 1);
    return *above - target < target - below ? *above : below;
}

// Rescales the connector's logical monitor and moves those right of and below it by the change of
// its size, so the layout keeps its shape.
void rescale(QList<ApplyMonitorsConfig::LogicalMonitor> &layout, const QVariantMap &state,
    const QString &connector, int percent, const QList<double> &scales)
{
    if (scales.isEmpty())
        return;
    const QScreen *screen = LinuxUtils::mapToScreen(connector);
    if (!screen)
        return;
    // When set, one scale has to hold for all logical monitors, so the branch below writes it to
    // each of them and moves none.
    const bool global = state.value(QStringLiteral("global-scale-required")).toBool();
    const double scale = nearestScale(percent * 0.01, scales);
    const QRect geometry = screen->geometry();
    const double ratio = screen->devicePixelRatio();

    const auto holds = [&connector](const ApplyMonitorsConfig::LogicalMonitor &logical) {
        return std::any_of(logical.monitors.cbegin(), logical.monitors.cend(),
            [&connector](const ApplyMonitorsConfig::LogicalMonitor::Info &info) {
                return info.connector == connector;
            });
    };
    // May be the end iterator when no logical monitor holds the connector; the shifts then stay 0
    // and only a global scale is written.
    const auto own = std::find_if(layout.begin(), layout.end(), holds);
    long dx = 0;
    long dy = 0;
    if (own != layout.end() && own->scale > 0) {
        const double old = own->scale;
        // Width times old scale gives the pixel width, and the factor compares the size drawn at
        // the next whole ratio, new against old. For 1920 pixels going from scale 1 at ratio 1 to
        // 1.5, it is 2 / 1.5 - 1 = 0.333, so dx is 640; going to scale 2 it is 2 / 2 - 1 = 0 and
        // nothing moves. The old scale has to be read before it is overwritten below.
        const double factor = std::ceil(scale) / scale - ratio / old;
        dx = std::lround(double(std::lround(geometry.width() * old)) * factor);
        dy = std::lround(double(std::lround(geometry.height() * old)) * factor);
    }

    if (global) {
        for (ApplyMonitorsConfig::LogicalMonitor &logical : layout) {
            if (!logical.monitors.isEmpty())
                logical.scale = scale;
        }
        return;
    }
    if (own != layout.end())
        own->scale = scale;
    for (ApplyMonitorsConfig::LogicalMonitor &logical : layout) {
        if (logical.x > geometry.x())
            logical.x += int(dx);
        if (logical.y > geometry.y())
            logical.y += int(dy);
    }
}

} // namespace

bool LvPlatform::isBuiltInMonitor(const MonitorInfoPtr &monitor)
{
    const QString connector = connectorOf(monitor);
    return connector.contains(QLatin1String("eDP")) || connector.contains(QLatin1String("LVDS"));
}

// Gives a fraction from 0 to 1: GNOME's value is a percentage, so 50 becomes 0.5, and KDE's is
// divided by the daemon's own maximum. A 0 can mean darkest or no answer, which only ok tells
// apart; ok may be null.
double LvPlatform::getMonitorBrightness(const MonitorInfoPtr &monitor, bool *ok)
{
    bool answered = false;
    double brightness = 0;
    if (!monitor) {
        // Nothing asked.
    } else if (LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper()) {
        brightness = gnome->getBrightness(&answered) / 100.0;
    } else if (LvKdePlasmaDBusHelper *kde = LvPlatformPrivate::kdeHelper()) {
        // A daemon without a maximum has no fraction to give.
        bool maximumAnswered = false;
        const int maximum = kde->getBrightnessMax(&maximumAnswered);
        if (maximumAnswered && maximum > 0)
            brightness = double(kde->getBrightness(&answered)) / maximum;
    }
    if (ok)
        *ok = answered;
    return brightness;
}

void LvPlatform::setMonitorBrightness(const MonitorInfoPtr &monitor, double brightness)
{
    // Written as a negated range test so that NaN is rejected too, as every comparison with it is
    // false.
    if (!monitor || !(brightness >= 0 && brightness <= 1))
        return;
    if (LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper()) {
        // Cuts to a whole percentage: 0.555 is sent as 55.
        gnome->setBrightness(int(brightness * 100));
        return;
    }
    if (LvKdePlasmaDBusHelper *kde = LvPlatformPrivate::kdeHelper())
        kde->setBrightness(int(kde->getBrightnessMax() * brightness));
}

void LvPlatform::registerBrightnessChangeNotifications(const MonitorInfoPtr &monitor)
{
    // Only a quick way out; the exchange further down decides which caller subscribes. The flag is
    // claimed after a helper is found, so a call made while there is none does not use up the
    // single registration.
    if (!monitor || brightnessNotificationsRegistered.load())
        return;
    LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper();
    LvKdePlasmaDBusHelper *kde = LvPlatformPrivate::kdeHelper();
    if (!gnome && !kde)
        return;
    // Monitor queues register concurrently: one of them subscribes, once per process.
    if (brightnessNotificationsRegistered.exchange(true))
        return;
    if (gnome)
        gnome->registerBrightnessChangeNotifications();
    else
        kde->registerBrightnessChangeNotifications();
}

// Scale as a percentage, 1.25 giving 125. A result of 0 means there is no monitor or no GNOME
// helper.
int LvPlatform::getMonitorDpiScaling(const MonitorInfoPtr &monitor)
{
    LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper();
    if (!monitor || !gnome)
        return 0;
    return int(gnome->getMonitorScale(monitor->osMonitorID()) * 100);
}

QList<int> LvPlatform::availableMonitorDpiScalings(const MonitorInfoPtr &monitor)
{
    LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper();
    if (!monitor || !gnome)
        return {};
    QList<int> scalings;
    const QList<double> scales = gnome->getSupportedScales(monitor->osMonitorID());
    // Rounds to the nearest step of 25: a scale of 1.7518 gives lround(7.007) * 25 = 175. Setting
    // 175 later finds 1.7518 again, because rescale() takes the supported scale nearest to 1.75.
    for (double scale : scales)
        scalings << int(std::lround(4 * scale) * 25);
    return scalings;
}

void LvPlatform::setMonitorDpiScaling(const MonitorInfoPtr &monitor, int scaling)
{
    LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper();
    if (!monitor || !gnome)
        return;
    const QString connector = monitor->osMonitorID();
    // The scales from the same reading of the state as the layout: one round trip, one serial.
    gnome->applyMonitorsConfig(
        [&](QList<ApplyMonitorsConfig::LogicalMonitor> &layout, QVariantMap &state,
            const QList<GetCurrentState::Monitor> &monitors) {
            // The callback holds connector and scaling by reference, so it must run before
            // applyMonitorsConfig() returns.
            rescale(layout, state, connector, scaling,
                LvGnomeDBusHelper::supportedScales(monitors, state, connector));
        });
}

void LvPlatform::openResolutionSettings(const MonitorInfoPtr &)
{
    LvPlatformPrivate::startDesktopSettings(QStringLiteral("display"),
        QStringLiteral("kcm_kscreen"), "[LvPlatform] open resultion settings not supported yet");
}

QList<QSize> LvPlatform::availableMonitorResolutions(const MonitorInfoPtr &monitor, int refreshRate)
{
    ResolutionsSource source;
    {
        QMutexLocker lock(&resolutionsSourceMutex);
        // Copied under the lock and called outside it, as in autoBrightnessState(). With no source
        // set, the list is empty.
        source = resolutionsSource;
    }
    return source ? source(monitor, refreshRate) : QList<QSize>();
}

void LvPlatform::setAvailableMonitorResolutionsSource(ResolutionsSource source)
{
    QMutexLocker lock(&resolutionsSourceMutex);
    resolutionsSource = std::move(source);
}

QSize LvPlatform::getMonitorResolution(const MonitorInfoPtr &)
{
    return {};
}

bool LvPlatform::setResolution(const MonitorInfoPtr &, const QSize &, int, bool, HidpiMatchMode)
{
    return false;
}

bool LvPlatform::getMonitorHiDPI(const MonitorInfoPtr &monitor)
{
    const HiDPISource source = hiDPISource();
    // Either function of the source may be unset; the getter then answers false and the setter
    // reports that nothing was changed.
    return source.get ? source.get(monitor) : false;
}

bool LvPlatform::setMonitorHiDPI(const MonitorInfoPtr &monitor, bool enable)
{
    const HiDPISource source = hiDPISource();
    return source.set ? source.set(monitor, enable) : false;
}

void LvPlatform::setHiDPISource(HiDPISource source)
{
    QMutexLocker lock(&hiDPISourceMutex);
    hiDPISourceInUse = std::move(source);
}

int LvPlatform::getMonitorFrequency(const MonitorInfoPtr &)
{
    return 0;
}

bool LvPlatform::setMonitorFrequency(const MonitorInfoPtr &, int)
{
    return false;
}

bool LvPlatform::isAutoBrightnessSupported(const MonitorInfoPtr &monitor)
{
    return autoBrightnessState(monitor).has_value();
}

bool LvPlatform::getAutoBrightnessEnabled(const MonitorInfoPtr &monitor)
{
    return autoBrightnessState(monitor).value_or(false);
}

void LvPlatform::setAutoBrightnessEnabled(const MonitorInfoPtr &, bool) { }

void LvPlatform::setAutoBrightnessSource(AutoBrightnessSource source)
{
    QMutexLocker lock(&autoBrightnessSourceMutex);
    autoBrightnessSource = std::move(source);
}

QRect LvPlatform::getNativeScreenRect(const QString &)
{
    return {};
}

QRect LvPlatform::getNativeVirtualDesktopRect()
{
    return {};
}

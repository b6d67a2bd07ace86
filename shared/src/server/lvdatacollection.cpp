/*
 * Turns user actions into analytics events and hands them to TorvelAnalytics. A static table says
 * what each action is called and which extra data it needs; fireCustomEvent() and fireOnOffEvent()
 * collect that data and both end in fire(), which adds the dimensions common to all events. While
 * LvServerLocation is updating, events are queued instead of posted; when it has finished, the
 * service gets the region's token and site id, and the queue is sent in order.
 */
#include "lvdatacollection.h"

#include "lvserverlocation.h"
#include "lvvcpnode.h"
#include "torvelanalytics.h"
#include "xenvironment.h"
#include "xmatomoanalyticsservice.h"
#include "xplatform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QMutex>
#include <QSettings>

#include <algorithm>
#include <functional>

XS_DEFINE_SINGLETON(LvDataCollection)

namespace {

// Tells isTriggeredSourceNeeded() for which event names an action reports what triggered it.
enum Trigger { Never, Always, OnOff, OnOffAddSetting, OnOnly };

// The category is the number that categoryString() turns into text, so 2 stands for "function".
// The flags only answer the is...Needed() questions: fireOnOffEvent() acts on duration, model,
// list and trigger, while the colour mode has to be put into the dimensions by the caller.
struct ActionRule
{
    const char *string;
    int category;
    bool duration;
    bool model;
    bool list;
    Trigger trigger;
    bool colour;
};

// One row per action, in enumerator order; the last row also serves values above the table.
constexpr ActionRule Rules[] = {
    {"app_launch", 0, false, false, false, Never, false},
    {"app_exit", 0, true, false, false, Never, false},
    {"move_mainscreen", 0, false, false, false, Never, false},
    {"detect_monitor", 1, false, false, true, Never, false},
    {"rezozava", 2, true, true, false, Always, true},
    {"desktop_partition", 2, true, true, false, OnOff, true},
    {"auto_pivot", 2, false, true, false, OnOff, true},
    {"print_assist", 2, false, true, false, OnOff, true},
    {"pip_pbp", 2, false, true, false, Always, true},
    {"audio_output", 2, false, true, false, Always, true},
    {"color_mode", 2, false, true, false, Always, true},
    {"source_input", 2, false, true, false, Always, true},
    {"resolution", 2, false, true, false, Never, true},
    {"night_hours_protection", 2, true, true, false, Always, true},
    {"lx_gen2", 2, true, true, false, Always, true},
    {"low_blue_light", 2, true, true, false, Always, true},
    {"ecoprivacy", 2, true, true, false, Always, true},
    {"shortcuts", 2, true, true, false, OnOff, true},
    {"hdr", 2, true, true, false, Always, true},
    {"direct_search", 2, false, true, false, Never, true},
    {"focus", 2, false, true, false, Never, true},
    {"adjust_resolution", 2, false, true, false, Always, true},
    {"focuSync", 2, true, true, false, OnOffAddSetting, true},
    {"function_off", 3, false, true, false, Never, true},
    {"brightness_sw_control", 3, false, true, false, Always, true},
    {"color_weakness", 2, false, true, false, Always, true},
    {"brightness_syncAll", 3, true, false, true, OnOff, false},
    {"app_color_mode", 4, true, true, false, OnOffAddSetting, true},
    {"auto_backup", 5, false, false, false, OnOnly, false},
    {"restore_backup", 5, false, false, false, Never, true},
    {"rename_monitor", 5, false, true, false, Never, true},
    {"daisy_chain", 2, false, true, false, Always, true},
    {"rezozava_plus", 2, false, true, false, Always, true},
    {"icc_profile", 2, false, true, false, Never, true},
    {"icc_profile_sync", 2, false, true, false, Always, true},
    {"brightness", 2, false, true, false, Always, true},
    {"hidpi", 2, false, true, false, Always, true},
    {"volume", 2, false, true, false, Always, true},
    {"audio_mode", 2, false, true, false, Always, true},
    {"lx_plus_gen2", 2, true, true, false, Always, true},
    {"low_blue_light_plus", 2, true, true, false, Always, true},
    {"circadian_mode", 2, false, true, false, Always, true},
    {"function_on", 3, false, true, false, Never, true},
    {"orvelune", 2, true, true, false, Always, true},
    {"orvelune_nonstop", 2, false, true, false, Always, true},
    {"floW", 2, false, true, false, Always, true},
    {"pomodoro_timer", 2, true, true, false, OnOff, true},
    {"power_led_indicator", 4, false, true, false, Always, true},
    {"input_auto_scan", 4, false, true, false, Always, true},
    {"auto_scan_interval", 4, false, true, false, Always, true},
    {"always_on_power_charging", 4, false, true, false, Always, true},
    {"scenario_assistant", 2, false, true, false, Always, true},
    {"", 6, false, false, false, Never, true},
};
// Adding an action without its row, or a row without its action, stops the build. Only the count
// is compared, so a new row must still be put at its enumerator's position.
static_assert(std::size(Rules) == LvDataCollection::ACT_UNKNOWN + 1);

const ActionRule &rule(LvDataCollection::Action action)
{
    // The check on both ends keeps a value cast from an arbitrary number inside the table: -1 gets
    // the last row, with its empty name and category 6.
    const int index = int(action);
    return Rules[index >= 0 && index < int(std::size(Rules)) ? index : std::size(Rules) - 1];
}

// Without an AM/PM part, hh counts 24 hours, so two in the afternoon is 14. The text carries no
// time zone; the dimension it is stored under tells local time from UTC.
const QString DateFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

} // namespace

class LvDataCollectionPrivate
{
public:
    TorvelAnalytics *hub = nullptr;
    XMatomoAnalyticsService *service = nullptr;
    LvServerLocation *region = nullptr;
    // Atomic because fire() reads both flags on whichever thread calls it.
    std::atomic<bool> isActive{false};
    std::atomic<bool> isLoggedIn{false};
    // These texts are filled in by the constructor and then read by fire() before it takes the
    // lock, so they must not change afterwards.
    QString location;
    QString language;
    QString deviceId;
    QString deviceModel;
    QString deviceOs;
    QString appVersion;
    // Guards waiting and pending; a send step runs under it, so that fires from any thread and
    // the region handler keep one order.
    QMutex sendLock;
    bool waiting = false;
    // Events complete with their data, oldest first; only the posting is left to do.
    QList<std::function<void()>> pending;
    // Dates the launch event and is the start of durations counted since launch.
    QDateTime launchTime;
};

LvDataCollection::LvDataCollection(QObject *parent)
    : QObject(parent), d(std::make_unique<LvDataCollectionPrivate>())
{
    static const bool registered = [] {
        qRegisterMetaType<LvCustomDimensions>();
        return true;
    }();
    Q_UNUSED(registered)

    // One identity for all users of the computer: the system-scope "UUID".
    QSettings system(QSettings::defaultFormat(), QSettings::SystemScope,
        QCoreApplication::organizationName(), QCoreApplication::applicationName());
    QSettings user;
    const QString systemId = system.value(QStringLiteral("UUID")).toString();
    // The shared id is only taken over by a user who has none yet; an id already stored for the
    // user stays.
    if (!systemId.isEmpty() && !user.contains(QStringLiteral("Analytics/uuid"))) {
        user.setValue(QStringLiteral("Analytics/uuid"), systemId);
        XEnvironment::saveSettings(user);
    }

    d->hub = TorvelAnalytics::instance();
    d->service = new XMatomoAnalyticsService(this);
    d->service->setRunning(true);
    d->region = LvServerLocation::instance();

    d->launchTime = QDateTime::currentDateTime();
    // The context's language and version are the environment's (no application context here).
    d->appVersion = XEnvironment::versionName();
    d->language = XEnvironment::uiLanguage();
    // Brings in what was stored since the settings were opened, so the id read next may be one
    // written after the step above.
    user.sync();
    d->deviceId = user.value(QStringLiteral("Analytics/uuid")).toString();
    d->deviceModel = XPlatform::deviceModel();
    d->deviceOs = XPlatform::platform();
    d->location = QLocale::territoryToString(QLocale().territory());

    // The other direction: when the computer has no shared id yet, this user's becomes it, and the
    // next user without an id takes it over in the step above.
    if (systemId.isEmpty() && !d->deviceId.isEmpty()) {
        system.setValue(QStringLiteral("UUID"), d->deviceId);
        system.sync();
    }

    connect(d->region, &LvServerLocation::isUpdatingChanged, this, [this] {
        if (d->region->isUpdating())
            setWaiting();
        else
            onServerLocationUpdated();
    });
    // The exit event carries the running time, which fireCustomEvent() adds for this action alone.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        [this] { fireCustomEvent(ACT_APP_EXIT); });
}

LvDataCollection::~LvDataCollection() = default;

LvDataCollection *LvDataCollection::instance()
{
    return XS::singleton<LvDataCollection>();
}

bool LvDataCollection::isActive() const
{
    return d->isActive;
}

void LvDataCollection::setActive(bool active)
{
    if (d->isActive == active)
        return;
    qInfo().noquote() << "[LvDataCollection] set active:" << XS::formatBool(active);
    d->isActive = active;
    Q_EMIT isActiveChanged();
}

bool LvDataCollection::isLoggedIn() const
{
    return d->isLoggedIn;
}

void LvDataCollection::setLoggedIn(bool loggedIn)
{
    if (d->isLoggedIn == loggedIn)
        return;
    qInfo().noquote() << "[LvDataCollection] set loggedIn:" << XS::formatBool(loggedIn);
    d->isLoggedIn = loggedIn;
    Q_EMIT isLoggedInChanged();
}

QDateTime LvDataCollection::launchTime() const
{
    return d->launchTime;
}

int LvDataCollection::eventCategory(Action action)
{
    return rule(action).category;
}

bool LvDataCollection::isDurationNeeded(Action action)
{
    return rule(action).duration;
}

bool LvDataCollection::isMonitorModelNeeded(Action action)
{
    return rule(action).model;
}

bool LvDataCollection::isMonitorListNeeded(Action action)
{
    return rule(action).list;
}

bool LvDataCollection::isColorModeNeeded(Action action)
{
    return rule(action).colour;
}

// The name is compared exactly, in lower case. With the auto_backup row (OnOnly) "on" gives true
// and "off" false; with focuSync (OnOffAddSetting) "add_setting" gives true as well, which it does
// not for plain OnOff rows.
bool LvDataCollection::isTriggeredSourceNeeded(Action action, const QString &name)
{
    const bool on = name == QLatin1String("on");
    const bool onOff = on || name == QLatin1String("off");
    switch (rule(action).trigger) {
    case Always:
        return true;
    case Never:
        return false;
    case OnOff:
        return onOff;
    case OnOffAddSetting:
        return onOff || name == QLatin1String("add_setting");
    case OnOnly:
        return on;
    }
    return false;
}

QString LvDataCollection::actionString(Action action)
{
    return QString::fromLatin1(rule(action).string);
}

QString LvDataCollection::categoryString(Category category)
{
    // The order must follow the Category values. value() gives an empty string for an index
    // outside the list, where operator[] would not be allowed.
    static const QStringList strings{QStringLiteral("app"), QStringLiteral("connection"),
        QStringLiteral("function"), QStringLiteral("setting_preference"),
        QStringLiteral("setting_advanced"), QStringLiteral("setting_about"), QString()};
    return strings.value(int(category));
}

QString LvDataCollection::triggerSourceString(TriggerSource source)
{
    // Listed in the order of the TriggerSource values, which serve as the index.
    static const QStringList strings{QStringLiteral("app_in_use"), QStringLiteral("app_sync"),
        QStringLiteral("app_exit"), QStringLiteral("restore_backup"),
        QStringLiteral("other_function"), QStringLiteral("first_launch")};
    return strings.value(int(source));
}

QString LvDataCollection::customDimensionString(CustomDimension dimension)
{
    const int value = int(dimension);
    // Dimension numbers start at one, so the enumerator 0 becomes "dimension1".
    // CD_EVENT_TIMESTAMP_UTC is the upper bound: a dimension added after it gets an empty key, and
    // fire() leaves it out, until the bound is moved.
    return value >= 0 && value <= CD_EVENT_TIMESTAMP_UTC
        ? QStringLiteral("dimension%1").arg(value + 1)
        : QString();
}

LvDataCollection::LvCustomDimensions LvDataCollection::createCustomDimensions(
    const QStringList &parameters) const
{
    LvCustomDimensions dimensions;
    // All parameters share one dimension: "a" and "b" are sent as "a,b". An empty list adds no
    // dimension at all.
    if (!parameters.isEmpty())
        dimensions.insert(CD_PARAMETER_1, parameters.join(QLatin1Char(',')));
    return dimensions;
}

void LvDataCollection::addMonitorModel(const QString &monitorName, LvCustomDimensions &dimensions)
{
    if (!monitorName.isEmpty())
        dimensions.insert(CD_MONITOR_MODEL, monitorName);
}

void LvDataCollection::addColorMode(const LvVCPNode *node, LvCustomDimensions &dimensions)
{
    if (node)
        dimensions.insert(CD_COLOR_MODE, node->name());
}

void LvDataCollection::addMonitorList(
    const QStringList &monitorNames, LvCustomDimensions &dimensions)
{
    if (monitorNames.isEmpty())
        return;
    QStringList names = monitorNames;
    // Sorting makes the text independent of the order in which monitors were found: "B","A" and
    // "A","B" both give "A,B". Names that occur twice stay twice.
    std::sort(names.begin(), names.end()); // code-unit order
    dimensions.insert(CD_ALL_MONITOR_DETECTED, names.join(QLatin1Char(',')));
}

void LvDataCollection::addTriggerSource(TriggerSource source, LvCustomDimensions &dimensions)
{
    dimensions.insert(CD_TRIGGER_BY, triggerSourceString(source));
}

void LvDataCollection::addEventName(QVariantMap &parameters, const QString &name)
{
    // e_n is Matomo's parameter for the event name, and e_v, set in addDuration(), the one for its
    // numeric value.
    if (!name.isEmpty())
        parameters.insert(QStringLiteral("e_n"), name);
}

void LvDataCollection::addDuration(
    QVariantMap &parameters, const QDateTime &start, bool sinceLaunch) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 seconds = 0;
    // A valid start wins over sinceLaunch; with neither, the duration is 0. Whole seconds are
    // subtracted: a start at 1000 and a present time of 1090 give 90.
    if (start.isValid())
        seconds = now - start.toSecsSinceEpoch();
    else if (sinceLaunch)
        seconds = now - d->launchTime.toSecsSinceEpoch();
    parameters.insert(QStringLiteral("e_v"), seconds);
}

void LvDataCollection::fireCustomEvent(
    Action action, const QString &name, const LvCustomDimensions &cds)
{
    QVariantMap parameters;
    addEventName(parameters, name);
    // The invalid start makes addDuration() count from the launch.
    if (action == ACT_APP_EXIT)
        addDuration(parameters, QDateTime(), true);
    fire(action, parameters, cds);
}

void LvDataCollection::fireOnOffEvent(const QStringList &monitorNames, Action action, bool on,
    const QDateTime &start, TriggerSource source, const LvCustomDimensions &dimensions,
    bool sinceLaunch)
{
    const QString name = on ? QStringLiteral("on") : QStringLiteral("off");
    QVariantMap parameters;
    addEventName(parameters, name);
    // Only switching off ends a period that can be measured. For hdr switched off 60 seconds after
    // start, e_v is 60; switching it on sends no e_v.
    if (!on && isDurationNeeded(action))
        addDuration(parameters, start, sinceLaunch);
    LvCustomDimensions cds = dimensions;
    // An action marked for the list reports every monitor given; one marked for the model reports
    // just the first name, and nothing when there is none.
    if (isMonitorListNeeded(action))
        addMonitorList(monitorNames, cds);
    else if (isMonitorModelNeeded(action) && !monitorNames.isEmpty())
        addMonitorModel(monitorNames.first(), cds);
    if (isTriggeredSourceNeeded(action, name))
        addTriggerSource(source, cds);
    fire(action, parameters, cds);
}

void LvDataCollection::fire(
    Action action, const QVariantMap &parameters, LvCustomDimensions dimensions)
{
    // Checked when the event happens: what is fired while inactive is dropped, not kept for a
    // later activation.
    if (!d->isActive)
        return;
    // The launch event bears the recorded start time, however much later it is fired. The time is
    // fixed here and not on sending, so an event that waits in the queue keeps the moment it
    // happened.
    const QDateTime time = action == ACT_APP_LAUNCH ? d->launchTime : QDateTime::currentDateTime();
    dimensions.insert(CD_EVENT_AT_LOCALTIME, time.toString(DateFormat));
    dimensions.insert(CD_EVENT_TIMESTAMP_UTC, time.toUTC().toString(DateFormat));
    dimensions.insert(CD_LOCATION, d->location);
    dimensions.insert(CD_LANGUAGE, d->language);
    dimensions.insert(
        CD_LOGIN_OR_VISITOR, d->isLoggedIn ? QStringLiteral("login") : QStringLiteral("visitor"));
    dimensions.insert(CD_LAUNCH_DEVICE_ID, d->deviceId);
    dimensions.insert(CD_LAUNCH_DEVICE_MODEL, d->deviceModel);
    dimensions.insert(CD_LAUNCH_DEVICE_OS, d->deviceOs);
    dimensions.insert(CD_APP_VERSION, d->appVersion);

    QVariantMap map = parameters;
    for (auto it = dimensions.cbegin(); it != dimensions.cend(); ++it) {
        // A dimension outside the numbered range has an empty key and is skipped.
        const QString key = customDimensionString(it.key());
        if (!key.isEmpty())
            map.insert(key, it.value());
    }
    const QString category = categoryString(Category(eventCategory(action)));
    const QString event = actionString(action);
    TorvelAnalytics *hub = d->hub;
    // Everything is captured by value, because a queued event runs after this call has returned
    // and possibly on another thread.
    auto send = [hub, action, category, event, map] {
        const char *name = QMetaEnum::fromType<Action>().valueToKey(action);
        qInfo().noquote() << "[LvDataCollection] fire"
                          << (QStringLiteral("LvDataCollection::")
                                 + (name ? QString::fromLatin1(name) : QString::number(action)));
        hub->postEvent(category, event, QString(), map);
    };

    // Held while sending too, so an event fired during the emptying of the queue waits its turn
    // behind the older ones. The mutex is not recursive: nothing that postEvent() calls directly
    // may come back into fire() or setWaiting(), or the thread would wait for itself.
    QMutexLocker locker(&d->sendLock);
    if (d->waiting)
        d->pending.append(std::move(send));
    else
        send();
}

void LvDataCollection::setWaiting()
{
    QMutexLocker locker(&d->sendLock);
    // From here on fire() queues its events, until onServerLocationUpdated() clears the flag.
    d->waiting = true;
}

void LvDataCollection::onServerLocationUpdated()
{
    const QString location = QStringLiteral("server.location");
    // The setting is hexadecimal text of encrypted bytes, hence first the decoding, then the
    // decryption, and only then the conversion to a string. Token and site id are set before the
    // flag is cleared below, so that the waiting events are sent with the new region's values.
    const QByteArray token = XS::decryptData(XS::Core,
        QByteArray::fromHex(
            XEnvironment::varChoice(QStringLiteral("analytics.matomo.token"), location)
                .toByteArray()));
    d->service->setAuthToken(QString::fromUtf8(token));
    d->service->setIdSite(
        XEnvironment::varChoice(QStringLiteral("analytics.matomo.idsite"), location).toString());

    QMutexLocker locker(&d->sendLock);
    // Clearing the flag and sending the queue under one lock keeps a newer event from overtaking
    // the queued ones. The exchange leaves the member empty, so no event is sent again after the
    // next update.
    d->waiting = false;
    const QList<std::function<void()>> pending = std::exchange(d->pending, {});
    for (const auto &send : pending)
        send();
}

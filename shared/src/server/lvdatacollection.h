#pragma once

#include "lvshared_export.h"
#include "lvtriggersource.h"
#include "xsingleton.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class LvDataCollectionPrivate;
class LvVCPNode;
class QDateTime;
class QJSEngine;
class QQmlEngine;

/*
 * Usage analytics of the product: the vocabulary (actions, categories, trigger sources, custom
 * dimensions and the per-action rules) and the process-wide front that completes events with
 * their context and hands them to the analytics hub. Nothing is sent without consent
 * (isActive); while the server region is being decided, sends are held and released, in firing
 * order, once the region's token and site id are set.
 *
 * Lives on the main thread. The vocabulary operations are re-entrant; fire, fireCustomEvent and
 * fireOnOffEvent may be called from any thread; the setters from the main thread.
 */
class LVSHARED_EXPORT LvDataCollection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setLoggedIn NOTIFY isLoggedInChanged)

public:
    enum Action {
        ACT_APP_LAUNCH,
        ACT_APP_EXIT,
        ACT_MOVE_MAINSCREEN,
        ACT_DETECT_MONITOR,
        ACT_REZOZAVA,
        ACT_DESKTOP_PARTITION,
        ACT_AUTO_PIVOT,
        ACT_PRINT_ASSIST,
        ACT_PIP_PBP,
        ACT_AUDIO_OUTPUT,
        ACT_COLOR_MODE,
        ACT_SOURCE_INPUT,
        ACT_RESOLUTION,
        ACT_NIGHT_HOURS_PROTECTION,
        ACT_LX_GEN2,
        ACT_LOW_BLUE_LIGHT,
        ACT_ECOPRIVACY,
        ACT_SHORTCUTS,
        ACT_HDR,
        ACT_DIRECT_SEARCH,
        ACT_FOCUS,
        ACT_ADJUST_RESOLUTION,
        ACT_FOCUSYNC,
        ACT_FUNCTION_OFF,
        ACT_BRIGHTNESS_SW_CONTROL,
        ACT_COLOR_WEAKNESS,
        ACT_BRIGHTNESS_SYNCALL,
        ACT_APP_COLOR_MODE,
        ACT_AUTO_BACKUP,
        ACT_RESTORE_BACKUP,
        ACT_RENAME_MONITOR,
        ACT_DAISY_CHAIN,
        ACT_REZOZAVA_PLUS,
        ACT_ICC_PROFILE,
        ACT_ICC_PROFILE_SYNC,
        ACT_BRIGHTNESS,
        ACT_HIDPI,
        ACT_VOLUME,
        ACT_AUDIO_MODE,
        ACT_LX_PLUS_GEN2,
        ACT_LOW_BLUE_LIGHT_PLUS,
        ACT_CIRCADIAN_MODE,
        ACT_FUNCTION_ON,
        ACT_ORVELUNE,
        ACT_ORVELUNE_NONSTOP,
        ACT_FLOW,
        ACT_POMODORO_TIMER,
        ACT_POWER_LED_INDICATOR,
        ACT_INPUT_AUTO_SCAN,
        ACT_AUTO_SCAN_INTERVAL,
        ACT_ALWAYS_ON_POWER_CHARGING,
        ACT_SCENARIO_ASSISTANT,
        ACT_UNKNOWN,
    };
    Q_ENUM(Action)

    // Used by number.
    enum Category {
        CategoryApp = 0,
        CategoryConnection = 1,
        CategoryFunction = 2,
        CategorySettingPreference = 3,
        CategorySettingAdvanced = 4,
        CategorySettingAbout = 5,
        CategoryNone = 6,
    };

    using TriggerSource = LvTriggerSource::TriggerSource;
    using enum LvTriggerSource::TriggerSource;

    enum CustomDimension {
        CD_EVENT_AT_LOCALTIME,
        CD_LOCATION,
        CD_LANGUAGE,
        CD_LOGIN_OR_VISITOR,
        CD_LAUNCH_DEVICE_ID,
        CD_LAUNCH_DEVICE_MODEL,
        CD_LAUNCH_DEVICE_OS,
        CD_APP_VERSION,
        CD_MONITOR_MODEL,
        CD_ALL_MONITOR_DETECTED,
        CD_PARAMETER_1,
        CD_TRIGGER_BY,
        CD_COLOR_MODE,
        CD_EVENT_TIMESTAMP_UTC,
    };
    Q_ENUM(CustomDimension)

    using LvCustomDimensions = QHash<CustomDimension, QVariant>;

    explicit LvDataCollection(QObject *parent = nullptr);
    ~LvDataCollection() override;

    static LvDataCollection *instance();
    static LvDataCollection *create(QQmlEngine *, QJSEngine *) { return instance(); }

    bool isActive() const;
    void setActive(bool active);
    bool isLoggedIn() const;
    void setLoggedIn(bool loggedIn);

    // Vocabulary (Part of every event): re-entrant, any thread.
    static int eventCategory(Action action);
    static bool isDurationNeeded(Action action);
    static bool isMonitorModelNeeded(Action action);
    static bool isMonitorListNeeded(Action action);
    static bool isColorModeNeeded(Action action);
    static bool isTriggeredSourceNeeded(Action action, const QString &name);
    static QString actionString(Action action);
    static QString categoryString(Category category);
    static QString triggerSourceString(TriggerSource source);
    static QString customDimensionString(CustomDimension dimension);

    Q_INVOKABLE LvDataCollection::LvCustomDimensions createCustomDimensions(
        const QStringList &parameters = QStringList()) const;
    // Monitors by their names in the data (LvMonitorModel::dataCollectionMonitorName); an empty
    // name adds nothing, an empty list neither.
    static void addMonitorModel(const QString &monitorName, LvCustomDimensions &dimensions);
    static void addColorMode(const LvVCPNode *node, LvCustomDimensions &dimensions);
    static void addMonitorList(const QStringList &monitorNames, LvCustomDimensions &dimensions);
    static void addTriggerSource(TriggerSource source, LvCustomDimensions &dimensions);

    // Events.
    Q_INVOKABLE void fireCustomEvent(LvDataCollection::Action action,
        const QString &name = QString(), const LvDataCollection::LvCustomDimensions &cds = {});
    void fireOnOffEvent(const QStringList &monitorNames, Action action, bool on,
        const QDateTime &start, TriggerSource source, const LvCustomDimensions &dimensions,
        bool sinceLaunch);
    static void addEventName(QVariantMap &parameters, const QString &name);
    void addDuration(QVariantMap &parameters, const QDateTime &start, bool sinceLaunch) const;
    void fire(Action action, const QVariantMap &parameters, LvCustomDimensions dimensions);
    // The region was decided: the region's token and site id go to the service, then the held
    // sends run in firing order.
    void onServerLocationUpdated();

    QDateTime launchTime() const;

Q_SIGNALS:
    void isActiveChanged();
    void isLoggedInChanged();

private:
    void setWaiting();

    Q_DISABLE_COPY_MOVE(LvDataCollection)
    std::unique_ptr<LvDataCollectionPrivate> const d;
};

Q_DECLARE_METATYPE(LvDataCollection::LvCustomDimensions)
XS_DECLARE_SINGLETON(LvDataCollection)

#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvplatformnotifications.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class LvVCPNode;

/*
 * A colour mode per desktop application: while the feature is on, each time a listed application
 * becomes the active one, its colour mode is set on the monitor. An unlisted application changes
 * nothing. Switched by the environment's "using.application-mode"; without it the module only
 * keeps its list and switch and never follows the active application.
 *
 * Settings of the monitor, section "ApplicationMode": "state" (the switch) and "record" (a JSON
 * object: application id -> colour mode name).
 *
 * Threads: a main-thread object. The active-application handler and checkHdr run on the main
 * thread; syncAtBeginning, called on the monitor's queue by the initial sync, hands checkHdr to
 * the main thread. The colour-mode write is queued by the model.
 */
class LvApplicationMode : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool appModeEnabled READ appModeEnabled CONSTANT)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap modeMap READ modeMap NOTIFY modeMapChanged)

public:
    explicit LvApplicationMode(LvMonitorModel *model);
    ~LvApplicationMode() override;

    bool appModeEnabled() const { return m_appModeEnabled; }
    bool active() const { return m_enabled && m_state; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool state() const { return m_state; }
    // Logs, stores, signals and reports a change; the held value does nothing.
    void setState(bool state);
    // Application id -> the LvVCPNode* of its colour mode, ordered by id.
    QVariantMap modeMap() const { return m_modeMap; }

    // Adds or overwrites the entry of the application the URL names ("add_setting"). An URL that
    // names no application is refused with a warning.
    Q_INVOKABLE void registerMode(const QUrl &appUrl, LvVCPNode *colorMode);
    // Drops the application's entry ("remove_setting"); an unlisted id changes nothing.
    Q_INVOKABLE void removeMode(const QString &appId);
    // Sets the application's colour mode, adding it when unlisted ("update_setting").
    Q_INVOKABLE void replaceMode(const QString &appId, LvVCPNode *colorMode);

    // The analytics texts of an application: its display name, then its file name (or its id),
    // cut to 45 characters.
    QStringList appToParameters(const QString &appId) const;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Always null; on a first connection it reports the switch and the list.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void fireExitEvent() override;

Q_SIGNALS:
    void activeChanged();
    void enabledChanged();
    void stateChanged();
    void modeMapChanged();

private:
    Q_DISABLE_COPY_MOVE(LvApplicationMode)

    void onActiveAppChanged(AppHandler app);
    // enabled := the monitor has a current colour mode and it is not HDR. Main thread.
    void checkHdr();
    void applyEnabled(bool enabled);
    void updateSettings();
    void fireModeEvent(const QString &event, LvDataCollection::TriggerSource source,
        const QString &appId, const QString &modeName);
    void fireListEvents(LvDataCollection::TriggerSource source);

    bool m_appModeEnabled = false;
    bool m_enabled = true;
    bool m_state = false;
    bool m_stateBeforeLoad = false;
    QVariantMap m_modeMap;
};

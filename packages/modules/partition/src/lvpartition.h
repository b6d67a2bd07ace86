#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvpartitionview.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

/*
 * The desktop partitions of one monitor: on or off, the layout a dragged window snaps into and up
 * to two custom layouts, kept in section "Partition" of the monitor's settings, with four SVG
 * pictures per custom layout in the snapshot folder. Owns the overlay window; the current type is
 * the view's. Talks nothing to the monitor.
 *
 * Main thread, except applyValues, which the model runs on the monitor's queue and which only
 * emits and reports.
 */
class LvPartition : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(LvPartitionView *view READ view CONSTANT)
    Q_PROPERTY(QUrl customImageFolder READ customImageFolder CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(LvPartitionView::PartitionType type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(bool viewInited READ viewInited WRITE setViewInited NOTIFY viewInitedChanged)

public:
    explicit LvPartition(LvMonitorModel *model);
    ~LvPartition() override;

    // The picture file names of a custom type, "%1" standing for its name.
    static const QMap<LvPartitionView::SnapshotType, QString> SNAPSHOT_TYPES;

    // Null in a tool application without a GUI.
    LvPartitionView *view() const { return m_view; }
    QUrl customImageFolder() const { return m_customImageFolder; }
    bool state() const { return m_state.value(); }
    void setState(bool on);
    LvPartitionView::PartitionType type() const;
    void setType(LvPartitionView::PartitionType type);
    bool viewInited() const { return m_viewInited; }
    void setViewInited(bool inited);

    // The setting key and picture name of a custom type; empty for the others.
    static QString partitionTypeName(LvPartitionView::PartitionType type);
    // The local path of one picture of the type in the snapshot folder.
    QString snapshotPath(
        LvPartitionView::PartitionType type, LvPartitionView::SnapshotType snapshot) const;
    // Draws the pictures of the type that are missing on disk.
    void checkSnapshots(LvPartitionView::PartitionType type);

    void updateCustomPartition(LvPartitionView::PartitionType type, const QStringList &strings);
    void removeCustomPartition(LvPartitionView::PartitionType type);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Reports the first connection; never a batch.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    void fireExitEvent() override;
    // The analytics name of the current type.
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void typeChanged();
    void viewInitedChanged();

private:
    Q_DISABLE_COPY_MOVE(LvPartition)

    void reportState(LvDataCollection::TriggerSource source);
    // The type straight to the view: no log, no setting, no signal, no event.
    void setViewType(LvPartitionView::PartitionType type);

    LvPartitionView *m_view = nullptr;
    QUrl m_customImageFolder;
    // Without a view.
    LvPartitionView::PartitionType m_type = LvPartitionView::PartitionTypeHorizontal_1_1;
    // Read on the monitor's queue by the periodic pass and applyValues.
    LvModuleValue<bool> m_state{false};
    bool m_viewInited = false;
    LvModuleValue<bool> m_stateBeforeLoad{false};
};

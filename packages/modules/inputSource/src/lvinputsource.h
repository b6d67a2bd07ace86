#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QKeyEvent;

/*
 * The monitor's main input (VCP 0x60): the inputs its schema extension switches on, the one
 * shown, kept as setting "source" of section "InputSource", re-read every periodic sync, one
 * shortcut per known input. Also the process-wide table between input names and their codes.
 *
 * Threads: the setter, readSchemaExt, loadSettings and the shortcut handlers run on the main
 * thread; the write, the sync task and applyValues on the monitor's queue, which emits there. The
 * current input is kept on the queue and read anywhere: an LvModuleValue. The input list is set
 * during set-up only. The table and its lookups may be used from any thread.
 */
class LvInputSource : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(QStringList inputSourceList READ inputSourceList CONSTANT)
    Q_PROPERTY(QString currentMainInputSource READ currentMainInputSource WRITE
            setCurrentMainInputSource NOTIFY currentMainInputSourceChanged)

public:
    explicit LvInputSource(LvMonitorModel *model);
    ~LvInputSource() override;

    // Every input name with its VCP 0x60 code, in the table's order; three pairs share a code.
    static const QList<QPair<QString, int>> &inputSourceMap();
    // The name's code; 0 for a name the table lacks.
    static int getSourceVCP(const QString &name);
    // The first name of this monitor's list whose code is `code` (a listed name the table lacks
    // counts as 0); empty when none is.
    QString getSourceFromVCPCode(int code) const;

    QStringList inputSourceList() const { return m_inputSourceList; }
    QString currentMainInputSource() const { return m_currentMainInputSource.value(); }

    // Writes the name's code to the monitor at once, on the calling thread.
    bool setMainInputSource(const QString &name);
    // Reads the monitor's input into `name`; false (and `name` of no use) when the read fails.
    bool getMainInputSource(QString &name);
    // Main thread: queues "setCurrentMainInputSource" unless `name` is the input last asked
    // for. A write the monitor refuses keeps the old input and its setting and signals it.
    void setCurrentMainInputSource(const QString &name);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // The batch "LvInputSource" with the read of the monitor's input.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    // One action per input of the list that has a shortcut, in a fixed order.
    void registerShortcutActions() override;

Q_SIGNALS:
    void currentMainInputSourceChanged();

private:
    Q_DISABLE_COPY_MOVE(LvInputSource)

    // Queue thread.
    void syncInputSource();

    QStringList m_inputSourceList;
    LvModuleValue<QString> m_currentMainInputSource;
};

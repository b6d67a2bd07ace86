#pragma once

#include <QList>
#include <QObject>
#include <QString>

class LvMonitorModel;
class TorvelContext;

/*
 * The monitor models handed to QML and the current one among them, with the serial number of the
 * last supported monitor chosen ("LastModel"), which picks the current monitor again after a
 * rebuild or the next start. The application context owns it, builds the models from its
 * enumeration and forwards its QML interface to it.
 *
 * Main thread.
 */
class LvMonitorList : public QObject
{
    Q_OBJECT

public:
    // `settings` keeps the last serial number.
    explicit LvMonitorList(TorvelContext *settings, QObject *parent = nullptr);
    ~LvMonitorList() override;

    // Reads the stored serial number; no signal.
    void readSettings();

    QList<LvMonitorModel *> monitorList() const;
    // Takes the models; the ones of the previous list are deleted later. Signals only on a
    // change.
    void setMonitorList(const QList<LvMonitorModel *> &monitorList);
    LvMonitorModel *currentMonitorModel() const;
    // Moves the current mark from the old model to `model` and signals, only on a change. A
    // supported model's serial number is stored; none stores an empty one.
    void setCurrentMonitorModel(LvMonitorModel *model);
    QString lastModelSerialNumber() const;
    // Stored only on a change.
    void setLastModelSerialNumber(const QString &serialNumber);

    // The model to make current: the one with the stored serial number, else the first supported
    // one, else the first; null for no models.
    LvMonitorModel *chooseCurrent(const QList<LvMonitorModel *> &models) const;
    // Numbers the models that share a model name, and among them those that also share a serial
    // number, in the list's order; a model alone of its name keeps its indexes.
    static void indexSameModels(const QList<LvMonitorModel *> &models);

Q_SIGNALS:
    void monitorListChanged();
    void currentMonitorModelChanged();

private:
    Q_DISABLE_COPY_MOVE(LvMonitorList)

    TorvelContext *const m_settings;
    QList<LvMonitorModel *> m_monitorList;
    LvMonitorModel *m_currentMonitorModel = nullptr;
    QString m_lastModelSerial;
};

/*
 * Holds the monitor models and the current one, and remembers a serial number through the settings
 * object so that the choice survives a rebuild of the list. chooseCurrent only proposes a model;
 * setCurrentMonitorModel makes the change and stores the serial number. readSettings has to come
 * before the first chooseCurrent, or the stored number plays no part in it.
 */
#include "lvmonitorlist.h"

#include "lvmonitormodel.h"
#include "torvelcontext.h"

#include <QDebug>

namespace {

const QString LastModelKey = QStringLiteral("LastModel");

} // namespace

LvMonitorList::LvMonitorList(TorvelContext *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{ }

LvMonitorList::~LvMonitorList() = default;

void LvMonitorList::readSettings()
{
    m_lastModelSerial = m_settings->setting(LastModelKey).toString();
}

QList<LvMonitorModel *> LvMonitorList::monitorList() const
{
    return m_monitorList;
}

void LvMonitorList::setMonitorList(const QList<LvMonitorModel *> &monitorList)
{
    if (monitorList == m_monitorList)
        return;
    qDebug() << "[LvContext] setMonitorList:" << monitorList;
    // Every old model is scheduled for deletion, even one that is also in the new list, so callers
    // pass newly built models. The current pointer is not touched: setCurrentMonitorModel must
    // follow before the event loop deletes the old model, which it still unmarks.
    for (LvMonitorModel *model : std::as_const(m_monitorList))
        model->deleteLater();
    m_monitorList = monitorList;
    Q_EMIT monitorListChanged();
}

LvMonitorModel *LvMonitorList::currentMonitorModel() const
{
    return m_currentMonitorModel;
}

void LvMonitorList::setCurrentMonitorModel(LvMonitorModel *model)
{
    if (model == m_currentMonitorModel)
        return;
    LvMonitorModel *old = m_currentMonitorModel;
    if (model) {
        qDebug().noquote() << "[LvContext] setCurrentMonitorModel:" << model->modelName();
        model->setCurrentModel(true);
        if (old)
            old->setCurrentModel(false);
        m_currentMonitorModel = model;
        Q_EMIT currentMonitorModelChanged();
        // An unsupported model leaves the stored number alone, so the last supported monitor can
        // still be found later.
        if (model->isModelSupported())
            setLastModelSerialNumber(model->serialNumber());
    } else {
        // `old` cannot be null here: `model` is null and differs from the current one.
        old->setCurrentModel(false);
        m_currentMonitorModel = nullptr;
        Q_EMIT currentMonitorModelChanged();
        setLastModelSerialNumber(QString());
    }
}

QString LvMonitorList::lastModelSerialNumber() const
{
    return m_lastModelSerial;
}

void LvMonitorList::setLastModelSerialNumber(const QString &serialNumber)
{
    if (serialNumber == m_lastModelSerial)
        return;
    m_lastModelSerial = serialNumber;
    m_settings->setSetting(LastModelKey, serialNumber);
}

LvMonitorModel *LvMonitorList::chooseCurrent(const QList<LvMonitorModel *> &models) const
{
    // An empty number means no choice is stored; without this check it would match a model that
    // has no serial number.
    if (!m_lastModelSerial.isEmpty()) {
        for (LvMonitorModel *model : models) {
            if (model->serialNumber() == m_lastModelSerial)
                return model;
        }
    }
    for (LvMonitorModel *model : models) {
        if (model->isModelSupported())
            return model;
    }
    return models.isEmpty() ? nullptr : models.first();
}

// Example: for A/s1, A/s1, A/s2 and B/s1 the A models get name indexes 0, 1 and 2, the first two
// also get serial indexes 0 and 1, and B is skipped. The position is found by pointer, so models
// with equal names and serials still get different numbers.
void LvMonitorList::indexSameModels(const QList<LvMonitorModel *> &models)
{
    for (LvMonitorModel *model : models) {
        QList<LvMonitorModel *> sameName;
        for (LvMonitorModel *other : models) {
            if (other->modelName() == model->modelName())
                sameName.append(other);
        }
        if (sameName.size() < 2)
            continue;
        model->setIndexInSameNameModels(int(sameName.indexOf(model)));
        QList<LvMonitorModel *> sameSerial;
        for (LvMonitorModel *other : std::as_const(sameName)) {
            if (other->serialNumber() == model->serialNumber())
                sameSerial.append(other);
        }
        if (sameSerial.size() >= 2)
            model->setIndexInSameSerialNumberModels(int(sameSerial.indexOf(model)));
    }
}

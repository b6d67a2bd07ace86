/*
 * Holds two yes-or-no answers for the context: both setters ignore an unchanged value and signal a
 * change, but only the data-collection one writes it to the settings, so the licence answer starts
 * as false until someone sets it.
 */
#include "lvconsent.h"

#include "torvelcontext.h"

#include <QString>

namespace {

const QString DataCollectionKey = QStringLiteral("dataCollectionAgreed");

} // namespace

LvConsent::LvConsent(TorvelContext *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{ }

LvConsent::~LvConsent() = default;

void LvConsent::readSettings()
{
    m_dataCollectionAgreed
        = m_settings->setting(DataCollectionKey, m_dataCollectionAgreed).toBool();
}

bool LvConsent::eulaAgreed() const
{
    return m_eulaAgreed;
}

void LvConsent::setEulaAgreed(bool agreed)
{
    if (agreed == m_eulaAgreed)
        return;
    qDebug("[LvContext] setEulaAgreed: %s", agreed ? "true" : "false");
    m_eulaAgreed = agreed;
    Q_EMIT eulaAgreedChanged();
}

bool LvConsent::dataCollectionAgreed() const
{
    return m_dataCollectionAgreed;
}

void LvConsent::setDataCollectionAgreed(bool agreed)
{
    if (agreed == m_dataCollectionAgreed)
        return;
    qDebug("[LvContext] setDataCollectionAgreed: %s", agreed ? "true" : "false");
    m_dataCollectionAgreed = agreed;
    // Stored before the signal, so a listener that reads the setting finds the new answer.
    m_settings->setSetting(DataCollectionKey, agreed);
    Q_EMIT dataCollectionAgreedChanged();
}

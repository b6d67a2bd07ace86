/*
 * Holds the on/off state that key-driven features share and reacts to no key by itself.
 */
#include "lvikeyboardinterface.h"

#include <QDebug>

class LvIKeyboardInterfacePrivate
{
public:
    bool state = true;
};

LvIKeyboardInterface::LvIKeyboardInterface(QObject *parent)
    : LvMonitorFeatureInterface(parent), d(std::make_unique<LvIKeyboardInterfacePrivate>())
{ }

LvIKeyboardInterface::~LvIKeyboardInterface() = default;

QSet<int> LvIKeyboardInterface::acceptedKeys() const
{
    return {};
}

bool LvIKeyboardInterface::state() const
{
    return d->state;
}

void LvIKeyboardInterface::setState(bool state)
{
    if (state == d->state)
        return;
    qInfo().noquote()
        << QStringLiteral("[%1] setState:").arg(QString::fromLatin1(metaObject()->className()))
        << state;
    // The member changes before the signal, so a slot that reads state() gets the new value; the
    // equality test above ends loops between bound setters.
    d->state = state;
    setSetting(QStringLiteral("state"), state);
    Q_EMIT stateChanged();
}

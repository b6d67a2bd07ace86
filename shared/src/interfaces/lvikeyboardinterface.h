#pragma once

#include "lvmonitorfeatureinterface.h"

#include <QSet>

#include <memory>

class LvIKeyboardInterfacePrivate;
class QKeyEvent;

/*
 * The base of a feature driven by keyboard keys for every supported monitor (brightness and
 * volume keys). It is on at construction; concrete features read their stored "state" themselves.
 * A setState that changes the state stores it as the feature setting "state".
 *
 * Threads: main thread only.
 */
class LVSHARED_EXPORT LvIKeyboardInterface : public LvMonitorFeatureInterface
{
    Q_OBJECT
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit LvIKeyboardInterface(QObject *parent = nullptr);
    ~LvIKeyboardInterface() override;

    // One key press: acts on the supported monitors and says whether the key was used. False at
    // once while off and for keys outside acceptedKeys.
    virtual bool handleKeyEvent(const QKeyEvent &event) = 0;
    // The Qt key codes the feature reacts to; the base reacts to none.
    virtual QSet<int> acceptedKeys() const;

    bool state() const;
    void setState(bool state);

Q_SIGNALS:
    void stateChanged();
    // The monitors a key press acted on.
    void triggered(const QList<LvMonitorModel *> &monitors);

private:
    Q_DISABLE_COPY_MOVE(LvIKeyboardInterface)

    std::unique_ptr<LvIKeyboardInterfacePrivate> const d;
};

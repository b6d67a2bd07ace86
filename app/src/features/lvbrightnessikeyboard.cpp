/*
 * Turns a brightness key press into one step on the picture module of each external monitor that
 * shares the mouse pointer's screen. The constructor restores the stored options and
 * acceptedKeys() derives the key set from them. handleKeyEvent() filters by that set, picks its
 * targets from supportedMonitors(), maps alternate keys, asks the module for the step size and
 * applies it.
 */
#include "lvbrightnessikeyboard.h"

#include "lvbrightness.h"
#include "lvmonitormodel.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyCombination>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>

namespace {

LvBrightness *brightnessModule(LvMonitorModel *monitor)
{
    // Read through the property system, so a monitor without such a property yields null, which
    // the callers test for.
    return monitor->property("brightness").value<LvBrightness *>();
}

} // namespace

LvBrightnessIKeyboard::LvBrightnessIKeyboard(QObject *parent) : LvIKeyboardInterface(parent)
{
    const auto state = QStringLiteral("state");
    // Without a stored value the defaults stay: the base class's state, and true for the alternate
    // keys.
    if (hasSetting(state))
        setState(setting(state).toBool());
    const auto alternate = QStringLiteral("acceptAlternateKeys");
    if (hasSetting(alternate))
        m_acceptAlternateKeys = setting(alternate).toBool();
    m_alternateKeys
        = {{Qt::Key_F14, Qt::Key_MonBrightnessDown}, {Qt::Key_F15, Qt::Key_MonBrightnessUp}};
}

LvBrightnessIKeyboard::~LvBrightnessIKeyboard() = default;

bool LvBrightnessIKeyboard::isMonitorSupported(LvMonitorModel *monitor)
{
    if (!monitor || !(monitor->isModelSupported() || monitor->isModelBuiltIn()))
        return false;
    return brightnessModule(monitor) != nullptr;
}

QSet<int> LvBrightnessIKeyboard::acceptedKeys() const
{
    QSet<int> keys{Qt::Key_MonBrightnessDown, Qt::Key_MonBrightnessUp};
    if (m_acceptAlternateKeys) {
        for (auto it = m_alternateKeys.cbegin(); it != m_alternateKeys.cend(); ++it)
            keys.insert(it.key());
    }
    return keys;
}

bool LvBrightnessIKeyboard::acceptAlternateKeys() const
{
    return m_acceptAlternateKeys;
}

void LvBrightnessIKeyboard::setAcceptAlternateKeys(bool accept)
{
    // An unchanged value neither rewrites the setting nor emits the signal.
    if (accept == m_acceptAlternateKeys)
        return;
    qInfo() << "[LvBrightnessIKeyboard] setAcceptAlternateKeys:" << accept;
    m_acceptAlternateKeys = accept;
    setSetting(QStringLiteral("acceptAlternateKeys"), accept);
    Q_EMIT acceptAlternateKeysChanged();
}

bool LvBrightnessIKeyboard::handleKeyEvent(const QKeyEvent &event)
{
    if (!state() || !acceptedKeys().contains(event.key()))
        return false;

    // Looked up on each press, so the targets follow the pointer from screen to screen.
    const QScreen *pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    QList<LvMonitorModel *> targets;
    const QList<LvMonitorModel *> supported = supportedMonitors();
    for (LvMonitorModel *monitor : supported) {
        // A monitor whose screen is gone is on no screen.
        if (monitor->screen() == pointerScreen)
            targets.append(monitor);
    }
    if (targets.isEmpty())
        return false;

    bool builtInTarget = false;
    bool moduleFound = false;
    QList<LvMonitorModel *> acted;
    for (LvMonitorModel *monitor : std::as_const(targets)) {
        if (monitor->isModelBuiltIn()) {
            // The desktop changes a built-in panel's brightness itself.
            builtInTarget = true;
            continue;
        }
        LvBrightness *brightness = brightnessModule(monitor);
        if (!brightness)
            continue;
        moduleFound = true;
        int key = event.key();
        // From here on F14 and F15 are handled like the real brightness keys, for the step lookup
        // as well as for the direction.
        if (m_acceptAlternateKeys && m_alternateKeys.contains(key))
            key = m_alternateKeys.value(key);
        // The modifiers are part of the lookup text, so the module can give Shift plus a
        // brightness key another step than the key alone.
        const QKeyCombination combination(event.modifiers(), Qt::Key(key));
        const double step = brightness->getStep(QKeySequence(combination).toString());
        if (key == Qt::Key_MonBrightnessDown) {
            qInfo().noquote() << "[LvBrightnessIKeyboard] decrease brightness:"
                              << monitor->modelName();
            brightness->decreaseBrightness(step);
            acted.append(monitor);
        } else if (key == Qt::Key_MonBrightnessUp) {
            qInfo().noquote() << "[LvBrightnessIKeyboard] increase brightness:"
                              << monitor->modelName();
            brightness->increaseBrightness(step);
            acted.append(monitor);
        }
    }

    // One built-in target makes the answer false and suppresses triggered(), even though external
    // monitors on the same screen have already been stepped.
    const bool used = moduleFound && !builtInTarget;
    if (used)
        Q_EMIT triggered(acted);
    return used;
}

#pragma once

#include "monitorglobal_p.h"
#include "vcpdevice.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// One simulated monitor, read from an entry of a sim file. It answers like a DDC/CI monitor:
// 0xDF (VCP version) only with DDC/CI; 0xC2 = i selects character i of the panel name, which a
// read of 0xC2 gives (0 past the end); 0xC9 is the firmware (first << 8 | second); 0xDC =
// (SH << 8) | code selects a colour mode and its bank of per-mode codes; 0x08 = 1 resets that
// bank; 0x04 = 1 resets everything and clears the locks; 0x99 = (band << 8) | 0xFF selects a band
// whose stored code the next read gives in the low byte only, (band << 8) | code stores one.
//
// Ambient light: while the monitor's light function is on (0xE2 or 0x81 held and not 0) it sets
// its own brightness 0x10 from its light sensor: when the function comes on and whenever the
// sensor's value changes. The sensor is not on the bus; the room changes it (setValue with
// LightSensor) or the sim file's script, whose (ms, brightness) points play on the channel's
// timeline, so at the sim's time scale (with scale 0, as the bus traffic advances it).
//
// The device side is called by the channel; the outside side (the monitor's own buttons, the
// cable) by tests and tools. Both may come from any thread.
//
// Sub-windows of the multi-picture layouts: with 0x7E listed the monitor keeps one source per
// sub-window 512, 1024 and 2048 (from "windowSources": { "1024": 15 }, else 0x7E's value); 0x7E
// reads and writes the sub-window that 0xA5 holds, sub-window 512 while 0xA5 holds another value
// or is not listed. 0x7F = 1 swaps the main input 0x60 with the source of sub-window 512. 0xAA
// is the orientation sensor: the bus reads it and its writes fail; setValue turns the monitor.
//
// Tests may hang a hook on a code: it runs on the channel's thread after each read or write of
// that code over the bus, outside the monitor's lock, so it may call back into the monitor.
class MONITOR_AUTOTEST_EXPORT SimMonitor : public VcpDevice
{
public:
    // Not a VCP code (beyond one byte, so no transaction reaches it): the ambient-light sensor's
    // value, the brightness it asks for, for setValue and value.
    static constexpr int LightSensor = 0x100;

    // Null and `error` set ("vcp: bad code \"0xZZ\"") when the entry is not valid.
    static std::shared_ptr<SimMonitor> fromJson(const QJsonObject &entry, QString *error);

    QString connector() const { return m_connector; }
    QString model() const { return m_model; }
    QString serial() const { return m_serial; }
    bool hasDdc() const { return m_ddc; }
    // "auto" or empty: the screen named like the connector.
    QString screen() const { return m_screen; }
    double refreshHz() const { return m_refreshHz; }

    bool beginRead(int code) override;
    bool readVcp(int code, int *current, int *maximum) override;
    bool writeVcp(int code, int value) override;
    bool readState(State state, int *value) override;
    bool writeState(State state, int value) override;

    // The monitor's own buttons change a value (banked codes in the current colour mode); with
    // LightSensor the room's light changes.
    void setValue(int code, int value);
    // The current value of a code as the monitor holds it; -1 when it has none.
    int value(int code) const;
    void setState(State state, int value);
    // Codes the monitor only reports (0xAA): a write over the bus fails, setValue changes them.
    static bool isSensor(int code);
    // Unplugged: not enumerated, and every transaction fails.
    void setPlugged(bool plugged);
    bool isPlugged() const;
    void setUnresponsive(bool unresponsive);
    // The next `count` reads (or writes) of `code` fail, then it answers again.
    void failNext(int code, bool write, int count);
    // The timeline (ms) the light sensor's script plays on; without one the script stays still.
    void setClock(std::function<qint64()> nowMs);
    // `hook(write, value, ok)` after every bus read or write of `code`: the value read or written
    // and whether the transaction succeeded. An empty function removes it. Any thread.
    using AccessHook = std::function<void(bool write, int value, bool ok)>;
    void setAccessHook(int code, AccessHook hook);
    // `observer()` after every bus write that the monitor took, of any code, outside the lock.
    void setWriteObserver(std::function<void()> observer);

private:
    struct Value
    {
        int current = 0;
        int maximum = 0;
    };

    bool parseWindowSources(const QJsonObject &entry, QString *error);
    // The source of the sub-window 0xA5 selects; null without 0x7E.
    Value *windowSource();
    // Stored like any code; 1 also swaps the main input with sub-window 512's source.
    bool writeSwap(int value);

    bool failsNow(int code, bool write);
    // The transaction itself, under the lock.
    bool readLocked(int code, int *current, int *maximum);
    bool writeLocked(int code, int value);
    // The hook of `code`, taken under the lock; empty when none.
    AccessHook hookOf(int code) const;
    Value *slot(int code);
    void resetAll();
    bool lightFunctionOn();
    // Brightness from the sensor while the light function is on.
    void followLight();
    // Takes the script's points that are due.
    void playLightScript();
    // After a change of 0xE2 or 0x81: switching on brings the brightness to the sensor's.
    void lightFunctionChanged(bool wasOn);

    QString m_connector;
    QString m_model;
    QString m_serial;
    bool m_ddc = true;
    QString m_screen;
    double m_refreshHz = 60.0;
    QByteArray m_panelName;
    int m_firmware = 0;
    bool m_hdrCapable = false;

    // Factory state, restored by a reset.
    QHash<int, Value> m_factory;
    int m_factoryColorMode = 0;
    // Sub-window (512, 1024, 2048) -> its source.
    QHash<int, Value> m_factoryWindowSources;
    bool m_factoryHdr = false;
    QHash<int, int> m_factoryEq;
    QSet<int> m_perMode;

    // The light sensor's script: (ms, brightness), in time order.
    QList<QPair<qint64, int>> m_lightScript;
    std::function<qint64()> m_clockMs;
    QHash<int, AccessHook> m_hooks;
    std::function<void()> m_writeObserver;

    // Faults.
    bool m_failAllReads = false;
    bool m_failAllWrites = false;
    QSet<int> m_failRead;
    QSet<int> m_failWrite;
    int m_failEvery = 0;
    // Code -> failures still to come, reads and writes apart.
    QHash<int, int> m_failNextRead;
    QHash<int, int> m_failNextWrite;

    mutable QMutex m_mutex;
    QHash<int, Value> m_values;
    // Colour mode (0xDC value) -> its bank of per-mode codes.
    QHash<int, QHash<int, Value>> m_banks;
    int m_colorMode = 0;
    QHash<int, int> m_eq;
    int m_eqBand = -1;
    QHash<int, Value> m_windowSources;
    int m_panelIndex = 0;
    QHash<int, int> m_states;
    bool m_plugged = true;
    bool m_unresponsive = false;
    qint64 m_transactions = 0;
    int m_lightSensor = 0;
    qsizetype m_lightScriptNext = 0;
};

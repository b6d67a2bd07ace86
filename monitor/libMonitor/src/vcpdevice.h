#pragma once

#include <QtGlobal>

// What a back end gives for one monitor: it moves the bytes of one transaction and nothing more.
// Pacing, serialisation and interrupts are the channel's (VcpChannel), which calls these with
// the bus held, from whichever thread holds it.
class VcpDevice
{
public:
    // Monitor states without a standard VCP code. A real DDC/CI monitor cannot answer them.
    enum class State {
        HdrCapable,
        Hdr,
        OsdLock,
        ErpLot5Lock,
        CelLock,
    };

    virtual ~VcpDevice() = default;

    // A Get VCP Feature in two steps: the request, then (after the channel's read delay) the
    // reply with the current value and maximum of the code. False: no valid answer.
    virtual bool beginRead(int code)
    {
        Q_UNUSED(code);
        return true;
    }
    virtual bool readVcp(int code, int *current, int *maximum) = 0;
    // One Set VCP Feature. False: the bytes did not reach the monitor.
    virtual bool writeVcp(int code, int value) = 0;

    // How often the channel may try a read or a write; between tries it keeps its pacing.
    virtual int readTries() const { return 1; }
    virtual int writeTries() const { return 1; }
    // After a failed readVcp: whether another try may succeed (a busy monitor, a garbled reply),
    // unlike a definite answer such as "unsupported code".
    virtual bool shouldRetry() const { return false; }

    virtual bool readState(State state, int *value)
    {
        Q_UNUSED(state);
        Q_UNUSED(value);
        return false;
    }
    virtual bool writeState(State state, int value)
    {
        Q_UNUSED(state);
        Q_UNUSED(value);
        return false;
    }
};

#pragma once

#include "monitorglobal_p.h"

#include <QByteArray>

// DDC/CI messages as the host writes them to and reads them from I2C address 0x37 (0x6E/0x6F on
// the wire; the adapter sends the address byte). The host is source 0x51; a request's checksum
// XORs the destination 0x6E and every byte before it, a reply's XORs 0x50 and every byte before.
namespace DdcCi {

constexpr int Address = 0x37;
// Get VCP Feature reply: source, length, opcode, result, code, type, max (2), current (2),
// checksum.
constexpr int GetVcpReplyLength = 11;

enum class Reply {
    Ok,
    // The null message: the monitor is busy; ask again.
    Busy,
    // The monitor does not support the code.
    Unsupported,
    // Wrong length, checksum, opcode or code echo: never a value.
    Invalid,
};

MONITOR_AUTOTEST_EXPORT QByteArray getVcpRequest(int code);
MONITOR_AUTOTEST_EXPORT QByteArray setVcpRequest(int code, int value);
// Reads `bytes` (what the monitor sent, at most GetVcpReplyLength) as the reply to a get of
// `code`; current and maximum are set only for Ok.
MONITOR_AUTOTEST_EXPORT Reply parseGetVcpReply(
    const QByteArray &bytes, int code, int *current, int *maximum);

} // namespace DdcCi

/*
 * Builds the byte strings for DDC/CI get and set requests and checks a monitor's reply before
 * taking values from it. It does no I/O and keeps no state; both directions share one XOR checksum
 * with different seeds.
 */
#include "ddcci.h"

namespace DdcCi {

namespace {

constexpr quint8 DisplayWrite = 0x6E;
constexpr quint8 HostSource = 0x51;
constexpr quint8 ReplySeed = 0x50;
constexpr quint8 LengthFlag = 0x80;
constexpr quint8 GetVcp = 0x01;
constexpr quint8 GetVcpReply = 0x02;
constexpr quint8 SetVcp = 0x03;

quint8 xorOf(quint8 seed, const QByteArray &bytes, qsizetype count)
{
    quint8 sum = seed;
    for (qsizetype i = 0; i < count; ++i)
        sum ^= quint8(bytes.at(i));
    return sum;
}

// The checksum goes last because it covers the bytes before it. For a get of 0x10 the result is 51
// 82 01 10 AC.
QByteArray request(std::initializer_list<quint8> payload)
{
    QByteArray out;
    out.append(char(HostSource));
    out.append(char(LengthFlag | payload.size()));
    for (const quint8 b : payload)
        out.append(char(b));
    out.append(char(xorOf(DisplayWrite, out, out.size())));
    return out;
}

} // namespace

QByteArray getVcpRequest(int code)
{
    return request({GetVcp, quint8(code)});
}

QByteArray setVcpRequest(int code, int value)
{
    return request({SetVcp, quint8(code), quint8(value >> 8), quint8(value)});
}

Reply parseGetVcpReply(const QByteArray &bytes, int code, int *current, int *maximum)
{
    const auto at = [&](qsizetype i) { return quint8(bytes.at(i)); };
    // The null message: source, length 0, checksum.
    if (bytes.size() >= 3 && at(0) == DisplayWrite && at(1) == LengthFlag
        && at(2) == xorOf(ReplySeed, bytes, 2)) {
        return Reply::Busy;
    }
    // The size test must come first: it short-circuits the rest, so at(10) is not reached on a
    // short buffer. Bytes after the eleventh are ignored.
    if (bytes.size() < GetVcpReplyLength || at(0) != DisplayWrite || at(1) != (LengthFlag | 8)
        || at(2) != GetVcpReply || at(10) != xorOf(ReplySeed, bytes, 10) || at(4) != quint8(code)) {
        return Reply::Invalid;
    }
    if (at(3) == 0x01)
        return Reply::Unsupported;
    if (at(3) != 0x00)
        return Reply::Invalid;
    *maximum = at(6) << 8 | at(7);
    *current = at(8) << 8 | at(9);
    return Reply::Ok;
}

} // namespace DdcCi

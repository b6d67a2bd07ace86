#include "resourcefile.h"

#include "xinputfile.h"

#include <QIODevice>
#include <QQueue>
#include <QtAlgorithms>
#include <QtEndian>

#include <vector>

namespace {

// The entry flags of rcc's tree.
constexpr quint16 Compressed = 0x01;
constexpr quint16 Directory = 0x02;

qint64 be32(QByteArrayView data, qint64 at)
{
    return qFromBigEndian<quint32>(data.data() + at);
}

// Qt reads counts and child numbers as signed.
qint64 signed32(QByteArrayView data, qint64 at)
{
    return qFromBigEndian<qint32>(data.data() + at);
}

quint16 be16(QByteArrayView data, qint64 at)
{
    return qFromBigEndian<quint16>(data.data() + at);
}

// Whether `length` bytes from `start` lie inside `size`.
bool fits(qint64 start, qint64 length, qint64 size)
{
    return start >= 0 && length >= 0 && start <= size && length <= size - start;
}

// Where the character "/" (UTF-16, big-endian) stands in the data, counted for each parity of its
// place, so that whether a name holds one is told at once however many entries share or overlap
// a name.
class Slashes
{
public:
    explicit Slashes(QByteArrayView data)
    {
        for (qint64 parity = 0; parity < 2; ++parity) {
            const qint64 units = (data.size() - parity) / 2;
            Counts &counts = m_counts[parity];
            counts.bits.assign(size_t(units / 64 + 1), 0);
            counts.blockStart.assign(counts.bits.size(), 0);
            for (qint64 unit = 0; unit < units; ++unit) {
                if (be16(data, parity + 2 * unit) == u'/')
                    counts.bits[size_t(unit / 64)] |= quint64(1) << (unit % 64);
            }
            for (size_t block = 1; block < counts.bits.size(); ++block) {
                counts.blockStart[block] = counts.blockStart[block - 1]
                    + quint32(qPopulationCount(counts.bits[block - 1]));
            }
        }
    }

    // Whether one of the `units` characters from byte `start` (inside the data) is "/".
    bool within(qint64 start, qint64 units) const
    {
        const Counts &counts = m_counts[start % 2];
        return counts.upTo(start / 2 + units) != counts.upTo(start / 2);
    }

private:
    struct Counts
    {
        // The slashes before unit `unit`.
        quint32 upTo(qint64 unit) const
        {
            const size_t block = size_t(unit / 64);
            const quint64 below = (quint64(1) << (unit % 64)) - 1;
            return blockStart[block] + quint32(qPopulationCount(bits[block] & below));
        }

        std::vector<quint64> bits;
        std::vector<quint32> blockStart;
    };
    Counts m_counts[2];
};

} // namespace

QByteArray ResourceFile::read(const QString &path, QString *reason)
{
    XInputFile input = XInputFile::open(path, MaxBytes);
    const QByteArray bytes = input.readAll(MaxBytes);
    if (input.status != XInputFile::Status::Open) {
        *reason = input.reason;
        return QByteArray();
    }
    return check(bytes, reason) ? bytes : QByteArray();
}

bool ResourceFile::check(QByteArrayView data, QString *reason)
{
    const auto fail = [reason](const QString &why) {
        *reason = why;
        return false;
    };
    const qint64 size = data.size();
    if (size < 20 || !data.startsWith("qres"))
        return fail(QStringLiteral("not a compiled resource file"));
    const qint64 version = be32(data, 4);
    if (version < 1 || version > 3)
        return fail(QStringLiteral("resource format %1 is unknown").arg(version));
    const qint64 tree = be32(data, 8);
    const qint64 payloads = be32(data, 12);
    const qint64 names = be32(data, 16);
    // Version 2 added the time of each entry.
    const qint64 entrySize = version >= 2 ? 22 : 14;
    if (size < (version >= 3 ? 24 : 20) || tree >= size || payloads >= size || names >= size
        || !fits(tree, entrySize, size)) {
        return fail(QStringLiteral("the header points past the end"));
    }
    const qint64 entries = (size - tree) / entrySize;
    const Slashes slashes(data);
    // Each entry once: rcc writes a tree, and a loop would never end a walk of its folders.
    std::vector<bool> seen(size_t(entries), false);
    QQueue<qint64> queue;
    queue.enqueue(0);
    seen[0] = true;
    while (!queue.isEmpty()) {
        const qint64 entry = queue.dequeue();
        const qint64 at = tree + entry * entrySize;
        const quint16 flags = be16(data, at + 4);
        // The root's name is never read.
        if (entry != 0) {
            const qint64 name = names + be32(data, at);
            if (!fits(name, 6, size) || !fits(name + 6, 2 * qint64(be16(data, name)), size))
                return fail(QStringLiteral("a name lies past the end"));
            // rcc writes neither; a folder named "" makes Qt's walk of the folders never end.
            if (be16(data, name) == 0)
                return fail(QStringLiteral("a name is empty"));
            if (slashes.within(name + 6, be16(data, name)))
                return fail(QStringLiteral("a name holds \"/\""));
        }
        // Qt takes the root for a folder whatever its flags say.
        if (entry == 0 || (flags & Directory)) {
            const qint64 count = signed32(data, at + 6);
            const qint64 first = signed32(data, at + 10);
            if (count < 0 || first < 0 || (count > 0 && first + count > entries))
                return fail(QStringLiteral("a folder's entries lie past the end"));
            for (qint64 child = first; child < first + count; ++child) {
                if (seen[size_t(child)])
                    return fail(QStringLiteral("an entry is listed twice"));
                seen[size_t(child)] = true;
                queue.enqueue(child);
            }
        }
        if (!(flags & Directory)) {
            const qint64 payload = payloads + be32(data, at + 10);
            if (!fits(payload, 4, size))
                return fail(QStringLiteral("a file's data lies past the end"));
            const qint64 length = be32(data, payload);
            // A packed file starts with the length it unpacks to.
            if (!fits(payload + 4, length, size) || ((flags & Compressed) && length < 4))
                return fail(QStringLiteral("a file's data runs past the end"));
        }
    }
    return true;
}

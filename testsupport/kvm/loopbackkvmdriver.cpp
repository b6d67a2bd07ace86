/*
 * Forwards a test's requests to the plug-in's exported control functions. Each call looks its
 * function up by name, converts the link name to UTF-8 and passes it on. When a function cannot be
 * resolved, the controls do nothing and the queries return 0 or an empty list, so isLoaded() is
 * what tells a missing plug-in from an idle link.
 */
#include "loopbackkvmdriver.h"

#include "kvmloopbackdriver.h"

namespace {

// Nothing checks that F matches the exported function, so the type and the name at each call must
// be changed together.
template <typename F>
F resolve(QLibrary &library, const char *name)
{
    return reinterpret_cast<F>(library.resolve(name));
}

} // namespace

LoopbackKvmDriver::LoopbackKvmDriver(const QString &path) : m_library(path)
{
    m_library.load();
}

bool LoopbackKvmDriver::isLoaded() const
{
    return m_library.isLoaded();
}

void LoopbackKvmDriver::pauseReading(const QString &link, int end, bool paused)
{
    // The temporary from toUtf8() lives until the call has finished, so the pointer holds just
    // that long.
    if (auto f = resolve<LvLoopPauseReading>(m_library, "lvloop_pause_reading"))
        f(link.toUtf8().constData(), end, paused ? 1 : 0);
}

void LoopbackKvmDriver::scriptRead(const QString &link, int end, int result)
{
    if (auto f = resolve<LvLoopScriptRead>(m_library, "lvloop_script_read"))
        f(link.toUtf8().constData(), end, result);
}

void LoopbackKvmDriver::failNextWrite(const QString &link, int end)
{
    if (auto f = resolve<LvLoopFailNextWrite>(m_library, "lvloop_fail_next_write"))
        f(link.toUtf8().constData(), end);
}

void LoopbackKvmDriver::drop(const QString &link)
{
    if (auto f = resolve<LvLoopDrop>(m_library, "lvloop_drop"))
        f(link.toUtf8().constData());
}

void LoopbackKvmDriver::inject(const QString &link, int end, const QByteArray &wire)
{
    // The driver copies 262128 bytes without knowing the array's size, so a shorter one would be
    // read past its end.
    if (wire.size() != 262128)
        return;
    if (auto f = resolve<LvLoopInject>(m_library, "lvloop_inject"))
        f(link.toUtf8().constData(), end, wire.constData());
}

int LoopbackKvmDriver::writtenCount(const QString &link, int end)
{
    auto f = resolve<LvLoopWrittenCount>(m_library, "lvloop_written_count");
    return f ? f(link.toUtf8().constData(), end) : 0;
}

QList<QByteArray> LoopbackKvmDriver::writtenHeaders(const QString &link, int end)
{
    QList<QByteArray> headers;
    auto f = resolve<LvLoopWrittenHeader>(m_library, "lvloop_written_header");
    if (!f)
        return headers;
    const QByteArray name = link.toUtf8();
    QByteArray header(16, '\0');
    // The driver returns 0 at the first index past the end: two written packets mean calls with 0,
    // 1 and 2. Each header is copied out because the next call overwrites the shared buffer.
    for (int i = 0; f(name.constData(), end, i, header.data()); ++i)
        headers.append(QByteArray(header.constData(), 16));
    return headers;
}

int LoopbackKvmDriver::pendingCalls(const QString &link, int end)
{
    auto f = resolve<LvLoopPendingCalls>(m_library, "lvloop_pending_calls");
    return f ? f(link.toUtf8().constData(), end) : 0;
}

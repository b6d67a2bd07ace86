/*
 * Connects the KVM core to one end of a loopback link and keeps a log of what the core asks for.
 * loadLibrary() resolves the driver's functions, openLink() stores the handle that reads, writes
 * and pending counts then use, and closeLink() takes it away. Link changes come back from the
 * driver through notify(), which queues them for the layer's own thread. The logs are shared
 * between threads under m_mutex, while the geometry is kept outside that lock.
 */
#include "loopbackkvmplatform.h"

#include "lvkvmclipboard.h"
#include "lvkvmclipboardplatform.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cstring>

// Holds a plain pointer to its layer and writes into the layer's file list, so it must not be used
// after the layer is gone; the layer's destructor detaches it from the clipboard.
class LoopbackClipboardPlatform : public LvKvmClipboardPlatform
{
public:
    explicit LoopbackClipboardPlatform(LoopbackKvmPlatform *layer) : m_layer(layer) { }

    void handleClipboardFileMsg(const ClipboardFile *record) override
    {
        LoopbackKvmPlatform::FileMessage message;
        message.kind = record->kind;
        // Only the two whole-file kinds with a non-null buffer carry a tag and bytes. Any other
        // record is still logged, with its kind, tag 0 and no bytes. The bytes are copied, so the
        // log does not depend on the record's buffer.
        if (record->kind == ClipboardFile::Tag32Whole && record->tag32Whole.buffer) {
            message.tag = record->tag32Whole.tag;
            message.bytes = QByteArray(record->tag32Whole.buffer, record->tag32Whole.size);
        } else if (record->kind == ClipboardFile::Tag64Whole && record->tag64Whole.buffer) {
            message.tag = record->tag64Whole.tag;
            message.bytes = QByteArray(record->tag64Whole.buffer, record->tag64Whole.size);
        }
        QMutexLocker locker(&m_layer->m_mutex);
        m_layer->m_files.append(message);
    }
    bool isSyncEnabled() const override { return true; }
    void startMonitoring() override { m_layer->record(QStringLiteral("startMonitoring")); }
    void stopMonitoring() override { m_layer->record(QStringLiteral("stopMonitoring")); }

private:
    LoopbackKvmPlatform *m_layer;
};

LoopbackKvmPlatform::LoopbackKvmPlatform(
    LvKvm *facade, const QString &driverPath, const QString &link, int end)
    : LvKvmPrivateBase(facade), m_driverPath(driverPath), m_link(link.toUtf8()), m_end(end)
{
    clipboard->setPlatform(new LoopbackClipboardPlatform(this));
}

LoopbackKvmPlatform::~LoopbackKvmPlatform()
{
    // The queues must not reach this layer once it is gone.
    stopReceiving();
    stopTransmitting();
    // The exchange hands the handle to one taker only, so it is not closed twice if closeLink()
    // has already run.
    const int handle = m_handle.exchange(-1);
    if (handle > 0 && m_close)
        m_close(handle);
    clipboard->setPlatform(nullptr);
    record(QStringLiteral("destroyed"));
}

// The driver calls this on whichever thread opened, closed or dropped the link, possibly while
// openLink() is still inside m_open and m_handle is not yet set. Queuing puts the reaction after
// that call when both share a thread.
void LoopbackKvmPlatform::notify(void *context, int state)
{
    auto *layer = static_cast<LoopbackKvmPlatform *>(context);
    // The core wants link changes on the facade's thread, after the driver call returned.
    QMetaObject::invokeMethod(
        &layer->m_notifyContext,
        [layer, state] {
            if (state)
                layer->onLinkConnected();
            else
                layer->onLinkDisconnected();
        },
        Qt::QueuedConnection);
}

// The call and its thread are appended under one lock, which keeps calls() and callThreads() in
// step. QMutex is not recursive by default, so callers must not hold m_mutex.
void LoopbackKvmPlatform::record(const QString &call)
{
    QMutexLocker locker(&m_mutex);
    m_calls.append(call);
    m_threads.append(QThread::currentThread());
    if (m_sink)
        m_sink->append(call);
}

void LoopbackKvmPlatform::setCallSink(QStringList *sink)
{
    QMutexLocker locker(&m_mutex);
    m_sink = sink;
}

QStringList LoopbackKvmPlatform::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<QThread *> LoopbackKvmPlatform::callThreads() const
{
    QMutexLocker locker(&m_mutex);
    return m_threads;
}

void LoopbackKvmPlatform::setRecordScreenRects(bool on)
{
    QMutexLocker locker(&m_mutex);
    m_recordScreenRects = on;
}

int LoopbackKvmPlatform::loadLibraryCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_loadLibraryCount;
}

// File messages, the load count and the sink's contents are left as they are.
void LoopbackKvmPlatform::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
    m_threads.clear();
    m_cursor.clear();
}

QList<QPoint> LoopbackKvmPlatform::cursorPositions() const
{
    QMutexLocker locker(&m_mutex);
    return m_cursor;
}

QList<LoopbackKvmPlatform::FileMessage> LoopbackKvmPlatform::fileMessages() const
{
    QMutexLocker locker(&m_mutex);
    return m_files;
}

void LoopbackKvmPlatform::setScreenLayout(const QList<QRect> &screens)
{
    m_layout = screens;
    updateGeometry();
}

void LoopbackKvmPlatform::updateGeometry()
{
    screenRects.clear();
    QRectF desktop;
    for (const QRect &s : std::as_const(m_layout)) {
        // Built from width and height so that the far edge is exclusive: a screen 1920 wide at x 0
        // ends at 1920, where QRect::right() gives 1919.
        const QRectF screen(s.x(), s.y(), s.width(), s.height());
        screenRects.append(screen);
        desktop = desktop.isNull() ? screen : desktop.united(screen);
    }
    desktopRect = desktop;
    // Without a screenRect of its own the layer parks on the first screen, and with no screens at
    // 0,0. A 1920x1080 screen at 0,0 gives 960,540.
    const QRectF park = !screenRect.isEmpty() ? screenRect : screenRects.value(0);
    cursorParkX = int(park.x() + park.width() / 2);
    cursorParkY = int(park.y() + park.height() / 2);
}

bool LoopbackKvmPlatform::moveCursor(const QPointF &point)
{
    if (!isAtBorder(point))
        return false;
    const int x = int(point.x());
    const int y = int(point.y());
    // Crossing a left or right edge leaves the height as the free coordinate, so the position is a
    // vertical ratio; for the other locations it is a horizontal one.
    const bool sideways
        = deviceLocation == LvKvm::LeftLocation || deviceLocation == LvKvm::RightLocation;
    const double position = sideways ? verticalRatio(x, y) : horizontalRatio(x, y);
    // Incremented before use, so the first crossing carries sequence 1, and crossBorderSequence
    // already holds the number when the message is sent.
    crossBorderSequence = ++m_sequence;
    sendCrossBorderMessage(deviceLocation, position, crossBorderSequence);
    return true;
}

bool LoopbackKvmPlatform::loadLibrary()
{
    {
        // Counted before anything can fail, so unsuccessful attempts are included.
        QMutexLocker locker(&m_mutex);
        ++m_loadLibraryCount;
    }
    // Created once and reused, so a later call tries the same library object again.
    if (!transportLibrary)
        transportLibrary = new QLibrary(m_driverPath);
    if (!transportLibrary->load())
        return false;
    m_open = reinterpret_cast<LvLoopOpen>(transportLibrary->resolve("lvloop_open"));
    m_read = reinterpret_cast<LvLoopRead>(transportLibrary->resolve("lvloop_read"));
    m_write = reinterpret_cast<LvLoopWrite>(transportLibrary->resolve("lvloop_write"));
    m_pending = reinterpret_cast<LvLoopPending>(transportLibrary->resolve("lvloop_pending"));
    m_close = reinterpret_cast<LvLoopClose>(transportLibrary->resolve("lvloop_close"));
    // All five functions are required. Until they are resolved the pointers stay null, and the
    // link methods check for that before calling.
    return m_open && m_read && m_write && m_pending && m_close;
}

bool LoopbackKvmPlatform::handleKeyEvent(int, int)
{
    return false;
}

bool LoopbackKvmPlatform::handleMouseEvent(int, int)
{
    return false;
}

void LoopbackKvmPlatform::startPlatform()
{
    record(QStringLiteral("startPlatform"));
}

void LoopbackKvmPlatform::stopPlatform()
{
    record(QStringLiteral("stopPlatform"));
}

void LoopbackKvmPlatform::linkUp()
{
    record(QStringLiteral("linkUp"));
}

void LoopbackKvmPlatform::linkDown()
{
    record(QStringLiteral("linkDown"));
}

void LoopbackKvmPlatform::setCursorPos(int x, int y)
{
    // record() takes m_mutex itself, so it has to finish before the lock below.
    record(QStringLiteral("setCursorPos %1 %2").arg(x).arg(y));
    QMutexLocker locker(&m_mutex);
    m_cursor.append(QPoint(x, y));
}

bool LoopbackKvmPlatform::isDriverInstalled() const
{
    // Tests only that the file exists; whether it loads is decided in loadLibrary().
    return QFileInfo::exists(m_driverPath);
}

void LoopbackKvmPlatform::installDriver()
{
    record(QStringLiteral("installDriver"));
}

void LoopbackKvmPlatform::openLink()
{
    record(QStringLiteral("openLink"));
    // A positive handle means the end is already open, so a repeated call is logged but opens
    // nothing. A failed open stores -1 and can be tried again. After a drop the old handle is
    // still stored, so closeLink() must come first.
    if (m_open && m_handle.load() <= 0)
        m_handle = m_open(m_link.constData(), m_end, &LoopbackKvmPlatform::notify, this);
}

void LoopbackKvmPlatform::closeLink()
{
    record(QStringLiteral("closeLink"));
    // The handle is withdrawn before the driver closes it, so new reads and writes stop at once. A
    // thread that already loaded the old value finds it unknown to the driver and gets -1 or 0.
    const int handle = m_handle.exchange(-1);
    if (m_close && handle > 0)
        m_close(handle);
}

int LoopbackKvmPlatform::readData(char *buffer)
{
    // Loaded once, so the value tested is the value used even if closeLink() runs in between.
    const int handle = m_handle.load();
    return m_read && handle > 0 ? m_read(handle, buffer) : -1;
}

bool LoopbackKvmPlatform::writeData(const char *buffer)
{
    const int handle = m_handle.load();
    return m_write && handle > 0 && m_write(handle, buffer) == 1;
}

int LoopbackKvmPlatform::pendingWrites()
{
    const int handle = m_handle.load();
    return m_pending && handle > 0 ? m_pending(handle) : 0;
}

void LoopbackKvmPlatform::platformReserved1() { }

void LoopbackKvmPlatform::platformReserved2() { }

void LoopbackKvmPlatform::onScreenRectChanged(const QRect &rect)
{
    // The flag is copied out and the lock released first, because record() locks the same mutex.
    bool recorded = false;
    {
        QMutexLocker locker(&m_mutex);
        recorded = m_recordScreenRects;
    }
    if (recorded) {
        record(QStringLiteral("setScreenRect %1 %2 %3x%4")
                   .arg(rect.x())
                   .arg(rect.y())
                   .arg(rect.width())
                   .arg(rect.height()));
    }
    // The parking spot depends on screenRect, so it is worked out again even when the change is
    // not logged.
    updateGeometry();
}

void LoopbackKvmPlatform::onControllingRemoteChanged(bool controlling)
{
    record(controlling ? QStringLiteral("controllingRemote on")
                       : QStringLiteral("controllingRemote off"));
}

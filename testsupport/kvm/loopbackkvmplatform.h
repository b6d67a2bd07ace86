#pragma once

// A KVM platform layer over the loopback driver, for tests: one end of a named link in this
// process. It keeps desktopRect and screenRects from a given screen layout, parks the cursor at
// the centre of its screen, records what the core asks of it (in order), calls onLinkConnected
// once both ends are open and onLinkDisconnected when the far end goes (on the thread that made
// the layer, the facade's), and turns a simulated cursor move onto the crossing edge into a
// cross-border message. Its clipboard has sync on and records the file messages it receives.

#include "lvkvmprivatebase.h"

#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QStringList>

#include <atomic>

class QThread;

#include "kvmloopbackdriver.h"

class LoopbackKvmPlatform : public LvKvmPrivateBase
{
public:
    struct FileMessage
    {
        quint32 kind = 0;
        quint64 tag = 0;
        QByteArray bytes;
    };

    // driverPath: the loopback driver plug-in (may name a missing file); end: 0 or 1.
    LoopbackKvmPlatform(LvKvm *facade, const QString &driverPath, const QString &link, int end);
    ~LoopbackKvmPlatform() override;

    // The desktop's screens (QRect's inclusive edges, as the window system gives them).
    void setScreenLayout(const QList<QRect> &screens);
    // A cursor move on this desktop; at the crossing edge it sends a cross-border message with a
    // fresh sequence and returns true.
    bool moveCursor(const QPointF &point);

    // Everything the core asked of the layer, in order ("openLink", "setCursorPos 1 540", ...).
    QStringList calls() const;
    void clearCalls();
    // Also appends every call to `sink` (which must outlive the layer), and "destroyed" last.
    void setCallSink(QStringList *sink);
    // The thread each entry of calls() was asked on, in the same order.
    QList<QThread *> callThreads() const;
    // From now on also records each screen rectangle handed over ("setScreenRect 0 0 1920x1080").
    void setRecordScreenRects(bool on);
    // How often the transport library was asked to load.
    int loadLibraryCount() const;
    QList<QPoint> cursorPositions() const;
    QList<FileMessage> fileMessages() const;

    bool loadLibrary() override;
    bool handleKeyEvent(int key, int state) override;
    bool handleMouseEvent(int x, int y) override;
    void startPlatform() override;
    void stopPlatform() override;
    void linkUp() override;
    void linkDown() override;
    void setCursorPos(int x, int y) override;
    bool isDriverInstalled() const override;
    void installDriver() override;
    void openLink() override;
    void closeLink() override;
    int readData(char *buffer) override;
    bool writeData(const char *buffer) override;
    int pendingWrites() override;
    void platformReserved1() override;
    void platformReserved2() override;
    void onScreenRectChanged(const QRect &rect) override;
    void onControllingRemoteChanged(bool controlling) override;

private:
    static void notify(void *context, int state);
    void record(const QString &call);
    void updateGeometry();

    // The queued link changes go through it, so that the ones still waiting when the layer goes
    // are dropped with it; the facade may outlive its layer.
    QObject m_notifyContext;
    QString m_driverPath;
    QByteArray m_link;
    int m_end;
    // Read by the receive and transmit queues while the facade's thread opens and closes it.
    std::atomic_int m_handle{-1};
    quint32 m_sequence = 0;
    QList<QRect> m_layout;

    LvLoopOpen m_open = nullptr;
    LvLoopRead m_read = nullptr;
    LvLoopWrite m_write = nullptr;
    LvLoopPending m_pending = nullptr;
    LvLoopClose m_close = nullptr;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QList<QThread *> m_threads;
    bool m_recordScreenRects = false;
    int m_loadLibraryCount = 0;
    QStringList *m_sink = nullptr;
    QList<QPoint> m_cursor;
    QList<FileMessage> m_files;

    friend class LoopbackClipboardPlatform;
};

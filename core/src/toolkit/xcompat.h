#pragma once

// The one place for differences between the Qt version we build against (6.4) and later ones.

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QtGlobal>

#include <climits>

// The Wayland display shim needs the platform native interface (Qt6::GuiPrivate) before Qt 6.5.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QGuiApplication>
#define XCOMPAT_HAS_WAYLAND_DISPLAY
#elif __has_include(<qpa/qplatformnativeinterface.h>)
#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#define XCOMPAT_HAS_WAYLAND_DISPLAY
#endif

namespace XCompat {

// QSemaphore::tryAcquire(int, QDeadlineTimer) arrived in Qt 6.6.
inline bool tryAcquire(QSemaphore &semaphore, int permits, QDeadlineTimer deadline)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return semaphore.tryAcquire(permits, deadline);
#else
    if (deadline.isForever()) {
        semaphore.acquire(permits);
        return true;
    }
    for (;;) {
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        if (semaphore.tryAcquire(permits, int(qMin<qint64>(left, INT_MAX))))
            return true;
        if (deadline.hasExpired())
            return false;
    }
#endif
}

#ifdef XCOMPAT_HAS_WAYLAND_DISPLAY
// The application's Wayland display (a wl_display); null on other platforms or without a GUI
// application. QNativeInterface::QWaylandApplication arrived in Qt 6.5.
inline void *waylandDisplay()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
    if (auto *wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>())
        return wayland->display();
#endif
    return nullptr;
#else
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")) : nullptr;
#endif
}
#endif

} // namespace XCompat

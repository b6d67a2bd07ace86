#pragma once

// The one place for differences between the Qt version we build against (6.4) and later ones.

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTime>
#include <QUrl>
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

// QQmlComponent::loadFromModule arrived in Qt 6.5. Before it, a one-line document that imports the
// module and instantiates the type gives a component that creates the same object; names that are
// not plain QML identifiers leave the component in the error state instead of reaching the text.
inline void loadFromModule(QQmlComponent &component, const QString &module, const QString &type)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    component.loadFromModule(module, type, QQmlComponent::PreferSynchronous);
#else
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QStringList moduleParts = module.split(QLatin1Char('.'));
    bool valid = identifier.match(type).hasMatch();
    for (const QString &part : moduleParts)
        valid = valid && identifier.match(part).hasMatch();
    if (!valid) {
        component.loadUrl(QUrl()); // error state: "Invalid empty URL"
        return;
    }
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(module, type).toUtf8(), QUrl());
#endif
}

// QQmlExtensionPlugin::baseUrl() is deprecated since Qt 6.3 but still filled: the folder that holds
// the module's qmldir.
inline QUrl pluginBaseUrl(const QQmlExtensionPlugin &plugin)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return plugin.baseUrl();
    QT_WARNING_POP
}
// The local date-time of a date and a time of day. Before Qt 6.7 a time that the clocks skip at
// the change to daylight-saving time gives an invalid date-time; later versions read it with the
// offset in force before the change (02:30 becomes 03:30 when 02:00 jumps to 03:00).
inline QDateTime localDateTime(const QDate &date, const QTime &time)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    return QDateTime(date, time);
#else
    const QDateTime local(date, time);
    if (local.isValid() || !date.isValid() || !time.isValid())
        return local;
    const int offsetBefore = QDateTime(date.addDays(-1), time).offsetFromUtc();
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetBefore).toLocalTime();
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

// Qt::ColorScheme arrived in Qt 6.5: the same values before it.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
using ColorScheme = Qt::ColorScheme;
#else
enum class ColorScheme {
    Unknown = 0,
    Light = 1,
    Dark = 2,
};
#endif

} // namespace XCompat

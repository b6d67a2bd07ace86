/*
 * Turns window and pointer notices into the application signals of LvPlatformNotifications, and
 * names or moves an application by its process id. Notices reach the static LvProgramTracking
 * methods, which share one state: the active process, the last window position, the button and
 * whether a drag is running. A drag needs a held button and then a move; the release ends it. The
 * constructor installs the event filter that reports the button, and listenActiveApp starts the
 * window tracking.
 */
#include "lvplatformprogram.h"

#include "linuxutils.h"
#include "lvplatformprogram_p.h"
#include "lvplatformprogramlinuxeventfilter.h"
#include "wnckbridging.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QProcess>
#include <QWindow>

#include <xcb/xcb.h>
#define explicit dont_use_cxx_explicit
#include <xcb/xkb.h>
#undef explicit

class LvPlatformProgramPrivate
{ };

namespace {

LvPlatformProgramLinuxEventFilter *s_xkbFilter = nullptr;

quint8 xkbFirstEvent()
{
    if (!LinuxUtils::isX11())
        return 0;
    xcb_connection_t *connection = LinuxUtils::xcbConnection();
    if (!connection)
        return 0;
    // The reply is cached and owned by xcb, so it must not be freed here.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    return extension && extension->present ? extension->first_event : 0;
}

} // namespace

LvProgramTracking &LvProgramTracking::state()
{
    static LvProgramTracking tracking;
    return tracking;
}

int LvProgramTracking::ownProcess()
{
    static const int pid = int(QCoreApplication::applicationPid());
    return pid;
}

// Repeats of the same process are counted but not announced. The application's own process is
// recorded silently, so the sequence 500, own, 500 announces 500 twice, while 500, 500 announces
// it once.
void LvProgramTracking::activeProcessChanged(int pid)
{
    LvProgramTracking &s = state();
    ++s.activeNotices;
    if (pid == s.lastActive)
        return;
    s.lastActive = pid;
    // A change of active process drops a running drag, so the later button release sends no
    // activeAppReleased.
    s.dragging = false;
    if (pid != ownProcess())
        Q_EMIT LvPlatformNotifications::instance()->activeAppChanged(pid);
}

void LvProgramTracking::activeWindowMoved(int pid, int x, int y)
{
    LvProgramTracking &s = state();
    ++s.geometryNotices;
    // The position must really differ: after (100, 50), a notice with the same values is no drag,
    // but (104, 50) is.
    if (s.leftButtonHeld && pid == s.lastActive && (x != s.lastX || y != s.lastY)) {
        s.dragging = true;
        Q_EMIT LvPlatformNotifications::instance()->activeAppDragged(pid, QPointF(QCursor::pos()));
    }
    // Stored even when no button is held, so that the next drag is measured from where the window
    // last lay.
    s.lastX = x;
    s.lastY = y;
}

void LvProgramTracking::leftButtonChanged(bool held)
{
    LvProgramTracking &s = state();
    s.leftButtonHeld = held;
    if (!held && s.dragging) {
        // Cleared before the signal, so a directly connected listener already sees the drag as
        // over.
        s.dragging = false;
        Q_EMIT LvPlatformNotifications::instance()->activeAppReleased(
            s.lastActive, QPointF(QCursor::pos()));
    }
}

XS_DEFINE_SINGLETON(LvPlatformProgram)

LvPlatformProgram::LvPlatformProgram(QObject *parent) : QObject(parent)
{
    // The filter is shared by the process; further objects of this class do not create another.
    if (!s_xkbFilter) {
        s_xkbFilter = new LvPlatformProgramLinuxEventFilter(xkbFirstEvent());
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(s_xkbFilter);
    }
}

LvPlatformProgram::~LvPlatformProgram() = default;

LvPlatformProgram *LvPlatformProgram::instance()
{
    return XS::singleton<LvPlatformProgram>();
}

void LvPlatformProgram::listenActiveApp()
{
    if (!LinuxUtils::isX11())
        return;
    if (!WnckBridging::checkGtkAvailable()) {
        qWarning("[LvPlatformProgram] gtk not available");
        return;
    }
    WnckBridging::listenActiveWindow();
}

QString LvPlatformProgram::appId(AppHandler app) const
{
    if (app == 0)
        return {};
    QProcess ps;
    // The empty header in "comm=" suppresses the title line, leaving just the name and a newline,
    // which trimmed() removes.
    ps.start(QStringLiteral("ps"),
        {QStringLiteral("-p"), QString::number(app), QStringLiteral("-o"),
            QStringLiteral("comm=")});
    if (!ps.waitForFinished(30000))
        return {};
    return QString::fromUtf8(ps.readAllStandardOutput()).trimmed();
}

void LvPlatformProgram::setApplicationGeometry(AppHandler app, const QRectF &rect)
{
    if (!LinuxUtils::isX11() || !WnckBridging::hasScreen())
        return;
    quint32 xid = 0;
    int pid = 0;
    // Only the currently active window can be moved; if another process has become active, the
    // request is dropped with a warning.
    if (!WnckBridging::activeWindow(xid, pid) || pid != app) {
        qWarning() << "[LvPlatformProgram] cannot find target wnck window:" << appId(app);
        return;
    }
    QWindow *window = QWindow::fromWinId(WId(xid));
    if (!window) {
        qWarning() << "[LvPlatformProgram] cannot find target QWindow:" << appId(app);
        return;
    }
    const QRect geometry = rect.toRect();
    qInfo() << "[LvPlatformProgram] set application geometry:" << appId(app) << geometry;
    window->setGeometry(geometry);
    // Only the wrapper goes; the X window stays.
    delete window;
}

// From here on the answers are constant, and the parameters are unnamed because they are not read.
bool LvPlatformProgram::openApplication(const QString &) const
{
    return false;
}

QString LvPlatformProgram::appId(const QUrl &) const
{
    return {};
}

QString LvPlatformProgram::appDisplayName(AppHandler) const
{
    return {};
}

QString LvPlatformProgram::appDisplayName(const QString &) const
{
    return {};
}

QString LvPlatformProgram::appUrlDisplayName(const QUrl &) const
{
    return {};
}

QUrl LvPlatformProgram::appUrl(const QString &) const
{
    return {};
}

QString LvPlatformProgram::appUrlBaseName(const QUrl &) const
{
    return {};
}

bool LvPlatformProgram::grantBrowserPermission(const QString &)
{
    return false;
}

QString LvPlatformProgram::browserFocusTabTitle(AppHandler) const
{
    return {};
}

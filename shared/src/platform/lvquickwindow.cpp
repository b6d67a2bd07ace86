/*
 * Keeps a window covering its screen by remembering the covering last asked for and doing it again
 * when the layout changes. enterFullScreen() and enterMaximized() cover the screen and record it
 * in m_requestedState; onScreenGeometryChanged() reads that and calls the matching one. It is
 * reached after a delay from the notifier and, once updateScreenConnections() has run, at once
 * from the screen itself.
 */
#include "lvquickwindow.h"

#include "lvplatformnotifications.h"

#include <QScreen>
#include <QTimer>

namespace {

constexpr int reapplyDelayMs = 300;

} // namespace

LvQuickWindow::LvQuickWindow(QWindow *parent) : QQuickWindow(parent)
{
    // One re-application per notification, each after its own delay, on this window's thread.
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, [this] {
            QTimer::singleShot(
                reapplyDelayMs, Qt::PreciseTimer, this, &LvQuickWindow::onScreenGeometryChanged);
        });
}

LvQuickWindow::~LvQuickWindow()
{
    m_trackedScreen.clear();
}

void LvQuickWindow::setWindowFlags(Qt::WindowFlags flags)
{
    if (flags.testFlag(Qt::WindowTransparentForInput))
        flags |= Qt::WindowDoesNotAcceptFocus;
    setFlags(flags);
}

void LvQuickWindow::setWindowFlag(Qt::WindowType flag, bool on)
{
    if (flag != Qt::WindowTransparentForInput) {
        setFlag(flag, on);
        return;
    }
    const Qt::WindowFlags both = Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
    setFlags(on ? flags() | both : flags() & ~both);
}

void LvQuickWindow::enterFullScreen(bool show)
{
    if (QScreen *current = screen())
        setGeometry(current->geometry());
    if (show)
        showNormal();
    m_requestedState = QWindow::FullScreen;
}

void LvQuickWindow::enterMaximized()
{
    if (QScreen *current = screen())
        setPosition(current->availableGeometry().topLeft());
    const Qt::WindowFlags remembered = flags();
    setFlags((remembered & ~Qt::WindowType_Mask) | Qt::Window);
    showMaximized();
    setFlags(remembered);
    m_requestedState = QWindow::Maximized;
}

void LvQuickWindow::updateScreenConnections()
{
    // Dropping the old screen first keeps a window that changed screens from reacting to the one
    // it left.
    if (m_trackedScreen)
        disconnect(m_trackedScreen, &QScreen::geometryChanged, this,
            &LvQuickWindow::onScreenGeometryChanged);
    QScreen *current = screen();
    if (current)
        connect(current, &QScreen::geometryChanged, this, &LvQuickWindow::onScreenGeometryChanged,
            Qt::UniqueConnection);
    m_trackedScreen = current;
}

void LvQuickWindow::onScreenGeometryChanged()
{
    switch (m_requestedState) {
    case QWindow::Maximized:
        // showMaximized() would bring up a hidden window, so that one is left alone.
        if (isVisible())
            enterMaximized();
        break;
    case QWindow::FullScreen: {
        // Read before close(), which hides the window: read afterwards, it would be false and the
        // window would stay hidden.
        const bool visible = isVisible();
        close();
        enterFullScreen(visible);
        break;
    }
    default:
        break;
    }
}

#include "lvsoftwaredimming.h"

#include "linuxutils.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvquickwindow.h"
#include "xdispatch.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// Row index = display brightness 0-100.
const QList<SoftwareDimmingPair> &softwareDimmingTable()
{
    static const QList<SoftwareDimmingPair> table = [] {
        static const double low[31] = {0.85, 0.85, 0.85, 0.85, 0.85, 0.85, 0.8, 0.75, 0.75, 0.7,
            0.7, 0.65, 0.6, 0.55, 0.55, 0.5, 0.5, 0.45, 0.4, 0.35, 0.35, 0.3, 0.3, 0.25, 0.2, 0.15,
            0.1, 0.1, 0.05, 0.05, 0.0};
        QList<SoftwareDimmingPair> rows;
        for (double opacity : low)
            rows.append(SoftwareDimmingPair(opacity, 0));
        for (int display = 31; display <= 100; ++display)
            rows.append(SoftwareDimmingPair(0.0, int(std::lround((display - 30) * 10.0 / 7.0))));
        return rows;
    }();
    return table;
}

constexpr double OpacityTolerance = 1e-3;

// Without a compositing manager an X server shows a translucent window as opaque black: such a
// mask would black the monitor out.
bool canBlend()
{
    if (!LinuxUtils::isX11())
        return true;
    xcb_connection_t *connection = LinuxUtils::xcbConnection();
    const xcb_atom_t manager = LinuxUtils::getX11Atom("_NET_WM_CM_S0");
    if (!connection || manager == XCB_ATOM_NONE)
        return true;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, manager), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

LvSoftwareDimming::LvSoftwareDimming(
    LvModelModuleInterface *brightness, std::function<void()> rewriteBrightness)
    : QObject(brightness)
    , m_brightness(brightness)
    , m_rewriteBrightness(std::move(rewriteBrightness))
{
    LvMonitorModel *model = brightness->monitorModel();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && onWayland()) {
        // No mask at all: one that takes every click locks the user out.
        m_available = false;
        m_enabled.setValue(false);
        static std::once_flag logged;
        std::call_once(logged, [] {
            qInfo().noquote() << "[LvSoftwareDimming] not offered on Wayland: the mask would "
                                 "take the input and can't be put on its monitor";
        });
    } else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_mask = new LvQuickWindow;
        m_mask->setTransientParent(nullptr);
        m_mask->setScreen(model->screen());
        m_mask->enterFullScreen(false);
        m_mask->setColor(QColor(0, 0, 0, 0));
        // Out of the window manager's hands: the empty input shape that input transparency
        // gives is the window's own, and a frame the manager would put around it (a full-screen
        // window of its own under the mask) would take the clicks meant for the windows below.
        m_mask->setWindowFlags(LvPlatform::windowFlags | Qt::FramelessWindowHint
            | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::BypassWindowManagerHint);
        LvPlatform::setWindowLayer(m_mask, 3);
        // The mask stays on its monitor whichever virtual desktop is shown.
        LvPlatform::setWindowJoinActiveSpaces(m_mask, true);
        // Not allowed from the start where it can't be shown: the first reads of the monitor
        // would otherwise be shown and kept through the dimming scale until the main window's
        // widget turns it off.
        if (!canBlend())
            m_enabled.setValue(false);
    } else {
        qInfo().noquote() << "[LvSoftwareDimming] no mask without a GUI application";
    }
    m_state.setValue(model->isModelSupported());
    updateVisiblity();
    connect(model, &MonitorModel::screenChanged, this, [this, model] {
        if (!m_mask)
            return;
        m_mask->setScreen(model->screen());
        // Covers the new screen; shown or closed as it was.
        m_mask->enterFullScreen(false);
    });
}

LvSoftwareDimming::~LvSoftwareDimming()
{
    if (m_mask) {
        m_mask->close();
        delete m_mask.data();
    }
}

bool LvSoftwareDimming::active() const
{
    return m_enabled.value() && m_state.value();
}

bool LvSoftwareDimming::enabled() const
{
    return m_enabled.value();
}

void LvSoftwareDimming::setEnabled(bool enabled)
{
    if (enabled && !m_available)
        return;
    // A model on its way out keeps its split: the window's bindings that let go of it as the
    // window goes are no rule of dimming.
    if (m_brightness->monitorModel()->isAboutToDestroy())
        return;
    const bool wasActive = active();
    if (m_enabled.exchange(enabled) == enabled)
        return;
    Q_EMIT enabledChanged();
    if (active() != wasActive) {
        updateVisiblity();
        Q_EMIT activeChanged();
    }
}

bool LvSoftwareDimming::available() const
{
    return m_available;
}

bool LvSoftwareDimming::state() const
{
    return m_state.value();
}

void LvSoftwareDimming::setState(bool state)
{
    const bool wasActive = active();
    if (m_state.exchange(state) == state)
        return;
    qInfo().noquote() << "[LvSoftwareDimming] set state:" << (state ? "true" : "false");
    // The same brightness, split anew between the monitor and the mask.
    m_rewriteBrightness();
    m_brightness->setModuleSetting(QStringLiteral("softwareDimming"), state);
    Q_EMIT stateChanged();
    if (active() != wasActive) {
        updateVisiblity();
        Q_EMIT activeChanged();
    }
    m_brightness->fireOnOffEvent(LvDataCollection::ACT_BRIGHTNESS_SW_CONTROL, state,
        LvDataCollection::SOURCE_USER, QStringList());
}

double LvSoftwareDimming::mapToMaskOpacity(int displayBrightness)
{
    return softwareDimmingTable().at(qBound(0, displayBrightness, 100)).opacity;
}

double LvSoftwareDimming::mapToHardwareBrightness(int displayBrightness)
{
    return softwareDimmingTable().at(qBound(0, displayBrightness, 100)).hardwareBrightness;
}

int LvSoftwareDimming::mapToDisplayBrightness(const SoftwareDimmingPair &pair)
{
    const QList<SoftwareDimmingPair> &table = softwareDimmingTable();
    // Read backwards the table falls in hardware brightness and, at hardware 0, rises in
    // opacity: the first qualifying row from the top is a lower bound.
    const auto qualifies = [&pair](const SoftwareDimmingPair &row) {
        if (pair.hardwareBrightness > 0)
            return row.hardwareBrightness <= pair.hardwareBrightness;
        return row.hardwareBrightness <= pair.hardwareBrightness
            && row.opacity >= pair.opacity - OpacityTolerance;
    };
    const auto reversed = std::partition_point(table.crbegin(), table.crend(),
        [&](const SoftwareDimmingPair &row) { return !qualifies(row); });
    if (reversed == table.crend())
        return -1;
    return int(std::distance(reversed, table.crend())) - 1;
}

LvQuickWindow *LvSoftwareDimming::maskWindow() const
{
    return m_mask;
}

void LvSoftwareDimming::adjustOpacity(int displayBrightness)
{
    if (!m_state.value())
        return;
    {
        QMutexLocker lock(&m_opacityMutex);
        m_pending = mapToMaskOpacity(displayBrightness);
    }
    XDispatch::main()->postUnique(this, QStringLiteral("adjustOpacity"), [this] {
        double opacity = 0.0;
        {
            QMutexLocker lock(&m_opacityMutex);
            if (m_pending < 0)
                return;
            opacity = m_pending;
            m_opacity = opacity;
            m_pending = -1.0;
        }
        if (m_mask) {
            QColor color = m_mask->color();
            color.setAlphaF(float(opacity));
            m_mask->setColor(color);
        }
        updateVisiblity();
    });
}

double LvSoftwareDimming::maskOpacity() const
{
    QMutexLocker lock(&m_opacityMutex);
    return m_opacity;
}

double LvSoftwareDimming::pendingOpacity() const
{
    QMutexLocker lock(&m_opacityMutex);
    return m_pending;
}

void LvSoftwareDimming::updateVisiblity()
{
    if (!m_mask)
        return;
    if (active() && maskOpacity() > 0) {
        if (!canBlend()) {
            static std::once_flag logged;
            std::call_once(logged, [] {
                qWarning().noquote()
                    << "[LvSoftwareDimming] no compositing manager: the mask stays closed";
            });
            m_mask->close();
            return;
        }
        m_mask->enterFullScreen(true);
    } else {
        m_mask->close();
    }
}

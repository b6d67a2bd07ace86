#pragma once

#include "lvbrightnessmodule_export.h"
#include "lvmodulevalue.h"

#include <QColor>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>

class LvBrightness;
class LvModelModuleInterface;
class LvQuickWindow;

// One row of the dimming table: the mask's opacity and the hardware brightness written.
struct SoftwareDimmingPair
{
    SoftwareDimmingPair(double opacity, int hardwareBrightness)
        : opacity(opacity), hardwareBrightness(hardwareBrightness)
    { }
    double opacity;
    int hardwareBrightness;
};

/*
 * Dims a monitor below its hardware minimum: while active, display brightness 31-100 spreads over
 * hardware 1-100, and below it a black translucent window over the monitor's screen (the mask)
 * takes away the rest, up to an opacity of 0.85.
 *
 * Threads: state and enabled are set on the main thread and read on both (the brightness writes
 * and the sync on the monitor's queue ask whether dimming is active). The mask window belongs to
 * the main thread. adjustOpacity, maskOpacity and pendingOpacity may be called from the monitor's
 * queue; the mask itself changes only on the main thread, through the task "adjustOpacity".
 */
class LVBRIGHTNESSMODULE_EXPORT LvSoftwareDimming : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    // `brightness` is the picture module that owns it (settings, usage data, monitor);
    // `rewriteBrightness` writes its display brightness again, split anew.
    LvSoftwareDimming(LvModelModuleInterface *brightness, std::function<void()> rewriteBrightness);
    ~LvSoftwareDimming() override;

    bool active() const;
    bool enabled() const;
    void setEnabled(bool enabled);
    bool state() const;
    void setState(bool state);
    // False on Wayland: a window there can neither be made transparent for input (Qt 6.4) nor
    // be put on one output by its place, and weston shows a translucent full-screen window over
    // black. Dimming is then never allowed, and the monitor keeps its whole hardware range.
    bool available() const;

    // Display brightness clamped to 0-100.
    static double mapToMaskOpacity(int displayBrightness);
    static double mapToHardwareBrightness(int displayBrightness);
    // The largest display brightness whose row fits the pair; -1 when none does. Opacities
    // within 1e-3 count as equal.
    static int mapToDisplayBrightness(const SoftwareDimmingPair &pair);

    // The mask window, null without a GUI application.
    LvQuickWindow *maskWindow() const;

Q_SIGNALS:
    void activeChanged();
    void stateChanged();
    void enabledChanged();

private:
    friend class LvBrightness;
    Q_DISABLE_COPY_MOVE(LvSoftwareDimming)

    void adjustOpacity(int displayBrightness);
    double maskOpacity() const;
    double pendingOpacity() const;
    void updateVisiblity();

    LvModelModuleInterface *const m_brightness;
    const std::function<void()> m_rewriteBrightness;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<bool> m_enabled{true};
    bool m_available = true;
    QPointer<LvQuickWindow> m_mask;
    // The opacity the mask shows and the one a queued change will give it (-1: none queued),
    // kept as doubles so that a read-back matches the table.
    mutable QMutex m_opacityMutex;
    double m_opacity = 0.0;
    double m_pending = -1.0;
};

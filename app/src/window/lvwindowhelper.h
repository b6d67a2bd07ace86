#pragma once

#include <QHash>
#include <QObject>
#include <QRect>

class QQuickWindow;
class QWindow;

/*
 * The chores the program's windows share: laying a window's items out before it shows, placing a
 * window in one step, and the hover a window forgets when it hides. One instance for the process
 * (QML singleton LvWindowHelper); it watches the application's windows from its creation on.
 * Main thread.
 */
class LvWindowHelper : public QObject
{
    Q_OBJECT

public:
    // Created on the first call, a child of the application.
    static LvWindowHelper *instance();
    ~LvWindowHelper() override;

    // Lays the window's items out now, also while it is hidden: positioners and layouts take
    // their size when they are polished, which a window does only as it draws. A window laid out
    // before it is shown shows with its size where it is placed. `size`: as the window will be
    // (the window's own size when invalid), for a content whose height follows its width.
    Q_INVOKABLE void layOut(QQuickWindow *window, const QSize &size = QSize()) const;
    // Gives the window that place and size in one move of the window system, and that size as
    // its least and largest: a window manager told the new limits first would resize the window
    // where it stands, and moving and resizing one after the other shows the window at the new
    // place with the old size for a moment. A rectangle without area is refused.
    Q_INVOKABLE void setFixedGeometry(QWindow *window, const QRect &rect);

protected:
    // A Quick window that hides forgets its items' hover.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LvWindowHelper();
    void applyLimits(QWindow *window);

    // How long the window system may take to resize a window before its limits are set anyway.
    static constexpr int LimitsWaitMs = 500;
    // The size limits each window gets once the window system has resized it.
    QHash<QWindow *, QSize> m_pendingLimits;
};

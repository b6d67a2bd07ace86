#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QQuickWindow;

/*
 * A description of the program's shown windows for tests that drive the built program from
 * outside with real input: each visible window with its place, and the visible items in it (texts,
 * images, controls, named items) with their places on the screen, and where each window was when
 * it was last shown ("shownAt"), which a window placed once keeps, and where the pointer last
 * moved in it ("pointer", in the window's own coordinates: on Wayland, where a window does not
 * know its place on the screen, a test finds it by the pointer). It is written as JSON to the
 * file that LUMIVANE_UI_PROBE names, each time the windows have stopped drawing for a moment
 * with nothing left to draw and each window where the window system shows it;
 * without that variable nothing runs. Main thread.
 */
class LvUiProbe : public QObject
{
    Q_OBJECT

public:
    // Starts a probe, owned by `parent`, when LUMIVANE_UI_PROBE names a file.
    static void startFromEnvironment(QObject *parent);

    LvUiProbe(const QString &path, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scanWindows();
    void write();

    QString m_path;
    QTimer m_settle;
    QTimer m_scan;
    QList<QPointer<QQuickWindow>> m_watched;
    QHash<const QQuickWindow *, QRect> m_shownAt;
    // Where the pointer last moved in each window, in the window's own coordinates.
    QHash<const QQuickWindow *, QPoint> m_pointer;
    QString m_shownWindows;
    // Since when a description has waited for a window to draw or be placed.
    QElapsedTimer m_pendingSince;
    qint64 m_serial = 0;
};

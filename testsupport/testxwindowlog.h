#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

class QSocketNotifier;

/*
 * Where the X server showed each top-level window, told by the server's own events rather than
 * by the program that owns the window: every mapping of a child of the root (a window manager's
 * frame around a client, or the client itself without one) with the place where it was mapped
 * and each move or resize while it stayed mapped. A window that shows at one place and settles at
 * another a moment later shows two places. The events are read as the event loop runs (and by
 * update()). Override-redirect windows (menus, tooltips) are left out. Main thread.
 */
class TestXWindowLog : public QObject
{
public:
    struct Showing
    {
        qint64 pid = 0;
        QString title;
        // Where it was mapped first, then each other place while it stayed mapped.
        QList<QRect> places;
        bool mapped = false;
    };

    TestXWindowLog();
    ~TestXWindowLog() override;
    TestXWindowLog(const TestXWindowLog &) = delete;
    TestXWindowLog &operator=(const TestXWindowLog &) = delete;

    // Connected to DISPLAY's server and watching its root.
    bool isValid() const;
    // Reads the events that have come so far.
    void update();
    // The showings of the process's windows of that title (any title when empty), oldest first.
    QList<Showing> showings(qint64 pid, const QString &title = QString());
    // "x,y widthxheight -> ..." of a showing's places, for messages.
    static QString placesText(const Showing &showing);
    // "x,y widthxheight"
    static QString rectText(const QRect &rect);

private:
    void handle(const xcb_generic_event_t *event);
    void mapped(xcb_window_t window);
    // The client inside a frame (the window itself when it carries a process id), up to three
    // levels down.
    xcb_window_t client(xcb_window_t window, int depth = 0);
    quint32 pidOf(xcb_window_t window);
    QString titleOf(xcb_window_t window);
    xcb_atom_t atom(const char *name);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_name = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    QSocketNotifier *m_notifier = nullptr;
    // The root's children: place and whether they are override-redirect.
    QHash<xcb_window_t, QRect> m_places;
    QHash<xcb_window_t, bool> m_overrideRedirect;
    // Index into m_showings of each mapped window's current showing.
    QHash<xcb_window_t, qsizetype> m_current;
    QList<Showing> m_showings;
};

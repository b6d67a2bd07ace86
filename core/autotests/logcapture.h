#pragma once

// Collects log messages of every thread. Two ways to use it:
// - LogCapture::install() once: collects every message from then on and passes it on to the
//   handler before it.
// - a LogCapture object: collects from an empty list while it lives and keeps what it collects off
//   the console; LogCapture(QtInfoMsg) collects only messages of that type and passes the others
//   on. The handler before it comes back when it goes.

#include <QMutex>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

class LogCapture
{
public:
    static void install()
    {
        const QtMessageHandler previous = qInstallMessageHandler(&LogCapture::handle);
        QMutexLocker locker(&s_mutex);
        s_state = {true, false, QtDebugMsg, previous};
    }

    LogCapture() { begin(false, QtDebugMsg); }
    explicit LogCapture(QtMsgType only) { begin(true, only); }
    ~LogCapture()
    {
        qInstallMessageHandler(m_handler);
        QMutexLocker locker(&s_mutex);
        s_state = m_saved;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static void clear()
    {
        QMutexLocker locker(&s_mutex);
        s_messages.clear();
    }
    static QStringList messages()
    {
        QMutexLocker locker(&s_mutex);
        return s_messages;
    }
    // Every message collected, one a line.
    static QString text() { return messages().join(QLatin1Char('\n')); }
    static int count(const QString &part)
    {
        int n = 0;
        const QStringList all = messages();
        for (const QString &message : all)
            n += message.contains(part) ? 1 : 0;
        return n;
    }
    static bool contains(const QString &part) { return count(part) > 0; }

private:
    struct State
    {
        bool passOn; // collected messages reach the handler before too
        bool filtered; // only messages of `type` are collected
        QtMsgType type;
        QtMessageHandler previous;
    };

    void begin(bool filtered, QtMsgType type)
    {
        clear();
        m_handler = qInstallMessageHandler(&LogCapture::handle);
        QMutexLocker locker(&s_mutex);
        m_saved = std::exchange(s_state, State{false, filtered, type, m_handler});
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // A handler installed after install() may pass messages back to us: a capture object
        // then chains to that handler, which chains to us again. The message came round once,
        // so stop there instead of recursing until the stack runs out.
        thread_local bool inside = false;
        if (inside)
            return;
        const QScopedValueRollback guard(inside, true);
        bool passOn = true;
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&s_mutex);
            const bool collect = !s_state.filtered || type == s_state.type;
            if (collect)
                s_messages.append(message);
            passOn = !collect || s_state.passOn;
            previous = s_state.previous;
        }
        if (passOn && previous)
            previous(type, context, message);
    }

    static inline QMutex s_mutex;
    static inline QStringList s_messages;
    static inline State s_state{true, false, QtDebugMsg, nullptr};

    State m_saved;
    QtMessageHandler m_handler = nullptr;
};

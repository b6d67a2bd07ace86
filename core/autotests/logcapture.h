#pragma once

// Collects every log message of every thread, and passes it on to the handler before it.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    static void install() { s_previous = qInstallMessageHandler(&LogCapture::handle); }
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
    static int count(const QString &part)
    {
        int n = 0;
        const QStringList all = messages();
        for (const QString &message : all)
            n += message.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker locker(&s_mutex);
            s_messages.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

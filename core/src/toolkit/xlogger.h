#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class XLoggerPrivate;

/*
 * The process's log: formatted lines collected in memory and appended by a dispatcher thread
 * named "XLogger" to daily files "<name>-yyyy-MM-dd.log" in one folder.
 *
 * A line is written 500 ms after the last one, at once when the buffer passes 16383 bytes or
 * for an urgent line, and before write() returns for a "now" line. When the day changes, the
 * seven newest "<name>-*.log" files and the seven newest other "*.log" files stay, the rest
 * are deleted. The folder (and the folder holding it) and the files are private to the user.
 *
 * While the file cannot be written the lines stay in memory, at most MaxBufferBytes of the
 * newest; dropping starts with one notice, and the next successful write begins with a line
 * that tells how many lines were lost.
 */
class TORVEL_EXPORT XLogger
{
public:
    using Clock = std::function<QDateTime()>;
    using Notice = std::function<void(const QString &)>;

    static constexpr qsizetype FlushBytes = 16383;
    static constexpr int FlushDelayMs = 500;
    static constexpr qsizetype MaxBufferBytes = 1024 * 1024;
    static constexpr int KeepFiles = 7;

    XLogger(const QString &folderPath, const QString &name);
    // Writes what is left (on the logger thread while it runs), then ends the thread.
    ~XLogger();

    XLogger(const XLogger &) = delete;
    XLogger &operator=(const XLogger &) = delete;

    // Any thread. Adds a line feed when the line lacks one. `urgent` writes within 0 ms,
    // `now` before returning (also every line while the application closes down).
    void write(const QByteArray &line, bool urgent, bool now);
    // Any thread: writes the buffer now. Two flushes never overlap.
    void flush();

    // The local time that picks the day's file (the current time when empty). Any thread.
    void setClock(const Clock &clock);
    // Called when lines start being dropped, on the thread whose write() or flush() dropped them
    // (any thread, the logger's own only when its flush did), and again only after the file
    // has been written once more. Setting it: any thread.
    void setNotice(const Notice &notice);

    // Any thread.
    qsizetype bufferedBytes() const;
    // The day's file; empty before the first write.
    QString filePath() const;

    // Qt's message pattern of every log line: level letter, time, category, message.
    static QString messagePattern();

    // One line, UTF-8 without a line feed, as Qt's formatter writes it with messagePattern():
    // the level letter, the local time "hh:mm:ss.zzz", " <category>:" for a named category, a
    // blank and the message. Much cheaper than Qt's formatter, which reads the time zone anew
    // for every line.
    static QByteArray formatLine(
        QtMsgType type, const QMessageLogContext &context, const QString &message);

    // The message as the log shows it: with " (file:line function)" added to every type but
    // info, and every "{*}" replaced by "(file:line function)" (removed without a location).
    static QString decorate(
        QtMsgType type, const QMessageLogContext &context, const QString &message);

private:
    std::unique_ptr<XLoggerPrivate> const d;
};

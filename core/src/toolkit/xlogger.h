#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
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
 *
 * A day's file takes at most maxFileBytes(): the line that would pass the bound is replaced by
 * one that says the file stops there, filled with blanks up to the bound, and the day's later
 * lines are dropped, also by a later run (the file's size tells it, not its text). So the
 * folder's own files stay within KeepFiles + 1 times that bound.
 *
 * A line never starts another one that could pass for the logger's own: a line feed inside it
 * is followed by an indent, and other line breaks and control characters are escaped. A line
 * takes at most MaxLineBytes bytes with its line feed: a longer one is cut, a character never
 * split, and ends with "... (<size> bytes)" (the size as given to write()).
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
    static constexpr qint64 DefaultMaxFileBytes = 16 * 1024 * 1024;
    static constexpr qsizetype MaxLineBytes = 8192;
    // Text from outside (servers, peers) is cut to this many characters in a log line.
    static constexpr qsizetype ExcerptChars = 300;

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

    // The bound of a day's file in bytes (DefaultMaxFileBytes unless set; 0 or less: none).
    // Any thread; applies from the next write of the file.
    void setMaxFileBytes(qint64 bytes);
    qint64 maxFileBytes() const;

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

    // Text from outside the program as a log line may hold it: line breaks, tabs and other
    // control characters written as C escapes (\n, \x1b, \u2028), of that at most maxChars
    // characters (an escape is never split), followed by "... (<size> characters)" when cut, so
    // that it can neither flood the log nor forge a line of it.
    static QString excerpt(const QString &text, qsizetype maxChars = ExcerptChars);
    // The same for UTF-8 bytes (a reply body): cut before it is decoded, its size in bytes.
    static QString excerptUtf8(const QByteArray &utf8, qsizetype maxChars = ExcerptChars);
    // A link as a log line or a message may hold it: without user information or fragment,
    // every query value "***" (a query may carry tokens; an item without "=" is all value), the
    // path as it is; then escaped and cut as by excerpt().
    static QString excerptUrl(const QUrl &url, qsizetype maxChars = ExcerptChars);
    // An error text of Qt's or a server's without any link: each of `links` is removed in every
    // spelling QUrl gives, and the text ends where any other link begins (where such a link ends
    // cannot be told: Qt's texts quote a link with "%20" decoded to a blank). A link or request
    // target without a scheme ("GET /a.so?token=...", "host:80/x?k=...") keeps its path, every
    // query value "***" as excerptUrl() shows it; a question mark of prose stays. The query values
    // of `links` are "***" wherever they stand, in each spelling a server may echo (encoded,
    // decoded, JSON-escaped); a query spelled "%3F", "\u003f" or fullwidth, one after a line
    // break, in quotes or in a fragment, user information without a scheme and the value of a
    // secret's name ("token=...") are masked too. Blanks collapsed; neither escaped nor cut.
    static QString withoutLinks(const QString &text, const QList<QUrl> &links = {});
    // A transfer's failure message made of parts that can hold no query value: `text` without
    // links (the request's `links` and the `redirects`), escaped and cut as by excerpt(), then
    // " (redirected to <target>, then <target>)" with each target as excerptUrl() shows it; at
    // most maxChars characters in all.
    static QString failureText(const QString &text, const QList<QUrl> &links,
        const QList<QUrl> &redirects = {}, qsizetype maxChars = 2 * ExcerptChars);
    // The bytes of a line as the file takes them: control characters escaped, and a line feed
    // inside followed by two blanks; a last line feed stays. Not cut.
    static QByteArray guardLine(const QByteArray &line);
    // The bytes of a line as the file takes them: guarded, ended by a line feed, and cut to
    // MaxLineBytes.
    static QByteArray fileLine(const QByteArray &line);

private:
    std::unique_ptr<XLoggerPrivate> const d;
};

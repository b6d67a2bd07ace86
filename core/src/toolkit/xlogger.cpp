#include "xlogger.h"

#include "xdispatch.h"
#include "xdispatchshutdown_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSharedPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

const QFileDevice::Permissions PrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions SharedBits = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

// The start of the line that stops a day's file at its bound.
const char StopMark[] = "[FAIL] log file reached its bound of ";

// Set while this thread writes the file, so that a message logged from inside the write (by
// Qt itself) is buffered instead of flushed into the flush that is running.
thread_local bool t_flushing = false;

QString flushTaskName()
{
    return QStringLiteral("flush");
}

void makePrivate(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && (info.permissions() & SharedBits))
        QFile::setPermissions(path, PrivateFolder);
}

// The log folder and the folder holding it (the home folder) are the user's alone.
void makePrivateFolder(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(parent)) {
        QDir().mkpath(QFileInfo(parent).absolutePath());
        QDir().mkdir(parent, PrivateFolder);
    } else {
        makePrivate(parent);
    }
    if (!QFileInfo::exists(path))
        QDir().mkdir(path, PrivateFolder);
    else
        makePrivate(path);
}

// The file name of the source location: after the last "/" (or "\" when there is none),
// unless that separator is the first character.
QString locationFileName(const char *file)
{
    const QByteArrayView path(file);
    qsizetype separator = path.lastIndexOf('/');
    if (separator < 0)
        separator = path.lastIndexOf('\\');
    if (separator <= 0)
        return QString::fromUtf8(path);
    return QString::fromUtf8(path.sliced(separator + 1));
}

// "Class::method" out of a signature: the text before the first "(", from after the last
// blank before it.
QString locationFunction(const char *function)
{
    const QByteArrayView signature(function);
    qsizetype end = signature.indexOf('(');
    if (end < 0)
        end = signature.size();
    const qsizetype start = signature.first(end).lastIndexOf(' ') + 1;
    if (start >= end)
        return QString();
    return QString::fromUtf8(signature.sliced(start, end - start));
}

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'E';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

// "hh:mm:ss" of the local time, worked out once per second and thread; the zone is looked up
// again every second, so a change of offset shows from the next second on.
struct SecondText
{
    qint64 second = std::numeric_limits<qint64>::min();
    char text[8] = {};
};
thread_local SecondText t_second;

void appendTwoDigits(char *target, int value)
{
    target[0] = char('0' + value / 10);
    target[1] = char('0' + value % 10);
}

void appendTime(QByteArray &line)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != t_second.second) {
        const QTime time = QDateTime::fromMSecsSinceEpoch(second * 1000).time();
        appendTwoDigits(t_second.text, time.hour());
        t_second.text[2] = ':';
        appendTwoDigits(t_second.text + 3, time.minute());
        t_second.text[5] = ':';
        appendTwoDigits(t_second.text + 6, time.second());
        t_second.second = second;
    }
    const int millis = int(now - second * 1000);
    const char fraction[4]
        = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
    line.append(t_second.text, sizeof t_second.text);
    line.append(fraction, sizeof fraction);
}

} // namespace

class XLoggerPrivate
{
public:
    void write(const QByteArray &line, bool urgent, bool now);
    void runFlushTask();
    // False when the file could not be written.
    bool flush();
    bool trimLocked();
    void switchTo(const QDate &date);
    bool openFile();
    bool writeAll(const QByteArray &bytes);
    // What of the bytes the day's file still takes, ending in the line that stops it when they
    // do not all fit.
    QByteArray fitToFile(const QByteArray &bytes);
    void giveNotice();

    QString folderPath;
    QString name;

    mutable QMutex bufferLock;
    QByteArray buffer;
    qsizetype inFlight = 0; // bytes taken by the flush that is writing them
    QElapsedTimer sinceAppend;
    bool scheduled = false; // a flush task is queued or running
    bool immediate = false; // one is queued to run now, or is running
    bool urgentPending = false; // an urgent line (or a full buffer) since the last write began
    bool failing = false;
    bool noticeGiven = false;
    qint64 droppedLines = 0;
    XLogger::Notice notice;

    mutable QMutex fileLock; // held for the whole flush: one writer of the file at a time
    QFile file;
    QDate date;
    XLogger::Clock clock;
    qint64 fileBytes = 0; // the size of the open file
    bool fileFull = false; // the day's file has stopped
    std::atomic<qint64> maxFileBytes{XLogger::DefaultMaxFileBytes};

    QSharedPointer<XDispatch> dispatch;
};

void XLoggerPrivate::write(const QByteArray &unguarded, bool urgent, bool now)
{
    const QByteArray line = XLogger::fileLine(unguarded);
    bool notify = false;
    {
        QMutexLocker lock(&bufferLock);
        buffer.append(line);
        sinceAppend.start();
        if (failing && buffer.size() > XLogger::MaxBufferBytes)
            notify = trimLocked();
        if (!now && !QCoreApplication::closingDown()) {
            if (urgent || buffer.size() > XLogger::FlushBytes) {
                urgentPending = true;
                if (!immediate) {
                    immediate = true;
                    scheduled = true;
                    dispatch->remove(nullptr, flushTaskName());
                    dispatch->post(nullptr, flushTaskName(), [this] { runFlushTask(); });
                }
            } else if (!scheduled) {
                scheduled = true;
                dispatch->postLater(
                    nullptr, flushTaskName(), XLogger::FlushDelayMs, [this] { runFlushTask(); });
            }
        }
    }
    if (notify)
        giveNotice();
    if ((now || QCoreApplication::closingDown()) && !t_flushing)
        flush();
}

// One task at a time, instead of one per line: it moves itself on while lines keep coming less
// than the delay apart, and while it writes it picks up the urgent lines that arrive.
void XLoggerPrivate::runFlushTask()
{
    for (;;) {
        {
            QMutexLocker lock(&bufferLock);
            if (buffer.isEmpty()) {
                scheduled = immediate = urgentPending = false;
                return;
            }
            if (!urgentPending) {
                const qint64 idle = sinceAppend.elapsed();
                if (idle < XLogger::FlushDelayMs) {
                    immediate = false;
                    dispatch->postLater(nullptr, flushTaskName(), XLogger::FlushDelayMs - idle,
                        [this] { runFlushTask(); });
                    return;
                }
            }
            urgentPending = false;
            immediate = true;
        }
        if (!flush()) {
            // The next line asks again.
            QMutexLocker lock(&bufferLock);
            scheduled = immediate = false;
            return;
        }
    }
}

bool XLoggerPrivate::flush()
{
    bool notify = false;
    bool written = false;
    {
        QMutexLocker fileLocker(&fileLock);
        t_flushing = true;
        {
            QMutexLocker lock(&bufferLock);
            if (buffer.isEmpty()) {
                t_flushing = false;
                return true;
            }
        }

        const QDate today = (clock ? clock() : QDateTime::currentDateTime()).date();
        if (today != date)
            switchTo(today);

        QByteArray taken;
        qint64 dropped = 0;
        if (openFile()) {
            // Taken whole, so that callers append to a fresh buffer instead of copying this one.
            QMutexLocker lock(&bufferLock);
            taken.swap(buffer);
            inFlight = taken.size();
            dropped = droppedLines;
        }
        if (!taken.isEmpty()) {
            written = true;
            if (dropped > 0) {
                const QString text = QStringLiteral("[FAIL] %1 log lines were dropped while the "
                                                    "log file could not be written")
                                         .arg(dropped);
                QByteArray note = XLogger::formatLine(QtWarningMsg, QMessageLogContext(), text);
                note.append('\n');
                written = writeAll(fitToFile(note));
            }
            written = written && writeAll(fitToFile(taken));
            if (!written)
                file.close();
        }

        QMutexLocker lock(&bufferLock);
        inFlight = 0;
        if (written) {
            failing = false;
            noticeGiven = false;
            droppedLines -= dropped;
        } else {
            // Tried again by the next flush, ahead of the lines logged since.
            failing = true;
            if (!taken.isEmpty())
                buffer.prepend(taken);
            if (buffer.size() > XLogger::MaxBufferBytes)
                notify = trimLocked();
        }
        t_flushing = false;
    }
    if (notify)
        giveNotice();
    return written;
}

// Keeps the newest lines, down to three quarters of the bound. True when this is the first
// drop since the file was last written.
bool XLoggerPrivate::trimLocked()
{
    const qsizetype keep = XLogger::MaxBufferBytes / 4 * 3;
    const qsizetype cut = buffer.size() - keep;
    if (cut <= 0)
        return false;
    qsizetype end = buffer.indexOf('\n', cut - 1);
    end = end < 0 ? buffer.size() : end + 1;
    droppedLines += QByteArrayView(buffer).first(end).count('\n');
    buffer.remove(0, end);
    if (noticeGiven)
        return false;
    noticeGiven = true;
    return true;
}

QByteArray XLoggerPrivate::fitToFile(const QByteArray &bytes)
{
    const qint64 bound = maxFileBytes.load();
    if (bound <= 0)
        return bytes;
    if (fileFull)
        return QByteArray();
    // Room is kept for the line that stops the file.
    const QByteArray stop = XLogger::formatLine(QtWarningMsg, QMessageLogContext(),
                                QLatin1String(StopMark)
                                    + QStringLiteral("%1 bytes, no more lines are written to it "
                                                     "today")
                                          .arg(bound))
        + '\n';
    const qint64 room = bound - fileBytes - stop.size();
    if (bytes.size() <= room)
        return bytes;
    fileFull = true;
    QByteArray taken;
    if (room > 0) {
        const qsizetype end = bytes.lastIndexOf('\n', room - 1);
        if (end >= 0)
            taken = bytes.first(end + 1);
    }
    // The stop line is filled with blanks up to the bound, so that a later run of the day finds
    // no room left from the file's size alone. A file that was full already gets no second one.
    const qint64 fill = bound - fileBytes - taken.size() - stop.size();
    if (fill >= 0) {
        taken += stop.first(stop.size() - 1);
        taken += QByteArray(fill, ' ');
        taken += '\n';
    }
    return taken;
}

void XLoggerPrivate::giveNotice()
{
    XLogger::Notice handler;
    {
        QMutexLocker lock(&bufferLock);
        handler = notice;
    }
    if (handler)
        handler(QStringLiteral("[FAIL] can't write the log file, keeping only the newest lines: ")
            + folderPath);
}

void XLoggerPrivate::switchTo(const QDate &newDate)
{
    makePrivateFolder(folderPath);
    if (file.isOpen())
        file.close();
    const QDir folder(folderPath);
    file.setFileName(folder.absoluteFilePath(name + newDate.toString(u"-yyyy-MM-dd") + u".log"));
    date = newDate;
    fileFull = false;

    const QString prefix = name + u'-';
    int own = 0;
    int other = 0;
    const QFileInfoList files
        = folder.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    for (const QFileInfo &info : files) {
        int &kept = info.fileName().startsWith(prefix) ? own : other;
        if (++kept > XLogger::KeepFiles)
            QFile::remove(info.absoluteFilePath());
    }
}

bool XLoggerPrivate::openFile()
{
    if (file.isOpen())
        return true;
    if (file.fileName().isEmpty())
        return false;
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file.open(mode, PrivateFile)) {
        // The folder may have become available since the switch.
        makePrivateFolder(folderPath);
        if (!file.open(mode, PrivateFile))
            return false;
    }
    if (file.permissions() & SharedBits)
        file.setPermissions(PrivateFile);
    // A file that an earlier run of the day stopped is at its bound: fitToFile() finds no room.
    fileBytes = file.size();
    return true;
}

bool XLoggerPrivate::writeAll(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    const qint64 written = file.write(bytes);
    if (written > 0)
        fileBytes += written;
    return written == bytes.size() && file.flush();
}

XLogger::XLogger(const QString &folderPath, const QString &name) : d(new XLoggerPrivate)
{
    d->folderPath = QDir(folderPath).absolutePath();
    d->name = name;
    d->sinceAppend.start();
    d->dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("XLogger"));
    // Takes the last lines of the other threads as they end; it ends with the logger.
    XDispatchShutdown::spareThread(d->dispatch->thread());
}

XLogger::~XLogger()
{
    if (!d->dispatch->sync(nullptr, [this] { d->flush(); }))
        d->flush();
    d->dispatch->removeAll(true);
    // Lines logged while the last flush ran.
    d->flush();
    QMutexLocker fileLocker(&d->fileLock);
    d->file.close();
    fileLocker.unlock();
    // The logger's thread ends with logging: left running, it would turn its event loop while the
    // application object is destroyed after the post routine that ends logging. On the main
    // thread nothing can delete the thread object (its deletion is queued there) while we wait.
    QThread *thread = d->dispatch->thread();
    d->dispatch.reset();
    if (XDispatch::isMainThread() && thread && thread != QThread::currentThread())
        thread->wait(QDeadlineTimer(10000));
}

void XLogger::write(const QByteArray &line, bool urgent, bool now)
{
    d->write(line, urgent, now);
}

void XLogger::flush()
{
    if (!t_flushing)
        d->flush();
}

void XLogger::setClock(const Clock &clock)
{
    QMutexLocker lock(&d->fileLock);
    d->clock = clock;
}

void XLogger::setNotice(const Notice &notice)
{
    QMutexLocker lock(&d->bufferLock);
    d->notice = notice;
}

void XLogger::setMaxFileBytes(qint64 bytes)
{
    d->maxFileBytes.store(bytes);
}

qint64 XLogger::maxFileBytes() const
{
    return d->maxFileBytes.load();
}

qsizetype XLogger::bufferedBytes() const
{
    QMutexLocker lock(&d->bufferLock);
    return d->buffer.size() + d->inFlight;
}

QString XLogger::filePath() const
{
    QMutexLocker lock(&d->fileLock);
    return d->file.fileName();
}

QString XLogger::messagePattern()
{
    return QStringLiteral("%{if-debug}D %{endif}%{if-info}I %{endif}%{if-warning}W %{endif}"
                          "%{if-critical}E %{endif}%{if-fatal}F %{endif}%{time hh:mm:ss.zzz}"
                          "%{if-category} %{category}:%{endif} %{message}");
}

QByteArray XLogger::formatLine(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QByteArray line;
    line.reserve(message.size() + 48);
    line.append(levelLetter(type));
    line.append(' ');
    appendTime(line);
    // Qt leaves out the default category.
    if (context.category && std::strcmp(context.category, "default") != 0) {
        line.append(' ');
        line.append(context.category);
        line.append(':');
    }
    line.append(' ');
    line.append(message.toUtf8());
    return line;
}

QString XLogger::decorate(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String marker("{*}");
    const bool marked = message.contains(marker);
    const bool located = context.file && *context.file;
    if (!located || (type == QtInfoMsg && !marked)) {
        if (!marked)
            return message;
        QString text = message;
        return text.remove(marker);
    }

    QString location = locationFileName(context.file);
    if (context.line > 0)
        location += u':' + QString::number(context.line);
    if (context.function && *context.function) {
        const QString function = locationFunction(context.function);
        if (!function.isEmpty())
            location += u' ' + function;
    }
    const QString wrapped = u'(' + location + u')';
    if (!marked)
        return message + u' ' + wrapped;
    QString text = message;
    return text.replace(marker, wrapped);
}

namespace {

// The escape of a character that must not reach a log line as it is; empty for any other.
QString escapeOf(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c == 0x2028 || c == 0x2029)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QString();
}

// The text with every character that must not reach a log line escaped, at most maxChars
// characters of it: neither an escape nor a surrogate pair is split. `whole` tells whether all of
// the text fit.
QString escapedUpTo(QStringView text, qsizetype maxChars, bool *whole)
{
    QString result;
    result.reserve(qMin(text.size(), qMax<qsizetype>(0, maxChars)));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QString escape = escapeOf(c.unicode());
        const bool pair
            = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype width = !escape.isEmpty() ? escape.size() : pair ? 2 : 1;
        if (result.size() + width > maxChars) {
            *whole = false;
            return result;
        }
        if (!escape.isEmpty()) {
            result.append(escape);
        } else {
            result.append(text.sliced(i, width));
            i += width - 1;
        }
    }
    *whole = true;
    return result;
}

// A link the text quotes begins with its scheme.
const QRegularExpression &linkStart()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern;
}

// Whether the text is an excerpt already, of at most maxChars before the size it names: a message
// made by failureText() is logged again by its receiver, and is not to be cut a second time (nor
// is failureText()'s own part when its bound is smaller than the excerpt it holds). The size is a
// number of at most 18 digits above the length shown, as only a cut writes it: outside text that
// merely ends like one ("... (" and a million digits) is cut like any other.
bool isExcerpt(const QString &text, qsizetype maxChars)
{
    const QLatin1String end(" characters)");
    if (!text.endsWith(end))
        return false;
    const qsizetype head = text.lastIndexOf(QLatin1String("... ("));
    if (head < 0 || head > maxChars)
        return false;
    const QStringView size
        = QStringView(text).sliced(head + 5, text.size() - end.size() - head - 5);
    if (size.isEmpty() || size.size() > 18
        || !std::all_of(size.begin(), size.end(), [](QChar c) { return c.isDigit(); })
        || size.toLongLong() <= head)
        return false;
    const QStringView shown = QStringView(text).first(head);
    return std::none_of(
        shown.begin(), shown.end(), [](QChar c) { return !escapeOf(c.unicode()).isEmpty(); });
}

// The query with every value "***": a query may carry tokens. An item without "=" is a value too
// (a bare token), masked whole.
QString maskedQuery(QStringView query)
{
    QString result;
    bool first = true;
    for (const QStringView item : query.split(u'&')) {
        if (!first)
            result.append(u'&');
        first = false;
        const qsizetype equals = item.indexOf(u'=');
        if (equals >= 0)
            result.append(item.first(equals)).append(QLatin1String("=***"));
        else if (!item.isEmpty())
            result.append(QLatin1String("***"));
    }
    return result;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// Where a word of server text ends: a blank, a quote or an angle bracket.
bool endsWord(QChar c)
{
    return c.isSpace() || isQuote(c) || c == u'<' || c == u'>';
}

// What may follow the "?" of a query: prose puts a blank or punctuation there.
bool startsQuery(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"%&=_-~+*$@'\"`").contains(c);
}

// The text with every query value of a link or a request target it quotes without a scheme
// ("GET /a.so?token=...", "//host/x?k=...", "host:80/x?k=...") written "***". A "?" inside a
// word starts a query when the word names a path or a host (it holds "/", "." or ":" before the
// "?") or the query holds "="; the query runs to the end of the word. A "?" of prose ("why?",
// "now?!", "Hello?World") stays.
QString withoutQueryValues(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    // What the scans below find holds for a whole word, and is found once per word: a text of
    // many "?" in one word is read in one pass.
    qsizetype wordStart = 0;
    qsizetype lastPathSign = -1; // the last "/", "." or ":" read
    qsizetype scannedFrom = -1; // where the forward scan began, and what it found
    qsizetype scannedEnd = -1;
    qsizetype lastEquals = -1;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (i == 0 || endsWord(text.at(i - 1)))
            wordStart = i;
        if (c == u'?' && i > 0 && i + 1 < size && startsQuery(text.at(i + 1))) {
            // A quote may open the query ("?'token=...'").
            const qsizetype from = isQuote(text.at(i + 1)) ? i + 2 : i + 1;
            if (from < scannedFrom || from > scannedEnd) {
                scannedFrom = from;
                scannedEnd = from;
                lastEquals = -1;
                while (scannedEnd < size && !endsWord(text.at(scannedEnd))) {
                    if (text.at(scannedEnd) == u'=')
                        lastEquals = scannedEnd;
                    ++scannedEnd;
                }
            }
            const qsizetype end = scannedEnd;
            const bool hasEquals = lastEquals >= from;
            // After a blank (a line break of a message, collapsed) only a query with "=" is one.
            const bool afterBlank = text.at(i - 1).isSpace() && hasEquals;
            const bool pathBefore = lastPathSign >= wordStart;
            if ((!endsWord(text.at(i - 1)) || afterBlank)
                && (afterBlank || pathBefore || hasEquals)) {
                const QStringView query = QStringView(text).sliced(from, end - from);
                result.append(QStringView(text).sliced(i, from - i)).append(maskedQuery(query));
                i = end;
                continue;
            }
        }
        if (c == u'/' || c == u'.' || c == u':')
            lastPathSign = i;
        result.append(c);
        ++i;
    }
    return result;
}

// The spellings in which a server may echo a query value of the request: as sent, decoded ("+" a
// blank or not), encoded again, and as a JSON string writes it.
QStringList spellingsOf(const QString &encoded)
{
    // Most values are letters and digits, which every spelling keeps as they are.
    const auto unreserved = [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringView(u"-._~").contains(c);
    };
    if (std::all_of(encoded.begin(), encoded.end(), unreserved))
        return {encoded};
    const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
    QString plus = encoded;
    plus.replace(u'+', u' ');
    const QString plusDecoded = QUrl::fromPercentEncoding(plus.toUtf8());
    QString json;
    for (const QChar c : decoded) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\' || c == u'/')
            json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            json += c;
    }
    return {
        encoded, decoded, plusDecoded, QString::fromLatin1(QUrl::toPercentEncoding(decoded)), json};
}

// The text folded as a case-insensitive search compares it, one code unit for each.
QString caseFolded(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text.at(i + 1)));
            const bool pair = QChar::requiresSurrogates(folded);
            result.append(pair ? QChar(QChar::highSurrogate(folded)) : c);
            result.append(pair ? QChar(QChar::lowSurrogate(folded)) : text.at(i + 1));
            ++i;
        } else {
            result.append(c.toCaseFolded());
        }
    }
    return result;
}

// Every query value of the links, in each spelling a server may echo: the program knows them, so
// they are masked wherever they stand, however the text around them reads. Values too short to
// tell from other words are left to the general rule. All values are looked for in one pass over
// the text (an Aho-Corasick automaton): a link may hold thousands of them, a text be long.
class KnownValues
{
public:
    // Values longer than `longestText` characters cannot be found, and are left out.
    KnownValues(const QList<QUrl> &links, qsizetype longestText);

    // The text with each value "***"; a value may come split by blanks (a header line folded
    // inside it), and is masked with the blanks inside it.
    QString maskedIn(const QString &text) const;

private:
    static constexpr qsizetype MinimumChars = 4;

    void add(const QString &value);
    void link();
    // The node after `node` reading `unit`; -1 when the trie has no such edge.
    int next(int node, char16_t unit) const
    {
        return m_edges.value((quint64(node) << 16) | unit, -1);
    }

    QHash<quint64, int> m_edges;
    QList<int> m_parent{0};
    QList<char16_t> m_unit{0};
    QList<int> m_depth{0};
    QList<int> m_fail{0};
    // The length of the longest value that ends where the node does.
    QList<qsizetype> m_longest{0};
};

KnownValues::KnownValues(const QList<QUrl> &links, qsizetype longestText)
{
    for (const QUrl &link : links) {
        const QString query = link.query(QUrl::FullyEncoded);
        for (const QStringView item : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype equals = item.indexOf(u'=');
            const QString value = (equals < 0 ? item : item.sliced(equals + 1)).toString();
            const QStringList spellings = spellingsOf(value);
            for (const QString &spelling : spellings) {
                QString compact = spelling;
                compact.removeIf([](QChar c) { return c.isSpace(); });
                if (compact.size() >= MinimumChars && compact.size() <= longestText)
                    add(caseFolded(compact));
            }
        }
    }
    link();
}

void KnownValues::add(const QString &value)
{
    int node = 0;
    bool fresh = false; // below a node made now, nothing is there to find
    for (const QChar c : value) {
        int child = fresh ? -1 : next(node, c.unicode());
        if (child < 0) {
            fresh = true;
            child = int(m_parent.size());
            m_edges.insert((quint64(node) << 16) | c.unicode(), child);
            m_parent.append(node);
            m_unit.append(c.unicode());
            m_depth.append(m_depth.at(node) + 1);
            m_fail.append(0);
            m_longest.append(0);
        }
        node = child;
    }
    m_longest[node] = value.size();
}

// Each node's failure link (the longest proper suffix of its string that is in the trie), in
// order of depth, so that a node's longest value covers the values that end inside it.
void KnownValues::link()
{
    // Counted into place by depth.
    QList<qsizetype> start(*std::max_element(m_depth.cbegin(), m_depth.cend()) + 2, 0);
    for (const int depth : std::as_const(m_depth))
        ++start[depth + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    QList<int> order(m_depth.size());
    for (int node = 0; node < int(m_depth.size()); ++node)
        order[start[m_depth.at(node)]++] = node;
    for (const int node : std::as_const(order)) {
        if (node == 0)
            continue;
        const int parent = m_parent.at(node);
        int fail = 0;
        if (parent != 0) {
            int state = m_fail.at(parent);
            int child = next(state, m_unit.at(node));
            while (child < 0 && state != 0) {
                state = m_fail.at(state);
                child = next(state, m_unit.at(node));
            }
            fail = qMax(child, 0);
        }
        m_fail[node] = fail;
        m_longest[node] = qMax(m_longest.at(node), m_longest.at(fail));
    }
}

QString KnownValues::maskedIn(const QString &text) const
{
    if (m_parent.size() == 1)
        return text;
    // The text without blanks, and where each of its characters stands in the text.
    QString compact;
    QList<qsizetype> origin;
    compact.reserve(text.size());
    origin.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace()) {
            compact.append(text.at(i));
            origin.append(i);
        }
    }
    compact = caseFolded(compact);
    // For each place of the text where a value ends, where the longest one begins.
    std::vector<qsizetype> startOf(size_t(text.size()), -1);
    bool any = false;
    int state = 0;
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const char16_t unit = compact.at(i).unicode();
        int child = next(state, unit);
        while (child < 0 && state != 0) {
            state = m_fail.at(state);
            child = next(state, unit);
        }
        state = qMax(child, 0);
        if (const qsizetype length = m_longest.at(state); length > 0) {
            startOf[size_t(origin.at(i))] = origin.at(i - length + 1);
            any = true;
        }
    }
    if (!any)
        return text;
    // From the end: a character is masked when a value that ends at it or after it began before.
    std::vector<bool> masked(size_t(text.size()), false);
    qsizetype reach = text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (startOf[size_t(i)] >= 0)
            reach = qMin(reach, startOf[size_t(i)]);
        masked[size_t(i)] = reach <= i;
    }
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!masked[size_t(i)])
            result.append(text.at(i));
        else if (i == 0 || !masked[size_t(i - 1)])
            result.append(QLatin1String("***"));
    }
    return result;
}

// The text with the spellings of "?" and "=" that a server may echo (percent-encoded, a JSON
// escape written out, fullwidth) written plainly, so that the general rule sees the query.
QString withPlainQuerySigns(const QString &text)
{
    static const QRegularExpression question(
        QStringLiteral("%3F|\\\\u003f|\uff1f"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression equals(
        QStringLiteral("%3D|\\\\u003d|\uff1d"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ampersand(
        QStringLiteral("%26|\\\\u0026"), QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(question, QStringLiteral("?"));
    result.replace(equals, QStringLiteral("="));
    result.replace(ampersand, QStringLiteral("&"));
    return result;
}

// User information without a scheme ("//user:secret@host", "user:secret@host") and values of
// names that hold secrets ("invalid token=...", "#access_token=...") written "***".
QString withoutCredentials(const QString &text)
{
    static const QRegularExpression userInfo(
        QStringLiteral("((?:^|[\\s/\"'<(])[^\\s/:@\"'<>]+:)[^\\s/@\"'<>]+@"));
    static const QRegularExpression secret(
        QStringLiteral("((?:token|key|secret|passw(?:or)?d|pwd|sig(?:nature)?|auth\\w*|session\\w*|"
                       "appid|credential\\w*|code)=)[^\\s&#\"'<>]+"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(userInfo, QStringLiteral("\\1***@"));
    result.replace(secret, QStringLiteral("\\1***"));
    return result;
}

} // namespace

QString XLogger::excerpt(const QString &text, qsizetype maxChars)
{
    bool whole = false;
    const QString shown = escapedUpTo(text, maxChars, &whole);
    if (whole || isExcerpt(text, maxChars))
        return whole ? shown : text;
    return shown + QStringLiteral("... (%1 characters)").arg(text.size());
}

QString XLogger::excerptUtf8(const QByteArray &utf8, qsizetype maxChars)
{
    // Cut in bytes first, so that a huge body is never decoded whole.
    const qsizetype maxBytes = qMax<qsizetype>(0, maxChars) * 4;
    const QString text = QString::fromUtf8(QByteArrayView(utf8).first(qMin(utf8.size(), maxBytes)));
    bool whole = false;
    const QString shown = escapedUpTo(text, maxChars, &whole);
    if (whole && utf8.size() <= maxBytes)
        return shown;
    return shown + QStringLiteral("... (%1 bytes)").arg(utf8.size());
}

QString XLogger::excerptUrl(const QUrl &url, qsizetype maxChars)
{
    QUrl shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemoveQuery);
    if (url.hasQuery())
        shown.setQuery(maskedQuery(url.query(QUrl::FullyEncoded)), QUrl::StrictMode);
    return excerpt(shown.toString(), maxChars);
}

QString XLogger::withoutLinks(const QString &text, const QList<QUrl> &links)
{
    QString result = text;
    // Longest spelling first, so that a shorter one never leaves the rest of a longer one.
    QStringList spellings;
    for (const QUrl &link : links) {
        if (link.isEmpty())
            continue;
        spellings << link.toString() << link.toString(QUrl::FullyEncoded) << link.toDisplayString();
    }
    spellings.removeDuplicates();
    std::sort(spellings.begin(), spellings.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &spelling : std::as_const(spellings))
        result.remove(spelling);
    // Before the blanks collapse: a value may hold one.
    result = KnownValues(links, result.size()).maskedIn(result);
    // Any other link: where it ends cannot be told (a blank may belong to it), so the text ends
    // where it begins.
    const qsizetype other = result.indexOf(linkStart());
    if (other >= 0)
        result.truncate(other);
    return withoutCredentials(withoutQueryValues(withPlainQuerySigns(result.simplified())));
}

QString XLogger::failureText(
    const QString &text, const QList<QUrl> &links, const QList<QUrl> &redirects, qsizetype maxChars)
{
    QString result = excerpt(withoutLinks(text, links + redirects));
    QStringList targets;
    qsizetype longest = 0;
    for (const QUrl &target : redirects) {
        targets.append(excerptUrl(target));
        longest = qMax(longest, targets.constLast().size());
    }
    // A server may write the request's own values into a target's path.
    if (!targets.isEmpty()) {
        const KnownValues values(links, longest);
        for (QString &target : targets)
            target = values.maskedIn(target);
        result
            += QStringLiteral(" (redirected to ") + targets.join(QStringLiteral(", then ")) + u')';
    }
    // Every part is escaped already: this only cuts.
    return excerpt(result, maxChars);
}

QByteArray XLogger::guardLine(const QByteArray &line)
{
    // Most lines hold nothing to guard: one pass over the bytes tells.
    const auto needsGuard = [](uchar c, uchar next) {
        return (c < 0x20 && c != '\t') || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)
            || c == 0xe2;
    };
    const qsizetype size = line.size();
    const qsizetype body = line.endsWith('\n') ? size - 1 : size;
    qsizetype first = 0;
    for (; first < body; ++first) {
        const uchar next = first + 1 < size ? uchar(line.at(first + 1)) : 0;
        if (needsGuard(uchar(line.at(first)), next))
            break;
    }
    if (first == body)
        return line;

    QByteArray result = line.first(first);
    result.reserve(size + 16);
    for (qsizetype i = first; i < body; ++i) {
        const uchar c = uchar(line.at(i));
        if (c == '\n') {
            // A line of its own, but one that no reader takes for the logger's.
            result.append("\n  ");
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            result.append(escapeOf(c).toLatin1());
        } else if (c == 0xc2 && i + 1 < body && uchar(line.at(i + 1)) >= 0x80
            && uchar(line.at(i + 1)) <= 0x9f) {
            result.append(escapeOf(uchar(line.at(i + 1))).toLatin1());
            ++i;
        } else if (c == 0xe2 && i + 2 < body && uchar(line.at(i + 1)) == 0x80
            && (uchar(line.at(i + 2)) == 0xa8 || uchar(line.at(i + 2)) == 0xa9)) {
            result.append(escapeOf(uchar(line.at(i + 2)) == 0xa8 ? 0x2028 : 0x2029).toLatin1());
            i += 2;
        } else {
            result.append(char(c));
        }
    }
    if (body < size)
        result.append('\n');
    return result;
}

QByteArray XLogger::fileLine(const QByteArray &line)
{
    QByteArray result = guardLine(line);
    if (!result.endsWith('\n'))
        result.append('\n');
    if (result.size() <= MaxLineBytes)
        return result;
    const qsizetype given = line.endsWith('\n') ? line.size() - 1 : line.size();
    const QByteArray tail = "... (" + QByteArray::number(given) + " bytes)\n";
    qsizetype end = MaxLineBytes - tail.size();
    // Neither a character nor the indent after a line feed is split: a line that would start
    // without it could pass for one of the logger's own.
    while (end > 0 && (uchar(result.at(end)) & 0xc0) == 0x80)
        --end;
    while (end > 0
        && (result.at(end - 1) == '\n'
            || (result.at(end - 1) == ' ' && end >= 2 && result.at(end - 2) == '\n')))
        --end;
    result.truncate(end);
    result.append(tail);
    return result;
}

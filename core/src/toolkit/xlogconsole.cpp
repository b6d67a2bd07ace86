/*
 * Decides which log messages the terminal shows and in what words. Verbose and fatal messages pass
 * unchanged without the lock. For warnings and errors, one lock spans the note lookup, the rewrite
 * and the repeat check, so looking a text up and remembering it is one step across threads.
 */
#include "xlogconsole.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>

#include <atomic>

class XLogConsolePrivate
{
public:
    std::atomic<bool> verbose{true};
    QMutex mutex;
    // Kept in the order added, so a narrow part must be added before a broader one that matches
    // the same message.
    QList<QPair<QString, QString>> notes;
    QSet<size_t> shown;
};

XLogConsole::XLogConsole() : d(std::make_unique<XLogConsolePrivate>()) { }

XLogConsole::~XLogConsole() = default;

bool XLogConsole::isVerbose() const
{
    return d->verbose.load(std::memory_order_relaxed);
}

void XLogConsole::setVerbose(bool verbose)
{
    d->verbose.store(verbose, std::memory_order_relaxed);
}

void XLogConsole::addNote(const QString &part, const QString &note)
{
    // An empty part is found at index 0 of every message and would shadow all later notes.
    if (part.isEmpty())
        return;
    QMutexLocker lock(&d->mutex);
    d->notes.append({part, note});
}

bool XLogConsole::pass(QtMsgType &type, QString &text, const QString &message)
{
    // Returns before any bookkeeping: what is shown while verbose can show once more afterwards.
    if (isVerbose() || type == QtFatalMsg)
        return true;
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return false;
    QMutexLocker lock(&d->mutex);
    // The message itself: where in the source it came from is for the log file and --verbose.
    text = message;
    text.remove(QLatin1String("{*}"));
    for (const auto &note : std::as_const(d->notes)) {
        const qsizetype at = message.indexOf(note.first);
        if (at >= 0) {
            type = QtInfoMsg;
            text = note.second;
            // With the part "model:", the message "no model: tiny" puts "tiny" in place of %1.
            if (text.contains(QLatin1String("%1")))
                text = text.arg(message.mid(at + note.first.size()).trimmed());
            break;
        }
    }
    // The note, or the message without its location: the same text from elsewhere is no news.
    const size_t key = qHash(type == QtInfoMsg ? text : message, size_t(type));
    if (d->shown.contains(key))
        return false;
    // Nothing is evicted when full: remembered texts stay silent, new ones pass each time.
    if (d->shown.size() < MaxRemembered)
        d->shown.insert(key);
    return true;
}

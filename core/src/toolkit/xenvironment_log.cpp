#include "xenvironment_p.h"

#include "xdispatchshutdown_p.h"
#include "xenvironment.h"
#include "xtsan.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Qt publishes the message handler through an atomic of its own, out of ThreadSanitizer's sight:
// what the handler reads is handed over to every thread that logs through it. Marked on both
// sides.
[[maybe_unused]] char handlerHandOver;

// Why the day's log file cannot be written, empty when it can: an existing file is appended to,
// whatever the folder allows; otherwise the folder, or the nearest one above it that exists and
// where the logger would make it, must be a folder the user may write.
QString unwritableReason(const QString &folderPath, const QString &filePath)
{
    const QFileInfo file(filePath);
    if (file.exists() || file.isSymLink()) {
        if (file.isDir())
            return QString::fromLocal8Bit(std::strerror(EISDIR));
        if (::access(QFile::encodeName(filePath).constData(), W_OK) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    QString path = QDir(folderPath).absolutePath();
    while (!QFileInfo::exists(path) && path != QDir::rootPath())
        path = QFileInfo(path).absolutePath();
    if (!QFileInfo(path).isDir())
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// The whole line, written past stdio: a thread blocked here on a terminal that nobody reads
// holds no lock that the process's exit needs (stdio flushes its streams then).
void writeTerminal(const QByteArray &line)
{
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// To the handler installed before ours when there is one, else to the terminal.
void pass(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
    const QString &text)
{
    if (previous)
        previous(type, context, text);
    else
        writeTerminal(qFormatLogMessage(type, context, text).toLocal8Bit() + '\n');
}

} // namespace

XLogConsole *XEnvironment::logConsole()
{
    XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d ? &d->console : nullptr;
}

void XEnvironment::flushLog()
{
    const XEnvironmentPrivate::Use use;
    XEnvironmentPrivate *d = use.get();
    if (d && d->logger)
        d->logger->flush();
}

QString XEnvironment::logFilePath()
{
    const XEnvironmentPrivate::Use use;
    const XEnvironmentPrivate *d = use.get();
    return d && d->logger ? d->logger->filePath() : QString();
}

XEnvironmentPrivate::~XEnvironmentPrivate()
{
    if (logger) {
        qInstallMessageHandler(nullptr);
        // Writes every buffered line, then ends the logger thread.
        logger.reset();
    }
}

void XEnvironmentPrivate::startLogging(const QString &name, const QString &logDirPath)
{
    appNameBytes = name.toUtf8();
    logger = std::make_unique<XLogger>(logDirPath, name);
    logger->setNotice([this](const QString &text) {
        pass(previousHandler.load(std::memory_order_acquire), QtWarningMsg, QMessageLogContext(),
            text);
    });
    // Qt's own handler writes the terminal through stdio: the terminal is written here instead.
    // Setting none twice tells Qt's own from one installed before.
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    const QtMessageHandler qtOwn = qInstallMessageHandler(nullptr);
    X_TSAN_RELEASE(&handlerHandOver);
    previousHandler.store(before == qtOwn ? nullptr : before, std::memory_order_release);
    qInstallMessageHandler(&XEnvironmentPrivate::messageHandler);
    // The logger keeps lines in memory until its folder can take them, saying nothing until it
    // has to drop some: say once at start that the folder is unusable.
    const QString dayFile
        = QDir(logDirPath)
              .absoluteFilePath(name + QDate::currentDate().toString(u"-yyyy-MM-dd") + u".log");
    const QString reason = unwritableReason(logDirPath, dayFile);
    if (!reason.isEmpty()) {
        const bool fileExists = QFileInfo::exists(dayFile);
        qWarning().noquote() << (fileExists
                ? "[FAIL] log file can't be written, lines stay in memory:"
                : "[FAIL] log folder can't be written, lines stay in memory:")
                             << (fileExists ? dayFile : QDir(logDirPath).absolutePath())
                             << u'(' + reason + u')';
    }
}

void XEnvironmentPrivate::writeLog(const QByteArray &line, bool urgent, bool now)
{
    if (logger)
        logger->write(line, urgent, now);
}

void XEnvironmentPrivate::messageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    X_TSAN_ACQUIRE(&handlerHandOver);
    const bool urgentMark = message.startsWith(QLatin1String("[URGENT]"));
    const bool fatalMark = message.startsWith(QLatin1String("[FATAL]"));
    const QString text = XLogger::decorate(type, context, message);

    QtMsgType shownType = type;
    QString shown = text;
    QtMessageHandler previous = nullptr;
    {
        // Held while the environment is read, not while the terminal is written: a thread blocked
        // on a terminal that nobody reads does not keep the environment.
        const Use use;
        XEnvironmentPrivate *d = use.get();
        if (d && d->logger) {
            const bool urgent = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
            // Qt ends the process once a fatal message is handled: it must be on disk by then.
            const bool now = urgentMark || fatalMark || type == QtFatalMsg;
            d->writeLog(XLogger::formatLine(type, context, text), urgent, now);
        }
        if (urgentMark)
            return;
        if (d && !d->console.pass(shownType, shown, message))
            return;
        // Once the application object goes (the end of background work is its first post
        // routine), the handler that came before ours may have ended with its owner (a test
        // framework's asserts once its run is over): the terminal gets it directly.
        if (d && !XDispatchShutdown::hasBegun())
            previous = d->previousHandler.load(std::memory_order_acquire);
    }
    // A note stands on its own, without the category or place of the message it replaces.
    const QMessageLogContext noteContext;
    const QMessageLogContext &shownContext = shownType == type ? context : noteContext;
    pass(previous, shownType, shownContext, shown);
}

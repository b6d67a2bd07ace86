#include "xenvironment_p.h"

#include <cstdio>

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
        if (QtMessageHandler previous = previousHandler)
            previous(QtWarningMsg, QMessageLogContext(), text);
    });
    previousHandler = qInstallMessageHandler(&XEnvironmentPrivate::messageHandler);
}

void XEnvironmentPrivate::writeLog(const QByteArray &line, bool urgent, bool now)
{
    if (logger)
        logger->write(line, urgent, now);
}

void XEnvironmentPrivate::messageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool urgentMark = message.startsWith(QLatin1String("[URGENT]"));
    const bool fatalMark = message.startsWith(QLatin1String("[FATAL]"));
    const QString text = XLogger::decorate(type, context, message);

    XEnvironmentPrivate *d = instance();
    if (d && d->logger) {
        const bool urgent = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        // Qt ends the process once a fatal message is handled: it must be on disk by then.
        const bool now = urgentMark || fatalMark || type == QtFatalMsg;
        d->writeLog(XLogger::formatLine(type, context, text), urgent, now);
    }
    if (urgentMark)
        return;
    if (QtMessageHandler previous = d ? d->previousHandler : nullptr) {
        previous(type, context, text);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
}

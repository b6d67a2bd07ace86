#pragma once

// Runs a program to its end: command-line tools as independent oracles, and the tests' own
// child programs.

#include "xplatform.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ProcessTesting {

struct Run
{
    bool started = false;
    // -1 unless the program ended normally in time.
    int exitCode = -1;
    // The standard output, empty unless the program ended in time.
    QByteArray output;
};

// Writes the input, closes standard input and waits up to 30 s for the end.
inline Run run(const QString &program, const QStringList &arguments,
    const QByteArray &input = QByteArray(),
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    result.started = true;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return result;
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

// What a program started anew by a restart records: its argument count, working folder and the
// process that restarted it, as XPlatform::takeRestarter gives it the first time and the second.
inline QByteArray restartRecord(int arguments, const QString &folder, qint64 restarter)
{
    return QStringLiteral("arguments=%1\ncwd=%2\nrestarter=%3\nthen=0\n")
        .arg(arguments)
        .arg(folder)
        .arg(restarter)
        .toUtf8();
}

// In a restarted child program: writes its record to the file named by LV_RESTART_MARKER;
// the exit code for main(), 2 when the file cannot be written.
inline int writeRestartRecord()
{
    QFile marker(qEnvironmentVariable("LV_RESTART_MARKER"));
    if (!marker.open(QIODevice::WriteOnly))
        return 2;
    const qint64 restarter = XPlatform::takeRestarter();
    marker.write(QStringLiteral("arguments=%1\ncwd=%2\nrestarter=%3\nthen=%4\n")
                     .arg(QCoreApplication::arguments().size() - 1)
                     .arg(QDir::currentPath())
                     .arg(restarter)
                     .arg(XPlatform::takeRestarter())
                     .toUtf8());
    return 0;
}

} // namespace ProcessTesting

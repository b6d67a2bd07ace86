#pragma once

// Runs a program to its end: command-line tools as independent oracles, and the tests' own
// child programs.

#include <QByteArray>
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

} // namespace ProcessTesting

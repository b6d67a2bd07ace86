#pragma once

// Another application for desktop tests: the lvtestwindows program with one window, its process
// id and X window read from its output. The test program names it with LV_TEST_WINDOWS.

#include <QProcess>
#include <QString>
#include <QStringList>

struct TestWindowsProcess
{
    QProcess process;
    int pid = 0;
    quint32 window = 0;

    // True once the program reported its process id and its window.
    bool start(const QString &program)
    {
        process.start(program, {QStringLiteral("1")});
        while (window == 0 && process.waitForReadyRead(30000)) {
            while (process.canReadLine()) {
                const QList<QByteArray> words = process.readLine().trimmed().split(' ');
                if (words.size() == 2 && words.at(0) == "pid")
                    pid = words.at(1).toInt();
                else if (words.size() == 2 && words.at(0) == "window")
                    window = words.at(1).toUInt();
            }
        }
        return pid > 0 && window != 0;
    }
    ~TestWindowsProcess()
    {
        process.kill();
        process.waitForFinished();
    }
};

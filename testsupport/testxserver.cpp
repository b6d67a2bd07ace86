/*
 * Tells which X server the test has, from LV_TEST_XSERVER, and rearranges the server's second
 * output by running xrandr. setSecondOutput() turns the state into arguments, and runXrandr()
 * waits for the program and judges its exit. kind() is not consulted there, so the caller has to
 * know that the server has the outputs DUMMY0 and DUMMY1.
 */
#include "testxserver.h"

#include <QProcess>
#include <QStringList>

QString TestXServer::kind()
{
    return qEnvironmentVariable("LV_TEST_XSERVER");
}

namespace {

bool runXrandr(const QStringList &arguments, QString *error)
{
    QProcess xrandr;
    xrandr.setProcessChannelMode(QProcess::MergedChannels);
    xrandr.start(QStringLiteral("xrandr"), arguments);
    const bool finished = xrandr.waitForFinished(30000);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    const bool ok
        = finished && xrandr.exitStatus() == QProcess::NormalExit && xrandr.exitCode() == 0;
    // After a finished run the merged output holds xrandr's own message; if it could not start or
    // ran out of time, QProcess's error text is used instead. `error` may be null.
    if (!ok && error) {
        *error
            = QStringLiteral("xrandr %1: %2")
                  .arg(arguments.join(QLatin1Char(' ')),
                      finished ? QString::fromLocal8Bit(xrandr.readAll()) : xrandr.errorString());
    }
    return ok;
}

} // namespace

bool TestXServer::setSecondOutput(SecondOutput state, QString *error)
{
    QStringList arguments{QStringLiteral("--output"), QStringLiteral("DUMMY1")};
    // The states that show a picture name the mode too, as the output may be off before. Below,
    // for instance, gives "--output DUMMY1 --mode 1920x1080 --below DUMMY0".
    switch (state) {
    case Off:
        arguments << QStringLiteral("--off");
        break;
    case RightOf:
        arguments << QStringLiteral("--mode") << QStringLiteral("1920x1080")
                  << QStringLiteral("--right-of") << QStringLiteral("DUMMY0");
        break;
    case Below:
        arguments << QStringLiteral("--mode") << QStringLiteral("1920x1080")
                  << QStringLiteral("--below") << QStringLiteral("DUMMY0");
        break;
    case Mirrored:
        arguments << QStringLiteral("--mode") << QStringLiteral("1920x1080")
                  << QStringLiteral("--same-as") << QStringLiteral("DUMMY0");
        break;
    }
    // Until a client has asked for the screen resources once, Qt 6.4 does not follow a CRTC
    // moving on the dummy server; the full query makes the server probe its outputs.
    return runXrandr({QStringLiteral("--query")}, error) && runXrandr(arguments, error);
}

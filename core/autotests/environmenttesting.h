#pragma once

// What the settings, language, font and start-up tests share: the key of the stored secrets,
// child processes with a private home, and a capture of info messages.

#include "xkeymaterial.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace EnvironmentTesting {

// The key text the program registers for XS::Core at start-up.
inline QString coreKey()
{
    return QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::coreKey),
        qsizetype(sizeof(XKeyMaterial::coreKey)));
}

// Runs the program with HOME and the XDG folders inside `home`; `changes` sets further variables
// (an empty value removes one). Writes the input, closes standard input and returns the standard
// output; exitCode is -1 when the child did not end normally.
inline QByteArray runChild(const QString &program, const QString &home,
    const QStringList &arguments, const QByteArray &input = QByteArray(), int *exitCode = nullptr,
    const QMap<QString, QString> &changes = QMap<QString, QString>())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/cache"));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    if (exitCode)
        *exitCode = -1;
    if (!child.waitForStarted())
        return QByteArray();
    child.write(input);
    child.closeWriteChannel();
    if (!child.waitForFinished(30000))
        return QByteArray();
    if (exitCode && child.exitStatus() == QProcess::NormalExit)
        *exitCode = child.exitCode();
    return child.readAllStandardOutput();
}

// The home folder that XEnvironment chooses for "Zendrel"/"Lumivane 2" in such a child.
inline QString childHomeFolder(const QString &home)
{
    return home + QLatin1String("/data/Zendrel/Lumivane 2");
}

// Collects the info messages of the main thread while alive; other messages pass on.
class InfoCapture
{
public:
    InfoCapture()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&InfoCapture::handle);
    }
    ~InfoCapture() { qInstallMessageHandler(s_previous); }
    InfoCapture(const InfoCapture &) = delete;
    InfoCapture &operator=(const InfoCapture &) = delete;

    static QStringList lines() { return s_lines; }
    static void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtInfoMsg)
            s_lines.append(message);
        else if (s_previous)
            s_previous(type, context, message);
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace EnvironmentTesting

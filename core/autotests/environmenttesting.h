#pragma once

// What the settings, language, font and start-up tests share: the key of the stored secrets and
// child processes with a private home.

#include "processtesting.h"
#include "xkeymaterial.h"

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace EnvironmentTesting {

// The key text the program registers for XS::Core at start-up.
inline QString coreKey()
{
    return QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::coreKey),
        qsizetype(sizeof(XKeyMaterial::coreKey)));
}

// The environment of a child with HOME and the XDG folders inside `home`; `changes` sets further
// variables (an empty value removes one).
inline QProcessEnvironment childEnvironment(
    const QString &home, const QMap<QString, QString> &changes = QMap<QString, QString>())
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
    return environment;
}

// Runs the program in childEnvironment(home, changes). Writes the input, closes standard input
// and returns the standard output; exitCode is -1 when the child did not end normally.
inline QByteArray runChild(const QString &program, const QString &home,
    const QStringList &arguments, const QByteArray &input = QByteArray(), int *exitCode = nullptr,
    const QMap<QString, QString> &changes = QMap<QString, QString>())
{
    const ProcessTesting::Run run
        = ProcessTesting::run(program, arguments, input, childEnvironment(home, changes));
    if (exitCode)
        *exitCode = run.exitCode;
    return run.output;
}

// The home folder that XEnvironment chooses for "Zendrel"/"Lumivane 2" in such a child.
inline QString childHomeFolder(const QString &home)
{
    return home + QLatin1String("/data/Zendrel/Lumivane 2");
}

} // namespace EnvironmentTesting

// A small program that starts the environment as the program does (environment, settings store,
// UI language) and then, by its first argument:
//   "store": reads a QVariantMap (QDataStream) from standard input and stores it through a
//            default QSettings;
//   "dump":  writes every key of the default QSettings as a QVariantMap (QDataStream) to
//            standard output, after the settings status as a qint32;
//   "lock":  prints "free" when the settings file's lock can be taken at once, else "held";
//   "language [folder]": prints the UI language, the variable "language", the texts of the
//            fixture translations and the undo and redo titles of a command stack holding one
//            command "Move", after loading the translations of the folder when one is given.
// A last argument "no-key" starts without the key of the stored secrets.
#include "environmenttesting.h"
#include "xcommand.h"
#include "xcommandstack.h"
#include "xenvironment.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

namespace {

int store()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    QDataStream in(&input);
    QVariantMap values;
    in >> values;
    if (in.status() != QDataStream::Ok)
        return 3;
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 4;
}

int dump()
{
    QSettings settings;
    QVariantMap values;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        values.insert(key, settings.value(key));
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly))
        return 2;
    QDataStream out(&output);
    out << qint32(settings.status()) << values;
    return 0;
}

int language(const QString &folder)
{
    if (!folder.isEmpty())
        XEnvironment::loadTranslations(folder);
    XCommandStack stack;
    auto *move = new XCommand;
    move->setTitle(QStringLiteral("Move"));
    stack.push(move, false);
    QTextStream out(stdout);
    out << "undo=" << stack.undoTitle() << '\n' << "redo=" << stack.redoTitle() << '\n';
    out << "ui=" << XEnvironment::uiLanguage() << '\n'
        << "var=" << XEnvironment::var(QStringLiteral("language")).toString() << '\n'
        << "Torvel=" << QCoreApplication::translate("Torvel", "greeting") << '\n'
        << "Torvel.other=" << QCoreApplication::translate("Torvel", "other") << '\n'
        << "LvSharedLib=" << QCoreApplication::translate("LvSharedLib", "greeting") << '\n'
        << "Package=" << QCoreApplication::translate("Package", "greeting") << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 1;

    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    // The program registers the key of the stored secrets before the settings are first read;
    // "no-key" as last argument leaves it out.
    if (arguments.last() != QLatin1String("no-key")) {
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
    }
    XEnvironment::initializeSettings();
    XEnvironment::initializeLanguage();

    const QString mode = arguments.at(1);
    if (mode == QLatin1String("store"))
        return store();
    if (mode == QLatin1String("dump"))
        return dump();
    if (mode == QLatin1String("lock")) {
        QLockFile lock(QSettings().fileName() + QLatin1String(".lock"));
        std::printf("%s\n", lock.tryLock(0) ? "free" : "held");
        return 0;
    }
    if (mode == QLatin1String("language"))
        return language(arguments.size() > 2 && arguments.at(2) != QLatin1String("no-key")
                ? arguments.at(2)
                : QString());
    return 1;
}

// Brings the framework up as the program does, stores the settings given as arguments, makes the
// application context and prints what it read, one "name=value" a line.
//
// Arguments: "key=value" stores a text, "key:bool=true" a bool, "key:uint=3" an unsigned integer;
// "env:key=value" sets an environment value; "lock" lets the screen lock and unlock once after
// the context is made.
#include "lvcontext.h"
#include "lvplatformnotifications.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QApplication>
#include <QSettings>
#include <QTextStream>

int main(int argc, char **argv)
{
    LvContext::initialize();
    QApplication application(argc, argv);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();

    {
        QSettings settings;
        const QStringList arguments = application.arguments().mid(1);
        for (const QString &argument : arguments) {
            if (argument == u"lock")
                continue;
            const qsizetype equals = argument.indexOf(u'=');
            QString key = argument.left(equals);
            const QString value = argument.mid(equals + 1);
            if (key.startsWith(u"env:")) {
                XEnvironment::varRef(key.mid(4)) = value;
            } else if (key.endsWith(u":bool")) {
                key.chop(5);
                settings.setValue(key, value == u"true");
            } else if (key.endsWith(u":uint")) {
                key.chop(5);
                settings.setValue(key, value.toUInt());
            } else {
                settings.setValue(key, value);
            }
        }
    }

    LvContext *context = LvContext::instance();
    if (application.arguments().contains(QStringLiteral("lock"))) {
        Q_EMIT LvPlatformNotifications::instance()->systemLocked();
        Q_EMIT LvPlatformNotifications::instance()->systemUnLocked();
    }
    QSettings settings;
    QTextStream out(stdout);
    out << "newVersion=" << int(context->isNewVersion()) << '\n';
    out << "firstConnected=" << int(context->isFirstConnected()) << '\n';
    out << "lastVersion="
        << settings.value(QStringLiteral("ota/LastVersionNumber"), QStringLiteral("<absent>"))
               .toString()
        << '\n';
    out << "hasBeenHidden="
        << settings.value(QStringLiteral("hasBeenHidden"), QStringLiteral("<absent>")).toString()
        << '\n';
    out << "hasBeenMinimizedCount=" << context->hasBeenMinimizedCount() << '\n';
    out << "storedMinimizedCount="
        << settings.value(QStringLiteral("hasBeenMinimizedCount"), QStringLiteral("<absent>"))
               .toString()
        << '\n';
    out << "userColorScheme=" << int(context->userColorScheme()) << '\n';
    return 0;
}

// Starts environment and settings store as the program does and scans the installed fonts, one
// "key=value" a line.
//
// usage: helper_torvelfont scan      systemFamilies(), then files read, families, "FontMap" lists
//        helper_torvelfont window    files read before and after the context's windows and a font
//        helper_torvelfont version V writes "FontMap/version" V

#include "environmenttesting.h"
#include "torvelcontext.h"
#include "torvelfont.h"
#include "torvelfontpool.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
    XEnvironment::initializeSettings();

    QTextStream out(stdout);
    const QString mode = arguments.value(1);
    const auto filesRead = [] {
        TorvelFontPool *pool = TorvelFontPool::existing();
        return pool ? pool->filesRead() : 0;
    };
    if (mode == QLatin1String("scan")) {
        const QStringList families = TorvelFont::systemFamilies();
        QSettings settings;
        settings.beginGroup(QStringLiteral("FontMap"));
        QStringList rejected = settings.value(QStringLiteral("rejected")).toStringList();
        rejected.sort();
        out << "read=" << filesRead() << '\n'
            << "families=" << families.join(u';') << '\n'
            << "version=" << settings.value(QStringLiteral("version")).toString() << '\n'
            << "accepted=" << settings.value(QStringLiteral("accepted")).toStringList().join(u';')
            << '\n'
            << "rejected=" << rejected.join(u';') << '\n';
        return 0;
    }
    if (mode == QLatin1String("window")) {
        QQuickWindow first, second;
        out << "before=" << filesRead() << '\n';
        TorvelContext::instance()->setWindow(&first);
        out << "first=" << filesRead() << '\n';
        TorvelContext::instance()->setWindow(&second);
        out << "second=" << filesRead() << '\n';
        TorvelFont font;
        out << "font=" << filesRead() << '\n';
        TorvelContext::instance()->setWindow(nullptr);
        return 0;
    }
    if (mode == QLatin1String("version") && arguments.size() == 3) {
        QSettings().setValue(QStringLiteral("FontMap/version"), arguments.at(2));
        return 0;
    }
    return 1;
}

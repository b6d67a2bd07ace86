/*
 * Installs a module's translations and resource pack when the engine initialises the plug-in, and
 * remembers both so that the destructor can take them away. The module URI names both: "Foo.Bar"
 * leads to ":/translations/Foo.Bar" and to "Foo.Bar.xres" in the plug-in's folder.
 */
#include "xqmlplugin.h"

#include "xcompat.h"
#include "xenvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QResource>
#include <QTranslator>

class XQmlPluginPrivate
{
public:
    QList<QTranslator *> translators;
    QString resourceFile; // the registered pack, empty when none
};

XQmlPlugin::XQmlPlugin(QObject *parent)
    : QQmlExtensionPlugin(parent), d(std::make_unique<XQmlPluginPrivate>())
{ }

XQmlPlugin::~XQmlPlugin()
{
    // While the application closes down the translators and the pack may still be in use.
    if (QCoreApplication::closingDown())
        return;
    XEnvironment::unloadTranslations(d->translators);
    // Has to name the same file and root as the registration, which is why the absolute path is
    // kept.
    if (!d->resourceFile.isEmpty())
        QResource::unregisterResource(d->resourceFile, QString());
}

void XQmlPlugin::registerTypes(const char *uri)
{
    Q_UNUSED(uri)
}

void XQmlPlugin::initializeEngine(QQmlEngine *engine, const char *uri)
{
    QQmlExtensionPlugin::initializeEngine(engine, uri);
    const QString moduleUri = QString::fromUtf8(uri);

    // A module without this folder simply has no translations; that is not an error.
    const QFileInfo translations(QStringLiteral(":/translations/%1").arg(moduleUri));
    if (translations.isDir())
        d->translators = XEnvironment::loadTranslations(translations.absoluteFilePath());

    const QUrl base = XCompat::pluginBaseUrl(*this);
    // A plug-in whose base is not on disk has no folder to search for a pack.
    if (!base.isLocalFile())
        return;
    const QFileInfo pack(QStringLiteral("%1/%2.xres").arg(base.toLocalFile(), moduleUri));
    if (pack.isFile()) {
        d->resourceFile = pack.absoluteFilePath();
        QResource::registerResource(d->resourceFile, QString());
    }
}

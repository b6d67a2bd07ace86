/*
 * Derives a package's resource locations from one string, the class name: the QML module, widgets,
 * popups and strings all lie under a path built from it. The strings object exists only after
 * setEngine was given an engine, so translator answers null before that. The static functions work
 * the other way round and recover a package name from an object or a file name by pattern. They
 * touch no package's private data, only constant expressions built on first use.
 */
#include "lvpackage.h"

#include "lvmonitormodel.h"
#include "lvutils.h"
#include "xqml.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

// Defined out of line so that the interface's virtual table has one home in this library instead
// of a copy in each plug-in.
LvPackagesInterface::~LvPackagesInterface() = default;

LvPackagesInterface::ModelConstructor LvPackagesInterface::modelConstructor() const
{
    return {};
}

namespace {

const QRegularExpression &qmlPackageExpression()
{
    static const QRegularExpression re(QStringLiteral(".*/(\\D+Package)/qml/"));
    return re;
}

const QRegularExpression &resourceExpression()
{
    static const QRegularExpression re(QStringLiteral("(audios|images)/packages"));
    return re;
}

// This platform's shared libraries end in ".so" (possibly followed by a version).
const QRegularExpression &packageFileExpression()
{
    // Group 2 leaves out the "lib" prefix: "libDemoPackage.so.1" gives "DemoPackage". The
    // lookahead accepts "so" only at the end or before a dot, so ".socket" does not pass. Give it
    // a bare file name, since "\D+" also takes slashes and would capture folders.
    static const QRegularExpression re(
        QStringLiteral("(lib)?(\\D+Package).*\\.(dll|dylib|so(?=$|\\.))"));
    return re;
}

} // namespace

class LvPackagePrivate
{
public:
    // Guarded pointers: both turn null by themselves when the object is destroyed elsewhere.
    QPointer<QQmlEngine> engine;
    QPointer<QObject> strings;
};

LvPackage::LvPackage(QObject *parent) : QObject(parent), d(std::make_unique<LvPackagePrivate>()) { }

// The private class is complete only in this file, and the unique_ptr needs that to delete it.
LvPackage::~LvPackage() = default;

QString LvPackage::name() const
{
    // Resolved at run time to the concrete package's class, which needs Q_OBJECT. The resource
    // folders must carry the same name, so renaming the class means renaming them.
    return QString::fromLatin1(metaObject()->className());
}

QObject *LvPackage::translator() const
{
    return d->strings;
}

QString LvPackage::qmlBasePath() const
{
    return QStringLiteral("%1/qml/%1").arg(name());
}

QList<QUrl> LvPackage::existingWidgetUrls(std::initializer_list<const char *> files) const
{
    const QString base = QStringLiteral("qrc:///%1/Widgets/").arg(qmlBasePath());
    QList<QUrl> list;
    for (const char *file : files) {
        const QUrl url(base + QLatin1String(file));
        if (QFile::exists(QLatin1Char(':') + url.path()))
            list.append(url);
    }
    return list;
}

QUrl LvPackage::widgetUrl(const QString &widgetName) const
{
    const QList<QUrl> urls = widgets();
    for (const QUrl &url : urls) {
        if (QFileInfo(url.path()).baseName() == widgetName)
            return url;
    }
    return QUrl();
}

QUrl LvPackage::widgetUrl(QObject *widgetItem) const
{
    // Finds something only if the item's class name equals the base name of a listed widget file.
    return widgetUrl(LvUtils::className(widgetItem));
}

QUrl LvPackage::actionPopup(LvActionInterface::ActionTitle actionTitle) const
{
    // A flow's colour-mode action carries the brightness title, hence the colour-mode popup.
    static const QHash<LvActionInterface::ActionTitle, QLatin1String> popups{
        {LvActionInterface::Brightness, QLatin1String("LvPopupColorModeAction.qml")},
        {LvActionInterface::Volume, QLatin1String("LvPopupVolumeAction.qml")},
        {LvActionInterface::NightProtection,
            QLatin1String("LvPopupNightHoursProtectionAction.qml")},
        {LvActionInterface::EcoPrivacy, QLatin1String("LvPopupEcoPrivacyAction.qml")},
        {LvActionInterface::LXPlus, QLatin1String("LvPopupLXPlusAction.qml")},
        {LvActionInterface::LowBlueLight, QLatin1String("LvPopupLowBlueLightAction.qml")},
        {LvActionInterface::LXSetting, QLatin1String("LvPopupLXAction.qml")},
        {LvActionInterface::BackLight, QLatin1String("LvPopupBackLightAction.qml")},
        {LvActionInterface::Flow, QLatin1String("LvPopupOpenApplication.qml")},
    };
    const auto popup = popups.constFind(actionTitle);
    if (popup == popups.cend())
        return QUrl();
    // The resources are not asked whether they hold the popup, unlike in existingWidgetUrls.
    return QUrl(QStringLiteral("qrc:///%1/Popups/").arg(qmlBasePath()) + *popup);
}

void LvPackage::setEngine(QQmlEngine *engine)
{
    d->engine = engine;
    if (!engine) {
        if (d->strings)
            d->strings->deleteLater();
        // deleteLater leaves the object alive until the event loop runs again, but translator
        // answers null from here on.
        d->strings = nullptr;
        return;
    }

    // The package's QML module lives in its resources; its widgets import it for their helpers.
    engine->addImportPath(QStringLiteral("qrc:///%1/qml").arg(name()));
    const QString path = QStringLiteral(":///%1/Helpers/PackageStrings.qml").arg(qmlBasePath());
    QObject *strings = nullptr;
    if (QFile::exists(path)) {
        engine->addImportPath(QStringLiteral("qrc:///%1/Helpers").arg(qmlBasePath()));
        // The path already starts with a colon for QFile, so putting "qrc" before it makes the
        // URL.
        QQmlComponent component(engine, QUrl(QLatin1String("qrc") + path));
        strings = component.create();
        if (!strings)
            qWarning().noquote() << "[LvPackage] fail to create strings of" << name() << ":"
                                 << component.errorString();
    } else {
        strings = XQml::createObjectFromModule(
            engine, QStringLiteral("Lumivane.Tools"), QStringLiteral("PackageStringsBase"));
        if (!strings)
            qWarning().noquote() << "[LvPackage] fail to create PackageStringsBase for" << name();
    }
    // Both branches hand over an object without an owner here; as a child it is deleted with the
    // package. After a failure translator stays null.
    if (strings)
        strings->setParent(this);
    d->strings = strings;
}

QQmlEngine *LvPackage::engine() const
{
    return d->engine;
}

QString LvPackage::packageName(const QObject *object)
{
    if (!object)
        return QString();
    if (object->inherits("LvModelModuleInterface")) {
        // A module's parent is its monitor model.
        const auto *model = qobject_cast<const LvMonitorModel *>(object->parent());
        if (!model)
            return QString();
        // Without a package, "DemoMonitorModel" gives "DemoPackage"; a class name lacking
        // "MonitorModel" comes back unchanged.
        if (const LvPackage *package = model->package())
            return package->name();
        // A model made without a package answers by its class name.
        return QString::fromLatin1(model->metaObject()->className())
            .replace(QLatin1String("MonitorModel"), QLatin1String("Package"));
    }
    // Null for objects that QML did not make, which then get the empty name.
    if (const QQmlContext *context = qmlContext(object)) {
        const QRegularExpressionMatch match
            = qmlPackageExpression().match(context->baseUrl().toString());
        return match.hasMatch() ? match.captured(1) : QString();
    }
    return QString();
}

QUrl LvPackage::resolvedResourceUrl(const QUrl &url, const QObject *object)
{
    const QString name = packageName(object);
    if (name.isEmpty() || url.scheme() != QLatin1String("qrc"))
        return url;
    QString path = url.path(QUrl::FullyDecoded);
    const QRegularExpressionMatch match = resourceExpression().match(path);
    if (!match.hasMatch())
        return url;
    // For package P, "/images/packages/x.svg" matches at index 1 and becomes
    // "/P/images/packages/x.svg". The result still matches, so resolving it again would insert the
    // name twice.
    path.insert(match.capturedStart(), name + u'/');
    // Parsed from the bare path, so the scheme has to be put back, and a query or fragment of the
    // given URL is not carried over.
    QUrl resolved(path, QUrl::TolerantMode);
    resolved.setScheme(url.scheme());
    return resolved;
}

bool LvPackage::isPackageFile(const QString &fileName)
{
    return packageFileExpression().match(fileName).hasMatch();
}

QString LvPackage::getPackageName(const QString &fileName)
{
    const QRegularExpressionMatch match = packageFileExpression().match(fileName);
    return match.hasMatch() ? match.captured(2) : QString();
}

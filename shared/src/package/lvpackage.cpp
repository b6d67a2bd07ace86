#include "lvpackage.h"

#include "lvutils.h"
#include "xqml.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

LvPackagesInterface::~LvPackagesInterface() = default;

LvPackagesInterface::ModelConstructor LvPackagesInterface::modelConstructor() const
{
    return {};
}

class LvPackagePrivate
{
public:
    QPointer<QQmlEngine> engine;
    QPointer<QObject> strings;
};

LvPackage::LvPackage(QObject *parent) : QObject(parent), d(std::make_unique<LvPackagePrivate>()) { }

LvPackage::~LvPackage() = default;

QString LvPackage::name() const
{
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
    return widgetUrl(LvUtils::className(widgetItem));
}

QUrl LvPackage::actionPopup(LvActionInterface::ActionTitle actionTitle) const
{
    const char *file = nullptr;
    switch (actionTitle) {
    case LvActionInterface::Brightness:
        // A flow's colour-mode action carries the brightness title.
        file = "LvPopupColorModeAction.qml";
        break;
    case LvActionInterface::Volume:
        file = "LvPopupVolumeAction.qml";
        break;
    case LvActionInterface::NightProtection:
        file = "LvPopupNightHoursProtectionAction.qml";
        break;
    case LvActionInterface::EcoPrivacy:
        file = "LvPopupEcoPrivacyAction.qml";
        break;
    case LvActionInterface::LXPlus:
        file = "LvPopupLXPlusAction.qml";
        break;
    case LvActionInterface::LowBlueLight:
        file = "LvPopupLowBlueLightAction.qml";
        break;
    case LvActionInterface::LXSetting:
        file = "LvPopupLXAction.qml";
        break;
    case LvActionInterface::BackLight:
        file = "LvPopupBackLightAction.qml";
        break;
    case LvActionInterface::Flow:
        file = "LvPopupOpenApplication.qml";
        break;
    default:
        return QUrl();
    }
    return QUrl(QStringLiteral("qrc:///%1/Popups/").arg(qmlBasePath()) + QLatin1String(file));
}

void LvPackage::setEngine(QQmlEngine *engine)
{
    d->engine = engine;
    if (!engine) {
        if (d->strings)
            d->strings->deleteLater();
        d->strings = nullptr;
        return;
    }

    const QString path = QStringLiteral(":///%1/Helpers/PackageStrings.qml").arg(qmlBasePath());
    QObject *strings = nullptr;
    if (QFile::exists(path)) {
        engine->addImportPath(QStringLiteral("qrc:///%1/Helpers").arg(qmlBasePath()));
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
    if (strings)
        strings->setParent(this);
    d->strings = strings;
}

QQmlEngine *LvPackage::engine() const
{
    return d->engine;
}

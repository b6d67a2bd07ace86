/*
 * Answers for the fallback package with fixed values and a factory that builds a new
 * BasicMonitorModel for whatever monitor it is handed.
 */
#include "basicpackage.h"

#include "basicmonitormodel.h"

BasicPackage::BasicPackage(QObject *parent) : LvPackage(parent)
{
    version = QStringLiteral("1.1.4.0");
}

BasicPackage::~BasicPackage() = default;

LvPackagesInterface::ModelConstructor BasicPackage::modelConstructor() const
{
    return [](QObject *parent, MonitorInfoPtr info) -> LvMonitorModel * {
        return new BasicMonitorModel(parent, info);
    };
}

QList<QUrl> BasicPackage::widgets() const
{
    // A function-local static: the first caller's object computes the list and every later call
    // shares it.
    static const QList<QUrl> urls = [this] {
        return existingWidgetUrls({
            "LvBrightnessWidget.qml",
            "LvResolutionShortcutWidget.qml",
        });
    }();
    return urls;
}

QStringList BasicPackage::monitors() const
{
    return {};
}

QColor BasicPackage::themeColor() const
{
    // Black at 60 % opacity (153 of 255).
    return QColor(0, 0, 0, 153);
}

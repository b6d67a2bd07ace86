#include "basicpackage.h"

#include "basicmonitormodel.h"

#include <QFile>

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
    static const QList<QUrl> urls = [this] {
        static const char *const files[] = {
            "LvBrightnessWidget.qml",
            "LvResolutionShortcutWidget.qml",
        };
        const QString base = QStringLiteral("qrc:///%1/Widgets/").arg(qmlBasePath());
        QList<QUrl> list;
        for (const char *file : files) {
            const QUrl url(base + QLatin1String(file));
            // The main window creates every listed widget: a URL without its file stays out
            // until the widget is built.
            if (QFile::exists(QLatin1Char(':') + url.path()))
                list.append(url);
        }
        return list;
    }();
    return urls;
}

QStringList BasicPackage::monitors() const
{
    return {};
}

QColor BasicPackage::themeColor() const
{
    return QColor(0, 0, 0, 153);
}

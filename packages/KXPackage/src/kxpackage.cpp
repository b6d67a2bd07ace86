/*
 * Tells the application which monitors the package serves and how to build and present them. The
 * constructor sets the version; the factory returned by modelConstructor creates a KXMonitorModel
 * for each monitor it is called with, and the widget and model lists are built once and then
 * shared by later calls.
 */
#include "kxpackage.h"

#include "kxmonitormodel.h"

KXPackage::KXPackage(QObject *parent) : LvPackage(parent)
{
    // Assigned in the body because an inherited member cannot stand in this constructor's
    // initialiser list.
    version = KXPackageVersion;
}

KXPackage::~KXPackage() = default;

LvPackagesInterface::ModelConstructor KXPackage::modelConstructor() const
{
    // Captures nothing, so the factory does not depend on this package object. With a null parent
    // the caller has to delete the model it gets.
    return [](QObject *parent, MonitorInfoPtr info) -> LvMonitorModel * {
        return new KXMonitorModel(parent, info);
    };
}

QList<QUrl> KXPackage::widgets() const
{
    // Filled by the first call, through the object that call was made on; later calls return the
    // same list, even on another instance.
    static const QList<QUrl> urls = [this] {
        return existingWidgetUrls({
            "LvVolumeWidget.qml",
            "LvBrightnessWidget.qml",
            "LvBuiltInBrightnessWidget.qml",
            "LvResolutionWidget.qml",
            "LvDpiScalingWidget.qml",
            "LvBackLightWidget.qml",
            "LvNightProtectionWidget.qml",
            "LvLXPlusWidget.qml",
            "LvLXSettingWidget.qml",
            "LvLowBlueLightWidget.qml",
            "LvEcoPrivacyWidget.qml",
            "LvAutoPivotWidget.qml",
            "LvPivotWidget.qml",
            "LvDaisyChainWidget.qml",
            "LvPartitionWidget.qml",
            "LvShortcutsWidget.qml",
            "LvHDRWidget.qml",
            "LvHiDPIWidget.qml",
            "LvColorWeaknessWidget.qml",
            "LvPIPPBPWidget.qml",
            "LvRezoZavaPlusWidget.qml",
            "LvFlowWidget.qml",
            "LvAiContrastWidget.qml",
            "LvSmartKvmBasicWidget.qml",
            "LvInputSourceWidget.qml",
            "LvDirectSearchWidget.qml",
            "LvFocusAssistWidget.qml",
        });
    }();
    return urls;
}

QStringList KXPackage::monitors() const
{
    static const QStringList models{
        QStringLiteral("KX51N"),
        QStringLiteral("KX53N"),
        QStringLiteral("KX57P"),
        QStringLiteral("KX57PS"),
        QStringLiteral("KX57PW"),
        QStringLiteral("KX62P"),
        QStringLiteral("KX62PS"),
    };
    return models;
}

QColor KXPackage::themeColor() const
{
    // Red, green, blue and alpha; 0xFF makes the colour fully opaque.
    return QColor(0x1A, 0xC5, 0xC3, 0xFF);
}

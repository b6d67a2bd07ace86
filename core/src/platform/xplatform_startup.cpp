#include "xplatform.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform_p.h"
#include "xplatform_startup_p.h"
#include "xplatformnotifications.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QScreen>
#include <QSettings>
#include <QSslSocket>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>

namespace {

std::atomic<bool> silent{false};

const auto webEngineVersionKey = QLatin1String("WebEngine/version");

// The first five characters, the rest masked.
QString maskedIdentifier(const QString &identifier)
{
    constexpr qsizetype shown = 5;
    if (identifier.size() <= shown)
        return identifier;
    return identifier.left(shown) + QString(identifier.size() - shown, QLatin1Char('*'));
}

void removeWebEngineFolder(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    // An unknown location must not turn into "/QtWebEngine".
    if (base.isEmpty())
        return;
    QDir(base + QLatin1String("/QtWebEngine")).removeRecursively();
}

} // namespace

bool XPlatformStartup::isSilent()
{
    return silent.load(std::memory_order_relaxed);
}

void XPlatform::initializePlatform(int &argc, char **argv)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    // The web engine renders through a context shared with every window's. The application
    // object makes the shared context when this is set before it exists; the engine itself is
    // loaded only by the first QML file that imports it, so that a start without a web view
    // never maps it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt 6 always scales for high DPI: Qt::AA_EnableHighDpiScaling has no effect any more.
}

void XPlatform::initializePlatform()
{
    int argc = 0;
    initializePlatform(argc, nullptr);
}

void XPlatform::initializeApplication(
    QCoreApplication *application, QMap<QString, QVariant> &options)
{
    Q_UNUSED(application)
    initializeQt(options);
    configureNetworkProxy();
    registerFonts(applicationResPath(QString()) + QLatin1String("/fonts"));
    cleanupWebEngine();
    XPlatformPrivate::setAutoRecoverFlag(options.value(QStringLiteral("app.slave")).toBool());
}

void XPlatform::initializeQt(const QMap<QString, QVariant> &options)
{
    silent.store(options.value(QStringLiteral("app.silent")).toBool(), std::memory_order_relaxed);
    // QML_XHR_ALLOW_FILE_READ stays unset: it would let any QML read any local file, and no QML
    // of the system reads local files through XMLHttpRequest.
    notifications();
    dumpSystemInfo();
}

void XPlatform::configureNetworkProxy()
{
    const bool use
        = XEnvironment::varSetting(QStringLiteral("network.system.proxy"), true).toBool();
    if (use && !XPlatformStartup::isSilent())
        qInfo("using system network proxy");
    QNetworkProxyFactory::setUseSystemConfiguration(use);
}

void XPlatform::cleanupWebEngine()
{
    // The caches belong to the Qt version the program runs on, which a system update can change.
    const QString version = QString::fromLatin1(qVersion());
    QSettings settings;
    if (settings.value(webEngineVersionKey).toString() == version)
        return;
    removeWebEngineFolder(QStandardPaths::AppLocalDataLocation);
    removeWebEngineFolder(QStandardPaths::CacheLocation);
    settings.setValue(webEngineVersionKey, version);
    XEnvironment::saveSettings(settings);
}

void XPlatform::dumpSystemInfo()
{
    if (XPlatformStartup::isSilent())
        return;
    qputenv("QSG_INFO", "1");

    qInfo("--------------------");
    qInfo().noquote() << QCoreApplication::applicationName()
                      << QCoreApplication::applicationVersion();
    qInfo().noquote() << "platform:" << platform();
    qInfo().noquote() << "framework:" << qVersion();
    qInfo() << "device model:" << deviceModel();
    qInfo() << "device manufacturer:" << deviceManufacturer();
    qInfo() << "device uuid:" << maskedIdentifier(deviceIdentifier());
    qInfo() << "system host:" << QSysInfo::machineHostName();
    qInfo() << "system product:" << QSysInfo::prettyProductName();
    qInfo() << "system kernel:" << QSysInfo::kernelType() << QSysInfo::kernelVersion();
    qInfo() << "system cpu:" << QSysInfo::currentCpuArchitecture();
    qInfo() << "system abi:" << QSysInfo::buildAbi();
    qInfo() << "ssl build:" << QSslSocket::sslLibraryBuildVersionString();
    qInfo() << "ssl runtime:" << QSslSocket::sslLibraryVersionString();
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? preferredScreen()
        : nullptr;
    if (screen) {
        const QSizeF size = screen->physicalSize();
        qInfo() << "screen geometry:" << screen->geometry();
        qInfo() << "screen pixel-ratio:" << screen->devicePixelRatio();
        qInfo() << "screen refresh-rate:" << screen->refreshRate();
        qInfo() << "screen physical-size:" << size.width() << "x" << size.height() << "mm";
    } else {
        qInfo("screen: none");
    }

    XDispatch::main()->post(nullptr, QString(), [] {});
}

void XPlatform::initializeQmlEngine(QQmlEngine *engine, QMap<QString, QVariant> &options)
{
    Q_UNUSED(engine)
    Q_UNUSED(options)
    auto features = XEnvironment::varRef(QStringLiteral("qml.features"));
    features = QString(features.toString() + QLatin1String(" desktop"));
}

void XPlatform::initializeWindow(QWindow *window, QMap<QString, QVariant> &options)
{
    Q_UNUSED(window)
    Q_UNUSED(options)
}

bool XPlatform::matchOption(int &argc, char **argv, const QString &option)
{
    if (!argv)
        return false;
    const QByteArray wanted = option.toLocal8Bit();
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || wanted != argv[i])
            continue;
        for (int j = i; j < argc - 1; ++j)
            argv[j] = argv[j + 1];
        --argc;
        argv[argc] = nullptr;
        return true;
    }
    return false;
}

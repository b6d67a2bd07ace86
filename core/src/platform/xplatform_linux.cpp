#include "xplatform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QInputDevice>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPointingDevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStorageInfo>

#include <cstdlib>

namespace {

struct TouchCapabilities
{
    bool touch = false;
    bool multiTouch = false;
};

// Devices plugged in later are not seen: the scan runs once per process.
const TouchCapabilities &touchCapabilities()
{
    static const TouchCapabilities capabilities = [] {
        TouchCapabilities result;
        const auto devices = QInputDevice::devices();
        for (const QInputDevice *device : devices) {
            if (device->type() != QInputDevice::DeviceType::TouchScreen)
                continue;
            result.touch = true;
            const auto *pointing = qobject_cast<const QPointingDevice *>(device);
            if (pointing && pointing->maximumPoints() > 1)
                result.multiTouch = true;
        }
        return result;
    }();
    return capabilities;
}

// Names the process whose restart started this one.
constexpr char RestarterVariable[] = "XPLATFORM_RESTARTED_BY";

QMutex deviceModelMutex;
QString deviceModelOverride;

// How the program was started, for its restart.
struct StartCommand
{
    bool kept = false;
    QStringList arguments;
    QProcessEnvironment environment;
    // Where it was started: a relative path among the arguments or the environment counts from
    // there.
    QString directory;
};

StartCommand &startCommand()
{
    static StartCommand command;
    return command;
}

} // namespace

bool XPlatform::isSupported(Feature feature)
{
    return isQtSupported(feature);
}

bool XPlatform::isQtSupported(Feature feature)
{
    const TouchCapabilities &capabilities = touchCapabilities();
    switch (int(feature)) {
    case PlatformDesktop:
    case PlatformExternalStorage:
    case PlatformPersistentStorage:
    case PlatformSelfRestartApp:
    case PlatformKeyInput:
    case PlatformPhysicalKeyboard:
    case PlatformUserLanguage:
        return true;
    case PlatformMultiTouchInput:
        return capabilities.multiTouch;
    case PlatformTouchInput:
        return capabilities.touch;
    default:
        return false;
    }
}

QString XPlatform::deviceModel()
{
    QMutexLocker lock(&deviceModelMutex);
    return deviceModelOverride.isEmpty() ? QStringLiteral("Unknown") : deviceModelOverride;
}

void XPlatform::setDeviceModel(const QString &model)
{
    QMutexLocker lock(&deviceModelMutex);
    deviceModelOverride = model;
}

QString XPlatform::deviceManufacturer()
{
    return QStringLiteral("Unknown");
}

bool XPlatform::hideFile(const QString &path, bool hide)
{
    // The leading dot is what hides a file here; report whether the name already says so.
    return hide == QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

int XPlatform::deviceIdentifierVersion()
{
    return 2;
}

QString XPlatform::deviceIdentifier(int)
{
    static const QString identifier = stableNetworkInterface().hardwareAddress().toLower();
    return identifier;
}

QString XPlatform::localeNetworkName(const QNetworkInterface &)
{
    return QString();
}

bool XPlatform::isUserStorage(const QStorageInfo &storage)
{
    return !storage.isReadOnly();
}

QStringList XPlatform::externalFilesDirs()
{
    qWarning("[FAIL] list external devices is not supported");
    return QStringList();
}

bool XPlatform::requestOrientation(const QString &, Qt::ScreenOrientation)
{
    return false;
}

void XPlatform::keepResponsive() { }

void XPlatform::restartApplication(bool immediately)
{
    if (isAutoRecoverEnabled()) {
        if (immediately)
            std::exit(777);
        QCoreApplication::exit(777);
        return;
    }

    const QString program = QCoreApplication::applicationFilePath();
    const StartCommand &command = startCommand();
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(command.kept ? command.directory : applicationDirPath());
    // The program changes its own environment as it runs (Qt's, the platform's choice): the new
    // process gets the one this process was started with.
    QProcessEnvironment environment
        = command.kept ? command.environment : QProcessEnvironment::systemEnvironment();
    // The new process may start before this one has given up what it holds (its lock, say):
    // it learns whom to wait for.
    environment.insert(
        QLatin1String(RestarterVariable), QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    if (!process.startDetached()) {
        // Quitting now would leave the user with no application at all.
        qWarning() << "[FAIL] restart: can't start" << program;
        return;
    }
    if (immediately)
        std::exit(0);
    QCoreApplication::quit();
}

void XPlatform::keepStartCommand(int argc, char **argv)
{
    StartCommand &command = startCommand();
    command.kept = true;
    command.arguments.clear();
    for (int i = 1; argv && i < argc; ++i)
        command.arguments.append(QString::fromLocal8Bit(argv[i]));
    command.environment = QProcessEnvironment::systemEnvironment();
    command.directory = QDir::currentPath();
}

qint64 XPlatform::takeRestarter()
{
    const QByteArray value = qgetenv(RestarterVariable);
    if (value.isNull())
        return 0;
    // The programs this one starts are no restart of it.
    qunsetenv(RestarterVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool XPlatform::setAutoRecoverEnabled(bool)
{
    return false;
}

// Nothing registers the program with the desktop session here, so it is never started with it.
bool XPlatform::isAutoStartEnabled()
{
    return false;
}

bool XPlatform::setAutoStartEnabled(bool)
{
    return false;
}

bool XPlatform::installApplicationUpdate(const QString &, const QStringList &, bool)
{
    return false;
}

bool XPlatform::requestCascadedExit()
{
    return false;
}

bool XPlatform::requestKeepAwake(bool)
{
    return false;
}

bool XPlatform::requestCustomUrlHandling(const QString &, const std::function<bool(const QUrl &)> &)
{
    return false;
}

bool XPlatform::controlHardwareStatus(const QString &key, const QVariant &value)
{
    qWarning() << "[FAIL] control device status" << key << "to" << value << " is not supported";
    return false;
}

void XPlatform::queryHardwareStatus(const HardwareCallback &callback)
{
    qWarning("[FAIL] query device status is not supported");
    if (callback)
        callback(QMap<QString, QVariant>());
}

void XPlatform::queryHardwareUsage(const HardwareCallback &callback)
{
    qWarning("[FAIL] query hardware usage is not supported");
    if (callback)
        callback(QMap<QString, QVariant>());
}

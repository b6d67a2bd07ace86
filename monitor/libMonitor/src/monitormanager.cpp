#include "monitormanager.h"

#include "monitorbackend.h"
#include "monitoridentity.h"
#include "sim/simbackend.h"

#include <QDebug>
#include <QMutex>

class MonitorManagerPrivate
{
public:
    QList<MonitorInfoPtr> enumerate();

    QMutex updateMutex;
    mutable QMutex resultMutex;
    QList<MonitorInfoPtr> monitors;
    bool fallbackLogged = false;
    bool noRealLogged = false;
    bool unknownLogged = false;
};

QList<MonitorInfoPtr> MonitorManagerPrivate::enumerate()
{
    QString choice = qEnvironmentVariable("LUMIVANE_MONITOR_BACKEND").trimmed().toLower();
    if (choice.isEmpty())
        choice = QStringLiteral("auto");
    if (choice != QLatin1String("sim") && choice != QLatin1String("i2c")
        && choice != QLatin1String("auto")) {
        if (!unknownLogged) {
            qWarning().noquote() << "[MonitorManager] unknown LUMIVANE_MONITOR_BACKEND" << choice
                                 << "- using auto";
            unknownLogged = true;
        }
        choice = QStringLiteral("auto");
    }
    QString simFile = qEnvironmentVariable("LUMIVANE_MONITOR_SIM");
    if (simFile.isEmpty())
        simFile = SimBackend::defaultFile();

    if (choice == QLatin1String("sim"))
        return SimBackend::forFile(simFile)->enumerate();

    const QSharedPointer<MonitorBackend> real = MonitorBackend::real();
    if (choice == QLatin1String("i2c")) {
        if (real)
            return real->enumerate();
        if (!noRealLogged) {
            qWarning() << "[MonitorManager] this build has no DDC/CI back end: no monitors";
            noRealLogged = true;
        }
        return {};
    }

    if (real) {
        const QList<MonitorInfoPtr> found = real->enumerate();
        for (const MonitorInfoPtr &info : found) {
            if (info->isDdcSupported())
                return found;
        }
    }
    if (!fallbackLogged) {
        qInfo().noquote()
            << "[MonitorManager] no DDC/CI monitor answered, using simulated monitors from"
            << simFile;
        fallbackLogged = true;
    }
    return SimBackend::forFile(simFile)->enumerate();
}

MonitorManager::MonitorManager(QObject *parent)
    : QObject(parent), d(std::make_unique<MonitorManagerPrivate>())
{ }

MonitorManager::~MonitorManager() = default;

void MonitorManager::updateMonitorModel()
{
    QMutexLocker update(&d->updateMutex);
    const QList<MonitorInfoPtr> found = d->enumerate();
    MonitorIdentity::finish(found);
    QMutexLocker result(&d->resultMutex);
    d->monitors = found;
}

QList<MonitorInfoPtr> MonitorManager::getMonitorHandlers() const
{
    QMutexLocker result(&d->resultMutex);
    return d->monitors;
}

/*
 * Decides which back end supplies the monitors and keeps the result of the last update for the
 * getters. An update picks simulated or real monitors from the environment, cleans their names and
 * then publishes the list together with the texts that explain a lack of monitors. Until the first
 * update the getters return empty values.
 */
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
    QList<MonitorInfoPtr> simulated(const QString &simFile);

    // Held for a whole update, so two updates run one after the other. Taken before resultMutex
    // where both are needed.
    QMutex updateMutex;
    // Held just while the published values are copied, so getters do not wait for a running
    // enumeration.
    mutable QMutex resultMutex;
    QList<MonitorInfoPtr> monitors;
    // Of the enumeration in progress, under updateMutex; handed out with its result.
    QString unanswered;
    QString none;
    QString resultUnanswered;
    QString resultNone;
    // The three flags keep repeated updates from logging the same message again; they too are
    // guarded by updateMutex.
    bool fallbackLogged = false;
    bool noRealLogged = false;
    bool unknownLogged = false;
};

// Sets none when the file is unusable or has no plugged monitor, and otherwise leaves it as
// enumerate cleared it.
QList<MonitorInfoPtr> MonitorManagerPrivate::simulated(const QString &simFile)
{
    const QSharedPointer<SimBackend> sim = SimBackend::forFile(simFile);
    const QList<MonitorInfoPtr> found = sim->enumerate();
    if (!sim->isValid()) {
        none
            = QStringLiteral("the sim file %1 cannot be used: %2").arg(simFile, sim->errorString());
    } else if (found.isEmpty()) {
        none = QStringLiteral("the sim file %1 has no plugged monitor").arg(simFile);
    }
    return found;
}

QList<MonitorInfoPtr> MonitorManagerPrivate::enumerate()
{
    unanswered.clear();
    none.clear();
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
        return simulated(simFile);

    const QSharedPointer<MonitorBackend> real = MonitorBackend::real();
    if (choice == QLatin1String("i2c")) {
        if (real) {
            const QList<MonitorInfoPtr> found = real->enumerate();
            unanswered = real->unansweredReason();
            // A list of monitors that do not answer is still returned here, with unanswered set
            // but none left empty.
            if (found.isEmpty())
                none = unanswered;
            return found;
        }
        if (!noRealLogged) {
            qWarning() << "[MonitorManager] this build has no DDC/CI back end: no monitors";
            noRealLogged = true;
        }
        unanswered = none = QStringLiteral("this build has no DDC/CI back end");
        return {};
    }

    if (real) {
        const QList<MonitorInfoPtr> found = real->enumerate();
        // One answering monitor is enough to keep the whole real list, silent monitors included.
        // With no such monitor the real list is dropped for the simulated one.
        for (const MonitorInfoPtr &info : found) {
            if (info->isDdcSupported())
                return found;
        }
        unanswered = real->unansweredReason();
    } else {
        unanswered = QStringLiteral("this build has no DDC/CI back end");
    }
    if (!fallbackLogged) {
        qInfo().noquote()
            << "[MonitorManager] no DDC/CI monitor answered, using simulated monitors from"
            << simFile;
        fallbackLogged = true;
    }
    const QList<MonitorInfoPtr> found = simulated(simFile);
    // Here none still holds the sim file's own reason; both are joined, as in "no monitor answered
    // over DDC/CI (this build has no DDC/CI back end), and the sim file x has no plugged monitor".
    if (!none.isEmpty())
        none = QStringLiteral("no monitor answered over DDC/CI (%1), and %2").arg(unanswered, none);
    return found;
}

MonitorManager::MonitorManager(QObject *parent)
    : QObject(parent), d(std::make_unique<MonitorManagerPrivate>())
{ }

MonitorManager::~MonitorManager() = default;

void MonitorManager::updateMonitorModel()
{
    QMutexLocker update(&d->updateMutex);
    const QList<MonitorInfoPtr> found = d->enumerate();
    // Names are finished before the list is published, and before resultMutex is taken.
    MonitorIdentity::finish(found);
    QMutexLocker result(&d->resultMutex);
    d->monitors = found;
    d->resultUnanswered = d->unanswered;
    d->resultNone = d->none;
}

QList<MonitorInfoPtr> MonitorManager::getMonitorHandlers() const
{
    QMutexLocker result(&d->resultMutex);
    return d->monitors;
}

QString MonitorManager::unansweredReason() const
{
    QMutexLocker result(&d->resultMutex);
    return d->resultUnanswered;
}

QString MonitorManager::noMonitorReason() const
{
    QMutexLocker result(&d->resultMutex);
    return d->resultNone;
}

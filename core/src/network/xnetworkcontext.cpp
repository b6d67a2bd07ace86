#include "xnetworkcontext.h"
#include "xnetworkmanager_p.h"

#include "xdispatch.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xplatform.h"
#include "xplatformnotifications.h"
#include "xs.h"
#include "xtsan.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QHash>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

XS_DEFINE_SINGLETON(XNetworkContext)

namespace {

using InterfaceInfo = XNetworkContext::InterfaceInfo;

QList<InterfaceInfo> systemInterfaces()
{
    QList<InterfaceInfo> list;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all) {
        if (!interface.isValid())
            continue;
        InterfaceInfo info;
        info.name = interface.name();
        info.humanReadableName = interface.humanReadableName();
        info.flags = interface.flags();
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            info.addresses.append(entry.ip());
        list.append(info);
    }
    return list;
}

bool isUsableInterface(const InterfaceInfo &info)
{
    const auto flags = info.flags;
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
        && !flags.testFlag(QNetworkInterface::IsLoopBack);
}

bool isUsableAddress(const QHostAddress &address, bool withIPv6)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal())
        return false;
    return withIPv6 || address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool hasUsableAddress(const InterfaceInfo &info, bool withIPv6)
{
    for (const QHostAddress &address : info.addresses) {
        if (isUsableAddress(address, withIPv6))
            return true;
    }
    return false;
}

} // namespace

class XNetworkContextPrivate
{
public:
    // Read from any thread; dropped while the context ends, when tasks already taken by the
    // network thread may still ask for it.
    mutable QMutex dispatchMutex;
    QSharedPointer<XDispatch> dispatch;
    QNetworkAccessManager *manager = nullptr;
    // One for each server origin: network thread only (also while it ends).
    std::shared_ptr<QHash<QString, QNetworkAccessManager *>> originManagers
        = std::make_shared<QHash<QString, QNetworkAccessManager *>>();
    // Deletes the managers and the limit, once: on the network thread as it ends, or where the
    // context goes when it never had one of its own.
    std::function<void()> release;
    XDownloadLimit *downloadLimit = nullptr;
    QSet<QString> addresses; // network thread only
    std::atomic<int> status{XNetworkContext::StatusUnknown};
    std::atomic<bool> accessible{false};

    mutable QMutex sourceMutex;
    XNetworkContext::InterfaceSource source;

    QList<InterfaceInfo> interfaces() const
    {
        XNetworkContext::InterfaceSource copy;
        {
            QMutexLocker locker(&sourceMutex);
            copy = source;
        }
        return copy ? copy() : systemInterfaces();
    }

    // The usable interfaces with a usable address of the protocols asked for.
    QList<InterfaceInfo> usableInterfaces(bool withIPv6) const
    {
        QList<InterfaceInfo> list;
        const QList<InterfaceInfo> all = interfaces();
        for (const InterfaceInfo &info : all) {
            if (isUsableInterface(info) && hasUsableAddress(info, withIPv6))
                list.append(info);
        }
        return list;
    }

    // The interface that networkInterface() names, as seen by the queries.
    InterfaceInfo findInterface(const QString &address, bool *found) const
    {
        *found = false;
        const QList<InterfaceInfo> all = interfaces();
        for (const InterfaceInfo &info : all) {
            if (!isUsableInterface(info))
                continue;
            const bool match = address.isEmpty()
                ? hasUsableAddress(info, false)
                : std::any_of(info.addresses.cbegin(), info.addresses.cend(),
                    [&](const QHostAddress &a) { return a.toString() == address; });
            if (match) {
                *found = true;
                return info;
            }
        }
        return {};
    }
};

XNetworkContext::XNetworkContext(QObject *parent) : XNetworkContext(InterfaceSource(), parent) { }

XNetworkContext::XNetworkContext(InterfaceSource source, QObject *parent)
    : QObject(parent), d(new XNetworkContextPrivate)
{
    // Set before the first update is queued, so that even that one reads it.
    d->source = std::move(source);
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<XNetworkContext::NetworkStatus>("XNetworkContext::NetworkStatus");

    d->dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("XNetworkContext"));

    connect(XPlatform::notifications(), &XPlatformNotifications::networkConnectivityChanged, this,
        [this] {
            qInfo("[NETWORK] platform connectivity changed");
            updateStatusLater(3000);
        });

    d->dispatch->sync(nullptr, [this] {
        d->downloadLimit = new XDownloadLimit;
        d->downloadLimit->loadSetting();
        d->manager = createNetworkManager();
        // Each manager frees its HTTP thread from a server that holds it as it goes: Qt would
        // wait 5 s for that thread.
        const auto released = std::make_shared<std::atomic<bool>>(false);
        d->release = [shared = d->manager, origins = d->originManagers, limit = d->downloadLimit,
                         released] {
            if (released->exchange(true))
                return;
            QList<QNetworkAccessManager *> managers = origins->values();
            managers.removeAll(shared);
            managers.prepend(shared);
            origins->clear();
            qDeleteAll(managers);
            delete limit;
        };
        // They are the network thread's, with timers of Qt's own: deleted elsewhere, after the
        // thread ended (the context may go after the dispatches did), they would warn.
        QThread *network = QThread::currentThread();
        connect(
            network, &QThread::finished, network,
            [release = d->release] {
                X_TSAN_ACQUIRE(QThread::currentThread());
                release();
            },
            Qt::DirectConnection);
        updateStatusLater(50);
    });
}

XNetworkContext::~XNetworkContext()
{
    QSharedPointer<XDispatch> dispatch = this->dispatch();
    dispatch->removeAll(false);
    // The manager, the limit and the addresses belong to the network thread, which may be running
    // a status update now: they are left to it, and the manager and the limit go when it ends.
    QThread *thread = dispatch->thread();
    const bool ownThread = thread && thread != QThread::currentThread();
    if (thread == QThread::currentThread())
        d->release();
    else if (ownThread)
        X_TSAN_RELEASE(thread);
    {
        QMutexLocker locker(&d->dispatchMutex);
        d->dispatch.reset();
    }
    dispatch.reset();
    // The network thread ends here, not during the process's exit: left running, it destroys the
    // manager (and Qt's TLS state with it) while the network library's statics are torn down. On
    // the main thread nothing can delete the thread object (its deletion is queued there).
    if (ownThread && XDispatch::isMainThread())
        thread->wait(QDeadlineTimer(10000));
}

XNetworkContext *XNetworkContext::instance()
{
    return XS::singleton<XNetworkContext>();
}

QSharedPointer<XDispatch> XNetworkContext::dispatch() const
{
    QMutexLocker locker(&d->dispatchMutex);
    return d->dispatch;
}

QNetworkAccessManager *XNetworkContext::networkManager() const
{
    return d->manager;
}

QNetworkAccessManager *XNetworkContext::networkManager(const QUrl &url)
{
    // A server that floods holds the HTTP thread of its manager: each origin has its own. The
    // program talks to a handful of servers; past many, the rest share one.
    constexpr qsizetype MaxOrigins = 32;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return d->manager;
    const QString origin = scheme + QLatin1String("://") + url.host().toLower() + u':'
        + QString::number(url.port(-1));
    QNetworkAccessManager *&manager = (*d->originManagers)[origin];
    if (!manager)
        manager = d->originManagers->size() > MaxOrigins ? d->manager : createNetworkManager();
    return manager;
}

QNetworkAccessManager *XNetworkContext::createNetworkManager()
{
    auto *manager = new XNetworkManager;
    // Redirects are followed, except from HTTPS to HTTP.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const int timeout = XEnvironment::var(QStringLiteral("network.transfer-timeout")).toInt();
    if (timeout > 0)
        manager->setTransferTimeout(timeout);
    connect(manager, &QNetworkAccessManager::sslErrors, this, &XNetworkContext::onSslErrors,
        Qt::DirectConnection);
    return manager;
}

XDownloadLimit *XNetworkContext::downloadLimit() const
{
    return d->downloadLimit;
}

bool XNetworkContext::isAccessible() const
{
    return d->accessible.load();
}

XNetworkContext::NetworkStatus XNetworkContext::status() const
{
    return NetworkStatus(d->status.load());
}

void XNetworkContext::updateStatusLater(qint64 ms)
{
    const QSharedPointer<XDispatch> dispatch = this->dispatch();
    if (!dispatch)
        return;
    dispatch->postUniqueLater(
        dispatch->context(), QStringLiteral("update.status"), ms, [this] { updateStatus(); });
}

void XNetworkContext::updateStatus()
{
    const QStringList list = networkAddresses(true);
    const QSet<QString> addresses(list.cbegin(), list.cend());
    bool addressesChanged = true;
    NetworkStatus status = StatusNotAccessible;
    NetworkStatus previous = StatusUnknown;
    if (!addresses.isEmpty() && addresses == d->addresses) {
        status = StatusAccessible;
        previous = NetworkStatus(d->status.exchange(status));
        if (previous == StatusAccessible)
            return;
        addressesChanged = false;
    } else {
        d->addresses = addresses;
        status = addresses.isEmpty() ? StatusNotAccessible : StatusAccessible;
        previous = NetworkStatus(d->status.exchange(status));
    }
    qInfo() << "[NETWORK] status changed:" << status;
    // Connections and credentials of the old network must not be reused. The first status has
    // no old network, and clearing then would strand the requests already under way.
    if (d->manager && previous != StatusUnknown) {
        const auto clear = [](QNetworkAccessManager *manager) {
            if (auto *own = qobject_cast<XNetworkManager *>(manager))
                own->clearConnections();
            else
                manager->clearAccessCache();
        };
        clear(d->manager);
        for (QNetworkAccessManager *manager : std::as_const(*d->originManagers)) {
            if (manager != d->manager)
                clear(manager);
        }
    }
    const bool accessible = status == StatusAccessible;
    const bool wasAccessible = d->accessible.exchange(accessible);
    if (wasAccessible != accessible || (accessible && addressesChanged))
        Q_EMIT accessibleChanged();
    Q_EMIT statusChanged();
}

QList<QNetworkInterface> XNetworkContext::networkInterfaces(bool withIPv6) const
{
    QList<QNetworkInterface> list;
    const QList<InterfaceInfo> usable = d->usableInterfaces(withIPv6);
    for (const InterfaceInfo &info : usable)
        list.append(QNetworkInterface::interfaceFromName(info.name));
    return list;
}

QStringList XNetworkContext::networkAddresses(bool withIPv6) const
{
    QStringList list;
    const QList<InterfaceInfo> usable = d->usableInterfaces(withIPv6);
    for (const InterfaceInfo &info : usable) {
        for (const QHostAddress &address : info.addresses) {
            if (isUsableAddress(address, withIPv6))
                list.append(address.toString());
        }
    }
    return list;
}

QNetworkInterface XNetworkContext::networkInterface(const QString &address) const
{
    bool found = false;
    const InterfaceInfo info = d->findInterface(address, &found);
    return found ? QNetworkInterface::interfaceFromName(info.name) : QNetworkInterface();
}

QString XNetworkContext::networkName(const QString &address) const
{
    bool found = false;
    const InterfaceInfo info = d->findInterface(address, &found);
    if (!found)
        return {};
    const QString name
        = XPlatform::localeNetworkName(QNetworkInterface::interfaceFromName(info.name));
    return name.isEmpty() ? info.humanReadableName : name;
}

bool XNetworkContext::shouldMigrate(const QString &address) const
{
    if (!isAccessible())
        return false;
    if (address.isEmpty())
        return true;
    bool found = false;
    const InterfaceInfo info = d->findInterface(address, &found);
    if (!found)
        return true;
    if (XPlatform::isSupported(XPlatform::PlatformDesktop))
        return false;
    if (!info.flags.testFlag(QNetworkInterface::IsPointToPoint))
        return false;
    const QList<InterfaceInfo> all = d->interfaces();
    return std::any_of(all.cbegin(), all.cend(), [](const InterfaceInfo &other) {
        return isUsableInterface(other) && !other.flags.testFlag(QNetworkInterface::IsPointToPoint);
    });
}

void XNetworkContext::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // Every certificate error fails the request: expired and not-yet-valid ones included.
    const QMetaEnum names = QMetaEnum::fromType<QSslError::SslError>();
    QStringList kinds;
    for (const QSslError &error : errors)
        kinds.append(QString::fromLatin1(names.valueToKey(error.error())));
    qWarning().noquote() << "[FAIL] network request" << XLogger::excerptUrl(reply->url())
                         << "ssl errors:" << kinds.join(QLatin1String(", "));
}

void XNetworkContext::setInterfaceSource(InterfaceSource source)
{
    QMutexLocker locker(&d->sourceMutex);
    d->source = std::move(source);
}

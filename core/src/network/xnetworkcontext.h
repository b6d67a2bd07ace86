#pragma once

#include "torvel_export.h"
#include "xsingleton.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QSharedPointer>
#include <QSslError>
#include <QUrl>
#include <QStringList>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class XDispatch;
class XDownloadLimit;
class XNetworkContextPrivate;

/*
 * The process-wide network context: the network thread "XNetworkContext" on which every HTTP
 * request, retry, download and upload runs, the QNetworkAccessManager of each server origin for
 * the calls (and a shared one for other links; every download and upload makes its own), the one
 * XDownloadLimit, and the network status (whether the computer has a usable address).
 *
 * A usable interface is valid, up, running and not a loopback; a usable address is an address of
 * a usable interface that is neither loopback nor link-local.
 *
 * The object lives in the main thread. The managers and the download limit live on the network
 * thread, may only be used there, and go with it as it ends. The status is updated on the network
 * thread, where the two signals are emitted.
 */
class TORVEL_EXPORT XNetworkContext : public QObject
{
    Q_OBJECT

public:
    enum NetworkStatus {
        StatusUnknown = -1,
        StatusNotAccessible = 0,
        StatusAccessible = 1,
    };
    Q_ENUM(NetworkStatus)

    // One interface as the address queries see it.
    struct InterfaceInfo
    {
        QString name;
        QString humanReadableName;
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> addresses;
    };
    // Lists the interfaces of the computer (a seam for tests; the default asks the system).
    using InterfaceSource = std::function<QList<InterfaceInfo>()>;

    explicit XNetworkContext(QObject *parent = nullptr);
    // Reads the interfaces from `source` from the first status update on (tests).
    explicit XNetworkContext(InterfaceSource source, QObject *parent = nullptr);
    ~XNetworkContext() override;

    // The singleton; any thread.
    static XNetworkContext *instance();

    // Accessors: any thread.
    QSharedPointer<XDispatch> dispatch() const;
    QNetworkAccessManager *networkManager() const;
    // The manager of the URL's origin (scheme, host and port), set up like the shared one, with
    // its own connections and HTTP thread: a server that floods holds up no other server's
    // transfers. Made on first use; network thread only.
    QNetworkAccessManager *networkManager(const QUrl &url);
    // A manager set up like the shared one, with its own connections and its own HTTP thread, for
    // a transfer that must not hold up the others; on the network thread only.
    QNetworkAccessManager *createNetworkManager();
    XDownloadLimit *downloadLimit() const;
    bool isAccessible() const;
    NetworkStatus status() const;

    // Runs updateStatus() on the network thread after ms, replacing an update still queued. Any
    // thread.
    void updateStatusLater(qint64 ms);
    // Network thread.
    void updateStatus();

    // Queries: any thread; each asks the system afresh.
    // Usable interfaces with a usable IPv4 address (any usable address with withIPv6).
    QList<QNetworkInterface> networkInterfaces(bool withIPv6 = false) const;
    QStringList networkAddresses(bool withIPv6 = false) const;
    // The first usable interface holding the address; for an empty text the first with a usable
    // IPv4 address; invalid when none.
    QNetworkInterface networkInterface(const QString &address) const;
    QString networkName(const QString &address) const;
    // Whether traffic bound to the local address should move to another network.
    bool shouldMigrate(const QString &address) const;

    // Network thread: the TLS policy. Every certificate error fails the request.
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

    // Replaces the interface list the queries and the status update read (tests); an empty
    // source restores the system's. Any thread.
    void setInterfaceSource(InterfaceSource source);

Q_SIGNALS:
    void accessibleChanged();
    void statusChanged();

private:
    std::unique_ptr<XNetworkContextPrivate> const d;
};

XS_DECLARE_SINGLETON(XNetworkContext)

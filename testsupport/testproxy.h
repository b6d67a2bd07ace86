#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

class TestProxyWorker;
struct TestProxyState;
class QThread;

/*
 * A forwarding HTTP proxy on 127.0.0.1 for tests, on a port of its own.
 *
 * "CONNECT host:port" opens a tunnel to that server; a request with an absolute URI
 * ("GET http://host:port/path HTTP/1.1") is sent on to its server in origin form, with
 * "Via: 1.1 TestProxy" and "Connection: close", so each client connection carries one request.
 * Bytes go both ways as fast as the other side takes them, never buffered without bound; when
 * either side closes, so does the other. Only loopback servers are reached: a host name (not looked
 * up) stands for 127.0.0.1. Qt sends nothing for a loopback address or "localhost" through a proxy
 * of the application or the system, so a test reaches its servers through this one by a name such
 * as "proxied.test" (the ".test" names are reserved for tests; TestCertificates' server
 * certificates name it).
 *
 * It runs on a thread of its own, like TestServer, so a test may block its main thread. All
 * methods are for the thread that made the proxy.
 */
class TestProxy : public QObject
{
    Q_OBJECT

public:
    explicit TestProxy(QObject *parent = nullptr);
    ~TestProxy() override;

    // Listens on 127.0.0.1 on a free port.
    bool start();
    void stop();

    quint16 port() const;
    // "http://127.0.0.1:<port>", as proxy settings name it.
    QUrl url() const;

    // Tunnels opened and requests sent on to their server since start.
    int tunnelCount() const;
    int requestCount() const;

private:
    std::shared_ptr<TestProxyState> const m_state;
    QThread *m_thread = nullptr;
    TestProxyWorker *m_worker = nullptr;
    quint16 m_port = 0;
};

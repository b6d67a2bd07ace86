#pragma once

// What the tests of the context's server calls share: the program's environment in-process with
// simulated monitors, a loopback HTTPS server trusted by default, and contexts over fixtures
// (LV_APP_TEST_DATA names their folder).

#include "logcapture.h"
#include "lvcontext.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <memory>

namespace ServiceTesting {

// True once the server listens; the region comes from the locale, no update runs.
inline bool initialize(TestCertificates &certificates, TestServer &server)
{
    LogCapture::install();
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    // Read when the network context is made: a stalled service times out soon.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = 2000;
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    XNetworkCall::setRetryDelay(0, 0);
    XEnvironment::varRef(QStringLiteral("ota.api")) = QStringLiteral("https://127.0.0.1:9/");

    if (!certificates.isValid())
        return false;
    certificates.trustByDefault();
    const TestCertificates::Identity identity = certificates.identity(TestCertificates::Valid);
    if (!server.startTls(identity.certificate, identity.key, identity.chain))
        return false;
    LvServerLocation::instance()->setQueryWithIpEnabled(false);
    return QTest::qWaitFor([] { return !LvServerLocation::instance()->isUpdating(); }, 10000);
}

// A context over the simulated monitors of the fixture, after its first monitor-list update;
// with `buildModels` the licence is accepted, which builds the monitor models.
inline std::unique_ptr<LvContext> makeContext(const QByteArray &fixture, bool buildModels)
{
    qputenv("LUMIVANE_MONITOR_SIM", QByteArray(LV_APP_TEST_DATA "/") + fixture);
    auto context = std::make_unique<LvContext>();
    QSignalSpy updated(context.get(), &LvContext::monitorListUpdated);
    if (!updated.wait(30000))
        return {};
    if (buildModels)
        context->setEulaAgreed(true);
    return context;
}

inline QList<TestServer::Request> requestsTo(const TestServer &server, const QString &path)
{
    QList<TestServer::Request> found;
    const QList<TestServer::Request> all = server.requests();
    for (const TestServer::Request &request : all) {
        if (request.path == path.toUtf8())
            found.append(request);
    }
    return found;
}

} // namespace ServiceTesting

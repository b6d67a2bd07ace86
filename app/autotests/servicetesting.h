#pragma once

// What the tests of the context's server calls share: the program's environment in-process with
// simulated monitors, and a loopback HTTPS server trusted by default.

#include "logcapture.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QList>
#include <QString>
#include <QTest>

namespace ServiceTesting {

// True once the server listens; the region comes from the locale, no update runs.
inline bool initialize(TestCertificates &certificates, TestServer &server)
{
    LogCapture::install();
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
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

#pragma once

// Signed links that have expired, as a server hands them out for a download or an upload and then
// refuses them (403). Their file name has blanks ("%20"), which Qt's error texts quote decoded;
// their query carries the signature, as a value or as a bare token; one is reached through a 307
// redirect. Shared by the download, archive, update and upload tests.

#include "logcapture.h"
#include "testserver.h"

#include <QString>
#include <QTest>
#include <QUrl>

namespace ExpiredLinkTesting {

// In every link's query: it must reach neither a log line nor a failure message.
inline QString signature()
{
    return QStringLiteral("Sig0123456789Expired");
}

// The column "link" and one row per kind of link.
inline void addRows()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("signed link with a blank in its path") << QStringLiteral("blank");
    QTest::newRow("behind a 307 redirect to a signed link") << QStringLiteral("redirect");
    QTest::newRow("signed by a bare token") << QStringLiteral("token");
    // The refusal's reason phrase echoes the request target without a scheme.
    QTest::newRow("refusal echoing the target") << QStringLiteral("echo");
    QTest::newRow("refusal echoing a network-path reference")
        << QStringLiteral("echo-network-path");
    QTest::newRow("refusal echoing host and port") << QStringLiteral("echo-host");
}

// The reason phrase of the refusal for the row's link; empty: the status's own.
inline QByteArray reasonOf(const QString &link)
{
    if (link == u"echo")
        return "Cannot GET {target}";
    if (link == u"echo-network-path")
        return "Cannot GET //127.0.0.1{target}";
    if (link == u"echo-host")
        return "Forbidden: 127.0.0.1:48580{target}";
    return {};
}

// The file the links name, under `folder` ("/dl"), percent-encoded as on the request line.
inline QString filePath(const QString &folder)
{
    return folder + QStringLiteral("/Lumivane%202%20Setup.so");
}

// Sets the server up for the row's link under `folder` and returns the link the client is given.
inline QUrl serve(TestServer &server, const QString &link, const QString &folder)
{
    const QString file = filePath(folder);
    TestServer::Response refusal = TestServer::text("expired", 403);
    refusal.reason = reasonOf(link);
    server.setResponse(file, refusal);
    if (link == u"token")
        return server.url(file + u'?' + signature());
    const QUrl signedLink
        = server.url(file + QStringLiteral("?X-Amz-Expires=60&X-Amz-Signature=") + signature());
    if (link != u"redirect")
        return signedLink;
    const QString start = folder + QStringLiteral("/start");
    server.setResponse(start, TestServer::redirect(signedLink, 307));
    return server.url(start);
}

// The failure message and every line logged since the capture was cleared hold no signature and
// no mask run over its own output; a redirect names its target masked at the message's end.
inline void verifyMasked(
    const TestServer &server, const QString &link, const QString &folder, const QString &message)
{
    const QString log = LogCapture::text();
    for (const QString &text : {message, log}) {
        QVERIFY2(!text.contains(signature()), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("***=")), qPrintable(text));
    }
    if (link == u"redirect") {
        const QString target = QStringLiteral(
            " (redirected to %1://127.0.0.1:%2%3/Lumivane 2 Setup.so?X-Amz-Expires=***&"
            "X-Amz-Signature=***)")
                                   .arg(server.url().scheme())
                                   .arg(server.port())
                                   .arg(folder);
        QVERIFY2(message.endsWith(target), qPrintable(message));
    }
}

} // namespace ExpiredLinkTesting

/*
 * Checks a local HTTP and HTTPS test server, and the proxy in front of it, from both ends: what
 * the client's reply holds and what the server recorded. A typical test starts a server, chooses
 * an answer for a path, sends a request and waits for its end, often through send. A path without
 * a chosen answer gets the request echoed as JSON. Answers that stall or have no end are cut off
 * by a transfer timeout or an abort. Tests that set a proxy or listen for TLS errors build their
 * own manager; the others share m_manager.
 */
#include "testcertificates.h"
#include "testproxy.h"
#include "testserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <memory>

// The server, driven by a plain QNetworkAccessManager as the code under test will drive it.
class TestServerTest : public QObject
{
    Q_OBJECT

private:
    // What is left of a finished exchange. The reply is kept so that a test can still read raw
    // headers from it; owning it makes the struct move-only.
    struct Result
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        // Stays 0 when no status line came, as with an answer that stalls before its first byte:
        // the missing attribute converts to 0.
        int status = 0;
        QByteArray reason;
        QByteArray body;
        std::unique_ptr<QNetworkReply> reply;
    };

    // Sends one request and waits for its end.
    Result send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
        const TestServer::HeaderList &headers = {}, int transferTimeoutMs = 0)
    {
        QNetworkRequest request(url);
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        // With 0 the request gets no limit of its own, and only the 10 second wait below bounds
        // it.
        if (transferTimeoutMs > 0)
            request.setTransferTimeout(transferTimeoutMs);
        Result result;
        result.reply.reset(m_manager.sendCustomRequest(request, method, body));
        // Read as it comes: an aborted reply drops what it still buffers. Into a buffer of its
        // own, as the reply outlives this function in the result.
        QNetworkReply *reply = result.reply.get();
        const auto received = std::make_shared<QByteArray>();
        connect(reply, &QNetworkReply::readyRead, reply,
            [received, reply] { *received += reply->readAll(); });
        // No event loop has run since the request was sent, so the spy is in place before a finish
        // that arrives later; the isFinished check covers a reply that was over at once and would
        // never signal again.
        QSignalSpy finished(result.reply.get(), &QNetworkReply::finished);
        // QVERIFY returns from the function it stands in without a value, which send cannot do.
        // Inside the lambda it records the failure and send goes on to fill the result from the
        // unfinished reply.
        if (!result.reply->isFinished())
            [&] { QVERIFY(finished.wait(10000)); }();
        result.error = result.reply->error();
        result.status = result.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.reason
            = result.reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        result.body = *received;
        // Picks up bytes that came without a readyRead of their own. An aborted reply is closed,
        // and reading from it would only give a warning.
        if (result.reply->isOpen())
            result.body += result.reply->readAll();
        return result;
    }

    // Shared by the test functions, so connections it keeps open can be reused between requests.
    // Anything set on it would reach the other tests too.
    QNetworkAccessManager m_manager;

private Q_SLOTS:
    void echoesTheRequest()
    {
        TestServer server;
        QVERIFY(server.start());
        QSignalSpy received(&server, &TestServer::requestReceived);
        // No response is set for this path, so the server answers with its echo. The "%2B" shows
        // whether the query is passed on undecoded: decoded, it would read "a=+1".
        const Result result = send("POST", server.url(QStringLiteral("/any/path?a=%2B1&b=2")),
            "payload", {{"X-Token", "t1"}});
        QCOMPARE(result.error, QNetworkReply::NoError);
        QCOMPARE(result.status, 200);
        const QJsonObject echo = QJsonDocument::fromJson(result.body).object();
        QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(echo.value(QStringLiteral("path")).toString(), QStringLiteral("/any/path"));
        QCOMPARE(echo.value(QStringLiteral("query")).toString(), QStringLiteral("a=%2B1&b=2"));
        QCOMPARE(echo.value(QStringLiteral("body")).toString(), QStringLiteral("payload"));
        // The echo lists header names in lower case, so "X-Token" is looked up as "x-token".
        QCOMPARE(echo.value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("x-token"))
                     .toString(),
            QStringLiteral("t1"));

        // Runs the event loop until the signal has been counted, as it need not have been
        // delivered when the reply finished. A second signal for the same request would make the
        // comparison fail.
        QTRY_COMPARE(received.count(), 1);
        const TestServer::Request request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/any/path?a=%2B1&b=2"));
        QCOMPARE(request.header("x-token"), QByteArray("t1"));
        QCOMPARE(request.body, QByteArray("payload"));
    }

    void answersWithTheChosenResponse_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QNetworkReply::NetworkError>("error");

        QTest::newRow("json 200") << TestServer::json("{\"a\":1}") << 200 << QByteArray("OK")
                                  << QByteArray("{\"a\":1}") << QNetworkReply::NoError;
        QTest::newRow("201 created")
            << TestServer::text("made", 201) << 201 << QByteArray("Created") << QByteArray("made")
            << QNetworkReply::NoError;
        // A 204 answer has no body, so the text given here must not show up in the result.
        QTest::newRow("204 without body")
            << TestServer::text("dropped", 204) << 204 << QByteArray("No Content") << QByteArray()
            << QNetworkReply::NoError;
        QTest::newRow("404 with html")
            << TestServer::text("<html>gone</html>", 404) << 404 << QByteArray("Not Found")
            << QByteArray("<html>gone</html>") << QNetworkReply::ContentNotFoundError;
        // The client's error follows from the status code, so the changed reason phrase still
        // gives InternalServerError.
        TestServer::Response custom = TestServer::text("oops", 500);
        custom.reason = "Very Broken";
        QTest::newRow("500 with own reason")
            << custom << 500 << QByteArray("Very Broken") << QByteArray("oops")
            << QNetworkReply::InternalServerError;
        // Without a length the client cannot know in advance how much is coming, yet the body must
        // arrive whole and end without an error.
        TestServer::Response open = TestServer::text("until the end");
        open.contentLength = false;
        QTest::newRow("no content length") << open << 200 << QByteArray("OK")
                                           << QByteArray("until the end") << QNetworkReply::NoError;
        // Ten bytes in chunks of 3 make four pieces: 3, 3, 3 and 1. The row checks that they join
        // up in order, not how long they took.
        TestServer::Response slow = TestServer::text("0123456789");
        slow.chunkSize = 3;
        slow.chunkDelayMs = 20;
        slow.delayMs = 50;
        QTest::newRow("delayed and throttled")
            << slow << 200 << QByteArray("OK") << QByteArray("0123456789")
            << QNetworkReply::NoError;
    }

    void answersWithTheChosenResponse()
    {
        QFETCH(TestServer::Response, response);
        TestServer server;
        QVERIFY(server.start());
        // The answer is found by the path alone: it is set for "/r" and requested as "/r?x=1".
        server.setResponse(QStringLiteral("/r"), response);
        const Result result = send("GET", server.url(QStringLiteral("/r?x=1")));
        QTEST(result.error, "error");
        QTEST(result.status, "status");
        QTEST(result.reason, "reason");
        QTEST(result.body, "body");
    }

    // Queued answers are used up in the order they were queued, one for each request; after that
    // the standing answer of the path applies. Here the three requests get 503, then "second",
    // then "always".
    void queuedResponsesComeFirst()
    {
        TestServer server;
        server.setResponse(QStringLiteral("/q"), TestServer::text("always"));
        server.queueResponse(QStringLiteral("/q"), TestServer::text("first", 503));
        server.queueResponse(QStringLiteral("/q"), TestServer::text("second"));
        QVERIFY(server.start());
        QCOMPARE(send("GET", server.url(QStringLiteral("/q"))).status, 503);
        QCOMPARE(send("GET", server.url(QStringLiteral("/q"))).body, QByteArray("second"));
        QCOMPARE(send("GET", server.url(QStringLiteral("/q"))).body, QByteArray("always"));
        QCOMPARE(server.requestCount(), 3);
    }

    // The resource is ten bytes long, at positions 0 to 9, and both ends of a range are inclusive.
    // "bytes=4-" therefore gives 4 to 9, six bytes, and "bytes=-3" counts from the end: 10 - 3 =
    // 7, so 7 to 9.
    void servesRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("no range") << QByteArray() << 200 << QByteArray()
                                  << QByteArray("0123456789");
        QTest::newRow("open range")
            << QByteArray("bytes=4-") << 206 << QByteArray("bytes 4-9/10") << QByteArray("456789");
        QTest::newRow("closed range")
            << QByteArray("bytes=2-3") << 206 << QByteArray("bytes 2-3/10") << QByteArray("23");
        QTest::newRow("suffix range")
            << QByteArray("bytes=-3") << 206 << QByteArray("bytes 7-9/10") << QByteArray("789");
        QTest::newRow("range at the end")
            << QByteArray("bytes=10-") << 416 << QByteArray("bytes */10") << QByteArray();
        // A unit other than bytes is ignored, not refused: the whole resource comes with 200, as
        // if no range had been asked for.
        QTest::newRow("range not understood")
            << QByteArray("lines=1-2") << 200 << QByteArray() << QByteArray("0123456789");
    }

    void servesRanges()
    {
        QFETCH(QByteArray, range);
        TestServer server;
        QVERIFY(server.start());
        server.setResponse(QStringLiteral("/file"), TestServer::resource("0123456789"));
        TestServer::HeaderList headers;
        // The first row has to send no Range header at all, which is not the same as sending an
        // empty one.
        if (!range.isEmpty())
            headers.append({"Range", range});
        const Result result = send("GET", server.url(QStringLiteral("/file")), {}, headers);
        QTEST(result.status, "status");
        // A missing header reads as an empty array, which is what the two rows with status 200
        // expect.
        QTEST(result.reply->rawHeader("Content-Range"), "contentRange");
        QTEST(result.body, "body");
        // Checked for each row, so the header has to be there on the 200, 206 and 416 answers
        // alike.
        QCOMPARE(result.reply->rawHeader("Accept-Ranges"), QByteArray("bytes"));
    }

    void capturesPutBodies()
    {
        TestServer server;
        QVERIFY(server.start());
        // Large enough that the body will not arrive in a single read. As 7 is odd, i * 7 modulo
        // 256 runs through all 256 byte values before it repeats, zero, CR and LF among them, so a
        // server that treated the body as text would spoil it. For example, i = 37 gives 259,
        // stored as 3.
        QByteArray data(300000, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        const Result result = send("PUT", server.url(QStringLiteral("/upload")), data,
            {{"Content-Type", "application/zip"}});
        QCOMPARE(result.status, 200);
        const TestServer::Request request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/zip"));
        QCOMPARE(request.header("Content-Length"), QByteArray::number(data.size()));
        QVERIFY(request.body == data);
    }

    // One manager sends the three requests in turn, so it can reuse the connection that the
    // previous exchange left open. The server has to answer and count each of them.
    void keepsConnectionsAlive()
    {
        TestServer server;
        QVERIFY(server.start());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(send("GET", server.url(QStringLiteral("/k"))).status, 200);
        QCOMPARE(server.requestCount(), 3);
    }

    void stallsAndDrops_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QByteArray>("received");

        QTest::newRow("stall before answering")
            << TestServer::stalled() << QNetworkReply::OperationCanceledError << QByteArray();
        // Four of the ten bytes go out and then nothing more. The client must hand over "0123"
        // even though the timeout aborts the reply, which is why send collects the data as it
        // arrives.
        TestServer::Response midway = TestServer::text("0123456789");
        midway.stallAfter = 4;
        QTest::newRow("stall inside the body")
            << midway << QNetworkReply::OperationCanceledError << QByteArray("0123");
        // Here the server closes the connection with four bytes still owed, so the client sees a
        // remote close and not a timeout.
        TestServer::Response dropped = TestServer::text("0123456789");
        dropped.dropAfter = 6;
        QTest::newRow("drop inside the body")
            << dropped << QNetworkReply::RemoteHostClosedError << QByteArray("012345");
    }

    void stallsAndDrops()
    {
        QFETCH(TestServer::Response, response);
        TestServer server;
        QVERIFY(server.start());
        server.setResponse(QStringLiteral("/s"), response);
        // The 300 ms transfer timeout is what ends the two stalled rows, with
        // OperationCanceledError. Without it they would run into the 10 second wait in send and
        // fail there.
        const Result result = send("GET", server.url(QStringLiteral("/s")), {}, {}, 300);
        QTEST(result.error, "error");
        QTEST(result.body, "received");
    }

    // A held answer goes out only when the test releases it.
    // Filler bodies are made as they are read: their size, not their memory, is what the test
    // asks for.
    void sendsFillerBodies_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<qint64>("size"); // -1: no length; the client stops at 3 MiB
        QTest::addColumn<QByteArray>("contentLength");

        // 3 << 20 is 3 * 1048576 = 3145728, the number expected in Content-Length.
        QTest::newRow("huge with its length")
            << TestServer::huge(3 << 20) << qint64(3 << 20) << QByteArray("3145728");
        TestServer::Response unannounced = TestServer::huge(100000);
        unannounced.contentLength = false;
        QTest::newRow("huge without a length") << unannounced << qint64(100000) << QByteArray();
        QTest::newRow("empty") << TestServer::huge(0) << qint64(0) << QByteArray("0");
        // Has no size to compare with, so -1 selects the other branch of the checks: the client
        // has to stop the transfer itself.
        QTest::newRow("endless") << TestServer::endless() << qint64(-1) << QByteArray();
    }

    void sendsFillerBodies()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(qint64, size);
        QFETCH(QByteArray, contentLength);
        TestServer server;
        QVERIFY(server.start());
        server.setResponse(QStringLiteral("/f"), response);
        // Does not go through send, which would keep the whole body and could not stop an endless
        // one. Here the bytes are only counted and checked.
        std::unique_ptr<QNetworkReply> reply(
            m_manager.get(QNetworkRequest(server.url(QStringLiteral("/f")))));
        // Shared with the reply's handler, which the reply may call until it goes.
        const auto received = std::make_shared<qint64>(0);
        const auto onlyFiller = std::make_shared<bool>(true);
        QNetworkReply *r = reply.get();
        connect(r, &QNetworkReply::readyRead, r, [received, onlyFiller, r, size] {
            const QByteArray data = r->readAll();
            *received += data.size();
            *onlyFiller = *onlyFiller && data.count('x') == data.size();
            // Without this abort the endless row would never finish. The limit is tested with >=
            // because the last read can carry the count past 3 MiB.
            if (size < 0 && *received >= (3 << 20))
                r->abort();
        });
        QSignalSpy finished(r, &QNetworkReply::finished);
        if (!r->isFinished())
            QVERIFY(finished.wait(10000));
        // Starts out true and is only ever cleared, so it also holds for the empty body, where
        // there is nothing to read.
        QVERIFY(*onlyFiller);
        QCOMPARE(r->rawHeader("Content-Length"), contentLength);
        // For the endless row the client's own abort is the expected end; for the others the count
        // must match the size exactly.
        if (size < 0) {
            QCOMPARE(r->error(), QNetworkReply::OperationCanceledError);
            QVERIFY(*received >= (3 << 20));
        } else {
            QCOMPARE(r->error(), QNetworkReply::NoError);
            QCOMPARE(*received, size);
        }
    }

    void redirects()
    {
        TestServer server;
        QVERIFY(server.start());
        const QUrl target = server.url(QStringLiteral("/to?x=1"));
        server.setResponse(QStringLiteral("/from"), TestServer::redirect(target, 307));
        // The manual policy makes the manager hand over the 307 itself. If it followed the
        // Location header, the status would be that of "/to" and the server would count two
        // requests.
        QNetworkRequest request(server.url(QStringLiteral("/from")));
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 307);
        QCOMPARE(reply->rawHeader("Location"), target.toEncoded());
        QCOMPARE(server.requestCount(), 1);
    }

    void holdsAnswersUntilReleased()
    {
        TestServer server;
        server.setResponse(QStringLiteral("/h"), TestServer::held(TestServer::text("late")));
        QVERIFY(server.start());
        // Nothing is waiting yet, so nothing is released; the return value is the number of
        // answers let go.
        QCOMPARE(server.releaseHeld(), 0);
        std::unique_ptr<QNetworkReply> reply(
            m_manager.get(QNetworkRequest(server.url(QStringLiteral("/h")))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The request must have reached the server before the release further down, or there would
        // be no held answer to let go.
        QTRY_COMPARE(server.requestCount(), 1);
        QTest::qWait(200); // an answer sent at once would have arrived by now
        QCOMPARE(finished.count(), 0);
        // A held request counts as active until its answer has gone out.
        QCOMPARE(server.activeRequests(), 1);

        QCOMPARE(server.releaseHeld(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("late"));
        // Polled because the client can see the end of the answer before the server has taken the
        // request off its count.
        QTRY_COMPARE(server.activeRequests(), 0);
        QCOMPARE(server.releaseHeld(), 0);
    }

    // Each faulty identity is paired with the one error it must cause. The valid one is tried with
    // no host passed and with "localhost", so it has to match both resulting addresses.
    void tlsCertificates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("sslError");

        QTest::newRow("valid") << int(TestCertificates::Valid) << QString()
                               << int(QSslError::NoError);
        QTest::newRow("valid by name") << int(TestCertificates::Valid)
                                       << QStringLiteral("localhost") << int(QSslError::NoError);
        QTest::newRow("expired") << int(TestCertificates::Expired) << QString()
                                 << int(QSslError::CertificateExpired);
        QTest::newRow("not yet valid") << int(TestCertificates::NotYetValid) << QString()
                                       << int(QSslError::CertificateNotYetValid);
        QTest::newRow("self-signed") << int(TestCertificates::SelfSigned) << QString()
                                     << int(QSslError::SelfSignedCertificate);
        QTest::newRow("wrong host")
            << int(TestCertificates::WrongHost) << QString() << int(QSslError::HostNameMismatch);
    }

    void tlsCertificates()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, sslError);

        // Static, so the rows share one set of certificates and do not build a new one each time.
        static TestCertificates certificates;
        QVERIFY(certificates.isValid());
        // Comes before the connection is made: the valid rows must finish without any reported
        // error, and nothing in this test tells the manager to ignore one.
        certificates.trustByDefault();
        const TestCertificates::Identity identity
            = certificates.identity(TestCertificates::Kind(kind));
        QVERIFY(!identity.certificate.isNull());
        QVERIFY(!identity.key.isNull());

        TestServer server;
        QVERIFY(server.startTls(identity.certificate, identity.key));
        const QUrl url = server.url(QStringLiteral("/secure"), host);
        QCOMPARE(url.scheme(), QStringLiteral("https"));

        // A manager for this row alone: the handler connected below captures the local list by
        // reference, and the connection goes away together with the manager.
        QNetworkAccessManager manager;
        QList<QSslError::SslError> reported;
        connect(&manager, &QNetworkAccessManager::sslErrors, this,
            [&](QNetworkReply *, const QList<QSslError> &errors) {
                // Only records the errors. As ignoreSslErrors is not called, the handshake fails
                // for each faulty certificate.
                for (const QSslError &e : errors)
                    reported.append(e.error());
            });
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        if (sslError == int(QSslError::NoError)) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY(reported.isEmpty());
            QCOMPARE(server.requestCount(), 1);
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            // One certificate can raise several errors, so the expected one only has to be among
            // them. The message uses value(0), which gives a default value when the list is empty,
            // where first() would not be allowed.
            QVERIFY2(reported.contains(QSslError::SslError(sslError)),
                qPrintable(QString::number(int(reported.value(0)))));
            // The handshake failed, so the request itself was never sent and the server must not
            // have counted one.
            QCOMPARE(server.requestCount(), 0);
        }
    }

    void restartsWithItsResponses()
    {
        TestServer server;
        server.setResponse(QStringLiteral("/x"), TestServer::text("kept"));
        QVERIFY(server.start());
        QCOMPARE(send("GET", server.url(QStringLiteral("/x"))).body, QByteArray("kept"));
        server.stop();
        QVERIFY(!server.isListening());
        // Stopping keeps the request count as well as the responses.
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(server.start());
        // The address is built again after the restart, so the test does not depend on the port
        // staying the same.
        QCOMPARE(send("GET", server.url(QStringLiteral("/x"))).body, QByteArray("kept"));
    }

    // Two ways to stay active: no answer at all, and an answer that has begun but stops after 10
    // of its 1000 bytes.
    void countsActiveRequests_data()
    {
        QTest::addColumn<TestServer::Response>("held");
        QTest::newRow("never answered") << TestServer::stalled();
        TestServer::Response partly = TestServer::resource(QByteArray(1000, 'x'));
        partly.stallAfter = 10;
        QTest::newRow("body held") << partly;
    }

    void countsActiveRequests()
    {
        QFETCH(TestServer::Response, held);
        TestServer server;
        server.setResponse(QStringLiteral("/held"), held);
        server.setResponse(QStringLiteral("/quick"), TestServer::text("done"));
        QVERIFY(server.start());

        QCOMPARE(send("GET", server.url(QStringLiteral("/quick"))).body, QByteArray("done"));
        QCOMPARE(server.activeRequests(), 0);
        // The peak remembers the request that is already over, while the active count is back to
        // 0.
        QCOMPARE(server.peakActiveRequests(), 1);

        std::vector<std::unique_ptr<QNetworkReply>> replies;
        for (int i = 0; i < 3; ++i)
            replies.emplace_back(
                m_manager.get(QNetworkRequest(server.url(QStringLiteral("/held")))));
        // The manager opens several connections to one host, so the three requests are open side
        // by side; sent one after another over a single connection, they would never reach 3.
        QTRY_COMPARE(server.activeRequests(), 3);
        QCOMPARE(server.peakActiveRequests(), 3);
        // The held answers never end, so the client has to close. The server must notice that and
        // count down to 0 while the peak stays at 3.
        for (auto &reply : replies)
            reply->abort();
        QTRY_COMPARE(server.activeRequests(), 0);
        QCOMPARE(server.peakActiveRequests(), 3);
        // Sets the peak to 0 with no request active; the next quick request raises it to 1 again.
        server.resetPeakActiveRequests();
        QCOMPARE(server.peakActiveRequests(), 0);
        QCOMPARE(send("GET", server.url(QStringLiteral("/quick"))).body, QByteArray("done"));
        QCOMPARE(server.peakActiveRequests(), 1);
    }
    // The proxy set on a manager of the test's own: Qt sends nothing for a loopback address
    // through the application's or the system's proxy, but it does through a manager's.
    void forwardsThroughTheProxy_data()
    {
        QTest::addColumn<bool>("tls");

        QTest::newRow("request with an absolute URI") << false;
        QTest::newRow("tunnel over TLS") << true;
    }

    void forwardsThroughTheProxy()
    {
        QFETCH(bool, tls);
        TestServer server;
        if (tls) {
            // Only the tunnel row needs TLS, so only that row is skipped without a backend.
            if (!QSslSocket::supportsSsl())
                QSKIP("no TLS backend");
            static TestCertificates certificates;
            QVERIFY(certificates.isValid());
            certificates.trustByDefault();
            const TestCertificates::Identity identity
                = certificates.identity(TestCertificates::Valid);
            QVERIFY(server.startTls(identity.certificate, identity.key));
        } else {
            QVERIFY(server.start());
        }
        server.setResponse(QStringLiteral("/held"), TestServer::stalled());
        TestServer::Response dropped = TestServer::text("0123456789");
        dropped.dropAfter = 6;
        server.setResponse(QStringLiteral("/dropped"), dropped);
        TestProxy proxy;
        QVERIFY(proxy.start());
        QNetworkAccessManager manager;
        manager.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        // Not a name to look up: with an HTTP proxy the client passes the host name on, and the
        // proxy has to lead it to the local server. In the tunnel row the certificate must cover
        // this name too, or the handshake would fail.
        const QString name = QStringLiteral("proxied.test");

        // A name reaches the server on 127.0.0.1, the request whole and in origin form.
        std::unique_ptr<QNetworkReply> reply(manager.post(
            QNetworkRequest(server.url(QStringLiteral("/echo?a=%2B1"), name)), "payload"));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const TestServer::Request request = server.lastRequest();
        // In the plain row the client sends the proxy an absolute URI with scheme, host and port;
        // the server must see only path and query, with "%2B" untouched.
        QCOMPARE(request.target, QByteArray("/echo?a=%2B1"));
        QCOMPARE(request.body, QByteArray("payload"));
        QCOMPARE(request.header("Host"), name.toLatin1() + ':' + QByteArray::number(server.port()));
        // The proxy can add its header only to a request it can read. Inside the TLS tunnel it
        // passes encrypted bytes along, so no Via arrives there.
        QCOMPARE(request.header("Via"), tls ? QByteArray() : QByteArray("1.1 TestProxy"));
        // Exactly one of the two counters moves in each row. They are compared here, before the
        // requests below add to them.
        QCOMPARE(proxy.tunnelCount(), tls ? 1 : 0);
        QCOMPARE(proxy.requestCount(), tls ? 0 : 1);

        // The server's close reaches the client.
        reply.reset(manager.get(QNetworkRequest(server.url(QStringLiteral("/dropped"), name))));
        // A new spy, as the first one watched the reply that reset has just deleted.
        QSignalSpy droppedEnd(reply.get(), &QNetworkReply::finished);
        QVERIFY(droppedEnd.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);

        // The client's close ends the server's side.
        reply.reset(manager.get(QNetworkRequest(server.url(QStringLiteral("/held"), name))));
        // Waits until the request has come through the proxy; aborted earlier, it might never
        // reach the server, and the count of 0 below would prove nothing.
        QTRY_COMPARE(server.activeRequests(), 1);
        reply->abort();
        QTRY_COMPARE(server.activeRequests(), 0);
    }

    // A server beyond loopback is never reached.
    void proxyRefusesOtherServers()
    {
        TestProxy proxy;
        QVERIFY(proxy.start());
        QNetworkAccessManager manager;
        manager.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        // An address for documentation only.
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://192.0.2.1:80/x")))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // The 403 is the proxy's own answer, and a refused request is not included in its request
        // count.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        QCOMPARE(proxy.requestCount(), 0);
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop that networking needs
// without a display.
QTEST_GUILESS_MAIN(TestServerTest)

#include "tst_testserver.moc"

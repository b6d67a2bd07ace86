/*
 * Checks how analytics records are turned into lines and that they survive the death of the
 * process that wrote them. The first test compares formatted records with the expected
 * percent-encoded text. The second runs a helper program twice on one temporary home directory:
 * the first run appends records, in one mode starts uploading to a local test server, and is
 * killed; the second uploads what the files still hold. The helper prints words on standard
 * output, and the test waits for them before it looks at files or kills. In the end the answered
 * requests must hold each record once.
 */
#include "xanalyticsqueue.h"

#include "testserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Reads the child's lines until one starts with `word`; returns the rest of that line.
QString waitForWord(QProcess &process, QByteArray &output, const QByteArray &word, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<QByteArray> lines = output.split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith(word))
                return QString::fromUtf8(line.mid(word.size()).trimmed());
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return QStringLiteral("<none>");
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += process.readAllStandardOutput();
    }
}

QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // The XDG variables take precedence over HOME, so values inherited from the user's session
    // would lead the helper out of the temporary directory.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    return environment;
}

// The "dimension1" values of every record of the requests, in order.
QStringList recordNumbers(const QList<TestServer::Request> &requests)
{
    QStringList numbers;
    for (const TestServer::Request &request : requests) {
        const QJsonArray lines = QJsonDocument::fromJson(request.body)
                                     .object()
                                     .value(QLatin1String("requests"))
                                     .toArray();
        for (const QJsonValue &line : lines) {
            numbers.append(
                QUrlQuery(line.toString().mid(1)).queryItemValue(QStringLiteral("dimension1")));
        }
    }
    return numbers;
}

// Non-empty lines; -1 when the file cannot be read.
int lineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return int(lines.size());
}

} // namespace

class TestXAnalyticsQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatLine_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QByteArray>("line");

        // QVariantMap sorts by character code, so "B" comes before "a". The long number doesn't
        // fit in 32 bits.
        QTest::newRow("keys in order, numbers in decimal")
            << QVariantMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x")},
                   {QStringLiteral("c"), qint64(1234567890123)}, {QStringLiteral("B"), true}}
            << QByteArray("B=true&a=x&b=2&c=1234567890123");
        QTest::newRow("reserved characters are encoded")
            << QVariantMap{{QStringLiteral("k"), QStringLiteral("a+b/c:d&e=f?g#h%i")}}
            << QByteArray("k=a%2Bb%2Fc%3Ad%26e%3Df%3Fg%23h%25i");
        QTest::newRow("unreserved characters stay")
            << QVariantMap{{QStringLiteral("k"), QStringLiteral("Az09-._~")}}
            << QByteArray("k=Az09-._~");
        QTest::newRow("UTF-8 and blanks")
            << QVariantMap{{QStringLiteral("k"), QStringLiteral("\u00e4 \u20ac")}}
            << QByteArray("k=%C3%A4%20%E2%82%AC");
        QTest::newRow("a line break cannot split a record") << QVariantMap{
            {QStringLiteral("k"), QStringLiteral("x\ny\r")}} << QByteArray("k=x%0Ay%0D");
        QTest::newRow("keys are encoded too")
            << QVariantMap{{QStringLiteral("a b&c"), QStringLiteral("1")}}
            << QByteArray("a%20b%26c=1");
        QTest::newRow("empty value")
            << QVariantMap{{QStringLiteral("el"), QString()}} << QByteArray("el=");
    }

    void formatLine()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QByteArray, line);
        QCOMPARE(XAnalyticsQueue::formatLine(record), line);
        // Split and joined again, a line stays as it was.
        QCOMPARE(XAnalyticsQueue::joinLine(XAnalyticsQueue::splitLine(line)), line);
    }

    void restartSurvival_data()
    {
        QTest::addColumn<QString>("mode");
        // Requests whose answer the first process never saw.
        QTest::addColumn<QList<int>>("unanswered");

        // The lists hold zero-based request indexes. An empty one belongs to the run that uploads
        // nothing; {1} means request 0 is answered and request 1 is left hanging.
        QTest::newRow("killed before upload") << QStringLiteral("append") << QList<int>{};
        QTest::newRow("killed while its second batch waits for an answer")
            << QStringLiteral("append-online") << QList<int>{1};
    }

    void restartSurvival()
    {
        QFETCH(QString, mode);
        QFETCH(QList<int>, unanswered);
        constexpr int records = 25;

        QTemporaryDir home;
        QVERIFY(home.isValid());
        TestServer server;
        QVERIFY(server.start());
        // For an empty list value() gives -1 and the loop doesn't run; for {1} it queues one "ok",
        // and the stalled answer comes after it.
        for (int i = 0; i < unanswered.value(0, -1); ++i)
            server.queueResponse(QStringLiteral("/matomo.php"), TestServer::text("ok"));
        if (!unanswered.isEmpty())
            server.queueResponse(QStringLiteral("/matomo.php"), TestServer::stalled());
        const QString url = server.url(QStringLiteral("/matomo.php")).toString();

        QProcess first;
        QByteArray output;
        first.setProcessEnvironment(childEnvironment(home.path()));
        first.setProcessChannelMode(QProcess::SeparateChannels);
        first.start(
            QStringLiteral(LV_ANALYTICS_RESTART_HELPER), {mode, url, QString::number(records)});
        QVERIFY(first.waitForStarted());
        const QString homeDir = waitForWord(first, output, "home ", 10000);
        // Makes sure the helper really works inside the temporary directory before its files are
        // examined.
        QVERIFY2(homeDir.startsWith(home.path()), qPrintable(homeDir));
        QCOMPARE(waitForWord(first, output, "appended", 10000), QString());
        const QString pending = homeDir + QStringLiteral("/MatomoAnalytics.log");

        if (unanswered.isEmpty()) {
            QCOMPARE(lineCount(pending), records);
        } else {
            // One batch accepted, the next one in flight: the taken-over file holds the rest.
            QTRY_COMPARE(server.requestCount(), unanswered.constFirst() + 1);
            // A batch has 10 records and leaves the file only once it is answered. Of 25 records
            // 15 remain, including the 10 in flight.
            QCOMPARE(lineCount(pending + QStringLiteral(".old")), records - 10);
        }
        // kill() gives the helper no chance to tidy up, so the second run has just what is already
        // on disk.
        first.kill();
        QVERIFY(first.waitForFinished());
        const int firstRequests = server.requestCount();
        QCOMPARE(firstRequests, unanswered.isEmpty() ? 0 : unanswered.constFirst() + 1);

        QProcess second;
        QByteArray secondOutput;
        second.setProcessEnvironment(childEnvironment(home.path()));
        second.start(QStringLiteral(LV_ANALYTICS_RESTART_HELPER), {QStringLiteral("upload"), url});
        QVERIFY(second.waitForStarted());
        QCOMPARE(waitForWord(second, secondOutput, "uploaded", 20000), QString());
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitCode(), 0);

        // Every record reached the server once among the answered requests.
        QList<TestServer::Request> answered = server.requests();
        // Goes from the highest index down, so that a removal doesn't shift the indexes still to
        // come. The hanging request has to go because its records are sent again by the second run
        // and would count twice.
        for (auto it = unanswered.crbegin(); it != unanswered.crend(); ++it)
            answered.removeAt(*it);
        QStringList numbers = recordNumbers(answered);
        // Compares as numbers, since as text "10" would sort before "2". The order of arrival is
        // therefore not tested.
        std::sort(numbers.begin(), numbers.end(),
            [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QStringList expected;
        for (int i = 0; i < records; ++i)
            expected.append(QString::number(i));
        QCOMPARE(numbers, expected);
        // With everything answered, neither the pending file nor the taken-over one may remain, or
        // a later run would send records again.
        QVERIFY(!QFile::exists(pending));
        QVERIFY(!QFile::exists(pending + QStringLiteral(".old")));
    }
};

QTEST_GUILESS_MAIN(TestXAnalyticsQueue)
#include "tst_xanalyticsqueue.moc"

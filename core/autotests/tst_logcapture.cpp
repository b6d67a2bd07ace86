// The tests' log collector, with a handler installed after it that passes messages back to it,
// as the program's own logger does.
#include "logcapture.h"

#include <QTest>

namespace {

QtMessageHandler s_beforeForwarder = nullptr;
QStringList s_forwarded;

// Stands for the program's logger: records, then hands the message to the handler before it.
void forwarder(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_forwarded.append(message);
    if (s_beforeForwarder)
        s_beforeForwarder(type, context, message);
}

} // namespace

class TestLogCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void captureInsideAChain_data();
    void captureInsideAChain();
};

void TestLogCapture::initTestCase()
{
    LogCapture::install();
    s_beforeForwarder = qInstallMessageHandler(forwarder);
}

void TestLogCapture::captureInsideAChain_data()
{
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<bool>("collected");
    QTest::newRow("a type the capture passes on") << QtInfoMsg << false;
    QTest::newRow("the type it collects") << QtWarningMsg << true;
}

void TestLogCapture::captureInsideAChain()
{
    QFETCH(QtMsgType, type);
    QFETCH(bool, collected);
    s_forwarded.clear();
    {
        const LogCapture warnings(QtWarningMsg);
        const QString text = QStringLiteral("message %1").arg(int(type));
        if (type == QtInfoMsg)
            qInfo().noquote() << text;
        else
            qWarning().noquote() << text;
        // What the capture keeps stays off the other handlers; what it passes on goes round the
        // chain once.
        QCOMPARE(s_forwarded, collected ? QStringList() : QStringList{text});
        QCOMPARE(LogCapture::messages().contains(text), collected);
        QCOMPARE(LogCapture::count(text), collected ? 1 : 0);
    }
}

QTEST_GUILESS_MAIN(TestLogCapture)
#include "tst_logcapture.moc"

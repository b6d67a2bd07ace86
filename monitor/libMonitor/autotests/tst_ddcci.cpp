#include "i2c/ddcci.h"

#include <QTest>

// DDC/CI framing against byte strings worked out by hand from the standard.
class TestDdcCi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data();
    void requests();
    void replies_data();
    void replies();
};

void TestDdcCi::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC
    QTest::newRow("get 0x10") << DdcCi::getVcpRequest(0x10) << QByteArray("51820110ac");
    // 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0xDF = 0x63
    QTest::newRow("get 0xDF") << DdcCi::getVcpRequest(0xDF) << QByteArray("518201df63");
    // 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^ 0x01 ^ 0x23 = 0x8A
    QTest::newRow("set 0x10 = 0x0123") << DdcCi::setVcpRequest(0x10, 0x0123)
                                       << QByteArray("518403100123"
                                                     "8a");
    // 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0xDC ^ 0x01 ^ 0x03 = 0x66
    QTest::newRow("set 0xDC = 0x0103") << DdcCi::setVcpRequest(0xDC, 0x0103)
                                       << QByteArray("518403dc0103"
                                                     "66");
}

void TestDdcCi::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request.toHex(), expected);
}

void TestDdcCi::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("maximum");

    const int ok = int(DdcCi::Reply::Ok);
    const int invalid = int(DdcCi::Reply::Invalid);
    // 0x50 ^ 6E 88 02 00 10 00 00 64 00 46 = 0x86
    QTest::newRow("ok 70/100") << QByteArray("6e88020010000064004686") << 0x10 << ok << 70 << 100;
    // 0x50 ^ 6E 88 02 00 DC 00 FF FF 01 03 = 0x6A
    QTest::newRow("ok 0x0103 of 0xFFFF")
        << QByteArray("6e880200dc00ffff01036a") << 0xDC << ok << 0x0103 << 0xFFFF;
    // 0x50 ^ 6E 88 02 01 10 00 00 00 00 00 = 0xA5
    QTest::newRow("unsupported") << QByteArray("6e880201100000000000a5") << 0x10
                                 << int(DdcCi::Reply::Unsupported) << -1 << -1;
    // 0x50 ^ 6E 80 = 0xBE, then whatever the adapter read after it
    QTest::newRow("null message: busy")
        << QByteArray("6e80be0000000000000000") << 0x10 << int(DdcCi::Reply::Busy) << -1 << -1;
    QTest::newRow("bad checksum") << QByteArray("6e88020010000064004687") << 0x10 << invalid << -1
                                  << -1;
    // a valid reply, but for 0x12: 0x86 ^ 0x10 ^ 0x12 = 0x84
    QTest::newRow("wrong code echo")
        << QByteArray("6e88020012000064004684") << 0x10 << invalid << -1 << -1;
    QTest::newRow("short read") << QByteArray("6e8802001000") << 0x10 << invalid << -1 << -1;
    QTest::newRow("nothing") << QByteArray() << 0x10 << invalid << -1 << -1;
    // a length of 7 with a checksum that fits it
    QTest::newRow("wrong length") << QByteArray("6e87020010000064004689") << 0x10 << invalid << -1
                                  << -1;
    QTest::newRow("wrong opcode") << QByteArray("6e88040010000064004680") << 0x10 << invalid << -1
                                  << -1;
    QTest::newRow("unknown result code")
        << QByteArray("6e88020510000064004683") << 0x10 << invalid << -1 << -1;
    QTest::newRow("other source") << QByteArray("6f88020010000064004687") << 0x10 << invalid << -1
                                  << -1;
}

void TestDdcCi::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(int, result);
    QFETCH(int, current);
    QFETCH(int, maximum);
    int cur = -1;
    int max = -1;
    QCOMPARE(int(DdcCi::parseGetVcpReply(QByteArray::fromHex(reply), code, &cur, &max)), result);
    QCOMPARE(cur, current);
    QCOMPARE(max, maximum);
}

QTEST_GUILESS_MAIN(TestDdcCi)
#include "tst_ddcci.moc"

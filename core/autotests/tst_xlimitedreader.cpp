#include "xlimitedreader.h"
#include "xs.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + i % 26);
    return data;
}

} // namespace

class TestXLimitedReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void closeSkipsRest_data();
    void closeSkipsRest();
    void partsOneAfterAnother();
    void shortSource();
    void fileRange();
    void fileMissing();
    void fileBadOffset();
    void digestThroughReader();
};

void TestXLimitedReader::reads_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<int>>("counts");

    QTest::newRow("empty range") << 0 << 64 << QList<int>{-1};
    QTest::newRow("100 in reads of 64") << 100 << 64 << QList<int>{64, 36, -1};
    QTest::newRow("exact fit") << 64 << 64 << QList<int>{64, -1};
}

void TestXLimitedReader::reads()
{
    QFETCH(int, limit);
    QFETCH(int, chunk);
    QFETCH(QList<int>, counts);

    const QByteArray data = pattern(300);
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    source.seek(7);

    XLimitedReader reader(&source, limit);
    QVERIFY(reader.isOpen());
    QVERIFY(reader.isSequential());
    QCOMPARE(reader.atEnd(), limit == 0);
    QCOMPARE(reader.bytesAvailable(), qint64(limit));
    QByteArray all;
    QList<int> got;
    for (int i = 0; i < counts.size(); ++i) {
        char buffer[256];
        const qint64 n = reader.read(buffer, chunk);
        got.append(int(n));
        if (n > 0)
            all.append(buffer, n);
    }
    QCOMPARE(got, counts);
    QCOMPARE(all, data.mid(7, limit));
    QVERIFY(reader.atEnd());
    QCOMPARE(source.pos(), qint64(7 + limit));
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (XLimitedReader): ReadOnly device");
    QCOMPARE(reader.write("x", 1), qint64(-1));
}

void TestXLimitedReader::closeSkipsRest_data()
{
    QTest::addColumn<bool>("destroy");

    QTest::newRow("close") << false;
    QTest::newRow("destroy") << true;
}

void TestXLimitedReader::closeSkipsRest()
{
    QFETCH(bool, destroy);
    QBuffer source;
    source.setData(pattern(300));
    source.open(QIODevice::ReadOnly);
    source.seek(20);

    auto *reader = new XLimitedReader(&source, 100);
    QCOMPARE(reader->read(10).size(), 10);
    QCOMPARE(source.pos(), qint64(30));
    if (destroy) {
        delete reader;
    } else {
        reader->close();
        QVERIFY(!reader->isOpen());
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (XLimitedReader): device not open");
        QCOMPARE(reader->read(1), QByteArray());
        delete reader;
    }
    QCOMPARE(source.pos(), qint64(120));
}

void TestXLimitedReader::partsOneAfterAnother()
{
    QBuffer source;
    source.setData(QByteArray("headerBODY-ONEtail"));
    source.open(QIODevice::ReadOnly);
    {
        XLimitedReader header(&source, 6);
        QCOMPARE(header.readAll(), QByteArray("header"));
    }
    {
        XLimitedReader body(&source, 8);
        QCOMPARE(body.read(4), QByteArray("BODY"));
    }
    QCOMPARE(source.readAll(), QByteArray("tail"));
}

void TestXLimitedReader::shortSource()
{
    QBuffer source;
    source.setData(QByteArray("12345"));
    source.open(QIODevice::ReadOnly);
    XLimitedReader reader(&source, 100);
    QCOMPARE(reader.bytesAvailable(), qint64(5));
    QCOMPARE(reader.readAll(), QByteArray("12345"));
    // Not the whole range, but the source is done.
    QVERIFY(reader.atEnd());
}

void TestXLimitedReader::fileRange()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parts.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pattern(1000));
    file.close();

    XLimitedReader reader(path, 500, 20);
    QVERIFY(reader.isOpen());
    QCOMPARE(reader.readAll(), pattern(1000).mid(500, 20));
    QVERIFY(reader.atEnd());
}

void TestXLimitedReader::fileMissing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.bin"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] can't open file source: \".*missing.bin\"$")));
    XLimitedReader reader(path, 0, 10);
    QVERIFY(!reader.isOpen());
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (XLimitedReader): device not open");
    QCOMPARE(reader.read(10), QByteArray());
}

void TestXLimitedReader::fileBadOffset()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] can't seek file source: \".*small.bin\" offset: -5$")));
    XLimitedReader reader(path, -5, 10);
    QVERIFY(!reader.isOpen());
}

void TestXLimitedReader::digestThroughReader()
{
    QBuffer source;
    const QByteArray data = pattern(50000);
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    source.seek(1000);
    XLimitedReader reader(&source, 30000);
    std::atomic<bool> cancel{false};
    QCOMPARE(XS::md5OfStream(&reader, 0, cancel, {}), XS::md5(data.mid(1000, 30000)));
    QCOMPARE(source.pos(), qint64(31000));
}

QTEST_GUILESS_MAIN(TestXLimitedReader)

#include "tst_xlimitedreader.moc"

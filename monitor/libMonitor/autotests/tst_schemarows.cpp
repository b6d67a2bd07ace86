#include "schemarows.h"

#include <QTest>

namespace {

QByteArray withRows(qsizetype count)
{
    return "<VCPTree><VCPList>" + QByteArray("<VCPcode Category=\"C\"/>").repeated(count)
        + "</VCPList></VCPTree>";
}

// One row, and elements nested below the root down to `depth` levels in all.
QByteArray nested(int depth)
{
    const int wrappers = depth - 1;
    return "<VCPTree><VCPList><VCPcode Category=\"C\"/></VCPList>"
        + QByteArray("<a>").repeated(wrappers) + QByteArray("</a>").repeated(wrappers)
        + "</VCPTree>";
}

// One row whose attribute fills the document up to `size` bytes.
QByteArray ofSize(qsizetype size)
{
    const QByteArray head = "<VCPTree><VCPList><VCPcode Name=\"";
    const QByteArray tail = "\"/></VCPList></VCPTree>";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

// The schema reader: which elements are rows, and the bounds past which a document is refused
// before its work grows with it.
class TestSchemaRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestSchemaRows::parse_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error"); // the end of the error text; empty for none

    QTest::newRow("rows only in a VCPList under the root") << QByteArray(
        "<VCPTree><VCPcode/><VCPList><VCPcode Name=\"a\"/><Other><VCPcode/></Other>"
        "<VCPcode Name=\"b\"/></VCPList><Skip><VCPList><VCPcode/></VCPList></Skip>"
        "</VCPTree>") << 2 << QString();
    QTest::newRow("as many rows as the bound")
        << withRows(SchemaRows::MaxRows) << 4096 << QString();
    QTest::newRow("a row more") << withRows(SchemaRows::MaxRows + 1) << 0
                                << QStringLiteral("more than 4096 rows");
    QTest::newRow("as deep as the bound") << nested(SchemaRows::MaxDepth) << 1 << QString();
    QTest::newRow("a level deeper")
        << nested(SchemaRows::MaxDepth + 1) << 0 << QStringLiteral("nested deeper than 64");
    QTest::newRow("140,000 levels within the size bound")
        << nested(140000) << 0 << QStringLiteral("nested deeper than 64");
    QTest::newRow("as large as the bound") << ofSize(SchemaRows::MaxBytes) << 1 << QString();
    QTest::newRow("a byte larger")
        << ofSize(SchemaRows::MaxBytes + 1) << 0 << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("50 MB in one attribute")
        << ofSize(50 * 1024 * 1024) << 0 << QStringLiteral("larger than 1048576 bytes");
}

void TestSchemaRows::parse()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, rows);
    QFETCH(QString, error);

    QString got;
    const QList<SchemaRow> read = SchemaRows::parse(xml, &got);
    QVERIFY2(error.isEmpty() ? got.isEmpty() : got.endsWith(error), qPrintable(got));
    QCOMPARE(read.size(), rows);
    // A refused document warns once and reads as no rows for the modules too.
    if (!error.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("[MonitorModel] schema extension does not parse: ") + got));
        QVERIFY(SchemaRows::cached(xml).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestSchemaRows)
#include "tst_schemarows.moc"

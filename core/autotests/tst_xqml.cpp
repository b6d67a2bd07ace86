#include "xqml.h"

#include <QJSEngine>
#include <QJSValue>
#include <QTest>

class TestXQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unwrapValue_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("number") << QStringLiteral("42") << QVariant(42);
        QTest::newRow("text") << QStringLiteral("'dark'") << QVariant(QStringLiteral("dark"));
        QTest::newRow("boolean") << QStringLiteral("true") << QVariant(true);
        QTest::newRow("array") << QStringLiteral(
            "[1, 'two']") << QVariant(QVariantList{QVariant(1), QVariant(QStringLiteral("two"))});
        QTest::newRow("object") << QStringLiteral("({ mode: 3, name: 'movie' })")
                                << QVariant(QVariantMap{{QStringLiteral("mode"), QVariant(3)},
                                       {QStringLiteral("name"),
                                           QVariant(QStringLiteral("movie"))}});
    }

    void unwrapValue()
    {
        QFETCH(QString, script);
        QFETCH(QVariant, expected);

        QJSEngine engine;
        const QJSValue scriptValue = engine.evaluate(script);
        QVERIFY(!scriptValue.isError());
        const QVariant wrapped = QVariant::fromValue(scriptValue);
        QCOMPARE(wrapped.metaType(), QMetaType::fromType<QJSValue>());

        const QVariant plain = XQml::unwrapValue(wrapped);
        QVERIFY(plain.metaType() != QMetaType::fromType<QJSValue>());
        QCOMPARE(plain, expected);
    }

    void otherValuesUnchanged_data()
    {
        QTest::addColumn<QVariant>("value");

        QTest::newRow("invalid") << QVariant();
        QTest::newRow("int") << QVariant(5);
        QTest::newRow("text") << QVariant(QStringLiteral("a"));
        QTest::newRow("list") << QVariant(QVariantList{QVariant(1), QVariant(2)});
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2));
    }

    void otherValuesUnchanged()
    {
        QFETCH(QVariant, value);
        const QVariant result = XQml::unwrapValue(value);
        QCOMPARE(result.metaType(), value.metaType());
        QCOMPARE(result, value);
    }
};

QTEST_GUILESS_MAIN(TestXQml)

#include "tst_xqml.moc"

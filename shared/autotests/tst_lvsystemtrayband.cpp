/*
 * Checks the starting values of LvSystemTrayBand's properties and how many change signals a series
 * of writes gives. The setter test works through the meta-object with the property's name taken
 * from its row, so one body serves all the rows. Each row starts from a new element, which ties
 * its count to the values checked in defaults().
 */
#include "lvsystemtrayband.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

class TestLvSystemTrayBand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        LvSystemTrayBand band;
        QCOMPARE(band.isVisible(), false);
        // The first setter row relies on this size: writing 20x20 to a new element counts as no
        // change.
        QCOMPARE(band.iconSize(), QSize(20, 20));
        QCOMPARE(band.iconSource(), QUrl());
        QCOMPARE(band.text(), QString());
        QCOMPARE(band.metaObject()->className(), "LvSystemTrayBand");
    }

    // Property name, then the values set one after the other on a new element, then how many
    // change signals they give.
    void setters_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("changes");
        QTest::newRow("20x20 on a new element")
            << QByteArray("iconSize") << QVariantList{QSize(20, 20)} << 0;
        QTest::newRow("24x20") << QByteArray("iconSize") << QVariantList{QSize(24, 20)} << 1;
        // Both writes differ from the value before them, 20x20 to 20x24 and back, so each signals
        // although the final size is the starting one.
        QTest::newRow("20x24, then back")
            << QByteArray("iconSize") << QVariantList{QSize(20, 24), QSize(20, 20)} << 2;
        QTest::newRow("the same text twice")
            << QByteArray("text")
            << QVariantList{QStringLiteral("Lumivane 2"), QStringLiteral("Lumivane 2")} << 1;
        QTest::newRow("empty text on a new element")
            << QByteArray("text") << QVariantList{QString()} << 0;
        QTest::newRow("a URL, then the same") << QByteArray("iconSource")
                                              << QVariantList{QUrl(QStringLiteral("qrc:/tray.png")),
                                                     QUrl(QStringLiteral("qrc:/tray.png"))}
                                              << 1;
        QTest::newRow("visible twice") << QByteArray("visible") << QVariantList{true, true} << 1;
        QTest::newRow("hidden on a new element")
            << QByteArray("visible") << QVariantList{false} << 0;
    }

    void setters()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariantList, values);
        QFETCH(int, changes);
        LvSystemTrayBand band;
        // An unknown name gives index -1 and with it an invalid QMetaProperty, which the next
        // check turns into a failure.
        const QMetaProperty meta
            = band.metaObject()->property(band.metaObject()->indexOfProperty(property));
        QVERIFY(meta.isValid() && meta.isFinal() && meta.hasNotifySignal());
        // The signal is known only at run time, so the spy takes it as a QMetaMethod.
        QSignalSpy spy(&band, meta.notifySignal());
        QSignalSpy others(&band, &LvSystemTrayBand::triggered);
        for (const QVariant &value : std::as_const(values))
            QVERIFY(meta.write(&band, value));
        QCOMPARE(spy.count(), changes);
        // Needs at least one value in the row, as constLast() must not be called on an empty list.
        QCOMPARE(meta.read(&band), values.constLast());
        QCOMPARE(others.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLvSystemTrayBand)

#include "tst_lvsystemtrayband.moc"

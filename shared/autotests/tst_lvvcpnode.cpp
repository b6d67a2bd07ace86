/*
 * Tests how LvVCPNode takes its extra values from the attributes of a schema row and how it
 * signals them. A small helper turns short texts into attributes, which loadExtraValues() reads
 * into the node. The tests then compare the getters, the switch properties through the
 * meta-object, and the number of signals from loading and from the setters.
 */
#include "lvvcpnode.h"

#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamAttributes>

namespace {

// "Name=value;Name=value" as a schema row's attributes.
QXmlStreamAttributes row(const QString &text)
{
    QXmlStreamAttributes attributes;
    // Empty parts are skipped, so an empty text gives no attributes at all. The value is all that
    // follows the first equals sign and may contain further ones.
    for (const QString &pair : text.split(u';', Qt::SkipEmptyParts))
        attributes.append(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return attributes;
}

} // namespace

class TestLvVCPNode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadExtraValues_data();
    void loadExtraValues();
    void switches();
    void signals();
};

void TestLvVCPNode::loadExtraValues_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("hdr");
    QTest::addColumn<bool>("lumex");
    QTest::addColumn<bool>("hdrDynamic");
    QTest::addColumn<int>("lumexCode");
    QTest::addColumn<int>("lumexSHCode");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QString>("icc");

    QTest::newRow("a bare row") << "" << false << false << false << 0 << 0 << 0 << "";
    // The prefix decides the base: 0x1F is 16 + 15 = 31, and 017 is octal, 8 + 7 = 15.
    QTest::newRow("Lumex code in hexadecimal, octal and decimal")
        << "isLumex=on;LumexCode=0x1F;LumexSHCode=017" << false << true << false << 31 << 15 << 0
        << "";
    // Text that is no number gives 0. A code alone does not turn isLumex on, which follows its own
    // attribute.
    QTest::newRow("Lumex code in decimal")
        << "LumexCode=31;LumexSHCode=x" << false << false << false << 31 << 0 << 0 << "";
    // The value needs 33 bits. It must give 0 and not its low 32 bits, which would read as -1 in
    // an int.
    QTest::newRow("Lumex code beyond 32 bits")
        << "LumexCode=0x1FFFFFFFF" << false << false << false << 0 << 0 << 0 << "";
    QTest::newRow("angle 270") << "BackLightAngle=270" << false << false << false << 0 << 0 << 270
                               << "";
    QTest::newRow("angle is decimal only: 0x10 gives 0")
        << "BackLightAngle=0x10" << false << false << false << 0 << 0 << 0 << "";
    QTest::newRow("HDR on") << "isHDR=on;isHDRDynamic=on" << true << false << true << 0 << 0 << 0
                            << "";
    QTest::newRow("HDR off") << "isHDR=off" << false << false << false << 0 << 0 << 0 << "";
    // The comparison with "on" is case-sensitive.
    QTest::newRow("HDR in other case is off")
        << "isHDR=On" << false << false << false << 0 << 0 << 0 << "";
    QTest::newRow("ICC profile") << "IccProfile=movie.icc" << false << false << false << 0 << 0 << 0
                                 << "movie.icc";
}

void TestLvVCPNode::loadExtraValues()
{
    QFETCH(QString, attributes);
    QFETCH(bool, hdr);
    QFETCH(bool, lumex);
    QFETCH(bool, hdrDynamic);
    QFETCH(int, lumexCode);
    QFETCH(int, lumexSHCode);
    QFETCH(int, angle);
    QFETCH(QString, icc);

    LvVCPNode node(nullptr, 0x31, 0, QStringLiteral("Standard"), QStringLiteral("Standard"),
        QStringLiteral("Picture Mode"));
    node.loadExtraValues(row(attributes));
    QCOMPARE(node.isHdr(), hdr);
    QCOMPARE(node.isLumex(), lumex);
    QCOMPARE(node.isHdrDynamic(), hdrDynamic);
    QCOMPARE(node.lumexCode(), lumexCode);
    QCOMPARE(node.lumexSHCode(), lumexSHCode);
    QCOMPARE(node.backLightAngle(), angle);
    QCOMPARE(node.defaultIccProfile(), icc);
    // Loading sets the current profile along with the default one; they part only when the current
    // one is set later.
    QCOMPARE(node.currentIccProfile(), icc);
    // The code and name given to the constructor must survive the loading.
    QCOMPARE(node.code(), 0x31);
    QCOMPARE(node.name(), QStringLiteral("Standard"));
}

// Every switch follows its own attribute; only "on" is FunctionOn.
void TestLvVCPNode::switches()
{
    // The order matters: attribute i is checked against the property at first + i, so a switch
    // added to the class needs its attribute at the same place here.
    const QStringList attributes{QStringLiteral("BacklightControlEnable"),
        QStringLiteral("BlcOnBrightnessEnable"), QStringLiteral("BlcOnContrastEnable"),
        QStringLiteral("LXEnable"), QStringLiteral("LXOnBrightnessEnable"),
        QStringLiteral("LXOnContrastEnable"), QStringLiteral("LXOnSharpnessEnable"),
        QStringLiteral("LXOnColorTempDefaultEnable"), QStringLiteral("LXOnColorTempCustomEnable"),
        QStringLiteral("LXPlusOnColorTempDefaultEnable"),
        QStringLiteral("LXPlusOnColorTempCustomEnable"), QStringLiteral("ColorWeaknessEnable"),
        QStringLiteral("RezoZavaEnable"), QStringLiteral("BrightnessEnable"),
        QStringLiteral("ContrastEnable"), QStringLiteral("SharpnessEnable"),
        QStringLiteral("GammaEnable"), QStringLiteral("ColorTempDefaultEnable"),
        QStringLiteral("ColorTempCustomEnable"), QStringLiteral("GamutEnable"),
        QStringLiteral("HueEnable"), QStringLiteral("SaturationEnable"),
        QStringLiteral("UniformityEnable"), QStringLiteral("LowBlueLightEnable"),
        QStringLiteral("AiContrastEnable"), QStringLiteral("AppleColorSyncEnable")};
    const QMetaObject *meta = &LvVCPNode::staticMetaObject;
    // The switch properties come after isHdr, isLumex and isHdrDynamic, in attribute order.
    const int first = meta->indexOfProperty("backlightControlEnable");
    // A missing property would give -1, and index 0 belongs to QObject's objectName.
    QVERIFY(first > 0);
    // The list has 26 names, so the last one sits 25 places after the first. A property inserted
    // between them or taken away fails here, before the loop compares the wrong pairs.
    QCOMPARE(meta->indexOfProperty("appleColorSyncEnable"), first + 25);
    for (int i = 0; i < attributes.size(); ++i) {
        // The null string stands for a row without the attribute, as distinct from one that says
        // "off".
        for (const QString &value : {QStringLiteral("on"), QStringLiteral("off"), QString()}) {
            // A new node for each value keeps an earlier load from showing through in the switches
            // that should be unset.
            LvVCPNode node(QStringLiteral("n"));
            node.loadExtraValues(row(value.isNull() ? QString() : attributes.at(i) + u'=' + value));
            // Reads all the switches and not just the one loaded, which catches an attribute
            // stored in a neighbour's place.
            for (int j = 0; j < attributes.size(); ++j) {
                const QVariant got = meta->property(first + j).read(&node);
                // The loaded switch is held to what strToFunctionEnable() makes of the same text;
                // the others must stay at FunctionUnset.
                const auto expected
                    = i == j ? VCPNode::strToFunctionEnable(value) : VCPNode::FunctionUnset;
                QCOMPARE(got.value<VCPNode::FunctionEnable>(), expected);
            }
        }
    }
}

void TestLvVCPNode::signals()
{
    LvVCPNode node(QStringLiteral("n"));
    QSignalSpy hdr(&node, &LvVCPNode::isHdrChanged);
    QSignalSpy icc(&node, &LvVCPNode::currentIccProfileChanged);
    QSignalSpy angle(&node, &LvVCPNode::backLightAngleChanged);
    node.loadExtraValues(row(QStringLiteral("IccProfile=a.icc")));
    // Loading signals every property, changed or not.
    QCOMPARE(hdr.count(), 1);
    // Counts from here on include this one signal from loading.
    QCOMPARE(icc.count(), 1);
    QCOMPARE(angle.count(), 1);
    node.setHdr(true);
    node.setHdr(true);
    // One signal from loading and one from each call: setHdr() signals even when the value stays
    // true.
    QCOMPARE(hdr.count(), 3);
    node.setCurrentIccProfile(QStringLiteral("a.icc"));
    // The profile's setter does compare: "a.icc" is already current from loading, so the count
    // stays at 1.
    QCOMPARE(icc.count(), 1);
    node.setCurrentIccProfile(QStringLiteral("b.icc"));
    QCOMPARE(icc.count(), 2);
    // Setting the current profile leaves the default as it was loaded.
    QCOMPARE(node.defaultIccProfile(), QStringLiteral("a.icc"));
}

QTEST_GUILESS_MAIN(TestLvVCPNode)
#include "tst_lvvcpnode.moc"

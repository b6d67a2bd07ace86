#include "kxtesting.h"
#include "monitormodel.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

// The package's resources as their readers see them, against values transcribed from the
// product's tables.

namespace {

const QStringList models{QStringLiteral("KX51N"), QStringLiteral("KX53N"), QStringLiteral("KX57P"),
    QStringLiteral("KX57PS"), QStringLiteral("KX57PW"), QStringLiteral("KX62P"),
    QStringLiteral("KX62PS")};

// The table's columns: KX57PS reads as KX57P, KX62PS as KX62P.
int column(const QString &model)
{
    static const QStringList columns{QStringLiteral("KX51N"), QStringLiteral("KX53N"),
        QStringLiteral("KX57P"), QStringLiteral("KX57PW"), QStringLiteral("KX62P")};
    QString name = model;
    if (name.endsWith(QLatin1String("PS")))
        name.chop(1);
    return columns.indexOf(name);
}

// A colour-mode node that keeps its row's switches.
class SwitchNode : public VCPNode
{
public:
    using VCPNode::VCPNode;
    void loadExtraValues(const QXmlStreamAttributes &attributes) override
    {
        for (const QXmlStreamAttribute &a : attributes) {
            const FunctionEnable state = strToFunctionEnable(a.value().toString());
            if (state == FunctionOn)
                on.append(a.name().toString());
            else if (state == FunctionOff)
                off.append(a.name().toString());
        }
        on.sort();
        off.sort();
    }
    QStringList on;
    QStringList off;
};

VCPNode *makeSwitchNode(QObject *parent, int code, int shCode, const QString &type,
    const QString &name, const QString &category)
{
    return new SwitchNode(parent, code, shCode, type, name, category);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList split(const char *text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

struct Rows
{
    QStringList rows; // "Category|Type|Value" in file order
    QString error;
};

Rows extensionRows(const QByteArray &ext)
{
    Rows out;
    QXmlStreamReader xml(ext);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("VCPTree") || xml.name() == QLatin1String("VCPList"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (a.value(QLatin1String("Type")) != a.value(QLatin1String("Name")))
            out.error = QStringLiteral("Type differs from Name in %1")
                            .arg(a.value(QLatin1String("Name")));
        out.rows.append(a.value(QLatin1String("Category")).toString() + u'|'
            + a.value(QLatin1String("Type")).toString() + u'|'
            + a.value(QLatin1String("Value")).toString());
        xml.skipCurrentElement();
    }
    if (xml.hasError())
        out.error = xml.errorString();
    return out;
}

QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKXResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void colorModes_data();
    void colorModes();
    void extension_data();
    void extension();
    void samePanels();
    void osd_data();
    void osd();
    void vcpDelays();
    void resolutions();
    void shortcuts();
    void translations();
    void images();
};

void TestKXResources::initTestCase()
{
    QString error;
    QVERIFY2(loadKXPackage(&error), qPrintable(error));
}

void TestKXResources::colorModes_data()
{
    QTest::addColumn<QString>("model");
    for (const QString &model : models)
        QTest::newRow(qPrintable(model)) << model;
}

void TestKXResources::colorModes()
{
    QFETCH(QString, model);
    const int c = column(model);
    const bool kx53Or57pw = c == 1 || c == 3;
    const bool kx62 = c == 4;

    // Row, code, position per column (KX51N, KX53N, KX57P, KX57PW, KX62P; 0: absent).
    struct Mode
    {
        const char *name;
        int code;
        int position[5];
    };
    static const Mode table[] = {
        {"Coding - Light Theme", 0x31, {1, 1, 1, 1, 1}},
        {"Coding - Dark Theme", 0x30, {2, 2, 2, 2, 2}},
        {"Coding - Paper Color", 0x3A, {0, 3, 0, 3, 0}},
        {"Folia", 0x0F, {3, 4, 3, 4, 3}},
        {"Cinema", 0x32, {4, 5, 4, 5, 4}},
        {"Game", 0x28, {0, 6, 0, 6, 5}},
        {"ePaper", 0x1F, {5, 7, 5, 7, 6}},
        {"sRGB", 0x0A, {0, 8, 6, 8, 7}},
        {"User", 0x12, {6, 9, 7, 9, 8}},
        {"HDR", 0x23, {7, 10, 8, 10, 9}},
    };

    const MonitorInfoPtr info = simulatedMonitor(model);
    QVERIFY(info);
    MonitorModel monitor(nullptr, info, makeSwitchNode);
    const QList<VCPNode *> nodes = monitor.colorModeList();
    int expectedCount = 0;
    for (const Mode &mode : table) {
        const int position = mode.position[c];
        if (!position)
            continue;
        ++expectedCount;
        QVERIFY(position <= nodes.size());
        auto *node = static_cast<SwitchNode *>(nodes.at(position - 1));
        const QString name = QString::fromLatin1(mode.name);
        QCOMPARE(node->name(), name);
        QCOMPARE(node->type(), name);
        QCOMPARE(node->category(), QStringLiteral("Picture Mode"));
        QCOMPARE(node->code(), mode.code);
        QCOMPARE(node->SHCode(), 0);

        // The switches, composed as the product's table composes them.
        QStringList on;
        QStringList off;
        const QStringList coding = split("BrightnessEnable ContrastEnable SharpnessEnable "
                                         "SaturationEnable ColorTempCustomEnable "
                                         "ColorTempDefaultEnable LXEnable LXOnBrightnessEnable "
                                         "LowBlueLightEnable ColorWeaknessEnable");
        const QStringList codingExtra = kx53Or57pw
            ? split("RezoZavaEnable AiContrastEnable LXOnColorTempDefaultEnable "
                    "LXOnColorTempCustomEnable LXOnSharpnessEnable")
            : kx62 ? split("RezoZavaEnable")
                   : QStringList();
        const QStringList cinema = split("BrightnessEnable ContrastEnable SharpnessEnable "
                                         "LXEnable LXOnBrightnessEnable LowBlueLightEnable "
                                         "ColorWeaknessEnable");
        const QStringList cinemaExtra = kx53Or57pw ? split("RezoZavaEnable AiContrastEnable")
            : kx62                                 ? split("RezoZavaEnable")
                                                   : QStringList();
        if (name.startsWith(QLatin1String("Coding"))) {
            on = coding + codingExtra;
        } else if (name == QLatin1String("Folia")) {
            on = coding + codingExtra;
            on.removeAll(QStringLiteral("SaturationEnable"));
            on.removeAll(QStringLiteral("ColorWeaknessEnable"));
        } else if (name == QLatin1String("Cinema") || name == QLatin1String("Game")) {
            on = cinema + cinemaExtra;
        } else if (name == QLatin1String("ePaper")) {
            on = cinema + cinemaExtra;
            on.removeAll(QStringLiteral("ColorWeaknessEnable"));
        } else if (name == QLatin1String("sRGB")) {
            on = split("BrightnessEnable ContrastEnable SharpnessEnable");
            if (c != 0 && c != 2)
                on.append(QStringLiteral("RezoZavaEnable"));
        } else if (name == QLatin1String("User")) {
            on = coding + split("GammaEnable") + codingExtra;
        } else {
            on = split("SharpnessEnable isHDR");
            if (c == 0 || c == 1)
                on += split("BrightnessEnable ContrastEnable");
            if (kx53Or57pw)
                on.append(QStringLiteral("BacklightControlEnable"));
            if (c == 3 || kx62)
                on.append(QStringLiteral("RezoZavaEnable"));
        }
        if (name == QLatin1String("sRGB") || name == QLatin1String("HDR")) {
            off = split("LXEnable LXOnBrightnessEnable LowBlueLightEnable");
            if (kx53Or57pw)
                off.append(QStringLiteral("AiContrastEnable"));
            if (name == QLatin1String("HDR") && c >= 2)
                off += split("BrightnessEnable ContrastEnable");
        }
        QCOMPARE(node->on, sorted(on));
        QCOMPARE(node->off, sorted(off));
    }
    QCOMPARE(nodes.size(), expectedCount);

    // HDR: on everywhere; brightness and contrast only on KX51N and KX53N.
    auto *hdr = static_cast<SwitchNode *>(nodes.last());
    QVERIFY(hdr->on.contains(QStringLiteral("isHDR")));
    QCOMPARE(hdr->on.contains(QStringLiteral("BrightnessEnable")), c <= 1);
    QCOMPARE(hdr->on.contains(QStringLiteral("ContrastEnable")), c <= 1);
}

void TestKXResources::extension_data()
{
    colorModes_data();
}

void TestKXResources::extension()
{
    QFETCH(QString, model);
    const int c = column(model);

    // Category, then the value per column (KX51N, KX53N, KX57P, KX57PW, KX62P): "" absent,
    // "Type=Value,..." for several rows, else the one row's value.
    struct Category
    {
        const char *name;
        const char *value[5];
    };
    static const char *const gamma6 = "1.8=on,2.0=on,2.2=on,2.4=on,2.6=on,sRGB=off";
    static const char *const pip = "PIP=off,PBP=off,PBP 5:9=off,PBPx4=off";
    static const char *const input6
        = "DVI=off,HDMI=on,DisplayPort=on,MiniDisplayPort=off,USB-C=on,Thunderbolt3=off";
    static const char *const input3 = "DisplayPort=on,HDMI=on,USB-C=on";
    static const char *const audio = "Standard=on,Dialogue=on,Music=on";
    static const char *const eco5 = "5,10,20,30,60";
    static const Category table[] = {
        {"Brightness", {"on", "on", "on", "on", "on"}},
        {"Gamma", {gamma6, "1.8=on,2.0=on,2.2=on,2.4=on,2.6=on", gamma6, gamma6, gamma6}},
        {"Volume", {"on", "on", "on", "on", "on"}},
        {"MaxVolume", {"50", "50", "50", "50", "50"}},
        {"Auto Pivot", {"on", "", "off", "on", "on"}},
        {"LX Type", {"LX", "VO", "LX", "VO", "LX"}},
        {"LX Sensor", {"on", "on", "on", "on", "on"}},
        {"MaxLXSensitivity", {"10", "10", "10", "10", ""}},
        {"MinLXSensitivity", {"", "0", "", "0", ""}},
        {"VOLightMeter", {"", "on", "", "on", ""}},
        {"PIP PBP LX",
            {pip, "", pip, "PIP=on,PBP=on,PBP 3:1=on,PBP 2:1=on,PBPx4=off",
                "PIP=on,PBP=on,PBP 3:1=on,PBP 5:9=off,PBPx4=off"}},
        {"SwapPipPbpEnable", {"", "", "", "on", "on"}},
        {"Input Source",
            {input6, input3, input6, input3,
                "DVI=off,USB-C=on,HDMI1=on,HDMI2=on,DisplayPort=on,MiniDisplayPort=off,"
                "Thunderbolt3=off"}},
        {"ICCSync", {"off", "", "off", "", "off"}},
        {"Rezozava", {"off", "", "off", "", ""}},
        {"RezozavaPlus", {"", "", "", "on", "on"}},
        {"SixAxis", {"off", "", "off", "off", "off"}},
        {"Brightness Sync", {"on", "on", "on", "on", "on"}},
        {"NightProtection", {"on", "on", "on", "on", "on"}},
        {"LowBlueLight", {"plus", "normal", "plus", "normal", "plus"}},
        {"Shortcuts", {"on", "on", "on", "on", "on"}},
        {"EcoPrivacy", {"on", "", "on", "on", "on"}},
        {"EcoPrivacy Options", {eco5, "", eco5, "5,10,20,30,60,300,600", eco5}},
        {"EcoPrivacy Type", {"Normal", "", "Normal", "Orvelune", "Normal"}},
        {"DaisyChain", {"on", "", "on", "on", "on"}},
        {"DaisyChainMacOS", {"off", "", "off", "off", "off"}},
        {"Hidpi", {"on", "on", "on", "on", "on"}},
        {"Resolution", {"on", "on", "on", "on", "on"}},
        {"ColorWeakness", {"on", "on", "on", "on", "on"}},
        {"Audio Mode", {"", audio, "", audio, ""}},
        {"AiContrast", {"", "on", "", "on", ""}},
        {"AiContrast Type", {"", "LocalContrast", "", "LocalContrast", ""}},
        {"ErpLot5", {"", "on", "", "on", ""}},
        {"EcoLocking", {"", "on", "", "on", ""}},
        {"LockStandardVersion", {"", "2.0", "", "2.0", ""}},
        {"BackLightEnable", {"", "", "on", "on", "on"}},
        {"SmartKvm Type", {"", "", "", "SmartKvmBasic", ""}},
        {"Kvm", {"", "", "", "Auto=on,TypeC=on,TypeB=on", ""}},
    };

    QStringList expected;
    for (const Category &category : table) {
        const QString name = QString::fromLatin1(category.name);
        const QString value = QString::fromLatin1(category.value[c]);
        if (value.isEmpty())
            continue;
        if (!value.contains(u'=')) {
            expected.append(name + u'|' + name + u'|' + value);
            continue;
        }
        for (const QString &pair : value.split(u','))
            expected.append(name + u'|' + pair.section(u'=', 0, 0) + u'|' + pair.section(u'=', 1));
    }

    const MonitorInfoPtr info = simulatedMonitor(model);
    QVERIFY(info);
    MonitorModel monitor(nullptr, info);
    QByteArray ext;
    monitor.readSchemaExt([&](const QByteArray &bytes) { ext = bytes; });
    const Rows rows = extensionRows(ext);
    QVERIFY2(rows.error.isEmpty(), qPrintable(rows.error));
    QCOMPARE(rows.rows, expected);

    // The modules' readers: switches by Type, numbers and texts.
    QHash<QString, bool> gamma;
    MonitorModel::loadVCPFunctionsOnOffByCategory(ext, QStringLiteral("Gamma"), gamma);
    QCOMPARE(gamma.value(QStringLiteral("2.2")), true);
    QCOMPARE(gamma.contains(QStringLiteral("sRGB")), c != 1);
    int maxVolume = 0;
    QVERIFY(
        MonitorModel::loadVCPFunctionValueByCategory(ext, QStringLiteral("MaxVolume"), maxVolume));
    QCOMPARE(maxVolume, 50);
    QString lxType;
    QVERIFY(MonitorModel::loadVCPFunctionStringByCategory(ext, QStringLiteral("LX Type"), lxType));
    QCOMPARE(lxType, c == 1 || c == 3 ? QStringLiteral("VO") : QStringLiteral("LX"));
    QCOMPARE(MonitorModel::loadVCPFunctionOnOffByCategory(ext, QStringLiteral("ErpLot5")),
        c == 1 || c == 3);
    // Categories the modules ask for that no file holds.
    for (const char *absent : {"LX", "LX Plus", "Max LX Sensitivity", "TransitionStepInterval",
             "PbpAudioSourceEnable", "Gamut", "Multi Monitor Sync", "Multi Monitor Sync Modules",
             "DirectSearch", "CelLock"}) {
        QString value;
        QVERIFY2(
            !MonitorModel::loadVCPFunctionStringByCategory(ext, QString::fromLatin1(absent), value),
            absent);
    }
}

void TestKXResources::samePanels()
{
    for (const char *suffix : {".xml", "_ext.xml"}) {
        const QString s = QString::fromLatin1(suffix);
        QCOMPARE(resource(QStringLiteral(":/schema/model/KX57PS") + s),
            resource(QStringLiteral(":/schema/model/KX57P") + s));
        QCOMPARE(resource(QStringLiteral(":/schema/model/KX62PS") + s),
            resource(QStringLiteral(":/schema/model/KX62P") + s));
        QVERIFY(!resource(QStringLiteral(":/schema/model/KX57P") + s).isEmpty());
        QVERIFY(resource(QStringLiteral(":/schema/model/KX57P") + s)
            != resource(QStringLiteral(":/schema/model/KX62P") + s));
    }
}

void TestKXResources::osd_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("fastMode");
    QTest::addColumn<QStringList>("hints");
    QTest::addColumn<bool>("backlight");
    for (const QString &model : models) {
        if (model == QLatin1String("KX53N")) {
            QTest::newRow("KX53N") << model << true << QStringLiteral("USB3.2Gen1")
                                   << split("2560 1440 60 2560 1440 144") << false;
        } else if (model == QLatin1String("KX57PW")) {
            QTest::newRow("KX57PW") << model << true << QStringLiteral("USB3.1Gen2")
                                    << split("3840 2560 30 3840 2560 120") << true;
        } else {
            QTest::newRow(qPrintable(model))
                << model << false << QString() << QStringList() << false;
        }
    }
}

void TestKXResources::osd()
{
    QFETCH(QString, model);
    QFETCH(bool, exists);
    QFETCH(QString, fastMode);
    QFETCH(QStringList, hints);
    QFETCH(bool, backlight);

    const QString path = QStringLiteral(":/schema/osdSetting/%1_osd.xml").arg(model);
    QCOMPARE(QFile::exists(path), exists);
    if (!exists)
        return;

    QStringList functions;
    QStringList languages;
    QStringList usbModes;
    QStringList usbHints;
    QXmlStreamReader xml(resource(path));
    QString function;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("Function")) {
            function = a.value(QLatin1String("Name")).toString();
            functions.append(function);
            QCOMPARE(a.value(QLatin1String("Enabled")), QLatin1String("on"));
        } else if (function == QLatin1String("Language") && xml.name() == QLatin1String("Entry")) {
            languages.append(
                a.value(QLatin1String("Name")) + u'=' + a.value(QLatin1String("Code")));
        } else if (function == QLatin1String("UsbCConfiguration")) {
            if (xml.name() == QLatin1String("Entry"))
                usbModes.append(
                    a.value(QLatin1String("Name")) + u'=' + a.value(QLatin1String("Code")));
            else if (xml.name() == QLatin1String("ExtraHint"))
                usbHints.append(
                    a.value(QLatin1String("Property")) + u'=' + a.value(QLatin1String("Value")));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QStringList expectedFunctions = split("Language InputAutoSwitch UsbCConfiguration UsbCAwake "
                                          "StandbyCharging PowerOnCharging PowerOffCharging "
                                          "DeepSleep ZPR");
    if (backlight)
        expectedFunctions.append(QStringLiteral("BacklightControl"));
    QCOMPARE(functions, expectedFunctions);
    QCOMPARE(languages.size(), 21);
    QCOMPARE(languages.first(), QStringLiteral("English=0x02"));
    QCOMPARE(languages.at(14), QStringLiteral("TraditionalChinese=0x01"));
    QCOMPARE(languages.last(), QStringLiteral("Greek=0x17"));
    QCOMPARE(
        usbModes, (QStringList{fastMode + QLatin1String("=0x01"), QStringLiteral("USB2.0=0x00")}));
    QStringList expectedHints;
    const QStringList modes{fastMode, QStringLiteral("USB2.0")};
    for (int i = 0; i < 2; ++i) {
        expectedHints << modes[i] + QLatin1String("_Resolution_Width=") + hints.at(3 * i)
                      << modes[i] + QLatin1String("_Resolution_Height=") + hints.at(3 * i + 1)
                      << modes[i] + QLatin1String("_RefreshRate=") + hints.at(3 * i + 2);
    }
    QCOMPARE(usbHints, expectedHints);
}

void TestKXResources::vcpDelays()
{
    // Containers and their entries as "code=delay".
    QHash<QString, QStringList> containers;
    QXmlStreamReader xml(resource(QStringLiteral(":/schema/KX_vcpDelay.xml")));
    QString current;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("Package") || xml.name() == QLatin1String("Model")) {
            current = xml.name() + u':' + a.value(QLatin1String("Name"));
        } else if (xml.name() == QLatin1String("Entry")) {
            bool codeOk = false;
            bool delayOk = false;
            const int code = a.value(QLatin1String("VcpCode")).toString().toInt(&codeOk, 16);
            const int delay = a.value(QLatin1String("Delay")).toString().toInt(&delayOk, 10);
            QVERIFY(codeOk && delayOk);
            containers[current].append(QStringLiteral("%1=%2").arg(code).arg(delay));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(containers.size(), 2);
    // The series: two delays; KX57PW four more, six in all.
    QCOMPARE(containers.value(QStringLiteral("Package:KX")),
        (QStringList{QStringLiteral("220=500"), QStringLiteral("8=5000")}));
    QCOMPARE(containers.value(QStringLiteral("Model:KX57PW")),
        (QStringList{QStringLiteral("4=2000"), QStringLiteral("148=700"),
            QStringLiteral("228=1000"), QStringLiteral("19=500")}));
}

void TestKXResources::resolutions()
{
    static const char *const groups[][2] = {
        {"1024x665, 1147x745, 1352x878, 1512x982, 1800x1169",
            "MacBookPro18,3; MacBookPro18,4; Mac15,3; Mac15,6; Mac15,8; Mac15,10; Mac14,5; "
            "Mac14,9"},
        {"1168x755, 1312x848, 1496x967, 1728x1117, 2056x1329",
            "MacBookPro18,1; MacBookPro18,2; Mac15,7; Mac15,9; Mac15,11; Mac14,6; Mac14,10"},
        {"1152x720,1344x840, 1536x960, 1792x1120, 2048x1280", "MacBookPro16,1; MacBookPro16,4"},
        {"1152x746, 1440x932, 1710x1107, 1920x1243", "Mac14,15; Mac15,13"},
        {"1024x666, 1280x832, 1470x956, 1710x1112", "Mac14,2; Mac15,12"},
        {"1024x640, 1280x800, 1440x900, 1680x1050",
            "Mac14,7; MacBookPro17,1; MacBookPro16,2; MacBookPro16,3; MacBookPro15,2; "
            "MacBookPro15,4; MacBookPro14,1; MacBookPro14,2; MacBookPro13,1; MacBookPro13,2; "
            "MacBookPro12,1; MacBookPro11,1; MacBookPro10,2; MacBookAir10,1; MacBookAir9,1; "
            "MacBookAir8,2; MacBookAir8,1"},
        {"1024x640, 1280x800, 1440x900, 1680x1050, 1920x1200",
            "MacBookPro15,1; MacBookPro15,3; MacBookPro14,3; MacBookPro13,3; MacBookPro11,4; "
            "MacBookPro11,5; MacBookPro11,2; MacBookPro11,3; MacBookPro10,1"},
        {"1024x640, 1152x720, 1280x800, 1440x900", "MacBook10,1; MacBook9,1; MacBook8,1"},
        {"1024x640, 1152x720, 1280x800", "MacBookAir7,2; MacBookAir6,2"},
        {"1280x720, 1344x756, 1366x768", "MacBookAir7,1; MacBookAir6,1"},
    };
    QStringList expected;
    for (const auto &group : groups) {
        for (const QString &id : QString::fromLatin1(group[1]).split(QLatin1String("; ")))
            expected.append(id + u'|' + QLatin1String(group[0]));
    }
    QCOMPARE(expected.size(), 54);

    QStringList rows;
    QXmlStreamReader xml(resource(QStringLiteral(":/KXPackage/schema/Resolutions.xml")));
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("ModelList"));
    while (xml.readNextStartElement()) {
        QCOMPARE(xml.name(), QLatin1String("Model"));
        rows.append(xml.attributes().value(QLatin1String("Identifier")) + u'|'
            + xml.attributes().value(QLatin1String("Resolutions")));
        xml.skipCurrentElement();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(rows, expected);
}

void TestKXResources::shortcuts()
{
    static const char *const entries[][2]
        = {{"Input_SwitchtoUSBC", "Cmd+Shift+1"}, {"Input_SwitchtoDisplayport", "Cmd+Shift+2"},
            {"Input_SwitchtoHDMI", "Cmd+Shift+3"}, {"Input_SwitchtoHDMI1", "Cmd+Shift+4"},
            {"Input_SwitchtoHDMI2", "Cmd+Shift+5"}, {"ColorMode_LoopAllColorMode", "Opt+Ctrl+C"},
            {"ColorMode_SwitchtoCodingLightTheme", "Opt+Ctrl+1"},
            {"ColorMode_SwitchtoCodingDarkTheme", "Opt+Ctrl+2"},
            {"ColorMode_SwitchtoStandard", "Opt+Ctrl+3"}, {"ColorMode_SwitchtoFolia", "Opt+Ctrl+4"},
            {"ColorMode_SwitchtoCinema", "Opt+Ctrl+5"}, {"ColorMode_SwitchtoePaper", "Opt+Ctrl+6"},
            {"ColorMode_SwitchtoUser", "Opt+Ctrl+7"}, {"ColorMode_SwitchtosRGB", "Opt+Ctrl+8"},
            {"ColorMode_SwitchtoGame", "Opt+Ctrl+9"},
            {"ColorMode_SwitchtoCodingPaperColor", "Opt+Ctrl+0"}, {"Brightness_Decrease", ""},
            {"Brightness_Increase", ""}, {"Volume_Decrease", ""}, {"Volume_Increase", ""},
            {"Volume_Mute", ""}, {"Volume_LoopAllSpeakerOutput", "Shift+Ctrl+O"},
            {"NightProtection_Decrease", "Opt+Ctrl+Left"},
            {"NightProtection_Increase", "Opt+Ctrl+Right"}, {"EcoPrivacy_TurnOnOff", "Opt+Ctrl+E"},
            {"ExtraCopyPaste_Copy", "Cmd+Shift+C"}, {"ExtraCopyPaste_Paste", "Cmd+Shift+V"},
            {"Kvm_LoopAllKvmSwitch", "Opt+Cmd+K"}};
    QStringList expected;
    for (const auto &entry : entries)
        expected.append(QLatin1String(entry[0]) + u'=' + QLatin1String(entry[1]));

    // Read as the shortcuts module reads: every Entry start element to the end of the text.
    QStringList read;
    QXmlStreamReader xml(resource(QStringLiteral(":/KXPackage/schema/KXDefaultShortcuts.xml")));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("Entry")) {
            read.append(xml.attributes().value(QLatin1String("Name")) + u'='
                + xml.attributes().value(QLatin1String("MacKeys")));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(read, expected);
}

void TestKXResources::translations()
{
    const QStringList languages = split("cs de en es fr hr hu it ja ko nl pl pt ro ru sv zh zh_TW");
    QStringList files;
    QDirIterator it(QStringLiteral(":/KXPackage/translations"));
    while (it.hasNext())
        files.append(QFileInfo(it.next()).fileName());
    QCOMPARE(files.size(), 18);
    for (const QString &language : languages) {
        QTranslator translator;
        const QString file = QStringLiteral("KXPackage_%1.qm").arg(language);
        QVERIFY2(files.contains(file), qPrintable(file));
        QVERIFY2(
            translator.load(file, QStringLiteral(":/KXPackage/translations")), qPrintable(file));
        QCOMPARE(translator.language(), language);
    }
}

void TestKXResources::images()
{
    // The images that the package's widgets name, and every one its QML names.
    QStringList names = split(
        "right_arror_hover.svg volume_separator.svg icon_volume_on.svg icon_volume_mute.svg "
        "resolution_normal.svg resolution_hover.svg C_R_UD.svg C_R_LR.svg "
        "icon_resolution_=Large_m.svg icon_resolution_=Small_m.svg "
        "icon_resolution_=Large_nb.svg icon_resolution_=Small_nb.svg "
        "icon_brightness_sync_=nor.svg icon_brightness_sync_=active.svg "
        "icon_brightness_sync_=dis.svg");
    for (const char *level : {"High", "Middle", "Low", "Mute"}) {
        for (const char *icon : {"icon_volume_=", "icon_bri_="}) {
            if (QLatin1String(icon) == QLatin1String("icon_bri_=")
                && QLatin1String(level) == QLatin1String("Mute"))
                continue;
            names << QLatin1String(icon) + QLatin1String(level) + QLatin1String(".svg")
                  << QLatin1String(icon) + QLatin1String(level) + QLatin1String("_dis.svg");
        }
    }
    // The widgets' button sets, whose names the widgets put together.
    for (const char *button : {"AiContrast", "BackLight", "ColorWeakness", "EcoPrivacy",
             "LowBlueLight", "LX", "LX2", "NightProtection"}) {
        for (const char *state : {"nor", "hover", "active", "disable"})
            names << QStringLiteral("O_btn_%1_=%2.svg")
                         .arg(QLatin1String(button), QLatin1String(state));
    }
    static const QRegularExpression reference(QStringLiteral("qrc:/images/packages/([^\"']+)"));
    int qmlFiles = 0;
    QDirIterator qml(QStringLiteral(":/KXPackage/qml"), QDirIterator::Subdirectories);
    while (qml.hasNext()) {
        const QString path = qml.next();
        if (!path.endsWith(QLatin1String(".qml")))
            continue;
        ++qmlFiles;
        const QString text = QString::fromUtf8(resource(path));
        QRegularExpressionMatchIterator matches = reference.globalMatch(text);
        while (matches.hasNext())
            names.append(matches.next().captured(1));
    }
    qInfo() << "QML files of the package:" << qmlFiles << "image names checked:" << names.size();
    for (const QString &name : std::as_const(names)) {
        const QString path = QStringLiteral(":/KXPackage/images/packages/") + name;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Each one a drawable SVG document.
        QXmlStreamReader svg(resource(path));
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), QLatin1String("svg"));
    }
}

QTEST_GUILESS_MAIN(TestKXResources)
#include "tst_kxresources.moc"

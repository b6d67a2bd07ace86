/*
 * Tests the monitor model against simulated monitors: how it reads schema rows, builds its colour
 * mode nodes, turns typed calls into VCP reads and writes, and finds its screen. Most tests take a
 * monitor from a freshly loaded sim file, build a model on it, and then compare results with the
 * trace or counters of the channel below. The later tests cover interruption, where models share
 * one channel but can be stopped one by one or all together. Recording helpers note the factory's
 * calls in a shared list, which a test must clear before comparing.
 */
#include "monitormodel.h"
#include "monitorbackend.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

QString dataFile(const QString &name)
{
    return qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name;
}

// What the factory and the nodes were asked to do, in order.
QStringList events;

// Stands in for an application's own node type, so the tests can see that the model calls the
// virtual loader on the node the factory returned, and with which attributes.
class RecordingNode : public VCPNode
{
    Q_OBJECT
public:
    using VCPNode::VCPNode;
    void loadExtraValues(const QXmlStreamAttributes &attributes) override
    {
        // A row without the attribute gives an empty string, so its event ends in a space, as in
        // "load Cinema ".
        events.append(
            u"load " + name() + u' ' + attributes.value(QLatin1String("LumexCode")).toString());
    }
};

// A node type the factory never makes, used to see what a list cast does with nodes of another
// type.
class OtherNode : public VCPNode
{
    Q_OBJECT
public:
    using VCPNode::VCPNode;
};

// The factory given to the model. It logs the codes in hexadecimal without a prefix, so 0x0F shows
// as "f", and shortens a type equal to the name to "type=name". The new node gets the parent it
// was handed, which then owns it.
VCPNode *recordingCreator(QObject *parent, int code, int shCode, const QString &type,
    const QString &name, const QString &category)
{
    events.append(QStringLiteral("make %1 %2 %3 %4 %5")
                      .arg(name)
                      .arg(code, 0, 16)
                      .arg(shCode, 0, 16)
                      .arg(type == name ? QStringLiteral("type=name") : type, category));
    return new RecordingNode(parent, code, shCode, type, name, category);
}

// A model that knows its firmware only after the base constructor, as the application's does.
class FirmwareModel : public MonitorModel
{
    Q_OBJECT
public:
    // The base constructor runs before m_firmware is set, and virtual calls made there reach the
    // base filter, not the override below. Rows read during construction are therefore not
    // filtered by firmware.
    FirmwareModel(const MonitorInfoPtr &info, int firmware)
        : MonitorModel(nullptr, info, recordingCreator), m_firmware(firmware)
    { }
    bool attributeConditionCheck(const QXmlStreamAttributes &attributes) override
    {
        // Rows without the attribute pass for any firmware. Otherwise the comparison is numeric
        // and inclusive: firmware 104 passes a minimum of 104 but not 105.
        const QStringView min = attributes.value(QLatin1String("MinFWVersion"));
        return min.isEmpty() || m_firmware >= min.toInt();
    }

private:
    int m_firmware = 0;
};

// "r10=35/50 w10=25" from a trace.
QString wire(const QList<VcpChannel::TraceEntry> &trace)
{
    QStringList out;
    for (const VcpChannel::TraceEntry &e : trace) {
        out.append(QStringLiteral("%1%2=%3")
                       .arg(QChar(e.write ? u'w' : u'r'))
                       .arg(e.code, 2, 16, QLatin1Char('0'))
                       .arg(e.value)
            + (e.write ? QString() : u'/' + QString::number(e.maximum))
            + (e.ok ? QString() : QStringLiteral("!")));
    }
    return out.join(u' ');
}

} // namespace

class TestMonitorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void strToFunctionEnable_data();
    void strToFunctionEnable();
    void readers_data();
    void readers();
    void brokenExtensionReadsAsAbsent();
    void construction();
    void rowFilter();
    void typedOperations_data();
    void typedOperations();
    void unsupported_data();
    void unsupported();
    void hdr();
    void interruptPerModel();
    void readInterrupt_data();
    void readInterrupt();
    void constructorReadCutByTheEnd();
    void screenAssociation();

private:
    // A monitor of a private copy of the fixture sim file: each test starts from its state.
    MonitorInfoPtr monitor(const QString &connector);

    // Replaced by each call of monitor(), so it belongs to the monitor asked for last. Tests use
    // it to reach the channel or the simulated device behind a model.
    std::unique_ptr<SimBackend> m_backend;
};

void TestMonitorModel::initTestCase()
{
    // Takes the simulated bus delays out; the one test that needs a slow bus sets the scale on its
    // own channel.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
}

// Gives a null pointer for a connector the sim file lacks. The back end from an earlier call is
// destroyed here, so a test must be done with that monitor's m_backend access before it asks for
// another.
MonitorInfoPtr TestMonitorModel::monitor(const QString &connector)
{
    m_backend = std::make_unique<SimBackend>(dataFile(QStringLiteral("sim_models.json")));
    for (const MonitorInfoPtr &info : m_backend->enumerate()) {
        if (info->osMonitorID() == connector)
            return info;
    }
    return {};
}

void TestMonitorModel::strToFunctionEnable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<VCPNode::FunctionEnable>("expected");
    QTest::newRow("on") << QStringLiteral("on") << VCPNode::FunctionOn;
    QTest::newRow("off") << QStringLiteral("off") << VCPNode::FunctionOff;
    QTest::newRow("absent") << QString() << VCPNode::FunctionUnset;
    // The comparison is exact: anything but lower-case "on" and "off" counts as unset, not as off.
    QTest::newRow("other case is not on") << QStringLiteral("On") << VCPNode::FunctionUnset;
    QTest::newRow("number") << QStringLiteral("1") << VCPNode::FunctionUnset;
}

void TestMonitorModel::strToFunctionEnable()
{
    QFETCH(QString, text);
    QFETCH(VCPNode::FunctionEnable, expected);
    QCOMPARE(VCPNode::strToFunctionEnable(text), expected);
}

void TestMonitorModel::readers_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one switch on")
        << QStringLiteral("Volume") << QStringLiteral("onoff") << QStringLiteral("true");
    QTest::newRow("one switch off")
        << QStringLiteral("SixAxis") << QStringLiteral("onoff") << QStringLiteral("false");
    // The expected text follows the sorted keys of a QMap, where digits come before letters, so
    // "sRGB" is last whatever the order in the file.
    QTest::newRow("several rows, keyed by Type")
        << QStringLiteral("Gamma") << QStringLiteral("map")
        << QStringLiteral("1.8=on 2.0=on 2.2=on 2.4=off sRGB=off");
    // The category has several rows; a reader for one value takes the first and ignores the
    // others.
    QTest::newRow("single reader answers the first row")
        << QStringLiteral("Gamma") << QStringLiteral("string") << QStringLiteral("on");
    QTest::newRow("a value") << QStringLiteral("MaxVolume") << QStringLiteral("value")
                             << QStringLiteral("50");
    // A row that exists but does not hold a single number is reported like a missing one.
    QTest::newRow("a list is not a value") << QStringLiteral("EcoPrivacy Options")
                                           << QStringLiteral("value") << QStringLiteral("absent");
    QTest::newRow("a word") << QStringLiteral("LX Type") << QStringLiteral("string")
                            << QStringLiteral("VO");
    QTest::newRow("absent category: off")
        << QStringLiteral("CelLock") << QStringLiteral("onoff") << QStringLiteral("false");
    QTest::newRow("absent category: no value")
        << QStringLiteral("CelLock") << QStringLiteral("value") << QStringLiteral("absent");
    QTest::newRow("absent category: no text")
        << QStringLiteral("CelLock") << QStringLiteral("string") << QStringLiteral("absent");
    QTest::newRow("absent category: empty map")
        << QStringLiteral("CelLock") << QStringLiteral("map") << QString();
    QTest::newRow("category names are exact")
        << QStringLiteral("volume") << QStringLiteral("onoff") << QStringLiteral("false");
}

// Runs one reader per row on two files with the same content. Whitespace between elements arrives
// as text in an XML reader, so a parser that counts on it, or trips over it, would differ between
// the two.
void TestMonitorModel::readers()
{
    QFETCH(QString, category);
    QFETCH(QString, reader);
    QFETCH(QString, expected);

    // The same answers with and without whitespace between the elements.
    for (const QString &name :
        {QStringLiteral("ext_several_rows.xml"), QStringLiteral("ext_no_whitespace.xml")}) {
        QFile file(dataFile(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ext = file.readAll();
        QString got;
        if (reader == QLatin1String("onoff")) {
            got = MonitorModel::loadVCPFunctionOnOffByCategory(ext, category)
                ? QStringLiteral("true")
                : QStringLiteral("false");
        } else if (reader == QLatin1String("value")) {
            // The value -7 is a marker: when the reader reports nothing found, the caller's
            // variable must still hold it.
            int value = -7;
            const bool found = MonitorModel::loadVCPFunctionValueByCategory(ext, category, value);
            got = found ? QString::number(value) : QStringLiteral("absent");
            if (!found)
                QCOMPARE(value, -7);
        } else if (reader == QLatin1String("string")) {
            QString value = QStringLiteral("unchanged");
            const bool found = MonitorModel::loadVCPFunctionStringByCategory(ext, category, value);
            got = found ? value : QStringLiteral("absent");
            if (!found)
                QCOMPARE(value, QStringLiteral("unchanged"));
        } else {
            QMap<QString, bool> map;
            QHash<QString, bool> hash;
            MonitorModel::loadVCPFunctionsOnOffByCategory(ext, category, map);
            MonitorModel::loadVCPFunctionsOnOffByCategory(ext, category, hash);
            QStringList pairs;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                pairs.append(it.key() + (it.value() ? u"=on" : u"=off"));
            got = pairs.join(u' ');
            // A QHash has no fixed order, so the two overloads are compared as containers and not
            // as joined text.
            QHash<QString, bool> fromMap;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                fromMap.insert(it.key(), it.value());
            QCOMPARE(fromMap, hash);
        }
        // The message carries the file name, since the row name alone does not tell which of the
        // two files failed.
        QVERIFY2(got == expected, qPrintable(name + u": " + got));
    }
}

void TestMonitorModel::brokenExtensionReadsAsAbsent()
{
    QFile file(dataFile(QStringLiteral("ext_broken.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ext = file.readAll();
    // Its first rows are whole, yet none of them counts; the warning comes once.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[MonitorModel\\] schema extension does not parse")));
    QVERIFY(!MonitorModel::loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Volume")));
    QString text;
    QVERIFY(!MonitorModel::loadVCPFunctionStringByCategory(ext, QStringLiteral("Volume"), text));
    QHash<QString, bool> gamma;
    MonitorModel::loadVCPFunctionsOnOffByCategory(ext, QStringLiteral("Gamma"), gamma);
    QVERIFY(gamma.isEmpty());

    // Through the model: a warning naming the resource, and empty bytes handed on.
    MonitorModel model(nullptr, monitor(QStringLiteral("DP-3")));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[MonitorModel\\] :/schema/model/KXT3_ext.xml "
                                          "does not parse: line \\d+")));
    // The callback is called once even when the resource is broken, and before readSchemaExt()
    // returns, so the count can be compared right after. A failing check inside the lambda leaves
    // only the lambda, not the test.
    int calls = 0;
    model.readSchemaExt([&](const QByteArray &bytes) {
        ++calls;
        QVERIFY(bytes.isEmpty());
    });
    QCOMPARE(calls, 1);
}

void TestMonitorModel::construction()
{
    // The list is shared by the tests and other models also add to it, so old events must go
    // before the comparison.
    events.clear();
    MonitorModel model(nullptr, monitor(QStringLiteral("DP-1")), recordingCreator);
    // One node per "Picture Mode" row, in file order, each made then loaded; the "Picture" row
    // makes none. The constructor asks the base filter, so the firmware row is kept.
    QCOMPARE(events,
        (QStringList{
            QStringLiteral("make Coding - Light Theme 31 0 type=name Picture Mode"),
            QStringLiteral("load Coding - Light Theme "),
            QStringLiteral("make Cinema 32 0 type=name Picture Mode"),
            QStringLiteral("load Cinema "),
            QStringLiteral("make Lumex f 1 type=name Picture Mode"),
            QStringLiteral("load Lumex 0x1F"),
            QStringLiteral("make Beta Mode 40 0 type=name Picture Mode"),
            QStringLiteral("load Beta Mode "),
            QStringLiteral("make HDR 23 2 type=name Picture Mode"),
            QStringLiteral("load HDR "),
        }));
    const QList<VCPNode *> nodes = model.colorModeList();
    QCOMPARE(nodes.size(), 5);
    QCOMPARE(nodes.at(3)->name(), QStringLiteral("Beta Mode"));
    QCOMPARE(nodes.at(3)->displayName(), QStringLiteral("Beta Mode"));
    QCOMPARE(nodes.at(2)->code(), 0x0F);
    QCOMPARE(nodes.at(2)->SHCode(), 0x01);
    // The nodes are children of the model and are deleted with it; callers of colorModeList() must
    // not delete them or keep them longer.
    for (VCPNode *node : nodes)
        QCOMPARE(node->parent(), &model);
    const QList<RecordingNode *> recording = MonitorModel::vcpnodeList_cast<RecordingNode>(nodes);
    QCOMPARE(recording.size(), 5);
    QVERIFY(!recording.contains(nullptr));
    // The cast keeps the length and positions of the list and puts a null pointer where a node is
    // of another type, so callers must check each entry.
    const QList<OtherNode *> other = MonitorModel::vcpnodeList_cast<OtherNode>(nodes);
    QCOMPARE(other, QList<OtherNode *>(5, nullptr));

    QVERIFY(model.isModelSupported());
    QCOMPARE(model.modelName(), QStringLiteral("KXT1"));
    QCOMPARE(model.getSerialNumber(), QStringLiteral("T1-0001"));
    QCOMPARE(model.property("colorModeList").value<QList<VCPNode *>>(), nodes);

    // Without a factory: plain nodes.
    MonitorModel plain(nullptr, monitor(QStringLiteral("DP-2")));
    // The metaobject is compared for identity, which shows the exact class; a cast would also
    // accept a subclass.
    QCOMPARE(plain.colorModeList().size(), 5);
    QCOMPARE(plain.colorModeList().constFirst()->metaObject(), &VCPNode::staticMetaObject);
}

void TestMonitorModel::rowFilter()
{
    const auto extension = [](MonitorModel &model) {
        QStringList categories;
        model.readSchemaExt([&](const QByteArray &bytes) {
            QString beta;
            categories.append(
                MonitorModel::loadVCPFunctionStringByCategory(bytes, QStringLiteral("Beta"), beta)
                    ? QStringLiteral("Beta")
                    : QStringLiteral("no Beta"));
            // The number printed is the reader's bool result, so "1" means MaxVolume was found and
            // is not its value. The temporary int lives until the end of the full expression, long
            // enough for the reference passed.
            categories.append(QString::number(MonitorModel::loadVCPFunctionValueByCategory(
                bytes, QStringLiteral("MaxVolume"), *std::make_unique<int>())));
        });
        return categories.join(u' ');
    };
    for (const QString &connector : {QStringLiteral("DP-1"), QStringLiteral("DP-2")}) {
        // The two firmware numbers lie on either side of the row's minimum, which must be above
        // 104 and at most 900 for the results below. MaxVolume is found either way, so only the
        // filtered row disappears.
        FirmwareModel old(monitor(connector), 104);
        FirmwareModel current(monitor(connector), 900);
        QCOMPARE(extension(old), QStringLiteral("no Beta 1"));
        QCOMPARE(extension(current), QStringLiteral("Beta 1"));
        // Colour rows were read before the derived filter existed.
        QCOMPARE(old.colorModeList().size(), 5);
    }
}

void TestMonitorModel::typedOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("result");

    // The monitor's range ends at 50, so a raw 35 is 35 * 100 / 50 = 70 percent.
    QTest::newRow("brightness scaled by the maximum")
        << QStringLiteral("getBrightness") << QStringLiteral("r10=35/50") << QStringLiteral("70");
    // Percent are turned back into raw values: 50 gives 25 and 100 gives 50. The second write has
    // no read before it, so the maximum is remembered by then.
    QTest::newRow("set brightness reads the maximum once")
        << QStringLiteral("setBrightness 50; setBrightness 100")
        << QStringLiteral("r10=35/50 w10=25 w10=50") << QStringLiteral("true; true");
    // The monitor answers a maximum of 100, yet the 77 the caller put in beforehand stays. The
    // typed call hands back the volume only.
    QTest::newRow("volume keeps the preset maximum")
        << QStringLiteral("getVolume") << QStringLiteral("r62=30/100") << QStringLiteral("30 77");
    QTest::newRow("set volume raw")
        << QStringLiteral("setVolume 12") << QStringLiteral("w62=12") << QStringLiteral("true");
    // Only 1 counts as muted here: the first read returns 2 and gives false, and after writing 1
    // the same read gives true.
    QTest::newRow("mute: 2 is not muted")
        << QStringLiteral("getMute; setMute 1; getMute") << QStringLiteral("r8d=2/2 w8d=1 r8d=1/2")
        << QStringLiteral("false; true; true");
    // Both codes share one value, the SH code in the high byte. The read 259 is 1 * 256 + 3, so
    // code 3 and SH code 1; the write is 1 * 256 + 15 = 271.
    QTest::newRow("colour mode: code and SH code")
        << QStringLiteral("getColorMode; setColorMode 15 1")
        << QStringLiteral("rdc=259/65535 wdc=271") << QStringLiteral("3 1; true");
    // The value 260 is 1 * 256 + 4. Here the high byte comes out first, the other way round from
    // the colour mode.
    QTest::newRow("firmware bytes") << QStringLiteral("getFirmwareVersion")
                                    << QStringLiteral("rc9=260/65535") << QStringLiteral("1 4");
    // Steps give codes in decimal and the trace in hexadecimal: 18 appears as 12.
    QTest::newRow("plain VCP") << QStringLiteral("setVCP 18 33; getVCP 18")
                               << QStringLiteral("w12=33 r12=33/100")
                               << QStringLiteral("true; 33 100");
    QTest::newRow("failed read leaves the value") << QStringLiteral(
        "getVCP 51") << QStringLiteral("r33=0/0!") << QStringLiteral("false -1 -1");
    // The empty trace shows that lock calls send nothing to the monitor; the new state is still
    // seen by the next get.
    QTest::newRow("locks have no code") << QStringLiteral("getOsdLock; setOsdLock 0; getOsdLock")
                                        << QString() << QStringLiteral("true; true; false");
}

void TestMonitorModel::typedOperations()
{
    QFETCH(QString, operation);
    QFETCH(QString, wire);
    QFETCH(QString, result);

    MonitorModel model(nullptr, monitor(QStringLiteral("DP-1")));
    QVERIFY(model.isModelSupported());
    const QSharedPointer<VcpChannel> channel = m_backend->channel(QStringLiteral("DP-1"));
    // Tracing starts after the model is built, so reads made by its constructor are not part of
    // the expected text.
    channel->setTraceEnabled(true);
    const auto yes = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList results;
    for (const QString &step : operation.split(QStringLiteral("; "))) {
        const QStringList a = step.split(u' ');
        const QString &op = a.at(0);
        // Steps without arguments work too: value() gives an empty string past the end of the
        // list, and toInt() turns that into 0.
        const int x = a.value(1).toInt();
        const int y = a.value(2).toInt();
        int v1 = -1;
        int v2 = -1;
        bool b = false;
        // Each branch writes its result as text, with "failed" or "false" for a refused call. For
        // getVolume the comma operator sets v2 to 77 before the call, so the result shows whether
        // the maximum was touched.
        if (op == QLatin1String("getBrightness"))
            results.append(model.getBrightness(v1) ? QString::number(v1) : yes(false));
        else if (op == QLatin1String("setBrightness"))
            results.append(yes(model.setBrightness(x, 9)));
        else if (op == QLatin1String("getVolume"))
            results.append(
                (v2 = 77, model.getVolume(v1, v2)) ? u"%1 %2"_qs.arg(v1).arg(v2) : yes(false));
        else if (op == QLatin1String("setVolume"))
            results.append(yes(model.setVolume(x)));
        else if (op == QLatin1String("getMute"))
            results.append(model.getMute(b) ? yes(b) : QStringLiteral("failed"));
        else if (op == QLatin1String("setMute"))
            results.append(yes(model.setMute(x != 0)));
        else if (op == QLatin1String("getColorMode"))
            results.append(model.getColorMode(v1, v2) ? u"%1 %2"_qs.arg(v1).arg(v2) : yes(false));
        else if (op == QLatin1String("setColorMode"))
            results.append(yes(model.setColorMode(x, y)));
        else if (op == QLatin1String("getFirmwareVersion"))
            results.append(
                model.getFirmwareVersion(v1, v2) ? u"%1 %2"_qs.arg(v1).arg(v2) : yes(false));
        else if (op == QLatin1String("setVCP"))
            results.append(yes(model.setVCP(x, a.value(2).toInt())));
        else if (op == QLatin1String("getVCP"))
            results.append(model.getVCP(x, v1, v2) ? u"%1 %2"_qs.arg(v1).arg(v2)
                                                   : u"false %1 %2"_qs.arg(v1).arg(v2));
        else if (op == QLatin1String("getOsdLock"))
            results.append(model.getOsdLock(b) ? yes(b) : QStringLiteral("failed"));
        else if (op == QLatin1String("setOsdLock"))
            results.append(yes(model.setOsdLock(x != 0)));
        else
            QFAIL(qPrintable(op));
    }
    // The local string of the same name hides the helper function, hence the leading colons.
    QCOMPARE(::wire(channel->trace()), wire);
    QCOMPARE(results.join(QStringLiteral("; ")), result);
}

void TestMonitorModel::unsupported_data()
{
    QTest::addColumn<QString>("connector");
    QTest::newRow("no schema for the model") << QStringLiteral("DP-4");
    QTest::newRow("no DDC/CI") << QStringLiteral("HDMI-A-1");
    QTest::newRow("null info") << QString();
}

// A model without a usable monitor must refuse every call, leave the caller's variables alone and
// put nothing on the bus.
void TestMonitorModel::unsupported()
{
    QFETCH(QString, connector);
    const MonitorInfoPtr info = connector.isEmpty() ? MonitorInfoPtr() : monitor(connector);
    QVERIFY(connector.isEmpty() || info);
    const QSharedPointer<VcpChannel> channel = m_backend->channel(QStringLiteral("DP-4"));
    channel->setTraceEnabled(true);
    // Taken before the model is created, so a read or write made by its constructor would also
    // show in the comparison at the end.
    const VcpChannel::Counters before = channel->counters();

    MonitorModel model(nullptr, info);
    QVERIFY(!model.isModelSupported());
    int v = -1;
    int m = -1;
    bool b = false;
    QVERIFY(!model.getVCP(0x10, v));
    QVERIFY(!model.getVCP(0x10, v, m));
    QVERIFY(!model.setVCP(0x10, 5));
    QVERIFY(!model.getBrightness(v));
    QVERIFY(!model.setBrightness(5));
    QVERIFY(!model.getVolume(v, m));
    QVERIFY(!model.setVolume(5));
    QVERIFY(!model.getMute(b));
    QVERIFY(!model.setMute(true));
    QVERIFY(!model.getColorMode(v, m));
    QVERIFY(!model.setColorMode(1, 0));
    QVERIFY(!model.getFirmwareVersion(v, m));
    QVERIFY(!model.getOsdLock(b));
    QVERIFY(!model.setOsdLock(true));
    QVERIFY(!model.getErpLot5Lock(b));
    QVERIFY(!model.setErpLot5Lock(true));
    QVERIFY(!model.getCelLock(b));
    QVERIFY(!model.setCelLock(true));
    // setHDR() and updateHDR() return nothing to check, so the absence of a signal and the
    // unchanged state stand for their refusal.
    QSignalSpy hdrSpy(&model, &MonitorModel::isHDRChanged);
    model.setHDR(true);
    model.updateHDR();
    QCOMPARE(hdrSpy.count(), 0);
    QVERIFY(!model.isHDR());
    // All calls above shared these variables, so one check at the end shows that none of them
    // wrote a result.
    QCOMPARE(v, -1);
    QCOMPARE(m, -1);
    QVERIFY(!b);
    QCOMPARE(model.getRefreshRate(), 0.0);

    QVERIFY(channel->trace().isEmpty());
    QCOMPARE(channel->counters().reads, before.reads);
    QCOMPARE(channel->counters().writes, before.writes);
}

void TestMonitorModel::hdr()
{
    MonitorModel capable(nullptr, monitor(QStringLiteral("DP-1")));
    QVERIFY(capable.isHDREnable());
    QVERIFY(!capable.isHDR());
    QThread *emittedOn = nullptr;
    int changes = 0;
    // A direct connection runs the lambda in the thread that emits. The default type would queue
    // it for the model's own thread, and without an event loop running here the count would stay
    // 0.
    connect(
        &capable, &MonitorModel::isHDRChanged, &capable,
        [&] {
            emittedOn = QThread::currentThread();
            ++changes;
        },
        Qt::DirectConnection);
    // setHDR() is called from a worker thread, and the signal must come from that same thread.
    // Waiting for the thread to end makes the two plain variables ready to read.
    std::unique_ptr<QThread> queue(QThread::create([&] { capable.setHDR(true); }));
    queue->start();
    QVERIFY(queue->wait(10000));
    QCOMPARE(changes, 1);
    QCOMPARE(emittedOn, queue.get());
    QVERIFY(capable.isHDR());
    QCOMPARE(capable.property("isHDR").toBool(), true);
    // Setting the state it already has must not emit again, so the count stays at 1.
    capable.setHDR(true);
    QCOMPARE(changes, 1);

    // The monitor's own buttons, seen on the next update.
    m_backend->monitor(QStringLiteral("DP-1"))->setState(VcpDevice::State::Hdr, 0);
    capable.updateHDR();
    QCOMPARE(changes, 2);
    QVERIFY(!capable.isHDR());

    MonitorModel incapable(nullptr, monitor(QStringLiteral("DP-2")));
    QVERIFY(incapable.isModelSupported());
    QVERIFY(!incapable.isHDREnable());
    QSignalSpy spy(&incapable, &MonitorModel::isHDRChanged);
    // Goes through the property instead of the setter, as a user interface binding would; a model
    // that cannot do HDR must ignore it without a signal.
    incapable.setProperty("isHDR", true);
    QVERIFY(!incapable.isHDR());
    QCOMPARE(spy.count(), 0);
    // Read from the channel, past the model, to show that the device itself was left alone and not
    // only the model's flag.
    int state = -1;
    QVERIFY(
        m_backend->channel(QStringLiteral("DP-2"))->readState(this, VcpDevice::State::Hdr, &state));
    QCOMPARE(state, 0);
}

void TestMonitorModel::interruptPerModel()
{
    // Both models get the same info and so share one channel; an interrupt must stop only the
    // model that asked for it.
    const MonitorInfoPtr info = monitor(QStringLiteral("DP-1"));
    MonitorModel leaving(nullptr, info);
    MonitorModel staying(nullptr, info);
    leaving.setInterrupt(true);
    int value = 0;
    QVERIFY(!leaving.getBrightness(value));
    QVERIFY(!leaving.setBrightness(10));
    // Lock calls do not use the bus, yet an interrupted model refuses them as well.
    bool locked = false;
    QVERIFY(!leaving.getOsdLock(locked));
    QVERIFY(staying.getBrightness(value));
    QCOMPARE(value, 70);
    leaving.setInterrupt(false);
    QVERIFY(leaving.setBrightness(10));
    // The two models see the same device: 10 percent written by one is read back by the other.
    QVERIFY(staying.getBrightness(value));
    QCOMPARE(value, 10);

    // A model destroyed while interrupted leaves nothing behind on the shared channel, so a new
    // model that happens to get its address is not born interrupted.
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(info.data());
    auto gone = std::make_unique<MonitorModel>(nullptr, info);
    // Kept only as a key for the question below; after reset() it must not be used to reach the
    // model.
    const void *address = gone.get();
    gone->setInterrupt(true);
    QVERIFY(channel->isInterrupted(address));
    gone.reset();
    QVERIFY(!channel->isInterrupted(address));
}

void TestMonitorModel::readInterrupt_data()
{
    QTest::addColumn<bool>("forAll");
    QTest::newRow("this model's reads") << false;
    QTest::newRow("every model's reads, as at the program's end") << true;
}

// Reads interrupted, writes not: a write, with the reads it needs, still goes on the bus.
void TestMonitorModel::readInterrupt()
{
    QFETCH(bool, forAll);
    const MonitorInfoPtr info = monitor(QStringLiteral("DP-1"));
    MonitorModel model(nullptr, info);
    MonitorModel other(nullptr, info);
    if (forAll)
        MonitorModel::setReadInterruptForAll(true);
    else
        model.setReadInterrupt(true);
    // The switch for all models outlives this test, and a failing check returns early. The guard
    // makes sure that later tests can read again.
    const auto lift = qScopeGuard([&] {
        MonitorModel::setReadInterruptForAll(false);
        model.setReadInterrupt(false);
    });
    int value = 0;
    bool locked = false;
    // Reads are refused for the lock too, though it has no code on the bus.
    QVERIFY(!model.getBrightness(value));
    QVERIFY(!model.getOsdLock(locked));
    // This write needs no read first, so it passes without a WriteScope.
    QVERIFY(model.setVCP(0x12, 40));
    QVERIFY(model.setOsdLock(true));
    // Another model on the same channel can still read, unless the interrupt was set for all.
    QCOMPARE(other.getVCP(0x12, value), !forAll);
    {
        // The first brightness write reads the monitor's maximum.
        const MonitorModel::WriteScope writing;
        QVERIFY(model.setBrightness(10));
        QVERIFY(model.getVCP(0x12, value));
        QCOMPARE(value, 40);
    }
    // The scope has ended, so reads are refused again.
    QVERIFY(!model.getVCP(0x12, value));
    // Everything stops for the model that is interrupted whole.
    model.setInterrupt(true);
    {
        // A WriteScope lifts only read interrupts; it does not help a model stopped with
        // setInterrupt().
        const MonitorModel::WriteScope writing;
        QVERIFY(!model.setVCP(0x12, 41));
    }
    model.setInterrupt(false);
    // Both switches are cleared here because the reads below need them off; the guard repeats it,
    // which does no harm.
    MonitorModel::setReadInterruptForAll(false);
    model.setReadInterrupt(false);
    QVERIFY(model.getBrightness(value));
    QCOMPARE(value, 10);
}

// A model built while the end begins reads the monitor in its constructor, which holds the bus
// at the slowest pace for 45 s: the end cuts that read too, and the model is not supported.
void TestMonitorModel::constructorReadCutByTheEnd()
{
    const MonitorInfoPtr info = monitor(QStringLiteral("DP-1"));
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(info.data());
    // At this pace the constructor's read is sure to be still running when the interrupt arrives;
    // at the usual scale of 0 it would be over at once.
    channel->setTimeScale(VcpChannel::MaxTimeScale);
    const auto restore = qScopeGuard([&] {
        MonitorModel::setReadInterruptForAll(false);
        channel->setTimeScale(0);
    });
    // The channel may have been read before, so the test waits for the count to rise and not for a
    // fixed number.
    const qint64 readsBefore = channel->counters().reads;
    // Starts as true, so a false at the end can only come from the finished model. Both flags are
    // atomic because the builder thread writes them.
    std::atomic_bool supported{true};
    std::atomic_bool built{false};
    std::thread builder([&] {
        MonitorModel model(nullptr, info);
        supported = model.isModelSupported();
        built = true;
    });
    // The read is on the bus.
    QTRY_VERIFY(channel->counters().reads > readsBefore);
    // The count has risen but the model is not finished, so the read is under way and not
    // completed.
    QVERIFY(!built.load());
    MonitorModel::setReadInterruptForAll(true);
    // The join returns long before the 45 s only if the interrupt ends the read in progress, not
    // just the ones after it.
    builder.join();
    QVERIFY(!supported.load());
    // One cut read is enough for the constructor to give up; it does not go on to try another.
    QCOMPARE(channel->counters().interrupted, qint64(1));
}

void TestMonitorModel::screenAssociation()
{
    // The display of data/screens.json: "DP-1" and "Panel-9".
    QCOMPARE(QGuiApplication::screens().size(), 2);

    // Without a name in the sim file the screen is found by the connector, here "DP-1" on both
    // sides.
    MonitorModel byConnector(nullptr, monitor(QStringLiteral("DP-1")));
    QVERIFY(byConnector.screen());
    QCOMPARE(byConnector.screen()->name(), QStringLiteral("DP-1"));
    QCOMPARE(byConnector.getRefreshRate(), byConnector.screen()->refreshRate());
    QVERIFY(byConnector.getRefreshRate() > 0);
    QSignalSpy spy(&byConnector, &MonitorModel::screenChanged);
    // The same screen is found again, and no change means no signal.
    byConnector.updateScreen();
    QCOMPARE(spy.count(), 0);

    // The sim file names the screen.
    MonitorModel named(nullptr, monitor(QStringLiteral("DP-2")));
    QVERIFY(named.screen());
    QCOMPARE(named.screen()->name(), QStringLiteral("Panel-9"));
    QCOMPARE(named.property("screen").value<QScreen *>(), named.screen());

    // No screen of that name on this display.
    MonitorModel none(nullptr, monitor(QStringLiteral("DP-3")));
    QCOMPARE(none.screen(), nullptr);
    QCOMPARE(none.getRefreshRate(), 0.0);
}

// Written out instead of using a QTest main macro, because the platform must be chosen before
// QGuiApplication is constructed: the platform plugin is loaded there and the variable is not read
// again later.
int main(int argc, char *argv[])
{
    // Two named screens: the offscreen platform takes them from a file.
    qputenv(
        "QT_QPA_PLATFORM", "offscreen:configfile=" + qgetenv("LV_TEST_DATA_DIR") + "/screens.json");
    QGuiApplication app(argc, argv);
    TestMonitorModel test;
    // The exit status is the number of failed checks as counted by QTest, so 0 means that the run
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monitormodel.moc"

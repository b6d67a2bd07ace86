#include "kxtesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvquickwindow.h"
#include "lvsynctasks.h"
#include "monitorbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QMetaProperty>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

// The picture module inside the series' monitor model, on simulated monitors: what reaches the
// wire, what is stored, what is announced.
class TestLvBrightness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void setters_data();
    void setters();
    void valueTables();
    void quickWrites();
    void failedWriteSnapsBack();
    void brightness_data();
    void brightness();
    void steps_data();
    void steps();
    void syncPicksUpButtons();
    void userPresetReadsGains();
    void applyWritesOnlyKnownGains_data();
    void applyWritesOnlyKnownGains();
    void dimmingMaps_data();
    void dimmingMaps();
    void dimmingWrites_data();
    void dimmingWrites();
    void dimmingKeepsEveryValue();
    void dimmingState();
    void migrationAndApply();
    void applyFollowsHardwareSwitch_data();
    void applyFollowsHardwareSwitch();
    void writeAbortsBatch();
    void colorModeChangeRereads();
    void unsupportedMonitor_data();
    void unsupportedMonitor();

private:
    // Builds the model of `model` and waits for its initial sync, with no periodic sync; dimming
    // is switched off unless asked for; the trace starts empty.
    bool open(const QString &model, bool dimming = false);
    // As open, the monitor's colour temperature preset (VCP 0x14) first set to `raw` as its own
    // menu would, whatever an earlier test left there; the settings start empty.
    bool openWithPreset(const QString &model, int raw);
    // The writes on the trace since the last call, as "w12=40".
    QStringList writes();
    // Holds the monitor's queue (or `dispatch`) until released, so that requests pile up first.
    // False when the hold did not start running.
    bool holdQueue(const QSharedPointer<XDispatch> &dispatch = {});
    void releaseQueue();

    LvPackage *m_package = nullptr;
    std::unique_ptr<LvMonitorModel> m_monitor;
    LvBrightness *m_brightness = nullptr;
    QSharedPointer<VcpChannel> m_channel;
    QSemaphore m_gate;
    QSemaphore m_holding;
};

void TestLvBrightness::initTestCase()
{
    useSimulatedMonitors(KX_SIM_FILE);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvbrightness"));
    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
}

void TestLvBrightness::init()
{
    QSettings settings;
    settings.clear();
}

void TestLvBrightness::cleanup()
{
    m_brightness = nullptr;
    m_monitor.reset();
    m_channel.reset();
}

bool TestLvBrightness::open(const QString &model, bool dimming)
{
    const MonitorInfoPtr info = simulatedMonitor(model);
    if (!info)
        return false;
    m_channel = info->handle()->channel;
    // The model's own waits take no time while it is made: the panel name is read in 50 ms steps.
    LvMonitorModel::setDelayScale(0);
    m_monitor.reset(m_package->modelConstructor()(nullptr, info));
    LvMonitorModel::setDelayScale(1);
    m_brightness = m_monitor->property("brightness").value<LvBrightness *>();
    if (!m_brightness || !m_channel)
        return false;
    if (!QTest::qWaitFor([this] {
            return m_monitor->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted;
        })) {
        return false;
    }
    // The periodic sync, armed without its wait, is stopped with the walk it started: walks
    // would add their reads to the traces.
    do {
        m_monitor->dispatch()->remove(m_monitor.get(), QStringLiteral("syncMonitorPeriodically"));
        m_monitor->dispatch()->sync(nullptr, {});
    } while (m_monitor->dispatch()->has(m_monitor.get(), QString()));
    m_brightness->softwareDimming()->setState(dimming);
    m_monitor->dispatch()->sync(nullptr, {});
    QCoreApplication::processEvents();
    m_channel->setTraceEnabled(true);
    m_channel->clearTrace();
    return true;
}

bool TestLvBrightness::openWithPreset(const QString &model, int raw)
{
    if (!open(model))
        return false;
    bool set = false;
    m_monitor->dispatch()->sync(nullptr, [&] { set = m_monitor->setVCP(0x14, raw); });
    // Nothing of that first model stays: neither it nor what its sync stored.
    cleanup();
    init();
    return set && open(model);
}

QStringList TestLvBrightness::writes()
{
    QStringList out;
    const QList<VcpChannel::TraceEntry> trace = m_channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        if (e.write)
            out.append(QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value));
    }
    m_channel->clearTrace();
    return out;
}

bool TestLvBrightness::holdQueue(const QSharedPointer<XDispatch> &dispatch)
{
    // The hold must be running before anything else is posted: a front task posted while it
    // still waits in the queue would run before it.
    (dispatch ? dispatch : m_monitor->dispatch())->postAtFront(nullptr, QString(), [this] {
        m_holding.release();
        m_gate.acquire();
    });
    return m_holding.tryAcquire(1, 10000);
}

void TestLvBrightness::releaseQueue()
{
    m_gate.release();
    m_monitor->dispatch()->sync(nullptr, {});
}

void TestLvBrightness::setters_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("contrast") << QStringLiteral("displayContrast") << QVariant(40)
                              << QStringLiteral("w12=40")
                              << QStringLiteral("[LvBrightness] set contrast: 40") << QVariant(40);
    QTest::newRow("sharpness") << QStringLiteral("displaySharpness") << QVariant(7)
                               << QStringLiteral("w87=7")
                               << QStringLiteral("[LvBrightness] set sharpness: 7") << QVariant(7);
    QTest::newRow("global hue") << QStringLiteral("displayHue") << QVariant(30)
                                << QStringLiteral("w90=30")
                                << QStringLiteral("[LvBrightness] set hue: 30") << QVariant(30);
    QTest::newRow("hue of magenta")
        << QStringLiteral("displayHueM") << QVariant(31) << QStringLiteral("wa0=31")
        << QStringLiteral("[LvBrightness] set hue M: 31") << QVariant(31);
    QTest::newRow("saturation of red")
        << QStringLiteral("displaySaturationR") << QVariant(32) << QStringLiteral("w59=32")
        << QStringLiteral("[LvBrightness] set saturation R: 32") << QVariant(32);
    QTest::newRow("global saturation")
        << QStringLiteral("displaySaturation") << QVariant(33) << QStringLiteral("w8a=33")
        << QStringLiteral("[LvBrightness] set saturation: 33") << QVariant(33);
    QTest::newRow("gamma sRGB") << QStringLiteral("displayGamma")
                                << QVariant::fromValue(LvVCPNode::Gamma_sRGB)
                                << QStringLiteral("w72=119")
                                << QStringLiteral("[LvBrightness] set gamma: LvVCPNode::Gamma_sRGB")
                                << QVariant(int(LvVCPNode::Gamma_sRGB));
    QTest::newRow("user colour temperature: no gains written")
        << QStringLiteral("displayColorTemperature")
        << QVariant::fromValue(LvVCPNode::ColorTemperature_UserDefine) << QStringLiteral("w14=11")
        << QStringLiteral(
               "[LvBrightness] set color temperature: LvVCPNode::ColorTemperature_UserDefine")
        << QVariant(int(LvVCPNode::ColorTemperature_UserDefine));
    QTest::newRow("green gain") << QStringLiteral("displayColorTemperatureG") << QVariant(44)
                                << QStringLiteral("w18=44")
                                << QStringLiteral("[LvBrightness] set color temperature G: 44")
                                << QVariant(44);
    QTest::newRow("gamut DCI-P3") << QStringLiteral("displayGamut")
                                  << QVariant::fromValue(LvVCPNode::Gamut_DCIP3)
                                  << QStringLiteral("w5f=3")
                                  << QStringLiteral(
                                         "[LvBrightness] set gamut: LvVCPNode::Gamut_DCIP3")
                                  << QVariant(int(LvVCPNode::Gamut_DCIP3));
    QTest::newRow("uniformity") << QStringLiteral("displayUniformity") << QVariant(true)
                                << QStringLiteral("wfa=1")
                                << QStringLiteral("[LvBrightness] set uniformity: true")
                                << QVariant(true);
}

void TestLvBrightness::setters()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QString, wire);
    QFETCH(QString, log);
    QFETCH(QVariant, stored);
    QVERIFY(open(QStringLiteral("KX53N")));

    const QMetaObject *meta = m_brightness->metaObject();
    const QMetaProperty meta_property
        = meta->property(meta->indexOfProperty(property.toLatin1().constData()));
    QVERIFY(meta_property.isValid());
    QSignalSpy changed(m_brightness, meta_property.notifySignal());
    QTest::ignoreMessage(QtInfoMsg, log.toUtf8().constData());
    QVERIFY(m_brightness->setProperty(property.toLatin1().constData(), value));
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(writes(), QStringList{wire});
    QCOMPARE(m_brightness->property(property.toLatin1().constData()), value);
    QCOMPARE(
        m_monitor->monitorSetting(QStringLiteral("Brightness/Coding - Light Theme/") + property),
        stored);

    // The same value again: nothing is queued, nothing announced.
    QVERIFY(m_brightness->setProperty(property.toLatin1().constData(), value));
    m_monitor->dispatch()->sync(nullptr, {});
    QCOMPARE(writes(), QStringList());
    QCOMPARE(changed.count(), 1);
}

void TestLvBrightness::valueTables()
{
    QVERIFY(open(QStringLiteral("KX53N")));
    // On the monitor's queue, as the module's own reads run.
    LvVCPNode::Gamma gamma22 = LvVCPNode::Gamma_26;
    LvVCPNode::Gamma gammaUnknown = LvVCPNode::Gamma_26;
    bool read22 = false;
    bool readUnknown = false;
    bool readGainY = true;
    int gain = -7;
    QList<VcpChannel::TraceEntry> gainTrace;
    bool readBacklight = false;
    bool backlight = true;
    m_monitor->dispatch()->sync(nullptr, [&] {
        m_monitor->setVCP(0x72, 0x78);
        read22 = m_brightness->getGamma(gamma22);
        m_monitor->setVCP(0x72, 0x33);
        readUnknown = m_brightness->getGamma(gammaUnknown);
        m_channel->clearTrace();
        readGainY = m_brightness->getColorTemperatureCustom(LvBrightness::SixAxisY, gain);
        gainTrace = m_channel->trace();
        m_monitor->setVCP(0x13, 2);
        readBacklight = m_brightness->getBacklightControl(backlight);
    });
    QVERIFY(read22);
    QCOMPARE(gamma22, LvVCPNode::Gamma_22);
    // No entry for the value read: the enumerator 0.
    QVERIFY(readUnknown);
    QCOMPARE(gammaUnknown, LvVCPNode::Gamma_18);
    QVERIFY(!readGainY);
    QCOMPARE(gain, -7);
    QVERIFY(gainTrace.isEmpty());
    // Back-light control reading 2 is not "on".
    QVERIFY(readBacklight);
    QVERIFY(!backlight);
    QCOMPARE(LvBrightness::stringToGamma(QStringLiteral("2.2")), LvVCPNode::Gamma_22);
    QCOMPARE(LvBrightness::stringToGamma(QStringLiteral("2.3")), LvVCPNode::Gamma_sRGB);
    QCOMPARE(LvBrightness::stringToGamut(QStringLiteral("DCI P3")), LvVCPNode::Gamut_DCIP3);
    QCOMPARE(LvBrightness::stringToGamut(QStringLiteral("dci p3")), LvVCPNode::Gamut_sRGB);
    // The model's schema: gamma 1.8 to 2.6 on, sRGB off; brightness sync on; no six axes.
    QList<LvVCPNode::Gamma> gammas = m_brightness->supportedGamma();
    std::sort(gammas.begin(), gammas.end());
    QCOMPARE(gammas,
        (QList<LvVCPNode::Gamma>{LvVCPNode::Gamma_18, LvVCPNode::Gamma_20, LvVCPNode::Gamma_22,
            LvVCPNode::Gamma_24, LvVCPNode::Gamma_26}));
    QVERIFY(m_brightness->supportedGamut().isEmpty());
    QVERIFY(m_brightness->brightnessSyncEnable());
    QVERIFY(!m_brightness->sixAxisEnable());
}

void TestLvBrightness::quickWrites()
{
    QVERIFY(open(QStringLiteral("KX57PW")));
    QSignalSpy sharpness(m_brightness, &LvBrightness::displaySharpnessChanged);
    QSignalSpy contrast(m_brightness, &LvBrightness::displayContrastChanged);
    const int before = m_brightness->displayContrast();

    QVERIFY(holdQueue());
    m_brightness->setDisplaySharpness(5);
    m_brightness->setDisplaySharpness(7);
    // A->B->A before the queue ran ends at A.
    m_brightness->setDisplayContrast(before + 10);
    m_brightness->setDisplayContrast(before);
    releaseQueue();

    QCOMPARE(sharpness.count(), 1);
    QCOMPARE(m_brightness->displaySharpness(), 7);
    QCOMPARE(m_brightness->displayContrast(), before);
    QCOMPARE(
        writes(), (QStringList{QStringLiteral("w87=7"), QStringLiteral("w12=%1").arg(before)}));
}

void TestLvBrightness::failedWriteSnapsBack()
{
    // This monitor refuses contrast writes.
    QVERIFY(open(QStringLiteral("KX62PS")));
    const int before = m_brightness->displayContrast();
    QSignalSpy contrast(m_brightness, &LvBrightness::displayContrastChanged);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("setDisplayContrast failed")));
    m_brightness->setDisplayContrast(before + 5);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(contrast.count(), 1);
    // The view is told, and finds the monitor's value; nothing was stored.
    QCOMPARE(m_brightness->displayContrast(), before);
    QCOMPARE(m_monitor->monitorSetting(
                 QStringLiteral("Brightness/Coding - Light Theme/displayContrast"), -1),
        QVariant(before));
    // Asking again is not taken for "unchanged".
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("setDisplayContrast failed")));
    m_brightness->setDisplayContrast(before + 5);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(contrast.count(), 2);
}

void TestLvBrightness::brightness_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<QStringList>("wire");
    QTest::newRow("150 is 100") << 150 << 100 << true << QStringList{QStringLiteral("w10=100")};
    QTest::newRow("-5 is 0") << -5 << 0 << true << QStringList{QStringLiteral("w10=0")};
    QTest::newRow("hardware writes off: kept, no transfer") << 33 << 33 << false << QStringList{};
}

void TestLvBrightness::brightness()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QFETCH(bool, hardware);
    QFETCH(QStringList, wire);
    QVERIFY(open(QStringLiteral("KX53N")));
    m_brightness->setHardwareBrightnessEnable(hardware);
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    m_brightness->setProperty("displayBrightness", value);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    QCOMPARE(m_brightness->displayBrightness(), expected);
    QCOMPARE(writes(), wire);
    QCOMPARE(m_monitor->monitorSetting(
                 QStringLiteral("Brightness/Coding - Light Theme/displayBrightness")),
        QVariant(expected));
}

void TestLvBrightness::steps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    QTest::newRow("50 up by 6.25") << 50 << 6.25 << true << 56;
    QTest::newRow("56 up by 6.25: the second candidate") << 56 << 6.25 << true << 63;
    QTest::newRow("56 down by 6.25") << 56 << 6.25 << false << 50;
    QTest::newRow("50 down by 6.25") << 50 << 6.25 << false << 44;
    QTest::newRow("100 up by 10: stays") << 100 << 10.0 << true << 100;
    QTest::newRow("0 down by 10: stays") << 0 << 10.0 << false << 0;
}

void TestLvBrightness::steps()
{
    QFETCH(int, start);
    QFETCH(double, step);
    QFETCH(bool, up);
    QFETCH(int, expected);
    QVERIFY(open(QStringLiteral("KX53N")));
    QCOMPARE(m_brightness->getStep(QStringLiteral("Ctrl+F5")), 6.25);
    m_brightness->setDisplayBrightness(start, true, false, false);
    QCOMPARE(m_brightness->displayBrightness(), start);
    writes();
    if (up)
        m_brightness->increaseBrightness(step);
    else
        m_brightness->decreaseBrightness(step);
    m_monitor->dispatch()->sync(nullptr, {});
    QCOMPARE(m_brightness->displayBrightness(), expected);
    QCOMPARE(writes(),
        expected == start ? QStringList() : QStringList{QStringLiteral("w10=%1").arg(expected)});
}

void TestLvBrightness::syncPicksUpButtons()
{
    QVERIFY(open(QStringLiteral("KX53N")));
    QSignalSpy contrast(m_brightness, &LvBrightness::displayContrastChanged);
    QSignalSpy brightness(m_brightness, &LvBrightness::displayBrightnessChanged);
    // The monitor's own buttons change contrast and brightness.
    const int contrastOnMonitor = m_brightness->displayContrast() + 3;
    const int brightnessOnMonitor = m_brightness->displayBrightness() + 4;
    bool changedOnMonitor = false;
    m_monitor->dispatch()->sync(nullptr, [&] {
        // The user preset: its three gains are read too.
        changedOnMonitor = m_monitor->setVCP(0x12, contrastOnMonitor)
            && m_monitor->setBrightness(brightnessOnMonitor) && m_monitor->setVCP(0x14, 0x0B);
    });
    QVERIFY(changedOnMonitor);
    m_channel->clearTrace();
    // The batch is made and run on the monitor's queue, as the periodic walk does.
    bool made = false;
    m_monitor->dispatch()->sync(nullptr, [&] {
        std::unique_ptr<LvSyncTasks> batch(m_brightness->syncPeriodically());
        made = batch != nullptr;
        if (batch)
            batch->start();
    });
    QVERIFY(made);
    QCOMPARE(m_brightness->displayContrast(), contrastOnMonitor);
    QCOMPARE(m_brightness->displayBrightness(), brightnessOnMonitor);
    QCOMPARE(contrast.count(), 1);
    QCOMPARE(brightness.count(), 1);
    QCOMPARE(brightness.first().first().toBool(), false);
    QCOMPARE(m_monitor->monitorSetting(
                 QStringLiteral("Brightness/Coding - Light Theme/displayContrast")),
        QVariant(contrastOnMonitor));
    // What the colour mode switches on is read, nothing else, nothing written.
    QStringList reads;
    const QList<VcpChannel::TraceEntry> trace = m_channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        QVERIFY(!e.write);
        reads.append(QString::number(e.code, 16));
    }
    QCOMPARE(reads.join(u' '), QStringLiteral("10 12 87 14 16 18 1a 8a"));
    QCOMPARE(m_brightness->displayColorTemperature(), LvVCPNode::ColorTemperature_UserDefine);
}

void TestLvBrightness::userPresetReadsGains()
{
    QVERIFY(openWithPreset(QStringLiteral("KX53N"), 0x05));
    QCOMPARE(m_brightness->displayColorTemperature(), LvVCPNode::ColorTemperature_6500);
    // Gains the module has not seen: set on the monitor while another preset is on.
    bool held = false;
    m_monitor->dispatch()->sync(nullptr, [&] {
        held = m_monitor->setVCP(0x16, 61) && m_monitor->setVCP(0x18, 62)
            && m_monitor->setVCP(0x1A, 63);
    });
    QVERIFY(held);
    writes();
    // The order in which a view hears of it, on the monitor's queue; the handlers go with
    // `context`, before `heard` does.
    QStringList heard;
    QObject context;
    const auto hear
        = [&heard, &context, this](void (LvBrightness::*signal)(), const QString &name) {
              connect(
                  m_brightness, signal, &context, [&heard, name] { heard.append(name); },
                  Qt::DirectConnection);
          };
    hear(&LvBrightness::displayColorTemperatureRChanged, QStringLiteral("R"));
    hear(&LvBrightness::displayColorTemperatureGChanged, QStringLiteral("G"));
    hear(&LvBrightness::displayColorTemperatureBChanged, QStringLiteral("B"));
    hear(&LvBrightness::displayColorTemperatureChanged, QStringLiteral("preset"));

    m_brightness->setDisplayColorTemperature(LvVCPNode::ColorTemperature_UserDefine);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    // The gains are there when the sliders appear, and nothing but the preset was written.
    QCOMPARE(heard.join(u' '), QStringLiteral("R G B preset"));
    QCOMPARE(m_brightness->displayColorTemperatureR(), 61);
    QCOMPARE(m_brightness->displayColorTemperatureG(), 62);
    QCOMPARE(m_brightness->displayColorTemperatureB(), 63);
    QCOMPARE(writes(), QStringList{QStringLiteral("w14=11")});
    QCOMPARE(m_monitor->monitorSetting(
                 QStringLiteral("Brightness/Coding - Light Theme/displayColorTemperatureB")),
        QVariant(63));
}

void TestLvBrightness::applyWritesOnlyKnownGains_data()
{
    QTest::addColumn<QVariantList>("stored"); // red, green, blue; invalid: nothing stored
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("gains");
    QTest::newRow("none stored: all three read, none written") << QVariantList{QVariant(),
        QVariant(), QVariant()} << QStringLiteral("w14=11") << QList<int>{57, 58, 59};
    QTest::newRow("red stored: red written, green and blue read") << QVariantList{30, QVariant(),
        QVariant()} << QStringLiteral("w14=11 w16=30") << QList<int>{30, 58, 59};
}

// Stored values put back (a settings import, a re-apply): a gain never read is not written.
void TestLvBrightness::applyWritesOnlyKnownGains()
{
    QFETCH(QVariantList, stored);
    QFETCH(QString, wire);
    QFETCH(QList<int>, gains);
    QVERIFY(openWithPreset(QStringLiteral("KX53N"), 0x05));
    QCOMPARE(m_brightness->displayColorTemperature(), LvVCPNode::ColorTemperature_6500);
    bool held = false;
    m_monitor->dispatch()->sync(nullptr, [&] {
        held = m_monitor->setVCP(0x16, 57) && m_monitor->setVCP(0x18, 58)
            && m_monitor->setVCP(0x1A, 59);
    });
    QVERIFY(held);
    const QString mode = QStringLiteral("Coding - Light Theme/");
    m_brightness->setModuleSetting(mode + QLatin1String("displayColorTemperature"),
        int(LvVCPNode::ColorTemperature_UserDefine));
    const char *const keys[3]
        = {"displayColorTemperatureR", "displayColorTemperatureG", "displayColorTemperatureB"};
    for (int index = 0; index < 3; ++index) {
        if (stored.at(index).isValid())
            m_brightness->setModuleSetting(mode + QLatin1String(keys[index]), stored.at(index));
    }
    m_brightness->loadSettings();
    writes();
    m_monitor->dispatch()->sync(nullptr, [this] { m_brightness->applyValues(); });
    const QStringList colour
        = writes().filter(QRegularExpression(QStringLiteral("^w(14|16|18|1a)=")));
    QCOMPARE(colour.join(u' '), wire);
    QCOMPARE(
        (QList<int>{m_brightness->displayColorTemperatureR(),
            m_brightness->displayColorTemperatureG(), m_brightness->displayColorTemperatureB()}),
        gains);
    int onMonitor = -1;
    m_monitor->dispatch()->sync(nullptr,
        [&] { m_brightness->getColorTemperatureCustom(LvBrightness::SixAxisG, onMonitor); });
    QCOMPARE(onMonitor, 58);
}

void TestLvBrightness::dimmingMaps_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("hardware");
    QTest::newRow("-5") << -5 << 0.85 << 0;
    QTest::newRow("0") << 0 << 0.85 << 0;
    QTest::newRow("20") << 20 << 0.35 << 0;
    QTest::newRow("30") << 30 << 0.0 << 0;
    QTest::newRow("31") << 31 << 0.0 << 1;
    QTest::newRow("65") << 65 << 0.0 << 50;
    QTest::newRow("80") << 80 << 0.0 << 71;
    QTest::newRow("150") << 150 << 0.0 << 100;
}

void TestLvBrightness::dimmingMaps()
{
    QFETCH(int, display);
    QFETCH(double, opacity);
    QFETCH(int, hardware);
    QCOMPARE(LvSoftwareDimming::mapToMaskOpacity(display), opacity);
    QCOMPARE(int(LvSoftwareDimming::mapToHardwareBrightness(display)), hardware);

    // The reverse map.
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.3, 50}), 65);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.0, 2}), 31);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.0, 120}), 100);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.0, 0}), 30);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.1, 0}), 27);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.82, 0}), 5);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.85, 0}), 5);
    // 0.85 as a colour's alpha gives it back: still the row of 0.85.
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.8500038, 0}), 5);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.9, 0}), -1);
    QCOMPARE(LvSoftwareDimming::mapToDisplayBrightness({0.0, -1}), -1);
}

void TestLvBrightness::dimmingWrites_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("maskShown");
    QTest::newRow("20: hardware 0 and a mask") << 20 << QStringLiteral("w10=0") << 0.35 << true;
    QTest::newRow("65: hardware 50, no mask") << 65 << QStringLiteral("w10=50") << 0.0 << false;
}

void TestLvBrightness::dimmingWrites()
{
    QFETCH(int, display);
    QFETCH(QString, wire);
    QFETCH(double, opacity);
    QFETCH(bool, maskShown);
    QVERIFY(open(QStringLiteral("KX53N"), true));
    LvSoftwareDimming *dimming = m_brightness->softwareDimming();
    QVERIFY(dimming->active());
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    m_brightness->setProperty("displayBrightness", display);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(writes(), QStringList{wire});
    QCOMPARE(m_brightness->displayBrightness(), display);
    // The mask follows on the main thread.
    QTRY_COMPARE(dimming->maskWindow()->isVisible(), maskShown);
    QVERIFY(qAbs(dimming->maskWindow()->color().alphaF() - opacity) < 1e-3);
    QCOMPARE(dimming->maskWindow()->color().red(), 0);
    // An overlay over the whole screen that takes no input and no focus, and that no window
    // manager frames.
    const Qt::WindowFlags flags = dimming->maskWindow()->flags();
    QCOMPARE(flags & Qt::WindowType_Mask, LvPlatform::windowFlags & Qt::WindowType_Mask);
    for (const Qt::WindowType flag :
        {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput,
            Qt::WindowDoesNotAcceptFocus, Qt::BypassWindowManagerHint}) {
        QVERIFY(flags.testFlag(flag));
    }
    QVERIFY(dimming->maskWindow()->screen());
    QCOMPARE(dimming->maskWindow()->geometry(), dimming->maskWindow()->screen()->geometry());
}

void TestLvBrightness::dimmingKeepsEveryValue()
{
    // Several display values share one hardware value and opacity; a sync must not move the
    // user's value to another of them, nor store one.
    QVERIFY(open(QStringLiteral("KX57PW"), true));
    QStringList moved;
    for (int display = 0; display <= 100; ++display) {
        m_brightness->setDisplayBrightness(display, true, false, false);
        for (int cycle = 0; cycle < 10; ++cycle) {
            m_monitor->dispatch()->sync(
                nullptr, [this] { m_brightness->syncHardwareBrightness(); });
            QCoreApplication::processEvents();
        }
        if (m_brightness->displayBrightness() != display)
            moved.append(
                QStringLiteral("%1->%2").arg(display).arg(m_brightness->displayBrightness()));
    }
    QCOMPARE(moved, QStringList());
}

void TestLvBrightness::dimmingState()
{
    QVERIFY(open(QStringLiteral("KX53N"), true));
    LvSoftwareDimming *dimming = m_brightness->softwareDimming();
    m_brightness->setDisplayBrightness(50, true, false, false);
    writes();
    QSignalSpy state(dimming, &LvSoftwareDimming::stateChanged);
    QSignalSpy active(dimming, &LvSoftwareDimming::activeChanged);
    QTest::ignoreMessage(QtInfoMsg, "[LvSoftwareDimming] set state: false");
    dimming->setState(false);
    QCOMPARE(state.count(), 1);
    QCOMPARE(active.count(), 1);
    QCOMPARE(
        m_monitor->monitorSetting(QStringLiteral("Brightness/softwareDimming")), QVariant(false));
    // The same brightness again, now without the split: 50 itself.
    QStringList written;
    QTRY_VERIFY((written += writes(), !written.isEmpty()));
    QCOMPARE(written, QStringList{QStringLiteral("w10=50")});
    // An equal state does nothing.
    dimming->setState(false);
    m_monitor->dispatch()->sync(nullptr, {});
    QCOMPARE(state.count(), 1);
    QCOMPARE(writes(), QStringList());
    // Not allowed at the moment: enabled changes, active does not while the state is off.
    dimming->setEnabled(false);
    QCOMPARE(active.count(), 1);
    QVERIFY(!dimming->active());
}

void TestLvBrightness::migrationAndApply()
{
    // Stored by an earlier version: the dimming switch in the monitor's own group.
    const MonitorInfoPtr info = simulatedMonitor(QStringLiteral("KX53N"));
    QVERIFY(info);
    const QString group = QStringLiteral("KX53N/") + info->serialNumber() + u'/';
    {
        QSettings settings;
        settings.setValue(group + QLatin1String("SoftwareDimming/state"), true);
        settings.setValue(
            group + QLatin1String("Brightness/Coding - Light Theme/displayBrightness"), 60);
        settings.setValue(
            group + QLatin1String("Brightness/Coding - Light Theme/displaySharpness"), 3);
        settings.setValue(group + QLatin1String("Brightness/syncBaseline"), 12);
    }
    QVERIFY(open(QStringLiteral("KX53N"), true));
    QVERIFY(!m_monitor->hasMonitorSetting(QStringLiteral("SoftwareDimming/state")));
    QCOMPARE(
        m_monitor->monitorSetting(QStringLiteral("Brightness/softwareDimming")), QVariant(true));
    QCOMPARE(m_brightness->syncBaseline(), 12);
    m_brightness->softwareDimming()->setState(false);

    // Every value the colour mode switches on goes back to the monitor, in order.
    m_brightness->setDisplayBrightness(60, true, false, false);
    m_brightness->setDisplayContrast(41);
    m_brightness->setDisplaySharpness(4);
    m_brightness->setDisplayColorTemperature(LvVCPNode::ColorTemperature_9300);
    m_brightness->setDisplaySaturation(45);
    m_monitor->dispatch()->sync(nullptr, {});
    QTRY_COMPARE(m_brightness->displaySaturation(), 45);
    writes();
    m_monitor->dispatch()->sync(nullptr, [this] { m_brightness->applyValues(); });
    QCOMPARE(writes().join(u' '), QStringLiteral("w10=60 w12=41 w87=4 w14=8 w8a=45"));
}

void TestLvBrightness::applyFollowsHardwareSwitch_data()
{
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<QStringList>("brightnessWire");
    QTest::newRow("hardware writes on") << true << QStringList{QStringLiteral("w10=60")};
    QTest::newRow("hardware writes off: no brightness transfer") << false << QStringList();
}

void TestLvBrightness::applyFollowsHardwareSwitch()
{
    // Applying the kept values writes the brightness the way a slider does.
    QFETCH(bool, hardware);
    QFETCH(QStringList, brightnessWire);
    QVERIFY(open(QStringLiteral("KX53N")));
    m_brightness->setDisplayBrightness(60, true, false, false);
    m_brightness->setDisplayContrast(41);
    m_monitor->dispatch()->sync(nullptr, {});
    QTRY_COMPARE(m_brightness->displayContrast(), 41);
    writes();
    m_brightness->setHardwareBrightnessEnable(hardware);
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    m_monitor->dispatch()->sync(nullptr, [this] { m_brightness->applyValues(); });
    const QStringList written = writes();
    QCOMPARE(written.filter(QStringLiteral("w10=")), brightnessWire);
    // The other values are written either way.
    QVERIFY(written.contains(QStringLiteral("w12=41")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_brightness->displayBrightness(), 60);
}

void TestLvBrightness::writeAbortsBatch()
{
    QVERIFY(open(QStringLiteral("KX53N")));
    // The monitor's brightness changed on its own; when the walk has read it, the user moves the
    // contrast: the rest of the batch is dropped.
    const int brightness = m_brightness->displayBrightness();
    const int contrast = m_brightness->displayContrast();
    m_monitor->dispatch()->sync(nullptr, [&] { m_monitor->setBrightness(brightness + 1); });
    m_channel->clearTrace();
    connect(
        m_brightness, &LvBrightness::displayBrightnessChanged, this,
        [&] { m_brightness->setDisplayContrast(contrast + 2); }, Qt::DirectConnection);
    m_brightness->setSyncEnableOverride(true);
    m_monitor->dispatch()->sync(nullptr, [this] {
        const int index = int(m_monitor->modules().indexOf(m_brightness));
        m_monitor->syncModule(index);
    });
    QTRY_COMPARE(m_brightness->displayContrast(), contrast + 2);
    QStringList wire;
    const QList<VcpChannel::TraceEntry> trace = m_channel->trace();
    for (const VcpChannel::TraceEntry &e : trace)
        wire.append(QStringLiteral("%1%2")
                        .arg(QChar(e.write ? u'w' : u'r'))
                        .arg(e.code, 2, 16, QLatin1Char('0')));
    QCOMPARE(wire.first(), QStringLiteral("r10"));
    QVERIFY2(!wire.contains(QStringLiteral("r87")), qPrintable(wire.join(u' ')));
    QVERIFY2(wire.contains(QStringLiteral("w12")), qPrintable(wire.join(u' ')));
}

void TestLvBrightness::colorModeChangeRereads()
{
    QVERIFY(open(QStringLiteral("KX53N")));
    m_brightness->setDisplayBrightness(61, false, false, false);
    QSignalSpy name(m_brightness, &LvBrightness::colorModeNameChanged);
    QSignalSpy finished(m_brightness, &LvModelModuleInterface::forceSyncFinished);
    m_brightness->setColorModeName(QStringLiteral("Cinema"));
    // The write, then the re-read it queued behind the first barrier.
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QVERIFY(finished.count() >= 1);
    // Announced on the module's own thread.
    QTRY_VERIFY(name.count() >= 1);
    QCOMPARE(m_brightness->colorModeName(), QStringLiteral("Cinema"));
    QCOMPARE(m_brightness->brightnessBeforeForceSync(), 61);
    QCOMPARE(m_brightness->brightnessSettingKey(QStringLiteral("displayContrast")),
        QStringLiteral("Cinema/displayContrast"));
    // An unknown name selects nothing.
    m_brightness->setColorModeName(QStringLiteral("cinema"));
    m_monitor->dispatch()->sync(nullptr, {});
    QCOMPARE(m_brightness->colorModeName(), QStringLiteral("Cinema"));
}

void TestLvBrightness::unsupportedMonitor_data()
{
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("changes");
    QTest::newRow("an external monitor the library does not serve") << false << 0 << 0;
    // No desktop service here: nothing can set the panel. Its road through the desktop is tested
    // with a desktop service (pkg-lvbrightness_panel).
    QTest::newRow("a built-in panel without a brightness service") << true << 0 << 0;
}

void TestLvBrightness::unsupportedMonitor()
{
    QFETCH(bool, builtIn);
    QFETCH(int, brightness);
    QFETCH(int, changes);
    // The desktop's brightness call does not tell monitors apart: only the panel reaches it.
    LvMonitorModel model(QStringLiteral("Panel"), builtIn);
    auto *module = new LvBrightness(&model);
    QVERIFY(!model.isModelSupported());
    QCOMPARE(module->brightnessSettingKey(QStringLiteral("displayBrightness")),
        QStringLiteral("Unsupported/displayBrightness"));
    QVERIFY(!module->softwareDimming()->state());
    QSignalSpy changed(module, &LvBrightness::displayBrightnessChanged);
    // The queued write waits behind a held queue, so the unqueued one must drop it.
    QVERIFY(holdQueue(model.dispatch()));
    module->setDisplayBrightness(50, false, true, true);
    module->setDisplayBrightness(40, false, false, false);
    m_gate.release();
    model.dispatch()->sync(nullptr, {});
    QCoreApplication::processEvents();
    QCOMPARE(module->displayBrightness(), brightness);
    QCOMPARE(changed.count(), changes);
    QVERIFY(!model.hasMonitorSetting(QStringLiteral("Brightness/Unsupported/displayBrightness")));
    QVERIFY(!module->systemBrightnessAvailable());
    // No batch without a supported monitor.
    QCOMPARE(module->syncPeriodically(), nullptr);
}

QTEST_MAIN(TestLvBrightness)
#include "tst_lvbrightness.moc"

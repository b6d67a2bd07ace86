// The series package's KVM widgets in the program's engine on a real X server: the real plug-in
// over the series' simulated monitors, the monitor's VCP writes from its channel's trace; any QML
// warning a failure. Each shown widget is saved as a PNG beside the test.
#include "eventtesting.h"
#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QString kx57pw = QStringLiteral("DP-5");

QSharedPointer<VcpChannel> channel(const QString &connector)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))->channel(connector);
}

// "we4=3" for each write of the trace: reads are the model's own polling.
QString writes(const QSharedPointer<VcpChannel> &channel)
{
    QStringList out;
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        if (e.write) {
            out << QStringLiteral("w%1%2")
                       .arg(e.code, 2, 16, QLatin1Char('0'))
                       .arg(e.ok ? u'=' + QString::number(e.value) : QStringLiteral("!"));
        }
    }
    return out.join(u' ');
}

} // namespace

class TestKXWidgetsDisplayKvm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sweep_data();
    void sweep();
    void basicOnHidesThePorts();

private:
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
};

void TestKXWidgetsDisplayKvm::initTestCase()
{
    QVERIFY(m_qml.start(KX_SIM_FILE, 7, [this] { return m_analytics.listen(); }));
    LvContext::instance()->setWindow(m_qml.host());
}

void TestKXWidgetsDisplayKvm::init()
{
    m_qml.clearWarnings();
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX57PW")));
}

void TestKXWidgetsDisplayKvm::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestKXWidgetsDisplayKvm::cleanupTestCase()
{
    m_qml.stop();
}

void TestKXWidgetsDisplayKvm::sweep_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("choice"); // the compact combo's entry; empty: not shown
    QTest::addColumn<QString>("wire");

    QTest::newRow("LvSmartKvmBasicWidget") << "LvSmartKvmBasicWidget"
                                           << "USB-C Upstream"
                                           << "we4=3";
    QTest::newRow("LvSmartKvmWidget: no such module here, never shown")
        << "LvSmartKvmWidget" << QString() << QString();
}

void TestKXWidgetsDisplayKvm::sweep()
{
    QFETCH(QString, widget);
    QFETCH(QString, choice);
    QFETCH(QString, wire);

    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX57PW"));
    QVERIFY(monitor);
    const QSharedPointer<VcpChannel> bus = channel(kx57pw);
    QVERIFY(bus);
    bus->setTraceEnabled(true);
    bus->clearTrace();
    std::unique_ptr<QObject> made(m_qml.widget(widget + QStringLiteral(".qml"), monitor));
    QVERIFY(made);
    auto *root = qobject_cast<QQuickItem *>(made.get());
    QVERIFY(root);
    QCOMPARE(made->property("text").toString(), QStringLiteral("KVM"));
    QCOMPARE(made->property("functionSupported").toBool(), !choice.isEmpty());
    if (choice.isEmpty()) {
        // A barrier on the monitor's queue: whatever the widget asked has gone out.
        QVERIFY(monitor->dispatch()->sync(nullptr, [] {}));
        QCOMPARE(writes(bus), QString());
        return;
    }

    QCOMPARE(root->width(), 308.0);
    QCOMPARE(root->height(), 48.0);
    QQuickItem *box = QmlHost::findItem(root, QStringLiteral("portBox"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QStringList texts;
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        QVERIFY(QMetaObject::invokeMethod(
            box, "entryText", Q_RETURN_ARG(QString, text), Q_ARG(int, i)));
        texts << text;
    }
    // KX57PW offers Auto, TypeC and TypeB: no Thunderbolt entry.
    QCOMPARE(texts,
        (QStringList{QStringLiteral("Auto Switch"), QStringLiteral("USB-C Upstream"),
            QStringLiteral("USB-B Upstream")}));
    QCOMPARE(box->property("currentIndex").toInt(), 0);

    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, int(texts.indexOf(choice)))));
    QTRY_COMPARE_WITH_TIMEOUT(writes(bus), wire, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        box->property("currentIndex").toInt(), int(texts.indexOf(choice)), 30000);
    QVERIFY(m_qml.saveShot(root, shotFolder(), widget));

    // Back to Auto for the next row.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(writes(bus), wire + QStringLiteral(" we4=4"), 30000);
}

// With basic smart KVM on, the compact widget tells so instead of offering the ports; the page
// keeps them, disabled, and hides the link's switch on this platform.
void TestKXWidgetsDisplayKvm::basicOnHidesThePorts()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX57PW"));
    QVERIFY(monitor);
    QObject *basic = monitor->property("smartKvmBasic").value<QObject *>();
    QVERIFY(basic);
    std::unique_ptr<QObject> made(
        m_qml.widget(QStringLiteral("LvSmartKvmBasicWidget.qml"), monitor));
    QVERIFY(made);
    auto *root = qobject_cast<QQuickItem *>(made.get());
    QVERIFY(root);
    QVERIFY(basic->setProperty("basicState", true));
    QVERIFY(!QmlHost::findItem(root, QStringLiteral("portBox"))->isVisible());
    QQuickItem *text = QmlHost::findItem(root, QStringLiteral("basicOnText"));
    QVERIFY(text->isVisible());
    QCOMPARE(text->property("text").toString(), QStringLiteral("Smart KVM Basic is enabled"));

    std::unique_ptr<QQuickItem> page(m_qml.openPage(made.get(), 0));
    QVERIFY(page);
    QVERIFY(!QmlHost::findItem(page.get(), QStringLiteral("pagePortBox"))->isEnabled());
    QVERIFY(!QmlHost::findItem(page.get(), QStringLiteral("smartKvmBasicBlock"))->isVisible());
    page.reset();

    QVERIFY(basic->setProperty("basicState", false));
    QVERIFY(QmlHost::findItem(root, QStringLiteral("portBox"))->isVisible());
}

QTEST_MAIN(TestKXWidgetsDisplayKvm)
#include "tst_kxwidgets_display_kvm.moc"

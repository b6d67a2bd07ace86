// The series package's resolution widget on an upright screen. No X server here can turn an
// output, so the screens are offscreen ones named after the connectors, DUMMY1 standing upright;
// the real plug-in and modules over simulated monitors, the events off the analytics hub; any QML
// warning a failure.
#include "eventtesting.h"
#include "kxwidgettesting.h"
#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "platformtesting.h"
#include "qmlhosttesting.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestKXResolutionUpright : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void turned_data();
    void turned();

private:
    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    QTemporaryDir m_dir;
};

void TestKXResolutionUpright::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QList<QSize> sizes{QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440)};
    LvPlatform::setAvailableMonitorResolutionsSource(
        [sizes](const MonitorInfoPtr &, int) { return sizes; });
    QVERIFY(startScalingHost(m_qml, m_analytics, m_dir.path()));
}

void TestKXResolutionUpright::init()
{
    m_qml.clearWarnings();
}

void TestKXResolutionUpright::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestKXResolutionUpright::cleanupTestCase()
{
    m_qml.stop();
    LvPlatform::setAvailableMonitorResolutionsSource({});
}

void TestKXResolutionUpright::turned_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("upright");
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::newRow("upright: turned")
        << QStringLiteral("DUMMY1") << true << QSize(720, 1280) << QSize(1080, 1920);
    QTest::newRow("landscape: as listed")
        << QStringLiteral("DUMMY0") << false << QSize(1280, 720) << QSize(1920, 1080);
}

void TestKXResolutionUpright::turned()
{
    QFETCH(QString, connector);
    QFETCH(bool, upright);
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    LvMonitorModel *model = contextMonitor(connector);
    QVERIFY(model);
    QObject *resolution = model->property("resolution").value<QObject *>();
    QVERIFY(resolution);
    // The first sync reads the pivot on the main thread.
    QTRY_COMPARE(resolution->property("isVertical").toBool(), upright);
    QVERIFY(resolution->setProperty("currentResolution", first));
    takeActionEvents(m_analytics, QStringLiteral("adjust_resolution"));

    std::unique_ptr<QObject> item(m_qml.widget(QStringLiteral("LvResolutionWidget.qml"), model));
    QVERIFY(item);
    QQuickItem *control = rowSlider(item.get(), "monitorRow");
    QVERIFY(control);
    QCOMPARE(control->property("value").toDouble(), 0.5);
    QCOMPARE(control->property("text").toString(),
        QStringLiteral("%1x%2").arg(first.width()).arg(first.height()));
    // The second size shows and is written as the screen stands.
    const QString text = QStringLiteral("%1x%2").arg(second.width()).arg(second.height());
    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 1.5));
    QCOMPARE(control->property("text").toString(), text);
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 1.5));
    QCOMPARE(resolution->property("currentResolution").toSize(), second);
    QCOMPARE(control->property("value").toDouble(), 1.5);
    QCOMPARE(takeActionEvents(m_analytics, QStringLiteral("adjust_resolution")),
        QStringList{text + QStringLiteral("|app_in_use")});
}

int main(int argc, char *argv[])
{
    // Offscreen screens with the connectors' names; DUMMY1 stands upright.
    QTemporaryDir folder;
    if (!PlatformTesting::useOffscreenScreens(folder.filePath(QStringLiteral("screens.json")),
            {{"DUMMY0", 0, 1920, 1080}, {"DUMMY1", 1920, 1080, 1920},
                {"eDP-1", 3000, 1440, 900}})) {
        return 1;
    }
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    TestKXResolutionUpright test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxresolutionupright.moc"

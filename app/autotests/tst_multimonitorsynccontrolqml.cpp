// The same-model sync switch on the settings' Preference page, in the program's engine on Xvfb over
// the context's own control: DP-1 and DP-2 are KX53N of sync group "A", DP-3 a KX57P of group "B"
// (fixture extensions of the shipped schemas).
#include "lvmultimonitorsynccontrol.h"
#include "qmlhosttesting.h"

#include <QSettings>
#include <QTest>

#include <memory>

class TestMultiMonitorSyncControlQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void shownWithFollowers_data();
    void shownWithFollowers();
    void switchSetsState();

private:
    static LvMultiMonitorSyncControl *control()
    {
        return LvContext::instance()->multiMonitorSyncControl();
    }
    static LvMonitorModel *monitorOf(const QString &modelName)
    {
        const QList<LvMonitorModel *> list = LvContext::instance()->monitorList();
        for (LvMonitorModel *model : list) {
            if (model->modelName() == modelName)
                return model;
        }
        return nullptr;
    }

    QmlHost m_qml;
    std::unique_ptr<QQuickItem> m_page;
};

void TestMultiMonitorSyncControlQml::initTestCase()
{
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_sync_groups.json", 3));
    QVERIFY(monitorOf(QStringLiteral("KX53N")));
    QVERIFY(monitorOf(QStringLiteral("KX57P")));
    m_page.reset(qobject_cast<QQuickItem *>(
        m_qml.make("import QtQuick\nimport Lumivane.Settings\nPreferencePage { width: 1000 }\n",
            QUrl(QStringLiteral("qrc:/test/preference.qml")), {})));
    QVERIFY(m_page);
}

void TestMultiMonitorSyncControlQml::init()
{
    m_qml.clearWarnings();
    control()->setState(false);
}

void TestMultiMonitorSyncControlQml::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestMultiMonitorSyncControlQml::cleanupTestCase()
{
    m_page.reset();
    m_qml.stop();
}

void TestMultiMonitorSyncControlQml::shownWithFollowers_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("shown");

    QTest::newRow("KX53N: the other KX53N follows") << QStringLiteral("KX53N") << true;
    QTest::newRow("KX57P: alone in its group") << QStringLiteral("KX57P") << false;
}

void TestMultiMonitorSyncControlQml::shownWithFollowers()
{
    QFETCH(QString, current);
    QFETCH(bool, shown);

    LvContext::instance()->setCurrentMonitorModel(monitorOf(current));
    QCOMPARE(control()->enabled(), shown);
    QQuickItem *block = QmlHost::findItem(m_page.get(), QStringLiteral("multiMonitorSyncControl"));
    QVERIFY(block);
    QTRY_COMPARE(block->isVisible(), shown);
    QQuickItem *box = QmlHost::findItem(m_page.get(), QStringLiteral("preferenceMonitorBox"));
    QVERIFY(box);
    // Under the monitor selector, the page's full width, once the page has laid out its list.
    QTRY_COMPARE(block->mapToItem(m_page.get(), QPointF(0, 0)).y()
            - box->mapToItem(m_page.get(), QPointF(0, box->height())).y(),
        7.0);
    QCOMPARE(block->width(), m_page->width());
}

void TestMultiMonitorSyncControlQml::switchSetsState()
{
    LvContext::instance()->setCurrentMonitorModel(monitorOf(QStringLiteral("KX53N")));
    QQuickItem *toggle = QmlHost::findItem(m_page.get(), QStringLiteral("multiMonitorSyncSwitch"));
    QVERIFY(toggle);
    QTRY_VERIFY(toggle->isVisible() && toggle->isEnabled());
    QVERIFY(!toggle->property("checked").toBool());

    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    QTest::mouseClick(toggle->window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(control()->state());
    QVERIFY(QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool());
    QVERIFY(toggle->property("checked").toBool());

    // Switched off elsewhere, the switch follows.
    control()->setState(false);
    QVERIFY(!toggle->property("checked").toBool());
    QTest::mouseClick(toggle->window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(control()->state());

    // Alone in its group: the feature turns itself off and the block goes.
    LvContext::instance()->setCurrentMonitorModel(monitorOf(QStringLiteral("KX57P")));
    QVERIFY(!control()->state());
    QTRY_VERIFY(!toggle->isVisible());
    QVERIFY(!QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool());
}

QTEST_MAIN(TestMultiMonitorSyncControlQml)
#include "tst_multimonitorsynccontrolqml.moc"

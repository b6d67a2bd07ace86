// The settings' Preference page in the program's engine on Xvfb: the same-model sync switch over
// the context's own control, and the tools of the monitor chosen in its box. DP-1 and DP-2 are
// KX53N of sync group "A", DP-3 a KX57P of group "B" (fixture extensions of the shipped schemas).
#include "lvmultimonitorsynccontrol.h"
#include "qmlhosttesting.h"

#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>

// Runs the preference page in a QML host that lives as long as the test program, and checks it
// against the monitor models of the shared context. The first two tests use one page made in
// initTestCase; toolsFollowMonitorBox makes its own, since it compares a page opened on a monitor
// with one switched to it. The current monitor is state of the context and carries over from row
// to row, so each test sets it before it looks at the page. The host's warnings are cleared before
// each row and checked after it.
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
    void toolsFollowMonitorBox_data();
    void toolsFollowMonitorBox();

private:
    static LvMultiMonitorSyncControl *control()
    {
        return LvContext::instance()->multiMonitorSyncControl();
    }
    // The first match in list order: KX53N names two monitors, and the later one is never
    // returned. Null for an unknown name.
    static LvMonitorModel *monitorOf(const QString &modelName)
    {
        const QList<LvMonitorModel *> list = LvContext::instance()->monitorList();
        for (LvMonitorModel *model : list) {
            if (model->modelName() == modelName)
                return model;
        }
        return nullptr;
    }

    // The caller owns the page. Null when nothing was made or the root is no QQuickItem.
    QQuickItem *makePage()
    {
        return qobject_cast<QQuickItem *>(
            m_qml.make("import QtQuick\nimport Lumivane.Settings\nPreferencePage { width: 1000 }\n",
                QUrl(QStringLiteral("qrc:/test/preference.qml")), {}));
    }
    // The shown tool rows of the page, top to bottom.
    static QList<QQuickItem *> toolRows(QQuickItem *page)
    {
        QList<QQuickItem *> rows;
        // Repeater delegates are the page's child items, not its QObject children.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *at) {
            // isVisible() is false also when an ancestor is hidden, so rows in a hidden section
            // are left out.
            if (at->objectName() == QLatin1String("toolRow") && at->isVisible())
                rows << at;
            const QList<QQuickItem *> children = at->childItems();
            for (QQuickItem *child : children)
                collect(child);
        };
        collect(page);
        return rows;
    }
    static QObject *widgetOf(QQuickItem *row) { return row->property("widget").value<QObject *>(); }
    static QStringList rowTexts(QQuickItem *page)
    {
        QStringList texts;
        const QList<QQuickItem *> rows = toolRows(page);
        for (QQuickItem *row : rows)
            texts << widgetOf(row)->property("text").toString();
        return texts;
    }
    // Every tool the page made, shown or not, previews included, is the monitor's.
    static bool toolsOf(QQuickItem *page, LvMonitorModel *monitor)
    {
        const QVariantList tools = page->property("tools").toList();
        for (const QVariant &tool : tools) {
            QObject *widget = tool.value<QObject *>();
            if (!widget || widget->property("monitor").value<LvMonitorModel *>() != monitor)
                return false;
        }
        // An empty list skips the loop and would pass for any monitor; at least three tools are
        // asked for, so callers can poll this while the page is still filling.
        return tools.size() > 2;
    }

    QmlHost m_qml;
    // Declared after the host, so that it is destroyed before it, also without cleanupTestCase().
    std::unique_ptr<QQuickItem> m_page;
};

void TestMultiMonitorSyncControlQml::initTestCase()
{
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_sync_groups.json", 3));
    // The tests use monitorOf() for these two names without a null check.
    QVERIFY(monitorOf(QStringLiteral("KX53N")));
    QVERIFY(monitorOf(QStringLiteral("KX57P")));
    m_page.reset(makePage());
    QVERIFY(m_page);
}

void TestMultiMonitorSyncControlQml::init()
{
    m_qml.clearWarnings();
    // switchSetsState() leaves the control in a state of its own and expects an unchecked switch
    // at its start.
    control()->setState(false);
}

void TestMultiMonitorSyncControlQml::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestMultiMonitorSyncControlQml::cleanupTestCase()
{
    // The page's items need the engine, so they go before the host stops.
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
    // The place is measured in both rows, so it has to hold for the hidden block too. With the box
    // at y 20 and 40 high, its lower edge is 60 and the block must start at 67.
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
    // Were it already on, the click below would switch it off.
    QVERIFY(!toggle->property("checked").toBool());

    // Taken only once the switch is visible; mouseClick() wants window coordinates. The second
    // click reuses the point, so the switch must not move in between.
    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    QTest::mouseClick(toggle->window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(control()->state());
    // A new QSettings object sees what another in this process has set, even before it is written
    // to disk.
    QVERIFY(QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool());
    QVERIFY(toggle->property("checked").toBool());

    // Switched off elsewhere, the switch follows.
    control()->setState(false);
    // Checked without polling: the switch must follow within setState(), and the click must not
    // have cut its tie to the control.
    QVERIFY(!toggle->property("checked").toBool());
    // On again, so that the change of monitor has a state to turn off.
    QTest::mouseClick(toggle->window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(control()->state());

    // Alone in its group: the feature turns itself off and the block goes.
    LvContext::instance()->setCurrentMonitorModel(monitorOf(QStringLiteral("KX57P")));
    QVERIFY(!control()->state());
    QTRY_VERIFY(!toggle->isVisible());
    QVERIFY(!QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool());
}

void TestMultiMonitorSyncControlQml::toolsFollowMonitorBox_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("picked");

    QTest::newRow("KX53N current, KX57P picked")
        << QStringLiteral("KX53N") << QStringLiteral("KX57P");
    QTest::newRow("KX57P current, KX53N picked")
        << QStringLiteral("KX57P") << QStringLiteral("KX53N");
}

// The monitor picked in "Select a monitor": its tool rows and previews, and the switches act on
// it, as when the page opens with that monitor current.
void TestMultiMonitorSyncControlQml::toolsFollowMonitorBox()
{
    QFETCH(QString, current);
    QFETCH(QString, picked);

    LvMonitorModel *shown = monitorOf(current);
    LvMonitorModel *chosen = monitorOf(picked);
    LvContext::instance()->setCurrentMonitorModel(chosen);
    QStringList wanted;
    {
        // What a page opened on the chosen monitor shows is the yardstick. The block deletes it
        // before the current monitor changes again.
        std::unique_ptr<QQuickItem> reference(makePage());
        QVERIFY(reference);
        QTRY_VERIFY(toolsOf(reference.get(), chosen));
        wanted = rowTexts(reference.get());
    }
    LvContext::instance()->setCurrentMonitorModel(shown);
    std::unique_ptr<QQuickItem> page(makePage());
    QVERIFY(page);
    QTRY_VERIFY(toolsOf(page.get(), shown));
    const QStringList before = rowTexts(page.get());
    QVERIFY(!before.isEmpty());

    QQuickItem *box = QmlHost::findItem(page.get(), QStringLiteral("preferenceMonitorBox"));
    QVERIFY(box);
    const int index = page->property("monitors").toList().indexOf(QVariant::fromValue(chosen));
    QVERIFY(index >= 0);
    // Emits the box's signal as a user's pick would, without opening its list. The test never sets
    // currentIndex itself, so the next check shows that it follows.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
    QCOMPARE(box->property("currentIndex").toInt(), index);
    QTRY_VERIFY(toolsOf(page.get(), chosen));
    QCOMPARE(rowTexts(page.get()), wanted);
    const QList<QQuickItem *> rows = toolRows(page.get());
    for (QQuickItem *row : rows)
        QCOMPARE(widgetOf(row)->property("monitor").value<LvMonitorModel *>(), chosen);

    // A tool's switch hides it on the chosen monitor, not on the current one.
    QQuickItem *row = nullptr;
    for (QQuickItem *candidate : rows) {
        QObject *widget = widgetOf(candidate);
        // The tool must be on the chosen monitor now, so that the first key press hides it rather
        // than shows it.
        if (widget->property("widgetHidable").toBool()
            && widget->objectName() != QLatin1String("bannerTool") && chosen->inWidgets(widget)) {
            row = candidate;
            break;
        }
    }
    QVERIFY(row);
    QObject *widget = widgetOf(row);
    QQuickItem *toggle = QmlHost::findItem(row, QStringLiteral("toolSwitch"));
    QVERIFY(toggle);
    QVERIFY(toggle->property("checked").toBool());
    // Recorded, not assumed: the widget was made for the chosen monitor and need not be among the
    // current one's.
    const bool shownBefore = shown->inWidgets(widget);
    // Key events go to the window's focus item. Unlike a click, this works wherever the row lies
    // on the page.
    toggle->forceActiveFocus();
    QTest::keyClick(toggle->window(), Qt::Key_Space);
    QTRY_VERIFY(!chosen->inWidgets(widget));
    // Compared only after the hide has taken effect; earlier it would prove nothing.
    QCOMPARE(shown->inWidgets(widget), shownBefore);
    QVERIFY(!toggle->property("checked").toBool());
    // Shows the tool again. The row must have outlived the hide, since its switch still takes the
    // key.
    QTest::keyClick(toggle->window(), Qt::Key_Space);
    QTRY_VERIFY(chosen->inWidgets(widget));
    QVERIFY(toggle->property("checked").toBool());
}

// Creates the application object that items and windows need. The moc include follows because a
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMultiMonitorSyncControlQml)
#include "tst_multimonitorsynccontrolqml.moc"

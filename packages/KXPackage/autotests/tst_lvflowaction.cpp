/*
 * Checks that a flow action, once triggered, changes the volume and the audio mode of a simulated
 * monitor, and that the analytics name another function as the cause. initTestCase loads the
 * package and starts the analytics capture and the settings; the test slot depends on all three.
 * The slot builds one monitor model, stores the action's properties, triggers it and follows the
 * values through the monitor's queue to the VCP codes, the module's properties and the reported
 * events.
 */
#include "lvflowaction.h"

#include "eventtesting.h"
#include "kxtesting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "sealedsettings.h"
#include "xdispatch.h"

#include <QStandardPaths>
#include <QTest>

#include <memory>

// A flow action of the series package's audio module, on a simulated KX53N with audio modes.
class TestLvFlowAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void volumeFlowTriggered();

private:
    LvPackage *m_package = nullptr;
    AnalyticsEvents m_analytics;
};

void TestLvFlowAction::initTestCase()
{
    // Comes first, so that paths taken from QStandardPaths from here on point to the test
    // locations and not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    // The cast gives null for a failed load and also for an object that is not an LvPackage, so
    // the next check covers both.
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
    QVERIFY(m_analytics.start());
    QVERIFY(SealedSettings::initialize());
}

void TestLvFlowAction::volumeFlowTriggered()
{
    SealedSettings::clear();
    const MonitorInfoPtr info = simulatedMonitor(QStringLiteral("KX53N"));
    QVERIFY(info);
    // The model gets no parent, so the unique_ptr alone deletes it.
    std::unique_ptr<LvMonitorModel> monitor(m_package->modelConstructor()(nullptr, info));
    QVERIFY(monitor);
    auto *volume = monitor->property("volume").value<LvModelModuleInterface *>();
    QVERIFY(volume);
    // The initial sync has read the monitor.
    QTRY_COMPARE(volume->property("displayVolume").toInt(), 30);
    QTRY_COMPARE(volume->property("audioMode").toString(), QStringLiteral("Standard"));
    // Lets queued work finish before the events so far are thrown away; otherwise events of the
    // initial sync could be taken for those of the trigger.
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    m_analytics.take();

    auto *action = new LvFlowAction(volume, QStringLiteral("night"));
    QCOMPARE(action->title(), LvActionInterface::Volume);
    action->setActive(true);
    action->addActionProperty(QStringLiteral("displayVolume"), 40);
    action->addActionProperty(QStringLiteral("audioMode"), QStringLiteral("Music"));
    QCOMPARE(SealedSettings::stored(QStringLiteral("KX53N/KX53NSN0001/Volume/FlowAction/night/")),
        (QVariantMap{{QStringLiteral("active"), true}, {QStringLiteral("displayVolume"), 40},
            {QStringLiteral("audioMode"), QStringLiteral("Music")}}));

    QVERIFY(action->trigger());
    // The setters queued their writes at the front of the monitor's queue.
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    int value = 0;
    QVERIFY(monitor->getVCP(0x62, value));
    QCOMPARE(value, 40);
    // The action stores the mode by name, while the monitor holds a number: "Music" is read back
    // as 3.
    QVERIFY(monitor->getVCP(0x94, value));
    QCOMPARE(value, 3);
    QCOMPARE(volume->property("displayVolume").toInt(), 40);
    QCOMPARE(volume->property("audioMode").toString(), QStringLiteral("Music"));

    // The module reports the change as caused by another function.
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    QStringList reported;
    for (const QVariantMap &event : m_analytics.take()) {
        // Joins action and cause into one entry, such as "volume|other_function", so that a match
        // proves both came from the same event.
        reported << event.value(QStringLiteral("action")).toString() + u'|'
                + event.value(trigger).toString();
    }
    QVERIFY2(reported.contains(QStringLiteral("volume|other_function")),
        qPrintable(reported.join(u' ')));
    QVERIFY2(reported.contains(QStringLiteral("audio_mode|other_function")),
        qPrintable(reported.join(u' ')));
}

QTEST_GUILESS_MAIN(TestLvFlowAction)
#include "tst_lvflowaction.moc"

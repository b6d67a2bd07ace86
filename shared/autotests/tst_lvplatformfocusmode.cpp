/*
 * Checks that LvPlatformFocusMode hands out one shared object, even on simultaneous first calls,
 * and that it gives neutral answers: modes off, empty names and lists, no grant needed.
 * FocusModeInfo is tested on its own, both for its values and for the properties it exposes to the
 * meta-object system.
 */
#include "focusmodeinfo.h"
#include "lvplatformfocusmode.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <latch>
#include <memory>

class TestLvPlatformFocusMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two threads asking at once get the one instance.
    void oneInstance()
    {
        // The latch releases both threads only when the second has arrived, which makes their
        // calls to instance() likely to overlap.
        std::latch start(2);
        LvPlatformFocusMode *seen[2] = {nullptr, nullptr};
        std::unique_ptr<QThread> threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i].reset(QThread::create([&start, &seen, i] {
                start.arrive_and_wait();
                seen[i] = LvPlatformFocusMode::instance();
            }));
            threads[i]->start();
        }
        // Each thread writes its own slot, and the slots are read only after both waits succeeded,
        // so the array needs no lock.
        for (auto &thread : threads)
            QVERIFY(thread->wait(30000));
        QVERIFY(seen[0]);
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(LvPlatformFocusMode::instance(), seen[0]);
    }

    void neutralAnswers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty id") << QString();
        QTest::newRow("a mode's id") << QStringLiteral("com.apple.donotdisturb.mode.default");
        QTest::newRow("unknown id") << QStringLiteral("no-such-mode");
    }

    void neutralAnswers()
    {
        QFETCH(QString, id);
        LvPlatformFocusMode *focus = LvPlatformFocusMode::instance();
        // The spy is set up before the getters run, so the final count shows that asking emits no
        // change signal.
        QSignalSpy changes(focus, &LvPlatformFocusMode::configChanged);
        QCOMPARE(focus->isFocusModeOn(), false);
        QCOMPARE(focus->focusModeName(id), QString());
        QCOMPARE(focus->currentFocusModeId(), QString());
        QCOMPARE(focus->focusModeList(), QList<FocusModeInfo *>());
        QCOMPARE(focus->grantRequired(), false);
        QCOMPARE(changes.count(), 0);
    }

    void modeInfo()
    {
        const FocusModeInfo info(QStringLiteral("work"), QStringLiteral("Work"));
        QCOMPARE(info.id(), QStringLiteral("work"));
        QCOMPARE(info.name(), QStringLiteral("Work"));
        const QMetaObject *meta = info.metaObject();
        // Subtracting the offset leaves out inherited properties such as objectName, so 2 counts
        // just the class's own.
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 2);
        for (const char *name : {"id", "name"}) {
            const QMetaProperty property = meta->property(meta->indexOfProperty(name));
            QVERIFY(property.isConstant() && !property.isWritable());
        }
        QCOMPARE(meta->property(meta->propertyOffset()).name(), "id");
    }
};

QTEST_GUILESS_MAIN(TestLvPlatformFocusMode)

#include "tst_lvplatformfocusmode.moc"

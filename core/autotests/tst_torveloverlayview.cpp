/*
 * Creates an overlay view from QML with no property set, checks the z and overlayed values it
 * starts with, and then checks that overlayedChanged follows real changes alone.
 */
#include "torveloverlayview.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

class TestTorvelOverlayView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void raisedAndOverlayedWithoutBindings()
    {
        qmlRegisterType<TorvelOverlayView>("Lv.Test", 1, 0, "OverlayView");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lv.Test\nItem { OverlayView { } }", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *view = root->findChild<TorvelOverlayView *>();
        QVERIFY(view);
        QCOMPARE(view->z(), 10000.0);
        QVERIFY(view->isOverlayed());

        // Spying starts while overlayed is true, so setting true again must add nothing. Of the
        // four calls below, the second and the fourth flip the value, which gives the final count
        // of 2.
        QSignalSpy changed(view, &TorvelOverlayView::overlayedChanged);
        view->setOverlayed(true);
        QCOMPARE(changed.count(), 0);
        view->setOverlayed(false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!view->property("overlayed").toBool());
        view->setOverlayed(false);
        QCOMPARE(changed.count(), 1);
        view->setOverlayed(true);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(TestTorvelOverlayView)
#include "tst_torveloverlayview.moc"

/*
 * Drives a stack view inside a real QML window and checks its signals, the pages it holds and what
 * becomes of the pages that leave. init() builds the window anew for every test and cleanup()
 * destroys it, so tests share nothing but the engine and the folder for page files. Immediate
 * transitions are finished when the call returns; animated ones stay busy, because the effect runs
 * far longer than any test, until finishEffect() ends it. Most tests push a few pages first and
 * attach a SignalLog afterwards, so that the log holds just the signals of the step under test.
 */
#include "torvelcontext.h"
#include "torvelstackview.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A window with a stack view whose transition effect is a QML animation long enough to be
// running until the test ends it; pages made from a component carry a label.
const char Scene[] = R"(
import QtQuick
import QtQuick.Window
import Lv.Test
Window {
    width: 400; height: 300; visible: true
    property alias stack: stack
    property alias effect: effect
    property alias page: page
    property alias existing: existing
    NumberAnimation {
        id: effect
        property Item enterItem
        property Item exitItem
        target: enterItem; property: "opacity"; from: 0; to: 1; duration: 1000000
    }
    Item { id: holder; objectName: "holder"
        Item { id: existing; width: 33; height: 44 } }
    StackView { id: stack; width: 400; height: 300; transitionEffect: effect }
    Component { id: page
        Item { id: pageItem; property string label; property int presses
            MouseArea { anchors.fill: parent; onPressed: pageItem.presses++ } } }
}
)";

// The view's signals as they come, items named by their label.
class SignalLog : public QObject
{
public:
    // The log is the context object of its connections, so they end when it goes out of scope,
    // ahead of the view it listens to.
    explicit SignalLog(TorvelStackView *view)
    {
        const auto name = [](QQuickItem *item) {
            return item ? item->property("label").toString() : u"null"_qs;
        };
        // The handlers read the view's state while the signal is being delivered. An entry such as
        // "depth 2" therefore also proves that the value was updated before the signal went out.
        connect(view, &TorvelStackView::busyChanged, this,
            [this, view] { log << (view->isBusy() ? u"busy"_qs : u"idle"_qs); });
        connect(view, &TorvelStackView::depthChanged, this,
            [this, view] { log << u"depth " + QString::number(view->depth()); });
        connect(view, &TorvelStackView::currentItemChanged, this,
            [this, view, name] { log << u"current " + name(view->currentItem()); });
        connect(view, &TorvelStackView::itemLoaded, this,
            [this, name](QQuickItem *item) { log << u"loaded " + name(item); });
        connect(view, &TorvelStackView::itemActivated, this,
            [this, name](QQuickItem *item) { log << u"activated " + name(item); });
        connect(view, &TorvelStackView::itemDeactivated, this,
            [this, name](QQuickItem *item) { log << u"deactivated " + name(item); });
    }
    QStringList log;
};

} // namespace

class TestTorvelStackView : public QObject
{
    Q_OBJECT

private:
    QQmlEngine *m_engine = nullptr;
    // Owns the window and everything declared in it. The three raw pointers below point into this
    // tree and are valid from init() until cleanup().
    std::unique_ptr<QObject> m_root;
    TorvelStackView *m_stack = nullptr;
    QObject *m_effect = nullptr;
    QQmlComponent *m_page = nullptr;
    // Holds the page files written by writePage() and is deleted, files included, with the test
    // object.
    QTemporaryDir m_pages;

    // Initial properties for a page; SignalLog later reads the same property back to name it.
    QVariantMap label(const QString &text) { return {{u"label"_qs, text}}; }

    // Pages "a", "b", ... pushed without animation.
    void pushPages(const QStringList &labels)
    {
        for (const QString &text : labels)
            m_stack->push(QVariant::fromValue(m_page), label(text), TorvelStackView::Immediate);
    }

    // A QML file of the test's own folder; an empty URL when it cannot be written.
    QUrl writePage(const QString &name, const QByteArray &qml)
    {
        QFile file(m_pages.filePath(name));
        // Comparing the byte count catches a partly written file as well. The file is closed when
        // the function returns, so its content is complete before a URL to it is loaded.
        if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
            return QUrl();
        return QUrl::fromLocalFile(file.fileName());
    }

    bool effectRunning() const { return m_effect->property("running").toBool(); }
    // "complete" jumps the animation to its end and stops it within this call, so callers can
    // check the view's final state on the next line.
    void finishEffect() { QMetaObject::invokeMethod(m_effect, "complete"); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before init() compiles the scene, which imports this module.
        qmlRegisterType<TorvelStackView>("Lv.Test", 1, 0, "StackView");
        m_engine = new QQmlEngine(this);
        // The view makes its pages with the application context's engine, as in the program.
        TorvelContext::instance()->setEngine(m_engine);
    }

    void init()
    {
        QQmlComponent component(m_engine);
        // The URL names no real file; it only gives the inline QML a base address and a name for
        // error messages.
        component.setData(Scene, QUrl(QStringLiteral("file:///stack.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_stack = m_root->property("stack").value<TorvelStackView *>();
        m_effect = m_root->property("effect").value<QObject *>();
        m_page = m_root->property("page").value<QQmlComponent *>();
        // The aliases are looked up by name, so a renamed one in the scene shows here as null and
        // not as a crash inside a test.
        QVERIFY(m_stack && m_effect && m_page);
    }

    void cleanup() { m_root.reset(); }

    void immediatePushSignalOrder()
    {
        // Pushed before the log exists, so that page "a" appears only as the one being
        // deactivated.
        pushPages({u"a"_qs});
        SignalLog signalLog(m_stack);
        QQuickItem *b = m_stack->push(
            QVariant::fromValue(m_page), label(u"b"_qs), TorvelStackView::Immediate);
        QVERIFY(b);
        // The new page is activated before the old one is deactivated, and the current item is
        // announced last, after the view is idle again. A handler of currentItemChanged can
        // therefore start another transition.
        QCOMPARE(signalLog.log,
            (QStringList{u"busy"_qs, u"loaded b"_qs, u"depth 2"_qs, u"activated b"_qs,
                u"deactivated a"_qs, u"idle"_qs, u"current b"_qs}));
        QCOMPARE(b->parentItem(), m_stack);
        QCOMPARE(b->size(), QSizeF(400, 300));
        // The covered page stays in the stack but is hidden.
        QVERIFY(!m_stack->get(0)->isVisible());
    }

    void completionWithoutInitialItem()
    {
        QQmlComponent component(m_engine);
        component.setData("import Lv.Test\nStackView { }", QUrl(QStringLiteral("file:///e.qml")));
        // Creation is split in two so that the log can be connected before completion; with a
        // plain create() the signals would be over before anyone listened.
        std::unique_ptr<QObject> object(component.beginCreate(m_engine->rootContext()));
        auto *view = qobject_cast<TorvelStackView *>(object.get());
        QVERIFY(view);
        SignalLog signalLog(view);
        component.completeCreate();
        // Even with nothing to load, completion passes through one busy and idle pair, without a
        // depth or current item signal.
        QCOMPARE(signalLog.log, (QStringList{u"busy"_qs, u"idle"_qs}));
        QCOMPARE(view->depth(), 0);
    }

    void popOnOnePageDoesNothing()
    {
        pushPages({u"a"_qs});
        QQuickItem *a = m_stack->currentItem();
        // The last page cannot be popped. The call returns null and, though not Immediate, starts
        // no transition.
        QCOMPARE(m_stack->pop(), nullptr);
        QCOMPARE(m_stack->depth(), 1);
        QCOMPARE(m_stack->currentItem(), a);
        QVERIFY(a->isVisible());
        QVERIFY(!m_stack->isBusy());
    }

    void popDestroysTheTopWhenTheEffectStops()
    {
        pushPages({u"a"_qs, u"b"_qs, u"c"_qs});
        // A guarded pointer, because the test later has to see the moment this page is destroyed.
        QPointer<QQuickItem> c = m_stack->currentItem();
        QQuickItem *b = m_stack->get(1);
        // pop() returns the page that becomes current, not the one removed. Depth and current item
        // change at once, while the leaving page is still animating.
        QCOMPARE(m_stack->pop(), b);
        QCOMPARE(m_stack->currentItem(), b);
        QCOMPARE(m_stack->depth(), 2);
        QVERIFY(m_stack->isBusy());
        QVERIFY(effectRunning());
        QCOMPARE(m_effect->property("enterItem").value<QQuickItem *>(), b);
        QCOMPARE(m_effect->property("exitItem").value<QQuickItem *>(), c.data());

        // The leaving page lives until the effect stops; a resize reaches only live pages.
        m_stack->setSize(QSizeF(200, 100));
        QCOMPARE(b->size(), QSizeF(200, 100));
        QCOMPARE(m_stack->get(0)->size(), QSizeF(200, 100));
        // The leaving page no longer counts as part of the stack, so it keeps the old size while
        // it fades.
        QCOMPARE(c->size(), QSizeF(400, 300));
        QVERIFY(c);
        finishEffect();
        QVERIFY(!m_stack->isBusy());
        QCOMPARE(m_effect->property("exitItem").value<QQuickItem *>(), nullptr);
        // When the effect stops the page is hidden but not yet deleted. Deletion waits for the
        // event loop, which QTRY_VERIFY on the next line keeps running.
        QVERIFY(c && !c->isVisible());
        QTRY_VERIFY(!c);
    }

    void popTo_data()
    {
        // The target is a variant since popTo() accepts several kinds of value. Where a page is
        // found, the expected depth is its index plus one, as everything above it leaves.
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<int>("index"); // -1: nothing found
        QTest::addColumn<int>("depth");

        QTest::newRow("integer 0: the bottom page") << QVariant(0) << 0 << 1;
        // The string converts to a number, so it is taken as an index and not as a page address:
        // page 1 stays on top of page 0 and the depth is 2.
        QTest::newRow("string \"1\": integer first, index 1") << QVariant(u"1"_qs) << 1 << 2;
        QTest::newRow("the current top: returned, nothing changes") << QVariant(2) << 2 << 3;
        QTest::newRow("no such page") << QVariant(u"file:///none.qml"_qs) << -1 << 3;
    }

    void popTo()
    {
        QFETCH(QVariant, target);
        QFETCH(int, index);
        QFETCH(int, depth);

        pushPages({u"a"_qs, u"b"_qs, u"c"_qs});
        // Taken before the call, since get() can no longer reach pages that have been popped.
        QList<QQuickItem *> pages{m_stack->get(0), m_stack->get(1), m_stack->get(2)};
        SignalLog signalLog(m_stack);
        // Must be set before the call that warns. It also makes the warning mandatory, as QTest
        // fails when an ignored message never arrives.
        if (index < 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"popTo: invalid target:"_qs));
        QQuickItem *result = m_stack->popTo(target, TorvelStackView::Immediate);
        QCOMPARE(result, index < 0 ? nullptr : pages.at(index));
        QCOMPARE(m_stack->depth(), depth);
        QVERIFY(!m_stack->isBusy());
        QCOMPARE(m_stack->currentItem(), index < 0 ? pages.at(2) : pages.at(index));
        QVERIFY(m_stack->currentItem()->isVisible());
        // Staying on the same page, whether it was the target or nothing matched, must not report
        // any page as deactivated.
        if (index == 2 || index < 0)
            QVERIFY(!signalLog.log.join(u' ').contains(u"deactivated"_qs));
    }

    void replaceOnEmptyStackPushes()
    {
        SignalLog signalLog(m_stack);
        QQuickItem *a = m_stack->replace(QVariant::fromValue(m_page), label(u"a"_qs));
        QVERIFY(a);
        QCOMPARE(m_stack->depth(), 1);
        // Compares just the start of the log, which matches a push, and leaves open how the
        // animated transition ends.
        QCOMPARE(signalLog.log.mid(0, 4),
            (QStringList{u"busy"_qs, u"loaded a"_qs, u"depth 1"_qs, u"activated a"_qs}));
    }

    void pagesLeaveByTheirOrigin()
    {
        const QUrl page = writePage(
            u"Page.qml"_qs, "import QtQuick\nItem { property string label: \"file\" }\n");
        QVERIFY(!page.isEmpty());

        auto *existing = m_root->property("existing").value<QQuickItem *>();
        // Read before the push, because the push moves the item under the stack view.
        QQuickItem *holder = existing->parentItem();
        pushPages({u"a"_qs});
        QCOMPARE(
            m_stack->push(QVariant::fromValue(existing), {}, TorvelStackView::Immediate), existing);
        QCOMPARE(existing->parentItem(), m_stack);
        QCOMPARE(existing->size(), QSizeF(400, 300));
        m_stack->pop(TorvelStackView::Immediate);
        // An item that existed beforehand is handed back to its former parent rather than
        // destroyed. It returns hidden and with size 0 x 0, not with its declared 33 x 44.
        QCOMPARE(existing->parentItem(), holder);
        QCOMPARE(existing->size(), QSizeF(0, 0));
        QVERIFY(!existing->isVisible());

        // A page loaded from a URL belongs to the view, unlike the item above, and is deleted
        // after it is popped.
        QPointer<QQuickItem> fromUrl = m_stack->push(page, {}, TorvelStackView::Immediate);
        QVERIFY(fromUrl);
        QCOMPARE(fromUrl->property("label").toString(), u"file"_qs);
        // Valid indices run from 0 to depth() - 1; one step beyond either end gives null.
        QCOMPARE(m_stack->get(-1), nullptr);
        QCOMPARE(m_stack->get(m_stack->depth()), nullptr);
        QCOMPARE(m_stack->get(1), fromUrl.data());
        m_stack->pop(TorvelStackView::Immediate);
        QTRY_VERIFY(!fromUrl);
    }

    void replaceToFailureChangesNothing()
    {
        // The file itself is readable, but the unknown property makes creating the item fail,
        // which is the failure wanted here.
        const QUrl broken
            = writePage(u"Broken.qml"_qs, "import QtQuick\nItem { nosuchproperty: 1 }\n");
        QVERIFY(!broken.isEmpty());

        pushPages({u"a"_qs, u"b"_qs});
        QQuickItem *a = m_stack->get(0);
        QQuickItem *b = m_stack->get(1);
        SignalLog signalLog(m_stack);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^\\[FAIL\\] unable to create item:\n.*nosuchproperty"_qs));
        // Success would have removed both pages, from index 0 up. Since the new page cannot be
        // made, nothing may be removed; the log just shows the view turning busy and idle.
        QCOMPARE(m_stack->replaceTo(0, broken), nullptr);
        QCOMPARE(m_stack->depth(), 2);
        QCOMPARE(m_stack->get(0), a);
        QCOMPARE(m_stack->get(1), b);
        QCOMPARE(m_stack->currentItem(), b);
        QVERIFY(b->isVisible());
        QCOMPARE(signalLog.log, (QStringList{u"busy"_qs, u"idle"_qs}));

        // The next transition leaves the pages alone.
        signalLog.log.clear();
        // Shows that the failed call left nothing marked for removal: only "b" is replaced and "a"
        // stays. No depth entry appears, as the depth remains 2.
        QQuickItem *c = m_stack->replace(
            QVariant::fromValue(m_page), label(u"c"_qs), TorvelStackView::Immediate);
        QCOMPARE(signalLog.log,
            (QStringList{u"busy"_qs, u"loaded c"_qs, u"activated c"_qs, u"deactivated b"_qs,
                u"idle"_qs, u"current c"_qs}));
        QCOMPARE(m_stack->get(0), a);
        QCOMPARE(m_stack->get(1), c);
        QCOMPARE(a->parentItem(), m_stack);
    }

    void pushDuringTransitionStopsTheEffect()
    {
        pushPages({u"a"_qs});
        m_stack->push(QVariant::fromValue(m_page), label(u"b"_qs));
        QVERIFY(effectRunning());
        SignalLog signalLog(m_stack);
        // The view runs one transition at a time, so a push in the middle of another finishes that
        // one first. This is why the old page's deactivation and "idle" come ahead of the new
        // "busy".
        m_stack->push(QVariant::fromValue(m_page), label(u"c"_qs));
        QCOMPARE(
            signalLog.log.mid(0, 3), (QStringList{u"deactivated a"_qs, u"idle"_qs, u"busy"_qs}));
        QVERIFY(effectRunning());
        // The same effect object is used again, now aimed at the third page.
        QCOMPARE(m_effect->property("enterItem").value<QQuickItem *>(), m_stack->get(2));
        finishEffect();
        QVERIFY(!m_stack->isBusy());
        QCOMPARE(m_stack->depth(), 3);
    }

    void clearDuringTransition()
    {
        pushPages({u"a"_qs});
        QPointer<QQuickItem> b = m_stack->push(QVariant::fromValue(m_page), label(u"b"_qs));
        QVERIFY(m_stack->isBusy());
        // Clearing does not wait for the animation: the view is idle and empty on return, and the
        // effect has let go of its items.
        m_stack->clear();
        QVERIFY(!m_stack->isBusy());
        QCOMPARE(m_stack->depth(), 0);
        QCOMPARE(m_stack->currentItem(), nullptr);
        QCOMPARE(m_effect->property("enterItem").value<QQuickItem *>(), nullptr);
        // The effect's late "stopped()" finds the view idle.
        SignalLog signalLog(m_stack);
        // Emits the effect's signal by hand. The view must ignore it when no transition is
        // running, so the log stays empty.
        QVERIFY(QMetaObject::invokeMethod(m_effect, "stopped"));
        QCOMPARE(signalLog.log, QStringList());
        QTRY_VERIFY(!b);
    }

    void find()
    {
        pushPages({u"a"_qs, u"b"_qs, u"c"_qs});
        // Tests the label and the index together, so the callback must receive both arguments, in
        // this order.
        const QJSValue isB
            = m_engine->evaluate(u"(function(item, index) {"
                                 u" return item.label === \"b\" && index === 1 })"_qs);
        QCOMPARE(m_stack->find(isB), m_stack->get(1));
        QCOMPARE(m_stack->find(m_engine->evaluate(u"(function() { return false })"_qs)), nullptr);
        // A value that cannot be called finds nothing and returns null.
        QCOMPARE(m_stack->find(QJSValue(3)), nullptr);
    }

    void pressSwallowedWhileBusy()
    {
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        // Simulated mouse events need a window that is actually shown.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        pushPages({u"a"_qs});
        QQuickItem *b = m_stack->push(QVariant::fromValue(m_page), label(u"b"_qs));
        QVERIFY(m_stack->isBusy());
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(50, 50));
        // The new page covers the whole window, so the press would have reached its MouseArea had
        // the busy view not held it back.
        QCOMPARE(b->property("presses").toInt(), 0);

        finishEffect();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(50, 50));
        // Exactly 1: presses get through again, and the one made during the transition is lost
        // rather than delivered late.
        QCOMPARE(b->property("presses").toInt(), 1);
    }
};

QTEST_MAIN(TestTorvelStackView)
#include "tst_torvelstackview.moc"

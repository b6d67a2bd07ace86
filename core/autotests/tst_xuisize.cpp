/*
 * Checks how a layout places itself and scales its content, how its unit derives factors from the
 * area it follows, and which signals and connections that leaves behind. Seven of the tests load a
 * small QML window through scene() and find its objects by objectName; two use a bare layout
 * without a window. Lambdas appending to a local list record the order of signals, while signal
 * spies count them. A checked frame is read after a polish or by polling, because placement
 * settles later, whereas the unit's factors are read straight after a change. All scenes share one
 * engine, and each scene is destroyed when its test returns.
 */
#include "uisizetesting.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cmath>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

namespace {

using Properties = QVariantMap;

// The number of connections to an object's signal, which QObject keeps to itself.
struct Connections : QObject
{
    // The signal has to be written with the SIGNAL() macro, since receivers() expects the text
    // form that the macro produces.
    static int count(const QObject *object, const char *signal)
    {
        // receivers() is protected, so it can only be named through a derived class. The resulting
        // pointer still has the type of a QObject member and therefore works on an object of
        // another class; no Connections object is ever created.
        return (object->*(&Connections::receivers))(signal);
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls measure() once for each
// row of measure_data().
class TestXUISpec : public QObject
{
    Q_OBJECT

private:
    // Null until initTestCase() has run, then owned by the test object. It outlives every scene,
    // since those are locals of the test functions.
    QQmlEngine *m_engine = nullptr;

    // A scene of QML text whose root is a window, shown and settled.
    std::unique_ptr<QObject> scene(const QByteArray &qml)
    {
        // Returns null on failure instead of asserting: QVERIFY leaves the function with a plain
        // return, which does not compile where a value is expected. Each caller therefore has to
        // check the result with QVERIFY(root) before using it.
        QString error;
        std::unique_ptr<QObject> root(UISizeTesting::create(m_engine, qml, &error));
        if (!root) {
            qWarning().noquote() << error;
            return nullptr;
        }
        // The cast gives null if the root of the text is not a window. Both this and a window that
        // is not exposed in time end in null, and the unique_ptr then deletes the root.
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return root;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registration comes before the first scene is loaded, because the QML text of the scenes
        // imports Lv.Test.
        UISizeTesting::registerTypes();
        m_engine = new QQmlEngine(this);
    }

    void measure_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<Properties>("properties");
        QTest::addColumn<QSizeF>("contentSize");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("content");
        QTest::addColumn<double>("scale");

        const int parentTop = XUISpec::FollowParent | XUISpec::AlignTop;
        // 800 x 600 virtual units on an 800 x 600 parent: one unit per pixel.
        const Properties oneToOne{{u"virtualWidth"_qs, 800}, {u"virtualHeight"_qs, 600}};
        // Adds a row's own properties to the one-to-one scale. A key present in both takes the
        // row's value, so a row could also replace the virtual size.
        auto with = [&oneToOne](const Properties &more) {
            Properties all = oneToOne;
            all.insert(more);
            return all;
        };
        // The child's 200 units decide the width even under FillWidth, and the rest is split
        // evenly: (800 - 200) / 2 = 300.
        QTest::newRow("FillWidth | FollowContentWidth: the children's width, centred")
            << (parentTop | XUISpec::FillWidth | XUISpec::FollowContentWidth) << oneToOne
            << QSizeF(200, 100) << true << QRectF(300, 0, 200, 100) << QRectF(0, 0, 200, 100)
            << 1.0;
        // The margins apply on both sides, 800 - 2 * 20 = 760, and the top margin moves the frame
        // down to 20. The content rectangle is relative to the frame, so it starts at 0, 0.
        QTest::newRow("FillWidth between margins of 20")
            << (parentTop | XUISpec::FillWidth) << with({{u"margins"_qs, 20}}) << QSizeF(200, 100)
            << true << QRectF(20, 20, 760, 100) << QRectF(0, 0, 760, 100) << 1.0;
        // The child's 100 lies below both limits. Applying the maximum of 200 first and the
        // minimum of 300 last gives 300; the reverse order would give 200.
        QTest::newRow("minimum above maximum: the minimum wins")
            << (parentTop | XUISpec::AlignLeft)
            << with({{u"minimumWidth"_qs, 300}, {u"maximumWidth"_qs, 200}}) << QSizeF(100, 100)
            << true << QRectF(0, 0, 300, 100) << QRectF(0, 0, 300, 100) << 1.0;
        QTest::newRow("maximum below the children's width")
            << (parentTop | XUISpec::AlignLeft) << with({{u"maximumWidth"_qs, 150}})
            << QSizeF(400, 100) << true << QRectF(0, 0, 150, 100) << QRectF(0, 0, 150, 100) << 1.0;
        // The frame runs from -60 to 840, which leaves -60 on the left and -40 on the right,
        // together 800 - 900 = -100. The top margin is still 20, as the height does not overflow.
        QTest::newRow("AlignLeft overflow: right margin to 0, then the left goes negative")
            << (parentTop | XUISpec::AlignLeft) << with({{u"margins"_qs, 20}}) << QSizeF(900, 100)
            << true << QRectF(-60, 20, 900, 100) << QRectF(0, 0, 900, 100) << 1.0;
        // The mirror image of the row before: the frame runs from -40 to 860, so the larger
        // overhang of 60 is now on the right.
        QTest::newRow("AlignRight overflow: left margin first")
            << (parentTop | XUISpec::AlignRight) << with({{u"margins"_qs, 20}}) << QSizeF(900, 100)
            << true << QRectF(-40, 20, 900, 100) << QRectF(0, 0, 900, 100) << 1.0;
        // The scale is 800 / 1600 = 0.5, so a child of 400 x 200 units takes 200 x 100 pixels. The
        // content keeps its size in units and is centred on the frame: (200 - 400) / 2 = -100 and
        // (100 - 200) / 2 = -50. Shrunk by half about its centre, it covers the frame exactly.
        QTest::newRow("two units per pixel: content scaled by one half about its centre")
            << (parentTop | XUISpec::AlignLeft)
            << Properties{{u"virtualWidth"_qs, 1600}, {u"virtualHeight"_qs, 1200}}
            << QSizeF(400, 200) << true << QRectF(0, 0, 200, 100) << QRectF(-100, -50, 400, 200)
            << 0.5;
        QTest::newRow("content without width: nothing placed")
            << (parentTop | XUISpec::AlignLeft) << oneToOne << QSizeF(0, 100) << false << QRectF()
            << QRectF() << 1.0;
        // The child has a usable size here, so the active flag alone makes measure() return false.
        QTest::newRow("inactive spec: nothing placed")
            << (parentTop | XUISpec::AlignLeft) << with({{u"active"_qs, false}}) << QSizeF(100, 100)
            << false << QRectF() << QRectF() << 1.0;
    }

    void measure()
    {
        QFETCH(int, policy);
        QFETCH(Properties, properties);
        QFETCH(QSizeF, contentSize);
        QFETCH(bool, measured);
        QFETCH(QRectF, frame);
        QFETCH(QRectF, content);
        QFETCH(double, scale);

        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                          "Window { width: 800; height: 600; visible: true\n"
                          "  Item { width: 800; height: 600\n"
                          "    UISpecLayout { objectName: \"layout\"\n"
                          "      Item { objectName: \"child\" } } } }\n");
        QVERIFY(root);
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        auto *child = root->findChild<QQuickItem *>(u"child"_qs);
        XUISpec *spec = layout->spec();
        spec->setPolicy(policy);
        // setProperty() returns false for a name the class does not declare and merely adds a
        // dynamic property, so the check catches a misspelt key in a row.
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            QVERIFY(spec->setProperty(it.key().toLatin1().constData(), it.value()));
        child->setSize(contentSize);
        // The frames below are only meaningful once the layout has no polish pending from the
        // changes above.
        QVERIFY(QQuickTest::qWaitForPolish(layout));

        // -1 is no scale a row expects, so finding it unchanged after the call shows that
        // measure() wrote nothing to it.
        QRectF measuredFrame, measuredContent;
        qreal measuredScale = -1;
        QCOMPARE(spec->measure(&measuredFrame, &measuredContent, &measuredScale), measured);
        QQuickItem *contentItem = layout->contentItem();
        if (!measured) {
            // Nothing was placed: the content keeps its scale and the layout its empty geometry.
            QCOMPARE(measuredScale, -1.0);
            QCOMPARE(contentItem->scale(), 1.0);
            QCOMPARE(QRectF(layout->position(), layout->size()), QRectF());
            return;
        }
        QCOMPARE(measuredFrame, frame);
        QCOMPARE(measuredContent, content);
        QCOMPARE(measuredScale, scale);
        // The same numbers are compared again on the items themselves, so what measure() reports
        // and what the polish applied have to agree.
        QCOMPARE(QRectF(layout->position(), layout->size()), frame);
        QCOMPARE(QRectF(contentItem->position(), contentItem->size()), content);
        QCOMPARE(contentItem->scale(), scale);
        // The content rectangles with negative offsets are right only if the item scales about its
        // centre. With a top left origin the half size content would be shifted by -100, -50.
        QCOMPARE(contentItem->transformOrigin(), QQuickItem::Center);
    }

    // A child without a size must not be placed, and must not leave a broken position behind for
    // the time when it gets one.
    void contentWithoutSizeWaitsForOne()
    {
        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                          "Window { width: 800; height: 600; visible: true\n"
                          "  Item { width: 800; height: 600\n"
                          "    UISpecLayout { objectName: \"layout\"; spec.policy: UISpec.AlignLeft"
                          " | UISpec.AlignTop | UISpec.FollowParent\n"
                          "      spec.virtualWidth: 1600; spec.virtualHeight: 1200\n"
                          "      Item { objectName: \"child\" } } } }\n");
        QVERIFY(root);
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        QVERIFY(QQuickTest::qWaitForPolish(layout));
        // The virtual size already calls for 800 / 1600 = 0.5, but the scale stays at 1 while
        // there is nothing to place.
        QCOMPARE(layout->contentItem()->scale(), 1.0);
        QCOMPARE(layout->width(), 0.0);

        root->findChild<QQuickItem *>(u"child"_qs)->setSize(QSizeF(400, 200));
        // The new size is placed in a later polish, so the comparison polls until 400 x 200 units
        // have become 200 x 100 pixels.
        QTRY_COMPARE(layout->size(), QSizeF(200, 100));
        QCOMPARE(layout->contentItem()->scale(), 0.5);
        // A NaN or infinity from the phase with zero width would carry on into later positions, so
        // x is checked to be an ordinary number.
        QVERIFY(std::isfinite(layout->contentItem()->x()));
    }

    void setMarginsSignalsUnsetSides()
    {
        XUISpecLayout layout;
        XUISpec *spec = layout.spec();
        // Gives the left side a value of its own, which hides the shared margins from it. The
        // three other sides stay unset and read the shared value.
        spec->setLeftMargin(5);
        QStringList order;
        QSignalSpy margins(spec, &XUISpec::marginsChanged);
        connect(spec, &XUISpec::marginsChanged, this, [&order] { order << u"margins"_qs; });
        connect(spec, &XUISpec::leftMarginChanged, this, [&order] { order << u"left"_qs; });
        connect(spec, &XUISpec::rightMarginChanged, this, [&order] { order << u"right"_qs; });
        connect(spec, &XUISpec::topMarginChanged, this, [&order] { order << u"top"_qs; });
        connect(spec, &XUISpec::bottomMarginChanged, this, [&order] { order << u"bottom"_qs; });

        spec->setMargins(10);
        // The shared signal comes first, then one for each side whose reading changed. Left still
        // reads 5 and stays silent.
        QCOMPARE(order, (QStringList{u"margins"_qs, u"right"_qs, u"top"_qs, u"bottom"_qs}));
        QCOMPARE(spec->leftMargin(), 5.0);
        QCOMPARE(spec->rightMargin(), 10.0);
        spec->setMargins(10);
        QCOMPARE(margins.count(), 1);

        order.clear();
        spec->resetLeftMargin();
        // The second reset finds the side already unset and emits nothing. The first one uncovers
        // the shared 10, hence a single signal.
        spec->resetLeftMargin();
        QCOMPARE(order, QStringList{u"left"_qs});
        QCOMPARE(spec->leftMargin(), 10.0);
    }

    void unsetReadings()
    {
        XUISpecLayout layout;
        XUISpec *spec = layout.spec();
        // 1668 is 132 | 1536, the default policy that tst_xunit.cpp passes to its helper.
        QCOMPARE(spec->policy(), 1668);
        QCOMPARE(spec->width(), 0.0);
        // An unset limit reads -1, unlike an unset width, which reads 0. That keeps a limit of 0
        // apart from no limit.
        QCOMPARE(spec->maximumWidth(), -1.0);
        QCOMPARE(spec->minimumHeight(), -1.0);
        QSignalSpy width(spec, &XUISpec::widthChanged);
        spec->setWidth(0);
        QCOMPARE(width.count(), 1); // unset to set 0 is a change
        spec->setWidth(1e-14);
        QCOMPARE(width.count(), 2); // 0 and 1e-14 are not fuzzily equal
        // The comparison is relative: the two values differ by about 1e-27, one part in 1e13,
        // which counts as equal. The step from 0 to 1e-14 had to signal, so a fixed tolerance such
        // as 1e-12 would fail there.
        spec->setWidth(1e-14 * (1 + 1e-13));
        QCOMPARE(width.count(), 2);
        spec->resetWidth();
        QCOMPARE(spec->width(), 0.0);
        QCOMPARE(width.count(), 3);
    }

    void updateTwiceEmitsNothing()
    {
        auto root
            = scene("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                    "Window { width: 800; height: 600; visible: true\n"
                    "  UISpecLayout { objectName: \"layout\"; Item { width: 10; height: 10 } }"
                    " }\n");
        QVERIFY(root);
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        XUnit *unit = layout->unit();
        // Held as QSizeF so that the divisions below are done in floating point; with a QSize,
        // 1920 / 2560 would be 0.
        const QSizeF screen = qobject_cast<QQuickWindow *>(root.get())->screen()->size();
        QCOMPARE(unit->dp(), qMin(1920 / screen.width(), 1080 / screen.height()));
        // From here on the width limits.
        layout->spec()->setVirtualHeight(108000);
        // With 108000 for the height, 192 / width is the smaller quotient on screens of ordinary
        // shape. Halving the virtual width then surely changes dp, whatever screen the test runs
        // on.
        layout->spec()->setVirtualWidth(192);
        QCOMPARE(unit->dp(), 192 / screen.width());

        QSignalSpy dp(unit, &XUnit::dpChanged);
        QSignalSpy px(unit, &XUnit::pxChanged);
        QSignalSpy percentWidth(unit, &XUnit::percentWidthChanged);
        QSignalSpy percentHeight(unit, &XUnit::percentHeightChanged);
        QStringList order;
        connect(unit, &XUnit::dpChanged, this, [&order] { order << u"dp"_qs; });
        connect(unit, &XUnit::pxChanged, this, [&order] { order << u"px"_qs; });
        connect(unit, &XUnit::percentWidthChanged, this, [&order] { order << u"pw"_qs; });
        connect(unit, &XUnit::percentHeightChanged, this, [&order] { order << u"ph"_qs; });
        layout->spec()->setVirtualWidth(96);
        QCOMPARE(unit->dp(), 96 / screen.width());
        // One change of dp moves all four values, as px and both percentages are derived from it.
        // The order is fixed: dp first, percentHeight last.
        QCOMPARE(order, (QStringList{u"dp"_qs, u"px"_qs, u"pw"_qs, u"ph"_qs}));

        unit->update();
        unit->update();
        // The four signals are those of the change to 96; the two further updates find equal
        // values and add none.
        QCOMPARE(dp.count() + px.count() + percentWidth.count() + percentHeight.count(), 4);
    }

    // Moves a layout between parents many times and compares connection counts before and after. A
    // connection that is not dropped on leaving a parent would make the counts grow with each
    // round.
    void reparentingKeepsOneConnectionOfEachKind()
    {
        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                          "Window { width: 800; height: 600; visible: true\n"
                          "  Item { objectName: \"a\"; width: 400; height: 300 }\n"
                          "  Item { objectName: \"b\"; width: 600; height: 600 }\n"
                          "  UISpecLayout { objectName: \"layout\"; spec.policy: UISpec.AlignCenter"
                          " | UISpec.FollowParent; Item { width: 10; height: 10 } } }\n");
        QVERIFY(root);
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        auto *a = root->findChild<QQuickItem *>(u"a"_qs);
        auto *b = root->findChild<QQuickItem *>(u"b"_qs);
        QScreen *screen = window->screen();
        // The baseline is taken with the layout inside a, so the loop has to be followed by a move
        // back to a before the counts can be compared.
        layout->setParentItem(a);
        // Later checks pick entries by position: 4 is the window's screenChanged and 6 the
        // screen's geometryChanged. New entries belong at the end.
        const auto counts = [&] {
            return QList<int>{Connections::count(a, SIGNAL(widthChanged())),
                Connections::count(a, SIGNAL(heightChanged())),
                Connections::count(layout, SIGNAL(parentChanged(QQuickItem *))),
                Connections::count(layout, SIGNAL(windowChanged(QQuickWindow *))),
                Connections::count(window, SIGNAL(screenChanged(QScreen *))),
                Connections::count(window, SIGNAL(widthChanged(int))),
                Connections::count(screen, SIGNAL(geometryChanged(QRect)))};
        };
        const QList<int> once = counts();
        // a is 400 x 300, and the smaller of 1920 / 400 = 4.8 and 1080 / 300 = 3.6 counts.
        QCOMPARE(layout->unit()->dp(), 1080.0 / 300);

        for (int i = 0; i < 10; ++i) {
            // Even rounds visit b and odd rounds a, each followed by the window's own item, so
            // both parents are entered and left five times.
            layout->setParentItem(i % 2 ? a : b);
            layout->setParentItem(window->contentItem());
        }
        layout->setParentItem(a);
        QCOMPARE(counts(), once);
        // b's size no longer reaches the unit; a's does.
        QCOMPARE(Connections::count(b, SIGNAL(widthChanged())), 0);
        a->setSize(QSizeF(200, 100));
        QCOMPARE(layout->unit()->dp(), 1920.0 / 200);
        // Were b still followed, its 10 x 10 would give 1080 / 10 = 108 instead of 9.6.
        b->setSize(QSizeF(10, 10));
        QCOMPARE(layout->unit()->dp(), 1920.0 / 200);

        // Back in the window's own item it follows the screen again: window and screen are held.
        layout->spec()->setPolicy(XUISpec::AlignCenter);
        layout->setParentItem(window->contentItem());
        const QSizeF screenSize = screen->size();
        QCOMPARE(layout->unit()->dp(), qMin(1920 / screenSize.width(), 1080 / screenSize.height()));
        QCOMPARE(Connections::count(window, SIGNAL(screenChanged(QScreen *))), once.at(4));
        QCOMPARE(Connections::count(screen, SIGNAL(geometryChanged(QRect))), once.at(6));
    }

    void attachedOutsideAnyLayout()
    {
        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                          "Window { visible: true; Item { objectName: \"plain\" } }\n");
        QVERIFY(root);
        // Asking for the attached object creates it if the item has none yet. Without a layout
        // around the item the pointers are null and both factors are 1, which changes nothing when
        // multiplied.
        auto *attached = qobject_cast<XUISpecAttached *>(
            qmlAttachedPropertiesObject<XUISpec>(root->findChild<QQuickItem *>(u"plain"_qs)));
        QVERIFY(attached);
        QCOMPARE(attached->spec(), nullptr);
        QCOMPARE(attached->layout(), nullptr);
        QCOMPARE(attached->unit(), nullptr);
        QCOMPARE(attached->imageScale(), 1.0);
        QCOMPARE(attached->popupScale(), 1.0);
    }

    // The item inside the popup has to find the layout around the popup, and its popupScale has to
    // follow a scale set on an item in between.
    void attachedInsidePopupOfScaledItem()
    {
        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport QtQuick.Templates as T\n"
                          "import Lv.Test\n"
                          "Window { width: 800; height: 600; visible: true\n"
                          "  UISpecLayout { objectName: \"layout\"\n"
                          "    Item { objectName: \"scaled\"; width: 10; height: 10; scale: 2\n"
                          "      T.Popup { Item { objectName: \"inner\" } } } } }\n");
        QVERIFY(root);
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        auto *inner = root->findChild<QQuickItem *>(u"inner"_qs);
        QVERIFY(inner);
        auto *attached
            = qobject_cast<XUISpecAttached *>(qmlAttachedPropertiesObject<XUISpec>(inner));
        QCOMPARE(attached->spec(), layout->spec());
        QCOMPARE(attached->layout(), layout);
        // dp counts units per pixel, so its inverse is the number of pixels for one unit.
        QCOMPARE(attached->imageScale(), 1 / layout->unit()->dp());
        // The popup is shown unscaled: undo the scaled item and the layout's content scale.
        const qreal contentScale = layout->contentItem()->scale();
        QCOMPARE(attached->popupScale(), 1 / (2 * contentScale));

        QSignalSpy popupScale(attached, &XUISpecAttached::popupScaleChanged);
        root->findChild<QQuickItem *>(u"scaled"_qs)->setScale(4);
        // A single change of scale on the way up gives one signal, and the factor is halved as the
        // scale goes from 2 to 4.
        QCOMPARE(popupScale.count(), 1);
        QCOMPARE(attached->popupScale(), 1 / (4 * contentScale));
    }

    // With ClearSpace the layout takes over its popup: insets and paddings go to zero, and margins
    // and size place the popup. The scene gives all eight spaces different non-zero values, so the
    // zeros below cannot be leftovers of the defaults.
    void clearSpaceOnPopup()
    {
        auto root = scene("import QtQuick\nimport QtQuick.Window\nimport QtQuick.Templates as T\n"
                          "import Lv.Test\n"
                          "Window { width: 400; height: 300; visible: true\n"
                          "  T.Popup { objectName: \"popup\"; visible: true\n"
                          "    leftInset: 3; topInset: 4; rightInset: 5; bottomInset: 6\n"
                          "    leftPadding: 7; topPadding: 8; rightPadding: 9; bottomPadding: 10\n"
                          "    UISpecLayout { objectName: \"layout\"\n"
                          "      spec.policy: UISpec.AlignCenter | UISpec.FollowContentSize"
                          " | UISpec.ClearSpace\n"
                          "      spec.virtualWidth: 400; spec.virtualHeight: 300\n"
                          "      Item { width: 100; height: 50 } } } }\n");
        QVERIFY(root);
        auto *layout = root->findChild<XUISpecLayout *>(u"layout"_qs);
        // The popup is handled as a plain QObject through its property names, because Qt keeps the
        // C++ class of Popup private.
        QObject *popup = root->findChild<QObject *>(u"popup"_qs);
        QVERIFY(QQuickTest::qWaitForPolish(layout));
        // Inside a popup the window's 400 x 300 is the area: one unit per pixel.
        QCOMPARE(layout->unit()->dp(), 1.0);
        for (const char *name : {"leftInset", "topInset", "rightInset", "bottomInset",
                 "leftPadding", "topPadding", "rightPadding", "bottomPadding"})
            QCOMPARE(popup->property(name).toReal(), 0.0);
        // The popup is centred by its margins: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
        QCOMPARE(popup->property("leftMargin").toReal(), 150.0);
        QCOMPARE(popup->property("topMargin").toReal(), 125.0);
        QCOMPARE(popup->property("width").toReal(), 100.0);
        QCOMPARE(popup->property("height").toReal(), 50.0);
        QCOMPARE(layout->size(), QSizeF(100, 50));
    }
};

// Provides main() with a GUI application, which the windows need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestXUISpec)
#include "tst_xuisize.moc"

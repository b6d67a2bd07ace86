// Shows one UI-size scene on the X server it is given and prints what the unit and
// the placement made of the screen, one "key=value" a line.
//
// usage: helper_xunit_screen window <policy> <active 0|1> <margins> <content w> <content h>
//        helper_xunit_screen defaults <activated later 0|1>
//        helper_xunit_screen movable
//        helper_xunit_screen parent
//        helper_xunit_screen popup

#include "uisizetesting.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>
#include <QtQuickTest/quicktest.h>

#include <cmath>

namespace {

// The print helpers share this stream. Each failure exit in main comes before the first print, so
// a failed run leaves standard output empty.
QTextStream out(stdout);
// Generous: the machine running the tests may be busy.
constexpr int TimeoutMs = 60000;

// The values are read at the moment of the call, with no wait for a polish. The prefix keeps two
// sets apart in one run: "resized." gives "resized.dp=" beside the plain "dp=".
void printUnit(const QString &prefix, XUISpecLayout *layout)
{
    out << prefix << "dp=" << layout->unit()->dp() << '\n'
        << prefix << "px=" << layout->unit()->px() << '\n'
        << prefix << "percentWidth=" << layout->unit()->percentWidth() << '\n'
        << prefix << "percentHeight=" << layout->unit()->percentHeight() << '\n'
        << prefix << "frameWidth=" << layout->spec()->frameWidth() << '\n'
        << prefix << "frameHeight=" << layout->spec()->frameHeight() << '\n';
}

void printWindow(QWindow *window)
{
    // QWindow::geometry() leaves out a window manager's frame, so these numbers describe the
    // client area alone.
    const QRect geometry = window->geometry();
    out << "x=" << geometry.x() << '\n'
        << "y=" << geometry.y() << '\n'
        << "width=" << geometry.width() << '\n'
        << "height=" << geometry.height() << '\n';
}

bool settle(QQuickWindow *window, XUISpecLayout *layout)
{
    // The window must be exposed before polishing can be expected. The layout is waited for first,
    // then every item of the window, since polishing one item may schedule another. Each wait has
    // its own time limit, so the three together can take up to 180 seconds.
    return QTest::qWaitForWindowExposed(window, TimeoutMs)
        && QQuickTest::qWaitForPolish(layout, TimeoutMs)
        && QQuickTest::qWaitForPolish(window, TimeoutMs);
}

// The X server applies a window's geometry later: wait until the window has the layout's size.
bool placed(QQuickWindow *window, XUISpecLayout *layout)
{
    return QTest::qWaitFor(
        [window, layout] {
            // Window sizes are whole pixels while the layout's are real numbers, so a layout 539.5
            // high matches a window 540 high. Both sides are read anew at each try.
            return window->size()
                == QSize(int(std::lround(layout->width())), int(std::lround(layout->height())));
        },
        TimeoutMs);
}

int fail(const QString &message)
{
    // The temporary stream writes its text out when it is destroyed at the end of this statement.
    QTextStream(stderr) << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // 17 significant digits let a reader get back exactly the same double.
    out.setRealNumberPrecision(17);
    UISizeTesting::registerTypes();
    // Declared before the root object, so that the scene is destroyed first and its engine after
    // it.
    QQmlEngine engine;
    const QStringList arguments = QCoreApplication::arguments();
    const QString scenario = arguments.value(1);

    QByteArray qml;
    // Seven counts the program name, the scenario and its five values. Any other count falls
    // through to the unknown scenario.
    if (scenario == QLatin1String("window") && arguments.size() == 7) {
        // Policy, margins and sizes go into the QML as written, so they may be expressions; only
        // the active flag is translated, and anything but "1" means false.
        qml = QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                             "Window { width: 400; height: 300; visible: true\n"
                             "  UISpecLayout { objectName: \"layout\"; spec.policy: %1;"
                             " spec.active: %2; spec.margins: %3\n"
                             "    Item { objectName: \"content\"; width: %4; height: %5 } } }\n")
                  .arg(arguments.at(2),
                      arguments.at(3) == QLatin1String("1") ? QStringLiteral("true")
                                                            : QStringLiteral("false"),
                      arguments.at(4), arguments.at(5), arguments.at(6))
                  .toUtf8();
    } else if (scenario == QLatin1String("defaults") && arguments.size() == 3) {
        // No spec setter at all: nothing but the unit can ask for the first placement.
        qml = QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
                             "Window { width: 400; height: 300; visible: true\n"
                             "  UISpecLayout { objectName: \"layout\"; %1\n"
                             "    Item { width: 960; height: 540 } } }\n")
                  .arg(arguments.at(2) == QLatin1String("1") ? QStringLiteral("spec.active: false")
                                                             : QString())
                  .toUtf8();
    } else if (scenario == QLatin1String("movable")) {
        qml = "import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
              "Window { width: 400; height: 300; visible: true\n"
              "  UISpecLayout { objectName: \"layout\"; spec.policy: UISpec.AlignCenter"
              " | UISpec.FollowContentSize | UISpec.Movable\n"
              "    Item { objectName: \"content\"; width: 960; height: 540 } } }\n";
    } else if (scenario == QLatin1String("parent")) {
        // The parent item differs in size from the window, so the printed frame shows which of the
        // two the layout followed.
        qml = "import QtQuick\nimport QtQuick.Window\nimport Lv.Test\n"
              "Window { width: 1000; height: 800; visible: true\n"
              "  Item { objectName: \"parent\"; width: 800; height: 600\n"
              "    UISpecLayout { objectName: \"layout\"; spec.policy: UISpec.AlignCenter"
              " | UISpec.FollowParent\n"
              "      Item { width: 100; height: 100 } } } }\n";
    } else if (scenario == QLatin1String("popup")) {
        qml = "import QtQuick\nimport QtQuick.Window\nimport QtQuick.Templates as T\n"
              "import Lv.Test\n"
              "Window { width: 1000; height: 700; visible: true\n"
              "  UISpecLayout { objectName: \"outside\"; Item { width: 100; height: 100 } }\n"
              "  T.Popup { objectName: \"popup\"; visible: true\n"
              "    UISpecLayout { objectName: \"layout\"; Item { width: 100; height: 100 } } } }\n";
    } else {
        return fail(QStringLiteral("unknown scenario"));
    }

    QString error;
    std::unique_ptr<QObject> root(UISizeTesting::create(&engine, qml, &error));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return fail(error);
    // The scene owns the layout; this pointer is good only while root lives.
    auto *layout = root->findChild<XUISpecLayout *>(QStringLiteral("layout"));
    if (!layout || !settle(window, layout))
        return fail(QStringLiteral("the scene did not settle"));

    if (scenario == QLatin1String("window") || scenario == QLatin1String("defaults")) {
        // The scene has already settled with the layout inactive, so the activation itself has to
        // bring about the first placement.
        if (scenario == QLatin1String("defaults") && !layout->spec()->isActive()) {
            layout->spec()->setActive(true);
            if (!QQuickTest::qWaitForPolish(layout, TimeoutMs))
                return fail(QStringLiteral("the activated layout was not polished"));
        }
        // An inactive layout is not held to the size check; its window is printed as it stands.
        if (layout->spec()->isActive() && !placed(window, layout))
            return fail(QStringLiteral("the window was not placed: %1x%2, layout %3x%4")
                            .arg(window->width())
                            .arg(window->height())
                            .arg(layout->width())
                            .arg(layout->height()));
        printUnit(QString(), layout);
        printWindow(window);
    } else if (scenario == QLatin1String("movable")) {
        // 480,270 centres a 960x540 window on a 1920x1080 screen: (1920 - 960) / 2 and (1080 -
        // 540) / 2.
        if (!placed(window, layout) || window->position() != QPoint(480, 270))
            return fail(QStringLiteral("the first placement did not centre the window"));
        window->setPosition(10, 20);
        // The move must have arrived before the resize below, or the two could not be told apart.
        if (!QTest::qWaitFor([window] { return window->position() == QPoint(10, 20); }, TimeoutMs))
            return fail(QStringLiteral("the window was not moved"));
        layout->spec()->setWidth(480);
        layout->spec()->setHeight(270);
        // The polish comes first: until the layout has its new size, the old window size still
        // matches it and placed() would succeed at once.
        if (!QQuickTest::qWaitForPolish(layout, TimeoutMs) || !placed(window, layout))
            return fail(QStringLiteral("the window was not resized"));
        // Shows whether the move outlived the resize: 10,20 if it did, 720,405 if a 480x270 window
        // was centred again on 1920x1080.
        printWindow(window);
    } else if (scenario == QLatin1String("parent")) {
        printUnit(QString(), layout);
        root->findChild<QQuickItem *>(QStringLiteral("parent"))->setSize(QSizeF(960, 540));
        // Printed straight after the resize, so it shows only what the unit updated within
        // setSize().
        printUnit(QStringLiteral("resized."), layout);
    } else if (scenario == QLatin1String("popup")) {
        printUnit(QString(), layout);
        // The layout in the window itself is printed beside the popup's for comparison.
        printUnit(QStringLiteral("outside."),
            root->findChild<XUISpecLayout *>(QStringLiteral("outside")));
    }
    out.flush();
    return 0;
}

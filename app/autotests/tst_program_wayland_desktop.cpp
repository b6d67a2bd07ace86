// The built program on a Wayland desktop with a seat: weston's X11 backend in Xvfb
// (run-with-xserver.sh xvfb, then run-with-weston.sh x11), whose pointer and keyboard are the X
// server's, driven through xdotool. weston places each window itself, at a place the program is
// never told: a window is found by moving the pointer into what changed on the screen since the
// program started, and the probe file (LUMIVANE_UI_PROBE) says where in the window the pointer
// is. The program starts as after a first start (licence and privacy notice agreed, a guest).
#include "apptesting.h"
#include "programtesting.h"
#include "testxclient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <utility>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
// weston's output (run-with-weston.sh) and the height of its desktop shell's panel at the top.
const QRect Output(0, 0, 1600, 1000);
constexpr int PanelHeight = 40;
// How long the screen stays unchanged before the program starts.
constexpr int StillMs = 1500;

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool moveTo(const QPoint &point)
{
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

bool clickAt(const QPoint &point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()),
        QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// The bounding box of what the screen shows differently from `before`, below the panel.
QRect changedArea(const QList<quint32> &before, const QList<quint32> &now)
{
    QRect area;
    if (before.size() != now.size())
        return area;
    for (int y = PanelHeight; y < Output.height(); ++y) {
        for (int x = 0; x < Output.width(); ++x) {
            const qsizetype i = qsizetype(y) * Output.width() + x;
            if (!TestXClient::isNear(before.at(i), now.at(i)))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

QString itemsText(const QJsonObject &window)
{
    QStringList names;
    const QJsonArray items = window.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items)
        names << item.toObject().value(QLatin1String("objectName")).toString();
    names.removeAll(QString());
    return names.join(u' ');
}

} // namespace

class TestProgramWaylandDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dimmingRangeKeepsTheDesktop();

private:
    // Where weston shows the main window's top-left corner (m_origin), from the pointer moved
    // into it.
    void findMainWindow(const QList<quint32> &before);
    // The item's centre on the screen, or at `share` of its width from its left edge.
    QPoint onScreen(const QJsonObject &window, const QJsonObject &item, double share = 0.5) const;

    QString m_probePath;
    QPoint m_origin;
};

void TestProgramWaylandDesktop::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run-with-weston.sh x11 runs it");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "weston's X11 backend needs an X server");
}

void TestProgramWaylandDesktop::findMainWindow(const QList<quint32> &before)
{
    TestXClient x;
    QRect area;
    // Drawn once the probe describes it; what weston shows may come a frame later.
    QTRY_VERIFY_WITH_TIMEOUT(
        (area = changedArea(before, x.screen(Output))).width() > 100 && area.height() > 100, 30000);
    QVERIFY(moveTo(area.center()));
    const auto shown = [this, area] {
        QStringList windows;
        const QJsonArray all = ProgramTesting::probedWindows(m_probePath);
        for (const QJsonValue &value : all) {
            const QJsonObject window = value.toObject();
            const QJsonObject at = window.value(QLatin1String("pointer")).toObject();
            windows << QStringLiteral("\"%1\" %2x%3, pointer at %4,%5")
                           .arg(window.value(QLatin1String("title")).toString())
                           .arg(window.value(QLatin1String("width")).toInt())
                           .arg(window.value(QLatin1String("height")).toInt())
                           .arg(at.value(QLatin1String("x")).toInt())
                           .arg(at.value(QLatin1String("y")).toInt());
        }
        return QStringLiteral("changed on the screen: %1,%2 %3x%4; shown: %5")
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height())
            .arg(windows.join(QStringLiteral("; ")));
    };
    QJsonObject pointer;
    QTRY_VERIFY2_WITH_TIMEOUT(!(pointer = ProgramTesting::probedMainWindow(m_probePath)
                                              .value(QLatin1String("pointer"))
                                              .toObject())
                                   .isEmpty(),
        qPrintable(shown()), 30000);
    m_origin = area.center()
        - QPoint(
            pointer.value(QLatin1String("x")).toInt(), pointer.value(QLatin1String("y")).toInt());
}

QPoint TestProgramWaylandDesktop::onScreen(
    const QJsonObject &window, const QJsonObject &item, double share) const
{
    // The probe's places are the window's own plus where Qt believes the window is.
    const QRect rect = ProgramTesting::rectOf(item).translated(
        -window.value(QLatin1String("x")).toInt(), -window.value(QLatin1String("y")).toInt());
    return m_origin + QPoint(rect.x() + int(rect.width() * share), rect.center().y());
}

// A click in the brightness slider's dimming range (10 %), then the input list still opens and
// the window's close button still ends the program (no tray on weston), with exit code 0: no
// window of the program's takes the pointer. The monitor gets the slider's value itself.
void TestProgramWaylandDesktop::dimmingRangeKeepsTheDesktop()
{
    TestXClient x;
    QVERIFY(x.isValid());
    // The pointer waits on the panel, which is left out of the comparison, and the screen as
    // weston shows it before the program is taken once it has drawn the pointer there.
    // From outside weston's window first: weston takes the pointer in when it enters.
    QVERIFY(moveTo(QPoint(Output.width() + 10, Output.height() / 2)));
    QVERIFY(moveTo(QPoint(Output.width() / 2, PanelHeight / 2)));
    QList<quint32> before;
    QElapsedTimer still;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<quint32> last = std::exchange(before, x.screen(Output));
            if (last.isEmpty() || before.isEmpty() || !changedArea(last, before).isEmpty()
                || TestXClient::isNear(before.at(before.size() / 2), 0x000000)) {
                still.start();
                return false;
            }
            // The desktop shell's background drawn (weston fades in from black), and the
            // screen unchanged for a while: a frame of the fade may take longer than a poll.
            return still.elapsed() > StillMs;
        }(),
        60000);

    Sandbox sandbox;
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    sandbox.removeVariable(QStringLiteral("QT_IM_MODULE"));
    m_probePath = sandbox.path() + u"/probe.json";
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), m_probePath);
    Child child(sandbox);
    auto ended = qScopeGuard([&child] {
        if (child.isRunning()) {
            child.signal(SIGTERM);
            child.finish();
        }
        if (QTest::currentTestFailed())
            qInfo().noquote() << "the program's last output:" << child.standardError().right(6000);
    });
    child.start(program);
    QVERIFY(child.waitStarted());

    // The main window with the monitor's brightness slider.
    QJsonObject window;
    QJsonObject slider;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(slider
            = ProgramTesting::probedItem(window = ProgramTesting::probedMainWindow(m_probePath),
                QStringLiteral("objectName"), QStringLiteral("brightnessSlider")))
                .isEmpty()
            || !child.isRunning(),
        qPrintable(itemsText(window)), 90000);
    QVERIFY2(child.isRunning(), qPrintable(child.standardError().right(3000)));
    QVERIFY2(child.countInError(QStringLiteral("[Main] the Wayland compositor has a seat")) == 1,
        qPrintable(child.standardError().left(3000)));
    findMainWindow(before);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(clickAt(onScreen(window, slider, 0.1)));
    QJsonObject moved;
    QTRY_VERIFY_WITH_TIMEOUT(
        (moved = ProgramTesting::probedItem(ProgramTesting::probedMainWindow(m_probePath),
             QStringLiteral("objectName"), QStringLiteral("brightnessSlider")))
                .value(QLatin1String("value"))
                .toDouble()
            < 25,
        30000);
    // Not on the dimming scale: no "Software Dimming" caption under the slider.
    window = ProgramTesting::probedMainWindow(m_probePath);
    QVERIFY(ProgramTesting::probedItem(
        window, QStringLiteral("objectName"), QStringLiteral("dimmingCaption"))
                .isEmpty());

    // The input list opens.
    const QJsonObject input = ProgramTesting::probedItem(
        window, QStringLiteral("objectName"), QStringLiteral("inputBox"));
    QVERIFY2(!input.isEmpty(), qPrintable(itemsText(window)));
    QVERIFY(clickAt(onScreen(window, input)));
    const auto listOpen = [this] {
        const QJsonArray items
            = ProgramTesting::probedMainWindow(m_probePath).value(QLatin1String("items")).toArray();
        for (const QJsonValue &item : items) {
            if (item.toObject().value(QLatin1String("inPopup")).toBool())
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listOpen(), 30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!listOpen(), 30000);

    // The close button ends the program.
    window = ProgramTesting::probedMainWindow(m_probePath);
    const QJsonObject close = ProgramTesting::probedItem(
        window, QStringLiteral("objectName"), QStringLiteral("closeButton"));
    QVERIFY2(!close.isEmpty(), qPrintable(itemsText(window)));
    QVERIFY(clickAt(onScreen(window, close)));
    QVERIFY2(child.finish(30000) == 0, qPrintable(child.standardError().right(3000)));
    // Nothing for X11's platform only on the terminal.
    QVERIFY2(!child.standardError().contains(QStringLiteral("No such signal")),
        qPrintable(child.standardError().left(3000)));
}

QTEST_GUILESS_MAIN(TestProgramWaylandDesktop)
#include "tst_program_wayland_desktop.moc"

// The built program as a new user meets it on a desktop: the X server of run-with-xserver.sh with
// openbox, trayer as the tray host at the top or the bottom edge (or xfce4-panel, whose tray hosts
// status notifier items on a session bus of the test's and never tells where an icon stands), a
// fresh home, the shipped simulated monitors, and real input through xdotool. The program
// describes its shown windows in its probe file (LUMIVANE_UI_PROBE); where the X server mapped
// them, and whether anything moved them since, the server's own events tell (TestXWindowLog); the
// simulated monitors' state is read with lvmonctl from the state file the monitors write
// (LUMIVANE_SIM_STATE). Each step leaves a screenshot in LV_SCREENSHOT_DIR/<screen size>-<tray
// edge>/, named by monitor and page. A fault seen on the way is noted and the walk goes on where
// it can, so that one run names every fault it meets.
#include "apptesting.h"
#include "testsessionbus.h"
#include "testxwindowlog.h"
#include "traytesting.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const QString EulaTitle
    = QStringLiteral("End-User License Agreement (EULA) Software license terms");
const QString GdprTitle = QStringLiteral("Become a Zendrel member");
const QString MainTitle = QStringLiteral("Lumivane 2");
const QString SettingsTitle = QStringLiteral("Settings");
const QStringList SupportedMonitors = {QStringLiteral("KX53N"), QStringLiteral("KX57PW")};
// Pages without a value of the monitor's to change here: a web search, the desktop's partitions,
// the rotation of the screen (pivot pages turn the X screen, which rebuilds the monitor list), the
// KVM ports (one computer here), and the volume page, whose monitor slider shows only while the
// monitor is the system's sound output (no sound server runs here).
const QStringList NoMonitorValue
    = {QStringLiteral("LvDirectSearchWidget"), QStringLiteral("LvPartitionWidget"),
        QStringLiteral("LvPivotWidget"), QStringLiteral("LvAutoPivotWidget"),
        QStringLiteral("LvSmartKvmBasicWidget"), QStringLiteral("LvVolumeWidget")};
const QHash<QString, QString> Connectors = {{QStringLiteral("KX53N"), QStringLiteral("DP-1")},
    {QStringLiteral("KX57PW"), QStringLiteral("DP-2")}};
// The window system's edge distance of the main window.
constexpr int EdgeDistance = 36;

QString rectText(const QRect &rect)
{
    return TestXWindowLog::rectText(rect);
}

QRect rectOf(const QJsonObject &object)
{
    return QRect(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
        object.value(QLatin1String("width")).toInt(),
        object.value(QLatin1String("height")).toInt());
}

QString textOf(const QJsonObject &object)
{
    return object.value(QLatin1String("text")).toString();
}

QString describe(const QJsonObject &item)
{
    return QStringLiteral("%1 \"%2\" (%3) at %4,%5 %6x%7")
        .arg(item.value(QLatin1String("type")).toString(), textOf(item),
            item.value(QLatin1String("objectName")).toString())
        .arg(item.value(QLatin1String("x")).toInt())
        .arg(item.value(QLatin1String("y")).toInt())
        .arg(item.value(QLatin1String("width")).toInt())
        .arg(item.value(QLatin1String("height")).toInt());
}

// Whether the screen shows anything in the rectangle besides its background (the colour of its
// first pixel): text drawn in the background's colour shows nothing. `threshold`: the least
// difference of a pixel, summed over its red, green and blue, that counts.
bool showsSomething(const QImage &screen, const QRect &rect, int threshold = 90)
{
    const QRect inside = rect.intersected(screen.rect());
    if (inside.isEmpty())
        return false;
    const QColor background = screen.pixelColor(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue())
                > threshold)
                return true;
        }
    }
    return false;
}

bool xdotool(const QStringList &arguments)
{
    return runProgram(QStringLiteral("xdotool"), arguments);
}

// How the screen draws a close button in the rectangle: its plainly red pixels (hovered or
// pressed) and the dark grey ones of its cross at rest.
struct ButtonPixels
{
    int red = 0;
    int darkGrey = 0;
};

ButtonPixels buttonPixels(const QRect &rect)
{
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect inside = rect.intersected(shown.rect());
    ButtonPixels count;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() - qMax(c.green(), c.blue()) > 90)
                ++count.red;
            else if (qMax(c.red(), qMax(c.green(), c.blue())) < 110
                && qMax(c.red(), qMax(c.green(), c.blue()))
                        - qMin(c.red(), qMin(c.green(), c.blue()))
                    < 16)
                ++count.darkGrey;
        }
    }
    return count;
}

// Ends the program by SIGTERM; a failed run shows the program's own account of it.
void endProgram(Child &child)
{
    if (!child.signal(SIGTERM))
        qInfo("the program had ended before the test's end");
    child.finish();
    if (QTest::currentTestFailed())
        qInfo().noquote() << "the program's last output:" << child.standardError().right(6000);
}

// Ends the program when the returned guard goes.
auto endedAtExit(Child &child)
{
    return qScopeGuard([&child] { endProgram(child); });
}

// The same for a program that may not have been started.
auto endedAtExit(const std::unique_ptr<Child> &child)
{
    return qScopeGuard([&child] {
        if (child)
            endProgram(*child);
    });
}

bool clickAt(const QPoint &point, int button = 1)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()),
        QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
}

// A title as a literal pattern for xdotool's search.
QString escapedForSearch(const QString &title)
{
    QString out;
    for (const QChar c : title) {
        if (QStringLiteral(".[]{}()*+?^$|\\").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// The windows and items that the program's probe file describes.
class Probe
{
public:
    explicit Probe(const QString &path) : m_path(path) { }

    bool read()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = file.readAll();
        // The same description, placed a moment ago: asking the X server again would only cost
        // time (a window the window manager moves makes the program describe it anew).
        if (data == m_data && m_placed.isValid() && m_placed.elapsed() < 1000)
            return !m_root.isEmpty();
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (!doc.isObject())
            return false;
        m_data = data;
        m_root = doc.object();
        placeWhereShown();
        m_placed.start();
        return true;
    }
    qint64 serial() const { return m_root.value(QLatin1String("serial")).toInteger(); }
    QString currentMonitor() const
    {
        return m_root.value(QLatin1String("currentMonitor")).toString();
    }
    QList<QJsonObject> windows() const
    {
        QList<QJsonObject> list;
        const QJsonArray array = m_root.value(QLatin1String("windows")).toArray();
        for (const QJsonValue &window : array)
            list << window.toObject();
        return list;
    }
    // The shown window with that title (the main window: the one with a page); empty if none.
    QJsonObject window(const QString &title) const
    {
        for (const QJsonObject &window : windows()) {
            if (window.value(QLatin1String("title")).toString() != title)
                continue;
            if (title == MainTitle && !window.contains(QLatin1String("page")))
                continue;
            return window;
        }
        return {};
    }
    static QList<QJsonObject> items(
        const QJsonObject &window, const std::function<bool(const QJsonObject &)> &wanted = nullptr)
    {
        QList<QJsonObject> list;
        const QJsonArray array = window.value(QLatin1String("items")).toArray();
        for (const QJsonValue &value : array) {
            const QJsonObject item = value.toObject();
            if (!wanted || wanted(item))
                list << item;
        }
        return list;
    }
    static QJsonObject item(
        const QJsonObject &window, const std::function<bool(const QJsonObject &)> &wanted)
    {
        const QList<QJsonObject> list = items(window, wanted);
        return list.isEmpty() ? QJsonObject() : list.constFirst();
    }

private:
    // Qt may keep a stale place for a window that the window manager moved while mapping it:
    // the windows and their items are put where the X server shows them, where a user clicks.
    void placeWhereShown()
    {
        QJsonArray windows = m_root.value(QLatin1String("windows")).toArray();
        for (qsizetype i = 0; i < windows.size(); ++i) {
            QJsonObject window = windows.at(i).toObject();
            const QRect said(window.value(QLatin1String("x")).toInt(),
                window.value(QLatin1String("y")).toInt(),
                window.value(QLatin1String("width")).toInt(),
                window.value(QLatin1String("height")).toInt());
            const QString title = window.value(QLatin1String("title")).toString();
            if (title.isEmpty())
                continue;
            QList<QPoint> shifts;
            for (const QString &id : xSearch({QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), u'^' + escapedForSearch(title) + u'$'})) {
                const QRect shown = xGeometry(id);
                if (shown.size() == said.size())
                    shifts << shown.topLeft() - said.topLeft();
            }
            // Only one X window of that title and size is taken as the same window.
            if (shifts.size() != 1 || shifts.constFirst().isNull())
                continue;
            const QPoint shift = shifts.constFirst();
            window.insert(QLatin1String("x"), said.x() + shift.x());
            window.insert(QLatin1String("y"), said.y() + shift.y());
            QJsonArray items = window.value(QLatin1String("items")).toArray();
            for (qsizetype j = 0; j < items.size(); ++j) {
                QJsonObject item = items.at(j).toObject();
                item.insert(QLatin1String("x"), item.value(QLatin1String("x")).toInt() + shift.x());
                item.insert(QLatin1String("y"), item.value(QLatin1String("y")).toInt() + shift.y());
                item.insert(
                    QLatin1String("fullX"), item.value(QLatin1String("fullX")).toInt() + shift.x());
                item.insert(
                    QLatin1String("fullY"), item.value(QLatin1String("fullY")).toInt() + shift.y());
                items[j] = item;
            }
            window.insert(QLatin1String("items"), items);
            windows[i] = window;
        }
        m_root.insert(QLatin1String("windows"), windows);
    }

    QString m_path;
    QByteArray m_data;
    QElapsedTimer m_placed;
    QJsonObject m_root;
};

// The objectName of the page the main window shows.
QString pageName(const Probe &probe)
{
    return probe.window(MainTitle)
        .value(QLatin1String("page"))
        .toObject()
        .value(QLatin1String("objectName"))
        .toString();
}

auto named(const QString &name)
{
    return [name](const QJsonObject &item) {
        return item.value(QLatin1String("objectName")).toString() == name;
    };
}

// The whole item, shown or not.
QRect fullRectOf(const QJsonObject &object)
{
    return QRect(object.value(QLatin1String("fullX")).toInt(),
        object.value(QLatin1String("fullY")).toInt(),
        object.value(QLatin1String("fullWidth")).toInt(),
        object.value(QLatin1String("fullHeight")).toInt());
}

auto kindIs(const QString &kind)
{
    return [kind](const QJsonObject &item) {
        return item.value(QLatin1String("kind")).toString() == kind;
    };
}

// The texts of the settings window's marked (checked) tabs.
QStringList markedTabs(const Probe &probe)
{
    QStringList marked;
    for (const QJsonObject &tab :
        Probe::items(probe.window(SettingsTitle), named(QStringLiteral("tab")))) {
        if (tab.value(QLatin1String("checked")).toBool())
            marked << textOf(tab);
    }
    return marked;
}

auto buttonWithText(const QString &text)
{
    return [text](const QJsonObject &item) {
        return item.value(QLatin1String("kind")).toString() == QLatin1String("Button")
            && textOf(item) == text;
    };
}

// The main window shows, with its page's monitor list.
bool mainShown(const Probe &probe)
{
    return !Probe::item(probe.window(MainTitle), named(QStringLiteral("monitorBox"))).isEmpty();
}

// The main window shows the current monitor's widgets and has taken its size for them: its page
// shows whole, or the window and those the program stands below it are as tall as the work area.
bool mainLaidOut(const Probe &probe, const QRect &workArea)
{
    const QJsonObject main = probe.window(MainTitle);
    const QString monitor = probe.currentMonitor();
    const QJsonObject widget = Probe::item(main, [&monitor](const QJsonObject &item) {
        return item.value(QLatin1String("monitor")).toString() == monitor
            && item.value(QLatin1String("type")).toString().endsWith(QLatin1String("Widget"));
    });
    const QJsonObject area = Probe::item(main, named(QStringLiteral("pageArea")));
    if (monitor.isEmpty() || widget.isEmpty() || area.isEmpty())
        return false;
    if (area.value(QLatin1String("height")).toDouble() + 1
        >= area.value(QLatin1String("contentHeight")).toDouble())
        return true;
    const QRect window = rectOf(main);
    int bottom = window.bottom();
    for (const QJsonObject &other : probe.windows()) {
        const QRect rect = rectOf(other);
        if (rect.top() > window.bottom() && rect.left() <= window.right()
            && rect.right() >= window.left() && rect.height() < workArea.height())
            bottom = qMax(bottom, rect.bottom());
    }
    return bottom - window.top() + 1 >= workArea.height() - 1;
}

} // namespace

class TestProgramDesktop : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // Both monitors' pages on a slow machine take longer than Qt Test's default limit.
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    }

private Q_SLOTS:
    void initTestCase();
    void newUser_data();
    void newUser();
    // A close button comes back at rest, and Escape closes the settings window.
    void reopen_data();
    void reopen();
    // A tray that never tells the icon's place: the window stands beside its panel, the same
    // place each time it is shown.
    void besidePanel_data();
    void besidePanel();
    // The settings window's tabs mark the page shown, however it was chosen.
    void settingsTabs();
    // Under a compositing manager the dimming mask shows, and a click goes through it.
    void dimmedSliderTakesClicks();
    // The Preference page's "Select a monitor" shows the tools of the monitor chosen there.
    void preferenceFollowsMonitorBox();
    // A setting kept once for every monitor (the search engine, the circadian mode and its manual
    // times) is what each monitor shows, what a search from it opens and what the next start
    // shows.
    void keptOnceShownEverywhere();
    void cleanup();

private:
    // Notes a fault when `ok` is false; the walk goes on.
    bool expect(bool ok, const QString &problem)
    {
        if (!ok) {
            qWarning().noquote() << "FAULT:" << problem;
            m_problems << problem;
        }
        return ok;
    }
    // Waits until the probe describes a state that `ready` accepts; false after `ms`.
    bool waitFor(const std::function<bool(const Probe &)> &ready, int ms = 30000);
    // Clicks the item's middle and waits for the probe to describe the windows afterwards.
    bool click(const QJsonObject &item);
    // Waits until the windows hold still (the probe describes them anew after each change) and
    // reads their description.
    void settle();
    void screenshot(const QString &name);
    // The row's screenshots go to LV_SCREENSHOT_DIR/<screen size>-<name>/, emptied first.
    bool useShotFolder(const QString &name);
    // The window lies inside the work area; `what` names it in the failure.
    void verifyInsideWorkArea(const QJsonObject &window, const QString &what);
    // The popup window is centred on the screen, unless the work area made it move.
    // Waits a while for the window that `find` picks to stand there.
    void verifyCentred(const std::function<QJsonObject(const Probe &)> &find, const QString &what);
    // No visible text is empty and every visible image has loaded.
    void verifyContent(const QJsonObject &window, const QString &what);
    void passConsent();
    void verifyNextToTray(const QString &edge, qint64 pid);
    void chooseMonitor(const QString &model);
    void visitPages(const QString &model);
    // Turns the wheel one notch over the main window's page, up (button 4) or down (5); false
    // when the page is at that end or did not move.
    bool wheelPage(int button);
    // The types of the widgets with a page, the whole page through.
    QStringList widgetsWithPage();
    // Scrolls the main page until the widget shows whole, as a user does before a click; the
    // widget as shown then, or empty.
    QJsonObject showWidget(const QString &type);
    void visitSettings();
    // Opens the widget's page as a user does: scrolled into view, a click on its caption.
    bool openPageOf(const QString &model, const QString &type);
    // Back on the main page from an inner page: "arrow" (the page's own), "escape" or "tray".
    void goBack(const QString &name, const QString &how);
    // Opens the first combo box on the page: its list shows whole, and Escape closes only it.
    void openFirstList(const QString &name);
    // The images show something on the screen, and each text button its text.
    void verifyDrawn(const QJsonObject &window, const QString &what);
    // Scrolls the Preference page to its last tool, and switches it off and on again.
    void switchLastTool();
    QString shownWindows();
    // Changes one value on the shown page through its controls (sliders first, then choices and
    // switches) until the simulated monitor holds something new.
    void changeOneValue(const QString &name, const QString &connector);
    // The values that the simulated monitor on `connector` holds, code -> value.
    QHash<QString, int> monitorState(const QString &connector);
    // Makes the sandbox one of a later start, the licence and privacy notice agreed and a guest
    // stored, so that the program's main window opens by itself, on this X server.
    void prepareAgreed(Sandbox &sandbox);
    // Starts the program, the X server's account of the windows begun before it; ends with the
    // main window shown and settled.
    void startShown(Child &child);
    // The window showed once: the X server mapped it with the size it has now, and nothing moved
    // or resized it since (the probe's shownAt may be written after a first move).
    void verifyShownOnce(const QJsonObject &window, const QString &what);
    // The X server's account of the shown window: its showing that still shows, where the probe
    // puts the window now; a fault noted when there is none.
    std::optional<TestXWindowLog::Showing> showingOf(
        const QJsonObject &window, const QString &what);
    // How many places the X server has shown the window at in its showing.
    qsizetype placeCount(const QJsonObject &window);
    // The places the X server showed the window at, from the `since`th of its showing on, lie
    // inside the work area, and there are no more than `most` of them (any number when
    // negative): a window moved at its old size and resized a moment later shows two.
    void verifyPlaces(
        const QJsonObject &window, const QString &what, qsizetype since, qsizetype most);
    // The main page fits the window whole when the work area has room for it.
    void verifyMainPageWhole(const QString &what);
    // The program's icon in trayer: its small shown window in the panel's strip at the top.
    QRect trayerIcon(qint64 pid);
    // Closes the window of that title by its close button, the pointer left on the button, which
    // is red then.
    void closeByItsButton(const QString &title);
    // trayer at the top, and the program started beside it in an agreed sandbox (prepareAgreed,
    // startShown): its main window shown, its icon in trayer at `icon`.
    void startBesideTrayer(
        TrayHost &tray, Sandbox &sandbox, std::unique_ptr<Child> &child, QRect &icon);
    // Opens the tray menu by a right click on the icon and chooses its About entry.
    void chooseAboutInTrayMenu(const QRect &icon, qint64 pid);
    // The work area without the panel's strut, as the window manager has made it.
    void knowWorkArea(const TrayHost &tray)
    {
        m_trayer = tray.panel();
        QTRY_VERIFY_WITH_TIMEOUT(
            (m_workArea = QGuiApplication::primaryScreen()->availableGeometry()) != m_screen
                && !m_workArea.intersects(m_trayer),
            10000);
    }
    // Opens the settings window by the gear, on its Preference page.
    void openPreference();
    // The names of the Preference page's tool rows, top to bottom, read while the wheel scrolls
    // the list to its end.
    QStringList preferenceToolNames();
    // Opens the combo box and clicks its entry whose text starts with `entry`, in the window of
    // that title; false (a fault noted) when there is none.
    bool chooseInBox(const QString &title, const QJsonObject &box, const QString &entry);
    // The search engine whose logo the current monitor's Direct Search widget shows.
    QString shownEngine();
    // Chooses the engine on the current monitor's Direct Search page.
    void chooseEngine(const QString &model, const QString &engine);
    // The circadian switch on the current monitor's Low Blue Light page: switched to `wanted`
    // unless that is empty; what it shows.
    std::optional<bool> circadianSwitch(const QString &model, std::optional<bool> wanted = {});
    // On the current monitor's Low Blue Light page, its circadian mode on: unless `hour` is
    // empty, Manual chosen and that sunrise hour typed and applied. The sunrise its manual times
    // show, "hh:mm"; empty when they show none.
    QString manualSunrise(const QString &model, std::optional<int> hour = {});

    QString m_dir;
    QString m_probePath;
    QString m_statePath;
    std::unique_ptr<Probe> m_probe;
    QRect m_screen;
    QRect m_workArea;
    QRect m_trayer;
    QRect m_trayIcon;
    // Where the main window first showed.
    QRect m_firstMain;
    std::unique_ptr<TestXWindowLog> m_xlog;
    qint64 m_pid = 0;
    QStringList m_visited;
    QStringList m_problems;
};

void TestProgramDesktop::initTestCase()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    m_screen = screen->geometry();
}

void TestProgramDesktop::cleanup()
{
    m_probe.reset();
    m_xlog.reset();
    m_problems.clear();
    m_visited.clear();
}

bool TestProgramDesktop::waitFor(const std::function<bool(const Probe &)> &ready, int ms)
{
    return QTest::qWaitFor([&] { return m_probe->read() && ready(*m_probe); }, ms);
}

bool TestProgramDesktop::click(const QJsonObject &item)
{
    if (item.isEmpty())
        return false;
    m_probe->read();
    const qint64 before = m_probe->serial();
    if (!clickAt(rectOf(item).center()))
        return false;
    // The press and release draw at least once: the probe then describes the windows anew.
    return waitFor([before](const Probe &probe) { return probe.serial() > before; });
}

void TestProgramDesktop::settle()
{
    // Where the windows stand and how large they and their pages are; an animation inside a
    // window (a busy indicator) does not count.
    const auto layout = [this] {
        QStringList out;
        for (const QJsonObject &window : m_probe->windows()) {
            const QJsonObject page = window.value(QLatin1String("page")).toObject();
            const QRect rect = rectOf(window);
            out << QStringLiteral("%1 %2,%3 %4x%5 %6 %7x%8")
                       .arg(window.value(QLatin1String("title")).toString())
                       .arg(rect.x())
                       .arg(rect.y())
                       .arg(rect.width())
                       .arg(rect.height())
                       .arg(page.value(QLatin1String("objectName")).toString())
                       .arg(page.value(QLatin1String("implicitWidth")).toDouble())
                       .arg(page.value(QLatin1String("implicitHeight")).toDouble());
        }
        return out.join(u'|');
    };
    // A window move or resize shows in the probe within its scan and settle time, well below this.
    constexpr int QuietMs = 600;
    m_probe->read();
    QString last = layout();
    QElapsedTimer still;
    still.start();
    const bool quiet = QTest::qWaitFor(
        [&] {
            m_probe->read();
            const QString now = layout();
            if (now != last) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= QuietMs;
        },
        15000);
    if (!quiet)
        qInfo().noquote() << "the windows kept moving:" << last;
    QVERIFY(m_probe->read());
}

bool TestProgramDesktop::useShotFolder(const QString &name)
{
    m_dir = QStringLiteral(LV_SCREENSHOT_DIR "/%1x%2-%3")
                .arg(m_screen.width())
                .arg(m_screen.height())
                .arg(name);
    QDir(m_dir).removeRecursively();
    return QDir().mkpath(m_dir);
}

void TestProgramDesktop::screenshot(const QString &name)
{
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]+")), QStringLiteral("_"));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = m_dir + u'/' + file + QStringLiteral(".png");
    QVERIFY2(shot.save(path), qPrintable(path));
}

void TestProgramDesktop::verifyInsideWorkArea(const QJsonObject &window, const QString &what)
{
    const QRect rect = rectOf(window);
    expect(m_workArea.contains(rect),
        QStringLiteral("%1 at %2 leaves the work area %3")
            .arg(what, rectText(rect), rectText(m_workArea)));
}

void TestProgramDesktop::verifyCentred(
    const std::function<QJsonObject(const Probe &)> &find, const QString &what)
{
    // Centred on the screen, or moved no more than the work area asked for.
    const auto wanted = [this](const QRect &rect) {
        const QPoint centre = m_screen.center();
        return QPoint(qBound(m_workArea.left(), centre.x() - rect.width() / 2,
                          m_workArea.right() + 1 - rect.width()),
            qBound(m_workArea.top(), centre.y() - rect.height() / 2,
                m_workArea.bottom() + 1 - rect.height()));
    };
    // A window placed once its size is known may move a moment after it showed.
    waitFor(
        [&](const Probe &probe) {
            const QRect rect = rectOf(find(probe));
            return !rect.isEmpty() && (rect.topLeft() - wanted(rect)).manhattanLength() <= 2;
        },
        10000);
    settle();
    const QJsonObject window = find(*m_probe);
    verifyInsideWorkArea(window, what);
    const QRect rect = rectOf(window);
    const int wantedX = wanted(rect).x();
    const int wantedY = wanted(rect).y();
    expect(qAbs(rect.x() - wantedX) <= 2 && qAbs(rect.y() - wantedY) <= 2,
        QStringLiteral("%1 at %2,%3 (%4x%5), centred would be %6,%7")
            .arg(what)
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height())
            .arg(wantedX)
            .arg(wantedY));
}

void TestProgramDesktop::verifyContent(const QJsonObject &window, const QString &what)
{
    const QList<QJsonObject> emptyTexts = Probe::items(window, [](const QJsonObject &item) {
        return item.value(QLatin1String("kind")).toString() == QLatin1String("Text")
            && textOf(item).trimmed().isEmpty();
    });
    QStringList found;
    for (const QJsonObject &item : emptyTexts)
        found << describe(item);
    expect(found.isEmpty(),
        what + QStringLiteral(": empty texts: ") + found.join(QStringLiteral("; ")));
    found.clear();
    // Status 1 is Ready; an image without a source shows nothing and loads nothing.
    const QList<QJsonObject> unloaded = Probe::items(window, [](const QJsonObject &item) {
        return item.value(QLatin1String("kind")).toString() == QLatin1String("Image")
            && !item.value(QLatin1String("source")).toString().isEmpty()
            && item.value(QLatin1String("status")).toInt() != 1;
    });
    for (const QJsonObject &item : unloaded) {
        found << describe(item) + u' ' + item.value(QLatin1String("source")).toString() + u' '
                + QString::number(item.value(QLatin1String("status")).toInt());
    }
    expect(found.isEmpty(),
        what + QStringLiteral(": images not loaded: ") + found.join(QStringLiteral("; ")));
    found.clear();
    for (const QJsonObject &item : Probe::items(window, [](const QJsonObject &item) {
             return item.value(QLatin1String("truncated")).toBool();
         })) {
        found << describe(item);
    }
    expect(found.isEmpty(),
        what + QStringLiteral(": texts cut short: ") + found.join(QStringLiteral("; ")));
    verifyDrawn(window, what);
}

void TestProgramDesktop::verifyDrawn(const QJsonObject &window, const QString &what)
{
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QStringList found;
    // A loaded image of some size, shown whole, that leaves its place as plain as its corner.
    for (const QJsonObject &image : Probe::items(window, kindIs(QStringLiteral("Image")))) {
        const QRect rect = rectOf(image);
        if (image.value(QLatin1String("status")).toInt() != 1 || rect.width() < 8
            || rect.height() < 8 || rect.size() != fullRectOf(image).size())
            continue;
        if (!showsSomething(shown, rect, 40))
            found << describe(image) + u' ' + image.value(QLatin1String("source")).toString();
    }
    expect(found.isEmpty(),
        what + QStringLiteral(": images that draw nothing: ") + found.join(QStringLiteral("; ")));
    found.clear();
    // A text button's label: a text of its own inside it (a label with no room is not drawn).
    const QList<QJsonObject> texts = Probe::items(window, kindIs(QStringLiteral("Text")));
    for (const QJsonObject &button : Probe::items(window, [](const QJsonObject &item) {
             return item.value(QLatin1String("type")).toString() == QLatin1String("LvTextButton")
                 && !textOf(item).isEmpty();
         })) {
        const QRect rect = rectOf(button);
        const bool labelled = std::any_of(texts.begin(), texts.end(), [&](const QJsonObject &text) {
            return textOf(text) == textOf(button) && rect.intersects(rectOf(text));
        });
        if (!labelled)
            found << describe(button);
    }
    expect(found.isEmpty(),
        what + QStringLiteral(": buttons without their label: ")
            + found.join(QStringLiteral("; ")));
}

QHash<QString, int> TestProgramDesktop::monitorState(const QString &connector)
{
    QHash<QString, int> values;
    QFile file(m_statePath);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QJsonArray monitors = QJsonDocument::fromJson(file.readAll())
                                    .object()
                                    .value(QLatin1String("monitors"))
                                    .toArray();
    for (const QJsonValue &value : monitors) {
        const QJsonObject monitor = value.toObject();
        if (monitor.value(QLatin1String("connector")).toString() != connector)
            continue;
        const QJsonObject vcp = monitor.value(QLatin1String("vcp")).toObject();
        for (auto it = vcp.begin(); it != vcp.end(); ++it) {
            values.insert(it.key(),
                it.value().isArray() ? it.value().toArray().at(0).toInt() : it.value().toInt());
        }
        values.insert(
            QStringLiteral("colorMode"), monitor.value(QLatin1String("colorMode")).toInt());
    }
    return values;
}

void TestProgramDesktop::newUser_data()
{
    QTest::addColumn<QString>("edge");
    QTest::addColumn<bool>("allPages");
    // Whether the panel reserves its height; without, the work area is the whole screen.
    QTest::addColumn<bool>("strut");

    QTest::newRow("tray at the top") << QStringLiteral("top") << true << true;
    QTest::newRow("tray at the bottom") << QStringLiteral("bottom") << false << true;
    QTest::newRow("tray at the top reserving no space") << QStringLiteral("top") << false << false;
}

void TestProgramDesktop::newUser()
{
    QFETCH(QString, edge);
    QFETCH(bool, allPages);
    QFETCH(bool, strut);

    QVERIFY(useShotFolder(edge + (strut ? QString() : QStringLiteral("-nostrut"))));

    TrayHost tray;
    QVERIFY2(tray.start(edge, strut), qPrintable(tray.errorString()));
    m_trayer = tray.panel();
    // The window manager takes the panel's strut out of the work area. The work area of an
    // earlier row's panel may still be the one known here: this panel must be outside it.
    if (strut) {
        QTRY_VERIFY_WITH_TIMEOUT(
            (m_workArea = QGuiApplication::primaryScreen()->availableGeometry()) != m_screen
                && !m_workArea.intersects(m_trayer),
            10000);
    } else {
        m_workArea = m_screen;
    }

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    m_probePath = sandbox.path() + QStringLiteral("/probe.json");
    m_statePath = sandbox.path() + QStringLiteral("/monitors.json");
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), m_probePath);
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_STATE"), m_statePath);
    m_probe = std::make_unique<Probe>(m_probePath);
    m_xlog = std::make_unique<TestXWindowLog>();
    QVERIFY(m_xlog->isValid());

    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    m_pid = child.processId();
    const auto stop = endedAtExit(child);

    passConsent();
    if (QTest::currentTestFailed())
        return;
    verifyNextToTray(edge, child.processId());
    if (QTest::currentTestFailed())
        return;
    // The pages are walked beside the panels that reserve their space.
    if (!strut) {
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
        return;
    }
    const QStringList monitors = allPages ? SupportedMonitors : SupportedMonitors.mid(1);
    for (const QString &model : monitors) {
        chooseMonitor(model);
        if (QTest::currentTestFailed())
            return;
        visitPages(model);
        if (QTest::currentTestFailed())
            return;
    }
    verifyPlaces(
        m_probe->window(MainTitle), QStringLiteral("the main window through the pages"), 0, -1);
    visitSettings();
    if (QTest::currentTestFailed())
        return;
    qInfo().noquote() << "pages visited:" << m_visited.join(QStringLiteral(", "));
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

void TestProgramDesktop::passConsent()
{
    // A popup stands where the splash was: the splash behind it would show only its white frame.
    const auto splashHidden = [this](const QString &step) {
        const QList<QJsonObject> windows = m_probe->windows();
        expect(std::none_of(windows.begin(), windows.end(),
                   [](const QJsonObject &window) {
                       return window.value(QLatin1String("objectName")).toString()
                           == QLatin1String("splash");
                   }),
            QStringLiteral("the splash stays behind the %1 window").arg(step));
    };
    // The licence, centred over the splash with its own size, read to its end by the wheel.
    QVERIFY2(waitFor(
                 [](const Probe &probe) {
                     return !Probe::item(
                         probe.window(EulaTitle), named(QStringLiteral("eulaCheck")))
                                 .isEmpty();
                 },
                 60000),
        "no licence window");
    settle();
    verifyCentred([](const Probe &probe) { return probe.window(EulaTitle); },
        QStringLiteral("the licence window"));
    verifyShownOnce(m_probe->window(EulaTitle), QStringLiteral("the licence window"));
    screenshot(QStringLiteral("01-licence"));
    splashHidden(QStringLiteral("licence"));
    // A click on the box before the text is read does nothing: the window stays when the pointer
    // moves on.
    const QRect licence = rectOf(m_probe->window(EulaTitle));
    QVERIFY(
        clickAt(rectOf(Probe::item(m_probe->window(EulaTitle), named(QStringLiteral("eulaCheck"))))
                    .center()));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("40"),
        QStringLiteral("40")}));
    QVERIFY(clickAt(QPoint(40, 40)));
    settle();
    const QRect licenceNow = rectOf(m_probe->window(EulaTitle));
    expect(licenceNow.topLeft() == licence.topLeft(),
        QStringLiteral("the licence window moved from %1,%2 to %3,%4 after a click on its "
                       "disabled check box")
            .arg(licence.x())
            .arg(licence.y())
            .arg(licenceNow.x())
            .arg(licenceNow.y()));
    const QJsonObject text
        = Probe::item(m_probe->window(EulaTitle), named(QStringLiteral("eulaText")));
    QVERIFY(!text.isEmpty());
    const QPoint over = rectOf(text).center();
    QVERIFY(QTest::qWaitFor(
        [&] {
            xdotool({QStringLiteral("mousemove"), QString::number(over.x()),
                QString::number(over.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                QStringLiteral("10"), QStringLiteral("5")});
            return m_probe->read()
                && Probe::item(m_probe->window(EulaTitle), named(QStringLiteral("eulaCheck")))
                       .value(QLatin1String("enabled"))
                       .toBool();
        },
        30000));
    QVERIFY(click(Probe::item(m_probe->window(EulaTitle), named(QStringLiteral("eulaCheck")))));
    QVERIFY(waitFor([](const Probe &probe) {
        return Probe::item(probe.window(EulaTitle), buttonWithText(QStringLiteral("Next")))
            .value(QLatin1String("enabled"))
            .toBool();
    }));
    QVERIFY(click(Probe::item(m_probe->window(EulaTitle), buttonWithText(QStringLiteral("Next")))));

    // The privacy notice, skipped.
    QVERIFY2(waitFor(
                 [](const Probe &probe) {
                     return !Probe::item(
                         probe.window(GdprTitle), buttonWithText(QStringLiteral("Skip")))
                                 .isEmpty();
                 },
                 60000),
        qPrintable(QStringLiteral("no privacy window; shown: ") + shownWindows()));
    settle();
    verifyCentred([](const Probe &probe) { return probe.window(GdprTitle); },
        QStringLiteral("the privacy window"));
    verifyShownOnce(m_probe->window(GdprTitle), QStringLiteral("the privacy window"));
    screenshot(QStringLiteral("02-privacy"));
    splashHidden(QStringLiteral("privacy"));
    QVERIFY(click(Probe::item(m_probe->window(GdprTitle), buttonWithText(QStringLiteral("Skip")))));

    // The login, as a guest.
    QJsonObject login;
    QVERIFY2(
        waitFor(
            [&login](const Probe &probe) {
                for (const QJsonObject &window : probe.windows()) {
                    if (!Probe::item(window, buttonWithText(QStringLiteral("Continue as guest")))
                             .isEmpty())
                        login = window;
                }
                return !login.isEmpty();
            },
            60000),
        qPrintable(QStringLiteral("no login window; shown: ") + shownWindows()));
    const auto loginWindow = [](const Probe &probe) {
        for (const QJsonObject &window : probe.windows()) {
            if (!Probe::item(window, buttonWithText(QStringLiteral("Continue as guest"))).isEmpty())
                return window;
        }
        return QJsonObject();
    };
    verifyCentred(loginWindow, QStringLiteral("the login window"));
    login = loginWindow(*m_probe);
    verifyShownOnce(login, QStringLiteral("the login window"));
    screenshot(QStringLiteral("03-login"));
    splashHidden(QStringLiteral("login"));
    QVERIFY(click(Probe::item(login, buttonWithText(QStringLiteral("Continue as guest")))));

    // The main window opens by itself on the first start; where it first shows is kept.
    m_firstMain = QRect();
    QVERIFY2(waitFor(
                 [this](const Probe &probe) {
                     const QJsonObject main = probe.window(MainTitle);
                     if (m_firstMain.isEmpty())
                         m_firstMain = rectOf(main);
                     return !Probe::item(main, named(QStringLiteral("monitorBox"))).isEmpty();
                 },
                 60000),
        "the main window did not open");
}

void TestProgramDesktop::verifyNextToTray(const QString &edge, qint64 pid)
{
    // The icon: the program's small window inside the panel.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &id : xSearch({QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(pid)})) {
                const QRect rect = xGeometry(id);
                if (!rect.isEmpty() && m_trayer.contains(rect.center()) && rect.width() < 64) {
                    m_trayIcon = rect;
                    return true;
                }
            }
            return false;
        }(),
        30000);
    // The window settles where the icon's anchor puts it: beside the panel.
    waitFor(
        [&](const Probe &probe) {
            const QRect window = rectOf(probe.window(MainTitle));
            const int gap = edge == QLatin1String("top") ? window.top() - m_trayIcon.bottom()
                                                         : m_trayIcon.top() - window.bottom();
            return !window.isEmpty() && gap > 0 && gap <= 48;
        },
        10000);
    settle();
    const QJsonObject main = m_probe->window(MainTitle);
    const QRect window = rectOf(main);
    screenshot(QStringLiteral("04-main"));
    verifyInsideWorkArea(main, QStringLiteral("the main window"));
    verifyShownOnce(main, QStringLiteral("the main window"));
    // Beside the panel: 10 px from the icon's edge, or the 36 px edge distance.
    const int gap = edge == QLatin1String("top") ? window.top() - m_trayIcon.bottom()
                                                 : m_trayIcon.top() - window.bottom();
    expect(gap > 0 && gap <= 48,
        QStringLiteral("the window at %1,%2 %3x%4 is %5 px from the icon at %6,%7")
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height())
            .arg(gap)
            .arg(m_trayIcon.x())
            .arg(m_trayIcon.y()));
    // Centred on the icon unless the edge distance holds it.
    const int wantedX = qBound(m_screen.left() + 36, m_trayIcon.center().x() - window.width() / 2,
        m_screen.right() + 1 - 36 - window.width());
    expect(qAbs(window.x() - wantedX) <= 2,
        QStringLiteral("the window's x is %1, beside the icon it is %2")
            .arg(window.x())
            .arg(wantedX));
    // Shown once, where it stays: show() put it there with its final size, and nothing moved it.
    const QRect shownAt = rectOf(main.value(QLatin1String("shownAt")).toObject());
    expect(shownAt == window,
        QStringLiteral("the window was shown at %1 and settled at %2")
            .arg(rectText(shownAt), rectText(window)));
    // No jump from somewhere else.
    expect((m_firstMain.topLeft() - window.topLeft()).manhattanLength() <= 2,
        QStringLiteral("the window first showed at %1,%2 and moved to %3,%4")
            .arg(m_firstMain.x())
            .arg(m_firstMain.y())
            .arg(window.x())
            .arg(window.y()));
}

void TestProgramDesktop::chooseMonitor(const QString &model)
{
    const QJsonObject box
        = Probe::item(m_probe->window(MainTitle), named(QStringLiteral("monitorBox")));
    QVERIFY(click(box));
    // The list's rows name the monitors.
    QList<QJsonObject> rows;
    QVERIFY(waitFor([&rows](const Probe &probe) {
        const QJsonObject main = probe.window(MainTitle);
        const QList<QJsonObject> delegates = Probe::items(main, [](const QJsonObject &item) {
            return item.value(QLatin1String("type")).toString()
                == QLatin1String("QQuickItemDelegate");
        });
        rows.clear();
        for (const QJsonObject &delegate : delegates) {
            const QRect area = rectOf(delegate);
            // The list lies over the widgets: its own text comes last.
            const QList<QJsonObject> texts = Probe::items(main, [&area](const QJsonObject &item) {
                return item.value(QLatin1String("kind")).toString() == QLatin1String("Text")
                    && area.contains(rectOf(item).center());
            });
            if (!texts.isEmpty())
                rows << texts.constLast();
        }
        return rows.size() >= 2;
    }));
    settle();
    screenshot(model + QStringLiteral("-05-monitor-list"));
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QStringList names;
    QJsonObject wanted;
    // The monitors are simulated ones, and their names say so.
    const QString listed = model + QStringLiteral(" (simulated)");
    for (const QJsonObject &row : std::as_const(rows)) {
        names << textOf(row);
        if (textOf(row) == listed)
            wanted = row;
        expect(showsSomething(shown, rectOf(row)),
            QStringLiteral("the monitor list's row \"%1\" shows nothing on the screen")
                .arg(textOf(row)));
    }
    // Without the names the rows stand in the monitors' order.
    if (!expect(!wanted.isEmpty(),
            QStringLiteral("the monitor list's rows read \"%1\"").arg(names.join(u'|'))))
        wanted = rows.value(SupportedMonitors.indexOf(model));
    QVERIFY(click(wanted));
    // The widgets are the chosen monitor's.
    expect(waitFor([&model](const Probe &probe) {
        if (probe.currentMonitor() != model)
            return false;
        const QList<QJsonObject> widgets
            = Probe::items(probe.window(MainTitle), [](const QJsonObject &item) {
                  // The widgets; rows inside one may stand for other monitors.
                  return item.contains(QLatin1String("monitor"))
                      && item.value(QLatin1String("type"))
                             .toString()
                             .endsWith(QLatin1String("Widget"));
              });
        for (const QJsonObject &widget : widgets) {
            if (widget.value(QLatin1String("monitor")).toString() != model)
                return false;
        }
        return widgets.size() > 2;
    }),
        QStringLiteral("after choosing %1 the widgets are not all %1's").arg(model));
    QVERIFY(m_probe->read());
    const QJsonObject boxNow
        = Probe::item(m_probe->window(MainTitle), named(QStringLiteral("monitorBox")));
    expect(boxNow.value(QLatin1String("displayText")).toString() == listed,
        QStringLiteral("the monitor list shows \"%1\" for %2")
            .arg(boxNow.value(QLatin1String("displayText")).toString(), model));
    screenshot(model + QStringLiteral("-06-main"));
    verifyContent(m_probe->window(MainTitle), model + QStringLiteral(" main page"));
    verifyMainPageWhole(model + QStringLiteral(" main page"));
}

void TestProgramDesktop::verifyMainPageWhole(const QString &what)
{
    settle();
    const QJsonObject main = m_probe->window(MainTitle);
    const QJsonObject area = Probe::item(main, named(QStringLiteral("pageArea")));
    QVERIFY(!area.isEmpty());
    // The window around the page: its title bar and frame.
    const int around = rectOf(main).height() - rectOf(area).height();
    const double pageHeight = area.value(QLatin1String("contentHeight")).toDouble();
    if (pageHeight + around > m_workArea.height())
        return;
    QStringList cut;
    for (const QJsonObject &widget : Probe::items(main, [](const QJsonObject &item) {
             return item.contains(QLatin1String("monitor"))
                 && item.value(QLatin1String("type")).toString().endsWith(QLatin1String("Widget"))
                 && item.value(QLatin1String("height")).toInt() + 1
                 < item.value(QLatin1String("fullHeight")).toInt();
         })) {
        cut << describe(widget);
    }
    expect(pageHeight <= rectOf(area).height() + 1,
        QStringLiteral("%1: the window shows %2 px of a page of %3 px, though the work area of "
                       "%4 px holds it; cut: %5")
            .arg(what)
            .arg(rectOf(area).height())
            .arg(pageHeight)
            .arg(m_workArea.height())
            .arg(cut.join(QStringLiteral("; "))));
}

bool TestProgramDesktop::wheelPage(int button)
{
    const auto pageArea = [](const Probe &probe) {
        return Probe::item(probe.window(MainTitle), named(QStringLiteral("pageArea")));
    };
    if (!m_probe->read())
        return false;
    const QJsonObject area = pageArea(*m_probe);
    const double y = area.value(QLatin1String("contentY")).toDouble();
    const double end = area.value(QLatin1String("contentHeight")).toDouble()
        - area.value(QLatin1String("height")).toDouble();
    if (area.isEmpty() || (button == 4 && y <= 0.5) || (button == 5 && y >= end - 0.5))
        return false;
    // At the right edge, beside the widgets: no slider or list there takes the wheel.
    const QRect rect = rectOf(area);
    if (!xdotool({QStringLiteral("mousemove"), QString::number(rect.right() - 3),
            QString::number(rect.center().y()), QStringLiteral("click"), QString::number(button)}))
        return false;
    return waitFor(
        [&](const Probe &probe) {
            return pageArea(probe).value(QLatin1String("contentY")).toDouble() != y;
        },
        5000);
}

QStringList TestProgramDesktop::widgetsWithPage()
{
    // From the top down to the end: on a low screen the last widgets lie below the fold.
    for (int i = 0; i < 100 && wheelPage(4); ++i) { }
    QStringList types;
    for (int i = 0; i < 100; ++i) {
        if (!m_probe->read())
            break;
        for (const QJsonObject &item :
            Probe::items(m_probe->window(MainTitle), [](const QJsonObject &item) {
                return item.value(QLatin1String("hasPage")).toBool();
            })) {
            const QString type = item.value(QLatin1String("type")).toString();
            if (!types.contains(type))
                types << type;
        }
        if (!wheelPage(5))
            break;
    }
    return types;
}

QJsonObject TestProgramDesktop::showWidget(const QString &type)
{
    int button = 5;
    for (int i = 0; i < 100; ++i) {
        if (!m_probe->read())
            return {};
        const QJsonObject main = m_probe->window(MainTitle);
        const QJsonObject widget = Probe::item(main, [&type](const QJsonObject &item) {
            return item.value(QLatin1String("type")).toString() == type;
        });
        if (!widget.isEmpty()
            && widget.value(QLatin1String("height")).toInt() + 1
                >= widget.value(QLatin1String("fullHeight")).toInt())
            return widget;
        // Cut short: towards the cut side. Not shown: on in one direction, back at its end.
        const int middle
            = rectOf(Probe::item(main, named(QStringLiteral("pageArea")))).center().y();
        if (!widget.isEmpty())
            button = rectOf(widget).center().y() > middle ? 5 : 4;
        if (!wheelPage(button) && !(widget.isEmpty() && wheelPage(button = 9 - button))) {
            qInfo().noquote() << "cannot scroll to" << type << "shown as"
                              << QJsonDocument(widget).toJson(QJsonDocument::Compact) << "in"
                              << QJsonDocument(Probe::item(main, named(QStringLiteral("pageArea"))))
                                     .toJson(QJsonDocument::Compact);
            return {};
        }
    }
    return {};
}

void TestProgramDesktop::visitPages(const QString &model)
{
    const QStringList widgetTypes = widgetsWithPage();
    QVERIFY(!widgetTypes.isEmpty());
    for (const QString &type : std::as_const(widgetTypes)) {
        if (!openPageOf(model, type)) {
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        settle();
        QJsonObject main = m_probe->window(MainTitle);
        const QJsonObject page = main.value(QLatin1String("page")).toObject();
        const QString name = model + u'-' + type;
        m_visited << name;
        screenshot(name);
        // The window holds the page (scrolling when the screen is too low) inside the screen.
        const QRect window = rectOf(main);
        expect(m_screen.contains(window), name + QStringLiteral(": the window leaves the screen"));
        const QJsonObject area = Probe::item(main, named(QStringLiteral("pageArea")));
        const bool scrolls = area.value(QLatin1String("contentHeight")).toDouble()
            > area.value(QLatin1String("height")).toDouble() + 1;
        const bool holdsPage
            = expect(window.width() + 1 >= page.value(QLatin1String("implicitWidth")).toDouble()
                    && page.value(QLatin1String("implicitWidth")).toDouble() > 0
                    && (scrolls
                        || window.height() + 1
                            >= page.value(QLatin1String("implicitHeight")).toDouble())
                    && window.width() > 100 && window.height() > 40,
                QStringLiteral("%1: the window is %2x%3 for a page of %4x%5")
                    .arg(name)
                    .arg(window.width())
                    .arg(window.height())
                    .arg(page.value(QLatin1String("implicitWidth")).toDouble())
                    .arg(page.value(QLatin1String("implicitHeight")).toDouble()));
        verifyContent(main, name);
        if (holdsPage) {
            openFirstList(name);
            if (QTest::currentTestFailed())
                return;
        }

        // One value changed on the page reaches the monitor; nothing to change on a page that
        // cannot be seen.
        if (holdsPage && !NoMonitorValue.contains(type)) {
            changeOneValue(name, Connectors.value(model));
            if (QTest::currentTestFailed())
                return;
            screenshot(name + QStringLiteral("-changed"));
        }

        // Back by the page's own arrow; the first page also by Escape and through the tray icon.
        goBack(name, QStringLiteral("arrow"));
        if (QTest::currentTestFailed())
            return;
        if (type != widgetTypes.constFirst())
            continue;
        for (const QString &how : {QStringLiteral("escape"), QStringLiteral("tray")}) {
            if (!openPageOf(model, type)) {
                if (QTest::currentTestFailed())
                    return;
                break;
            }
            settle();
            goBack(name, how);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

bool TestProgramDesktop::openPageOf(const QString &model, const QString &type)
{
    const QJsonObject widget = showWidget(type);
    if (widget.isEmpty()) {
        QTest::qFail(
            qPrintable(type + QStringLiteral(" cannot be scrolled into view")), __FILE__, __LINE__);
        return false;
    }
    const qsizetype before = placeCount(m_probe->window(MainTitle));
    const QRect rect = rectOf(widget);
    // The caption of a small widget, the label of a wide one: never its slider or switch.
    const QPoint spot = rect.width() > 200 ? QPoint(rect.left() + 30, rect.center().y())
                                           : QPoint(rect.center().x(), rect.bottom() - 14);
    if (!clickAt(spot)) {
        QTest::qFail("xdotool did not click", __FILE__, __LINE__);
        return false;
    }
    if (!expect(waitFor([](const Probe &probe) {
            return pageName(probe) != QLatin1String("mainPage");
        }),
            model + u' ' + type + QStringLiteral(": no page opened")))
        return false;
    settle();
    verifyPlaces(m_probe->window(MainTitle),
        QStringLiteral("the main window opening the page of %1 %2").arg(model, type), before, 1);
    return true;
}

void TestProgramDesktop::goBack(const QString &name, const QString &how)
{
    QVERIFY(m_probe->read());
    const qsizetype before = placeCount(m_probe->window(MainTitle));
    const auto onMainPage
        = [](const Probe &probe) { return pageName(probe) == QLatin1String("mainPage"); };
    bool sent = false;
    if (how == QLatin1String("escape")) {
        sent = xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    } else if (how == QLatin1String("arrow")) {
        const QJsonObject arrow
            = Probe::item(m_probe->window(MainTitle), named(QStringLiteral("backArrow")));
        if (expect(!arrow.isEmpty(), name + QStringLiteral(": the page shows no back arrow")))
            sent = clickAt(rectOf(arrow).center());
    }
    if (!sent
        || !expect(waitFor(onMainPage),
            QStringLiteral("%1: not back on the main page by %2").arg(name, how))) {
        // On through the tray icon, so that the walk goes on.
        QVERIFY(clickAt(m_trayIcon.center()));
        QVERIFY2(waitFor(onMainPage),
            qPrintable(name + QStringLiteral(": not back on the main page through the tray")));
    }
    settle();
    verifyInsideWorkArea(
        m_probe->window(MainTitle), name + QStringLiteral(", back on the main page"));
    verifyPlaces(m_probe->window(MainTitle),
        QStringLiteral("the main window back on the main page from %1 by %2").arg(name, how),
        before, 1);
}

void TestProgramDesktop::openFirstList(const QString &name)
{
    QVERIFY(m_probe->read());
    const QJsonObject main = m_probe->window(MainTitle);
    const QRect area = rectOf(Probe::item(main, named(QStringLiteral("pageArea"))));
    const QJsonObject box = Probe::item(main, [&area](const QJsonObject &item) {
        return kindIs(QStringLiteral("ComboBox"))(item)
            && item.value(QLatin1String("enabled")).toBool() && area.contains(rectOf(item));
    });
    if (box.isEmpty())
        return;
    const auto popups = [](const Probe &probe) {
        return Probe::items(probe.window(MainTitle), kindIs(QStringLiteral("Popup")));
    };
    QVERIFY(click(box));
    if (!expect(waitFor([&popups](const Probe &probe) { return !popups(probe).isEmpty(); }),
            name + QStringLiteral(": the list of %1 did not open").arg(describe(box))))
        return;
    settle();
    screenshot(name + QStringLiteral("-list"));
    QStringList cut;
    for (const QJsonObject &popup : popups(*m_probe)) {
        const QRect full = fullRectOf(popup);
        const QRect shown = rectOf(popup);
        if (shown.width() + 1 < full.width() || shown.height() + 1 < full.height())
            cut << describe(popup)
                    + QStringLiteral(" of %1x%2").arg(full.width()).arg(full.height());
    }
    expect(cut.isEmpty(),
        name + QStringLiteral(": the open list is cut by its window: ")
            + cut.join(QStringLiteral("; ")));
    // Only the list's own images: those of the page beneath it are covered.
    QJsonObject list = m_probe->window(MainTitle);
    QJsonArray inList;
    for (const QJsonObject &item : Probe::items(list, [](const QJsonObject &item) {
             return item.value(QLatin1String("inPopup")).toBool();
         })) {
        inList.append(item);
    }
    list.insert(QLatin1String("items"), inList);
    verifyDrawn(list, name + QStringLiteral(" with its list open"));
    // Escape closes the list and leaves the page open.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    expect(waitFor([&popups](const Probe &probe) { return popups(probe).isEmpty(); }),
        name + QStringLiteral(": Escape did not close the open list"));
    expect(pageName(*m_probe) != QLatin1String("mainPage"),
        name + QStringLiteral(": Escape closed the page under the open list"));
    settle();
}

void TestProgramDesktop::changeOneValue(const QString &name, const QString &connector)
{
    QVERIFY(m_probe->read());
    const QJsonObject main = m_probe->window(MainTitle);
    QRect area = rectOf(Probe::item(main, named(QStringLiteral("pageArea"))));
    if (area.isEmpty())
        area = rectOf(main);
    const auto kind
        = [](const QJsonObject &item) { return item.value(QLatin1String("kind")).toString(); };
    QList<QJsonObject> candidates = Probe::items(main, [&](const QJsonObject &item) {
        return kind(item) == QLatin1String("Slider")
            && item.value(QLatin1String("enabled")).toBool() && area.contains(rectOf(item));
    });
    candidates += Probe::items(main, [&](const QJsonObject &item) {
        return kind(item) == QLatin1String("Button")
            && item.value(QLatin1String("enabled")).toBool()
            && item.contains(QLatin1String("checked"))
            && !item.value(QLatin1String("checked")).toBool() && area.contains(rectOf(item));
    });
    QStringList tried;
    for (const QJsonObject &control : std::as_const(candidates)) {
        const QHash<QString, int> before = monitorState(connector);
        const QRect rect = rectOf(control);
        QPoint spot = rect.center();
        if (kind(control) == QLatin1String("Slider")) {
            const double from = control.value(QLatin1String("from")).toDouble();
            const double to = control.value(QLatin1String("to")).toDouble();
            const double value = control.value(QLatin1String("value")).toDouble();
            const double fraction = (value - from) / qMax(1.0, to - from) > 0.5 ? 0.2 : 0.8;
            spot = rect.width() >= rect.height()
                ? QPoint(rect.left() + int(rect.width() * fraction), rect.center().y())
                : QPoint(rect.center().x(), rect.bottom() - int(rect.height() * fraction));
        }
        tried << describe(control);
        QVERIFY(clickAt(spot));
        if (QTest::qWaitFor([&] { return monitorState(connector) != before; }, 5000)) {
            const QHash<QString, int> after = monitorState(connector);
            QStringList changed;
            for (auto it = after.begin(); it != after.end(); ++it) {
                if (before.value(it.key()) != it.value())
                    changed << QStringLiteral("%1: %2 -> %3")
                                   .arg(it.key())
                                   .arg(before.value(it.key()))
                                   .arg(it.value());
            }
            qInfo().noquote() << name << "changed by" << describe(control)
                              << "on the monitor:" << changed.join(QStringLiteral(", "));
            settle();
            return;
        }
    }
    expect(false,
        name + QStringLiteral(": no control changed the monitor; tried ")
            + tried.join(QStringLiteral("; ")));
}

// The windows the probe saw last, for a failure's message.
QString TestProgramDesktop::shownWindows()
{
    m_probe->read();
    QStringList shown;
    for (const QJsonObject &window : m_probe->windows()) {
        shown << QStringLiteral("\"%1\" %2x%3 with %4 items")
                     .arg(window.value(QLatin1String("title")).toString())
                     .arg(window.value(QLatin1String("width")).toInt())
                     .arg(window.value(QLatin1String("height")).toInt())
                     .arg(window.value(QLatin1String("items")).toArray().size());
    }
    return shown.join(QStringLiteral("; "));
}

void TestProgramDesktop::visitSettings()
{
    QVERIFY(m_probe->read());
    QVERIFY2(waitFor([](const Probe &probe) {
        return !Probe::item(probe.window(MainTitle), named(QStringLiteral("settingsButton")))
                    .isEmpty();
    }),
        "no gear on the main page");
    QVERIFY(
        click(Probe::item(m_probe->window(MainTitle), named(QStringLiteral("settingsButton")))));
    QVERIFY2(waitFor([](const Probe &probe) {
        // The Preference page fits the window without scrolling: its tabs tell it has opened.
        return !Probe::item(probe.window(SettingsTitle), buttonWithText(QStringLiteral("About")))
                    .isEmpty();
    }),
        qPrintable(QStringLiteral("no settings window; shown: ") + shownWindows()));
    settle();
    screenshot(QStringLiteral("settings-preference"));
    verifyCentred([](const Probe &probe) { return probe.window(SettingsTitle); },
        QStringLiteral("the settings window"));
    verifyShownOnce(m_probe->window(SettingsTitle), QStringLiteral("the settings window"));
    switchLastTool();
    if (QTest::currentTestFailed())
        return;
    // The tabs change what the window shows, not where it stands or how large it is.
    for (const QString &tab : {QStringLiteral("Advanced"), QStringLiteral("Preference")}) {
        QVERIFY(click(Probe::item(m_probe->window(SettingsTitle), buttonWithText(tab))));
        settle();
        screenshot(QStringLiteral("settings-tab-") + tab);
        verifyPlaces(m_probe->window(SettingsTitle),
            QStringLiteral("the settings window after the tab %1").arg(tab), 0, 1);
    }
    // The About page, scrolled by the wheel.
    QVERIFY(click(
        Probe::item(m_probe->window(SettingsTitle), buttonWithText(QStringLiteral("About")))));
    settle();
    verifyCentred([](const Probe &probe) { return probe.window(SettingsTitle); },
        QStringLiteral("the settings window on About"));
    const auto scrollable = [](const QJsonObject &item) {
        return item.value(QLatin1String("kind")).toString() == QLatin1String("Flickable")
            && item.value(QLatin1String("contentHeight")).toDouble()
            > item.value(QLatin1String("height")).toDouble() + 1;
    };
    const QJsonObject list = Probe::item(m_probe->window(SettingsTitle), scrollable);
    QVERIFY2(!list.isEmpty(), "nothing to scroll on the About page");
    screenshot(QStringLiteral("settings-about"));
    verifyContent(m_probe->window(SettingsTitle), QStringLiteral("the About page"));
    const QPoint over = rectOf(list).center();
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(over.x()),
        QString::number(over.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
        QStringLiteral("5"), QStringLiteral("5")}));
    expect(waitFor([&scrollable](const Probe &probe) {
        return Probe::item(probe.window(SettingsTitle), scrollable)
                   .value(QLatin1String("contentY"))
                   .toDouble()
            > 0;
    }),
        QStringLiteral("the About page does not scroll"));
    screenshot(QStringLiteral("settings-about-scrolled"));
    // On to its end, the monitors' names: each shows whole, and its buttons their labels.
    const auto atEnd = [&scrollable](const Probe &probe) {
        const QJsonObject list = Probe::item(probe.window(SettingsTitle), scrollable);
        return list.isEmpty()
            || list.value(QLatin1String("contentY")).toDouble() + rectOf(list).height() + 1
            >= list.value(QLatin1String("contentHeight")).toDouble();
    };
    for (int i = 0; i < 20 && m_probe->read() && !atEnd(*m_probe); ++i) {
        const qint64 before = m_probe->serial();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(over.x()),
            QString::number(over.y()), QStringLiteral("click"), QStringLiteral("5")}));
        if (!waitFor([before](const Probe &probe) { return probe.serial() > before; }, 3000))
            break;
    }
    settle();
    screenshot(QStringLiteral("settings-about-end"));
    const QJsonObject about = m_probe->window(SettingsTitle);
    verifyContent(about, QStringLiteral("the end of the About page"));
    QStringList names;
    for (const QJsonObject &field : Probe::items(about, named(QStringLiteral("nickNameField"))))
        names << textOf(field);
    names.sort();
    // The shipped simulated monitors' names; the built-in display's is longer than a typed one.
    expect(names
            == QStringList({QStringLiteral("Built-in Display"), QStringLiteral("KX53N"),
                QStringLiteral("KX57PW")}),
        QStringLiteral("the About page names the monitors \"%1\"").arg(names.join(u'|')));
    verifyPlaces(about, QStringLiteral("the settings window on About"), 0, 1);
    m_visited << QStringLiteral("settings-preference") << QStringLiteral("settings-about");
}

void TestProgramDesktop::switchLastTool()
{
    const auto toolList = [](const Probe &probe) {
        return Probe::item(probe.window(SettingsTitle), named(QStringLiteral("toolList")));
    };
    const auto endShown = [&toolList](const Probe &probe) {
        const QJsonObject list = toolList(probe);
        return !list.isEmpty() && rectOf(list).bottom() + 1 >= fullRectOf(list).bottom();
    };
    QVERIFY2(waitFor([&toolList](const Probe &probe) { return !toolList(probe).isEmpty(); }),
        "no tools list on the Preference page");
    // Down by the wheel over the list, as a user reaches the last tool.
    for (int i = 0; i < 40 && m_probe->read() && !endShown(*m_probe); ++i) {
        const QPoint over = rectOf(toolList(*m_probe)).center();
        const qint64 before = m_probe->serial();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(over.x()),
            QString::number(over.y()), QStringLiteral("click"), QStringLiteral("5")}));
        if (!waitFor([before](const Probe &probe) { return probe.serial() > before; }, 3000))
            break;
    }
    const QJsonObject list = toolList(*m_probe);
    if (!expect(endShown(*m_probe),
            QStringLiteral("the Preference page does not scroll to its last tool: the list of "
                           "%1 px shows %2 px")
                .arg(list.value(QLatin1String("fullHeight")).toInt())
                .arg(list.value(QLatin1String("height")).toInt())))
        return;
    settle();
    screenshot(QStringLiteral("settings-preference-last-tool"));
    const QJsonObject window = m_probe->window(SettingsTitle);
    const QList<QJsonObject> rows = Probe::items(window, named(QStringLiteral("toolRow")));
    QVERIFY(!rows.isEmpty());
    const QJsonObject last = *std::max_element(rows.begin(), rows.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return rectOf(a).y() < rectOf(b).y(); });
    const QRect lastRect = rectOf(last);
    expect(lastRect.size() == fullRectOf(last).size(),
        QStringLiteral("the last tool shows cut: ") + describe(last));
    const auto toggle = [lastRect](const Probe &probe) {
        return Probe::item(probe.window(SettingsTitle), [lastRect](const QJsonObject &item) {
            return item.value(QLatin1String("objectName")).toString() == QLatin1String("toolSwitch")
                && lastRect.contains(rectOf(item).center());
        });
    };
    if (!expect(!toggle(*m_probe).isEmpty(), QStringLiteral("the last tool has no switch")))
        return;
    // Off and on again, or on and off: the main page ends as it was.
    const bool was = toggle(*m_probe).value(QLatin1String("checked")).toBool();
    for (const bool wanted : {!was, was}) {
        QVERIFY(click(toggle(*m_probe)));
        expect(waitFor(
                   [&toggle, wanted](const Probe &probe) {
                       return toggle(probe).value(QLatin1String("checked")).toBool() == wanted;
                   },
                   10000),
            QStringLiteral("the last tool's switch does not turn %1")
                .arg(wanted ? QStringLiteral("on") : QStringLiteral("off")));
    }
    m_visited << QStringLiteral("settings-preference-last-tool");
}

void TestProgramDesktop::prepareAgreed(Sandbox &sandbox)
{
    Child helper(sandbox);
    // The hint of a minimised window shown its five times: its balloon by the tray would cover
    // the window's close button.
    helper.start(QStringLiteral(LV_CONTEXT_HELPER),
        {QStringLiteral("eulaVersion:uint=1"), QStringLiteral("gdprVersion:uint=1"),
            QStringLiteral("membership:uint=1"), QStringLiteral("hasBeenMinimizedCount:uint=5")});
    QCOMPARE(helper.finish(), 0);
    m_probePath = sandbox.path() + QStringLiteral("/probe.json");
    m_statePath = sandbox.path() + QStringLiteral("/monitors.json");
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), m_probePath);
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_STATE"), m_statePath);
}

void TestProgramDesktop::startShown(Child &child)
{
    m_probe = std::make_unique<Probe>(m_probePath);
    m_xlog = std::make_unique<TestXWindowLog>();
    QVERIFY(m_xlog->isValid());
    child.start(program);
    QVERIFY(child.waitStarted());
    m_pid = child.processId();
    QVERIFY2(waitFor(mainShown, 60000),
        qPrintable(QStringLiteral("the main window did not open; shown: ") + shownWindows()));
    // Under load the window takes its size a while after it shows; the work area is read anew
    // each time, as a panel started just before may still change it.
    QVERIFY2(waitFor(
                 [](const Probe &probe) {
                     return mainLaidOut(
                         probe, QGuiApplication::primaryScreen()->availableGeometry());
                 },
                 60000),
        qPrintable(QStringLiteral("the main window did not take its size; shown: ") + shownWindows()
            + QStringLiteral("; its page area: ")
            + QString::fromUtf8(QJsonDocument(
                Probe::item(m_probe->window(MainTitle), named(QStringLiteral("pageArea"))))
                                    .toJson(QJsonDocument::Compact))));
    settle();
}

void TestProgramDesktop::verifyShownOnce(const QJsonObject &window, const QString &what)
{
    const QRect now = rectOf(window);
    const QString title = window.value(QLatin1String("title")).toString();
    // Its mapping: the last one of a window of that title and size that still shows.
    const QList<TestXWindowLog::Showing> showings = m_xlog->showings(m_pid);
    std::optional<TestXWindowLog::Showing> found;
    QStringList seen;
    for (const TestXWindowLog::Showing &showing : showings) {
        seen << QStringLiteral("\"%1\" %2").arg(showing.title, TestXWindowLog::placesText(showing));
        if (showing.mapped && showing.title.startsWith(title)
            && showing.places.constLast().size() == now.size())
            found = showing;
    }
    if (!expect(found.has_value(),
            QStringLiteral("%1: the X server shows no window \"%2\" of %3x%4; it showed %5")
                .arg(what, title)
                .arg(now.width())
                .arg(now.height())
                .arg(seen.join(QStringLiteral("; ")))))
        return;
    expect(found->places.size() == 1,
        QStringLiteral("%1 was mapped at %2 (the X server's account)")
            .arg(what, TestXWindowLog::placesText(*found)));
}

std::optional<TestXWindowLog::Showing> TestProgramDesktop::showingOf(
    const QJsonObject &window, const QString &what)
{
    const QRect now = rectOf(window);
    const QString title = window.value(QLatin1String("title")).toString();
    m_xlog->update();
    std::optional<TestXWindowLog::Showing> found;
    QStringList seen;
    for (const TestXWindowLog::Showing &showing : m_xlog->showings(m_pid)) {
        seen << QStringLiteral("\"%1\" %2").arg(showing.title, TestXWindowLog::placesText(showing));
        if (showing.mapped && showing.title.startsWith(title)
            && showing.places.constLast().size() == now.size())
            found = showing;
    }
    expect(found.has_value(),
        QStringLiteral("%1: the X server shows no window \"%2\" at %3; it showed %4")
            .arg(what, title, rectText(now), seen.join(QStringLiteral("; "))));
    return found;
}

qsizetype TestProgramDesktop::placeCount(const QJsonObject &window)
{
    // On a busy machine the X server shows a size that the program has just given its window a
    // moment later: the count starts once it does (and says so below when it never does).
    const QString title = window.value(QLatin1String("title")).toString();
    (void)QTest::qWaitFor(
        [&] {
            m_probe->read();
            const QSize size = rectOf(m_probe->window(title)).size();
            m_xlog->update();
            const QList<TestXWindowLog::Showing> showings = m_xlog->showings(m_pid);
            return std::any_of(showings.cbegin(), showings.cend(), [&](const auto &showing) {
                return showing.mapped && showing.title.startsWith(title)
                    && showing.places.constLast().size() == size;
            });
        },
        30000);
    const auto showing = showingOf(m_probe->window(title), QStringLiteral("before a change"));
    return showing ? showing->places.size() : 0;
}

void TestProgramDesktop::verifyPlaces(
    const QJsonObject &window, const QString &what, qsizetype since, qsizetype most)
{
    const auto showing = showingOf(window, what);
    if (!showing)
        return;
    const QList<QRect> places = showing->places.mid(since);
    const QString account = TestXWindowLog::placesText(*showing);
    QStringList outside;
    for (const QRect &place : places) {
        if (!m_workArea.contains(place))
            outside << rectText(place);
    }
    expect(outside.isEmpty(),
        QStringLiteral("%1 stood outside the work area %2 at %3 (the X server's account: %4)")
            .arg(what, rectText(m_workArea), outside.join(QStringLiteral(", ")), account));
    if (most >= 0) {
        QStringList steps;
        for (const QRect &place : places)
            steps << rectText(place);
        expect(places.size() <= most,
            QStringLiteral("%1 took %2 places where %3 would do: %4 (the X server's account: %5)")
                .arg(what)
                .arg(places.size())
                .arg(most)
                .arg(steps.join(QStringLiteral(" -> ")), account));
    }
}

QRect TestProgramDesktop::trayerIcon(qint64 pid)
{
    QRect icon;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const QString &id : xSearch({QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(pid)})) {
                const QRect rect = xGeometry(id);
                // trayer stands at the top, 32 high.
                if (!rect.isEmpty() && rect.width() < 64 && rect.bottom() < m_screen.top() + 32) {
                    icon = rect;
                    return true;
                }
            }
            return false;
        },
        30000);
    return shown ? icon : QRect();
}

void TestProgramDesktop::closeByItsButton(const QString &title)
{
    const auto button = [&title](const Probe &probe) {
        return Probe::item(probe.window(title), named(QStringLiteral("closeButton")));
    };
    QVERIFY(m_probe->read());
    const QRect rect = rectOf(button(*m_probe));
    QVERIFY2(!rect.isEmpty(), qPrintable(title + QStringLiteral(" shows no close button")));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(rect.center().x()),
        QString::number(rect.center().y())}));
    // Under the pointer it turns red: the sign that the check below can see a hovered one.
    QVERIFY2(QTest::qWaitFor([&rect] { return buttonPixels(rect).red > 20; }, 30000),
        qPrintable(
            title + QStringLiteral(": the close button does not turn red under the pointer")));
    screenshot(QStringLiteral("close-hovered"));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY2(waitFor([&title](const Probe &probe) { return probe.window(title).isEmpty(); }),
        qPrintable(title + QStringLiteral(" stays after a click on its close button")));
}

void TestProgramDesktop::startBesideTrayer(
    TrayHost &tray, Sandbox &sandbox, std::unique_ptr<Child> &child, QRect &icon)
{
    QVERIFY2(tray.start(QStringLiteral("top")), qPrintable(tray.errorString()));
    QVERIFY(sandbox.isValid());
    prepareAgreed(sandbox);
    if (QTest::currentTestFailed())
        return;
    child = std::make_unique<Child>(sandbox);
    startShown(*child);
    if (QTest::currentTestFailed())
        return;
    icon = trayerIcon(child->processId());
    QVERIFY2(!icon.isEmpty(), "no tray icon in trayer");
}

void TestProgramDesktop::chooseAboutInTrayMenu(const QRect &icon, qint64 pid)
{
    const QStringList before
        = xSearch({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    QVERIFY(clickAt(icon.center(), 3));
    // The menu is a window of the program's: its entries by the keys, the second being "About"
    // (the first opens or hides the main window).
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return xSearch({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(pid)})
                                .size()
                         > before.size();
                 },
                 10000),
        "the tray menu did not open");
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
        QStringLiteral("Return")}));
}

void TestProgramDesktop::reopen_data()
{
    QTest::addColumn<QString>("title");
    // How it comes back: "tray" (a click on the icon), "second start", "gear", "about" (the
    // tray menu's entry).
    QTest::addColumn<QString>("how");

    QTest::newRow("main window's X, back by a tray click") << MainTitle << QStringLiteral("tray");
    QTest::newRow("main window's X, back by a second start")
        << MainTitle << QStringLiteral("second start");
    QTest::newRow("settings window's X, back by the gear; Escape closes it")
        << SettingsTitle << QStringLiteral("gear");
    QTest::newRow("settings window's X, back by About in the tray menu; Escape closes it")
        << SettingsTitle << QStringLiteral("about");
}

void TestProgramDesktop::reopen()
{
    QFETCH(QString, title);
    QFETCH(QString, how);

    QVERIFY(useShotFolder(QStringLiteral("reopen-") + QString(how).replace(u' ', u'-')));
    TrayHost tray;
    Sandbox sandbox;
    std::unique_ptr<Child> child;
    const auto stop = endedAtExit(child);
    QRect icon;
    startBesideTrayer(tray, sandbox, child, icon);
    if (QTest::currentTestFailed())
        return;
    verifyShownOnce(m_probe->window(MainTitle), QStringLiteral("the main window"));

    const auto gear = [this] {
        return click(
            Probe::item(m_probe->window(MainTitle), named(QStringLiteral("settingsButton"))));
    };
    const auto settingsShown = [](const Probe &probe) {
        return !Probe::item(probe.window(SettingsTitle), buttonWithText(QStringLiteral("About")))
                    .isEmpty();
    };
    if (title == SettingsTitle) {
        QVERIFY(gear());
        QVERIFY2(waitFor(settingsShown), "the gear opens no settings window");
        settle();
        verifyShownOnce(m_probe->window(SettingsTitle), QStringLiteral("the settings window"));
    }
    closeByItsButton(title);
    if (QTest::currentTestFailed())
        return;

    // Back, the pointer away from where the button was.
    if (how == QLatin1String("tray")) {
        QVERIFY(clickAt(icon.center()));
    } else if (how == QLatin1String("second start")) {
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("40"),
            QString::number(m_screen.center().y())}));
        Child second(sandbox);
        second.start(program);
        QCOMPARE(second.finish(), 1);
    } else if (how == QLatin1String("gear")) {
        QVERIFY(gear());
    } else {
        chooseAboutInTrayMenu(icon, child->processId());
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(waitFor([&](const Probe &probe) {
        return title == SettingsTitle ? settingsShown(probe) : mainShown(probe);
    }),
        qPrintable(QStringLiteral("%1 did not come back; shown: %2").arg(title, shownWindows())));
    settle();
    screenshot(QStringLiteral("back"));
    const QJsonObject window = m_probe->window(title);
    verifyShownOnce(window, title + QStringLiteral(" shown again"));
    const QRect button = rectOf(Probe::item(window, named(QStringLiteral("closeButton"))));
    const QPoint pointer = QCursor::pos();
    // At rest: its dark cross shows, nothing red (and nothing covers it).
    const ButtonPixels drawn = buttonPixels(button);
    expect(!button.contains(pointer) && drawn.red == 0 && drawn.darkGrey >= 10,
        QStringLiteral("%1's close button at %2 shows %3 red and %4 dark grey pixels with the "
                       "pointer at %5,%6")
            .arg(title, rectText(button))
            .arg(drawn.red)
            .arg(drawn.darkGrey)
            .arg(pointer.x())
            .arg(pointer.y()));

    if (title == SettingsTitle) {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        expect(waitFor([](const Probe &probe) { return probe.window(SettingsTitle).isEmpty(); }),
            QStringLiteral("Escape does not close the settings window"));
    }
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

void TestProgramDesktop::besidePanel_data()
{
    // xfce4-panel's position: "p=6" at the top, "p=8" at the bottom.
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("edge");

    QTest::newRow("xfce4-panel at the top") << QStringLiteral("p=6") << QStringLiteral("top");
    QTest::newRow("xfce4-panel at the bottom") << QStringLiteral("p=8") << QStringLiteral("bottom");
}

void TestProgramDesktop::besidePanel()
{
    QFETCH(QString, position);
    QFETCH(QString, edge);

    QVERIFY(useShotFolder(QStringLiteral("xfce4-panel-") + edge));

    // The panel and the program meet on a session bus of their own; the panel's settings
    // daemon, started by the bus, reads the panel's configuration from the row's folder.
    QTemporaryDir panelHome;
    QVERIFY(panelHome.isValid());
    const QString config = panelHome.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml")));
    QFile layout(QStringLiteral(LV_XFCE_PANEL_CONFIG));
    QVERIFY(layout.open(QIODevice::ReadOnly));
    QFile channel(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
    QVERIFY(channel.open(QIODevice::WriteOnly));
    channel.write(layout.readAll().replace("@POSITION@", position.toUtf8()));
    channel.close();
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restoreBus = qScopeGuard([&oldBus] {
        if (oldBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    });
    TestSessionBus bus;
    QFile system(QStringLiteral("/usr/share/dbus-1/services/org.xfce.Xfconf.service"));
    QVERIFY2(system.open(QIODevice::ReadOnly), "xfconf is not installed");
    QFile service(bus.serviceFolder() + QStringLiteral("/org.xfce.Xfconf.service"));
    QVERIFY(service.open(QIODevice::WriteOnly));
    const QByteArray exec = "Exec=/usr/bin/env XDG_CONFIG_HOME=" + config.toUtf8() + ' ';
    service.write(system.readAll().replace("Exec=", exec));
    service.close();
    QVERIFY(bus.start());

    QProcess panel;
    QProcessEnvironment panelEnv = QProcessEnvironment::systemEnvironment();
    panelEnv.insert(QStringLiteral("HOME"), panelHome.path());
    panelEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    panelEnv.insert(QStringLiteral("XDG_CACHE_HOME"), panelHome.filePath(QStringLiteral("cache")));
    panelEnv.insert(QStringLiteral("XDG_DATA_HOME"), panelHome.filePath(QStringLiteral("data")));
    panelEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // No accessibility bus on this one.
    panelEnv.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    panel.setProcessEnvironment(panelEnv);
    panel.setProcessChannelMode(QProcess::MergedChannels);
    panel.start(QStringLiteral("xfce4-panel"));
    QVERIFY2(panel.waitForStarted(), "xfce4-panel is not installed");
    const auto stopPanel = qScopeGuard([&panel] {
        panel.terminate();
        if (!panel.waitForFinished(10000))
            panel.kill();
        panel.waitForFinished();
    });
    // Ready: its tray hosts status notifier items, and its strut is out of the work area.
    QDBusConnection connection
        = QDBusConnection::connectToBus(bus.address(), QStringLiteral("besidePanel"));
    const auto disconnect
        = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("besidePanel")); });
    // Asked anew each time: an interface made before its service exists stays invalid.
    const auto watcher = [&connection](const char *name) {
        return QDBusInterface(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"), connection)
            .property(name);
    };
    QVERIFY2(QTest::qWaitFor(
                 [this, &watcher] {
                     return watcher("IsStatusNotifierHostRegistered").toBool()
                         && (m_workArea = QGuiApplication::primaryScreen()->availableGeometry())
                         != QGuiApplication::primaryScreen()->geometry();
                 },
                 60000),
        qPrintable(QStringLiteral("xfce4-panel did not come up: ")
            + QString::fromLocal8Bit(panel.readAll())));
    // The panel: the strip of the screen that the work area leaves out.
    const QRect strip = edge == QLatin1String("top")
        ? QRect(
            m_screen.left(), m_screen.top(), m_screen.width(), m_workArea.top() - m_screen.top())
        : QRect(m_screen.left(), m_workArea.bottom() + 1, m_screen.width(),
            m_screen.bottom() - m_workArea.bottom());
    QVERIFY2(m_workArea.width() == m_screen.width() && strip.height() > 10 && strip.height() < 80,
        qPrintable(QStringLiteral("the work area %1 leaves no panel at the %2")
                       .arg(rectText(m_workArea), edge)));
    const QImage emptyPanel = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(strip);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    prepareAgreed(sandbox);
    if (QTest::currentTestFailed())
        return;
    Child child(sandbox);
    const auto stop = endedAtExit(child);
    startShown(child);
    if (QTest::currentTestFailed())
        return;
    // The icon is a status notifier item: the tray never tells the program where it stands.
    QVERIFY2(QTest::qWaitFor(
                 [&watcher] {
                     return !watcher("RegisteredStatusNotifierItems").toStringList().isEmpty();
                 },
                 10000),
        "the program's icon is no status notifier item of the panel's tray");
    screenshot(QStringLiteral("01-first"));
    const QRect first = rectOf(m_probe->window(MainTitle));
    verifyShownOnce(m_probe->window(MainTitle), QStringLiteral("the main window"));
    verifyInsideWorkArea(m_probe->window(MainTitle), QStringLiteral("the main window"));
    // Beside the panel, at its right end where the tray is.
    const int gap = edge == QLatin1String("top") ? first.top() - strip.bottom()
                                                 : strip.top() - first.bottom();
    const int right = m_screen.right() + 1 - EdgeDistance - first.width();
    expect(gap > 0 && gap <= 48 && first.x() == right,
        QStringLiteral("the window first shows at %1, %2 px from the panel at %3; beside it at "
                       "its right end its x is %4")
            .arg(rectText(first))
            .arg(gap)
            .arg(rectText(strip))
            .arg(right));

    // The icon: what the panel shows now and did not before.
    QRect icon;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage now
                         = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(strip);
                     icon = QRect();
                     for (int y = 0; y < now.height(); ++y) {
                         for (int x = 0; x < now.width(); ++x) {
                             if (now.pixel(x, y) != emptyPanel.pixel(x, y))
                                 icon |= QRect(x, y, 1, 1);
                         }
                     }
                     return icon.width() >= 8 && icon.height() >= 8;
                 },
                 10000),
        "the panel shows no icon");
    icon.translate(strip.topLeft());

    // The same place after a click on the icon, and after a second start.
    for (const QString &back : {QStringLiteral("tray"), QStringLiteral("second start")}) {
        closeByItsButton(MainTitle);
        if (QTest::currentTestFailed())
            return;
        if (back == QLatin1String("tray")) {
            QVERIFY(clickAt(icon.center()));
        } else {
            Child second(sandbox);
            second.start(program);
            QCOMPARE(second.finish(), 1);
        }
        QVERIFY2(waitFor(mainShown),
            qPrintable(QStringLiteral("the main window did not come back by ") + back));
        settle();
        screenshot(QStringLiteral("02-back-by-") + QString(back).replace(u' ', u'-'));
        const QRect now = rectOf(m_probe->window(MainTitle));
        verifyShownOnce(
            m_probe->window(MainTitle), QStringLiteral("the main window back by ") + back);
        expect(now == first,
            QStringLiteral("the window first showed at %1, back by %2 at %3")
                .arg(rectText(first), back, rectText(now)));
    }
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

void TestProgramDesktop::settingsTabs()
{
    QVERIFY(useShotFolder(QStringLiteral("settings-tabs")));
    TrayHost tray;
    Sandbox sandbox;
    std::unique_ptr<Child> child;
    const auto stop = endedAtExit(child);
    QRect icon;
    startBesideTrayer(tray, sandbox, child, icon);
    if (QTest::currentTestFailed())
        return;
    const auto marks = [](const QStringList &wanted) {
        return [wanted](const Probe &probe) { return markedTabs(probe) == wanted; };
    };
    const auto marked = [this] {
        m_probe->read();
        return markedTabs(*m_probe).join(QStringLiteral(", "));
    };

    // The gear's first open: Preference.
    QVERIFY(
        click(Probe::item(m_probe->window(MainTitle), named(QStringLiteral("settingsButton")))));
    QVERIFY2(waitFor([](const Probe &probe) { return !probe.window(SettingsTitle).isEmpty(); }),
        "the gear opens no settings window");
    settle();
    screenshot(QStringLiteral("1-gear"));
    expect(waitFor(marks({QStringLiteral("Preference")})),
        QStringLiteral("the gear's first open marks: ") + marked());

    // A click on Advanced shows its page, and only its tab is marked.
    QVERIFY(click(
        Probe::item(m_probe->window(SettingsTitle), buttonWithText(QStringLiteral("Advanced")))));
    expect(waitFor(marks({QStringLiteral("Advanced")})),
        QStringLiteral("after a click on Advanced the tabs mark: ") + marked());
    settle();
    screenshot(QStringLiteral("2-advanced"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY2(waitFor([](const Probe &probe) { return probe.window(SettingsTitle).isEmpty(); }),
        "Escape does not close the settings window");

    // The tray menu's About: the About page, under its own tab's mark alone.
    chooseAboutInTrayMenu(icon, child->processId());
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitFor([](const Probe &probe) {
        // Its greeting heads the About page.
        return !Probe::item(probe.window(SettingsTitle), [](const QJsonObject &item) {
            return textOf(item).startsWith(QLatin1String("Hi, "));
        }).isEmpty();
    }),
        qPrintable(
            QStringLiteral("the tray's About shows no About page; shown: ") + shownWindows()));
    settle();
    screenshot(QStringLiteral("3-about"));
    expect(waitFor(marks({QStringLiteral("About")})),
        QStringLiteral("the tray's About page is under the mark of: ") + marked());
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

void TestProgramDesktop::dimmedSliderTakesClicks()
{
    QVERIFY(useShotFolder(QStringLiteral("dimmed")));
    QProcess compositor;
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(QStringLiteral("xcompmgr"));
    QVERIFY2(compositor.waitForStarted(), "xcompmgr is not installed");
    const auto stopCompositor = qScopeGuard([&compositor] {
        compositor.terminate();
        if (!compositor.waitForFinished(10000))
            compositor.kill();
        compositor.waitForFinished();
    });
    // The program asks once, when it starts, whether a compositing manager runs.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t *connection = x11->connection();
    static const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    QVERIFY(atom);
    const xcb_atom_t selection = atom->atom;
    free(atom);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                         connection, xcb_get_selection_owner(connection, selection), nullptr);
                     const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
                     free(owner);
                     return owned;
                 },
                 30000),
        qPrintable(QStringLiteral("xcompmgr did not take its selection: ")
            + QString::fromLocal8Bit(compositor.readAll())));

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    prepareAgreed(sandbox);
    if (QTest::currentTestFailed())
        return;
    Child child(sandbox);
    const auto stop = endedAtExit(child);
    startShown(child);
    if (QTest::currentTestFailed())
        return;
    const QString connector = Connectors.value(m_probe->currentMonitor());
    QVERIFY2(!connector.isEmpty(), qPrintable(m_probe->currentMonitor()));
    QVERIFY(!showWidget(QStringLiteral("LvBrightnessWidget")).isEmpty());
    const auto slider = [this] {
        return Probe::item(m_probe->window(MainTitle), named(QStringLiteral("brightnessSlider")));
    };
    const auto sliderValue
        = [&slider] { return qRound(slider().value(QLatin1String("value")).toDouble()); };
    // Where a click sets the value: the handle's middle runs from one end to the other, half a
    // handle (the slider's height) inside.
    const auto spotFor = [&slider](int value) {
        const QRect rect = rectOf(slider());
        const int handle = rect.height();
        return QPoint(
            rect.left() + handle / 2 + (rect.width() - handle) * value / 100, rect.center().y());
    };
    const auto maskShown = [this](const Probe &probe) {
        for (const QJsonObject &window : probe.windows()) {
            if (window.value(QLatin1String("title")).toString().isEmpty()
                && rectOf(window).size() == m_screen.size())
                return true;
        }
        return false;
    };
    QVERIFY(!slider().isEmpty());
    QVERIFY(!maskShown(*m_probe));

    const QPoint low = spotFor(12);
    QVERIFY(clickAt(low));
    QVERIFY2(waitFor([&](const Probe &probe) { return maskShown(probe); }),
        qPrintable(QStringLiteral("no mask after a click at 12 (%1,%2): the slider shows %3")
                       .arg(low.x())
                       .arg(low.y())
                       .arg(sliderValue())));
    const int dimmed = sliderValue();
    QVERIFY2(dimmed <= 30, qPrintable(QString::number(dimmed)));
    // The monitor's own brightness is at its least under the mask.
    QTRY_COMPARE(monitorState(connector).value(QStringLiteral("0x10"), -1), 0);
    settle();
    screenshot(QStringLiteral("1-dimmed"));

    // A click at 55 reaches the slider through the mask: the monitor takes it, the mask goes.
    const QPoint high = spotFor(55);
    QVERIFY(clickAt(high));
    const bool taken = waitFor(
        [&](const Probe &) {
            return sliderValue() > 30 && monitorState(connector).value(QStringLiteral("0x10")) > 0;
        },
        10000);
    QByteArray under;
    runProgram(QStringLiteral("xdotool"),
        {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &under);
    settle();
    screenshot(QStringLiteral("2-after-55"));
    QVERIFY2(taken,
        qPrintable(QStringLiteral("a click at 55 (%1,%2) was not taken: the slider shows %3, the "
                                  "monitor holds %4; under the pointer: %5")
                       .arg(high.x())
                       .arg(high.y())
                       .arg(sliderValue())
                       .arg(monitorState(connector).value(QStringLiteral("0x10"), -1))
                       .arg(QString::fromLatin1(under.simplified()))));
    QVERIFY2(qAbs(sliderValue() - 55) <= 2, qPrintable(QString::number(sliderValue())));
    QVERIFY(waitFor([&](const Probe &probe) { return !maskShown(probe); }));
}

void TestProgramDesktop::openPreference()
{
    QVERIFY(m_probe->read());
    QVERIFY(
        click(Probe::item(m_probe->window(MainTitle), named(QStringLiteral("settingsButton")))));
    QVERIFY2(waitFor([](const Probe &probe) {
        return !Probe::item(probe.window(SettingsTitle), named(QStringLiteral("toolRow")))
                    .isEmpty();
    }),
        qPrintable(QStringLiteral("the gear shows no Preference page; shown: ") + shownWindows()));
    settle();
}

QStringList TestProgramDesktop::preferenceToolNames()
{
    const auto toolList = [](const Probe &probe) {
        return Probe::item(probe.window(SettingsTitle), named(QStringLiteral("toolList")));
    };
    const auto endShown = [&toolList](const Probe &probe) {
        const QJsonObject list = toolList(probe);
        return !list.isEmpty() && rectOf(list).bottom() + 1 >= fullRectOf(list).bottom();
    };
    QStringList names;
    const auto collect = [&names](const Probe &probe) {
        const QJsonObject window = probe.window(SettingsTitle);
        for (const QJsonObject &row : Probe::items(window, named(QStringLiteral("toolRow")))) {
            const QRect rect = rectOf(row);
            if (rect.size() != fullRectOf(row).size())
                continue;
            const QJsonObject text = Probe::item(window, [&rect](const QJsonObject &item) {
                return item.value(QLatin1String("kind")).toString() == QLatin1String("Text")
                    && rect.contains(rectOf(item).center());
            });
            if (!text.isEmpty() && !names.contains(textOf(text)))
                names << textOf(text);
        }
    };
    if (!m_probe->read())
        return names;
    collect(*m_probe);
    for (int i = 0; i < 40 && !endShown(*m_probe); ++i) {
        const QPoint over = rectOf(toolList(*m_probe)).center();
        const int top = fullRectOf(toolList(*m_probe)).top();
        // The rows are read once the list has moved: a description written before the wheel
        // took effect (the pointer's move draws too) shows the rows read already.
        if (!xdotool({QStringLiteral("mousemove"), QString::number(over.x()),
                QString::number(over.y()), QStringLiteral("click"), QStringLiteral("5")})
            || !waitFor([&toolList, top](const Probe &probe) {
                   return fullRectOf(toolList(probe)).top() != top;
               }))
            break;
        collect(*m_probe);
    }
    return names;
}

bool TestProgramDesktop::chooseInBox(
    const QString &title, const QJsonObject &box, const QString &entry)
{
    if (!expect(!box.isEmpty(), QStringLiteral("no box to choose \"%1\" in").arg(entry)))
        return false;
    const auto choice = [&title, &entry](const Probe &probe) {
        return Probe::item(probe.window(title), [&entry](const QJsonObject &item) {
            return item.value(QLatin1String("inPopup")).toBool()
                && item.value(QLatin1String("kind")).toString() == QLatin1String("Text")
                && textOf(item).startsWith(entry);
        });
    };
    if (!click(box))
        return false;
    if (!expect(waitFor([&choice](const Probe &probe) { return !choice(probe).isEmpty(); }),
            QStringLiteral("the list of %1 holds no \"%2\"").arg(describe(box), entry)))
        return false;
    settle();
    return click(choice(*m_probe));
}

QString TestProgramDesktop::shownEngine()
{
    if (showWidget(QStringLiteral("LvDirectSearchWidget")).isEmpty())
        return QString();
    const QString source
        = Probe::item(m_probe->window(MainTitle), named(QStringLiteral("engineLogo")))
              .value(QLatin1String("source"))
              .toString();
    // ".../icon_search_<engine>.svg"
    return source.section(QStringLiteral("icon_search_"), 1).section(u'.', 0, 0);
}

void TestProgramDesktop::chooseEngine(const QString &model, const QString &engine)
{
    const QString name = model + QStringLiteral("-direct-search");
    if (!openPageOf(model, QStringLiteral("LvDirectSearchWidget")))
        return;
    settle();
    const auto box = [](const Probe &probe) {
        return Probe::item(probe.window(MainTitle), named(QStringLiteral("engineBox")));
    };
    if (chooseInBox(MainTitle, box(*m_probe), engine)) {
        expect(waitFor(
                   [&box, &engine](const Probe &probe) {
                       return box(probe).value(QLatin1String("displayText")).toString() == engine;
                   },
                   10000),
            QStringLiteral("%1: the engine box shows \"%2\", not %3")
                .arg(name, box(*m_probe).value(QLatin1String("displayText")).toString(), engine));
    }
    settle();
    screenshot(name + u'-' + engine);
    goBack(name, QStringLiteral("arrow"));
}

std::optional<bool> TestProgramDesktop::circadianSwitch(
    const QString &model, std::optional<bool> wanted)
{
    const QString name = model + QStringLiteral("-low-blue-light");
    if (!openPageOf(model, QStringLiteral("LvLowBlueLightWidget")))
        return {};
    settle();
    const auto toggle = [](const Probe &probe) {
        return Probe::item(probe.window(MainTitle), named(QStringLiteral("circadianSwitch")));
    };
    std::optional<bool> shown;
    if (expect(!toggle(*m_probe).isEmpty()
                && toggle(*m_probe).value(QLatin1String("enabled")).toBool(),
            name + QStringLiteral(": no circadian switch to use"))) {
        if (wanted && toggle(*m_probe).value(QLatin1String("checked")).toBool() != *wanted) {
            click(toggle(*m_probe));
            expect(waitFor(
                       [&toggle, &wanted](const Probe &probe) {
                           return toggle(probe).value(QLatin1String("checked")).toBool() == *wanted;
                       },
                       10000),
                name + QStringLiteral(": the circadian switch does not turn"));
        }
        shown = toggle(*m_probe).value(QLatin1String("checked")).toBool();
    }
    settle();
    screenshot(name);
    goBack(name, QStringLiteral("arrow"));
    return shown;
}

QString TestProgramDesktop::manualSunrise(const QString &model, std::optional<int> hour)
{
    const QString name = model + QStringLiteral("-manual-sunrise");
    if (!openPageOf(model, QStringLiteral("LvLowBlueLightWidget")))
        return {};
    settle();
    const auto item = [](const Probe &probe, const QString &objectName) {
        return Probe::item(probe.window(MainTitle), named(objectName));
    };
    // The hour and minute fields of the sunrise's time button, left to right.
    const auto fields = [&item](const Probe &probe) {
        const QRect button = rectOf(item(probe, QStringLiteral("sunRiseTime")));
        QList<QJsonObject> inputs
            = Probe::items(probe.window(MainTitle), [&button](const QJsonObject &input) {
                  return input.value(QLatin1String("kind")).toString() == QLatin1String("TextInput")
                      && button.contains(rectOf(input).center());
              });
        std::sort(inputs.begin(), inputs.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return rectOf(a).x() < rectOf(b).x();
        });
        return inputs;
    };
    const auto shown = [&fields](const Probe &probe) {
        const QList<QJsonObject> inputs = fields(probe);
        return inputs.size() == 2 ? textOf(inputs.at(0)) + u':' + textOf(inputs.at(1)) : QString();
    };
    if (hour) {
        const QRect radios = rectOf(item(*m_probe, QStringLiteral("circadianModeRadios")));
        const QJsonObject manual
            = Probe::item(m_probe->window(MainTitle), [&radios](const QJsonObject &radio) {
                  return radio.value(QLatin1String("objectName")).toString()
                      == QLatin1String("radio1") // LvWeather::Manual
                      && radios.contains(rectOf(radio).center());
              });
        if (expect(!manual.isEmpty(), name + QStringLiteral(": no Manual choice to click"))) {
            if (!manual.value(QLatin1String("checked")).toBool())
                click(manual);
            expect(
                waitFor([&fields](const Probe &probe) { return fields(probe).size() == 2; }, 10000),
                name + QStringLiteral(": Manual shows no sunrise time"));
        }
        settle();
        const QList<QJsonObject> inputs = fields(*m_probe);
        const QString typed = QStringLiteral("%1").arg(*hour, 2, 10, QLatin1Char('0'));
        if (inputs.size() == 2 && click(inputs.at(0))) {
            // Typed as a person types it: the field's text chosen, the hour, Return.
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            xdotool({QStringLiteral("type"), typed});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (expect(waitFor([&shown, &typed](
                                   const Probe &probe) { return shown(probe).startsWith(typed); },
                           10000),
                    QStringLiteral("%1: the sunrise shows %2 after %3 was typed")
                        .arg(name, shown(*m_probe), typed)))
                click(item(*m_probe, QStringLiteral("applyButton")));
        }
        settle();
    }
    const QString text = shown(*m_probe);
    screenshot(name);
    goBack(name, QStringLiteral("arrow"));
    return text;
}

void TestProgramDesktop::preferenceFollowsMonitorBox()
{
    QVERIFY(useShotFolder(QStringLiteral("preference-monitor")));
    TrayHost tray;
    Sandbox sandbox;
    std::unique_ptr<Child> child;
    const auto stop = endedAtExit(child);
    QRect icon;
    startBesideTrayer(tray, sandbox, child, icon);
    if (QTest::currentTestFailed())
        return;
    m_trayIcon = icon;
    knowWorkArea(tray);
    const QString first = QStringLiteral("KX53N");
    const QString second = QStringLiteral("KX57PW");

    // The tools the gear shows with each monitor current; KX53N current at the end.
    QHash<QString, QStringList> tools;
    for (const QString &model : {second, first}) {
        if (m_probe->currentMonitor() != model)
            chooseMonitor(model);
        if (QTest::currentTestFailed())
            return;
        openPreference();
        if (QTest::currentTestFailed())
            return;
        screenshot(model + QStringLiteral("-1-current"));
        tools.insert(model, preferenceToolNames());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY2(waitFor([](const Probe &probe) { return probe.window(SettingsTitle).isEmpty(); }),
            "Escape does not close the settings window");
    }
    QVERIFY2(!tools.value(first).isEmpty() && tools.value(first) != tools.value(second),
        qPrintable(QStringLiteral("the monitors' tools: %1; %2")
                       .arg(tools.value(first).join(u'|'), tools.value(second).join(u'|'))));

    // KX53N current, KX57PW chosen in "Select a monitor": KX57PW's tools.
    openPreference();
    if (QTest::currentTestFailed())
        return;
    const auto box = [](const Probe &probe) {
        return Probe::item(
            probe.window(SettingsTitle), named(QStringLiteral("preferenceMonitorBox")));
    };
    QVERIFY(box(*m_probe).value(QLatin1String("displayText")).toString().startsWith(first));
    QVERIFY(chooseInBox(SettingsTitle, box(*m_probe), second));
    QVERIFY2(waitFor([&box, &second](const Probe &probe) {
        return box(probe).value(QLatin1String("displayText")).toString().startsWith(second);
    }),
        qPrintable(box(*m_probe).value(QLatin1String("displayText")).toString()));
    settle();
    screenshot(second + QStringLiteral("-2-chosen"));
    const QStringList shown = preferenceToolNames();
    settle();
    screenshot(second + QStringLiteral("-3-chosen-end"));
    expect(shown == tools.value(second),
        QStringLiteral("with %1 chosen in the box the tools are %2, not %1's %3")
            .arg(second, shown.join(u'|'), tools.value(second).join(u'|')));
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

void TestProgramDesktop::keptOnceShownEverywhere()
{
    QVERIFY(useShotFolder(QStringLiteral("kept-once")));
    TrayHost tray;
    Sandbox sandbox;
    std::unique_ptr<Child> child;
    const auto stop = endedAtExit(child);
    // The desktop's URL handler: a stand-in that records the address it is given.
    QTemporaryDir stubs;
    QVERIFY(stubs.isValid());
    const QString record = stubs.filePath(QStringLiteral("opened"));
    {
        QFile stub(stubs.filePath(QStringLiteral("xdg-open")));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$LV_OPENED.part\"\n"
                   "mv \"$LV_OPENED.part\" \"$LV_OPENED\"\n");
        stub.close();
        QVERIFY(stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner));
    }
    sandbox.setVariable(QStringLiteral("PATH"), stubs.path() + u':' + qEnvironmentVariable("PATH"));
    sandbox.setVariable(QStringLiteral("LV_OPENED"), record);
    QRect icon;
    startBesideTrayer(tray, sandbox, child, icon);
    if (QTest::currentTestFailed())
        return;
    m_trayIcon = icon;
    knowWorkArea(tray);
    const QString first = QStringLiteral("KX53N");
    const QString second = QStringLiteral("KX57PW");
    const auto choose = [this](const QString &model) {
        if (m_probe->read() && m_probe->currentMonitor() != model)
            chooseMonitor(model);
    };

    choose(first);
    if (QTest::currentTestFailed())
        return;
    chooseEngine(first, QStringLiteral("Bing"));
    if (QTest::currentTestFailed())
        return;
    choose(second);
    if (QTest::currentTestFailed())
        return;
    const QString secondShows = shownEngine();
    expect(secondShows == QLatin1String("Bing"),
        QStringLiteral("after %1's engine was set to Bing %2 shows %3")
            .arg(first, second, secondShows));
    chooseEngine(second, QStringLiteral("YouTube"));
    if (QTest::currentTestFailed())
        return;
    expect(circadianSwitch(second, true) == true,
        second + QStringLiteral(": the circadian mode does not turn on"));
    if (QTest::currentTestFailed())
        return;
    const QString secondSunrise = manualSunrise(second, 8);
    if (QTest::currentTestFailed())
        return;
    expect(secondSunrise == QLatin1String("08:00"),
        QStringLiteral("%1: Manual, sunrise 08 and Apply show %2").arg(second, secondSunrise));

    // Back on KX53N: what it shows is what was set last, through either monitor.
    choose(first);
    if (QTest::currentTestFailed())
        return;
    const QString firstShows = shownEngine();
    expect(firstShows == QLatin1String("YouTube"),
        QStringLiteral("after %1's engine was set to YouTube %2 shows %3")
            .arg(second, first, firstShows));
    const std::optional<bool> firstCircadian = circadianSwitch(first);
    if (QTest::currentTestFailed())
        return;
    expect(firstCircadian == true,
        QStringLiteral("after %1's circadian mode was turned on %2 shows it off")
            .arg(second, first));
    const QString firstSunrise = manualSunrise(first);
    if (QTest::currentTestFailed())
        return;
    expect(firstSunrise == QLatin1String("08:00"),
        QStringLiteral("after %1's sunrise was set to 08:00 %2 shows %3")
            .arg(second, first, firstSunrise));

    // A search typed in KX53N's row opens the engine it shows.
    const QJsonObject widget = showWidget(QStringLiteral("LvDirectSearchWidget"));
    QVERIFY(!widget.isEmpty());
    const QJsonObject field
        = Probe::item(m_probe->window(MainTitle), named(QStringLiteral("searchField")));
    QVERIFY(!field.isEmpty());
    QVERIFY(clickAt(rectOf(field).center()));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("a b")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(QTest::qWaitFor([&record] { return QFile::exists(record); }, 30000),
        "the search opened nothing");
    QFile opened(record);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const QUrl url(QString::fromUtf8(opened.readAll().trimmed()));
    expect(url.host() == QLatin1String("www.youtube.com"),
        QStringLiteral("%1 shows %2 and its search opens %3")
            .arg(first, firstShows, url.toString()));

    // The next start shows the same on KX53N.
    endProgram(*child);
    QFile::remove(m_probePath);
    child = std::make_unique<Child>(sandbox);
    startShown(*child);
    if (QTest::currentTestFailed())
        return;
    choose(first);
    if (QTest::currentTestFailed())
        return;
    screenshot(QStringLiteral("next-start"));
    const QString nextShows = shownEngine();
    expect(nextShows == firstShows,
        QStringLiteral("%1 showed %2 and after a new start %3").arg(first, firstShows, nextShows));
    const std::optional<bool> nextCircadian = circadianSwitch(first);
    expect(nextCircadian == firstCircadian,
        QStringLiteral("%1's circadian mode changed with a new start").arg(first));
    const QString nextSunrise = manualSunrise(first);
    expect(nextSunrise == QLatin1String("08:00"),
        QStringLiteral("%1 shows the sunrise %2 after a new start").arg(first, nextSunrise));
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
}

QTEST_MAIN(TestProgramDesktop)
#include "tst_program_desktop.moc"

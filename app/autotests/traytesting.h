#pragma once

// A real tray host for tests on an X server with a window manager: trayer at a screen edge, the
// icon clicked with xdotool, the balloon that Qt shows by the icon.

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QWindow>

// True when the program ended well within 10 s; its standard output in `output`.
inline bool runProgram(
    const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// The ids of the X windows that `xdotool search` finds with these arguments.
inline QStringList xSearch(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + arguments);
    if (!process.waitForFinished(10000))
        return {};
    // It ends with 1 when nothing matched.
    QStringList ids;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    }
    return ids;
}

// The geometry of an X window as xdotool reports it; null when it cannot be read.
inline QRect xGeometry(const QString &id)
{
    QByteArray out;
    if (!runProgram(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, &out))
        return {};
    QHash<QString, int> values;
    const QList<QByteArray> lines = out.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values.insert(QString::fromLatin1(pair.at(0)), pair.at(1).toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
        values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// An X window's geometry and map state, for a message.
inline QString xDescription(const QString &id)
{
    QByteArray out;
    runProgram(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &out);
    QString state = QStringLiteral("map state unknown");
    const QList<QByteArray> lines = out.split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().startsWith("Map State:"))
            state = QString::fromLatin1(line.trimmed());
    }
    const QRect rect = xGeometry(id);
    return QStringLiteral("%1 at %2,%3 %4x%5, %6")
        .arg(id)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .arg(state);
}

class TrayHost
{
public:
    // Generous: the wait ends as soon as trayer shows its panel.
    static constexpr int ReadyMs = 60000;

    ~TrayHost() { stop(); }

    // trayer at the edge ("bottom", "top"), right-aligned, 120 wide, 32 high, reserving its
    // height unless `strut` is false (trayer's own default); true once its panel shows, trayer's
    // own sign that it hosts icons. Else errorString() says what trayer did and printed.
    bool start(const QString &edge, bool strut = true)
    {
        m_error.clear();
        m_panel = {};
        m_trayer.setProcessChannelMode(QProcess::MergedChannels);
        m_trayer.start(QStringLiteral("trayer"),
            {QStringLiteral("--edge"), edge, QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("120"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                strut ? QStringLiteral("true") : QStringLiteral("false")});
        if (!m_trayer.waitForStarted()) {
            m_error = QStringLiteral("trayer did not start: ") + m_trayer.errorString();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        (void)QTest::qWaitFor(
            [this] {
                if (m_trayer.state() == QProcess::NotRunning)
                    return true;
                const QStringList shown = xSearch({QStringLiteral("--onlyvisible"),
                    QStringLiteral("--class"), QStringLiteral("trayer")});
                for (const QString &id : shown) {
                    const QRect rect = xGeometry(id);
                    if (rect.width() >= 100 && rect.height() >= 20) {
                        m_panel = rect;
                        return true;
                    }
                }
                return false;
            },
            ReadyMs);
        if (!m_panel.isEmpty())
            return true;
        QStringList windows;
        const QStringList ids = xSearch({QStringLiteral("--class"), QStringLiteral("trayer")});
        for (const QString &id : ids)
            windows << xDescription(id);
        const QString output = QString::fromLocal8Bit(m_trayer.readAll()).trimmed();
        m_error = (m_trayer.state() == QProcess::NotRunning
                          ? QStringLiteral("trayer ended with exit code %1 after %2 ms")
                                .arg(m_trayer.exitCode())
                                .arg(waited.elapsed())
                          : QStringLiteral("trayer showed no panel within %1 ms").arg(ReadyMs))
            + QStringLiteral("; its windows: ")
            + (windows.isEmpty() ? QStringLiteral("none") : windows.join(QStringLiteral("; ")))
            + QStringLiteral("; it printed: ")
            + (output.isEmpty() ? QStringLiteral("nothing") : output);
        return false;
    }

    // Where its panel shows, once started.
    QRect panel() const { return m_panel; }
    QString errorString() const { return m_error; }

    void stop()
    {
        if (m_trayer.state() == QProcess::NotRunning)
            return;
        m_trayer.kill();
        m_trayer.waitForFinished();
    }

    // True once the icon's window is embedded and shown by the host, so that a click reaches it.
    static bool waitForIcon(const QSystemTrayIcon &icon)
    {
        return QTest::qWaitFor(
            [&icon] {
                if (!icon.geometry().isValid())
                    return false;
                const QWidgetList widgets = QApplication::topLevelWidgets();
                for (QWidget *widget : widgets) {
                    if (widget->inherits("QSystemTrayIconSys") && widget->windowHandle()
                        && widget->windowHandle()->isExposed()) {
                        return true;
                    }
                }
                return false;
            },
            30000);
    }

    // A click at the middle of the icon: button 1 for Trigger, 3 for Context.
    static bool click(const QSystemTrayIcon &icon, int button)
    {
        const QPoint centre = icon.geometry().center();
        return runProgram(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                QStringLiteral("click"), QString::number(button)});
    }

    // The texts of the tray's shown balloon, joined by "|"; empty when none shows.
    static QString balloonText()
    {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (!widget->isVisible() || !widget->inherits("QBalloonTip"))
                continue;
            QStringList texts;
            const QList<QLabel *> labels = widget->findChildren<QLabel *>();
            for (QLabel *label : labels)
                texts << label->text();
            return texts.join(u'|');
        }
        return {};
    }

private:
    QProcess m_trayer;
    QRect m_panel;
    QString m_error;
};

#pragma once

// A real tray host for tests on an X server with a window manager: trayer at a screen edge, the
// icon clicked with xdotool, the balloon that Qt shows by the icon.

#include <QApplication>
#include <QLabel>
#include <QProcess>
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

class TrayHost
{
public:
    ~TrayHost() { stop(); }

    // trayer at the edge ("bottom", "top"), right-aligned, 120 wide, 32 high, reserving its
    // height unless `strut` is false (trayer's own default); true once its panel window exists.
    bool start(const QString &edge, bool strut = true)
    {
        m_trayer.start(QStringLiteral("trayer"),
            {QStringLiteral("--edge"), edge, QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("120"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                strut ? QStringLiteral("true") : QStringLiteral("false")});
        if (!m_trayer.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [] {
                QByteArray out;
                return runProgram(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--class"),
                               QStringLiteral("trayer")},
                           &out)
                    && !out.trimmed().isEmpty();
            },
            20000);
    }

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
};

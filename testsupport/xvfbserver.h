#pragma once

// A private X server for tests that need a real clipboard or real windows: Xvfb on a display
// number it picks itself (-displayfd), no TCP, stopped with the object. Call start() before the
// QGuiApplication is made; it points DISPLAY at the new server and selects the xcb platform.

#include <QProcess>
#include <QString>

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and sets DISPLAY and QT_QPA_PLATFORM; false (with a warning) on failure.
    bool start(const QString &screen = QStringLiteral("1280x1024x24"));
    // ":N" once started.
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

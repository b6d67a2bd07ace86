#pragma once

#include <QString>

/*
 * What a test started through run-with-xserver.sh (lv_add_qtest XSERVER) can ask of its server.
 * Main thread; each call runs xrandr to the end.
 */
class TestXServer
{
public:
    TestXServer() = delete;

    // "xvfb", "xvfb-wm", "xvfb-wm-cm", "xorg-dummy", or empty when the test runs without a server
    // of its own.
    static QString kind();

    // States of the second output DUMMY1 of the Xorg dummy server.
    enum SecondOutput {
        Off,
        RightOf, // 1920x1080 at 1920,0: the state the server starts in
        Mirrored, // 1920x1080 at 0,0, showing what DUMMY0 shows
        Below, // 1920x1080 at 0,1080
    };
    // Runs xrandr; false, with its output in *error, when xrandr fails.
    static bool setSecondOutput(SecondOutput state, QString *error = nullptr);
};

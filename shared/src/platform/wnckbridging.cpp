#include "wnckbridging.h"

#include "lvplatformprogram_p.h"
#include "lvwnckbridgeapi.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace {

void locator() { }

// Set once the plug-in is loaded; main thread.
const LvWnckBridgeApi *s_loaded = nullptr;

// The plug-in beside this library, loaded on first use: GTK and libwnck cost a start that does
// not follow the active application about 40 libraries. Null when it cannot be loaded.
const LvWnckBridgeApi *bridge()
{
    static const LvWnckBridgeApi *const api = []() -> const LvWnckBridgeApi * {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void *>(&locator), &info) || !info.dli_fname) {
            qWarning("[WnckBridging] own library not found");
            return nullptr;
        }
        // Never unloaded: GTK cannot be shut down.
        QLibrary library(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath()
            + QLatin1Char('/') + QLatin1String(LV_WNCK_BRIDGE_FILE));
        const auto entry
            = reinterpret_cast<LvWnckBridgeEntry>(library.resolve(LV_WNCK_BRIDGE_ENTRY));
        if (!entry) {
            qWarning().noquote() << "[WnckBridging] plug-in not loaded:" << library.errorString();
            return nullptr;
        }
        return entry();
    }();
    s_loaded = api;
    return api;
}

} // namespace

bool WnckBridging::checkGtkAvailable()
{
    const LvWnckBridgeApi *api = bridge();
    return api && api->checkGtkAvailable(displayName().constData());
}

QByteArray WnckBridging::displayName()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11
        = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    return display ? QByteArray(XDisplayString(display)) : QByteArray();
}

void WnckBridging::listenActiveWindow()
{
    if (const LvWnckBridgeApi *api = bridge()) {
        api->listenActiveWindow(
            &LvProgramTracking::activeProcessChanged, &LvProgramTracking::activeWindowMoved);
    }
}

// Without the plug-in nothing listens: no need to load it to say so.
bool WnckBridging::hasScreen()
{
    return s_loaded && s_loaded->hasScreen();
}

bool WnckBridging::activeWindow(quint32 &xid, int &pid)
{
    return s_loaded && s_loaded->activeWindow(&xid, &pid);
}

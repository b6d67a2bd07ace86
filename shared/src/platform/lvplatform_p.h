#pragma once

class LvGnomeDBusHelper;
class QString;
class LvKdePlasmaDBusHelper;

// What the LvPlatform implementation files share: the desktop-session helper that init() made.
// At most one of the two is set; any thread may read them.
namespace LvPlatformPrivate {

LvGnomeDBusHelper *gnomeHelper();
LvKdePlasmaDBusHelper *kdeHelper();

// Starts the desktop's settings program detached on the page (GNOME) or module (KDE Plasma);
// logs why when it cannot, and the given warning on any other desktop.
void startDesktopSettings(
    const QString &gnomePanel, const QString &kdeModule, const char *unsupported);

// init() left the sound client's start to its caller (true) or made it itself (false): a
// shutdown before that start has nothing of it to release.
void setAudioStartLeft(bool left);

} // namespace LvPlatformPrivate

#pragma once

#include "torvel_export.h"

#include <QSettings>

class QIODevice;

/*
 * The settings format "xsettings": the whole settings map as a Qt data stream (stream version
 * Qt 5.12: a 32-bit count, then each key and value in key order), followed by the SHA-256 of
 * those bytes as a byte array (files without the digest still open), all inside a private seal file
 * (XSealWriter) whose token is deciphered from the build's key material with the XS::Core key.
 *
 * A file that does not read whole (not a seal for this token, cut short, damaged) is never taken
 * for an empty one: read() fails, so QSettings reports a FormatError, and the file is first kept
 * beside itself as "<name>.bad" so that the next write cannot lose it. Files are written
 * readable by their owner only.
 *
 * XEnvironment::initializeSettings() makes this the default format. read() and write() are
 * called by QSettings on the thread that reads or syncs; any thread.
 */
class TORVEL_EXPORT XSettingsFormat
{
public:
    XSettingsFormat() = delete;

    // The format's extension and name.
    static QString extension();
    // Registers the format with QSettings (keys case-sensitive) on the first call; any thread.
    static QSettings::Format format();

    // Fills the map from the device that QSettings opened on the settings file; false, with an
    // empty map, when the file does not read whole.
    static bool read(QIODevice &device, QSettings::SettingsMap &map);
    // Seals the map into the device that QSettings opened for the new file; false when nothing
    // usable was written (QSettings then keeps the former file).
    static bool write(QIODevice &device, const QSettings::SettingsMap &map);
    // How many maps write() has sealed on the calling thread. QSettings writes the file only
    // when a value changed: a sync that leaves the count as it was wrote nothing.
    static quint64 writeCount();
};

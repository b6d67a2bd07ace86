#pragma once

#include "torvel_export.h"
#include "xsingleton.h"

#include <QtGlobal>

// Text, colour, time, URL, JSON, digests, files, paths and names
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <QUrl>

#include <atomic>
#include <functional>

class QIODevice;

// XS: the framework's static helpers. Each group below is implemented in its own .cpp file; the
// process-wide singletons (XS::singleton) come from XSingleton.
class TORVEL_EXPORT XS : public XSingleton
{
public:
    XS() = delete;

    // ---- Text, colour, time, URL and JSON helpers (xs.cpp) ----
    // Every function of this section is re-entrant and may be called from any thread.

    // True for an empty text or "none" in any case.
    static bool isNone(QStringView text);
    static QString formatBool(bool value);
    // True for "1", and for "true" or "yes" in any case.
    static bool toBool(QStringView text);

    // "#RRGGBB" when opaque, otherwise "#AARRGGBB", upper-case.
    static QString formatColor(const QColor &color);
    // An empty text gives Qt::transparent; an unknown name an invalid colour.
    static QColor toColor(QStringView text);
    // first * ratio + second * (1 - ratio) on every channel, the alpha then multiplied by alpha.
    static QColor blendColor(
        const QColor &first, const QColor &second, double ratio, double alpha = 1.0);
    static QColor blendColor(const QColor &color, double alpha);

    // ISO 8601 with milliseconds, in the given zone.
    static QString formatDateTime(const QDateTime &time, const QTimeZone &zone);
    // ISO 8601 to local time; an empty or unreadable text gives an invalid date-time.
    static QDateTime toDateTime(const QString &text);
    // "[-][H:]M:SS[.fff]": hours appear when there are any, when fixedHours is set (then with
    // two digits) or when resolution is a minute or more (then without seconds). The
    // resolution in milliseconds picks the fraction: 0 the significant digits only, up to 9
    // three digits, up to 99 two, up to 999 one, from 1000 none.
    static QString formatDuration(qint64 ms, int resolution = 0, bool fixedHours = false);
    // Reads "[-][[H:]M:]S[.fff]" back; an unreadable part counts as 0.
    static qint64 toDuration(QStringView text);

    static QUrl adjustUrl(const QUrl &url, bool removeQuery = true, bool removeFragment = true);
    static QUrl resolveUrl(const QUrl &relative, const QUrl &base);
    // Against a local-file base a relative text is a plain path: "?" and "#" stay in the name.
    static QUrl resolveUrl(const QString &text, const QUrl &base);
    // The URL relative to the base when it lies under the base's path, else the URL unchanged.
    static QUrl relativeUrl(const QUrl &url, const QUrl &base);
    // The URL without query and fragment, cut after its last "/" (or taken as a folder).
    static QUrl baseUrl(const QUrl &url, bool asFolder = false);
    // ":/path" for a qrc URL, the local path for a file URL, else an empty text.
    static QString resolveLocalFile(const QUrl &url);
    // The same, with a relative URL taken from the folder.
    static QString resolveLocalFile(const QUrl &url, const QDir &folder);

    static QByteArray toByteArray(const QJsonArray &array, bool indented = false);
    static QByteArray toByteArray(const QJsonObject &object, bool indented = false);
    // One value as JSON text; strings are quoted, undefined gives "undefined".
    static QByteArray formatJsonValue(const QJsonValue &value, bool indented = false);
    // Reads "undefined", "null", booleans, quoted literals (double or single quotes), numbers,
    // arrays and objects. Anything else gives undefined (and logs where the parse failed).
    static QJsonValue toJsonValue(QStringView text);
    static QJsonValue toJsonValue(const QByteArray &utf8);
    // The text between quotes, with JSON escapes; non-ASCII characters stay as they are.
    static QString toStringLiteral(QStringView text, QChar quote = QLatin1Char('"'));
    // The text between the first and last character (which must be equal), escapes decoded.
    static QString fromStringLiteral(QStringView literal);

    // Lenient readers of server JSON: a value of another kind is converted where that makes
    // sense, otherwise the default is returned.
    static QString optString(const QJsonValue &value, const QString &defaultValue = QString());
    static int optInt(const QJsonValue &value, int defaultValue = 0);
    static qint64 optInt64(const QJsonValue &value, qint64 defaultValue = 0);
    static double optDouble(const QJsonValue &value, double defaultValue = 0.0);
    static bool optBool(const QJsonValue &value, bool defaultValue = false);
    static QColor optColor(const QJsonValue &value, const QColor &defaultValue = QColor());
    static QDateTime optDateTime(
        const QJsonValue &value, const QDateTime &defaultValue = QDateTime());
    // A Base64 string decoded; anything else gives empty bytes.
    static QByteArray optBinary(const QJsonValue &value);

    // ---- Digests, files, paths and names (xs_files.cpp) ----
    // Every function of this section may be called from any thread.

    using CancelFlag = std::atomic<bool>;
    // Called on the digesting thread with the fraction done (the byte count when the size is
    // not known); may be empty.
    using ProgressFunction = std::function<void(double)>;

    // MD5 as 32 lower-case hexadecimal characters.
    static QByteArray md5(const QByteArray &data);
    static QByteArray md5(QStringView text);
    // A negative length runs to the terminating zero.
    static QByteArray md5(const char *data, int length = -1);
    // Base64 of the HMAC of the message under the key.
    static QByteArray hmacSha1(const QByteArray &message, const QByteArray &key);
    static QByteArray hmacSha1(QStringView message, QStringView key);
    static QByteArray hmacSha1(const char *message, const char *key, int length = -1);
    static QByteArray hmacSha256(const QByteArray &message, const QByteArray &key);
    static QByteArray hmacSha256(QStringView message, QStringView key);
    static QByteArray hmacSha256(const char *message, const char *key, int length = -1);
    // zlib's CRC-32, continued from crc (start with 0).
    static quint32 crc32(const QByteArray &data, quint32 crc = 0);
    static quint32 crc32(QStringView text, quint32 crc = 0);
    static quint32 crc32(const char *data, int length = -1, quint32 crc = 0);

    // Digests of the next size bytes of the device (0: up to its end). The cancel flag may be
    // set from any thread; it is read before every chunk. A cancelled digest or a failed read
    // gives an empty MD5 or a CRC of 0. Progress is reported at most every 3 s, and 1.0 at the end.
    static QByteArray md5OfStream(
        QIODevice *device, qint64 size, const CancelFlag &cancel, const ProgressFunction &progress);
    static quint32 crc32OfStream(
        QIODevice *device, qint64 size, const CancelFlag &cancel, const ProgressFunction &progress);
    // Empty (or 0) when the file cannot be read or is no regular file (a FIFO, a device, a
    // folder) nor a resource.
    static QByteArray md5OfFile(const QString &path);
    static QByteArray md5OfFile(
        const QString &path, const CancelFlag &cancel, const ProgressFunction &progress);
    static quint32 crc32OfFile(const QString &path);
    static quint32 crc32OfFile(
        const QString &path, const CancelFlag &cancel, const ProgressFunction &progress);

    // The next size bytes of the device; a negative size reads all that is left.
    static QByteArray loadStream(QIODevice *device, qint64 size = -1);
    // Copies size bytes (negative: up to the source's end). False on a failed read or write, or
    // when the source ends before size bytes.
    static bool copyStream(QIODevice *source, QIODevice *target, qint64 size = -1);
    // Writes the file whole through a save file, creating its folders first. On failure the
    // former content stays in place. A name starting with "." is marked hidden.
    static bool saveStream(const QString &path, QIODevice *source, qint64 size = -1);
    static bool saveData(const QString &path, const QByteArray &data);
    // The whole file (or Qt resource); empty when it cannot be read.
    static QByteArray loadData(const QString &path);
    // Null for a missing, unreadable or empty file.
    static QJsonValue loadJsonValue(const QString &path);
    static bool saveJsonValue(const QString &path, const QJsonValue &value);

    // Creates the folder and its parents; a relative path is taken from the current folder.
    // Retries twice, 500 ms apart, so a failure blocks for about 1.5 s.
    static bool makePath(const QString &path);
    // The same with the given number of attempts (at least one); 1 fails fast, without a pause.
    static bool makePath(const QString &path, int attempts);
    // The pause after each failed attempt of makePath (500 ms by default). Tests shorten it.
    static void setMakePathRetryDelay(qint64 ms);
    // Moves source to target, replacing it; when that fails, to "<name>-<nnnn><n>.<ext>"
    // beside it. Returns the path the file now has, or an empty text.
    static QString renamePath(const QString &source, const QString &target);

    // A random UUID, upper-case, without braces.
    static QString makeUuid();
    // An identifier-safe name made from the bytes: a letter, then letters and digits.
    static QString makeName(const QByteArray &data);
    // 21 characters from a new UUID, or 9 characters unique within this process.
    static QString makeUniqueName(bool fromUuid = true);

    // ---- Stored secrets and the data cipher routine (xs_secrets.cpp) ----
    // Re-entrant, any thread. Keys and deciphered bytes never reach the log.

    // Key slots of enciphered values; the program registers each slot's key text at start-up.
    enum CipherType {
        Core = 0, // stored secrets, settings token, analytics tokens
        Server = 1, // server-call and geolocation keys
    };

    // qCompress of the AES-256-CBC ciphertext under the password's UTF-8 bytes (default IV).
    static QByteArray encryptData(const QByteArray &data, const QString &password);
    // Empty when the data does not decipher under the password.
    static QByteArray decryptData(const QByteArray &data, const QString &password);
    // The same under the key text registered for the type; empty, with a warning that names the
    // type, when none is registered.
    static QByteArray encryptData(CipherType type, const QByteArray &data);
    static QByteArray decryptData(CipherType type, const QByteArray &data);
    // Registers (replaces) the key text of the type.
    static void setSecurityCode(CipherType type, const QString &code);
    // Stores the value's compact JSON text enciphered under the password as the setting `key`
    // and syncs the settings (the default settings when none are given).
    static void saveSecret(const QString &key, const QString &password, const QJsonValue &value,
        class QSettings *settings = nullptr);
    // Null when the setting is absent or unusable, undefined when it does not decipher to JSON.
    static QJsonValue loadSecret(
        const QString &key, const QString &password, class QSettings *settings = nullptr);
};

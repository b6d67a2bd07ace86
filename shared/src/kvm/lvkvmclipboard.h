#pragma once

#include "lvshared_export.h"

#include <QObject>

#include <memory>

class LvKvm;
class LvKvmClipboardPlatform;
class LvKvmClipboardPrivate;
class QMimeData;
struct ClipboardFile;
struct ClipboardOther;

/*
 * The clipboard side of the KVM link: sends the system clipboard as a ClipboardOther message and
 * puts a received one on the system clipboard, marked with MarkerFormat.
 *
 * Payload (QDataStream, version Qt_6_4): the format list; each format and its data; with an
 * image, the image entry ("image/" and a star) and the image as a QVariant. A received payload
 * is outside input: it is checked whole before anything is set.
 *
 * Lives on the main thread. handleClipboardOtherMsg and updateClipboard may run on another
 * thread (the link's clipboard-handle queue); the system clipboard is changed on this object's
 * thread. Errors go to the facade that is this object's parent, else to the singleton.
 */
class LVSHARED_EXPORT LvKvmClipboard : public QObject
{
    Q_OBJECT

public:
    static const QString MarkerFormat;

    // A deep copy without parent; the caller owns it. `source` must not be null. Any thread.
    static QMimeData *copyMimeData(const QMimeData *source);
    // Compares the first object's formats (formats only the second has are not looked at), then
    // text, URLs, colour and image data. Two nulls are equal. Any thread.
    static bool isMimeDataEqual(const QMimeData *first, const QMimeData *second);

    explicit LvKvmClipboard(QObject *parent = nullptr);
    ~LvKvmClipboard() override;

    // Takes ownership; without one (the program on Linux) sync is off.
    void setPlatform(LvKvmClipboardPlatform *platform);
    LvKvmClipboardPlatform *platform() const;

    // Whether the system clipboard holds what updateClipboard put there. Main thread.
    bool isKvmClipboardData() const;
    // Sends the system clipboard through the facade when sync is on. Main thread.
    void sendClipboardOther();
    void handleClipboardOtherMsg(const ClipboardOther *record);
    void updateClipboard(const QByteArray &payload);

    // Platform operations; inert without a platform object.
    void handleClipboardFileMsg(const ClipboardFile *record);
    bool isSyncEnabled() const;
    void startMonitoring();
    void stopMonitoring();

    // The payload of the given clipboard data.
    static QByteArray serialize(const QMimeData *data);

Q_SIGNALS:
    void requestTimedOut(const QString &message);

private:
    LvKvm *facade() const;

    Q_DISABLE_COPY_MOVE(LvKvmClipboard)
    std::unique_ptr<LvKvmClipboardPrivate> const d;
};

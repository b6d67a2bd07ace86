#pragma once

#include "lvshared_export.h"

#include <QList>
#include <QtGlobal>

#include <optional>

/*
 * The RandR requests of the screen rotation, as a seam: the X server's (xcb, on the
 * application's connection) unless a test installs a recording one. Every request blocks until
 * the server answered. Called on the rotating thread; a test's override must outlive its use.
 */
class LVSHARED_EXPORT LvPlatformRandr
{
public:
    struct Root
    {
        quint32 window = 0;
        quint16 heightInPixels = 0;
        quint16 heightInMillimeters = 0;
    };

    struct Crtc
    {
        quint32 id = 0;
        quint32 timestamp = 0; // the CRTC's own, from its information
        qint16 x = 0;
        qint16 y = 0;
        quint16 width = 0;
        quint16 height = 0;
        quint32 mode = 0;
        quint16 rotation = 0;
        QList<quint32> outputs;
        friend bool operator==(const Crtc &, const Crtc &) = default;
    };

    LvPlatformRandr();
    virtual ~LvPlatformRandr();

    virtual QList<Root> roots() = 0;
    // The CRTCs of the root's current resources (the outputs are not polled); none without a
    // reply.
    virtual std::optional<QList<quint32>> crtcs(quint32 root) = 0;
    // The CRTC's information at configuration timestamp 0; none without a reply.
    virtual std::optional<Crtc> crtcInfo(quint32 crtc) = 0;
    // Sets the CRTC's position, rotation, mode and outputs, with its own timestamp; false when
    // the server refused (an X error or a status other than success).
    virtual bool setCrtcConfig(const Crtc &crtc) = 0;
    virtual void setScreenSize(quint32 root, quint16 width, quint16 height,
        quint32 widthInMillimeters, quint32 heightInMillimeters)
        = 0;

    // The requests in use: the override when one is set, else the X server's.
    static LvPlatformRandr *instance();
    // Tests only: replaces the X server's requests; null restores them.
    static void setOverride(LvPlatformRandr *requests);

private:
    Q_DISABLE_COPY_MOVE(LvPlatformRandr)
};

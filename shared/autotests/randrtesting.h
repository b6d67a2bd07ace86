#pragma once

// The RandR requests of the screen rotation, recorded instead of sent: a test installs one with
// LvPlatformRandr::setOverride and reads back what a rotation asked of the X server.

#include "lvplatformrandr.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Canned roots and CRTCs; the requests are recorded in order as text.
class RecordingRandr : public LvPlatformRandr
{
public:
    QList<Root> rootList;
    QList<Crtc> crtcList;
    QList<quint32> silentCrtcs; // no information reply
    QList<quint32> refusedCrtcs;
    QStringList requests;

    QList<Root> roots() override { return rootList; }

    std::optional<QList<quint32>> crtcs(quint32) override
    {
        QList<quint32> ids;
        for (const Crtc &crtc : std::as_const(crtcList))
            ids << crtc.id;
        return ids + silentCrtcs;
    }

    std::optional<Crtc> crtcInfo(quint32 id) override
    {
        for (const Crtc &crtc : std::as_const(crtcList)) {
            if (crtc.id == id)
                return crtc;
        }
        return std::nullopt;
    }

    bool setCrtcConfig(const Crtc &crtc) override
    {
        QStringList outputs;
        for (quint32 output : crtc.outputs)
            outputs << QString::number(output);
        requests << QStringLiteral("crtc %1 at %2,%3 %4x%5 mode %6 rotation %7 outputs %8 time %9")
                        .arg(crtc.id)
                        .arg(crtc.x)
                        .arg(crtc.y)
                        .arg(crtc.width)
                        .arg(crtc.height)
                        .arg(crtc.mode)
                        .arg(crtc.rotation)
                        .arg(outputs.join(QLatin1Char(',')))
                        .arg(crtc.timestamp);
        return !refusedCrtcs.contains(crtc.id);
    }

    void setScreenSize(quint32 root, quint16 width, quint16 height, quint32 widthInMillimeters,
        quint32 heightInMillimeters) override
    {
        requests << QStringLiteral("root %1 size %2x%3 %4x%5 mm")
                        .arg(root)
                        .arg(width)
                        .arg(height)
                        .arg(widthInMillimeters)
                        .arg(heightInMillimeters);
    }

    // The dummy server's two outputs side by side, a CRTC without a mode and one that never
    // answers; the root is 1080 px and 286 mm high.
    void serveDummyLayout(quint16 rootMillimeters = 286)
    {
        rootList = {Root{0x2a, 1080, rootMillimeters}};
        crtcList = {Crtc{10, 1000, 0, 0, 1920, 1080, 100, 1, {20}},
            Crtc{11, 1001, 1920, 0, 1920, 1080, 101, 1, {21}},
            Crtc{12, 1002, 0, 0, 0, 0, 0, 1, {}}};
        silentCrtcs = {13};
    }
};

/*
 * Wraps the RandR requests for reading and changing the screen layout behind LvPlatformRandr.
 * Callers get the object from instance(): the one talking to the X server, or a replacement set by
 * setOverride. The usual path runs from the roots to their CRTC ids, then to one CRTC's state,
 * which can be altered and handed back to setCrtcConfig. The reading calls wait for the server's
 * reply.
 */
#include "lvplatformrandr.h"

#include "linuxutils.h"
#include "lvxcbreply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>

namespace {

// The application's own connection, asked afresh each time: it goes with the application.
class XcbRandr : public LvPlatformRandr
{
public:
    QList<Root> roots() override
    {
        QList<Root> result;
        xcb_connection_t *connection = LinuxUtils::xcbConnection();
        if (!connection)
            return result;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
             xcb_screen_next(&it))
            result << Root{
                it.data->root, it.data->height_in_pixels, it.data->height_in_millimeters};
        return result;
    }

    // No value means the request failed; an empty list means the server answered with no CRTCs.
    std::optional<QList<quint32>> crtcs(quint32 root) override
    {
        xcb_connection_t *connection = LinuxUtils::xcbConnection();
        if (!connection)
            return std::nullopt;
        // The "current" request returns what the server already knows, without the slow probing of
        // outputs that the plain one may start.
        const LvXcbReply<xcb_randr_get_screen_resources_current_reply_t> reply(
            xcb_randr_get_screen_resources_current_reply(
                connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
        if (!reply)
            return std::nullopt;
        const xcb_randr_crtc_t *ids = xcb_randr_get_screen_resources_current_crtcs(reply.get());
        const int count = xcb_randr_get_screen_resources_current_crtcs_length(reply.get());
        return QList<quint32>(ids, ids + count);
    }

    std::optional<Crtc> crtcInfo(quint32 crtc) override
    {
        xcb_connection_t *connection = LinuxUtils::xcbConnection();
        if (!connection)
            return std::nullopt;
        const LvXcbReply<xcb_randr_get_crtc_info_reply_t> reply(xcb_randr_get_crtc_info_reply(
            connection, xcb_randr_get_crtc_info(connection, crtc, XCB_CURRENT_TIME), nullptr));
        if (!reply)
            return std::nullopt;
        // This pointer leads into the reply's own memory, so the ids are copied into a list before
        // the reply goes.
        const xcb_randr_output_t *outputs = xcb_randr_get_crtc_info_outputs(reply.get());
        const int count = xcb_randr_get_crtc_info_outputs_length(reply.get());
        return Crtc{crtc, reply->timestamp, reply->x, reply->y, reply->width, reply->height,
            reply->mode, reply->rotation, QList<quint32>(outputs, outputs + count)};
    }

    // The timestamp should be the one crtcInfo delivered: RandR refuses a request older than the
    // last configuration change. Switching a CRTC off takes mode 0 together with an empty output
    // list.
    bool setCrtcConfig(const Crtc &crtc) override
    {
        xcb_connection_t *connection = LinuxUtils::xcbConnection();
        if (!connection)
            return false;
        xcb_generic_error_t *error = nullptr;
        const LvXcbReply<xcb_randr_set_crtc_config_reply_t> reply(
            xcb_randr_set_crtc_config_reply(connection,
                xcb_randr_set_crtc_config(connection, crtc.id, crtc.timestamp, XCB_CURRENT_TIME,
                    crtc.x, crtc.y, crtc.mode, crtc.rotation, quint32(crtc.outputs.size()),
                    crtc.outputs.constData()),
                &error));
        // xcb allocates the error and leaves it to the caller, hence the holder; on success the
        // pointer stays null.
        const LvXcbReply<xcb_generic_error_t> errorHolder(error);
        // A status other than success means the driver could not take the configuration.
        return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    }

    // This request has no reply, so the caller learns nothing about a failure here. RandR rejects
    // a size that does not cover the active CRTCs, which makes the order of resizing and CRTC
    // changes matter.
    void setScreenSize(quint32 root, quint16 width, quint16 height, quint32 widthInMillimeters,
        quint32 heightInMillimeters) override
    {
        if (xcb_connection_t *connection = LinuxUtils::xcbConnection()) {
            xcb_randr_set_screen_size(
                connection, root, width, height, widthInMillimeters, heightInMillimeters);
            // With no reply to wait for, the request could otherwise stay in the output buffer.
            xcb_flush(connection);
        }
    }
};

// Null selects the real server. The pointer is not owned; atomic access lets it be swapped while
// other threads call instance().
std::atomic<LvPlatformRandr *> override{nullptr};

} // namespace

LvPlatformRandr::LvPlatformRandr() = default;

LvPlatformRandr::~LvPlatformRandr() = default;

// The choice is made at each call, so a pointer kept from earlier does not follow a later
// setOverride.
LvPlatformRandr *LvPlatformRandr::instance()
{
    static XcbRandr server;
    LvPlatformRandr *requests = override.load();
    return requests ? requests : &server;
}

// The object must outlive its use here, and passing null brings the real server back.
void LvPlatformRandr::setOverride(LvPlatformRandr *requests)
{
    override.store(requests);
}

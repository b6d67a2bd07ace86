#include "lvplatformlinuxeventfilter.h"

#include "linuxutils.h"
#include "lvplatformnotifications.h"

#include <QByteArray>

#include <xcb/randr.h>
#include <xcb/xcb.h>

LvPlatformLinuxEventFilter::LvPlatformLinuxEventFilter(quint8 firstEventCode)
    : m_firstEventCode(firstEventCode)
{ }

LvPlatformLinuxEventFilter::~LvPlatformLinuxEventFilter() = default;

quint8 LvPlatformLinuxEventFilter::firstEventCode() const
{
    return m_firstEventCode;
}

bool LvPlatformLinuxEventFilter::nativeEventFilter(
    const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result)
    // Without RandR every code would match by accident: X errors carry response type 0.
    if (m_firstEventCode == 0 || !message || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Unmasked on purpose: an event another client sent (synthetic bit set) is not the server's.
    const quint8 type = event->response_type;
    if (type == m_firstEventCode + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    } else if (type == m_firstEventCode + XCB_RANDR_NOTIFY) {
        const auto *notify = static_cast<const xcb_randr_notify_event_t *>(message);
        switch (notify->subCode) {
        case XCB_RANDR_NOTIFY_CRTC_CHANGE:
        case XCB_RANDR_NOTIFY_OUTPUT_CHANGE:
            Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
            break;
        case XCB_RANDR_NOTIFY_OUTPUT_PROPERTY: {
            // The cached atom of "EDID" names the same property as asking the server for the
            // changed atom's name, without a round trip per event.
            const xcb_atom_t edid = LinuxUtils::getX11Atom("EDID");
            if (edid != XCB_ATOM_NONE && notify->u.op.atom == edid)
                Q_EMIT LvPlatformNotifications::instance()->monitorCountChanged();
            break;
        }
        default:
            break;
        }
    }
    return false;
}

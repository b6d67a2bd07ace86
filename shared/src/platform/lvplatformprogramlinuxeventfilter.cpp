/*
 * Picks the pointer button 1 notices out of the native event stream and passes the button state to
 * LvProgramTracking, which decides whether a drag has ended.
 */
#include "lvplatformprogramlinuxeventfilter.h"

#include "lvplatformprogram_p.h"

#include <xcb/xcb.h>
// xcb/xkb.h names a member "explicit".
#define explicit dont_use_cxx_explicit
#include <xcb/xkb.h>
#undef explicit

LvPlatformProgramLinuxEventFilter::LvPlatformProgramLinuxEventFilter(quint8 firstEvent)
    : m_xkbFirstEvent(firstEvent)
{ }

LvPlatformProgramLinuxEventFilter::~LvPlatformProgramLinuxEventFilter() = default;

bool LvPlatformProgramLinuxEventFilter::nativeEventFilter(
    const QByteArray &eventType, void *message, qintptr *)
{
    // X errors arrive with response type 0, so an unknown first code must match nothing.
    if (m_xkbFirstEvent == 0 || eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client and is masked off: 213 and 85 both compare
    // as 85.
    if ((event->response_type & ~0x80) != m_xkbFirstEvent)
        return false;
    const auto *state = static_cast<const xcb_xkb_state_notify_event_t *>(message);
    // XKB events share one event code, so xkbType has to tell them apart.
    if (state->xkbType != XCB_XKB_STATE_NOTIFY || state->keycode != 1)
        return false;
    LvProgramTracking::leftButtonChanged(state->ptrBtnState != 0);
    return false;
}

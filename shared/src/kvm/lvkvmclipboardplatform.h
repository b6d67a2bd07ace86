#pragma once

#include "lvshared_export.h"

struct ClipboardFile;

// The platform side of the KVM clipboard: file messages, the sync switch and the watching of
// the system clipboard. The Linux program has none (sync off). Called from the clipboard-handle
// queue (handleClipboardFileMsg) and the facade's thread (the rest).
class LVSHARED_EXPORT LvKvmClipboardPlatform
{
public:
    virtual ~LvKvmClipboardPlatform();

    virtual void handleClipboardFileMsg(const ClipboardFile *record) = 0;
    virtual bool isSyncEnabled() const = 0;
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
};

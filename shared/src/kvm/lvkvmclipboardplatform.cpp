/*
 * Defines the virtual destructor through which owners delete a platform object.
 */
#include "lvkvmclipboardplatform.h"

LvKvmClipboardPlatform::~LvKvmClipboardPlatform() = default;

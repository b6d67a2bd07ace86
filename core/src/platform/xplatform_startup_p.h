#pragma once

namespace XPlatformStartup {

// The start-up option "app.silent": no start-up summary and no notes on proxy and fonts. Written
// once by XPlatform::initializeApplication on the main thread before other threads read it.
bool isSilent();

} // namespace XPlatformStartup

#pragma once

// The platform capabilities, each with its name and value: XPlatform::Feature and QML's
// TorvelContext::PlatformFeature are both written out from this one list.
//
//     #define ENTRY(name, value) Platform##name = value,
//     enum Feature { XPLATFORM_FEATURES(ENTRY) };
// clang-format off
#define XPLATFORM_FEATURES(entry)                                                                  \
    entry(AutoStartupApp, 1)                                                                       \
    entry(QueryHardwareUsage, 2)                                                                   \
    entry(QueryHardwareStatus, 3)                                                                  \
    entry(ControlHardwareStatus, 4)                                                                \
    entry(ControlOrientation, 5)                                                                   \
    entry(ControlAutoRecover, 6)                                                                   \
    entry(ExternalStorage, 10)                                                                     \
    entry(PersistentStorage, 11)                                                                   \
    entry(SelfUpdateApp, 12)                                                                       \
    entry(SelfRestartApp, 13)                                                                      \
    entry(KeyInput, 14)                                                                            \
    entry(PhysicalKeyboard, 15)                                                                    \
    entry(VirtualKeyboard, 16)                                                                     \
    entry(TouchInput, 17)                                                                          \
    entry(MultiTouchInput, 18)                                                                     \
    entry(GuidedAccess, 19)                                                                        \
    entry(UserLanguage, 20)                                                                        \
    entry(DualScreen, 22)                                                                          \
    entry(ExternalFilesDirs, 23)                                                                   \
    entry(AndroidEdla, 24)
// clang-format on

// The enumerator of one entry.
#define XPLATFORM_FEATURE_ENUMERATOR(name, value) Platform##name = value,

#pragma once

// The VCP codes this layer itself gives meaning to.
namespace VcpCode {
constexpr int ResetAll = 0x04;
constexpr int ResetColorMode = 0x08;
constexpr int Brightness = 0x10;
constexpr int Volume = 0x62;
constexpr int LXPlusState = 0x81;
constexpr int Mute = 0x8D;
constexpr int Equaliser = 0x99;
constexpr int PanelName = 0xC2;
constexpr int Firmware = 0xC9;
constexpr int ColorMode = 0xDC;
constexpr int Version = 0xDF;
constexpr int LXState = 0xE2;
} // namespace VcpCode

#pragma once
// The key codes of KbdGetKey that the UI kit's own components act on: a
// character key gives its character, an extended key its scan code + 128,
// the mouse 128-133 (see platform/Keyboard.h).
#include <cstdint>

#include "platform/console/Keyboard.h"

namespace pc::keycode {

constexpr uint8_t FromScan(uint8_t scanCode) { return static_cast<uint8_t>(scanCode + 128); }

inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Escape = 27;
inline constexpr uint8_t Space = 32;
inline constexpr uint8_t FirstPrintable = 32;
inline constexpr uint8_t LastPrintable = 126;

inline constexpr uint8_t Home = FromScan(scan::Home);      // 199
inline constexpr uint8_t Up = FromScan(scan::Up);          // 200
inline constexpr uint8_t Left = FromScan(scan::Left);      // 203
inline constexpr uint8_t Right = FromScan(scan::Right);    // 205
inline constexpr uint8_t End = FromScan(scan::End);        // 207
inline constexpr uint8_t Down = FromScan(scan::Down);      // 208
inline constexpr uint8_t Delete = FromScan(scan::Delete);  // 211

inline constexpr uint8_t MouseUp = static_cast<uint8_t>(MouseEvent::Up);
inline constexpr uint8_t MouseDown = static_cast<uint8_t>(MouseEvent::Down);
inline constexpr uint8_t MouseRightButton = static_cast<uint8_t>(MouseEvent::RightButton);
inline constexpr uint8_t MouseLeftButton = static_cast<uint8_t>(MouseEvent::LeftButton);

}  // namespace pc::keycode

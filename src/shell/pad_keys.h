#pragma once

// The game's pad button bits and the keyboard keys that press them. Virtual-key codes are the
// window system's own numbers, named here so the portable shell needs no system header.

#include <cstdint>

namespace hq7 {

namespace pad {
inline constexpr std::uint16_t kStart = 0x0008;
inline constexpr std::uint16_t kUp = 0x0010;
inline constexpr std::uint16_t kRight = 0x0020;
inline constexpr std::uint16_t kDown = 0x0040;
inline constexpr std::uint16_t kLeft = 0x0080;
inline constexpr std::uint16_t kL2 = 0x0100;
inline constexpr std::uint16_t kR2 = 0x0200;
inline constexpr std::uint16_t kL1 = 0x0400;
inline constexpr std::uint16_t kR1 = 0x0800;
inline constexpr std::uint16_t kTriangle = 0x1000;
inline constexpr std::uint16_t kCircle = 0x2000;  // confirm
inline constexpr std::uint16_t kCross = 0x4000;   // cancel
inline constexpr std::uint16_t kSquare = 0x8000;
}  // namespace pad

namespace vk {
inline constexpr std::uint32_t kBack = 0x08;
inline constexpr std::uint32_t kTab = 0x09;
inline constexpr std::uint32_t kReturn = 0x0D;
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kEscape = 0x1B;
inline constexpr std::uint32_t kSpace = 0x20;
inline constexpr std::uint32_t kPrior = 0x21;  // Page Up
inline constexpr std::uint32_t kNext = 0x22;   // Page Down
inline constexpr std::uint32_t kEnd = 0x23;
inline constexpr std::uint32_t kHome = 0x24;
inline constexpr std::uint32_t kLeft = 0x25;
inline constexpr std::uint32_t kUp = 0x26;
inline constexpr std::uint32_t kRight = 0x27;
inline constexpr std::uint32_t kDown = 0x28;
inline constexpr std::uint32_t kF1 = 0x70;
inline constexpr std::uint32_t kF2 = 0x71;
inline constexpr std::uint32_t kF3 = 0x72;
inline constexpr std::uint32_t kF4 = 0x73;
inline constexpr std::uint32_t kF5 = 0x74;
inline constexpr std::uint32_t kF6 = 0x75;
inline constexpr std::uint32_t kF8 = 0x77;
inline constexpr std::uint32_t kF9 = 0x78;
inline constexpr std::uint32_t kF11 = 0x7A;
inline constexpr std::uint32_t kF12 = 0x7B;
// Letters are their upper-case character codes.
constexpr std::uint32_t letter(char upper) { return static_cast<std::uint32_t>(upper); }
}  // namespace vk

// The pad bits a key presses; 0 for every key without a button.
std::uint16_t key_to_pad_button(std::uint32_t virtual_key);

}  // namespace hq7

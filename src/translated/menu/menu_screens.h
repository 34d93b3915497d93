#pragma once

// What the system menu's screen routines share: the pad bits they test, the menu sounds they ask
// for through the game's menu sound routine, the return with a result through the routine's
// frame, and a guest word read as a signed value.

#include <cstdint>

#include "guest/translation_kit.h"

namespace hq7::menu_screens {

constexpr std::uint16_t kUp = 0x0010;
constexpr std::uint16_t kRight = 0x0020;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kLeft = 0x0080;
constexpr std::uint16_t kDownOrSquare = 0x8040;
constexpr std::uint16_t kCrossOrL1 = 0x4400;
constexpr std::uint16_t kCircleOrL2 = 0x2100;

constexpr std::uint32_t kMenuSoundRoutine = 0x1B15F0;
constexpr std::uint32_t kSoundConfirm = 2;
constexpr std::uint32_t kSoundLeave = 3;
constexpr std::uint32_t kSoundMove = 4;
constexpr std::uint32_t kSoundRefused = 6;

// The arguments of menu sound n: a0 = n, a1 = 60, a2 = a3 = t0 = 0.
inline void set_menu_sound_arguments(GuestContext& ctx, std::uint32_t sound) {
  constexpr std::uint32_t kMenuSoundArgument = 60;
  ctx.set_w(kA0, sound);
  ctx.set_w(kA1, kMenuSoundArgument);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
}

// v0 = result (sign-extended), the frame closed, back to the caller.
inline std::uint64_t leave_with(GuestCode& g, const GuestFrame& frame, std::int64_t result) {
  g.context().r(kV0) = static_cast<std::uint64_t>(result);
  frame.close(g);
  return g.ret();
}

inline std::int32_t signed_word(GuestCode& g, std::uint32_t address) {
  return static_cast<std::int32_t>(g.load32(address));
}

}  // namespace hq7::menu_screens

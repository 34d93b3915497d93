#pragma once

// The game's menu sound as the save module's routines call it.

#include <cstdint>

#include "guest/guest_context.h"

namespace hq7 {

inline constexpr std::uint32_t kMenuSoundRoutine = 0x1B15F0;

// The arguments of menu sound n: a0 = n, a1 = 60, a2 = a3 = t0 = 0.
inline void set_menu_sound_arguments(GuestContext& ctx, std::uint32_t sound) {
  constexpr std::uint32_t kMenuSoundArgument = 60;
  ctx.set_w(kA0, sound);
  ctx.set_w(kA1, kMenuSoundArgument);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
}

}  // namespace hq7

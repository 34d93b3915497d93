#pragma once

// The argument forms of the calls the two cell panels' update routines make to the panel packet
// builders and the menu sound, over the frame words both routines keep at the same offsets: the
// GS register list, the texture register value and the image record.

#include <cstdint>

#include "guest/translation_kit.h"

namespace hq7 {

struct PanelFrame {
  static constexpr std::uint32_t kRegisterList = 0x50;
  static constexpr std::uint32_t kTexture = 0x350;
  static constexpr std::uint32_t kImage = 0x360;
  static constexpr std::uint32_t kSoundVolume = 60;
};

inline void menu_sound(GuestContext& ctx, std::uint32_t sound) {
  ctx.set_w(kA0, sound);
  ctx.set_w(kA1, PanelFrame::kSoundVolume);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
}

// The texture transfer's arguments for the image record: the picture at the image record's data
// address, width and height.
inline void transfer_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t width = g.load32(g.sp() + PanelFrame::kImage + 0xC);
  const std::uint32_t height = g.load32(g.sp() + PanelFrame::kImage + 0x10);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + PanelFrame::kImage));
  ctx.set_w(kA2, 0x5A000);
  ctx.r(kA3) = 0;
  ctx.set_w(kT0, 640);
  ctx.set_w(kT1, width);
  ctx.set_w(kT2, height);
  ctx.r(kT3) = 0;
  g.store64(g.sp() + 0, 0);
  g.store64(g.sp() + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(width * height) / 4));
}

inline void texture_register_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.sp() + PanelFrame::kTexture);
  ctx.set_w(kA1, 0x5A000);
  ctx.set_w(kA2, 640);
  ctx.set_w(kA3, 10);
  ctx.set_w(kT0, 9);
  ctx.r(kT1) = 0;
}

inline void register_list_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t list = g.sp() + PanelFrame::kRegisterList;
  g.store32(list, 0x42);
  g.store32(list + 4, 0);
  g.store64(list + 8, 0x44);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, list);
  ctx.set_w(kA2, list + 16);
}

// A sprite of the image record's texture: the caller has set a1 to t3 (x, y, size, u0, v0, u1).
inline void sprite_stack(GuestCode& g, std::uint32_t v1, std::uint32_t colour,
                         std::uint32_t depth) {
  const std::uint32_t words[] = {v1,
                                 g.load32(g.sp() + PanelFrame::kTexture),
                                 g.load32(g.sp() + PanelFrame::kTexture + 4),
                                 0,
                                 0,
                                 colour,
                                 depth,
                                 0x40,
                                 0,
                                 0};
  for (std::uint32_t i = 0; i < 10; ++i) g.store64(g.sp() + 8 * i, words[i]);
  g.context().r(kA0) = g.context().r(kS0);
}

// Moves value towards target by the steps; limited stops at the target, else a step may pass it.
inline std::int32_t towards(std::int32_t value, std::int32_t target, std::int32_t up,
                            std::int32_t down, bool limited) {
  if (value < target) {
    value += up;
    if (limited && value > target) value = target;
  } else if (value > target) {
    value -= down;
    if (limited && value < target) value = target;
  }
  return value;
}

}  // namespace hq7

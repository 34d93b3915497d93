#pragma once

// The effect layers the window paints over the stage, while the effects that make them have no
// native drawing: the game's letter blur (its captured sprites over the text) and the field
// cross-fade's overlay (its pass-1 picture). Each finds nothing while no task of its kind runs,
// and refuses by name when one does; the field sprite that draws the blur always refuses.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

struct OverlayTaskWords {
  static constexpr std::uint32_t kLetterBlurDraw = 0x17FE70;
  static constexpr std::uint32_t kCrossfadeDraw = 0x18EE78;
  // The letter blur runs in the mode-three slots 23 to 32, the cross-fade in slots 0 to 9.
  static constexpr std::uint32_t kFirstLetterBlurSlot = 23;
  static constexpr std::uint32_t kLastLetterBlurSlot = 32;
  static constexpr std::uint32_t kCrossfadeSlots = 10;
  static constexpr std::uint32_t kCrossfadePhase = 1;
};

// One sprite of the letter blur: its screen and texture rectangles (inclusive edges) and its
// alpha, at most 128.
struct BlurSprite {
  float left = 0, top = 0, right = 0, bottom = 0;
  float u_left = 0, v_top = 0, u_right = 0, v_bottom = 0;
  std::uint32_t alpha = 0;
  friend bool operator==(const BlurSprite&, const BlurSprite&) = default;
};

// No sprites while no active, shown task draws with 0x17FE70; otherwise raises "No native service
// registered for letter_blur_frame". Reads only.
std::vector<BlurSprite> letter_blur_frame(GuestRam& ram);

// Null while no active, shown task of phase 1 draws with 0x18EE78; otherwise raises "No native
// service registered for crossfade_overlay_frame". Reads only.
std::shared_ptr<const platform::RasterFrame> crossfade_overlay_frame(GuestRam& ram);

// Draws a sprite into one field of frame from the field source; raises "No native service
// registered for draw_field_sprite".
void draw_field_sprite(platform::RasterFrame& frame, std::span<const std::uint8_t> source,
                       std::uint32_t pitch, std::uint32_t field, const BlurSprite& sprite,
                       bool use_source_alpha);

}  // namespace hq7

/*
 * Builds 640 x 448 RGBA layers in memory by blending images pixel by pixel over a transparent
 * stage. One path cuts bands and cards out of a packed atlas as a snapshot directs; the other
 * walks sprite records in guest memory and samples their textures. Both check bounds before they
 * touch pixels and end in the same blend, so a later image lies over an earlier one. An inactive
 * panel gives an empty frame, not a transparent one.
 */
#include "shell/panel_layers.h"

#include <algorithm>
#include <stdexcept>

#include "text/panel_state.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 448;
// Just under 1.0 on the scale where 128 is one: a colour of 255 becomes 255 * 127 >> 7 = 253. The
// bands pass through it as well as the cards.
constexpr std::uint32_t kCardModulation = 127;
constexpr std::uint32_t kBandWidth = 640;
constexpr std::uint32_t kTopBandHeight = 40;
constexpr std::uint32_t kBottomBandHeight = 28;
constexpr std::uint32_t kCardWidth = 112;
constexpr std::uint32_t kCardHeight = 256;
constexpr std::int32_t kTopBandY = 32;
constexpr std::int32_t kBottomBandY = 388;
constexpr std::int32_t kCardsX = 88;
constexpr std::int32_t kCardsY = 88;
constexpr std::uint32_t kMaxLevel = 127;
constexpr std::uint32_t kMaxFade = 128;
constexpr std::uint32_t kMaxTextureSide = 1024;
// The console's screen origin in 12.4 fixed point; a 448-line frame has two 224-line fields.
constexpr std::int32_t kScreenX = 0x6C00;
constexpr std::int32_t kScreenY = 0x7900;

platform::RasterFrame transparent_stage() {
  return {kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0)};
}

// Source-over of one pixel whose coverage a8 (0 to 255) and colours are ready.
void blend_pixel(std::uint8_t* destination, std::uint32_t a8, const std::uint32_t (&colour)[3]) {
  // The old pixel's weight is its own alpha times what the new one lets through. Over a
  // transparent pixel wd is 0 and the new colour is taken unchanged.
  const std::uint32_t wd = (255 - a8) * destination[3];
  const std::uint32_t ws = a8 * 255;
  // The divisor below, so it must not be 0; both callers skip faint pixels and pass an a8 of at
  // least 1.
  const std::uint32_t t = wd + ws;
  for (int channel = 0; channel < 3; ++channel) {
    destination[channel] = static_cast<std::uint8_t>(
        (destination[channel] * wd + (t >> 1) + colour[channel] * ws) / t);
  }
  // Multiplying by 0x1010102 and keeping the high 32 bits divides by 255, and the 127 rounds to
  // nearest: a8 = 128 over nothing gives t = 32640 and alpha 128. The product needs 64 bits.
  destination[3] = static_cast<std::uint8_t>((std::uint64_t{t + 127} * 0x1010102) >> 32);
}

}  // namespace

void draw_panel_atlas_image(platform::RasterFrame& frame, std::span<const std::uint8_t> atlas,
                            std::uint64_t offset, std::uint32_t width, std::uint32_t height,
                            std::int32_t x, std::int32_t y, std::uint32_t alpha) {
  // The signs are tested before the casts: x = -1 would wrap, and with a width of 112 come out as
  // 111, inside the frame.
  if (frame.width != kWidth || frame.height != kHeight ||
      frame.pixels.size() != std::size_t{kWidth} * kHeight * 4 ||
      offset + std::uint64_t{width} * height * 4 > atlas.size() || x < 0 || y < 0 ||
      std::uint64_t(x) + width > kWidth || std::uint64_t(y) + height > kHeight)
    throw std::runtime_error(kActorAtlasBoundsMessage);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* source = atlas.data() + offset + std::size_t{row} * width * 4;
    std::uint8_t* destination =
        frame.pixels.data() + ((std::size_t{static_cast<std::uint32_t>(y)} + row) * kWidth + x) * 4;
    for (std::uint32_t column = 0; column < width; ++column, source += 4, destination += 4) {
      // Atlas alpha also counts 128 as opaque: 128 at alpha 128 gives 32640, and >> 7 makes that
      // 255. Larger source alphas would pass 255, hence the cap below.
      const std::uint32_t coverage = ((source[3] * alpha) >> 7) * 255;
      if (coverage < 128) continue;
      const std::uint32_t a8 = std::min<std::uint32_t>(coverage >> 7, 255);
      const std::uint32_t colour[3] = {(source[0] * kCardModulation) >> 7,
                                       (source[1] * kCardModulation) >> 7,
                                       (source[2] * kCardModulation) >> 7};
      blend_pixel(destination, a8, colour);
    }
  }
}

namespace {

// A corner of the console's screen as a stage pixel, rounded toward zero.
std::int32_t screen_x(std::uint32_t corner) {
  return (static_cast<std::int32_t>(corner & 0xFFFF) - kScreenX) / 16;
}
// Divides by 8, not 16, because one field line covers two stage lines: 0x8700 is 3584 past the
// origin and gives 448, the bottom edge.
std::int32_t screen_y(std::uint32_t corner) {
  return (static_cast<std::int32_t>(corner >> 16) - kScreenY) / 8;
}

void draw_panel_sprite(platform::RasterFrame& frame, GuestRam& ram, std::uint32_t record) {
  using L = PanelSpriteList;
  const std::uint32_t texture = ram.load32(record + L::kTexture);
  const std::uint32_t width = ram.load32(record + L::kTextureWidth);
  const std::uint32_t height = ram.load32(record + L::kTextureHeight);
  // The end address is summed in 64 bits, so a texture near the top of the 32-bit range cannot
  // wrap into the allowed one.
  if (texture < L::kTexturesBegin || width < 1 || width > kMaxTextureSide || height < 1 ||
      height > kMaxTextureSide ||
      std::uint64_t{texture} + std::uint64_t{width} * height * 4 > L::kTexturesEnd)
    throw std::runtime_error(kInvalidPanelTextureMessage);
  const std::uint32_t first = ram.load32(record + L::kFirstCorner);
  const std::uint32_t second = ram.load32(record + L::kSecondCorner);
  const std::int32_t x0 = screen_x(first);
  const std::int32_t y0 = screen_y(first);
  const std::int32_t x1 = screen_x(second);
  const std::int32_t y1 = screen_y(second);
  // Corners that are not in rising order draw nothing, which also keeps the divisions by x1 - x0
  // and y1 - y0 below away from 0.
  if (x1 <= x0 || y1 <= y0) return;
  const std::uint32_t first_uv = ram.load32(record + L::kFirstUv);
  const std::uint32_t second_uv = ram.load32(record + L::kSecondUv);
  const std::int64_t u0 = first_uv & 0xFFFF;
  const std::int64_t v0 = first_uv >> 16;
  const std::int64_t u1 = second_uv & 0xFFFF;
  const std::int64_t v1 = second_uv >> 16;
  std::uint8_t modulation[4];
  for (std::uint32_t i = 0; i < 4; ++i) modulation[i] = ram.load8(record + L::kModulation + i);

  ram.check(texture, std::uint64_t{width} * height * 4);
  const std::uint8_t* texels = ram.bytes().data() + texture;
  // Clipping narrows only the loops; sampling still counts from x0 and y0, so a sprite cut by the
  // stage edge keeps its scale.
  const std::int32_t left = std::max(x0, 0);
  const std::int32_t right = std::min<std::int32_t>(x1, kWidth);
  const std::int32_t top = std::max(y0, 0);
  const std::int32_t bottom = std::min<std::int32_t>(y1, kHeight);
  for (std::int32_t j = top; j < bottom; ++j) {
    const std::int64_t v = v0 + (std::int64_t{j} - y0) * (v1 - v0) / (y1 - y0);
    const std::int64_t row = std::clamp<std::int64_t>(v / 16, 0, height - 1);
    for (std::int32_t i = left; i < right; ++i) {
      const std::int64_t u = u0 + (std::int64_t{i} - x0) * (u1 - u0) / (x1 - x0);
      const std::int64_t column = std::clamp<std::int64_t>(u / 16, 0, width - 1);
      const std::uint8_t* texel = texels + (row * width + column) * 4;
      const std::uint32_t coverage = std::uint32_t{texel[3]} * modulation[3];
      if (coverage < 128) continue;
      const std::uint32_t a8 = std::min<std::uint32_t>(((coverage >> 7) * 255) >> 7, 255);
      std::uint32_t colour[3];
      for (int channel = 0; channel < 3; ++channel)
        colour[channel] = std::min<std::uint32_t>((texel[channel] * modulation[channel]) >> 7, 255);
      blend_pixel(frame.pixels.data() + (std::size_t(j) * kWidth + i) * 4, a8, colour);
    }
  }
}

}  // namespace

platform::RasterFrame draw_actor_panels(const ActorPanelSnapshot& snapshot,
                                        std::span<const std::uint8_t> atlas) {
  using A = ActorPanelAtlas;
  if (!snapshot.active) return {};
  // The unsigned cast turns a negative value into a huge one, so a single upper test refuses both;
  // card and level below rely on the same.
  const auto fade = static_cast<std::uint32_t>(snapshot.fade);
  if (atlas.size() != A::kSize || fade > kMaxFade)
    throw std::runtime_error(kInvalidActorPanelMessage);
  platform::RasterFrame frame = transparent_stage();
  draw_panel_atlas_image(frame, atlas, A::kTopBand, kBandWidth, kTopBandHeight, 0, kTopBandY, fade);
  draw_panel_atlas_image(frame, atlas, A::kBottomBand, kBandWidth, kBottomBandHeight, 0,
                         kBottomBandY, fade);
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    const auto card = static_cast<std::uint32_t>(snapshot.card[slot]);
    const auto level = static_cast<std::uint32_t>(snapshot.level[slot]);
    if (card >= A::kCardCount || level > kMaxLevel)
      throw std::runtime_error(kInvalidActorCardMessage);
    const std::int32_t x = kCardsX + static_cast<std::int32_t>(kCardWidth * slot);
    draw_panel_atlas_image(frame, atlas, A::kFirstBase + std::uint64_t{A::kCardStride} * card,
                           kCardWidth, kCardHeight, x, kCardsY, fade);
    // The highlight goes over the base with level scaled by fade: level 127 at fade 128 gives 128,
    // opaque, and level 0 leaves the base alone.
    draw_panel_atlas_image(frame, atlas, A::kFirstHighlight + std::uint64_t{A::kCardStride} * card,
                           kCardWidth, kCardHeight, x, kCardsY, level * fade / kMaxLevel);
  }
  return frame;
}

platform::RasterFrame saved_panel_textures(GuestRam& ram) {
  using L = PanelSpriteList;
  if (!panel_state_active(ram)) return {};
  const std::uint32_t count = ram.load32(L::kCount);
  if (count == 0) return {};
  // Checked before the loop, so a bad count cannot send the reads past the record list.
  if (count > L::kMaxSprites) throw std::runtime_error(kInvalidPanelSpriteCountMessage);
  platform::RasterFrame frame = transparent_stage();
  for (std::uint32_t i = 0; i < count; ++i)
    draw_panel_sprite(frame, ram, L::kRecords + L::kRecordSize * i);
  return frame;
}

}  // namespace hq7

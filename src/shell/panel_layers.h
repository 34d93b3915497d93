#pragma once

// The stage layers of the game's full-screen panels, drawn as the console drew them: the actor
// panel's bands and character cards from the panel atlas "PANEL/hrsel.dat", and the sprites of the
// cell panels from the textures the game keeps in guest memory.

#include <cstdint>
#include <span>

#include "guest/guest_ram.h"
#include "platform/raster_frame.h"
#include "text/actor_panel_snapshot.h"

namespace hq7 {

inline constexpr char kInvalidActorPanelMessage[] = "Invalid 14B2A0 actor panel data";
inline constexpr char kInvalidActorCardMessage[] = "Invalid 14B6E0 source character card";
inline constexpr char kActorAtlasBoundsMessage[] =
    "Actor panel descriptor exceeds the original atlas";
inline constexpr char kInvalidPanelSpriteCountMessage[] = "Invalid number of saved panel sprites";
inline constexpr char kInvalidPanelTextureMessage[] = "Invalid saved panel texture";

// The panel atlas: raw RGBA images, no header.
struct ActorPanelAtlas {
  static constexpr std::uint64_t kSize = 2'926'592;
  static constexpr std::uint32_t kTopBand = 0;           // 640 x 40
  static constexpr std::uint32_t kBottomBand = 102'400;  // 640 x 28
  // Card k's images, 112 x 256 each.
  static constexpr std::uint32_t kFirstHighlight = 174'080;
  static constexpr std::uint32_t kFirstBase = 288'768;
  static constexpr std::uint32_t kCardStride = 229'376;
  static constexpr std::uint32_t kCardCount = 12;
};

// The game's list of panel sprites in guest memory, as the panel routines drew it this frame.
struct PanelSpriteList {
  static constexpr std::uint32_t kCount = 0x1A90200;
  static constexpr std::uint32_t kRecords = 0x1A90400;
  static constexpr std::uint32_t kRecordSize = 36;
  static constexpr std::uint32_t kMaxSprites = 256;
  // Record fields: the texture's address, width and height; the two corners (x low, y high 16
  // bits, 12.4 fixed point of the console's screen); the texture coordinates at them (u low, v
  // high, 12.4); the RGBA modulation (128 is 1.0).
  static constexpr std::uint32_t kTexture = 0;
  static constexpr std::uint32_t kTextureWidth = 4;
  static constexpr std::uint32_t kTextureHeight = 8;
  static constexpr std::uint32_t kFirstCorner = 12;
  static constexpr std::uint32_t kSecondCorner = 16;
  static constexpr std::uint32_t kFirstUv = 20;
  static constexpr std::uint32_t kSecondUv = 24;
  static constexpr std::uint32_t kModulation = 28;
  // The textures lie between these guest addresses.
  static constexpr std::uint32_t kTexturesBegin = 0x1AC0000;
  static constexpr std::uint32_t kTexturesEnd = 0x1C68000;
};

// The four cards and the two bands of an active snapshot over a transparent 640 x 448 image;
// an empty image for an inactive one. Raises std::runtime_error: kInvalidActorPanelMessage for an
// atlas of another size or a fade above 128, kInvalidActorCardMessage for the first slot whose
// card is not 0 to 11 or whose level is not 0 to 127, kActorAtlasBoundsMessage for an image
// outside the atlas or the stage.
platform::RasterFrame draw_actor_panels(const ActorPanelSnapshot& snapshot,
                                        std::span<const std::uint8_t> atlas);

// Draws the width x height image at offset of the atlas to (x, y) of the 640 x 448 frame with
// alpha (128 is opaque) and the cards' modulation. Raises std::runtime_error
// kActorAtlasBoundsMessage unless the image lies inside both the atlas and the frame.
void draw_panel_atlas_image(platform::RasterFrame& frame, std::span<const std::uint8_t> atlas,
                            std::uint64_t offset, std::uint32_t width, std::uint32_t height,
                            std::int32_t x, std::int32_t y, std::uint32_t alpha);

// The game's panel sprites over a transparent 640 x 448 image while a cell panel is up and has
// sprites; an empty image otherwise. Reads only. Raises std::runtime_error
// kInvalidPanelSpriteCountMessage for more than 256 sprites and kInvalidPanelTextureMessage for a
// record whose texture lies outside the panel textures or is not 1 to 1024 texels each way.
platform::RasterFrame saved_panel_textures(GuestRam& ram);

}  // namespace hq7

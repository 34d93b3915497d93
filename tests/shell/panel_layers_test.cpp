/*
 * Checks the pictures drawn for the game's panels, pixel by pixel, on a 640 x 448 frame. The actor
 * panel is drawn from a snapshot and an atlas, while the saved textures are drawn from sprite
 * records and texels in guest memory, and only when the panel state word names a panel that uses
 * them. Both paths must refuse values outside their ranges with a set message. The images are flat
 * colours or a 2 x 2 texture, so each expected pixel can be worked out by hand.
 */
#include "shell/panel_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/frame_runner.h"
#include "text/panel_state.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using A = ActorPanelAtlas;
using L = PanelSpriteList;

// Four bytes per pixel, rows one after another: (5, 32) in a frame 640 wide starts at byte (32 *
// 640 + 5) * 4 = 81940. Nothing checks the bounds, and an x past the width reads from the next
// row.
std::array<std::uint8_t, 4> pixel(const platform::RasterFrame& frame, std::uint32_t x,
                                  std::uint32_t y) {
  const std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * frame.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// An atlas whose every image is one colour: the bands (10, 20, 30), card k's base (200, 100,
// k), its highlight (0, 0, 250); all opaque (the console's alpha 128).
std::vector<std::uint8_t> actor_atlas() {
  std::vector<std::uint8_t> atlas(A::kSize, 0);
  // The offset is in bytes but the length is in pixels, so each step moves 4 bytes.
  const auto paint = [&](std::uint64_t offset, std::uint64_t pixels,
                         std::array<std::uint8_t, 4> c) {
    for (std::uint64_t i = 0; i < pixels; ++i)
      std::copy(c.begin(), c.end(), atlas.begin() + static_cast<std::ptrdiff_t>(offset + 4 * i));
  };
  paint(A::kTopBand, 640 * 40, {10, 20, 30, 128});
  paint(A::kBottomBand, 640 * 28, {10, 20, 30, 128});
  // Blue carries the card's number, so a drawn pixel tells which card it came from.
  for (std::uint8_t k = 0; k < A::kCardCount; ++k) {
    paint(A::kFirstBase + std::uint64_t{A::kCardStride} * k, 112 * 256, {200, 100, k, 128});
    paint(A::kFirstHighlight + std::uint64_t{A::kCardStride} * k, 112 * 256, {0, 0, 250, 128});
  }
  return atlas;
}

// A panel that is valid in each field; the refusal tests change one field at a time from here.
// Level 127 is the highest accepted, as 128 is refused below.
ActorPanelSnapshot shown_panel() {
  ActorPanelSnapshot snapshot;
  snapshot.active = true;
  snapshot.settled = true;
  snapshot.fade = 128;
  snapshot.card = {1, 4, 7, 11};
  snapshot.level = {0, 127, 0, 0};
  return snapshot;
}

TEST(DrawActorPanels, DrawsTheBandsAndTheFourCardsFromTheAtlas) {
  const std::vector<std::uint8_t> atlas = actor_atlas();
  // An inactive snapshot gives a frame without pixels, not a transparent one of full size.
  EXPECT_TRUE(draw_actor_panels(ActorPanelSnapshot{}, atlas).pixels.empty());
  const platform::RasterFrame frame = draw_actor_panels(shown_panel(), atlas);
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 448u);
  // Modulation 127 darkens a channel of 200 to 198; the frame starts transparent.
  EXPECT_EQ(pixel(frame, 5, 31), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Each channel is multiplied by 127 / 128 and cut down: 10 gives 9.92 and so 9, 20 gives 19, 30
  // gives 29.
  EXPECT_EQ(pixel(frame, 5, 32), (std::array<std::uint8_t, 4>{9, 19, 29, 255}));
  EXPECT_EQ(pixel(frame, 639, 415), (std::array<std::uint8_t, 4>{9, 19, 29, 255}));
  // The cards start at x 88 and are 112 wide, side by side. Card 1 also shows blue 0 here, since 1
  // * 127 / 128 is cut to 0.
  EXPECT_EQ(pixel(frame, 88, 88), (std::array<std::uint8_t, 4>{198, 99, 0, 255}));
  // Slot 1 carries its full highlight over its base; slot 3 shows card 11.
  EXPECT_EQ(pixel(frame, 88 + 112, 200), (std::array<std::uint8_t, 4>{0, 0, 248, 255}));
  // The last column and row of slot 3. Blue 10 is card 11 darkened: 11 * 127 / 128 = 10.9.
  EXPECT_EQ(pixel(frame, 88 + 3 * 112 + 111, 343), (std::array<std::uint8_t, 4>{198, 99, 10, 255}));
  // The first column behind the fourth card, which must stay transparent.
  EXPECT_EQ(pixel(frame, 88 + 4 * 112, 200), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  // Half faded: half the coverage, the colour kept.
  ActorPanelSnapshot half = shown_panel();
  half.fade = 64;
  const platform::RasterFrame faded = draw_actor_panels(half, atlas);
  // 255 * 64 / 128 = 127.5, cut to 127.
  EXPECT_EQ(pixel(faded, 5, 32), (std::array<std::uint8_t, 4>{9, 19, 29, 127}));
  // A coverage below half a step draws nothing.
  half.fade = 0;
  EXPECT_EQ(pixel(draw_actor_panels(half, atlas), 5, 32)[3], 0);
}

TEST(DrawActorPanels, RefusesAFadeACardOrALevelOutsideTheirRangesAndAnAtlasOfAnotherSize) {
  const std::vector<std::uint8_t> atlas = actor_atlas();
  struct Case {
    const char* name;
    ActorPanelSnapshot snapshot;
    const char* message;
  };
  std::vector<Case> cases;
  // Changes one field of a valid panel, so the message can only come from that field.
  const auto with = [](auto change) {
    ActorPanelSnapshot snapshot = shown_panel();
    change(snapshot);
    return snapshot;
  };
  cases.push_back(
      {"fade 129", with([](ActorPanelSnapshot& s) { s.fade = 129; }), kInvalidActorPanelMessage});
  cases.push_back(
      {"fade -1", with([](ActorPanelSnapshot& s) { s.fade = -1; }), kInvalidActorPanelMessage});
  cases.push_back(
      {"card 12", with([](ActorPanelSnapshot& s) { s.card[2] = 12; }), kInvalidActorCardMessage});
  cases.push_back(
      {"card -1", with([](ActorPanelSnapshot& s) { s.card[0] = -1; }), kInvalidActorCardMessage});
  cases.push_back({"level 128", with([](ActorPanelSnapshot& s) { s.level[3] = 128; }),
                   kInvalidActorCardMessage});
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { draw_actor_panels(c.snapshot, atlas); }), c.message) << c.name;
  }
  // One byte short with a valid snapshot, so the size alone causes the refusal.
  const std::vector<std::uint8_t> short_atlas(A::kSize - 1, 0);
  EXPECT_EQ(message_of([&] { draw_actor_panels(shown_panel(), short_atlas); }),
            kInvalidActorPanelMessage);
}

TEST(DrawPanelAtlasImage, RefusesAnImageOutsideTheAtlasOrTheFrame) {
  // Exactly one 16 x 16 image of 4 bytes a pixel: 16 * 16 * 4 = 1024.
  const std::vector<std::uint8_t> atlas(1024, 255);
  platform::RasterFrame frame{640, 448, std::vector<std::uint8_t>(640 * 448 * 4, 0)};
  // The furthest place that still fits: 624 + 16 = 640 and 432 + 16 = 448.
  draw_panel_atlas_image(frame, atlas, 0, 16, 16, 624, 432, 128);
  EXPECT_EQ(pixel(frame, 639, 447)[3], 255);
  // Each case breaks one bound by the smallest step: offset 4 ends at byte 1028 of 1024, x 625
  // ends at 641, y 433 ends at 449, and x -1 starts before the frame.
  for (const auto& [offset, x, y] :
       {std::tuple<std::uint64_t, int, int>{4, 0, 0}, {0, 625, 0}, {0, 0, 433}, {0, -1, 0}}) {
    EXPECT_EQ(message_of([&] { draw_panel_atlas_image(frame, atlas, offset, 16, 16, x, y, 128); }),
              kActorAtlasBoundsMessage)
        << offset << " " << x << " " << y;
  }
}

class SavedPanelTexturesTest : public ::testing::Test {
 protected:
  SavedPanelTexturesTest() {
    // Without a panel that uses the records here, no sprite would be drawn whatever they hold.
    ram_.store32(FrameRunnerWords::kPanelStateWord, kMemoryPanelRoutine);
    // A 2 x 2 texture of the console's alpha (128 opaque): red, green / blue, half-covering
    // white.
    const std::vector<std::uint8_t> texels = {255, 0, 0,   128, 0,   255, 0,   128,
                                              0,   0, 255, 128, 255, 255, 255, 64};
    ram_.write(kTexture, texels);
  }
  static constexpr std::uint32_t kTexture = L::kTexturesBegin;

  // A sprite over 4 x 4 frame pixels from (x, y) showing the whole texture.
  void sprite(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t texture = kTexture,
              std::uint32_t width = 2, std::uint32_t height = 2) {
    const std::uint32_t record = L::kRecords + L::kRecordSize * index;
    // Packs x into the low half and y into the high half; a column counts 16 and a row 8. For
    // (100, 50) that is 0x6C00 + 0x640 = 0x7240 and 0x7900 + 0x190 = 0x7A90, together 0x7A907240.
    const auto corner = [](std::int32_t px, std::int32_t py) {
      return static_cast<std::uint32_t>(0x6C00 + 16 * px) |
             static_cast<std::uint32_t>(0x7900 + 8 * py) << 16;
    };
    ram_.store32(record + L::kTexture, texture);
    ram_.store32(record + L::kTextureWidth, width);
    ram_.store32(record + L::kTextureHeight, height);
    ram_.store32(record + L::kFirstCorner, corner(x, y));
    ram_.store32(record + L::kSecondCorner, corner(x + 4, y + 4));
    ram_.store32(record + L::kFirstUv, 0);
    // 16 units to a texel, so 32 both ways covers the 2 x 2 texture. It stays 32 for other sizes
    // too, as those cases test only the bounds.
    ram_.store32(record + L::kSecondUv, 32 | (32u << 16));
    // 128 in each channel leaves the texel's colour and alpha as they are.
    ram_.store32(record + L::kModulation, 0x80808080);
    // The count only grows here, so a test that wants fewer sprites has to reset it first.
    ram_.store32(L::kCount, std::max(ram_.load32(L::kCount), index + 1));
  }

  GuestRam ram_;
};

TEST_F(SavedPanelTexturesTest, DrawsEachSpriteFromItsTextureWhileACellPanelIsUp) {
  EXPECT_TRUE(saved_panel_textures(ram_).pixels.empty());  // no sprites yet
  sprite(0, 100, 50);
  const platform::RasterFrame frame = saved_panel_textures(ram_);
  ASSERT_EQ(frame.pixels.size(), 640u * 448 * 4);
  EXPECT_EQ(pixel(frame, 100, 50), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Each texel covers 2 x 2 frame pixels: 3 across and 1 down from the corner falls on texel (1,
  // 0), the green one.
  EXPECT_EQ(pixel(frame, 103, 51), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(frame, 101, 53), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(frame, 103, 53), (std::array<std::uint8_t, 4>{255, 255, 255, 127}));
  EXPECT_EQ(pixel(frame, 104, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(frame, 99, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // The culprit panel too; no panel, or the actor panel, shows none.
  ram_.store32(FrameRunnerWords::kPanelStateWord, kCulpritPanelRoutine);
  EXPECT_FALSE(saved_panel_textures(ram_).pixels.empty());
  // The sprite is still in memory, so the state word alone decides that nothing is shown.
  for (const std::uint32_t other : {0u, 0x22C378u}) {
    ram_.store32(FrameRunnerWords::kPanelStateWord, other);
    EXPECT_TRUE(saved_panel_textures(ram_).pixels.empty());
  }
}

TEST_F(SavedPanelTexturesTest, RefusesTooManySpritesAndATextureOutsideItsBoundsWithoutWrapping) {
  sprite(0, 0, 0);
  ram_.store32(L::kCount, 257);
  EXPECT_EQ(message_of([&] { saved_panel_textures(ram_); }), kInvalidPanelSpriteCountMessage);
  // 256 passes the count check; the refusal now comes from the records after the first, which were
  // never filled, hence the other message.
  ram_.store32(L::kCount, 256);
  EXPECT_EQ(message_of([&] { saved_panel_textures(ram_); }), kInvalidPanelTextureMessage);

  struct Case {
    const char* name;
    std::uint32_t texture, width, height;
    bool valid;
  };
  // A texture takes width * height * 4 bytes, so 256 x 256 is 0x40000 and ends at 0x1C68000 from
  // 0x1C28000, the last start allowed. In the final case 0xFFFF0000 + 0x400000 would become
  // 0x3F0000 in 32 bits and seem to lie before the end, so the sum needs more room.
  const Case cases[] = {
      {"below the textures", L::kTexturesBegin - 4, 1, 1, false},
      {"width 0", kTexture, 0, 2, false},
      {"width 1025", kTexture, 1025, 2, false},
      {"height 0", kTexture, 2, 0, false},
      {"height 1025", kTexture, 2, 1025, false},
      {"1024 x 1024 at the start ends past the end", kTexture, 1024, 1024, false},
      {"256 x 256 ends exactly at the end", 0x1C28000, 256, 256, true},
      {"one byte past the end", 0x1C28004, 256, 256, false},
      {"the end wraps around 32 bits", 0xFFFF0000, 1024, 1024, false},
  };
  for (const Case& c : cases) {
    // The 256 from above must go first, or the unfilled records would fail each case, the valid
    // one included.
    ram_.store32(L::kCount, 0);
    sprite(0, 0, 0, c.texture, c.width, c.height);
    if (c.valid) {
      EXPECT_FALSE(saved_panel_textures(ram_).pixels.empty()) << c.name;
    } else {
      EXPECT_EQ(message_of([&] { saved_panel_textures(ram_); }), kInvalidPanelTextureMessage)
          << c.name;
    }
  }
}

TEST_F(SavedPanelTexturesTest, ASpriteWithoutAreaDrawsNothingAndOneOffTheStageIsCut) {
  // Reaches to (642, 450), so only its first 2 x 2 pixels are on the frame, all from the red
  // texel.
  sprite(0, 638, 446);
  const platform::RasterFrame cut = saved_panel_textures(ram_);
  EXPECT_EQ(pixel(cut, 639, 447), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Both corners are now the same point. The result is still a full-size frame, but with every
  // byte zero.
  ram_.store32(L::kRecords + L::kSecondCorner, ram_.load32(L::kRecords + L::kFirstCorner));
  const platform::RasterFrame empty = saved_panel_textures(ram_);
  EXPECT_EQ(empty.pixels, std::vector<std::uint8_t>(640 * 448 * 4, 0));
}

}  // namespace
}  // namespace hq7

/*
 * Checks the arithmetic between a window's client pixels and what lies under the pointer: where
 * panel, stage and band go, how a client point becomes a game-frame point and then a card, which
 * rectangle holds a point, and which pad bits a key gives. Expected values are written out as
 * numbers, so a changed rounding or edge shows as a one-pixel difference. The card test takes its
 * stage from window_layout, so a layout change can fail it too.
 */
#include "shell/window_layout.h"

#include <gtest/gtest.h>

#include <climits>

#include "shell/hit_lists.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

TEST(WindowLayout, PlacesPanelStageAndBandForEachClientSize) {
  struct Case {
    std::int32_t width, height;
    bool narrow_panel;
    ClientRect panel, stage, band;
  };
  // A stage at full height is 4:3 and centred in what the panel leaves: 2000x689 gives 689 * 4 / 3
  // = 918 wide, from 230 + (1770 - 918) / 2 = 656 to 1574. 800x700 is too narrow for that and gets
  // 800x600 with no panel; narrow_panel then takes 160 pixels and leaves 640x480, but changes
  // nothing at 1120x700. The band starts at 57 percent of the height, rounded down (392 for 689).
  // Zero and negative sizes count as 1.
  const Case cases[] = {
      {1120, 700, false, {0, 0, 187, 700}, {187, 0, 1120, 700}, {0, 399, 187, 441}},
      {1120, 700, true, {0, 0, 187, 700}, {187, 0, 1120, 700}, {0, 399, 187, 441}},
      {800, 700, false, {0, 0, 0, 700}, {0, 0, 800, 600}, {0, 399, 0, 441}},
      {800, 700, true, {0, 0, 160, 700}, {160, 0, 800, 480}, {0, 399, 0, 441}},
      {1000, 700, false, {0, 0, 0, 700}, {33, 0, 966, 700}, {0, 399, 0, 441}},
      {2000, 689, false, {0, 0, 230, 689}, {656, 0, 1574, 689}, {0, 392, 230, 434}},
      {2000, 690, false, {0, 0, 230, 690}, {655, 0, 1575, 690}, {0, 393, 230, 435}},
      {3000, 1382, false, {0, 0, 460, 1382}, {809, 0, 2651, 1382}, {0, 787, 460, 829}},
      {3000, 1383, false, {0, 0, 460, 1383}, {808, 0, 2652, 1383}, {0, 788, 460, 830}},
      {3000, 900, false, {0, 0, 300, 900}, {1050, 0, 2250, 900}, {0, 513, 300, 555}},
      {640, 1000, false, {0, 0, 0, 1000}, {0, 0, 640, 480}, {0, 570, 0, 612}},
      {250, 400, false, {0, 0, 0, 400}, {0, 0, 250, 188}, {0, 228, 0, 270}},
      {250, 400, true, {0, 0, 100, 400}, {100, 0, 250, 112}, {0, 228, 0, 270}},
      {0, 0, false, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 42}},
      {1, -5, true, {0, 0, 100, 1}, {100, 0, 101, 0}, {0, 0, 0, 42}},
  };
  for (const Case& test_case : cases) {
    const WindowLayout layout =
        window_layout(test_case.width, test_case.height, test_case.narrow_panel);
    SCOPED_TRACE(testing::Message() << test_case.width << "x" << test_case.height
                                    << (test_case.narrow_panel ? " with the system menu" : ""));
    EXPECT_EQ(layout.panel, test_case.panel);
    EXPECT_EQ(layout.stage, test_case.stage);
    EXPECT_EQ(layout.panel_band, test_case.band);
  }
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    std::int32_t a, b, c, result;
  };
  // A zero divisor or a result out of range gives -1, which is also an ordinary result, as for -1
  // * 1 / 2. The product may exceed 32 bits as long as the quotient fits: INT_MAX * 2 / 2 is
  // INT_MAX. INT_MIN is refused even unscaled.
  const Case cases[] = {
      {1, 1, 2, 1},         {-1, 1, 2, -1},       {3, 1, 2, 2},        {-3, 1, 2, -2},
      {1, -1, 2, -1},       {7, 3, -2, -11},      {-7, 3, -2, 11},     {5, 1, 0, -1},
      {780, 640, 933, 535}, {781, 640, 933, 536}, {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
      {INT_MIN, 1, 1, -1},
  };
  for (const Case& test_case : cases)
    EXPECT_EQ(mul_div(test_case.a, test_case.b, test_case.c), test_case.result)
        << test_case.a << " * " << test_case.b << " / " << test_case.c;
}

TEST(ActorCardAt, RoundsIntoTheGameFrameAndStopsAtTheCardEdges) {
  const ClientRect stage = window_layout(1120, 700, false).stage;
  struct Case {
    ClientPoint point;
    std::optional<std::uint32_t> card;
  };
  // The stage is 933x700 at x 187, so client x 967 is 780 * 640 / 933 = 535.05, the last column of
  // card 3, and 968 is 535.73, which rounds to 536 and misses.
  const Case cases[] = {
      {{967, 300}, 3},             // x640 535
      {{968, 300}, std::nullopt},  // x640 536, though truncation would give 535
      {{600, 536}, 1},             // y448 343
      {{600, 537}, std::nullopt},  // y448 344
      {{315, 200}, 0},             // x640 88
      {{314, 200}, std::nullopt},  // x640 87
      {{477, 200}, 0},             // x640 199
      {{478, 200}, 1},             // x640 200
      {{600, 137}, 1},             // y448 88
      {{600, 136}, std::nullopt},  // y448 87
      {{186, 300}, std::nullopt},  // left of the stage
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(actor_card_at(stage, test_case.point), test_case.card)
        << test_case.point.x << "," << test_case.point.y;
  }
  const ClientPoint truncated = game_point_truncated(stage, {968, 537});
  EXPECT_EQ(truncated.x, 535);
  EXPECT_EQ(truncated.y, 343);
  const ClientPoint rounded = game_point_rounded(stage, {968, 537});
  EXPECT_EQ(rounded.x, 536);
  EXPECT_EQ(rounded.y, 344);
}

TEST(HitLists, FindTheFirstPaintedRectangleThatHoldsThePoint) {
  // The third rectangle overlaps the other two, so the order of the list decides which index a
  // shared point gives.
  const ClientRect rows[] = {{10, 10, 100, 40}, {10, 40, 100, 70}, {10, 10, 200, 200}};
  EXPECT_EQ(first_rect_holding(rows, {10, 10}), 0u);
  EXPECT_EQ(first_rect_holding(rows, {99, 39}), 0u);
  EXPECT_EQ(first_rect_holding(rows, {99, 40}), 1u);   // bottom edge belongs to the next
  EXPECT_EQ(first_rect_holding(rows, {100, 45}), 2u);  // right edge is outside
  EXPECT_EQ(first_rect_holding(rows, {200, 45}), std::nullopt);
  EXPECT_EQ(first_rect_holding({}, {20, 20}), std::nullopt);

  // A refused item does not block the point: the search passes over index 0 and goes on to the
  // overlapping index 2.
  const auto all_but_first = [](std::uint32_t item) { return item != 0; };
  EXPECT_EQ(first_available_rect_holding(rows, {20, 20}, all_but_first), 2u);
  EXPECT_EQ(first_available_rect_holding(std::span(rows, 1), {20, 20}, all_but_first),
            std::nullopt);

  const ValuedRect cells[] = {{{0, 0, 50, 50}, 0x10002}, {{0, 0, 100, 100}, 0x20005}};
  EXPECT_EQ(first_value_holding(cells, {49, 49}), 0x10002u);
  EXPECT_EQ(first_value_holding(cells, {50, 49}), 0x20005u);
  EXPECT_EQ(first_value_holding(cells, {100, 0}), std::nullopt);
}

TEST(KeyToPadButton, PressesTheTableButtonsAndNothingForOtherKeys) {
  struct Case {
    std::uint32_t key;
    std::uint16_t bits;
  };
  const Case table[] = {
      {0x08, 0x4000}, {'K', 0x4000},  {0x0D, 0x2000}, {0x20, 0x2000},
      {'L', 0x2000},  {0x21, 0x0400}, {0x22, 0x0800}, {0x23, 0x0200},
      {0x24, 0x0100}, {0x25, 0x0080}, {0x26, 0x0010}, {0x27, 0x0020},
      {0x28, 0x0040}, {'I', 0x1000},  {'J', 0x8000},  {'T', 0x0008},
  };
  // Going through every one-byte code also proves that keys missing from the table give 0.
  for (std::uint32_t key = 0; key < 256; ++key) {
    std::uint16_t expected = 0;
    for (const Case& row : table)
      if (row.key == key) expected = row.bits;
    EXPECT_EQ(key_to_pad_button(key), expected) << "key " << key;
  }
  // The low byte of 0x10D is 0x0D, which would press 0x2000 if the key were cut to eight bits.
  EXPECT_EQ(key_to_pad_button(0x10D), 0);  // no wrap into the table
}

}  // namespace
}  // namespace hq7

/*
 * Splits the client area into a side panel on the left and a 4:3 stage beside it, then maps client
 * points back through the stage rectangle. Sizes are worked out from the height first and shrink
 * to the width when it runs short. The point functions divide by the stage's width and height, so
 * they take the stage that window_layout returned for the same client size.
 */
#include "shell/window_layout.h"

#include <algorithm>

namespace hq7 {

WindowLayout window_layout(std::int32_t client_width, std::int32_t client_height,
                           bool narrow_panel) {
  const std::int32_t w = client_width < 2 ? 1 : client_width;
  const std::int32_t h = client_height < 2 ? 1 : client_height;
  const std::int32_t s4 = (4 * h) / 3;
  std::int32_t panel = 0;
  // A panel needs 128 spare pixels beside a full-height stage. At 1280 x 720, s4 is 960 and the
  // cap 240, so the panel takes 240 of the 320 spare pixels and the stage starts at 240 + 80 / 2 =
  // 280.
  if (w >= s4 + 128) {
    const std::int32_t cap = h < 690 ? 230 : h > 1382 ? 460 : h / 3;
    panel = std::min(w - s4, cap);
  }
  const std::int32_t stage_width = std::min(s4, w - panel);
  std::int32_t stage_height = h;
  // Too narrow for full height: the height follows the width, rounded to nearest, so 800 x 720
  // gives a stage of 800 x 600.
  if (w - panel < s4) stage_height = stage_width < 2 ? 1 : (3 * stage_width + 2) / 4;
  const std::int32_t left = panel + (w - panel - stage_width) / 2;

  WindowLayout layout;
  layout.panel = {0, 0, panel, h};
  layout.stage = {left, 0, left + stage_width, stage_height};
  const std::int32_t band_top = h * 57 / 100;
  layout.panel_band = {0, band_top, panel, band_top + 42};
  if (panel == 0 && narrow_panel) {
    // At 800 x 720 this forces a panel of 160 and a stage of 640 x 480.
    const std::int32_t forced = w < 300 ? 100 : std::min(w / 3, 160);
    const std::int32_t width = std::max(1, w - forced);
    layout.panel = {0, 0, forced, h};
    layout.stage = {forced, 0, forced + width, std::min(width * 3 / 4, h)};
  }
  return layout;
}

std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t numerator = std::int64_t{a} * b;
  std::int64_t divisor = c;
  // With the sign moved to the numerator, half is added on the side away from zero: -7 * 1 / 2
  // becomes -8 / 2 = -4.
  if (divisor < 0) {
    numerator = -numerator;
    divisor = -divisor;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t result = (numerator >= 0 ? numerator + half : numerator - half) / divisor;
  if (result > 2147483647 || result < -2147483647) return -1;
  return static_cast<std::int32_t>(result);
}

ClientPoint game_point_rounded(const ClientRect& stage, ClientPoint point) {
  return {mul_div(point.x - stage.left, kGameFrameWidth, stage.width()),
          mul_div(point.y - stage.top, kGameFrameHeight, stage.height())};
}

ClientPoint game_point_truncated(const ClientRect& stage, ClientPoint point) {
  return {(point.x - stage.left) * kGameFrameWidth / stage.width(),
          (point.y - stage.top) * kGameFrameHeight / stage.height()};
}

std::optional<std::uint32_t> actor_card_at(const ClientRect& stage, ClientPoint point) {
  if (!stage.contains(point)) return std::nullopt;
  const ClientPoint game = game_point_rounded(stage, point);
  // Four cards of 112 pixels from 88 end at 535, so the quotient below stays within 0 to 3: x 199
  // is card 0, x 200 card 1.
  if (game.x < 88 || game.x > 535 || game.y < 88 || game.y > 343) return std::nullopt;
  return static_cast<std::uint32_t>((game.x - 88) / 112);
}

}  // namespace hq7

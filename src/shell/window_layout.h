#pragma once

// Where the player window puts the 640 x 448 game frame (the stage) and its side panel for a
// client size, and how a client point maps back into the game frame.

#include <cstdint>
#include <optional>

namespace hq7 {

struct ClientPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Client pixels; holds the points left <= x < right, top <= y < bottom, as a Windows RECT does.
struct ClientRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool contains(ClientPoint point) const {
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
  }
  friend bool operator==(const ClientRect&, const ClientRect&) = default;
};

inline constexpr std::int32_t kGameFrameWidth = 640;
inline constexpr std::int32_t kGameFrameHeight = 448;

// Computed afresh from the client size whenever it is needed; never stored.
struct WindowLayout {
  ClientRect panel;       // 0, 0, panel width (0: no panel), client height
  ClientRect stage;       // hangs from the top edge, never centred vertically
  ClientRect panel_band;  // across the panel at 57% of the client height, 42 pixels high
};

// narrow_panel: the game's system menu is up, which forces a narrow panel on a window too narrow
// for an ordinary one.
WindowLayout window_layout(std::int32_t client_width, std::int32_t client_height,
                           bool narrow_panel);

// a * b / c rounded to the nearest integer, halves away from zero, through 64 bits; -1 when c is
// 0 or the result does not fit, as the window's drawing calls round.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c);

// The point in game-frame pixels, rounded (the actor cards and panels) or truncated (choices).
ClientPoint game_point_rounded(const ClientRect& stage, ClientPoint point);
ClientPoint game_point_truncated(const ClientRect& stage, ClientPoint point);

// The actor card (0 to 3) under the point: inside the stage, at 88..535 x 88..343 of the game
// frame, 112 pixels a card.
std::optional<std::uint32_t> actor_card_at(const ClientRect& stage, ClientPoint point);

}  // namespace hq7

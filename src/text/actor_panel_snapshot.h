#pragma once

// What the presentation draws the actor panel's four character cards from, and what the window's
// hit tests ask of it: the panel's display state as guest memory holds it.

#include <array>
#include <cstdint>

namespace hq7 {

struct ActorPanelSnapshot {
  bool active = false;
  // Shown in full and accepting input: no choice confirmed yet.
  bool settled = false;
  std::int32_t focus = 0;
  std::int32_t fade = 0;  // 0 to 128
  std::array<std::int32_t, 4> card{};
  std::array<std::int32_t, 4> level{};  // highlight levels, 0 to 127

  friend bool operator==(const ActorPanelSnapshot&, const ActorPanelSnapshot&) = default;
};

}  // namespace hq7

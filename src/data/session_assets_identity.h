#pragma once

#include <string_view>

namespace hq7::data {

// The assets identity of every session save's core checkpoint: a fixed value of this
// implementation with no other use. A save is readable only by a build with the same value, so it
// changes only when the session's native layout breaks old saves.
inline constexpr std::string_view kSessionAssetsIdentity =
    "d7d752715f86f5786ad420e5e1ed95844ba9504bd40c0ccf64cbec42289103cf";

}  // namespace hq7::data

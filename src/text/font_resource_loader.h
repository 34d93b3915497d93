#pragma once

// The story's font resource (RO4Zizu V1.4): its checks, and its installation into guest memory as
// the font descriptor that the game's glyph routines and the text services read in place.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "disc/shared_disc_image.h"
#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kIncompleteFontResourceMessage[] =
    "Expected a complete RO4Zizu V1.4 resource";
inline constexpr char kInvalidFontAllocationMessage[] = "Invalid reserved font allocation";
inline constexpr char kInvalidFontGroupCountMessage[] = "Invalid font group count";
inline constexpr char kTruncatedFontGroupMessage[] = "Truncated font group";
inline constexpr char kInvalidFontGlyphTableMessage[] = "Invalid font glyph table";
inline constexpr char kInvalidFontChainMessage[] = "Invalid font descriptor chain";
inline constexpr char kFontPayloadOutsideMessage[] = "Font glyph payload outside file";
inline constexpr char kFontPayloadOverlapMessage[] =
    "Font glyph payload overlaps descriptor tables";

struct FontLoadResult {
  std::uint32_t base = 0;
  std::uint32_t group_count = 0;
  std::uint32_t glyph_count = 0;  // over all groups

  bool operator==(const FontLoadResult&) const = default;
};

class FontResourceLoader {
 public:
  static constexpr std::uint32_t kMaxGroupCount = 4096;
  static constexpr std::uint32_t kMaxGlyphCount = 65536;

  // Checks the resource and its target (std::invalid_argument, or std::out_of_range for the
  // target), then copies it to `address` in a transaction of its own, publishes the base in
  // FontDescriptor::kBaseWord and turns every glyph's payload offset into a guest address. A
  // refusal writes nothing; a failure after the copy began rolls all of it back. Raises
  // "Nested guest transactions are unsupported" when `ram` has a transaction open.
  static FontLoadResult load(GuestRam& ram, std::uint32_t address,
                             std::span<const std::uint8_t> resource);
};

// Reads the story's font ("di2", "di4" or "vi4v") from the verified disc image and installs it at
// `address`. Raises "Unknown original scenario font" for another story, and whatever the disc
// read or the loader raise.
FontLoadResult load_scenario_font(GuestRam& ram, std::uint32_t address, SharedDiscImage& disc,
                                  const std::filesystem::path& root, std::string_view story);

}  // namespace hq7

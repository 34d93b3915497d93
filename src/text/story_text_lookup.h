#pragma once

// The story text lookup: which of the game's texts the glyphs of a frame show and how far each
// has been typed out, turned into the built-in translation of the chosen language, with the keys
// of the texts that have none. A pure function of guest memory, the frame's glyphs and the
// tables; it never writes guest memory.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/story_text_tables.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "text/languages.h"

namespace hq7 {

inline constexpr char kUnknownLookupScriptMessage[] = "Unknown original script for text lookup";

// One translated text on the stage.
struct TranslatedRun {
  std::string key;
  // UTF-8, or the raw Shift-JIS bytes of a player name when shift_jis is set.
  std::string text;
  std::int32_t x = 0;  // of the text's first glyph, 640 x 448 stage units
  std::int32_t y = 0;
  std::int32_t size = 0;            // of the first glyph
  std::uint32_t shown = 0;          // Japanese characters revealed so far
  std::uint32_t total = 0;          // Japanese characters of the whole text
  std::uint32_t sprite_record = 0;  // of the first glyph
  std::uint32_t opacity = 0;        // 0 to 255, the largest over the glyphs seen
  std::int32_t option = -1;         // choice option, or -1
  std::uint32_t colour = 0;         // 0x00RRGGBB
  std::uint8_t shift_jis = 0;
  std::uint32_t insert_offset = 0;  // script offset of the name-insertion byte, or 0

  friend bool operator==(const TranslatedRun&, const TranslatedRun&) = default;
};

struct StoryTextResult {
  std::vector<TranslatedRun> runs;  // in display order
  // Keys of the texts shown without a translation, each once, in order of first appearance. A
  // text inside a span is named by the span; one outside every span by the script offset of the
  // first character of each run of glyphs whose characters stand back to back in the script.
  std::vector<std::string> notices;

  friend bool operator==(const StoryTextResult&, const StoryTextResult&) = default;
};

// Offset basis and prime of the 32-bit FNV-1a hash that the span checks hold.
inline constexpr std::uint32_t kFnvOffsetBasis = 0x811C9DC5;
inline constexpr std::uint32_t kFnvPrime = 0x01000193;
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes);

// The translation of the frame's glyphs in language (0 Japanese: notices only, 1 Chinese,
// 2 English) for the story's tables. script_data is the guest address of the game's script
// interpreter object. Raises std::invalid_argument kUnknownLookupScriptMessage for a story the
// tables do not hold; guest reads outside the image raise the guest memory's own error.
StoryTextResult lookup_story_text(GuestRam& ram, std::uint32_t script_data, std::uint32_t language,
                                  std::span<const PresentedGlyph> glyphs, std::string_view story,
                                  const data::TextTables& tables);

// The phrases the game draws as pictures, by group and index.
class PhraseLookup {
 public:
  explicit PhraseLookup(std::span<const data::PhraseEntry> phrases) : phrases_(phrases) {}

  // The text in language (0 Japanese, 1 Chinese, any other English) of the first entry of group
  // and index, provided its key is the bytes in lower-case hexadecimal; empty otherwise, and for
  // empty bytes.
  std::string_view find(std::string_view group, std::uint32_t index,
                        std::span<const std::uint8_t> bytes, std::uint32_t language) const;

 private:
  std::span<const data::PhraseEntry> phrases_;
};

// "Davo" for slot 0 holding the game's default hero name (the two bytes at kDefaultHeroName),
// "Lenn" for slot 1 holding its default heroine name (the four bytes at kDefaultHeroineName),
// empty otherwise.
std::string_view english_default_name(GuestRam& ram, std::uint32_t slot,
                                      std::span<const std::uint8_t> name);

}  // namespace hq7

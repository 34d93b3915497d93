#pragma once

// The built-in translations of the game's text: per story program the translated texts and the
// records that tie each to its Japanese characters in the story's scenario image, the phrases the
// game draws as pictures, and the staff-roll headings. Strings are views of read-only data: texts
// UTF-8, keys and group names ASCII, Japanese and staff-roll bytes Shift-JIS. Offsets are byte
// offsets into the scenario image; positions count the Japanese characters of one text from 0.

#include <cstdint>
#include <span>
#include <string_view>

namespace hq7::data {

// One translated text.
struct TextEntry {
  // The text's lookup key: "<story>:<file>:<offset>" or "<story>:<file>:<label>:<nn>".
  std::string_view key;
  std::uint32_t character_count = 0;  // its anchors of kind 0
  std::uint32_t extra_count = 0;      // its anchors of kind 1
  std::string_view chinese;
  std::string_view english;
  std::uint32_t first_segment = 0;
  std::uint32_t segment_count = 0;
  // 1: a segment shows only when complete; 0: segments are typed out in proportion.
  std::uint8_t segment_mode = 0;
};

// One Japanese character of a text at a script offset.
struct TextAnchor {
  std::uint32_t offset = 0;  // of the character's first byte
  // The two Shift-JIS bytes, first byte in bits 8 to 15.
  std::uint32_t code = 0;
  std::uint32_t entry = 0;
  std::uint32_t position = 0;
  std::uint32_t kind = 0;  // 0 character, 1 extra mark
};

// One part of a text that is typed out in parts.
struct TextSegment {
  std::uint32_t end_position = 0;  // Japanese characters at the end of this part
  std::string_view chinese;
  std::string_view english;
};

// A stretch of script that names the untranslated texts inside it.
struct ScriptSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  std::uint32_t file_index = 0;
};

// A run of two-byte characters whose translation holds only while the guest bytes are unchanged.
struct SpanCheck {
  std::uint32_t start = 0;  // one byte before the first character
  std::uint32_t end = 0;    // exclusive
  std::uint32_t entry = 0;
  std::uint32_t hash = 0;  // FNV-1a of the bytes from start to end
  std::uint32_t position = 0;
  std::uint32_t kind = 0;
};

// The words that stand before an inserted player name.
struct NameFragment {
  std::uint32_t offset = 0;  // of the name-insertion control byte 0x0E
  std::uint32_t entry = 0;
  std::string_view chinese;
  std::string_view english;
};

// English word order around an inserted name: the texts of the runs on both sides are rewritten.
struct NameOrderFixup {
  std::uint32_t offset = 0;  // of the name-insertion byte
  std::string_view before_key;
  std::string_view after_key;
  std::string_view expected_after;
  std::string_view before_text;
  std::string_view after_text;
};

// The tables of one story program.
struct StoryTextTables {
  std::string_view story;
  std::uint32_t scenario_size = 0;
  std::span<const TextEntry> entries;
  std::span<const TextAnchor> anchors;  // by offset
  std::span<const TextSegment> segments;
  std::span<const ScriptSpan> spans;        // by start
  std::span<const SpanCheck> checks;        // by start
  std::span<const NameFragment> fragments;  // by offset
  std::span<const NameOrderFixup> fixups;
};

// A text the game draws as a picture (endings, chapter titles, the time chart, headings).
struct PhraseEntry {
  std::string_view group;
  std::uint32_t index = 0;
  // The game's Shift-JIS bytes in lower-case hexadecimal, two digits a byte.
  std::string_view key;
  std::string_view japanese;
  std::string_view chinese;
  std::string_view english;
};

// A heading of a story's staff roll, by the offset of its line in the staff text.
struct StaffHeading {
  std::string_view story;
  std::int32_t text_offset = 0;
  std::string_view shift_jis;
  std::string_view chinese;
  std::string_view english;
};

// Everything built in about the game's text.
struct TextTables {
  std::span<const StoryTextTables> stories;
  std::span<const PhraseEntry> phrases;
  std::span<const StaffHeading> staff_headings;

  // The tables of the story program, or null.
  const StoryTextTables* story(std::string_view name) const;
  // Some story's tables hold a translated text: a translated language can show story text.
  bool holds_story_text() const;
};

// The scenario image sizes of the three story programs.
inline constexpr std::uint32_t kVi4vScenarioSize = 0x1A51F4;
inline constexpr std::uint32_t kDi4ScenarioSize = 0xB1BF4;
inline constexpr std::uint32_t kDi2ScenarioSize = 0x7C0D8;

// This build's tables: the three stories with no texts, no phrases, and the staff-roll headings
// the project translates itself.
const TextTables& built_in_text_tables();

}  // namespace hq7::data

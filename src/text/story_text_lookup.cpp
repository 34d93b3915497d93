/*
 * Turns the glyphs that the game presents into runs of translated text, plus notices for
 * characters that the tables cannot place. lookup_story_text builds a Lookup for the call, feeds
 * it the glyphs in order through classify, and then calls finish once. A script glyph is matched
 * to a text entry and marks its position in a Progress record, while a player name is built
 * directly as a prepared run. Both kinds enter one display list, which fixes the order of the
 * output. finish turns that list into runs, then adjusts the wording around names and adds the
 * choice letters. PhraseLookup and english_default_name work without this state.
 */
#include "text/story_text_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"

namespace hq7 {
namespace {

using data::NameFragment;
using data::ScriptSpan;
using data::SpanCheck;
using data::StoryTextTables;
using data::TextAnchor;
using data::TextEntry;

// A story name outside this list is refused before the tables are asked for it.
constexpr std::array<std::string_view, 3> kStories = {"vi4v", "di4", "di2"};

// The game's choice option records: their word kOptionText addresses the option's text, whose
// label letter (Ａ for option 0, one code further for each next option) and colon follow.
constexpr std::uint32_t kOptionRecords =
    script_data_block_word(ScriptDataRecord::kFirstOptionBlock);
constexpr std::uint32_t kOptionRecordCount = ScriptDataRecord::kOptionBlockCount;
constexpr std::uint32_t kOptionText = 0x430;
constexpr std::uint32_t kOptionLetter = 9;
// One two-byte character past the letter: 9 + 2 = 11.
constexpr std::uint32_t kOptionColon = 11;
constexpr std::uint16_t kFirstOptionLetterCode = 0x8260;
constexpr std::uint16_t kColonCode = 0x8146;

// The player-name records of the five name slots: the name text at kNameText, at most six
// two-byte characters; the name stored for slot i is the argument text of slot i.
constexpr std::uint32_t kNameRecords =
    script_data_block_word(ScriptDataRecord::kFirstArgumentBlock);
constexpr std::uint32_t kNameSlotCount = ScriptDataRecord::kArgumentBlockCount;
constexpr std::uint32_t kNameText = 0x435;
// The byte offset at which the sixth character starts; with its two bytes the longest name fills
// kNameMaxBytes, 10 + 2 = 12.
constexpr std::uint32_t kNameMaxDistance = 10;
constexpr std::uint32_t kNameMaxBytes = 12;
constexpr std::uint8_t kNameInsertionByte = 0x0E;

// Byte lengths of the default names: one two-byte character for slot 0 and two for slot 1.
// name_character spreads the English letters over them.
constexpr std::uint32_t kHeroNameBytes = 2;
constexpr std::uint32_t kHeroineNameBytes = 4;
constexpr std::string_view kHeroEnglish = "Davo";
constexpr std::string_view kHeroineEnglish = "Lenn";

// The one text whose white square stands a little to the right of its text.
constexpr std::string_view kSquareAdjustedKey = "vi4v:11:000b0343";
constexpr std::uint16_t kWhiteSquareCode = 0x81A0;
constexpr std::string_view kWhiteSquare = "\xE2\x96\xA1";

// The object of the game's choice list while it waits for a pick, and its handler.
constexpr std::uint32_t kChoiceListObjectWord = 0x235F0C;
constexpr std::uint32_t kChoiceHandlerEntry = 0x11E748;
// Bounds the letters that mark_choice_letters can produce to A through J.
constexpr std::uint32_t kMaxChoiceOptions = 10;

constexpr float kFullOpacity = 128.0f;

std::string hex(std::uint64_t value, int digits) {
  // Digits is a minimum width, filled with zeros: 0xb0343 with 8 digits gives "000b0343", and
  // width 0 adds no padding. The buffer holds the 16 digits of the largest value.
  char text[24];
  std::snprintf(text, sizeof(text), "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The guest bytes [address, address + length) after one bounds check of the whole range.
std::span<const std::uint8_t> guest_bytes(GuestRam& ram, std::uint64_t address,
                                          std::uint64_t length) {
  // The address arrives in 64 bits because a base plus an offset may pass the 32-bit range. Such
  // an address is checked with a length one byte larger than guest RAM, which no start can
  // satisfy, instead of wrapping to a low address.
  const std::uint32_t start =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(address, 0xFFFFFFFF));
  ram.check(start, address > 0xFFFFFFFF ? kGuestRamSize + std::uint64_t{1} : length);
  return std::span<const std::uint8_t>(ram.bytes()).subspan(start, length);
}

// A glyph's opacity 0 to 255 from the float of its sprite record; none when not finite.
std::optional<std::uint32_t> record_opacity(GuestRam& ram, std::uint32_t record) {
  const std::uint32_t bits = ram.load32(record + GlyphRecord::kAlpha);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  // Tested before the conversion, because clamp lets a NaN through and converting a NaN to an
  // integer is undefined.
  if (!std::isfinite(value)) return std::nullopt;
  value = std::clamp(value, 0.0f, kFullOpacity);
  // 128 is full opacity, so 128 gives 255 and 64 gives 127.
  return static_cast<std::uint32_t>(value * 255.0f / kFullOpacity);
}

// No value here means that the glyph has no sprite record or an alpha that is not finite; callers
// treat this differently from a plain 0 where it matters.
std::optional<std::uint32_t> glyph_opacity(GuestRam& ram, const PresentedGlyph& glyph) {
  if (glyph.node == 0) return std::nullopt;
  return record_opacity(ram, glyph.node);
}

// The modulation of a sprite record as 0x00RRGGBB; full white without a record.
std::uint32_t record_colour(GuestRam& ram, std::uint32_t record) {
  if (record == 0) return 0x00FFFFFF;
  std::uint32_t colour = 0;
  // Red is shifted in first and ends in the top byte. A channel of 128 is full strength: 128 gives
  // 255, 64 gives 127, and anything above 128 is capped at 255.
  for (const std::uint32_t channel : {GlyphRecord::kRed, GlyphRecord::kGreen, GlyphRecord::kBlue}) {
    const std::uint32_t value =
        std::min<std::uint32_t>(ram.load8(record + channel) * 255u / 128u, 255);
    colour = (colour << 8) | value;
  }
  return colour;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
// character of well-formed text.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  }));
}

// The bytes of the first count characters of text.
std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<std::uint8_t>(text[at]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of the next character, so a multi-byte character is never
      // split. A text with no more than count characters comes back whole.
      if (seen == count) return text.substr(0, at);
      ++seen;
    }
  }
  return text;
}

// A record of one occurrence of a text on screen.
struct Progress {
  std::uint32_t entry = 0;
  std::vector<bool> characters;  // seen bits of the kind-0 anchors by position
  std::vector<bool> extras;      // and of the kind-1 anchors
  std::uint32_t extras_seen = 0;
  // The length of the unbroken stretch of characters seen from position 0: with 0, 1 and 3 seen it
  // is 2.
  std::uint32_t revealed = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t size = 0;
  std::uint32_t sprite_record = 0;
  // Set when the white square of kSquareAdjustedKey has been matched; entry_run then drops the
  // square and moves the run right by this width.
  std::optional<std::int32_t> x_adjust;
  std::uint32_t opacity = 0;
};

// A position past the end counts as unseen, since set_bit grows the vector just as far as it
// needs.
bool bit(const std::vector<bool>& bits, std::uint32_t position) {
  return position < bits.size() && bits[position];
}

void set_bit(std::vector<bool>& bits, std::uint32_t position) {
  if (position >= bits.size()) bits.resize(std::size_t{position} + 1, false);
  bits[position] = true;
}

class Lookup {
 public:
  // Keeps references to the RAM and the tables and a view of the story name, so all three must
  // outlive the object. The script image's base is read once and used for the whole pass.
  Lookup(GuestRam& ram, std::uint32_t script_data, std::uint32_t language, std::string_view story,
         const StoryTextTables& tables)
      : ram_(ram),
        script_data_(script_data),
        language_(language),
        story_(story),
        tables_(tables),
        base_(ram.load32(script_data + ScriptDataRecord::kImageBase)) {}

  // Finds where a glyph's character came from. An exact anchor is tried first; a script character
  // without one may still be accepted by a span check, except in Japanese, where it goes straight
  // to a notice. Addresses outside the script go to runtime_text.
  void classify(const PresentedGlyph& glyph) {
    // Each glyph starts with no unbound end of its own, so a glyph that is not unbound breaks the
    // run that notice joins together.
    previous_unbound_end_ = std::exchange(unbound_end_, std::nullopt);
    const std::uint64_t source = glyph.script_char;
    // The end is computed in 64 bits, so an image near the top of the address range does not wrap.
    const bool in_script = source >= base_ && source < std::uint64_t{base_} + tables_.scenario_size;
    const std::uint32_t offset = in_script ? glyph.script_char - base_ : glyph.script_char;

    // The binary search relies on the anchors being sorted by offset.
    const auto found = std::lower_bound(
        tables_.anchors.begin(), tables_.anchors.end(), offset,
        [](const TextAnchor& anchor, std::uint32_t value) { return anchor.offset < value; });
    if (found != tables_.anchors.end() && found->offset == offset) {
      if (in_script) {
        match(glyph, *found, offset);
      } else {
        runtime_text(glyph, offset, in_script);
      }
      return;
    }
    if (!in_script) {
      runtime_text(glyph, offset, in_script);
      return;
    }
    if (language_ == kLanguageJapanese) {
      notice(glyph, offset, in_script);
      return;
    }
    if (const std::optional<TextAnchor> anchor = checked_anchor(glyph, offset)) {
      match(glyph, *anchor, offset);
    } else {
      notice(glyph, offset, in_script);
    }
  }

  // Builds the output and moves the notices and prepared runs out of the object, so it can be
  // called once only. Japanese needs no translated runs and returns the notices alone.
  StoryTextResult finish(const PresentedGlyph& first) {
    StoryTextResult result;
    result.notices = std::move(notices_);
    if (language_ == kLanguageJapanese) return result;
    // Entries stand in the order in which each occurrence was first seen; one with nothing
    // revealed yields no run.
    for (const DisplayItem& item : display_) {
      if (item.prepared) {
        result.runs.push_back(std::move(prepared_[item.index]));
      } else if (std::optional<TranslatedRun> run = entry_run(progress_[item.index])) {
        result.runs.push_back(std::move(*run));
      }
    }
    // The name order goes first, because its fixups compare the text of a run exactly and an
    // option letter in front would stop them from matching.
    if (language_ == kLanguageEnglish) fix_name_order(result.runs);
    mark_choice_letters(first, result.runs);
    return result;
  }

 private:
  // Index refers to prepared_ when prepared is true and to progress_ otherwise. An index stays
  // valid when those vectors grow, which a pointer would not.
  struct DisplayItem {
    bool prepared = false;
    std::size_t index = 0;
  };

  const TextEntry& entry_of(std::uint32_t index) const {
    if (index >= tables_.entries.size())
      throw std::logic_error("Story text anchor names no text entry");
    return tables_.entries[index];
  }

  std::string_view text_of(const TextEntry& entry) const {
    return language_ == kLanguageChinese ? entry.chinese : entry.english;
  }

  // A span check that vouches for a glyph that has no anchor of its own.
  std::optional<TextAnchor> checked_anchor(const PresentedGlyph& glyph, std::uint32_t offset) {
    // Takes the last check that starts at or before the offset. This needs the checks sorted by
    // start, and an offset past that check's end is not looked for in earlier ones.
    const auto after = std::upper_bound(
        tables_.checks.begin(), tables_.checks.end(), offset,
        [](std::uint32_t value, const SpanCheck& check) { return value < check.start; });
    if (after == tables_.checks.begin()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(after - tables_.checks.begin()) - 1;
    const SpanCheck& check = tables_.checks[index];
    if (check.end <= offset) return std::nullopt;
    // The hash of a span is computed once and reused while the following glyphs fall in the same
    // span.
    if (!checked_ || *checked_ != index) {
      checked_ = index;
      // The guest's bytes must hash to the table's value, so a script that differs from the one
      // the tables describe is not translated by position alone.
      verdict_ =
          check.end > check.start && fnv1a(guest_bytes(ram_, std::uint64_t{base_} + check.start,
                                                       check.end - check.start)) == check.hash;
    }
    if (!verdict_) return std::nullopt;
    if (language_ == kLanguageEnglish && entry_of(check.entry).english.empty()) return std::nullopt;
    // Characters lie two bytes apart from one byte past the start, and at least one byte must
    // remain after them. For a span of 100 to 106 the offsets 101 and 103 pass, at the check's
    // position plus 0 and plus 1; 105 fails.
    const bool inside = offset > check.start && std::uint64_t{offset} + 2 < check.end &&
                        (offset - check.start) % 2 == 1 && glyph.kind == check.kind;
    if (!inside) return std::nullopt;
    return TextAnchor{offset, glyph.script_code, check.entry,
                      check.position + (offset - check.start - 1) / 2, check.kind};
  }

  // Accepts a glyph for an anchor and records it in the progress of its entry. The table, the
  // glyph's two codes and the two bytes now in guest memory must all agree: code 0x8260 needs the
  // bytes 82 60. Any difference gives a notice instead.
  void match(const PresentedGlyph& glyph, const TextAnchor& anchor, std::uint32_t offset) {
    const bool same = anchor.kind == glyph.kind && anchor.code == glyph.script_code &&
                      glyph.script_code == glyph.inserted_code &&
                      ram_.load8(glyph.script_char) == (glyph.script_code >> 8) &&
                      ram_.load8(glyph.script_char + 1) == (glyph.script_code & 0xFF);
    if (!same) {
      notice(glyph, offset, true);
      return;
    }
    const TextEntry& entry = entry_of(anchor.entry);
    const std::optional<std::uint32_t> opacity = glyph_opacity(ram_, glyph);
    // In segment mode 1 a character counts once it can be seen. One whose sprite is fully
    // transparent, or has no finite opacity, is passed over before any record is opened for it.
    if (entry.segment_mode == 1 && anchor.kind == 0 && glyph.node != 0 && opacity.value_or(0) == 0)
      return;
    Progress& record = progress_for(anchor);
    std::vector<bool>& bits = anchor.kind == 0 ? record.characters : record.extras;
    // A position already seen adds nothing. A repeated first character does not end here, because
    // progress_for gives it a fresh record.
    if (bit(bits, anchor.position)) return;
    set_bit(bits, anchor.position);
    if (anchor.kind != 0) {
      ++record.extras_seen;
    } else {
      // The first character decides where the run stands. Until it is seen, or when it had no
      // sprite record, the first glyph with a sprite record supplies the place.
      if (anchor.position == 0 || (record.sprite_record == 0 && glyph.node != 0))
        place(record, glyph);
      if (anchor.position == 0 && entry.key == kSquareAdjustedKey &&
          anchor.code == kWhiteSquareCode && glyph.mode >= 0)
        record.x_adjust = static_cast<std::int32_t>(glyph.width);
      // Counted again from 0 because glyphs may arrive out of order: after 0 and 2, the arrival of
      // 1 takes the count from 1 to 3.
      std::uint32_t revealed = 0;
      while (bit(record.characters, revealed)) ++revealed;
      record.revealed = std::min(revealed, entry.character_count);
    }
    // The run is as opaque as its most opaque glyph, so characters still fading in do not dim
    // those already shown.
    if (opacity) record.opacity = std::max(record.opacity, *opacity);
  }

  static void place(Progress& record, const PresentedGlyph& glyph) {
    record.x = static_cast<std::int32_t>(glyph.left);
    record.y = static_cast<std::int32_t>(glyph.top);
    record.size = static_cast<std::int32_t>(glyph.height);
    record.sprite_record = glyph.node;
  }

  // Finds the record that a glyph belongs to. A first character that the newest record already
  // holds means that the same text is on screen again, so positions 0, 1, 0, 1 fill two records.
  // The reference holds until the next record is added.
  Progress& progress_for(const TextAnchor& anchor) {
    const auto newest = newest_.find(anchor.entry);
    if (newest != newest_.end()) {
      Progress& record = progress_[newest->second];
      const std::vector<bool>& bits = anchor.kind == 0 ? record.characters : record.extras;
      if (anchor.position != 0 || !bit(bits, 0)) return record;
    }
    progress_.emplace_back();
    progress_.back().entry = anchor.entry;
    newest_[anchor.entry] = progress_.size() - 1;
    display_.push_back({false, progress_.size() - 1});
    return progress_.back();
  }

  // Characters outside the script: the labels of the game's own options, player names, or text
  // no table knows.
  void runtime_text(const PresentedGlyph& glyph, std::uint32_t offset, bool in_script) {
    if (glyph.kind != 0 || glyph.script_code != glyph.inserted_code) {
      notice(glyph, offset, in_script);
      return;
    }
    // Labels of the game's options give neither a run nor a notice; mark_choice_letters puts
    // letters in front of the translated options instead.
    if (option_label(glyph)) return;
    for (std::uint32_t slot = 0; slot < kNameSlotCount; ++slot) {
      const std::uint32_t record = ram_.load32(script_data_ + kNameRecords + 4 * slot);
      if (record == 0) continue;
      const std::uint32_t start = record + kNameText;
      // Skipped before the subtraction, which would wrap for an address below the name.
      if (glyph.script_char < start) continue;
      const std::uint32_t distance = glyph.script_char - start;
      // A character starts at an even distance from 0 to 10; anything else is no character of this
      // name.
      if (distance % 2 != 0 || distance > kNameMaxDistance) continue;
      // The record must still hold the character that the glyph shows, otherwise the next slot is
      // tried.
      if (ram_.load8(glyph.script_char) != (glyph.script_code >> 8) ||
          ram_.load8(glyph.script_char + 1) != (glyph.script_code & 0xFF))
        continue;
      name_character(glyph, slot, start, distance);
      return;
    }
    notice(glyph, offset, in_script);
  }

  // Compares address and code together: for option 2 the letter must be 0x8262 at nine bytes into
  // that option's text. The colon is the same for all options.
  bool option_label(const PresentedGlyph& glyph) {
    for (std::uint32_t i = 0; i < kOptionRecordCount; ++i) {
      const std::uint32_t record = ram_.load32(script_data_ + kOptionRecords + 4 * i);
      if (record == 0) continue;
      const std::uint32_t text = ram_.load32(record + kOptionText);
      if ((glyph.script_char == text + kOptionLetter &&
           glyph.script_code == kFirstOptionLetterCode + i) ||
          (glyph.script_char == text + kOptionColon && glyph.script_code == kColonCode))
        return true;
    }
    return false;
  }

  std::string name_key(std::uint32_t slot) const {
    return std::string(story_) + ":player-name:" + std::to_string(slot);
  }

  // Adds one character to a player-name run, opening the run when needed. A default name is
  // written as English letters; any other name keeps its Shift-JIS bytes.
  void name_character(const PresentedGlyph& glyph, std::uint32_t slot, std::uint32_t start,
                      std::uint32_t distance) {
    const std::string key = name_key(slot);
    TranslatedRun* run = nullptr;
    // Continues the last run only when it is the same slot's name and this is not the first
    // character. Another text in between, or a name that starts again, opens a new run.
    if (distance > 0 && !display_.empty() && display_.back().prepared) {
      TranslatedRun& last = prepared_[display_.back().index];
      if (last.shift_jis == 1 && last.key == key) run = &last;
    }
    if (run == nullptr) run = &open_name_run(glyph, slot, key);

    const std::optional<std::uint32_t> opacity = glyph_opacity(ram_, glyph);
    if (const std::optional<std::string_view> english = default_name_english(slot, start)) {
      const std::uint32_t length = slot == 0 ? kHeroNameBytes : kHeroineNameBytes;
      const std::uint32_t shift = slot == 0 ? 1 : 2;
      const bool visible = glyph.node == 0 || opacity.value_or(0) > 0;
      if (distance < length && visible) {
        // Shares the four English letters among the characters. In slot 0 the single character
        // gives 0 to 4, "Davo"; in slot 1 distance 0 gives 0 to 2, "Le", and distance 2 gives 2 to
        // 4, "nn".
        const std::size_t from = std::min<std::size_t>((4 * distance) >> shift, english->size());
        const std::size_t to = std::min<std::size_t>((4 * distance + 8) >> shift, english->size());
        run->text.append(english->substr(from, to - from));
      }
    } else {
      run->text.push_back(static_cast<char>(glyph.script_code >> 8));
      run->text.push_back(static_cast<char>(glyph.script_code & 0xFF));
    }
    if (opacity) run->opacity = std::max(run->opacity, *opacity);
    run->shown += 1;
    // Total follows shown, so a name run always counts as complete.
    run->total = run->shown;
  }

  // The English of a default name the slot shows as it was given: "Davo" or "Lenn".
  std::optional<std::string_view> default_name_english(std::uint32_t slot, std::uint32_t start) {
    if (language_ != kLanguageEnglish || slot > 1) return std::nullopt;
    const std::optional<std::string> shown = displayed_name(start);
    const std::optional<std::string> stored =
        read_bounded_guest_text(ram_, script_data_ + script_data_argument_slot(slot),
                                ScriptDataRecord::kArgumentSlotSize - 1);
    // The name on screen and the name stored for the slot must be equal; a name that cannot be
    // read leaves the English out and the original characters are kept.
    if (!shown || shown != stored) return std::nullopt;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(shown->data()),
                                              shown->size());
    const std::string_view english = english_default_name(ram_, slot, bytes);
    if (english.empty()) return std::nullopt;
    return english;
  }

  // The name a name record shows: its characters up to the end of its text, which the game's
  // argument block pads with fillers and closes with the run end (a stored name ends in NUL).
  // None when the text runs past the longest name.
  std::optional<std::string> displayed_name(std::uint32_t start) {
    std::string name;
    for (std::uint32_t at = 0; at <= kNameMaxBytes; at += 2) {
      const std::uint8_t lead = ram_.load8(start + at);
      if (lead == 0 || lead == ArgumentTextBlock::kFiller || lead == ArgumentTextBlock::kClose)
        return name;
      // The loop goes one step past the sixth character to require an end mark there; with none at
      // byte 12 the name is too long and gives no value.
      if (at == kNameMaxBytes) break;
      name.push_back(static_cast<char>(lead));
      name.push_back(static_cast<char>(ram_.load8(start + at + 1)));
    }
    return std::nullopt;
  }

  // Starts the run of a player name, and for slot 1 may put a run of translated words in front of
  // it. The glyph's control byte leads back to the script byte that inserted the name, whose
  // offset selects those words and later the name-order fixup.
  TranslatedRun& open_name_run(const PresentedGlyph& glyph, std::uint32_t slot,
                               const std::string& key) {
    const std::uint64_t inserter = glyph.control_byte;
    const bool inserted_in_script = glyph.control_byte != 0 && inserter >= base_ &&
                                    inserter < std::uint64_t{base_} + tables_.scenario_size &&
                                    ram_.load8(glyph.control_byte) == kNameInsertionByte;
    // 0 stands for a name not inserted by the script, and fix_name_order skips such a run.
    const std::uint32_t insertion = inserted_in_script ? glyph.control_byte - base_ : 0;
    if (language_ != kLanguageJapanese && slot == 1 && inserted_in_script) {
      if (const NameFragment* fragment = fragment_at(insertion)) {
        const std::string_view words =
            language_ == kLanguageChinese ? fragment->chinese : fragment->english;
        if (!words.empty()) {
          // The words take the position of the name's first glyph and stand before the name in the
          // display list.
          TranslatedRun before = placed_run(glyph);
          before.key = std::string(entry_of(fragment->entry).key) + ":before-name";
          before.text = std::string(words);
          before.shown = 1;
          before.total = 1;
          before.opacity = glyph_opacity(ram_, glyph).value_or(0);
          append_prepared(std::move(before));
        }
      }
    }
    TranslatedRun run = placed_run(glyph);
    run.key = key;
    run.shift_jis = 1;
    run.insert_offset = insertion;
    // The reference returned belongs to the name run, which is appended last; an append may move
    // the runs that came before.
    return append_prepared(std::move(run));
  }

  // Takes place, size, sprite record and colour from the glyph; key, text, opacity and counts are
  // left to the caller.
  TranslatedRun placed_run(const PresentedGlyph& glyph) {
    TranslatedRun run;
    run.x = static_cast<std::int32_t>(glyph.left);
    run.y = static_cast<std::int32_t>(glyph.top);
    run.size = static_cast<std::int32_t>(glyph.height);
    run.sprite_record = glyph.node;
    run.colour = record_colour(ram_, glyph.node);
    return run;
  }

  TranslatedRun& append_prepared(TranslatedRun run) {
    prepared_.push_back(std::move(run));
    display_.push_back({true, prepared_.size() - 1});
    return prepared_.back();
  }

  // Needs the fragments sorted by offset and accepts an exact match only.
  const NameFragment* fragment_at(std::uint32_t offset) const {
    const auto found = std::lower_bound(
        tables_.fragments.begin(), tables_.fragments.end(), offset,
        [](const NameFragment& fragment, std::uint32_t value) { return fragment.offset < value; });
    if (found == tables_.fragments.end() || found->offset != offset) return nullptr;
    return &*found;
  }

  // Names a text that cannot be translated, once for each key. The key gives the address for text
  // outside the script, the offset for text outside every span, and otherwise the story, file
  // index and span start.
  void notice(const PresentedGlyph& glyph, std::uint32_t offset, bool in_script) {
    std::string key;
    if (!in_script) {
      key = "runtime-address:" + hex(glyph.script_char, 0);
    } else {
      // The spans must be sorted by start; the one before the first later start is the sole
      // candidate.
      const auto after = std::upper_bound(
          tables_.spans.begin(), tables_.spans.end(), offset,
          [](std::uint32_t value, const ScriptSpan& span) { return value < span.start; });
      if (after == tables_.spans.begin() || std::prev(after)->end <= offset) {
        // A text outside every span is named once, by its first character: a character that
        // follows the previous glyph's character directly in the script continues its run.
        unbound_end_ = offset + ((glyph.script_code >> 8) != 0 ? 2u : 1u);
        // The new end is stored before this return, so the chain goes on: two-byte characters at
        // 0x100, 0x102 and 0x104 give the one key "unbound-offset:100".
        if (previous_unbound_end_ == offset) return;
        key = "unbound-offset:" + hex(offset, 0);
      } else {
        const ScriptSpan& span = *std::prev(after);
        key = std::string(story_) + ":" + hex(span.file_index, 2) + ":" + hex(span.start, 8);
      }
    }
    if (noticed_.insert(key).second) notices_.push_back(std::move(key));
  }

  // Builds the run of one occurrence: the full translation once every character and extra has been
  // seen, and until then the part that segments_text allows. Nothing is given while the first
  // character is unseen.
  std::optional<TranslatedRun> entry_run(const Progress& record) {
    if (record.revealed == 0) return std::nullopt;
    const TextEntry& entry = entry_of(record.entry);
    std::string text;
    const bool extras_complete = record.extras_seen >= entry.extra_count;
    if (record.revealed >= entry.character_count && extras_complete) {
      text = std::string(text_of(entry));
    } else {
      text = segments_text(entry, record.revealed, extras_complete);
    }
    // Removes the square's three bytes, as the run now starts to the right of it; a translation of
    // the square alone is then empty and gives no run.
    if (record.x_adjust && text.size() > 2 && text.starts_with(kWhiteSquare))
      text.erase(0, kWhiteSquare.size());
    if (text.empty()) return std::nullopt;
    TranslatedRun run;
    run.key = std::string(entry.key);
    run.text = std::move(text);
    run.x = record.x + record.x_adjust.value_or(0);
    run.y = record.y;
    run.size = record.size;
    run.shown = record.revealed;
    run.total = entry.character_count;
    run.sprite_record = record.sprite_record;
    run.opacity = record.opacity;
    run.colour = record_colour(ram_, record.sprite_record);
    return run;
  }

  // Gives the part of a translation that matches the characters revealed so far. Mode 1 adds whole
  // segments as they complete; otherwise the segment in progress is cut in proportion.
  std::string segments_text(const TextEntry& entry, std::uint32_t revealed,
                            bool extras_complete) const {
    std::string text;
    // Both bounds are held to the table, so an entry that points past its end yields fewer
    // segments or none.
    const std::size_t first = std::min<std::size_t>(entry.first_segment, tables_.segments.size());
    const std::size_t count =
        std::min<std::size_t>(entry.segment_count, tables_.segments.size() - first);
    std::uint32_t previous = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      const data::TextSegment& segment = tables_.segments[i];
      const std::string_view part =
          language_ == kLanguageChinese ? segment.chinese : segment.english;
      const bool last = segment.end_position == entry.character_count;
      if (entry.segment_mode == 1) {
        // The last segment also waits for the extras, so the text cannot look finished before they
        // have been seen.
        if (segment.end_position > revealed || (last && !extras_complete)) break;
        text.append(part);
        continue;
      }
      if (revealed <= previous) break;
      // The number of revealed characters within this segment; a segment that ends no later than
      // the one before counts as 0 instead of wrapping.
      std::uint32_t shown =
          segment.end_position > previous ? std::min(segment.end_position, revealed) - previous : 0;
      // Holds one character back while extras are outstanding, which keeps the last segment short
      // of its full text.
      if (last && revealed >= segment.end_position && !extras_complete && shown > 0) --shown;
      const std::uint32_t length =
          segment.end_position > previous ? segment.end_position - previous : 0;
      if (shown != 0 && !part.empty()) {
        if (shown < length) {
          const std::size_t characters = utf8_length(part);
          // Rounds the share up but leaves the last character for the completed segment. With 1 of
          // 4 revealed and 10 translated characters it keeps (4 + 10 - 1) / 4 = 3; with 3 of 4 and
          // 2 characters it gets 2 and is held to 1.
          const std::size_t keep =
              std::min<std::size_t>((length + std::size_t{shown} * characters - 1) / length,
                                    characters == 0 ? 0 : characters - 1);
          text.append(utf8_prefix(part, keep));
        } else {
          text.append(part);
        }
      }
      previous = segment.end_position;
    }
    return text;
  }

  // Rewrites the text on both sides of an inserted name where English needs another order. A fixup
  // applies when the insertion offset, both neighbours' keys and the exact text after the name
  // agree; the name's own run is unchanged.
  void fix_name_order(std::vector<TranslatedRun>& runs) const {
    if (tables_.fixups.empty() || runs.size() < 3) return;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
      const TranslatedRun& name = runs[i];
      if (name.shift_jis == 0 || name.insert_offset == 0) continue;
      const TranslatedRun& after = runs[i + 1];
      const auto fixup = std::find_if(
          tables_.fixups.begin(), tables_.fixups.end(), [&](const data::NameOrderFixup& f) {
            return f.offset == name.insert_offset && f.before_key == runs[i - 1].key &&
                   f.after_key == after.key && f.expected_after == after.text;
          });
      // Waits until the text after the name is fully shown, since the replacement is a complete
      // text.
      if (fixup == tables_.fixups.end() || after.shown != after.total) continue;
      runs[i - 1].text = std::string(fixup->before_text);
      runs[i + 1].text = std::string(fixup->after_text);
    }
  }

  // The runs of the game's choice list get their option and a letter before each option's text.
  void mark_choice_letters(const PresentedGlyph& first, std::vector<TranslatedRun>& runs) {
    const std::uint32_t layout = first.manager;
    const std::uint32_t handler_object = ram_.load32(layout + ManagerRecord::kModeObject);
    // The list is recognised either by the handler reached through the object's first word or by
    // the object being the one that the choice list word holds.
    const bool choosing =
        ram_.load32(ram_.load32(handler_object)) == kChoiceHandlerEntry ||
        (handler_object != 0 && handler_object == ram_.load32(kChoiceListObjectWord));
    if (!choosing) return;
    const std::uint32_t choice = ram_.load32(layout + ManagerRecord::kChoiceRecord);
    const std::uint32_t options = ram_.load32(choice + ChoiceRecord::kCount);
    // Without a waiting choice record of at most ten options, the runs stay unmarked.
    if (options > kMaxChoiceOptions || ram_.load32(choice + ChoiceRecord::kState) != 1) return;
    const std::uint32_t font = ram_.load32(layout + ManagerRecord::kFontObject);
    // Follows the font's first list to its glyph pool, so that a sprite record's address can be
    // turned into an index.
    const std::uint32_t pool = ram_.load32(ram_.load32(font + FontObject::kFirstList));
    const std::uint32_t records = ram_.load32(pool + GlyphPool::kRecords);
    const std::uint32_t length = ram_.load32(pool + GlyphPool::kUsed);
    std::optional<std::int32_t> previous;
    for (TranslatedRun& run : runs) {
      // Comes before the subtraction so that a record below the pool, or 0 for none, does not wrap
      // into a false index.
      if (run.sprite_record < records) continue;
      const std::uint32_t distance = run.sprite_record - records;
      // The address must fall on a record boundary and within the records in use.
      if (distance % GlyphRecord::kSize != 0 || distance / GlyphRecord::kSize >= length) continue;
      const std::uint32_t glyph = distance / GlyphRecord::kSize;
      for (std::uint32_t j = 0; j < options; ++j) {
        const std::uint32_t low =
            ram_.load32(choice + ChoiceRecord::word(ChoiceRecord::kFirstGlyphA, j));
        const std::uint32_t high =
            ram_.load32(choice + ChoiceRecord::word(ChoiceRecord::kLastGlyphA, j));
        // Both ends of an option's glyph range are included.
        if (low > glyph || glyph > high) continue;
        run.option = static_cast<std::int32_t>(j);
        // The letter goes before the first run of an option only: runs of options 0, 0 and 1 get
        // "A  ", nothing and "B  ".
        if (previous != run.option)
          run.text = std::string(1, static_cast<char>('A' + j)) + "  " + run.text;
        previous = run.option;
        break;
      }
    }
  }

  GuestRam& ram_;
  std::uint32_t script_data_;
  std::uint32_t language_;
  std::string_view story_;
  const StoryTextTables& tables_;
  std::uint32_t base_;
  // The index of the span check hashed last; verdict_ holds its result and means nothing while
  // this is empty.
  std::optional<std::size_t> checked_;
  bool verdict_ = false;
  // The script offset just past the character of the last glyph, when that glyph was named as
  // text outside every span; and the same for the glyph before the one being classified.
  std::optional<std::uint32_t> unbound_end_;
  std::optional<std::uint32_t> previous_unbound_end_;
  std::vector<Progress> progress_;
  // From a text entry's index to its latest record in progress_; older records stay in the display
  // list.
  std::unordered_map<std::uint32_t, std::size_t> newest_;
  std::vector<TranslatedRun> prepared_;
  std::vector<DisplayItem> display_;
  std::vector<std::string> notices_;
  std::unordered_set<std::string> noticed_;
};

}  // namespace

// The 32-bit FNV-1a hash: the byte is mixed in before the multiplication, which wraps modulo 2^32.
// Empty input gives the offset basis.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = kFnvOffsetBasis;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

StoryTextResult lookup_story_text(GuestRam& ram, std::uint32_t script_data, std::uint32_t language,
                                  std::span<const PresentedGlyph> glyphs, std::string_view story,
                                  const data::TextTables& tables) {
  const StoryTextTables* story_tables =
      std::find(kStories.begin(), kStories.end(), story) == kStories.end() ? nullptr
                                                                           : tables.story(story);
  // An unknown story raises even when there are no glyphs, because this check comes first.
  if (story_tables == nullptr) throw std::invalid_argument(kUnknownLookupScriptMessage);
  if (glyphs.empty()) return {};
  // Made anew for each call, so seen characters and notices do not carry over to the next one.
  Lookup lookup(ram, script_data, language, story, *story_tables);
  for (const PresentedGlyph& glyph : glyphs) lookup.classify(glyph);
  return lookup.finish(glyphs.front());
}

// Finds a phrase by group and index, and returns it only if the given bytes are those the entry
// was made for. The entry's key is their lowercase hex, so 82 60 needs "8260". Only the first
// entry of that group and index is tried, and any mismatch gives an empty view.
std::string_view PhraseLookup::find(std::string_view group, std::uint32_t index,
                                    std::span<const std::uint8_t> bytes,
                                    std::uint32_t language) const {
  if (bytes.empty()) return {};
  const auto entry = std::find_if(
      phrases_.begin(), phrases_.end(),
      [&](const data::PhraseEntry& e) { return e.group == group && e.index == index; });
  if (entry == phrases_.end() || entry->key.size() != 2 * bytes.size()) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (entry->key[2 * i] != kDigits[bytes[i] >> 4] ||
        entry->key[2 * i + 1] != kDigits[bytes[i] & 15])
      return {};
  }
  if (language == kLanguageJapanese) return entry->japanese;
  if (language == kLanguageChinese) return entry->chinese;
  return entry->english;
}

// Compares a name with the default that guest memory holds for its slot. The length must match
// exactly, so a longer name that begins like the default is not taken for it; slots above 1 have
// no English name.
std::string_view english_default_name(GuestRam& ram, std::uint32_t slot,
                                      std::span<const std::uint8_t> name) {
  if (slot > 1) return {};
  const std::uint32_t address = slot == 0 ? kDefaultHeroName : kDefaultHeroineName;
  const std::uint32_t length = slot == 0 ? kHeroNameBytes : kHeroineNameBytes;
  if (name.size() != length) return {};
  for (std::uint32_t i = 0; i < length; ++i) {
    if (ram.load8(address + i) != name[i]) return {};
  }
  return slot == 0 ? kHeroEnglish : kHeroineEnglish;
}

}  // namespace hq7

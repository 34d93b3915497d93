#pragma once

// The routines that the game's text driver reaches by address and that are served natively: the
// driver itself and three font and layout routines, run again as translations in a nested guest
// call after their arguments are checked; the character garble, which swaps a character for a
// random glyph of the pen's font; and the game's random integer.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnrecoveredTextDriverEntryMessage[] = "Unrecovered text-driver source entry";
inline constexpr char kTwoByteSourceUnitMessage[] = "16B910 requires original two-byte source unit";
inline constexpr char kGlyphFieldWidthsMessage[] =
    "16BE70 requires original character and font field widths";
inline constexpr char kEmptyFontGroupMessage[] = "16BDE0 unsupported empty font group";

// The game's record of a garbled text: both enable words must be non-zero for the garble to act;
// the level (a float) rises with every character, and the count of replaced characters of the
// main text.
struct TextGarbleRecord {
  static constexpr std::uint32_t kEnabled = 0x04;
  static constexpr std::uint32_t kActive = 0x08;
  static constexpr std::uint32_t kReplacedCount = 0x24;
  static constexpr std::uint32_t kLevel = 0x28;

  // Floats of the game's data: the highest level and the rise per character.
  static constexpr std::uint32_t kLevelLimitWord = 0x235EC8;
  static constexpr std::uint32_t kLevelStepWord = 0x235ECC;
};

// The entries, by guest address.
struct TextDriverEntry {
  static constexpr std::uint32_t kTextDriver = 0x1126E0;
  static constexpr std::uint32_t kGarble = 0x119F80;
  static constexpr std::uint32_t kHorizontalSkip = 0x1326E0;
  static constexpr std::uint32_t kUnitWidth = 0x16B910;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
  static constexpr std::uint32_t kRandomInteger = 0x17AA28;
};

// The garble of character `code` on the main text's pen (layer 0) or the ruby pen (any other
// layer): with the record enabled the level rises, and a draw of 1 to 100 that does not exceed
// the old level replaces the character by a random glyph of the pen's font group (the full-width
// space when no group matches). Returns the character, 16 bits.
std::uint16_t garble_character(const RoutedCall& via, std::uint32_t record, std::uint32_t code,
                               std::uint64_t layer);

bool is_text_driver_entry(std::uint32_t address);

// The entry at `address` with a0 to a2 under `services` (may be null); the text driver runs with
// `backend` in a copy of them. Another address raises std::invalid_argument
// kUnrecoveredTextDriverEntryMessage.
std::uint64_t run_text_driver_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                                    std::uint64_t a1, std::uint64_t a2, SourceServices* services,
                                    TextPresentationBackend* backend);

class TextDriverEntries final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_text_driver_entry(target); }
  std::uint64_t call(const RoutedCall& call) override;
};

}  // namespace hq7

/*
 * Serves the guest routines that the text driver reaches by address, in two ways. The garble and
 * the random integer are computed here on guest RAM, while the other entries go through
 * nested_call, some of them after a test that their arguments have the expected width. The garble
 * raises the level kept in its record, draws against the level from before the rise, and only then
 * picks a glyph from the font groups in guest RAM. TextDriverEntries::call feeds all of this from
 * the routed call and its services.
 */
#include "text/text_driver_entries.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/glyph_capture.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "text/guest_random.h"
#include "text/text_service_calls.h"

namespace hq7 {
namespace {

using Ee = EeScalarArithmetic;

constexpr std::array<std::uint32_t, 6> kTextDriverEntries = {
    TextDriverEntry::kTextDriver, TextDriverEntry::kGarble,     TextDriverEntry::kHorizontalSkip,
    TextDriverEntry::kUnitWidth,  TextDriverEntry::kGlyphEntry, TextDriverEntry::kRandomInteger,
};

// The garble replaces a character when a draw from 1 to 100 does not exceed the level.
constexpr std::int32_t kLowestDraw = 1;
constexpr std::int32_t kHighestDraw = 100;
constexpr std::uint32_t kUnitLimit = 0x10000;

std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// Accepts a register that holds a sign-extended word. 0xFFFFFFFFFFFFFFFF is -1 and passes;
// 0x00000000FFFFFFFF is 4294967295 and does not.
bool fits_signed_word(std::uint64_t value) {
  const auto wide = static_cast<std::int64_t>(value);
  return wide >= std::numeric_limits<std::int32_t>::min() &&
         wide <= std::numeric_limits<std::int32_t>::max();
}

// The level before this character; the record keeps the raised one, up to the limit.
std::uint32_t raise_level(GuestRam& ram, std::uint32_t record) {
  const std::uint32_t level = ram.load32(record + TextGarbleRecord::kLevel);
  const std::uint32_t limit = ram.load32(TextGarbleRecord::kLevelLimitWord);
  const std::uint32_t raised =
      Ee::add_sub(ram.load32(TextGarbleRecord::kLevelStepWord), level, false);
  // The sum is stored only while it is below the limit, otherwise the limit itself: with level 98,
  // step 5 and limit 100, the record gets 100 and the caller gets 98.
  ram.store32(record + TextGarbleRecord::kLevel,
              Ee::test(EeCondition::kLess, raised, limit) ? raised : limit);
  return level;
}

// A random glyph of the font group of the pen's kind and size.
std::uint16_t random_glyph_code(GuestRam& ram, std::uint32_t pen) {
  // Walks the groups in order and takes the first whose kind and size both match the pen's. The
  // group count ends the walk, not a mark in the data.
  const std::uint32_t kind = ram.load32(pen + FontPen::kKind);
  const std::uint32_t size = ram.load32(pen + FontPen::kSize);
  const std::uint32_t base = ram.load32(FontDescriptor::kBaseWord);
  const std::uint32_t groups = ram.load32(base + FontDescriptor::kGroupCount);
  std::uint32_t group = base + FontDescriptor::kFirstGroup;
  for (std::uint32_t i = 0; i < groups; ++i) {
    if (ram.load32(group + FontGlyphGroup::kKind) == kind &&
        ram.load32(group + FontGlyphGroup::kSize) == size) {
      const auto glyphs =
          static_cast<std::int32_t>(ram.load32(group + FontGlyphGroup::kEntryCount));
      // Stops before the draw, whose upper bound would otherwise be -1 for an empty group.
      if (glyphs <= 0) throw std::runtime_error(kEmptyFontGroupMessage);
      const auto glyph =
          static_cast<std::uint32_t>(GuestRandom::integer_between(ram, 0, glyphs - 1));
      return ram.load16(group + FontGlyphGroup::kHeaderSize + FontGlyphEntry::kSize * glyph +
                        FontGlyphEntry::kCode);
    }
    // The link is an offset from the descriptor's base, not from the current group.
    group = base + ram.load32(group + FontGlyphGroup::kNext);
  }
  return GlyphCaptureSites::kFullWidthSpace;
}

std::uint64_t nested_call(const RoutedCall& via, std::uint32_t entry, std::uint32_t a0,
                          std::uint64_t a1, std::uint64_t a2, SourceServices* services) {
  return NestedGuestCall(via.dispatcher, via.ram, entry, a0, a1, a2, 0, services);
}

}  // namespace

std::uint16_t garble_character(const RoutedCall& via, std::uint32_t record, std::uint32_t code,
                               std::uint64_t layer) {
  GuestRam& ram = via.ram;
  const std::uint32_t manager = TextServiceCalls(via).manager();
  const std::uint32_t font = ram.load32(manager + ManagerRecord::kFontObject);
  const auto character = static_cast<std::uint16_t>(code);
  // A record that is switched off returns early, with no rise of the level and no random draw.
  if (ram.load32(record + TextGarbleRecord::kEnabled) == 0 ||
      ram.load32(record + TextGarbleRecord::kActive) == 0) {
    return character;
  }
  const std::uint32_t level = raise_level(ram, record);
  const std::int32_t draw = GuestRandom::integer_between(ram, kLowestDraw, kHighestDraw);
  // The character stays when the level is below the draw. At level 30 the draws 1 to 30 replace
  // it; at level 0 none does, and at level 100 all do.
  if (Ee::test(EeCondition::kLess, level, Ee::int_to_single(draw))) return character;
  const std::uint32_t pen =
      ram.load32(font + (layer == 0 ? FontObject::kFirstPen : FontObject::kSecondPen));
  const std::uint16_t replacement = random_glyph_code(ram, pen);
  // Counts main-text replacements only, including one by the full-width space when no font group
  // matched.
  if (layer == 0) {
    const std::uint32_t count = record + TextGarbleRecord::kReplacedCount;
    ram.store32(count, ram.load32(count) + 1);
  }
  return replacement;
}

// A plain linear search, so the entry table needs no particular order.
bool is_text_driver_entry(std::uint32_t address) {
  return std::find(kTextDriverEntries.begin(), kTextDriverEntries.end(), address) !=
         kTextDriverEntries.end();
}

std::uint64_t run_text_driver_entry(const RoutedCall& via, std::uint32_t address, std::uint32_t a0,
                                    std::uint64_t a1, std::uint64_t a2, SourceServices* services,
                                    TextPresentationBackend* backend) {
  switch (address) {
    case TextDriverEntry::kTextDriver: {
      // The backend is set in a local copy, so the caller's services stay unchanged. The copy
      // lives until the nested call returns, and the driver gets services even when the caller has
      // none.
      SourceServices driver_services = services != nullptr ? *services : SourceServices{};
      driver_services.text_backend = backend;
      return nested_call(via, address, a0, 0, 0, &driver_services);
    }
    case TextDriverEntry::kGarble:
      return garble_character(via, a0, static_cast<std::uint32_t>(a1), a2);
    case TextDriverEntry::kHorizontalSkip:
      return nested_call(via, address, a0, a1, a2, services);
    case TextDriverEntry::kUnitWidth:
      // Tests all 64 bits of a1: 0xFFFF passes, while 0x10000 or a sign-extended negative value is
      // refused.
      if (a1 >= kUnitLimit) throw std::runtime_error(kTwoByteSourceUnitMessage);
      return nested_call(via, address, a0, a1, a2, services);
    case TextDriverEntry::kGlyphEntry:
      if (a0 >= kUnitLimit || !fits_signed_word(a1) || !fits_signed_word(a2)) {
        throw std::runtime_error(kGlyphFieldWidthsMessage);
      }
      return nested_call(via, address, a0, a1, a2, services);
    case TextDriverEntry::kRandomInteger:
      // Both bounds are taken as signed words, so a range may start below zero; a negative result
      // is sign-extended for the register.
      return sign_extend(GuestRandom::integer_between(via.ram, static_cast<std::int32_t>(a0),
                                                      static_cast<std::int32_t>(a1)));
    default:
      throw std::invalid_argument(kUnrecoveredTextDriverEntryMessage);
  }
}

std::uint64_t TextDriverEntries::call(const RoutedCall& call) {
  SourceServices* const services = call.services();
  // The services' own backend is handed over separately, because the driver entry overwrites that
  // field in its copy.
  return run_text_driver_entry(call, call.target(), call.a0(), call.a1(), call.a2(), services,
                               services != nullptr ? services->text_backend : nullptr);
}

}  // namespace hq7

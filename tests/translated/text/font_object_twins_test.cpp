/*
 * Checks that native font operations leave guest memory byte for byte as the translated game
 * routines do. A table of cases names an operation, its argument words and the fields to change
 * first, and one test drives two machines through it, one per side. Both machines go back to a
 * kept state before each row, so rows do not depend on their order. A Twin value selects the guest
 * address on one side and the direct call on the other, so a new enumerator needs a branch in both
 * switches as well as rows in the table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "font_object_machine.h"
#include "guest/font_records.h"
#include "text/font_codes.h"
#include "text/font_getter.h"
#include "text/font_object.h"

namespace hq7 {
namespace {

using namespace font_object_testing;

// The native operations of the text services and the game routines they stand for.
enum class Twin { kSelectFont, kLeftMargin, kTopMargin, kResetTextCursor, kSyncSecondaryLayer };

// The switch has no default, which lets a compiler warn about an unhandled enumerator. The final 0
// is reached only by a value outside the enum.
std::uint32_t routine_of(Twin twin) {
  switch (twin) {
    case Twin::kSelectFont:
      return 0x16A6B0;
    case Twin::kLeftMargin:
      return 0x16A4A0;
    case Twin::kTopMargin:
      return 0x16A570;
    case Twin::kResetTextCursor:
      return 0x16A860;
    case Twin::kSyncSecondaryLayer:
      return StandIn::kPlaceSecondPen;
  }
  return 0;
}

// Takes the same two words the translated call gets in a1 and a2. Only kSelectFont uses both; the
// margin operations use a1, and the last two ignore them.
void run_native(FontObjectMachine& m, Twin twin, std::uint32_t a1, std::uint32_t a2) {
  GuestRam& ram = m.ram();
  switch (twin) {
    case Twin::kSelectFont:
      select_font(ram, m.font, a1, a2);
      return;
    case Twin::kLeftMargin:
      write_font_record_word(ram, m.font, FontOriginWord::kLeft, a1);
      return;
    case Twin::kTopMargin:
      write_font_record_word(ram, m.font, FontOriginWord::kTop, a1);
      return;
    case Twin::kResetTextCursor:
      reset_text_cursor(ram, m.font);
      return;
    case Twin::kSyncSecondaryLayer:
      sync_secondary_layer(ram, m.font);
      return;
  }
}

// The first difference of two images, as "word 0x…: native 0x…, translated 0x…", or "".
std::string first_difference(const GuestRam& native, const GuestRam& translated) {
  const std::span<const std::uint8_t> a = native.bytes();
  const std::span<const std::uint8_t> b = translated.bytes();
  // Equal images must leave here, because the scan below has no bound of its own and relies on a
  // differing byte to stop it. Only the size of the first image is used, so both must be equally
  // long.
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return "";
  std::size_t at = 0;
  while (a[at] == b[at]) ++at;
  // Rounds down to the word that holds the byte: a difference at 0x1237 is reported as word
  // 0x1234.
  at &= ~std::size_t{3};
  std::uint32_t wa;
  std::uint32_t wb;
  std::memcpy(&wa, a.data() + at, 4);
  std::memcpy(&wb, b.data() + at, 4);
  std::ostringstream text;
  text << std::hex << "word 0x" << at << ": native 0x" << wa << ", translated 0x" << wb;
  return text.str();
}

// The setup fields are written over the common laid-out state, so a row lists only what differs
// from it. Leaving changes_nothing out claims that the operation does alter a record word.
struct TwinCase {
  const char* name;
  Twin twin;
  std::vector<Field> setup;
  std::uint32_t a1 = 0;
  std::uint32_t a2 = 0;
  bool changes_nothing = false;
};

// Each pair runs on its own machine from the same laid-out state: the native operation on the
// image directly, the game routine's translation as a call through the product's dispatcher and
// router; the two images must then agree in every byte (the stand-ins' trace aside).
TEST(FontObjectTwins, EachNativeTwinLeavesTheImageAsTheGameRoutineDoes) {
  const TwinCase cases[] = {
      {"select_font: kind 2, size 18", Twin::kSelectFont, {}, 2, 18},
      {"select_font: 255 and 255 change nothing", Twin::kSelectFont, {}, 255, 255, true},
      {"select_font: size 0 is the font's default size", Twin::kSelectFont, {}, 3, 0},
      {"select_font: kind 255 with size 0", Twin::kSelectFont, {}, 255, 0},
      {"select_font: words beyond a byte are stored whole", Twin::kSelectFont, {}, 0x100, 0x1FF},
      {"left margin from the corner: home to the new corner",
       Twin::kLeftMargin,
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}},
       24},
      {"left margin from the corner past the pen: pulled, then home",
       Twin::kLeftMargin,
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}},
       70},
      {"left margin right of the pen: the pen is pulled", Twin::kLeftMargin, {}, 120},
      {"left margin left of the pen: only the margin", Twin::kLeftMargin, {}, 24},
      {"left margin with the pen at x 32 but y 80: no home",
       Twin::kLeftMargin,
       {{kPen, FontPen::kX, 32}},
       24},
      {"left margin compared signed",
       Twin::kLeftMargin,
       {{kPen, FontPen::kX, word(-10)}},
       word(-5)},
      {"top margin from the corner: pulled down, then home",
       Twin::kTopMargin,
       {{kPen, FontPen::kX, 32}, {kPen, FontPen::kY, 48}},
       60},
      {"top margin above the pen: only the margin", Twin::kTopMargin, {}, 20},
      {"top margin below the pen: the pen is pulled", Twin::kTopMargin, {}, 90},
      {"home from anywhere", Twin::kResetTextCursor, {}},
      {"home with a ruby offset of 20 and a second pen of size 0",
       Twin::kResetTextCursor,
       {{kRubyPen, FontPen::kRubyOffset, 20}, {kRubyPen, FontPen::kSize, 0}},
       0},
      {"home to negative margins",
       Twin::kResetTextCursor,
       {{kFont, FontObject::kLeftMargin, word(-8)}, {kFont, FontObject::kTopMargin, word(-30)}},
       0},
      {"second pen after the first", Twin::kSyncSecondaryLayer, {}},
      {"second pen with a positive ruby offset",
       Twin::kSyncSecondaryLayer,
       {{kRubyPen, FontPen::kRubyOffset, 20}},
       0},
      {"second pen after a first pen at negative x",
       Twin::kSyncSecondaryLayer,
       {{kPen, FontPen::kX, word(-40)}, {kPen, FontPen::kY, 2}},
       0},
  };
  FontObjectMachine native(Primitives::kRouted);
  FontObjectMachine translated(Primitives::kRouted);
  lay_out(native);
  lay_out(translated);
  // Kept once, before any row has run, so each restore in the loop also undoes the setup of the
  // previous row.
  const std::vector<std::uint8_t> native_state = native.keep_state();
  const std::vector<std::uint8_t> translated_state = translated.keep_state();
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    native.restore_state(native_state);
    translated.restore_state(translated_state);
    native.set(c.setup);
    translated.set(c.setup);
    // Taken after the setup, so that only the operation's own changes count against
    // changes_nothing.
    const std::map<std::uint32_t, std::uint32_t> before = native.record_words();

    run_native(native, c.twin, c.a1, c.a2);
    translated.call(routine_of(c.twin), {.a0 = translated.font, .a1 = c.a1, .a2 = c.a2});
    // Must come before the comparison: the trace belongs to the translated run alone and would
    // otherwise count as a difference.
    translated.clear_trace();

    EXPECT_EQ(first_difference(native.ram(), translated.ram()), "");
    // Agreement alone would also hold if both sides did nothing. This check demands a change in
    // the native records wherever the row expects one, and none for the row with 255 and 255.
    EXPECT_EQ(native.record_words() == before, c.changes_nothing);
  }
}

}  // namespace
}  // namespace hq7

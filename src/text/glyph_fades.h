#pragma once

// The glyph fades of the text: every placed glyph carries an alpha and an alpha step per frame,
// and each glyph list an alpha and a step for the glyphs it adds next. Here are the per-frame
// step that moves every glyph's alpha, the test whether a fade still runs, and the script's fade
// commands that set them, all walking the lists through the lists' own cursor objects exactly as
// the game's cursor methods do. Works on guest memory only; the commands run inside their
// caller's transaction, the per-frame step opens its own.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kUnresolvedGlyphIteratorMessage[] =
    "Input: unresolved source glyph iterator virtual method";
inline constexpr char kGlyphIteratorEscapedMessage[] =
    "Input: source glyph iterator escaped live nodes";
inline constexpr char kZeroDurationFadeMessage[] =
    "113900/113A18: EE zero-divide fade requires hardware FPU semantics";

// A fade mark of the manager record: the glyph counts of the two lists when the mark was set and
// the step given to the glyphs added since.
struct GlyphFadeMark {
  static constexpr std::uint32_t kFirstListCount = 0;
  static constexpr std::uint32_t kSecondListCount = 4;
  static constexpr std::uint32_t kStep = 8;
};

// The floats of the game's data that the fades read (their bits are copied where they are levels).
struct GlyphFadeConstant {
  // The ceiling of every glyph's alpha.
  static constexpr std::uint32_t kCeiling = 0x236F20;
  static constexpr std::uint32_t kAllLevel = 0x235F78;
  static constexpr std::uint32_t kAllOutStep = 0x235F7C;
  static constexpr std::uint32_t kLayerLevel = 0x235F80;
  static constexpr std::uint32_t kLayerStep = 0x235F84;
  static constexpr std::uint32_t kMarkYStep = 0x235E50;
  static constexpr std::uint32_t kMarkYLevel = 0x235E54;
  static constexpr std::uint32_t kMarkZStep = 0x235E58;
  static constexpr std::uint32_t kMarkZLevel = 0x235E5C;
};

// The guest entries the fade commands answer.
struct GlyphFadeEntry {
  static constexpr std::uint32_t kFadeAll = 0x12B300;
  static constexpr std::uint32_t kFadeLayers = 0x12B690;
  static constexpr std::uint32_t kFadeNew = 0x12BA68;
  static constexpr std::uint32_t kHoldWhileFading = 0x12BDD0;
  static constexpr std::uint32_t kSetAllSteps = 0x16B8A0;
};

// A native walk over one glyph list through the cursor object of its pool. All walk state lives
// in the cursor, so the walk leaves there what the game's own walk would.
class SourceGlyphIterator {
 public:
  // Checks the cursor's four methods and rewinds it over the whole list.
  SourceGlyphIterator(GuestRam& ram, std::uint32_t list);

  // Records first .. min(last, count - 1), as the cursor's set_range.
  void reset(std::int32_t first, std::int32_t last);
  // The next record's address, or 0 once none remains; an index outside the live records raises
  // kGlyphIteratorEscapedMessage (after the remaining count was taken down).
  std::uint32_t next();
  // The live record count of the pool the cursor walks.
  std::int32_t count();

 private:
  GuestRam& ram_;
  std::uint32_t node_;
};

// Every glyph of records first .. last of the list: byte +2 = blue, +0 = red, +1 = green (low
// bytes).
void recolor_glyph_range(GuestRam& ram, std::uint32_t list, std::int32_t first, std::int32_t last,
                         std::int32_t red, std::int32_t green, std::int32_t blue);

// One frame of every glyph's fade in both lists of the font object, in a budget of 8,000,000
// accesses and a transaction of its own; nothing moves while the font object's held flag is set.
void step_glyph_fades(GuestRam& ram, std::uint32_t font);

// Whether a glyph of the manager's font object still fades toward its end level.
bool glyph_fade_running(GuestRam& ram, std::uint32_t manager);

// Both lists' alpha and alpha step for the glyphs they add next, as bits.
void store_layer_fade(GuestRam& ram, std::uint32_t font, std::uint32_t level, std::uint32_t step);

// The script's fade commands, for the command code `code`; `via` is the call being served, whose
// router reads the script's duration operand.
void fade_all_glyphs(const RoutedCall& via, std::uint32_t manager, std::uint64_t code);
void fade_glyph_layers(const RoutedCall& via, std::uint32_t manager, std::uint64_t code);
void fade_new_glyphs(const RoutedCall& via, std::uint32_t manager, std::uint64_t code);

// The five GlyphFadeEntry routines, the manager fetched through the router's manager getter: what
// the manager input entries' fade hook answers.
std::uint64_t run_glyph_fade_command(const RoutedCall& call);

}  // namespace hq7

/*
 * Sets, advances and queries the alpha fades of placed glyphs. Script commands write a start level
 * and a per-frame step, as raw float bits, into glyph records or into the lists that hand them to
 * later glyphs; the frame step then adds each glyph's step to its alpha until it reaches zero or
 * the ceiling. Every glyph walk goes through SourceGlyphIterator, whose position is kept in the
 * pool's cursor in guest memory, so two walks over one list must not overlap. The mark commands Y
 * and Z record list counts and a step that commands 1 and 2 later apply, so a mark has to come
 * before its step command.
 */
#include "text/glyph_fades.h"

#include <array>
#include <bit>
#include <stdexcept>

#include "guest/ee_float.h"
#include "guest/font_records.h"
#include "guest/glyph_cursor.h"
#include "guest/guest_transaction.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "guest/native_access_budget.h"
#include "text/text_service_calls.h"

namespace hq7 {

namespace {

constexpr std::uint64_t kFadeStepBudget = 8'000'000;
constexpr std::array<std::uint32_t, 2> kFontLists = {FontObject::kFirstList,
                                                     FontObject::kSecondList};

// Command codes.
constexpr std::uint64_t kFadeOut = '\\';
// Both codes lead to the same branch: the lists' level is set at once, with no duration operand.
constexpr std::uint64_t kShowLayers = '/';
constexpr std::uint64_t kShowLayersToo = '0';
constexpr std::uint64_t kLayersIn = 'W';
constexpr std::uint64_t kLayersOut = 'X';
constexpr std::uint64_t kMarkY = 'Y';
constexpr std::uint64_t kMarkZ = 'Z';
constexpr std::uint64_t kStepSinceY = '1';
constexpr std::uint64_t kStepSinceZ = '2';

float as_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t as_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

std::int32_t as_signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

std::uint32_t pool_of(GuestRam& ram, std::uint32_t list) {
  return ram.load32(list + GlyphList::kPool);
}

std::int32_t used_of(GuestRam& ram, std::uint32_t pool) {
  return as_signed(ram.load32(pool + GlyphPool::kUsed));
}

// The cursor has already moved on when visit runs, so a visitor that returns early skips only its
// own glyph and the walk continues. Address 0 is the end mark.
template <typename Visit>
void for_each_glyph(SourceGlyphIterator& glyphs, Visit visit) {
  for (std::uint32_t glyph = glyphs.next(); glyph != 0; glyph = glyphs.next()) visit(glyph);
}

// Every glyph of list 0, then of list 1, of the font object.
template <typename Visit>
void for_each_font_glyph(GuestRam& ram, std::uint32_t font, Visit visit) {
  for (const std::uint32_t offset : kFontLists) {
    SourceGlyphIterator glyphs(ram, ram.load32(font + offset));
    for_each_glyph(glyphs, visit);
  }
}

void set_every_glyph(GuestRam& ram, std::uint32_t font, std::uint32_t field, std::uint32_t bits) {
  for_each_font_glyph(ram, font, [&](std::uint32_t glyph) { ram.store32(glyph + field, bits); });
}

// The script's next four bytes, as one big-endian value.
std::uint32_t read_duration(const RoutedCall& via, std::uint32_t manager) {
  return TextServiceCalls(via).read(via.ram.load32(manager + ManagerRecord::kScriptData), 4);
}

// The float at `dividend` over the duration, as the game's single-precision division; the
// duration is converted as the game converts a word.
std::uint32_t per_frame(GuestRam& ram, std::uint32_t dividend, std::uint32_t duration) {
  // The duration word is taken as signed, so 0xFFFFFFFF divides by -1. Callers deal with a
  // duration of 0 themselves before they come here.
  return EeScalarArithmetic::divide(ram.load32(dividend),
                                    EeScalarArithmetic::int_to_single(as_signed(duration)));
}

std::uint32_t font_of(GuestRam& ram, std::uint32_t manager) {
  return ram.load32(manager + ManagerRecord::kFontObject);
}

std::uint32_t manager_of(const RoutedCall& call) { return TextServiceCalls(call).manager(); }

// The cursor's index and remaining count, as the cursor's own methods leave them.
void seat_cursor(GuestRam& ram, std::uint32_t node, const GlyphCursorPosition& position) {
  ram.store32(node + GlyphNode::kIndex, static_cast<std::uint32_t>(position.index));
  ram.store32(node + GlyphNode::kRemaining, static_cast<std::uint32_t>(position.remaining));
}

}  // namespace

// Building an iterator writes to guest memory: it rewinds the pool's one cursor and thereby
// discards whatever position an earlier walk left there.
SourceGlyphIterator::SourceGlyphIterator(GuestRam& ram, std::uint32_t list)
    : ram_(ram), node_(ram.load32(pool_of(ram, list) + GlyphPool::kNode)) {
  static constexpr std::array<std::uint32_t, 4> kMethods = {GlyphNode::kRewind, GlyphNode::kStep,
                                                            GlyphNode::kNext, GlyphNode::kSetRange};
  // The native walk stands in for these four guest methods, so a method table holding another
  // address at byte offset 0, 4, 8 or 12 is refused before the cursor is changed.
  const std::uint32_t methods = ram_.load32(node_ + GlyphNode::kClass);
  for (std::uint32_t slot = 0; slot < kMethods.size(); ++slot) {
    if (ram_.load32(methods + 4 * slot) != kMethods[slot]) {
      throw std::runtime_error(kUnresolvedGlyphIteratorMessage);
    }
  }
  seat_cursor(ram_, node_, GlyphCursor::rewind(count()));
}

// Read afresh from the pool the cursor itself points to, on each call. It is signed so that
// count() - 1 is -1 for an empty pool instead of a huge number.
std::int32_t SourceGlyphIterator::count() {
  return used_of(ram_, ram_.load32(node_ + GlyphNode::kPool));
}

void SourceGlyphIterator::reset(std::int32_t first, std::int32_t last) {
  seat_cursor(ram_, node_, GlyphCursor::set_range(first, last, count()));
}

std::uint32_t SourceGlyphIterator::next() {
  // The index 0 is a placeholder: step() is used for the remaining count alone, and the real index
  // is loaded from the cursor once a record is known to remain.
  GlyphCursorPosition position{0, as_signed(ram_.load32(node_ + GlyphNode::kRemaining))};
  if (!GlyphCursor::step(position)) return 0;
  ram_.store32(node_ + GlyphNode::kRemaining, static_cast<std::uint32_t>(position.remaining));
  const std::int32_t index = as_signed(ram_.load32(node_ + GlyphNode::kIndex));
  const std::uint32_t pool = ram_.load32(node_ + GlyphNode::kPool);
  // The used count is loaded on every step, so the index is tested against the pool as it is now
  // and not as it was when the walk began.
  if (!GlyphCursor::holds(index, used_of(ram_, pool))) {
    throw std::runtime_error(kGlyphIteratorEscapedMessage);
  }
  // The cursor is left on the following record while the current one is returned. With index 3 and
  // a live record there, the cursor stores 4 and the caller gets the address of records + 3 *
  // kSize.
  ram_.store32(node_ + GlyphNode::kIndex, static_cast<std::uint32_t>(index + 1));
  return ram_.load32(pool + GlyphPool::kRecords) +
         GlyphRecord::kSize * static_cast<std::uint32_t>(index);
}

void recolor_glyph_range(GuestRam& ram, std::uint32_t list, std::int32_t first, std::int32_t last,
                         std::int32_t red, std::int32_t green, std::int32_t blue) {
  SourceGlyphIterator glyphs(ram, list);
  // The constructor has rewound the cursor over the whole list; this narrows it to the wanted
  // records and must therefore come after it.
  glyphs.reset(first, last);
  for_each_glyph(glyphs, [&](std::uint32_t glyph) {
    // Each component keeps its low byte only, so 300 is stored as 44 and -1 as 255.
    ram.store8(glyph + GlyphRecord::kBlue, static_cast<std::uint8_t>(blue));
    ram.store8(glyph + GlyphRecord::kRed, static_cast<std::uint8_t>(red));
    ram.store8(glyph + GlyphRecord::kGreen, static_cast<std::uint8_t>(green));
  });
}

// The per-frame step is the engine's own arithmetic on host singles (it is no game routine), so a
// NaN moves through it as IEEE says instead of being refused.
void step_glyph_fades(GuestRam& ram, std::uint32_t font) {
  const NativeAccessBudget budget(ram, kFadeStepBudget);
  GuestTransaction transaction(ram);
  // While the flag is set the lists are not even walked, so their cursors stay put as well; the
  // transaction then commits without a change.
  if (ram.load32(font + FontObject::kHeldFlag) == 0) {
    for_each_font_glyph(ram, font, [&](std::uint32_t glyph) {
      const float step = as_float(ram.load32(glyph + GlyphRecord::kAlphaStep));
      // A step of zero marks a glyph at rest. Its alpha is left alone, even if it lies outside the
      // range that the tests below enforce.
      if (step == 0.0f) return;
      const float level = step + as_float(ram.load32(glyph + GlyphRecord::kAlpha));
      // Reaching an end clears the step, which takes the glyph out of later frames. An alpha of 10
      // with a step of -4 goes to 6, then 2, then would be -2 and is stored as 0 with step 0.
      if (level <= 0.0f) {
        ram.store32(glyph + GlyphRecord::kAlphaStep, 0);
        ram.store32(glyph + GlyphRecord::kAlpha, 0);
        return;
      }
      const std::uint32_t ceiling = ram.load32(GlyphFadeConstant::kCeiling);
      // The ceiling's own bits are stored rather than the sum, so an overshoot ends exactly on the
      // ceiling. A NaN level fails both this test and the one above and is stored as it is.
      if (level >= as_float(ceiling)) {
        ram.store32(glyph + GlyphRecord::kAlpha, ceiling);
        ram.store32(glyph + GlyphRecord::kAlphaStep, 0);
        return;
      }
      ram.store32(glyph + GlyphRecord::kAlpha, as_bits(level));
    });
  }
  transaction.commit();
}

// Although it only answers a question, it moves the lists' cursors in guest memory. A return in
// the middle of a list leaves the cursor there, which is harmless to later walks because each new
// iterator rewinds it.
bool glyph_fade_running(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t font = font_of(ram, manager);
  for (const std::uint32_t offset : kFontLists) {
    SourceGlyphIterator glyphs(ram, ram.load32(font + offset));
    for (std::uint32_t glyph = glyphs.next(); glyph != 0; glyph = glyphs.next()) {
      const float step = as_float(ram.load32(glyph + GlyphRecord::kAlphaStep));
      if (step == 0.0f) continue;
      // The sign of the step chooses the end level: the full alpha word for a rising glyph, 0 for
      // a falling one. The comparison is exact, so a glyph with step -4 and alpha 0 counts as
      // finished, while one with alpha 2 still fades.
      const float end = step > 0.0f ? as_float(ram.load32(GlyphRecord::kFullAlphaWord)) : 0.0f;
      if (as_float(ram.load32(glyph + GlyphRecord::kAlpha)) != end) return true;
    }
  }
  return false;
}

// Changes the two list records only; glyphs already placed keep their own alpha and step.
void store_layer_fade(GuestRam& ram, std::uint32_t font, std::uint32_t level, std::uint32_t step) {
  for (const std::uint32_t offset : kFontLists) {
    const std::uint32_t list = ram.load32(font + offset);
    ram.store32(list + GlyphList::kAlpha, level);
    ram.store32(list + GlyphList::kAlphaStep, step);
  }
}

// Any code other than the backslash is handled as a fade in. Level and step are worked out once
// and then written to every glyph of both lists, replacing whatever fade each was in.
void fade_all_glyphs(const RoutedCall& via, std::uint32_t manager, std::uint64_t code) {
  GuestRam& ram = via.ram;
  const std::uint32_t duration = read_duration(via, manager);
  const std::uint32_t full = ram.load32(GlyphFadeConstant::kAllLevel);
  std::uint32_t level = 0;
  std::uint32_t step = 0;
  if (code == kFadeOut) {
    // Fading out over 30 frames starts at the full level with kAllOutStep / 30 as the step. With
    // duration 0 both stay 0, so the glyphs vanish at once and nothing is divided by zero.
    if (duration != 0) {
      level = full;
      step = per_frame(ram, GlyphFadeConstant::kAllOutStep, duration);
    }
  } else if (duration != 0) {
    // Fading in starts from level 0, and the step is the full level over the duration: with 30
    // frames, each frame adds a thirtieth of it. Duration 0 goes straight to the full level with
    // no step.
    step = per_frame(ram, GlyphFadeConstant::kAllLevel, duration);
  } else {
    level = full;
  }
  const std::uint32_t font = font_of(ram, manager);
  for_each_font_glyph(ram, font, [&](std::uint32_t glyph) {
    ram.store32(glyph + GlyphRecord::kAlpha, level);
    ram.store32(glyph + GlyphRecord::kAlphaStep, step);
  });
}

void fade_glyph_layers(const RoutedCall& via, std::uint32_t manager, std::uint64_t code) {
  GuestRam& ram = via.ram;
  if (code == kShowLayers || code == kShowLayersToo) {
    store_layer_fade(ram, font_of(ram, manager), ram.load32(GlyphFadeConstant::kLayerLevel), 0);
    return;
  }
  // Unknown codes leave before the duration is read, so the script's operand is fetched for W and
  // X alone.
  if (code != kLayersIn && code != kLayersOut) return;
  const std::uint32_t duration = read_duration(via, manager);
  const std::uint32_t font = font_of(ram, manager);
  const std::uint32_t shown = ram.load32(GlyphFadeConstant::kLayerLevel);
  if (code == kLayersIn) {
    if (duration != 0) {
      store_layer_fade(ram, font, 0, per_frame(ram, GlyphFadeConstant::kLayerLevel, duration));
    } else {
      store_layer_fade(ram, font, shown, 0);
    }
    return;
  }
  // Fading out starts the lists at the shown level and takes its step from a constant of its own,
  // kLayerStep, over the duration. Duration 0 hides the layers at once.
  if (duration != 0) {
    store_layer_fade(ram, font, shown, per_frame(ram, GlyphFadeConstant::kLayerStep, duration));
  } else {
    store_layer_fade(ram, font, 0, 0);
  }
}

// Works in two phases. Y or Z notes how many glyphs each list holds and prepares a step; 1 or 2
// later gives that step to the glyphs added since. Y pairs with 1 and Z with 2, each pair having
// its own mark in the manager record, so both can be pending together.
void fade_new_glyphs(const RoutedCall& via, std::uint32_t manager, std::uint64_t code) {
  GuestRam& ram = via.ram;
  const bool mark_y = code == kMarkY || code == kStepSinceY;
  const bool mark_z = code == kMarkZ || code == kStepSinceZ;
  if (!mark_y && !mark_z) return;
  const std::uint32_t mark =
      manager + (mark_y ? ManagerRecord::kFadeMarkY : ManagerRecord::kFadeMarkZ);
  const std::uint32_t font = font_of(ram, manager);
  const std::array<std::uint32_t, 2> lists = {ram.load32(font + FontObject::kFirstList),
                                              ram.load32(font + FontObject::kSecondList)};
  constexpr std::array<std::uint32_t, 2> kMarkCounts = {GlyphFadeMark::kFirstListCount,
                                                        GlyphFadeMark::kSecondListCount};
  if (code == kMarkY || code == kMarkZ) {
    const std::uint32_t duration = read_duration(via, manager);
    for (std::size_t k = 0; k < lists.size(); ++k) {
      ram.store32(mark + kMarkCounts[k], ram.load32(pool_of(ram, lists[k]) + GlyphPool::kUsed));
    }
    // Unlike the other fades, a mark has no instant form and refuses duration 0. The counts are
    // already stored at this point, so undoing them is left to the caller's transaction.
    if (duration == 0) throw std::runtime_error(kZeroDurationFadeMessage);
    ram.store32(
        mark + GlyphFadeMark::kStep,
        per_frame(ram, mark_y ? GlyphFadeConstant::kMarkYStep : GlyphFadeConstant::kMarkZStep,
                  duration));
    // Glyphs added after the mark wait at this level with step 0 until the matching step command
    // arrives: Y starts them at kMarkYLevel, Z at 0.
    store_layer_fade(ram, font, mark_y ? ram.load32(GlyphFadeConstant::kMarkYLevel) : 0, 0);
    return;
  }
  const std::uint32_t step = ram.load32(mark + GlyphFadeMark::kStep);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    SourceGlyphIterator glyphs(ram, lists[k]);
    // The count noted at the mark is the index of the first glyph added after it. If a list held
    // 12 glyphs then and holds 20 now, records 12 to 19 get the step and 0 to 11 are untouched.
    glyphs.reset(as_signed(ram.load32(mark + kMarkCounts[k])), glyphs.count() - 1);
    for_each_glyph(
        glyphs, [&](std::uint32_t glyph) { ram.store32(glyph + GlyphRecord::kAlphaStep, step); });
  }
  // Only command 2 also resets what the lists give to later glyphs; after command 1 they keep the
  // level that the Y mark set.
  if (code == kStepSinceZ) {
    const std::uint32_t level = ram.load32(GlyphFadeConstant::kMarkZLevel);
    store_layer_fade(ram, font, level, level);
  }
}

std::uint64_t run_glyph_fade_command(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  switch (call.target()) {
    case GlyphFadeEntry::kFadeAll:
      fade_all_glyphs(call, manager_of(call), call.a1());
      return 0;
    case GlyphFadeEntry::kFadeLayers:
      fade_glyph_layers(call, manager_of(call), call.a1());
      return 0;
    case GlyphFadeEntry::kFadeNew:
      fade_new_glyphs(call, manager_of(call), call.a1());
      return 0;
    // While a glyph still fades, the script's read offset is set to the value in a1 and the result
    // is 1. Once no fade runs, the offset is left alone and the result is 0.
    case GlyphFadeEntry::kHoldWhileFading: {
      const std::uint32_t manager = manager_of(call);
      if (!glyph_fade_running(ram, manager)) return 0;
      call.route(TextServiceRoutine::kSetReadOffset,
                 ram.load32(manager + ManagerRecord::kScriptData), call.a1());
      return 1;
    }
    // The one entry that needs no manager: a1 is the font object itself and a0 carries the step as
    // float bits.
    case GlyphFadeEntry::kSetAllSteps:
      set_every_glyph(ram, static_cast<std::uint32_t>(call.a1()), GlyphRecord::kAlphaStep,
                      call.a0());
      return 0;
    default:
      throw std::invalid_argument(kManagerInputScopeMessage);
  }
}

}  // namespace hq7

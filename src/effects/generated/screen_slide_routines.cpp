// The three screen slides: A moves the captured picture off the screen, B moves the current
// frame in over it, C pushes the captured picture out with the current frame. Each moves by a
// constant step per shown frame in one of eight directions, which the game's direction tables
// map to the constructors' case blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/generated/transition_forms.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = ScreenSlideEffect;
using G = GsLibrary;
using T = EffectTask;

// A step's sign in a case block: the quotient, its negation, or 0.
enum class Step : std::int8_t { kNone, kPlus, kMinus };

// A case block of a constructor: the start offset it stores (a game word, 0 for 0.0; slide A
// stores none) and the signs of its steps, then its backward branches to the epilogue.
struct SlideCase {
  std::uint32_t block;
  std::uint32_t start_x;
  std::uint32_t start_y;
  Step step_x;
  Step step_y;
  int charges;
};

// A slide's constructor: its opening, its travels, where its case blocks store the start and
// the steps (no start for slide A), whether it clears the leaving picture's offset itself, its
// direction table with the JR and the epilogue, and its eight case blocks in block order.
struct SlideConstructor {
  TransitionOpening opening;
  std::uint32_t travel_x;
  std::uint32_t travel_y;
  bool clears_offset;
  std::uint32_t start_offset;
  std::uint32_t step_offset;
  std::uint32_t table;
  std::uint32_t jump_site;
  std::uint32_t epilogue;
  std::array<SlideCase, E::kDirections> cases;
};

// Frame 32: $s0 the task, $s1 the duration, $s2 the direction; the payload in $v1.
constexpr TransitionOpening slide_opening(const E::Routines& routines, std::uint32_t access,
                                          std::uint32_t task_site,
                                          std::array<std::uint32_t, 5> sites,
                                          std::uint32_t payload_size, std::uint32_t tag_address,
                                          std::uint32_t tag_number) {
  return {
      .frame = {32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}},
      .access = access,
      .prologue = transition_prologue({routines.update, routines.draw, routines.cleanup}, task_site,
                                      {sites[0], sites[1], sites[2]}, sites[3], sites[4],
                                      payload_size, tag_address, tag_number),
      .kept = 1,
      .payload = kV1,
  };
}

constexpr std::uint32_t kNone = 0;
constexpr auto P = Step::kPlus;
constexpr auto M = Step::kMinus;
constexpr auto Z = Step::kNone;

constexpr SlideConstructor kSlideA{
    .opening =
        slide_opening(E::kA, 0x18A714, 0x18A734, {0x18A748, 0x18A758, 0x18A768, 0x18A774, 0x18A790},
                      E::kPayloadSize, 0x22F1B8, 101),
    .travel_x = E::A::kTravelX,
    .travel_y = E::A::kTravelY,
    .clears_offset = true,
    .start_offset = 0,
    .step_offset = E::kStepX,
    .table = E::A::kConstructorTable,
    .jump_site = 0x18A7FC,
    .epilogue = 0x18A80C,
    .cases = {{{E::kCasesA[0], kNone, kNone, P, Z, 0},
               {E::kCasesA[1], kNone, kNone, M, Z, 1},
               {E::kCasesA[2], kNone, kNone, Z, M, 1},
               {E::kCasesA[3], kNone, kNone, Z, P, 1},
               {E::kCasesA[4], kNone, kNone, M, M, 1},
               {E::kCasesA[5], kNone, kNone, P, M, 2},
               {E::kCasesA[6], kNone, kNone, M, P, 2},
               {E::kCasesA[7], kNone, kNone, P, P, 1}}},
};

constexpr SlideConstructor kSlideB{
    .opening =
        slide_opening(E::kB, 0x18AADC, 0x18AAFC, {0x18AB10, 0x18AB20, 0x18AB30, 0x18AB3C, 0x18AB58},
                      E::kPayloadSize, 0x22F1F0, 100),
    .travel_x = E::B::kTravelX,
    .travel_y = E::B::kTravelY,
    .clears_offset = false,
    .start_offset = E::kX,
    .step_offset = E::kStepX,
    .table = E::B::kConstructorTable,
    .jump_site = 0x18ABBC,
    .epilogue = 0x18ABE0,
    .cases = {{{E::kCasesB[0], E::B::kStartRight, kNone, P, Z, 0},
               {E::kCasesB[1], E::B::kTravelX, kNone, M, Z, 1},
               {E::kCasesB[2], kNone, E::B::kTravelY, Z, M, 1},
               {E::kCasesB[3], kNone, E::B::kStartDown, Z, P, 1},
               {E::kCasesB[4], E::B::kTravelX, E::B::kTravelY, M, M, 1},
               {E::kCasesB[5], E::B::kStartRight, E::B::kTravelY, P, M, 2},
               {E::kCasesB[6], E::B::kTravelX, E::B::kStartDown, M, P, 3},
               {E::kCasesB[7], E::B::kStartRight, E::B::kStartDown, P, P, 2}}},
};

constexpr SlideConstructor kSlideC{
    .opening =
        slide_opening(E::kC, 0x18B044, 0x18B064, {0x18B078, 0x18B088, 0x18B098, 0x18B0A4, 0x18B0C0},
                      E::kPushPayloadSize, 0x22F248, 95),
    .travel_x = E::C::kTravelX,
    .travel_y = E::C::kTravelY,
    .clears_offset = true,
    .start_offset = E::kEnteringX,
    .step_offset = E::kPushStepX,
    .table = E::C::kConstructorTable,
    .jump_site = 0x18B12C,
    .epilogue = 0x18B150,
    .cases = {{{E::kCasesC[0], E::C::kStartRight, kNone, P, Z, 0},
               {E::kCasesC[1], E::C::kStartLeft, kNone, M, Z, 1},
               {E::kCasesC[2], kNone, E::C::kStartUp, Z, M, 1},
               {E::kCasesC[3], kNone, E::C::kStartDown, Z, P, 1},
               {E::kCasesC[4], E::C::kStartLeft, E::C::kStartUp, M, M, 1},
               {E::kCasesC[5], E::C::kStartRight, E::C::kStartUp, P, M, 1},
               {E::kCasesC[6], E::C::kStartLeft, E::C::kStartDown, M, P, 1},
               {E::kCasesC[7], E::C::kStartRight, E::C::kStartDown, P, P, 2}}},
};

std::array<std::uint32_t, E::kDirections> case_blocks(const SlideConstructor& row) {
  std::array<std::uint32_t, E::kDirections> blocks{};
  for (std::size_t k = 0; k < blocks.size(); ++k) blocks[k] = row.cases[k].block;
  return blocks;
}

// A case's store of a start word (0.0 for none) at payload + offset.
void store_start(GeneratedCode& g, At at, std::uint32_t offset, std::uint32_t word) {
  if (word == kNone) {
    g.sw(at, g.w(kV1) + offset, kZero);
    return;
  }
  g.lwc1(5, at, word);
  g.swc1(at, g.w(kV1) + offset, 5);
}

// A case's store of a step: the quotient in `quotient`, negated, or 0.
void store_step(GeneratedCode& g, At at, std::uint32_t offset, Step step, int quotient) {
  switch (step) {
    case Step::kNone:
      g.sw(at, g.w(kV1) + offset, kZero);
      return;
    case Step::kPlus:
      g.swc1(at, g.w(kV1) + offset, quotient);
      return;
    case Step::kMinus:
      g.neg_s(6, quotient);
      g.swc1(at, g.w(kV1) + offset, 6);
      return;
  }
}

std::uint64_t run_slide_constructor(GeneratedCode& g, const SlideConstructor& row) {
  const At at = row.opening.access;
  if (!open_transition_constructor(g, row.opening)) return g.result;
  g.mtc1(0, kS1);
  g.cvt_s_w(0, 0);
  g.sw(at, g.w(kV1) + E::kDirection, kS2);
  if (row.clears_offset) {
    g.sw(at, g.w(kV1) + E::kX, kZero);
    g.sw(at, g.w(kV1) + E::kY, kZero);
  }
  g.lwc1(1, at, row.travel_x);
  g.div_s(2, 1, 0);
  g.lwc1(3, at, row.travel_y);
  g.div_s(4, 3, 0);
  // A direction of 8 or more (a negative one too) runs no case block.
  if (g.w(kS2) < E::kDirections) {
    const std::array<std::uint32_t, E::kDirections> blocks = case_blocks(row);
    const SlideCase& motion =
        row.cases[jump_through_table(g, at, row.table, g.w(kS2), row.jump_site, blocks)];
    const At in_case = motion.block;
    if (row.start_offset != 0) {
      store_start(g, in_case, row.start_offset, motion.start_x);
      store_start(g, in_case, row.start_offset + 4, motion.start_y);
    }
    store_step(g, in_case, row.step_offset, motion.step_x, 2);
    store_step(g, in_case, row.step_offset + 4, motion.step_y, 4);
    charge_back(g, motion.block + 8, row.epilogue, motion.charges);
  }
  return close_transition_constructor(g, row.opening, row.epilogue + 8);
}

// The updates: frame 48; $s0 the task, $s1 the payload.
constexpr EffectFrame kUpdateFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};

// A move of the update: the word at `offset` plus the step at `step`.
struct SlideMove {
  std::uint32_t offset;
  std::uint32_t step;
};

// The update of slides A and C: the moving words summed with their steps and stored in order,
// then the leaving picture's offset tested in each axis: exactly 0, or beyond its limit below 0
// or above it (clamped there), counts as done. Both axes done completes the slide.
struct SlideMotionUpdate {
  ScreenTaskSites sites;
  std::uint32_t access;
  std::uint32_t return_site;
  std::array<SlideMove, 4> moves;
  std::size_t move_count;
  std::uint32_t low_x;
  std::uint32_t high_x;
  std::uint32_t low_y;
  std::uint32_t high_y;
  // The backward branches to the tests above 0.
  std::uint32_t positive_x_branch;
  std::uint32_t positive_y_branch;
};

constexpr SlideMotionUpdate kUpdateA{
    .sites = {0x18A8B4, 0x18A8D8, 0x18A8E0, 0x18A988, 0x18A9A4},
    .access = 0x18A894,
    .return_site = 0x18A9C8,
    .moves = {{{E::kX, E::kStepX}, {E::kY, E::kStepY}}},
    .move_count = 2,
    .low_x = E::A::kLowX,
    .high_x = E::A::kHighX,
    .low_y = E::A::kLowY,
    .high_y = E::A::kHighY,
    .positive_x_branch = 0x18A93C,
    .positive_y_branch = 0x18A97C,
};

constexpr SlideMotionUpdate kUpdateC{
    .sites = {0x18B2B4, 0x18B2D8, 0x18B2E0, 0x18B3A0, 0x18B3BC},
    .access = 0x18B294,
    .return_site = 0x18B3E0,
    .moves = {{{E::kX, E::kPushStepX},
               {E::kY, E::kPushStepY},
               {E::kEnteringY, E::kPushStepY},
               {E::kEnteringX, E::kPushStepX}}},
    .move_count = 4,
    .low_x = E::C::kLowX,
    .high_x = E::C::kHighX,
    .low_y = E::C::kLowY,
    .high_y = E::C::kHighY,
    .positive_x_branch = 0x18B354,
    .positive_y_branch = 0x18B394,
};

// The leaving offset at `offset` in one axis: done when exactly 0, or when at or beyond the limit
// on its side of 0 (clamped there); the test above 0 is reached by a backward branch.
bool axis_done(GeneratedCode& g, At at, std::uint32_t offset, std::uint32_t low, std::uint32_t high,
               std::uint32_t positive_branch) {
  g.lwc1(0, at, g.w(kS1) + offset);
  g.mtc1(1, kZero);
  if (g.c_eq(0, 1)) return true;
  if (g.c_lt(0, 1)) {
    g.lwc1(2, at, low);
    if (!g.c_le(0, 2)) return false;
    g.swc1(at, g.w(kS1) + offset, 2);
    return true;
  }
  g.loop(positive_branch, positive_branch - 16);
  g.lwc1(2, at, high);
  if (!g.c_le(2, 0)) return false;
  g.swc1(at, g.w(kS1) + offset, 2);
  return true;
}

std::uint64_t run_slide_motion_update(GeneratedCode& g, const SlideMotionUpdate& row) {
  const std::uint32_t resume = g.c.pc;
  const At at = row.access;
  const At restore = row.return_site - 4;
  switch (start_transition_update(g, row.sites, kUpdateFrame, at, restore, false)) {
    case UpdateStart::kReturn:
      return g.result;
    case UpdateStart::kFinish:
      goto finish;
    case UpdateStart::kAdvance:
      break;
  }
  {
    for (std::size_t k = 0; k < row.move_count; ++k) {
      const SlideMove& move = row.moves[k];
      g.lwc1(10 + static_cast<int>(k), at, g.w(kS1) + move.offset);
      g.lwc1(6, at, g.w(kS1) + move.step);
      g.add_s(10 + static_cast<int>(k), 10 + static_cast<int>(k), 6);
    }
    for (std::size_t k = 0; k < row.move_count; ++k) {
      g.swc1(at, g.w(kS1) + row.moves[k].offset, 10 + static_cast<int>(k));
    }
    const bool x_done = axis_done(g, at, E::kX, row.low_x, row.high_x, row.positive_x_branch);
    const bool y_done = axis_done(g, at, E::kY, row.low_y, row.high_y, row.positive_y_branch);
    if (!x_done || !y_done) {
      kUpdateFrame.close(g, restore);
      return g.ret(row.return_site);
    }
  }
finish:
  return finish_screen_task(g, row.sites, kUpdateFrame, restore, kS0, resume);
}

// Slide B's update: the entering picture's offset moves by its step; the case block of its
// direction (the update's table) clamps the axes it moves in at 0 once they reach it.
constexpr ScreenTaskSites kUpdateSitesB{0x18AD44, 0x18AD6C, 0x18AD74, 0x18ADF4, 0x18AE14};
constexpr std::uint32_t kUpdateAccessB = 0x18AD1C;
constexpr std::uint32_t kUpdateJumpB = 0x18ADBC;
constexpr std::uint32_t kUpdateTailB = 0x18ADE0;
constexpr std::uint32_t kUpdateReturnB = 0x18AE2C;

// One axis a case block of slide B clamps: at or above 0 (a rise to 0) or at or below it.
struct ClampAxis {
  std::uint32_t offset;  // 0 for none
  bool from_below;
};

// A case block of slide B's update: one axis, done when it is clamped; or two, each with its
// own flag, done when both are.
struct EnteringCase {
  ClampAxis first;
  ClampAxis second;
  int charges;
};

constexpr std::array<EnteringCase, E::kDirections> kEnteringCases = {{
    {{E::kX, false}, {0, false}, 0},
    {{E::kX, true}, {0, false}, 1},
    {{E::kY, true}, {0, false}, 1},
    {{E::kY, false}, {0, false}, 2},
    {{E::kX, true}, {E::kY, true}, 1},
    {{E::kX, false}, {E::kY, true}, 2},
    {{E::kX, true}, {E::kY, false}, 2},
    {{E::kX, false}, {E::kY, false}, 3},
}};

// Clamps the word at offset to 0.0 once it has reached 0 from its side (the value read back);
// true when it did.
bool clamp_at_zero(GeneratedCode& g, At at, const ClampAxis& axis) {
  g.lwc1(0, at, g.w(kS1) + axis.offset);
  g.mtc1(1, kZero);
  const bool reached = axis.from_below ? g.c_le(0, 1) : g.c_le(1, 0);
  if (reached) g.sw(at, g.w(kS1) + axis.offset, kZero);
  return reached;
}

std::uint64_t effect_routine_18AD18(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kUpdateAccessB;
  const At restore = kUpdateReturnB - 4;
  switch (start_transition_update(g, kUpdateSitesB, kUpdateFrame, at, restore, false)) {
    case UpdateStart::kReturn:
      return g.result;
    case UpdateStart::kFinish:
      goto finish;
    case UpdateStart::kAdvance:
      break;
  }
  {
    g.lwc1(10, at, g.w(kS1) + E::kX);
    g.lwc1(6, at, g.w(kS1) + E::kStepX);
    g.add_s(10, 10, 6);
    g.lwc1(11, at, g.w(kS1) + E::kY);
    g.lwc1(7, at, g.w(kS1) + E::kStepY);
    g.add_s(11, 11, 7);
    g.swc1(at, g.w(kS1) + E::kX, 10);
    g.swc1(at, g.w(kS1) + E::kY, 11);
    bool done = false;
    g.lw(kV0, at, g.w(kS1) + E::kDirection);
    if (g.w(kV0) < E::kDirections) {
      const std::size_t k =
          jump_through_table(g, at, E::B::kUpdateTable, g.w(kV0), kUpdateJumpB, E::kUpdateCasesB);
      const EnteringCase& motion = kEnteringCases[k];
      const At in_case = E::kUpdateCasesB[k];
      if (motion.second.offset == 0) {
        done = clamp_at_zero(g, in_case, motion.first);
      } else {
        const bool x_done = clamp_at_zero(g, in_case, motion.first);
        const bool y_done = clamp_at_zero(g, in_case, motion.second);
        done = x_done && y_done;
      }
      charge_back(g, in_case.pc + 8, kUpdateTailB, motion.charges);
    }
    if (!done) {
      kUpdateFrame.close(g, restore);
      return g.ret(kUpdateReturnB);
    }
  }
finish:
  return finish_screen_task(g, kUpdateSitesB, kUpdateFrame, restore, kS0, resume);
}

std::uint64_t effect_routine_18A710(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_slide_constructor(g, kSlideA);
}

std::uint64_t effect_routine_18AAD8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_slide_constructor(g, kSlideB);
}

std::uint64_t effect_routine_18B040(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_slide_constructor(g, kSlideC);
}

std::uint64_t effect_routine_18A890(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_slide_motion_update(g, kUpdateA);
}

std::uint64_t effect_routine_18B290(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_slide_motion_update(g, kUpdateC);
}

// The draws. The captured picture (5760) and the frame composed so far (8000), each through its
// sprite's far corner: offset + width - inset, offset + height - inset.
constexpr std::array<DrawValue, 4> kFullTextureA = {zero_value(), zero_value(),
                                                    guest_value(E::A::kTextureRight),
                                                    guest_value(E::A::kTextureBottom)};

constexpr std::array<DrawCall, 3> kDrawA = {{
    plain_call(0x18AA20, G::kCapturedFieldUpload, G::kCapturedBase),
    plain_call(0x18AA28, G::kSetup),
    sprite_call(0x18AAA0, G::kTexturedSprite, G::kCapturedBase,
                {payload_value(E::kX), payload_value(E::kY),
                 payload_value(E::kX).plus_word(E::A::kWidth).minus_word(E::A::kInset),
                 payload_value(E::kY).plus_word(E::A::kHeight).minus_word(E::A::kInset)},
                kFullTextureA),
}};

// Slide B keeps the texture's far corner in $f20 and $f21 for both sprites.
constexpr std::array<DrawValue, 4> kFullTextureB = {zero_value(), zero_value(), register_value(20),
                                                    register_value(21)};

constexpr std::array<DrawCall, 5> kDrawB = {{
    plain_call(0x18AF38, G::kCapturedFieldUpload, G::kCapturedBase),
    with_preloads(plain_call(0x18AF5C, G::kCurrentFieldUpload, G::kCurrentBase),
                  {{20, E::B::kTextureRight}, {21, E::B::kTextureBottom}}),
    plain_call(0x18AF64, G::kSetup),
    sprite_call(0x18AF98, G::kTexturedSprite, G::kCapturedBase,
                {zero_value(), zero_value(), register_value(20), register_value(21)},
                kFullTextureB),
    sprite_call(0x18B000, G::kTexturedSprite, G::kCurrentBase,
                {payload_value(E::kX), payload_value(E::kY),
                 payload_value(E::kX).plus_word(E::B::kWidth).minus_word(E::B::kInset),
                 payload_value(E::kY).plus_word(E::B::kHeight).minus_word(E::B::kInset)},
                kFullTextureB),
}};

// Slide C keeps the sprites' width, height and inset in $f20 to $f22 and the texture's far
// corner in $f23 and $f24; the clear's bottom is used at once.
constexpr std::array<DrawValue, 4> kFullTextureC = {zero_value(), zero_value(), register_value(23),
                                                    register_value(24)};

constexpr std::array<DrawValue, 4> pushed_rect(std::uint32_t x, std::uint32_t y) {
  return {payload_value(x), payload_value(y), payload_value(x).plus_register(20).minus_register(22),
          payload_value(y).plus_register(21).minus_register(22)};
}

constexpr std::array<DrawCall, 6> kDrawC = {{
    plain_call(0x18B454, G::kCapturedFieldUpload, G::kCapturedBase),
    with_preloads(plain_call(0x18B478, G::kCurrentFieldUpload, G::kCurrentBase),
                  {{20, E::C::kWidth}, {21, E::C::kHeight}}),
    with_preloads(plain_call(0x18B48C, G::kSetup), {{22, E::C::kInset}}),
    with_preloads(fill_call(0x18B4CC, G::kRectangle, G::kSlideClearMarker,
                            {zero_value(), zero_value(), register_value(20), register_value(4)}),
                  {{23, E::C::kTextureRight}, {4, E::C::kClearBottom}, {24, E::C::kTextureBottom}}),
    sprite_call(0x18B508, G::kTexturedSprite, G::kCurrentBase,
                pushed_rect(E::kEnteringX, E::kEnteringY), kFullTextureC),
    sprite_call(0x18B54C, G::kTexturedSprite, G::kCapturedBase, pushed_rect(E::kX, E::kY),
                kFullTextureC),
}};

std::span<const DrawCall> draw_a(std::uint32_t) { return kDrawA; }
std::span<const DrawCall> draw_b(std::uint32_t) { return kDrawB; }
std::span<const DrawCall> draw_c(std::uint32_t) { return kDrawC; }

// Frames: the colour at $sp, then $s0 (the GS context), $s1 (the payload), $ra and the singles
// the draw keeps.
constexpr TransitionDraw kDrawRowA{
    .frame = {48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}},
    .access = 0x18A9F4,
    .return_site = 0x18AAB8,
    .program = draw_a,
};
constexpr TransitionDraw kDrawRowB{
    .frame = {64, {{kS0, 16}, {kS1, 24}, {kRa, 32}, {20, 40, true}, {21, 44, true}}},
    .access = 0x18AEFC,
    .return_site = 0x18B020,
    .program = draw_b,
};
constexpr TransitionDraw kDrawRowC{
    .frame = {64,
              {{kS0, 16},
               {kS1, 24},
               {kRa, 32},
               {20, 40, true},
               {21, 44, true},
               {22, 48, true},
               {23, 52, true},
               {24, 56, true}}},
    .access = 0x18B40C,
    .return_site = 0x18B578,
    .program = draw_c,
};

std::uint64_t effect_routine_18A9F0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kDrawRowA);
}

std::uint64_t effect_routine_18AEF8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kDrawRowB);
}

std::uint64_t effect_routine_18B408(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kDrawRowC);
}

std::uint64_t effect_routine_18AAC0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kA.cleanup);
}

std::uint64_t effect_routine_18B028(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kB.cleanup);
}

std::uint64_t effect_routine_18B580(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kC.cleanup);
}

}  // namespace

void register_screen_slide_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kA.constructor, effect_routine_18A710);
  effects.add_routine(E::kA.update, effect_routine_18A890);
  effects.add_routine(E::kA.draw, effect_routine_18A9F0);
  effects.add_routine(E::kA.cleanup, effect_routine_18AAC0);
  effects.add_routine(E::kB.constructor, effect_routine_18AAD8);
  effects.add_routine(E::kB.update, effect_routine_18AD18);
  effects.add_routine(E::kB.draw, effect_routine_18AEF8);
  effects.add_routine(E::kB.cleanup, effect_routine_18B028);
  effects.add_routine(E::kC.constructor, effect_routine_18B040);
  effects.add_routine(E::kC.update, effect_routine_18B290);
  effects.add_routine(E::kC.draw, effect_routine_18B408);
  effects.add_routine(E::kC.cleanup, effect_routine_18B580);
}

}  // namespace hq7

// Screen wipe family 1: the current frame slides in from one of four edges or four corners while
// the captured picture is squeezed into the part of the screen the frame has not reached yet.
// The game's two direction tables map a direction to one of the eight motions, once for the
// constructor and once for the update.

#include <array>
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

using E = SqueezeWipeEffect;
using G = GsLibrary;
using T = EffectTask;

constexpr const WipeFamily& kFamily = kWipeFamilies[0];
constexpr std::uint32_t kMotions = 8;

// A signed share of a travel or a step: the value, its negation, or 0.
enum class Sign : std::int8_t { kZero, kPlus, kMinus };

// An edge of the captured picture that a motion moves, and its limit: the left and top edges
// rise to a game word, the right and bottom edges fall to 0.
struct MovingEdge {
  std::uint32_t offset;  // 0 for none
  std::uint32_t limit;   // 0 for 0.0
};

// One of the eight motions: its constructor's and its update's case, the current frame's start
// (multiples of the travels) and steps (multiples of the quotients), the edges it moves with the
// horizontal and the vertical step, and the backward branches each case takes to its tail.
struct Motion {
  std::uint32_t constructor_case;
  std::uint32_t update_case;
  Sign x;
  Sign y;
  MovingEdge horizontal;
  MovingEdge vertical;
  int constructor_charges;
  int update_charges;
};

constexpr auto kP = Sign::kPlus;
constexpr auto kM = Sign::kMinus;
constexpr auto kO = Sign::kZero;
constexpr MovingEdge kLeft{E::kLeft, E::kLimitLeft};
constexpr MovingEdge kRight{E::kRight, 0};
constexpr MovingEdge kTop{E::kTop, E::kLimitTop};
constexpr MovingEdge kBottom{E::kBottom, 0};
constexpr MovingEdge kNoEdge{0, 0};

// Motions 1 to 8: from the left, the right, below, above, the lower right, the lower left, the
// upper right, the upper left. The frame starts a whole travel off the screen on the side it
// comes from and moves toward it: its start is the step's negation times the travel.
constexpr std::array<Motion, kMotions> kMotionTable = {{
    {E::kConstructorCases[0], E::kUpdateCases[0], kP, kO, kLeft, kNoEdge, 0, 0},
    {E::kConstructorCases[1], E::kUpdateCases[1], kM, kO, kRight, kNoEdge, 1, 1},
    {E::kConstructorCases[2], E::kUpdateCases[2], kO, kM, kNoEdge, kBottom, 1, 1},
    {E::kConstructorCases[3], E::kUpdateCases[3], kO, kP, kNoEdge, kTop, 1, 1},
    {E::kConstructorCases[4], E::kUpdateCases[4], kM, kM, kRight, kBottom, 2, 1},
    {E::kConstructorCases[5], E::kUpdateCases[5], kP, kM, kLeft, kBottom, 3, 1},
    {E::kConstructorCases[6], E::kUpdateCases[6], kM, kP, kRight, kTop, 3, 2},
    {E::kConstructorCases[7], E::kUpdateCases[7], kP, kP, kLeft, kTop, 1, 3},
}};

constexpr std::array<std::uint32_t, kMotions> cases_of(bool update) {
  std::array<std::uint32_t, kMotions> cases{};
  for (std::size_t k = 0; k < kMotions; ++k) {
    cases[k] = update ? kMotionTable[k].update_case : kMotionTable[k].constructor_case;
  }
  return cases;
}
constexpr std::array<std::uint32_t, kMotions> kConstructorCases = cases_of(false);
constexpr std::array<std::uint32_t, kMotions> kUpdateCases = cases_of(true);

// Constructor: frame 32; the task in $s0, the duration in $s1, the direction in $s2.
constexpr EffectFrame kConstructorFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
constexpr std::uint32_t kConstructorAccess = 0x18BC44;
constexpr std::uint32_t kConstructorJump = 0x18BD54;
constexpr std::uint32_t kConstructorTail = 0x18BD3C;
constexpr std::uint32_t kConstructorReturn = 0x18BD4C;
constexpr TransitionOpening kOpening{
    .frame = kConstructorFrame,
    .access = kConstructorAccess,
    .prologue =
        transition_prologue(kFamily, 0x18BC64, {0x18BC78, 0x18BC88, 0x18BC98}, 0x18BCA4, 0x18BCC0),
    .kept = 1,
    .payload = kV1,
};

// value times the sign into $f(to): from `plus`, its negation or 0.
void signed_value(GeneratedCode& g, int to, Sign sign, int plus) {
  switch (sign) {
    case Sign::kZero:
      g.mtc1(to, kZero);
      return;
    case Sign::kPlus:
      g.mov_s(to, plus);
      return;
    case Sign::kMinus:
      g.neg_s(to, plus);
      return;
  }
}

std::uint64_t effect_routine_18BC40(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kConstructorAccess;
  if (!open_transition_constructor(g, kOpening)) return g.result;
  // The steps: the travels over the duration.
  g.mtc1(0, kS1);
  g.cvt_s_w(0, 0);
  g.lwc1(1, at, E::kTravelX);
  g.div_s(3, 1, 0);
  g.lwc1(2, at, E::kTravelY);
  g.div_s(4, 2, 0);
  g.sw(at, g.w(kV1) + E::kDirection, kS2);
  g.sw(at, g.w(kV1) + E::kTop, kZero);
  g.sw(at, g.w(kV1) + E::kLeft, kZero);
  g.sw(at, g.w(kV1) + E::kOffsetX, kZero);
  g.sw(at, g.w(kV1) + E::kOffsetY, kZero);
  g.lwc1(5, at, E::kStartRight);
  g.swc1(at, g.w(kV1) + E::kRight, 5);
  g.lwc1(5, at, E::kStartBottom);
  g.swc1(at, g.w(kV1) + E::kBottom, 5);
  if (g.w(kS2) < kMotions) {
    const std::size_t k = jump_through_table(g, at, E::kConstructorTable, g.w(kS2),
                                             kConstructorJump, kConstructorCases);
    const Motion& motion = kMotionTable[k];
    const At in_case = motion.constructor_case;
    // The frame starts against its motion, a whole travel away.
    signed_value(g, 6, motion.x == kP ? kM : motion.x == kM ? kP : kO, 1);
    signed_value(g, 7, motion.y == kP ? kM : motion.y == kM ? kP : kO, 2);
    signed_value(g, 8, motion.x, 3);
    signed_value(g, 9, motion.y, 4);
    g.swc1(in_case, g.w(kV1) + E::kOffsetX, 6);
    g.swc1(in_case, g.w(kV1) + E::kOffsetY, 7);
    g.swc1(in_case, g.w(kV1) + E::kStepX, 8);
    g.swc1(in_case, g.w(kV1) + E::kStepY, 9);
    charge_back(g, motion.constructor_case + 8, kConstructorTail, motion.constructor_charges);
  }
  return close_transition_constructor(g, kOpening, kConstructorReturn);
}

// Update: frame 48; the task in $s0, the payload in $s1.
constexpr EffectFrame kUpdateFrame{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
constexpr ScreenTaskSites kUpdateSites{0x18BF24, 0x18BF4C, 0x18BF54, 0x18BFD4, 0x18BFF4};
constexpr std::uint32_t kUpdateAccess = 0x18BEFC;
constexpr std::uint32_t kUpdateJump = 0x18BF9C;
constexpr std::uint32_t kUpdateTail = 0x18BFBC;
constexpr std::uint32_t kUpdateReturn = 0x18C010;

// Moves an edge by the step at `step` and clamps it at its limit; true when it reached it.
bool move_edge(GeneratedCode& g, At at, const MovingEdge& edge, std::uint32_t step) {
  g.lwc1(0, at, g.w(kS1) + edge.offset);
  g.lwc1(1, at, g.w(kS1) + step);
  g.add_s(0, 0, 1);
  g.swc1(at, g.w(kS1) + edge.offset, 0);
  if (edge.limit == 0) {
    g.mtc1(2, kZero);
    if (!g.c_le(0, 2)) return false;
  } else {
    g.lwc1(2, at, edge.limit);
    if (!g.c_le(2, 0)) return false;
  }
  g.swc1(at, g.w(kS1) + edge.offset, 2);
  return true;
}

std::uint64_t effect_routine_18BEF8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kUpdateAccess;
  const At restore = kUpdateReturn - 4;
  switch (start_transition_update(g, kUpdateSites, kUpdateFrame, at, restore, true)) {
    case UpdateStart::kReturn:
      return g.result;
    case UpdateStart::kFinish:
      goto finish;
    case UpdateStart::kAdvance:
      break;
  }
  {
    // The current frame moves by its steps and is never clamped.
    g.lwc1(0, at, g.w(kS1) + E::kOffsetX);
    g.lwc1(1, at, g.w(kS1) + E::kStepX);
    g.add_s(0, 0, 1);
    g.lwc1(2, at, g.w(kS1) + E::kOffsetY);
    g.lwc1(3, at, g.w(kS1) + E::kStepY);
    g.add_s(2, 2, 3);
    g.swc1(at, g.w(kS1) + E::kOffsetX, 0);
    g.swc1(at, g.w(kS1) + E::kOffsetY, 2);
    bool finished = false;
    g.lw(kV0, at, g.w(kS1) + E::kDirection);
    if (g.w(kV0) < kMotions) {
      const std::size_t k =
          jump_through_table(g, at, E::kUpdateTable, g.w(kV0), kUpdateJump, kUpdateCases);
      const Motion& motion = kMotionTable[k];
      const At in_case = motion.update_case;
      // An edge that reached its limit is clamped again on every later update: a diagonal
      // motion finishes when both axes are done in one update.
      const bool horizontal =
          motion.horizontal.offset == 0 || move_edge(g, in_case, motion.horizontal, E::kStepX);
      const bool vertical =
          motion.vertical.offset == 0 || move_edge(g, in_case, motion.vertical, E::kStepY);
      finished = horizontal && vertical;
      charge_back(g, motion.update_case + 8, kUpdateTail, motion.update_charges);
    }
    if (!finished) {
      kUpdateFrame.close(g, restore);
      return g.ret(kUpdateReturn);
    }
  }
finish:
  return finish_screen_task(g, kUpdateSites, kUpdateFrame, restore, kS0, resume);
}

// Draw: the clear to black, the current frame at its offset, then the whole captured picture
// squeezed between its edges.
constexpr std::array<DrawValue, 4> kTexture = {
    zero_value(), zero_value(), guest_value(E::kTextureRight), guest_value(E::kTextureBottom)};
constexpr std::array<DrawCall, 6> kDrawCalls = {{
    plain_call(0x18C204, G::kCurrentFieldUpload, G::kCurrentBase),
    plain_call(0x18C228, G::kCapturedFieldUpload, G::kCapturedBase),
    plain_call(0x18C23C, G::kSetup),
    fill_call(
        0x18C264, G::kRectangle, G::kWipeClearMarker,
        {zero_value(), zero_value(), guest_value(E::kClearRight), guest_value(E::kClearBottom)}),
    sprite_call(0x18C2BC, G::kTexturedSprite, G::kCurrentBase,
                {payload_value(E::kOffsetX), payload_value(E::kOffsetY),
                 payload_value(E::kOffsetX).plus_word(E::kClearRight).minus_word(E::kInset),
                 payload_value(E::kOffsetY).plus_word(E::kHeight).minus_word(E::kInset)},
                kTexture),
    sprite_call(0x18C2F0, G::kTexturedSprite, G::kCapturedBase,
                {payload_value(E::kLeft), payload_value(E::kTop), payload_value(E::kRight),
                 payload_value(E::kBottom)},
                kTexture),
}};

std::span<const DrawCall> draw_program(std::uint32_t) { return kDrawCalls; }

constexpr TransitionDraw kDraw{
    .frame = {64,
              {{kS0, 16},
               {kS1, 24},
               {kRa, 32},
               {20, 40, true},
               {21, 44, true},
               {22, 48, true},
               {23, 52, true}}},
    .access = 0x18C1C4,
    .return_site = 0x18C318,
    .program = draw_program,
};

std::uint64_t effect_routine_18C1C0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_transition_draw(g, kDraw);
}

std::uint64_t effect_routine_18C320(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, kFamily.cleanup);
}

}  // namespace

void register_squeeze_wipe_routines(GeneratedEffects& effects) {
  effects.add_routine(kFamily.constructor, effect_routine_18BC40);
  effects.add_routine(kFamily.update, effect_routine_18BEF8);
  effects.add_routine(kFamily.draw, effect_routine_18C1C0);
  effects.add_routine(kFamily.cleanup, effect_routine_18C320);
}

}  // namespace hq7

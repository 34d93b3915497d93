// The masked feedback: a focus mask over the cleared screen, and around it rings of displaced
// copies of a display page; every update raises the first ring that is not yet full.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = MaskedFeedbackEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 64; the task in $s0, D in $s1, n in $s2, R in $s3, X - R in $s4, Y - R in
// $s5; the payload in $v1.
constexpr EffectFrame kConstructorFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
// One code address is passed with every load and store in the constructor body below, so it does
// not tell which of them is running.
constexpr std::uint32_t kConstructorAccess = 0x17F00C;
constexpr std::uint32_t kConstructorReturn = 0x17F134;
constexpr RingLevelsStart kLevelsStart{
    .access = kConstructorAccess,
    .start_level = E::kStartLevel,
    .rate = E::kRate,
    .levels = E::kLevels,
    .zero_levels = 0x17F108,
    .zero_levels_branch = 0x17F118,
    .rated = 0x17F140,
    .rated_levels = 0x17F168,
    .rated_levels_branch = 0x17F178,
    .rated_back_branch = 0x17F188,
    .constructor_return = kConstructorReturn,
};
// The payload size follows from size_base and per_item with n in $s2: 48 + 4n bytes, so n = 5
// takes 68. The setters give the task the same update, draw and cleanup addresses that are
// registered at the end.
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x17F040,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x17F058, L::kSetUpdate, E::kUpdate},
                 {0x17F068, L::kSetDraw, E::kDraw},
                 {0x17F078, L::kSetCleanup, E::kCleanup},
                 {0x17F084, L::kSetPhase, 0}}},
    .setter_count = 4,
    .payload_site = 0x17F0A4,
    .size_base = 48,
    .per_item = 4,
    .count_register = kS2,
    .tag_address = 0x22ED30,
    .tag_number = 101,
};

// Update: the ring-fill update.
constexpr RingFillUpdate kUpdate{
    .access = 0x17F1AC,
    .levels = E::kLevels,
    .full_level = E::kFullLevel,
    .loop_site = 0x17F208,
    .loop_target = 0x17F1CC,
    .done_site = 0x17F220,
    .return_site = 0x17F228,
};

// Draw: frame 128; the colour at $sp, the clear's zero colour at $sp + 16; the GS context in
// $s0, the page base in $s1, the displacement in $s2, the ring in $s3, the payload in $s4.
constexpr EffectFrame kDrawFrame{128,
                                 {{kS0, 32},
                                  {kS1, 40},
                                  {kS2, 48},
                                  {kS3, 56},
                                  {kS4, 64},
                                  {kRa, 72},
                                  {20, 80, true},
                                  {21, 84, true},
                                  {22, 88, true},
                                  {23, 92, true},
                                  {24, 96, true},
                                  {25, 100, true},
                                  {26, 104, true},
                                  {27, 108, true},
                                  {28, 112, true},
                                  {29, 116, true},
                                  {30, 120, true}}};
// Each site below is the address of a call. MIPS runs the instruction after a call before jumping,
// so the call returns to site + 8, and the draw uses that value as its resume point.
constexpr std::uint32_t kDrawAccess = 0x17F234;
constexpr std::uint32_t kPageQuerySite = 0x17F2AC;
constexpr std::uint32_t kSetupSite = 0x17F2BC;
constexpr std::uint32_t kClearDepthSite = 0x17F2C4;
constexpr std::uint32_t kClearTestSite = 0x17F2D0;
constexpr std::uint32_t kClearSite = 0x17F2FC;
constexpr std::uint32_t kMaskDepthSite = 0x17F30C;
constexpr std::uint32_t kMaskTestSite = 0x17F318;
constexpr std::uint32_t kMaskSite = 0x17F344;
constexpr std::uint32_t kRingDepthSite = 0x17F354;
constexpr std::uint32_t kRingTestSite = 0x17F360;
constexpr std::uint32_t kFinalTestSite = 0x17F4E4;
constexpr std::uint32_t kDrawReturn = 0x17F504;
// Here count and levels are offsets into the payload, not values. The levels offset must stay the
// one that kLevelsStart and kUpdate use, since all three work on the same array.
constexpr FeedbackRingPass kRingPass{
    .access = 0x17F3A0,
    .count = E::kRings,
    .levels = E::kLevels,
    .sprite_setup_site = 0x17F398,
    .even_sites = {0x17F3FC, 0x17F448, 0x17F484, 0x17F4C8},
    .odd_sites = {0x17F594, 0x17F5D4, 0x17F61C},
    .ring_loop_branch = 0x17F4DC,
    .ring_top = 0x17F390,
    .odd_back_branch = 0x17F624,
};
constexpr std::uint32_t kDisplacementStart = 2;

// Builds the task and its payload, then fills the payload: R, n, the mask's position quad and the
// ring levels. The task is returned in $v0.
std::uint64_t effect_routine_17F008(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // A re-entry after one of the prologue's calls must skip the frame and the argument copies. The
  // stack would otherwise move a second time, and the argument registers need not survive a call.
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  g.move(kS3, kT0);
  // The mask's left edge, with the top edge formed the same way. With X = 320 and R = 100 it is
  // 220, and the draw's side of 200 ends at 420, so the mask is centred on X.
  g.set(kS4, g.w(kA2) - g.w(kT0));
  g.set(kS5, g.w(kA3) - g.w(kT0));
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.move(kV1, kV0);
  g.sw(kConstructorAccess, g.w(kV1) + E::kRadius, kS3);
  g.sw(kConstructorAccess, g.w(kS0) + T::kPayload, kV1);
  g.sw(kConstructorAccess, g.w(kV1) + E::kMaskQuadZero, kZero);
  g.sw(kConstructorAccess, g.w(kV1) + E::kRings, kS2);
  // The subtraction was unsigned, but cvt.s.w reads the word as signed. X = 80 with R = 100
  // therefore gives -20.0, a mask that starts left of the screen.
  g.mtc1(0, kS4);
  g.cvt_s_w(0, 0);
  g.swc1(kConstructorAccess, g.w(kV1) + E::kMaskLeft, 0);
  g.mtc1(0, kS5);
  g.cvt_s_w(0, 0);
  g.swc1(kConstructorAccess, g.w(kV1) + E::kMaskTop, 0);
  g.lwc1(0, kConstructorAccess, E::kQuadWord);
  g.swc1(kConstructorAccess, g.w(kV1) + E::kMaskQuadWord, 0);
  start_ring_levels(g, kLevelsStart, kV1, kA0);
  // The task replaces the payload address that the prologue left in $v0. This has to come before
  // the frame closes, because closing restores the caller's $s0.
  g.move(kV0, kS0);
  kConstructorFrame.close(g, kConstructorReturn - 4);
  return g.ret(kConstructorReturn);
}

std::uint64_t effect_routine_17F1A8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_ring_fill_update(g, kUpdate);
}

// A depth value call at site: $f12 = the single at `depth` (0 for 0.0).
bool depth_call(GeneratedCode& g, std::uint32_t site, std::uint32_t depth) {
  return g.call(site, G::kDepthValue, [&] {
    if (depth == 0) {
      // All-zero bits already are the single 0.0, so no integer conversion is needed here.
      g.mtc1(12, kZero);
    } else {
      g.lwc1(12, slot(site), depth);
    }
  });
}

// A test mode call at site with $a1 = mode.
bool test_call(GeneratedCode& g, std::uint32_t site, std::uint32_t mode) {
  // $a0 is set again from $s0 before each call, as the called routine may change it.
  g.move(kA0, kS0);
  return g.call(site, G::kDepthAlphaTest, [&] { g.set(kA1, mode); });
}

// Draws in a fixed order: clear, mask, rings. A depth value and a test mode are set before each of
// them, and a last test mode is set at the end. A call that yields false leaves the routine at
// once, and a later entry at site + 8 jumps to the label behind that call. Whatever is needed
// after a call must therefore be in guest registers or guest memory, not in C++ locals.
std::uint64_t effect_routine_17F230(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // Taken before any call is made, because the switch and the ring pass further down both need the
  // pc of this entry.
  const std::uint32_t resume = c.pc;
  switch (resume) {
    case kPageQuerySite + 8:
      goto after_page;
    case kSetupSite + 8:
      goto after_setup;
    case kClearDepthSite + 8:
      goto after_clear_depth;
    case kClearTestSite + 8:
      goto after_clear_test;
    case kClearSite + 8:
      goto after_clear;
    case kMaskDepthSite + 8:
      goto after_mask_depth;
    case kMaskTestSite + 8:
      goto after_mask_test;
    case kMaskSite + 8:
      goto after_mask;
    case kRingDepthSite + 8:
      goto after_ring_depth;
    case kRingTestSite + 8:
      goto after_ring_test;
    case kFinalTestSite + 8:
      goto after_final_test;
    default:
      if (kRingPass.resumes_at(resume)) goto rings;
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  g.move(kS0, kA1);
  g.lw(kS4, kDrawAccess, g.w(kA0) + T::kPayload);
  // One 16-byte store zeroes the whole clear colour. It fills $sp + 16 to $sp + 31, between the
  // sprite colour at $sp and the first saved register at $sp + 32.
  g.sq(kDrawAccess, g.w(kSp) + 16, kZero);
  store_modulation(g, kDrawAccess);
  // $f20 stays 0.0 for the rest of the draw: it is the clear's left and top, and the start value
  // of $f25 and $f26 for the rings.
  g.mtc1(20, kZero);
  g.set(kS3, 0);
  g.set(kS2, kDisplacementStart);
  // Page base 0 is the default, and it is replaced only if the query below returns a nonzero
  // field.
  g.set(kS1, 0);
  g.move(kA0, kS0);
  if (!g.call(kPageQuerySite, G::kPageQuery)) return g.result;
after_page:
  // The page base: 2240 for field 1, 0 for field 0.
  if (g.w(kV0) != 0) g.set(kS1, G::kFeedbackPageBlocks);
  g.move(kA0, kS0);
  if (!g.call(kSetupSite, G::kSetup)) return g.result;
after_setup:
  if (!depth_call(g, kClearDepthSite, 0)) return g.result;
after_clear_depth:
  if (!test_call(g, kClearTestSite, E::kClearTest)) return g.result;
after_clear_test:
  g.move(kA0, kS0);
  g.set(kA1, g.w(kSp) + 16);
  g.mov_s(12, 20);
  g.mov_s(13, 20);
  g.lwc1(14, kClearSite - 8, E::kClearRight);
  g.lwc1(15, kClearSite - 4, E::kClearBottom);
  if (!g.call(kClearSite, G::kRectangle)) return g.result;
after_clear:
  if (!depth_call(g, kMaskDepthSite, E::kMaskDepth)) return g.result;
after_mask_depth:
  if (!test_call(g, kMaskTestSite, E::kMaskTest)) return g.result;
after_mask_test:
  // The focus mask: a square of side 2R at the payload's position quad.
  g.lw(kV0, kMaskSite - 12, g.w(kS4) + E::kRadius);
  // Doubled as an integer and then converted, so R = 100 gives 200.0 for both width and height.
  g.set(kV0, g.w(kV0) + g.w(kV0));
  g.mtc1(12, kV0);
  g.cvt_s_w(12, 12);
  g.mov_s(13, 12);
  g.move(kA0, kS0);
  g.set(kA1, E::kMaskResource);
  // The quad is passed by address, so left, top and the two words the constructor stored with them
  // must keep their layout in the payload.
  g.set(kA2, g.w(kS4) + E::kMaskLeft);
  g.set(kA3, g.w(kSp));
  if (!g.call(kMaskSite, G::kResourceSprite, [&] { g.set(kT0, 0); })) return g.result;
after_mask:
  if (!depth_call(g, kRingDepthSite, E::kRingDepth)) return g.result;
after_ring_depth:
  if (!test_call(g, kRingTestSite, E::kRingTest)) return g.result;
after_ring_test:
  g.lw(kV0, kRingPass.access, g.w(kS4) + E::kRings);
  // The test is signed, so a count of 0 or below skips the ring pass and its start values, but the
  // final test mode is still set.
  if (static_cast<std::int32_t>(g.w(kV0)) <= 0) goto final_test;
  // Start values for the ring pass, loaded once per draw. A resumed pass enters at the label below
  // and goes on with what these registers hold, so nothing here may move past that label.
  g.lwc1(28, kRingPass.access, E::kHeight);
  g.mov_s(30, 28);
  g.lwc1(27, kRingPass.access, E::kWidth);
  g.mov_s(29, 27);
  g.mov_s(25, 20);
  g.mov_s(26, 20);
rings:
  if (!run_feedback_rings(g, kRingPass, resume)) return g.result;
final_test:
  if (!test_call(g, kFinalTestSite, E::kFinalTest)) return g.result;
after_final_test:
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

// Hands over its own entry address, the one the constructor set as the task's cleanup.
std::uint64_t effect_routine_17F658(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

// These addresses must match the ones the constructor's setters store in the task. A routine that
// moves has to change in E, which feeds both.
void register_masked_feedback_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_17F008);
  effects.add_routine(E::kUpdate, effect_routine_17F1A8);
  effects.add_routine(E::kDraw, effect_routine_17F230);
  effects.add_routine(E::kCleanup, effect_routine_17F658);
}

}  // namespace hq7

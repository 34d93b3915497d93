// The expand blur: a rectangle of the picture shrinks to a target and is drawn enlarged over the
// whole screen, with the rectangles of the twenty previous updates as a fading trail; one
// variant holds and widens back, the other ends at the target.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = ExpandBlurEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Construction leaf: frame 64; the task in $s0, n in $s1, the target left, top, right and bottom
// in $s2 to $s5; the current rectangle in $f0 to $f3.
constexpr EffectFrame kConstructionFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
// Guest code addresses: they label memory accesses, call sites, branches and returns for
// GeneratedCode. A call at a site resumes at site + 8, past the MIPS branch delay slot, which is
// what the routines' switches on c.pc test for.
constexpr std::uint32_t kConstructionAccess = 0x182ACC;
constexpr std::uint32_t kConstructionAnimated = 0x182C40;
constexpr std::uint32_t kConstructionTrail = 0x182BF0;
constexpr std::uint32_t kConstructionTrailBranch = 0x182C14;
constexpr std::uint32_t kConstructionBackBranch = 0x182CA8;
constexpr std::uint32_t kConstructionReturn = 0x182C30;
// The steps shared with other constructors: make the task, call four leaf setters in this order,
// then get the payload. A new task thus starts in kShrinkUpdate with phase 0, and the hold
// constructor replaces that update when there is nothing to shrink.
constexpr ConstructorPrologue kConstructionPrologue{
    .task_site = 0x182AFC,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x182B10, L::kSetUpdate, E::kShrinkUpdate},
                 {0x182B20, L::kSetDraw, E::kDraw},
                 {0x182B30, L::kSetCleanup, E::kCleanup},
                 {0x182B3C, L::kSetPhase, 0}}},
    .setter_count = 4,
    .payload_site = 0x182B58,
    .size_base = E::kPayloadSize,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0x22EE48,
    .tag_number = 162,
};
// Last valid indices of a 640 by 224 field, not its size; the target is clamped to them.
constexpr std::int32_t kLastColumn = 639;
constexpr std::int32_t kLastRow = 223;

// The hold-and-return constructor: frame 48; n in $s1, the hold and return updates in $s2 and $s3,
// the task in $s0.
constexpr EffectFrame kHoldConstructorFrame{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
constexpr std::uint32_t kHoldConstructorAccess = 0x182A0C;
constexpr std::uint32_t kHoldConstructionSite = 0x182A3C;
constexpr std::uint32_t kHoldStageSite = 0x182A5C;
constexpr std::uint32_t kHoldConstructorReturn = 0x182A90;

// The end-after-shrink constructor: frame 16.
constexpr std::uint32_t kEndConstructorAccess = 0x182AA4;
constexpr std::uint32_t kEndConstructionSite = 0x182AA8;
constexpr std::uint32_t kEndConstructorReturn = 0x182AC0;

// The trail leaf: no frame.
constexpr std::uint32_t kTrailAccess = 0x182CDC;
// The early return, taken while the countdown is still above 0.
constexpr std::uint32_t kTrailHeld = 0x182D00;
constexpr std::uint32_t kTrailShift = 0x182D0C;
constexpr std::uint32_t kTrailShiftBranch = 0x182D2C;
constexpr std::uint32_t kTrailReturn = 0x182D50;

// The updates: frame 32; the payload in $s0, the task in $s1, the edges reached in $s2; the
// rectangle in $f0 to $f3 (left, top, right, bottom), the steps in $f4 to $f7, the targets in
// $f8 to $f11.
constexpr EffectFrame kUpdateFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
constexpr std::uint32_t kShrinkAccess = 0x182D5C;
constexpr std::uint32_t kShrinkTrailSite = 0x182E20;
constexpr std::uint32_t kShrinkDoneSite = 0x182E44;
constexpr std::uint32_t kShrinkStageJump = 0x182E64;
constexpr std::uint32_t kShrinkHoldBranch = 0x182E70;
constexpr std::uint32_t kShrinkReturn = 0x182E84;
constexpr std::uint32_t kHoldAccess = 0x182E94;
constexpr std::uint32_t kHoldTrailSite = 0x182EA4;
constexpr std::uint32_t kHoldReturnStageSite = 0x182ED0;
constexpr std::uint32_t kHoldReturn = 0x182F68;
constexpr std::uint32_t kReturnAccess = 0x182F74;
constexpr std::uint32_t kReturnTrailSite = 0x182FFC;
constexpr std::uint32_t kReturnDoneSite = 0x183054;
constexpr std::uint32_t kReturnStageJump = 0x183070;
constexpr std::uint32_t kReturnReturn = 0x183080;

// Draw: frame 128; the colour quads at $sp + 0 and $sp + 16 (the trail's), the clear's at
// $sp + 32; the GS context in $s0, the payload in $s1, the trail entry in $s2; the increment in
// $f20, the screen rectangle's right and bottom in $f21 and $f22.
constexpr EffectFrame kDrawFrame{128,
                                 {{kS0, 48},
                                  {kS1, 56},
                                  {kS2, 64},
                                  {kS3, 72},
                                  {kS4, 80},
                                  {kS5, 88},
                                  {kRa, 96},
                                  {20, 104, true},
                                  {21, 108, true},
                                  {22, 112, true}}};
constexpr std::uint32_t kDrawAccess = 0x18308C;
constexpr std::uint32_t kTextureBaseSite = 0x1830F8;
constexpr std::uint32_t kSetupSite = 0x183110;
constexpr std::uint32_t kClearSite = 0x183148;
constexpr std::uint32_t kCurrentSite = 0x18318C;
constexpr std::uint32_t kTrailSite = 0x1831DC;
constexpr std::uint32_t kTrailLoopBranch = 0x183220;
constexpr std::uint32_t kDrawReturn = 0x183238;

// The updates' rectangles: the four edges at offset of the payload in $s0, from or into
// $f(first) onwards.
void load_rect(GeneratedCode& g, At at, std::uint32_t offset, int first) {
  // The edges are four consecutive 4-byte floats in the order left, top, right, bottom. The same
  // layout serves the current rectangle, the target, the steps and the trail entries.
  for (int k = 0; k < 4; ++k)
    g.lwc1(first + k, at, g.w(kS0) + offset + 4 * static_cast<unsigned>(k));
}

void store_rect(GeneratedCode& g, At at, std::uint32_t offset, int first) {
  for (int k = 0; k < 4; ++k)
    g.swc1(at, g.w(kS0) + offset + 4 * static_cast<unsigned>(k), first + k);
}

// Adds the steps to the four edges and stores them (the updates' first step).
void add_steps(GeneratedCode& g, At at) {
  // Leaves the new edges in $f0 to $f3, where the callers go on to compare them with their limits.
  // Steps are added to edges that have already arrived too; the clamp that follows brings them
  // back.
  load_rect(g, at, E::kCurrent, 0);
  load_rect(g, at, E::kSteps, 4);
  g.add_s(0, 0, 4);
  g.add_s(2, 2, 6);
  g.add_s(1, 1, 5);
  g.add_s(3, 3, 7);
  store_rect(g, at, E::kCurrent, 0);
}

// Sets an edge to its limit, counting it as reached.
void reach(GeneratedCode& g, At at, int edge, int limit) {
  // The limit is written to both the register and the payload, so that the trail leaf, which reads
  // memory, sees the clamped edge. The count in $s2 reaches 4 when the whole rectangle has
  // arrived.
  g.mov_s(edge, limit);
  g.swc1(at, g.w(kS0) + E::kCurrent + 4 * static_cast<unsigned>(edge), edge);
  g.set(kS2, g.w(kS2) + 1);
}

// Builds the task for both constructors from n in $a0 and the target's left, top, right and bottom
// in $a1 to $t0, and returns the task in $v0. It fills target, current rectangle, steps and trail;
// hold length, return length and end mode are left to the constructor that called it.
std::uint64_t effect_routine_182AC8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // On re-entry after a call in the prologue, the frame is already open and the arguments are in
  // saved registers. Opening it again would move the stack pointer twice and overwrite the saved
  // values.
  if (kConstructionPrologue.resumes_at(c.pc)) goto prologue;
  kConstructionFrame.open(g, kConstructionAccess);
  // The arguments move to saved registers because the prologue's calls may change the argument
  // registers.
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  g.move(kS3, kA2);
  g.move(kS4, kA3);
  g.move(kS5, kT0);
prologue:
  if (!run_constructor_prologue(g, kConstructionPrologue)) return g.result;
  // The prologue leaves the payload's address in $v0. Storing it in the task is what lets the
  // updates, the draw and the trail leaf find their state.
  g.sw(kConstructionAccess, g.w(kS0) + T::kPayload, kV0);
  g.move(kV1, kV0);
  // The target clamped to the field.
  if (static_cast<std::int32_t>(g.w(kS2)) < 0) g.set(kS2, 0);
  // Left and top are raised to at least 0, right and bottom lowered to at most 639 and 223. A
  // target of -10, 20, 700, 200 becomes 0, 20, 639, 200.
  if (static_cast<std::int32_t>(g.w(kS3)) < 0) g.set(kS3, 0);
  if (static_cast<std::int32_t>(g.w(kS4)) > kLastColumn) g.set(kS4, kLastColumn);
  if (static_cast<std::int32_t>(g.w(kS5)) > kLastRow) g.set(kS5, kLastRow);
  // The four clamped integers become floats in $f8 to $f11 and are used from there for the steps
  // below.
  for (int k = 0; k < 4; ++k) {
    g.mtc1(8 + k, kS2 + k);
    g.cvt_s_w(8 + k, 8 + k);
    g.swc1(kConstructionAccess, g.w(kV1) + E::kTarget + 4 * static_cast<unsigned>(k), 8 + k);
  }
  // With n = 0 the rectangle starts at the target with zero steps, which also avoids dividing by
  // n.
  if (g.w(kS1) == 0) {
    for (int k = 0; k < 4; ++k) {
      g.mov_s(k, 8 + k);
      g.swc1(kConstructionAccess, g.w(kV1) + E::kCurrent + 4 * static_cast<unsigned>(k), k);
      g.sw(kConstructionAccess, g.w(kV1) + E::kSteps + 4 * static_cast<unsigned>(k), kZero);
    }
  } else {
    g.mtc1(12, kS1);
    g.cvt_s_w(12, 12);
    // The starting rectangle has its left and top at 0; its right and bottom are floats read from
    // fixed guest addresses.
    g.mtc1(0, kZero);
    g.mtc1(1, kZero);
    g.lwc1(2, kConstructionAnimated, E::kStartRight);
    g.lwc1(3, kConstructionAnimated, E::kStartBottom);
    for (int k = 0; k < 4; ++k) {
      g.swc1(kConstructionAnimated, g.w(kV1) + E::kCurrent + 4 * static_cast<unsigned>(k), k);
    }
    // Right and bottom move inward, so their steps are zero or negative. For a target with left
    // 160 and right 479 and n = 40, the left step is 160 / 40 = 4 and the right step (479 - 639) /
    // 40 = -4. The unsigned difference is converted as a signed word, so it keeps its sign.
    g.set(kT1, g.w(kS4) - kLastColumn);
    g.set(kT2, g.w(kS5) - kLastRow);
    g.div_s(4, 8, 12);
    g.div_s(5, 9, 12);
    g.mtc1(6, kT1);
    g.cvt_s_w(6, 6);
    g.div_s(6, 6, 12);
    g.mtc1(7, kT2);
    g.cvt_s_w(7, 7);
    g.div_s(7, 7, 12);
    for (int k = 0; k < 4; ++k) {
      g.swc1(kConstructionAnimated, g.w(kV1) + E::kSteps + 4 * static_cast<unsigned>(k), 4 + k);
    }
    // The animated block lies at higher addresses than the trail loop, so joining it is a backward
    // branch and goes through g.loop like the loops' own branches.
    g.loop(kConstructionBackBranch, kConstructionTrail);
  }
  // Fills the whole trail with the starting rectangle, still in $f0 to $f3. The draw reads all
  // entries from the first frame on, long before the updates have replaced them.
  g.set(kT3, 0);
  for (;;) {
    for (int k = 0; k < 4; ++k) {
      g.swc1(kConstructionTrail, g.w(kV1) + E::trail(g.w(kT3)) + 4 * static_cast<unsigned>(k), k);
    }
    g.set(kT3, g.w(kT3) + 1);
    if (g.w(kT3) >= E::kTrailLength) break;
    g.loop(kConstructionTrailBranch, kConstructionTrail);
  }
  g.sw(kConstructionReturn - 16, g.w(kV1) + E::kHoldCounter, kZero);
  // A countdown of 1 makes the trail leaf's first call bring it to 0 and shift at once.
  g.set(kT4, 1);
  g.sw(kConstructionReturn - 12, g.w(kV1) + E::kTrailCountdown, kT4);
  g.move(kV0, kS0);
  kConstructionFrame.close(g, kConstructionReturn - 8);
  return g.ret(kConstructionReturn);
}

// Starts the variant that shrinks, holds and widens back. It takes n, the hold updates and the
// return updates in $a0 to $a2, then the target's four edges in $a3 to $t2.
std::uint64_t effect_routine_182A08(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // Resumes behind whichever call was interrupted; the values needed there are in $s0 to $s3.
  switch (c.pc) {
    case kHoldConstructionSite + 8:
      goto after_construction;
    case kHoldStageSite + 8:
      goto after_hold_stage;
    default:
      break;
  }
  kHoldConstructorFrame.open(g, kHoldConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  g.move(kS3, kA2);
  // Moves the target down by two places to where the construction leaf expects it, with n already
  // in $a0. The order matters: each register is read before a later move overwrites it, and $a1
  // and $a2 were saved just above.
  g.move(kA1, kA3);
  g.move(kA2, kT0);
  g.move(kA3, kT1);
  g.move(kT0, kT2);
  if (!g.call(kHoldConstructionSite, E::kConstruction)) return g.result;
after_construction:
  g.move(kS0, kV0);
  // With n = 0 the rectangle is already at the target, so the shrink stage is skipped and the task
  // goes straight to holding.
  if (g.w(kS1) == 0) {
    g.move(kA0, kS0);
    if (!g.call(kHoldStageSite, L::kSetUpdate, [&] { g.set(kA1, E::kHoldUpdate); })) {
      return g.result;
    }
  }
after_hold_stage:
  g.lw(kV1, kHoldConstructorAccess, g.w(kS0) + T::kPayload);
  g.sw(kHoldConstructorAccess, g.w(kV1) + E::kHoldUpdates, kS2);
  // End mode 0 tells the shrink update to go on to the hold stage.
  g.sw(kHoldConstructorAccess, g.w(kV1) + E::kEndMode, kZero);
  // The hold update divides by this count to get the return steps, so 0 is raised to 1: the
  // picture then widens back in a single update.
  if (g.w(kS3) == 0) g.set(kS3, 1);
  g.sw(kHoldConstructorAccess, g.w(kV1) + E::kReturnUpdates, kS3);
  g.move(kV0, kS0);
  kHoldConstructorFrame.close(g, kHoldConstructorAccess);
  return g.ret(kHoldConstructorReturn);
}

// Starts the variant that ends at the target. The arguments are passed to the construction leaf
// untouched. With n = 0 the shrink update stays in place: zero steps leave the edges equal to the
// target, all four count as reached, and the effect finishes on its first update.
std::uint64_t effect_routine_182AA0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kEndConstructionSite + 8:
      goto after_construction;
    default:
      break;
  }
  g.frame(-16);
  g.sd(kEndConstructorAccess, g.w(kSp), kRa);
  if (!g.call(kEndConstructionSite, E::kConstruction)) return g.result;
after_construction:
  // The task stays in $v0 throughout and is also this constructor's result.
  g.lw(kV1, kEndConstructionSite + 8, g.w(kV0) + T::kPayload);
  g.set(kT0, 1);
  g.sw(kEndConstructionSite + 12, g.w(kV1) + E::kEndMode, kT0);
  g.ld(kRa, kEndConstructionSite + 16, g.w(kSp));
  g.frame(16);
  return g.ret(kEndConstructorReturn);
}

// Records the current rectangle in the trail. The updates call it after moving and clamping the
// edges, so the newest entry matches what was reached in that update.
std::uint64_t effect_routine_182CD8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.lw(kV1, kTrailAccess, g.w(kA0) + T::kPayload);
  g.lw(kV0, kTrailAccess + 4, g.w(kV1) + E::kTrailCountdown);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(kTrailAccess + 8, g.w(kV1) + E::kTrailCountdown, kV0);
  // The countdown is set to 1 at construction and again below, so with these values each call
  // falls through and shifts. A larger value would hold the trail for some calls.
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) return g.ret(kTrailHeld);
  g.set(kV0, 1);
  g.sw(kTrailHeld + 8, g.w(kV1) + E::kTrailCountdown, kV0);
  // Moves the entries down by one, entry 1 to 0 first and entry 19 to 18 last. Going upwards reads
  // each source before it is overwritten; the reverse order would spread the last entry over the
  // whole trail.
  g.set(kT0, 0);
  for (;;) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      g.lwc1(0, kTrailShift, g.w(kV1) + E::trail(g.w(kT0) + 1) + 4 * k);
      g.swc1(kTrailShift + 4, g.w(kV1) + E::trail(g.w(kT0)) + 4 * k, 0);
    }
    g.set(kT0, g.w(kT0) + 1);
    // Stops one short of the length, since the body reads entry $t0 + 1.
    if (g.w(kT0) >= E::kTrailLength - 1) break;
    g.loop(kTrailShiftBranch, kTrailShift);
  }
  // The current rectangle takes the last place, so entry 0 is the oldest and entry 19 the newest.
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.lwc1(0, kTrailReturn - 16, g.w(kV1) + E::kCurrent + 4 * k);
    g.swc1(kTrailReturn - 12, g.w(kV1) + E::trail(E::kTrailLength - 1) + 4 * k, 0);
  }
  return g.ret(kTrailReturn);
}

// Moves the edges toward the target, records the trail, and changes stage once the four edges have
// arrived.
std::uint64_t effect_routine_182D58(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kShrinkTrailSite + 8:
      goto after_trail;
    case kShrinkDoneSite + 8:
      goto stage_jump;
    default:
      break;
  }
  kUpdateFrame.open(g, kShrinkAccess);
  g.lw(kS0, kShrinkAccess, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  g.set(kS2, 0);
  add_steps(g, kShrinkAccess);
  load_rect(g, kShrinkAccess, E::kTarget, 8);
  // Left and top grow, so they have arrived when the target is less than or equal to them; right
  // and bottom fall and are compared the other way round. A left edge of 158 with step 4 and
  // target 160 becomes 162 and is set back to 160. This first edge sets the count to 1 directly,
  // the others add to it.
  if (g.c_le(8, 0)) {
    g.mov_s(0, 8);
    g.swc1(kShrinkAccess, g.w(kS0) + E::kCurrent, 0);
    g.set(kS2, 1);
  }
  if (g.c_le(2, 10)) reach(g, kShrinkAccess, 2, 10);
  if (g.c_le(9, 1)) reach(g, kShrinkAccess, 1, 9);
  if (g.c_le(3, 11)) reach(g, kShrinkAccess, 3, 11);
  g.move(kA0, kS1);
  // The trail is updated before the stage test, so the final rectangle is recorded too.
  if (!g.call(kShrinkTrailSite, E::kTrail)) return g.result;
after_trail:
  // The count starts from 0 in every update, so 4 means that all edges are at the target in this
  // same update. An edge that arrived early is clamped and counted again each time.
  if (g.w(kS2) != 4) {
    kUpdateFrame.close(g, kShrinkReturn - 4);
    return g.ret(kShrinkReturn);
  }
  g.lw(kV0, kShrinkAccess, g.w(kS0) + E::kEndMode);
  if (g.w(kV0) == 0) {
    g.set(kA1, E::kHoldUpdate);
    g.loop(kShrinkHoldBranch, kShrinkStageJump - 4);
  } else {
    g.move(kA0, kS1);
    if (!g.call(kShrinkDoneSite, L::kSetDone, [&] { g.set(kA1, 1); })) return g.result;
  // Reached directly after the done flag is set, or by resuming behind that call. An update
  // address of 0 leaves the task without a further stage.
  stage_jump:
    g.set(kA1, 0);
  }
  // The task has to be copied to $a0 before the frame closes, because closing restores the
  // caller's $s1.
  g.move(kA0, kS1);
  kUpdateFrame.close(g, kShrinkStageJump - 4);
  // The frame is already closed, so the setter returns straight to this routine's caller.
  return g.tail_jump(kShrinkStageJump, L::kSetUpdate);
}

// Leaves the rectangle where it is but keeps feeding the trail, so the older entries gradually
// close up on the held rectangle.
std::uint64_t effect_routine_182E90(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kHoldTrailSite + 8:
      goto after_trail;
    case kHoldReturnStageSite + 8:
      goto after_return_stage;
    default:
      break;
  }
  kUpdateFrame.open(g, kHoldAccess);
  g.lw(kS0, kHoldAccess, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  if (!g.call(kHoldTrailSite, E::kTrail)) return g.result;
after_trail:
  g.lw(kV0, kHoldAccess, g.w(kS0) + E::kHoldCounter);
  g.set(kV0, g.w(kV0) + 1);
  g.sw(kHoldAccess, g.w(kS0) + E::kHoldCounter, kV0);
  g.lw(kV1, kHoldAccess, g.w(kS0) + E::kHoldUpdates);
  // Holds while the counter is at most the hold length: with 3, calls one to three stay and the
  // fourth starts the return. With 0 the first call already does.
  if (static_cast<std::int32_t>(g.w(kV1)) >= static_cast<std::int32_t>(g.w(kV0))) goto epilogue;
  g.move(kA0, kS1);
  if (!g.call(kHoldReturnStageSite, L::kSetUpdate, [&] { g.set(kA1, E::kReturnUpdate); })) {
    return g.result;
  }
after_return_stage:
  // Computes the return steps once, as (limit - target) / updates. With a target left of 160 and
  // 40 updates the left step is (0 - 160) / 40 = -4. This relies on the rectangle standing at the
  // target, as the shrink stage or a construction with n = 0 leaves it.
  g.lw(kV0, kHoldAccess, g.w(kS0) + E::kReturnUpdates);
  g.mtc1(12, kV0);
  g.cvt_s_w(12, 12);
  load_rect(g, kHoldAccess, E::kTarget, 8);
  g.mtc1(13, kZero);
  g.lwc1(14, kHoldAccess, E::kReturnRight);
  g.lwc1(15, kHoldAccess, E::kReturnBottom);
  g.sub_s(4, 13, 8);
  g.div_s(4, 4, 12);
  g.sub_s(5, 13, 9);
  g.div_s(5, 5, 12);
  g.sub_s(6, 14, 10);
  g.div_s(6, 6, 12);
  g.sub_s(7, 15, 11);
  g.div_s(7, 7, 12);
  // Only the steps change here; the first widening move is made by the return update.
  store_rect(g, kHoldAccess, E::kSteps, 4);
epilogue:
  kUpdateFrame.close(g, kHoldReturn - 4);
  return g.ret(kHoldReturn);
}

// Mirrors the shrink update with the limits at the outside: left and top fall to 0, right and
// bottom grow to two floats read from fixed guest addresses.
std::uint64_t effect_routine_182F70(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kReturnTrailSite + 8:
      goto after_trail;
    case kReturnDoneSite + 8:
      goto after_done;
    default:
      break;
  }
  kUpdateFrame.open(g, kReturnAccess);
  g.lw(kS0, kReturnAccess, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  g.set(kS2, 0);
  add_steps(g, kReturnAccess);
  g.mtc1(8, kZero);
  g.lwc1(10, kReturnAccess, E::kLimitRight);
  g.lwc1(11, kReturnAccess, E::kLimitBottom);
  // The comparisons are reversed from the shrink update's, because the edges now move outward.
  if (g.c_le(0, 8)) {
    g.mov_s(0, 8);
    g.swc1(kReturnAccess, g.w(kS0) + E::kCurrent, 0);
    g.set(kS2, 1);
  }
  if (g.c_le(10, 2)) reach(g, kReturnAccess, 2, 10);
  if (g.c_le(1, 8)) reach(g, kReturnAccess, 1, 8);
  if (g.c_le(11, 3)) reach(g, kReturnAccess, 3, 11);
  g.move(kA0, kS1);
  if (!g.call(kReturnTrailSite, E::kTrail)) return g.result;
after_trail:
  if (g.w(kS2) != 4) {
    kUpdateFrame.close(g, kReturnReturn - 4);
    return g.ret(kReturnReturn);
  }
  g.move(kA0, kS1);
  // There is no end mode to test here: a completed return sets the done flag and then clears the
  // update.
  if (!g.call(kReturnDoneSite, L::kSetDone, [&] { g.set(kA1, 1); })) return g.result;
after_done:
  g.move(kA0, kS1);
  g.set(kA1, 0);
  kUpdateFrame.close(g, kReturnStageJump - 4);
  return g.tail_jump(kReturnStageJump, L::kSetUpdate);
}

// Draws a black clear, the current rectangle, then the trail over it. Loop state sits in $s0 to
// $s2, $f20 to $f22 and the stack frame, so the routine can resume behind any of its five calls.
std::uint64_t effect_routine_183088(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kTextureBaseSite + 8:
      goto after_texture_base;
    case kSetupSite + 8:
      goto after_setup;
    case kClearSite + 8:
      goto after_clear;
    case kCurrentSite + 8:
      goto after_current;
    case kTrailSite + 8:
      goto after_trail_sprite;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  g.move(kS0, kA1);
  g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
  g.set(kV1, 128);
  // Seven words of 128 and then the trail's starting alpha form two quads: 128 in all four words
  // for the current rectangle, and 128, 128, 128, alpha for the trail.
  for (std::uint32_t word = 0; word < 7; ++word) g.sw(kDrawAccess, g.w(kSp) + 4 * word, kV1);
  g.set(kV1, E::kTrailAlpha);
  g.sw(kDrawAccess, g.w(kSp) + 28, kV1);
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  if (!g.call(kTextureBaseSite, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  g.move(kA0, kS0);
  if (!g.call(kSetupSite, G::kSetup)) return g.result;
after_setup:
  g.lwc1(20, kDrawAccess, E::kAlphaIncrement);
  black_clear_arguments(g, kDrawAccess, 32, kS0);
  g.lwc1(14, kDrawAccess, E::kClearWidth);
  g.lwc1(15, kDrawAccess, E::kClearHeight);
  if (!g.call(kClearSite, G::kRectangle)) return g.result;
after_clear:
  g.lwc1(21, kDrawAccess, E::kSpriteRight);
  g.lwc1(22, kDrawAccess, E::kSpriteBottom);
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  g.set(kA2, g.w(kSp));
  g.set(kA3, 0);
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
  g.mov_s(14, 21);
  g.mov_s(15, 22);
  // $f12 to $f15 hold the screen rectangle and $f16 to $f19 the part of the picture to show. A
  // smaller current rectangle is therefore enlarged more.
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.lwc1(16 + static_cast<int>(k), kDrawAccess, g.w(kS1) + E::kCurrent + 4 * k);
  }
  if (!g.call(kCurrentSite, G::kTexturedSprite)) return g.result;
after_current:
  // Entry 0 is the oldest, so the trail is drawn from oldest to newest and newer rectangles lie on
  // top.
  g.set(kS2, 0);
trail_sprite:
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  // The second quad, whose last word is the alpha changed after each sprite.
  g.set(kA2, g.w(kSp) + 16);
  g.set(kA3, 0);
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
  g.mov_s(14, 21);
  g.mov_s(15, 22);
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.lwc1(16 + static_cast<int>(k), kDrawAccess, g.w(kS1) + E::trail(g.w(kS2)) + 4 * k);
  }
  if (!g.call(kTrailSite, G::kTexturedSprite)) return g.result;
after_trail_sprite:
  // The next entry's alpha: the increment added, truncated, capped.
  g.lw(kV1, kDrawAccess, g.w(kSp) + 28);
  g.mtc1(0, kV1);
  g.cvt_s_w(0, 0);
  g.add_s(0, 0, 20);
  // The truncated value is what gets stored, so fractions do not add up: from 20 with an increment
  // of 2.5 the alphas would be 22, 24, 26, not 22, 25, 27.
  g.cvt_w_s(0, 0);
  g.mfc1(kV1, 0);
  if (static_cast<std::int32_t>(g.w(kV1)) > E::kTrailAlphaCap) g.set(kV1, E::kTrailAlphaCap);
  g.sw(kDrawAccess, g.w(kSp) + 28, kV1);
  g.set(kS2, g.w(kS2) + 1);
  if (g.w(kS2) < E::kTrailLength) {
    g.loop(kTrailLoopBranch, kTrailSite - 16);
    goto trail_sprite;
  }
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_183240(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

// Keys are the guest addresses that the prologue and the stage changes store in the task.
void register_expand_blur_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kHoldConstructor, effect_routine_182A08);
  effects.add_routine(E::kEndConstructor, effect_routine_182AA0);
  effects.add_routine(E::kConstruction, effect_routine_182AC8);
  effects.add_routine(E::kTrail, effect_routine_182CD8);
  // The three update stages are also listed in the kExpandBlurUpdate runner row. A further stage
  // has to be added in both places, or the runner would fall back to the row's last routine.
  effects.add_routine(E::kShrinkUpdate, effect_routine_182D58);
  effects.add_routine(E::kHoldUpdate, effect_routine_182E90);
  effects.add_routine(E::kReturnUpdate, effect_routine_182F70);
  effects.add_routine(E::kDraw, effect_routine_183088);
  effects.add_routine(E::kCleanup, effect_routine_183240);
}

}  // namespace hq7

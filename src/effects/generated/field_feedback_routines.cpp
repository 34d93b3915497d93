// The field feedback: rings of translucent copies of the field shifted outward, fading from the
// outermost ring inward until none is left.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = FieldFeedbackEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 32; p0 in $s1, the ring count in $s0, the task in $s2.
constexpr EffectFrame kConstructorFrame{32, {{kS1, 8}, {kS0, 0}, {kRa, 24}, {kS2, 16}}};
constexpr std::uint32_t kConstructorAccess = 0x17E574;
constexpr std::uint32_t kCountBranch = 0x17E600;
constexpr std::uint32_t kNoFadingBranch = 0x17E690;
constexpr std::uint32_t kRingFill = 0x17E640;
constexpr std::uint32_t kRingFillBranch = 0x17E668;
constexpr std::uint32_t kConstructorReturn = 0x17E688;
// The payload ends in one 4-byte opacity per ring, so 3 rings ask for E::kOpacities + 12 bytes.
// The count is read from $s0, which must be loaded before the prologue runs.
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x17E58C,
    .task_mode = 0,
    .task_register = kS2,
    .setters = {{{0x17E5A0, L::kSetUpdate, E::kUpdate},
                 {0x17E5B0, L::kSetDraw, E::kDraw},
                 {0x17E5C0, L::kSetCleanup, E::kCleanup},
                 {0x17E5CC, L::kSetPhase, 0}}},
    .setter_count = 4,
    .payload_site = 0x17E5EC,
    .size_base = E::kOpacities,
    .per_item = 4,
    .count_register = kS0,
    .tag_address = 0x22ED00,
    .tag_number = 93,
};

// Update: frame 16; the ring's fade stored in the delay slot of the branch on its sign.
constexpr std::uint32_t kUpdatePayloadLoad = 0x17E69C;
constexpr std::uint32_t kUpdateAccess = 0x17E6A0;
constexpr std::uint32_t kUpdateRing = 0x17E6B0;
constexpr std::uint32_t kUpdateSignBranch = 0x17E6CC;
constexpr std::uint32_t kUpdateNextRing = 0x17E6F8;
constexpr std::uint32_t kUpdateEmptied = 0x17E720;
constexpr std::uint32_t kUpdateDoneSite = 0x17E710;
constexpr std::uint32_t kUpdateReturn = 0x17E718;

// Draw: frame 112; the GS context in $s0, the texture base in $s1, the displacement in $s2, the
// ring in $s3, the payload in $s4; the copies' height in $f28 and $f30, their width in $f27 and
// $f29, 0.0 in $f25 and $f26.
constexpr EffectFrame kDrawFrame{112,
                                 {{kS0, 16},
                                  {kS1, 24},
                                  {kS2, 32},
                                  {kS3, 40},
                                  {kRa, 56},
                                  {kS4, 48},
                                  {30, 104, true},
                                  {29, 100, true},
                                  {28, 96, true},
                                  {27, 92, true},
                                  {26, 88, true},
                                  {25, 84, true},
                                  {24, 80, true},
                                  {23, 76, true},
                                  {22, 72, true},
                                  {21, 68, true},
                                  {20, 64, true}}};
constexpr std::uint32_t kDrawAccess = 0x17E72C;
constexpr std::uint32_t kPageQuerySite = 0x17E798;
constexpr std::uint32_t kSetupSite = 0x17E7A8;
// There are four even sites but three odd ones, because the fourth copy of an odd ring joins the
// even path and is drawn from even_sites[3].
constexpr FeedbackRingPass kRingPass{
    .access = kDrawAccess,
    .count = E::kLiveRings,
    .levels = E::kOpacities,
    .sprite_setup_site = 0x17E7E0,
    .even_sites = {0x17E844, 0x17E890, 0x17E8CC, 0x17E910},
    .odd_sites = {0x17E9D0, 0x17EA10, 0x17EA58},
    .ring_loop_branch = 0x17E930,
    .ring_top = 0x17E7E0,
    .odd_back_branch = 0x17EA60,
};
constexpr std::uint32_t kDrawReturn = 0x17E980;
// The displacement grows by 2 after each odd ring: rings 0 and 1 are drawn at 2, rings 2 and 3 at
// 4, rings 4 and 5 at 6.
constexpr std::uint32_t kDisplacementStart = 2;

// Builds the task with all rings live at full opacity, and sets the fade step so that the rings,
// fading one after another, together take about p0 updates. The payload is sized by the ring
// count, so $s0 has to survive every call in the prologue.
std::uint64_t effect_routine_17E570(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS0, kA1);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.sw(kConstructorAccess, g.w(kS2) + T::kPayload, kV0);
  // $a1 keeps p0 as it was passed, so the comparison with E::kNoFading is not affected by the
  // replacement of 0 by 1.
  g.move(kA1, kS1);
  if (g.w(kS1) == 0) g.set(kS1, 1);
  g.sw(slot(kCountBranch), g.w(kV0) + E::kLiveRings, kS0);
  if (static_cast<std::int32_t>(g.w(kA1)) == E::kNoFading) {
    // With a step of 0 the update subtracts nothing, so the rings stay at full opacity and the
    // task is not set done by fading.
    g.sw(slot(kNoFadingBranch), g.w(kV0) + E::kFadeStep, kZero);
    g.loop(kNoFadingBranch, kRingFill);
  } else {
    g.lwc1(0, kConstructorAccess, E::kFullOpacity);
    g.mtc1(1, kS1);
    g.cvt_s_w(1, 1);
    g.mtc1(2, kS0);
    g.cvt_s_w(2, 2);
    g.div_s(1, 1, 2);
    // The divisor is the number of updates per ring. For p0 60 and 3 rings it is 60 / 3 = 20, so
    // each update takes a twentieth of the full opacity from the ring that is fading.
    g.div_s(0, 0, 1);
    g.swc1(kConstructorAccess, g.w(kV0) + E::kFadeStep, 0);
  }
  // Loaded here for both paths, as the fading path has left the step in $f0.
  g.lwc1(0, kRingFill, E::kFullOpacity);
  g.set(kV1, g.w(kV0) + E::kOpacities);
  g.set(kA2, 0);
  for (;;) {
    g.swc1(kRingFill + 4, g.w(kV1), 0);
    g.set(kA2, g.w(kA2) + 1);
    g.set(kV1, g.w(kV1) + 4);
    if (static_cast<std::int32_t>(g.w(kA2)) >= static_cast<std::int32_t>(g.w(kS0))) break;
    // The branch goes back past the load of $f0, which holds its value for the whole loop.
    g.loop(kRingFillBranch, kRingFill + 4);
  }
  g.move(kV0, kS2);
  kConstructorFrame.close(g, kConstructorAccess);
  return g.ret(kConstructorReturn);
}

// Fades only the last live ring, at index count - 1, and drops it from the count when it reaches
// 0. A ring that falls below 0 hands over to the next one inward in the same update; one that
// lands on 0 exactly leaves the next ring for the following update. When no ring is left the task
// is set done.
std::uint64_t effect_routine_17E698(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.frame(-16);
  g.lw(kV1, kUpdatePayloadLoad, g.w(kA0) + T::kPayload);
  g.sd(kUpdateAccess, g.w(kSp), kRa);
  g.lw(kV0, kUpdateAccess + 4, g.w(kV1) + E::kLiveRings);
  g.mtc1(2, kZero);
  // A count that is already 0 skips the loop and sets the task done.
  while (g.w(kV0) != 0) {
    g.set(kT0, g.w(kV0) - 1);
    g.set(kT1, g.w(kV1) + E::kOpacities + 4 * g.w(kT0));
    g.lwc1(0, kUpdateRing, g.w(kT1));
    g.lwc1(1, kUpdateRing + 4, g.w(kV1) + E::kFadeStep);
    g.sub_s(0, 0, 1);
    const bool positive = g.c_lt(2, 0);
    // The delay slot stores the new opacity in all three cases, so a negative value is in the
    // payload until the store of 0 further down replaces it.
    g.swc1(slot(kUpdateSignBranch), g.w(kT1), 0);
    if (positive) {
      g.ld(kRa, kUpdateReturn - 4, g.w(kSp));
      g.frame(16);
      return g.ret(kUpdateReturn);
    }
    // An exact 0 needs no clamping, only the smaller count. With opacity 10 and step 10 the update
    // ends here, unless this was the last ring.
    if (g.c_eq(0, 2)) {
      g.sw(slot(kUpdateEmptied), g.w(kV1) + E::kLiveRings, kT0);
      if (g.w(kT0) == 0) {
        g.loop(kUpdateEmptied, kUpdateDoneSite - 8);
        break;
      }
      g.loop(kUpdateEmptied, kUpdateReturn - 4);
      g.ld(kRa, kUpdateReturn - 4, g.w(kSp));
      g.frame(16);
      return g.ret(kUpdateReturn);
    }
    g.sw(kUpdateNextRing - 12, g.w(kT1), kZero);
    g.sw(kUpdateNextRing - 8, g.w(kV1) + E::kLiveRings, kT0);
    if (g.w(kT0) == 0) break;
    g.move(kV0, kT0);
    // The next ring loses a full step in this same update. With step 10, a ring at 4 is clamped to
    // 0 and the one inside it goes from 128 to 118.
    g.loop(kUpdateNextRing, kUpdateRing);
  }
  g.ld(kRa, kUpdateDoneSite - 8, g.w(kSp));
  g.set(kA1, 1);
  g.frame(16);
  // The frame is already closed and $a0 is still the task, so the setter returns straight to this
  // routine's caller.
  return g.tail_jump(kUpdateDoneSite, L::kSetDone);
}

// Prepares the registers that the ring pass expects, then lets it draw every live ring from index
// 0 outward. Those registers are saved by the frame and keep their values across calls, which is
// what allows a stopped run to continue in the middle of a ring.
std::uint64_t effect_routine_17E728(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // Taken before any call can change c.pc. The ring pass compares it with its own sites; the page
  // query and setup addresses match none of them, so after those the pass starts at the first
  // ring.
  const std::uint32_t resume = c.pc;
  switch (resume) {
    case kPageQuerySite + 8:
      goto after_page;
    case kSetupSite + 8:
      goto after_setup;
    default:
      if (kRingPass.resumes_at(resume)) goto rings;
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  g.move(kS0, kA1);
  g.set(kS1, 0);
  g.set(kS2, kDisplacementStart);
  g.set(kS3, 0);
  g.lw(kS4, kDrawAccess, g.w(kA0) + T::kPayload);
  g.set(kV1, 128);
  g.sw(kDrawAccess, g.w(kSp), kV1);
  g.sw(kDrawAccess, g.w(kSp) + 4, kV1);
  g.sw(kDrawAccess, g.w(kSp) + 12, kV1);
  g.move(kA0, kS0);
  // The third colour word is stored in the delay slot; the fourth, set to 128 above, is
  // overwritten with each ring's opacity by the ring pass.
  if (!g.call(kPageQuerySite, G::kPageQuery,
              [&] { g.sw(slot(kPageQuerySite), g.w(kSp) + 8, kV1); })) {
    return g.result;
  }
after_page:
  g.move(kA0, kS0);
  // $v0 is the page query's answer only until the setup call, so the texture base is picked in its
  // delay slot.
  if (!g.call(kSetupSite, G::kSetup, [&] {
        if (g.w(kV0) != 0) g.set(kS1, G::kFeedbackPageBlocks);
      })) {
    return g.result;
  }
after_setup:
  g.lw(kV0, kDrawAccess, g.w(kS4) + E::kLiveRings);
  // The ring pass draws a ring before it tests the count, so a count of 0 or less must not reach
  // it.
  if (static_cast<std::int32_t>(g.w(kV0)) <= 0) goto epilogue;
  g.lwc1(28, kDrawAccess, E::kHeight);
  g.mov_s(30, 28);
  g.lwc1(27, kDrawAccess, E::kWidth);
  g.mov_s(29, 27);
  g.mtc1(25, kZero);
  g.mtc1(26, kZero);
rings:
  if (!run_feedback_rings(g, kRingPass, resume)) return g.result;
epilogue:
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_17EA98(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

void register_field_feedback_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_17E570);
  effects.add_routine(E::kUpdate, effect_routine_17E698);
  effects.add_routine(E::kDraw, effect_routine_17E728);
  effects.add_routine(E::kCleanup, effect_routine_17EA98);
}

}  // namespace hq7

// The expandband: a band of the picture that opens from its centre line as a level falls to 0.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = ExpandbandEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 32 ($s0 the task, $s1 the number of updates).
constexpr EffectFrame kConstructorFrame{32, {{kS1, 8}, {kRa, 16}, {kS0, 0}}};
constexpr std::uint32_t kConstructorAccess = 0x184694;
constexpr std::uint32_t kConstructorReturn = 0x184758;
// The payload has a fixed size here: with per_item 0 and $zero as the count register, the
// allocation asks for exactly E::kPayloadSize bytes.
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x1846AC,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x1846C0, L::kSetUpdate, E::kUpdate},
                 {0x1846D0, L::kSetDraw, E::kDraw},
                 {0x1846E0, L::kSetCleanup, E::kCleanup}}},
    .setter_count = 3,
    .payload_site = 0x1846FC,
    .size_base = E::kPayloadSize,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0x22EEB0,
    .tag_number = 93,
};

// Update: frame 16; the branch on the new level whose delay slot stores it.
constexpr std::uint32_t kUpdateAccess = 0x184768;
// Used through slot(), as the level's store sits in the delay slot and so runs whether or not the
// branch is taken.
constexpr std::uint32_t kUpdateLevelBranch = 0x184784;
constexpr std::uint32_t kUpdateReturn = 0x1847A0;

// Draw: frame 80.
constexpr EffectFrame kDrawFrame{80, {{kS0, 32}, {kS2, 48}, {kRa, 56}, {20, 64, true}, {kS1, 40}}};
constexpr std::uint32_t kDrawAccess = 0x1847AC;
constexpr std::uint32_t kPageQuerySite = 0x1847F4;
constexpr std::uint32_t kSetupSite = 0x184804;
constexpr std::uint32_t kLevelBranch = 0x184820;
constexpr std::uint32_t kStripSite = 0x184838;
constexpr std::uint32_t kSpriteSetupSite = 0x184840;
constexpr std::uint32_t kSpriteSite = 0x184890;
constexpr std::uint32_t kDrawReturn = 0x1848AC;

// Builds the task and its payload, and derives the fall per update as E::kTotalFall divided by the
// count from $a0. A count of 4 lowers the level by a quarter of E::kTotalFall in each update.
std::uint64_t effect_routine_184690(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // A run that stopped inside the prologue comes back with its frame open and $s1 loaded; opening
  // the frame again would move the stack pointer down twice.
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS1, kA0);
  // A count of 0 is taken as 1, which keeps a zero divisor out of the division below; the whole
  // fall then happens in one update.
  if (g.w(kS1) == 0) g.set(kS1, 1);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.mtc1(0, kS1);
  g.cvt_s_w(0, 0);
  g.lwc1(1, kConstructorAccess, E::kTotalFall);
  g.sw(kConstructorAccess, g.w(kS0) + T::kPayload, kV0);
  g.sw(kConstructorAccess, g.w(kV0) + E::kSteps, kS1);
  g.div_s(1, 1, 0);
  g.lwc1(0, kConstructorAccess, E::kStartLevel);
  g.swc1(kConstructorAccess, g.w(kV0) + E::kStep, 1);
  g.swc1(kConstructorAccess, g.w(kV0) + E::kLevel, 0);
  // $v0 is the payload address up to this point, so the task can replace it as the return value
  // only after the last payload store.
  g.move(kV0, kS0);
  kConstructorFrame.close(g, kConstructorAccess);
  return g.ret(kConstructorReturn);
}

// Lowers the level by one step and ends the task once the result is below 0. The comparison is
// strict: from level 1 with step 0.5 the updates give 0.5, then 0, and only the third one,
// reaching -0.5, stores 0 and sets the task done. The draw can therefore meet an exact 0 while the
// task still runs.
std::uint64_t effect_routine_184760(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.frame(-16);
  g.mtc1(2, kZero);
  g.sd(kUpdateAccess, g.w(kSp), kRa);
  g.lw(kV1, kUpdateAccess, g.w(kA0) + T::kPayload);
  g.lwc1(0, kUpdateAccess, g.w(kV1) + E::kLevel);
  g.lwc1(1, kUpdateAccess, g.w(kV1) + E::kStep);
  g.sub_s(0, 0, 1);
  const bool below = g.c_lt(0, 2);
  g.swc1(slot(kUpdateLevelBranch), g.w(kV1) + E::kLevel, 0);
  if (below) {
    // Replaces the negative level that the delay slot has just stored, so no level under 0 stays
    // in the payload.
    g.sw(kUpdateAccess, g.w(kV1) + E::kLevel, kZero);
    g.ld(kRa, kUpdateAccess, g.w(kSp));
    g.frame(16);
    g.set(kA1, 1);
    // $a0 still holds the task from entry, so only the value in $a1 had to be set.
    return g.inline_setter(L::kSetDone);
  }
  g.ld(kRa, kUpdateAccess, g.w(kSp));
  g.frame(16);
  return g.ret(kUpdateReturn);
}

std::uint64_t effect_routine_1847A8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // Every case is a call site + 8, the return address past the call and its delay slot. The frame
  // and the saved registers already hold the earlier work, so nothing before the label may run
  // again.
  switch (c.pc) {
    case kPageQuerySite + 8:
      goto after_page;
    case kSetupSite + 8:
      goto after_setup;
    case kStripSite + 8:
      goto sprite_setup;
    case kSpriteSetupSite + 8:
      goto after_sprite_setup;
    case kSpriteSite + 8:
      goto after_sprite;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  // The strip's colour (0, 0, 0, 128) and the sprite's modulation (128, 128, 128, 128).
  g.sq(kDrawAccess, g.w(kSp) + 16, kZero);
  g.set(kV1, 128);
  g.sw(kDrawAccess, g.w(kSp) + 28, kV1);
  for (std::uint32_t word = 0; word < 4; ++word) g.sw(kDrawAccess, g.w(kSp) + 4 * word, kV1);
  g.move(kS0, kA1);
  g.set(kS2, 0);
  g.mtc1(20, kZero);
  g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
  g.move(kA0, kS0);
  if (!g.call(kPageQuerySite, G::kPageQuery)) return g.result;
after_page:
  g.move(kA0, kS0);
  // The base is chosen in the delay slot, while $v0 still holds the page query's result.
  if (!g.call(kSetupSite, G::kSetup, [&] {
        if (g.w(kV0) != 0) g.set(kS2, E::kPageOneBase);
      })) {
    return g.result;
  }
after_setup:
  g.lwc1(0, kDrawAccess, g.w(kS1) + E::kLevel);
  // $f20 keeps 0.0 across the calls. The strip is drawn only at a level of exactly 0; any other
  // level goes straight to the sprite.
  if (g.c_eq(0, 20)) {
    g.lwc1(14, slot(kLevelBranch), E::kWidth);
    g.move(kA0, kS0);
    g.set(kA1, g.w(kSp) + 16);
    g.mov_s(12, 20);
    g.mov_s(13, 20);
    g.mov_s(15, 20);
    if (!g.call(kStripSite, G::kStrip)) return g.result;
  } else {
    g.lwc1(14, slot(kLevelBranch), E::kWidth);
  }
sprite_setup:
  g.move(kA0, kS0);
  if (!g.call(kSpriteSetupSite, G::kSpriteSetup)) return g.result;
after_sprite_setup:
  // The level is read again from the payload, since $f0 is not kept across the calls in between.
  g.lwc1(13, kDrawAccess, g.w(kS1) + E::kLevel);
  g.lwc1(19, kDrawAccess, E::kCentre);
  g.sub_s(15, 19, 13);
  g.lwc1(14, kDrawAccess, E::kWidth);
  g.move(kA0, kS0);
  g.move(kA1, kS2);
  g.set(kA2, g.w(kSp));
  g.set(kA3, 0);
  g.mov_s(12, 20);
  g.mov_s(16, 20);
  g.mov_s(17, 13);
  g.mov_s(18, 14);
  // The delay slot completes the lower edge as centre - level + centre. With centre 112 and level
  // 12, $f15 goes from 100 to 212, so the band spans 12 to 212, 100 on either side of the centre.
  // $f19 is also an argument and must stay unchanged.
  if (!g.call(kSpriteSite, G::kTexturedSprite, [&] { g.add_s(15, 15, 19); })) return g.result;
after_sprite:
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_1848B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

// The addresses bound here are the same E constants that the constructor's setters store in the
// task, so the two tables must agree.
void register_expandband_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_184690);
  effects.add_routine(E::kUpdate, effect_routine_184760);
  effects.add_routine(E::kDraw, effect_routine_1847A8);
  effects.add_routine(E::kCleanup, effect_routine_1848B8);
}

}  // namespace hq7

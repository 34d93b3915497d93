// The ripple: the picture cut into horizontal bands, each drawn shifted sideways along a sine
// wave that moves on every r-th update while its strength eases towards a target.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = RippleEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: an entry of 16 bytes that swaps its first two arguments and branches to the body,
// whose frame of 48 bytes replaces it; in the body the task in $s0, n in $s1, r in $s2, the
// amplitude in $s3.
constexpr std::uint32_t kEntryAccess = 0x1819D4;
constexpr std::uint32_t kBody = 0x181A24;
constexpr EffectFrame kBodyFrame{48,
                                 {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
constexpr std::uint32_t kBodyAccess = kBody + 4;
constexpr std::uint32_t kStripLoop = 0x181B2C;
constexpr std::uint32_t kStripBranch = 0x181B48;
constexpr std::uint32_t kConstructorReturn = 0x181B68;
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x181A4C,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x181A60, L::kSetUpdate, E::kUpdate},
                 {0x181A70, L::kSetDraw, E::kDraw},
                 {0x181A80, L::kSetCleanup, E::kCleanup},
                 {0x181A8C, L::kSetPhase, 0},
                 {0x181A98, L::kSetDone, 1}}},
    .setter_count = 5,
    .payload_site = 0x181AB8,
    .size_base = E::kStrips,
    .per_item = E::kStripSize,
    .count_register = kS1,
    .tag_address = 0x22EDE0,
    .tag_number = 145,
};

// Update: frame 48; the payload in $s0, the strip in $s1, the strip count in $s2; the phase in
// $f20, strip 0's phase as read in $f21, the amplitude in $f22, the step in $f23.
constexpr EffectFrame kUpdateFrame{48,
                                   {{kS0, 0},
                                    {kS1, 8},
                                    {kS2, 16},
                                    {kRa, 24},
                                    {20, 32, true},
                                    {21, 36, true},
                                    {22, 40, true},
                                    {23, 44, true}}};
constexpr std::uint32_t kUpdateAccess = 0x181BCC;
constexpr std::uint32_t kSineSite = 0x181D50;
constexpr std::uint32_t kStripEnd = 0x181D78;
constexpr std::uint32_t kUpdateReturn = 0x181D90;

// Draw: frame 80; the sprite's colour at $sp, the clear's at $sp + 16; the GS context in $s0,
// the payload in $s1, the strip in $s2, the strip count in $s3; the band width in $f20, the
// inset in $f21.
constexpr EffectFrame kDrawFrame{
    80, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kRa, 64}, {20, 72, true}, {21, 76, true}}};
constexpr std::uint32_t kDrawAccess = 0x181D9C;
constexpr std::uint32_t kTextureBaseSite = 0x181DE8;
constexpr std::uint32_t kSetupSite = 0x181DF0;
constexpr std::uint32_t kClearSite = 0x181E20;
constexpr std::uint32_t kBandSite = 0x181F58;
constexpr std::uint32_t kBandBranch = 0x181F60;
constexpr std::uint32_t kBandLoop = 0x181E30;
constexpr std::uint32_t kDrawReturn = 0x181F70;

std::uint64_t effect_routine_1819D0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  g.frame(-16);
  g.sd(kEntryAccess, g.w(kSp), kRa);
  g.ld(kRa, kEntryAccess + 4, g.w(kSp));
  g.move(kT9, kA0);
  g.move(kA0, kA1);
  g.move(kA1, kT9);
  g.set(kA3, 0);
  g.frame(16);
  // The body at 0x181A24: n in $a0, r in $a1.
  kBodyFrame.open(g, kBodyAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  g.move(kS3, kA2);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.move(kV1, kV0);
  g.sw(kBodyAccess, g.w(kV1) + E::kCountdown, kS2);
  g.sw(kBodyAccess, g.w(kS0) + T::kPayload, kV1);
  g.sw(kBodyAccess, g.w(kV1) + E::kOrientation, kZero);
  g.mtc1(0, kS3);
  g.cvt_s_w(0, 0);
  g.swc1(kBodyAccess, g.w(kV1) + E::kTargetAmplitude, 0);
  g.sw(kBodyAccess, g.w(kV1) + E::kStripCount, kS1);
  g.sw(kBodyAccess, g.w(kV1) + E::kReload, kS2);
  g.sw(kBodyAccess, g.w(kV1) + E::kAmplitude, kZero);
  g.sw(kBodyAccess, g.w(kV1) + E::kPhase, kZero);
  g.mtc1(1, kS1);
  g.cvt_s_w(1, 1);
  g.lwc1(2, kBodyAccess, E::kHeightSpread);
  g.div_s(2, 2, 1);
  g.swc1(kBodyAccess, g.w(kV1) + E::kBandHeight, 2);
  g.lwc1(3, kBodyAccess, E::kWidthSpread);
  g.div_s(3, 3, 1);
  g.swc1(kBodyAccess, g.w(kV1) + E::kWidthShare, 3);
  // The strips' tops as a running sum of the band height.
  g.lwc1(4, kBodyAccess, g.w(kV1) + E::kAmplitude);
  g.set(kT0, 0);
  while (static_cast<std::int32_t>(g.w(kT0)) < static_cast<std::int32_t>(g.w(kS1))) {
    g.set(kT1, g.w(kV1) + E::strip(g.w(kT0)));
    g.swc1(kStripLoop, g.w(kT1) + E::kTop, 4);
    g.sw(kStripLoop + 4, g.w(kT1) + E::kDisplacement, kZero);
    g.add_s(4, 4, 2);
    g.set(kT0, g.w(kT0) + 1);
    g.loop(kStripBranch, kStripLoop);
  }
  g.move(kV0, kS0);
  kBodyFrame.close(g, kBodyAccess);
  return g.ret(kConstructorReturn);
}

std::uint64_t effect_routine_181BC8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kSineSite + 8:
      goto after_sine;
    default:
      break;
  }
  kUpdateFrame.open(g, kUpdateAccess);
  g.lw(kS0, kUpdateAccess, g.w(kA0) + T::kPayload);
  g.lwc1(20, kUpdateAccess, g.w(kS0) + E::kPhase);
  g.mov_s(21, 20);
  g.lw(kV0, kUpdateAccess, g.w(kS0) + E::kCountdown);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(kUpdateAccess, g.w(kS0) + E::kCountdown, kV0);
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) goto epilogue;
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kReload);
  g.sw(kUpdateAccess, g.w(kS0) + E::kCountdown, kV1);
  g.lwc1(23, kUpdateAccess, E::kPhaseStep);
  g.lwc1(22, kUpdateAccess, g.w(kS0) + E::kAmplitude);
  g.lw(kS2, kUpdateAccess, g.w(kS0) + E::kStripCount);
  g.set(kS1, 0);
  while (static_cast<std::int32_t>(g.w(kS1)) < static_cast<std::int32_t>(g.w(kS2))) {
    g.mov_s(12, 20);
    if (!g.call(kSineSite, EffectServiceRoutine::kSine)) return g.result;
  after_sine:
    g.lwc1(1, kSineSite + 8, E::kPhaseLimit);
    g.lwc1(2, kSineSite + 12, E::kPhaseWrap);
    g.add_s(20, 20, 23);
    g.mul_s(0, 22, 0);
    g.swc1(kStripEnd, g.w(kS0) + E::strip(g.w(kS1)) + E::kDisplacement, 0);
    if (g.c_lt(1, 20)) g.sub_s(20, 20, 2);
    g.set(kS1, g.w(kS1) + 1);
    g.loop(kStripEnd + 8, kSineSite - 4);
  }
  // Strip 0's phase advanced by one step, wrapped past the limit; the amplitude eased.
  g.lwc1(4, kUpdateAccess, E::kPhaseLimit);
  g.lwc1(5, kUpdateAccess, E::kPhaseWrap);
  g.add_s(0, 21, 23);
  g.swc1(kUpdateAccess, g.w(kS0) + E::kPhase, 0);
  if (g.c_lt(4, 0)) {
    g.sub_s(0, 0, 5);
    g.swc1(kUpdateAccess, g.w(kS0) + E::kPhase, 0);
  }
  g.lwc1(1, kUpdateAccess, g.w(kS0) + E::kTargetAmplitude);
  g.lwc1(2, kUpdateAccess, g.w(kS0) + E::kAmplitude);
  g.lwc1(3, kUpdateAccess, E::kEasing);
  g.sub_s(1, 1, 2);
  g.mul_s(1, 3, 1);
  g.add_s(2, 2, 1);
  g.swc1(kUpdateAccess, g.w(kS0) + E::kAmplitude, 2);
epilogue:
  kUpdateFrame.close(g, kUpdateReturn - 4);
  return g.ret(kUpdateReturn);
}

std::uint64_t effect_routine_181D98(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kTextureBaseSite + 8:
      goto after_texture_base;
    case kSetupSite + 8:
      goto after_setup;
    case kClearSite + 8:
      goto after_clear;
    case kBandSite + 8:
      goto after_band;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  g.set(kV1, 128);
  for (std::uint32_t word = 0; word < 4; ++word) g.sw(kDrawAccess, g.w(kSp) + 4 * word, kV1);
  g.move(kS0, kA1);
  g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
  g.lwc1(20, kDrawAccess, E::kClearWidth);
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  if (!g.call(kTextureBaseSite, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  g.move(kA0, kS0);
  if (!g.call(kSetupSite, G::kSetup)) return g.result;
after_setup:
  black_clear_arguments(g, kDrawAccess, 16, kS0);
  g.mov_s(14, 20);
  g.lwc1(15, kDrawAccess, E::kClearHeight);
  if (!g.call(kClearSite, G::kRectangle)) return g.result;
after_clear:
  g.lwc1(21, kDrawAccess, E::kInset);
  g.lw(kS3, kDrawAccess, g.w(kS1) + E::kStripCount);
  g.set(kS2, 0);
  while (static_cast<std::int32_t>(g.w(kS2)) < static_cast<std::int32_t>(g.w(kS3))) {
    g.set(kT0, g.w(kS1) + E::strip(g.w(kS2)));
    g.lwc1(12, kBandLoop, g.w(kT0) + E::kDisplacement);
    g.lwc1(13, kBandLoop, g.w(kT0) + E::kTop);
    g.lwc1(1, kBandLoop, g.w(kS1) + E::kBandHeight);
    g.add_s(14, 12, 20);
    g.sub_s(14, 14, 21);
    g.add_s(15, 13, 1);
    g.sub_s(15, 15, 21);
    g.mtc1(16, kZero);
    g.mov_s(17, 13);
    g.lwc1(18, kBandLoop, E::kTextureRight);
    g.mov_s(19, 15);
    g.move(kA0, kS0);
    g.set(kA1, G::kCurrentBase);
    g.set(kA2, g.w(kSp));
    g.set(kA3, 0);
    if (!g.call(kBandSite, G::kTexturedSprite)) return g.result;
  after_band:
    g.set(kS2, g.w(kS2) + 1);
    g.loop(kBandBranch, kBandLoop);
  }
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_181F78(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

void register_ripple_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_1819D0);
  effects.add_routine(E::kUpdate, effect_routine_181BC8);
  effects.add_routine(E::kDraw, effect_routine_181D98);
  effects.add_routine(E::kCleanup, effect_routine_181F78);
}

}  // namespace hq7

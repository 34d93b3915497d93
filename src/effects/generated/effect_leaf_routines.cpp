// The small routines the effects' routines call: the six task setters, the random float and the
// random range, and the background blend (which presentation also runs on its own).

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"

namespace hq7 {

namespace {

using L = EffectLeafRoutine;

// The random float: frame 16, the random word's call, the conversion of the word as unsigned
// (the halved word doubled on the join after the return), the scale.
constexpr std::uint32_t kRandomWordSite = 0x17A8B8;
constexpr std::uint32_t kRandomFloatAccess = 0x17A8B4;
constexpr std::uint32_t kRandomFloatJoin = 0x17A8D8;
constexpr std::uint32_t kRandomFloatReturn = 0x17A8E4;
constexpr std::uint32_t kRandomFloatDoubling = 0x17A8FC;

// The random range: frame 16 keeping $f20, $f21 and $ra; the random float's call.
constexpr std::uint32_t kRandomRangeAccess = 0x17A9CC;
constexpr std::uint32_t kRandomFloatSite = 0x17A9DC;
constexpr std::uint32_t kRandomRangeReturn = 0x17AA20;

// The background blend: the division's guard and its BREAK, the return.
constexpr std::uint32_t kBlendGuard = 0x135864;
constexpr std::uint32_t kBlendBreak = 0x13586C;
constexpr std::uint32_t kBlendCounterLoad = 0x135870;
constexpr std::uint32_t kBlendFlagLoad = 0x135874;
constexpr std::uint32_t kBlendTableLoad = 0x135894;
constexpr std::uint32_t kBlendReturn = 0x13589C;
constexpr std::uint32_t kBlendDivisor = 10;
constexpr std::int32_t kBlendLastIndex = 10;

// A setter: JR $ra with the store of $a1 at $a0 + its offset in the delay slot.
std::uint64_t task_setter(CallerToken token, GuestContext& c, EffectSandbox& s,
                          std::uint32_t setter) {
  GeneratedCode g(token, c, s);
  return g.inline_setter(setter);
}

std::uint64_t effect_routine_179C40(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetUpdate);
}

std::uint64_t effect_routine_179C48(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetDraw);
}

std::uint64_t effect_routine_179C50(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetChange);
}

std::uint64_t effect_routine_179C58(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetCleanup);
}

std::uint64_t effect_routine_179C60(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetPhase);
}

std::uint64_t effect_routine_179C68(CallerToken token, GuestContext& c, EffectSandbox& s) {
  return task_setter(token, c, s, L::kSetDone);
}

std::uint64_t effect_routine_17A8B0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kRandomWordSite + 8:
      goto after_word;
    default:
      break;
  }
  g.frame(-16);
  g.sd(kRandomFloatAccess, g.w(kSp), kRa);
  if (!g.call(kRandomWordSite, EffectServiceRoutine::kRandomWord)) return g.result;
after_word:
  if ((g.w(kV0) & 0x80000000u) == 0) {
    g.mtc1(0, kV0);
    g.cvt_s_w(0, 0);
  } else {
    g.set(kV1, (g.w(kV0) >> 1) | (g.w(kV0) & 1));
    g.mtc1(0, kV1);
    g.cvt_s_w(0, 0);
    g.add_s(0, 0, 0);  // in the delay slot of the branch back to the join
    g.loop(kRandomFloatDoubling, kRandomFloatJoin);
  }
  g.lwc1(1, kRandomFloatJoin, RandomFloatData::kScale);
  g.ld(kRa, kRandomFloatJoin + 4, g.w(kSp));
  g.mul_s(0, 1, 0);
  g.frame(16);
  return g.ret(kRandomFloatReturn);
}

std::uint64_t effect_routine_17A9C8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kRandomFloatSite + 8:
      goto after_random;
    default:
      break;
  }
  g.frame(-16);
  g.swc1(kRandomRangeAccess, g.w(kSp) + 12, 21);
  g.swc1(kRandomRangeAccess + 4, g.w(kSp) + 8, 20);
  g.mov_s(21, 13);
  g.sd(kRandomRangeAccess + 12, g.w(kSp), kRa);
  if (!g.call(kRandomFloatSite, L::kRandomFloat, [&] { g.mov_s(20, 12); })) return g.result;
after_random:
  g.sub_s(1, 21, 20);
  g.mul_s(0, 0, 1);
  g.add_s(0, 0, 20);
  if (g.c_lt(0, 20)) {
    g.mov_s(0, 20);
  } else if (g.c_lt(21, 0)) {
    g.mov_s(0, 21);
  }
  g.mov_s(2, 0);
  g.ld(kRa, kRandomRangeReturn - 12, g.w(kSp));
  g.lwc1(21, kRandomRangeReturn - 8, g.w(kSp) + 12);
  g.lwc1(20, kRandomRangeReturn - 4, g.w(kSp) + 8);
  g.frame(16);
  return g.ret(kRandomRangeReturn);
}

std::uint64_t effect_routine_135858(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.set(kT5, kBlendDivisor);
  g.set(kT6, 0x206250);
  g.set(kV0, BackgroundBlendData::kHeldLevel);
  if (g.w(kT5) == 0) g.brk(kBlendBreak, kBlendGuard);
  g.lw(kT7, kBlendCounterLoad, BackgroundBlendData::kCounter);
  g.lw(kT4, kBlendFlagLoad, BackgroundBlendData::kHoldFlag);
  g.div(kT7, kT5);
  g.mflo(kT7);
  if (static_cast<std::int32_t>(g.w(kT7)) > kBlendLastIndex) g.set(kT7, kBlendLastIndex);
  g.set(kT6, g.w(kT7) << 2);
  if (g.w(kT4) == 0) g.lw(kV0, kBlendTableLoad, BackgroundBlendData::kTable + g.w(kT6));
  return g.ret(kBlendReturn);
}

}  // namespace

void register_effect_leaf_routines(GeneratedEffects& effects) {
  effects.add_routine(L::kSetUpdate, effect_routine_179C40);
  effects.add_routine(L::kSetDraw, effect_routine_179C48);
  effects.add_routine(L::kSetChange, effect_routine_179C50);
  effects.add_routine(L::kSetCleanup, effect_routine_179C58);
  effects.add_routine(L::kSetPhase, effect_routine_179C60);
  effects.add_routine(L::kSetDone, effect_routine_179C68);
  effects.add_routine(L::kRandomFloat, effect_routine_17A8B0);
  effects.add_routine(L::kRandomRange, effect_routine_17A9C8);
  effects.add_routine(L::kBackgroundBlend, effect_routine_135858);
}

}  // namespace hq7

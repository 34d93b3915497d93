// The grade filter: a vertical gradient from colour A at the top of the field to colour B at the
// bottom, each colour moving linearly to its target over a number of updates.

#include <array>

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = GradeFilterEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// The six components in the routines' order: A red, green, blue, then B's.
constexpr std::array<std::uint32_t, 6> kTargets = {E::kTargetA, E::kTargetA + 4, E::kTargetA + 8,
                                                   E::kTargetB, E::kTargetB + 4, E::kTargetB + 8};
constexpr std::uint32_t kToCurrent = E::kCurrentA - E::kTargetA;
constexpr std::uint32_t kToStep = E::kStepA - E::kTargetA;

// Constructor: frame 80; p0 in $s7, p1 to p6 in $s0 to $s5, the task in $s6. The converted
// targets in $f1 to $f6, the start value in $f0, the count converted in $f7.
constexpr EffectFrame kConstructorFrame{80,
                                        {{kS7, 56},
                                         {kS0, 0},
                                         {kS1, 8},
                                         {kS2, 16},
                                         {kS3, 24},
                                         {kS4, 32},
                                         {kS5, 40},
                                         {kRa, 64},
                                         {kS6, 48}}};
constexpr std::uint32_t kConstructorAccess = 0x1812AC;
constexpr std::uint32_t kCountBranch = 0x1813A0;
constexpr std::uint32_t kConstructorJoin = 0x1813EC;
constexpr std::uint32_t kConstructorStepsBranch = 0x181470;
constexpr std::uint32_t kConstructorReturn = 0x181418;
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x1812EC,
    .task_mode = 0,
    .task_register = kS6,
    .setters = {{{0x181300, L::kSetUpdate, E::kUpdate},
                 {0x181310, L::kSetDraw, E::kDraw},
                 {0x181320, L::kSetCleanup, E::kCleanup},
                 {0x181330, L::kSetChange, E::kChange},
                 {0x18133C, L::kSetPhase, 0}}},
    .setter_count = 5,
    .payload_site = 0x181358,
    .size_base = E::kPayloadSize,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0x22EDC0,
    .tag_number = 97,
};

// Update: frame 16; the A-blue sum's store in the delay slot at 0x181504; the clamps of a step
// of 0 or less, placed after the main path, each return to it by a backward branch.
constexpr std::uint32_t kUpdateAccess = 0x1814C4;
constexpr std::uint32_t kUpdateBlueSumBranch = 0x181500;
constexpr std::uint32_t kUpdateClampOut = 0x181614;
constexpr std::uint32_t kUpdateClampReturn = 0x181510;
constexpr std::uint32_t kUpdateDoneSite = 0x181600;
constexpr std::uint32_t kUpdateReturn = 0x18160C;

// Change: frame 16; the p5 load in the delay slot of the branch on $a1.
constexpr std::uint32_t kChangeAccess = 0x18185C;
constexpr std::uint32_t kChangeKeyBranch = 0x181878;
constexpr std::uint32_t kChangeStepsBranch = 0x1818F8;
constexpr std::uint32_t kChangeJoin = 0x181904;
constexpr std::uint32_t kChangeDoneSite = 0x181910;

// Draw: frame 128; the texture register built in $s0, the payload in $s1, the GS context in $s2.
constexpr EffectFrame kDrawFrame{128, {{kS0, 96}, {kRa, 120}, {kS2, 112}, {kS1, 104}}};
constexpr std::uint32_t kDrawAccess = 0x181664;
constexpr std::uint32_t kTextureBaseSite = 0x181748;
constexpr std::uint32_t kSetupSite = 0x181750;
constexpr std::uint32_t kQuadSite = 0x181838;
constexpr std::uint32_t kDrawReturn = 0x181850;

// The fields of the texture register the draw inserts into $s0 (bit offset, width, value): the
// current frame's base 8000, buffer width 10, 32-bit pixels, a 2^10 by 2^8 texture, colour with
// alpha, modulation.
struct Tex0Field {
  unsigned shift;
  unsigned width;
  std::uint64_t value;
};
constexpr std::array<Tex0Field, 7> kTex0Fields = {
    {{0, 14, 8000}, {14, 6, 10}, {20, 6, 0}, {26, 4, 10}, {30, 4, 8}, {34, 1, 1}, {35, 2, 0}}};

// Stores the six targets held in $f1 to $f6 at `to` past each component's target.
void store_components(GeneratedCode& g, std::uint32_t payload, std::uint32_t to, At at) {
  for (std::size_t i = 0; i < kTargets.size(); ++i) {
    g.swc1(at, payload + kTargets[i] + to, static_cast<int>(1 + i));
  }
}

std::uint64_t effect_routine_1812A8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS7, kA0);
  for (int i = 0; i < 6; ++i) g.move(kS0 + i, kA1 + i);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  for (int i = 0; i < 6; ++i) {
    g.mtc1(1 + i, kS0 + i);
    g.cvt_s_w(1 + i, 1 + i);
  }
  g.sw(kConstructorAccess, g.w(kS6) + T::kPayload, kV0);
  g.lwc1(0, kConstructorAccess, E::kStartValue);
  for (std::size_t i = 0; i < 5; ++i) {
    g.swc1(kConstructorAccess, g.w(kV0) + kTargets[i], static_cast<int>(1 + i));
  }
  g.swc1(slot(kCountBranch), g.w(kV0) + kTargets[5], 6);
  if (g.w(kS7) == 0) {
    store_components(g, g.w(kV0), kToCurrent, kConstructorAccess);
    store_components(g, g.w(kV0), kToStep, kConstructorAccess);
  } else {
    g.mtc1(7, kS7);
    g.cvt_s_w(7, 7);
    for (std::size_t i = 0; i < kTargets.size(); ++i) {
      g.swc1(kConstructorAccess, g.w(kV0) + kTargets[i] + kToCurrent, 0);
    }
    // The steps, (target - start) / count, the last (B green) in the branch's delay slot.
    constexpr std::array<std::size_t, 6> kOrder = {0, 1, 2, 3, 5, 4};
    for (std::size_t k = 0; k < kOrder.size(); ++k) {
      const std::size_t i = kOrder[k];
      g.sub_s(8, static_cast<int>(1 + i), 0);
      g.div_s(8, 8, 7);
      const At at = k + 1 < kOrder.size() ? At(kConstructorAccess) : slot(kConstructorStepsBranch);
      g.swc1(at, g.w(kV0) + kTargets[i] + kToStep, 8);
    }
    g.loop(kConstructorStepsBranch, kConstructorJoin);
  }
  g.sw(kConstructorJoin, g.w(kV0) + E::kCount, kS7);
  g.move(kV0, kS6);
  kConstructorFrame.close(g, kConstructorJoin);
  return g.ret(kConstructorReturn);
}

std::uint64_t effect_routine_1814C0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.frame(-16);
  g.sd(kUpdateAccess, g.w(kSp), kRa);
  g.lw(kV1, kUpdateAccess, g.w(kA0) + T::kPayload);
  g.mtc1(7, kZero);
  for (std::size_t colour = 0; colour < 2; ++colour) {
    // The three sums first, then the three clamps.
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t target = g.w(kV1) + kTargets[3 * colour + k];
      g.lwc1(0, kUpdateAccess, target + kToCurrent);
      g.lwc1(1, kUpdateAccess, target + kToStep);
      g.add_s(0, 0, 1);
      const bool a_blue = colour == 0 && k == 2;
      g.swc1(a_blue ? slot(kUpdateBlueSumBranch) : At(kUpdateAccess), target + kToCurrent, 0);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t target = g.w(kV1) + kTargets[3 * colour + k];
      g.lwc1(0, kUpdateAccess, target + kToCurrent);
      g.lwc1(1, kUpdateAccess, target + kToStep);
      g.lwc1(2, kUpdateAccess, target);
      if (g.c_lt(7, 1)) {
        if (g.c_lt(2, 0)) g.swc1(slot(kUpdateAccess), target + kToCurrent, 2);
      } else {
        if (g.c_lt(0, 2)) g.swc1(slot(kUpdateClampOut), target + kToCurrent, 2);
        g.loop(kUpdateClampOut + 8, kUpdateClampReturn);
      }
    }
  }
  g.lw(kV0, kUpdateAccess, g.w(kV1) + E::kCount);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(kUpdateAccess, g.w(kV1) + E::kCount, kV0);
  g.ld(kRa, kUpdateAccess, g.w(kSp));
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) {
    g.frame(16);
    return g.ret(kUpdateReturn);
  }
  g.sw(kUpdateAccess, g.w(kV1) + E::kCount, kZero);
  g.set(kA1, 1);
  g.frame(16);
  return g.tail_jump(kUpdateDoneSite, L::kSetDone);
}

std::uint64_t effect_routine_181858(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  g.frame(-16);
  g.lw(kT6, kChangeAccess, g.w(kA3) + 24);
  g.sd(kChangeAccess, g.w(kSp), kRa);
  g.lw(kV1, kChangeAccess, g.w(kA0) + T::kPayload);
  for (int i = 0; i < 5; ++i) g.lw(kT0 + i, kChangeAccess, g.w(kA3) + 4 * static_cast<unsigned>(i));
  g.lw(kT5, slot(kChangeKeyBranch), g.w(kA3) + 20);
  if (g.w(kA1) == E::kChangeKey) {
    // p1 to p6 are in $t1 to $t6.
    for (int i = 0; i < 6; ++i) {
      g.mtc1(1 + i, kT1 + i);
      g.cvt_s_w(1 + i, 1 + i);
      g.swc1(kChangeAccess, g.w(kV1) + kTargets[static_cast<std::size_t>(i)], 1 + i);
    }
    if (g.w(kT0) == 0) {
      store_components(g, g.w(kV1), kToCurrent, kChangeAccess);
      store_components(g, g.w(kV1), kToStep, kChangeAccess);
    } else {
      g.mtc1(7, kT0);
      g.cvt_s_w(7, 7);
      constexpr std::array<std::size_t, 6> kOrder = {0, 5, 1, 2, 3, 4};
      for (std::size_t k = 0; k < kOrder.size(); ++k) {
        const std::size_t i = kOrder[k];
        const std::uint32_t target = g.w(kV1) + kTargets[i];
        g.lwc1(0, kChangeAccess, target + kToCurrent);
        g.sub_s(8, static_cast<int>(1 + i), 0);
        g.div_s(8, 8, 7);
        const At at = k + 1 < kOrder.size() ? At(kChangeAccess) : slot(kChangeStepsBranch);
        g.swc1(at, target + kToStep, 8);
      }
      g.loop(kChangeStepsBranch, kChangeJoin);
    }
  }
  g.sw(kChangeJoin, g.w(kV1) + E::kCount, kT0);
  g.ld(kRa, kChangeJoin + 4, g.w(kSp));
  g.set(kA1, 0);
  g.frame(16);
  return g.tail_jump(kChangeDoneSite, L::kSetDone);
}

std::uint64_t effect_routine_181660(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kTextureBaseSite + 8:
      goto after_texture_base;
    case kSetupSite + 8:
      goto after_setup;
    case kQuadSite + 8:
      goto after_quad;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  for (const Tex0Field& field : kTex0Fields) {
    const std::uint64_t mask = ((std::uint64_t{1} << field.width) - 1) << field.shift;
    c.r(kS0) = (c.r(kS0) & ~mask) | (field.value << field.shift);
  }
  g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
  g.move(kS2, kA1);
  g.move(kA0, kS2);
  g.set(kA1, G::kCurrentBase);
  if (!g.call(kTextureBaseSite, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  g.move(kA0, kS2);
  if (!g.call(kSetupSite, G::kSetup)) return g.result;
after_setup:
  // Colour A at $sp + 64 and colour B at $sp + 80, each (red, green, blue, 128).
  for (std::size_t colour = 0; colour < 2; ++colour) {
    const std::uint32_t record = g.w(kSp) + 64 + 16 * static_cast<std::uint32_t>(colour);
    for (std::size_t k = 0; k < 3; ++k) {
      g.lwc1(0, kDrawAccess, g.w(kS1) + kTargets[3 * colour + k] + kToCurrent);
      g.cvt_w_s(0, 0);
      g.swc1(kDrawAccess, record + 4 * static_cast<std::uint32_t>(k), 0);
    }
    g.set(kV1, 128);
    g.sw(kDrawAccess, record + 12, kV1);
  }
  // The texture coordinates as words 8 bytes apart: (0, 0), (W, 0), (W, H), (0, H).
  g.lwc1(14, kDrawAccess, E::kWidth);
  g.lwc1(17, kDrawAccess, E::kHeight);
  g.mtc1(12, kZero);
  g.sw(kDrawAccess, g.w(kSp), kZero);
  g.sw(kDrawAccess, g.w(kSp) + 8, kZero);
  g.swc1(kDrawAccess, g.w(kSp) + 16, 14);
  g.sw(kDrawAccess, g.w(kSp) + 24, kZero);
  g.swc1(kDrawAccess, g.w(kSp) + 32, 14);
  g.swc1(kDrawAccess, g.w(kSp) + 40, 17);
  g.sw(kDrawAccess, g.w(kSp) + 48, kZero);
  g.move(kA0, kS2);
  g.move(kA1, kS0);
  g.set(kA2, g.w(kSp) + 64);
  g.move(kA3, kA2);
  g.set(kT0, g.w(kSp) + 80);
  g.move(kT1, kT0);
  g.set(kT2, 0);
  // The vertices (0, 0), (W, 0), (W, H), (0, H).
  g.mov_s(13, 12);
  g.mov_s(15, 12);
  g.mov_s(16, 14);
  g.mov_s(18, 12);
  g.mov_s(19, 17);
  if (!g.call(kQuadSite, G::kQuad, [&] { g.swc1(slot(kQuadSite), g.w(kSp) + 56, 17); })) {
    return g.result;
  }
after_quad:
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_1819B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

void register_grade_filter_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_1812A8);
  effects.add_routine(E::kUpdate, effect_routine_1814C0);
  effects.add_routine(E::kChange, effect_routine_181858);
  effects.add_routine(E::kDraw, effect_routine_181660);
  effects.add_routine(E::kCleanup, effect_routine_1819B8);
}

}  // namespace hq7

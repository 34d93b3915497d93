// Screen wipe family 5: the screen covered by a grid of tiles, each filled from a small patch of
// the picture sampled at one point of the tile. During the first half the tiles grow over the
// captured picture; the first-phase update then installs the second, during which they shrink
// over the current frame.

#include <cstdint>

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

using E = TileWipeEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

constexpr const WipeFamily& kFamily = kWipeFamilies[4];
constexpr std::uint32_t kHalving = 2;

std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Constructor: frame 32; the task in $s0, the duration in $s1, the payload in $s2.
constexpr EffectFrame kConstructorFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
constexpr std::uint32_t kConstructorAccess = 0x18FF94;
constexpr std::uint32_t kConstructorReturn = 0x1900A8;
constexpr TransitionOpening kOpening{
    .frame = kConstructorFrame,
    .access = kConstructorAccess,
    .prologue = transition_prologue(kFamily, 0x18FFB0, {0x18FFC4, 0x18FFD4, 0x18FFE4}, 0, 0x190000),
    .kept = 0,
    .payload = kS2,
    .late_phase_site = 0x190014,
};

std::uint64_t effect_routine_18FF90(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kConstructorAccess;
  if (!open_transition_constructor(g, kOpening)) return g.result;
  // Half the duration, truncated toward zero; the sizes' changes spread over it.
  g.set(kT0, kHalving);
  g.div(kS1, kT0);
  g.mflo(kT1);
  g.sw(at, g.w(kS2) + E::kUpdatesLeft, kS1);
  g.sw(at, g.w(kS2) + E::kHalf, kT1);
  g.lwc1(0, at, E::kStartWidth);
  g.swc1(at, g.w(kS2) + E::kWidth, 0);
  g.lwc1(0, at, E::kStartHeight);
  g.swc1(at, g.w(kS2) + E::kHeight, 0);
  g.mtc1(1, kT1);
  g.cvt_s_w(1, 1);
  g.lwc1(2, at, E::kHeightChange);
  g.div_s(2, 2, 1);
  g.swc1(at, g.w(kS2) + E::kHeightStep, 2);
  g.lwc1(3, at, E::kWidthChange);
  g.div_s(3, 3, 1);
  g.swc1(at, g.w(kS2) + E::kWidthStep, 3);
  return close_transition_constructor(g, kOpening, kConstructorReturn);
}

// The updates: the task in $s0, the payload in $s1 (first phase, frame 32) or $v1 (second,
// frame 16).
constexpr EffectFrame kFirstFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
constexpr ScreenTaskSites kFirstSites{0x1900C4, 0x1900E0, 0x1900E8, 0, 0};
constexpr std::uint32_t kFirstAccess = 0x1900B4;
constexpr std::uint32_t kFirstReturn = 0x190188;
constexpr std::uint32_t kSecondPhaseSite = 0x190174;
constexpr EffectFrame kSecondFrame{16, {{kRa, 0}}};
constexpr ScreenTaskSites kSecondSites{0, 0, 0, 0x190200, 0x19020C};
constexpr std::uint32_t kSecondAccess = 0x190194;
constexpr std::uint32_t kSecondReturn = 0x190218;

// The size at `size` moved by the change at `change` (grown or shrunk) and held at the bound:
// a growing size above it, a shrinking one below it (the stored value compared).
void resize(GeneratedCode& g, At at, int payload, std::uint32_t size, std::uint32_t change,
            bool grow, std::uint32_t bound) {
  const std::uint32_t p = g.w(payload);
  g.lwc1(0, at, p + size);
  g.lwc1(1, at, p + change);
  if (grow) {
    g.add_s(0, 0, 1);
  } else {
    g.sub_s(0, 0, 1);
  }
  g.swc1(at, p + size, 0);
  g.lwc1(2, at, bound);
  g.lwc1(0, at, p + size);
  if (grow ? g.c_lt(2, 0) : g.c_lt(0, 2)) g.swc1(at, p + size, 2);
}

std::uint64_t effect_routine_1900B0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kFirstAccess;
  const At restore = kFirstReturn - 4;
  if (start_transition_update(g, kFirstSites, kFirstFrame, at, restore, true) !=
      UpdateStart::kAdvance) {
    return g.result;
  }
  resize(g, at, kS1, E::kWidth, E::kWidthStep, true, E::kMaxWidth);
  resize(g, at, kS1, E::kHeight, E::kHeightStep, true, E::kMaxHeight);
  g.lw(kV0, at, g.w(kS1) + E::kUpdatesLeft);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(at, g.w(kS1) + E::kUpdatesLeft, kV0);
  g.lw(kV1, at, g.w(kS1) + E::kHalf);
  if (signed_word(g.w(kV1)) < signed_word(g.w(kV0))) {
    kFirstFrame.close(g, restore);
    return g.ret(kFirstReturn);
  }
  // Half time: from the next frame on the second phase runs.
  g.move(kA0, kS0);
  g.set(kA1, E::kSecondPhaseUpdate);
  kFirstFrame.close(g, kSecondPhaseSite - 4);
  return g.tail_jump(kSecondPhaseSite, L::kSetUpdate);
}

std::uint64_t effect_routine_190190(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kSecondAccess;
  const At restore = kSecondReturn - 4;
  if (!kSecondSites.resumes_at_stop(resume)) {
    kSecondFrame.open(g, at);
    g.lw(kV1, at, g.w(kA0) + T::kPayload);
    resize(g, at, kV1, E::kWidth, E::kWidthStep, false, E::kMinWidth);
    resize(g, at, kV1, E::kHeight, E::kHeightStep, false, E::kMinHeight);
    g.lw(kV0, at, g.w(kV1) + E::kUpdatesLeft);
    g.set(kV0, g.w(kV0) - 1);
    g.sw(at, g.w(kV1) + E::kUpdatesLeft, kV0);
    if (signed_word(g.w(kV0)) > 0) {
      kSecondFrame.close(g, restore);
      return g.ret(kSecondReturn);
    }
  }
  return finish_screen_task(g, kSecondSites, kSecondFrame, restore, kA0, resume);
}

// Draw: frame 96; the colour at $sp; the GS context in $s0, the payload in $s1, the texture base
// in $s2; the tile's width and height, the sample fraction, the grid's origin, the current tile
// and the bounds in $f20 to $f29.
constexpr EffectFrame kDrawFrame{96,
                                 {{kS0, 16},
                                  {kS1, 24},
                                  {kS2, 32},
                                  {kRa, 40},
                                  {20, 48, true},
                                  {21, 52, true},
                                  {22, 56, true},
                                  {23, 60, true},
                                  {24, 64, true},
                                  {25, 68, true},
                                  {26, 72, true},
                                  {27, 76, true},
                                  {28, 80, true},
                                  {29, 84, true}}};
constexpr std::uint32_t kDrawAccess = 0x190224;
constexpr std::uint32_t kTileSite = 0x19043C;
constexpr std::uint32_t kOriginXLoop = 0x1902E0;
constexpr std::uint32_t kOriginXBranch = 0x1902F4;
constexpr std::uint32_t kOriginYLoop = 0x190310;
constexpr std::uint32_t kOriginYBranch = 0x190324;
constexpr std::uint32_t kRowTop = 0x190350;
constexpr std::uint32_t kRowBranch = 0x190494;
constexpr std::uint32_t kTileTop = 0x190370;
constexpr std::uint32_t kTileBranch = 0x190474;
constexpr std::uint32_t kDrawReturn = 0x1904B0;
constexpr std::array<DrawCall, 3> kSetupCalls = {{
    plain_call(0x190280, G::kCapturedFieldUpload, G::kCapturedBase),
    plain_call(0x19028C, G::kCurrentFieldUpload, G::kCurrentBase),
    plain_call(0x190294, G::kSetup),
}};

// The first grid line at or below 0: the grid point less the fraction of a tile, stepped back
// by whole tiles while it is above 0 (every step after the first charged).
void grid_origin(GeneratedCode& g, int to, std::uint32_t point, int size, std::uint32_t loop,
                 std::uint32_t branch) {
  g.lwc1(1, kDrawAccess, point);
  g.mul_s(2, 22, size);
  g.sub_s(to, 1, 2);
  g.mtc1(3, kZero);
  bool first = true;
  while (g.c_lt(3, to)) {
    if (!first) g.loop(branch, loop);
    first = false;
    g.sub_s(to, to, size);
  }
}

// A sample coordinate held to [0, bound].
void clamp_sample(GeneratedCode& g, int value, std::uint32_t bound) {
  g.mtc1(3, kZero);
  if (g.c_lt(value, 3)) {
    g.mov_s(value, 3);
    return;
  }
  g.lwc1(4, kTileSite - 8, bound);
  if (g.c_lt(4, value)) g.mov_s(value, 4);
}

std::uint64_t effect_routine_190220(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kDrawAccess;
  if (resume == kTileSite + 8) goto after_tile;
  if (!draw_calls_resume_at(kSetupCalls, resume)) {
    kDrawFrame.open(g, at);
    store_modulation(g, at);
    g.move(kS0, kA1);
    g.lw(kS1, at, g.w(kA0) + T::kPayload);
  }
  if (!run_draw_calls(g, kSetupCalls, kS0, kS1, resume)) return g.result;
  g.lwc1(20, at, g.w(kS1) + E::kWidth);
  g.lwc1(21, at, g.w(kS1) + E::kHeight);
  g.lwc1(22, at, E::kSampleFraction);
  // The captured picture while the first phase lasts, the current frame after.
  g.lw(kV0, at, g.w(kS1) + E::kHalf);
  g.lw(kV1, at, g.w(kS1) + E::kUpdatesLeft);
  g.set(kS2, signed_word(g.w(kV0)) < signed_word(g.w(kV1)) ? G::kCapturedBase : G::kCurrentBase);
  grid_origin(g, 23, E::kGridX, 20, kOriginXLoop, kOriginXBranch);
  grid_origin(g, 24, E::kGridY, 21, kOriginYLoop, kOriginYBranch);
  g.lwc1(26, at, E::kLastTop);
  g.lwc1(27, at, E::kLastLeft);
  if (g.c_lt(26, 24)) goto epilogue;
  // $f24 the row's top, $f25 the tile's left; each further tile and row is a branch back.
row:
  g.mov_s(25, 23);
  if (!g.c_le(25, 27)) goto next_row;
tile : {
  const At tile = kTileSite - 8;
  g.mul_s(5, 22, 20);
  g.add_s(16, 25, 5);
  clamp_sample(g, 16, E::kMaxU);
  g.mul_s(5, 22, 21);
  g.add_s(17, 24, 5);
  clamp_sample(g, 17, E::kMaxV);
  g.lwc1(6, tile, E::kInset);
  g.mov_s(12, 25);
  g.mov_s(13, 24);
  g.add_s(14, 25, 20);
  g.sub_s(14, 14, 6);
  g.add_s(15, 24, 21);
  g.sub_s(15, 15, 6);
  g.lwc1(7, tile, E::kPatch);
  g.sub_s(18, 16, 7);
  g.sub_s(19, 17, 7);
  g.move(kA0, kS0);
  g.move(kA1, kS2);
  g.set(kA2, g.w(kSp));
  if (!g.call(kTileSite, G::kTexturedSprite, [&] { g.set(kA3, 0); })) return g.result;
}
after_tile:
  g.lwc1(20, kTileSite + 8, g.w(kS1) + E::kWidth);
  g.lwc1(21, kTileSite + 8, g.w(kS1) + E::kHeight);
  g.add_s(25, 25, 20);
  if (g.c_le(25, 27)) {
    g.loop(kTileBranch, kTileTop);
    goto tile;
  }
next_row:
  g.add_s(24, 24, 21);
  if (g.c_le(24, 26)) {
    g.loop(kRowBranch, kRowTop);
    goto row;
  }
epilogue:
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_1904B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, kFamily.cleanup);
}

}  // namespace

void register_tile_wipe_routines(GeneratedEffects& effects) {
  effects.add_routine(kFamily.constructor, effect_routine_18FF90);
  effects.add_routine(kFamily.update, effect_routine_1900B0);
  effects.add_routine(E::kSecondPhaseUpdate, effect_routine_190190);
  effects.add_routine(kFamily.draw, effect_routine_190220);
  effects.add_routine(kFamily.cleanup, effect_routine_1904B8);
}

}  // namespace hq7

// The zoom, in two variants: a texture rectangle moving onto a target drawn into a fixed screen
// rectangle, and a fixed part of the picture drawn into a screen rectangle moving onto one
// centred in an area.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = ZoomEffect;
using ET = ZoomEffect::Texture;
using ES = ZoomEffect::Screen;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// The texture constructor: frame 64; the task in $s0, n in $s1, the target left, top, right and
// bottom in $s2 to $s5.
constexpr EffectFrame kTextureConstructorFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
constexpr std::uint32_t kTextureConstructorAccess = 0x18230C;
// The path for a nonzero n lies above the join in guest addresses, so it returns by a backward
// jump, from 0x1824A8 to 0x182430. In the C++ the same path simply falls out of the else block.
constexpr std::uint32_t kTextureAnimated = 0x182460;
constexpr std::uint32_t kTextureBackBranch = 0x1824A8;
constexpr std::uint32_t kTextureJoin = 0x182430;
constexpr std::uint32_t kTextureConstructorReturn = 0x182450;
// The setters are given guest addresses, not C++ functions, so the update, draw and cleanup named
// here must also be registered at the end of the file. With no per-item part the payload has one
// fixed size; it must cover at least 52 bytes, because the constructor writes its last step at
// offset 48.
constexpr ConstructorPrologue kTexturePrologue{
    .task_site = 0x18233C,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x182350, L::kSetUpdate, E::kTextureUpdate},
                 {0x182360, L::kSetDraw, E::kTextureDraw},
                 {0x182370, L::kSetCleanup, E::kTextureCleanup},
                 {0x18237C, L::kSetPhase, 0}}},
    .setter_count = 4,
    .payload_site = 0x182398,
    .size_base = E::kPayloadSize,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0x22EE18,
    .tag_number = 85,
};

// The screen constructor: frame 32; the task in $s0, n in $s1, p in $s2.
constexpr EffectFrame kScreenConstructorFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
constexpr std::uint32_t kScreenConstructorAccess = 0x1826BC;
constexpr std::uint32_t kScreenAnimated = 0x182838;
constexpr std::uint32_t kScreenBackBranch = 0x182864;
constexpr std::uint32_t kScreenJoin = 0x182800;
constexpr std::uint32_t kScreenConstructorReturn = 0x182818;
// Same shape as the texture prologue and the same payload size, although the fields are laid out
// differently. A change to either layout must still fit that shared size.
constexpr ConstructorPrologue kScreenPrologue{
    .task_site = 0x1826D4,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x1826E8, L::kSetUpdate, E::kScreenUpdate},
                 {0x1826F8, L::kSetDraw, E::kScreenDraw},
                 {0x182708, L::kSetCleanup, E::kScreenCleanup},
                 {0x182714, L::kSetPhase, 0}}},
    .setter_count = 4,
    .payload_site = 0x182730,
    .size_base = E::kPayloadSize,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0x22EE30,
    .tag_number = 84,
};
constexpr std::int32_t kWholePercent = 100;

// The updates: frame 16, the payload in $s0.
constexpr EffectFrame kUpdateFrame{16, {{kS0, 0}, {kRa, 8}}};
// Guest addresses that differ between the two updates. A call made at done comes back at done + 8,
// past the jump and its delay slot, and that is the pc by which an interrupted update is
// recognised: for the texture variant 0x182584 + 8 = 0x18258C.
struct UpdateSites {
  std::uint32_t access;
  std::uint32_t done;
  std::uint32_t stage_jump;
  std::uint32_t ret;
};
constexpr UpdateSites kTextureUpdateSites = {0x1824CC, 0x182584, 0x18259C, 0x1825B0};
constexpr UpdateSites kScreenUpdateSites = {0x182874, 0x1828D4, 0x1828EC, 0x182900};

// The draws: frame 80; the sprite's colour at $sp, the clear's at $sp + 16; the GS context in
// $s0, the payload in $s1; 0.0 in $f20.
constexpr EffectFrame kDrawFrame{80, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kRa, 56}, {20, 64, true}}};
// What differs between the two draws, so that one body can serve both. The four call sites double
// as resume points, each at its own address + 8.
struct DrawRow {
  std::uint32_t access;
  std::uint32_t texture_base_site;
  std::uint32_t setup_site;
  std::uint32_t clear_site;
  std::uint32_t sprite_site;
  std::uint32_t ret;
  // These sizes, like the fixed right and bottom below, are guest addresses of floats that the
  // draw loads with lwc1, not the values themselves.
  std::uint32_t clear_width;
  std::uint32_t clear_height;
  // The fixed rectangle's right and bottom: the texture variant's screen rectangle, the screen
  // variant's texture rectangle.
  std::uint32_t fixed_right;
  std::uint32_t fixed_bottom;
  // Where the moving rectangle's left, top, right and bottom lie in the payload.
  std::array<std::uint32_t, 4> moving;
  // The moving rectangle is the sprite's screen rectangle (else its texture rectangle).
  bool moves_screen;
};
// The texture payload keeps its current edges as left, right, top, bottom, so the offsets run 0,
// 8, 4, 12 to deliver left, top, right, bottom to the draw.
constexpr DrawRow kTextureDraw = {
    0x1825BC,
    0x1825F4,
    0x1825FC,
    0x182634,
    0x182678,
    0x182698,
    E::kTextureClearWidth,
    E::kTextureClearHeight,
    E::kTextureSpriteRight,
    E::kTextureSpriteBottom,
    {ET::kCurrent, ET::kCurrent + 8, ET::kCurrent + 4, ET::kCurrent + 12},
    false};
// The screen payload already keeps its current edges as left, top, right, bottom, so the offsets
// run straight through.
constexpr DrawRow kScreenDraw = {
    0x18290C,
    0x182944,
    0x18294C,
    0x182984,
    0x1829C8,
    0x1829E8,
    E::kScreenClearWidth,
    E::kScreenClearHeight,
    E::kScreenTextureRight,
    E::kScreenTextureBottom,
    {ES::kCurrent, ES::kCurrent + 4, ES::kCurrent + 8, ES::kCurrent + 12},
    true};

// Stores $f(first) onwards at the four offsets of the payload in $v1.
void store_four(GeneratedCode& g, At at, std::uint32_t base, std::array<std::uint32_t, 4> offsets,
                int first) {
  // The order of the offsets decides which edge lands where, since the registers are taken
  // consecutively. Offsets {0, 8, 4, 12} with first = 8 put $f9 at 8 and $f10 at 4.
  for (std::size_t k = 0; k < 4; ++k) g.swc1(at, base + offsets[k], first + static_cast<int>(k));
}

// Builds the texture zoom's payload: the count at the front, then target, current edges and steps,
// four floats each in the order left, right, top, bottom. It returns the task in $v0.
std::uint64_t effect_routine_182308(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // A run that stopped inside the prologue comes back here with its frame open and its arguments
  // already in $s1 to $s5. Opening the frame or copying the argument registers again would
  // overwrite them with stale values.
  if (kTexturePrologue.resumes_at(c.pc)) goto prologue;
  kTextureConstructorFrame.open(g, kTextureConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  g.move(kS3, kA2);
  g.move(kS4, kA3);
  g.move(kS5, kT0);
prologue:
  if (!run_constructor_prologue(g, kTexturePrologue)) return g.result;
  g.move(kV1, kV0);
  g.sw(kTextureConstructorAccess, g.w(kS0) + T::kPayload, kV1);
  g.sw(kTextureConstructorAccess, g.w(kV1) + ET::kRemaining, kS1);
  // The comparisons are signed, so a left of -5 becomes 0; read as unsigned it would look like a
  // huge positive number. Left and top are held from below, right and bottom from above.
  if (static_cast<std::int32_t>(g.w(kS2)) < 0) g.set(kS2, 0);
  if (static_cast<std::int32_t>(g.w(kS3)) < 0) g.set(kS3, 0);
  if (static_cast<std::int32_t>(g.w(kS4)) > E::kFieldWidth) g.set(kS4, E::kFieldWidth);
  if (static_cast<std::int32_t>(g.w(kS5)) > E::kFieldHeight) g.set(kS5, E::kFieldHeight);
  // The target as left $f8, right $f9, top $f10, bottom $f11.
  g.mtc1(8, kS2);
  g.cvt_s_w(8, 8);
  g.mtc1(9, kS4);
  g.cvt_s_w(9, 9);
  g.mtc1(10, kS3);
  g.cvt_s_w(10, 10);
  g.mtc1(11, kS5);
  g.cvt_s_w(11, 11);
  store_four(g, kTextureConstructorAccess, g.w(kV1), {4, 8, 12, 16}, 8);
  // With n = 0 the rectangle starts on its target with zero steps, which also avoids dividing by
  // zero below. The zero words serve as 0.0 when the update loads them as floats.
  if (g.w(kS1) == 0) {
    store_four(g, kTextureConstructorAccess, g.w(kV1), {20, 24, 28, 32}, 8);
    for (std::uint32_t k = 0; k < 4; ++k) {
      g.sw(kTextureConstructorAccess, g.w(kV1) + ET::kSteps + 4 * k, kZero);
    }
  } else {
    g.mtc1(12, kS1);
    g.cvt_s_w(12, 12);
    g.mtc1(0, kZero);
    g.lwc1(1, kTextureAnimated, E::kTextureStartRight);
    g.mtc1(2, kZero);
    g.lwc1(3, kTextureAnimated, E::kTextureStartBottom);
    store_four(g, kTextureAnimated, g.w(kV1), {20, 24, 28, 32}, 0);
    // Each step is (target - start) / n. Left and top start at 0, so no subtraction is needed: a
    // target left of 100 with n = 50 gives 2.0 per update. Right and bottom subtract their start
    // first, so the step is negative when the edge has to move inwards.
    g.div_s(4, 8, 12);
    g.sub_s(5, 9, 1);
    g.div_s(5, 5, 12);
    g.div_s(6, 10, 12);
    g.sub_s(7, 11, 3);
    g.div_s(7, 7, 12);
    store_four(g, kTextureAnimated, g.w(kV1), {36, 40, 44, 48}, 4);
    g.loop(kTextureBackBranch, kTextureJoin);
  }
  g.move(kV0, kS0);
  kTextureConstructorFrame.close(g, kTextureJoin);
  return g.ret(kTextureConstructorReturn);
}

// Builds the screen zoom's payload. Here the target follows from the single percentage p, and the
// current edges are stored as left, top, right, bottom, while target and steps keep the order
// left, right, top, bottom.
std::uint64_t effect_routine_1826B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (kScreenPrologue.resumes_at(c.pc)) goto prologue;
  kScreenConstructorFrame.open(g, kScreenConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
prologue:
  if (!run_constructor_prologue(g, kScreenPrologue)) return g.result;
  g.move(kV1, kV0);
  g.sw(kScreenConstructorAccess, g.w(kS0) + T::kPayload, kV1);
  // k = (100 - p) / the divisor; the insets.
  g.set(kT0, kWholePercent - g.w(kS2));
  // The difference is converted as a signed word, so p = 150 gives -50.0, not a huge number. With
  // p = 100 it is 0, both insets vanish and the target is the whole area.
  g.mtc1(0, kT0);
  g.cvt_s_w(0, 0);
  g.lwc1(1, kScreenConstructorAccess, E::kPercentDivisor);
  g.div_s(0, 0, 1);
  g.lwc1(2, kScreenConstructorAccess, E::kAreaHeight);
  g.lwc1(3, kScreenConstructorAccess, E::kAreaWidth);
  g.lwc1(4, kScreenConstructorAccess, E::kCentring);
  g.mul_s(5, 0, 2);  // a
  g.mul_s(6, 0, 3);  // b
  g.mul_s(6, 6, 4);  // inset x
  g.mul_s(5, 5, 4);  // inset y
  // The target: left $f8, right $f9, top $f10, bottom $f11.
  g.mov_s(8, 6);
  // The same inset is taken off both sides, which keeps the target centred: an inset of 60 in a
  // width of 600 gives edges at 60 and 540.
  g.sub_s(9, 3, 6);
  g.mov_s(10, 5);
  g.sub_s(11, 2, 5);
  store_four(g, kScreenConstructorAccess, g.w(kV1), {16, 20, 24, 28}, 8);
  if (g.w(kS1) == 0) {
    // The offsets swap right and top, because the registers hold left, right, top, bottom and the
    // current rectangle does not.
    store_four(g, kScreenConstructorAccess, g.w(kV1), {0, 8, 4, 12}, 8);
    for (std::uint32_t k = 0; k < 4; ++k) {
      g.sw(kScreenConstructorAccess, g.w(kV1) + ES::kSteps + 4 * k, kZero);
    }
  } else {
    g.mtc1(12, kS1);
    g.cvt_s_w(12, 12);
    g.mtc1(13, kZero);
    g.lwc1(14, kScreenAnimated, E::kScreenStartRight);
    g.lwc1(15, kScreenAnimated, E::kScreenStartBottom);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kCurrent, 13);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kCurrent + 4, 13);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kCurrent + 8, 14);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kCurrent + 12, 15);
    g.sub_s(16, 9, 14);
    g.div_s(16, 16, 12);
    // Steps go to their own order, so the right edge's step sits at + 4 although the right edge
    // itself sits at + 8. The update relies on this pairing.
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kSteps + 4, 16);
    g.sub_s(17, 11, 15);
    g.div_s(17, 17, 12);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kSteps + 12, 17);
    g.div_s(18, 5, 12);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kSteps + 8, 18);
    g.div_s(19, 6, 12);
    g.swc1(kScreenAnimated, g.w(kV1) + ES::kSteps, 19);
    g.loop(kScreenBackBranch, kScreenJoin);
  }
  // Stored after the branches meet, so the count is set for n = 0 as well.
  g.sw(kScreenJoin, g.w(kV1) + ES::kRemaining, kS1);
  g.move(kV0, kS0);
  kScreenConstructorFrame.close(g, kScreenJoin);
  return g.ret(kScreenConstructorReturn);
}

// The end of both updates: the remaining count run out, the done word set and the update word
// cleared.
std::uint64_t end_zoom(GeneratedCode& g, const UpdateSites& sites) {
  // Reached either from an update whose count has run out or on re-entry after the done call. In
  // the second case the call must not be made again, so control goes straight to clearing the
  // update.
  if (g.c.pc != sites.done + 8) {
    g.move(kA0, kS1);
    if (!g.call(sites.done, L::kSetDone, [&] { g.set(kA1, 1); })) return g.result;
  }
  // The task is taken from $s1 again, because argument registers need not survive a call. The
  // frame is closed before the jump, so the setter returns directly to the update's caller.
  g.move(kA0, kS1);
  g.set(kA1, 0);
  kUpdateFrame.close(g, sites.stage_jump - 4);
  return g.tail_jump(sites.stage_jump, L::kSetUpdate);
}

// Advances the texture rectangle by one step and counts down. The zoom ends by the count, not by
// comparing edges with the target, so n = 50 means fifty updates.
std::uint64_t effect_routine_1824C8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const UpdateSites& sites = kTextureUpdateSites;
  if (c.pc == sites.done + 8) return end_zoom(g, sites);
  const std::uint32_t at = sites.access;
  kUpdateFrame.open(g, at);
  g.lw(kS0, at, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  // The rectangle left $f0, right $f1, top $f2, bottom $f3; the steps $f4 to $f7.
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.lwc1(static_cast<int>(k), at, g.w(kS0) + ET::kCurrent + 4 * k);
    g.lwc1(static_cast<int>(4 + k), at, g.w(kS0) + ET::kSteps + 4 * k);
    g.add_s(static_cast<int>(k), static_cast<int>(k), static_cast<int>(4 + k));
    g.swc1(at, g.w(kS0) + ET::kCurrent + 4 * k, static_cast<int>(k));
  }
  g.mtc1(8, kZero);
  g.lwc1(9, at, E::kTextureLimitRight);
  g.lwc1(11, at, E::kTextureLimitBottom);
  // Repeated float additions can drift through rounding, so an edge that passes its bound is
  // stored again at the bound. The next update reloads the corrected value from the payload.
  if (g.c_lt(0, 8)) g.swc1(at, g.w(kS0) + ET::kCurrent, 8);
  if (g.c_lt(9, 1)) g.swc1(at, g.w(kS0) + ET::kCurrent + 4, 9);
  if (g.c_lt(2, 8)) g.swc1(at, g.w(kS0) + ET::kCurrent + 8, 8);
  if (g.c_lt(11, 3)) g.swc1(at, g.w(kS0) + ET::kCurrent + 12, 11);
  g.lw(kV0, at, g.w(kS0) + ET::kRemaining);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(at, g.w(kS0) + ET::kRemaining, kV0);
  // The signed test matters for n = 0: the first update takes the count to -1 and ends the zoom,
  // where an unsigned test would see a huge count and carry on.
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) {
    kUpdateFrame.close(g, sites.ret - 4);
    return g.ret(sites.ret);
  }
  return end_zoom(g, sites);
}

// Advances the screen rectangle by one step. Unlike the texture update it applies no bounds to the
// edges.
std::uint64_t effect_routine_182870(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const UpdateSites& sites = kScreenUpdateSites;
  if (c.pc == sites.done + 8) return end_zoom(g, sites);
  const std::uint32_t at = sites.access;
  kUpdateFrame.open(g, at);
  g.lw(kS0, at, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  // left += left step, right += right step, top += top step, bottom += bottom step.
  constexpr std::array<std::uint32_t, 4> kEdges = {ES::kCurrent, ES::kCurrent + 8, ES::kCurrent + 4,
                                                   ES::kCurrent + 12};
  // Index k follows the order of the steps, and kEdges turns it into the matching edge's offset.
  // Using 4 * k for both would add the right step to the top edge.
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.lwc1(static_cast<int>(k), at, g.w(kS0) + kEdges[k]);
    g.lwc1(static_cast<int>(4 + k), at, g.w(kS0) + ES::kSteps + 4 * k);
    g.add_s(static_cast<int>(k), static_cast<int>(k), static_cast<int>(4 + k));
  }
  g.lw(kV0, at, g.w(kS0) + ES::kRemaining);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(at, g.w(kS0) + ES::kRemaining, kV0);
  for (std::uint32_t k = 0; k < 4; ++k) {
    g.swc1(at, g.w(kS0) + kEdges[k], static_cast<int>(k));
  }
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) {
    kUpdateFrame.close(g, sites.ret - 4);
    return g.ret(sites.ret);
  }
  return end_zoom(g, sites);
}

// Both draws: the current frame's upload, the set-up, the black clear and one sprite.
std::uint64_t draw_zoom(GeneratedCode& g, const DrawRow& row) {
  GuestContext& c = g.c;
  const std::uint32_t at = row.access;
  // Re-entry jumps past the set-up below, so what is needed after a call must live in guest state:
  // the context in $s0, the payload in $s1, 0.0 in $f20 and the sprite's colour on the guest
  // stack.
  if (c.pc == row.texture_base_site + 8) goto after_texture_base;
  if (c.pc == row.setup_site + 8) goto after_setup;
  if (c.pc == row.clear_site + 8) goto after_clear;
  if (c.pc == row.sprite_site + 8) goto after_sprite;
  kDrawFrame.open(g, at);
  g.set(kV1, 128);
  for (std::uint32_t word = 0; word < 4; ++word) g.sw(at, g.w(kSp) + 4 * word, kV1);
  g.mtc1(20, kZero);
  g.move(kS0, kA1);
  g.lw(kS1, at, g.w(kA0) + T::kPayload);
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  if (!g.call(row.texture_base_site, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  g.move(kA0, kS0);
  if (!g.call(row.setup_site, G::kSetup)) return g.result;
after_setup:
  // The clear's colour goes 16 bytes above $sp, leaving the four words at $sp untouched for the
  // sprite call that follows.
  black_clear_arguments(g, at, 16, kS0);
  g.lwc1(14, at, row.clear_width);
  g.lwc1(15, at, row.clear_height);
  if (!g.call(row.clear_site, G::kRectangle)) return g.result;
// The screen rectangle travels in $f12 to $f15 and the texture rectangle in $f16 to $f19; the row
// decides which group moves. The braces keep the two constants out of the scope of after_sprite,
// since C++ forbids a goto past their initialisation into it.
after_clear : {
  const int moving = row.moves_screen ? 12 : 16;
  const int fixed = row.moves_screen ? 16 : 12;
  for (std::size_t k = 0; k < 4; ++k) {
    g.lwc1(moving + static_cast<int>(k), at, g.w(kS1) + row.moving[k]);
  }
  g.mov_s(fixed, 20);
  g.mov_s(fixed + 1, 20);
  g.lwc1(fixed + 2, at, row.fixed_right);
  g.lwc1(fixed + 3, at, row.fixed_bottom);
}
  g.move(kA0, kS0);
  g.set(kA1, G::kCurrentBase);
  g.set(kA2, g.w(kSp));
  g.set(kA3, 0);
  if (!g.call(row.sprite_site, G::kTexturedSprite)) return g.result;
after_sprite:
  kDrawFrame.close(g, at);
  return g.ret(row.ret);
}

std::uint64_t effect_routine_1825B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return draw_zoom(g, kTextureDraw);
}

std::uint64_t effect_routine_182908(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return draw_zoom(g, kScreenDraw);
}

std::uint64_t effect_routine_1826A0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kTextureCleanup);
}

std::uint64_t effect_routine_1829F0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kScreenCleanup);
}

}  // namespace

// Ties each guest entry address to its C++ routine. The update, draw and cleanup addresses must be
// the ones the constructor prologues hand to the setters.
void register_zoom_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kTextureConstructor, effect_routine_182308);
  effects.add_routine(E::kTextureUpdate, effect_routine_1824C8);
  effects.add_routine(E::kTextureDraw, effect_routine_1825B8);
  effects.add_routine(E::kTextureCleanup, effect_routine_1826A0);
  effects.add_routine(E::kScreenConstructor, effect_routine_1826B8);
  effects.add_routine(E::kScreenUpdate, effect_routine_182870);
  effects.add_routine(E::kScreenDraw, effect_routine_182908);
  effects.add_routine(E::kScreenCleanup, effect_routine_1829F0);
}

}  // namespace hq7

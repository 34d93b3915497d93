// The wind: the captured picture cut into 224 one-line rows (modes 0 and 1) or 640 one-pixel
// columns (modes 2 and 3) that drift apart by random amounts over a copy of the picture sliding
// to a limit. The blowing phase lasts the requested number of shown frames; the fading phase
// then lowers the strips' alpha until it reaches 0 and ends the task.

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

using E = WindEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The modes: rows below 2 (1 blows toward +x, 0 toward -x), columns below 4 (3 toward +y, 2
// toward -y); a negative mode or one of 4 or more moves no strip.
constexpr std::int32_t kLeftward = 0;
constexpr std::int32_t kRightward = 1;
constexpr std::int32_t kUpward = 2;
constexpr std::int32_t kDownward = 3;
constexpr std::int32_t kFirstColumnMode = 2;
constexpr std::int32_t kFirstOtherMode = 4;

// Constructor: frame 48; the task in $s0, the duration in $s1, the mode in $s2, the payload in
// $s3.
constexpr EffectFrame kConstructorFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
constexpr std::uint32_t kConstructorAccess = 0x18EF3C;
constexpr std::uint32_t kClearLoop = 0x18EFF0;
constexpr std::uint32_t kClearBranch = 0x18F000;
constexpr std::uint32_t kSpeedSet = 0x18F010;
constexpr std::uint32_t kConstructorReturn = 0x18F0FC;
constexpr TransitionOpening kOpening{
    .frame = kConstructorFrame,
    .access = kConstructorAccess,
    .prologue = transition_prologue({E::kBlowingUpdate, E::kDraw, E::kCleanup}, 0x18EF60,
                                    {0x18EF74, 0x18EF84, 0x18EF94}, 0, 0x18EFB0, E::kPayloadSize,
                                    0x22F440, 120),
    .kept = 1,
    .payload = kS3,
    .late_phase_site = 0x18EFC4,
};

// A speed of the constructor: the travel over the duration at `offset`, negated when `negate`,
// the other speed 0; then its backward branches to the return.
void set_speed(GeneratedCode& g, std::uint32_t offset, std::uint32_t other, std::uint32_t travel,
               bool negate, int charges) {
  const At at = kSpeedSet;
  g.sw(at, g.w(kS3) + other, kZero);
  g.mtc1(0, kS1);
  g.cvt_s_w(0, 0);
  g.lwc1(1, at, travel);
  g.div_s(1, 1, 0);
  if (negate) g.neg_s(1, 1);
  g.swc1(at, g.w(kS3) + offset, 1);
  charge_back(g, kSpeedSet + 8, kConstructorReturn, charges);
}

std::uint64_t effect_routine_18EF38(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kConstructorAccess;
  if (!open_transition_constructor(g, kOpening)) return g.result;
  g.sw(at, g.w(kS3) + E::kMode, kS2);
  g.sw(at, g.w(kS3) + E::kFramesLeft, kS1);
  g.sw(at, g.w(kS3) + E::kBackgroundX, kZero);
  g.lwc1(0, at, E::kInitialAlpha);
  g.swc1(at, g.w(kS3) + E::kAlpha, 0);
  g.sw(at, g.w(kS3) + E::kBackgroundY, kZero);
  // Both offsets of every pair cleared.
  for (std::uint32_t i = 0; i < E::kColumns; ++i) {
    if (i > 0) g.loop(kClearBranch, kClearLoop);
    g.sw(kClearLoop, g.w(kS3) + E::column(i), kZero);
    g.sw(kClearLoop + 4, g.w(kS3) + E::row(i), kZero);
  }
  {
    // The speeds by mode, tested in the order 1, below 2, 2, 3.
    const std::int32_t mode = signed_word(g.w(kS2));
    if (mode == kRightward) {
      set_speed(g, E::kSpeedX, E::kSpeedY, E::kTravelX, false, 2);
    } else if (mode < kRightward + 1) {
      if (mode == kLeftward) set_speed(g, E::kSpeedX, E::kSpeedY, E::kTravelX, true, 1);
    } else if (mode == kUpward) {
      set_speed(g, E::kSpeedY, E::kSpeedX, E::kTravelY, true, 2);
    } else if (mode == kDownward) {
      set_speed(g, E::kSpeedY, E::kSpeedX, E::kTravelY, false, 1);
    } else {
      g.loop(kSpeedSet + 40, kConstructorReturn - 8);
    }
  }
  return close_transition_constructor(g, kOpening, kConstructorReturn);
}

// Strip drift: frame 48; the payload in $s0, the strip in $s1, the speed in $f20, the lower and
// the upper clamp in $f21 and $f22.
constexpr EffectFrame kDriftFrame{
    48, {{kS0, 0}, {kS1, 8}, {kRa, 16}, {20, 24, true}, {21, 28, true}, {22, 32, true}}};
constexpr std::uint32_t kDriftAccess = 0x18F10C;
constexpr std::uint32_t kColumnRandomSite = 0x18F164;
constexpr std::uint32_t kColumnBranch = 0x18F1A0;
constexpr std::uint32_t kRowRandomSite = 0x18F1D8;
constexpr std::uint32_t kRowBranch = 0x18F214;
constexpr std::uint32_t kRowExit = 0x18F21C;
constexpr std::uint32_t kDriftReturn = 0x18F228;

// The strips of one kind: their count, the offset word of strip i, the speed, the clamps, the
// random call and the loop's backward branch.
struct StripDrift {
  std::uint32_t count;
  bool columns;
  std::uint32_t speed;
  std::uint32_t low;
  std::uint32_t high;
  std::uint32_t random_site;
  std::uint32_t branch;
};

constexpr StripDrift kRowDrift{E::kRows,    false,          E::kSpeedX, E::kRowLow,
                               E::kRowHigh, kRowRandomSite, kRowBranch};
constexpr StripDrift kColumnDrift{
    E::kColumns, true, E::kSpeedY, E::kColumnLow, E::kColumnHigh, kColumnRandomSite, kColumnBranch};

std::uint32_t strip_word(const StripDrift& row, std::uint32_t i) {
  return row.columns ? E::column(i) : E::row(i);
}

// Each strip's offset grows by a fresh random value times the speed, then is clamped: at or
// below the lower clamp to it, then (the stored word read back) at or above the upper to it.
// False: return g.result.
bool drift_strips(GeneratedCode& g, const StripDrift& row, std::uint32_t resume_pc) {
  const At at = row.random_site + 8;
  if (resume_pc == row.random_site + 8) goto after_random;
  g.lwc1(20, kDriftAccess, g.w(kS0) + row.speed);
  g.lwc1(21, kDriftAccess, row.low);
  g.lwc1(22, kDriftAccess, row.high);
  g.set(kS1, 0);
  for (;;) {
    if (!g.call(row.random_site, L::kRandomFloat)) return false;
  after_random : {
    const std::uint32_t word = g.w(kS0) + strip_word(row, g.w(kS1));
    g.mul_s(1, 0, 20);
    g.lwc1(2, at, word);
    g.add_s(2, 2, 1);
    g.swc1(at, word, 2);
    if (g.c_le(2, 21)) g.swc1(at, word, 21);
    g.lwc1(3, at, word);
    if (g.c_le(22, 3)) g.swc1(at, word, 22);
  }
    g.set(kS1, g.w(kS1) + 1);
    if (g.w(kS1) >= row.count) break;
    g.loop(row.branch, row.random_site - 8);
  }
  return true;
}

std::uint64_t effect_routine_18F108(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const bool rows = resume == kRowRandomSite + 8;
  const bool columns = resume == kColumnRandomSite + 8;
  if (!rows && !columns) {
    kDriftFrame.open(g, kDriftAccess);
    g.lw(kS0, kDriftAccess, g.w(kA0) + T::kPayload);
  }
  const std::int32_t mode =
      signed_word(static_cast<std::uint32_t>(g.load(kDriftAccess, g.w(kS0) + E::kMode)));
  if (mode >= 0 && (rows || (!columns && mode < kFirstColumnMode))) {
    if (!drift_strips(g, kRowDrift, resume)) return g.result;
    g.loop(kRowExit, kDriftReturn - 8);
  } else if (mode >= 0 && mode < kFirstOtherMode) {
    if (!drift_strips(g, kColumnDrift, resume)) return g.result;
  }
  kDriftFrame.close(g, kDriftReturn - 4);
  return g.ret(kDriftReturn);
}

// The updates: frame 32; the task in $s0, the payload in $s1.
constexpr EffectFrame kUpdateFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
constexpr ScreenTaskSites kBlowingSites{0x18F244, 0x18F260, 0x18F268, 0, 0};
constexpr std::uint32_t kBlowingAccess = 0x18F234;
constexpr std::uint32_t kBlowingDriftSite = 0x18F2B0;
constexpr std::uint32_t kBlowingPhaseSite = 0x18F2E0;
constexpr std::uint32_t kBlowingReturn = 0x18F2D0;
constexpr ScreenTaskSites kFadingSites{0, 0, 0, 0x18F3B4, 0x18F3C8};
constexpr std::uint32_t kFadingAccess = 0x18F374;
constexpr std::uint32_t kFadingDriftSite = 0x18F384;
constexpr std::uint32_t kFadingReturn = 0x18F3D8;

// The background's limit by mode: the word, and whether it is reached from below (at or above).
struct BackgroundLimit {
  std::int32_t mode;
  std::uint32_t offset;
  std::uint32_t limit;
  bool from_below;
};

constexpr BackgroundLimit kBackgroundLimits[] = {
    {kRightward, E::kBackgroundX, E::kLimitRight, true},
    {kLeftward, E::kBackgroundX, E::kLimitLeft, false},
    {kUpward, E::kBackgroundY, E::kLimitUp, false},
    {kDownward, E::kBackgroundY, E::kLimitDown, true},
};

std::uint64_t effect_routine_18F230(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kBlowingAccess;
  const At restore = kBlowingReturn - 4;
  if (resume == kBlowingDriftSite + 8) goto after_drift;
  if (start_transition_update(g, kBlowingSites, kUpdateFrame, at, restore, false) !=
      UpdateStart::kAdvance) {
    return g.result;
  }
  {
    // The background moves by the speeds and stops at the limit of its mode.
    g.lwc1(0, at, g.w(kS1) + E::kBackgroundX);
    g.lwc1(1, at, g.w(kS1) + E::kSpeedX);
    g.add_s(0, 0, 1);
    g.lwc1(2, at, g.w(kS1) + E::kBackgroundY);
    g.lwc1(3, at, g.w(kS1) + E::kSpeedY);
    g.add_s(2, 2, 3);
    g.swc1(at, g.w(kS1) + E::kBackgroundX, 0);
    g.swc1(at, g.w(kS1) + E::kBackgroundY, 2);
    const std::int32_t mode = signed_word(static_cast<std::uint32_t>(g.load(at, g.w(kS1))));
    for (const BackgroundLimit& limit : kBackgroundLimits) {
      if (limit.mode != mode) continue;
      const int moved = limit.offset == E::kBackgroundX ? 0 : 2;
      g.lwc1(4, at, limit.limit);
      if (limit.from_below ? g.c_le(4, moved) : g.c_le(moved, 4)) {
        g.swc1(at, g.w(kS1) + limit.offset, 4);
      }
    }
  }
  g.move(kA0, kS0);
  if (!g.call(kBlowingDriftSite, E::kDrift)) return g.result;
after_drift:
  g.lw(kV0, at, g.w(kS1) + E::kFramesLeft);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(at, g.w(kS1) + E::kFramesLeft, kV0);
  if (signed_word(g.w(kV0)) > 0) {
    kUpdateFrame.close(g, restore);
    return g.ret(kBlowingReturn);
  }
  // The blowing is over: from the next frame on the fading update runs.
  g.move(kA0, kS0);
  g.set(kA1, E::kFadingUpdate);
  kUpdateFrame.close(g, kBlowingPhaseSite - 4);
  return g.tail_jump(kBlowingPhaseSite, L::kSetUpdate);
}

std::uint64_t effect_routine_18F370(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kFadingAccess;
  const At restore = kFadingReturn - 4;
  if (kFadingSites.resumes_at_stop(resume)) goto finish;
  if (resume == kFadingDriftSite + 8) goto after_drift;
  kUpdateFrame.open(g, at);
  g.move(kS0, kA0);
  g.lw(kS1, at, g.w(kA0) + T::kPayload);
  if (!g.call(kFadingDriftSite, E::kDrift)) return g.result;
after_drift:
  g.lwc1(0, at, g.w(kS1) + E::kAlpha);
  g.lwc1(1, at, E::kAlphaStep);
  g.sub_s(0, 0, 1);
  g.swc1(at, g.w(kS1) + E::kAlpha, 0);
  g.mtc1(1, kZero);
  if (!g.c_le(0, 1)) {
    kUpdateFrame.close(g, restore);
    return g.ret(kFadingReturn);
  }
  g.sw(at, g.w(kS1) + E::kAlpha, kZero);
finish:
  return finish_screen_task(g, kFadingSites, kUpdateFrame, restore, kS0, resume);
}

// Draw: frame 48; the colour at $sp, the GS context in $s0, the payload in $s1, the task in $s2.
constexpr EffectFrame kDrawFrame{48, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kRa, 40}}};
constexpr std::uint32_t kDrawAccess = 0x18F3EC;
constexpr std::uint32_t kStripsSite = 0x18F4AC;
constexpr std::uint32_t kDrawReturn = 0x18F4C8;
constexpr std::array<DrawCall, 3> kBackgroundCalls = {{
    plain_call(0x18F420, G::kCapturedFieldUpload, G::kCapturedBase),
    plain_call(0x18F428, G::kSetup),
    sprite_call(0x18F4A0, G::kTexturedSprite, G::kCapturedBase,
                {payload_value(E::kBackgroundX), payload_value(E::kBackgroundY),
                 payload_value(E::kBackgroundX).plus_word(E::kWidth).minus_word(E::kInset),
                 payload_value(E::kBackgroundY).plus_word(E::kHeight).minus_word(E::kInset)},
                {zero_value(), zero_value(), guest_value(E::kTextureRight),
                 guest_value(E::kTextureBottom)}),
}};

std::uint64_t effect_routine_18F3E8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  if (resume == kStripsSite + 8) goto after_strips;
  if (!draw_calls_resume_at(kBackgroundCalls, resume)) {
    kDrawFrame.open(g, kDrawAccess);
    store_modulation(g, kDrawAccess);
    g.move(kS0, kA1);
    g.move(kS2, kA0);
    g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
  }
  if (!run_draw_calls(g, kBackgroundCalls, kS0, kS1, resume)) return g.result;
  g.move(kA0, kS2);
  g.move(kA1, kS0);
  if (!g.call(kStripsSite, E::kStrips)) return g.result;
after_strips:
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

// Strip sprites: frame 64; the colour at $sp, the GS context in $s0, the payload in $s1, the
// strip in $s2, the TEX0 word in $s3; the strip's width or height, the inset and the texture's
// far edge in $f20 to $f22.
constexpr EffectFrame kStripsFrame{
    64, {{kS0, 16}, {kS1, 24}, {kS2, 32}, {kS3, 40}, {kRa, 48}, {20, 56, true}, {21, 60, true}}};
constexpr std::uint32_t kStripsAccess = 0x18F4D4;
constexpr std::uint32_t kColumnSpriteSite = 0x18F678;
constexpr std::uint32_t kColumnSpriteBranch = 0x18F690;
constexpr std::uint32_t kRowSpriteSite = 0x18F6F8;
constexpr std::uint32_t kRowSpriteBranch = 0x18F708;
constexpr std::uint32_t kRowSpriteExit = 0x18F710;
constexpr std::uint32_t kStripsReturn = 0x18F6B0;
constexpr std::uint32_t kTex0High = static_cast<std::uint32_t>(G::kCapturedTex0 >> 32);
constexpr std::uint32_t kTex0Low = static_cast<std::uint32_t>(G::kCapturedTex0);

// The strips' sprites: row i at its x offset, one line high; column i at its y offset, one pixel
// wide. False: return g.result.
bool strip_sprites(GeneratedCode& g, bool columns, std::uint32_t resume_pc) {
  const std::uint32_t site = columns ? kColumnSpriteSite : kRowSpriteSite;
  const At at = site - 4;
  if (resume_pc == site + 8) goto after_sprite;
  g.lwc1(20, kStripsAccess, columns ? E::kColumnHeight : E::kRowWidth);
  g.lwc1(21, kStripsAccess, E::kStripInset);
  g.set(kS2, 0);
  for (;;) {
    {
      const std::uint32_t i = g.w(kS2);
      g.mtc1(4, kS2);
      g.cvt_s_w(4, 4);  // i
      g.lwc1(5, at, g.w(kS1) + (columns ? E::column(i) : E::row(i)));
      g.add_s(6, 5, 20);
      g.sub_s(6, 6, 21);
      if (columns) {
        g.mov_s(12, 4);
        g.mov_s(13, 5);
        g.mov_s(14, 4);
        g.mov_s(15, 6);
        g.mov_s(16, 4);
        g.mtc1(17, kZero);
        g.mov_s(18, 4);
        g.lwc1(19, at, E::kColumnTextureBottom);
      } else {
        g.mov_s(12, 5);
        g.mov_s(13, 4);
        g.mov_s(14, 6);
        g.mov_s(15, 4);
        g.mtc1(16, kZero);
        g.mov_s(17, 4);
        g.lwc1(18, at, E::kRowTextureRight);
        g.mov_s(19, 4);
      }
      g.move(kA0, kS0);
      g.move(kA1, kS3);
      g.set(kA2, g.w(kSp));
      if (!g.call(site, G::kTex0SpriteB, [&] { g.set(kA3, 0); })) return false;
    }
  after_sprite:
    g.set(kS2, g.w(kS2) + 1);
    if (g.w(kS2) >= (columns ? E::kColumns : E::kRows)) break;
    g.loop(columns ? kColumnSpriteBranch : kRowSpriteBranch, site - 64);
  }
  return true;
}

std::uint64_t effect_routine_18F4D0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const bool rows = resume == kRowSpriteSite + 8;
  const bool columns = resume == kColumnSpriteSite + 8;
  const At at = kStripsAccess;
  if (!rows && !columns) {
    kStripsFrame.open(g, at);
    g.move(kS0, kA1);
    g.lw(kS1, at, g.w(kA0) + T::kPayload);
    // TEX0 of the captured field: its high word, then its low word.
    g.set(kS3, kTex0High);
    g.c.r(kS3) = (g.c.r(kS3) << 32) | kTex0Low;
    store_modulation(g, at);
    g.lwc1(0, at, g.w(kS1) + E::kAlpha);
    g.cvt_w_s(0, 0);
    g.swc1(at, g.w(kSp) + 12, 0);
  }
  const std::int32_t mode = signed_word(static_cast<std::uint32_t>(g.load(at, g.w(kS1))));
  if (mode >= 0 && (rows || (!columns && mode < kFirstColumnMode))) {
    if (!strip_sprites(g, false, resume)) return g.result;
    g.loop(kRowSpriteExit, kStripsReturn - 8);
  } else if (mode >= 0 && mode < kFirstOtherMode) {
    if (!strip_sprites(g, true, resume)) return g.result;
  }
  kStripsFrame.close(g, kStripsReturn - 4);
  return g.ret(kStripsReturn);
}

std::uint64_t effect_routine_18F718(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

void register_wind_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_18EF38);
  effects.add_routine(E::kDrift, effect_routine_18F108);
  effects.add_routine(E::kBlowingUpdate, effect_routine_18F230);
  effects.add_routine(E::kFadingUpdate, effect_routine_18F370);
  effects.add_routine(E::kDraw, effect_routine_18F3E8);
  effects.add_routine(E::kStrips, effect_routine_18F4D0);
  effects.add_routine(E::kCleanup, effect_routine_18F718);
}

}  // namespace hq7

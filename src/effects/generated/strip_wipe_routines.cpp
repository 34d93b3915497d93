// Screen wipe family 4: the 224 rows (modes 8 and 9) or the 640 columns (modes 10 and 11) of the
// picture move as strips, even strips one way and odd strips the other. In modes 8 and 10 the
// captured picture's strips part, uncovering the current frame; in modes 9 and 11 the current
// frame's strips close in over the captured picture until they line up.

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

using E = StripWipeEffect;
using G = GsLibrary;
using T = EffectTask;

constexpr const WipeFamily& kFamily = kWipeFamilies[3];

// A mode's strips: rows or columns, parting (the captured picture's strips move apart to their
// limits) or closing in (the current frame's strips come to 0 from their starts).
struct StripMode {
  std::uint32_t mode;
  bool columns;
  bool closing;
};

constexpr StripMode kModes[] = {
    {8, false, false},
    {9, false, true},
    {10, true, false},
    {11, true, true},
};

const StripMode* strip_mode(std::uint32_t mode) {
  for (const StripMode& row : kModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

// The strips' count, the shifted word of strip i and the step's word.
std::uint32_t strip_count(const StripMode& mode) { return mode.columns ? E::kColumns : E::kRows; }
std::uint32_t shifted_word(const StripMode& mode, std::uint32_t i) {
  return mode.columns ? E::strip_y(i) : E::strip_x(i);
}
std::uint32_t fixed_word(const StripMode& mode, std::uint32_t i) {
  return mode.columns ? E::strip_x(i) : E::strip_y(i);
}
std::uint32_t step_word(const StripMode& mode) { return mode.columns ? E::kStepY : E::kStepX; }

// Constructor: frame 48; the task in $s0, the duration in $s1, the mode in $s2, the payload in
// $s3.
constexpr EffectFrame kConstructorFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
constexpr std::uint32_t kConstructorAccess = 0x18F734;
constexpr std::uint32_t kStripLoop = 0x18F840;
constexpr std::uint32_t kStripBranch = 0x18F860;
constexpr std::uint32_t kEvenBranch = 0x18F858;
constexpr std::uint32_t kStripExit = 0x18F9A8;
constexpr std::uint32_t kConstructorReturn = 0x18F9B8;
constexpr TransitionOpening kOpening{
    .frame = kConstructorFrame,
    .access = kConstructorAccess,
    .prologue = transition_prologue(kFamily, 0x18F758, {0x18F76C, 0x18F77C, 0x18F78C}, 0, 0x18F7A8),
    .kept = 1,
    .payload = kS3,
    .late_phase_site = 0x18F7BC,
};

std::uint64_t effect_routine_18F730(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kConstructorAccess;
  if (!open_transition_constructor(g, kOpening)) return g.result;
  g.sw(at, g.w(kS3) + E::kMode, kS2);
  g.sw(at, g.w(kS3) + E::kUpdatesLeft, kS1);
  g.mtc1(0, kS1);
  g.cvt_s_w(0, 0);
  {
    const std::uint32_t mode_word = g.w(kS2);
    const StripMode* mode = strip_mode(mode_word);
    if (mode == nullptr) {
      // Modes of 12 and more reach the shared return by a backward jump.
      if (static_cast<std::int32_t>(mode_word) > 11) g.loop(kStripExit, kConstructorReturn - 8);
    } else {
      const std::uint32_t travel = mode->columns ? E::kColumnTravel : E::kRowTravel;
      const std::uint32_t odd_start = mode->columns ? E::kOddColumnStart : E::kOddRowStart;
      g.sw(at, g.w(kS3) + (mode->columns ? E::kStepX : E::kStepY), kZero);
      g.lwc1(1, at, travel);
      g.div_s(1, 1, 0);
      g.swc1(at, g.w(kS3) + step_word(*mode), 1);
      for (std::uint32_t i = 0; i < strip_count(*mode); ++i) {
        if (i > 0) g.loop(kStripBranch, kStripLoop);
        const bool even = i % 2 == 0;
        g.mtc1(2, kZero);
        if (mode->closing) {
          g.lwc1(2, kStripLoop, even ? travel : odd_start);
          if (even) g.loop(kEvenBranch, kStripLoop + 8);
        }
        g.set(kT0, i);
        g.mtc1(3, kT0);
        g.cvt_s_w(3, 3);
        g.swc1(kStripLoop, g.w(kS3) + fixed_word(*mode, i), 3);
        g.swc1(kStripLoop, g.w(kS3) + shifted_word(*mode, i), 2);
      }
      g.loop(kStripExit, kConstructorReturn - 8);
    }
  }
  return close_transition_constructor(g, kOpening, kConstructorReturn);
}

// Update: frame 32; the task in $s0, the payload in $s1.
constexpr EffectFrame kUpdateFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
constexpr ScreenTaskSites kUpdateSites{0x18F9D4, 0x18F9F0, 0x18F9F8, 0x18FA30, 0x18FA44};
constexpr std::uint32_t kUpdateAccess = 0x18F9C4;
constexpr std::uint32_t kUpdateCount = 0x18FA18;
constexpr std::uint32_t kUpdateReturn = 0x18FA54;
constexpr std::uint32_t kMoveLoop = 0x18FA80;
constexpr std::uint32_t kMoveBranch = 0x18FB20;
constexpr std::uint32_t kMoveEvenBranch = 0x18FB10;
constexpr std::uint32_t kMoveExit = 0x18FC40;

// Moves strip i by the step and clamps it: a parting strip between its two limits, low first,
// then the stored value against the high; a closing strip at 0 once it passes it.
void move_strip(GeneratedCode& g, const StripMode& mode, std::uint32_t i) {
  const At at = kMoveLoop;
  const std::uint32_t word = g.w(kS1) + shifted_word(mode, i);
  const bool even = i % 2 == 0;
  g.lwc1(0, at, word);
  g.lwc1(1, at, g.w(kS1) + step_word(mode));
  if (even) {
    g.sub_s(0, 0, 1);
  } else {
    g.add_s(0, 0, 1);
  }
  g.swc1(at, word, 0);
  if (!mode.closing) {
    g.lwc1(2, at, mode.columns ? E::kColumnLow : E::kRowLow);
    if (g.c_le(0, 2)) g.swc1(at, word, 2);
    g.lwc1(3, at, word);
    g.lwc1(2, at, mode.columns ? E::kColumnHigh : E::kRowHigh);
    if (g.c_le(2, 3)) g.swc1(at, word, 2);
    return;
  }
  g.mtc1(2, kZero);
  if (even ? g.c_lt(0, 2) : g.c_lt(2, 0)) g.sw(at, word, kZero);
}

std::uint64_t effect_routine_18F9C0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const At at = kUpdateAccess;
  const At restore = kUpdateReturn - 4;
  switch (start_transition_update(g, kUpdateSites, kUpdateFrame, at, restore, true)) {
    case UpdateStart::kReturn:
      return g.result;
    case UpdateStart::kFinish:
      goto finish;
    case UpdateStart::kAdvance:
      break;
  }
  {
    g.lw(kV0, at, g.w(kS1) + E::kMode);
    const std::uint32_t mode_word = g.w(kV0);
    const StripMode* mode = strip_mode(mode_word);
    if (mode != nullptr) {
      for (std::uint32_t i = 0; i < strip_count(*mode); ++i) {
        if (i > 0) g.loop(kMoveBranch, kMoveLoop);
        if (i % 2 == 0) g.loop(kMoveEvenBranch, kMoveLoop + 8);
        move_strip(g, *mode, i);
      }
      g.loop(kMoveExit, kUpdateCount);
    } else if (static_cast<std::int32_t>(mode_word) > 11) {
      g.loop(kMoveExit, kUpdateCount);
    }
    // The updates left, counted down; the last one ends the wipe.
    g.lw(kV0, kUpdateCount, g.w(kS1) + E::kUpdatesLeft);
    g.set(kV0, g.w(kV0) - 1);
    g.sw(kUpdateCount, g.w(kS1) + E::kUpdatesLeft, kV0);
    if (static_cast<std::int32_t>(g.w(kV0)) > 0) {
      kUpdateFrame.close(g, restore);
      return g.ret(kUpdateReturn);
    }
  }
finish:
  return finish_screen_task(g, kUpdateSites, kUpdateFrame, restore, kS0, resume);
}

// Draw: frame 80; the colour at $sp; the GS context in $s0, the payload in $s1, the strip in
// $s2, the mode in $s3, the strips' TEX0 word in $s4; the width or height term and the inset in
// $f20 and $f21.
constexpr EffectFrame kDrawFrame{80,
                                 {{kS0, 16},
                                  {kS1, 24},
                                  {kS2, 32},
                                  {kS3, 40},
                                  {kS4, 48},
                                  {kRa, 56},
                                  {20, 72, true},
                                  {21, 76, true}}};
constexpr std::uint32_t kDrawAccess = 0x18FC5C;
constexpr std::uint32_t kColumnSite = 0x18FED4;
constexpr std::uint32_t kColumnBranch = 0x18FEEC;
constexpr std::uint32_t kRowSite = 0x18FF58;
constexpr std::uint32_t kRowBranch = 0x18FF68;
constexpr std::uint32_t kRowExit = 0x18FF70;
constexpr std::uint32_t kDrawReturn = 0x18FF08;
constexpr std::array<DrawCall, 4> kSetupCalls = {{
    plain_call(0x18FDA8, G::kCapturedFieldUpload, G::kCapturedBase),
    plain_call(0x18FDB4, G::kCurrentFieldUpload, G::kCurrentBase),
    plain_call(0x18FDBC, G::kSetup),
    sprite_call(
        0x18FE18, G::kTexturedSprite, G::kCapturedBase,
        {zero_value(), zero_value(), guest_value(E::kTextureWidth), guest_value(E::kTextureHeight)},
        {zero_value(), zero_value(), guest_value(E::kTextureWidth),
         guest_value(E::kTextureHeight)}),
}};

// The set-up calls and, in the closing modes, the whole captured picture under the strips.
std::span<const DrawCall> setup_calls(const StripMode* mode) {
  const bool whole = mode != nullptr && mode->closing;
  return std::span<const DrawCall>(kSetupCalls).first(whole ? 4 : 3);
}

// The strips' sprites from strip $s2 on: a row at its shift, one line high, or a column at its
// shift, one pixel wide, each from the TEX0 word in $s4. False: return g.result.
bool strip_sprites(GeneratedCode& g, const StripMode& mode, std::uint32_t resume_pc) {
  const std::uint32_t site = mode.columns ? kColumnSite : kRowSite;
  const At at = site - 4;
  if (resume_pc == site + 8) goto after_sprite;
  g.lwc1(20, kDrawAccess, mode.columns ? E::kColumnHeight : E::kRowWidth);
  g.lwc1(21, kDrawAccess, E::kInset);
  g.set(kS2, 0);
  for (;;) {
    {
      const std::uint32_t i = g.w(kS2);
      g.lwc1(4, at, g.w(kS1) + E::strip_x(i));
      g.lwc1(5, at, g.w(kS1) + E::strip_y(i));
      g.mov_s(12, 4);
      g.mov_s(13, 5);
      if (mode.columns) {
        g.mov_s(14, 4);
        g.add_s(15, 5, 20);
        g.sub_s(15, 15, 21);
        g.mov_s(16, 4);
        g.mtc1(17, kZero);
        g.mov_s(18, 4);
        g.lwc1(19, at, E::kTextureHeight);
      } else {
        g.add_s(14, 4, 20);
        g.sub_s(14, 14, 21);
        g.mov_s(15, 5);
        g.mtc1(16, kZero);
        g.mov_s(17, 5);
        g.lwc1(18, at, E::kTextureWidth);
        g.mov_s(19, 5);
      }
      g.move(kA0, kS0);
      g.move(kA1, kS4);
      g.set(kA2, g.w(kSp));
      if (!g.call(site, G::kTex0SpriteB, [&] { g.set(kA3, 0); })) return false;
    }
  after_sprite:
    g.set(kS2, g.w(kS2) + 1);
    if (g.w(kS2) >= strip_count(mode)) break;
    g.loop(mode.columns ? kColumnBranch : kRowBranch, site - 96);
  }
  return true;
}

std::uint64_t effect_routine_18FC58(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const std::uint32_t resume = c.pc;
  const bool in_strips = resume == kRowSite + 8 || resume == kColumnSite + 8;
  if (!in_strips && !draw_calls_resume_at(kSetupCalls, resume)) {
    kDrawFrame.open(g, kDrawAccess);
    store_modulation(g, kDrawAccess);
    g.move(kS0, kA1);
    g.lw(kS1, kDrawAccess, g.w(kA0) + T::kPayload);
    g.lw(kS3, kDrawAccess, g.w(kS1) + E::kMode);
  }
  const StripMode* mode = strip_mode(g.w(kS3));
  if (!in_strips) {
    if (!run_draw_calls(g, setup_calls(mode), kS0, kS1, resume)) return g.result;
    if (mode != nullptr) {
      // The strips' TEX0: the captured picture's while it parts, the current frame's while it
      // closes in.
      g.c.r(kS4) = mode->closing ? G::kCurrentTex0 : G::kCapturedTex0;
    }
  }
  if (mode != nullptr) {
    if (!strip_sprites(g, *mode, resume)) return g.result;
    if (!mode->columns) g.loop(kRowExit, kDrawReturn - 8);
  }
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_18FF78(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, kFamily.cleanup);
}

}  // namespace

void register_strip_wipe_routines(GeneratedEffects& effects) {
  effects.add_routine(kFamily.constructor, effect_routine_18F730);
  effects.add_routine(kFamily.update, effect_routine_18F9C0);
  effects.add_routine(kFamily.draw, effect_routine_18FC58);
  effects.add_routine(kFamily.cleanup, effect_routine_18FF78);
}

}  // namespace hq7

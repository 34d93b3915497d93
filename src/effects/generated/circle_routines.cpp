// The circle: a circular mask about a point of the screen that closes from the farthest corner
// down to a final radius (modes 8 and 10) or opens from 0 up to it (modes 9 and 11). Its draw
// composes the captured picture and the current frame through the texture of texture slot 3 with
// a colour table from the game's data; modes 10 and 11 repeat the mask pass fifteen times with
// successive tables while the current frame's alpha falls.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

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

using E = CircleEffect;
using G = GsLibrary;
using T = EffectTask;
using R = ScreenTaskRoutine;

std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

constexpr std::int32_t kClosingMode = 8;
constexpr std::int32_t kOpeningMode = 9;
constexpr std::int32_t kFadingClosing = 10;
constexpr std::int32_t kFadingOpening = 11;

// Constructor: frame 64; the task in $s0, the duration in $s1, the centre in $s2 and $s3, the
// final radius in $s4, the mode in $s5.
constexpr EffectFrame kConstructorFrame{
    64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
constexpr std::uint32_t kConstructorAccess = 0x19397C;
constexpr std::uint32_t kCornerBranch = 0x193AD0;
constexpr std::uint32_t kModeBranch = 0x193B90;
constexpr std::uint32_t kConstructorTail = 0x193B30;
constexpr std::uint32_t kConstructorReturn = 0x193BE8;
constexpr TransitionOpening kOpening{
    .frame = kConstructorFrame,
    .access = kConstructorAccess,
    .prologue = transition_prologue({R::kCircleUpdate, R::kCircleDraw, R::kCircleCleanup}, 0x1939B4,
                                    {0x1939C8, 0x1939D8, 0x1939E8}, 0x1939F4, 0x193A10,
                                    E::kPayloadSize, 0x22F4D0, 108),
    .kept = 4,
    .payload = kV1,
};

// The distance from the centre to a corner: the square root of the squared differences, each
// the absolute integer difference as a single. The difference and its negation are the EE's
// 32-bit wrapping ones, so a centre near the integer limits gives the guest's value.
void corner_distance(GeneratedCode& g, int to, std::int32_t corner_x, std::int32_t corner_y) {
  const auto difference = [&](int reg, int centre, std::int32_t corner) {
    const std::uint32_t d = g.w(centre) - static_cast<std::uint32_t>(corner);
    g.set(kT0, signed_word(d) < 0 ? 0u - d : d);
    g.mtc1(reg, kT0);
    g.cvt_s_w(reg, reg);
  };
  difference(1, kS2, corner_x);
  difference(2, kS3, corner_y);
  g.mul_s(1, 1, 1);
  g.mul_s(2, 2, 2);
  g.add_s(1, 1, 2);
  g.sqrt_s(to, 1);
}

std::uint64_t effect_routine_193978(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kConstructorAccess;
  if (!open_transition_constructor(g, kOpening)) return g.result;
  g.sw(at, g.w(kV1) + E::kMode, kS5);
  g.sw(at, g.w(kV1) + E::kCentreX, kS2);
  g.sw(at, g.w(kV1) + E::kCentreY, kS3);
  g.mtc1(0, kS4);
  g.cvt_s_w(0, 0);
  g.swc1(at, g.w(kV1) + E::kFinalRadius, 0);
  {
    const std::int32_t mode = signed_word(g.w(kS5));
    if (mode == kOpeningMode || mode == kFadingOpening) {
      g.sw(at, g.w(kV1) + E::kRadius, kZero);
      g.loop(kModeBranch, kConstructorTail);
    } else if (mode == kClosingMode || mode == kFadingClosing) {
      // The farthest corner: a later one replaces the largest so far only when strictly farther.
      const std::int32_t corners[4][2] = {
          {0, 0}, {0, E::kBottomRow}, {E::kRightColumn, 0}, {E::kRightColumn, E::kBottomRow}};
      corner_distance(g, 3, corners[0][0], corners[0][1]);
      for (std::size_t k = 1; k < 4; ++k) {
        corner_distance(g, 4, corners[k][0], corners[k][1]);
        if (g.c_lt(3, 4)) g.mov_s(3, 4);
      }
      g.swc1(at, g.w(kV1) + E::kRadius, 3);
      const int charges = (mode == kFadingClosing ? 2 : 1) + (signed_word(g.w(kS3)) > 0 ? 2 : 0);
      charge_back(g, kCornerBranch, kConstructorTail, charges);
    } else if (mode > kFadingOpening) {
      g.loop(kModeBranch + 8, kConstructorTail);
    }
  }
  // The change per update: -((radius - final radius) / duration), the negation checked.
  g.sw(at, g.w(kV1) + E::kUpdatesLeft, kS1);
  g.lwc1(1, at, g.w(kV1) + E::kRadius);
  g.lwc1(2, at, g.w(kV1) + E::kFinalRadius);
  g.sub_s(1, 1, 2);
  g.mtc1(3, kS1);
  g.cvt_s_w(3, 3);
  g.div_s(1, 1, 3);
  g.neg_s(1, 1);
  g.swc1(at, g.w(kV1) + E::kStep, 1);
  return close_transition_constructor(g, kOpening, kConstructorReturn);
}

// Update: frame 32; the task in $s0, the payload in $s1.
constexpr EffectFrame kUpdateFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
constexpr ScreenTaskSites kUpdateSites{0x193C04, 0x193C20, 0x193C28, 0x193C88, 0x193C9C};
constexpr std::uint32_t kUpdateAccess = 0x193BF4;
constexpr std::uint32_t kUpdateReturn = 0x193CAC;

std::uint64_t effect_routine_193BF0(CallerToken token, GuestContext& c, EffectSandbox& s) {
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
    // The mask's corner from the radius before this frame's change, then the change.
    const std::uint32_t p = g.w(kS1);
    g.lwc1(0, at, p + E::kRadius);
    g.lw(kV0, at, p + E::kUpdatesLeft);
    g.set(kV0, g.w(kV0) - 1);
    g.sw(at, p + E::kUpdatesLeft, kV0);
    g.sw(at, p + E::kMaskZero, kZero);
    g.lwc1(1, at, p + E::kCentreX);
    g.cvt_s_w(1, 1);
    g.sub_s(1, 1, 0);
    g.swc1(at, p + E::kMaskLeft, 1);
    g.lwc1(2, at, p + E::kStep);
    g.add_s(2, 0, 2);
    g.swc1(at, p + E::kRadius, 2);
    g.lwc1(3, at, p + E::kCentreY);
    g.cvt_s_w(3, 3);
    g.sub_s(3, 3, 0);
    g.swc1(at, p + E::kMaskTop, 3);
    g.lwc1(4, at, E::kMaskRecordWord);
    g.swc1(at, p + E::kMaskWord, 4);
    if (signed_word(g.w(kV0)) >= 0) {
      kUpdateFrame.close(g, restore);
      return g.ret(kUpdateReturn);
    }
    g.sw(at, p + E::kUpdatesLeft, kZero);
  }
finish:
  return finish_screen_task(g, kUpdateSites, kUpdateFrame, restore, kS0, resume);
}

// The draw's calls as steps: the uploads and the set-up, the passes of its mode and the closing
// colour table. A step names its call site (a colour table two: the transfer and the sprite
// set-up after it).
enum class CircleCall : std::uint8_t {
  kUpload,      // value: texture base (5760 the captured field, 8000 the current frame)
  kSetup,       //
  kDepth,       // value: the depth's game word, 0 for 0.0
  kState,       // value: the test mode
  kSlot,        // texture slot 3's record into $v0
  kTable,       // value: the colour table (plus the pass for a pass's table)
  kWhole,       // value: texture base; `faded` the fading colour
  kMask,        //
  kClear,       //
  kFullAlpha,   // the fading colour's alpha set to 128
  kLowerAlpha,  // the fading colour's alpha lowered by 8, not below 0
};

struct CircleStep {
  CircleCall call;
  std::uint32_t site;
  std::uint32_t value = 0;
  std::uint32_t second_site = 0;
  bool faded = false;
};

constexpr CircleStep upload(std::uint32_t site, std::uint32_t base) {
  return {CircleCall::kUpload, site, base};
}
constexpr CircleStep setup(std::uint32_t site) { return {CircleCall::kSetup, site}; }
constexpr CircleStep depth(std::uint32_t site, std::uint32_t word) {
  return {CircleCall::kDepth, site, word};
}
constexpr CircleStep state(std::uint32_t site, std::uint32_t mode) {
  return {CircleCall::kState, site, mode};
}
constexpr CircleStep slot_record(std::uint32_t site) { return {CircleCall::kSlot, site}; }
constexpr CircleStep table(std::uint32_t site, std::uint32_t second, std::uint32_t t) {
  return {CircleCall::kTable, site, t, second};
}
constexpr CircleStep whole(std::uint32_t site, std::uint32_t base, bool faded = false) {
  return {CircleCall::kWhole, site, base, 0, faded};
}
constexpr CircleStep mask(std::uint32_t site) { return {CircleCall::kMask, site}; }
constexpr CircleStep clear(std::uint32_t site) { return {CircleCall::kClear, site}; }
constexpr CircleStep full_alpha() { return {CircleCall::kFullAlpha, 0}; }
constexpr CircleStep lower_alpha() { return {CircleCall::kLowerAlpha, 0}; }

constexpr std::uint32_t kNear = E::kDepthA;
constexpr std::uint32_t kMid = E::kDepthB;
constexpr std::uint32_t kFar = E::kDepthC;
constexpr std::uint32_t kZeroDepth = 0;

constexpr std::array<CircleStep, 3> kUploads = {
    {upload(0x193D34, G::kCapturedBase), upload(0x193D40, G::kCurrentBase), setup(0x193D48)}};

// The closing circle's tail, which the opening circle joins by a backward jump.
constexpr std::array<CircleStep, 5> kClosingTail = {
    {whole(0x193EA8, G::kCurrentBase), state(0x193EB4, 6), depth(0x193EBC, kZeroDepth),
     clear(0x193EE8), state(0x193EF4, 7)}};
constexpr std::array<CircleStep, 10> kClosingHead = {{
    slot_record(0x193D74),
    table(0x193DA8, 0x193DBC, 0),
    depth(0x193DD8, kNear),
    state(0x193DE4, 6),
    whole(0x193E18, G::kCapturedBase),
    depth(0x193E28, kMid),
    state(0x193E34, 2),
    mask(0x193E58),
    depth(0x193E68, kFar),
    state(0x193E74, 4),
}};
constexpr std::array<CircleStep, 10> kOpeningHead = {{
    slot_record(0x194368),
    table(0x1943B8, 0x1943C0, 15),
    depth(0x1943D0, kMid),
    state(0x1943DC, 6),
    whole(0x194410, G::kCapturedBase),
    depth(0x194420, kNear),
    state(0x19442C, 3),
    mask(0x194450),
    depth(0x194460, kFar),
    state(0x19446C, 4),
}};

constexpr std::array<CircleStep, 4> kFadingClosingHead = {
    {depth(0x1941D8, kNear), state(0x1941E8, 6), whole(0x19421C, G::kCapturedBase), full_alpha()}};
constexpr std::array<CircleStep, 12> kFadingClosingPass = {{
    slot_record(0x194228),
    table(0x19425C, 0x194268, 0),
    depth(0x194278, kMid),
    state(0x194284, 2),
    mask(0x1942A8),
    depth(0x1942B8, kFar),
    state(0x1942C4, 4),
    whole(0x1942F8, G::kCurrentBase, true),
    state(0x194304, 6),
    depth(0x19430C, kZeroDepth),
    clear(0x194338),
    lower_alpha(),
}};
constexpr std::array<CircleStep, 1> kFinalState = {{state(0x193EF4, 7)}};

constexpr std::array<CircleStep, 4> kFadingOpeningHead = {
    {depth(0x193FD4, kMid), state(0x193FE4, 6), whole(0x194018, G::kCapturedBase), full_alpha()}};
constexpr std::array<CircleStep, 12> kFadingOpeningPass = {{
    slot_record(0x19402C),
    table(0x194060, 0x19406C, 15),
    state(0x194078, 6),
    depth(0x194088, kMid),
    clear(0x1940B4),
    depth(0x1940C4, kNear),
    state(0x1940D0, 3),
    mask(0x1940F4),
    depth(0x194104, kFar),
    state(0x194110, 4),
    whole(0x194144, G::kCurrentBase, true),
    lower_alpha(),
}};
constexpr std::array<CircleStep, 4> kFadingOpeningTail = {
    {state(0x19416C, 6), depth(0x194178, kZeroDepth), clear(0x193EE8), state(0x193EF4, 7)}};

constexpr std::array<CircleStep, 2> kCloseCalls = {
    {slot_record(0x193EFC), table(0x193F2C, 0x193F34, 0)}};

// A mode's passes: a head, a pass repeated (fifteen times in the fading modes, with the pass's
// colour table counted up; each further pass and the loop's exit a backward branch), a tail; the
// opening circle reaches its tail, and modes of 12 and more the closing steps, by a backward jump.
struct CirclePasses {
  std::span<const CircleStep> head;
  std::span<const CircleStep> pass;
  std::uint32_t passes = 0;
  std::span<const CircleStep> tail;
  bool jump_to_tail = false;
  bool jump_to_closing = false;
};

CirclePasses passes_of(std::int32_t mode) {
  switch (mode) {
    case kClosingMode:
      return {kClosingHead, {}, 0, kClosingTail};
    case kOpeningMode:
      return {kOpeningHead, {}, 0, kClosingTail, true};
    case kFadingClosing:
      return {kFadingClosingHead, kFadingClosingPass, E::kPasses, kFinalState};
    case kFadingOpening:
      return {kFadingOpeningHead, kFadingOpeningPass, E::kPasses, kFadingOpeningTail};
    default: {
      CirclePasses none;
      none.jump_to_closing = mode > kFadingOpening;
      return none;
    }
  }
}

// Draw: frame 160; colours A (the modulation block), Z (zero) and B (the fading colour) at $sp,
// +16 and +32; the GS context in $s0, the payload in $s1, the mode in $s2, the pass in $s3, the
// texture slot's record in $s4.
constexpr EffectFrame kDrawFrame{160,
                                 {{kS0, 48},
                                  {kS1, 56},
                                  {kS2, 64},
                                  {kS3, 72},
                                  {kS4, 80},
                                  {kS5, 88},
                                  {kS6, 96},
                                  {kS7, 104},
                                  {kFp, 112},
                                  {kRa, 120},
                                  {20, 128, true},
                                  {21, 132, true},
                                  {22, 136, true},
                                  {23, 140, true},
                                  {24, 144, true},
                                  {25, 148, true}}};
constexpr std::uint32_t kDrawAccess = 0x193CBC;
constexpr std::uint32_t kColourA = 0;
constexpr std::uint32_t kColourZ = 16;
constexpr std::uint32_t kColourB = 32;
constexpr std::uint32_t kAlphaWord = 12;
constexpr std::uint32_t kPassBranch = 0x194340;
constexpr std::uint32_t kPassTop = 0x194228;
constexpr std::uint32_t kTailJump = 0x194474;
constexpr std::uint32_t kClosingJump = 0x193F8C;
constexpr std::uint32_t kDrawReturn = 0x193F7C;
constexpr std::uint32_t kMaskResource = 2;
// The colour-table transfer's fixed arguments and the CBP field of a TEX0 word.
constexpr std::uint32_t kClutOffset = 16;
constexpr std::uint32_t kClutFormat = 2;
constexpr unsigned kClutShift = 37;
constexpr std::uint64_t kClutMask = 0x3FFF;
constexpr std::uint32_t kFullAlpha = 128;

// The whole field from `base` with the colour at $sp + colour.
void whole_arguments(GeneratedCode& g, At at, std::uint32_t base, std::uint32_t colour) {
  g.set(kA1, base);
  g.set(kA2, g.w(kSp) + colour);
  g.set(kA3, 0);
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
  g.lwc1(14, at, E::kFieldRight);
  g.lwc1(15, at, E::kFieldBottom);
  g.mtc1(16, kZero);
  g.mtc1(17, kZero);
  g.mov_s(18, 14);
  g.mov_s(19, 15);
}

// One step of pass `pass` (0 outside the passes); a run resumed after a table's transfer makes
// only its sprite set-up. False: return g.result.
bool run_circle_step(GeneratedCode& g, const CircleStep& step, std::uint32_t pass,
                     bool after_transfer) {
  const At at = step.site == 0 ? At{kDrawAccess} : At{step.site - 4};
  switch (step.call) {
    case CircleCall::kUpload:
      g.move(kA0, kS0);
      return g.call(
          step.site,
          step.value == G::kCapturedBase ? G::kCapturedFieldUpload : G::kCurrentFieldUpload,
          [&] { g.set(kA1, step.value); });
    case CircleCall::kSetup:
      g.move(kA0, kS0);
      return g.call(step.site, G::kSetup);
    case CircleCall::kDepth:
      return g.call(step.site, G::kDepthValue, [&] {
        if (step.value == kZeroDepth) {
          g.mtc1(12, kZero);
        } else {
          g.lwc1(12, slot(step.site), step.value);
        }
      });
    case CircleCall::kState:
      g.move(kA0, kS0);
      return g.call(step.site, G::kDepthAlphaTest, [&] { g.set(kA1, step.value); });
    case CircleCall::kSlot:
      if (!g.call(step.site, G::kTextureSlot, [&] { g.set(kA0, E::kTextureSlot); })) return false;
      g.move(kS4, kV0);
      return true;
    case CircleCall::kTable:
      if (!after_transfer) {
        g.ld(kT3, at, g.w(kS4) + E::kSlotTex0Offset);
        g.c.r(kA1) = (g.c.r(kT3) >> kClutShift) & kClutMask;
        g.set(kA2, 0);
        g.set(kA3, kClutOffset);
        g.set(kT0, kClutFormat);
        g.set(kT1, 0);
        g.set(kT2, E::colour_table(step.value + pass));
        g.move(kA0, kS0);
        if (!g.call(step.site, G::kClutTransfer)) return false;
      }
      g.move(kA0, kS0);
      return g.call(step.second_site, G::kSpriteSetup);
    case CircleCall::kWhole:
      g.move(kA0, kS0);
      whole_arguments(g, at, step.value, step.faded ? kColourB : kColourA);
      return g.call(step.site, G::kTexturedSprite);
    case CircleCall::kMask:
      // The mask's square: twice the radius, at the payload's mask record.
      g.lwc1(0, at, g.w(kS1) + E::kRadius);
      g.add_s(12, 0, 0);
      g.mov_s(13, 12);
      g.move(kA0, kS0);
      g.set(kA1, kMaskResource);
      g.set(kA2, g.w(kS1) + E::kMaskLeft);
      g.set(kA3, g.w(kSp) + kColourA);
      return g.call(step.site, G::kResourceSprite, [&] { g.set(kT0, 0); });
    case CircleCall::kClear:
      g.move(kA0, kS0);
      g.set(kA1, g.w(kSp) + kColourZ);
      g.mtc1(12, kZero);
      g.mtc1(13, kZero);
      g.lwc1(14, at, E::kClearRight);
      g.lwc1(15, at, E::kClearBottom);
      return g.call(step.site, G::kRectangle);
    case CircleCall::kFullAlpha:
      g.set(kV1, kFullAlpha);
      g.sw(at, g.w(kSp) + kColourB + kAlphaWord, kV1);
      return true;
    case CircleCall::kLowerAlpha:
      g.lw(kV1, at, g.w(kSp) + kColourB + kAlphaWord);
      g.set(kV1, g.w(kV1) - E::kAlphaStep);
      if (signed_word(g.w(kV1)) < 0) g.set(kV1, 0);
      g.sw(at, g.w(kSp) + kColourB + kAlphaWord, kV1);
      return true;
  }
  return true;
}

// Where a draw resumed at pc goes on: the segment (uploads, head, pass, tail, closing), the step
// and whether a table's sprite set-up is still due.
enum Segment : std::size_t { kUploadSteps, kHead, kPass, kTail, kClosingSteps, kSegments };

struct CirclePosition {
  std::size_t segment = kUploadSteps;
  std::size_t step = 0;
  bool after_transfer = false;
};

std::array<std::span<const CircleStep>, kSegments> segments_of(const CirclePasses& passes) {
  return {kUploads, passes.head, passes.pass, passes.tail, kCloseCalls};
}

std::optional<CirclePosition> resume_position(const CirclePasses& passes, std::uint32_t pc) {
  const auto segments = segments_of(passes);
  for (std::size_t k = 0; k < kSegments; ++k) {
    for (std::size_t i = 0; i < segments[k].size(); ++i) {
      const CircleStep& step = segments[k][i];
      if (step.site == 0) continue;
      if (step.call == CircleCall::kTable && pc == step.site + 8) return CirclePosition{k, i, true};
      const std::uint32_t last = step.call == CircleCall::kTable ? step.second_site : step.site;
      if (pc == last + 8) return CirclePosition{k, i + 1, false};
    }
  }
  return std::nullopt;
}

bool run_circle_steps(GeneratedCode& g, std::span<const CircleStep> steps, std::size_t from,
                      bool after_transfer, std::uint32_t pass) {
  for (std::size_t i = from; i < steps.size(); ++i) {
    if (!run_circle_step(g, steps[i], pass, after_transfer && i == from)) return false;
  }
  return true;
}

std::uint64_t effect_routine_193CB8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  const At at = kDrawAccess;
  CirclePasses passes = passes_of(signed_word(g.w(kS2)));
  std::optional<CirclePosition> resumed = resume_position(passes, c.pc);
  if (!resumed) {
    kDrawFrame.open(g, at);
    g.sq(at, g.w(kSp) + kColourZ, kZero);
    store_modulation(g, at, kColourA);
    store_modulation(g, at, kColourB);
    g.move(kS0, kA1);
    g.lw(kS1, at, g.w(kA0) + T::kPayload);
    g.lw(kS2, at, g.w(kS1) + E::kMode);
    g.set(kS3, 0);
    passes = passes_of(signed_word(g.w(kS2)));
  }
  const CirclePosition from = resumed.value_or(CirclePosition{});
  const auto segments = segments_of(passes);
  for (std::size_t k = from.segment; k < kSegments; ++k) {
    const std::size_t first = k == from.segment ? from.step : 0;
    const bool after_transfer = k == from.segment && from.after_transfer;
    if (k == kTail && passes.jump_to_tail) g.loop(kTailJump, kClosingTail[0].site - 8);
    if (k == kClosingSteps && passes.jump_to_closing) g.loop(kClosingJump, kCloseCalls[0].site - 8);
    if (k != kPass) {
      if (!run_circle_steps(g, segments[k], first, after_transfer, 0)) return g.result;
      continue;
    }
    if (passes.passes == 0) continue;
    // The passes from pass $s3 on, each further one and the loop's exit a branch back.
    for (bool resumed_pass = k == from.segment;; resumed_pass = false) {
      if (!run_circle_steps(g, passes.pass, resumed_pass ? first : 0,
                            resumed_pass && after_transfer, g.w(kS3))) {
        return g.result;
      }
      g.set(kS3, g.w(kS3) + 1);
      g.loop(kPassBranch, kPassTop);
      if (g.w(kS3) >= passes.passes) break;
    }
  }
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_1944A8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, R::kCircleCleanup);
}

}  // namespace

void register_circle_routines(GeneratedEffects& effects) {
  effects.add_routine(R::kCircleConstructor, effect_routine_193978);
  effects.add_routine(R::kCircleUpdate, effect_routine_193BF0);
  effects.add_routine(R::kCircleDraw, effect_routine_193CB8);
  effects.add_routine(R::kCircleCleanup, effect_routine_1944A8);
}

}  // namespace hq7

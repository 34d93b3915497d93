// The letter-blur: each frame the field is captured and drawn back once and, for each of up to
// 13 rings, four times displaced with the ring's alpha; every update raises the first ring that
// is not yet full.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = LetterBlurEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 48; the task in $s0, D in $s1, n in $s2, the payload in $s3.
constexpr EffectFrame kConstructorFrame{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
constexpr std::uint32_t kConstructorAccess = 0x17F674;
constexpr std::uint32_t kFieldSizeSite = 0x17F704;
constexpr std::uint32_t kFieldSite = 0x17F71C;
constexpr std::uint32_t kConstructorReturn = 0x17F768;
constexpr RingLevelsStart kLevelsStart{
    .access = kConstructorAccess,
    .start_level = E::kStartLevel,
    .rate = E::kRate,
    .levels = E::kLevels,
    .zero_levels = 0x17F740,
    .zero_levels_branch = 0x17F750,
    .rated = 0x17F778,
    .rated_levels = 0x17F7A0,
    .rated_levels_branch = 0x17F7B0,
    .rated_back_branch = 0x17F7C0,
    .constructor_return = kConstructorReturn,
};
constexpr std::uint32_t kFieldAllocationTag = 99;
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x17F69C,
    .task_mode = 3,
    .task_register = kS0,
    .setters = {{{0x17F6B0, L::kSetUpdate, E::kUpdate},
                 {0x17F6C0, L::kSetDraw, E::kDraw},
                 {0x17F6D0, L::kSetCleanup, E::kCleanup},
                 {0x17F6DC, L::kSetPhase, E::kTaskPhase}}},
    .setter_count = 4,
    .payload_site = 0x17F6F8,
    .size_base = E::kLevels,
    .per_item = 4,
    .count_register = kS2,
    .tag_address = 0x22ED50,
    .tag_number = 97,
};

// Update: the ring-fill update.
constexpr RingFillUpdate kUpdate{
    .access = 0x17F7F4,
    .levels = E::kLevels,
    .full_level = E::kFullLevel,
    .loop_site = 0x17F850,
    .loop_target = 0x17F814,
    .done_site = 0x17F868,
    .return_site = 0x17F870,
};

// Draw: an entry of 16 bytes that reads its phase from the GS context, then one of two bodies.
constexpr std::uint32_t kDrawAccess = 0x17FE74;
constexpr std::uint32_t kPhaseBranch = 0x17FE88;

// The capture pass: frame 32, the zero colour at $sp, the GS context in $s0, the payload in $s1.
constexpr EffectFrame kCaptureFrame{32, {{kS0, 16}, {kRa, 24}}};
constexpr std::uint32_t kCaptureAccess = 0x17F87C;
constexpr std::uint32_t kFieldCaptureSite = 0x17F890;
constexpr std::uint32_t kCaptureSetupSite = 0x17F898;
constexpr std::uint32_t kTestEnableSite = 0x17F8AC;
constexpr std::uint32_t kTestModeSite = 0x17F8B8;
constexpr std::uint32_t kClearSite = 0x17F8E4;
constexpr std::uint32_t kCaptureReturn = 0x17F8F8;
constexpr std::uint32_t kTestEnable = 1;
constexpr std::uint32_t kTestMode = 7;

// The ring pass: frame 160; the colours at $sp and $sp + 16; the GS context in $s2, the ring in
// $s4, the payload in $s5; W, H and S in $f21, $f22 and $f23, 0.0 in $f20.
constexpr EffectFrame kRingFrame{
    160, {{kS0, 32},       {kS1, 40},       {kS2, 48},       {kS3, 56},       {kS4, 64},
          {kS5, 72},       {kS6, 80},       {kS7, 88},       {kRa, 96},       {20, 104, true},
          {21, 108, true}, {22, 112, true}, {23, 116, true}, {24, 120, true}, {25, 124, true},
          {26, 128, true}, {27, 132, true}, {28, 136, true}, {29, 140, true}, {30, 144, true},
          {31, 148, true}}};
constexpr std::uint32_t kRingAccess = 0x17F904;
constexpr std::uint32_t kRingSetupSite = 0x17F968;
constexpr std::uint32_t kTextureBaseSite = 0x17F98C;
constexpr std::uint32_t kUploadSite = 0x17F9A4;
constexpr std::uint32_t kPictureSite = 0x17FAB0;
constexpr std::uint32_t kRingTop = 0x17FAC8;
constexpr std::array<std::uint32_t, 4> kEvenSites = {0x17FC24, 0x17FC6C, 0x17FCA0, 0x17FCD4};
constexpr std::array<std::uint32_t, 4> kOddSites = {0x17FD9C, 0x17FDD0, 0x17FE20, 0x17FE54};
constexpr std::uint32_t kRingTest = 0x17FCE0;
constexpr std::uint32_t kRingLoopBranch = 0x17FCE8;
constexpr std::uint32_t kOddBackBranch = 0x17FE5C;
constexpr std::uint32_t kRingReturn = 0x17FD40;
constexpr std::int32_t kSpan = 639;

// The call sites of the two bodies, whose return addresses resume them.
constexpr std::array<std::uint32_t, 5> kCaptureCallSites = {
    kFieldCaptureSite, kCaptureSetupSite, kTestEnableSite, kTestModeSite, kClearSite};
constexpr std::array<std::uint32_t, 12> kRingCallSites = {
    kRingSetupSite, kTextureBaseSite, kUploadSite,  kPictureSite, kEvenSites[0], kEvenSites[1],
    kEvenSites[2],  kEvenSites[3],    kOddSites[0], kOddSites[1], kOddSites[2],  kOddSites[3]};

// Cleanup: frame 16; the payload in $s0.
constexpr std::uint32_t kCleanupAccess = 0x17FE9C;
constexpr std::uint32_t kFieldReleaseSite = 0x17FEA8;
constexpr std::uint32_t kPayloadReleaseSite = 0x17FEBC;

std::uint64_t effect_routine_17F670(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kFieldSizeSite + 8:
      goto after_field_size;
    case kFieldSite + 8:
      goto after_field;
    default:
      if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
      break;
  }
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.move(kS3, kV0);
  g.sw(kConstructorAccess, g.w(kS0) + T::kPayload, kS3);
  if (!g.call(kFieldSizeSite, EffectServiceRoutine::kFieldSize)) return g.result;
after_field_size:
  g.move(kA0, kV0);
  g.set(kA1, kConstructorPrologue.tag_address);
  g.set(kA2, kFieldAllocationTag);
  g.set(kA3, 0);
  if (!g.call(kFieldSite, EffectServiceRoutine::kPayloadAllocation, [&] { g.set(kT0, 13); })) {
    return g.result;
  }
after_field:
  g.sw(kConstructorAccess, g.w(kS3) + E::kField, kV0);
  g.sw(kConstructorAccess, g.w(kS3) + E::kRings, kS2);
  start_ring_levels(g, kLevelsStart, kS3, kV1);
  g.move(kV0, kS0);
  kConstructorFrame.close(g, kConstructorReturn - 4);
  return g.ret(kConstructorReturn);
}

std::uint64_t effect_routine_17F7F0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return run_ring_fill_update(g, kUpdate);
}

// The capture pass: the field captured into the field buffer, the set-up, the test modes and
// the whole screen cleared to (0, 0, 0, 0).
std::uint64_t capture_pass(GeneratedCode& g) {
  GuestContext& c = g.c;
  switch (c.pc) {
    case kFieldCaptureSite + 8:
      goto after_capture;
    case kCaptureSetupSite + 8:
      goto after_setup;
    case kTestEnableSite + 8:
      goto after_test_enable;
    case kTestModeSite + 8:
      goto after_test_mode;
    case kClearSite + 8:
      goto after_clear;
    default:
      break;
  }
  kCaptureFrame.open(g, kCaptureAccess);
  g.move(kS0, kA1);
  g.lw(kV1, kCaptureAccess, g.w(kA0) + T::kPayload);
  g.move(kA0, kS0);
  if (!g.call(kFieldCaptureSite, G::kFieldCapture,
              [&] { g.lw(kA1, slot(kFieldCaptureSite), g.w(kV1) + E::kField); })) {
    return g.result;
  }
after_capture:
  g.move(kA0, kS0);
  if (!g.call(kCaptureSetupSite, G::kSetup)) return g.result;
after_setup:
  g.move(kA0, kS0);
  g.set(kA1, kTestEnable);
  if (!g.call(kTestEnableSite, G::kTestEnable)) return g.result;
after_test_enable:
  g.move(kA0, kS0);
  g.set(kA1, kTestMode);
  if (!g.call(kTestModeSite, G::kDepthAlphaTest)) return g.result;
after_test_mode:
  g.sq(kCaptureAccess, g.w(kSp), kZero);
  g.move(kA0, kS0);
  g.set(kA1, g.w(kSp));
  g.mtc1(12, kZero);
  g.mtc1(13, kZero);
  g.lwc1(14, kCaptureAccess, E::kClearWidth);
  g.lwc1(15, kCaptureAccess, E::kClearHeight);
  if (!g.call(kClearSite, G::kRectangle)) return g.result;
after_clear:
  kCaptureFrame.close(g, kCaptureAccess);
  return g.ret(kCaptureReturn);
}

// One ring sprite's arguments: the screen rectangle (left, top, right, bottom) and the texture
// rectangle (0, 0, W, H).
void ring_sprite(GeneratedCode& g, int left, int top, int right, int bottom) {
  g.mov_s(12, left);
  g.mov_s(13, top);
  g.mov_s(14, right);
  g.mov_s(15, bottom);
  g.mov_s(16, 20);
  g.mov_s(17, 20);
  g.mov_s(18, 21);
  g.mov_s(19, 22);
  g.move(kA0, kS2);
  g.move(kA1, kS6);
  g.set(kA2, g.w(kSp) + 16);
  g.set(kA3, 1);
}

// The ring's coordinates: x, -x, x + 639 and 639 - x in $f24 to $f27, S (as S + 0.0), S + H,
// H - S and -S in $f28 to $f31.
void ring_coordinates(GeneratedCode& g) {
  g.lwc1(0, kRingTop, E::kRatio);
  g.mul_s(0, 0, 23);
  g.cvt_w_s(0, 0);
  g.mfc1(kT0, 0);
  const auto single = [&](int to, std::uint32_t value) {
    g.set(kT1, value);
    g.mtc1(to, kT1);
    g.cvt_s_w(to, to);
  };
  single(24, g.w(kT0));
  single(25, 0u - g.w(kT0));
  single(26, g.w(kT0) + kSpan);
  single(27, kSpan - g.w(kT0));
  g.add_s(28, 23, 20);
  g.add_s(29, 23, 22);
  g.sub_s(30, 22, 23);
  g.sub_s(31, 20, 23);
}

// The ring pass: the set-up, the captured field as the texture, the field buffer uploaded, the
// whole picture once, then four displaced copies per ring.
std::uint64_t ring_pass(GeneratedCode& g) {
  GuestContext& c = g.c;
  switch (c.pc) {
    case kRingSetupSite + 8:
      goto after_setup;
    case kTextureBaseSite + 8:
      goto after_texture_base;
    case kUploadSite + 8:
      goto after_upload;
    case kPictureSite + 8:
      goto after_picture;
    case kEvenSites[0] + 8:
      goto after_even_1;
    case kEvenSites[1] + 8:
      goto after_even_2;
    case kEvenSites[2] + 8:
      goto after_even_3;
    case kEvenSites[3] + 8:
      goto ring_test;
    case kOddSites[0] + 8:
      goto after_odd_1;
    case kOddSites[1] + 8:
      goto after_odd_2;
    case kOddSites[2] + 8:
      goto after_odd_3;
    case kOddSites[3] + 8:
      goto after_odd_4;
    default:
      break;
  }
  kRingFrame.open(g, kRingAccess);
  g.move(kS2, kA1);
  g.lw(kS5, kRingAccess, g.w(kA0) + T::kPayload);
  g.set(kS4, 0);
  g.mtc1(20, kZero);
  g.move(kA0, kS2);
  if (!g.call(kRingSetupSite, G::kSetup)) return g.result;
after_setup:
  g.lwc1(21, kRingAccess, E::kWidth);
  g.lwc1(22, kRingAccess, E::kHeight);
  g.move(kA0, kS2);
  g.set(kA1, E::kCapturedBase);
  if (!g.call(kTextureBaseSite, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  g.lwc1(23, kRingAccess, E::kStep);
  g.move(kA0, kS2);
  g.lw(kA1, kRingAccess, g.w(kS5) + E::kField);
  if (!g.call(kUploadSite, G::kFieldUpload)) return g.result;
after_upload:
  // The texture register of the captured field, built field by field.
  c.r(kS6) = G::kCapturedTex0;
  g.set(kV1, 128);
  for (std::uint32_t word = 0; word < 4; ++word) g.sw(kRingAccess, g.w(kSp) + 4 * word, kV1);
  ring_sprite(g, 20, 20, 21, 22);
  g.set(kA2, g.w(kSp));
  if (!g.call(kPictureSite, G::kTex0SpriteA)) return g.result;
after_picture:
  g.lw(kS3, kRingAccess, g.w(kS5) + E::kRings);
  if (static_cast<std::int32_t>(g.w(kS3)) <= 0) goto epilogue;
ring:
  g.set(kV1, 128);
  for (std::uint32_t word = 0; word < 3; ++word) g.sw(kRingTop, g.w(kSp) + 16 + 4 * word, kV1);
  g.lwc1(0, kRingTop, g.w(kS5) + E::kLevels + 4 * g.w(kS4));
  g.cvt_w_s(0, 0);
  g.swc1(kRingTop, g.w(kSp) + 28, 0);
  ring_coordinates(g);
  if ((g.w(kS4) & 1) != 0) goto odd_ring;
  ring_sprite(g, 24, 20, 26, 22);
  if (!g.call(kEvenSites[0], G::kTex0SpriteA)) return g.result;
after_even_1:
  ring_sprite(g, 25, 20, 27, 22);
  if (!g.call(kEvenSites[1], G::kTex0SpriteA)) return g.result;
after_even_2:
  ring_sprite(g, 20, 28, 21, 29);
  if (!g.call(kEvenSites[2], G::kTex0SpriteA)) return g.result;
after_even_3:
  ring_sprite(g, 20, 31, 21, 30);
  if (!g.call(kEvenSites[3], G::kTex0SpriteA)) return g.result;
ring_test:
  g.set(kS4, g.w(kS4) + 1);
  if (static_cast<std::int32_t>(g.w(kS4)) < static_cast<std::int32_t>(g.w(kS3))) {
    g.loop(kRingLoopBranch, kRingTop);
    goto ring;
  }
epilogue:
  kRingFrame.close(g, kRingReturn - 4);
  return g.ret(kRingReturn);

odd_ring:
  ring_sprite(g, 24, 31, 26, 30);
  if (!g.call(kOddSites[0], G::kTex0SpriteA)) return g.result;
after_odd_1:
  ring_sprite(g, 24, 28, 26, 29);
  if (!g.call(kOddSites[1], G::kTex0SpriteA)) return g.result;
after_odd_2:
  ring_sprite(g, 25, 28, 27, 29);
  if (!g.call(kOddSites[2], G::kTex0SpriteA)) return g.result;
after_odd_3:
  ring_sprite(g, 25, 31, 27, 30);
  if (!g.call(kOddSites[3], G::kTex0SpriteA)) return g.result;
after_odd_4:
  // S grows by STEP after an odd ring.
  g.lwc1(0, kOddSites[3] + 8, E::kStep);
  g.add_s(23, 23, 0);
  g.loop(kOddBackBranch, kRingTest);
  goto ring_test;
}

std::uint64_t effect_routine_17FE70(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (is_routine_of(c.pc - 8, kCaptureCallSites)) return capture_pass(g);
  if (is_routine_of(c.pc - 8, kRingCallSites)) return ring_pass(g);
  g.frame(-16);
  g.sd(kDrawAccess, g.w(kSp), kRa);
  g.lw(kV0, kDrawAccess + 4, g.w(kA1) + 4);
  g.ld(kRa, kDrawAccess + 8, g.w(kSp));
  g.frame(16);
  // The jumps into the bodies are taken inline.
  c.branch_site = kPhaseBranch;
  if (g.w(kV0) == 0) {
    c.pc = E::kCapturePass;
    return capture_pass(g);
  }
  c.pc = E::kRingPass;
  return ring_pass(g);
}

std::uint64_t effect_routine_17FE98(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kFieldReleaseSite + 8:
      goto after_field_release;
    default:
      break;
  }
  g.frame(-16);
  g.sd(kCleanupAccess, g.w(kSp), kRa);
  g.sd(kCleanupAccess + 4, g.w(kSp) + 8, kS0);
  g.lw(kS0, kCleanupAccess + 8, g.w(kA0) + T::kPayload);
  if (!g.call(kFieldReleaseSite, EffectServiceRoutine::kRelease,
              [&] { g.lw(kA0, slot(kFieldReleaseSite), g.w(kS0) + E::kField); })) {
    return g.result;
  }
after_field_release:
  g.move(kA0, kS0);
  g.ld(kRa, kPayloadReleaseSite - 8, g.w(kSp));
  g.ld(kS0, kPayloadReleaseSite - 4, g.w(kSp) + 8);
  g.frame(16);
  return g.tail_jump(kPayloadReleaseSite, EffectServiceRoutine::kRelease);
}

}  // namespace

void register_letter_blur_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_17F670);
  effects.add_routine(E::kUpdate, effect_routine_17F7F0);
  effects.add_routine(E::kDraw, effect_routine_17FE70);
  effects.add_routine(E::kCleanup, effect_routine_17FE98);
}

}  // namespace hq7

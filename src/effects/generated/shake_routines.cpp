// The shake: the frame displaced by a random offset that changes every few updates, the previous
// offset drawn over it as a translucent trail.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = ShakeEffect;
using L = EffectLeafRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 48; p0 in $s2, p1 in $s1, p2 in $s3, the task in $s0.
constexpr EffectFrame kConstructorFrame{48, {{kS2, 16}, {kS1, 8}, {kS3, 24}, {kRa, 32}, {kS0, 0}}};
constexpr std::uint32_t kConstructorAccess = 0x181F94;
// The routines resume a call at its site plus 8, past the jump and its delay slot: this one at
// 0x182010. The switch at the head of each routine relies on that sum.
constexpr std::uint32_t kDoneAtOnceSite = 0x182008;
constexpr std::uint32_t kPayloadSite = 0x182024;
constexpr std::uint32_t kConstructorReturn = 0x18206C;
constexpr ConstructorPrologue kConstructorTask{
    .task_site = 0x181FB4,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x181FC8, L::kSetUpdate, E::kUpdate},
                 {0x181FD8, L::kSetDraw, E::kDraw},
                 {0x181FE8, L::kSetCleanup, E::kCleanup},
                 {0x181FF4, L::kSetPhase, 0}}},
    .setter_count = 4,
    // The payload's allocation follows the done setter below; the prologue stops before it.
    .payload_site = 0,
    .size_base = 0,
    .per_item = 0,
    .count_register = kZero,
    .tag_address = 0,
    .tag_number = 0,
};

// Update: frame 32; the payload in $s0, the task in $s1, the sign threshold in $f20.
constexpr EffectFrame kUpdateFrame{32, {{kS1, 8}, {kS0, 0}, {kRa, 16}, {20, 24, true}}};
constexpr std::uint32_t kUpdateAccess = 0x18207C;
constexpr std::uint32_t kRangeSite = 0x1820CC;
constexpr std::uint32_t kFirstSignSite = 0x1820E8;
constexpr std::uint32_t kSecondSignSite = 0x182108;
constexpr std::uint32_t kDoneSite = 0x182160;
constexpr std::uint32_t kUpdateEpilogue = 0x182168;
// The hold path's block lies behind the epilogue in guest addresses (0x18217C against 0x182168),
// so its jump there is a backward branch and goes through loop.
constexpr std::uint32_t kHoldBranch = 0x18217C;
constexpr std::uint32_t kUpdateReturn = 0x182178;

// Draw: frame 96; the payload in $s2, the GS context in $s3, 639 in $s1 and 223 in $s0, the
// right and bottom edges in $f21 and $f22, 0.0 in $f20.
constexpr EffectFrame kDrawFrame{96,
                                 {{kS3, 56},
                                  {kS0, 32},
                                  {kS1, 40},
                                  {kS2, 48},
                                  {kRa, 64},
                                  {22, 80, true},
                                  {21, 76, true},
                                  {20, 72, true}}};
constexpr std::uint32_t kDrawAccess = 0x18218C;
constexpr std::uint32_t kTextureBaseSite = 0x1821F0;
constexpr std::uint32_t kSetupSite = 0x182218;
constexpr std::uint32_t kSpriteSite = 0x18226C;
constexpr std::uint32_t kTrailSite = 0x1822C0;
constexpr std::uint32_t kDrawReturn = 0x1822E8;
constexpr std::uint32_t kFieldRight = 639;
constexpr std::uint32_t kFieldBottom = 223;

// Negates the offset word at offset of the payload in $s0.
void negate_offset(GeneratedCode& g, std::uint32_t offset) {
  g.lw(kV1, kUpdateAccess, g.w(kS0) + offset);
  // The subtraction is unsigned so that it wraps like the guest's: 3 becomes 0xFFFFFFFD, which is
  // -3, and 0x80000000 stays as it is.
  g.set(kV1, 0u - g.w(kV1));
  g.sw(kUpdateAccess, g.w(kS0) + offset, kV1);
}

// The arguments of one sprite of the draw at the offsets (x, y) of the payload in $s2, with the
// colour record at colour.
void sprite_arguments(GeneratedCode& g, std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
  // Needs $s0 to $s3 and $f20 to $f22 as the draw sets them up. The differences are taken as
  // integers and converted afterwards: an x offset of 5 gives 5.0 in $f12 and 634.0 in $f18, an
  // offset of -5 gives -5.0 and 644.0.
  g.lw(kT0, kDrawAccess, g.w(kS2) + x);
  g.lw(kT1, kDrawAccess, g.w(kS2) + y);
  g.mtc1(12, kT0);
  g.cvt_s_w(12, 12);
  g.mtc1(13, kT1);
  g.cvt_s_w(13, 13);
  g.set(kT2, g.w(kS1) - g.w(kT0));
  g.mtc1(18, kT2);
  g.cvt_s_w(18, 18);
  g.set(kT3, g.w(kS0) - g.w(kT1));
  g.mtc1(19, kT3);
  g.cvt_s_w(19, 19);
  g.mov_s(14, 21);
  g.mov_s(15, 22);
  g.mov_s(16, 20);
  g.mov_s(17, 20);
  // Both sprites load the full argument set, since the first sprite's call may overwrite the
  // argument registers.
  g.move(kA0, kS3);
  g.set(kA1, G::kCurrentBase);
  g.set(kA2, colour);
  g.set(kA3, 0);
}

// Builds the task, then its payload. A call that returns false leaves the routine at once, and a
// later entry finds its place by the guest pc. What is needed after a call must therefore sit in
// guest registers or memory, not in C++ locals.
std::uint64_t effect_routine_181F90(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kDoneAtOnceSite + 8:
      goto allocate;
    case kPayloadSite + 8:
      goto after_payload;
    default:
      if (kConstructorTask.resumes_at(c.pc)) goto prologue;
      break;
  }
  // Runs on a fresh entry only: a resumed one already has its frame, and opening it again would
  // move the stack twice. The parameters go to saved registers because the calls below reuse $a0
  // to $a2.
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS2, kA0);
  g.move(kS1, kA1);
  g.move(kS3, kA2);
prologue:
  if (!run_constructor_prologue(g, kConstructorTask)) return g.result;
  // The test is signed, so a negative change count also marks the task done here. The payload is
  // still allocated and filled afterwards, on the same path as for a positive count.
  if (static_cast<std::int32_t>(g.w(kS1)) <= 0) {
    g.move(kA0, kS0);
    if (!g.call(kDoneAtOnceSite, L::kSetDone, [&] { g.set(kA1, 1); })) return g.result;
  }
allocate:
  g.set(kA0, E::kPayloadSize);
  g.set(kA1, 0x22EDF8);
  g.set(kA2, 88);
  g.set(kA3, 0);
  if (!g.call(kPayloadSite, EffectServiceRoutine::kPayloadAllocation, [&] { g.set(kT0, 13); })) {
    return g.result;
  }
after_payload:
  g.sw(kConstructorAccess, g.w(kV0) + E::kChanges, kS1);
  g.sw(kConstructorAccess, g.w(kV0) + E::kHoldInterval, kS2);
  g.sw(kConstructorAccess, g.w(kV0) + E::kAmplitude, kS3);
  g.sw(kConstructorAccess, g.w(kS0) + T::kPayload, kV0);
  // A hold counter of 0 makes the first update pick an offset at once, and the zeroed offsets give
  // that update (0, 0) as its previous position.
  for (const std::uint32_t offset : {E::kY, E::kHoldCounter, E::kPreviousX, E::kX, E::kPreviousY}) {
    g.sw(kConstructorAccess, g.w(kV0) + offset, kZero);
  }
  g.move(kV0, kS0);
  kConstructorFrame.close(g, kConstructorAccess);
  return g.ret(kConstructorReturn);
}

// Picks a new offset once the hold counter has run out, and ends the task when the change count
// reaches 0.
std::uint64_t effect_routine_182078(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kRangeSite + 8:
      goto after_range;
    case kFirstSignSite + 8:
      goto after_first_sign;
    case kSecondSignSite + 8:
      goto after_second_sign;
    default:
      break;
  }
  kUpdateFrame.open(g, kUpdateAccess);
  g.lw(kS0, kUpdateAccess, g.w(kA0) + T::kPayload);
  g.move(kS1, kA0);
  g.lw(kV0, kUpdateAccess, g.w(kS0) + E::kChanges);
  if (g.w(kV0) == 0) goto epilogue;
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kHoldCounter);
  // The counter is tested before it is lowered, so an offset lasts one update longer than the
  // interval: with 2, the updates see 2, 1 and 0, and the third one changes the offset.
  if (g.w(kV1) != 0) {
    g.set(kV1, g.w(kV1) - 1);
    g.sw(kUpdateAccess, g.w(kS0) + E::kHoldCounter, kV1);
    g.loop(kHoldBranch, kUpdateEpilogue);
    goto epilogue;
  }
  // The old offset must be copied before X and Y are overwritten below, or the trail would
  // coincide with the sprite.
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kY);
  g.sw(kUpdateAccess, g.w(kS0) + E::kPreviousY, kV1);
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kX);
  g.sw(kUpdateAccess, g.w(kS0) + E::kPreviousX, kV1);
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kAmplitude);
  g.mtc1(13, kV1);
  g.cvt_s_w(13, 13);
  g.mtc1(12, kZero);
  // The range is 0.0 to the amplitude. The threshold is loaded into $f20, a saved register,
  // because both sign tests need it after further calls.
  if (!g.call(kRangeSite, L::kRandomRange,
              [&] { g.lwc1(20, slot(kRangeSite), E::kSignThreshold); })) {
    return g.result;
  }
after_range:
  g.cvt_w_s(0, 0);
  g.mfc1(kV1, 0);
  g.sw(kUpdateAccess, g.w(kS0) + E::kX, kV1);
  g.lw(kV0, kUpdateAccess, g.w(kS0) + E::kAmplitude);
  // Y gets what X leaves of the amplitude: with 10 and a random 3, X is 3 and Y is 7. The signs
  // are drawn separately, so (-3, 7) is as possible as (3, -7).
  g.set(kV0, g.w(kV0) - g.w(kV1));
  if (!g.call(kFirstSignSite, L::kRandomFloat,
              [&] { g.sw(slot(kFirstSignSite), g.w(kS0) + E::kY, kV0); })) {
    return g.result;
  }
after_first_sign:
  if (g.c_lt(0, 20)) negate_offset(g, E::kX);
  if (!g.call(kSecondSignSite, L::kRandomFloat)) return g.result;
after_second_sign:
  if (g.c_lt(0, 20)) negate_offset(g, E::kY);
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kHoldInterval);
  g.sw(kUpdateAccess, g.w(kS0) + E::kHoldCounter, kV1);
  g.lw(kV0, kUpdateAccess, g.w(kS0) + E::kChanges);
  // A negative count passes the zero test at the top but is neither lowered nor finished here, so
  // the offsets go on changing for as long as the update runs.
  if (static_cast<std::int32_t>(g.w(kV0)) > 0) {
    g.set(kV0, g.w(kV0) - 1);
    g.sw(kUpdateAccess, g.w(kS0) + E::kChanges, kV0);
    // A count of 1 drops to 0 here, and the draw skips a count of 0. Of three changes, the offsets
    // of the first two are thus shown and the third only ends the shake.
    if (static_cast<std::int32_t>(g.w(kV0)) <= 0) {
      g.sw(kUpdateAccess, g.w(kS0) + E::kChanges, kZero);
      // The task must leave $s1 before the frame is closed, which restores that register. The tail
      // jump then returns straight to the update's caller, so this site has no resume case above.
      g.move(kA0, kS1);
      g.set(kA1, 1);
      kUpdateFrame.close(g, kUpdateAccess);
      return g.tail_jump(kDoneSite, L::kSetDone);
    }
  }
epilogue:
  kUpdateFrame.close(g, kUpdateEpilogue);
  return g.ret(kUpdateReturn);
}

// Uploads the current frame once and draws it twice from the same texture base. The trail's call
// is the last, so resuming after it only closes the frame.
std::uint64_t effect_routine_182188(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kTextureBaseSite + 8:
      goto after_texture_base;
    case kSetupSite + 8:
      goto after_setup;
    case kSpriteSite + 8:
      goto after_sprite;
    case kTrailSite + 8:
      goto epilogue;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  // The trail's colour (128, 128, 128, 80) at $sp and the sprite's (128, 128, 128, 128) after it.
  g.set(kV1, 128);
  // The loop fills all but the last of the eight words; the stores below then lower the trail's
  // fourth word to 80 and complete the sprite's record. Both stay in the stack frame until their
  // sprite is drawn.
  for (std::uint32_t word = 0; word < 7; ++word) g.sw(kDrawAccess, g.w(kSp) + 4 * word, kV1);
  g.set(kV1, 80);
  g.sw(kDrawAccess, g.w(kSp) + 12, kV1);
  g.set(kV1, 128);
  g.sw(kDrawAccess, g.w(kSp) + 28, kV1);
  g.lw(kS2, kDrawAccess, g.w(kA0) + T::kPayload);
  g.move(kS3, kA1);
  g.mtc1(20, kZero);
  g.lw(kV0, kDrawAccess, g.w(kS2) + E::kChanges);
  if (g.w(kV0) == 0) goto epilogue;
  g.move(kA0, kS3);
  g.set(kA1, G::kCurrentBase);
  if (!g.call(kTextureBaseSite, G::kCurrentFieldUpload)) return g.result;
after_texture_base:
  // The edges go into saved registers because the second sprite needs them again after the first
  // one's call.
  g.set(kS1, kFieldRight);
  g.set(kS0, kFieldBottom);
  g.lwc1(21, kDrawAccess, E::kRight);
  g.move(kA0, kS3);
  if (!g.call(kSetupSite, G::kSetup, [&] { g.lwc1(22, slot(kSetupSite), E::kBottom); })) {
    return g.result;
  }
after_setup:
  // The sprite has to come before the trail, which is blended over it.
  sprite_arguments(g, E::kX, E::kY, g.w(kSp) + 16);
  if (!g.call(kSpriteSite, G::kTexturedSprite)) return g.result;
after_sprite:
  sprite_arguments(g, E::kPreviousX, E::kPreviousY, g.w(kSp));
  if (!g.call(kTrailSite, G::kTexturedSprite)) return g.result;
epilogue:
  kDrawFrame.close(g, kDrawAccess);
  return g.ret(kDrawReturn);
}

std::uint64_t effect_routine_1822F0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

}  // namespace

// The constructor installs the update, draw and cleanup by these same guest addresses, so each
// must be registered under the constant used there.
void register_shake_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_181F90);
  effects.add_routine(E::kUpdate, effect_routine_182078);
  effects.add_routine(E::kDraw, effect_routine_182188);
  effects.add_routine(E::kCleanup, effect_routine_1822F0);
}

}  // namespace hq7

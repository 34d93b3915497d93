// The depth particles: up to 2,502 particles drifting through the space in front of the viewer,
// drawn as squares that shrink with distance and fade as they come near; a particle that comes
// too close or leaves the view is placed anew, and the drift's speed eases toward a target drawn
// every 150 updates.

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_forms.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/generated_routine_kit.h"
#include "effects/sandbox/gs_call_recorder.h"
#include "guest/effect_task.h"

namespace hq7 {

namespace {

using E = DepthParticleEffect;
using P = DepthParticleEffect::Particle;
using L = EffectLeafRoutine;
using S = EffectServiceRoutine;
using G = GsLibrary;
using T = EffectTask;

// Constructor: frame 48; the task in $s0, n in $s1, A1 and then the particle index in $s2, the
// payload and then the particle in $s3; the centre in $f20 and $f21.
constexpr EffectFrame kConstructorFrame{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}, {20, 40, true}, {21, 44, true}}};
constexpr std::uint32_t kConstructorAccess = 0x183824;
// The address of a call instruction. A routine that stopped at a call is entered again with pc at
// site + 8, past the call and its delay slot, and the checks at its top compare against that sum.
constexpr std::uint32_t kConstructorResetSite = 0x183928;
constexpr std::uint32_t kConstructorLoopBranch = 0x183944;
constexpr std::uint32_t kConstructorLoopTop = 0x183910;
constexpr std::uint32_t kConstructorReturn = 0x183960;
// The payload is sized as a header of kParticles bytes plus one record of kSize bytes for each
// particle counted in $s1, so $s1 must hold n before the prologue runs.
constexpr ConstructorPrologue kConstructorPrologue{
    .task_site = 0x183860,
    .task_mode = 0,
    .task_register = kS0,
    .setters = {{{0x183878, L::kSetUpdate, E::kUpdate},
                 {0x183888, L::kSetDraw, E::kDraw},
                 {0x183898, L::kSetCleanup, E::kCleanup},
                 {0x1838A8, L::kSetChange, E::kChange},
                 {0x1838B4, L::kSetDone, 1}}},
    .setter_count = 5,
    .payload_site = 0x1838D8,
    .size_base = E::kParticles,
    .per_item = P::kSize,
    .count_register = kS1,
    .tag_address = 0x22EE80,
    .tag_number = 148,
};

// Reset: frame 48; the particle in $s0; T, cx, cy and FR in $f20 to $f23, the view's vertical
// range in $f24 and $f25.
constexpr EffectFrame kResetFrame{48,
                                  {{kS0, 0},
                                   {kRa, 8},
                                   {20, 16, true},
                                   {21, 20, true},
                                   {22, 24, true},
                                   {23, 28, true},
                                   {24, 32, true},
                                   {25, 36, true}}};
constexpr std::uint32_t kResetAccess = 0x18396C;
constexpr std::uint32_t kResetTangentSite = 0x1839A4;
constexpr std::uint32_t kResetRandomSite = 0x1839C8;
constexpr std::uint32_t kResetDepthSite = 0x1839F0;
// The store at which both depth cases meet: the drawn depth falls through to it and the far depth
// branches back to it, each with its value in $f0.
constexpr std::uint32_t kResetDepthStore = 0x183A00;
constexpr std::uint32_t kResetXSite = 0x183A74;
constexpr std::uint32_t kResetYSite = 0x183A8C;
constexpr std::uint32_t kResetDriftSite = 0x183ACC;
constexpr std::uint32_t kResetReturn = 0x183AF4;
// The far depth's case after the return, and its branch back.
constexpr std::uint32_t kResetFarDepth = 0x183B00;
constexpr std::uint32_t kResetFarBranch = 0x183B04;

// Update: frame 48; the payload in $s0, the particle index in $s1, the particle in $s2; FU in
// $f20 and E in $f21.
constexpr EffectFrame kUpdateFrame{
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}, {20, 32, true}, {21, 36, true}}};
constexpr std::uint32_t kUpdateAccess = 0x183B14;
constexpr std::uint32_t kUpdateTangentSite = 0x183B40;
constexpr std::uint32_t kUpdateParticle = 0x183B70;
constexpr std::uint32_t kUpdateResetSite = 0x183CA8;
constexpr std::uint32_t kUpdateLoopBranch = 0x183CC0;
constexpr std::uint32_t kUpdateTargetSite = 0x183CE0;
constexpr std::uint32_t kUpdateReturn = 0x183D28;

// Draw: frame 96; the colour at $sp, the position quad at $sp + 16; the particle in $s0, its
// index in $s1, the payload in $s2, the GS context in $s3; FD, SZ, X0, Y0 and the size in $f20
// to $f24.
constexpr EffectFrame kDrawFrame{96,
                                 {{kS0, 32},
                                  {kS1, 40},
                                  {kS2, 48},
                                  {kS3, 56},
                                  {kRa, 64},
                                  {20, 72, true},
                                  {21, 76, true},
                                  {22, 80, true},
                                  {23, 84, true},
                                  {24, 88, true}}};
constexpr std::uint32_t kDrawAccess = 0x183D34;
constexpr std::uint32_t kDrawTangentSite = 0x183DA0;
constexpr std::uint32_t kDrawSetupSite = 0x183DC4;
constexpr std::uint32_t kDrawParticle = 0x183DF0;
constexpr std::uint32_t kDrawSpriteSite = 0x183F28;
constexpr std::uint32_t kDrawLoopBranch = 0x183F48;
constexpr std::uint32_t kDrawReturn = 0x184098;

// Sprite brightness: frame 16.
constexpr std::uint32_t kBrightnessAccess = 0x1358AC;
constexpr std::uint32_t kBrightnessBlendSite = 0x1358B0;
constexpr std::uint32_t kBrightnessReturn = 0x1358D8;
// A shift by 7 divides by 128, which matches a blend level whose full value is 128.
constexpr int kBrightnessShift = 7;

// Counts and indices are compared as signed words, so a count of 0xFFFFFFFF is -1 and its loop
// runs no pass.
std::int32_t signed_word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// A projection distance: size / (2 tan angle), the tangent in $f0 on return from its call.
void projection_distance(GeneratedCode& g, At at, int to, std::uint32_t size) {
  g.add_s(0, 0, 0);
  g.lwc1(1, at, size);
  g.div_s(to, 1, 0);
}

// The view's bound at the depth whose k is in $f2: (edge - centre) k / FR + centre, FR in $f23.
void view_bound(GeneratedCode& g, int to, int edge, int centre) {
  g.sub_s(4, edge, centre);
  g.mul_s(4, 4, 2);
  g.div_s(4, 4, 23);
  g.add_s(to, 4, centre);
}

// A call that doesn't finish makes the routine return g.result, and a later entry goes on from pc.
// No C++ local lives across a call for that reason: all that must last is in the guest's saved
// registers, its stack or the payload.
std::uint64_t effect_routine_183820(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  // Both resume checks come before the frame is opened; opening it again on a resumed entry would
  // lower $sp twice and save registers that are already in use.
  if (c.pc == kConstructorResetSite + 8) goto after_reset;
  if (kConstructorPrologue.resumes_at(c.pc)) goto prologue;
  kConstructorFrame.open(g, kConstructorAccess);
  g.move(kS1, kA0);
  g.move(kS2, kA1);
  // The offset is added to the whole-number coordinate before the conversion to float. The centre
  // then waits in $f20 and $f21, which the frame saves, because the payload it belongs in doesn't
  // exist yet.
  g.set(kV0, g.w(kA2) + E::kCentreOffsetX);
  g.mtc1(20, kV0);
  g.cvt_s_w(20, 20);
  g.set(kV0, g.w(kA3) + E::kCentreOffsetY);
  g.mtc1(21, kV0);
  g.cvt_s_w(21, 21);
prologue:
  if (!run_constructor_prologue(g, kConstructorPrologue)) return g.result;
  g.move(kS3, kV0);
  g.set(kV1, E::kRetargetUpdates);
  g.sw(kConstructorAccess, g.w(kS3) + E::kCountdown, kV1);
  g.sw(kConstructorAccess, g.w(kS0) + T::kPayload, kS3);
  g.sw(kConstructorAccess, g.w(kS3) + E::kCount, kS1);
  g.swc1(kConstructorAccess, g.w(kS3) + E::kCentreX, 20);
  g.swc1(kConstructorAccess, g.w(kS3) + E::kCentreY, 21);
  // $s2 still holds A1 here and becomes the particle index a few lines below, so the conversion
  // can't move past that. Speed, range and target all start at this one value, so the speed stays
  // put until the first new target is drawn from -range to range.
  g.mtc1(0, kS2);
  g.cvt_s_w(0, 0);
  g.swc1(kConstructorAccess, g.w(kS3) + E::kSpeed, 0);
  g.swc1(kConstructorAccess, g.w(kS3) + E::kRange, 0);
  g.swc1(kConstructorAccess, g.w(kS3) + E::kTarget, 0);
  g.set(kS2, 0);
  // From here $s3 points at a particle and no longer at the payload, so the header's fields must
  // be stored before this line.
  g.set(kS3, g.w(kS3) + E::kParticles);
  // Every particle placed by the reset, with a depth test of 0.0.
  while (signed_word(g.w(kS2)) < signed_word(g.w(kS1))) {
    g.move(kA0, kS3);
    // With a test of 0.0, any random value above 0 leads to a drawn depth, so the first particles
    // are spread between the near and the far depth instead of starting together at the far one.
    g.mtc1(12, kZero);
    g.mov_s(13, 20);
    if (!g.call(kConstructorResetSite, E::kReset, [&] { g.mov_s(14, 21); })) return g.result;
  after_reset:
    g.set(kS2, g.w(kS2) + 1);
    g.set(kS3, g.w(kS3) + P::kSize);
    // The test is repeated at the bottom so that the branch back is passed to g.loop only when
    // another particle follows. A resumed entry lands inside the loop and relies on $s2 and $s3 as
    // they were left.
    if (signed_word(g.w(kS2)) >= signed_word(g.w(kS1))) break;
    g.loop(kConstructorLoopBranch, kConstructorLoopTop);
  }
  // The constructor returns the task itself in $v0.
  g.move(kV0, kS0);
  kConstructorFrame.close(g, kConstructorReturn - 4);
  return g.ret(kConstructorReturn);
}

// Takes the particle in $a0, the depth test in $f12 and the centre in $f13 and $f14. The random
// draws come in a fixed order: depth test, depth, x, y, drift. The far case skips the second, so
// it uses four draws instead of five; reordering them would give every later draw a different use.
std::uint64_t effect_routine_183968(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kResetTangentSite + 8:
      goto after_tangent;
    case kResetRandomSite + 8:
      goto after_random;
    case kResetDepthSite + 8:
      goto after_depth;
    case kResetXSite + 8:
      goto after_x;
    case kResetYSite + 8:
      goto after_y;
    case kResetDriftSite + 8:
      goto after_drift;
    default:
      break;
  }
  kResetFrame.open(g, kResetAccess);
  g.move(kS0, kA0);
  // The arguments move to saved registers first, because the tangent's own argument overwrites
  // $f12 in the delay slot of the next call.
  g.mov_s(20, 12);
  g.mov_s(21, 13);
  g.mov_s(22, 14);
  if (!g.call(kResetTangentSite, S::kTangent,
              [&] { g.lwc1(12, slot(kResetTangentSite), E::kResetAngle); })) {
    return g.result;
  }
after_tangent:
  projection_distance(g, kResetAccess, 23, E::kResetSize);
  if (!g.call(kResetRandomSite, L::kRandomFloat)) return g.result;
after_random:
  // The test T sets how often the far depth is taken: with T = 0.25 a random value of 0.2 gives
  // the far depth, while 0.6 goes on to draw one. A value equal to T also gives the far depth.
  if (!g.c_lt(20, 0)) {
    // The far depth alone: this case lies after the return and branches back.
    g.lwc1(0, kResetFarDepth, E::kFarDepth);
    g.loop(kResetFarBranch, kResetDepthStore);
    goto depth_store;
  }
  g.lwc1(12, kResetRandomSite + 8, E::kNearDepth);
  g.lwc1(13, kResetRandomSite + 12, E::kFarDepth);
  if (!g.call(kResetDepthSite, L::kRandomRange)) return g.result;
after_depth:
depth_store:
  g.swc1(kResetDepthStore, g.w(kS0) + P::kZ, 0);
  // The view at that depth: the part of space that a projection of distance FR about the centre
  // maps onto the screen from (0, 0) to (XR, YB).
  g.lwc1(1, kResetDepthStore + 4, g.w(kS0) + P::kZ);
  // k = z + FR stays in $f2 for the four bounds that follow; each reads it there and none changes
  // it.
  g.add_s(2, 1, 23);
  g.mtc1(3, kZero);
  view_bound(g, 12, 3, 21);
  g.lwc1(5, kResetDepthStore + 8, E::kViewRight);
  view_bound(g, 13, 5, 21);
  // The vertical bounds go to $f24 and $f25 and not to argument registers, since they must outlast
  // the call that draws x.
  view_bound(g, 24, 3, 22);
  g.lwc1(5, kResetDepthStore + 12, E::kViewBottom);
  view_bound(g, 25, 5, 22);
  if (!g.call(kResetXSite, L::kRandomRange)) return g.result;
after_x:
  g.swc1(kResetXSite + 8, g.w(kS0) + P::kX, 0);
  g.mov_s(12, 24);
  if (!g.call(kResetYSite, L::kRandomRange, [&] { g.mov_s(13, 25); })) return g.result;
after_y:
  g.swc1(kResetYSite + 8, g.w(kS0) + P::kY, 0);
  // A zero word is also the float 0.0, so the integer register serves here. The particle starts
  // with no sideways motion and picks it up through the easing in the update.
  g.sw(kResetYSite + 12, g.w(kS0) + P::kVy, kZero);
  g.sw(kResetYSite + 16, g.w(kS0) + P::kTargetX, kZero);
  g.sw(kResetYSite + 20, g.w(kS0) + P::kVx, kZero);
  g.sw(kResetYSite + 24, g.w(kS0) + P::kTargetY, kZero);
  g.lwc1(0, kResetYSite + 28, E::kDepthVelocity);
  g.swc1(kResetYSite + 32, g.w(kS0) + P::kVz, 0);
  // Each particle draws its own drift factor. The update multiplies it by the shared speed, so
  // particles move sideways at different rates under one speed.
  g.lwc1(12, kResetYSite + 36, E::kDriftLow);
  g.lwc1(13, kResetYSite + 40, E::kDriftHigh);
  if (!g.call(kResetDriftSite, L::kRandomRange)) return g.result;
after_drift:
  g.swc1(kResetDriftSite + 8, g.w(kS0) + P::kDrift, 0);
  kResetFrame.close(g, kResetReturn - 4);
  return g.ret(kResetReturn);
}

// Moves each particle, resets those that are out, then counts down to a new target and eases the
// speed. As the speed changes last, the particles of this update move by the speed the previous
// one left.
std::uint64_t effect_routine_183B10(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kUpdateTangentSite + 8:
      goto after_tangent;
    case kUpdateResetSite + 8:
      goto after_reset;
    case kUpdateTargetSite + 8:
      goto after_target;
    default:
      break;
  }
  kUpdateFrame.open(g, kUpdateAccess);
  g.lw(kS0, kUpdateAccess, g.w(kA0) + T::kPayload);
  g.set(kS1, 0);
  g.set(kS2, g.w(kS0) + E::kParticles);
  if (!g.call(kUpdateTangentSite, S::kTangent,
              [&] { g.lwc1(12, slot(kUpdateTangentSite), E::kUpdateAngle); })) {
    return g.result;
  }
after_tangent:
  projection_distance(g, kUpdateAccess, 20, E::kUpdateSize);
  g.lw(kV1, kUpdateAccess, g.w(kS0) + E::kCount);
  // An empty payload skips the particles alone; the countdown and the speed still advance.
  if (signed_word(g.w(kV1)) <= 0) goto countdown;
  g.lwc1(21, kUpdateAccess, E::kVelocityEasing);
  for (;;) {
    {
      const At at = kUpdateParticle;
      // p is good for this pass only. The block ends before after_reset because a C++ goto may not
      // jump into the scope of an initialized variable.
      const std::uint32_t p = g.w(kS2);
      // The sideways velocities ease toward drift x speed.
      g.lwc1(1, at, p + P::kDrift);
      g.lwc1(2, at, g.w(kS0) + E::kSpeed);
      g.mul_s(3, 1, 2);
      g.lwc1(4, at, p + P::kZ);
      g.lwc1(5, at, p + P::kVz);
      g.add_s(4, 4, 5);
      g.swc1(at, p + P::kTargetX, 3);
      g.lwc1(6, at, p + P::kVx);
      // Each update closes the fraction E of the gap: with E = 0.25 and a target of 2, a velocity
      // of 0 becomes 0.5 and then 0.875. Both axes have the same target and start from 0 at a
      // reset, so x and y velocities stay equal and the drift runs along a diagonal.
      g.sub_s(7, 3, 6);
      g.mul_s(7, 7, 21);
      g.add_s(6, 6, 7);
      g.mul_s(8, 2, 1);
      g.swc1(at, p + P::kTargetY, 8);
      g.lwc1(9, at, p + P::kVy);
      g.sub_s(10, 8, 9);
      g.mul_s(10, 10, 21);
      g.add_s(9, 9, 10);
      g.swc1(at, p + P::kZ, 4);
      g.swc1(at, p + P::kVx, 6);
      g.lwc1(10, at, p + P::kX);
      g.add_s(10, 10, 6);
      g.swc1(at, p + P::kX, 10);
      g.swc1(at, p + P::kVy, 9);
      g.lwc1(11, at, p + P::kY);
      g.add_s(11, 11, 9);
      g.swc1(at, p + P::kY, 11);
      // The projection, then the five tests, all made.
      g.lwc1(12, at, g.w(kS0) + E::kCentreX);
      g.lwc1(13, at, g.w(kS0) + E::kCentreY);
      g.add_s(14, 4, 20);
      g.sub_s(15, 10, 12);
      g.div_s(15, 15, 14);
      g.mul_s(15, 15, 20);
      g.add_s(15, 15, 12);
      g.sub_s(16, 11, 13);
      g.div_s(16, 16, 14);
      g.mul_s(16, 16, 20);
      g.add_s(16, 16, 13);
      g.lwc1(17, at, E::kNearestDepth);
      bool out = g.c_le(4, 17);
      g.mtc1(18, kZero);
      // The left limit is -cx, not the screen's edge: with cx = 320 a particle is out once its
      // projected x is -320 or less. This leaves a margin outside the screen, and the upper limit
      // works the same way with cy.
      g.sub_s(17, 18, 12);
      // The comparison stands before || so that it's made even when out is already true; the other
      // way round it would be skipped.
      out = g.c_le(15, 17) || out;
      g.lwc1(17, at, E::kRightLimit);
      g.add_s(17, 12, 17);
      out = g.c_le(17, 15) || out;
      g.sub_s(17, 18, 13);
      out = g.c_le(16, 17) || out;
      g.lwc1(17, at, E::kBottomLimit);
      g.add_s(17, 13, 17);
      out = g.c_le(17, 16) || out;
      // No call was made on this path, so $v1 still holds the count and the reload below can be
      // passed over.
      if (!out) goto next;
      g.move(kA0, kS2);
      g.lwc1(14, at, g.w(kS0) + E::kCentreY);
      // cx must leave $f12 before the call, whose delay slot loads the depth test into that
      // register.
      g.mov_s(13, 12);
      if (!g.call(kUpdateResetSite, E::kReset,
                  [&] { g.lwc1(12, slot(kUpdateResetSite), E::kResetTest); })) {
        return g.result;
      }
    }
  after_reset:
    // The reset may have overwritten $v1, so the count is read again from the payload.
    g.lw(kV1, kUpdateResetSite + 8, g.w(kS0) + E::kCount);
  next:
    g.set(kS1, g.w(kS1) + 1);
    g.set(kS2, g.w(kS2) + P::kSize);
    if (signed_word(g.w(kS1)) >= signed_word(g.w(kV1))) break;
    g.loop(kUpdateLoopBranch, kUpdateParticle);
  }
countdown:
  // A countdown of 2 becomes 1 and nothing is drawn; 1 becomes 0, which restarts it and draws a
  // target. The constructor's starting value makes the first interval as long as the later ones.
  g.lw(kV0, kUpdateTargetSite - 16, g.w(kS0) + E::kCountdown);
  g.set(kV0, g.w(kV0) - 1);
  g.sw(kUpdateTargetSite - 12, g.w(kS0) + E::kCountdown, kV0);
  if (signed_word(g.w(kV0)) <= 0) {
    g.set(kV0, E::kRetargetUpdates);
    g.sw(kUpdateTargetSite - 8, g.w(kS0) + E::kCountdown, kV0);
    g.lwc1(13, kUpdateTargetSite - 4, g.w(kS0) + E::kRange);
    // $f13 holds the range and the delay slot puts its negative in $f12, so the target lies from
    // -range to range and a range of 0 keeps it at 0.
    if (!g.call(kUpdateTargetSite, L::kRandomRange, [&] { g.neg_s(12, 13); })) return g.result;
  after_target:
    g.swc1(kUpdateTargetSite + 8, g.w(kS0) + E::kTarget, 0);
  }
  {
    const At at = kUpdateTargetSite + 12;
    g.lwc1(1, at, g.w(kS0) + E::kSpeed);
    g.lwc1(2, at, g.w(kS0) + E::kTarget);
    g.lwc1(3, at, E::kSpeedEasing);
    // The speed takes the same kind of step as the velocities: at speed 4, target 0 and a factor
    // of 0.5 it becomes 2. It never jumps to a new target, even in the update that draws one.
    g.sub_s(2, 2, 1);
    g.mul_s(2, 2, 3);
    g.add_s(1, 1, 2);
    g.swc1(at, g.w(kS0) + E::kSpeed, 1);
  }
  kUpdateFrame.close(g, kUpdateReturn - 4);
  return g.ret(kUpdateReturn);
}

std::uint64_t effect_routine_183D30(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  switch (c.pc) {
    case kDrawTangentSite + 8:
      goto after_tangent;
    case kDrawSetupSite + 8:
      goto after_setup;
    case kDrawSpriteSite + 8:
      goto after_sprite;
    default:
      break;
  }
  kDrawFrame.open(g, kDrawAccess);
  // Clears the whole position quad, so it must come before the store of its third word at $sp +
  // 24. The first two words are filled in for each particle and the fourth stays 0.
  g.sq(kDrawAccess, g.w(kSp) + 16, kZero);
  store_modulation(g, kDrawAccess);
  g.lwc1(0, kDrawAccess, E::kQuadWord);
  g.swc1(kDrawAccess, g.w(kSp) + 24, 0);
  // The context arrives in $a1, which the calls below may overwrite; $s3 keeps it for the setup
  // and for each sprite.
  g.move(kS3, kA1);
  g.set(kS1, 0);
  g.lw(kS2, kDrawAccess, g.w(kA0) + T::kPayload);
  g.set(kS0, g.w(kS2) + E::kParticles);
  if (!g.call(kDrawTangentSite, S::kTangent,
              [&] { g.lwc1(12, slot(kDrawTangentSite), E::kDrawAngle); })) {
    return g.result;
  }
after_tangent:
  projection_distance(g, kDrawAccess, 20, E::kDrawSize);
  g.move(kA0, kS3);
  if (!g.call(kDrawSetupSite, G::kSetup)) return g.result;
after_setup:
  g.lw(kV1, kDrawAccess, g.w(kS2) + E::kCount);
  // The setup has been called by now even with no particles. The exit goes through the epilogue,
  // since the frame is open.
  if (signed_word(g.w(kV1)) < 1) goto epilogue;
  g.lwc1(21, kDrawAccess, E::kSpriteSize);
  g.lwc1(22, kDrawAccess, E::kOriginX);
  g.lwc1(23, kDrawAccess, E::kOriginY);
  for (;;) {
    {
      const At at = kDrawParticle;
      const std::uint32_t p = g.w(kS0);
      g.lwc1(1, at, p + P::kZ);
      // The size is FD x SZ / (z + FD): with FD 400 and SZ 8, a particle at z = 0 is 8 wide and
      // one at z = 400 is 4.
      g.add_s(2, 1, 20);
      g.div_s(3, 21, 2);
      g.mul_s(24, 20, 3);
      g.lwc1(4, at, p + P::kX);
      // The offset from X0 is scaled by depth and then placed about cx. The result is the square's
      // left edge, as the test below adds the size to find its right edge; y works the same way.
      g.sub_s(4, 4, 22);
      g.div_s(4, 4, 2);
      g.mul_s(4, 20, 4);
      g.lwc1(5, at, g.w(kS2) + E::kCentreX);
      g.add_s(4, 4, 5);
      g.swc1(at, g.w(kSp) + 16, 4);
      g.add_s(6, 4, 24);
      // $f0 must stay 0.0 to the end of this pass: the left and upper screen tests and the fade's
      // lower limit all compare with it.
      g.mtc1(0, kZero);
      const bool left_of_screen = g.c_lt(6, 0);
      g.lwc1(7, at, p + P::kY);
      g.sub_s(7, 7, 23);
      g.add_s(8, 1, 20);
      g.div_s(7, 7, 8);
      g.mul_s(7, 7, 20);
      g.lwc1(8, at, g.w(kS2) + E::kCentreY);
      g.add_s(7, 7, 8);
      g.swc1(at, g.w(kSp) + 20, 7);
      // Skipped when wholly off the screen: left, right, above, below, in that order.
      if (left_of_screen) goto next;
      g.lwc1(9, at, E::kMaxLeft);
      if (g.c_lt(9, 4)) goto next;
      g.add_s(9, 7, 24);
      if (g.c_lt(9, 0)) goto next;
      g.lwc1(9, at, E::kMaxTop);
      if (g.c_lt(9, 7)) goto next;
      // Nearer than the fade depth it fades: FA - FK (ZFADE - z), not below 0.
      g.set(kV0, 128);
      g.lwc1(9, at, E::kFadeDepth);
      if (g.c_lt(1, 9)) {
        g.sub_s(9, 9, 1);
        g.lwc1(10, at, E::kFadeFactor);
        g.mul_s(9, 10, 9);
        g.lwc1(10, at, E::kFadeBase);
        g.sub_s(9, 10, 9);
        g.cvt_w_s(9, 9);
        g.mfc1(kV0, 9);
        g.cvt_s_w(9, 9);
        if (g.c_lt(9, 0)) g.set(kV0, 0);
      }
      // The level goes into the fourth word of the colour at $sp. The other three words are set
      // once before the loop and shared by all the sprites.
      g.sw(at, g.w(kSp) + 12, kV0);
      // The argument registers are filled again for each sprite because the call may change them.
      // Width and height are both the size in $f24.
      g.move(kA0, kS3);
      g.set(kA1, 0);
      g.set(kA2, g.w(kSp) + 16);
      g.set(kA3, g.w(kSp));
      g.mov_s(12, 24);
      g.mov_s(13, 24);
      if (!g.call(kDrawSpriteSite, G::kResourceSprite, [&] { g.set(kT0, 1); })) return g.result;
    }
  after_sprite:
    // The sprite call may have overwritten $v1. A skipped particle made no call and joins one line
    // below with the count intact.
    g.lw(kV1, kDrawSpriteSite + 8, g.w(kS2) + E::kCount);
  next:
    g.set(kS1, g.w(kS1) + 1);
    g.set(kS0, g.w(kS0) + P::kSize);
    if (signed_word(g.w(kS1)) >= signed_word(g.w(kV1))) break;
    g.loop(kDrawLoopBranch, kDrawParticle);
  }
epilogue:
  kDrawFrame.close(g, kDrawReturn - 4);
  return g.ret(kDrawReturn);
}

// All the work is the shared helper's; the routine adds only its own address.
std::uint64_t effect_routine_1840A0(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  return release_payload_cleanup(g, E::kCleanup);
}

// Returns in $v0 a brightness scaled by the background blend, whose level L comes back in $v0 as
// well. It uses no saved registers, so its frame keeps $ra alone.
std::uint64_t effect_routine_1358A8(CallerToken token, GuestContext& c, EffectSandbox& s) {
  GeneratedCode g(token, c, s);
  if (c.pc == kBrightnessBlendSite + 8) goto after_blend;
  g.frame(-16);
  g.sd(kBrightnessAccess, g.w(kSp), kRa);
  if (!g.call(kBrightnessBlendSite, L::kBackgroundBlend)) return g.result;
after_blend:
  // 128 - ((128 - W) L >> 7): W = 0 takes the full level off, W = 128 none.
  g.lw(kT0, kBrightnessBlendSite + 8, E::kBrightnessWord);
  g.set(kT1, E::kFullBrightness);
  // With W = 32 and L = 64, (128 - 32) x 64 = 6144, shifted by 7 is 48, and the result is 128 - 48
  // = 80. At L = 0 the result is 128 whatever W holds.
  g.set(kT0, g.w(kT1) - g.w(kT0));
  g.mult(kT0, kV0);
  g.mflo(kT0);
  // The shift must be signed: if W is above 128 the product is negative, and an unsigned shift
  // would turn it into a large positive number.
  g.set(kT0, static_cast<std::uint32_t>(signed_word(g.w(kT0)) >> kBrightnessShift));
  // $ra is read back while $sp still points at the frame; the frame is released only afterwards.
  g.ld(kRa, kBrightnessReturn - 4, g.w(kSp));
  g.set(kV0, g.w(kT1) - g.w(kT0));
  g.frame(16);
  return g.ret(kBrightnessReturn);
}

}  // namespace

// The keys are guest addresses. Those for update, draw and cleanup are the same values the
// constructor gives the task setters, and kReset is the address that the constructor and the
// update call, so a key and its routine must change together.
void register_depth_particle_routines(GeneratedEffects& effects) {
  effects.add_routine(E::kConstructor, effect_routine_183820);
  effects.add_routine(E::kReset, effect_routine_183968);
  effects.add_routine(E::kUpdate, effect_routine_183B10);
  effects.add_routine(E::kDraw, effect_routine_183D30);
  effects.add_routine(E::kCleanup, effect_routine_1840A0);
  effects.add_routine(E::kSpriteBrightness, effect_routine_1358A8);
}

}  // namespace hq7

/*
 * Seeds a set of drifting particles in guest memory and moves them once a frame.
 * particle_construct claims a mode-zero task, stores its routine addresses and payload, and gives
 * the particles random places and speeds. particle_update finds the workspace through that
 * payload, checks it with particle_heap_binding, eases velocities toward their targets, moves the
 * particles and respawns those past the vertical bounds. The wind is shared by all particles and
 * changes after them, so a frame moves them with the wind left by the one before. Random numbers
 * go through GuestRandom, so the order of the draws decides which value a field gets.
 */
#include "effects/ports/particle_effect.h"

#include <bit>
#include <cmath>
#include <stdexcept>

#include "effects/effect_records.h"
#include "script/screen_task_services.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using W = ParticleWorkspace;
using P = Particle;
using D = ParticleData;
using T = EffectTask;

float constant(GuestRam& ram, std::uint32_t address) { return load_guest_float(ram, address); }

float between(GuestRam& ram, float low, float high) { return GuestRandom::between(ram, low, high); }

// Records lie end to end after the 20-byte header: particle 2 starts 20 + 2 * 32 = 84 bytes into
// the workspace.
std::uint32_t particle(std::uint32_t workspace, std::uint32_t i) {
  return workspace + W::kParticles + P::kRecordSize * i;
}

// A particle's new place, size, wind response and velocities, as at a respawn.
void respawn(GuestRam& ram, std::uint32_t at, float truncated_wind, float bounce, float low) {
  // All eight fields are rewritten, so nothing of the old particle remains. The draws must keep
  // their order: x, chance, perhaps y, size, response, velocity.
  store_guest_float(ram, at + P::kX,
                    between(ram, constant(ram, D::kRespawnXLow), constant(ram, D::kRespawnXHigh)));
  const float chance = between(ram, 0.0f, 1.0f);
  // The y draw happens only when chance exceeds bounce, so a respawn takes five or six random
  // numbers; otherwise the particle enters at y 0.
  store_guest_float(ram, at + P::kY,
                    bounce < chance ? between(ram, 0.0f, constant(ram, D::kRespawnYHigh)) : 0.0f);
  store_guest_float(ram, at + P::kSpriteSize,
                    between(ram, low, constant(ram, D::kRespawnSizeHigh)));
  const float response =
      between(ram, constant(ram, D::kRespawnResponseLow), constant(ram, D::kRespawnResponseHigh));
  store_guest_float(ram, at + P::kWindResponse, response);
  store_guest_float(ram, at + P::kTargetX, response * truncated_wind);
  store_guest_float(ram, at + P::kVelocityX,
                    response * truncated_wind * constant(ram, D::kRespawnVelocityFactor));
  const float velocity = between(ram, low, constant(ram, D::kVelocityHigh));
  // Velocity and target start equal, so the easing in particle_update leaves the fall speed
  // unchanged while it stays within its bounds.
  store_guest_float(ram, at + P::kVelocityY, velocity);
  store_guest_float(ram, at + P::kTargetY, velocity);
}

}  // namespace

// Turns the task's address into its slot number and that into the slot's workspace. An address
// outside the mode-zero slots and a count of 2,816 or more throw the same message.
std::uint32_t particle_workspace(GuestRam& ram, std::uint32_t task, std::uint32_t count) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  const std::optional<std::uint32_t> k = slot_in_range(pool, task, kModeZeroRange);
  if (!k || count >= W::kCountLimit) throw std::runtime_error(kParticleAllocationMessage);
  return kEffectSlotWorkspaces + *k * kEffectSlotWorkspaceSize;
}

// The workspace is worked out again from the task's slot and must equal the stored payload. A
// stored count over the limit throws the allocation message from particle_workspace instead.
std::uint32_t particle_heap_binding(GuestRam& ram, std::uint32_t task) {
  const std::uint32_t workspace = ram.load32(task + T::kPayload);
  const std::uint32_t count = ram.load32(workspace + W::kCount);
  if (workspace != particle_workspace(ram, task, count)) {
    throw std::runtime_error(kParticleBindingMessage);
  }
  return count;
}

std::uint32_t particle_construct(GuestRam& ram, std::uint32_t count, std::int32_t wind,
                                 SourceServices*) {
  const std::uint32_t task = EffectTaskPool::allocate_mode_zero(ram);
  const std::uint32_t w = particle_workspace(ram, task, count);
  ram.store32(task + T::kDone, 1);
  ram.store32(task + T::kUpdateRoutine, ParticleRoutine::kUpdate);
  ram.store32(task + T::kDrawRoutine, ParticleRoutine::kDraw);
  ram.store32(task + T::kCleanupRoutine, ParticleRoutine::kCleanup);
  ram.store32(task + T::kPayload, w);
  ram.store32(w + W::kCount, count);
  ram.store32(w + W::kTimer, W::kTimerPeriod);
  // With wind and target equal, the wind holds steady until the timer first picks a new target.
  // The amplitude keeps the initial wind and bounds the later targets.
  for (const std::uint32_t field : {W::kWind, W::kWindTarget, W::kWindAmplitude}) {
    store_guest_float(ram, w + field, static_cast<float>(wind));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = particle(w, i);
    store_guest_float(ram, at + P::kX,
                      between(ram, constant(ram, D::kStartXLow), constant(ram, D::kStartXHigh)));
    store_guest_float(ram, at + P::kY, between(ram, 0.0f, constant(ram, D::kStartYHigh)));
    // Sideways motion starts from rest; the first update computes the real target from the wind
    // response.
    store_guest_float(ram, at + P::kTargetX, 0.0f);
    store_guest_float(ram, at + P::kVelocityX, 0.0f);
    const float velocity =
        between(ram, constant(ram, D::kStartLow), constant(ram, D::kStartVelocityHigh));
    store_guest_float(ram, at + P::kVelocityY, velocity);
    store_guest_float(ram, at + P::kTargetY, velocity);
    store_guest_float(ram, at + P::kSpriteSize,
                      between(ram, constant(ram, D::kStartLow), constant(ram, D::kStartSizeHigh)));
    store_guest_float(
        ram, at + P::kWindResponse,
        between(ram, constant(ram, D::kStartResponseLow), constant(ram, D::kStartResponseHigh)));
  }
  return task;
}

void particle_update(GuestRam& ram, std::uint32_t task, SourceServices*) {
  const std::uint32_t w = ram.load32(task + T::kPayload);
  const std::uint32_t count = particle_heap_binding(ram, task);
  const float wind = load_guest_float(ram, w + W::kWind);
  // Converting a float outside the int32 range is undefined in C++, so such a wind throws before
  // the cast. The low limit is allowed and the high one is not; isfinite catches NaN, which passes
  // both comparisons.
  if (!std::isfinite(wind) || wind < -2147483648.0f || wind >= 2147483648.0f) {
    throw std::runtime_error(kParticleWindMessage);
  }
  // The range is checked: a plain truncation now gives the EE's CVT.W.S, and a denormal gives 0.
  const float truncated_wind = static_cast<float>(static_cast<std::int32_t>(wind));
  const float smoothing = constant(ram, D::kSmoothing);
  const float bounce = constant(ram, D::kBounceScale);
  const float low = constant(ram, D::kRespawnLow);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = particle(w, i);
    // Particles feel the truncated wind: 3.9 pushes like 3, and a wind between -1 and 1 does not
    // push at all, though the stored wind keeps its fraction.
    const float target_x = load_guest_float(ram, at + P::kWindResponse) * truncated_wind;
    store_guest_float(ram, at + P::kTargetX, target_x);
    const float old_x = load_guest_float(ram, at + P::kVelocityX);
    // Moves the velocity a fixed share of the way to the target: with smoothing 0.25, velocity 1
    // and target 3 give 1.5.
    const float velocity_x = (target_x - old_x) * smoothing + old_x;
    store_guest_float(ram, at + P::kVelocityX, velocity_x);

    float target_y = load_guest_float(ram, at + P::kTargetY);
    const float old_y = load_guest_float(ram, at + P::kVelocityY);
    if (old_y < constant(ram, D::kLowerBound) || old_y > constant(ram, D::kVelocityHigh)) {
      // An out-of-bounds speed is steered the opposite way. With bounce 0.5, low 1, speed 4 and a
      // draw of 0.5, the target is -((0.5 * 2 + 1) + 2) = -4. It serves this frame alone; the
      // stored target keeps its value.
      target_y = -((between(ram, 0.0f, 1.0f) * (bounce * old_y) + low) + bounce * old_y);
    }
    const float velocity_y = (target_y - old_y) * smoothing + old_y;
    store_guest_float(ram, at + P::kVelocityY, velocity_y);

    const float y = load_guest_float(ram, at + P::kY) + velocity_y;
    store_guest_float(ram, at + P::kY, y);
    store_guest_float(ram, at + P::kX, load_guest_float(ram, at + P::kX) + velocity_x);
    // Only the vertical position triggers a respawn; x may run past the sides.
    if (y >= constant(ram, D::kYHigh) || y < constant(ram, D::kLowerBound)) {
      respawn(ram, at, truncated_wind, bounce, low);
    }
  }
  const std::uint32_t timer = ram.load32(w + W::kTimer);
  ram.store32(w + W::kTimer, timer - 1);
  // The test uses the value before the decrement, so 150 counts down to 1 and the new target comes
  // on every 150th update. Zero or a negative count also restarts the timer.
  if (static_cast<std::int32_t>(timer) <= 1) {
    ram.store32(w + W::kTimer, W::kTimerPeriod);
    const std::uint32_t amplitude = ram.load32(w + W::kWindAmplitude);
    // Flipping the sign bit negates the amplitude, so 5 gives targets between -5 and 5.
    store_guest_float(ram, w + W::kWindTarget,
                      between(ram, std::bit_cast<float>(amplitude ^ 0x80000000u),
                              std::bit_cast<float>(amplitude)));
  }
  // Eases from the wind read at the start of the frame, toward the new target if one was just
  // drawn.
  store_guest_float(
      ram, w + W::kWind,
      (load_guest_float(ram, w + W::kWindTarget) - wind) * constant(ram, D::kWindSmoothing) + wind);
}

}  // namespace hq7

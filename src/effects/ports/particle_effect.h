#pragma once

// The particle effect, natively: up to 2,815 small sprites (a scene's snow) drifting under a wind
// that glides between random targets. Its task lives in a mode-zero slot and its particles in
// the slot's workspace; every routine works on those records in guest memory inside the
// caller's transaction, reading the game's constants when it uses them. Arithmetic is the host's
// single precision, but for the game's conversion of the wind to an integer.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kParticleAllocationMessage[] =
    "183258 particle allocation exceeds its reserved task slot";
inline constexpr char kParticleBindingMessage[] = "1833F8 invalid particle heap binding";
inline constexpr char kParticleWindMessage[] = "1833F8 invalid wind for EE CVT.W.S";

struct ParticleRoutine {
  static constexpr std::uint32_t kConstructor = 0x183258;
  static constexpr std::uint32_t kUpdate = 0x1833F8;
  static constexpr std::uint32_t kDraw = 0x1836D8;
  static constexpr std::uint32_t kCleanup = 0x183808;
};

// The particles' state in their task's slot workspace.
struct ParticleWorkspace {
  static constexpr std::uint32_t kCount = 0;
  static constexpr std::uint32_t kWind = 4;
  static constexpr std::uint32_t kWindTarget = 8;
  static constexpr std::uint32_t kWindAmplitude = 12;
  static constexpr std::uint32_t kTimer = 16;
  static constexpr std::uint32_t kParticles = 20;

  static constexpr std::uint32_t kCountLimit = 2816;
  static constexpr std::uint32_t kTimerPeriod = 150;
};

// One particle, eight floats.
struct Particle {
  static constexpr std::uint32_t kRecordSize = 32;
  static constexpr std::uint32_t kX = 0;
  static constexpr std::uint32_t kY = 4;
  static constexpr std::uint32_t kVelocityX = 8;
  static constexpr std::uint32_t kVelocityY = 12;
  static constexpr std::uint32_t kTargetX = 16;
  static constexpr std::uint32_t kTargetY = 20;
  static constexpr std::uint32_t kSpriteSize = 24;
  static constexpr std::uint32_t kWindResponse = 28;
};

// The game's constants the particles read.
struct ParticleData {
  static constexpr std::uint32_t kStartLow = 0x237530;
  static constexpr std::uint32_t kStartXLow = 0x237534;
  static constexpr std::uint32_t kStartXHigh = 0x237538;
  static constexpr std::uint32_t kStartYHigh = 0x23753C;
  static constexpr std::uint32_t kStartVelocityHigh = 0x237540;
  static constexpr std::uint32_t kStartSizeHigh = 0x237544;
  static constexpr std::uint32_t kStartResponseLow = 0x237548;
  static constexpr std::uint32_t kStartResponseHigh = 0x23754C;
  static constexpr std::uint32_t kBounceScale = 0x237550;
  static constexpr std::uint32_t kRespawnLow = 0x237554;
  static constexpr std::uint32_t kSmoothing = 0x237558;
  static constexpr std::uint32_t kLowerBound = 0x23755C;
  static constexpr std::uint32_t kVelocityHigh = 0x237560;
  static constexpr std::uint32_t kYHigh = 0x237564;
  static constexpr std::uint32_t kRespawnXLow = 0x237568;
  static constexpr std::uint32_t kRespawnXHigh = 0x23756C;
  static constexpr std::uint32_t kRespawnYHigh = 0x237570;
  static constexpr std::uint32_t kRespawnSizeHigh = 0x237574;
  static constexpr std::uint32_t kRespawnResponseLow = 0x237578;
  static constexpr std::uint32_t kRespawnResponseHigh = 0x23757C;
  static constexpr std::uint32_t kRespawnVelocityFactor = 0x237580;
  static constexpr std::uint32_t kWindSmoothing = 0x237584;
};

// A new particle task of count particles under the initial wind.
std::uint32_t particle_construct(GuestRam& ram, std::uint32_t count, std::int32_t wind,
                                 SourceServices* services);
// One frame of the particles, the wind timer and the wind.
void particle_update(GuestRam& ram, std::uint32_t task, SourceServices* services);
// The workspace of the mode-zero task for count particles.
std::uint32_t particle_workspace(GuestRam& ram, std::uint32_t task, std::uint32_t count);
// The task's particle count, after the check that its payload is its slot's workspace.
std::uint32_t particle_heap_binding(GuestRam& ram, std::uint32_t task);

}  // namespace hq7

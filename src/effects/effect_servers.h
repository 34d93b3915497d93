#pragma once

// The effects subsystem as the product registers it: the generated effect routines and their
// runners, the effect drivers over them (which are also the script's screen-task drivers), the
// dispatcher's hooks of the ScenePack effect commands, and the router's servers of the flash,
// mesh and particle routines that the game calls directly.

#include <cstdint>

#include "effects/effect_commands.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/native_services.h"
#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"

namespace hq7 {

// 0x17C498 and 0x17C598: mesh_update of the task in $a0; the call answers 0.
class MeshUpdateServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// 0x183258: particle_construct of $a0 particles under the wind $a1; the call answers the task.
class ParticleConstructServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// 0x1833F8: particle_update of the task in $a0; the call answers 0.
class ParticleUpdateServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// 0x17E288: flash_update of the task in $a0; the call answers 0.
class FlashUpdateServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// Drivers over no generated routines, for a session whose engine lends none: every effect they
// would step or draw refuses by the routine's name.
const EffectDrivers& no_effect_drivers();

// Built once for the product (or a test) and registered by reference. The product fills its
// generated effects with register_generated_effects and freezes them before any session runs.
struct EffectServers {
  EffectServers() = default;
  EffectServers(const EffectServers&) = delete;
  EffectServers& operator=(const EffectServers&) = delete;

  // Registers the servers in their slots of registry, and the hooks in the native services';
  // neither may outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
  void register_in(NativeServiceHooks& native_hooks);

  GeneratedEffects generated;
  EffectDrivers drivers{generated};
  EffectCommandHooks commands{drivers};
  FlashUpdateServer flash_update;
  MeshUpdateServer mesh_update;
  ParticleConstructServer particle_construct;
  ParticleUpdateServer particle_update;
};

}  // namespace hq7

/*
 * Adapts routed guest calls to the native effect functions, with each server unpacking the
 * argument registers its function needs. EffectServers then registers its own members as those
 * servers.
 */
#include "effects/effect_servers.h"

#include "effects/effect_update.h"
#include "effects/ports/mesh_effect.h"
#include "effects/ports/particle_effect.h"

namespace hq7 {

std::uint64_t FlashUpdateServer::call(const RoutedCall& call) {
  flash_update(call.ram, call.a0());
  return 0;
}

const EffectDrivers& no_effect_drivers() {
  // Built once, on the first call, and declared before drivers so that it is destroyed after them.
  static const GeneratedEffects effects = [] {
    GeneratedEffects none;
    none.freeze();
    return none;
  }();
  static const EffectDrivers drivers{effects};
  return drivers;
}

std::uint64_t MeshUpdateServer::call(const RoutedCall& call) {
  mesh_update(call.ram, call.a0(), call.services());
  return 0;
}

std::uint64_t ParticleConstructServer::call(const RoutedCall& call) {
  // The cast makes the wind signed: 0xFFFFFFFF in $a1 arrives as -1.
  return particle_construct(call.ram, call.a0(), static_cast<std::int32_t>(call.a1()),
                            call.services());
}

std::uint64_t ParticleUpdateServer::call(const RoutedCall& call) {
  particle_update(call.ram, call.a0(), call.services());
  return 0;
}

void EffectServers::register_in(ReplacementFamilyRegistry& registry) {
  // Within this struct these names mean the member servers, which hide the free functions of the
  // same names.
  registry.set_server(ServerSlot::kFlashUpdate, flash_update);
  registry.set_server(ServerSlot::kMeshUpdate, mesh_update);
  registry.set_server(ServerSlot::kParticleConstruct, particle_construct);
  registry.set_server(ServerSlot::kParticleUpdate, particle_update);
}

void EffectServers::register_in(NativeServiceHooks& native_hooks) {
  native_hooks.effects = &commands;
}

}  // namespace hq7

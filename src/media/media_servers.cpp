/*
 * Thin adapters between the router's registries and the media code: each override forwards its
 * arguments to a free function or to a service reached through SourceServices and keeps no state
 * of its own. MediaServers hands the adapters out by reference or address, so registration must
 * come before the first routed call, and the object must not move afterwards.
 */
#include "media/media_servers.h"

#include "guest/media_command_backend.h"
#include "media/media_active_services.h"
#include "media/sab_pool.h"
#include "media/scene_asset_preparation.h"
#include "media/sound_command_queue.h"

namespace hq7 {

std::uint64_t ClearDisplayFieldsServer::call(const RoutedCall& call) {
  clear_display_fields(call.ram);
  return 0;
}

void SourceMediaHooks::check_completed_descriptor(GuestRam& ram, const SourceServices& services,
                                                  std::uint32_t) {
  // The target goes unused, since the backend's check takes only ram. media_backend is
  // dereferenced untested, so the caller must supply it.
  services.media_backend->check_completed_descriptor(ram);
}

std::int32_t SourceMediaHooks::resolve_source_member(const SourceServices& services,
                                                     const std::string& name) {
  return static_cast<std::int32_t>(services.image_services->resolve_source_member(name));
}

bool SourceMediaHooks::is_looping_se(const SourceServices& services, std::uint32_t number) {
  return services.image_services->is_looping_se(number);
}

std::int32_t SourceMediaHooks::sa_play(GuestRam& ram, std::uint32_t file_name) {
  // The hq7:: qualifier selects the free function; a bare sa_play would find this member first and
  // call itself without end.
  return static_cast<std::int32_t>(hq7::sa_play(ram, file_name));
}

void MediaServers::register_in(ReplacementFamilyRegistry& registry) {
  registry.add(FamilySlot::kMediaCommand, media_commands);
  registry.set_server(ServerSlot::kDispatchSabFunction, sab_functions);
  registry.set_server(ServerSlot::kClearDisplayFields, clear_display_fields);
}

std::uint32_t SourceSoundPacketHooks::take_sound_command_packet(GuestRam& ram,
                                                                std::uint32_t command) {
  return hq7::take_sound_command_packet(ram, command);
}

void SourceSoundPacketHooks::submit_sound_packet(GuestRam& ram, std::uint32_t packet) {
  hq7::submit_sound_packet(ram, packet);
}

void MediaServers::register_in(NativeServiceHooks& native_hooks) {
  native_hooks.media = &hooks;
  native_hooks.sound_packets = &sound_packets;
}

void MediaServers::register_in(ReplacementFamilyRegistry& registry,
                               NativeServiceHooks& native_hooks) {
  register_in(registry);
  register_in(native_hooks);
}

}  // namespace hq7

#pragma once

// The router's family and servers of the media subsystem and its hooks into the dispatcher's
// native services: the media commands, the SAB routines, the clear of the display fields, and
// the media hooks that reach the scene backend, the media services and the SAB pool, and the
// sound command packets.

#include <cstdint>
#include <string>

#include "guest/native_services.h"
#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
#include "media/media_command_family.h"
#include "media/sab_player.h"

namespace hq7 {

// 0x13D048: clear_display_fields.
class ClearDisplayFieldsServer final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// The media hooks: the completed-descriptor check goes to the services record's media backend,
// member sizes and looping effects to its media services, file requests to the SAB pool.
class SourceMediaHooks final : public MediaHooks {
 public:
  void check_completed_descriptor(GuestRam& ram, const SourceServices& services,
                                  std::uint32_t target) override;
  std::int32_t resolve_source_member(const SourceServices& services,
                                     const std::string& name) override;
  bool is_looping_se(const SourceServices& services, std::uint32_t number) override;
  std::int32_t sa_play(GuestRam& ram, std::uint32_t file_name) override;
};

// The sound command packets of the game's sound output driver: 0x1B0670 takes one, 0x1B06F8
// submits one.
class SourceSoundPacketHooks final : public SoundPacketHooks {
 public:
  std::uint32_t take_sound_command_packet(GuestRam& ram, std::uint32_t command) override;
  void submit_sound_packet(GuestRam& ram, std::uint32_t packet) override;
};

// Built once for the product (or a test) and registered by reference.
struct MediaServers {
  MediaCommandFamily media_commands;
  SabFunctionServer sab_functions;
  ClearDisplayFieldsServer clear_display_fields;
  SourceMediaHooks hooks;
  SourceSoundPacketHooks sound_packets;

  // Registers the family and the servers in their slots of registry, and the hooks in those of
  // the native services; neither may outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
  void register_in(NativeServiceHooks& native_hooks);
  void register_in(ReplacementFamilyRegistry& registry, NativeServiceHooks& native_hooks);
};

}  // namespace hq7

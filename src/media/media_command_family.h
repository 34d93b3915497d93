#pragma once

// The game's media commands, served natively by guest address: readers of little-endian words in
// the scene pack, the scene-name checksum and lookup, queries on the scene worker, the script
// commands that start or wait for a scene, and the two request routines that name the next
// scene. A passive request is recorded for the scene worker in the game's SceneState block; an
// active one goes to the media backend at once.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/media_command_backend.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kOutsideMediaCommandsMessage[] =
    "media_command entry outside recovered source scope";
inline constexpr char kMediaCommandGpMessage[] = "media_command requires explicit guest gp";
inline constexpr char kColdProviderMessage[] =
    "11dac0 cold provider unresolved: 10fad0 allocator and 11db50 constructor";
inline constexpr char kSceneBackendMessage[] = "0x00135660 requires a prepared scene backend";

// The media command routines.
struct MediaCommand {
  static constexpr std::uint32_t kRead32 = 0x101A70;
  static constexpr std::uint32_t kRead16 = 0x101AA8;
  static constexpr std::uint32_t kNameBucket = 0x101B10;
  static constexpr std::uint32_t kFindScene = 0x101B58;
  static constexpr std::uint32_t kProvider = 0x11DAC0;
  static constexpr std::uint32_t kStartActiveScene = 0x11DC40;
  static constexpr std::uint32_t kStepSceneRequest = 0x11DCF8;
  static constexpr std::uint32_t kRequestNamedScene = 0x11E310;
  static constexpr std::uint32_t kStartSceneCommand = 0x127520;
  static constexpr std::uint32_t kAwaitSceneCommand = 0x127C20;
  static constexpr std::uint32_t kFlaggedAwaitSceneCommand = 0x127E10;
  static constexpr std::uint32_t kSceneComplete = 0x135618;
  static constexpr std::uint32_t kSceneStatus = 0x137318;
  static constexpr std::uint32_t kSceneIdle = 0x137350;
  static constexpr std::uint32_t kPreparationOpen = 0x1373B8;
  static constexpr std::uint32_t kSceneLoading = 0x137568;
  static constexpr std::uint32_t kRequestScene = 0x137578;
  static constexpr std::uint32_t kRequestAlternateScene = 0x137598;
};

// Words of the game's data that the media commands read besides the SceneState block.
struct MediaCommandWords {
  // While non-zero, active preparations are refused (answered with 0).
  static constexpr std::uint32_t kPreparationBlock = 0x2360C4;
  // Offsets of kPreparationBlock and of the provider's pointer word from the guest gp.
  static constexpr std::uint32_t kPreparationBlockFromGp = 0x7A2C;
  static constexpr std::uint32_t kProviderFromGp = 0x7BF4;
};

// A scene record found by name: its cue list and its descriptor; both 0 when not found.
struct ScenePackLookup {
  std::uint32_t cue_list = 0;
  std::uint32_t descriptor = 0;
  std::uint8_t found = 0;

  friend bool operator==(const ScenePackLookup&, const ScenePackLookup&) = default;
};

bool is_media_command_entry(std::uint32_t address);

// Serves the media command call.target() with the guest gp and the media backend (may be null);
// returns its v0.
std::uint64_t dispatch_media_command(const RoutedCall& call, std::uint32_t gp,
                                     MediaCommandBackend* backend);

// The native form of the request routines 0x137578 and 0x137598 (entry), a0 the scene descriptor,
// a1 the name, a2 non-zero for an active preparation, a3 the answer to a repeated passive
// request.
std::uint64_t request_active_preparation(const RoutedCall& call, std::uint32_t entry,
                                         std::uint32_t a0, std::uint32_t a1, std::uint64_t a2,
                                         std::uint64_t a3, std::uint32_t gp,
                                         MediaCommandBackend* backend);

// The scene of the name at name in the scene registry at registry.
ScenePackLookup find_scene(const RoutedCall& call, std::uint32_t registry, std::uint32_t name);

// The scene worker's states as the game's scene code asks for them.
// The scene is loaded and its fade has reached its target (0x135618).
bool scene_complete(GuestRam& ram);
// 0 loaded or idle, 1 a request pending, 2 loading (0x137318).
std::uint32_t scene_status(GuestRam& ram);
// No load running or requested, and the fade at its target (0x137350).
bool scene_idle(GuestRam& ram);
// A load phase is set (0x137568).
bool scene_loading(GuestRam& ram);

// The family for FamilySlot::kMediaCommand: the router's gp and the services' media backend.
class MediaCommandFamily final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_media_command_entry(target); }
  std::uint64_t call(const RoutedCall& call) override;
};

}  // namespace hq7

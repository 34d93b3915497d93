#pragma once

// The native family of the game routines around the cue queue: the cue lookups by name, posting a
// cue, the per-frame cue driver, the script commands that play a cue, the voice-status query and
// the cue routines it hands back to their translations. Works inside its caller's transaction;
// every other game routine it needs runs through the router.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/source_call_router.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kInvalidCueSemaphoreMessage[] = "Invalid native cue semaphore";
inline constexpr char kUnrecognizedCueFunctionMessage[] = "Unrecognized source cue function";
inline constexpr char kInvalidQueueIndexMessage[] = "Invalid source queue index";
inline constexpr char kCueQueueFullMessage[] = "Source cue queue full";
inline constexpr char kCueNameTooLongMessage[] = "Source cue name exceeds its buffer";
inline constexpr char kCueSemaphoreBusyReason[] = "busy or uninitialized cue semaphore";
inline constexpr char kVoiceStatusReason[] = "source voice status required";

struct CueRoutines {
  static constexpr std::uint32_t kCueIndexByName = 0x101928;    // a0 registry, a1 name
  static constexpr std::uint32_t kCueDataInList = 0x101CA8;     // a1 cue list, a2 name
  static constexpr std::uint32_t kSceneByName = 0x101DC0;       // a0 registry, a1 name
  static constexpr std::uint32_t kStoreCueIndex = 0x10F110;     // a0 object, a1 name or 0
  static constexpr std::uint32_t kPlayCue = 0x11DDA8;           // a0 provider, a1 name
  static constexpr std::uint32_t kProviderCueIndex = 0x11E498;  // a0 provider, a1 name
  static constexpr std::uint32_t kCueCommand = 0x1278E8;        // a0, a1 script position
  static constexpr std::uint32_t kCountedCueCommand = 0x127AE8;
  static constexpr std::uint32_t kPostCue = 0x138C90;  // a0 cue data, a1 name
  static constexpr std::uint32_t kPostAndDrive = 0x138E10;
  static constexpr std::uint32_t kDriveCues = 0x1395A8;
  static constexpr std::uint32_t kVoiceStatus = 0x1B1F80;
  // The game's cue routine and the routines it hands back to their translations.
  static constexpr std::uint32_t kSourceClassWait = 0x1390A8;
  static constexpr std::uint32_t kDisplayRequest = 0x139550;
  static constexpr std::uint32_t kCueProcessor = 0x1397D8;
  static constexpr std::uint32_t kPlaybackStart = 0x13EFF0;
  static constexpr std::uint32_t kSoundCommandsPending = 0x140118;
  static constexpr std::uint32_t kStopAllSounds = 0x1407D0;
  static constexpr std::uint32_t kStopEverything = 0x140AA8;
  // Run by the driver after every pass; retires finished sources from the ring.
  static constexpr std::uint32_t kCuePostStep = 0x139338;
};

// The family's addresses, ascending.
inline constexpr std::array<std::uint32_t, 19> kCueFunctions = {
    CueRoutines::kCueIndexByName,  CueRoutines::kCueDataInList,
    CueRoutines::kSceneByName,     CueRoutines::kStoreCueIndex,
    CueRoutines::kPlayCue,         CueRoutines::kProviderCueIndex,
    CueRoutines::kCueCommand,      CueRoutines::kCountedCueCommand,
    CueRoutines::kPostCue,         CueRoutines::kPostAndDrive,
    CueRoutines::kSourceClassWait, CueRoutines::kDisplayRequest,
    CueRoutines::kDriveCues,       CueRoutines::kCueProcessor,
    CueRoutines::kPlaybackStart,   CueRoutines::kSoundCommandsPending,
    CueRoutines::kStopAllSounds,   CueRoutines::kStopEverything,
    CueRoutines::kVoiceStatus};
static_assert(std::is_sorted(kCueFunctions.begin(), kCueFunctions.end()));

// The cue semaphore idle with count, an empty current name and an empty queue with no current
// cue; journaled. A count of 0 or less is std::invalid_argument.
void install_cue_semaphores(GuestRam& ram, std::int32_t count);

bool is_cue_function(std::uint32_t address);
// Performs the routine call.target() names and returns its v0.
std::uint64_t run_cue_function(const RoutedCall& call);

// A scene found for a cue name: its cue list and the guest address of its name.
struct CueScene {
  std::uint32_t cue_list = 0;
  std::uint32_t name = 0;
};

// The first scene of the registry's blocks whose name is the cue name's part before its first
// '_' (all of it when it has none).
std::optional<CueScene> find_cue_scene(const RoutedCall& call, std::uint32_t registry,
                                       std::uint32_t name);
// The guest address of the cue-data word of the named cue in a cue list, or 0.
std::uint32_t find_cue_entry(const RoutedCall& call, std::uint32_t cue_list, std::uint32_t name);
// Queues a cue. A full queue stores nothing and raises "Source cue queue full".
void post_cue(GuestRam& ram, std::uint32_t cue_data, std::uint32_t name);
// One driver pass: takes the next cue when none is current and no source is active, runs the
// game's cue routine while a cue is current, then the game's post-step.
void drive_cues(const RoutedCall& call);

// std::runtime_error "Unrecovered source 0x<address> (<reason>)".
[[noreturn]] void raise_unrecovered_source(std::uint32_t address, const std::string& reason);

// The frame's cue step: the driver is due while a cue is current or the queue or the source ring
// holds entries.
bool cue_driver_due(GuestRam& ram);
// One driver pass for native code (the frame), with the frame's services.
void run_cue_driver(const GuestCallDispatcher& dispatcher, SourceCallRouter& router, GuestRam& ram,
                    SourceServices* services);
// When the driver is due: counts the pass and runs it. True when it ran.
bool advance_cue_driver(const GuestCallDispatcher& dispatcher, SourceCallRouter& router,
                        GuestRam& ram, SourceServices* services);

class CueSemaphores final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_cue_function(target); }
  std::uint64_t call(const RoutedCall& call) override { return run_cue_function(call); }
};

}  // namespace hq7

/*
 * Answers calls to the game's media routines by guest address, working mostly on words in guest
 * memory. MediaCommandFamily::call hands a routed call to dispatch_media_command, which sends it
 * to a memory reader, a scene lookup, a state query or one of the request paths. Script commands
 * and provider steps first resolve a name to a scene record, then go through
 * request_active_preparation, where passive requests are written into SceneState and active ones
 * are handed to the backend. The provider's state word carries a wait from one call to the next,
 * so a waiting command has to be called repeatedly until it answers 1. Its cue list moves from
 * preparing to current only once the scene is complete.
 */
#include "media/media_command_family.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/scene_provider.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/source_media_active_backend.h"
#include "script/scene_registry.h"

namespace hq7 {

namespace {

using M = MediaCommand;

// is_media_command_entry searches this table by bisection, so a new command must go in at its
// address order. It also needs a case in dispatch_media_command, or the router's call ends in the
// exception of the default branch.
constexpr std::array<std::uint32_t, 18> kMediaCommands = {
    M::kRead32,
    M::kRead16,
    M::kNameBucket,
    M::kFindScene,
    M::kProvider,
    M::kStartActiveScene,
    M::kStepSceneRequest,
    M::kRequestNamedScene,
    M::kStartSceneCommand,
    M::kAwaitSceneCommand,
    M::kFlaggedAwaitSceneCommand,
    M::kSceneComplete,
    M::kSceneStatus,
    M::kSceneIdle,
    M::kPreparationOpen,
    M::kSceneLoading,
    M::kRequestScene,
    M::kRequestAlternateScene,
};
static_assert(std::is_sorted(kMediaCommands.begin(), kMediaCommands.end()));

// The routines of other families that the script commands run.
constexpr std::uint32_t kManagerGetter = 0x10FB38;
constexpr std::uint32_t kSkipArgumentTag = 0x10D638;
constexpr std::uint32_t kStringArgument = 0x10D680;
constexpr std::uint32_t kSetReadPosition = 0x10D700;

// Phases 1 to 7 count as loading, and 0 means no load at all.
constexpr std::uint32_t kLoadedPhase = 8;
// A request name fills at most this many bytes of the game's name buffers, its NUL included.
constexpr std::uint32_t kRequestNameBound = kMediaNameBound;

// The provider's request state (its word +8) as the media commands keep it.
constexpr std::uint32_t kRequestIdle = 0;
constexpr std::uint32_t kRequestAwaitingCompletion = 1;
// step_scene_request treats this state like the idle one, so a wait that follows an active start
// issues a request of its own.
constexpr std::uint32_t kRequestActiveStarted = 2;

// The type argument of request_named_scene.
constexpr std::uint32_t kPassiveRequest = 0;
constexpr std::uint32_t kActiveRequest = 1;
constexpr std::uint32_t kAlternatePassiveRequest = 2;

std::uint32_t scene_word(GuestRam& ram, std::uint32_t offset) {
  return ram.load32(SceneState::at(offset));
}

std::uint32_t load_phase(GuestRam& ram) { return scene_word(ram, SceneState::kLoadPhase); }

bool loading_phase(std::uint32_t phase) { return phase >= 1 && phase < kLoadedPhase; }

bool fade_at_target(GuestRam& ram) {
  return scene_word(ram, SceneState::kFadeLevel) == scene_word(ram, SceneState::kFadeTarget);
}

// Both gp words are found by subtracting an offset, so a gp of 0 would wrap round: 0 - 0x7BF4
// gives 0xFFFF840C.
void require_gp(std::uint32_t gp) {
  if (gp == 0) throw std::invalid_argument(kMediaCommandGpMessage);
}

std::uint32_t provider_of(const RoutedCall& call, std::uint32_t gp) {
  require_gp(gp);
  const std::uint32_t provider = call.load32(gp - MediaCommandWords::kProviderFromGp);
  if (provider == 0) throw std::runtime_error(kColdProviderMessage);
  return provider;
}

// The bytes of the request name at address, without its NUL; a name that does not end within
// the game's name buffer is refused before anything is stored.
std::vector<std::uint8_t> read_request_name(const RoutedCall& call, std::uint32_t address) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < kRequestNameBound; ++i) {
    const std::uint8_t byte = call.load8(address + i);
    if (byte == 0) return bytes;
    bytes.push_back(byte);
  }
  // Reached when none of the first kRequestNameBound bytes is a NUL, so the longest name accepted
  // is one byte shorter than the bound.
  throw std::runtime_error(kNameExceedsBoundMessage);
}

// Records a request in SceneState for entry. A descriptor that is already the requested one
// changes nothing and answers a3; otherwise the answer is 1 if a load phase was cancelled and 0 if
// none was set.
std::uint64_t passive_request(const RoutedCall& call, std::uint32_t entry, std::uint32_t a0,
                              std::uint32_t a1, std::uint64_t a3) {
  GuestRam& ram = call.ram;
  if (a0 == scene_word(ram, SceneState::kRequestedDescriptor)) return a3;
  // The name is read before the first store, so a name that is too long throws with the earlier
  // request still whole.
  const std::vector<std::uint8_t> name = read_request_name(call, a1);
  ram.store32(SceneState::at(SceneState::kRequestedDescriptor), a0);
  const std::uint32_t name_field = SceneState::at(SceneState::kRequestedName);
  for (std::size_t i = 0; i < name.size(); ++i) {
    ram.store8(name_field + static_cast<std::uint32_t>(i), name[i]);
  }
  ram.store8(name_field + static_cast<std::uint32_t>(name.size()), 0);
  ram.store32(SceneState::at(SceneState::kRequestRefresh), 0);
  ram.store32(SceneState::at(SceneState::kRequestKind), entry == M::kRequestAlternateScene);
  ram.store32(SceneState::at(SceneState::kRequestCleared), 0);
  ram.store32(SceneState::at(SceneState::kPreservedSoundCount), 0);
  // Every non-zero phase counts here, the loaded phase 8 included. The phase has to be read before
  // it is cleared, as the comparison feeds both the kCancelledLoad word and the answer.
  const bool cancelled = load_phase(ram) != 0;
  if (cancelled) ram.store32(SceneState::at(SceneState::kLoadPhase), 0);
  ram.store32(SceneState::at(SceneState::kCancelledLoad), cancelled);
  return cancelled;
}

// Looks the name up and issues the request that type selects. An unknown name still goes through,
// with descriptor, cue list and found all 0; a type above 2 makes no request and answers found.
std::uint64_t request_named_scene(const RoutedCall& call, std::uint32_t provider,
                                  std::uint32_t name, std::uint64_t type, std::uint32_t gp,
                                  MediaCommandBackend* backend) {
  const ScenePackLookup scene =
      find_scene(call, call.load32(provider + SceneProvider::kRegistry), name);
  std::uint64_t result = scene.found;
  switch (type) {
    case kPassiveRequest:
      result = request_active_preparation(call, M::kRequestScene, scene.descriptor, name, 0,
                                          scene.found, gp, backend);
      break;
    case kActiveRequest:
      result = request_active_preparation(call, M::kRequestScene, scene.descriptor, name, 1,
                                          scene.found, gp, backend);
      break;
    case kAlternatePassiveRequest:
      result = request_active_preparation(call, M::kRequestAlternateScene, scene.descriptor, name,
                                          0, scene.found, gp, backend);
      break;
    default:
      break;
  }
  // Stored after the request whatever it answered, but not if it threw. step_scene_request later
  // copies this word to the current cue list.
  call.store32(provider + SceneProvider::kPreparingCueList, scene.cue_list);
  return result;
}

// Answers 0 and changes nothing while the scene worker is busy, so that the caller can try again.
// Once it is idle, the request's own answer is not looked at: the state advances and the answer is
// 1.
std::uint64_t start_active_scene(const RoutedCall& call, std::uint32_t provider, std::uint32_t name,
                                 std::uint32_t gp, MediaCommandBackend* backend) {
  if (!scene_idle(call.ram)) return 0;
  request_named_scene(call, provider, name, kActiveRequest, gp, backend);
  call.store32(provider + SceneProvider::kState, kRequestActiveStarted);
  return 1;
}

// One step of a wait that spans several calls. With the worker idle, the first call requests the
// scene and answers 0; later calls answer 0 until scene_complete holds, and the call that then
// finishes the scene answers 1 and returns the state to idle.
std::uint64_t step_scene_request(const RoutedCall& call, std::uint32_t provider, std::uint32_t name,
                                 std::uint32_t gp, MediaCommandBackend* backend) {
  switch (call.load32(provider + SceneProvider::kState)) {
    case kRequestIdle:
    case kRequestActiveStarted:
      if (!scene_idle(call.ram)) return 0;
      request_named_scene(call, provider, name, kPassiveRequest, gp, backend);
      call.store32(provider + SceneProvider::kState, kRequestAwaitingCompletion);
      return 0;
    case kRequestAwaitingCompletion:
      if (!scene_complete(call.ram)) return 0;
      call.store32(provider + SceneProvider::kCurrentCueList,
                   call.load32(provider + SceneProvider::kPreparingCueList));
      // The state word is still kRequestAwaitingCompletion here and is reset only after
      // complete_scene returns, so an exception from either line leaves the request awaiting
      // completion.
      if (backend == nullptr) throw std::runtime_error(kSceneBackendMessage);
      backend->complete_scene(call.ram);
      call.store32(provider + SceneProvider::kState, kRequestIdle);
      return 1;
    default:
      return 0;
  }
}

// The script commands: the scene name is the command's string argument; until the scene step
// ends the command, the read position goes back to the command's start so that it runs again.
std::uint64_t scene_command(const RoutedCall& call, std::uint32_t command, std::uint64_t start,
                            std::uint32_t gp, MediaCommandBackend* backend) {
  const auto manager = static_cast<std::uint32_t>(call.route(kManagerGetter));
  if (command == M::kFlaggedAwaitSceneCommand) {
    call.store32(manager + ManagerRecord::kSceneRequestFlag, 1);
  }
  const std::uint32_t script_data = call.load32(manager + ManagerRecord::kScriptData);
  const std::uint32_t provider = provider_of(call, gp);
  // The tag has to be skipped first, since both routines work on the same script data and the
  // string is fetched from behind the tag.
  call.route(kSkipArgumentTag, script_data);
  const auto name = static_cast<std::uint32_t>(call.route(kStringArgument, script_data));
  const std::uint64_t done = command == M::kStartSceneCommand
                                 ? start_active_scene(call, provider, name, gp, backend)
                                 : step_scene_request(call, provider, name, gp, backend);
  if (done != 0) return 0;
  // start is the position the caller passed in; answering 1 goes with having rewound to it, while
  // 0 leaves the read position after the argument.
  call.route(kSetReadPosition, script_data, start);
  return 1;
}

// Widens through signed types so that bit 15 fills the upper 48 bits: 0x8000 becomes
// 0xFFFFFFFFFFFF8000, and 0x7FFF stays 0x7FFF.
std::uint64_t sign_extend16(std::uint16_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(value)));
}

}  // namespace

bool is_media_command_entry(std::uint32_t address) {
  return std::binary_search(kMediaCommands.begin(), kMediaCommands.end(), address);
}

bool scene_complete(GuestRam& ram) {
  return load_phase(ram) == kLoadedPhase && fade_at_target(ram);
}

// The order of the tests decides overlapping cases. Phase 8 answers 0 even with a descriptor
// requested, while phase 3 answers 1 with a descriptor requested and 2 without one.
std::uint32_t scene_status(GuestRam& ram) {
  const std::uint32_t phase = load_phase(ram);
  if (phase == kLoadedPhase) return 0;
  if (scene_word(ram, SceneState::kRequestedDescriptor) != 0) return 1;
  return loading_phase(phase) ? 2 : 0;
}

// At phase 8 a requested descriptor does not count as busy, and only the fade is compared. At
// phase 0 a non-zero descriptor is enough to answer false.
bool scene_idle(GuestRam& ram) {
  const std::uint32_t phase = load_phase(ram);
  if (phase != kLoadedPhase &&
      (loading_phase(phase) || scene_word(ram, SceneState::kRequestedDescriptor) != 0)) {
    return false;
  }
  return fade_at_target(ram);
}

// Unlike scene_status, this is also true at phase 8, when the load has finished.
bool scene_loading(GuestRam& ram) { return load_phase(ram) != 0; }

ScenePackLookup find_scene(const RoutedCall& call, std::uint32_t registry, std::uint32_t name) {
  const std::optional<std::uint32_t> record =
      find_scene_record(call, registry, read_scene_name(call, name));
  if (!record) return {};
  return {call.load32(*record + SceneRecord::kCueList),
          call.load32(*record + SceneRecord::kSceneData), 1};
}

// Splits on a2: the passive path needs neither gp nor a backend, and a3 matters only there. An
// active request is refused with 0 while the block word is set, before its name is read.
std::uint64_t request_active_preparation(const RoutedCall& call, std::uint32_t entry,
                                         std::uint32_t a0, std::uint32_t a1, std::uint64_t a2,
                                         std::uint64_t a3, std::uint32_t gp,
                                         MediaCommandBackend* backend) {
  if (a2 == 0) return passive_request(call, entry, a0, a1, a3);
  require_gp(gp);
  if (call.load32(gp - MediaCommandWords::kPreparationBlockFromGp) != 0) return 0;
  ActiveMediaRequest request{.entry = entry,
                             .descriptor = static_cast<std::int32_t>(a0),
                             .name_address = a1,
                             .name_bytes = read_request_name(call, a1),
                             .reserved = 0,
                             .active = a2,
                             .via_alternate_entry = entry == M::kRequestAlternateScene};
  // The exception takes the whole request with it, including the copied name bytes, so whoever
  // catches it can see what was asked for.
  if (backend == nullptr) throw MissingMediaBackend(std::move(request));
  return backend->handle_active_media_request(call.ram, request);
}

std::uint64_t dispatch_media_command(const RoutedCall& call, std::uint32_t gp,
                                     MediaCommandBackend* backend) {
  GuestRam& ram = call.ram;
  const std::uint32_t a0 = call.a0();
  const auto a1 = static_cast<std::uint32_t>(call.a1());
  const auto a2 = static_cast<std::uint32_t>(call.a2());
  switch (call.target()) {
    case M::kRead32:
      return call.load32(a0);
    case M::kRead16:
      return sign_extend16(call.load16(a0));
    case M::kNameBucket:
      return scene_name_bucket(read_scene_name(call, a0));
    case M::kFindScene: {
      // The registry comes in a0 and the name in a3; a1 and a2 are the addresses for the two
      // results, and a 0 there means that result is not wanted.
      const ScenePackLookup scene = find_scene(call, a0, static_cast<std::uint32_t>(call.a3()));
      if (a1 != 0) call.store32(a1, scene.cue_list);
      if (a2 != 0) call.store32(a2, scene.descriptor);
      return scene.found;
    }
    case M::kProvider:
      return provider_of(call, gp);
    case M::kStartActiveScene:
      return start_active_scene(call, a0, a1, gp, backend);
    case M::kStepSceneRequest:
      return step_scene_request(call, a0, a1, gp, backend);
    case M::kRequestNamedScene:
      // The type is passed as the full 64-bit register, not the truncated a2, so a value with
      // upper bits set matches none of the three request types.
      return request_named_scene(call, a0, a1, call.a2(), gp, backend);
    case M::kStartSceneCommand:
    case M::kAwaitSceneCommand:
      return scene_command(call, call.target(), call.a1(), gp, backend);
    case M::kFlaggedAwaitSceneCommand:
      // This command takes its start position from a2, where the other two script commands take it
      // from a1.
      return scene_command(call, call.target(), call.a2(), gp, backend);
    case M::kSceneComplete:
      return scene_complete(ram);
    case M::kSceneStatus:
      return scene_status(ram);
    case M::kSceneIdle:
      return scene_idle(ram);
    case M::kPreparationOpen:
      require_gp(gp);
      return call.load32(gp - MediaCommandWords::kPreparationBlockFromGp) == 0;
    case M::kSceneLoading:
      return scene_loading(ram);
    case M::kRequestScene:
    case M::kRequestAlternateScene:
      // a3 is fixed at 0 here, so repeating a passive request through the router answers 0,
      // whereas request_named_scene passes found.
      return request_active_preparation(call, call.target(), a0, a1, call.a2(), 0, gp, backend);
    default:
      throw std::invalid_argument(kOutsideMediaCommandsMessage);
  }
}

std::uint64_t MediaCommandFamily::call(const RoutedCall& call) {
  // Without services the backend is null, which the queries and passive requests accept; only an
  // active request or the completion of a scene throws for it.
  SourceServices* const services = call.services();
  return dispatch_media_command(call, kGuestGp,
                                services != nullptr ? services->media_backend : nullptr);
}

}  // namespace hq7

/*
 * Finds the game's cues by name, queues them, and on a driver pass makes the next one current and
 * hands it to the translated cue processor. run_cue_function picks the native routine for a guest
 * address, and these routines often reach one another through the router instead of calling
 * directly. A name is resolved in two stages, first its scene and then the cue in that scene's
 * list. post_cue fills the queue that drive_cues empties through take_next_cue. All lasting state
 * is in guest globals, and the cue semaphore must be idle before a cue is posted or taken;
 * install_cue_semaphores puts it in that state.
 */
#include "script/cue_semaphores.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/scene_provider.h"
#include "guest/scene_state.h"
#include "guest/sound_device_status.h"
#include "script/cue_queue.h"
#include "script/scene_pack.h"
#include "script/scene_registry.h"
#include "script/script_data_record.h"

namespace hq7 {

namespace {

// Routines of other families that the cue routines run through the router.
constexpr std::uint32_t kManagerGetter = 0x10FB38;
constexpr std::uint32_t kNameBucket = 0x101B10;
constexpr std::uint32_t kProviderGetter = 0x11DAC0;
constexpr std::uint32_t kPrepareScene = 0x11DCF8;
constexpr std::uint32_t kCountEffectUse = 0x114A78;
constexpr std::uint32_t kSkipOperandPrefix = 0x10D638;
constexpr std::uint32_t kReadStringOperand = 0x10D680;
constexpr std::uint32_t kSetReadOffset = 0x10D700;
// The game's semaphore wait, named by the message of a busy cue semaphore.
constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
// The sound output driver's voice query, named by the message of a frame without sound status.
constexpr std::uint32_t kVoiceQuery = 0x1D28B4;

// The two words of the scene effect block that enable it when both are non-zero.
constexpr std::uint32_t kEffectBlockEnableA = ManagerRecord::kSceneEffectSlots + 1000;
constexpr std::uint32_t kEffectBlockEnableB = ManagerRecord::kSceneEffectSlots + 1004;
// Reads as -1 when taken as a signed word, the same "no cue" answer that cue_index_by_name gives.
constexpr std::uint32_t kNoCueIndex = 0xFFFFFFFF;

// Routed calls return 64-bit values, while guest addresses and words here are 32 bits wide; the
// upper half is dropped.
std::uint32_t low_word(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// Widens a result with its sign, so -1 becomes 0xFFFFFFFFFFFFFFFF and not 0x00000000FFFFFFFF.
std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// An index word of the queue or the ring, which must name one of its eight slots.
std::uint32_t slot_index(GuestRam& ram, std::uint32_t word) {
  const std::uint32_t index = ram.load32(word);
  // One limit serves both users, since the queue and the ring have eight slots each. An index of 8
  // or more would address memory behind the arrays, and ring_busy would never meet it as its end.
  if (index >= CueQueue::kSlots) throw std::runtime_error(kInvalidQueueIndexMessage);
  return index;
}

void claim_cue_semaphore(GuestRam& ram) {
  const std::uint32_t record = CueSemaphore::kRecord;
  if (ram.load32(record + CueSemaphore::kCount) == 0 ||
      ram.load32(record + CueSemaphore::kState) != CueSemaphore::kFree ||
      ram.load32(record + CueSemaphore::kIdle) != 0) {
    raise_unrecovered_source(kSemaphoreWait, kCueSemaphoreBusyReason);
  }
  // A claim leaves the state free and the count as it was, so no release is needed and the next
  // claim succeeds as well.
  ram.store32(record + CueSemaphore::kState, CueSemaphore::kFree);
  ram.store32(record + CueSemaphore::kReset, 0);
}

// The scene part of a cue name: up to its first separator.
std::vector<std::uint8_t> scene_part(std::vector<std::uint8_t> name) {
  // A name without a separator is returned whole and so serves as the scene name itself.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == kCueNameSeparator) {
      name.resize(i);
      break;
    }
  }
  return name;
}

// The name at the queue's slot, which must fit the current-name buffer with its zero byte.
std::vector<std::uint8_t> queued_name(GuestRam& ram, std::uint32_t name) {
  std::vector<std::uint8_t> bytes;
  // The limit of 64 bytes includes the zero: 63 characters fit, while 64 non-zero bytes raise. A
  // longer copy would run into the driver words behind the buffer.
  for (std::uint32_t i = 0; i < CueQueue::kCurrentNameSize; ++i) {
    const std::uint8_t byte = ram.load8(name + i);
    bytes.push_back(byte);
    // The zero has already been appended, so writing the returned bytes also terminates the
    // guest's copy.
    if (byte == 0) return bytes;
  }
  throw std::runtime_error(kCueNameTooLongMessage);
}

bool ring_busy(GuestRam& ram, std::uint32_t read, std::uint32_t write) {
  // Walks from read up to, but not including, write, wrapping after slot 7: read 6 and write 1
  // test slots 6, 7 and 0. Equal indices mean an empty ring. Both must be below 8, or the walk
  // would not end.
  for (std::uint32_t slot = read; slot != write; slot = CueSourceRing::next(slot)) {
    if (ram.load32(CueSourceRing::entry(slot) + CueSourceRing::kActive) != 0) return true;
  }
  return false;
}

// Asks the game's getter through the router each time; the address is not kept between calls.
std::uint32_t manager_of(const RoutedCall& call) { return low_word(call.route(kManagerGetter)); }

// Scene effects running as the cue begins, counted only while the effect block is enabled.
std::uint32_t running_scene_effects(GuestRam& ram, std::uint32_t manager) {
  if (ram.load32(manager + kEffectBlockEnableB) == 0 ||
      ram.load32(manager + kEffectBlockEnableA) == 0) {
    return 0;
  }
  std::uint32_t running = 0;
  // A slot counts as running when its first word is non-zero.
  for (std::uint32_t k = 0; k < ManagerRecord::kSceneEffectSlotCount; ++k) {
    const std::uint32_t slot =
        manager + ManagerRecord::kSceneEffectSlots + ManagerRecord::kSceneEffectSlotSize * k;
    if (ram.load32(slot) != 0) ++running;
  }
  return running;
}

// Makes the next queued cue current, unless a source of the ring is still active.
void take_next_cue(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t ring_write = slot_index(ram, CueSourceRing::kWriteIndex);
  const std::uint32_t ring_read = slot_index(ram, CueSourceRing::kReadIndex);
  // Returning here leaves the queue and the semaphore untouched, so the cue stays queued for a
  // later pass.
  if (ring_busy(ram, ring_read, ring_write)) return;
  // Claimed before the queue is looked at, so a busy semaphore raises even when no cue is waiting.
  claim_cue_semaphore(ram);
  const std::uint32_t read = slot_index(ram, CueQueue::kReadIndex);
  const std::uint32_t write = slot_index(ram, CueQueue::kWriteIndex);
  if (read == write) return;

  const std::uint32_t cue_data = ram.load32(CueQueue::cue_data(read));
  // The name is read and its length checked before the read index moves; a name that is too long
  // raises with the cue still queued.
  const std::vector<std::uint8_t> name = queued_name(ram, ram.load32(CueQueue::name(read)));
  ram.store32(CueQueue::kReadIndex, CueQueue::next(read));
  ram.store32(CueQueue::kCurrentCue, cue_data);
  ram.write(CueQueue::kCurrentName, name);
  // These words belong to the cue being played and start afresh with each one. Only kEffectsToKeep
  // gets a counted value, the number of scene effects already running at this moment.
  ram.store32(SceneState::at(SceneState::kMusicIssued), 0);
  ram.store32(SceneState::at(SceneState::kSoundStopIssued), 0);

  const std::uint32_t running = running_scene_effects(ram, manager_of(call));
  ram.store32(SceneState::at(SceneState::kEffectsToKeep), running);
  ram.store32(SceneState::at(SceneState::kNextModelIndex), 0);
  ram.store32(SceneState::at(SceneState::kStartedSoundCount), 0);
}

// Gives -1 both when the scene is unknown and when its list lacks the cue. The index is the signed
// halfword behind the entry's 4-byte cue data word.
std::uint64_t cue_index_by_name(const RoutedCall& call, std::uint32_t registry,
                                std::uint32_t name) {
  const std::optional<CueScene> scene = find_cue_scene(call, registry, name);
  if (!scene) return sign_extend(-1);
  const std::uint32_t entry = find_cue_entry(call, scene->cue_list, name);
  if (entry == 0) return sign_extend(-1);
  return sign_extend(static_cast<std::int16_t>(call.load16(entry + 4)));
}

// Searches only the provider's current cue list. A hit is posted and driven at once and gives 1; a
// miss asks for the cue's scene to be prepared and gives 0, which makes cue_command try again
// later.
std::uint64_t play_cue(const RoutedCall& call, std::uint32_t provider, std::uint32_t name) {
  const std::uint32_t registry = call.load32(provider + SceneProvider::kRegistry);
  const std::uint32_t cue_list = call.load32(provider + SceneProvider::kCurrentCueList);
  const std::uint32_t cue_data = low_word(
      call.route(CueRoutines::kCueDataInList, registry, cue_list, name, 0, call.services()));
  if (cue_data != 0) {
    call.route(CueRoutines::kPostAndDrive, cue_data, name, 0, 0, call.services());
    return 1;
  }
  // The scene is looked up in the whole registry, not in the current list; when it is unknown, the
  // prepare routine is passed name 0.
  const std::optional<CueScene> scene = find_cue_scene(call, registry, name);
  call.route(kPrepareScene, provider, scene ? scene->name : 0, 0, 0, call.services());
  return 0;
}

// Records the index of the named cue in the script data; a null name stores kNoCueIndex without
// asking the provider.
void store_cue_index(const RoutedCall& call, std::uint32_t object, std::uint32_t name) {
  std::uint32_t index = kNoCueIndex;
  if (name != 0) {
    const std::uint32_t provider =
        low_word(call.route(kProviderGetter, 0, 0, 0, 0, call.services()));
    index =
        low_word(call.route(CueRoutines::kProviderCueIndex, provider, name, 0, 0, call.services()));
  }
  call.store32(object + ScriptDataRecord::kMediaIndex, index);
}

// The script command: plays the cue its operand names, or rewinds the script so that the command
// runs again next time.
std::uint64_t cue_command(const RoutedCall& call, std::uint64_t position) {
  SourceServices* const services = call.services();
  const std::uint32_t script_data = call.load32(manager_of(call) + ManagerRecord::kScriptData);
  const std::uint32_t provider = low_word(call.route(kProviderGetter, 0, 0, 0, 0, services));
  // The prefix has to be skipped before the string operand is read, as both work on the same
  // script data.
  call.route(kSkipOperandPrefix, script_data, 0, 0, 0, services);
  const std::uint32_t name =
      low_word(call.route(kReadStringOperand, script_data, 0, 0, 0, services));
  if (call.route(CueRoutines::kPlayCue, provider, name, 0, 0, services) != 0) {
    call.route(CueRoutines::kStoreCueIndex, script_data, name, 0, 0, services);
    return 0;
  }
  // Nothing was played, so the read offset goes back to position and the operand is read anew on
  // the next run. The result 1 tells this case from the 0 of a played cue.
  call.route(kSetReadOffset, script_data, position, 0, 0, services);
  return 1;
}

std::uint64_t voice_status(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t voice = ram.load32(CueVoiceWords::kVoice);
  // Answered before the sound status is needed, so a frame without one raises only while a voice
  // is set.
  if (voice == CueVoiceWords::kNone) return 0;
  SoundDeviceStatus* const status =
      call.services() != nullptr ? call.services()->sound_status : nullptr;
  if (status == nullptr) raise_unrecovered_source(kVoiceQuery, kVoiceStatusReason);
  if (status->voice_status(static_cast<std::int32_t>(voice))) return 1;
  const std::uint32_t polls = ram.load32(CueVoiceWords::kPollsSinceEnd);
  ram.store32(CueVoiceWords::kPollsSinceEnd, polls + 1);
  // Compares the count before this poll was added: starting from 0, polls 0 to 3 still answer 1
  // and the fifth answers 0. This function only raises the counter and does not reset it.
  return static_cast<std::int32_t>(polls) < CueVoiceWords::kTrailingPolls ? 1 : 0;
}

}  // namespace

void raise_unrecovered_source(std::uint32_t address, const std::string& reason) {
  throw std::runtime_error("Unrecovered source " + guest_address_text(address) + " (" + reason +
                           ")");
}

void install_cue_semaphores(GuestRam& ram, std::int32_t count) {
  // claim_cue_semaphore takes a count of 0 for busy, so the count must be positive; the test comes
  // before any write.
  if (count <= 0) throw std::invalid_argument(kInvalidCueSemaphoreMessage);
  const std::uint32_t record = CueSemaphore::kRecord;
  ram.store32(record + CueSemaphore::kCount, static_cast<std::uint32_t>(count));
  ram.store32(record + CueSemaphore::kState, CueSemaphore::kFree);
  ram.store32(record + CueSemaphore::kReset, 0);
  ram.store32(record + CueSemaphore::kIdle, 0);
  ram.store8(CueQueue::kCurrentName, 0);
  // Equal indices make the queue empty, so the old slot contents need no clearing. The source ring
  // is not touched.
  ram.store32(CueQueue::kWriteIndex, 0);
  ram.store32(CueQueue::kReadIndex, 0);
  ram.store32(CueQueue::kCurrentCue, 0);
}

bool is_cue_function(std::uint32_t address) {
  // The binary search needs kCueFunctions in ascending order; an address added out of order could
  // be missed.
  return std::binary_search(kCueFunctions.begin(), kCueFunctions.end(), address);
}

// Looks up the part of the name before the separator. The result holds the scene's cue list and
// the guest address of the name inside its record, or nothing when the registry has no such scene.
std::optional<CueScene> find_cue_scene(const RoutedCall& call, std::uint32_t registry,
                                       std::uint32_t name) {
  const std::vector<std::uint8_t> scene = scene_part(read_scene_name(call, name));
  const std::optional<std::uint32_t> record = find_scene_record(call, registry, scene);
  if (!record) return std::nullopt;
  return CueScene{call.load32(*record + SceneRecord::kCueList), *record + SceneRecord::kName};
}

// Returns the address of the data behind the matching cue's name, where callers read the cue data
// word at +0 and the index at +4, or 0 when there is none. The first match in list order wins.
std::uint32_t find_cue_entry(const RoutedCall& call, std::uint32_t cue_list, std::uint32_t name) {
  const std::uint64_t bucket = call.route(kNameBucket, name);
  // Read as signed: a stored 0xFFFF is -1 and counts as an empty list.
  const auto count = static_cast<std::int16_t>(call.load16(cue_list + SceneList::kCount));
  if (count <= 0) return 0;
  const std::vector<std::uint8_t> wanted = read_scene_name(call, name);
  std::uint32_t record = cue_list + SceneList::kRecords;
  for (std::int32_t k = 0; k < count; ++k) {
    // The bucket number is a quick filter; only the comparison of the full name decides.
    if (call.load16(record + CueRecord::kBucket) == bucket) {
      if (const std::optional<std::uint32_t> end =
              scene_name_matches(call, record + CueRecord::kName, wanted)) {
        return *end + 1;
      }
    }
    // Records vary in length, so the next one is found from this record's own size field; the list
    // cannot be indexed directly.
    record += static_cast<std::uint32_t>(CueRecord::bytes(call.load16(record + CueRecord::kSize)));
  }
  return 0;
}

void post_cue(GuestRam& ram, std::uint32_t cue_data, std::uint32_t name) {
  const std::uint32_t write = slot_index(ram, CueQueue::kWriteIndex);
  const std::uint32_t read = slot_index(ram, CueQueue::kReadIndex);
  // An eighth cue would move the write index onto the read index and lose the seven waiting.
  if (CueQueue::next(write) == read) throw std::runtime_error(kCueQueueFullMessage);
  // Claimed after the full test and before the first write, so either failure leaves the queue as
  // it was.
  claim_cue_semaphore(ram);
  ram.store32(CueQueue::kWriteIndex, CueQueue::next(write));
  ram.store32(CueQueue::cue_data(write), cue_data);
  // Only the address is queued. The text is read when the cue is taken, so the guest string must
  // stay in place until then.
  ram.store32(CueQueue::name(write), name);
}

void drive_cues(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  if (ram.load32(CueQueue::kCurrentCue) == 0) take_next_cue(call);
  // Read again because take_next_cue may have found the ring busy or the queue empty and left no
  // current cue.
  if (ram.load32(CueQueue::kCurrentCue) != 0) {
    call.run_translation(CueRoutines::kCueProcessor, 0, 0, 0, 0);
    ram.store32(SceneState::at(SceneState::kDriverRan), 1);
  }
  // Runs on every pass, with or without a current cue.
  call.run_translation(CueRoutines::kCuePostStep, 0, 0, 0, 0);
  ram.store32(CueDriverWords::kPassDone, 1);
}

std::uint64_t run_cue_function(const RoutedCall& call) {
  const std::uint32_t a0 = call.a0();
  const std::uint32_t a1 = low_word(call.a1());
  switch (call.target()) {
    case CueRoutines::kCueIndexByName:
      return cue_index_by_name(call, a0, a1);
    case CueRoutines::kCueDataInList: {
      const std::uint32_t entry = find_cue_entry(call, a1, low_word(call.a2()));
      // A missing cue gives 0; a found data word is sign-extended, so 0x80001000 would return as
      // 0xFFFFFFFF80001000.
      return entry == 0 ? 0 : sign_extend(static_cast<std::int32_t>(call.load32(entry)));
    }
    case CueRoutines::kSceneByName: {
      const std::optional<CueScene> scene = find_cue_scene(call, a0, a1);
      return scene ? scene->name : 0;
    }
    case CueRoutines::kStoreCueIndex:
      store_cue_index(call, a0, a1);
      return 0;
    case CueRoutines::kPlayCue:
      return play_cue(call, a0, a1);
    case CueRoutines::kProviderCueIndex:
      return call.route(CueRoutines::kCueIndexByName, call.load32(a0 + SceneProvider::kRegistry),
                        a1, 0, 0, call.services());
    case CueRoutines::kCueCommand:
      return cue_command(call, call.a1());
    case CueRoutines::kCountedCueCommand:
      // The use is counted before the command runs, so it counts even when the command rewinds
      // instead of playing.
      call.route(kCountEffectUse, manager_of(call) + ManagerRecord::kSceneEffectSlots, 0, 0, 0,
                 call.services());
      return call.route(CueRoutines::kCueCommand, a0, call.a1(), 0, 0, call.services());
    case CueRoutines::kPostCue:
      post_cue(call.ram, a0, a1);
      return 0;
    case CueRoutines::kPostAndDrive:
      post_cue(call.ram, a0, a1);
      drive_cues(call);
      return 0;
    case CueRoutines::kDriveCues:
      drive_cues(call);
      return 0;
    case CueRoutines::kVoiceStatus:
      return voice_status(call);
    case CueRoutines::kSourceClassWait:
    case CueRoutines::kDisplayRequest:
    case CueRoutines::kCueProcessor:
    case CueRoutines::kPlaybackStart:
    case CueRoutines::kSoundCommandsPending:
    case CueRoutines::kStopAllSounds:
    case CueRoutines::kStopEverything:
      // These routines have no native version here and run as translated code with the caller's
      // first three arguments; the fourth is passed as 0.
      return call.run_translation(call.target(), a0, call.a1(), call.a2(), 0);
    default:
      throw std::invalid_argument(kUnrecognizedCueFunctionMessage);
  }
}

// Differing ring indices are enough, even if the entries between them are no longer active, so the
// driver keeps running until the ring's indices meet.
bool cue_driver_due(GuestRam& ram) {
  return ram.load32(CueQueue::kCurrentCue) != 0 ||
         ram.load32(CueQueue::kWriteIndex) != ram.load32(CueQueue::kReadIndex) ||
         ram.load32(CueSourceRing::kWriteIndex) != ram.load32(CueSourceRing::kReadIndex);
}

void run_cue_driver(const GuestCallDispatcher& dispatcher, SourceCallRouter& router, GuestRam& ram,
                    SourceServices* services) {
  // Builds the call as if the guest had called kDriveCues without arguments, since drive_cues
  // needs a RoutedCall to route and translate from. It does not ask whether a pass is due.
  drive_cues(RoutedCall{dispatcher, router, ram,
                        SourceCall{CueRoutines::kDriveCues, 0, 0, 0, 0, services, nullptr}});
}

bool advance_cue_driver(const GuestCallDispatcher& dispatcher, SourceCallRouter& router,
                        GuestRam& ram, SourceServices* services) {
  if (!cue_driver_due(ram)) return false;
  // Raised before the pass because this address is also CueSourceRing::kElapsedFrames, the frames
  // the next service pass counts off. Idle frames return above and add nothing.
  ram.store32(CueDriverWords::kPassCounter, ram.load32(CueDriverWords::kPassCounter) + 1);
  run_cue_driver(dispatcher, router, ram, services);
  return true;
}

}  // namespace hq7

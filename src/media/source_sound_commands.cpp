/*
 * Works through the entries of the guest's sound worker ring in order, turning them into events
 * and changes of guest words. collect_source_sound_events opens the transaction, takes the queue's
 * events and calls interpret_source_sound_commands, which builds one RingInterpreter per entry and
 * then moves the read index on. A command with a wait flag can stay at the read index under a
 * counter; later calls run it down through complete_held before anything behind it is looked at.
 * This progress lives in guest memory, not in C++ objects, so it carries over between calls. Voice
 * routing is a separate calculation that touches no guest memory.
 */
#include "media/source_sound_commands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <stdexcept>

#include "guest/ee_float.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "media/sound_command_queue.h"
#include "media/sound_event_kinds.h"
#include "media/sound_parameters.h"

namespace hq7 {
namespace {

using Ring = SoundWorkerRing;
using Loops = LoopSoundTable;
using W = SoundWorkerWords;
using C = SoundWorkerCommand;
using Ee = EeScalarArithmetic;

// The routines of the ten commands and the parameter word of each that holds its wait flag.
struct CommandShape {
  std::uint32_t routine;
  // Index for Ring::parameter, counted from 0.
  std::uint32_t wait_word;
};
// Each wait word must match the p_ index that RingInterpreter passes to wait_rule or only_release
// for the same routine, because complete_held reads the flag again through this table. For kPan it
// is word 3 here and p_[3] in change_voice.
constexpr std::array<CommandShape, 10> kCommands = {{
    {C::kPlaySound, 5},
    {C::kStopEverything, 1},
    {C::kStopMusic, 1},
    {C::kStopSound, 2},
    {C::kStartMusic, 2},
    {C::kPan, 3},
    {C::kVolume, 3},
    {C::kMusicVolume, 2},
    {C::kStopAllSounds, 1},
    {C::kPitch, 3},
}};

// Where the refusals of a held command and of a music name point.
constexpr std::uint32_t kHeldCommandPath = 0x13F808;
constexpr std::uint32_t kMusicNamePath = 0x1B2808;
constexpr std::uint32_t kVoiceDelayPath = 0x1D2F34;
// The drain's refusals.
constexpr std::uint32_t kTimedStopPath = 0x1B0028;
constexpr std::uint32_t kDevicePacketsPath = 0x1B06F8;
constexpr std::uint32_t kActiveMusicPath = 0x1B40C8;
constexpr std::uint32_t kActiveLoopsPath = 0x1B1E88;
constexpr std::uint32_t kDeviceVoicePath = 0x1D2C48;
// What the drain finds idle: the two device queues' counts, the music transition words and the
// nine device voices.
constexpr std::uint32_t kDeviceQueueCounts[2] = {0x1E4C22C, 0x1E4C44C};
// The order matters: the drain tests all four words but writes the last two by their index.
constexpr std::uint32_t kMusicTransitionWords[4] = {0x2389F8, 0x238A04, 0x212D00, 0x1E6BEA8};
constexpr std::uint32_t kDeviceVoices = 0x1E6C010;
constexpr std::uint32_t kDeviceVoiceStride = 96;
constexpr std::uint32_t kDeviceVoiceCount = 9;

// The longest music name the ring's name slot holds.
constexpr std::uint32_t kMaxMusicName = 12;
// Ticks above this never hold a command.
constexpr std::uint32_t kLongestHold = 0x7FFFFFFE;
// The delay byte that no routing supports.
constexpr std::uint32_t kUnsupportedDelay = 0xFF;

// The pan table: (right, left) weights in sixteenths from full left to full right.
constexpr std::array<std::array<std::uint32_t, 2>, 17> kPanTable = {{{0, 16},
                                                                     {1, 15},
                                                                     {2, 14},
                                                                     {4, 14},
                                                                     {6, 13},
                                                                     {8, 13},
                                                                     {10, 13},
                                                                     {11, 12},
                                                                     {12, 12},
                                                                     {12, 11},
                                                                     {13, 10},
                                                                     {13, 8},
                                                                     {13, 6},
                                                                     {14, 4},
                                                                     {14, 2},
                                                                     {15, 1},
                                                                     {16, 0}}};

// The Ee routines take and return raw 32-bit words, so these two helpers reinterpret the bits and
// do not convert the value.
float single(std::uint32_t value) { return std::bit_cast<float>(value); }
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// An unsigned word converted to single precision, rounded toward zero.
std::uint32_t unsigned_to_single(std::uint32_t value) {
  if (value <= 0x7FFFFFFF) return Ee::int_to_single(static_cast<std::int32_t>(value));
  // The conversion takes a signed word, so a value with the top bit set is halved first and
  // doubled afterwards. The bit lost in the shift lies below the 24 significant bits of a single:
  // 0x80000001 becomes 0x40000000, then 2^31.
  return Ee::multiply(Ee::int_to_single(static_cast<std::int32_t>(value >> 1)), bits(2.0f));
}

// A level in units of 2^-14.
float gain(std::uint32_t level) {
  // Level 16384 gives 1.0 and level 8192 gives 0.5.
  return single(
      Ee::multiply(Ee::int_to_single(static_cast<std::int32_t>(level)), bits(1.0f / 16384.0f)));
}

// Points into the static table, or is null for a routine that is not one of the ten.
const CommandShape* shape_of(std::uint32_t routine) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandShape& c) { return c.routine == routine; });
  return found == kCommands.end() ? nullptr : &*found;
}

// Reads the table's count and refuses one beyond its capacity. The walks in find_loop and
// remove_loop_sound rely on this bound; the message tells which command met the bad count.
std::uint32_t loop_count(GuestRam& ram, const char* message) {
  const std::uint32_t count = ram.load32(Loops::kCount);
  if (count > Loops::kMaxEntries) throw std::runtime_error(message);
  return count;
}

// The first table entry of id among the count entries, or kMaxEntries.
std::uint32_t find_loop(GuestRam& ram, std::uint32_t count, std::uint32_t id) {
  for (std::uint32_t k = 0; k < count; ++k) {
    if (ram.load32(Loops::entry(k) + Loops::kSoundId) == id) return k;
  }
  // Cannot be mistaken for an index, since count is at most kMaxEntries and the last index is one
  // less.
  return Loops::kMaxEntries;
}

// The length of the name in a ring entry's slot, refused unless 1 to 12 characters.
std::uint32_t music_name_length(GuestRam& ram, std::uint32_t slot) {
  std::uint32_t length = 0;
  while (length <= kMaxMusicName && ram.load8(slot + length) != 0) ++length;
  // The scan stops at 13, so at most 13 bytes are read. Twelve characters pass only if the
  // thirteenth byte is NUL.
  if (length == 0 || length > kMaxMusicName)
    unrecovered_audio_path_error(kMusicNamePath, "music name");
  return length;
}

// The byte after the compared characters must be NUL too, or a request for "AB" would match a
// current "ABC".
bool current_music_is(GuestRam& ram, std::uint32_t slot, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (ram.load8(W::kMusicName + i) != ram.load8(slot + i)) return false;
  }
  return ram.load8(W::kMusicName + length) == 0;
}

// One step of the ring: what the interpretation of the entry at the read index ends with.
enum class Step { kAdvance, kHold };

// The wait rule of a command with its flag and ticks: a set flag holds the command, or releases
// one wait when the ticks are too long (or zero, for a sound effect).
Step wait_rule(GuestRam& ram, std::uint32_t flag, std::uint32_t ticks, bool play) {
  // Without a flag nobody is counted as waiting, so the wait count stays untouched.
  if (flag == 0) return Step::kAdvance;
  // A sound effect with 0 ticks releases its wait at once, while another command with 0 ticks is
  // still held until the next call. hold_sound_command refuses ticks above kLongestHold, and the
  // command then falls through to the release.
  if (!(play && ticks == 0) && hold_sound_command(ram, ticks)) return Step::kHold;
  release_sound_wait(ram);
  return Step::kAdvance;
}

// Predicts whether wait_rule will hold a command other than a sound effect. The stop commands ask
// this first, because a held stop leaves the loop table alone until complete_held finishes it.
bool holds(std::uint32_t flag, std::uint32_t ticks) { return flag != 0 && ticks <= kLongestHold; }

// For commands that turn out to have nothing to do: the ring moves on, but a flagged wait must
// still be released or its count would stay raised.
Step only_release(GuestRam& ram, std::uint32_t flag) {
  if (flag != 0) release_sound_wait(ram);
  return Step::kAdvance;
}

bool mono_output(GuestRam& ram) { return ram.load32(W::kStereo) == 0; }

// Handles a single ring entry. It keeps references to the caller's memory, lookup and event list,
// so it must not outlive the call that made it; write_ serves only the look-ahead of
// faded_in_later.
class RingInterpreter {
 public:
  RingInterpreter(GuestRam& ram, const SoundRecordLookup& lookup,
                  std::vector<SourceSoundEvent>& events, std::uint32_t read, std::uint32_t write)
      : ram_(ram), lookup_(lookup), events_(events), read_(read), write_(write) {}

  // The entry at the read index; the parameter words as it posted them.
  Step interpret() {
    const std::uint32_t routine = ram_.load32(Ring::command(read_));
    // All six words are read whatever the command, and each case uses those that belong to it.
    for (std::uint32_t i = 0; i < 6; ++i) p_[i] = ram_.load32(Ring::parameter(read_, i));
    switch (routine) {
      case C::kPlaySound:
        return play_sound();
      case C::kStopSound: {
        push(SoundEventKind::kStopSound, p_[0], p_[1]);
        // The stop event goes out now in either case. The table entry goes now only if the command
        // does not hold; otherwise complete_held removes it when the counter runs out.
        if (!holds(p_[2], p_[1])) remove_loop_sound(ram_, p_[0]);
        return wait_rule(ram_, p_[2], p_[1], false);
      }
      case C::kVolume:
      case C::kPan:
        return change_voice(routine == C::kVolume);
      case C::kPitch:
        return change_pitch();
      case C::kStopAllSounds:
        push(SoundEventKind::kStopAllSounds, 0, p_[0]);
        if (!holds(p_[1], p_[0])) clear_loop_sound_table(ram_);
        return wait_rule(ram_, p_[1], p_[0], false);
      case C::kStopMusic:
      case C::kStopEverything:
        return stop_music(routine == C::kStopEverything);
      case C::kStartMusic:
        return start_music();
      case C::kMusicVolume: {
        ram_.store32(W::kMusicVolume, p_[0]);
        SourceSoundEvent& event = push(SoundEventKind::kMusicVolume, 0, p_[1]);
        event.music_volume = p_[0];
        return wait_rule(ram_, p_[2], p_[1], false);
      }
      default:
        unrecovered_audio_path_error(routine, "pending source worker command");
    }
  }

 private:
  // The returned reference is good only until the next event is appended, since the vector may
  // then move its storage.
  SourceSoundEvent& push(std::uint32_t kind, std::uint32_t id, std::uint32_t ticks) {
    SourceSoundEvent event;
    event.kind = kind;
    event.id = id;
    event.ticks = static_cast<std::int32_t>(ticks);
    events_.push_back(std::move(event));
    return events_.back();
  }

  // Whether a later entry of the ring turns the sound's volume to 0 over some ticks.
  bool faded_in_later(std::uint32_t id) {
    // Walks from the entry after this one up to the write index, wrapping at the end of the ring.
    // It reads ahead without consuming anything, so the volume command found is still interpreted
    // in its turn.
    for (std::uint32_t i = (read_ + 1) % Ring::kEntryCount; i != write_;
         i = (i + 1) % Ring::kEntryCount) {
      if (ram_.load32(Ring::command(i)) == C::kVolume && ram_.load32(Ring::parameter(i, 0)) == id &&
          ram_.load32(Ring::parameter(i, 1)) == 0 && ram_.load32(Ring::parameter(i, 2)) != 0) {
        return true;
      }
    }
    return false;
  }

  Step play_sound() {
    const std::uint32_t id = p_[0];
    // This id stands for no sound: no lookup and no event, just the release.
    if (id == 0xFFFFFFFF) return only_release(ram_, p_[5]);
    const SoundRecord* record = lookup_(id);
    if (record == nullptr)
      throw std::runtime_error(kMissingPreparedSoundMessage + std::to_string(id));
    std::uint32_t count = loop_count(ram_, kInvalidActiveLoopListMessage);
    // A looping sound already in the table is not started again. The new volume and pan are
    // dropped, and a flagged wait is released at once whatever its ticks.
    if ((record->flags & SoundBank::kLoops) != 0 &&
        find_loop(ram_, count, id) != Loops::kMaxEntries)
      return only_release(ram_, p_[5]);
    // The look-ahead applies only to a play with 0 ticks. The volume chosen here goes into both
    // the event and the loop table.
    const std::uint32_t volume = p_[2] == 0 && faded_in_later(id) ? 0 : p_[1];
    // Routing comes before any table change of this command, so a record it refuses throws with
    // the table still untouched. The finished event is appended further down, after a possible
    // stop event.
    SourceSoundEvent event =
        route_source_voice(*record, id, volume, static_cast<std::int32_t>(p_[2]),
                           static_cast<std::int32_t>(p_[3]), mono_output(ram_));
    if (event.looping != 0) {
      // A full table gives up entry 0, the oldest, because new sounds are added at the end and
      // removal keeps the order. Its stop event precedes the new play event, and the count is read
      // again since the removal lowered it.
      if (count == Loops::kMaxEntries) {
        const std::uint32_t oldest = ram_.load32(Loops::entry(0) + Loops::kSoundId);
        push(SoundEventKind::kStopSound, oldest, 0);
        remove_loop_sound(ram_, oldest);
        count = ram_.load32(Loops::kCount);
      }
      const std::uint32_t entry = Loops::entry(count);
      ram_.store32(entry + Loops::kSoundId, id);
      ram_.store32(entry + Loops::kVolume, volume);
      ram_.store32(entry + Loops::kPan, p_[3]);
      ram_.store32(entry + Loops::kPitch, Loops::kNone);
      ram_.store32(Loops::kCount, count + 1);
    } else {
      ram_.store32(W::kLastOneShot, id);
      ram_.store32(W::kLastOneShotWord, 0);
    }
    events_.push_back(std::move(event));
    return wait_rule(ram_, p_[5], p_[2], true);
  }

  Step change_voice(bool volume) {
    const std::uint32_t count = loop_count(ram_, kInvalidLoopTableOnPanMessage);
    const std::uint32_t k = find_loop(ram_, count, p_[0]);
    // A sound missing from the table, such as a one-shot, still gets its event; there is just no
    // entry to update.
    if (k != Loops::kMaxEntries)
      ram_.store32(Loops::entry(k) + (volume ? Loops::kVolume : Loops::kPan), p_[1]);
    SourceSoundEvent& event =
        push(volume ? SoundEventKind::kVolume : SoundEventKind::kPan, p_[0], p_[2]);
    // Volume and pan both receive the new value, whichever of the two the kind names.
    event.volume = static_cast<std::int32_t>(p_[1]);
    event.pan = static_cast<std::int32_t>(p_[1]);
    event.mono = mono_output(ram_) ? 1 : 0;
    return wait_rule(ram_, p_[3], p_[2], false);
  }

  Step change_pitch() {
    const std::uint32_t count = loop_count(ram_, kInvalidLoopTableOnPitchMessage);
    const std::uint32_t k = find_loop(ram_, count, p_[0]);
    // The table keeps the raw pitch word, while the event carries the value cue_pitch makes of it.
    if (k != Loops::kMaxEntries) ram_.store32(Loops::entry(k) + Loops::kPitch, p_[1]);
    const float pitch = cue_pitch(ram_, static_cast<std::int32_t>(p_[1]));
    push(SoundEventKind::kPitch, p_[0], p_[2]).pitch = pitch;
    return wait_rule(ram_, p_[3], p_[2], false);
  }

  Step stop_music(bool everything) {
    push(everything ? SoundEventKind::kStopEverything : SoundEventKind::kStopMusic, 0, p_[0]);
    // The music words change at once even if the command is held, so a later start of the same
    // music is not taken for the current one. Only the clearing of the loop table waits for the
    // end of the hold.
    ram_.store32(W::kMusicVolume, 0);
    ram_.store8(W::kMusicName, 0);
    // Set to 1 for a stop with 0 ticks, and to 0 for one that takes time.
    ram_.store32(W::kMusicCut, p_[0] == 0 ? 1 : 0);
    ram_.store32(W::kMusicStopped, 1);
    if (everything && !holds(p_[1], p_[0])) clear_loop_sound_table(ram_);
    return wait_rule(ram_, p_[1], p_[0], false);
  }

  Step start_music() {
    const std::uint32_t slot = Ring::name(read_);
    const std::uint32_t length = music_name_length(ram_, slot);
    // Music that is already current is left as it is: no event, and the new volume and ticks are
    // ignored.
    if (current_music_is(ram_, slot, length)) return only_release(ram_, p_[2]);
    std::string name;
    for (std::uint32_t i = 0; i < length; ++i)
      name.push_back(static_cast<char>(ram_.load8(slot + i)));
    SourceSoundEvent& event = push(SoundEventKind::kStartMusic, 0, p_[1]);
    event.music_volume = p_[0];
    event.name = name;
    ram_.store32(W::kMusicVolume, p_[0]);
    // The current name is padded with zeros over its whole field, whereas the requested name below
    // gets just its characters and one NUL.
    for (std::uint32_t i = 0; i < W::kMusicNameSize; ++i) {
      ram_.store8(W::kMusicName + i,
                  i < length ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0});
    }
    for (std::uint32_t i = 0; i <= length; ++i) {
      ram_.store8(W::kRequestedMusicName + i,
                  i < length ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0});
    }
    ram_.store32(W::kRequestedMusicVolume, p_[0]);
    ram_.store32(W::kRequestedMusicFade, p_[1]);
    ram_.store32(W::kMusicStopped, 0);
    ram_.store32(W::kMusicCut, 0);
    return wait_rule(ram_, p_[2], p_[1], false);
  }

  GuestRam& ram_;
  const SoundRecordLookup& lookup_;
  std::vector<SourceSoundEvent>& events_;
  std::uint32_t read_;
  std::uint32_t write_;
  std::array<std::uint32_t, 6> p_{};
};

// Reads the indices of a ring that may be touched; none while the worker is busy (the wake is
// requested) or the sound is off.
std::optional<std::array<std::uint32_t, 2>> open_ring(GuestRam& ram) {
  // The busy test comes first, so a wake is requested even when the sound is off. Callers treat an
  // empty result as nothing to do, not as a failure.
  if (ram.load32(Ring::kBusy) != 0) {
    ram.store32(Ring::kWakeRequest, 1);
    return std::nullopt;
  }
  if (ram.load32(Ring::kSoundOff) != 0) return std::nullopt;
  const std::uint32_t read = ram.load32(Ring::kReadIndex);
  const std::uint32_t write = ram.load32(Ring::kWriteIndex);
  // Both indices are checked before use, since they form entry addresses and the loops end when
  // read meets write. An index outside the ring might never be met.
  if (read >= Ring::kEntryCount || write >= Ring::kEntryCount)
    throw std::runtime_error(kInvalidSoundRingIndexMessage);
  return std::array<std::uint32_t, 2>{read, write};
}

// Updates the caller's copy and the guest word together, so the entry counts as taken as soon as
// it is done.
void advance_read(GuestRam& ram, std::uint32_t& read) {
  read = (read + 1) % Ring::kEntryCount;
  ram.store32(Ring::kReadIndex, read);
}

// A held command runs down one frame: true once it has completed (its bookkeeping done).
bool complete_held(GuestRam& ram, std::uint32_t read, std::uint32_t counter) {
  const std::uint32_t routine = ram.load32(Ring::command(read));
  const CommandShape* shape = shape_of(routine);
  if (shape == nullptr) unrecovered_audio_path_error(kHeldCommandPath, "suspended sound command");
  // Only a command with its flag set can have started a hold, so a clear flag means the counter
  // and the entry do not belong together.
  if (ram.load32(Ring::parameter(read, shape->wait_word)) == 0)
    unrecovered_audio_path_error(kHeldCommandPath, "suspended command mismatch");
  // A hold of 3 ticks starts the counter at 4; the next three calls leave 3, 2 and 1, and the
  // fourth leaves 0 and completes. The 0 must be stored before the next entry is looked at, or
  // that entry would be taken for a held one.
  ram.store32(W::kWaitCounter, counter - 1);
  if (counter > 1) return false;
  // The table changes that interpret put off for a held stop. The other commands did all their
  // bookkeeping when they were first interpreted.
  if (routine == C::kStopSound) remove_loop_sound(ram, ram.load32(Ring::parameter(read, 0)));
  if (routine == C::kStopEverything || routine == C::kStopAllSounds) clear_loop_sound_table(ram);
  release_sound_wait(ram);
  return true;
}

}  // namespace

std::vector<SourceSoundEvent> collect_source_sound_events(GuestRam& ram,
                                                          const SoundRecordLookup& lookup) {
  // The commit comes after both steps, so an exception in either leaves before it. An early return
  // of the interpreter is no failure: a hold or a wake request is committed as well.
  JoinedTransaction own(ram);
  std::vector<SourceSoundEvent> events = transfer_source_sound_queue(ram);
  interpret_source_sound_commands(ram, lookup, events);
  own.commit();
  return events;
}

void interpret_source_sound_commands(GuestRam& ram, const SoundRecordLookup& lookup,
                                     std::vector<SourceSoundEvent>& events) {
  const std::optional<std::array<std::uint32_t, 2>> indices = open_ring(ram);
  if (!indices) return;
  std::uint32_t read = (*indices)[0];
  const std::uint32_t write = (*indices)[1];
  while (read != write) {
    // A non-zero counter means the entry at the read index has already made its events and must
    // not be interpreted again. Once it completes, the loop goes on to the entries behind it
    // within the same call.
    if (const std::uint32_t counter = ram.load32(W::kWaitCounter); counter != 0) {
      if (!complete_held(ram, read, counter)) return;
      advance_read(ram, read);
      continue;
    }
    RingInterpreter interpreter(ram, lookup, events, read, write);
    // The read index stays on the held entry, which blocks everything after it until the counter
    // runs out.
    if (interpreter.interpret() == Step::kHold) return;
    advance_read(ram, read);
  }
}

std::uint32_t drain_source_worker_ring(GuestRam& ram) {
  JoinedTransaction own(ram);
  const std::optional<std::array<std::uint32_t, 2>> indices = open_ring(ram);
  std::uint32_t drained = 0;
  if (indices) {
    std::uint32_t read = (*indices)[0];
    const std::uint32_t write = (*indices)[1];
    while (read != write) {
      const std::uint32_t routine = ram.load32(Ring::command(read));
      // Each entry is tested in full before its own stores, and one that fails throws before the
      // commit, so entries drained earlier in this call are not committed either.
      if (routine != C::kStopEverything)
        unrecovered_audio_path_error(routine, "pending source worker command");
      if (ram.load32(Ring::parameter(read, 0)) != 0 || ram.load32(Ring::parameter(read, 1)) != 0)
        unrecovered_audio_path_error(kTimedStopPath, "timed stop or completion");
      for (const std::uint32_t count : kDeviceQueueCounts) {
        if (ram.load32(count) != 0)
          unrecovered_audio_path_error(kDevicePacketsPath, "pending PS2 device packets");
      }
      bool music = ram.load8(W::kMusicName) != 0;
      for (const std::uint32_t word : kMusicTransitionWords) music = music || ram.load32(word) != 0;
      if (music) unrecovered_audio_path_error(kActiveMusicPath, "active or transitioning BGM");
      if (ram.load32(Loops::kCount) != 0)
        unrecovered_audio_path_error(kActiveLoopsPath, "active SE list");
      for (std::uint32_t k = 0; k < kDeviceVoiceCount; ++k) {
        if (ram.load32(kDeviceVoices + kDeviceVoiceStride * k) != 0)
          unrecovered_audio_path_error(kDeviceVoicePath, "active device voice");
      }
      // The same music words as stop_music leaves for 0 ticks, with an empty loop table.
      ram.store32(W::kMusicVolume, 0);
      ram.store8(W::kMusicName, 0);
      ram.store32(Loops::kCount, 0);
      ram.store32(Loops::kEntries, Loops::kNone);
      ram.store32(kMusicTransitionWords[2], 0);
      ram.store32(kMusicTransitionWords[3], 0);
      ram.store32(W::kMusicCut, 1);
      ram.store32(W::kMusicStopped, 1);
      advance_read(ram, read);
      ++drained;
    }
  }
  // Reached with nothing drained too, so that a wake request from open_ring is kept.
  own.commit();
  return drained;
}

SourceSoundEvent route_source_voice(const SoundRecord& record, std::uint32_t id,
                                    std::uint32_t volume, std::int32_t ticks, std::int32_t pan,
                                    bool mono) {
  const bool two_channel = (record.flags & SoundBank::kTwoChannel) != 0;
  const std::uint32_t pitch_word = record.pitch_word();
  // A two-channel record must have exactly two channels, because tap 1 then reads channel 1. The
  // pitch word must lie in 1 to 4095.
  if (record.channel_count == 0 || pitch_word < 1 || pitch_word > 4095 ||
      (two_channel && record.channel_count != 2)) {
    throw std::runtime_error(kInvalidSoundRoutingMessage);
  }
  std::uint32_t d0 = 0;
  std::uint32_t d1 = 0;
  // A two-channel sound ignores the delay bytes and keeps both at 0. Otherwise the low byte delays
  // tap 0 and the rest tap 1.
  if (!two_channel) {
    d0 = record.delays & 0xFF;
    d1 = record.delays >> 8;
    if (d0 == kUnsupportedDelay || d1 == kUnsupportedDelay)
      unrecovered_audio_path_error(kVoiceDelayPath, "unsupported voice delay");
  }
  const float pan_factor = single(Ee::multiply(Ee::int_to_single(pan), bits(0.01f)));
  const auto [right, left] = kPanTable[pan_index(pan_factor)];
  // Volume counts in hundredths: 100 gives a share of 1.0.
  const float share = single(Ee::divide(unsigned_to_single(volume), bits(100.0f)));
  const std::uint32_t level = voice_volume(record.volume_word(), share, 1.0f);
  // Any delay cuts the weight each tap gives to its opposite side to an eighth, in whole numbers:
  // 12 becomes 1, and 6 becomes 0.
  const std::uint32_t cut = d0 != 0 || d1 != 0 ? 8 : 1;
  const std::uint32_t a = std::max<std::uint32_t>(d0, 1);
  const std::uint32_t b = std::max<std::uint32_t>(d1, 1);
  // Delays of 0 and 1 count alike, and the smaller is taken off both, so at least one tap starts
  // at once. Bytes 0 and 5 give delays 0 and 4.
  const std::uint32_t m = std::min(a, b);
  // With level 8000, weight 12 gives 6000 and weight 1 gives 500, each then scaled by 2^-14. The
  // division by 16 drops the remainder.
  const auto g = [level](std::uint32_t weight) { return gain(weight * level / 16); };

  SourceSoundEvent event;
  event.kind = SoundEventKind::kPlay;
  event.id = id;
  event.ticks = ticks;
  event.looping = (record.flags & SoundBank::kLoops) != 0 ? 1 : 0;
  event.taps[0] = {0, static_cast<std::int32_t>(a - m), g(left), g(right / cut)};
  event.taps[1] = {two_channel ? 1u : 0u, static_cast<std::int32_t>(b - m), g(left / cut),
                   g(right)};
  if (mono) {
    // Mono replaces the panned and cut gains with eight tenths of the level on both sides of both
    // taps: 8000 becomes 6400. The tap delays stay.
    const float both = gain(level * 8 / 10);
    for (SourceVoiceTap& tap : event.taps) tap.gain_left = tap.gain_right = both;
  }
  event.volume = static_cast<std::int32_t>(volume);
  event.pan = pan;
  event.mono = mono ? 1 : 0;
  return event;
}

SourceVoiceTap route_source_voice_tap(const SoundRecord& record, std::uint32_t volume,
                                      std::int32_t pan, std::uint32_t tap, bool mono) {
  const SourceSoundEvent event = route_source_voice(record, 0, volume, 0, pan, mono);
  // Checked after the routing, so a bad record reports its own error first.
  if (tap > 1) throw std::out_of_range("array::at");
  return event.taps[tap];
}

SourceSoundEvent play_system_menu_one_shot(GuestRam& ram, std::uint32_t id, std::uint32_t volume,
                                           const SoundRecordLookup& lookup) {
  const SoundRecord* record = lookup(id);
  // Both refusals come before the guest words are written.
  if (record == nullptr || (record->flags & SoundBank::kLoops) != 0)
    throw std::runtime_error(kMenuOneShotMessage);
  ram.store32(W::kLastOneShot, id);
  ram.store32(W::kLastOneShotWord, 0);
  // Played with 0 ticks and pan 0. The event is returned directly, without passing through the
  // ring or the wait count.
  return route_source_voice(*record, id, volume, 0, 0, mono_output(ram));
}

void unrecovered_audio_path_error(std::uint32_t address, const std::string& reason) {
  throw std::runtime_error("Unrecovered audio path " + guest_address_text(address) + " (" + reason +
                           ")");
}

void remove_loop_sound(GuestRam& ram, std::uint32_t id) {
  const std::uint32_t count = loop_count(ram, kInvalidLoopCountMessage);
  const std::uint32_t k = find_loop(ram, count, id);
  if (k == Loops::kMaxEntries) return;
  // Moves the later entries down whole, which keeps them in order of age for play_sound. Removing
  // A from A, B, C leaves B, C, marks the third slot's id as kNone and sets the count to 2.
  for (std::uint32_t i = k; i + 1 < count; ++i) {
    for (std::uint32_t word = 0; word < Loops::kEntrySize; word += 4)
      ram.store32(Loops::entry(i) + word, ram.load32(Loops::entry(i + 1) + word));
  }
  ram.store32(Loops::entry(count - 1) + Loops::kSoundId, Loops::kNone);
  ram.store32(Loops::kCount, count - 1);
}

void clear_loop_sound_table(GuestRam& ram) {
  ram.store32(Loops::kCount, 0);
  // Marks just the first slot; the others keep old contents, which the count of 0 puts out of
  // reach of find_loop.
  ram.store32(Loops::kEntries + Loops::kSoundId, Loops::kNone);
}

void release_sound_wait(GuestRam& ram) {
  const std::uint32_t count = ram.load32(W::kSoundWaitCount);
  // Takes one off without going below zero: 3 becomes 2, while 1 and 0 give 0. Counts above
  // 0x80000000, negative as signed words, are reset to 0.
  ram.store32(W::kSoundWaitCount, count >= 2 && count <= 0x80000000u ? count - 1 : 0);
}

bool hold_sound_command(GuestRam& ram, std::uint32_t ticks) {
  if (ticks > kLongestHold) return false;
  // One more than the ticks, because a counter of 0 means no hold. The limit on ticks keeps the
  // sum at 0x7FFFFFFF or below.
  ram.store32(W::kWaitCounter, ticks + 1);
  return true;
}

}  // namespace hq7

// The game's cue routine 0x1397D8: it reads the current cue's stream of 16-bit codes from the
// current-cue word on, dispatches each command with the tags that follow it, hands the cue's
// sounds, music, SAB animations, effects and pad actions to the deferred-action scheduler, holds
// at its waits by setting the current-cue word back to the wait command, and cleans up at the
// end of the cue. A run keeps its state in guest registers (s0 the skip flag, s1 the delay, s2
// the command, s3 the code that ended its tags, s4 to s7 and fp the command's values) and in its
// 480-byte frame, and it resumes at the return address of each of its calls.
//
// Two of the game's buffers are written without a bound: the SAB path that command 4 builds at
// frame +48 in front of the run's own words, and the model list of command 28, which has two
// words. Both are refused before anything is written.

#include "translated/scenes/cue_processor.h"

#include <algorithm>
#include <stdexcept>

#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "script/cue_queue.h"

namespace hq7 {

namespace {

using Kind = CueCommandKind;
using P = CuePayload;
using V = CueValue;

// Builds the set of values that dispatch clears before it reads a command's tags. A value left out
// of the set keeps what an earlier command stored, so leaving one out is a decision about
// behaviour and not just a saving.
constexpr std::uint32_t bits(std::initializer_list<V> values) {
  std::uint32_t mask = 0;
  for (V value : values) mask |= cue_value_bit(value);
  return mask;
}

// What the scheduler is told about a deferred action. The class is what class_wait later asks
// about: command 4 files its action under 4, which wait 5 queries; command 12 under 1, which wait
// 14 queries; command 25 under 8, which wait 27 queries. The count selects the scheduler's call
// site as well as being passed to it.
struct Action {
  std::uint32_t action_class;
  std::uint32_t routine;
  std::uint32_t descriptor;
  std::uint8_t count;
};

// Fills one row of the command table during constant evaluation. The default Action leaves class,
// routine, descriptor and count at 0, which suits the kinds that do not go through call_schedule.
constexpr CueCommand command(std::uint8_t code, Kind kind, std::initializer_list<CueTag> tags,
                             std::uint32_t zeroed, Action action = {}, bool waited = false) {
  CueCommand c;
  c.code = code;
  c.kind = kind;
  for (const CueTag& tag : tags) c.tags[c.tag_count++] = tag;
  c.zeroed = zeroed;
  c.action_class = action.action_class;
  c.routine = action.routine;
  c.descriptor = action.descriptor;
  c.argument_count = action.count;
  c.waited = waited;
  return c;
}

// For a code that dispatch passes by without making it the current command. No tag list is read
// for it, so the main loop takes the following words as codes one by one.
constexpr CueCommand stepped(std::uint8_t code) { return command(code, Kind::kSteppedOver, {}, 0); }

// The tags that most commands read.
constexpr CueTag kDelayTag{40, P::kValue16, V::kDelay};
// Stored in the frame and not in a register. A nonzero value makes hand_over raise the waited
// count and makes call_schedule pass the routine that lowers it again.
constexpr CueTag kWaitTag{46, P::kValue16, V::kWait};

// Tag 42 leaves the address of the record's bytes in s5 and its length in the frame's length word;
// call_schedule passes both as the action's first two arguments.
constexpr CueCommand effect_command(std::uint8_t code, Action action) {
  return command(code, Kind::kHandOver, {{42, P::kRecord, V::kS5}, kDelayTag},
                 bits({V::kS5, V::kDelay}), action);
}

// The three commands differ in the tag that fills s5: 47 is taken unsigned, 44 and 45 are
// sign-extended. The wait word is not in the cleared set, so without tag 46 the command uses the
// wait value already in the frame.
constexpr CueCommand sound_setting(std::uint8_t code, CueTag setting, Action action) {
  return command(
      code, Kind::kHandOver,
      {{41, P::kValue32, V::kS4}, setting, {43, P::kValue16, V::kFp}, kWaitTag, kDelayTag},
      bits({V::kS4, V::kS5, V::kFp, V::kDelay}), action, true);
}

// Clears the wait word, unlike sound_setting, so a missing tag 46 means that the action is not
// waited for.
constexpr CueCommand stop_command(std::uint8_t code, Action action) {
  return command(code, Kind::kHandOver, {{43, P::kValue16, V::kFp}, kDelayTag, kWaitTag},
                 bits({V::kFp, V::kDelay, V::kWait}), action, true);
}

// Indexed directly by command code, so a row's position is its code. Besides its tags, each row
// lists the values to clear and, for a hand-over, the class, routine, descriptor and argument
// count. The argument count has to agree with the list that call_schedule builds for the same
// code.
constexpr std::array<CueCommand, kCueCommandCodes> kCommands = {
    stepped(0),
    command(1, Kind::kEnd, {}, 0),
    stepped(2),
    stepped(3),
    command(4, Kind::kHandOver, {{39, P::kString, V::kSlotA}, kDelayTag},
            bits({V::kSlotA, V::kDelay}), {4, 0x1397B0, 0x2360E8, 1}),
    command(5, Kind::kWait, {}, 0),
    command(6, Kind::kHandOver, {{39, P::kString, V::kSlotA}, kDelayTag},
            bits({V::kSlotA, V::kDelay}), {0, 0x139550, 0x22B1E0, 1}),
    command(7, Kind::kHandOver, {{39, P::kString, V::kSlotA}, kDelayTag},
            bits({V::kSlotA, V::kDelay}), {0, 0x139550, 0x22B1E0, 1}),
    effect_command(8, {0, 0x10C528, 0x22B1F0, 3}),
    effect_command(9, {0, 0x10C5B8, 0x22B200, 2}),
    effect_command(10, {0, 0x10C578, 0x22B210, 2}),
    command(11, Kind::kWait, {{40, P::kValue16, V::kDelay}, {41, P::kValue32, V::kS5}},
            bits({V::kDelay, V::kS5})),
    command(12, Kind::kHandOver,
            {{41, P::kValue32, V::kS4},
             {47, P::kValue16, V::kS5},
             {44, P::kSigned16, V::kS6},
             {45, P::kSigned16, V::kS7},
             {43, P::kValue16, V::kFp},
             kWaitTag,
             kDelayTag},
            bits({V::kS4, V::kS5, V::kS6, V::kS7, V::kFp, V::kDelay}), {1, 0x140478, 0x2360D8, 6},
            true),
    command(13, Kind::kHandOver,
            {{41, P::kValue32, V::kS4}, {43, P::kValue16, V::kFp}, kWaitTag, kDelayTag},
            bits({V::kS4, V::kFp, V::kWait, V::kDelay}), {0, 0x140540, 0x2360E0, 3}, true),
    command(14, Kind::kWait, {}, 0),
    sound_setting(15, {47, P::kValue16, V::kS5}, {0, 0x1405D8, 0x22B190, 4}),
    sound_setting(16, {44, P::kSigned16, V::kS5}, {0, 0x140680, 0x22B1A0, 4}),
    sound_setting(17, {45, P::kSigned16, V::kS5}, {0, 0x140728, 0x22B1B0, 4}),
    stop_command(18, {0, 0x1407D0, 0x22B1C0, 2}),
    stop_command(19, {0, 0x140AA8, 0x22B1D0, 2}),
    command(20, Kind::kOwn,
            {{39, P::kString, V::kPendingName},
             {47, P::kValue16, V::kMusicVolume},
             {43, P::kValue16, V::kMusicFade},
             {46, P::kValue16, V::kMusicWait},
             {40, P::kValue16, V::kMusicDelay}},
            bits({V::kPendingName, V::kMusicVolume, V::kMusicFade, V::kMusicDelay})),
    command(21, Kind::kHandOver, {{43, P::kValue16, V::kFp}, kWaitTag, kDelayTag},
            bits({V::kFp, V::kWait, V::kDelay}), {0, 0x140988, 0x22B180, 2}, true),
    command(22, Kind::kWait, {}, 0),
    command(23, Kind::kHandOver,
            {{47, P::kValue16, V::kS5}, {43, P::kValue16, V::kFp}, kWaitTag, kDelayTag},
            bits({V::kS5, V::kFp, V::kDelay}), {0, 0x140A10, 0x22B170, 3}, true),
    stepped(24),
    command(25, Kind::kHandOver, {{41, P::kValue32, V::kS4}, {39, P::kValue32, V::kS5}, kDelayTag},
            bits({V::kS4, V::kS5, V::kDelay}), {8, 0x15F770, 0x2360F0, 2}),
    command(26, Kind::kHandOver, {{41, P::kValue32, V::kS4}}, bits({V::kS4}),
            {0, 0x15F848, 0x2360F8, 1}),
    command(27, Kind::kWait, {{41, P::kValue32, V::kS5}}, bits({V::kS5})),
    command(28, Kind::kOwn,
            {{39, P::kString, V::kSlotA},
             {51, P::kString, V::kSlotB},
             {49, P::kVector, V::kVector},
             kDelayTag},
            bits({V::kSlotA, V::kSlotB, V::kVector, V::kDelay})),
    command(29, Kind::kOwn, {kDelayTag}, bits({V::kDelay})),
    command(30, Kind::kOwn, {kDelayTag}, bits({V::kDelay})),
    command(31, Kind::kOwn, {{43, P::kValue16, V::kDiscard}, kDelayTag}, bits({V::kDelay})),
    command(32, Kind::kOwn,
            {{48, P::kValue16, V::kTag48}, {49, P::kSkip12, V::kDiscard}, kDelayTag},
            bits({V::kVector, V::kDelay})),
    command(33, Kind::kOwn,
            {{41, P::kValue16, V::kDiscard}, {52, P::kValue16, V::kDiscard}, kDelayTag},
            bits({V::kDelay})),
    command(34, Kind::kOwn, {{41, P::kValue16, V::kS5}, kDelayTag}, bits({V::kS5, V::kDelay})),
    command(35, Kind::kWait, {{42, P::kName, V::kS5}, kDelayTag}, bits({V::kS5, V::kDelay})),
    command(36, Kind::kOwn, {{39, P::kString, V::kSlotA}}, bits({V::kSlotA, V::kDelay})),
};

// dispatch and current_command index the table without comparing the code field, so a row out of
// place would run another command's tags and action. The assertion below turns that into a compile
// error.
constexpr bool codes_in_order() {
  for (std::uint32_t i = 0; i < kCueCommandCodes; ++i) {
    if (kCommands[i].code != i) return false;
  }
  return true;
}
static_assert(codes_in_order());

// ---- the frame --------------------------------------------------------------------------------

struct Frame {
  // The six stacked arguments of call_schedule fill bytes 0 to 47, so the path starts at 48, and
  // 48 + 304 = 352 is where the pending-music word begins. The music name, the vector and the
  // looping ids lie inside this range, so a long path overwrites them; nothing kept there may be
  // expected to outlive its command.
  static constexpr std::uint32_t kSabPath = 48;
  static constexpr std::uint32_t kSabPathBytes = 304;
  static constexpr std::uint32_t kMusicName = 80;
  static constexpr std::uint32_t kVector = 96;
  // Room for 16 words: 288 + 16 * 4 = 352, the offset of the pending-music word.
  static constexpr std::uint32_t kLoopingIds = 288;
  static constexpr std::uint32_t kPendingMusic = 352;
  static constexpr std::uint32_t kSlotA = 356;
  static constexpr std::uint32_t kSlotB = 360;
  // The words from here to kMusicStarted are cleared by one loop at entry, 364 to 392 in steps of
  // 4, so they have to stay contiguous and in this order at both ends.
  static constexpr std::uint32_t kWait = 364;
  static constexpr std::uint32_t kLength = 368;
  static constexpr std::uint32_t kTag48 = 372;
  static constexpr std::uint32_t kMusicVolume = 376;
  static constexpr std::uint32_t kMusicFade = 380;
  static constexpr std::uint32_t kMusicWait = 384;
  static constexpr std::uint32_t kMusicDelay = 388;
  static constexpr std::uint32_t kMusicStarted = 392;
};

// The saved registers are the caller's values. The run uses these same registers for its own
// state, so the frame stays open across a suspension and is closed on the exit path alone.
constexpr GuestFrame kFrame{480,
                            {{kS0, 400},
                             {kS1, 408},
                             {kS2, 416},
                             {kS3, 424},
                             {kS4, 432},
                             {kS5, 440},
                             {kS6, 448},
                             {kS7, 456},
                             {kFp, 464},
                             {kRa, 472}}};

// The routines the cue routine calls.
struct Callee {
  static constexpr std::uint32_t kMusicName = 0x1B26F0;
  static constexpr std::uint32_t kMusicRequest = 0x1396B0;
  static constexpr std::uint32_t kSchedule = 0x139150;
  static constexpr std::uint32_t kRaiseWaited = 0x139698;
  static constexpr std::uint32_t kLowerWaited = 0x139678;
  static constexpr std::uint32_t kStringSize = 0x139118;
  static constexpr std::uint32_t kIsLoopingSound = 0x1402B8;
  static constexpr std::uint32_t kVoiceStatus = 0x1B1F80;
  static constexpr std::uint32_t kSoundCommandsPending = 0x140118;
  static constexpr std::uint32_t kClassQuery = 0x1390A8;
  static constexpr std::uint32_t kMediaPrefix = 0x137B20;
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kStrcat = 0x1FD750;
  static constexpr std::uint32_t kSaPlay = 0x1456F8;
  static constexpr std::uint32_t kSabRunning = 0x146BE0;
  static constexpr std::uint32_t kPadBusy = 0x15F8C8;
  static constexpr std::uint32_t kEffectBusy = 0x10C5F8;
  static constexpr std::uint32_t kEffectRunning = 0x10C780;
  static constexpr std::uint32_t kStrlen = 0x1FDC64;
  static constexpr std::uint32_t kMemcmp = 0x1FC490;
  static constexpr std::uint32_t kStaffRollRunning = 0x14D868;
  static constexpr std::uint32_t kSceneCommand = 0x141F10;
  static constexpr std::uint32_t kDisplayRequest = 0x139550;
  static constexpr std::uint32_t kSabToEnd = 0x146C18;
  static constexpr std::uint32_t kStopSceneEffects = 0x10C7C0;
  static constexpr std::uint32_t kStopMusic = 0x140988;
  static constexpr std::uint32_t kSoundWake = 0x140BB0;
  static constexpr std::uint32_t kLoopingSounds = 0x1B2350;
  static constexpr std::uint32_t kStopSound = 0x140540;
};

// Call sites (each call's return address, site + 8, is a resume point).
struct Site {
  // These are addresses of the call instructions. A MIPS call returns behind its delay slot, hence
  // site + 8: a call at 0x1399D0 resumes at 0x1399D8.
  static constexpr std::uint32_t kPendingMusic = 0x1399D0;
  static constexpr std::uint32_t kEndPendingMusic = 0x13BC84;
  static constexpr std::uint32_t kVolumeMusicName = 0x139974;
  static constexpr std::uint32_t kVolumeMusicAgain = 0x1399A0;
  static constexpr std::uint32_t kVolumeMusicStart = 0x1399FC;
  static constexpr std::uint32_t kVolumePendingMusic = 0x139AD0;
  static constexpr std::uint32_t kMusicWait = 0x139E1C;
  static constexpr std::uint32_t kLoopingTest = 0x13A038;
  static constexpr std::uint32_t kVoiceWait = 0x13A32C;
  static constexpr std::uint32_t kSoundsPending = 0x13A33C;
  static constexpr std::uint32_t kClassQuery = 0x13A350;
  static constexpr std::uint32_t kMediaPrefix = 0x13AE0C;
  static constexpr std::uint32_t kCopyPrefix = 0x13AE18;
  static constexpr std::uint32_t kAppendName = 0x13AE24;
  static constexpr std::uint32_t kSaPlay = 0x13AE2C;
  static constexpr std::uint32_t kSabRunning = 0x13AEC0;
  static constexpr std::uint32_t kPadBusy = 0x13B224;
  static constexpr std::uint32_t kEffectBusy = 0x13B310;
  static constexpr std::uint32_t kEffectRunning = 0x13B3D0;
  static constexpr std::uint32_t kNameLength = 0x13BB80;
  static constexpr std::uint32_t kCompareName = 0x13BBB4;
  static constexpr std::uint32_t kStaffRoll = 0x13BBCC;
  static constexpr std::uint32_t kSceneCommand = 0x13BBE0;
  static constexpr std::uint32_t kDisplayRequest = 0x13BCA4;
  static constexpr std::uint32_t kSabToEnd = 0x13BCD0;
  static constexpr std::uint32_t kStopSceneEffects = 0x13BCF8;
  static constexpr std::uint32_t kStopMusic = 0x13BD18;
  static constexpr std::uint32_t kSoundWake = 0x13BD34;
  static constexpr std::uint32_t kLoopingSounds = 0x13BD3C;
  static constexpr std::uint32_t kStopSound = 0x13BDA4;
  // The scheduler, by the shape of the action.
  static constexpr std::uint32_t kScheduleOne = 0x139A58;
  static constexpr std::uint32_t kScheduleTwo = 0x139D80;
  static constexpr std::uint32_t kScheduleThree = 0x13A0B4;
  static constexpr std::uint32_t kScheduleFour = 0x13AA80;
  static constexpr std::uint32_t kScheduleSix = 0x13AC38;
  static constexpr std::uint32_t kSchedulePad = 0x13B070;
};

// The string routine's call site of each command that takes a string through it.
constexpr std::uint32_t string_site(std::uint32_t command, std::uint32_t tag) {
  // The tag matters for command 28 alone, which takes two strings: tag 39 and tag 51 have separate
  // call sites. The other commands listed have one string each.
  switch (command) {
    case 20:
      return 0x139B34;
    case 4:
      return 0x13AD0C;
    case 28:
      return tag == 39 ? 0x13B518 : 0x13BC3C;
    default:  // 6, 7, 36
      return 0x13ADB8;
  }
}
// Has to contain each address that string_site can return. resume recognises a string call by this
// list; a site absent from it would miss the step that moves the stream past the string.
constexpr std::uint32_t kStringSites[] = {0x139B34, 0x13AD0C, 0x13ADB8, 0x13B518, 0x13BC3C};

// The waited-action raise's call site of each command that reads a wait value.
constexpr std::uint32_t raise_site(std::uint32_t command) {
  // The default also answers for commands that read no wait value. hand_over relies on that: it
  // uses the result as a marker for such commands without making a call there.
  switch (command) {
    case 23:
      return 0x139A68;
    case 18:
      return 0x139D38;
    case 19:
      return 0x13A068;
    case 21:
      return 0x13A2A0;
    case 13:
      return 0x13A518;
    case 15:
      return 0x13A708;
    case 16:
      return 0x13A8E8;
    case 17:
      return 0x13AA38;
    default:  // 12
      return 0x13ABF0;
  }
}
// The addresses raise_site can return. resume sends a return from one of them to hand_over, which
// then goes on with the scheduler call.
constexpr std::uint32_t kRaiseSites[] = {0x139A68, 0x139D38, 0x13A068, 0x13A2A0, 0x13A518,
                                         0x13A708, 0x13A8E8, 0x13AA38, 0x13ABF0};

// Command 25 is tested first because its two arguments would otherwise select the site shared by
// the other two-argument actions. Command 26 takes the ordinary one-argument site.
constexpr std::uint32_t schedule_site(const CueCommand& c) {
  if (c.code == 25) return Site::kSchedulePad;
  switch (c.argument_count) {
    case 1:
      return Site::kScheduleOne;
    case 2:
      return Site::kScheduleTwo;
    case 3:
      return Site::kScheduleThree;
    case 4:
      return Site::kScheduleFour;
    default:
      return Site::kScheduleSix;
  }
}
// The addresses schedule_site can return, used by resume to continue in hand_over after the
// scheduler call.
constexpr std::uint32_t kScheduleSites[] = {Site::kScheduleOne,   Site::kScheduleTwo,
                                            Site::kScheduleThree, Site::kScheduleFour,
                                            Site::kScheduleSix,   Site::kSchedulePad};

constexpr std::uint32_t kReadLoop = 0x139930;
constexpr std::uint32_t kStopLoop = 0x13BD60;
constexpr std::uint32_t kModelLoop = 0x13B5F0;

// Codes below 37 are commands and codes from 37 on are tags. That boundary is what ends a tag
// list, as the list has no terminator of its own.
constexpr std::uint32_t kFirstTagCode = 37;
constexpr std::uint32_t kStartedSoundsMax = 16;
// The 15-byte name whose scene command waits for the staff roll (data of the executable).
constexpr std::uint32_t kStaffRollName = 0x22B220;
constexpr std::uint32_t kStaffRollNameBytes = 15;
constexpr std::uint32_t kSabPrefixKind = 10;
constexpr std::uint32_t kModelListWords = 2;
// Compared with the value of tag 43 in command 23. Below it, pending music can start directly at
// the new volume; from 300 on, the music is requested first and the volume change is handed over
// as its own action.
constexpr std::uint32_t kVolumeStartRampLimit = 300;
constexpr std::uint32_t kSceneSabPlayer = SceneState::at(SceneState::kSabPlayer);
// Words of the scene's SAB player record used at the end of a cue.
constexpr std::uint32_t kSabPlayerEndFrame = kSceneSabPlayer + 0x98;
constexpr std::uint32_t kSabPlayerTarget = kSceneSabPlayer + 0x90;
// Read at the end of a cue in skip mode: 0 lets the cue bring the SAB animation to its end.
constexpr std::uint32_t kSabKeepWord = SceneState::at(0x5C);

// kRead fetches a new code into s3, whereas kDispatch uses the code already there, normally the
// one that ended the last tag list. kSuspend leaves the guest frame open for a later resume; kExit
// closes it and returns to the guest caller.
enum class Next { kRead, kDispatch, kSuspend, kExit };

std::uint32_t frame_word(GuestCode& g, std::uint32_t offset) { return g.load32(g.sp() + offset); }
void set_frame_word(GuestCode& g, std::uint32_t offset, std::uint32_t value) {
  g.store32(g.sp() + offset, value);
}
bool skip_mode(GuestCode& g) { return g.context().w(kS0) != 0; }
// s2 is a guest register and may hold a value beyond the table after a resume, so the index is
// clamped: 50 would select row 36 and not read past the end.
const CueCommand& current_command(GuestCode& g) {
  return kCommands[std::min<std::uint32_t>(g.context().w(kS2), kCueCommandCodes - 1)];
}

// Reads `bytes` bytes little-endian at the current-cue word and moves it on.
std::uint32_t read_stream(GuestCode& g, std::uint32_t bytes) {
  // The position lives in guest memory and not in a host variable, so it survives a suspension.
  // Bytes 28 00 (hex) give 0x28 = 40, the delay tag, and the position moves on by 2.
  const std::uint32_t position = g.load32(CueQueue::kCurrentCue);
  std::uint32_t value = 0;
  for (std::uint32_t k = 0; k < bytes; ++k)
    value |= std::uint32_t{g.load8(position + k)} << (8 * k);
  g.store32(CueQueue::kCurrentCue, position + bytes);
  return value;
}

// The values kept in callee-saved registers; -1 sends store_value to the frame. The split matters
// to call_schedule and the waits, which read these registers directly.
int value_register(V value) {
  switch (value) {
    case V::kDelay:
      return kS1;
    case V::kS4:
      return kS4;
    case V::kS5:
      return kS5;
    case V::kS6:
      return kS6;
    case V::kS7:
      return kS7;
    case V::kFp:
      return kFp;
    default:
      return -1;
  }
}

// The default 0 is no real slot but the first stacked argument. store_value deals with discarded,
// vector and register values before it asks here, and read_tag asks directly for string tags,
// whose values in the table are all frame words.
std::uint32_t value_frame_offset(V value) {
  switch (value) {
    case V::kWait:
      return Frame::kWait;
    case V::kSlotA:
      return Frame::kSlotA;
    case V::kSlotB:
      return Frame::kSlotB;
    case V::kPendingName:
      return Frame::kPendingMusic;
    case V::kMusicVolume:
      return Frame::kMusicVolume;
    case V::kMusicFade:
      return Frame::kMusicFade;
    case V::kMusicWait:
      return Frame::kMusicWait;
    case V::kMusicDelay:
      return Frame::kMusicDelay;
    case V::kTag48:
      return Frame::kTag48;
    default:
      return 0;
  }
}

void store_value(GuestCode& g, V value, std::uint32_t word) {
  if (value == V::kDiscard) return;
  // Reached when dispatch clears the vector: one word goes to all three components. A vector read
  // from the stream has three separate words, so read_tag writes those itself.
  if (value == V::kVector) {
    for (std::uint32_t k = 0; k < 3; ++k) set_frame_word(g, Frame::kVector + 4 * k, word);
    return;
  }
  if (const int reg = value_register(value); reg >= 0) {
    g.context().set_w(reg, word);
    return;
  }
  set_frame_word(g, value_frame_offset(value), word);
}

// ---- tags -------------------------------------------------------------------------------------

enum class TagStep { kNext, kEnded, kSuspend };

// Reads one code of the current command's tag list and its payload.
TagStep read_tag(GuestCode& g) {
  GuestContext& ctx = g.context();
  g.loop(kReadLoop);
  const std::uint32_t code = read_stream(g, 2);
  // The code that ends the list has already been consumed, so it is kept in s3 and dispatched next
  // without another read. For the codes 8, 40, 30, 5, command 8 gets a delay of 30 and 5 becomes
  // the next command.
  if (code < kFirstTagCode) {
    ctx.set_w(kS3, code);
    return TagStep::kEnded;
  }
  const CueTag* tag = current_command(g).tag(code);
  // A tag that the command does not list costs just its two code bytes. Its payload length is not
  // known here, so the words after it are read as further codes.
  if (tag == nullptr) return TagStep::kNext;
  switch (tag->payload) {
    case P::kValue16:
      store_value(g, tag->value, read_stream(g, 2));
      break;
    case P::kSigned16:
      // The cast through a signed 16-bit type keeps negative settings: 0xFFFF is stored as
      // 0xFFFFFFFF, that is -1, where the unsigned form would give 65535.
      store_value(g, tag->value,
                  static_cast<std::uint32_t>(static_cast<std::int16_t>(read_stream(g, 2))));
      break;
    case P::kValue32:
      store_value(g, tag->value, read_stream(g, 4));
      break;
    // One length byte, then that many bytes of data, which stay in the stream: the value receives
    // their address. It has to be stored before the position moves on. With a length of 5 the
    // stream advances 6 bytes after the tag code.
    case P::kRecord: {
      const std::uint32_t length = read_stream(g, 1);
      store_value(g, tag->value, g.load32(CueQueue::kCurrentCue));
      set_frame_word(g, Frame::kLength, length);
      g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + length);
      break;
    }
    case P::kVector:
      for (std::uint32_t k = 0; k < 3; ++k)
        set_frame_word(g, Frame::kVector + 4 * k, read_stream(g, 4));
      break;
    case P::kSkip12:
      g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + 12);
      break;
    case P::kString: {
      // The routine gets the address of the frame word to fill and not a buffer for the text. The
      // word is later used as a string pointer, for example as the source of the append in
      // start_sab.
      const std::uint32_t slot = g.sp() + value_frame_offset(tag->value);
      ctx.set_w(kA0, g.load32(CueQueue::kCurrentCue));
      ctx.set_w(kA1, slot);
      if (!g.call(Callee::kStringSize, string_site(ctx.w(kS2), code))) return TagStep::kSuspend;
      // The result is the number of stream bytes to step over. resume repeats this same step when
      // the call was suspended, so the two places have to change together.
      g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + ctx.w(kV0));
      break;
    }
    case P::kName:
      ctx.set_w(kA0, g.load32(CueQueue::kCurrentCue));
      // s5 is set before the call so that it is already in place if the run suspends. The length
      // counts the terminating zero, so a name of 4 characters moves the stream by 5; resume does
      // the same sum.
      store_value(g, tag->value, ctx.w(kA0));
      if (!g.call(Callee::kStrlen, Site::kNameLength)) return TagStep::kSuspend;
      set_frame_word(g, Frame::kLength, ctx.w(kV0) + 1);
      g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + ctx.w(kV0) + 1);
      break;
  }
  return TagStep::kNext;
}

Next finish(GuestCode& g, std::uint32_t pc);

Next read_tags(GuestCode& g) {
  for (;;) {
    switch (read_tag(g)) {
      case TagStep::kNext:
        continue;
      case TagStep::kSuspend:
        return Next::kSuspend;
      case TagStep::kEnded:
        // The end of the tag list starts the command's own work, with pc 0 standing for a fresh
        // start and not a resume.
        return finish(g, 0);
    }
  }
}

// ---- dispatch ---------------------------------------------------------------------------------

// The pending music: 0x1396B0 with its name, volume, fade-in, wait value, delay and the skip flag.
bool request_pending_music(GuestCode& g, std::uint32_t site) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, frame_word(g, Frame::kPendingMusic));
  ctx.set_w(kA1, frame_word(g, Frame::kMusicVolume));
  ctx.set_w(kA2, frame_word(g, Frame::kMusicFade));
  ctx.set_w(kA3, frame_word(g, Frame::kMusicWait));
  ctx.set_w(kT0, frame_word(g, Frame::kMusicDelay));
  // The skip flag is copied as a whole register, while the other arguments are 32-bit frame words.
  ctx.r(kT1) = ctx.r(kS0);
  return g.call(Callee::kMusicRequest, site);
}

Next dispatch(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t code = ctx.w(kS3);
  // Command 20 only leaves its values in the frame; the request is made here, when the next code
  // comes up. Command 23 is excepted because it may still replace the volume, and music_volume
  // then deals with the pending request itself. The command at the end of a cue has its own call
  // site.
  if (code != 23 && frame_word(g, Frame::kPendingMusic) != 0) {
    if (!request_pending_music(g, code == 1 ? Site::kEndPendingMusic : Site::kPendingMusic)) {
      return Next::kSuspend;
    }
    // Cleared after the call and before the code is looked at, so the music is requested once. On
    // a resume the clearing is done there and this function runs again with s3 unchanged.
    set_frame_word(g, Frame::kPendingMusic, 0);
  }
  // Tag codes and other values from 37 on are passed over here too, so a stray word outside a tag
  // list costs two bytes and changes no command state.
  if (code >= kCueCommandCodes || kCommands[code].kind == Kind::kSteppedOver) return Next::kRead;
  const CueCommand& c = kCommands[code];
  ctx.set_w(kS2, code);
  // The command's own address, 2 bytes back because its code has been read: with the position at
  // 0x1002, s4 becomes 0x1000. hold needs this address, so a wait command must not list s4 among
  // its tags or cleared values. Commands that use s4 for a value overwrite it in the loop below or
  // when they read their tags.
  ctx.set_w(kS4, g.load32(CueQueue::kCurrentCue) - 2);
  for (std::uint32_t v = 0; v < static_cast<std::uint32_t>(V::kCount); ++v) {
    if ((c.zeroed & (1u << v)) != 0) store_value(g, static_cast<V>(v), 0);
  }
  return read_tags(g);
}

// Ends this run with the position back on the wait command, so the next run reads the code and its
// tags afresh and tests again. No pending music is lost when the next entry clears the frame,
// because dispatch requested it before the wait began.
Next hold(GuestCode& g) {
  g.store32(CueQueue::kCurrentCue, g.context().w(kS4));
  return Next::kExit;
}

// ---- handing an action over -------------------------------------------------------------------

bool call_schedule(GuestCode& g, const CueCommand& c) {
  GuestContext& ctx = g.context();
  // The same condition under which hand_over raises the waited count, so a raise is paired with a
  // lowering routine passed to the scheduler.
  const std::uint32_t wait = c.waited ? frame_word(g, Frame::kWait) : 0;
  // Seven entries for at most six arguments: the first goes into t3 and the copy below reads
  // entries 1 to 6. Unused entries stay 0, so old stack words are not handed over.
  std::array<std::uint32_t, 7> arguments{};
  switch (c.code) {
    case 4:
      arguments = {ctx.w(kS5)};
      break;
    case 8:
      arguments = {ctx.w(kS5), frame_word(g, Frame::kLength), skip_mode(g) ? 0u : 1u};
      break;
    case 9:
    case 10:
      arguments = {ctx.w(kS5), frame_word(g, Frame::kLength)};
      break;
    case 12:
      arguments = {ctx.w(kS4), ctx.w(kS5), ctx.w(kFp), ctx.w(kS6), ctx.w(kS7), wait};
      break;
    case 13:
      arguments = {ctx.w(kS4), ctx.w(kFp), wait};
      break;
    case 15:
    case 16:
    case 17:
      arguments = {ctx.w(kS4), ctx.w(kS5), ctx.w(kFp), wait};
      break;
    case 18:
    case 19:
    case 21:
      arguments = {ctx.w(kFp), wait};
      break;
    case 23:
      arguments = {ctx.w(kS5), ctx.w(kFp), wait};
      break;
    case 25:
      arguments = {ctx.w(kS6), ctx.w(kS5)};
      break;
    case 26:
      // The stream counts pads from 1 and the action from 0, so 1 becomes 0 and 2 becomes 1.
      // Command 25 has done the same subtraction in finish.
      arguments = {ctx.w(kS4) - 1};
      break;
    // These two commands read a name and a delay, but their action's one argument stays 0.
    default:  // 6, 7
      break;
  }
  // The second argument goes to sp+0, the third to sp+8 and so on, each in a doubleword. For
  // command 12, t3 holds s4 and the stack holds s5, fp, s6, s7, the wait value and a final 0.
  for (std::uint32_t k = 0; k < 6; ++k) g.store64(g.sp() + 8 * k, arguments[k + 1]);
  const bool pad = c.code == 25 || c.code == 26;
  ctx.set_w(kA0, c.argument_count);
  // finish drops both pad commands in skip mode, so s0 is 0 whenever they get here and the
  // constant agrees with it.
  ctx.set_w(kA1, pad ? 0 : ctx.w(kS0));
  ctx.set_w(kA2, ctx.w(kS1));
  ctx.set_w(kA3, c.action_class);
  ctx.set_w(kT0, c.routine);
  ctx.set_w(kT1, wait != 0 ? Callee::kLowerWaited : 0);
  ctx.set_w(kT2, c.descriptor);
  ctx.set_w(kT3, arguments[0]);
  return g.call(Callee::kSchedule, schedule_site(c));
}

// What a command does once its action is handed over.
Next after_hand_over(GuestCode& g, const CueCommand& c) {
  GuestContext& ctx = g.context();
  switch (c.code) {
    case 12: {
      // Recorded after the scheduler has returned, whether directly or through a resume. With a
      // count of 3 the id goes to byte 12 of the list and the count becomes 4. start_sound has
      // made sure of a free entry, and end_cue spares the ids found here.
      const std::uint32_t count = g.load32(SceneState::at(SceneState::kStartedSoundCount));
      g.store32(SceneState::at(SceneState::kStartedSounds) + 4 * count, ctx.w(kS4));
      g.store32(SceneState::at(SceneState::kStartedSoundCount), count + 1);
      break;
    }
    case 18:
      // end_cue reads this word: once set, it does not go through the looping sounds to stop them.
      g.store32(SceneState::at(SceneState::kSoundStopIssued), 1);
      break;
    case 19:
      // Command 19 sets both words, so end_cue leaves the music as well as the looping sounds
      // alone.
      g.store32(SceneState::at(SceneState::kSoundStopIssued), 1);
      g.store32(SceneState::at(SceneState::kMusicIssued), 1);
      break;
    case 21:
      g.store32(SceneState::at(SceneState::kMusicIssued), 1);
      break;
    case 25:
      // Port 0 means both pads: the action for pad 1 follows that of pad 0.
      if (ctx.w(kS7) != 0) {
        // Both registers change before the call, so a run resumed after the second scheduler call
        // finds s7 at 0 and ends. For the same reason the recursion goes no deeper than one extra
        // level.
        ctx.set_w(kS7, 0);
        ctx.set_w(kS6, 1);
        if (!call_schedule(g, c)) return Next::kSuspend;
        return after_hand_over(g, c);
      }
      break;
    default:
      break;
  }
  return Next::kDispatch;
}

// The common hand-over from pc on: 0 at its start, else the return of the raise or the scheduler.
Next hand_over(GuestCode& g, std::uint32_t pc) {
  const CueCommand& c = current_command(g);
  if (pc == 0) {
    // A skipped cue must not be held up by waited actions, so the wait value goes before the test
    // that would raise the count.
    if (c.waited && skip_mode(g)) set_frame_word(g, Frame::kWait, 0);
    if (c.waited && frame_word(g, Frame::kWait) != 0) {
      if (!g.call(Callee::kRaiseWaited, raise_site(c.code))) return Next::kSuspend;
    }
    // Marks the raise as done or not needed, whether or not a call was made. For a command without
    // a wait value this address has no meaning beyond differing from the scheduler's return, which
    // is what the next test looks at.
    pc = raise_site(c.code) + 8;
  }
  // A resume from the scheduler skips this call; repeating it would file the action twice. A
  // resume from the raise still has to make it.
  if (pc != schedule_site(c) + 8) {
    if (!call_schedule(g, c)) return Next::kSuspend;
  }
  return after_hand_over(g, c);
}

// ---- the commands' ends -----------------------------------------------------------------------

// Command 12 from pc on: in skip mode only a looping sound effect is started, and at most 16 are
// recorded.
Next start_sound(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  if (pc == 0 && skip_mode(g)) {
    ctx.r(kA0) = ctx.r(kS4);
    if (!g.call(Callee::kIsLoopingSound, Site::kLoopingTest)) return Next::kSuspend;
    pc = Site::kLoopingTest + 8;
  }
  if (pc == Site::kLoopingTest + 8) {
    // A sound that is not looping is dropped in skip mode, neither handed over nor recorded. A
    // looping one goes on, but without being waited for.
    if (ctx.w(kV0) == 0) return Next::kDispatch;
    set_frame_word(g, Frame::kWait, 0);
  }
  const std::uint32_t started = g.load32(SceneState::at(SceneState::kStartedSoundCount));
  // A full list drops the sound altogether and does not merely leave it unrecorded. With 15
  // recorded, one more is accepted and fills the last entry.
  if (started == kStartedSoundsMax) return Next::kDispatch;
  // Damaged guest data: the id would be recorded past the list.
  if (started > kStartedSoundsMax) throw std::runtime_error(kStartedSoundsOutsideListMessage);
  return hand_over(g, 0);
}

// Command 4 from pc on: the SAB file's path is the media directory prefix and the cue's name.
Next start_sab(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  switch (pc) {
    case 0:
      break;
    case Site::kMediaPrefix + 8:
      goto after_prefix;
    case Site::kCopyPrefix + 8:
      goto after_copy;
    case Site::kAppendName + 8:
      goto after_append;
    case Site::kSaPlay + 8:
      goto after_play;
    default:
      raise_unknown_resume_point(kCueProcessorEntry, pc);
  }
  ctx.set_w(kA0, kSabPrefixKind);
  if (!g.call(Callee::kMediaPrefix, Site::kMediaPrefix)) return Next::kSuspend;
after_prefix : {
  const std::uint32_t limit = Frame::kSabPathBytes;
  const std::uint32_t prefix = bounded_length(g, ctx.w(kV0), limit);
  const std::uint32_t name = bounded_length(g, frame_word(g, Frame::kSlotA), limit);
  // The sum excludes the terminating zero, which is why equality is refused too: 20 + 283 = 303
  // characters plus the zero fill the 304 bytes exactly, while 20 + 284 would spill into the
  // pending-music word.
  if (prefix + name >= limit) throw std::runtime_error(kSabPathTooLongMessage);
}
  ctx.r(kA1) = ctx.r(kV0);
  ctx.set_w(kA0, g.sp() + Frame::kSabPath);
  if (!g.call(Callee::kStrcpy, Site::kCopyPrefix)) return Next::kSuspend;
after_copy:
  ctx.set_w(kA0, g.sp() + Frame::kSabPath);
  ctx.set_w(kA1, frame_word(g, Frame::kSlotA));
  if (!g.call(Callee::kStrcat, Site::kAppendName)) return Next::kSuspend;
after_append:
  ctx.set_w(kA0, g.sp() + Frame::kSabPath);
  if (!g.call(Callee::kSaPlay, Site::kSaPlay)) return Next::kSuspend;
after_play:
  // The play routine's result becomes the action's single argument, which call_schedule takes from
  // s5 for command 4.
  ctx.r(kS5) = ctx.r(kV0);
  return hand_over(g, 0);
}

// Command 8 from pc on: an EFFECT_ON of an effect that already runs lowers the effects-to-keep
// counter.
Next effect_on(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  if (pc == 0) {
    ctx.r(kA0) = ctx.r(kS5);
    if (!g.call(Callee::kEffectRunning, Site::kEffectRunning)) return Next::kSuspend;
  }
  if (ctx.w(kV0) != 0) {
    const std::uint32_t keep = SceneState::at(SceneState::kEffectsToKeep);
    g.store32(keep, g.load32(keep) - 1);
  }
  return hand_over(g, 0);
}

// Command 23 from pc on.
Next music_volume(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  switch (pc) {
    case 0:
      break;
    case Site::kVolumeMusicName + 8:
      goto after_name;
    case Site::kVolumeMusicAgain + 8:
      goto after_again;
    case Site::kVolumeMusicStart + 8:
      goto after_start;
    case Site::kVolumePendingMusic + 8:
      goto after_pending;
    default:
      raise_unknown_resume_point(kCueProcessorEntry, pc);
  }
  ctx.set_w(kA0, g.sp() + Frame::kMusicName);
  if (!g.call(Callee::kMusicName, Site::kVolumeMusicName)) return Next::kSuspend;
after_name:
  // The shortcut needs three things: the driver-ran word is 0, command 20 left a request open, and
  // this run has not used the shortcut yet. Otherwise a pending request is made unchanged before
  // the volume action.
  if (g.load32(SceneState::at(SceneState::kDriverRan)) == 0 &&
      frame_word(g, Frame::kPendingMusic) != 0 && frame_word(g, Frame::kMusicStarted) == 0) {
    ctx.set_w(kA0, g.sp() + Frame::kMusicName);
    if (!g.call(Callee::kMusicName, Site::kVolumeMusicAgain)) return Next::kSuspend;
    goto after_again;
  }
  goto pending;
after_again:
  // The new volume replaces that of the pending request and the music starts with it, so no volume
  // action is handed over. If command 20 gave volume 100 and this one gives 40 with a tag 43 value
  // of 0, one request goes out with volume 40 and the other values of command 20.
  if (ctx.w(kV0) == 0 && ctx.w(kFp) < kVolumeStartRampLimit) {
    set_frame_word(g, Frame::kMusicVolume, ctx.w(kS5));
    if (!request_pending_music(g, Site::kVolumeMusicStart)) return Next::kSuspend;
    goto after_start;
  }
  goto pending;
after_start:
  // Without this, dispatch would find the request still open at the next code and make it a second
  // time.
  set_frame_word(g, Frame::kPendingMusic, 0);
  set_frame_word(g, Frame::kMusicStarted, 1);
  return Next::kDispatch;
pending:
  // The request comes before the volume action. It uses the volume command 20 stored, as the
  // frame's volume word has not been changed on this path.
  if (frame_word(g, Frame::kPendingMusic) != 0) {
    if (!request_pending_music(g, Site::kVolumePendingMusic)) return Next::kSuspend;
    goto after_pending;
  }
  return hand_over(g, 0);
after_pending:
  set_frame_word(g, Frame::kPendingMusic, 0);
  return hand_over(g, 0);
}

// The class query shared by the waits: the cue holds while an action of the class is filed.
Next class_wait(GuestCode& g, std::uint32_t action_class) {
  // Asking whether an action is still filed closes the gap before a delayed action starts: the
  // sound or animation is not running yet, but the wait must hold. A nonzero answer holds.
  g.context().set_w(kA0, action_class);
  if (!g.call(Callee::kClassQuery, Site::kClassQuery)) return Next::kSuspend;
  return g.context().w(kV0) != 0 ? hold(g) : Next::kDispatch;
}

// The waits 5, 11, 14, 22, 27 and 35 from pc on.
Next wait(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  const std::uint32_t code = ctx.w(kS2);
  // Waits 5, 14 and 27 share this call site and treat the answer alike, so it can be settled
  // before looking at the code. It comes ahead of the skip test too.
  if (pc == Site::kClassQuery + 8) return ctx.w(kV0) != 0 ? hold(g) : Next::kDispatch;
  // Handled before the general skip test, because a scene command has to be carried out in skip
  // mode as well; it receives the skip flag as its second argument.
  if (code == 35) {
    switch (pc) {
      case 0:
        ctx.r(kA0) = ctx.r(kS5);
        ctx.set_w(kA1, kStaffRollName);
        ctx.set_w(kA2, kStaffRollNameBytes);
        if (!g.call(Callee::kMemcmp, Site::kCompareName)) return Next::kSuspend;
        [[fallthrough]];
      case Site::kCompareName + 8:
        // A nonzero comparison means some other name, which is passed on as a scene command and
        // does not hold the cue. Equal names wait for the staff roll, except in skip mode.
        if (ctx.w(kV0) != 0) {
          ctx.r(kA0) = ctx.r(kS5);
          ctx.r(kA1) = ctx.r(kS0);
          if (!g.call(Callee::kSceneCommand, Site::kSceneCommand)) return Next::kSuspend;
          return Next::kDispatch;
        }
        if (skip_mode(g)) return Next::kDispatch;
        if (!g.call(Callee::kStaffRollRunning, Site::kStaffRoll)) return Next::kSuspend;
        [[fallthrough]];
      case Site::kStaffRoll + 8:
        return ctx.w(kV0) != 0 ? hold(g) : Next::kDispatch;
      default:  // the scene command's return
        return Next::kDispatch;
    }
  }
  // The remaining waits end at once in skip mode, and the code that ended their tag list is
  // dispatched next.
  if (skip_mode(g)) return Next::kDispatch;
  switch (code) {
    case 5:
      if (pc == 0) {
        ctx.set_w(kA0, kSceneSabPlayer);
        if (!g.call(Callee::kSabRunning, Site::kSabRunning)) return Next::kSuspend;
      }
      // First the player, then the filed actions of class 4: an animation that command 4 scheduled
      // with a delay is not running yet and is caught by the second question.
      if (ctx.w(kV0) != 0) return hold(g);
      return class_wait(g, 4);
    case 11:
      if (pc == 0) {
        ctx.r(kA0) = ctx.r(kS5);
        if (!g.call(Callee::kEffectBusy, Site::kEffectBusy)) return Next::kSuspend;
      }
      return ctx.w(kV0) != 0 ? hold(g) : Next::kDispatch;
    case 14:
      if (pc == 0) {
        if (!g.call(Callee::kVoiceStatus, Site::kVoiceWait)) return Next::kSuspend;
        // Lets a direct return and a resumed one go through the same test below. The three
        // questions run in a fixed order, and the first nonzero answer holds the cue.
        pc = Site::kVoiceWait + 8;
      }
      if (pc == Site::kVoiceWait + 8) {
        if (ctx.w(kV0) != 0) return hold(g);
        if (!g.call(Callee::kSoundCommandsPending, Site::kSoundsPending)) return Next::kSuspend;
      }
      if (ctx.w(kV0) != 0) return hold(g);
      return class_wait(g, 1);
    case 22:
      if (pc == 0) {
        ctx.set_w(kA0, g.sp() + Frame::kMusicName);
        if (!g.call(Callee::kMusicName, Site::kMusicWait)) return Next::kSuspend;
      }
      return ctx.w(kV0) != 0 ? hold(g) : Next::kDispatch;
    default:  // 27
      if (pc == 0) {
        // Pads count from 1 in the stream and from 0 in the routine, so 2 asks about pad 1.
        ctx.set_w(kA0, ctx.w(kS5) - 1);
        if (!g.call(Callee::kPadBusy, Site::kPadBusy)) return Next::kSuspend;
      }
      if (ctx.w(kV0) != 0) return hold(g);
      return class_wait(g, 8);
  }
}

// Command 28: the vector is added to the next model's three position triples.
void offset_model(GuestCode& g) {
  const std::uint32_t index = g.load32(SceneState::at(SceneState::kNextModelIndex));
  const auto count = static_cast<std::int32_t>(g.load32(SceneState::at(SceneState::kModelCount)));
  // The comparison is signed, so an index of 0xFFFFFFFF counts as -1 and passes when the count is
  // 0 or more. The unsigned test after it then refuses it, as it does an index of 2 or above. With
  // no model left the command changes nothing.
  if (static_cast<std::int32_t>(index) >= count) return;
  if (index >= kModelListWords) throw std::runtime_error(kModelIndexOutsideListMessage);
  const std::uint32_t model = g.load32(SceneState::at(SceneState::kModelList) + 4 * index);
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t component = frame_word(g, Frame::kVector + 4 * k);
    // Component by component, the same amount goes into three triples of the model: for k = 1 the
    // words at +84, +68 and +36. The words are raw floats, added with the console's arithmetic so
    // that results do not depend on the host's floating point.
    for (const std::uint32_t triple : {80u, 64u, 32u}) {
      const std::uint32_t address = model + triple + 4 * k;
      g.store32(address, EeScalarArithmetic::add_sub(g.load32(address), component, false));
    }
    if (k < 2) g.loop(kModelLoop);
  }
  // Moving the index on makes the next command 28 apply to the following model, so the order of
  // these commands in the cue decides which model gets which vector.
  g.store32(SceneState::at(SceneState::kNextModelIndex), index + 1);
}

// Command 1 from pc on: the display request, the SAB animation's end in skip mode, then (unless
// the cue-finished word is set) the effects, the music and the looping sounds that the cue did
// not start; the cue is over.
Next end_cue(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  switch (pc) {
    case 0:
      break;
    case Site::kDisplayRequest + 8:
      goto after_display;
    case Site::kSabToEnd + 8:
      goto after_sab;
    case Site::kStopSceneEffects + 8:
      goto after_effects;
    case Site::kStopMusic + 8:
      goto after_music;
    case Site::kSoundWake + 8:
      goto after_wake;
    case Site::kLoopingSounds + 8:
      goto after_list;
    case Site::kStopSound + 8:
      goto after_stop;
    default:
      raise_unknown_resume_point(kCueProcessorEntry, pc);
  }
  if (g.load32(SceneState::at(SceneState::kDisplayRequest)) != 0) {
    if (!g.call(Callee::kDisplayRequest, Site::kDisplayRequest)) return Next::kSuspend;
  }
after_display:
  // The end frame is copied into the target word before the call, which is given the player alone
  // and no frame number.
  if (skip_mode(g) && g.load32(kSabKeepWord) == 0) {
    g.store32(kSabPlayerTarget, g.load32(kSabPlayerEndFrame));
    ctx.set_w(kA0, kSceneSabPlayer);
    if (!g.call(Callee::kSabToEnd, Site::kSabToEnd)) return Next::kSuspend;
  }
after_sab:
  // If the word is already set, the clean-up of effects, music and sounds is skipped, but the cue
  // word is still cleared at the end.
  if (g.load32(SceneState::at(SceneState::kCueFinished)) != 0) goto over;
  if (g.load32(SceneState::at(SceneState::kEffectsToKeep)) != 0) {
    if (!g.call(Callee::kStopSceneEffects, Site::kStopSceneEffects)) return Next::kSuspend;
  }
after_effects:
  // Music is stopped with zero arguments unless command 19 or 21 has set this word during the cue.
  if (g.load32(SceneState::at(SceneState::kMusicIssued)) == 0) {
    ctx.set_w(kA0, 0);
    ctx.set_w(kA1, 0);
    if (!g.call(Callee::kStopMusic, Site::kStopMusic)) return Next::kSuspend;
  }
after_music:
  if (g.load32(SceneState::at(SceneState::kSoundStopIssued)) != 0) goto over;
  if (!g.call(Callee::kSoundWake, Site::kSoundWake)) return Next::kSuspend;
after_wake:
  ctx.set_w(kA0, g.sp() + Frame::kLoopingIds);
  if (!g.call(Callee::kLoopingSounds, Site::kLoopingSounds)) return Next::kSuspend;
after_list:
  // s5 the number of looping sounds listed, s4 the one looked at.
  ctx.r(kS5) = ctx.r(kV0);
  ctx.set_w(kS4, 0);
  goto next_sound;
// A resumed stop call enters here and takes the same step as the loop's end below. Index and count
// live in s4 and s5 because host variables would be lost in a suspension.
after_stop:
  ctx.set_w(kS4, ctx.w(kS4) + 1);
  g.loop(kStopLoop);
next_sound:
  // Signed, so a negative count from the list routine stops nothing.
  while (static_cast<std::int32_t>(ctx.w(kS4)) < static_cast<std::int32_t>(ctx.w(kS5))) {
    {
      const std::uint32_t id = frame_word(g, Frame::kLoopingIds + 4 * ctx.w(kS4));
      const std::uint32_t started = g.load32(SceneState::at(SceneState::kStartedSoundCount));
      // A count of exactly 16 is a full list and valid; above that the search would read beyond
      // the recorded ids.
      if (started > kStartedSoundsMax) throw std::runtime_error(kStartedSoundsOutsideListMessage);
      bool kept = false;
      for (std::uint32_t k = 0; k < started && !kept; ++k) {
        kept = g.load32(SceneState::at(SceneState::kStartedSounds) + 4 * k) == id;
      }
      // Stops what the cue did not start itself: with 5 and 9 looping and 9 recorded by command
      // 12, 5 is stopped with zero arguments and 9 plays on.
      if (!kept) {
        ctx.set_w(kA0, id);
        ctx.set_w(kA1, 0);
        ctx.set_w(kA2, 0);
        if (!g.call(Callee::kStopSound, Site::kStopSound)) return Next::kSuspend;
      }
    }
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(kStopLoop);
  }
over:
  // A current-cue word of 0 stands for no cue, and the finished word makes a later end command
  // skip the clean-up.
  g.store32(CueQueue::kCurrentCue, 0);
  g.store32(SceneState::at(SceneState::kCueFinished), 1);
  return Next::kExit;
}

// The end of the current command (s2) from pc on: 0 when its tag list has just ended.
Next finish(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  // The command is found again from s2, so fresh and resumed runs share this path without host
  // state.
  const CueCommand& c = current_command(g);
  switch (c.kind) {
    case Kind::kEnd:
      return end_cue(g, pc);
    case Kind::kWait:
      return wait(g, pc);
    // Of these commands, 28 and 34 act here. Command 20 has its effect through the words left in
    // the frame, which dispatch or music_volume pick up; for the others, reading past their tags
    // is the whole effect.
    case Kind::kOwn:
      if (c.code == 28) offset_model(g);
      if (c.code == 34) {
        g.store32(SceneState::at(SceneState::kCommandFloat),
                  EeScalarArithmetic::int_to_single(static_cast<std::int32_t>(ctx.w(kS5))));
      }
      return Next::kDispatch;
    case Kind::kSteppedOver:
      return Next::kRead;
    case Kind::kHandOver:
      break;
  }
  switch (c.code) {
    case 4:
      return start_sab(g, pc);
    case 8:
      return effect_on(g, pc);
    case 12:
      return start_sound(g, pc);
    case 23:
      // Done at the fresh start alone; a resumed run has this behind it.
      if (skip_mode(g) && pc == 0) set_frame_word(g, Frame::kWait, 0);
      return music_volume(g, pc);
    case 25:
      if (skip_mode(g)) return Next::kDispatch;
      // Port 2 gives s6 = 1 and s7 = 0, one action for pad 1. Port 0 gives s6 = 0 and s7 = 1, and
      // after_hand_over then files the second action for pad 1.
      ctx.set_w(kS6, ctx.w(kS4) == 0 ? 0 : ctx.w(kS4) - 1);
      ctx.set_w(kS7, ctx.w(kS4) == 0 ? 1 : 0);
      return hand_over(g, 0);
    case 26:
      if (skip_mode(g)) return Next::kDispatch;
      return hand_over(g, 0);
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
      // Skipping makes these actions immediate: no wait, no tag 43 value and no delay. They are
      // still handed over, so sounds and music end up in the state the cue asks for.
      if (skip_mode(g)) {
        set_frame_word(g, Frame::kWait, 0);
        ctx.set_w(kFp, 0);
        ctx.set_w(kS1, 0);
      }
      return hand_over(g, 0);
    default:
      return hand_over(g, 0);
  }
}

bool listed(std::span<const std::uint32_t> sites, std::uint32_t pc) {
  // pc is a return address while the lists hold call sites, hence the 8 taken off.
  return std::find(sites.begin(), sites.end(), pc - 8) != sites.end();
}

// Where a resumed run goes on.
Next resume(GuestCode& g, std::uint32_t pc) {
  GuestContext& ctx = g.context();
  if (listed(kStringSites, pc)) {
    // The call has returned its length but the step over the string has not been taken yet, so it
    // is made here before the tag list goes on.
    g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + ctx.w(kV0));
    return read_tags(g);
  }
  if (pc == Site::kNameLength + 8) {
    set_frame_word(g, Frame::kLength, ctx.w(kV0) + 1);
    g.store32(CueQueue::kCurrentCue, g.load32(CueQueue::kCurrentCue) + ctx.w(kV0) + 1);
    return read_tags(g);
  }
  // s3 still holds the code that triggered the request, so dispatching again continues with it;
  // the cleared word keeps the request from being repeated.
  if (pc == Site::kPendingMusic + 8 || pc == Site::kEndPendingMusic + 8) {
    set_frame_word(g, Frame::kPendingMusic, 0);
    return Next::kDispatch;
  }
  // Has to come before finish, which would start the command's own steps again, for instance
  // resetting the pads of command 25.
  if (listed(kRaiseSites, pc) || listed(kScheduleSites, pc)) return hand_over(g, pc);
  const auto points = cue_processor_resume_points();
  // An address outside the list is refused before finish, since several commands take any nonzero
  // pc as the return of their one call.
  if (std::find(points.begin(), points.end(), pc) == points.end()) {
    raise_unknown_resume_point(kCueProcessorEntry, pc);
  }
  return finish(g, pc);
}

// a0 the skip flag: plays the current cue from the current-cue word on.
std::uint64_t guest_1397D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  Next next = Next::kRead;
  // The same function serves both cases: ctx.pc equals the entry address for a new run and a
  // call's return address for a resumed one. Only a new run opens the frame and clears its words.
  if (ctx.pc == kCueProcessorEntry) {
    kFrame.open(g);
    ctx.r(kS0) = ctx.r(kA0);
    ctx.set_w(kS1, 0);
    set_frame_word(g, Frame::kPendingMusic, 0);
    for (std::uint32_t offset = Frame::kWait; offset <= Frame::kMusicStarted; offset += 4) {
      set_frame_word(g, offset, 0);
    }
    // The first code is read without the loop step that the main loop takes before its later
    // reads.
    ctx.set_w(kS3, read_stream(g, 2));
    next = Next::kDispatch;
  } else {
    next = resume(g, ctx.pc);
  }
  for (;;) {
    switch (next) {
      case Next::kRead:
        g.loop(kReadLoop);
        ctx.set_w(kS3, read_stream(g, 2));
        next = Next::kDispatch;
        break;
      case Next::kDispatch:
        next = dispatch(g);
        break;
      case Next::kSuspend:
        // The frame is left open on purpose, as the saved registers and the run's words in it are
        // needed when the run resumes.
        return 0;
      case Next::kExit:
        kFrame.close(g);
        return g.ret();
    }
  }
}

// Each entry is a call site plus 8; the first is 0x139974 + 8. The 50 are made up of 30 single
// calls, 5 string calls, 9 raises and 6 scheduler calls, so a new call site needs an entry here
// and a new count below.
constexpr std::uint32_t kResumePoints[] = {
    0x13997C, 0x1399A8, 0x1399D8, 0x139A04, 0x139A60, 0x139A70, 0x139AD8, 0x139B3C, 0x139D40,
    0x139D88, 0x139E24, 0x13A040, 0x13A070, 0x13A0BC, 0x13A2A8, 0x13A334, 0x13A344, 0x13A358,
    0x13A520, 0x13A710, 0x13A8F0, 0x13AA40, 0x13AA88, 0x13ABF8, 0x13AC40, 0x13AD14, 0x13ADC0,
    0x13AE14, 0x13AE20, 0x13AE2C, 0x13AE34, 0x13AEC8, 0x13B078, 0x13B22C, 0x13B318, 0x13B3D8,
    0x13B520, 0x13BB88, 0x13BBBC, 0x13BBD4, 0x13BBE8, 0x13BC44, 0x13BC8C, 0x13BCAC, 0x13BCD8,
    0x13BD00, 0x13BD20, 0x13BD3C, 0x13BD44, 0x13BDAC};
static_assert(std::size(kResumePoints) == 50);

}  // namespace

// Gives a view of the static table, so nothing is copied and it stays valid for the whole run of
// the program.
std::span<const CueCommand, kCueCommandCodes> cue_commands() { return kCommands; }

std::span<const std::uint32_t> cue_processor_resume_points() { return kResumePoints; }

void register_cue_processor(TranslatedFunctionTable& table) {
  table.add(kCueProcessorEntry, guest_1397D8);
}

}  // namespace hq7

#pragma once

// The records of the ScenePack effects in guest memory, in the game's own layout: the ranges of
// the effect task pool, the manager's effect block, the work areas beyond the effect task heap,
// the big-endian parameter records of the effect commands, the payloads of the effects that are
// built natively and the game's constants they start from. The task record itself, the pool's
// allocation and the heap's areas are guest/effect_task.h's; the scene effect slot is
// guest/manager_record.h's.

#include <array>
#include <cstdint>
#include <optional>

#include "guest/effect_task.h"
#include "guest/memory_map.h"

namespace hq7 {

inline constexpr char kLetterBlurSlotMessage[] =
    "Letter-blur task slot outside original mode-three pool";

// One of the pool's five fixed ranges: the slots [first, end) that the allocation mode hands out.
struct EffectPoolRange {
  std::uint32_t first;
  std::uint32_t end;
  std::uint32_t mode;
};

inline constexpr std::array<EffectPoolRange, 5> kEffectPoolRanges = {{
    {0, 10, 2},   // screen tasks of the effect command table
    {10, 13, 1},  // choice overlay tasks
    {13, 23, 0},  // ScenePack effects
    {23, 33, 3},  // letter blur and the name entry's tasks
    {33, 37, 4},  // interval widget and readback
}};
inline constexpr const EffectPoolRange& kScreenTaskRange = kEffectPoolRanges[0];
inline constexpr const EffectPoolRange& kModeZeroRange = kEffectPoolRanges[2];
inline constexpr const EffectPoolRange& kModeThreeRange = kEffectPoolRanges[3];

// The index k of task within range (counted from the range's first slot) of the pool at pool, or
// none when task does not start a slot of the range.
constexpr std::optional<std::uint32_t> slot_in_range(std::uint32_t pool, std::uint32_t task,
                                                     const EffectPoolRange& range) {
  const std::uint64_t first = std::uint64_t{pool} + EffectTaskPool::kTaskSize * range.first;
  const std::uint64_t end = std::uint64_t{pool} + EffectTaskPool::kTaskSize * range.end;
  if (task < first || task >= end || (task - first) % EffectTaskPool::kTaskSize != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>((task - first) / EffectTaskPool::kTaskSize);
}

// The manager record's effect block: its ten SceneEffectSlots, the skip record (effects are
// skipped while its two words are both non-zero) and the two enable words the slot query needs.
struct ManagerEffectBlock {
  static constexpr std::uint32_t kSkipRecordWord = 32;
  static constexpr std::uint32_t kSkipWordA = 4;
  static constexpr std::uint32_t kSkipWordB = 8;
  static constexpr std::uint32_t kSlots = 816;
  static constexpr std::uint32_t kSlotSize = 100;
  static constexpr std::uint32_t kSlotCount = 10;
  static constexpr std::uint32_t kEnableA = 1816;
  static constexpr std::uint32_t kEnableB = 1820;

  static constexpr std::uint32_t slot(std::uint32_t first_slot, std::uint32_t k) {
    return first_slot + kSlotSize * k;
  }
};

// The payload of letter-blur task k (mode-three slot 23 + k), 0x14F9000 | k << 6; k of 10 or more
// raises "Letter-blur task slot outside original mode-three pool".
std::uint32_t letter_blur_payload_address(std::uint32_t k);
// The work area of the wind or wipe in screen-task slot k, 0x14EC000 + 5152 k; k of 10 or more
// raises "Wind task slot outside original pool".
std::uint32_t wipe_work_address(std::uint32_t k);

// The parameter record the script passes EFFECT_ON and EFFECT_CHANGE: a big-endian effect id,
// an argument count byte and that many big-endian signed arguments. EFFECT_OFF passes the id
// alone; the slot query the address of an id.
struct EffectParameterRecord {
  static constexpr std::uint32_t kId = 0;
  static constexpr std::uint32_t kCount = 4;
  static constexpr std::uint32_t kArguments = 5;
  static constexpr std::uint32_t kMinLength = 5;
  static constexpr std::uint32_t kMaxArguments = 9;
  static constexpr std::uint32_t kIdLength = 4;
  // EFFECT_ON's ids index the effect command table.
  static constexpr std::uint32_t kIdLimit = 768;

  static constexpr std::uint64_t length(std::uint32_t count) {
    return 5 + std::uint64_t{4} * count;
  }
};

// The game's six effect command routines, which the dispatcher serves natively.
struct EffectCommandEntry {
  static constexpr std::uint32_t kEffectOn = 0x10C528;
  static constexpr std::uint32_t kEffectChange = 0x10C578;
  static constexpr std::uint32_t kEffectOff = 0x10C5B8;
  static constexpr std::uint32_t kEffectBusy = 0x10C5F8;
  static constexpr std::uint32_t kSlotRunning = 0x10C780;
  static constexpr std::uint32_t kStopAll = 0x10C7C0;
};

// The flash (constructors 0x17E0C0, peak 64, and 0x17E0E8, peak given).
struct FlashPayload {
  static constexpr std::uint32_t kState = 0;
  static constexpr std::uint32_t kHoldFrames = 4;
  // Float, in 256ths of the frame shown over the flash colour.
  static constexpr std::uint32_t kLevel = 8;
  static constexpr std::uint32_t kFadeInStep = 12;
  static constexpr std::uint32_t kFadeOutStep = 16;
  static constexpr std::uint32_t kRed = 20;
  static constexpr std::uint32_t kGreen = 24;
  static constexpr std::uint32_t kBlue = 28;
  static constexpr std::uint32_t kFadeOutFrames = 32;
  static constexpr std::uint32_t kPeak = 36;

  static constexpr std::uint32_t kFadingIn = 0;
  static constexpr std::uint32_t kHolding = 1;
  static constexpr std::uint32_t kFadingOut = 2;
  static constexpr std::uint32_t kDefaultPeak = 64;
};

// The tint (constructor 0x180EB0): per colour a target factor, a step and the current factor
// (floats, 128 neutral), then the frames left.
struct TintPayload {
  static constexpr std::uint32_t kTargets = 0;
  static constexpr std::uint32_t kSteps = 12;
  static constexpr std::uint32_t kCurrents = 24;
  static constexpr std::uint32_t kFramesLeft = 36;
};

// The tint curve (constructor 0x186AD0): a value moving toward a random target, and the colour
// weights it is drawn with.
struct TintCurvePayload {
  static constexpr std::uint32_t kCurrent = 0;
  static constexpr std::uint32_t kTarget = 4;
  static constexpr std::uint32_t kWeights = 12;
  static constexpr std::uint32_t kLow = 24;
  static constexpr std::uint32_t kHigh = 28;
  static constexpr std::uint32_t kRate = 32;
};

// Singles of the game's data the native effects start from, read when used.
struct EffectGameData {
  static constexpr std::uint32_t kFlashStartLevel = 0x2373A8;
  static constexpr std::uint32_t kFlashRestLevel = 0x2373AC;
  static constexpr std::uint32_t kFlashFadeOutLimit = 0x2373B0;
  static constexpr std::uint32_t kTintStartFactor = 0x237468;
  static constexpr std::uint32_t kTintCurveRateNumerator = 0x237710;
  static constexpr std::uint32_t kTintCurveColourScale = 0x237714;
  static constexpr std::uint32_t kRandomScale = 0x237290;
  // The ids whose first argument stays out of their scene effect slot: 19 bytes.
  static constexpr std::uint32_t kNoFirstArgumentIds = 0x205C98;
  static constexpr std::uint32_t kNoFirstArgumentCount = 19;
};

// The routines of the effects that are built, changed and stopped natively.
struct NativeEffectRoutine {
  static constexpr std::uint32_t kFlashUpdate = 0x17E288;
  static constexpr std::uint32_t kFlashDraw = 0x17E3D8;
  static constexpr std::uint32_t kFlashCleanup = 0x17E558;
  static constexpr std::uint32_t kTintUpdate = 0x181020;
  static constexpr std::uint32_t kTintDraw = 0x181110;
  static constexpr std::uint32_t kTintChange = 0x1811D0;
  static constexpr std::uint32_t kTintCleanup = 0x181290;
  static constexpr std::uint32_t kTintCurveUpdate = 0x186CF0;
  static constexpr std::uint32_t kTintCurveDraw = 0x186DA0;
  static constexpr std::uint32_t kTintCurveCleanup = 0x186FC0;
};

}  // namespace hq7

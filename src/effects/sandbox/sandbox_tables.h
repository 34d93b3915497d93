#pragma once

// The effect sandbox's rules as data, all derived from a routine's guest entry: the effect a
// routine belongs to, the guest ranges each effect may read, the constructors, the served tail
// jumps (task setters and releases), the calls the sandbox serves in place, the allocation tags
// of the constructors and where each effect's payload lies.

#include <array>
#include <cstdint>

namespace hq7 {

enum class SandboxEffect : std::uint8_t {
  kFieldFeedback,
  kMaskedFeedback,
  kLetterBlur,
  kGradeFilter,
  kRipple,
  kShake,
  kZoom,
  kExpandBlur,
  kDepthParticle,
  kScreenSlide1,
  kScreenSlide2,
  kScreenSlide3,
  kWind,
  kCircle,
  kScreenWipe,
  kBackgroundBlend,
  kExpandband,
};

// Closed ranges of routine addresses, one per effect; what none holds (and is no screen-wipe or
// background blend routine) is the expandband's.
struct EffectRoutineRange {
  SandboxEffect effect;
  std::uint32_t first;
  std::uint32_t last;
};

inline constexpr std::array<EffectRoutineRange, 14> kEffectRoutineRanges = {{
    {SandboxEffect::kFieldFeedback, 0x17E570, 0x17EA98},
    {SandboxEffect::kMaskedFeedback, 0x17F008, 0x17F658},
    {SandboxEffect::kLetterBlur, 0x17F670, 0x17FE98},
    {SandboxEffect::kGradeFilter, 0x1812A8, 0x1819B8},
    {SandboxEffect::kRipple, 0x1819D0, 0x181F78},
    {SandboxEffect::kShake, 0x181F90, 0x1822F0},
    {SandboxEffect::kZoom, 0x182308, 0x1829F0},
    {SandboxEffect::kExpandBlur, 0x182A08, 0x183240},
    {SandboxEffect::kDepthParticle, 0x183820, 0x1840A0},
    {SandboxEffect::kScreenSlide1, 0x18A710, 0x18AAC0},
    {SandboxEffect::kScreenSlide2, 0x18AAD8, 0x18B028},
    {SandboxEffect::kScreenSlide3, 0x18B040, 0x18B580},
    {SandboxEffect::kWind, 0x18EF38, 0x18F718},
    {SandboxEffect::kCircle, 0x193978, 0x1944A8},
}};

inline constexpr std::array<std::uint32_t, 2> kBackgroundBlendRoutines = {0x135858, 0x1358A8};

// A guest range an effect's routines may read besides their stack, task and payload; a read
// must lie wholly inside one. Ranges of 4 bytes are single words. Grouped by effect.
struct DeclaredRead {
  SandboxEffect effect;
  std::uint32_t start;
  std::uint32_t length;
};

inline constexpr std::array<DeclaredRead, 27> kDeclaredReads = {{
    {SandboxEffect::kFieldFeedback, 0x2373BC, 12},
    {SandboxEffect::kMaskedFeedback, 0x2373D8, 36},
    {SandboxEffect::kLetterBlur, 0x2373FC, 32},
    {SandboxEffect::kGradeFilter, 0x237474, 12},
    {SandboxEffect::kRipple, 0x237480, 48},
    {SandboxEffect::kShake, 0x2374B0, 12},
    {SandboxEffect::kShake, 0x237290, 4},
    {SandboxEffect::kZoom, 0x2374BC, 72},
    {SandboxEffect::kExpandBlur, 0x237504, 44},
    {SandboxEffect::kDepthParticle, 0x237594, 112},
    {SandboxEffect::kDepthParticle, 0x237290, 4},
    {SandboxEffect::kScreenSlide1, 0x237970, 44},
    {SandboxEffect::kScreenSlide1, 0x22F1CC, 32},
    {SandboxEffect::kScreenSlide2, 0x23799C, 36},
    {SandboxEffect::kScreenSlide2, 0x22F204, 64},
    {SandboxEffect::kScreenSlide3, 0x2379C0, 64},
    {SandboxEffect::kScreenSlide3, 0x22F260, 32},
    {SandboxEffect::kWind, 0x237BC8, 88},
    {SandboxEffect::kWind, 0x237290, 4},
    {SandboxEffect::kCircle, 0x237E58, 32},
    {SandboxEffect::kCircle, 0x23A4F0, 8},
    {SandboxEffect::kScreenWipe, 0x237A20, 672},
    {SandboxEffect::kScreenWipe, 0x22F2F0, 64},
    {SandboxEffect::kBackgroundBlend, 0x206220, 68},
    {SandboxEffect::kBackgroundBlend, 0x2062B4, 4},
    {SandboxEffect::kBackgroundBlend, 0x2070F0, 4},
    {SandboxEffect::kExpandband, 0x237640, 16},
}};

// The constructors besides the screen wipes' (each wipe family's first routine).
inline constexpr std::array<std::uint32_t, 17> kConstructorEntries = {
    0x17E570, 0x17F008, 0x17F670, 0x1812A8, 0x1819D0, 0x181F90, 0x182308, 0x1826B8, 0x182A08,
    0x182AA0, 0x183820, 0x184690, 0x18A710, 0x18AAD8, 0x18B040, 0x18EF38, 0x193978};

// The task services a screen task's routine may reach by a tail jump.
inline constexpr std::array<std::uint32_t, 6> kScreenServiceRoutines = {
    0x18A890, 0x18AD18, 0x18B290, 0x18F230, 0x18F370, 0x193BF0};
inline constexpr std::uint32_t kClearScreenEffectService = 0x10C368;
inline constexpr std::uint32_t kHideTaskService = 0x17A198;

// The game's task setters: each stores $a1 at $a0 + offset.
struct TaskSetter {
  std::uint32_t entry;
  std::uint32_t offset;
};

inline constexpr std::array<TaskSetter, 6> kTaskSetters = {{
    {0x179C40, 20},  // update routine
    {0x179C48, 24},  // draw routine
    {0x179C50, 28},  // change routine
    {0x179C58, 32},  // cleanup routine
    {0x179C60, 12},  // phase
    {0x179C68, 16},  // done word
}};

// A tail jump into a setter that the sandbox performs itself, from routine at site.
struct SetterTailJump {
  std::uint32_t routine;
  std::uint32_t site;
  std::uint32_t setter;
};

inline constexpr std::array<SetterTailJump, 12> kSetterTailJumps = {{
    {0x1814C0, 0x181600, 0x179C68},
    {0x181858, 0x181910, 0x179C68},
    {0x182078, 0x182160, 0x179C68},
    {0x17E698, 0x17E710, 0x179C68},
    {0x17F1A8, 0x17F220, 0x179C68},
    {0x17F7F0, 0x17F868, 0x179C68},
    {0x182D58, 0x182E64, 0x179C40},
    {0x182F70, 0x183070, 0x179C40},
    {0x1824C8, 0x18259C, 0x179C40},
    {0x182870, 0x1828EC, 0x179C40},
    {0x18F230, 0x18F2E0, 0x179C40},
    {0x1900B0, 0x190174, 0x179C40},
}};

// The game's release routine and the cleanups' jumps into it that release their payload (the
// screen wipes' cleanups release from their entry + 16).
inline constexpr std::uint32_t kReleaseRoutine = 0x17A5F8;

struct ReleaseEdge {
  std::uint32_t routine;
  std::uint32_t site;
};

inline constexpr std::array<ReleaseEdge, 15> kReleaseEdges = {{
    {0x18F718, 0x18F728},
    {0x1848B8, 0x1848C8},
    {0x1819B8, 0x1819C8},
    {0x183240, 0x183250},
    {0x18B580, 0x18B590},
    {0x18AAC0, 0x18AAD0},
    {0x18B028, 0x18B038},
    {0x17F658, 0x17F668},
    {0x1840A0, 0x1840B0},
    {0x181F78, 0x181F88},
    {0x17EA98, 0x17EAA8},
    {0x1822F0, 0x182300},
    {0x1826A0, 0x1826B0},
    {0x1829F0, 0x182A00},
    {0x1944A8, 0x1944B8},
}};
// The letter-blur cleanup releases its payload only after its field.
inline constexpr ReleaseEdge kLetterBlurReleaseEdge = {0x17FE98, 0x17FEBC};

// The calls a routine may make that the sandbox serves in place.
enum class SandboxService : std::uint8_t {
  kTaskAllocation,
  kEffectAllocation,
  kLetterBlurFieldRelease,
  kLetterBlurFieldSize,
  kRandomWord,
  kRandomLeaf,
  kRandomRangeLeaf,
  kParticleResetLeaf,
  kSine,
  kTangent,
  kSpriteBrightnessLeaf,
  kScreenUpdate,
  kSetterLeaf,
  kExpandBlurLeaf,
  kWindLeaf,
};

struct ServedCall {
  std::uint32_t target;
  SandboxService service;
};

inline constexpr std::array<ServedCall, 24> kServedCalls = {{
    {0x179B58, SandboxService::kTaskAllocation},
    {0x17A560, SandboxService::kEffectAllocation},
    {0x17A5F8, SandboxService::kLetterBlurFieldRelease},
    {0x1769E0, SandboxService::kLetterBlurFieldSize},
    {0x17A6E8, SandboxService::kRandomWord},
    {0x17A8B0, SandboxService::kRandomLeaf},
    {0x17A9C8, SandboxService::kRandomRangeLeaf},
    {0x183968, SandboxService::kParticleResetLeaf},
    {0x1F0838, SandboxService::kSine},
    {0x1F08F0, SandboxService::kTangent},
    {0x135858, SandboxService::kSpriteBrightnessLeaf},
    {0x13D098, SandboxService::kScreenUpdate},
    {0x179C80, SandboxService::kScreenUpdate},
    {0x17A1A8, SandboxService::kScreenUpdate},
    {0x179C68, SandboxService::kSetterLeaf},
    {0x179C40, SandboxService::kSetterLeaf},
    {0x179C48, SandboxService::kSetterLeaf},
    {0x179C50, SandboxService::kSetterLeaf},
    {0x179C58, SandboxService::kSetterLeaf},
    {0x179C60, SandboxService::kSetterLeaf},
    {0x182AC8, SandboxService::kExpandBlurLeaf},
    {0x182CD8, SandboxService::kExpandBlurLeaf},
    {0x18F108, SandboxService::kWindLeaf},
    {0x18F4D0, SandboxService::kWindLeaf},
}};

// The tag a constructor passes its payload allocation ($a1, $a2); the screen wipes pass their
// family's.
struct AllocationTag {
  std::uint32_t constructor;
  std::uint32_t address;
  std::uint32_t number;
};

inline constexpr std::array<AllocationTag, 16> kAllocationTags = {{
    {0x193978, 0x22F4D0, 108},  // circle
    {0x18A710, 0x22F1B8, 101},  // screen slide 1
    {0x18AAD8, 0x22F1F0, 100},  // screen slide 2
    {0x18B040, 0x22F248, 95},   // screen slide 3
    {0x183820, 0x22EE80, 148},  // depth-particle
    {0x1819D0, 0x22EDE0, 145},  // ripple
    {0x17F008, 0x22ED30, 101},  // masked-feedback
    {0x17E570, 0x22ED00, 93},   // field-feedback
    {0x181F90, 0x22EDF8, 88},   // shake
    {0x182308, 0x22EE18, 85},   // zoom
    {0x1826B8, 0x22EE30, 84},   // zoom
    {0x182A08, 0x22EE48, 162},  // expand blur
    {0x182AA0, 0x22EE48, 162},  // expand blur
    {0x1812A8, 0x22EDC0, 97},   // grade filter
    {0x184690, 0x22EEB0, 93},   // expandband
    {0x18EF38, 0x22F440, 120},  // wind
}};
// The letter-blur constructor's two allocations, its payload and its field.
inline constexpr std::uint32_t kLetterBlurTag = 0x22ED50;
inline constexpr std::uint32_t kLetterBlurPayloadTag = 97;
inline constexpr std::uint32_t kLetterBlurFieldTag = 99;
// $t0 of every payload allocation.
inline constexpr std::uint32_t kAllocationPool = 13;

// Where an effect's payload lies, for the task in slot k of its range.
enum class PayloadPlace : std::uint8_t {
  kWipeWork,       // wipe_work_address(k)
  kSlotWorkspace,  // the task's slot workspace
  kHeap,           // heap + offset + stride k
  kLetterBlur,     // letter_blur_payload_address(k)
};

struct PayloadPlacement {
  SandboxEffect effect;
  PayloadPlace place;
  std::uint32_t offset;
  std::uint32_t stride;
};

inline constexpr std::array<PayloadPlacement, 16> kPayloadPlacements = {{
    {SandboxEffect::kWind, PayloadPlace::kWipeWork, 0, 0},
    {SandboxEffect::kScreenWipe, PayloadPlace::kWipeWork, 0, 0},
    {SandboxEffect::kDepthParticle, PayloadPlace::kSlotWorkspace, 0, 0},
    {SandboxEffect::kRipple, PayloadPlace::kSlotWorkspace, 0, 0},
    {SandboxEffect::kCircle, PayloadPlace::kHeap, 0x3000, 64},
    {SandboxEffect::kScreenSlide1, PayloadPlace::kHeap, 0, 32},
    {SandboxEffect::kScreenSlide2, PayloadPlace::kHeap, 0, 32},
    {SandboxEffect::kScreenSlide3, PayloadPlace::kHeap, 0, 32},
    {SandboxEffect::kMaskedFeedback, PayloadPlace::kHeap, 0x2000, 400},
    {SandboxEffect::kExpandBlur, PayloadPlace::kHeap, 0x2000, 400},
    {SandboxEffect::kFieldFeedback, PayloadPlace::kHeap, 0x2000, 400},
    {SandboxEffect::kGradeFilter, PayloadPlace::kHeap, 0x500, 80},
    {SandboxEffect::kExpandband, PayloadPlace::kHeap, 0x200, 64},
    {SandboxEffect::kShake, PayloadPlace::kHeap, 0x200, 64},
    {SandboxEffect::kZoom, PayloadPlace::kHeap, 0x200, 64},
    {SandboxEffect::kLetterBlur, PayloadPlace::kLetterBlur, 0, 0},
}};

}  // namespace hq7

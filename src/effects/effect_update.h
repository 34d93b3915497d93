#pragma once

// The frame's step of the running ScenePack effects and letter-blur tasks: each task's update
// routine word chooses the native update of its effect (the flash, tint and tint curve here, the
// mesh and particles in their ports, every other effect through its driver), after the check
// that its payload lies where its update expects it. And the level at which the game dims its
// background, from its own blend routine run read-only in the effect sandbox.

#include <array>
#include <cstdint>
#include <optional>

#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnexpectedTaskHeapMessage[] = "Unexpected original ScenePack task heap";
inline constexpr char kGradeFilterAllocationMessage[] = "Unexpected grade filter task allocation";
inline constexpr char kExpandBlurAllocationMessage[] = "Unexpected expand blur task allocation";
inline constexpr char kBackgroundBlendRangeMessage[] = "Original background blend is out of range";

// What runs for each update routine word of a mode-zero task, and where its payload must lie.
enum class EffectUpdate : std::uint8_t {
  kMesh,
  kFlash,
  kFieldFeedback,
  kMaskedFeedback,
  kGradeFilter,
  kRipple,
  kShake,
  kZoom,
  kExpandBlur,
  kParticle,
  kDepthParticle,
  kExpandband,
  kTintCurve,
  kTint,
};
enum class PayloadCheck : std::uint8_t { kNone, kGeneric, kGradeFilter, kExpandBlur };

struct EffectUpdateRow {
  std::uint32_t routine;
  EffectUpdate update;
  PayloadCheck check;
};

inline constexpr std::array<EffectUpdateRow, 18> kEffectUpdates = {{
    {0x17C498, EffectUpdate::kMesh, PayloadCheck::kNone},
    {0x17C598, EffectUpdate::kMesh, PayloadCheck::kNone},
    {0x17E288, EffectUpdate::kFlash, PayloadCheck::kNone},
    {0x17E698, EffectUpdate::kFieldFeedback, PayloadCheck::kNone},
    {0x17F1A8, EffectUpdate::kMaskedFeedback, PayloadCheck::kNone},
    {0x1814C0, EffectUpdate::kGradeFilter, PayloadCheck::kGradeFilter},
    {0x181BC8, EffectUpdate::kRipple, PayloadCheck::kNone},
    {0x182078, EffectUpdate::kShake, PayloadCheck::kNone},
    {0x1824C8, EffectUpdate::kZoom, PayloadCheck::kNone},
    {0x182870, EffectUpdate::kZoom, PayloadCheck::kNone},
    {0x182D58, EffectUpdate::kExpandBlur, PayloadCheck::kExpandBlur},
    {0x182E90, EffectUpdate::kExpandBlur, PayloadCheck::kExpandBlur},
    {0x182F70, EffectUpdate::kExpandBlur, PayloadCheck::kExpandBlur},
    {0x1833F8, EffectUpdate::kParticle, PayloadCheck::kNone},
    {0x183B10, EffectUpdate::kDepthParticle, PayloadCheck::kNone},
    {0x184760, EffectUpdate::kExpandband, PayloadCheck::kGeneric},
    {0x186CF0, EffectUpdate::kTintCurve, PayloadCheck::kGeneric},
    {0x181020, EffectUpdate::kTint, PayloadCheck::kGeneric},
}};

// The slots the update walks: the mode-zero effects, then the mode-three letter blurs.
struct EffectUpdateSlots {
  static constexpr std::uint32_t kFirstEffect = 13;
  static constexpr std::uint32_t kEndEffect = 23;
  static constexpr std::uint32_t kFirstLetter = 23;
  static constexpr std::uint32_t kEndLetter = 33;
  static constexpr std::uint32_t kLetterBlurUpdate = 0x17F7F0;
};

// Steps every effect task once, nothing while the game has no pool: in slots 13 to 22 each
// active, unpaused task with an update routine, in slots 23 to 32 each letter blur. A routine
// outside the table raises "Unrecovered ScenePack effect source 0x" and the routine, after the
// check of the generic payload area; the checks raise "Unexpected grade filter task allocation",
// "Unexpected expand blur task allocation" and "Unexpected original ScenePack task heap". The
// ripple's sines and the depth particles' tangents come from the session's memos, when given.
void update_effect_tasks(const EffectDrivers& drivers, GuestRam& ram, std::uint32_t heap,
                         SourceServices* services, EffectTrigMemos* memos);

// One step of the flash's state machine (the game's 0x17E288): fade in, hold, fade out; at its
// limit the flash is done and stops stepping, still drawn at its last level.
void flash_update(GuestRam& ram, std::uint32_t task);

// The background's blend level 0 to 128, or none while the game draws no blended background;
// "Original background blend is out of range" for a level above 128. Writes nothing.
std::optional<std::uint32_t> background_blend_level(const GeneratedEffects& effects, GuestRam& ram);

// The guest words that say whether the background is blended.
struct BackgroundBlendWords {
  static constexpr std::uint32_t kBlendOn = 0x206810;
  // The blend is held while the first is non-zero and the second zero.
  static constexpr std::uint32_t kBlendHold = 0x235FBC;
  static constexpr std::uint32_t kBlendRelease = 0x2062A8;
  static constexpr std::uint32_t kBlendRoutine = 0x135858;
  static constexpr std::uint32_t kLevelLimit = 128;
};

}  // namespace hq7

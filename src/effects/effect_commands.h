#pragma once

// The script's six ScenePack effect commands, served natively in place of the game's routines
// 0x10C528 (EFFECT_ON), 0x10C578 (EFFECT_CHANGE), 0x10C5B8 (EFFECT_OFF), 0x10C5F8 (busy),
// 0x10C780 (slot running) and 0x10C7C0 (stop all). They parse the script's big-endian parameter
// records, keep the manager's ten scene effect slots, take tasks from the effect task pool and
// start, change and stop each effect by the guest routine addresses of the game's tables: the
// flash, tint and tint curve natively here, the mesh and particles natively in their ports, and
// every other effect through its effect drivers. They open no transaction: they run inside the
// caller's.

#include <array>
#include <cstdint>
#include <string>

#include "effects/sandbox/effect_drivers.h"
#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnrecoveredEffectSourceMessage[] = "Unrecovered ScenePack effect source ";
inline constexpr char kShortEffectOnMessage[] = "Short ScenePack EFFECT_ON parameters";
inline constexpr char kInvalidEffectArgumentsMessage[] = "Invalid original effect arguments";
inline constexpr char kShortEffectChangeMessage[] = "Short ScenePack EFFECT_CHANGE";
inline constexpr char kInvalidEffectChangeMessage[] = "Invalid source EFFECT_CHANGE arguments";
inline constexpr char kInvalidEffectOffMessage[] = "Invalid original EFFECT_OFF parameters";
inline constexpr char kFlashArgumentsMessage[] = "Invalid effect_flash source arguments";
inline constexpr char kTintArgumentsMessage[] = "Invalid 180EB0 ABI";
inline constexpr char kTintChangeArgumentsMessage[] = "Invalid 1811D0 ABI";
inline constexpr char kParticleArgumentsMessage[] = "Invalid 183258 particle arguments";
inline constexpr char kExpandbandArgumentsMessage[] = "Invalid effect_expandband source arguments";
inline constexpr char kTintCurveArgumentsMessage[] = "Invalid 186AD0 ABI";

// std::runtime_error "Unrecovered ScenePack effect source 0x" and routine in lower-case
// hexadecimal.
[[noreturn]] void raise_unrecovered_effect_source(std::uint32_t routine);

// What runs for each constructor address of the effect command table, change routine and
// cleanup routine: the dispatch tables.
enum class EffectConstructor : std::uint8_t {
  kMesh,
  kFlash,
  kFlashWithPeak,
  kFieldFeedback,
  kMaskedFeedback,
  kLetterBlur,
  kTint,
  kGradeFilter,
  kRipple,
  kShake,
  kZoom,
  kExpandBlur,
  kParticle,
  kDepthParticle,
  kExpandband,
  kTintCurve,
};
enum class EffectChange : std::uint8_t { kNone, kMesh, kGradeFilter, kTint };
enum class EffectCleanup : std::uint8_t {
  kNone,
  kFieldFeedback,
  kMaskedFeedback,
  kLetterBlur,
  kGradeFilter,
  kRipple,
  kShake,
  kZoom,
  kExpandBlur,
  kDepthParticle,
  kExpandband,
};

template <typename Kind>
struct EffectDispatchRow {
  std::uint32_t routine;
  Kind kind;
};

// The row of a dispatch table (rows with a `routine`) for routine, or null.
template <typename Row, std::size_t N>
const Row* find_routine_row(const std::array<Row, N>& table, std::uint32_t routine) {
  for (const Row& row : table) {
    if (row.routine == routine) return &row;
  }
  return nullptr;
}

inline constexpr std::array<EffectDispatchRow<EffectConstructor>, 18> kEffectConstructors = {{
    {0x17BA58, EffectConstructor::kMesh},
    {0x17E0C0, EffectConstructor::kFlash},
    {0x17E0E8, EffectConstructor::kFlashWithPeak},
    {0x17E570, EffectConstructor::kFieldFeedback},
    {0x17F008, EffectConstructor::kMaskedFeedback},
    {0x17F670, EffectConstructor::kLetterBlur},
    {0x180EB0, EffectConstructor::kTint},
    {0x1812A8, EffectConstructor::kGradeFilter},
    {0x1819D0, EffectConstructor::kRipple},
    {0x181F90, EffectConstructor::kShake},
    {0x182308, EffectConstructor::kZoom},
    {0x1826B8, EffectConstructor::kZoom},
    {0x182A08, EffectConstructor::kExpandBlur},
    {0x182AA0, EffectConstructor::kExpandBlur},
    {0x183258, EffectConstructor::kParticle},
    {0x183820, EffectConstructor::kDepthParticle},
    {0x184690, EffectConstructor::kExpandband},
    {0x186AD0, EffectConstructor::kTintCurve},
}};

inline constexpr std::array<EffectDispatchRow<EffectChange>, 4> kEffectChanges = {{
    {0, EffectChange::kNone},
    {0x17C960, EffectChange::kMesh},
    {0x181858, EffectChange::kGradeFilter},
    {0x1811D0, EffectChange::kTint},
}};

inline constexpr std::array<EffectDispatchRow<EffectCleanup>, 17> kEffectCleanups = {{
    {0, EffectCleanup::kNone},
    {0x17CA80, EffectCleanup::kNone},  // mesh
    {0x17E558, EffectCleanup::kNone},  // flash
    {0x181290, EffectCleanup::kNone},  // tint
    {0x183808, EffectCleanup::kNone},  // particles
    {0x186FC0, EffectCleanup::kNone},  // tint curve
    {0x17EA98, EffectCleanup::kFieldFeedback},
    {0x17F658, EffectCleanup::kMaskedFeedback},
    {0x17FE98, EffectCleanup::kLetterBlur},
    {0x1819B8, EffectCleanup::kGradeFilter},
    {0x181F78, EffectCleanup::kRipple},
    {0x1822F0, EffectCleanup::kShake},
    {0x1826A0, EffectCleanup::kZoom},
    {0x1829F0, EffectCleanup::kZoom},
    {0x183240, EffectCleanup::kExpandBlur},
    {0x1840A0, EffectCleanup::kDepthParticle},
    {0x1848B8, EffectCleanup::kExpandband},
}};

// The commands over one set of effect drivers. manager is the game's manager record; records
// and lengths are the guest registers of the call.
class EffectCommands {
 public:
  explicit EffectCommands(const EffectDrivers& drivers) : drivers_(drivers) {}

  void effect_on(GuestRam& ram, std::uint32_t manager, std::uint32_t record, std::uint64_t length,
                 SourceServices* services) const;
  void effect_change(GuestRam& ram, std::uint32_t manager, std::uint32_t record,
                     std::uint64_t length) const;
  void effect_off(GuestRam& ram, std::uint32_t manager, std::uint32_t record,
                  std::uint64_t length) const;
  // Every active slot from first_slot (manager + 816) with the id ends, its task cleaned up and
  // freed.
  void stop_scene_effect(GuestRam& ram, std::uint32_t first_slot, std::uint32_t id) const;
  void stop_all_scene_effects(GuestRam& ram, std::uint32_t manager) const;
  bool effect_busy(GuestRam& ram, std::uint32_t manager, std::uint32_t id) const;
  // record is the address of a big-endian id.
  bool effect_slot_running(GuestRam& ram, std::uint32_t manager, std::uint32_t record) const;

 private:
  std::uint32_t construct(GuestRam& ram, std::uint32_t constructor, EffectArguments args,
                          std::uint32_t heap, SourceServices* services) const;
  void clean_up(GuestRam& ram, std::uint32_t task, std::uint32_t routine) const;

  const EffectDrivers& drivers_;
};

// The dispatcher's hooks of the six commands.
class EffectCommandHooks final : public EffectHooks {
 public:
  explicit EffectCommandHooks(const EffectDrivers& drivers) : commands_(drivers) {}

  void effect_on(GuestRam& ram, std::uint32_t scene, std::uint32_t a0, std::uint64_t a1,
                 SourceServices* services) override;
  void effect_change(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                     std::uint64_t a1) override;
  void effect_off(GuestRam& ram, std::uint32_t scene, std::uint32_t a0, std::uint64_t a1) override;
  std::uint8_t effect_busy(GuestRam& ram, std::uint32_t scene, std::uint32_t a0) override;
  std::uint8_t effect_slot_running(GuestRam& ram, std::uint32_t scene,
                                   std::uint32_t record) override;
  void stop_all_scene_effects(GuestRam& ram, std::uint32_t scene) override;

 private:
  EffectCommands commands_;
};

}  // namespace hq7

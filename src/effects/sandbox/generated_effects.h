#pragma once

// The generated effect routines and their runners, as the effect drivers reach them: every
// generated routine under its guest entry (the routines the runners run, the leaves the sandbox
// runs in place, the draws and cleanups the drivers run, the background blend and the screen
// wipes' routines) and every runner under its name. The product fills one at start-up with
// register_generated_effects and freezes it; a test fills its own with stand-ins. What is not
// registered is refused by name when it is reached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "effects/ports/visual_trig.h"
#include "guest/guest_context.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "guest/translated_function.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

class EffectSandbox;
class GeneratedEffects;
class VisualTaskPool;

// The kind of control transfer a generated routine hands to its sandbox.
enum class TransferKind : std::uint32_t {
  Call = 0,          // JAL or JALR
  TailJump = 1,      // J into another routine
  IndirectJump = 2,  // JR through a register other than $ra, out of the routine
  Return = 3,        // JR $ra
};

// A host function translated from one of the game's effect routines, run only inside an
// EffectSandbox. Its result's low byte is 1 when the caller goes on, 0 when it returns at once.
using GeneratedEffectRoutine = std::uint64_t (*)(CallerToken token, GuestContext& context,
                                                 EffectSandbox& sandbox);

// The runners, one per construct, update or change routine of the effects.
enum class EffectRunnerId : std::uint8_t {
  kExpandbandConstructor,
  kExpandbandUpdate,
  kGradeFilterConstructor,
  kGradeFilterUpdate,
  kGradeFilterChange,
  kExpandBlurConstructor,
  kExpandBlurUpdate,
  kLetterBlurConstructor,
  kLetterBlurUpdate,
  kMaskedFeedbackConstructor,
  kMaskedFeedbackUpdate,
  kDepthParticleConstructor,
  kDepthParticleUpdate,
  kRippleConstructor,
  kRippleUpdate,
  kFieldFeedbackConstructor,
  kFieldFeedbackUpdate,
  kShakeConstructor,
  kShakeUpdate,
  kZoomConstructor,
  kZoomUpdate,
  kScreenSlideConstructor,
  kScreenSlideUpdate,
  kCircleConstructor,
  kCircleUpdate,
  kWindConstructor,
  kWindUpdate,
  kScreenWipeRegistration,
  kScreenWipeCleanup,
};
inline constexpr std::size_t kEffectRunnerCount = 29;

// The runners' names, in the order of EffectRunnerId.
inline constexpr std::array<std::string_view, kEffectRunnerCount> kEffectRunnerNames = {
    "run_expandband_constructor",
    "run_expandband_update",
    "run_grade_filter_constructor",
    "run_grade_filter_update",
    "run_grade_filter_change",
    "run_expand_blur_constructor",
    "run_expand_blur_update",
    "run_letter_blur_constructor",
    "run_letter_blur_update",
    "run_masked_feedback_constructor",
    "run_masked_feedback_update",
    "run_depth_particle_constructor",
    "run_depth_particle_update",
    "run_ripple_constructor",
    "run_ripple_update",
    "run_field_feedback_constructor",
    "run_field_feedback_update",
    "run_shake_constructor",
    "run_shake_update",
    "run_zoom_constructor",
    "run_zoom_update",
    "run_screen_slide_constructor",
    "run_screen_slide_update",
    "run_circle_constructor",
    "run_circle_update",
    "run_wind_constructor",
    "run_wind_update",
    "run_screen_wipe_registration",
    "run_screen_wipe_cleanup",
};

constexpr std::string_view effect_runner_name(EffectRunnerId id) {
  return kEffectRunnerNames[static_cast<std::size_t>(id)];
}

// What a driver hands its runner; each runner reads the inputs its row of the runner family
// names.
struct EffectRunnerCall {
  const GeneratedEffects& effects;
  GuestRam& ram;
  // Construct runners: the effect task heap (0 when the caller has none) and the arguments.
  std::uint32_t heap = 0;
  EffectArguments args{};
  // Update and change runners: the task.
  std::uint32_t task = 0;
  // Runners that serve several routines: the one to run.
  std::uint32_t routine = 0;
  // The random services of the depth-particle and shake runners.
  SourceServices* services = nullptr;
  // The screen-wipe registration: its family.
  const WipeFamily* family = nullptr;
  // The screen tasks' runners: the pool whose mode-2 allocation and task services the routines
  // are served from.
  const VisualTaskPool* pool = nullptr;
  // Update runners: the memos that serve the run's sines and tangents, or null.
  VisualTrigMemo* sines = nullptr;
  VisualTrigMemo* tangents = nullptr;
};

// A runner: the new task's address for a construct runner, 0 for the others.
using EffectRunner = std::uint32_t (*)(const EffectRunnerCall& call);

class GeneratedEffects {
 public:
  // Registers a routine under its entry, or a runner under its name. Twice the same entry or
  // name, a null function, or a registration after freeze() is a fault of the registration
  // code: std::logic_error.
  void add_routine(std::uint32_t entry, GeneratedEffectRoutine routine);
  void add_runner(EffectRunnerId id, EffectRunner runner);
  // Adds every routine and runner of other that this one has none of.
  void fill_from(const GeneratedEffects& other);
  // Sorts the routines for lookup; no registration follows.
  void freeze();
  bool frozen() const { return frozen_; }

  // The routine at entry, or null.
  GeneratedEffectRoutine find(std::uint32_t entry) const;
  // The same, refusing a routine that is not registered: "No native service registered for
  // effect_routine_" and the entry's six upper-case hexadecimal digits.
  GeneratedEffectRoutine routine(std::uint32_t entry) const;
  // The runner, refusing one that is not registered: "No native service registered for " and
  // its name.
  EffectRunner runner(EffectRunnerId id) const;

  std::size_t routine_count() const { return routines_.size(); }

 private:
  std::vector<std::pair<std::uint32_t, GeneratedEffectRoutine>> routines_;
  std::array<EffectRunner, kEffectRunnerCount> runners_{};
  bool frozen_ = false;
};

// "effect_routine_" and six upper-case hexadecimal digits of entry.
std::string generated_routine_name(std::uint32_t entry);

}  // namespace hq7

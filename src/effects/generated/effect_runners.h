#pragma once

// The runners through which the effect drivers start the game's construct, update and change
// routines: each builds a fresh writable EffectSandbox for its routine, sets the sizes, budget
// and services of its row, binds the task (updates and changes) or lets the constructor's
// allocations fill it, runs the routine with its arguments, checks what a constructor produced,
// and releases the sandbox's capture lists on every path. The rows are data; one construct path
// and one update path serve them all, besides the screen wipes' registration and cleanup.

#include <array>
#include <cstddef>
#include <cstdint>

#include "effects/sandbox/generated_effects.h"

namespace hq7 {

inline constexpr char kIncompleteWipeRegistrationMessage[] =
    "Incomplete original screen wipe registration";
inline constexpr char kIncompleteWipeCleanupMessage[] = "Incomplete original wipe cleanup";

enum class RunnerKind : std::uint8_t {
  kConstruct,
  kUpdate,
  // The grade filter's change: its parameters on the sandbox stack.
  kChange,
  kWipeRegistration,
  kWipeCleanup,
};

// n of a runner row: the value of one of the driver's arguments (0 when it passes fewer).
struct RunnerCount {
  std::uint8_t argument = 0;
  // a n + b; `per_item` 0 means the row sets nothing from n.
  std::uint32_t per_item = 0;
  std::uint32_t base = 0;
};

// The sandbox field a row's payload size goes to.
enum class PayloadField : std::uint8_t {
  kNone,
  kFeedback,
  kLetterBlur,
  kRipple,
  kDepthParticle,
};

// Refuses arguments with which the routine would never finish: true when they are acceptable.
using RunnerArgumentCheck = bool (*)(const EffectRunnerCall& call);

struct EffectRunnerRow {
  EffectRunnerId id;
  RunnerKind kind;
  // The routines the runner serves: the first when it serves one; else the driver's routine when
  // it is among them, the last otherwise. None for the screen wipes (their family or the
  // driver's routine).
  std::array<std::uint32_t, 3> routines;
  bool task_heap;
  bool random_services;
  PayloadField payload_field;
  RunnerCount payload_size;
  // The loop budget, when it differs from the sandbox's: a fixed value, or one from n.
  std::int32_t loop_budget;
  RunnerCount budget_count;
  // The budget is set after the task is bound (which sets its own for some effects).
  bool budget_after_binding;
  // The letter-blur constructor: the field buffer must be handed out, a zero result is not
  // tested separately.
  bool letter_blur_field;
  RunnerArgumentCheck argument_check;
  // The construct runners' failure; empty for the others.
  const char* failure;
};

// The 29 runners in the order of EffectRunnerId.
extern const std::array<EffectRunnerRow, kEffectRunnerCount> kEffectRunnerRows;

// The runner of a row, run for a driver's call.
std::uint32_t run_effect_runner(const EffectRunnerRow& row, const EffectRunnerCall& call);

}  // namespace hq7

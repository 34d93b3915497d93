/*
 * Turns a driver's call into a run of one generated routine inside a fresh sandbox, steered by a
 * compile-time table with one row per runner. A call enters through runner<kId>, which picks the
 * row by its id; run_effect_runner then refuses unsuitable arguments and hands the row to
 * run_construct or run_update. Both choose the routine, configure the sandbox from the row and run
 * it; a constructor must also leave a complete task, whose address is returned, while updates
 * return 0. The table is indexed by EffectRunnerId, so its order matters, and
 * register_effect_runners checks it before adding the runners.
 */
#include "effects/generated/effect_runners.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "effects/generated/effect_routine_registration.h"
#include "effects/generated/generated_effect_records.h"
#include "effects/generated/transition_effect_records.h"
#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/effect_sandbox.h"
#include "guest/effect_task.h"
#include "script/effect_command_launch.h"

namespace hq7 {

namespace {

using Id = EffectRunnerId;
using K = RunnerKind;
using P = PayloadField;
using T = EffectTask;

// Row budgets that replace the sandbox's own loop_budget. A row that names none of them and has no
// budget_count keeps the value the sandbox was built with.
constexpr std::int32_t kFeedbackBudget = 400;
constexpr std::int32_t kScreenTaskConstructionBudget = 4096;
constexpr std::int32_t kScreenTaskUpdateBudget = 8192;
// The grade filter's change routine: the key $a1 and the parameters' count $a2.
constexpr std::uint32_t kChangeParameterCount = 7;

// Argument i as the routine sees it: 0 when the driver passes fewer.
std::int32_t argument(EffectArguments args, std::size_t i) {
  // Argument words are unsigned in the call and read as signed here, so 0xFFFFFFFF becomes -1. A
  // missing argument is indistinguishable from a passed 0.
  return i < args.count() ? static_cast<std::int32_t>(args[i]) : 0;
}

// A field-feedback duration below -1 and a letter-blur or masked-feedback duration below 0 give a
// negative rate: the rings would never fill and a later draw would fail on the alpha.
bool field_feedback_duration_ends(const EffectRunnerCall& call) {
  return argument(call.args, 0) >= FieldFeedbackEffect::kNoFading;
}

// A missing duration reads as 0 and passes; a word such as 0xFFFFFFFF reads as -1 and is refused.
bool ring_fill_duration_ends(const EffectRunnerCall& call) { return argument(call.args, 0) >= 0; }

// Slide B moves the entering picture toward 0 only along the axes of its direction's case block:
// a direction of 8 or more (unsigned) runs none, and a negative duration steps it away from 0.
bool screen_slide_ends(const EffectRunnerCall& call) {
  // The limits hold for the kB constructor; calls that name another slide routine pass unchecked.
  if (call.routine != ScreenSlideEffect::kB.constructor) return true;
  return argument(call.args, 0) >= 0 &&
         static_cast<std::uint32_t>(argument(call.args, 1)) < ScreenSlideEffect::kDirections;
}

// The first three wipe families move their edges toward the limits only in their motions (family
// 1's eight directions, modes 8 to 11 of families 2 and 3) and only with a duration of 0 or more.
bool screen_wipe_ends(const EffectRunnerCall& call) {
  // By value: the caller's family may be a copy of a table row.
  const std::size_t family = static_cast<std::size_t>(
      std::find(kWipeFamilies.begin(), kWipeFamilies.end(), *call.family) - kWipeFamilies.begin());
  // The index counts from 0, so family 0 here is the comment's family 1. Later families are not
  // restricted, whatever their arguments.
  if (family > 2) return true;
  const auto selector = static_cast<std::uint32_t>(argument(call.args, 1));
  // The subtraction is unsigned, so one comparison covers both ends of the mode range: with modes
  // 8 to 11, selector 7 wraps to 0xFFFFFFFF and fails, 11 gives 3 and passes, 12 gives 4 and
  // fails.
  const bool moves =
      family == 0 ? selector < 8 : selector - SplitWipeEffect::kFirstMode < SplitWipeEffect::kModes;
  return argument(call.args, 0) >= 0 && moves;
}

// With per_item 0 and base 0, count_value yields 0 and apply_budget takes the count as absent.
constexpr RunnerCount kNone{};

// Fills the row by position, so a field added to EffectRunnerRow has to be inserted at the same
// place here and in update(). A list of fewer than three routines is padded with zeros, which
// routine_of reads as the end of the list.
constexpr EffectRunnerRow construct(Id id, std::array<std::uint32_t, 3> routines, bool heap,
                                    const char* failure) {
  return {id, K::kConstruct, routines, heap,  false,   P::kNone, kNone,
          0,  kNone,         false,    false, nullptr, failure};
}

// The failure text is empty because run_update throws it for a wipe cleanup alone, and that row
// gets its own text further down.
constexpr EffectRunnerRow update(Id id, std::array<std::uint32_t, 3> routines) {
  return {id, K::kUpdate, routines, false, false,   P::kNone, kNone,
          0,  kNone,      false,    false, nullptr, ""};
}

// Like the other with_ helpers, takes the row by value and returns the changed copy, so that the
// calls can be nested inside the constant table.
constexpr EffectRunnerRow with_budget(EffectRunnerRow row, std::int32_t budget) {
  row.loop_budget = budget;
  return row;
}

// The size is written as argument index, bytes per item and base: {1, 4, b} with argument 1 equal
// to 3 gives 4 * 3 + b = 12 + b.
constexpr EffectRunnerRow with_payload(EffectRunnerRow row, PayloadField field, RunnerCount size) {
  row.payload_field = field;
  row.payload_size = size;
  return row;
}

constexpr EffectRunnerRow with_random(EffectRunnerRow row) {
  row.random_services = true;
  return row;
}

constexpr EffectRunnerRow with_check(EffectRunnerRow row, RunnerArgumentCheck check) {
  row.argument_check = check;
  return row;
}

}  // namespace

// The header's extern declaration gives this constexpr array external linkage; without it the name
// would be local to this translation unit. The rows have to stand in the order of EffectRunnerId,
// because both runner<kId> and the assignments after the list use the id as an index.
constexpr std::array<EffectRunnerRow, kEffectRunnerCount> kEffectRunnerRows = [] {
  std::array<EffectRunnerRow, kEffectRunnerCount> rows{{
      construct(Id::kExpandbandConstructor, {ExpandbandEffect::kConstructor}, true,
                "Incomplete expandband construction"),
      update(Id::kExpandbandUpdate, {ExpandbandEffect::kUpdate}),
      construct(Id::kGradeFilterConstructor, {GradeFilterEffect::kConstructor}, true,
                "Incomplete grade filter construction"),
      update(Id::kGradeFilterUpdate, {GradeFilterEffect::kUpdate}),
      update(Id::kGradeFilterChange, {GradeFilterEffect::kChange}),
      construct(Id::kExpandBlurConstructor,
                {ExpandBlurEffect::kHoldConstructor, ExpandBlurEffect::kEndConstructor}, true,
                "Incomplete expand blur construction"),
      update(Id::kExpandBlurUpdate, {ExpandBlurEffect::kShrinkUpdate, ExpandBlurEffect::kHoldUpdate,
                                     ExpandBlurEffect::kReturnUpdate}),
      with_check(with_budget(with_payload(construct(Id::kLetterBlurConstructor,
                                                    {LetterBlurEffect::kConstructor}, false,
                                                    "Incomplete letter-blur constructor"),
                                          P::kLetterBlur, {1, 4, LetterBlurEffect::kLevels}),
                             kFeedbackBudget),
                 ring_fill_duration_ends),
      update(Id::kLetterBlurUpdate, {LetterBlurEffect::kUpdate}),
      with_check(
          with_budget(with_payload(construct(Id::kMaskedFeedbackConstructor,
                                             {MaskedFeedbackEffect::kConstructor}, true,
                                             "Incomplete masked-feedback construction"),
                                   P::kFeedback, {1, 4, MaskedFeedbackEffect::payload_size(0)}),
                      kFeedbackBudget),
          ring_fill_duration_ends),
      with_budget(update(Id::kMaskedFeedbackUpdate, {MaskedFeedbackEffect::kUpdate}),
                  kFeedbackBudget),
      with_random(with_payload(
          construct(Id::kDepthParticleConstructor, {DepthParticleEffect::kConstructor}, false,
                    "Incomplete depth-particle construction"),
          P::kDepthParticle,
          {0, DepthParticleEffect::Particle::kSize, DepthParticleEffect::payload_size(0)})),
      with_random(update(Id::kDepthParticleUpdate, {DepthParticleEffect::kUpdate})),
      with_payload(construct(Id::kRippleConstructor, {RippleEffect::kConstructor}, false,
                             "Incomplete ripple construction"),
                   P::kRipple, {1, RippleEffect::kStripSize, RippleEffect::kStrips}),
      update(Id::kRippleUpdate, {RippleEffect::kUpdate}),
      with_check(with_budget(with_payload(construct(Id::kFieldFeedbackConstructor,
                                                    {FieldFeedbackEffect::kConstructor}, true,
                                                    "Incomplete field-feedback construction"),
                                          P::kFeedback, {1, 4, FieldFeedbackEffect::kOpacities}),
                             kFeedbackBudget),
                 field_feedback_duration_ends),
      with_budget(update(Id::kFieldFeedbackUpdate, {FieldFeedbackEffect::kUpdate}),
                  kFeedbackBudget),
      construct(Id::kShakeConstructor, {ShakeEffect::kConstructor}, true,
                "Incomplete shake construction"),
      with_random(update(Id::kShakeUpdate, {ShakeEffect::kUpdate})),
      construct(Id::kZoomConstructor,
                {ZoomEffect::kTextureConstructor, ZoomEffect::kScreenConstructor}, true,
                "Incomplete zoom construction"),
      update(Id::kZoomUpdate, {ZoomEffect::kTextureUpdate, ZoomEffect::kScreenUpdate}),
      with_check(construct(Id::kScreenSlideConstructor, ScreenTaskRoutine::kSlideConstructors, true,
                           "Incomplete slide construction"),
                 screen_slide_ends),
      update(Id::kScreenSlideUpdate, ScreenTaskRoutine::kSlideUpdates),
      construct(Id::kCircleConstructor, {ScreenTaskRoutine::kCircleConstructor}, true,
                "Incomplete circle constructor"),
      update(Id::kCircleUpdate, {ScreenTaskRoutine::kCircleUpdate}),
      with_budget(construct(Id::kWindConstructor, {ScreenTaskRoutine::kWindConstructor}, true,
                            "Incomplete wind constructor"),
                  kScreenTaskConstructionBudget),
      with_budget(update(Id::kWindUpdate,
                         {ScreenTaskRoutine::kWindUpdates[0], ScreenTaskRoutine::kWindUpdates[1]}),
                  kScreenTaskUpdateBudget),
      with_check(with_budget(construct(Id::kScreenWipeRegistration, {}, true,
                                       kIncompleteWipeRegistrationMessage),
                             kScreenTaskConstructionBudget),
                 screen_wipe_ends),
      with_budget(update(Id::kScreenWipeCleanup, {}), kScreenTaskUpdateBudget),
  }};
  // The depth-particle's and the ripple's budgets follow their counts; the wind update's and the
  // wipe cleanup's budgets are set after binding.
  rows[static_cast<std::size_t>(Id::kDepthParticleConstructor)].budget_count = {0, 8, 128};
  // Argument 1 counts here with 2 per item, so 10 gives a budget of 2 * 10 + 128 = 148. The
  // depth-particle's count is argument 0 with 8 per item, where 10 gives 208.
  rows[static_cast<std::size_t>(Id::kRippleConstructor)].budget_count = {1, 2, 128};
  rows[static_cast<std::size_t>(Id::kWindUpdate)].budget_after_binding = true;
  rows[static_cast<std::size_t>(Id::kScreenWipeCleanup)].budget_after_binding = true;
  // construct() and update() set the plain kinds, so the special ones are written over them. For
  // the two wipe rows this is essential: their routine lists are empty, and under a plain kind
  // routine_of would index the list at count - 1 with a count of 0.
  rows[static_cast<std::size_t>(Id::kScreenWipeRegistration)].kind = K::kWipeRegistration;
  rows[static_cast<std::size_t>(Id::kScreenWipeCleanup)].kind = K::kWipeCleanup;
  rows[static_cast<std::size_t>(Id::kScreenWipeCleanup)].failure = kIncompleteWipeCleanupMessage;
  // This kind makes run_update pass the parameters through the sandbox stack instead of calling
  // with just the task and 0.
  rows[static_cast<std::size_t>(Id::kGradeFilterChange)].kind = K::kChange;
  rows[static_cast<std::size_t>(Id::kLetterBlurConstructor)].letter_blur_field = true;
  return rows;
}();

namespace {

// Frees the sandbox's capture lists when the runner leaves, whichever way.
class BufferRelease {
 public:
  // Keeps a reference, so the object has to be declared after its sandbox: locals are destroyed in
  // reverse order, and the release then runs while the sandbox still exists.
  explicit BufferRelease(EffectSandbox& sandbox) : sandbox_(sandbox) {}
  ~BufferRelease() { sandbox_.release_buffers(); }
  // Copying is disabled so that two objects cannot release the same sandbox's buffers.
  BufferRelease(const BufferRelease&) = delete;
  BufferRelease& operator=(const BufferRelease&) = delete;

 private:
  EffectSandbox& sandbox_;
};

// A missing argument counts as 0 and leaves the base alone. The arithmetic is 32-bit unsigned and
// wraps on overflow.
std::uint32_t count_value(const RunnerCount& count, EffectArguments args) {
  const std::uint32_t n = count.argument < args.count() ? args[count.argument] : 0;
  return count.per_item * n + count.base;
}

// Decides which routine runs. The wipe kinds take it from the call and return before the list is
// looked at; for the other kinds a zero word ends the list, so it needs at least one nonzero
// entry.
std::uint32_t routine_of(const EffectRunnerRow& row, const EffectRunnerCall& call) {
  if (row.kind == K::kWipeRegistration) return call.family->constructor;
  if (row.kind == K::kWipeCleanup) return call.routine;
  std::size_t count = 0;
  while (count < row.routines.size() && row.routines[count] != 0) ++count;
  for (std::size_t i = 0; i < count; ++i) {
    if (row.routines[i] == call.routine) return call.routine;
  }
  // For a row with one routine this is that routine, whatever the driver named. With several, an
  // unlisted address ends up at the last: the expand blur's update row would run kReturnUpdate.
  return row.routines[count - 1];
}

// Writes at most one size field, chosen by the row; with kNone the sizes stay as the sandbox was
// built.
void apply_payload_size(EffectSandbox& sandbox, PayloadField field, std::uint32_t size) {
  switch (field) {
    case P::kNone:
      return;
    case P::kFeedback:
      sandbox.feedback_payload_size = size;
      return;
    case P::kLetterBlur:
      sandbox.letter_blur_payload_size = size;
      return;
    case P::kRipple:
      sandbox.ripple_payload_size = size;
      return;
    case P::kDepthParticle:
      sandbox.depth_particle_payload_size = size;
      return;
  }
}

// A budget derived from an argument goes before a fixed one. When the row has neither, loop_budget
// is left untouched, which is why 0 cannot be used as a fixed budget.
void apply_budget(EffectSandbox& sandbox, const EffectRunnerRow& row, EffectArguments args) {
  if (row.budget_count.per_item != 0) {
    sandbox.loop_budget = static_cast<std::int32_t>(count_value(row.budget_count, args));
  } else if (row.loop_budget != 0) {
    sandbox.loop_budget = row.loop_budget;
  }
}

// The constructor's result: the task it was handed, with the payload it was handed in its
// payload word (and, for a screen wipe, its family's routines in their words).
bool construction_complete(const EffectRunnerRow& row, const EffectRunnerCall& call,
                           const EffectSandbox& sandbox, std::uint32_t task) {
  // Without this test a constructor that returned 0 while sandbox.task was also 0 would pass the
  // comparison below. The letter-blur row skips it and relies on the comparisons alone.
  if (!row.letter_blur_field && task == 0) return false;
  // The task is compared first, so the payload word is read only at the address the sandbox
  // recorded.
  if (task != sandbox.task || call.ram.load32(task + T::kPayload) != sandbox.payload) return false;
  if (row.letter_blur_field && sandbox.letter_blur_field != kLetterBlurField) return false;
  // For a wipe registration, matching task and payload are not enough: the update, draw and
  // cleanup words must hold the family's routines as well.
  if (row.kind != K::kWipeRegistration) return true;
  const WipeFamily& family = *call.family;
  return call.ram.load32(task + T::kUpdateRoutine) == family.update &&
         call.ram.load32(task + T::kDrawRoutine) == family.draw &&
         call.ram.load32(task + T::kCleanupRoutine) == family.cleanup;
}

// Configures the sandbox completely before the run, because the constructor makes its allocations
// while it runs, and judges the result afterwards against what the sandbox recorded.
std::uint32_t run_construct(const EffectRunnerRow& row, const EffectRunnerCall& call) {
  const std::uint32_t routine = routine_of(row, call);
  EffectSandbox sandbox(call.effects, call.ram, &call.ram, routine, call.pool);
  // Runs on the normal return and when the routine or the completeness check throws.
  const BufferRelease release(sandbox);
  apply_payload_size(sandbox, row.payload_field, count_value(row.payload_size, call.args));
  apply_budget(sandbox, row, call.args);
  // Services and heap are handed over by the row's flags; otherwise the sandbox keeps what it was
  // built with.
  if (row.random_services) sandbox.random_services = call.services;
  if (row.task_heap) sandbox.heap = call.heap;
  // Wipe routines are looked up through screen_wipe_routine, the others directly in the registry
  // by their address.
  const GeneratedEffectRoutine function = row.kind == K::kWipeRegistration
                                              ? screen_wipe_routine(call.effects, routine)
                                              : call.effects.routine(routine);
  std::uint32_t task = 0;
  // The expandband constructor gets exactly two arguments, the driver's first (or 0) and a 0;
  // further driver arguments are not passed on.
  if (row.id == Id::kExpandbandConstructor) {
    const std::uint32_t args[] = {call.args.count() > 0 ? call.args[0] : 0, 0};
    task = sandbox.run(function, EffectArguments{args});
  } else {
    task = sandbox.run(function, call.args);
  }
  // The check needs the sandbox's recorded task and payload, so it has to come before the sandbox
  // goes out of scope.
  if (!construction_complete(row, call, sandbox, task)) throw std::runtime_error(row.failure);
  return task;
}

// Serves updates, the grade filter's change and the wipe cleanup on an existing task. The
// routine's own result is dropped and 0 is returned.
std::uint32_t run_update(const EffectRunnerRow& row, const EffectRunnerCall& call) {
  const std::uint32_t routine = routine_of(row, call);
  EffectSandbox sandbox(call.effects, call.ram, &call.ram, routine, call.pool);
  const BufferRelease release(sandbox);
  if (row.random_services) sandbox.random_services = call.services;
  // The budget is applied on one side of bind_task or the other, not on both. Binding can set a
  // budget itself, so a row that has to prevail over it applies its own afterwards.
  if (!row.budget_after_binding) apply_budget(sandbox, row, call.args);
  sandbox.bind_task(call.task);
  if (row.budget_after_binding) apply_budget(sandbox, row, call.args);
  const GeneratedEffectRoutine function = row.kind == K::kWipeCleanup
                                              ? screen_wipe_routine(call.effects, routine)
                                              : call.effects.routine(routine);
  if (row.kind == K::kChange) {
    // Parameters lie as consecutive 4-byte words from kStackBase, so seven of them fill offsets 0
    // to 27. The routine receives their address and the fixed count 7, not the number of arguments
    // in the call.
    for (std::uint32_t i = 0; i < call.args.count(); ++i) {
      sandbox.write(EffectSandbox::kStackBase + 4 * i, call.args[i], 4);
    }
    const std::uint32_t args[] = {call.task, GradeFilterEffect::kChangeKey, kChangeParameterCount,
                                  EffectSandbox::kStackBase};
    sandbox.run(function, EffectArguments{args});
    return 0;
  }
  const std::uint32_t args[] = {call.task, 0};
  sandbox.run(function, EffectArguments{args});
  if (row.kind == K::kWipeCleanup) {
    // The release is demanded only when the sandbox knows a wipe family and the routine is that
    // family's cleanup. A different cleanup routine is run without this check.
    const WipeFamily* family = sandbox.wipe_family();
    if (family != nullptr && routine == family->cleanup && !sandbox.released) {
      throw std::runtime_error(row.failure);
    }
  }
  return 0;
}

// The id is a template parameter, so each runner is a plain function without captures that can be
// stored in the registry and still finds its row.
template <Id kId>
std::uint32_t runner(const EffectRunnerCall& call) {
  return run_effect_runner(kEffectRunnerRows[static_cast<std::size_t>(kId)], call);
}

// The fold over the comma operator adds the runners from left to right, from id 0 up to the last.
template <std::size_t... kIds>
void add_runners(GeneratedEffects& effects, std::index_sequence<kIds...>) {
  (effects.add_runner(static_cast<Id>(kIds), runner<static_cast<Id>(kIds)>), ...);
}

}  // namespace

// The argument check comes before a sandbox is built, so a refused call throws without the routine
// having run.
std::uint32_t run_effect_runner(const EffectRunnerRow& row, const EffectRunnerCall& call) {
  if (row.argument_check != nullptr && !row.argument_check(call)) {
    throw std::runtime_error(kUnsupportedEffectTimingMessage);
  }
  switch (row.kind) {
    case K::kConstruct:
    case K::kWipeRegistration:
      return run_construct(row, call);
    case K::kUpdate:
    case K::kChange:
    case K::kWipeCleanup:
      return run_update(row, call);
  }
  // All five kinds return inside the switch; this line is reached only by a value outside the
  // enumeration.
  return 0;
}

void register_effect_runners(GeneratedEffects& effects) {
  // A row in the wrong place would make runner<kId> run another effect's routine with no sign of
  // it. The whole table is checked first, so a failure leaves no runner added.
  for (std::size_t i = 0; i < kEffectRunnerRows.size(); ++i) {
    if (kEffectRunnerRows[i].id != static_cast<Id>(i)) {
      throw std::logic_error("Effect runner rows out of order");
    }
  }
  add_runners(effects, std::make_index_sequence<kEffectRunnerCount>{});
}

}  // namespace hq7

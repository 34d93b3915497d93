/*
 * Turns the script's effect commands into changes of slots and tasks in guest memory. A command's
 * record is parsed, its id is looked up among the manager's slots, and the slot leads to a task
 * whose guest routine addresses pick native code through the dispatch tables. EFFECT_ON has to
 * come first: it claims the slot and has the task built, and the change, stop and busy commands
 * then reach that task through the same slot. What the commands remember between calls lies in
 * guest memory; the class itself holds just a reference to the drivers.
 */
#include "effects/effect_commands.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "effects/effect_records.h"
#include "effects/ports/mesh_effect.h"
#include "effects/ports/particle_effect.h"
#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "script/effect_command_launch.h"
#include "script/screen_task_services.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using B = ManagerEffectBlock;
using P = EffectParameterRecord;
using T = EffectTask;
using N = NativeEffectRoutine;

// The first byte ends up highest, so the bytes 00 00 01 02 give 0x102 whatever the byte order of
// load32.
std::uint32_t big_endian_word(GuestRam& ram, std::uint32_t address) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) value = value << 8 | ram.load8(address + i);
  return value;
}

// Script arguments are signed: 0xFFFFFFFF has to become -1.0f, where a direct conversion from the
// unsigned word would give about 4.29e9.
std::int32_t as_signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }
float as_float(std::uint32_t value) { return static_cast<float>(as_signed(value)); }


// The first active slot of the ten from first_slot that holds id, or 0.
std::uint32_t slot_of(GuestRam& ram, std::uint32_t first_slot, std::uint32_t id) {
  // A stopped slot keeps its old key, because stopping clears just the active and marked words.
  // The key therefore counts only together with kActive.
  for (std::uint32_t k = 0; k < B::kSlotCount; ++k) {
    const std::uint32_t slot = B::slot(first_slot, k);
    if (ram.load32(slot + SceneEffectSlot::kActive) != 0 &&
        ram.load32(slot + SceneEffectSlot::kKey) == id) {
      return slot;
    }
  }
  return 0;
}

// The manager holds the address of a second record, and both of that record's words must be
// non-zero. While they are, effect_on starts nothing and effect_busy answers false.
bool effects_skipped(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t skip = ram.load32(manager + B::kSkipRecordWord);
  return ram.load32(skip + B::kSkipWordA) != 0 && ram.load32(skip + B::kSkipWordB) != 0;
}

// The record's id and count, for EFFECT_ON and EFFECT_CHANGE: none of them when the length does
// not fit the count.
struct ParsedRecord {
  std::uint32_t id = 0;
  std::vector<std::uint32_t> arguments;
};

ParsedRecord parse_record(GuestRam& ram, std::uint32_t record, std::uint64_t length,
                          const char* short_message, const char* invalid_message, bool limit_id) {
  // The shortest length is tested before the id and the count are read from the record.
  if (length < P::kMinLength) throw std::runtime_error(short_message);
  ParsedRecord parsed;
  parsed.id = big_endian_word(ram, record + P::kId);
  const std::uint32_t count = ram.load8(record + P::kCount);
  // The length must match the count exactly, so a record that is too long is refused like one that
  // is too short. limit_id is set for EFFECT_ON alone, whose id goes on to index the command
  // table; EFFECT_CHANGE merely compares its id with the slot keys.
  if (count > P::kMaxArguments || (limit_id && parsed.id >= P::kIdLimit) ||
      length != P::length(count)) {
    throw std::runtime_error(invalid_message);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    parsed.arguments.push_back(big_endian_word(ram, record + P::kArguments + 4 * i));
  }
  return parsed;
}

// The addresses are stored as data and later looked up in the dispatch tables, so each must have a
// row there. A change routine of 0 makes effect_change do nothing.
void set_routines(GuestRam& ram, std::uint32_t task, std::uint32_t update, std::uint32_t draw,
                  std::uint32_t change, std::uint32_t cleanup) {
  ram.store32(task + T::kUpdateRoutine, update);
  ram.store32(task + T::kDrawRoutine, draw);
  ram.store32(task + T::kChangeRoutine, change);
  ram.store32(task + T::kCleanupRoutine, cleanup);
}

// Arguments 0 to 2 are the frames of fade-in, hold and fade-out, 3 to 5 the colour, and 6 the peak
// when the constructor takes one. With 10, 5 and 20 frames the flash begins in kFadingIn, with
// steps of a tenth and a twentieth of the start level.
std::uint32_t construct_flash(GuestRam& ram, EffectArguments args, std::uint32_t heap,
                              bool peak_given) {
  using F = FlashPayload;
  // The count is tested before the allocation, so a refused call takes no task from the pool.
  if (args.count() != (peak_given ? 7u : 6u)) throw std::runtime_error(kFlashArgumentsMessage);
  const std::uint32_t task = EffectTaskPool::allocate_with_payload(ram, heap);
  set_routines(ram, task, N::kFlashUpdate, N::kFlashDraw, 0, N::kFlashCleanup);
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const float start = load_guest_float(ram, EffectGameData::kFlashStartLevel);
  const std::uint32_t peak = peak_given ? args[6] : F::kDefaultPeak;
  // A fade-out of zero frames counts as one, which keeps the division for the fade-out step
  // finite.
  const std::uint32_t out = args[2] == 0 ? 1 : args[2];
  const bool fades_in = args[0] != 0;
  // A fade-in takes precedence. Without one the flash begins by holding, or by fading out when the
  // hold is zero too: frames 0, 0, 30 give kFadingOut.
  const std::uint32_t state = fades_in ? F::kFadingIn : args[1] == 0 ? F::kFadingOut : F::kHolding;
  ram.store32(payload + F::kState, state);
  ram.store32(payload + F::kHoldFrames, args[1]);
  // Without a fade-in the level begins at the peak, as if the fade had already run.
  store_guest_float(ram, payload + F::kLevel, fades_in ? start : as_float(peak));
  // The undivided start level stands in as the step when there is no fade-in, since the frame
  // count is then zero and can't be a divisor.
  store_guest_float(ram, payload + F::kFadeInStep, fades_in ? start / as_float(args[0]) : start);
  store_guest_float(ram, payload + F::kFadeOutStep, start / as_float(out));
  ram.store32(payload + F::kRed, args[3]);
  ram.store32(payload + F::kGreen, args[4]);
  ram.store32(payload + F::kBlue, args[5]);
  ram.store32(payload + F::kFadeOutFrames, out);
  ram.store32(payload + F::kPeak, peak);
  return task;
}

// Argument 0 is the number of frames and 1 to 3 are the channel targets. Were the start factor
// 100, a target of 160 over 30 frames would give a step of 2. With zero frames the current value
// is the target at once.
std::uint32_t construct_tint(GuestRam& ram, EffectArguments args, std::uint32_t heap) {
  using I = TintPayload;
  if (args.count() != 4) throw std::runtime_error(kTintArgumentsMessage);
  const std::uint32_t task = EffectTaskPool::allocate_with_payload(ram, heap);
  set_routines(ram, task, N::kTintUpdate, N::kTintDraw, N::kTintChange, N::kTintCleanup);
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const float start = load_guest_float(ram, EffectGameData::kTintStartFactor);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float target = as_float(args[i + 1]);
    const bool gradual = args[0] != 0;
    store_guest_float(ram, payload + I::kTargets + 4 * i, target);
    store_guest_float(ram, payload + I::kSteps + 4 * i,
                      gradual ? (target - start) / as_float(args[0]) : target);
    store_guest_float(ram, payload + I::kCurrents + 4 * i, gradual ? start : target);
  }
  ram.store32(payload + I::kFramesLeft, args[0]);
  return task;
}

// Arguments 0 to 2 are the channel weights, 3 and 4 the range of the value and 5 the frames behind
// the rate.
std::uint32_t construct_tint_curve(GuestRam& ram, EffectArguments args, std::uint32_t heap) {
  using C = TintCurvePayload;
  if (args.count() != 6) throw std::runtime_error(kTintCurveArgumentsMessage);
  const std::uint32_t task = EffectTaskPool::allocate_with_payload(ram, heap);
  // The task is marked done from the start, so effect_busy reports it as not busy right after
  // EFFECT_ON.
  ram.store32(task + T::kDone, 1);
  set_routines(ram, task, N::kTintCurveUpdate, N::kTintCurveDraw, 0, N::kTintCurveCleanup);
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  const float low = as_float(args[3]);
  // The upper bound is raised to the lower one when the arguments come in the wrong order: 50 and
  // 20 give the range 50 to 50. The comparison is signed, so -10 counts as less than 5.
  const float high =
      as_float(static_cast<std::uint32_t>(std::max(as_signed(args[3]), as_signed(args[4]))));
  store_guest_float(ram, payload + C::kLow, low);
  store_guest_float(ram, payload + C::kHigh, high);
  for (std::uint32_t i = 0; i < 3; ++i) ram.store32(payload + C::kWeights + 4 * i, args[i]);
  // The same random value becomes current and target, so the curve begins at rest at a point of
  // its range.
  const float value = GuestRandom::between(ram, low, high);
  store_guest_float(ram, payload + C::kCurrent, value);
  store_guest_float(ram, payload + C::kTarget, value);
  // Zero, one and negative frame counts become 1, which keeps the divisor of the rate positive.
  const std::uint32_t frames = as_signed(args[5]) < 2 ? 1 : args[5];
  store_guest_float(
      ram, payload + C::kRate,
      load_guest_float(ram, EffectGameData::kTintCurveRateNumerator) / as_float(frames));
  return task;
}

// The new fade sets out from the current value rather than the start factor, so a change in
// mid-fade makes no jump. From 90 to 120 over 10 frames the step is 3.
void change_tint(GuestRam& ram, std::uint32_t task, EffectArguments args) {
  using I = TintPayload;
  if (args.count() != 4) throw std::runtime_error(kTintChangeArgumentsMessage);
  const std::uint32_t payload = ram.load32(task + T::kPayload);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float target = as_float(args[i + 1]);
    store_guest_float(ram, payload + I::kTargets + 4 * i, target);
    if (args[0] != 0) {
      const float current = load_guest_float(ram, payload + I::kCurrents + 4 * i);
      store_guest_float(ram, payload + I::kSteps + 4 * i, (target - current) / as_float(args[0]));
    } else {
      // With zero frames the value jumps straight to the target. The old step stays in the
      // payload, with no frames left for it.
      store_guest_float(ram, payload + I::kCurrents + 4 * i, target);
    }
  }
  ram.store32(payload + I::kFramesLeft, args[0]);
  // Clearing the done word makes effect_busy report the tint as busy again until the word is set.
  ram.store32(task + T::kDone, 0);
}

// True when the id's first argument stays out of its slot.
bool keeps_first_argument_out(GuestRam& ram, std::uint32_t id) {
  for (std::uint32_t i = 0; i < EffectGameData::kNoFirstArgumentCount; ++i) {
    // The table entries are single bytes compared with the whole id, so an id above 255 never
    // matches.
    if (ram.load8(EffectGameData::kNoFirstArgumentIds + i) == id) return true;
  }
  return false;
}

}  // namespace

void raise_unrecovered_effect_source(std::uint32_t routine) {
  throw std::runtime_error(kUnrecoveredEffectSourceMessage + guest_address_text(routine));
}

// Chooses the native builder by the guest address from the command table and returns the new
// task's address. An address without a row raises before a task is taken.
std::uint32_t EffectCommands::construct(GuestRam& ram, std::uint32_t constructor,
                                        EffectArguments args, std::uint32_t heap,
                                        SourceServices* services) const {
  const auto* row = find_routine_row(kEffectConstructors, constructor);
  if (row == nullptr) raise_unrecovered_effect_source(constructor);
  const EffectDrivers& d = drivers_;
  switch (row->kind) {
    case EffectConstructor::kMesh:
      return mesh_construct(ram, args, services);
    case EffectConstructor::kFlash:
    case EffectConstructor::kFlashWithPeak:
      return construct_flash(ram, args, heap, row->kind == EffectConstructor::kFlashWithPeak);
    case EffectConstructor::kFieldFeedback:
      return d.field_feedback_construct(ram, heap, args);
    case EffectConstructor::kMaskedFeedback:
      return d.masked_feedback_construct(ram, heap, args);
    case EffectConstructor::kLetterBlur:
      return d.letter_blur_construct(ram, args);
    case EffectConstructor::kTint:
      return construct_tint(ram, args, heap);
    case EffectConstructor::kGradeFilter:
      return d.grade_filter_construct(ram, heap, args);
    case EffectConstructor::kRipple:
      return d.ripple_construct(ram, args);
    case EffectConstructor::kShake:
      return d.shake_construct(ram, heap, args);
    case EffectConstructor::kZoom:
      // Two guest constructors share this kind, as they do for the expand blur, so the address is
      // handed on to let the driver tell them apart.
      return d.zoom_construct(ram, heap, constructor, args);
    case EffectConstructor::kExpandBlur:
      return d.expand_blur_construct(ram, heap, constructor, args);
    case EffectConstructor::kParticle:
      // The count is tested here because the port receives separate values, not the list, and both
      // are read on the next line.
      if (args.count() != 2) throw std::runtime_error(kParticleArgumentsMessage);
      return particle_construct(ram, args[0], as_signed(args[1]), services);
    case EffectConstructor::kDepthParticle:
      return d.depth_particle_construct(ram, args, services);
    case EffectConstructor::kExpandband:
      if (args.count() != 1) throw std::runtime_error(kExpandbandArgumentsMessage);
      return d.expandband_construct(ram, heap, args[0]);
    case EffectConstructor::kTintCurve:
      return construct_tint_curve(ram, args, heap);
  }
  raise_unrecovered_effect_source(constructor);
}

void EffectCommands::effect_on(GuestRam& ram, std::uint32_t manager, std::uint32_t record,
                               std::uint64_t length, SourceServices* services) const {
  const ParsedRecord parsed = parse_record(ram, record, length, kShortEffectOnMessage,
                                           kInvalidEffectArgumentsMessage, true);
  const std::uint32_t first_slot = manager + B::kSlots;
  // The record has been parsed by now, so a malformed one raises even while effects are skipped.
  // An id that is already active keeps running with its old arguments; a second EFFECT_ON does not
  // restart it.
  if (slot_of(ram, first_slot, parsed.id) != 0 || effects_skipped(ram, manager)) return;
  std::uint32_t slot = 0;
  for (std::uint32_t k = 0; k < B::kSlotCount && slot == 0; ++k) {
    const std::uint32_t candidate = B::slot(first_slot, k);
    if (ram.load32(candidate + SceneEffectSlot::kActive) == 0) slot = candidate;
  }
  // With every slot taken the command is dropped without an error.
  if (slot == 0) return;
  // The slot is claimed before the task is built. When construct throws, these writes have been
  // made, and undoing them is up to the caller's transaction.
  ram.store32(slot + SceneEffectSlot::kKey, parsed.id);
  ram.store32(slot + SceneEffectSlot::kActive, 1);
  ram.store32(slot + SceneEffectSlot::kMarked, 0);
  // parse_record has already held the id below P::kIdLimit, which bounds this table read.
  const std::uint32_t constructor = ram.load32(EffectCommandTable::entry(parsed.id));
  const std::uint32_t heap = services != nullptr ? services->task_heap : 0;
  const std::uint32_t task =
      construct(ram, constructor, EffectArguments{parsed.arguments}, heap, services);
  const auto count = static_cast<std::uint32_t>(parsed.arguments.size());
  ram.store32(slot + SceneEffectSlot::kTask, task);
  ram.store32(slot + SceneEffectSlot::kArgumentCount, count);
  const bool first_out = count != 0 && keeps_first_argument_out(ram, parsed.id);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The slot receives the words as load32 finds them in the record, not the big-endian values
    // given to the constructor. Code that reads a slot's arguments must allow for that.
    const std::uint32_t as_stored = ram.load32(record + P::kArguments + 4 * i);
    // For the listed ids the slot shows 0 as its first argument, while the constructor has already
    // been given the real value.
    ram.store32(slot + SceneEffectSlot::kArguments + 4 * i, i == 0 && first_out ? 0 : as_stored);
  }
}

// Passes new arguments to the running task of an id. The slot's own copy of the arguments is not
// rewritten here and still shows those of EFFECT_ON.
void EffectCommands::effect_change(GuestRam& ram, std::uint32_t manager, std::uint32_t record,
                                   std::uint64_t length) const {
  const ParsedRecord parsed = parse_record(ram, record, length, kShortEffectChangeMessage,
                                           kInvalidEffectChangeMessage, false);
  const std::uint32_t slot = slot_of(ram, manager + B::kSlots, parsed.id);
  // An id that is not running is ignored, though a malformed record has raised before this point.
  if (slot == 0) return;
  const std::uint32_t task = ram.load32(slot + SceneEffectSlot::kTask);
  // The routine is the one the constructor left in the task. The flash and the tint curve store 0,
  // which has a row of its own and ends in kNone.
  const std::uint32_t routine = ram.load32(task + T::kChangeRoutine);
  const auto* row = find_routine_row(kEffectChanges, routine);
  if (row == nullptr) raise_unrecovered_effect_source(routine);
  const EffectArguments args{parsed.arguments};
  switch (row->kind) {
    case EffectChange::kNone:
      return;
    case EffectChange::kMesh:
      return mesh_change(ram, task, args);
    case EffectChange::kGradeFilter:
      return drivers_.grade_filter_change(ram, task, args);
    case EffectChange::kTint:
      return change_tint(ram, task, args);
  }
}

void EffectCommands::effect_off(GuestRam& ram, std::uint32_t manager, std::uint32_t record,
                                std::uint64_t length) const {
  // The record is a bare id without a count, so its length has to be exactly that of an id.
  if (length != P::kIdLength) throw std::runtime_error(kInvalidEffectOffMessage);
  stop_scene_effect(ram, manager + B::kSlots, big_endian_word(ram, record));
}

// kNone stands for known routines that need no native work, such as the tint's. An address missing
// from the table raises instead, so a new effect needs a row here even when there is nothing to
// clean up.
void EffectCommands::clean_up(GuestRam& ram, std::uint32_t task, std::uint32_t routine) const {
  const auto* row = find_routine_row(kEffectCleanups, routine);
  if (row == nullptr) raise_unrecovered_effect_source(routine);
  const EffectDrivers& d = drivers_;
  switch (row->kind) {
    case EffectCleanup::kNone:
      return;
    case EffectCleanup::kFieldFeedback:
      return d.field_feedback_cleanup(ram, task);
    case EffectCleanup::kMaskedFeedback:
      return d.masked_feedback_cleanup(ram, task);
    case EffectCleanup::kLetterBlur:
      return d.letter_blur_cleanup(ram, task);
    case EffectCleanup::kGradeFilter:
      return d.grade_filter_cleanup(ram, task);
    case EffectCleanup::kRipple:
      return d.ripple_cleanup(ram, task);
    case EffectCleanup::kShake:
      return d.shake_cleanup(ram, task);
    case EffectCleanup::kZoom:
      return d.zoom_cleanup(ram, task);
    case EffectCleanup::kExpandBlur:
      return d.expand_blur_cleanup(ram, task);
    case EffectCleanup::kDepthParticle:
      return d.depth_particle_cleanup(ram, task);
    case EffectCleanup::kExpandband:
      return d.expandband_cleanup(ram, task);
  }
}

void EffectCommands::stop_scene_effect(GuestRam& ram, std::uint32_t first_slot,
                                       std::uint32_t id) const {
  for (std::uint32_t k = 0; k < B::kSlotCount; ++k) {
    const std::uint32_t slot = B::slot(first_slot, k);
    // The search goes on past a match, so that further slots with the same id end as well.
    if (ram.load32(slot + SceneEffectSlot::kActive) == 0 ||
        ram.load32(slot + SceneEffectSlot::kKey) != id) {
      continue;
    }
    // The slot is freed before its task is examined, so it ends even when the task word turns out
    // to be unusable.
    ram.store32(slot + SceneEffectSlot::kActive, 0);
    ram.store32(slot + SceneEffectSlot::kMarked, 0);
    const std::uint32_t task = ram.load32(slot + SceneEffectSlot::kTask);
    const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
    const std::uint64_t offset = std::uint64_t{task} - pool;
    // The task word must be the exact start of a pool entry: pool + 2 * kTaskSize passes, one byte
    // more does not. Otherwise the cleanup and the writes below would act on unrelated guest
    // memory. The test task >= pool also rules out an offset that wrapped below zero.
    const bool in_pool =
        pool != 0 && task >= pool &&
        offset < std::uint64_t{EffectTaskPool::kTaskSize} * EffectTaskPool::kSlotCount &&
        offset % EffectTaskPool::kTaskSize == 0;
    if (!in_pool || ram.load32(task + T::kActive) == 0) continue;
    // The cleanup runs while the task is still marked active; the task is given up only
    // afterwards.
    clean_up(ram, task, ram.load32(task + T::kCleanupRoutine));
    ram.store32(task + T::kActive, 0);
    ram.store32(task + T::kStopRequest, 0);
  }
}

void EffectCommands::stop_all_scene_effects(GuestRam& ram, std::uint32_t manager) const {
  const std::uint32_t first_slot = manager + B::kSlots;
  for (std::uint32_t k = 0; k < B::kSlotCount; ++k) {
    const std::uint32_t slot = B::slot(first_slot, k);
    if (ram.load32(slot + SceneEffectSlot::kActive) == 0) continue;
    // Stopping goes by id, so one call can end several slots. The loop passes over those later
    // because they are no longer active.
    stop_scene_effect(ram, first_slot, ram.load32(slot + SceneEffectSlot::kKey));
  }
}

// An effect is busy while its task's done word is 0. An id without a slot counts as finished, and
// so does everything while effects are skipped.
bool EffectCommands::effect_busy(GuestRam& ram, std::uint32_t manager, std::uint32_t id) const {
  if (effects_skipped(ram, manager)) return false;
  const std::uint32_t slot = slot_of(ram, manager + B::kSlots, id);
  if (slot == 0) return false;
  return ram.load32(ram.load32(slot + SceneEffectSlot::kTask) + T::kDone) == 0;
}

bool EffectCommands::effect_slot_running(GuestRam& ram, std::uint32_t manager,
                                         std::uint32_t record) const {
  const std::uint32_t slot = slot_of(ram, manager + B::kSlots, big_endian_word(ram, record));
  if (ram.load32(manager + B::kEnableB) == 0) return false;
  if (slot == 0 || ram.load32(manager + B::kEnableA) == 0) return false;
  // effect_on clears this word, so a new effect is not reported as running until something marks
  // its slot. Both enable words of the manager must be non-zero as well.
  return ram.load32(slot + SceneEffectSlot::kMarked) != 0;
}

void EffectCommandHooks::effect_on(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                                   std::uint64_t a1, SourceServices* services) {
  commands_.effect_on(ram, scene, a0, a1, services);
}

void EffectCommandHooks::effect_change(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                                       std::uint64_t a1) {
  commands_.effect_change(ram, scene, a0, a1);
}

void EffectCommandHooks::effect_off(GuestRam& ram, std::uint32_t scene, std::uint32_t a0,
                                    std::uint64_t a1) {
  commands_.effect_off(ram, scene, a0, a1);
}

// Here a0 is the id itself, whereas effect_slot_running receives the address of a big-endian id.
std::uint8_t EffectCommandHooks::effect_busy(GuestRam& ram, std::uint32_t scene, std::uint32_t a0) {
  return commands_.effect_busy(ram, scene, a0) ? 1 : 0;
}

std::uint8_t EffectCommandHooks::effect_slot_running(GuestRam& ram, std::uint32_t scene,
                                                     std::uint32_t record) {
  return commands_.effect_slot_running(ram, scene, record) ? 1 : 0;
}

void EffectCommandHooks::stop_all_scene_effects(GuestRam& ram, std::uint32_t scene) {
  commands_.stop_all_scene_effects(ram, scene);
}

}  // namespace hq7

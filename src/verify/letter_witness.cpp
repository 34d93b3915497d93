/*
 * Follows one letter case from its first sighting to its source boundary. In each pass the tasks
 * read by read_letter_task go to letter_task, which throws on a wrong state and records ticks, and
 * end_of_scan then closes the pass and notes the retirement. Those ticks, together with the saved
 * and switched marks, decide reached and check, and object reports them. A tick of 0 means not yet
 * recorded throughout.
 */
#include "verify/letter_witness.h"

#include <cstdio>
#include <stdexcept>

#include "effects/effect_records.h"
#include "guest/effect_task.h"
#include "guest/guest_ram.h"

namespace hq7 {
namespace {

// The bits of the float 16.0, so payload words can be compared as integers.
constexpr std::uint32_t kSixteen = 0x41800000;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// The draw record count stays 0 here. The caller must set it before letter_task, which expects 21
// for a task that is not the same-tick variant.
LetterTaskState read_letter_task(GuestRam& ram, std::uint32_t task) {
  LetterTaskState state;
  state.active = ram.load32(task + EffectTask::kActive);
  state.task_class = ram.load32(task + EffectTask::kMode);
  state.phase = ram.load32(task + EffectTask::kPhase);
  state.done = ram.load32(task + EffectTask::kDone);
  state.update = ram.load32(task + EffectTask::kUpdateRoutine);
  state.cleanup = ram.load32(task + EffectTask::kCleanupRoutine);
  const std::uint32_t payload = ram.load32(task + EffectTask::kPayload);
  for (std::uint32_t word = 0; word < state.payload.size(); ++word)
    state.payload[word] = ram.load32(payload + 4 * word);
  const std::uint32_t slots = ram.manager_address() + ManagerEffectBlock::kSlots;
  for (std::uint32_t k = 0; k < ManagerEffectBlock::kSlotCount; ++k) {
    const std::uint32_t slot = ManagerEffectBlock::slot(slots, k);
    if (ram.load32(slot) != 0 && ram.load32(slot + 4) == kLetterEffectId)
      state.effect_record_active = true;
  }
  return state;
}

void LetterCaseWatch::letter_task(const LetterTaskState& task, std::uint64_t frame_counter) {
  // Taken before first_tick_ is set below, since same_tick holds only while that is 0.
  const bool same = same_tick(task.active);
  // An active task after the retirement belongs to another effect, whose ticks must not mix with
  // this case's.
  if (task.active != 0 && retired_tick_ != 0)
    throw std::runtime_error("Letter test crossed into a later effect instance");
  if (same) {
    if (task.update != kLetterUpdate || task.cleanup != kLetterCleanup || task.done != 0 ||
        task.payload[0] != 5 || task.payload[1] != 0 || task.payload[2] != 0x240000)
      throw std::runtime_error("Same-tick letter ON/OFF lost constructor state");
    for (std::size_t word = 3; word < task.payload.size(); ++word)
      if (task.payload[word] != kSixteen)
        throw std::runtime_error("Zero-duration source alpha changed");
    if (task.effect_record_active)
      throw std::runtime_error("Same-tick source OFF left an effect record");
  }
  if (task.task_class != 3 || task.phase != 2)
    throw std::runtime_error("Letter effect lost its source task class");
  if (task.draw_records != (same ? 0 : kLetterDrawRecords))
    throw std::runtime_error("Wrong original letter effect draws");
  const auto tick = static_cast<std::uint32_t>(frame_counter);
  if (first_tick_ == 0) first_tick_ = tick;
  // Only the earliest pass with done set is kept, as done may stay set on later passes.
  if (completed_tick_ == 0 && task.done != 0) completed_tick_ = tick;
  if (!same) ++draw_updates_;
  drawing_ = !same;
}

void LetterCaseWatch::end_of_scan(std::uint64_t frame_counter, std::uint32_t cursor) {
  // The same-tick variant leaves drawing_ false, so it retires in the very pass that first sees
  // it. A timed effect retires on the first pass without a processed task.
  if (first_tick_ != 0 && !drawing_ && retired_tick_ == 0) {
    retired_tick_ = static_cast<std::uint32_t>(frame_counter);
    retired_cursor_ = cursor;
  }
  drawing_ = false;
}

bool LetterCaseWatch::reached(std::uint64_t frame_counter, std::uint32_t cursor) const {
  // A case ends when done was seen, or when the effect retired with the script past the case's
  // retire cursor. The same-tick variant passes its checks only with done at 0, so site 486648
  // ends the second way: retired at a cursor above 486648, it then needs the cursor at 486693 or
  // later. A retire cursor of 0 leaves only the first way.
  const bool ended = completed_tick_ != 0 || (retired_tick_ != 0 && case_.retire_cursor != 0 &&
                                              retired_cursor_ > case_.retire_cursor);
  // The completion tick itself does not count; the boundary needs a later frame.
  return ended && switched_ && frame_counter > completed_tick_ && cursor >= case_.source_boundary;
}

void LetterCaseWatch::check(bool reached_boundary, const LetterScriptState& script) const {
  if (saved_ && switched_ && first_tick_ != 0 && reached_boundary) return;
  // A zero first, completed or retired in the text shows which tick was not recorded.
  throw std::runtime_error(
      "Letter effect " + std::to_string(case_.site) + " first " + std::to_string(first_tick_) +
      " completed " + std::to_string(completed_tick_) + " saved " + flag(saved_) + " switched " +
      flag(switched_) + " reached " + flag(reached_boundary) + " cursor " +
      std::to_string(script.cursor) + " context " + hex(script.owner) + " manual " +
      hex(script.wait_a) + "," + hex(script.wait_b) + " pad " + hex(script.pad) + " retired " +
      std::to_string(retired_tick_) + " retired_cursor " + std::to_string(retired_cursor_));
}

// The last three results are fixed text, not state of the watch, so build the object only after
// check has passed.
std::string LetterCaseWatch::object() const {
  return "{\"scene\":" + std::to_string(case_.scene) + ",\"site\":" + std::to_string(case_.site) +
         ",\"duration\":" + std::to_string(case_.duration) +
         ",\"first\":" + std::to_string(first_tick_) +
         ",\"completed\":" + std::to_string(completed_tick_) +
         ",\"retired\":" + std::to_string(retired_tick_) +
         ",\"retired_cursor\":" + std::to_string(retired_cursor_) +
         ",\"draw_updates\":" + std::to_string(draw_updates_) +
         ",\"same_tick_on_off\":" + (case_.duration == 0 ? "true" : "false") +
         ",\"source_boundary\":" + std::to_string(case_.source_boundary) +
         ",\"reached_boundary\":true,\"save_draw_equal\":true,\"language_ram_pcm_equal\":true}";
}

}  // namespace hq7

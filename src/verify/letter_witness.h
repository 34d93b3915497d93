#pragma once

// The letter-blur run's cases and its decisions over plain values: the checks of each letter task
// seen in a pass (the same-tick variant switched on and off in one frame included), the ticks the
// case records, the source boundary that ends it, its failure text and its report object.

#include <array>
#include <cstdint>
#include <string>

namespace hq7 {

class GuestRam;

struct LetterCase {
  std::uint32_t scene;
  std::uint32_t site;
  std::uint32_t duration;
  std::uint32_t source_boundary;
  // 0 for none.
  std::uint32_t retire_cursor;
};

inline constexpr std::uint32_t kLetterBlock = 1;
inline constexpr std::array<LetterCase, 8> kLetterCases{{
    {447569, 447727, 60, 447782, 447753},
    {448072, 448132, 60, 448182, 448152},
    {448219, 448287, 60, 448337, 448307},
    {448374, 448467, 60, 448486, 0},
    {473494, 473601, 180, 473656, 473627},
    {486541, 486601, 180, 486627, 486648},
    {486627, 486648, 0, 486693, 486648},
    {486738, 487308, 120, 487355, 487327},
}};

inline constexpr std::uint32_t kLetterPasses = 1600;
inline constexpr std::uint32_t kLetterFirstSlot = 23;
inline constexpr std::uint32_t kLetterSlotEnd = 33;
inline constexpr std::uint32_t kLetterDraw = 0x17FE70;
inline constexpr std::uint32_t kLetterUpdate = 0x17F7F0;
inline constexpr std::uint32_t kLetterCleanup = 0x17FE98;
inline constexpr std::uint32_t kLetterEffectId = 27;
inline constexpr std::uint32_t kLetterDrawRecords = 21;
// The run captures once the effect has run this many frames over translated text.
inline constexpr std::uint64_t kLetterCaptureDelay = 20;
inline constexpr char kLetterReportStart[] = "{\"start\":\"original scene opcode73\",\"cases\":[";
inline constexpr char kLetterCaptureMessage[] = "Missing visible translated letter-effect capture";
inline constexpr char kLetterSaveLengthMessage[] = "Saved letter effect lost its draw state";
inline constexpr char kLetterLoadMessage[] = "Letter effect changed after load";
inline constexpr char kLetterLeakMessage[] = "Japanese letters leaked into translated effect";
inline constexpr char kLetterLanguageMessage[] =
    "Language change altered letter-effect story or audio";

// What a pass reads of one letter task (a slot drawn by the letter routine).
struct LetterTaskState {
  std::uint32_t active = 0;
  std::uint32_t task_class = 0;
  std::uint32_t phase = 0;
  std::uint32_t done = 0;
  std::uint32_t update = 0;
  std::uint32_t cleanup = 0;
  std::array<std::uint32_t, 8> payload{};
  // Whether a scene-effect record of the manager is active with the letter effect's id.
  bool effect_record_active = false;
  // The draw records the compositor builds for the session.
  std::size_t draw_records = 0;
};

// The task's words and its payload's first eight, and whether the manager's scene-effect records
// hold an active letter effect; the draw record count is the caller's.
LetterTaskState read_letter_task(GuestRam& ram, std::uint32_t task);

// Where the script is, for the failure text.
struct LetterScriptState {
  std::uint32_t cursor = 0;
  std::uint32_t owner = 0;
  std::uint32_t wait_a = 0;
  std::uint32_t wait_b = 0;
  std::uint16_t pad = 0;
};

class LetterCaseWatch {
 public:
  explicit LetterCaseWatch(const LetterCase& letter_case) : case_(letter_case) {}

  // Whether the task is processed this pass; an inactive task is, only as the same-tick variant
  // (duration 0, before any first tick).
  bool processed(std::uint32_t active) const { return active != 0 || same_tick(active); }
  bool same_tick(std::uint32_t active) const {
    return active == 0 && case_.duration == 0 && first_tick_ == 0;
  }
  // The checks of a processed task and the ticks it records; the pass's drawing state follows the
  // last processed task.
  void letter_task(const LetterTaskState& task, std::uint64_t frame_counter);
  // After the scan: a pass that draws no letter after the first tick records the retirement; the
  // next pass starts as not drawing.
  void end_of_scan(std::uint64_t frame_counter, std::uint32_t cursor);
  // Whether the case has reached its source boundary.
  bool reached(std::uint64_t frame_counter, std::uint32_t cursor) const;

  void mark_saved() { saved_ = true; }
  void mark_switched() { switched_ = true; }
  bool saved() const { return saved_; }
  bool switched() const { return switched_; }
  std::uint32_t first_tick() const { return first_tick_; }

  // Raises the case's failure unless saved, switched, seen and at its boundary.
  void check(bool reached_boundary, const LetterScriptState& script) const;
  std::string object() const;

 private:
  LetterCase case_;
  std::uint32_t first_tick_ = 0;
  std::uint32_t completed_tick_ = 0;
  std::uint32_t retired_tick_ = 0;
  std::uint32_t retired_cursor_ = 0;
  std::uint32_t draw_updates_ = 0;
  bool drawing_ = false;
  bool saved_ = false;
  bool switched_ = false;
};

}  // namespace hq7

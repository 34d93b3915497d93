/*
 * Compares values a run has already gathered with fixed expectations and builds the matching
 * reports. The predicates answer with a bool, while the check functions and the panel scan raise
 * std::runtime_error with a message from the header. Nothing is remembered between calls, so a
 * before and after comparison needs both lists from the caller. The alternate ending report is the
 * one built in pieces: head, runs, then tail, in that order.
 */
#include "verify/story_route_rules.h"

#include <stdexcept>

#include "verify/json_report.h"

namespace hq7 {
namespace {

constexpr std::int32_t kScanStep = 8;
// Starting at 4 with a step of 8 puts the points in the middle of 8 x 8 squares: 80 columns and 56
// rows cover the 640 x 448 frame.
constexpr std::int32_t kScanFirst = 4;
constexpr std::int32_t kScanLastX = 636;
constexpr std::int32_t kScanLastY = 444;
constexpr std::uint32_t kPanelEnterPeriod = 40;
constexpr std::uint32_t kPanelEnterPhase = 35;
constexpr std::uint64_t kUnpublishedCardSize = 61'440;

// Pairs a language's expected label with the message for a mismatch, so one index picks both.
struct StaffLabel {
  const char* text;
  const char* failure;
};
// By language: Japanese, Chinese, English.
constexpr StaffLabel kStaffLabels[] = {
    {"◇監修／脚本◇", kJapaneseStaffLabelMessage},
    {"◇监修／编剧◇", kChineseStaffLabelMessage},
    {"◇Supervision and Script◇", kEnglishStaffLabelMessage},
};

}  // namespace

bool panel_enter_frame(std::uint32_t frame, bool panel_routine_installed) {
  // Frame 75 leaves 35 and passes, frame 76 leaves 36 and does not; the first 35 frames (0 to 34)
  // give false as well.
  return frame % kPanelEnterPeriod == kPanelEnterPhase && !panel_routine_installed;
}

PanelPick second_panel_cell(
    std::int32_t initial, const std::function<std::int32_t(FramePoint)>& game_cell,
    const std::function<std::optional<std::int32_t>(FramePoint)>& window_cell) {
  for (std::int32_t y = kScanFirst; y <= kScanLastY; y += kScanStep) {
    for (std::int32_t x = kScanFirst; x <= kScanLastX; x += kScanStep) {
      const FramePoint point{x, y};
      const std::int32_t cell = game_cell(point);
      // The game's answer is tested first, so the window is asked only about points that already
      // lie on another selectable cell.
      if (cell < 0 || cell == initial) continue;
      // An empty optional compares unequal to a number, so a point where the window finds no cell
      // is passed over and the scan goes on.
      if (window_cell(point) == cell) return {point, cell};
    }
  }
  throw std::runtime_error(kPanelNoSecondCellMessage);
}

void check_memory_panel_pointers(std::uint32_t object, std::uint32_t object_size,
                                 std::span<const std::uint32_t> pointers) {
  for (const std::uint32_t pointer : pointers) {
    // The lower bound is tested before the unsigned subtraction, which would otherwise wrap.
    // Comparing the distance also avoids computing object + object_size, which could overflow. An
    // object at 0x1000 of size 0x10 accepts 0x1000 to 0x100F; an empty pointer list passes.
    if (object == 0 || pointer < object || pointer - object >= object_size)
      throw std::runtime_error(kMemoryPanelPointersMessage);
  }
}

std::string panel_report(const PanelReport& report) {
  JsonPairs pairs;
  // report.run is null by default and is dereferenced here, so the caller must set it first.
  pairs.text("status", "verified")
      .text("origin", report.run->origin)
      .text("control", report.run->mouse ? "window mouse" : "window keyboard")
      .integer("initial", report.initial)
      .integer("selected", report.selected)
      .integer("result_address", report.result_address)
      .integer("resumed_cursor", report.resumed_cursor)
      .text("panel_rgba_sha256", report.panel_rgba_sha256)
      .text("capture", report.capture);
  return json_object(pairs);
}

bool credit_heading_in_view(std::span<const CreditPlace> fragments) {
  for (const CreditPlace& fragment : fragments) {
    // There is no upper limit to the scroll: 244 and anything smaller pass, negative values too,
    // while 245 does not.
    if (fragment.text_offset == kCreditHeadingOffset && fragment.y <= kCreditInViewY) return true;
  }
  return false;
}

void check_staff_label(std::uint32_t language, std::string_view label) {
  // The table has three rows, so a language of 3 or more is held to the Chinese label instead of
  // indexing past the end.
  const StaffLabel& expected = kStaffLabels[language < 3 ? language : 1];
  if (label != expected.text) throw std::runtime_error(expected.failure);
}

std::string credits_report(std::uint64_t tick, const std::string& ram_sha256,
                           const std::string& capture) {
  JsonPairs pairs;
  pairs.text("status", "verified")
      .text("origin", "di4 my32_0120 ending script")
      .integer("offset", kCreditHeadingOffset)
      .integer("tick", static_cast<std::int64_t>(tick))
      .boolean("resumed_ram_and_pcm_equal", true)
      .text("ram_sha256", ram_sha256)
      .text("capture", capture);
  return json_object(pairs);
}

// The comparison is strict: a card of exactly 61,440 bytes still counts as unpublished.
bool chapter_card_published(std::uint64_t card_size) { return card_size > kUnpublishedCardSize; }

bool retried_one_frame(std::uint64_t before, std::uint64_t after, bool error_cleared) {
  // With 100 before, only 101 passes: 100 means that the frame did not run, 102 that more than one
  // did.
  return error_cleared && after == before + 1;
}

std::string chapter_card_report(const ChapterCardReport& report) {
  JsonPairs pairs;
  pairs.text("status", "verified")
      .integer("start_tick", static_cast<std::int64_t>(kChapterCardStartTick))
      .integer("screen", kChapterCardScreen)
      .integer("source_result", 1)
      .text("prompt", report.prompt)
      .text("saved", report.saved)
      .integer("after_load_context", report.after_load_context)
      .boolean("reopened_from_title", true)
      .boolean("retried_locked_writer", report.retried_locked_writer)
      .text("card", report.card);
  return json_object(pairs) + "\n";
}

void check_route_registration(std::span<const bool> before, std::span<const bool> after,
                              std::uint32_t number, std::uint32_t extra_confirms) {
  // The tests for zero and for length come before after[number - 1], because zero would wrap the
  // index and a short list would be read past its end. Ending 9 is read at index 8.
  if (extra_confirms != 1 || number == 0 || after.size() < number || !after[number - 1])
    throw std::runtime_error(kEndingNineMessage);
  // Equal lengths are settled before the loop, which indexes both lists by the size of before.
  if (after.size() != before.size()) throw std::runtime_error(kAnotherEndingMessage);
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The route's own ending is left out, so it may have been registered earlier too.
    if (i != number - 1 && before[i] != after[i]) throw std::runtime_error(kAnotherEndingMessage);
  }
}

void check_single_registration(std::span<const bool> before, std::span<const bool> after,
                               std::uint32_t number) {
  // Once the lengths agree and number lies within them, the loop can index both lists. For number
  // 8, index 7 must be true and the rest must equal their earlier flags.
  if (after.size() != before.size() || number == 0 || after.size() < number)
    throw std::runtime_error(kEightRegistrationMessage);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool expected = i == number - 1 ? true : before[i];
    if (after[i] != expected) throw std::runtime_error(kEightRegistrationMessage);
  }
}

void check_eight_clickable(std::span<const ChoiceTarget> targets) {
  bool clickable[8] = {};
  for (const ChoiceTarget& target : targets) {
    // The range test guards the array index. Targets may come in any order and repeat; one hit is
    // enough for an option, and a later miss does not take it back.
    if (target.option >= 0 && target.option < 8 && target.hits_itself)
      clickable[target.option] = true;
  }
  for (const bool option : clickable) {
    if (!option) throw std::runtime_error(kEightClickableMessage);
  }
}

std::string alternate_ending_head() {
  return "{\"origin\":\"DI4 choice route checkpoint with original 7C armed\",\"runs\":[";
}

std::string alternate_ending_run(const RouteRun& run, bool first) {
  JsonPairs pairs;
  pairs.text("input", run.mouse ? "mouse" : "keyboard")
      .text("label", kRouteLabel)
      .integer("ending_number", kRouteEnding)
      .integer("tick", static_cast<std::int64_t>(run.tick))
      .text("ram_sha256", run.ram_sha256);
  // The comma goes in front of a run, so the caller must pass first as true for the opening run
  // and false for those after it, or the array is malformed.
  return (first ? "" : ",") + json_object(pairs);
}

std::string alternate_ending_tail() { return "],\"status\":\"verified\"}"; }

std::string ending_eight_report(std::uint64_t tick, const std::string& capture) {
  JsonPairs pairs;
  // The index counts from zero, so ending 8 is reported as 7, the same position
  // check_single_registration() tests for that number.
  pairs.text("status", "verified")
      .text("origin", "native disc-started DI4 checkpoint")
      .integer("start_tick", static_cast<std::int64_t>(kEightCheckpointTick))
      .text("record", kEightTitleKey)
      .integer("reached_index", kEightEnding - 1)
      .integer("card_screen", kChapterCardScreen)
      .integer("tick", static_cast<std::int64_t>(tick))
      .text("capture", capture);
  return json_object(pairs) + "\n";
}

std::string eight_options_report() {
  // Every value here is a constant, so the text states a result the caller has to have established
  // already.
  JsonPairs pairs;
  pairs.text("status", "verified")
      .text("origin", "isolated original 6C with opening layout")
      .text("program", "vi4v")
      .integer("selector", kEightOptionsBlock)
      .integer("record", kEightOptionsRecord)
      .integer("resumed_focus", 2)
      .text("mouse", "zh")
      .text("keyboard", "en")
      .integer("reachable_rows", 8)
      .text("target", kEightOptionsLabel);
  return json_object(pairs) + "\n";
}

}  // namespace hq7

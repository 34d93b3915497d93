#pragma once

// What the answer-keyboard run reports and raises, over plain values: its messages, one sample's
// object, the whole report around the samples, and the message of a submission that did not
// reach its record's target.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hq7 {

inline constexpr char kAnswerKeyboardNotOnAMessage[] =
    "Original answer keyboard did not open on あ";
inline constexpr char kAnswerBufferMessage[] =
    "Original answer buffer differs from mouse/keyboard input";
inline constexpr char kAnswerLanguageMessage[] = "Language changed the pending answer";
inline constexpr char kAnswerReloadMessage[] = "Saving or loading changed the pending answer";
inline constexpr char kAnswerDivergedMessage[] = "Reloaded answer submission diverged";
inline constexpr char kAnswerReportWriteMessage[] = "Answer report write failed";
inline constexpr char kNoVisibleAnswerKeyMessage[] = "Expected visible answer key";

struct AnswerSampleReport {
  std::string_view program;
  std::uint32_t offset = 0;
  bool mouse = false;
  std::string target;
  // The capture's path relative to the root (empty for the keyboard sample).
  std::string capture;
};
std::string answer_sample_json(const AnswerSampleReport& sample);
// The report: the origin, the samples' objects in order, the status, and a newline.
std::string answer_report(std::span<const std::string> samples);

// "Answer record <offset> expected <block>:<label>, got <block>:<label> open=<0|1>".
std::string answer_record_message(std::uint32_t offset, std::uint32_t expected_block,
                                  std::string_view expected_label, std::uint32_t block,
                                  std::string_view label, bool open);

}  // namespace hq7

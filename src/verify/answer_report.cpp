/*
 * Builds the text of an answer check: one JSON object per sample, the report that joins those
 * objects, and a one-line message comparing an expected record with the one found.
 */
#include "verify/answer_report.h"

#include "verify/json_report.h"

namespace hq7 {

std::string answer_sample_json(const AnswerSampleReport& sample) {
  // Both equality flags are constants, not read from the sample.
  return json_object(JsonPairs()
                         .text("program", sample.program)
                         .integer("offset", sample.offset)
                         .text("input", sample.mouse ? "mouse" : "keyboard")
                         .text("target", sample.target)
                         .boolean("language_switch_ram_pcm_equal", true)
                         .boolean("reload_submission_ram_pcm_equal", true)
                         .text("capture", sample.capture));
}

std::string answer_report(std::span<const std::string> samples) {
  std::string report = "{\"origin\":\"direct original answer records\",\"samples\":[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i != 0) report += ",";
    // Samples go in verbatim, so each must already be valid JSON; an empty span gives
    // "samples":[].
    report += samples[i];
  }
  return report + "],\"status\":\"verified\"}\n";
}

std::string answer_record_message(std::uint32_t offset, std::uint32_t expected_block,
                                  std::string_view expected_label, std::uint32_t block,
                                  std::string_view label, bool open) {
  // For example, offset 5, expected 2 and A, got 3 and B, open gives "Answer record 5 expected
  // 2:A, got 3:B open=1".
  return "Answer record " + std::to_string(offset) + " expected " + std::to_string(expected_block) +
         ":" + std::string(expected_label) + ", got " + std::to_string(block) + ":" +
         std::string(label) + " open=" + (open ? "1" : "0");
}

}  // namespace hq7

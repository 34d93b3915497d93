// The answer-keyboard run's report and its submission message, in their exact text: a label
// holding a control character or a quote is escaped, the keyboard sample's capture is empty, and
// the message names the record, both places and the keyboard's open flag.
#include "verify/answer_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hq7 {
namespace {

TEST(AnswerReport, TheReportHoldsEachSampleInItsExactLayout) {
  const std::vector<std::string> samples = {
      answer_sample_json({"di2", 305902, true, "di2_answer_match",
                          "local/pc-core/player/qa-captures/di2-answer-kana.png"}),
      answer_sample_json({"di4", 353178, false, "a\"b\x01", ""}),
  };
  EXPECT_EQ(answer_report(samples),
            "{\"origin\":\"direct original answer records\",\"samples\":["
            "{\"program\":\"di2\",\"offset\":305902,\"input\":\"mouse\",\"target\":"
            "\"di2_answer_match\",\"language_switch_ram_pcm_equal\":true,"
            "\"reload_submission_ram_pcm_equal\":true,\"capture\":"
            "\"local/pc-core/player/qa-captures/di2-answer-kana.png\"},"
            "{\"program\":\"di4\",\"offset\":353178,\"input\":\"keyboard\",\"target\":"
            "\"a\\\"b\\u0001\",\"language_switch_ram_pcm_equal\":true,"
            "\"reload_submission_ram_pcm_equal\":true,\"capture\":\"\"}],"
            "\"status\":\"verified\"}\n");
}

TEST(AnswerReport, TheSubmissionMessageNamesBothPlacesAndTheOpenFlag) {
  EXPECT_EQ(answer_record_message(353178, 1, "di4_answer_other", 0, "(no label)", true),
            "Answer record 353178 expected 1:di4_answer_other, got 0:(no label) open=1");
  EXPECT_EQ(answer_record_message(305902, 1, "x", 1, "y", false),
            "Answer record 305902 expected 1:x, got 1:y open=0");
}

}  // namespace
}  // namespace hq7

// The verification runs of the player, each started as its own process the way a user starts it:
// the fixture player installed as HollowmereZ9.exe in a scratch distribution beside the synthetic
// game disc, one run per option, each ending in its limit with its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/answer_records.h"
#include "fixtures/chapter_card_checkpoint.h"
#include "fixtures/choice_page.h"
#include "fixtures/credits_records.h"
#include "fixtures/effect_checkpoints.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/title_tables.h"
#include "fixtures/verification_fixtures.h"
#include "guest/native_services.h"
#include "shell/launch_options.h"
#include "shell/windows/player_scenarios.h"
#include "support/windows/windows_process.h"
#include "verify/mesh_witness.h"

namespace hq7::platform::windows {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 180s;

// What some verified reports must hold besides their status.
struct ReportHolds {
  const char* option;
  const char* fragment;
};
constexpr ReportHolds kReportHolds[] = {
    {"--verify-autosave", "\"slot\": 2,"},
    {"--verify-autosave-ten", "\"slot\": 10,"},
    {"--verify-autosave-retry", "\"same_ram_pcm_and_files\":true"},
    {"--verify-zoom", "\"factory\":\"0x182308\""},
    {"--verify-wipes", "\"scene\":407083,\"command\":407117,\"draw_pc\":1628656,"},
    {"--verify-system-card-bound", "\"saved_slot\":3"},
    {"--verify-eight-options", "\"target\":\"yz03_0096\""},
    {"--verify-alternate-ending", "\"label\":\"myb22_0950\",\"ending_number\":9,"},
    {"--verify-brightness", "\"final_level\":100,"},
    {"--verify-chapter-card", "\"retried_locked_writer\":false"},
    {"--verify-chapter-card-retry", "\"retried_locked_writer\":true"},
    {"--verify-credits", "\"origin\":\"di4 my32_0120 ending script\",\"offset\":111,"},
    {"--verify-letter-blur", "\"same_tick_on_off\":true,\"source_boundary\":486693,"},
    {"--verify-ending-eight",
     "\"start_tick\":110935,\"record\":\"di4:01:000792b3\",\"reached_index\":7,\"card_screen\":16"},
    {"--verify-poem", "\"hidden_ticks\":160,"},
    {"--verify-english-waits", "\"partial\":\"\",\"switch_ram_pcm_equal\":true}"},
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The mesh run's progress file: one line per case, each the case's object in the report's scene
// list, in order. Returns the number of lines that are (0 when the file and the list differ).
std::size_t mesh_progress_objects(const std::filesystem::path& root,
                                  const std::filesystem::path& report_path) {
  const std::string progress = file_text(root / kMeshProgressFile);
  const std::string report = file_text(report_path);
  std::string objects;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < progress.size();) {
    const std::size_t end = progress.find('\n', at);
    if (end == std::string::npos) return 0;
    objects += (lines == 0 ? "" : ",") + progress.substr(at, end - at);
    ++lines;
    at = end + 1;
  }
  const std::string list = "\"scenes\":[" + objects + "],";
  return report.find(list) != std::string::npos ? lines : 0;
}

// What one option's run writes and which scenario it runs.
struct RunPlan {
  std::string option;
  std::string scenario;
  std::filesystem::path report;
};

RunPlan plan_of(const std::filesystem::path& root, const std::string& option) {
  const std::filesystem::path argument(option);
  CommandLine line = parse_command_line(std::span<const std::filesystem::path>(&argument, 1));
  line.options.root = root;
  const std::string_view story = story_program(line.options.mode);
  return {option, scenario_name(line.options.mode, line.options.menu_flag, line.options.prefs_mode),
          verification_report_path(line.options, story)};
}

enum class Outcome { kVerified, kFailed };

struct RunResult {
  Outcome outcome = Outcome::kFailed;
  std::string detail;
  long long milliseconds = 0;
};

// A scratch distribution: the fixture player as the product's player, the disc it plays and its
// manifest beside the player, and the report folder.
class Distribution {
 public:
  // The effect runs' checkpoints are built with the options of effects.
  explicit Distribution(fixtures::SyntheticGameDiscOptions options = {},
                        const fixtures::EffectRunFixtures& effects = {})
      : scratch_("verification-run") {
    std::filesystem::create_directories(player_folder());
    std::filesystem::copy_file(hq7::testing::program_folder() / L"fixture_player.exe", player());
    options.verification = true;
    const fixtures::WrittenGameDisc disc = fixtures::write_synthetic_game_disc(root(), options);
    std::filesystem::copy_file(disc.manifest, player_folder() / fixtures::kSyntheticManifestName);
    std::filesystem::copy_file(root() / fixtures::kVerificationMarkerName,
                               player_folder() / fixtures::kVerificationMarkerName);
    fixtures::write_verification_fixtures(
        root(), options, player_folder() / fixtures::kCheckpointDigestsName, effects);
    std::filesystem::create_directories(root() / "analysis" / "native-core");
  }
  const std::filesystem::path& root() const { return scratch_.path(); }
  std::filesystem::path player_folder() const { return root() / "local" / "pc-core" / "player"; }
  std::filesystem::path player() const { return player_folder() / L"HollowmereZ9.exe"; }

  // Runs the option to its end (a run over its limit is killed and fails).
  RunResult run(const RunPlan& plan) const {
    std::filesystem::remove(plan.report);
    const auto start = std::chrono::steady_clock::now();
    std::optional<DWORD> exit_code;
    {
      hq7::testing::ChildProcess process(
          player(), L"\"" + player().wstring() + L"\" " + hq7::testing::widen(plan.option),
          player_folder());
      exit_code = process.wait(kRunLimit);
    }
    RunResult result;
    result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    const std::string report = file_text(plan.report);
    if (!exit_code) {
      result.detail = "killed after its limit; report: " + report;
    } else if (*exit_code != 0) {
      char code[16];
      std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(*exit_code));
      result.detail = "exit " + std::to_string(*exit_code) + " (" + code + "); report: " +
                      (std::filesystem::exists(plan.report) ? report : "none written");
    } else if (report.find("\"status\"") == std::string::npos ||
               report.find("\"verified") == std::string::npos) {
      result.detail = "exit 0 without a verified report: " + report;
    } else {
      result.outcome = Outcome::kVerified;
      result.detail = report;
    }
    return result;
  }

 private:
  fixtures::ScratchFolder scratch_;
};

// The status value of a report: the text after "status" up to the next quote.
std::string status_of(const std::string& report) {
  const std::size_t key = report.find("\"status\"");
  if (key == std::string::npos) return {};
  const std::size_t open = report.find('"', report.find(':', key));
  const std::size_t close = report.find('"', open + 1);
  return report.substr(open + 1, close - open - 1);
}

TEST(VerificationRun, AReadRunBeforeAnyWriteFindsNoPersistedPreferences) {
  const Distribution distribution;
  const RunPlan plan = plan_of(distribution.root(), "--verify-prefs-read");
  const RunResult result = distribution.run(plan);
  EXPECT_EQ(file_text(plan.report),
            "{\"status\":\"failed\",\"error\":\"Persisted filters or language not applied to "
            "the first source page\"}");
  EXPECT_EQ(result.outcome, Outcome::kFailed);
}

TEST(VerificationRun, ATitleTableInAnotherOrderFailsTheTitleRun) {
  // The first table lists di4 before di2.
  fixtures::TitleTablesData titles = fixtures::retail_title_tables();
  fixtures::TitleTableData& table = titles.variants[0];
  std::swap(table.actions[0], table.actions[1]);
  std::swap(table.name_addresses[0], table.name_addresses[1]);
  std::swap(table.works[0], table.works[1]);
  std::swap(table.names[0], table.names[1]);
  fixtures::SyntheticGameDiscOptions options;
  titles.add_to(options.executable);
  const Distribution distribution(options);
  const RunPlan plan = plan_of(distribution.root(), "--verify-title");
  EXPECT_EQ(distribution.run(plan).outcome, Outcome::kFailed);
  EXPECT_EQ(file_text(plan.report),
            "{\"status\":\"failed\",\"error\":\"Original work order or returning focus "
            "changed\"}");
}

TEST(VerificationRun, AFirstChoiceOfThreeOptionsFailsTheChoiceRun) {
  fixtures::SyntheticGameDiscOptions options;
  options.opening_script = fixtures::ChoicePage::bytes(options.opening_characters);
  options.opening_labels = fixtures::ChoicePage::labels(options.opening_characters);
  const Distribution distribution(options);
  const RunPlan plan = plan_of(distribution.root(), "--verify-choice-a");
  EXPECT_EQ(distribution.run(plan).outcome, Outcome::kFailed);
  EXPECT_EQ(file_text(plan.report),
            "{\"status\":\"failed\",\"error\":\"Unexpected first original choice table\"}");
}

TEST(VerificationRun, DamagedEffectCheckpointsFailTheirRuns) {
  // A wind of mode 2, an incoming slide and a zoom saved at other frames.
  fixtures::EffectRunFixtures effects;
  effects.wind.mode = 2;
  effects.slide.tick = 39866;
  effects.zoom.tick = 41063;
  const Distribution distribution({}, effects);
  const std::pair<const char*, const char*> runs[] = {
      {"--verify-wind", "Wrong retail wind task parameters"},
      {"--verify-incoming-slide", "Incoming-slide fixture must precede the original factory"},
      {"--verify-zoom", "Camera-effect fixture must precede the original ScenePack effect"},
  };
  for (const auto& [option, message] : runs) {
    const RunPlan plan = plan_of(distribution.root(), option);
    const RunResult result = distribution.run(plan);
    EXPECT_EQ(result.outcome, Outcome::kFailed) << result.detail;
    EXPECT_EQ(file_text(plan.report),
              "{\"status\":\"failed\",\"error\":\"" + std::string(message) + "\"}");
  }
}

TEST(VerificationRun, AnAnswerKeyboardOpeningOffItsFirstKanaFailsTheAnswerRun) {
  // The pair answer editor's reset puts the cursor on column 0, as the character grid's does.
  fixtures::SyntheticGameDiscOptions options;
  options.executable.set_word(fixtures::kPairAnswerEditorReset, fixtures::kCharacterGridReset);
  const Distribution distribution(options);
  const RunPlan plan = plan_of(distribution.root(), "--verify-answer");
  EXPECT_EQ(distribution.run(plan).outcome, Outcome::kFailed);
  EXPECT_EQ(file_text(plan.report),
            "{\"status\":\"failed\",\"error\":\"Original answer keyboard did not open on "
            "あ\"}");
}

TEST(VerificationRun, AChapterCardCheckpointWithoutItsCardScreenFailsBothRuns) {
  // The checkpoint replaced by one of the same game standing at its page wait, no screen open.
  const Distribution distribution;
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
  fixtures::write_chapter_card_session(
      *host.build("vi4v"), distribution.root() / fixtures::chapter_card_checkpoint().relative_path,
      false);
  for (const char* option : {"--verify-chapter-card", "--verify-chapter-card-retry"}) {
    const RunPlan plan = plan_of(distribution.root(), option);
    const RunResult result = distribution.run(plan);
    EXPECT_EQ(result.outcome, Outcome::kFailed) << result.detail;
    EXPECT_EQ(file_text(plan.report),
              "{\"status\":\"failed\",\"error\":\"Chapter input did not reach its original "
              "state\"}");
  }
}

TEST(VerificationRun, AStaffHeadingWithOneBlankMoreFailsTheCreditsRun) {
  fixtures::SyntheticGameDiscOptions options;
  options.member_content[fixtures::kCreditsStaffMember] = fixtures::credits_staff_text(true);
  const Distribution distribution(options);
  const RunPlan plan = plan_of(distribution.root(), "--verify-credits");
  EXPECT_EQ(distribution.run(plan).outcome, Outcome::kFailed);
  EXPECT_EQ(file_text(plan.report),
            "{\"status\":\"failed\",\"error\":\"Wrong original Chinese staff label\"}");
}

// The runs of the command line's options in groups, in the order of the rows: a run that continues
// from what another one left joins that run's group, after it (the preferences read after their
// write, the autosave retry after the autosave run whose slot file and system record it copies).
constexpr std::pair<std::string_view, std::string_view> kContinuesFrom[] = {
    {"--verify-prefs-read", "--verify-prefs-write"},
    {"--verify-autosave-retry", "--verify-autosave"},
};

std::vector<std::vector<std::string>> listed_run_groups() {
  std::vector<std::vector<std::string>> groups;
  for (const LaunchOptionRow& row : launch_option_rows()) {
    const std::string option(row.name);
    std::vector<std::string>* group = nullptr;
    for (const auto& [later, earlier] : kContinuesFrom) {
      if (later != option) continue;
      for (std::vector<std::string>& candidate : groups) {
        if (std::find(candidate.begin(), candidate.end(), earlier) != candidate.end())
          group = &candidate;
      }
    }
    if (group != nullptr) {
      group->push_back(option);
    } else {
      groups.push_back({option});
    }
  }
  return groups;
}

// The distribution of this test process's listed runs, laid out at its first: the runs of one
// shard of a sharded run share it, as runs of one user's distribution do, while the shards' runs
// go side by side in their own distributions.
const Distribution& listed_runs_distribution() {
  static const Distribution distribution;
  return distribution;
}

// The file in the working folder in which the process's listed runs each note their outcome, a
// line "verified OPTION" or "failed OPTION": scripts/test counts them over the shards.
void note_outcome(const std::string& option, bool verified) {
  static bool started = false;
  std::ofstream notes("verification-runs.txt",
                      std::ios::binary | (started ? std::ios::app : std::ios::trunc));
  started = true;
  notes << (verified ? "verified " : "failed ") << option << "\n";
}

class ListedVerificationRun : public ::testing::TestWithParam<std::vector<std::string>> {};

// Every option of the command line verifies, each run as its own process the way a user starts
// it.
TEST_P(ListedVerificationRun, Verifies) {
  const Distribution& distribution = listed_runs_distribution();
  for (const std::string& option : GetParam()) {
    const RunPlan plan = plan_of(distribution.root(), option);
    const RunResult result = distribution.run(plan);
    const bool verified = result.outcome == Outcome::kVerified;
    std::printf("run %s (%s): %s in %lld ms\n", option.c_str(), plan.scenario.c_str(),
                verified ? "verified" : "FAILED", result.milliseconds);
    note_outcome(option, verified);
    if (!verified) {
      ADD_FAILURE() << option << ": " << result.detail;
      continue;
    }
    EXPECT_EQ(status_of(result.detail).rfind("verified", 0), 0u) << option;
    for (const ReportHolds& holds : kReportHolds) {
      if (option != holds.option) continue;
      EXPECT_NE(result.detail.find(holds.fragment), std::string::npos) << option;
    }
    if (option == "--verify-mesh") {
      EXPECT_EQ(mesh_progress_objects(distribution.root(), plan.report), kMeshCases.size())
          << result.detail;
    }
  }
}

// Each group is a test of its own, named after its first option ("--verify-prefs-write" gives
// verify_prefs_write), so that the shards of a sharded run share the groups out.
INSTANTIATE_TEST_SUITE_P(EveryOption, ListedVerificationRun,
                         ::testing::ValuesIn(listed_run_groups()),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           std::string name = info.param.front().substr(2);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace hq7::platform::windows

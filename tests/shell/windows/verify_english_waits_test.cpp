// The text-wait run's groups in a player window of this process over sessions of the synthetic
// disc's verification places: each sample starts a fresh game at its record, the reviewed rows
// switch the language at each wait, the gate row is captured, the name groups read the live names
// as the game inserts them, and the report holds every row's readings, escaped, in the run's
// order; with the disc's translations damaged so that a
// line reveals itself whole before the game's glyph after its wait, the run stops with the
// sample's message.
#include "shell/windows/verification_runs/verify_english_waits.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"

namespace hq7::platform::windows {
namespace {

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// New games of the host's disc; nothing else.
class NewGameMaker final : public SessionMaker {
 public:
  explicit NewGameMaker(fixtures::GameSessionHost& host) : host_(host) {}
  std::unique_ptr<PlayerSession> new_game(std::string_view story, const std::filesystem::path&,
                                          std::optional<std::uint32_t> seed) override {
    return std::make_unique<Owned>(host_.build(story, seed));
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view, const std::filesystem::path&,
                                           std::uint32_t, bool) override {
    throw std::logic_error("no card games here");
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view, const std::filesystem::path&,
                                             std::uint32_t) override {
    throw std::logic_error("no card records here");
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view, const std::filesystem::path&,
                                            const std::filesystem::path&) override {
    throw std::logic_error("no saved games here");
  }

 private:
  struct Owned final : ProjectGameSession {
    explicit Owned(std::unique_ptr<ProjectGame> owned)
        : ProjectGameSession(*owned), game(std::move(owned)) {}
    std::unique_ptr<ProjectGame> game;
  };
  fixtures::GameSessionHost& host_;
};

fixtures::SyntheticGameDiscOptions verification_options(bool revealing_early) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.text_wait_revealing_early = revealing_early;
  return options;
}

class EnglishWaitsRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<fixtures::GameSessionHost>(verification_options(false));
    std::filesystem::create_directories(host_->root() / "analysis" / "native-core");
  }
  static void TearDownTestSuite() { host_.reset(); }

  std::filesystem::path report_path() const {
    return host_->root() / "analysis" / "native-core" / "player-english-waits.json";
  }

  // The message of a scenario in a window over tables, or "passed".
  std::string run_in_window(const fixtures::BuiltTextTables& tables,
                            const std::function<void(PlayerWindow&)>& scenario) {
    LaunchOptions options;
    options.root = host_->root();
    options.verifying = true;
    options.mode = VerificationMode::kEnglishWaits;
    std::unique_ptr<ProjectGame> first = host_->build("vi4v");
    ProjectGameSession session(*first);
    NewGameMaker maker(*host_);
    PlayerWindow window(options, "vi4v", session, maker, scenarios_, {}, tables.tables());
    window.open(GetModuleHandleW(nullptr));
    std::string outcome = "passed";
    try {
      scenario(window);
    } catch (const std::exception& error) {
      outcome = error.what();
    }
    DestroyWindow(window.hwnd());
    return outcome;
  }

  // The message of steps of a run in a window over tables, or "passed".
  std::string run_steps(const fixtures::BuiltTextTables& tables,
                        const std::function<void(EnglishWaitsRun&)>& steps) {
    return run_in_window(tables, [&](PlayerWindow& window) {
      EnglishWaitsRun run(window);
      steps(run);
    });
  }

  // The message of the whole run (its groups in their order) in a window over tables, or
  // "passed".
  std::string run_groups(const fixtures::BuiltTextTables& tables) {
    return run_in_window(tables, verify_english_waits);
  }

  static std::unique_ptr<fixtures::GameSessionHost> host_;
  ComScope com_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  PlayerScenarioTable scenarios_;
};

std::unique_ptr<fixtures::GameSessionHost> EnglishWaitsRunTest::host_;

TEST_F(EnglishWaitsRunTest, TheRunsGroupsShowTheirReadingsAtTheGamesWaitsInOrder) {
  const auto tables = fixtures::opening_page_text_tables(verification_options(false));
  ASSERT_EQ(run_groups(*tables), "passed");
  EXPECT_TRUE(std::filesystem::exists(host_->root() / "local/pc-core/player/qa-captures/"
                                                      "native-gate-before-cue-zh.png"));
  std::ifstream file(report_path(), std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(report.rfind(
                "{\"origin\":\"direct original text records\",\"samples\":[{\"id\":\"di2:00:"
                "0000bbf4\",\"first\":\"“Line 1 waits…\",\"complete\":\"“Line 1 waits…\\u0009and "
                "then the line goes on.”\"},{\"id\":\"di2:01:00047e21\"",
                0),
            0u)
      << report;
  EXPECT_NE(report.find("{\"id\":\"vi4v:14:000df9f9\",\"first\":\"Until the Hour of the Rat… \","
                        "\"complete\":\"One hour until the Hour of the Rat… (子の刻 means "
                        "midnight here.)\"}"),
            std::string::npos)
      << report;
  EXPECT_TRUE(report.ends_with(
      ",{\"id\":\"di4:01:00064c6f\",\"english\":\"I smiled at Lenn.\","
      "\"switch_ram_pcm_equal\":true}],\"capture\":\"local/pc-core/player/qa-captures/"
      "native-gate-before-cue-zh.png\",\"status\":\"verified\"}\n"))
      << report;
  // The name groups: the sentence in English order, the heroine's name revealed in two steps and
  // the hero's at once, the choice line composed; each switch left the session alone.
  EXPECT_NE(report.find(",{\"id\":\"di4:00:000486e2\",\"first\":\"I\",\"final_with_name\":"
                        "\"I grabbed Lenn's arm tightly and broke into a run, half dragging her "
                        "along.\"}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(",{\"id\":\"di2:player-name:1\",\"source_offset\":36920,\"english\":"
                        "\"Lenn\",\"partial\":\"Le\",\"switch_ram_pcm_equal\":true},{\"id\":"
                        "\"di2:player-name:0\",\"source_offset\":37851,\"english\":\"Davo\","
                        "\"partial\":\"\",\"switch_ram_pcm_equal\":true}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(",{\"id\":\"di2:00:0002df25\",\"english\":\"In front of Lenn, I "
                        "couldn’t show any weakness.\",\"switch_ram_pcm_equal\":true}"),
            std::string::npos)
      << report;
  // The clue cuts come after the live names, the wordplay rows after the clue cuts.
  EXPECT_LT(report.find("\"di2:player-name:0\""), report.find("\"di4:01:000790f6\""));
  EXPECT_LT(report.find("\"vi4v:09:00059f25\""), report.find("\"vi4v:08:000419f4\""));
  EXPECT_NE(report.find(",{\"id\":\"vi4v:09:00052d73\",\"common_stutter\":true,"
                        "\"explanation_after_source\":true}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(",{\"id\":\"vi4v:06:00031fb9\",\"syllables\":9,"
                        "\"original_variant\":\"裂\",\"ending\":\"裂在前\"}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(",{\"id\":\"vi4v:12:rx01_0490:04\",\"early_zh\":\"“那个……\","
                        "\"full_zh\":\"“那个……是楤木芽。现在不是它的时令，用的是冷冻的。”\","
                        "\"middle_zh\":\"“那个……是楤木芽。\",\"early_en\":\"“That…\","
                        "\"middle_en\":\"“That… is tara-no-me.\",\"full_en\":\"“Those… are "
                        "tara-no-me. They're out of season, so I used frozen ones.”\","
                        "\"language_switch_ram_pcm_equal\":true}"),
            std::string::npos)
      << report;
}

// The report ends only with the gate capture, and only when every write reached the file.
TEST_F(EnglishWaitsRunTest, TheReportNeedsTheGateCaptureAndItsWrites) {
  const auto tables = fixtures::opening_page_text_tables(verification_options(false));
  EXPECT_EQ(run_steps(*tables, [](EnglishWaitsRun& run) { run.finish(); }),
            "Missing original gate wait capture");
  std::filesystem::remove(report_path());
  std::filesystem::create_directory(report_path());
  EXPECT_EQ(run_steps(*tables,
                      [](EnglishWaitsRun& run) {
                        run.reviewed_chinese_samples();
                        run.finish();
                      }),
            "Could not write verification report");
  std::filesystem::remove(report_path());
}

// The clue cut samples over real sessions: each row's report object after its cuts, each cut
// switched to English and back with the game untouched; a disc whose clue line reads a cut before
// its glyph stops the group.
TEST_F(EnglishWaitsRunTest, ClueCutSamplesPassThroughTheirCutsAtTheGamesGlyphs) {
  const auto tables = fixtures::opening_page_text_tables(verification_options(false));
  ASSERT_EQ(run_steps(*tables, [](EnglishWaitsRun& run) { run.clue_cut_samples(); }), "passed");
  std::ifstream file(report_path(), std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(report,
            "{\"origin\":\"direct original text records\",\"samples\":["
            "{\"id\":\"di4:01:000790f6\",\"cuts\":3,\"switch_ram_pcm_equal\":true},"
            "{\"id\":\"di2:01:00046207\",\"cuts\":4,\"switch_ram_pcm_equal\":true},"
            "{\"id\":\"di2:01:00069367\",\"cuts\":2,\"switch_ram_pcm_equal\":true},"
            "{\"id\":\"vi4v:09:00059f25\",\"cuts\":4,\"switch_ram_pcm_equal\":true}");
  fixtures::SyntheticGameDiscOptions early = verification_options(false);
  early.clue_cut_reading_early = true;
  const auto damaged = fixtures::opening_page_text_tables(early);
  EXPECT_EQ(run_steps(*damaged, [](EnglishWaitsRun& run) { run.clue_cut_samples(); }),
            "Clue preceded source visibility");
}

TEST_F(EnglishWaitsRunTest, ALineRevealedBeforeItsWaitStopsTheRun) {
  const auto damaged = fixtures::opening_page_text_tables(verification_options(true));
  EXPECT_EQ(run_groups(*damaged), "English answer revealed before its source");
}

}  // namespace
}  // namespace hq7::platform::windows

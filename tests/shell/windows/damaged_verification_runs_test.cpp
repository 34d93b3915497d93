// Verification runs in a player window of this process, each over a fresh session of the
// verification disc whose content is damaged just so before its first frame: the colour run over a
// quotation of another colour, the actor run over a selection without a locked card (it verifies,
// reporting no locked card), the controls run over another help label, and the parallel-dialogue
// run over translations whose two lanes speak different lines.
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
#include "fixtures/panel_game_data.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/verification_cold_start_content.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/project_session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/dialogue_lane_rules.h"

namespace hq7::platform::windows {
namespace {

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

fixtures::SyntheticGameDiscOptions verification_options() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  return options;
}

// One disc for every case: each damages only its own session's guest memory.
fixtures::GameSessionHost& verification_host() {
  static fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()),
                                        verification_options());
  return host;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class DamagedVerificationRuns : public ::testing::Test {
 protected:
  DamagedVerificationRuns() : scratch_("damaged-verification-runs") {
    std::filesystem::create_directories(scratch_.path() / "analysis" / "native-core");
  }

  struct Outcome {
    std::string message;  // empty when the run returned
    std::string report;
  };

  // The run of option over a fresh session of its story, damaged before its first frame, with the
  // text tables given (the disc's translations when none); the sessions it starts come from the
  // product's maker over the disc.
  Outcome run(const char* option, const std::function<void(ProjectGame&)>& damage,
              const std::function<void(PlayerWindow&)>& scenario,
              const fixtures::BuiltTextTables* tables = nullptr) {
    const std::filesystem::path argument(option);
    CommandLine line = parse_command_line(std::span<const std::filesystem::path>(&argument, 1));
    line.options.root = scratch_.path();
    const std::string story(story_program(line.options.mode));
    // A report another run of the test left is not this run's.
    std::filesystem::remove(verification_report_path(line.options, story));
    const std::unique_ptr<ProjectGame> game = verification_host().build(story);
    damage(*game);
    ProjectGameSession session(*game);
    const std::unique_ptr<SessionMaker> maker =
        project_session_makers()(verification_host().disc_image(), verification_host().root());
    PlayerWindow window(line.options, story, session, *maker, scenarios_, {},
                        (tables != nullptr ? *tables : *text_).tables());
    window.open(GetModuleHandleW(nullptr));
    Outcome outcome;
    try {
      scenario(window);
    } catch (const std::exception& error) {
      outcome.message = error.what();
    }
    if (IsWindow(window.hwnd())) DestroyWindow(window.hwnd());
    outcome.report = file_text(verification_report_path(line.options, story));
    return outcome;
  }

  ComScope com_;
  fixtures::ScratchFolder scratch_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  PlayerScenarioTable scenarios_;
  const std::unique_ptr<fixtures::BuiltTextTables> text_ =
      fixtures::opening_page_text_tables(verification_options());
};

TEST_F(DamagedVerificationRuns, AQuotationOfAnotherColourFailsTheColourRun) {
  const auto damage = [](ProjectGame& game) {
    GuestRam& ram = game.guest();
    const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
    const std::uint32_t command = ram.load32(script + ScriptDataRecord::kImageBase) +
                                  verification_host().disc().stories.at("di4").opening_page;
    ASSERT_EQ(ram.load8(command), fixtures::kTextColourCode);
    ASSERT_EQ(ram.load8(command + 4), fixtures::kQuotationColour[2]);
    ram.store8(command + 4, fixtures::kQuotationColour[2] + 1);
  };
  const Outcome outcome = run("--verify-colors", damage, verify_cold_start_family);
  EXPECT_EQ(outcome.message, "Original 75/node RGB and translation disagree");
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

TEST_F(DamagedVerificationRuns, AnActorSelectionWithoutALockedCardVerifiesWithNoneChecked) {
  const auto damage = [](ProjectGame& game) {
    // Card row 0: the initial focus, then the four cards; the locked one's slot gets its card.
    const std::uint32_t slot =
        fixtures::PanelGameData::kCardTable + 4 * (1 + fixtures::kLockedActorCard);
    ASSERT_EQ(game.guest().load32(slot), 0u);
    game.guest().store32(slot,
                         fixtures::PanelGameData::kCardRows[0][1 + fixtures::kLockedActorCard]);
  };
  const Outcome outcome = run("--verify-actors", damage, verify_cold_start_family);
  EXPECT_EQ(outcome.message, "");
  EXPECT_NE(outcome.report.find("\"locked_checked\":-1,"), std::string::npos) << outcome.report;
  EXPECT_NE(outcome.report.find("\"status\":\"verified-actors\""), std::string::npos);
}

// The parallel-dialogue run expects the line the translations hold for a case's first lane, in
// both lanes: another shared line verifies, a second lane of another line never completes.
TEST_F(DamagedVerificationRuns, TheParallelDialogueRunExpectsTheTranslatedLineInBothLanes) {
  struct Case {
    const char* what;
    bool another_shared_line;
    bool second_lane_apart;
    std::string message;
  };
  const Case cases[] = {
      {"another shared line", true, false, ""},
      {"a second lane of another line", false, true, kLaneIncompleteMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SyntheticGameDiscOptions options = verification_options();
    options.another_shared_line = c.another_shared_line;
    options.second_lane_apart = c.second_lane_apart;
    const std::unique_ptr<fixtures::BuiltTextTables> tables =
        fixtures::opening_page_text_tables(options);
    const Outcome outcome = run(
        "--verify-simultaneous", [](ProjectGame&) {}, verify_simultaneous, tables.get());
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.report.rfind("{\"status\":\"verified\",", 0) == 0, c.message.empty())
        << outcome.report;
  }
}

TEST_F(DamagedVerificationRuns, AnotherHelpLabelFailsTheControlsRun) {
  constexpr std::uint32_t kHelpLabel = 0x20737D;
  const auto damage = [](ProjectGame& game) {
    // The label's second character, 0x91 0x80, becomes 0x91 0x81.
    ASSERT_EQ(game.guest().load8(kHelpLabel + 3), 0x80u);
    game.guest().store8(kHelpLabel + 3, 0x81);
  };
  const Outcome outcome = run("--verify-controls", damage, verify_menu_family);
  EXPECT_EQ(outcome.message, "Chinese help label mismatch");
  EXPECT_TRUE(outcome.report.empty()) << outcome.report;
}

}  // namespace
}  // namespace hq7::platform::windows

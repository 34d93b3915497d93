// The ending runs in a player window of this process, over sessions of the synthetic game disc:
// the armed route's checkpoint saved one frame early fails the alternate ending before any
// confirm (at its own frame it goes through both runs), and one at another tick than ending
// No. 8's title wait fails the ending-eight run before its first paint; the title's own
// checkpoint fails it on that paint when the player has no translation of the title.
#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixtures/alternate_ending_checkpoint.h"
#include "fixtures/ending_eight_checkpoint.h"
#include "fixtures/game_session_host.h"
#include "fixtures/synthetic_game_disc.h"
#include "shell/launch_options.h"
#include "shell/project_session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/story_route_rules.h"

namespace hq7::platform::windows {
namespace {

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

fixtures::SyntheticGameDiscOptions verification_disc() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"di4"};
  return options;
}

// A di4 session saved three frames into a new game at the checkpoint's place below the disc's
// root, then the run of mode in a window of its own; the run's failure message.
// With write, the checkpoint is the one write puts at the path instead; with report, the report
// the run wrote.
std::string run_on_checkpoint(VerificationMode mode, const std::filesystem::path& relative,
                              void (*scenario)(PlayerWindow&),
                              const std::function<void(const std::filesystem::path&)>& write = {},
                              std::string* report = nullptr) {
  const ComScope com;
  const PlayerWindowClass window_class(GetModuleHandleW(nullptr));
  fixtures::GameDiscFolder folder(verification_disc());
  const std::filesystem::path system_record = folder.root() / "saves" / "di4-system.dat";
  std::filesystem::create_directories(system_record.parent_path());
  std::unique_ptr<SessionMaker> maker = project_session_makers()(folder.image(), folder.root());
  const std::filesystem::path checkpoint = folder.root() / relative;
  std::filesystem::create_directories(checkpoint.parent_path());
  if (write) {
    write(checkpoint);
  } else {
    const std::unique_ptr<PlayerSession> played = maker->new_game("di4", system_record, 7);
    for (int k = 0; k < 3; ++k) played->advance({});
    played->save_session(checkpoint);
  }

  LaunchOptions options;
  options.root = folder.root();
  options.verifying = true;
  options.mode = mode;
  // Where the run writes its report, as a distribution has it.
  std::filesystem::create_directories(verification_report_path(options, "di4").parent_path());
  std::unique_ptr<PlayerSession> first = maker->new_game("di4", system_record, 7);
  const PlayerScenarioTable scenarios;
  PlayerWindow window(options, std::move(maker), "di4", std::move(first), scenarios, {},
                      data::built_in_text_tables(), folder.image());
  window.open(GetModuleHandleW(nullptr));
  std::string message = "the run went on";
  try {
    scenario(window);
  } catch (const std::exception& error) {
    message = error.what();
  }
  DestroyWindow(window.hwnd());
  if (report != nullptr) {
    std::ifstream file(verification_report_path(options, "di4"), std::ios::binary);
    report->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return message;
}

TEST(EndingRuns, ACheckpointAtAnotherTickFailsBeforeTheRouteOrTheTitle) {
  // The alternate ending's checkpoint as the fixtures write it, one frame early.
  EXPECT_EQ(run_on_checkpoint(VerificationMode::kAlternateEnding,
                              fixtures::kAlternateEndingCheckpointPath, verify_alternate_ending,
                              [](const std::filesystem::path& path) {
                                fixtures::write_alternate_ending_checkpoint(
                                    verification_disc(), path,
                                    fixtures::kAlternateEndingCheckpointFrame - 1);
                              }),
            kArmedCheckpointMessage);
  EXPECT_EQ(run_on_checkpoint(VerificationMode::kEndingEight,
                              "local/diagnostics/di4-after-feedback.hq7save", verify_ending_eight),
            kEightWaitMessage);
}

// At its own frame the checkpoint goes through both runs, by the keyboard and by the mouse.
TEST(EndingRuns, TheArmedRouteCheckpointRegistersEndingNineByBothInputs) {
  std::string report;
  EXPECT_EQ(run_on_checkpoint(
                VerificationMode::kAlternateEnding, fixtures::kAlternateEndingCheckpointPath,
                verify_alternate_ending,
                [](const std::filesystem::path& path) {
                  fixtures::write_alternate_ending_checkpoint(
                      verification_disc(), path, fixtures::kAlternateEndingCheckpointFrame);
                },
                &report),
            "the run went on");
  for (const char* input : {"keyboard", "mouse"}) {
    EXPECT_NE(report.find("{\"input\":\"" + std::string(input) +
                          "\",\"label\":\"myb22_0950\",\"ending_number\":9,"),
              std::string::npos)
        << report;
  }
  EXPECT_TRUE(report.ends_with("],\"status\":\"verified\"}")) << report;
}

// The title's checkpoint itself, restored by a player whose text tables have no translation of
// the synthetic title: the first paint shows no Chinese title, so the run stops before its click.
TEST(EndingRuns, ATitleWithoutItsTranslationFailsOnTheFirstPaint) {
  EXPECT_EQ(run_on_checkpoint(
                VerificationMode::kEndingEight, fixtures::ending_eight_checkpoint().relative_path,
                verify_ending_eight,
                [](const std::filesystem::path& path) {
                  const fixtures::GameSessionHost host(
                      runtime_engine(fixtures::product_disc_runtime()), verification_disc());
                  fixtures::write_ending_eight_session(*host.build("di4"), path);
                }),
            kEightTitleMessage);
}

}  // namespace
}  // namespace hq7::platform::windows

// The poem run's steps in a player window of this process over a di4 session of the synthetic
// disc's verification places: the checkpoint digest is the digest of the save file the window's
// session writes, and stays the same while the session does; the poem's text over no glyphs is
// empty; and a window whose tables lack the poem's translation refuses the run before its entry.
// Over the disc's poem the run verifies; with its hidden wait made a frame short it fails.
#include "shell/windows/verification_runs/verify_poem.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/manager_record.h"
#include "platform/sha256.h"
#include "script/script_data_record.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/poem_rules.h"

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

TEST(PoemRunSteps, TheCheckpointDigestIsTheSavedFilesAndTheRunNeedsThePoemsTranslation) {
  ComScope com;
  PlayerWindowClass window_class{GetModuleHandleW(nullptr)};
  fixtures::GameSessionHost host(verification_options());
  LaunchOptions options;
  options.root = host.root();
  options.verifying = true;
  options.mode = VerificationMode::kPoem;
  std::unique_ptr<ProjectGame> game = host.build("di4");
  ProjectGameSession session(*game);
  PlayerScenarioTable scenarios;
  // Tables without the poem's translation.
  const auto untranslated = fixtures::opening_page_text_tables();
  PlayerWindow window(options, "di4", session, fixtures::refusing_session_maker(), scenarios, {},
                      untranslated->tables());
  window.open(GetModuleHandleW(nullptr));
  window.frame_tick();

  EXPECT_EQ(poem_entry_text(window, 0), "");
  EXPECT_EQ(poem_entry_text(window, 100000), "");

  const std::filesystem::path path = host.root() / "poem-observation.hq7save";
  const std::string digest = checkpoint_file_digest(window, path);
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  file.close();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(digest, platform::sha256_hex(std::span<const std::uint8_t>(bytes)));
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(checkpoint_file_digest(window, path), digest);
  std::filesystem::remove(path);

  const std::uint64_t frames = window.session().frame_counter();
  std::string outcome = "passed";
  try {
    verify_poem(window);
  } catch (const std::exception& error) {
    outcome = error.what();
  }
  EXPECT_EQ(outcome, kPoemMissingTextMessage);
  EXPECT_EQ(window.session().frame_counter(), frames);
  DestroyWindow(window.hwnd());
}

struct OwnedSession final : ProjectGameSession {
  explicit OwnedSession(std::unique_ptr<ProjectGame> owned)
      : ProjectGameSession(*owned), game(std::move(owned)) {}
  std::unique_ptr<ProjectGame> game;
};

// Makes the sessions the run restores from its saves.
class SaveLoader final : public SessionMaker {
 public:
  explicit SaveLoader(const fixtures::GameSessionHost& host) : host_(host) {}
  std::unique_ptr<PlayerSession> new_game(std::string_view, const std::filesystem::path&,
                                          std::optional<std::uint32_t>) override {
    throw std::logic_error("no new games here");
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view, const std::filesystem::path&,
                                           std::uint32_t, bool) override {
    throw std::logic_error("no card games here");
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view, const std::filesystem::path&,
                                             std::uint32_t) override {
    throw std::logic_error("no card records here");
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view story,
                                            const std::filesystem::path& system_record,
                                            const std::filesystem::path& save) override {
    auto game = ProjectGame::load_session_save(host_.host(), host_.root(), story, save);
    game->set_save_root(system_record);
    return std::make_unique<OwnedSession>(std::move(game));
  }

 private:
  const fixtures::GameSessionHost& host_;
};

// The run in a window of this process over a fresh di4 session of the verification disc, whose
// poem may be damaged before the first frame.
class PoemRun : public ::testing::Test {
 protected:
  PoemRun() : scratch_("poem-run") {
    std::filesystem::create_directories(scratch_.path() / "analysis" / "native-core");
  }

  struct Outcome {
    std::string message;  // empty when the run returned
    std::string report;
  };

  Outcome run(const std::function<void(ProjectGame&)>& damage) {
    const std::filesystem::path argument("--verify-poem");
    CommandLine line = parse_command_line(std::span<const std::filesystem::path>(&argument, 1));
    line.options.root = scratch_.path();
    std::unique_ptr<ProjectGame> game = host_.build("di4");
    damage(*game);
    PlayerWindow window(line.options, std::make_unique<SaveLoader>(host_), "di4",
                        std::make_unique<OwnedSession>(std::move(game)), scenarios_, {},
                        text_->tables());
    window.open(GetModuleHandleW(nullptr));
    // Shown as the player shows a verification run's window, so that it paints.
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    const std::filesystem::path report = verification_report_path(line.options, "di4");
    std::filesystem::remove(report);
    Outcome outcome;
    try {
      verify_poem(window);
    } catch (const std::exception& error) {
      outcome.message = error.what();
    }
    if (IsWindow(window.hwnd())) DestroyWindow(window.hwnd());
    std::ifstream file(report, std::ios::binary);
    outcome.report =
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return outcome;
  }

  ComScope com_;
  fixtures::ScratchFolder scratch_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  fixtures::GameSessionHost host_{verification_options()};
  PlayerScenarioTable scenarios_;
  const std::unique_ptr<fixtures::BuiltTextTables> text_ =
      fixtures::opening_page_text_tables(verification_options());
};

TEST_F(PoemRun, ThePoemVerifiesAndAWaitOneFrameShortFailsIt) {
  const Outcome verified = run([](ProjectGame&) {});
  EXPECT_EQ(verified.message, "");
  EXPECT_NE(verified.report.find("\"status\":\"verified-poem-wait\""), std::string::npos)
      << verified.report;
  EXPECT_NE(verified.report.find("\"hidden_ticks\":160,"), std::string::npos);
  EXPECT_NE(verified.report.find("\"verified_cuts\":7,"), std::string::npos);

  // The hidden wait's four-byte count, just before its cursor, made 159.
  const Outcome short_wait = run([](ProjectGame& game) {
    GuestRam& ram = game.guest();
    const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
    const std::uint32_t count =
        ram.load32(script + ScriptDataRecord::kImageBase) + kPoemHiddenCursor - 1;
    ASSERT_EQ(ram.load8(count), kPoemHiddenTicks);
    ram.store8(count, kPoemHiddenTicks - 1);
  });
  EXPECT_EQ(short_wait.message, kHiddenWaitMessage);
  EXPECT_TRUE(short_wait.report.empty()) << short_wait.report;
}

}  // namespace
}  // namespace hq7::platform::windows

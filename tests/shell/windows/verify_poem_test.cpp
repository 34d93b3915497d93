// The poem run's steps in a player window of this process over a di4 session of the synthetic
// disc's verification places: the checkpoint digest is the digest of the save file the window's
// session writes, and stays the same while the session does; the poem's text over no glyphs is
// empty; and a window whose tables lack the poem's translation refuses the run before its entry.
#include "shell/windows/verify_poem.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "platform/sha256.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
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
  const auto tables = fixtures::opening_page_text_tables(verification_options());
  LaunchOptions options;
  options.root = host.root();
  options.verifying = true;
  options.mode = VerificationMode::kPoem;
  std::unique_ptr<ProjectGame> game = host.build("di4");
  ProjectGameSession session(*game);
  PlayerScenarioTable scenarios;
  PlayerWindow window(options, "di4", session, scenarios, {}, tables->tables());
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

}  // namespace
}  // namespace hq7::platform::windows

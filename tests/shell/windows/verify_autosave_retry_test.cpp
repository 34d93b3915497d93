// The autosave retry run in a player window of this process, over the checkpoint the fixtures
// write: the run continues only from a checkpoint whose digest is the one its tables hold.
#include <gtest/gtest.h>
#include <objbase.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/checkpoint_digests.h"
#include "fixtures/refusing_session_maker.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/scripted_player_session.h"
#include "fixtures/verification_fixtures.h"
#include "platform/environment.h"
#include "shell/window_actions.h"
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

class AutosaveRetryRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<fixtures::ScratchFolder>("autosave-retry");
    fixtures::write_verification_fixtures(root_->path(), {}, digest_file());
  }
  static void TearDownTestSuite() { root_.reset(); }

  static std::filesystem::path digest_file() { return root_->path() / "checkpoints.txt"; }
  static std::filesystem::path fixture() {
    return root_->path() / fixtures::autosave_retry_checkpoint().relative_path;
  }
  static std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // The run's message in a window whose tables hold digests.
  std::string run_message(const data::CheckpointDigests& digests) {
    data::DiscTables tables;
    tables.checkpoints = digests;
    SharedDiscImage disc(tables, platform::process_environment());
    LaunchOptions options;
    options.root = root_->path();
    options.verifying = true;
    options.mode = VerificationMode::kAutosaveRetry;
    PlayerWindow window(options, std::make_unique<fixtures::RefusingSessionMaker>(), "vi4v",
                        std::make_unique<fixtures::ScriptedPlayerSession>(), scenarios_, {},
                        data::built_in_text_tables(), disc);
    window.open(GetModuleHandleW(nullptr));
    try {
      verify_autosave_retry(window);
    } catch (const std::exception& error) {
      DestroyWindow(window.hwnd());
      return error.what();
    }
    DestroyWindow(window.hwnd());
    return "the run went on";
  }

  static std::unique_ptr<fixtures::ScratchFolder> root_;
  ComScope com_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  PlayerScenarioTable scenarios_;
};

std::unique_ptr<fixtures::ScratchFolder> AutosaveRetryRun::root_;

TEST_F(AutosaveRetryRun, ContinuesOnlyFromTheCheckpointOfItsDigest) {
  const data::CheckpointDigests digests = data::parse_checkpoint_digests(file_text(digest_file()));
  ASSERT_NE(digests.find(data::kAutosaveRetryCheckpoint), nullptr);
  EXPECT_EQ(run_message({}), "Wrong autosave retry checkpoint");

  // The checkpoint as written gets past the check: the run goes on to copy the autosave run's
  // slot, which this folder lacks.
  EXPECT_NE(run_message(digests).find("cannot copy file"), std::string::npos);

  std::string bytes = file_text(fixture());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  std::ofstream(fixture(), std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(run_message(digests), "Wrong autosave retry checkpoint");
}

}  // namespace
}  // namespace hq7::platform::windows

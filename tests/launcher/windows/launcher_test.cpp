// The real SarnelleZ9 program, started from a distribution laid out in a scratch folder, with a
// stand-in player that records how it was started.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/scratch_folder.h"
#include "launcher/launch_plan.h"
#include "support/windows/windows_process.h"

namespace hq7::launcher {
namespace {

using namespace std::chrono_literals;
using hq7::fixtures::ScratchFolder;
using hq7::testing::ChildProcess;

class LauncherTest : public ::testing::Test {
 protected:
  // A top folder with a blank and non-ASCII characters, as users' folders often have.
  LauncherTest() : scratch_("launcher"), top_(scratch_.path() / L"Pack \u6e38\u620f") {
    std::filesystem::create_directories(top_);
    std::filesystem::copy_file(testing::program_folder() / L"SarnelleZ9.exe", launcher());
  }

  // A started player outlives the launcher: let it finish and release its program file, so the
  // scratch folder can go with everything in it.
  ~LauncherTest() override {
    if (!player_installed_) return;
    testing::wait_for_file(player_folder() / L"finished.txt", 20s);
    const std::filesystem::path player = player_folder() / L"HollowmereZ9.exe";
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::error_code busy;
      if (std::filesystem::remove(player, busy) || !std::filesystem::exists(player)) return;
      Sleep(25);
    }
  }

  std::filesystem::path launcher() const { return top_ / L"SarnelleZ9.exe"; }
  std::filesystem::path player_folder() const { return top_ / L"local" / L"pc-core" / L"player"; }

  void install_player() {
    std::filesystem::create_directories(player_folder());
    std::filesystem::copy_file(testing::program_folder() / L"stand_in_player.exe",
                               player_folder() / L"HollowmereZ9.exe");
    player_installed_ = true;
  }

  // Starts the launcher as a shell would: its quoted path, then the argument text if any.
  DWORD run_launcher(const std::wstring& arguments) {
    std::wstring line = L"\"" + launcher().wstring() + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    return testing::run_program(launcher(), line);
  }

  // The stand-in player's record: its command line and its working directory.
  std::pair<std::wstring, std::wstring> invocation() {
    const std::filesystem::path record = player_folder() / L"invocation.txt";
    EXPECT_TRUE(testing::wait_for_file(record, 20s)) << "the player was not started";
    std::ifstream file(record, std::ios::binary);
    std::string command_line, folder;
    std::getline(file, command_line);
    std::getline(file, folder);
    return {testing::widen(command_line), testing::widen(folder)};
  }

  std::wstring expected_line(const std::wstring& tail) const {
    std::wstring line = L"\"" + top_.wstring() +
                        L"\\local\\pc-core\\player\\HollowmereZ9.exe\" \"" + top_.wstring() + L"\"";
    return tail.empty() ? line : line + L" " + tail;
  }

  ScratchFolder scratch_;
  std::filesystem::path top_;
  bool player_installed_ = false;
};

TEST_F(LauncherTest, StartsPlayerWithItsFolderAsRootAndWorkingDirectory) {
  install_player();
  ASSERT_EQ(run_launcher(L""), 0u);
  const auto [command_line, folder] = invocation();
  // No arguments: the line ends with the quoted folder, without a trailing blank.
  EXPECT_EQ(command_line, expected_line(L""));
  EXPECT_EQ(folder, top_.wstring());
}

TEST_F(LauncherTest, PassesItsArgumentsOnUnchangedAfterOneBlank) {
  install_player();
  const std::wstring arguments = L"--verify-window \"D:\\My Discs\\game.iso\"";
  ASSERT_EQ(run_launcher(arguments), 0u);
  EXPECT_EQ(invocation().first, expected_line(arguments));
}

TEST_F(LauncherTest, ReturnsAtOnceWhileThePlayerKeepsRunning) {
  install_player();
  const std::filesystem::path hold = player_folder() / L"hold";
  std::ofstream(hold).put('\n');
  ASSERT_EQ(run_launcher(L""), 0u);
  invocation();
  // The player is still held, so the launcher did not wait for it, nor take its exit code 7.
  EXPECT_FALSE(std::filesystem::exists(player_folder() / L"finished.txt"));
  std::filesystem::remove(hold);
  EXPECT_TRUE(testing::wait_for_file(player_folder() / L"finished.txt", 20s));
}

TEST_F(LauncherTest, MissingPlayerShowsTheErrorBoxAndExitsWithTwo) {
  ChildProcess launcher_process(launcher(), L"\"" + launcher().wstring() + L"\"");
  const std::optional<HWND> box =
      testing::wait_for_window(launcher_process.id(), kFailureCaption, 20s);
  ASSERT_TRUE(box.has_value()) << "no message box captioned Sarnelle Z9";
  const std::vector<std::wstring> texts = testing::static_texts(*box);
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::wstring(kFailureText)), texts.end())
      << "the box does not show both lines of the message";
  // The box has no owner window, and the launcher waits on it until it is answered.
  EXPECT_EQ(GetWindow(*box, GW_OWNER), nullptr);
  EXPECT_FALSE(launcher_process.wait(200ms).has_value());
  PostMessageW(*box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(launcher_process.wait(20s), std::optional<DWORD>(2));
}

}  // namespace
}  // namespace hq7::launcher

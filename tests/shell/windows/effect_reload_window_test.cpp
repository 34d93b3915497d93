// The zoom run in a player window of this process, over real sessions of the synthetic disc and
// its zoom checkpoint: the session loaded from the run's save in the middle of the effect must go
// on exactly like the window's; one byte off in the loaded session fails the run.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "fixtures/effect_checkpoints.h"
#include "fixtures/game_session_host.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_scenarios.h"
#include "verify/effect_witness.h"

namespace hq7::platform::windows {
namespace {

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// A byte of guest memory the game leaves alone after the checkpoint (past the effect record the
// checkpoint's EFFECT_ON read).
constexpr std::uint32_t kUntouchedByte = 0x1B00400;

struct OwnedSession final : ProjectGameSession {
  explicit OwnedSession(std::unique_ptr<ProjectGame> owned)
      : ProjectGameSession(*owned), game(std::move(owned)) {}
  std::unique_ptr<ProjectGame> game;
};

// Loads the window's saved sessions; with off_by_one, every session but the first (the
// checkpoint the run restores) comes back with one byte of its guest memory changed.
class ReloadMaker final : public SessionMaker {
 public:
  ReloadMaker(const fixtures::GameSessionHost& host, bool off_by_one)
      : host_(host), off_by_one_(off_by_one) {}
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
    if (off_by_one_ && loads_++ > 0) {
      GuestRam& ram = game->guest();
      GuestTransaction transaction(ram);
      ram.store8(kUntouchedByte, static_cast<std::uint8_t>(ram.load8(kUntouchedByte) ^ 1));
      transaction.commit();
    }
    return std::make_unique<OwnedSession>(std::move(game));
  }

 private:
  const fixtures::GameSessionHost& host_;
  bool off_by_one_;
  int loads_ = 0;
};

class EffectReloadWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    host_ =
        new fixtures::GameSessionHost(runtime_engine(fixtures::product_disc_runtime()), options);
    fixtures::write_scene_effect_checkpoint(host_->root(), host_->disc(),
                                            *host_->host().decoder_identity(), "zoom",
                                            fixtures::zoom_checkpoint());
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  // The zoom run's message, or its report when it passes.
  std::string run_zoom(bool off_by_one) {
    LaunchOptions options;
    options.root = host_->root();
    options.verifying = true;
    options.mode = VerificationMode::kZoom;
    const std::filesystem::path report = verification_report_path(options, "vi4v");
    std::filesystem::create_directories(report.parent_path());
    auto maker = std::make_unique<ReloadMaker>(*host_, off_by_one);
    PlayerWindow window(options, std::move(maker), "di4",
                        std::make_unique<OwnedSession>(host_->build("di4")), scenarios_);
    window.open(GetModuleHandleW(nullptr));
    std::string outcome;
    try {
      verify_scene_effect_0(window);
      std::ifstream file(report, std::ios::binary);
      outcome =
          std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::exception& error) {
      outcome = error.what();
    }
    DestroyWindow(window.hwnd());
    return outcome;
  }

  static fixtures::GameSessionHost* host_;
  ComScope com_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  PlayerScenarioTable scenarios_;
};

fixtures::GameSessionHost* EffectReloadWindow::host_ = nullptr;

TEST_F(EffectReloadWindow, AReloadedSessionOneByteOffFailsTheRun) {
  EXPECT_NE(run_zoom(false).find("\"factory\":\"0x182308\""), std::string::npos);
  EXPECT_EQ(run_zoom(true), kSceneEffectReloadMessage);
}

}  // namespace
}  // namespace hq7::platform::windows

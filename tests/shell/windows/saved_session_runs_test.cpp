// Runs that continue from saved sessions, in a player window of this process over real sessions
// of the synthetic disc: the zoom run, whose session loaded from its save in the middle of the
// effect must go on exactly like the window's (one byte off in the loaded session fails it), and
// the brightness run, which continues only from the café checkpoint at its own frame.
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

#include "fixtures/cafe_wait_checkpoint.h"
#include "fixtures/effect_checkpoints.h"
#include "fixtures/game_session_host.h"
#include "fixtures/story_text_table_builder.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/verification_fixtures.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "shell/launch_options.h"
#include "shell/project_game_session.h"
#include "shell/session_maker.h"
#include "shell/windows/player_window.h"
#include "shell/windows/run_window.h"
#include "shell/windows/verification_runs/verification_scenarios.h"
#include "verify/brightness_witness.h"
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

// The host's sessions, for the checkpoint writers.
class HostCheckpoints final : public fixtures::CheckpointSessions {
 public:
  explicit HostCheckpoints(const fixtures::GameSessionHost& host) : host_(host) {}
  std::unique_ptr<ProjectGame> build(std::string_view story) override { return host_.build(story); }
  const fixtures::SyntheticGameDisc& disc() const override { return host_.disc(); }
  const std::filesystem::path& root() const override { return host_.root(); }
  const data::DecoderIdentity& decoder() const override { return *host_.host().decoder_identity(); }

 private:
  const fixtures::GameSessionHost& host_;
};

class SavedSessionRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    text_ = fixtures::opening_page_text_tables(options).release();
    host_ =
        new fixtures::GameSessionHost(runtime_engine(fixtures::product_disc_runtime()), options);
    fixtures::write_scene_effect_checkpoint(host_->root(), host_->disc(),
                                            *host_->host().decoder_identity(), "zoom",
                                            fixtures::zoom_checkpoint());
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
    delete text_;
    text_ = nullptr;
  }

  // The run's message, or its report when it passes.
  std::string run(VerificationMode mode, void (*scenario)(PlayerWindow&), bool off_by_one = false) {
    LaunchOptions options;
    options.root = host_->root();
    options.verifying = true;
    options.mode = mode;
    const std::filesystem::path report = verification_report_path(options, "vi4v");
    std::filesystem::create_directories(report.parent_path());
    std::filesystem::remove(report);
    auto maker = std::make_unique<ReloadMaker>(*host_, off_by_one);
    PlayerWindow window(options, std::move(maker), "di4",
                        std::make_unique<OwnedSession>(host_->build("di4")), scenarios_, {},
                        text_->tables());
    window.open(GetModuleHandleW(nullptr));
    std::string outcome;
    try {
      scenario(window);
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
  static fixtures::BuiltTextTables* text_;
  ComScope com_;
  PlayerWindowClass class_{GetModuleHandleW(nullptr)};
  PlayerScenarioTable scenarios_;
};

fixtures::GameSessionHost* SavedSessionRuns::host_ = nullptr;
fixtures::BuiltTextTables* SavedSessionRuns::text_ = nullptr;

TEST_F(SavedSessionRuns, AReloadedSessionOneByteOffFailsTheZoomRun) {
  EXPECT_NE(run(VerificationMode::kZoom, verify_scene_effect_0).find("\"factory\":\"0x182308\""),
            std::string::npos);
  EXPECT_EQ(run(VerificationMode::kZoom, verify_scene_effect_0, true), kSceneEffectReloadMessage);
}

TEST_F(SavedSessionRuns, TheBrightnessRunContinuesOnlyFromTheCafeWaitAtItsFrame) {
  HostCheckpoints sessions(*host_);
  const std::filesystem::path save = host_->root() / kBrightnessFixture;
  fixtures::cafe_wait_checkpoint().write(sessions, save);
  const std::string report = run(VerificationMode::kBrightness, verify_brightness);
  EXPECT_EQ(report.rfind("{\"status\":\"verified-brightness\",\"start_tick\":17693,", 0), 0u)
      << report;
  EXPECT_NE(report.find("\"final_level\":100,"), std::string::npos) << report;
  EXPECT_NE(report.find("\"capture\":\"local/pc-core/player/qa-captures/" +
                        std::string(kBrightnessCapture) + "\"}"),
            std::string::npos)
      << report;
  // The same café saved one frame early.
  fixtures::cafe_wait_checkpoint(kBrightnessFixtureTick - 1).write(sessions, save);
  EXPECT_EQ(run(VerificationMode::kBrightness, verify_brightness),
            "Expected the original cafe wait and its unmodified background");
}

}  // namespace
}  // namespace hq7::platform::windows

// The wipe scenes of the synthetic game disc: each started in a fresh session at its block and
// offset runs the game's screen-effect start of its wipe, whose task draws with the row's routine,
// retires and releases the script's wait on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fixtures/effect_checkpoints.h"
#include "fixtures/effect_scene_records.h"
#include "fixtures/fake_environment.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "verify/wipe_witness.h"

namespace hq7 {
namespace {

class WipeScenes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    disc_ = new fixtures::GameDiscFolder(options);
    decoder_ = new data::DecoderIdentity(fixtures::install_checkpoint_decoder(disc_->root()));
  }
  static void TearDownTestSuite() {
    delete disc_;
    delete decoder_;
  }

  WipeScenes()
      : image_(disc_->disc().tables(), environment_),
        runtime_({}, image_.game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), image_, environment_, [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {
    host_.set_decoder(*decoder_);
  }

  static fixtures::GameDiscFolder* disc_;
  static data::DecoderIdentity* decoder_;
  fixtures::FakeEnvironment environment_;
  SharedDiscImage image_;
  const SessionRuntime runtime_;
  SessionHost host_;
};

fixtures::GameDiscFolder* WipeScenes::disc_ = nullptr;
data::DecoderIdentity* WipeScenes::decoder_ = nullptr;

TEST_F(WipeScenes, EachSceneRunsItsWipeToItsRelease) {
  for (const WipeScene& scene : kWipeScenes) {
    SCOPED_TRACE(std::string(scene.story) + " " + std::to_string(scene.command));
    ProjectGame game(host_, disc_->root(), scene.story, 1);
    game.probe_record(scene.block, scene.scene);
    GuestRam& ram = game.guest();
    const std::uint32_t manager = ram.load32(kManagerAddressWord);
    WipeWatch watch;
    for (std::uint32_t pass = 0; pass < kWipePasses; ++pass) {
      game.advance(std::nullopt);
      const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
      std::optional<std::uint32_t> slot;
      for (std::uint32_t k = 0; pool != 0 && k < kWipeSlotEnd && !slot; ++k) {
        const std::uint32_t task = pool + EffectTaskPool::kTaskSize * k;
        if (ram.load32(task + EffectTask::kActive) != 0 &&
            ram.load32(task + EffectTask::kDrawRoutine) == scene.draw)
          slot = task;
      }
      if (slot) {
        watch.wipe_pass(ram.load32(*slot + EffectTask::kHidden),
                        ram.load32(*slot + EffectTask::kPhase), game.composed_frame());
      } else if (watch.idle_pass(ram.load32(manager + EffectTaskHold::kInManager))) {
        break;
      }
    }
    // The wipe runs for its frames (and the frame its stop is asked in), then the wait ends.
    EXPECT_EQ(watch.active_updates(), fixtures::kWipeSceneFrames + 1);
    EXPECT_TRUE(watch.retired());
  }
}

}  // namespace
}  // namespace hq7

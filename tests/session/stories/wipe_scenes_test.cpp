// The wipe scenes and mesh cases of the synthetic game disc, each started in a fresh session at its
// block and offset: a wipe scene runs the game's screen-effect start of its wipe, whose task draws
// with the row's routine, retires and releases the script's wait on it; a mesh case's prelude,
// its text waits confirmed (and case 6's local choice of three options met at its cursor and
// answered), leads to the crash mesh of the case's grid, which retires and leaves the script past
// its command.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fixtures/effect_checkpoints.h"
#include "fixtures/effect_scene_records.h"
#include "fixtures/fake_environment.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/choice_input.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "verify/effect_witness.h"
#include "verify/guest_readers.h"
#include "verify/mesh_witness.h"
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
    // The still the scene's cue shows is under the wipe: its first surface is hashed.
    EXPECT_NO_THROW(watch.check(scene));
    EXPECT_EQ(watch.digest().size(), 64u);
  }
}

// The script's read position from the scenario image's start.
std::uint32_t script_cursor(GuestRam& ram) {
  const std::uint32_t script_data =
      ram.load32(ram.manager_address() + verify_words::kManagerScript);
  return ram.load32(script_data + ScriptDataRecord::kReadPointer0) -
         ram.load32(script_data + ScriptDataRecord::kImageBase);
}

TEST_F(WipeScenes, EachMeshCaseReachesItsMeshThroughItsPreludeAndReleasesPastIt) {
  for (const MeshCase& mesh_case : kMeshCases) {
    SCOPED_TRACE(std::string(mesh_case.story) + " " + std::to_string(mesh_case.command));
    ProjectGame game(host_, disc_->root(), mesh_case.story, 1);
    game.check_default_context();
    game.probe_record(mesh_case.block, mesh_case.prelude);
    GuestRam& ram = game.guest();
    const std::uint32_t manager = ram.manager_address();
    MeshCaseWatch watch(mesh_case);
    ChoiceInput input;
    std::optional<std::uint32_t> choice_cursor;
    std::uint32_t choice_options = 0;
    bool released = false;
    std::uint32_t composed = 0;
    for (std::uint32_t pass = 0; pass < mesh_pass_budget(mesh_case) && !released; ++pass) {
      const std::uint32_t owner = ram.load32(manager + verify_words::kManagerInputOwner);
      input = ChoiceInput{};
      if (script_cursor(ram) <= mesh_case.scene && text_wait_confirm_due(ram))
        input = ChoiceInput{.buttons = static_cast<std::uint16_t>(kConfirmBit)};
      if (owner != 0 && owner == ram.load32(kChoiceObject)) {
        choice_cursor = script_cursor(ram);
        choice_options = ram.load32(ram.load32(manager + verify_words::kManagerChoice) + 4);
        input = ChoiceInput{.choice_index = kMeshChoiceOption, .choice_click = true};
      }
      game.advance(input);
      const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
      std::optional<std::uint32_t> slot;
      for (std::uint32_t k = 0; pool != 0 && k < kWipeSlotEnd && !slot; ++k) {
        const std::uint32_t task = pool + EffectTaskPool::kTaskSize * k;
        if (ram.load32(task + EffectTask::kActive) != 0 &&
            ram.load32(task + EffectTask::kDrawRoutine) == kMeshDraw)
          slot = task;
      }
      if (!slot) {
        released =
            watch.idle_pass(ram.load32(manager + EffectTaskHold::kInManager), script_cursor(ram));
        continue;
      }
      watch.mesh_pass(game.frame_counter());
      // The still the prelude's cue shows is committed under every shown pass of the mesh.
      if (ram.load32(*slot + EffectTask::kHidden) == 0) {
        EXPECT_TRUE(game.composed_frame()) << game.frame_counter();
        ++composed;
      }
      EXPECT_NO_THROW(
          check_mesh_task(mesh_case, ram.load32(*slot + EffectTask::kMode),
                          ram.load32(*slot + EffectTask::kUpdateRoutine),
                          ram.load32(*slot + EffectTask::kCleanupRoutine),
                          ram.load32(ram.load32(*slot + EffectTask::kPayload) + kMeshGridWord)));
    }
    EXPECT_TRUE(released) << script_cursor(ram);
    EXPECT_GT(composed, 0u);
    EXPECT_GT(watch.first_tick(), 0u);
    if (mesh_case.command == kMeshChoiceCommand) {
      EXPECT_EQ(choice_cursor, std::optional<std::uint32_t>(kMeshChoiceCursor));
      EXPECT_EQ(choice_options, kMeshChoiceOptions);
    } else {
      EXPECT_FALSE(choice_cursor);
    }
  }
}

}  // namespace
}  // namespace hq7

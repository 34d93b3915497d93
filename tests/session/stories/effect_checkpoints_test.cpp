// The effect runs' checkpoints on the synthetic game disc: restored, the game's own wind blows
// from the first frame, stays visible past frame 6998 and retires well inside the run's 600
// frames; the incoming slide runs past its eighth pass, a session saved and loaded there goes on
// exactly like the one never interrupted, and the slide releases its task inside 300 frames.

#include "fixtures/effect_checkpoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fake_environment.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/effect_task.h"
#include "platform/sha256.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "verify/effect_witness.h"

namespace hq7 {
namespace {

// Each test writes a checkpoint into the shared disc folder, restores it as a session and advances
// it one frame at a time without input. After a frame it looks for the effect's task in guest
// memory and passes what it finds to a watcher, whose closing check must not throw. The slide and
// camera tests also save in mid-effect and step the original and the reloaded session through the
// same rounds. The disc folder and decoder identity last for the whole suite, while the
// environment, image, runtime and host are new for each test.
class EffectCheckpoints : public testing::Test {
 protected:
  // The folder has to exist first, because the decoder is installed under its root.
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

  // Members initialize in declaration order: the image takes the environment, the runtime takes
  // the image's product code, and the host takes all three. The constant 1 and the null audio
  // output keep those two inputs the same for every session.
  EffectCheckpoints()
      : image_(disc_->disc().tables(), environment_),
        runtime_({}, image_.game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), image_, environment_, [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {
    host_.set_decoder(*decoder_);
  }

  std::unique_ptr<ProjectGame> load(const char* story, const std::filesystem::path& path) {
    return ProjectGame::load_session_save(host_, disc_->root(), story, path);
  }
  // Copies the sound samples out of the game's buffer and reduces guest memory to a digest, so a
  // snapshot stays valid after the session advances again.
  static ReloadSnapshot snapshot(ProjectGame& game) {
    const auto& pcm = game.last_pcm_frame();
    return {game.composed_frame(), std::vector<std::int16_t>(pcm.begin(), pcm.end()),
            platform::sha256_hex(game.guest().bytes())};
  }

  static fixtures::GameDiscFolder* disc_;
  static data::DecoderIdentity* decoder_;
  // Keep this order: each later member is built from earlier ones and is destroyed before them.
  fixtures::FakeEnvironment environment_;
  SharedDiscImage image_;
  const SessionRuntime runtime_;
  SessionHost host_;
};

fixtures::GameDiscFolder* EffectCheckpoints::disc_ = nullptr;
data::DecoderIdentity* EffectCheckpoints::decoder_ = nullptr;

TEST_F(EffectCheckpoints, TheRestoredWindBlowsPastItsLastTickAndRetires) {
  fixtures::write_wind_checkpoint(disc_->root(), disc_->disc(), *decoder_);
  const std::unique_ptr<ProjectGame> game =
      load("vi4v", disc_->root() / fixtures::kWindCheckpointPath);
  ASSERT_EQ(game->frame_counter(), kWindFixtureTick);

  WindWatch wind;
  GuestRam& ram = game->guest();
  for (std::uint32_t pass = 0; pass < kWindMember.passes; ++pass) {
    game->advance(std::nullopt);
    const std::optional<std::uint32_t> task = find_effect_slot(
        ram, kWindMember.first_slot, kWindMember.end_slot, kWindMember.draw, false);
    // A missing task means two things: before the first sighting the wind has not started, so the
    // loop goes on; after one it has retired, so the loop ends.
    if (!task) {
      if (wind.count() != 0) break;
      continue;
    }
    const auto frame = game->composed_frame();
    // Two loads: the task holds the payload's address, and the payload's first word is the value
    // wanted. A size of -1 marks a frame that was not composed, as distinct from an empty one.
    wind.visible(ram.load32(ram.load32(*task + EffectTask::kPayload)),
                 ram.load32(*task + EffectTask::kCleanupRoutine),
                 frame ? static_cast<std::int64_t>(frame->pixels.size()) : -1,
                 game->frame_counter());
  }
  EXPECT_NO_THROW(wind.check_retired(true, game->frame_counter()));
  // The restored counter is the fixture tick, so a first sighting at tick + 1 means the very first
  // advance showed the wind.
  EXPECT_EQ(wind.first_tick(), kWindFixtureTick + 1);
}

TEST_F(EffectCheckpoints, TheRestoredSlideReloadsIdenticallyAndReleases) {
  fixtures::write_slide_checkpoint(disc_->root(), disc_->disc(), *decoder_);
  const std::unique_ptr<ProjectGame> game =
      load("di4", disc_->root() / fixtures::kSlideCheckpointPath);
  ASSERT_EQ(game->frame_counter(), kSlideFixtureTick);

  EffectPassCounter passes;
  GuestRam& ram = game->guest();
  std::optional<std::uint32_t> watched;
  bool released = false;
  const fixtures::ScratchFolder saves("slide-reload");
  for (std::uint32_t pass = 0; pass < kIncomingSlideMember.passes && !released; ++pass) {
    game->advance(std::nullopt);
    // The last address found is kept when a search finds nothing, so the slot can still be read
    // after the task lets go of it.
    if (auto task = find_effect_slot(ram, 0, 13, kIncomingSlideMember.draw, true)) watched = task;
    if (!watched) continue;
    // Either sign ends the watch: the active word is cleared, or the slot now carries another draw
    // routine. Testing this before sight() keeps the releasing frame out of the passes.
    if (ram.load32(*watched + EffectTask::kActive) == 0 ||
        ram.load32(*watched + EffectTask::kDrawRoutine) != kIncomingSlideMember.draw) {
      released = true;
      break;
    }
    passes.sight(game->frame_counter());
    if (!passes.count()) continue;
    game->write_session_save(saves.path() / "incoming-slide.hq7save", false, 0, false);
    const std::unique_ptr<ProjectGame> reloaded =
        load("di4", saves.path() / "incoming-slide.hq7save");
    // The rounds advance the watched session too, so these frames go by without being sighted or
    // counted; the next pass picks up from wherever they leave the task.
    run_reload_rounds(
        kReloadRounds,
        [&] {
          game->advance(std::nullopt);
          return snapshot(*game);
        },
        [&] {
          reloaded->advance(std::nullopt);
          return snapshot(*reloaded);
        },
        kSlideReloadMessage);
    passes.mark_compared();
  }
  EXPECT_NO_THROW(check_incoming_slide_end(released, passes));
  EXPECT_EQ(passes.first_tick(), kSlideFixtureTick + 1);
}

// Each camera effect: seen within its budget, compared with a reloaded session on its eighth
// counted pass and completed by its own rule after that.
TEST_F(EffectCheckpoints, EachCameraEffectRunsPastItsEighthPassAndCompletes) {
  // The order must match scene_effect_row(0) to scene_effect_row(2), since both are indexed by the
  // same number.
  const fixtures::SceneEffectCheckpointOptions checkpoints[] = {
      fixtures::zoom_checkpoint(), fixtures::shake_checkpoint(), fixtures::feedback_checkpoint()};
  const fixtures::ScratchFolder saves("scene-effect-reload");
  for (int effect = 0; effect < 3; ++effect) {
    const SceneEffectRow& row = scene_effect_row(effect);
    SCOPED_TRACE(row.name);
    fixtures::write_scene_effect_checkpoint(disc_->root(), disc_->disc(), *decoder_, row.name,
                                            checkpoints[effect]);
    const std::unique_ptr<ProjectGame> game = load(
        "di4", disc_->root() / "local/diagnostics" / (std::string(row.name) + "-before.hq7save"));
    ASSERT_EQ(game->frame_counter(), row.fixture_tick);
    GuestRam& ram = game->guest();
    EffectPassCounter passes;
    std::optional<std::uint32_t> watched;
    std::vector<std::uint32_t> payload;
    bool completed = false;
    for (std::uint32_t pass = 0; pass < kSceneEffectMember.passes && !completed; ++pass) {
      game->advance(std::nullopt);
      if (auto task = find_effect_slot(ram, 13, 23, row.draw, true)) watched = task;
      if (!watched) continue;
      // The payload is read only on a pass where sight() returns true, and before the completion
      // test, so an effect that completes on that pass still has its payload recorded.
      if (passes.sight(game->frame_counter()))
        payload = initial_payload(ram, row, ram.load32(*watched + EffectTask::kPayload));
      // Unlike the slide's release, completion is tested after sight() but before count(), so the
      // completing pass is sighted but not counted.
      if (scene_effect_completes(row, ram.load32(*watched + EffectTask::kDone),
                                 ram.load32(*watched + EffectTask::kUpdateRoutine))) {
        completed = true;
        break;
      }
      if (!passes.count()) continue;
      // The row's name keeps the three effects' saves apart in the one scratch folder.
      const auto save = saves.path() / (std::string(row.name) + ".hq7save");
      game->write_session_save(save, false, 0, false);
      const std::unique_ptr<ProjectGame> reloaded = load("di4", save);
      run_reload_rounds(
          kReloadRounds,
          [&] {
            game->advance(std::nullopt);
            return snapshot(*game);
          },
          [&] {
            reloaded->advance(std::nullopt);
            return snapshot(*reloaded);
          },
          kSceneEffectReloadMessage);
      passes.mark_compared();
    }
    EXPECT_NO_THROW(check_scene_effect_end(completed, passes, game->frame_counter()))
        << passes.counted() << " passes, first " << passes.first_tick() << ", now "
        << game->frame_counter();
    // A row with a nonzero payload_words has that fixed size. Otherwise the payload's first word
    // sets the length: a first word of 5 means 7 words in all.
    EXPECT_EQ(payload.size(), row.payload_words != 0 ? row.payload_words : payload[0] + 2);
  }
}

}  // namespace
}  // namespace hq7

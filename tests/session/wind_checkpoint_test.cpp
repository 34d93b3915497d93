// The wind run's checkpoint on the synthetic game disc: restored, the game's own wind blows from
// the first frame, stays visible past frame 6998 and retires well inside the run's 600 frames.

#include "fixtures/wind_checkpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "fixtures/fake_environment.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/test_decoder.h"
#include "guest/effect_task.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "verify/effect_witness.h"

namespace hq7 {
namespace {

// Restores a session from a checkpoint written to a synthetic disc, advances it a frame at a time
// and hands what guest memory holds of the wind's effect task to a WindWatch, whose verdict is
// asked for after the loop.
TEST(WindCheckpoint, TheRestoredWindBlowsPastItsLastTickAndRetires) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  const fixtures::GameDiscFolder disc(options);
  const data::DecoderIdentity decoder = fixtures::write_wind_checkpoint(disc.root(), disc.disc());

  fixtures::FakeEnvironment environment;
  SharedDiscImage image(disc.disc().tables(), environment);
  const SessionRuntime runtime({}, image.game_identity(disc.root()).product_code);
  // The clock that always returns 1 and the null audio output keep real time and sound devices out
  // of the run.
  SessionHost host(
      runtime_engine(runtime), image, environment, [] { return std::uint64_t{1}; },
      [] { return std::unique_ptr<platform::AudioOutput>(); });
  host.set_decoder(decoder);
  const std::unique_ptr<ProjectGame> game = ProjectGame::load_session_save(
      host, disc.root(), "vi4v", disc.root() / fixtures::kWindCheckpointPath);
  ASSERT_EQ(game->frame_counter(), kWindFixtureTick);

  WindWatch wind;
  GuestRam& ram = game->guest();
  for (std::uint32_t pass = 0; pass < kWindMember.passes; ++pass) {
    game->advance(std::nullopt);
    const std::optional<std::uint32_t> task = find_effect_slot(
        ram, kWindMember.first_slot, kWindMember.end_slot, kWindMember.draw, false);
    // No task before the first sighting means keep waiting; no task after one means the wind has
    // ended, so the loop stops early.
    if (!task) {
      if (wind.count() != 0) break;
      continue;
    }
    const auto frame = game->composed_frame();
    // The payload field holds a guest address, hence the double load; -1 marks a pass without a
    // composed frame, distinct from an empty one's 0.
    wind.visible(ram.load32(ram.load32(*task + EffectTask::kPayload)),
                 ram.load32(*task + EffectTask::kCleanupRoutine),
                 frame ? static_cast<std::int64_t>(frame->pixels.size()) : -1,
                 game->frame_counter());
  }
  EXPECT_NO_THROW(wind.check_retired(true, game->frame_counter()));
  // The counter stood at kWindFixtureTick after loading, so one more means the wind was seen on
  // the first advance.
  EXPECT_EQ(wind.first_tick(), kWindFixtureTick + 1);
}

}  // namespace
}  // namespace hq7

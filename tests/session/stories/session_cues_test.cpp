// Cues played frame by frame through the product runtime: the frame's cue driver takes a queued
// cue and runs the translated cue routine, which posts the cue's sound command into ring 0 of the
// sound worker, starts a flash with EFFECT_ON and holds at the effect wait for as many frames as
// the flash runs; then the cue ends. A filed action with a delay runs in the frame its delay
// comes down in.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fixtures/cue_stream_builder.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/game_session_host.h"
#include "fixtures/opening_page_session.h"
#include "guest/effect_task.h"
#include "guest/scene_state.h"
#include "media/sound_worker_words.h"
#include "script/cue_queue.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::CueStreamBuilder;

// Where the test places its cue and its name: guest memory no record of the session uses.
constexpr std::uint32_t kCueData = 0x1F60001;
constexpr std::uint32_t kCueName = 0x1F61000;

void queue_cue(GuestRam& ram, const CueStreamBuilder& cue) {
  cue.queue(ram, kCueData, kCueName, "test_cue");
}

TEST(SessionCues, ACuePostsItsSoundStartsAnEffectAndHoldsAtItsWaitForFrames) {
  const std::unique_ptr<ProjectGame> game = fixtures::opening_page_host().build("di4");
  GuestRam& ram = game->guest();
  const std::uint32_t flash = fixtures::EffectIndex::kFlash;
  queue_cue(ram, CueStreamBuilder()
                     .code(13)
                     .value32(41, 1001)
                     .value16(43, 5)
                     .code(8)
                     .record(42, fixtures::effect_record(flash, {2, 0, 4, 200, 100, 50}))
                     .code(11)
                     .value32(41, flash)
                     .end());
  const std::uint32_t posted = ram.load32(SoundWorkerRing::write_index());
  game->advance(std::nullopt);
  // The cue is current, held at its effect wait.
  const std::uint32_t wait = ram.load32(CueQueue::kCurrentCue);
  ASSERT_NE(wait, 0u);
  EXPECT_EQ(ram.load16(wait), 11u);
  EXPECT_EQ(ram.load8(CueQueue::kCurrentName), 't');
  // Its sound stop went into ring 0 with the id and the fade.
  EXPECT_EQ(ram.load32(SoundWorkerRing::write_index()), (posted + 1) % 16);
  EXPECT_EQ(ram.load32(SoundWorkerRing::command(posted)), 0x140540u);
  EXPECT_EQ(ram.load32(SoundWorkerRing::parameter(posted, 0)), 1001u);
  EXPECT_EQ(ram.load32(SoundWorkerRing::parameter(posted, 1)), 5u);
  // The flash runs in the first ScenePack effect slot.
  const std::uint32_t task = EffectTaskPool::task(ram.load32(EffectTaskPool::kAddressWord), 13);
  EXPECT_EQ(ram.load32(task + EffectTask::kActive), 1u);

  int held = 1;
  while (ram.load32(CueQueue::kCurrentCue) == wait && held < 20) {
    game->advance(std::nullopt);
    ++held;
  }
  EXPECT_GT(held, 3);
  EXPECT_LT(held, 20);
  EXPECT_EQ(ram.load32(CueQueue::kCurrentCue), 0u);
  EXPECT_EQ(ram.load32(SceneState::at(SceneState::kCueFinished)), 1u);
  // The end of the first cue stopped the music it did not start: the next frame's sound step
  // takes that command too.
  const std::uint32_t last = (ram.load32(SoundWorkerRing::write_index()) + 15) % 16;
  EXPECT_EQ(ram.load32(SoundWorkerRing::command(last)), 0x140988u);
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(SoundWorkerRing::read_index()), ram.load32(SoundWorkerRing::write_index()));
  EXPECT_FALSE(ram.in_transaction());
}

TEST(SessionCues, AFiledActionRunsInTheFrameItsDelayComesDownIn) {
  const std::unique_ptr<ProjectGame> game = fixtures::opening_page_host().build("di4");
  GuestRam& ram = game->guest();
  // A cue after the first: the cue-finished word set, its end cleans nothing up.
  ram.store32(SceneState::at(SceneState::kCueFinished), 1);
  queue_cue(ram, CueStreamBuilder().code(18).value16(43, 2).value16(40, 3).end());
  const std::uint32_t posted = ram.load32(SoundWorkerRing::write_index());
  // Each frame the driver runs counts one frame off the action, the first included.
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(CueQueue::kCurrentCue), 0u);
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(SoundWorkerRing::write_index()), posted);
  EXPECT_EQ(ram.load32(CueSourceRing::entry(ram.load32(CueSourceRing::kReadIndex))), 1u);
  game->advance(std::nullopt);
  EXPECT_EQ(ram.load32(SoundWorkerRing::write_index()), (posted + 1) % 16);
  EXPECT_EQ(ram.load32(SoundWorkerRing::command(posted)), 0x1407D0u);
  EXPECT_EQ(ram.load32(CueSourceRing::kReadIndex), ram.load32(CueSourceRing::kWriteIndex));
}

}  // namespace
}  // namespace hq7

// The end of a cue through the product runtime, scene by scene: the scene worker clears the
// cue-finished word when a scene's loading ends (and the driver-ran word in its set-up), so the
// first cue to end after each scene load stops the music it did not issue and the scene effects
// it kept, while a later cue of the same scene leaves them. A restored save carries the word and
// goes on alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "fixtures/cue_stream_builder.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/executable_data.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/scratch_folder.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/scene_state.h"
#include "media/sound_worker_words.h"
#include "script/cue_queue.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::CueStreamBuilder;
using S = SceneState;

// Guest memory no record of the session uses: the media type tables' strings, the two scenes'
// descriptors and names, the cue and its name.
constexpr std::uint32_t kTypeStrings = 0x1F80000;
constexpr std::uint32_t kCueData = 0x1F60001;
constexpr std::uint32_t kCueName = 0x1F61000;
constexpr std::uint32_t kStopMusic = 0x140988;

struct Scene {
  std::uint32_t descriptor;
  std::uint32_t name;
  const char* still;
};
constexpr Scene kFirstScene{0x1F81000, 0x1F81100, "sy0001a"};
constexpr Scene kSecondScene{0x1F81200, 0x1F81300, "sy0002a"};

fixtures::GameSessionHost& product_host() {
  static const SessionRuntime runtime(fixtures::session_test_stand_ins(), "HQSY-12345");
  static fixtures::GameSessionHost host(runtime_engine(runtime));
  return host;
}

void write_scene_records(GuestRam& ram) {
  fixtures::MediaTypeTableLayout types = fixtures::MediaTypeTableLayout::disc_bound();
  types.strings = kTypeStrings;
  fixtures::write_media_type_tables(ram, types);
  for (const Scene& scene : {kFirstScene, kSecondScene}) {
    fixtures::write_scene_descriptor(ram, scene.descriptor, {std::string(scene.still) + ".ipu"});
    fixtures::write_guest_text(ram, scene.name, scene.still);
  }
}

// The game's request of a scene (0x1375B8 from the site 0x11DE98), then the native worker's
// frames up to the loaded scene and its completion.
void load_scene(ProjectGame& game, const Scene& scene) {
  GuestRam& ram = game.guest();
  {
    GuestTransaction transaction(ram);
    SourceServices services;
    services.media_backend = &game.media_backend();
    services.image_services = &game.image_services();
    services.task_heap = 0x1000200;
    fixtures::HandRun hand(ram, game.host().dispatcher(), {0x1A00000 - 0x4000, 0x1A00000}, true);
    hand.memory.services = &services;
    hand.context.set_w(kSp, 0x1A00000);
    hand.context.set_w(kA0, scene.descriptor);
    hand.context.set_w(kA1, scene.name);
    hand.call(0x1375B8, 0x11DE98);
    transaction.commit();
  }
  for (int frames = 0; ram.load32(S::at(S::kLoadPhase)) != 8; ++frames) {
    ASSERT_LT(frames, 16) << "load phase " << ram.load32(S::at(S::kLoadPhase));
    game.advance(std::nullopt);
  }
  GuestTransaction transaction(ram);
  game.media_backend().begin_media_frame();
  game.media_backend().complete_scene(ram);
  transaction.commit();
  game.media_backend().end_media_frame(true);
  ASSERT_EQ(ram.load32(S::at(S::kCompletedDescriptor)), scene.descriptor);
}

// What the end of a cue did: the sound commands its frame posted and whether the flash that ran
// when it started still runs.
struct CueEnd {
  std::vector<std::uint32_t> posted;
  bool flash_running = false;

  friend bool operator==(const CueEnd&, const CueEnd&) = default;
};

void PrintTo(const CueEnd& end, std::ostream* os) {
  *os << "{posted";
  for (const std::uint32_t command : end.posted) *os << " 0x" << std::hex << command << std::dec;
  *os << ", flash " << (end.flash_running ? "running" : "stopped") << "}";
}

bool flash_running(GuestRam& ram) {
  const std::uint32_t task = EffectTaskPool::task(ram.load32(EffectTaskPool::kAddressWord), 13);
  return ram.load32(task + EffectTask::kActive) != 0;
}

// Queues the cue, runs the frame that plays it to its end, and tells what that end did.
CueEnd play_cue(ProjectGame& game, const CueStreamBuilder& cue) {
  GuestRam& ram = game.guest();
  cue.queue(ram, kCueData, kCueName, "test_cue");
  std::uint32_t write = ram.load32(SoundWorkerRing::write_index());
  game.advance(std::nullopt);
  EXPECT_EQ(ram.load32(CueQueue::kCurrentCue), 0u) << "the cue ended in its first frame";
  EXPECT_EQ(ram.load32(S::at(S::kCueFinished)), 1u);
  CueEnd end;
  for (; write != ram.load32(SoundWorkerRing::write_index()); write = (write + 1) % 16) {
    end.posted.push_back(ram.load32(SoundWorkerRing::command(write)));
  }
  end.flash_running = flash_running(ram);
  return end;
}

// A cue that starts a flash held for 1,000 frames and ends; and one that only ends.
CueStreamBuilder flash_cue() {
  return CueStreamBuilder()
      .code(8)
      .record(42,
              fixtures::effect_record(fixtures::EffectIndex::kFlash, {0, 1000, 0, 200, 100, 50}))
      .end();
}
CueStreamBuilder end_cue() { return CueStreamBuilder().end(); }

TEST(CueEndSession, TheFirstCueEndedAfterEachSceneLoadCleansUpAsTheFirstDid) {
  fixtures::GameSessionHost& host = product_host();
  std::unique_ptr<ProjectGame> game = host.build("di4");
  GuestRam& ram = game->guest();
  write_scene_records(ram);
  // The manager's effect block enabled, as the game's scripts enable it: a cue counts the scene
  // effects that run as it begins and, first ended after a scene load, stops them.
  ram.store32(ram.load32(kManagerAddressWord) + ManagerEffectBlock::kEnableB, 1);
  ASSERT_NE(ram.load32(ram.load32(kManagerAddressWord) + ManagerEffectBlock::kEnableA), 0u);
  // A flash runs when the first scene loads.
  play_cue(*game, flash_cue());
  ASSERT_TRUE(flash_running(ram));

  load_scene(*game, kFirstScene);
  EXPECT_EQ(ram.load32(S::at(S::kCueFinished)), 0u);
  EXPECT_EQ(ram.load32(S::at(S::kDriverRan)), 0u);
  const CueEnd first = play_cue(*game, end_cue());
  EXPECT_EQ(first, (CueEnd{{kStopMusic}, false}));

  // A second cue of the same scene: its end leaves the music and the new flash alone.
  EXPECT_EQ(play_cue(*game, flash_cue()), (CueEnd{{}, true}));
  const fixtures::ScratchFolder saves{"cue-end"};
  const std::filesystem::path saved = saves.path() / "after-the-first-cue.hq7save";
  game->write_session_save(saved, false, 0, false);

  // The next scene's first cue, in this session and in the save restored.
  load_scene(*game, kSecondScene);
  EXPECT_EQ(play_cue(*game, end_cue()), first);

  const std::unique_ptr<ProjectGame> loaded =
      ProjectGame::load_session_save(host.host(), host.root(), "di4", saved);
  EXPECT_EQ(loaded->guest().load32(S::at(S::kCueFinished)), 1u);
  write_scene_records(loaded->guest());
  ASSERT_TRUE(flash_running(loaded->guest()));
  load_scene(*loaded, kSecondScene);
  EXPECT_EQ(play_cue(*loaded, end_cue()), first);
  // Both stops of the music are heard by the next frame's sound step.
  loaded->advance(std::nullopt);
  EXPECT_EQ(loaded->guest().load32(SoundWorkerRing::read_index()),
            loaded->guest().load32(SoundWorkerRing::write_index()));
}

}  // namespace
}  // namespace hq7

#include "script/cue_semaphores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/scene_provider.h"
#include "guest/scene_state.h"
#include "guest/sound_device_status.h"
#include "script/cue_queue.h"
#include "script/scene_pack.h"
#include "script/script_data_record.h"
#include "script/script_families.h"

namespace hq7 {
namespace {

using fixtures::BuiltScenePackFile;
using fixtures::cue_passes;
using fixtures::GuestMachine;
using fixtures::IndexedScriptData;
using fixtures::kTraceBase;
using fixtures::message_of;
using fixtures::PackCue;
using fixtures::PackScene;
using fixtures::read_guest_text;
using fixtures::read_trace;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScenePackBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::StandInCueRoutines;
using fixtures::StandInMediaCommands;
using fixtures::write_guest_text;
using Trace = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kManager = 0x300100;
// Where tests write names of their own.
constexpr std::uint32_t kNames = 0x301000;
// The index lookups answer with a 64-bit -1; a 32-bit 0xFFFFFFFF would not compare equal.
constexpr std::uint64_t kNotFound = ~std::uint64_t{0};
constexpr char kBusySemaphoreMessage[] =
    "Unrecovered source 0x1536a8 (busy or uninitialized cue semaphore)";
constexpr char kNoVoiceStatusMessage[] =
    "Unrecovered source 0x1d28b4 (source voice status required)";

// Block 0: "" (_tide), townhall (townhall_x, filed in town's bucket ahead of town), town
// (town_bell for two passes, town_rain for one), pier (pier_gull for three). Block 1: a second
// town (town_bell) and moor (moor_wind). Cue indices in load order: _tide 0, townhall_x 1,
// town_bell 2, town_rain 3, pier_gull 4, the second town_bell 5, moor_wind 6.
constexpr std::size_t kEmptyScene = 0;
constexpr std::size_t kTown = 2;
constexpr std::size_t kPier = 3;
constexpr std::uint32_t kTownBucket = 0x55;

BuiltScenePackFile cue_pack() {
  // Shares town's bucket, comes before it and has a name that begins with town, so a lookup that
  // compared just the first four letters would stop here and never reach town.
  PackScene townhall{"townhall", {PackCue{"townhall_x"}}, {1, 1}, kTownBucket, std::nullopt};
  PackScene town{"town",
                 {PackCue{"town_bell", cue_passes(2)}, PackCue{"town_rain", cue_passes(1)}}};
  PackScene pier{"pier", {PackCue{"pier_gull", cue_passes(3)}}};
  return fixtures::build_scene_pack_file(
      {ScenePackBuilder().scene("", {"_tide"}).scene(townhall).scene(town).scene(pier),
       ScenePackBuilder().scene("town", {"town_bell"}).scene("moor", {"moor_wind"})});
}

Bytes image_of(const GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// Compares as many bytes as the image holds, so the RAM must be at least that long. Tests use it
// to show that a refused call stored nothing anywhere in guest memory.
bool same_image(const GuestRam& ram, const Bytes& image) {
  return std::equal(image.begin(), image.end(), ram.bytes().begin());
}

class FakeSoundStatus final : public SoundDeviceStatus {
 public:
  bool voice_status(std::int32_t voice) override {
    asked.push_back(voice);
    return playing;
  }
  bool playing = false;
  std::vector<std::int32_t> asked;
};

class CueTest : public testing::Test {
 protected:
  CueTest() : manager_ops_(&servers_.script_data), router_(registry_), pack_(cue_pack()) {
    servers_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    registry_.add(FamilySlot::kMediaCommand, media_);
    machine_.parts.router = &router_;
    StandInCueRoutines::register_driver_routines(machine_.table);
    StandInCueRoutines::register_other_routines(machine_.table);
    ram().store32(kManagerAddressWord, kManager);
    place_scene_registry(ram(), kSceneProvider, kSceneRegistry, kScenePackImage, pack_.bytes,
                         kSceneIndex, kSceneIndexSize);
    // Posting is refused while the semaphore's count is 0, so it is installed before a test can
    // post.
    install_cue_semaphores(ram(), 5);
  }

  GuestRam& ram() { return machine_.ram; }

  // A routed call as native code makes it.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, SourceServices* services = nullptr) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return router_.call(dispatcher, ram(), target, a0, a1, a2, 0, services);
  }
  // One frame's cue step inside the frame's transaction; the trace marks it appended.
  Trace frame(SourceServices* services = nullptr) {
    const std::size_t before = read_trace(ram()).size();
    GuestTransaction transaction(ram());
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    advance_cue_driver(dispatcher, router_, ram(), services);
    transaction.commit();
    const Trace trace = read_trace(ram());
    return Trace(trace.begin() + static_cast<std::ptrdiff_t>(before), trace.end());
  }

  std::uint32_t text(const std::string& name) { return names_.write(ram(), name); }
  // Guest addresses inside the loaded pack.
  std::uint32_t in_pack(std::size_t block, std::uint32_t offset) const {
    return kScenePackImage + pack_.at(block, offset);
  }
  // Address of the name field in the scene's record, which is what kSceneByName returns for a
  // match.
  std::uint32_t scene_name(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].record + SceneRecord::kName);
  }
  std::uint32_t cue_list(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].cue_list);
  }
  const fixtures::BuiltCue& cue(std::size_t block, std::size_t scene, std::size_t index) const {
    return pack_.blocks[block].scenes[scene].cues[index];
  }
  std::uint32_t cue_name(std::size_t block, std::size_t scene, std::size_t index) const {
    return in_pack(block, cue(block, scene, index).record + CueRecord::kName);
  }
  // Address of the cue's first pass. A pass takes 4 bytes, so the second one is found at this
  // address plus 4.
  std::uint32_t cue_data(std::size_t block, std::size_t scene, std::size_t index) const {
    return in_pack(block, cue(block, scene, index).data);
  }
  // Posts a cue of block 0. The queue slot keeps the two addresses as given; the text of the name
  // is copied to kCurrentName when the driver takes the cue, so a name that is too long is refused
  // there and not here.
  void post(std::size_t scene, std::size_t index) {
    route(CueRoutines::kPostCue, cue_data(0, scene, index), cue_name(0, scene, index));
  }

  GuestMachine machine_;
  ScriptServers servers_;
  ManagerOps manager_ops_;
  StandInMediaCommands media_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  BuiltScenePackFile pack_;
  fixtures::GuestNameArea names_{kNames};
};

TEST(CueSemaphores, ServesExactlyItsNineteenAddressesFromTheScriptServers) {
  ScriptServers servers;
  ReplacementFamilyRegistry registry;
  servers.register_in(registry);
  EXPECT_EQ(registry.family(FamilySlot::kCueSemaphores), &servers.cues);
  EXPECT_EQ(kCueFunctions.size(), 19u);
  for (const std::uint32_t address : kCueFunctions) {
    EXPECT_TRUE(is_cue_function(address)) << std::hex << address;
    // The neighbouring words are tried to show that membership goes by exact address and not by
    // range; this works because no two served addresses lie 4 bytes apart.
    EXPECT_FALSE(is_cue_function(address + 4)) << std::hex << address;
    EXPECT_FALSE(is_cue_function(address - 4)) << std::hex << address;
  }
  EXPECT_FALSE(is_cue_function(CueRoutines::kCuePostStep));
}

TEST_F(CueTest, AnAddressOutsideTheFamilyIsRefused) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  EXPECT_EQ(message_of([&] {
              run_cue_function(RoutedCall{dispatcher, router_, ram(),
                                          SourceCall{0x101930, 0, 0, 0, 0, nullptr, nullptr}});
            }),
            kUnrecognizedCueFunctionMessage);
}

TEST_F(CueTest, InstallationIdlesTheSemaphoreAndEmptiesTheQueue) {
  for (const std::int32_t count : {0, -1}) {
    EXPECT_EQ(message_of([&] { install_cue_semaphores(ram(), count); }),
              kInvalidCueSemaphoreMessage);
  }
  // Dirties the words first, so that the values checked below can come from nowhere but the
  // installation.
  for (const std::uint32_t word : {CueQueue::kWriteIndex, CueQueue::kReadIndex,
                                   CueQueue::kCurrentCue, CueSemaphore::kRecord + 8}) {
    ram().store32(word, 3);
  }
  ram().store32(CueSemaphore::kRecord + CueSemaphore::kIdle, 9);
  ram().store8(CueQueue::kCurrentName, 'x');
  install_cue_semaphores(ram(), 7);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kCount), 7u);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kState), 0xFFFFFFFFu);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kReset), 0u);
  EXPECT_EQ(ram().load32(CueSemaphore::kRecord + CueSemaphore::kIdle), 0u);
  EXPECT_EQ(ram().load8(CueQueue::kCurrentName), 0u);
  EXPECT_EQ(ram().load32(CueQueue::kWriteIndex), 0u);
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 0u);
  EXPECT_EQ(ram().load32(CueQueue::kCurrentCue), 0u);
}

// The part of a name before '_' picks the scene: town_bell leads to town, _tide to the scene with
// the empty name, and pier, having no '_', is a scene name as a whole. Cue indices run on through
// the blocks, so moor_wind is 6, and town_bell gives 2 and not 5 because block 0 is searched
// first. townhall_x fails since its scene is filed under town's bucket and not its own.
TEST_F(CueTest, LookupsResolveScenesAndCuesByName) {
  const std::uint32_t provider = kSceneProvider;
  // A miss reads differently by routine: scene and cue data lookups return 0, while index lookups
  // return kNotFound, since index 0 is a real cue, _tide.
  const struct {
    const char* what;
    std::uint32_t routine;
    std::uint32_t a0;
    std::uint64_t a1;
    std::uint64_t a2;
    std::uint64_t result;
  } cases[] = {
      {"scene of a cue", CueRoutines::kSceneByName, kSceneRegistry, text("town_bell"), 0,
       scene_name(0, kTown)},
      {"a name without '_' names a scene", CueRoutines::kSceneByName, kSceneRegistry, text("pier"),
       0, scene_name(0, kPier)},
      {"a scene of the second block", CueRoutines::kSceneByName, kSceneRegistry, text("moor_wind"),
       0, scene_name(1, 1)},
      {"a leading '_' names the empty scene", CueRoutines::kSceneByName, kSceneRegistry,
       text("_tide"), 0, scene_name(0, kEmptyScene)},
      {"a longer scene name of the bucket is no match", CueRoutines::kSceneByName, kSceneRegistry,
       text("town"), 0, scene_name(0, kTown)},
      {"a scene filed in another bucket is not found", CueRoutines::kSceneByName, kSceneRegistry,
       text("townhall_x"), 0, 0},
      {"an absent scene", CueRoutines::kSceneByName, kSceneRegistry, text("moat_x"), 0, 0},
      {"cue index", CueRoutines::kCueIndexByName, kSceneRegistry, text("town_rain"), 0, 3},
      {"cue index of the empty scene", CueRoutines::kCueIndexByName, kSceneRegistry, text("_tide"),
       0, 0},
      {"the first block's scene wins", CueRoutines::kCueIndexByName, kSceneRegistry,
       text("town_bell"), 0, 2},
      {"a cue of the second block", CueRoutines::kCueIndexByName, kSceneRegistry, text("moor_wind"),
       0, 6},
      {"an absent cue of a present scene", CueRoutines::kCueIndexByName, kSceneRegistry,
       text("town_fog"), 0, kNotFound},
      {"a cue of an absent scene", CueRoutines::kCueIndexByName, kSceneRegistry, text("moat_x"), 0,
       kNotFound},
      {"the provider's registry", CueRoutines::kProviderCueIndex, provider, text("pier_gull"), 0,
       4},
      {"cue data in a list", CueRoutines::kCueDataInList, 0, cue_list(0, kTown), text("town_rain"),
       cue_data(0, kTown, 1)},
      {"a cue of another list", CueRoutines::kCueDataInList, 0, cue_list(0, kTown),
       text("pier_gull"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(route(c.routine, c.a0, c.a1, c.a2), c.result);
  }
}

TEST_F(CueTest, ACueIsFoundByItsBucketBeforeItsName) {
  // The loader leaves the bucket field as the file has it.
  BuiltScenePackFile file = cue_pack();
  // Changes the bucket of town_rain alone, so its name still matches but is never reached, while
  // town_bell is found as before. The offset can be taken from pack_ because both packs come from
  // cue_pack and have the same layout.
  fixtures::put16(file.bytes, file.at(0, cue(0, kTown, 1).record + CueRecord::kBucket), 0x01);
  // The fixture has already placed a pack, so the provider pointer goes back to 0 before the
  // altered pack is placed at the same addresses.
  ram().store32(SceneProvider::kPointerWord, 0);
  place_scene_registry(ram(), kSceneProvider, kSceneRegistry, kScenePackImage, file.bytes,
                       kSceneIndex, kSceneIndexSize);
  EXPECT_EQ(route(CueRoutines::kCueIndexByName, kSceneRegistry, text("town_rain")), kNotFound);
  EXPECT_EQ(route(CueRoutines::kCueIndexByName, kSceneRegistry, text("town_bell")), 2u);
}

// The count is signed: the three values are 0, -1 and the lowest 32-bit integer, and none leaves a
// block to search. Read as unsigned, the last two would let the search reach town in block 0 and
// return its name.
TEST_F(CueTest, ARegistryWithoutBlocksFindsNoScene) {
  for (const std::uint32_t count : {0x00000000u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(count);
    ram().store32(kSceneRegistry + SceneRegistry::kBlockCount, count);
    EXPECT_EQ(route(CueRoutines::kSceneByName, kSceneRegistry, text("town_bell")), 0u);
  }
}

TEST_F(CueTest, ListsWithoutCuesFindNothing) {
  for (const std::uint16_t count : {0x0000, 0xFFFF, 0x8000}) {
    SCOPED_TRACE(count);
    // The list's first record would match if the count were read as unsigned.
    ram().store16(cue_list(0, kTown), count);
    EXPECT_EQ(route(CueRoutines::kCueDataInList, 0, cue_list(0, kTown), text("town_bell")), 0u);
  }
}

TEST_F(CueTest, CuesPlayFrameByFrameOneAtATime) {
  // Turns on the effect block and fills slots 0, 3 and 9, at a stride of 100 bytes. The driver
  // then counts three effects to keep; once +1004 is 0 it counts none, although the slots are
  // still filled.
  ram().store32(kManager + ManagerRecord::kSceneEffectSlots + 1000, 1);
  ram().store32(kManager + ManagerRecord::kSceneEffectSlots + 1004, 1);
  for (const std::uint32_t slot : {0u, 3u, 9u}) {
    ram().store32(kManager + ManagerRecord::kSceneEffectSlots + 100 * slot, 0x51);
  }
  for (const std::uint32_t word : {SceneState::kMusicIssued, SceneState::kSoundStopIssued,
                                   SceneState::kNextModelIndex, SceneState::kStartedSoundCount}) {
    ram().store32(SceneState::at(word), 7);
  }
  // A word that no Part gives a meaning; taking a cue leaves it.
  constexpr std::uint32_t kUnrelatedSceneWord = 0x2063B0;
  ram().store32(kUnrelatedSceneWord, 0x77);
  post(kTown, 0);
  post(kTown, 1);
  post(kPier, 0);
  const std::uint32_t bell = cue_data(0, kTown, 0);
  const std::uint32_t rain = cue_data(0, kTown, 1);
  const std::uint32_t gull = cue_data(0, kPier, 0);
  const std::uint32_t processor = CueRoutines::kCueProcessor;
  const std::uint32_t post_step = CueRoutines::kCuePostStep;

  // A frame runs the processor on the current pass and then the post step. The last word matches
  // the source ring's read index, which stays 0 in this test because the ring is empty.
  EXPECT_EQ(frame(), (Trace{processor, bell, post_step, 0}));
  EXPECT_EQ(read_guest_text(ram(), CueQueue::kCurrentName), "town_bell");
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 1u);
  EXPECT_EQ(ram().load32(SceneState::at(SceneState::kEffectsToKeep)), 3u);
  for (const std::uint32_t word : {SceneState::kMusicIssued, SceneState::kSoundStopIssued,
                                   SceneState::kNextModelIndex, SceneState::kStartedSoundCount}) {
    EXPECT_EQ(ram().load32(SceneState::at(word)), 0u) << word;
  }
  EXPECT_EQ(ram().load32(kUnrelatedSceneWord), 0x77u);
  EXPECT_EQ(ram().load32(SceneState::at(SceneState::kDriverRan)), 1u);
  EXPECT_EQ(ram().load32(CueDriverWords::kPassDone), 1u);

  // The current cue blocks the next until the cue routine ends it.
  ram().store32(kManager + ManagerRecord::kSceneEffectSlots + 1004, 0);
  // town_bell has two passes, so the second frame moves 4 bytes on within the same cue and the
  // queue's read index stays at 1.
  EXPECT_EQ(frame(), (Trace{processor, bell + 4, post_step, 0}));
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 1u);
  EXPECT_EQ(frame(), (Trace{processor, rain, post_step, 0}));
  // The effect block is disabled: nothing to keep.
  EXPECT_EQ(ram().load32(SceneState::at(SceneState::kEffectsToKeep)), 0u);
  EXPECT_EQ(frame(), (Trace{processor, gull, post_step, 0}));
  EXPECT_EQ(frame(), (Trace{processor, gull + 4, post_step, 0}));
  EXPECT_EQ(frame(), (Trace{processor, gull + 8, post_step, 0}));
  EXPECT_EQ(read_guest_text(ram(), CueQueue::kCurrentName), "pier_gull");
  EXPECT_EQ(ram().load32(CueQueue::kCurrentCue), 0u);
  // Nothing current, nothing queued, nothing in the ring: the driver rests.
  EXPECT_EQ(frame(), Trace{});
  // Two passes of the bell, one of the rain and three of the gull make six; the resting frame does
  // not count.
  EXPECT_EQ(ram().load32(CueDriverWords::kPassCounter), 6u);
}

TEST_F(CueTest, ABusySourceRingHoldsTheQueueAcrossTheIndexWrap) {
  const auto active = [](std::uint32_t slot) {
    return CueSourceRing::entry(slot) + CueSourceRing::kActive;
  };
  // With the read index at 6 and the write index at 1, the live entries are 6, 7 and 0, as index 7
  // wraps to 0.
  ram().store32(CueSourceRing::kReadIndex, 6);
  ram().store32(CueSourceRing::kWriteIndex, 1);
  ram().store32(active(6), 1);
  ram().store32(active(0), 2);
  // Outside the ring's live entries: never looked at.
  ram().store32(active(1), 5);
  post(kTown, 1);
  const std::uint32_t post_step = CueRoutines::kCuePostStep;

  // Entries 6 and 7 take one frame each and entry 0, which holds 2, takes two. After these four
  // frames the read index meets the write index at 1, and the fifth frame is the first to play the
  // waiting cue.
  EXPECT_EQ(frame(), (Trace{post_step, 6}));
  EXPECT_EQ(frame(), (Trace{post_step, 7}));
  EXPECT_EQ(frame(), (Trace{post_step, 0}));
  EXPECT_EQ(frame(), (Trace{post_step, 0}));
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 0u);
  EXPECT_EQ(ram().load32(CueSourceRing::kReadIndex), 1u);
  EXPECT_EQ(frame(), (Trace{CueRoutines::kCueProcessor, cue_data(0, kTown, 1), post_step, 1}));
  EXPECT_EQ(ram().load32(CueQueue::kReadIndex), 1u);
}

TEST_F(CueTest, AnEighthCueIsRefusedAndTheSevenWaitingStay) {
  // Alternates the bell and the rain, so slot 6 holds the bell and slot 5 the rain. The queue has
  // eight slots but holds seven cues: with an eighth, the write index would meet the read index
  // and look empty.
  for (int i = 0; i < 7; ++i) post(kTown, static_cast<std::size_t>(i % 2));
  EXPECT_EQ(ram().load32(CueQueue::kWriteIndex), 7u);
  EXPECT_EQ(ram().load32(CueQueue::cue_data(6)), cue_data(0, kTown, 0));
  EXPECT_EQ(ram().load32(CueQueue::name(5)), cue_name(0, kTown, 1));
  const Bytes before = image_of(ram());
  EXPECT_EQ(message_of([&] { post(kPier, 0); }), kCueQueueFullMessage);
  EXPECT_TRUE(same_image(ram(), before));

  // Across the wrap: slot 2 is the last free one while the read index is 3.
  install_cue_semaphores(ram(), 5);
  // One step on from write index 2 is 3, the read index, so the queue counts as full. With the
  // read index at 4 the same post fits and the write index becomes 3.
  ram().store32(CueQueue::kReadIndex, 3);
  ram().store32(CueQueue::kWriteIndex, 2);
  const Bytes wrapped = image_of(ram());
  EXPECT_EQ(message_of([&] { post(kPier, 0); }), kCueQueueFullMessage);
  EXPECT_TRUE(same_image(ram(), wrapped));
  ram().store32(CueQueue::kReadIndex, 4);
  post(kPier, 0);
  EXPECT_EQ(ram().load32(CueQueue::kWriteIndex), 3u);
  EXPECT_EQ(ram().load32(CueQueue::cue_data(2)), cue_data(0, kPier, 0));
}

TEST_F(CueTest, IndexAndSemaphoreRefusalsStoreNothing) {
  const auto drive = [&] { route(CueRoutines::kDriveCues, 0); };
  const auto post_one = [&] { post(kTown, 0); };
  const struct {
    const char* what;
    std::uint32_t word;
    std::uint32_t value;
    // Drive cases post a cue first so that the driver has one to take; the post has to come before
    // the bad word is stored, or it could be refused itself.
    bool queued;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"post: write index 8", CueQueue::kWriteIndex, 8, false, post_one, kInvalidQueueIndexMessage},
      {"post: read index 8", CueQueue::kReadIndex, 8, false, post_one, kInvalidQueueIndexMessage},
      {"post: semaphore held", CueSemaphore::kRecord + CueSemaphore::kState, 1, false, post_one,
       kBusySemaphoreMessage},
      {"post: semaphore not installed", CueSemaphore::kRecord + CueSemaphore::kCount, 0, false,
       post_one, kBusySemaphoreMessage},
      {"post: semaphore not idle", CueSemaphore::kRecord + CueSemaphore::kIdle, 1, false, post_one,
       kBusySemaphoreMessage},
      {"drive: ring write index 9", CueSourceRing::kWriteIndex, 9, true, drive,
       kInvalidQueueIndexMessage},
      {"drive: ring read index 8", CueSourceRing::kReadIndex, 8, true, drive,
       kInvalidQueueIndexMessage},
      {"drive: queue read index 8", CueQueue::kReadIndex, 8, true, drive,
       kInvalidQueueIndexMessage},
      {"drive: queue write index 8", CueQueue::kWriteIndex, 8, true, drive,
       kInvalidQueueIndexMessage},
      {"drive: semaphore held", CueSemaphore::kRecord + CueSemaphore::kState, 1, true, drive,
       kBusySemaphoreMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install_cue_semaphores(ram(), 5);
    ram().store32(CueSourceRing::kReadIndex, 0);
    ram().store32(CueSourceRing::kWriteIndex, 0);
    if (c.queued) post(kTown, 0);
    ram().store32(c.word, c.value);
    // Taken after the bad word is stored, so the comparison covers the action's own stores and
    // nothing else.
    const Bytes before = image_of(ram());
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of(c.action), c.message);
    // Compared while the transaction is still open, so no rollback has had a part in the match.
    EXPECT_TRUE(same_image(ram(), before));
  }
}

TEST_F(CueTest, ANameThatFillsItsBufferIsRefused) {
  // With its closing zero a name of 63 characters fills 64 bytes and is accepted. One more
  // character is too many, though both names can be posted.
  const std::string fits(63, 'n');
  route(CueRoutines::kPostCue, cue_data(0, kTown, 1), text(fits));
  route(CueRoutines::kPostCue, cue_data(0, kTown, 1), text(fits + "n"));
  // The ring is empty at index 4 and not at 0, so the last check can tell an untouched read index
  // from a reset one.
  ram().store32(CueSourceRing::kReadIndex, 4);
  ram().store32(CueSourceRing::kWriteIndex, 4);

  // town_rain has a single pass, so this frame both takes and ends the first cue; the drive below
  // then comes to the name that is too long.
  frame();
  EXPECT_EQ(read_guest_text(ram(), CueQueue::kCurrentName), fits);
  const Bytes before = image_of(ram());
  EXPECT_EQ(message_of([&] { route(CueRoutines::kDriveCues, 0); }), kCueNameTooLongMessage);
  EXPECT_TRUE(same_image(ram(), before));
  EXPECT_EQ(ram().load32(CueDriverWords::kPassCounter), 1u);
  EXPECT_EQ(ram().load32(CueSourceRing::kReadIndex), 4u);
}

TEST_F(CueTest, TheFrameRunsTheDriverWhileAnythingIsPending) {
  const auto store = [&](std::uint32_t word, std::uint32_t value) {
    // Captures word and value by copy, since the parameters are gone by the time the case runs the
    // closure.
    return [=, this] { ram().store32(word, value); };
  };
  const struct {
    const char* what;
    std::function<void()> set;
    bool due;
  } cases[] = {
      {"nothing", [] {}, false},
      {"a current cue", store(CueQueue::kCurrentCue, cue_data(0, kPier, 0)), true},
      {"a waiting cue", store(CueQueue::kWriteIndex, 1), true},
      {"a ring entry", store(CueSourceRing::kWriteIndex, 1), true},
      {"ring indices at rest elsewhere",
       [&] {
         ram().store32(CueSourceRing::kReadIndex, 5);
         ram().store32(CueSourceRing::kWriteIndex, 5);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install_cue_semaphores(ram(), 5);
    ram().store32(CueSourceRing::kReadIndex, 0);
    ram().store32(CueSourceRing::kWriteIndex, 0);
    c.set();
    const std::uint32_t passes = ram().load32(CueDriverWords::kPassCounter);
    EXPECT_EQ(cue_driver_due(ram()), c.due);
    // A pass of the driver leaves at least the post step in the trace, so an empty frame means
    // that it did not run.
    EXPECT_EQ(frame().empty(), !c.due);
    EXPECT_EQ(ram().load32(CueDriverWords::kPassCounter), passes + (c.due ? 1 : 0));
  }
}

// While the voice plays, the answer is 1 and the poll count stays put. Once it has ended, each
// poll adds one and the answer stays 1 until the count reaches 5: from 3 it goes to 4 and gives 1,
// from 4 it goes to 5 and gives 0. The count is signed, so 0xFFFFFFFF is -1, steps to 0 and still
// gives 1.
TEST_F(CueTest, TheVoiceStatusAsksTheMixerAndTrailsAnEndedVoice) {
  FakeSoundStatus mixer;
  SourceServices services;
  services.sound_status = &mixer;
  const struct {
    const char* what;
    std::uint32_t voice;
    bool playing;
    std::uint32_t polls;
    std::uint64_t result;
    std::uint32_t polls_after;
  } cases[] = {
      {"playing", 12, true, 2, 1, 2},
      {"ended, first poll", 12, false, 0, 1, 1},
      {"ended, fourth poll", 12, false, 3, 1, 4},
      {"ended, fifth poll", 12, false, 4, 0, 5},
      {"a negative count", 12, false, 0xFFFFFFFF, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mixer.asked.clear();
    mixer.playing = c.playing;
    ram().store32(CueVoiceWords::kVoice, c.voice);
    ram().store32(CueVoiceWords::kPollsSinceEnd, c.polls);
    EXPECT_EQ(route(CueRoutines::kVoiceStatus, 0, 0, 0, &services), c.result);
    EXPECT_EQ(ram().load32(CueVoiceWords::kPollsSinceEnd), c.polls_after);
    EXPECT_EQ(mixer.asked, std::vector<std::int32_t>{static_cast<std::int32_t>(c.voice)});
  }

  // No voice: the mixer is not asked, and none is needed.
  mixer.asked.clear();
  // A voice of -1 stands for no voice. The second call passes no services at all and still
  // succeeds, unlike the calls for voice 3 below.
  ram().store32(CueVoiceWords::kVoice, 0xFFFFFFFF);
  EXPECT_EQ(route(CueRoutines::kVoiceStatus, 0, 0, 0, &services), 0u);
  EXPECT_EQ(route(CueRoutines::kVoiceStatus, 0), 0u);
  EXPECT_TRUE(mixer.asked.empty());

  ram().store32(CueVoiceWords::kVoice, 3);
  SourceServices without_sound;
  EXPECT_EQ(message_of([&] { route(CueRoutines::kVoiceStatus, 0); }), kNoVoiceStatusMessage);
  EXPECT_EQ(message_of([&] { route(CueRoutines::kVoiceStatus, 0, 0, 0, &without_sound); }),
            kNoVoiceStatusMessage);
}

TEST_F(CueTest, TheCueRoutinesRunAsTheirTranslations) {
  SourceServices services;
  for (const std::uint32_t routine :
       {CueRoutines::kSourceClassWait, CueRoutines::kDisplayRequest, CueRoutines::kPlaybackStart,
        CueRoutines::kSoundCommandsPending, CueRoutines::kStopAllSounds,
        CueRoutines::kStopEverything}) {
    SCOPED_TRACE(routine);
    const std::size_t before = read_trace(ram()).size();
    EXPECT_EQ(route(routine, 0x11, 0x22, 0x33, &services),
              StandInCueRoutines::kCueRoutineResult + 0x11);
    const Trace trace = read_trace(ram());
    EXPECT_EQ(Trace(trace.begin() + static_cast<std::ptrdiff_t>(before), trace.end()),
              (Trace{routine, 0x11, 0x22, 0x33, 0}));
  }
  ram().store32(CueQueue::kCurrentCue, cue_data(0, kTown, 0));
  // The bell has two passes, so one run of the processor moves the current cue on by 4 and does
  // not yet end it.
  route(CueRoutines::kCueProcessor, 0);
  EXPECT_EQ(ram().load32(CueQueue::kCurrentCue), cue_data(0, kTown, 0) + 4);
}

TEST_F(CueTest, TheCueCommandPlaysACueOfTheCurrentSceneOrAsksForItsScene) {
  const IndexedScriptData sd = IndexedScriptData::build(
      ram(),
      ScenarioLinkBuilder().block(ScrBlockBuilder().label("start", 0).code(Bytes(64, 1))).build());
  ram().store32(kManager + ManagerRecord::kScriptData, sd.script_data);
  // The media commands made town the current scene.
  ram().store32(kSceneProvider + SceneProvider::kCurrentCueList, cue_list(0, kTown));
  // The operand: a non-zero prefix byte, then the name.
  const std::uint32_t operand = sd.bases[0] + 8;
  const auto command = [&](std::uint32_t routine, const std::string& name) {
    write_guest_text(ram(), operand, "\x01" + name);
    ram().store32(sd.script_data + ScriptDataRecord::kReadPointer0, operand);
    ram().store32(sd.script_data + ScriptDataRecord::kMediaIndex, 0x3A3A);
    return route(routine, 0, 5);
  };

  EXPECT_EQ(command(CueRoutines::kCueCommand, "town_rain"), 0u);
  // The pointer moves past the prefix byte, the nine letters of town_rain and the closing zero: 1
  // + 9 + 1 = 11.
  EXPECT_EQ(ram().load32(sd.script_data + ScriptDataRecord::kReadPointer0), operand + 11);
  EXPECT_EQ(ram().load32(sd.script_data + ScriptDataRecord::kMediaIndex), 3u);
  // Posted and driven at once.
  EXPECT_EQ(ram().load32(CueQueue::kCurrentCue), 0u);
  // The rain's one pass is over within the command, so no cue is current any more, but the name
  // stays behind as proof that it was taken.
  EXPECT_EQ(read_guest_text(ram(), CueQueue::kCurrentName), "town_rain");
  EXPECT_TRUE(media_.prepared.empty());

  // A cue of another scene: that scene is asked for and the command runs again.
  EXPECT_EQ(command(CueRoutines::kCueCommand, "pier_gull"), 1u);
  EXPECT_EQ(media_.prepared, std::vector<std::uint32_t>{scene_name(0, kPier)});
  // The read pointer ends three bytes before the operand, at 5 and not 8, and the media index
  // keeps the filler value, so the repeated command starts as if it had not run.
  EXPECT_EQ(ram().load32(sd.script_data + ScriptDataRecord::kReadPointer0), sd.bases[0] + 5);
  EXPECT_EQ(ram().load32(sd.script_data + ScriptDataRecord::kMediaIndex), 0x3A3Au);
  // No scene matches moat, so the request goes out with scene name 0, and the command still
  // answers 1 to be run again.
  EXPECT_EQ(command(CueRoutines::kCueCommand, "moat_x"), 1u);
  EXPECT_EQ(media_.prepared.back(), 0u);

  // The counted command first counts a use on the scene effect block's counter (+1008, its
  // first-use flag at +1000).
  const std::uint32_t block = kManager + ManagerRecord::kSceneEffectSlots;
  EXPECT_EQ(command(CueRoutines::kCountedCueCommand, "town_bell"), 0u);
  EXPECT_EQ(ram().load32(block + 1008), 1u);
  EXPECT_EQ(ram().load32(block + 1000), 1u);
  EXPECT_EQ(ram().load32(sd.script_data + ScriptDataRecord::kMediaIndex), 2u);
}

TEST_F(CueTest, TheCueIndexOfAnObjectIsMinusOneWithoutAName) {
  constexpr std::uint32_t kObject = 0x302000;
  const std::uint32_t calls = media_.bucket_calls;
  EXPECT_EQ(route(CueRoutines::kStoreCueIndex, kObject, 0), 0u);
  EXPECT_EQ(ram().load32(kObject + ScriptDataRecord::kMediaIndex), 0xFFFFFFFFu);
  EXPECT_EQ(media_.bucket_calls, calls);
  EXPECT_EQ(route(CueRoutines::kStoreCueIndex, kObject, text("moor_wind")), 0u);
  EXPECT_EQ(ram().load32(kObject + ScriptDataRecord::kMediaIndex), 6u);
}

// Routines that have not landed are refused as the router refuses what it cannot serve.
TEST(CueSemaphoresWithoutTheirNeighbours, RefuseWithTheRoutersMessage) {
  GuestMachine machine;
  ScriptServers servers;
  ManagerOps manager_ops(&servers.script_data);
  ReplacementFamilyRegistry registry;
  servers.register_in(registry);
  registry.add(FamilySlot::kManagerOps, manager_ops);
  StandardSourceCallRouter router(registry);
  machine.parts.router = &router;
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  GuestRam& ram = machine.ram;
  ram.store32(kManagerAddressWord, kManager);
  const BuiltScenePackFile pack = cue_pack();
  place_scene_registry(ram, kSceneProvider, kSceneRegistry, kScenePackImage, pack.bytes,
                       kSceneIndex, kSceneIndexSize);
  install_cue_semaphores(ram, 5);
  const auto call = [&](std::uint32_t routine, std::uint32_t a0, std::uint64_t a1) {
    return message_of([&] { router.call(dispatcher, ram, routine, a0, a1, 0, 0, nullptr); });
  };
  write_guest_text(ram, kNames, "town_bell");

  EXPECT_EQ(call(CueRoutines::kDriveCues, 0, 0), "Unrecovered source function 0x00139338");
  // With no cue current the driver first needs the post step; once one is current the processor
  // comes before it, hence the other address in the message. A non-zero address is enough here, as
  // the refusal comes before a pass is played.
  ram.store32(CueQueue::kCurrentCue, kNames);
  EXPECT_EQ(call(CueRoutines::kDriveCues, 0, 0), "Unrecovered source function 0x001397d8");
  EXPECT_EQ(call(CueRoutines::kStopAllSounds, 0, 0), "Unrecovered source function 0x001407d0");
  EXPECT_EQ(call(CueRoutines::kCueIndexByName, kSceneRegistry, kNames),
            "Unrecovered source function 0x00101b10");
  EXPECT_EQ(call(CueRoutines::kStoreCueIndex, 0x302000, kNames),
            "Unrecovered choice entry 0x11dac0");
}

}  // namespace
}  // namespace hq7

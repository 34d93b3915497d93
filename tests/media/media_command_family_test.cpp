#include "media/media_command_family.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_media_backend.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/scene_provider.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/media_servers.h"
#include "media/source_media_active_backend.h"
#include "script/scene_pack.h"
#include "script/scene_registry.h"
#include "script/script_data_record.h"
#include "script/script_families.h"

namespace hq7 {
namespace {

using fixtures::BuiltScenePackFile;
using fixtures::GuestMachine;
using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScenePackBuilder;
using fixtures::ScrBlockBuilder;
using fixtures::write_guest_text;
using M = MediaCommand;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kManager = 0x300100;
// Where tests write names and words of their own.
constexpr std::uint32_t kNames = 0x301000;
constexpr std::uint32_t kWords = 0x302000;
constexpr std::uint32_t kPhase = SceneState::at(SceneState::kLoadPhase);
constexpr std::uint32_t kRequested = SceneState::at(SceneState::kRequestedDescriptor);
constexpr std::uint32_t kCancelled = SceneState::at(SceneState::kCancelledLoad);
constexpr std::uint32_t kRefresh = SceneState::at(SceneState::kRequestRefresh);
constexpr std::uint32_t kCleared = SceneState::at(SceneState::kRequestCleared);
constexpr std::uint32_t kKind = SceneState::at(SceneState::kRequestKind);
constexpr std::uint32_t kRequestName = SceneState::at(SceneState::kRequestedName);
constexpr std::uint32_t kRetainedCount = SceneState::at(SceneState::kPreservedSoundCount);
constexpr std::uint32_t kFadeLevel = SceneState::at(SceneState::kFadeLevel);
constexpr std::uint32_t kFadeTarget = SceneState::at(SceneState::kFadeTarget);
constexpr std::uint32_t kProviderState = kSceneProvider + SceneProvider::kState;
constexpr std::uint32_t kPreparingCues = kSceneProvider + SceneProvider::kPreparingCueList;
constexpr std::uint32_t kCurrentCues = kSceneProvider + SceneProvider::kCurrentCueList;

// Block 0: town and pier; block 1: moor. lake is filed in a bucket whose chain count is damaged.
BuiltScenePackFile media_pack() {
  return fixtures::build_scene_pack_file(
      {ScenePackBuilder().scene("town", {"town_bell"}).scene("pier", {"pier_gull"}),
       ScenePackBuilder().scene("moor", {"moor_wind"}).scene("lake", {"lake_reed"})});
}

class MediaCommandsTest : public testing::Test {
 protected:
  MediaCommandsTest()
      : manager_ops_(&script_.script_data), router_(registry_), pack_(media_pack()) {
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    media_.register_in(registry_, hooks_);
    machine_.parts.router = &router_;
    ram().store32(kManagerAddressWord, kManager);
    place_scene_registry(ram(), kSceneProvider, kSceneRegistry, kScenePackImage, pack_.bytes,
                         kSceneIndex, kSceneIndexSize);
    backend_.active_result = 0x5A;
    services_.media_backend = &backend_;
  }

  GuestRam& ram() { return machine_.ram; }

  // A routed call as native code makes it, inside a transaction of its own.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0, bool with_backend = true) {
    GuestTransaction transaction(ram());
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const std::uint64_t v0 = router_.call(dispatcher, ram(), target, a0, a1, a2, a3,
                                          with_backend ? &services_ : &no_backend_);
    transaction.commit();
    return v0;
  }
  // The family's dispatch with a gp of the test's choice.
  std::uint64_t dispatch(std::uint32_t target, std::uint32_t gp, std::uint32_t a0 = 0,
                         std::uint64_t a1 = 0, std::uint64_t a2 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const RoutedCall call{dispatcher, router_, ram(), SourceCall{target, a0, a1, a2, 0, nullptr}};
    return dispatch_media_command(call, gp, nullptr);
  }

  std::uint32_t text(const std::string& name) {
    const std::uint32_t address = next_name_;
    write_guest_text(ram(), address, name);
    next_name_ += static_cast<std::uint32_t>(name.size()) + 1;
    return address;
  }
  std::uint32_t in_pack(std::size_t block, std::uint32_t offset) const {
    return kScenePackImage + pack_.at(block, offset);
  }
  std::uint32_t cue_list(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].cue_list);
  }
  std::uint32_t descriptor(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].data);
  }
  void settle_fade() { ram().store32(kFadeTarget, ram().load32(kFadeLevel)); }
  Bytes image() const { return {machine_.ram.bytes().begin(), machine_.ram.bytes().end()}; }

  GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  MediaServers media_;
  NativeServiceHooks hooks_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  BuiltScenePackFile pack_;
  fixtures::RecordingMediaBackend backend_;
  SourceServices services_;
  SourceServices no_backend_;
  std::uint32_t next_name_ = kNames;
};

TEST(MediaCommandFamily, OwnsExactlyItsEighteenEntries) {
  const std::vector<std::uint32_t> entries = {
      0x101A70, 0x101AA8, 0x101B10, 0x101B58, 0x11DAC0, 0x11DC40, 0x11DCF8, 0x11E310, 0x127520,
      0x127C20, 0x127E10, 0x135618, 0x137318, 0x137350, 0x1373B8, 0x137568, 0x137578, 0x137598};
  MediaCommandFamily family;
  for (const std::uint32_t entry : entries) {
    EXPECT_TRUE(family.handles(entry)) << std::hex << entry;
    EXPECT_FALSE(is_media_command_entry(entry + 4)) << std::hex << entry;
    EXPECT_FALSE(is_media_command_entry(entry - 4)) << std::hex << entry;
  }
}

// The readers, the checksum, the lookup and the scene-worker queries, each through the router.
TEST_F(MediaCommandsTest, AnswersEachQueryThroughTheProductsRegistration) {
  ram().write(kWords, Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0x7F});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::uint32_t target;
    std::uint32_t a0;
    std::uint64_t a1;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"a word", {}, M::kRead32, kWords, 0, 0x12345678},
      {"a negative half-word", {}, M::kRead16, kWords + 4, 0, 0xFFFFFFFFFFFFFFFEull},
      {"a positive half-word", {}, M::kRead16, kWords + 6, 0, 0x7FFF},
      {"the checksum of an empty name", {}, M::kNameBucket, text(""), 0, 0},
      {"the checksum of A", {}, M::kNameBucket, text("A"), 0, 0x82},
      {"the checksum of a scene",
       {},
       M::kNameBucket,
       text("town"),
       0,
       scene_name_bucket(Bytes{'t', 'o', 'w', 'n'})},
      {"the provider", {}, M::kProvider, 0, 0, kSceneProvider},
      {"completion while loaded at the fade target", [&] { ram().store32(kPhase, 8); },
       M::kSceneComplete, 0, 0, 1},
      {"completion while the fade runs",
       [&] {
         ram().store32(kPhase, 8);
         ram().store32(kFadeTarget, 128);
       },
       M::kSceneComplete, 0, 0, 0},
      {"the status of a loaded scene with a request pending",
       [&] {
         ram().store32(kPhase, 8);
         ram().store32(kRequested, 0x400);
       },
       M::kSceneStatus, 0, 0, 0},
      {"the status of a pending request", [&] { ram().store32(kRequested, 0x400); },
       M::kSceneStatus, 0, 0, 1},
      {"the status of a load", [&] { ram().store32(kPhase, 7); }, M::kSceneStatus, 0, 0, 2},
      {"the status of an idle worker", {}, M::kSceneStatus, 0, 0, 0},
      {"idle", {}, M::kSceneIdle, 0, 0, 1},
      {"idle while the fade runs", [&] { ram().store32(kFadeTarget, 128); }, M::kSceneIdle, 0, 0,
       0},
      {"idle while loading", [&] { ram().store32(kPhase, 1); }, M::kSceneIdle, 0, 0, 0},
      {"idle with a request pending", [&] { ram().store32(kRequested, 0x400); }, M::kSceneIdle, 0,
       0, 0},
      {"idle while loaded with a request pending",
       [&] {
         ram().store32(kPhase, 8);
         ram().store32(kRequested, 0x400);
       },
       M::kSceneIdle, 0, 0, 1},
      {"preparations open", {}, M::kPreparationOpen, 0, 0, 1},
      {"preparations blocked", [&] { ram().store32(MediaCommandWords::kPreparationBlock, 1); },
       M::kPreparationOpen, 0, 0, 0},
      {"no load phase", {}, M::kSceneLoading, 0, 0, 0},
      {"a load phase", [&] { ram().store32(kPhase, 5); }, M::kSceneLoading, 0, 0, 1},
  };
  const Bytes clean = image();
  for (const Case& c : cases) {
    ram().write(0, clean);
    if (c.arrange) c.arrange();
    EXPECT_EQ(route(c.target, c.a0, c.a1), c.expected) << c.what;
  }
}

TEST_F(MediaCommandsTest, FindsScenesAcrossBlocksAndStoresOnlyTheWantedWords) {
  const std::uint32_t cues = kWords;
  const std::uint32_t data = kWords + 4;
  const auto find = [&](const std::string& name, bool want_cues, bool want_data) {
    ram().store32(cues, 0xAAAAAAAA);
    ram().store32(data, 0xBBBBBBBB);
    return route(M::kFindScene, kSceneRegistry, want_cues ? cues : 0, want_data ? data : 0,
                 text(name));
  };
  EXPECT_EQ(find("pier", true, true), 1u);
  EXPECT_EQ(ram().load32(cues), cue_list(0, 1));
  EXPECT_EQ(ram().load32(data), descriptor(0, 1));
  EXPECT_EQ(find("moor", false, true), 1u);
  EXPECT_EQ(ram().load32(cues), 0xAAAAAAAAu);
  EXPECT_EQ(ram().load32(data), descriptor(1, 0));
  EXPECT_EQ(find("mo", true, false), 0u);
  EXPECT_EQ(ram().load32(cues), 0u);
  EXPECT_EQ(ram().load32(data), 0xBBBBBBBBu);

  // A chain whose signed count is negative holds nothing.
  const std::uint32_t bucket = scene_name_bucket(Bytes{'l', 'a', 'k', 'e'});
  EXPECT_EQ(find("lake", true, true), 1u);
  ram().store16(in_pack(1, pack_.blocks[1].bucket_lists[bucket]), 0x8001);
  EXPECT_EQ(find("lake", true, true), 0u);
  EXPECT_EQ(ram().load32(cues), 0u);
  EXPECT_EQ(ram().load32(data), 0u);
}

TEST_F(MediaCommandsTest, PassiveRequestsRecordTheSceneForTheWorker) {
  const std::uint32_t town = descriptor(0, 0);
  ram().store32(kRefresh, 7);
  ram().store32(kCleared, 7);
  ram().store32(kRetainedCount, 7);
  EXPECT_EQ(route(M::kRequestScene, town, text("town"), 0, 9), 0u);
  EXPECT_EQ(ram().load32(kRequested), town);
  EXPECT_EQ(read_guest_text(ram(), kRequestName), "town");
  for (const std::uint32_t word : {kRefresh, kCleared, kKind, kRetainedCount, kCancelled}) {
    EXPECT_EQ(ram().load32(word), 0u) << std::hex << word;
  }

  // The same descriptor again answers a3 (0 from the direct entry) and changes nothing.
  const std::uint32_t pier = text("pier");
  const Bytes before = image();
  EXPECT_EQ(route(M::kRequestAlternateScene, town, pier, 0, 9), 0u);
  EXPECT_TRUE(image() == before);

  // A request while a load runs cancels it.
  ram().store32(kPhase, 5);
  EXPECT_EQ(route(M::kRequestAlternateScene, descriptor(0, 1), pier, 0, 9), 1u);
  EXPECT_EQ(ram().load32(kPhase), 0u);
  EXPECT_EQ(ram().load32(kCancelled), 1u);
  EXPECT_EQ(ram().load32(kKind), 1u);
  EXPECT_EQ(read_guest_text(ram(), kRequestName), "pier");
  EXPECT_TRUE(backend_.requests.empty());
}

TEST_F(MediaCommandsTest, ActiveRequestsGoToTheBackendWithTheirName) {
  const std::uint32_t name = text("town");
  EXPECT_EQ(route(M::kRequestAlternateScene, 0x400, name, 3, 9), 0x5Au);
  ASSERT_EQ(backend_.requests.size(), 1u);
  EXPECT_EQ(backend_.requests[0], (ActiveMediaRequest{.entry = M::kRequestAlternateScene,
                                                      .descriptor = 0x400,
                                                      .name_address = name,
                                                      .name_bytes = {'t', 'o', 'w', 'n'},
                                                      .reserved = 0,
                                                      .active = 3,
                                                      .via_alternate_entry = 1}));
  EXPECT_EQ(ram().load32(kRequested), 0u);

  // Without a backend the request travels in the failure.
  std::optional<ActiveMediaRequest> carried;
  try {
    route(M::kRequestScene, 0x500, name, 1, 0, false);
  } catch (const MissingMediaBackend& failure) {
    EXPECT_STREQ(failure.what(), kMissingMediaBackendMessage);
    carried = failure.request();
  }
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(carried->entry, M::kRequestScene);
  EXPECT_EQ(carried->descriptor, 0x500);
  EXPECT_EQ(carried->name_bytes, (Bytes{'t', 'o', 'w', 'n'}));
  EXPECT_EQ(carried->via_alternate_entry, 0);

  // While preparations are blocked the request is answered with 0, even without a backend.
  ram().store32(MediaCommandWords::kPreparationBlock, 1);
  EXPECT_EQ(route(M::kRequestScene, 0x500, name, 1, 0, false), 0u);
  EXPECT_EQ(backend_.requests.size(), 1u);
}

TEST_F(MediaCommandsTest, RequestNamesMustEndWithinTheNameBuffer) {
  const std::string longest(22, 'n');
  EXPECT_EQ(route(M::kRequestScene, 0x400, text(longest), 0, 0), 0u);
  EXPECT_EQ(read_guest_text(ram(), kRequestName), longest);
  EXPECT_EQ(route(M::kRequestScene, 0x404, text(longest), 1, 0), 0x5Au);
  EXPECT_EQ(backend_.requests.back().name_bytes.size(), 22u);

  const std::uint32_t too_long = text(longest + "n");
  for (const std::uint64_t active : {0, 1}) {
    const Bytes before = image();
    EXPECT_EQ(message_of([&] { route(M::kRequestScene, 0x408, too_long, active, 0); }),
              kNameExceedsBoundMessage)
        << active;
    EXPECT_TRUE(image() == before) << active;
  }
  EXPECT_EQ(backend_.requests.size(), 1u);
}

TEST_F(MediaCommandsTest, NamedRequestsByType) {
  struct Case {
    std::uint64_t type;
    std::uint64_t result;
    std::uint32_t requested;
    std::uint32_t kind;
    std::size_t active_requests;
  };
  const std::vector<Case> cases = {
      {0, 0, descriptor(0, 1), 0, 0},
      {1, 0x5A, 0, 0, 1},
      {2, 0, descriptor(0, 1), 1, 0},
      {3, 1, 0, 0, 0},
  };
  const Bytes clean = image();
  for (const Case& c : cases) {
    ram().write(0, clean);
    backend_.requests.clear();
    EXPECT_EQ(route(M::kRequestNamedScene, kSceneProvider, text("pier"), c.type), c.result)
        << c.type;
    EXPECT_EQ(ram().load32(kPreparingCues), cue_list(0, 1)) << c.type;
    EXPECT_EQ(ram().load32(kRequested), c.requested) << c.type;
    EXPECT_EQ(ram().load32(kKind), c.kind) << c.type;
    ASSERT_EQ(backend_.requests.size(), c.active_requests) << c.type;
    if (c.active_requests != 0) {
      EXPECT_EQ(backend_.requests[0].descriptor, static_cast<std::int32_t>(descriptor(0, 1)));
    }
  }
  // A scene that is not there: a passive request for descriptor 0 that answers the found flag.
  ram().write(0, clean);
  ram().store32(kRequested, 0);
  EXPECT_EQ(route(M::kRequestNamedScene, kSceneProvider, text("fen"), 0), 0u);
  EXPECT_EQ(ram().load32(kPreparingCues), 0u);
}

TEST_F(MediaCommandsTest, ProviderStatesOfAPassiveScene) {
  const std::uint32_t name = text("town");
  // 0 -> 1: the request is issued while the worker is idle.
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 0u);
  EXPECT_EQ(ram().load32(kProviderState), 1u);
  EXPECT_EQ(ram().load32(kRequested), descriptor(0, 0));
  EXPECT_EQ(ram().load32(kPreparingCues), cue_list(0, 0));
  // Waiting: not loaded yet.
  ram().store32(kPhase, 3);
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 0u);
  EXPECT_EQ(ram().load32(kProviderState), 1u);
  EXPECT_TRUE(backend_.events.empty());
  // 1 -> 0: loaded at the fade target; the scene completes.
  ram().store32(kPhase, 8);
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 1u);
  EXPECT_EQ(ram().load32(kProviderState), 0u);
  EXPECT_EQ(ram().load32(kCurrentCues), cue_list(0, 0));
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"complete"}));
}

TEST_F(MediaCommandsTest, ProviderStatesOfAnActiveScene) {
  const std::uint32_t name = text("pier");
  // 0 -> 2: an active preparation.
  EXPECT_EQ(route(M::kStartActiveScene, kSceneProvider, name), 1u);
  EXPECT_EQ(ram().load32(kProviderState), 2u);
  ASSERT_EQ(backend_.requests.size(), 1u);
  EXPECT_EQ(backend_.requests[0].descriptor, static_cast<std::int32_t>(descriptor(0, 1)));
  EXPECT_EQ(backend_.requests[0].active, 1u);
  // 2 -> 1: the stepper issues the passive request.
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 0u);
  EXPECT_EQ(ram().load32(kProviderState), 1u);
  EXPECT_EQ(ram().load32(kRequested), descriptor(0, 1));
  // 1 -> 0.
  ram().store32(kPhase, 8);
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 1u);
  EXPECT_EQ(ram().load32(kProviderState), 0u);
  EXPECT_EQ(ram().load32(kCurrentCues), cue_list(0, 1));
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"complete"}));

  // A start while the worker is busy does nothing; other states wait.
  ram().store32(kPhase, 2);
  EXPECT_EQ(route(M::kStartActiveScene, kSceneProvider, name), 0u);
  EXPECT_EQ(ram().load32(kProviderState), 0u);
  ram().store32(kProviderState, 4);
  EXPECT_EQ(route(M::kStepSceneRequest, kSceneProvider, name), 0u);
  EXPECT_EQ(ram().load32(kProviderState), 4u);
  EXPECT_EQ(backend_.requests.size(), 1u);
}

// The script commands take the scene name from their string operand and go back to their start
// until the scene step ends them.
TEST_F(MediaCommandsTest, ScriptCommandsRepeatUntilTheirSceneStepEnds) {
  const IndexedScriptData sd = IndexedScriptData::build(
      ram(),
      ScenarioLinkBuilder().block(ScrBlockBuilder().label("start", 0).code(Bytes(64, 1))).build());
  ram().store32(kManager + ManagerRecord::kScriptData, sd.script_data);
  const std::uint32_t operand = sd.bases[0] + 8;
  const std::uint32_t read_pointer = sd.script_data + ScriptDataRecord::kReadPointer0;
  const auto command = [&](std::uint32_t routine, std::uint64_t a1, std::uint64_t a2) {
    write_guest_text(ram(), operand, "\x01pier");
    ram().store32(read_pointer, operand);
    return route(routine, 0, a1, a2);
  };

  // Waiting for the scene: the request is issued, the command repeats from position 5.
  EXPECT_EQ(command(M::kAwaitSceneCommand, 5, 0), 1u);
  EXPECT_EQ(ram().load32(read_pointer), sd.bases[0] + 5);
  EXPECT_EQ(ram().load32(kRequested), descriptor(0, 1));
  ram().store32(kPhase, 8);
  EXPECT_EQ(command(M::kAwaitSceneCommand, 5, 0), 0u);
  EXPECT_EQ(ram().load32(read_pointer), operand + 6);
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"complete"}));

  // The flagged form sets the manager's flag and takes its start from a2.
  ram().store32(kPhase, 0);
  ram().store32(kRequested, 0);
  EXPECT_EQ(command(M::kFlaggedAwaitSceneCommand, 5, 12), 1u);
  EXPECT_EQ(ram().load32(read_pointer), sd.bases[0] + 12);
  EXPECT_EQ(ram().load32(kManager + ManagerRecord::kSceneRequestFlag), 1u);

  // Starting an active scene ends at once when the worker is idle, and repeats while it is not.
  ram().store32(kProviderState, 0);
  ram().store32(kRequested, 0);
  EXPECT_EQ(command(M::kStartSceneCommand, 7, 0), 0u);
  EXPECT_EQ(ram().load32(read_pointer), operand + 6);
  EXPECT_EQ(backend_.requests.size(), 1u);
  ram().store32(kPhase, 1);
  EXPECT_EQ(command(M::kStartSceneCommand, 7, 0), 1u);
  EXPECT_EQ(ram().load32(read_pointer), sd.bases[0] + 7);
  EXPECT_EQ(backend_.requests.size(), 1u);
}

TEST_F(MediaCommandsTest, RefusesByName) {
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  };
  const std::uint32_t name = text("town");
  const std::vector<Case> cases = {
      {"an address outside the family", [&] { dispatch(0x101A74, kGuestGp); },
       kOutsideMediaCommandsMessage},
      {"the provider without gp", [&] { dispatch(M::kProvider, 0); }, kMediaCommandGpMessage},
      {"the preparation query without gp", [&] { dispatch(M::kPreparationOpen, 0); },
       kMediaCommandGpMessage},
      {"an active request without gp", [&] { dispatch(M::kRequestScene, 0, 0x400, name, 1); },
       kMediaCommandGpMessage},
      {"a provider not yet built",
       [&] {
         ram().store32(SceneProvider::kPointerWord, 0);
         route(M::kProvider);
       },
       kColdProviderMessage},
      {"a completion without a backend",
       [&] {
         ram().store32(kProviderState, 1);
         ram().store32(kPhase, 8);
         route(M::kStepSceneRequest, kSceneProvider, name, 0, 0, false);
       },
       kSceneBackendMessage},
      {"an active request without a backend",
       [&] { route(M::kRequestScene, 0x400, name, 1, 0, false); }, kMissingMediaBackendMessage},
  };
  const Bytes clean = image();
  for (const Case& c : cases) {
    ram().write(0, clean);
    EXPECT_EQ(message_of(c.action), c.message) << c.what;
  }
}

}  // namespace
}  // namespace hq7

/*
 * Tests the guest entry points that read words, look scenes up, query the scene worker and request
 * scenes, by calling them at their guest addresses. The fixture lays out a guest image with a
 * manager record and a registry of two packed blocks, and a router that reaches the commands
 * through their registration. One large table runs its rows from the same saved image. Results are
 * read from v0, from guest words and from a recording backend, because passive requests leave
 * their mark in memory while active ones go to the backend.
 */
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

// The manager record has to end before the names at 0x301000, and those before the words at
// 0x302000, or the areas would overwrite one another.
constexpr std::uint32_t kManager = 0x300100;
// Where tests write names and words of their own.
constexpr std::uint32_t kNames = 0x301000;
constexpr std::uint32_t kWords = 0x302000;
// The rows treat 0 as no load, values from 1 to 7 as a load under way and 8 as a loaded scene.
constexpr std::uint32_t kPhase = SceneState::at(SceneState::kLoadPhase);
constexpr std::uint32_t kRequested = SceneState::at(SceneState::kRequestedDescriptor);
constexpr std::uint32_t kCancelled = SceneState::at(SceneState::kCancelledLoad);
constexpr std::uint32_t kRefresh = SceneState::at(SceneState::kRequestRefresh);
constexpr std::uint32_t kCleared = SceneState::at(SceneState::kRequestCleared);
constexpr std::uint32_t kKind = SceneState::at(SceneState::kRequestKind);
constexpr std::uint32_t kRequestName = SceneState::at(SceneState::kRequestedName);
constexpr std::uint32_t kRetainedCount = SceneState::at(SceneState::kPreservedSoundCount);
// The fade is over when level and target are equal. Both are 0 in a fresh image, so storing 128 as
// the target alone makes it run.
constexpr std::uint32_t kFadeLevel = SceneState::at(SceneState::kFadeLevel);
constexpr std::uint32_t kFadeTarget = SceneState::at(SceneState::kFadeTarget);
constexpr std::uint32_t kProviderState = kSceneProvider + SceneProvider::kState;
constexpr std::uint32_t kPreparingCues = kSceneProvider + SceneProvider::kPreparingCueList;
constexpr std::uint32_t kCurrentCues = kSceneProvider + SceneProvider::kCurrentCueList;

// Block 0: town and pier; block 1: moor. lake is filed in a bucket whose chain count is damaged.
BuiltScenePackFile media_pack() {
  // Tests name scenes by block and position, so the order counts: (0, 1) is pier and (1, 0) is
  // moor. The pack itself is built whole; one row of the table overwrites the count of lake's
  // chain.
  return fixtures::build_scene_pack_file(
      {ScenePackBuilder().scene("town", {"town_bell"}).scene("pier", {"pier_gull"}),
       ScenePackBuilder().scene("moor", {"moor_wind"}).scene("lake", {"lake_reed"})});
}

class MediaCommandsTest : public testing::Test {
 protected:
  // The router is built on the registry before the families are added to it in the body, so routed
  // calls depend on the registration made here.
  MediaCommandsTest()
      : manager_ops_(&script_.script_data), router_(registry_), pack_(media_pack()) {
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    media_.register_in(registry_);
    machine_.parts.router = &router_;
    ram().store32(kManagerAddressWord, kManager);
    // The pack is placed at kScenePackImage, which is why in_pack() adds that base to an offset
    // within it.
    place_scene_registry(ram(), kSceneProvider, kSceneRegistry, kScenePackImage, pack_.bytes,
                         kSceneIndex, kSceneIndexSize);
    // A value of its own, so that a row expecting 0x5A shows the backend's answer coming through
    // as v0.
    backend_.active_result = 0x5A;
    services_.media_backend = &backend_;
  }

  GuestRam& ram() { return machine_.ram; }

  // A routed call as native code makes it, inside a transaction of its own.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0, bool with_backend = true) {
    // The commit comes after the call, so a refusal throws past it, and the rows then expect the
    // image exactly as arranged.
    GuestTransaction transaction(ram());
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    // no_backend_ is left without a media backend. A request still answers 0 with it when
    // preparations are blocked, because that is decided before the backend is needed.
    const std::uint64_t v0 = router_.call(dispatcher, ram(), target, a0, a1, a2, a3,
                                          with_backend ? &services_ : &no_backend_);
    transaction.commit();
    return v0;
  }
  // The family's dispatch with a gp of the test's choice.
  std::uint64_t dispatch(std::uint32_t target, std::uint32_t gp, std::uint32_t a0 = 0,
                         std::uint64_t a1 = 0, std::uint64_t a2 = 0) {
    // This path opens no transaction and fixes a3 at 0, so a row that uses it cannot test either
    // a3 or the missing backend.
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const RoutedCall call{dispatcher, router_, ram(), SourceCall{target, a0, a1, a2, 0, nullptr}};
    return dispatch_media_command(call, gp, nullptr);
  }

  // The table's names are written before it saves its clean image, so the addresses stay valid in
  // all its rows.
  std::uint32_t text(const std::string& name) { return names_.write(ram(), name); }
  std::uint32_t in_pack(std::size_t block, std::uint32_t offset) const {
    return kScenePackImage + pack_.at(block, offset);
  }
  // Block and scene count from 0, in the order media_pack() adds them.
  std::uint32_t cue_list(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].cue_list);
  }
  std::uint32_t descriptor(std::size_t block, std::size_t scene) const {
    return in_pack(block, pack_.blocks[block].scenes[scene].data);
  }
  // Copies the whole guest memory, so one comparison finds a stray write anywhere in it.
  Bytes image() const { return {machine_.ram.bytes().begin(), machine_.ram.bytes().end()}; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  // manager_ops_ is built from script_ and router_ from registry_, so they must stay declared
  // after them.
  GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  MediaServers media_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  BuiltScenePackFile pack_;
  fixtures::RecordingMediaBackend backend_;
  SourceServices services_;
  SourceServices no_backend_;
  fixtures::GuestNameArea names_{kNames};
};

TEST(MediaCommandFamily, OwnsExactlyItsEighteenEntries) {
  const std::vector<std::uint32_t> entries = {
      0x101A70, 0x101AA8, 0x101B10, 0x101B58, 0x11DAC0, 0x11DC40, 0x11DCF8, 0x11E310, 0x127520,
      0x127C20, 0x127E10, 0x135618, 0x137318, 0x137350, 0x1373B8, 0x137568, 0x137578, 0x137598};
  MediaCommandFamily family;
  for (const std::uint32_t entry : entries) {
    EXPECT_TRUE(family.handles(entry)) << std::hex << entry;
    // The addresses four bytes to either side are tried as well, so claiming a range around an
    // entry would fail.
    EXPECT_FALSE(is_media_command_entry(entry + 4)) << std::hex << entry;
    EXPECT_FALSE(is_media_command_entry(entry - 4)) << std::hex << entry;
  }
}

// Every command, each row on a fresh image: what the row arranges, the call (through the router
// unless it needs a gp of its own), its result or refusal, and what it must leave behind. The
// provider's request state moves 0 -> 1 -> 0 for a passive scene and 0 -> 2 -> 1 -> 0 for an
// active one, row by row.
TEST_F(MediaCommandsTest, EachCommandThroughTheProductsRegistration) {
  // In little-endian order the bytes read as the word 0x12345678 and the half-words 0xFFFE and
  // 0x7FFF. 0xFFFE is -2 and has to come back sign-extended through all 64 bits of v0.
  ram().write(kWords, Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0x7F});
  const IndexedScriptData sd = IndexedScriptData::build(
      ram(),
      ScenarioLinkBuilder().block(ScrBlockBuilder().label("start", 0).code(Bytes(64, 1))).build());
  ram().store32(kManager + ManagerRecord::kScriptData, sd.script_data);
  const std::uint32_t read_pointer = sd.script_data + ScriptDataRecord::kReadPointer0;
  const std::uint32_t operand = sd.bases[0] + 8;
  // The operand is a byte 1, four characters and a terminator. A command that consumes it
  // therefore leaves the read pointer at operand + 6.
  write_guest_text(ram(), operand, "\x01pier");
  ram().store32(read_pointer, operand);

  const std::uint32_t empty = text("");
  const std::uint32_t a = text("A");
  const std::uint32_t town = text("town");
  const std::uint32_t pier = text("pier");
  const std::uint32_t moor = text("moor");
  const std::uint32_t lake = text("lake");
  const std::uint32_t prefix = text("mo");
  // The requests accept 22 characters and refuse 23.
  const std::uint32_t longest = text(std::string(22, 'n'));
  const std::uint32_t too_long = text(std::string(23, 'n'));
  const std::uint32_t cues_out = kWords + 16;
  const std::uint32_t data_out = kWords + 20;
  // Marks that cannot be mistaken for a result: a row finds them again where the lookup wrote
  // nothing, and 0 where it reported a miss.
  ram().store32(cues_out, 0xAAAAAAAA);
  ram().store32(data_out, 0xBBBBBBBB);
  const std::uint32_t town_scene = descriptor(0, 0);
  const std::uint32_t pier_scene = descriptor(0, 1);
  // The list of the bucket that lake falls into. It starts with the half-word count that one row
  // damages.
  const std::uint32_t lake_list =
      in_pack(1, pack_.blocks[1].bucket_lists[scene_name_bucket(Bytes{'l', 'a', 'k', 'e'})]);
  const auto loaded = [&] { ram().store32(kPhase, 8); };
  const auto requested = [&] { ram().store32(kRequested, 0x400); };
  const auto state = [&](std::uint32_t value) { ram().store32(kProviderState, value); };
  const auto events = [&](std::vector<std::string> expected) {
    EXPECT_EQ(backend_.events, expected);
  };
  const auto no_request = [&] { EXPECT_TRUE(backend_.requests.empty()); };
  // Expects exactly one request at the backend. A failed assertion leaves only this lambda, which
  // keeps requests[0] from being read on an empty list.
  const auto request_of = [&](std::uint32_t entry, std::int32_t scene, std::uint32_t name,
                              Bytes bytes, std::uint64_t active) {
    ASSERT_EQ(backend_.requests.size(), 1u);
    // reserved is expected to be 0 even in the row that passes 9 in a3.
    EXPECT_EQ(backend_.requests[0],
              (ActiveMediaRequest{.entry = entry,
                                  .descriptor = scene,
                                  .name_address = name,
                                  .name_bytes = std::move(bytes),
                                  .reserved = 0,
                                  .active = active,
                                  .via_alternate_entry = entry == M::kRequestAlternateScene}));
  };
  // Expects a request recorded in the scene state. The kind is 0 for the plain entry and 1 for the
  // alternate one, and the refresh, cleared and retained-count words must end at 0.
  const auto passive_request_of = [&](std::uint32_t scene, const std::string& name,
                                      std::uint32_t kind, std::uint32_t cancelled) {
    EXPECT_EQ(word(kRequested), scene);
    EXPECT_EQ(read_guest_text(ram(), kRequestName), name);
    EXPECT_EQ(word(kKind), kind);
    EXPECT_EQ(word(kCancelled), cancelled);
    for (const std::uint32_t cleared : {kRefresh, kCleared, kRetainedCount}) {
      EXPECT_EQ(word(cleared), 0u) << std::hex << cleared;
    }
  };
  // unchanged() refers to this image, which the loop fills anew once a row has arranged its
  // memory.
  Bytes arranged;
  // Compared as a bool, so a failure does not print two whole memory images.
  const auto unchanged = [&] { EXPECT_TRUE(image() == arranged); };

  // Fields a row leaves out mean zero arguments, a result of 0, no refusal and a call through the
  // router with the backend present.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::uint32_t target;
    std::uint32_t a0 = 0;
    std::uint64_t a1 = 0;
    std::uint64_t a2 = 0;
    std::uint64_t a3 = 0;
    std::uint64_t v0 = 0;
    std::string message = "";
    std::function<void()> check = {};
    bool with_backend = true;
    // Set: the family's dispatch with this gp, outside the router.
    std::optional<std::uint32_t> gp = std::nullopt;
  };
  const std::vector<Case> cases = {
      // The readers and the checksum.
      {"a word", {}, M::kRead32, kWords, 0, 0, 0, 0x12345678},
      {"a negative half-word", {}, M::kRead16, kWords + 4, 0, 0, 0, 0xFFFFFFFFFFFFFFFEull},
      {"a positive half-word", {}, M::kRead16, kWords + 6, 0, 0, 0, 0x7FFF},
      {"the checksum of an empty name", {}, M::kNameBucket, empty, 0, 0, 0, 0},
      {"the checksum of A", {}, M::kNameBucket, a, 0, 0, 0, 0x82},
      {"the checksum of a scene",
       {},
       M::kNameBucket,
       town,
       0,
       0,
       0,
       scene_name_bucket(Bytes{'t', 'o', 'w', 'n'})},
      // The lookup.
      {"a scene of the first block",
       {},
       M::kFindScene,
       kSceneRegistry,
       cues_out,
       data_out,
       pier,
       1,
       "",
       [&] {
         // The lookup takes the output addresses in a1 and a2 and the name in a3, and answers 1
         // when it finds the scene.
         EXPECT_EQ(word(cues_out), cue_list(0, 1));
         EXPECT_EQ(word(data_out), pier_scene);
       }},
      {"a scene of the second block, its descriptor only",
       {},
       M::kFindScene,
       kSceneRegistry,
       0,
       data_out,
       moor,
       1,
       "",
       [&] {
         // A null address in a1 skips that output, so the mark is still there.
         EXPECT_EQ(word(cues_out), 0xAAAAAAAAu);
         EXPECT_EQ(word(data_out), descriptor(1, 0));
       }},
      {"a name that is only a prefix",
       {},
       M::kFindScene,
       kSceneRegistry,
       cues_out,
       0,
       prefix,
       0,
       "",
       [&] {
         // The whole name has to match: mo finds nothing although moor exists. A miss writes 0
         // through the address it was given.
         EXPECT_EQ(word(cues_out), 0u);
         EXPECT_EQ(word(data_out), 0xBBBBBBBBu);
       }},
      {"a chain of a negative count holds nothing", [&] { ram().store16(lake_list, 0x8001); },
       M::kFindScene, kSceneRegistry, cues_out, data_out, lake, 0, "",
       [&] {
         // 0x8001 as a signed half-word is -32,767, so the chain has no entry to walk and lake
         // counts as missing. The next row finds it with the count intact.
         EXPECT_EQ(word(cues_out), 0u);
         EXPECT_EQ(word(data_out), 0u);
       }},
      {"the same chain intact", {}, M::kFindScene, kSceneRegistry, 0, 0, lake, 1},
      // The provider.
      {"the provider", {}, M::kProvider, 0, 0, 0, 0, kSceneProvider},
      {"a provider not yet built", [&] { ram().store32(SceneProvider::kPointerWord, 0); },
       M::kProvider, 0, 0, 0, 0, 0, kColdProviderMessage},
      {"the provider without gp",
       {},
       M::kProvider,
       0,
       0,
       0,
       0,
       0,
       kMediaCommandGpMessage,
       {},
       true,
       0},
      // The scene-worker queries.
      {"complete: loaded at the fade target", loaded, M::kSceneComplete, 0, 0, 0, 0, 1},
      {"complete: the fade still runs",
       [&] {
         // Phase 8 alone is not completion; the fade level, 0 here, has to have reached its target
         // too.
         loaded();
         ram().store32(kFadeTarget, 128);
       },
       M::kSceneComplete},
      {"status: loaded with a request pending",
       [&] {
         // The phase outranks the request: at 8 the status is 0 even with one pending. With phase
         // 0 the same request gives 1, and phase 7 gives 2.
         loaded();
         requested();
       },
       M::kSceneStatus},
      {"status: a request pending", requested, M::kSceneStatus, 0, 0, 0, 0, 1},
      {"status: loading", [&] { ram().store32(kPhase, 7); }, M::kSceneStatus, 0, 0, 0, 0, 2},
      {"status: idle", {}, M::kSceneStatus},
      {"idle", {}, M::kSceneIdle, 0, 0, 0, 0, 1},
      {"idle: the fade still runs", [&] { ram().store32(kFadeTarget, 128); }, M::kSceneIdle},
      {"idle: loading", [&] { ram().store32(kPhase, 1); }, M::kSceneIdle},
      {"idle: a request pending", requested, M::kSceneIdle},
      {"idle: loaded with a request pending",
       [&] {
         // A loaded scene counts as idle despite the pending request, which on its own makes the
         // row before answer 0.
         loaded();
         requested();
       },
       M::kSceneIdle, 0, 0, 0, 0, 1},
      {"preparations open", {}, M::kPreparationOpen, 0, 0, 0, 0, 1},
      {"preparations blocked", [&] { ram().store32(MediaCommandWords::kPreparationBlock, 1); },
       M::kPreparationOpen},
      {"the preparation query without gp",
       {},
       M::kPreparationOpen,
       0,
       0,
       0,
       0,
       0,
       kMediaCommandGpMessage,
       {},
       true,
       0},
      {"no load phase", {}, M::kSceneLoading},
      {"a load phase", [&] { ram().store32(kPhase, 5); }, M::kSceneLoading, 0, 0, 0, 0, 1},
      // Passive requests.
      {"a passive request",
       [&] {
         // The three words start at 7 so that the check can tell clearing from leaving them alone.
         ram().store32(kRefresh, 7);
         ram().store32(kCleared, 7);
         ram().store32(kRetainedCount, 7);
       },
       M::kRequestScene, town_scene, town, 0, 9, 0, "",
       [&] {
         // With 0 in a2 the request is passive: it is written into the scene state and the backend
         // hears nothing of it.
         passive_request_of(town_scene, "town", 0, 0);
         no_request();
       }},
      {"a passive request for the pending descriptor changes nothing",
       [&] { ram().store32(kRequested, town_scene); }, M::kRequestAlternateScene, town_scene, pier,
       0, 9, 0, "", unchanged},
      {"a passive request during a load cancels it", [&] { ram().store32(kPhase, 5); },
       M::kRequestAlternateScene, pier_scene, pier, 0, 9, 1, "",
       [&] {
         // The load under way at phase 5 is dropped: the phase returns to 0, the cancel mark is
         // set and the call answers 1 instead of 0.
         EXPECT_EQ(word(kPhase), 0u);
         passive_request_of(pier_scene, "pier", 1, 1);
       }},
      {"a passive name of 22 characters",
       {},
       M::kRequestScene,
       town_scene,
       longest,
       0,
       0,
       0,
       "",
       [&] { EXPECT_EQ(read_guest_text(ram(), kRequestName), std::string(22, 'n')); }},
      {"a passive name of 23 characters",
       {},
       M::kRequestScene,
       town_scene,
       too_long,
       0,
       0,
       0,
       kNameExceedsBoundMessage,
       unchanged},
      // Active requests.
      {"an active request",
       {},
       M::kRequestAlternateScene,
       0x400,
       town,
       3,
       9,
       0x5A,
       "",
       [&] {
         // A non-zero a2, 3 here, makes the request active. The backend receives it with the
         // name's bytes, without a terminator, and its answer 0x5A becomes v0.
         request_of(M::kRequestAlternateScene, 0x400, town, {'t', 'o', 'w', 'n'}, 3);
         // An active request is not recorded as the pending descriptor.
         EXPECT_EQ(word(kRequested), 0u);
       }},
      {"an active name of 22 characters",
       {},
       M::kRequestScene,
       0x400,
       longest,
       1,
       0,
       0x5A,
       "",
       [&] { request_of(M::kRequestScene, 0x400, longest, Bytes(22, 'n'), 1); }},
      {"an active name of 23 characters",
       {},
       M::kRequestScene,
       0x400,
       too_long,
       1,
       0,
       0,
       kNameExceedsBoundMessage,
       no_request},
      {"an active request while preparations are blocked, without a backend",
       [&] { ram().store32(MediaCommandWords::kPreparationBlock, 1); },
       M::kRequestScene,
       0x400,
       town,
       1,
       0,
       0,
       "",
       {},
       false},
      {"an active request without a backend",
       {},
       M::kRequestScene,
       0x400,
       town,
       1,
       0,
       0,
       kMissingMediaBackendMessage,
       {},
       false},
      {"an active request without gp",
       {},
       M::kRequestScene,
       0x400,
       town,
       1,
       0,
       0,
       kMediaCommandGpMessage,
       {},
       true,
       0},
      // Named requests by type.
      {"a named passive request",
       {},
       M::kRequestNamedScene,
       kSceneProvider,
       pier,
       0,
       0,
       0,
       "",
       [&] {
         // a2 picks the request: 0 is passive through the plain entry, 1 active, 2 passive through
         // the alternate entry. The caller passes only a name; the descriptor comes from the
         // lookup, which also leaves the scene's cue list in the provider as the preparing one.
         passive_request_of(pier_scene, "pier", 0, 0);
         EXPECT_EQ(word(kPreparingCues), cue_list(0, 1));
       }},
      {"a named active request",
       {},
       M::kRequestNamedScene,
       kSceneProvider,
       pier,
       1,
       0,
       0x5A,
       "",
       [&] {
         // The request holds the descriptor as a signed word, hence the cast of the guest address.
         request_of(M::kRequestScene, static_cast<std::int32_t>(pier_scene), pier,
                    {'p', 'i', 'e', 'r'}, 1);
         EXPECT_EQ(word(kPreparingCues), cue_list(0, 1));
       }},
      {"a named alternate request",
       {},
       M::kRequestNamedScene,
       kSceneProvider,
       pier,
       2,
       0,
       0,
       "",
       [&] { passive_request_of(pier_scene, "pier", 1, 0); }},
      {"a named request of another type answers the lookup",
       {},
       M::kRequestNamedScene,
       kSceneProvider,
       pier,
       3,
       0,
       1,
       "",
       [&] {
         // Type 3 stands for no request, so v0 is the lookup's own 1, and the preparing cue list
         // has still been stored.
         EXPECT_EQ(word(kRequested), 0u);
         EXPECT_EQ(word(kPreparingCues), cue_list(0, 1));
       }},
      {"a named request for a missing scene answers its found flag",
       {},
       M::kRequestNamedScene,
       kSceneProvider,
       prefix,
       0,
       0,
       0,
       "",
       [&] { EXPECT_EQ(word(kPreparingCues), 0u); }},
      // The provider's request states.
      {"0 -> 1: the stepper requests the scene",
       {},
       M::kStepSceneRequest,
       kSceneProvider,
       town,
       0,
       0,
       0,
       "",
       [&] {
         // v0 stays 0 until the scene is complete, so the caller has to step again.
         EXPECT_EQ(word(kProviderState), 1u);
         passive_request_of(town_scene, "town", 0, 0);
         EXPECT_EQ(word(kPreparingCues), cue_list(0, 0));
       }},
      {"1: waiting while the scene loads",
       [&] {
         state(1);
         ram().store32(kPhase, 3);
       },
       M::kStepSceneRequest, kSceneProvider, town, 0, 0, 0, "",
       [&] {
         // While the phase is short of 8 the state stays at 1 and the backend is told of no
         // completion.
         EXPECT_EQ(word(kProviderState), 1u);
         events({});
       }},
      {"1 -> 0: the scene completes",
       [&] {
         state(1);
         loaded();
         // Set by hand, because this row skips the request that would have stored the list.
         ram().store32(kPreparingCues, cue_list(0, 0));
       },
       M::kStepSceneRequest, kSceneProvider, town, 0, 0, 1, "",
       [&] {
         // State 1 and phase 8 together complete the scene: the preparing cue list becomes the
         // current one, the backend is told, and v0 is 1.
         EXPECT_EQ(word(kProviderState), 0u);
         EXPECT_EQ(word(kCurrentCues), cue_list(0, 0));
         events({"complete"});
       }},
      {"0 -> 2: an active scene starts",
       {},
       M::kStartActiveScene,
       kSceneProvider,
       pier,
       0,
       0,
       1,
       "",
       [&] {
         // The start answers 1 rather than the backend's 0x5A, and leaves state 2 for the stepper
         // to go on from.
         EXPECT_EQ(word(kProviderState), 2u);
         request_of(M::kRequestScene, static_cast<std::int32_t>(pier_scene), pier,
                    {'p', 'i', 'e', 'r'}, 1);
       }},
      {"2 -> 1: the stepper requests the active scene", [&] { state(2); }, M::kStepSceneRequest,
       kSceneProvider, pier, 0, 0, 0, "",
       [&] {
         // The active request is followed by a passive one for the same scene, and the provider
         // then waits in state 1 just as it does after state 0.
         EXPECT_EQ(word(kProviderState), 1u);
         passive_request_of(pier_scene, "pier", 0, 0);
       }},
      {"an active scene does not start while the worker loads", [&] { ram().store32(kPhase, 2); },
       M::kStartActiveScene, kSceneProvider, pier, 0, 0, 0, "", no_request},
      {"another state waits", [&] { state(4); }, M::kStepSceneRequest, kSceneProvider, pier, 0, 0,
       0, "", unchanged},
      {"a completion without a backend",
       [&] {
         // Here the completion is what needs the backend, so the message is not the one an active
         // request gives. The refusal also has to leave the state at 1.
         state(1);
         loaded();
       },
       M::kStepSceneRequest,
       kSceneProvider,
       town,
       0,
       0,
       0,
       kSceneBackendMessage,
       {},
       false},
      // The script commands: the name is the string operand; until the scene step ends the
      // command, the read position goes back to its start.
      {"awaiting a scene issues its request and repeats",
       {},
       M::kAwaitSceneCommand,
       0,
       5,
       0,
       0,
       1,
       "",
       [&] {
         // v0 of 1 asks for the command to be repeated. Its start, 5 bytes past the block's base,
         // comes in a1, and the read pointer returns there so that the name is read again next
         // time.
         EXPECT_EQ(word(read_pointer), sd.bases[0] + 5);
         EXPECT_EQ(word(kRequested), pier_scene);
       }},
      {"awaiting a loaded scene completes it",
       [&] {
         // This is the last round of the wait, so v0 is 0 and the read pointer stays behind the
         // operand.
         state(1);
         loaded();
       },
       M::kAwaitSceneCommand, 0, 5, 0, 0, 0, "",
       [&] {
         EXPECT_EQ(word(read_pointer), operand + 6);
         events({"complete"});
       }},
      {"the flagged form takes its start from a2",
       {},
       M::kFlaggedAwaitSceneCommand,
       0,
       5,
       12,
       0,
       1,
       "",
       [&] {
         // a1 still passes 5 here, but the pointer goes to 12, the value in a2.
         EXPECT_EQ(word(read_pointer), sd.bases[0] + 12);
         EXPECT_EQ(word(kManager + ManagerRecord::kSceneRequestFlag), 1u);
       }},
      {"starting an active scene ends at once",
       {},
       M::kStartSceneCommand,
       0,
       7,
       0,
       0,
       0,
       "",
       [&] {
         // Starting does not wait for the scene to load: once the request is made, the command
         // ends past its operand.
         EXPECT_EQ(word(read_pointer), operand + 6);
         EXPECT_EQ(backend_.requests.size(), 1u);
       }},
      {"starting an active scene repeats while the worker loads", [&] { ram().store32(kPhase, 1); },
       M::kStartSceneCommand, 0, 7, 0, 0, 1, "",
       [&] {
         // The provider refused to start, so the command rewinds to offset 7 and tries again, with
         // nothing sent to the backend yet.
         EXPECT_EQ(word(read_pointer), sd.bases[0] + 7);
         no_request();
       }},
      // Outside the family.
      {"an address outside the family",
       {},
       0x101A74,
       0,
       0,
       0,
       0,
       0,
       kOutsideMediaCommandsMessage,
       {},
       true,
       kGuestGp},
  };
  // Taken after the names, marks and script data are written and before any row runs, so that
  // restoring it brings them back as well.
  const Bytes clean = image();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The backend's lists lie outside the guest image, so they need clearing of their own. With
    // both reset, rows do not depend on their order.
    ram().write(0, clean);
    backend_.events.clear();
    backend_.requests.clear();
    if (c.arrange) c.arrange();
    // Taken between arranging and calling; any earlier, and the row's own setup would count as a
    // change.
    arranged = image();
    std::uint64_t v0 = 0;
    const std::string message = message_of([&] {
      // This tests whether a gp is present, not its value, so the rows with a gp of 0 go to
      // dispatch(). The row for 0x101A74, four bytes past an entry, passes kGuestGp, so that only
      // the address is left to refuse.
      v0 = c.gp ? dispatch(c.target, *c.gp, c.a0, c.a1, c.a2)
                : route(c.target, c.a0, c.a1, c.a2, c.a3, c.with_backend);
    });
    EXPECT_EQ(message, c.message);
    // A call that throws does not assign v0, so rows that expect a refusal compare against the 0
    // set above.
    EXPECT_EQ(v0, c.v0);
    if (!c.message.empty()) unchanged();
    if (c.check) c.check();
  }
}

// The failure of an active request without a backend carries the request.
TEST_F(MediaCommandsTest, MissingMediaBackendCarriesTheRequest) {
  const std::uint32_t name = text("town");
  std::optional<ActiveMediaRequest> carried;
  // The table compares only messages; here the exception's type and contents count. If nothing is
  // thrown, carried stays empty and the assertion below ends the test before it is dereferenced.
  try {
    route(M::kRequestScene, 0x500, name, 1, 0, false);
  } catch (const MissingMediaBackend& failure) {
    // Copied out, because the exception does not outlive its handler.
    carried = failure.request();
  }
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(*carried, (ActiveMediaRequest{.entry = M::kRequestScene,
                                          .descriptor = 0x500,
                                          .name_address = name,
                                          .name_bytes = {'t', 'o', 'w', 'n'},
                                          .reserved = 0,
                                          .active = 1,
                                          .via_alternate_entry = 0}));
}

}  // namespace
}  // namespace hq7

#include "script/page_start_entries.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/stand_in_routines.h"
#include "guest/guest_transaction.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/scene_state.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "script/cue_queue.h"
#include "script/cue_semaphores.h"
#include "script/script_data_record.h"
#include "script/script_families.h"

namespace hq7 {
namespace {

using fixtures::IndexedScriptData;
using fixtures::message_of;
using fixtures::StandInRoutines;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kManager = 0x310000;
constexpr std::uint32_t kMoviePlayer = 0x312000;
// The wait moves the read pointer through this routine. The fixture records calls to it and
// forwards them to the real script data server, so the log and the memory can both be checked.
constexpr std::uint32_t kSetReadOffset = 0x10D700;
// The script position of the waiting command, an offset in block 0.
constexpr std::uint64_t kPosition = 12;
// Both halves are nonzero, so a result cut to 32 bits on its way back would not compare equal.
constexpr std::uint64_t kTranslationResult = 0x0123'4567'89AB'CDEF;

using W = PageStartWords;
constexpr std::uint32_t kHold = SceneState::kBase + SceneState::kHold;
constexpr std::uint32_t kCompletedDescriptor = SceneState::kBase + SceneState::kCompletedDescriptor;
constexpr std::uint32_t kCompleted = SceneState::kBase + SceneState::kCompleted;
constexpr std::uint32_t kReadyBlock = SceneState::kBase + SceneState::kReadyBlock;
constexpr std::uint32_t kReadyCompare = SceneState::kBase + SceneState::kReadyCompare;
constexpr std::uint32_t kProgressValue = SceneState::kBase + SceneState::kProgressValue;
constexpr std::uint32_t kProgressLimit = SceneState::kBase + SceneState::kProgressLimit;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
// Gives the address of a slot's active word, so that a case can mark one source busy without
// touching the rest of its entry.
std::uint32_t ring_active(std::uint32_t slot) {
  return CueSourceRing::entry(slot) + CueSourceRing::kActive;
}

Bytes image_of(const GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// The router's refusal of a routine it cannot serve.
std::string unrecovered(std::uint32_t routine) {
  // Eight hex digits and the terminating NUL. The zero padding matters: 0x12F1AC has to appear as
  // 0012f1ac to match the router's message.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", routine);
  return kUnrecoveredSourceFunctionMessage + std::string(digits);
}

// The translations of the other page start entries: each notes its entry, arguments and services.
StandInRoutines* translations = nullptr;
// A plain function with no captured state, so it reaches the running test's log through the
// pointer that the fixture's constructor sets.
std::uint64_t stand_in_page_start(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  translations->note({ctx.pc, ctx.w(kA0), ctx.r(kA1), ctx.r(kA2), ctx.r(kA3), memory.services});
  ctx.r(kV0) = kTranslationResult;
  return g.ret();
}

struct Word {
  std::uint32_t address;
  std::uint32_t value;
};

// Member order matters here: the manager operations take the address of a server inside script_,
// and the router takes registry_, so both are declared after what they refer to. The servers must
// also be registered before a call can be routed to them.
class PageStartTest : public testing::Test {
 protected:
  PageStartTest() : manager_ops_(&script_.script_data), router_(registry_) {
    registry_.add(FamilySlot::kOriginalSaveWriter, watch_);
    script_.register_in(registry_);
    registry_.add(FamilySlot::kManagerOps, manager_ops_);
    machine_.parts.router = &router_;
    watch_.forward(kSetReadOffset, script_.script_data);
    // Each test gets a fresh fixture, so the pointer has to be set again here; otherwise it would
    // still name the log of a destroyed one.
    translations = &watch_;
    sd_ = IndexedScriptData::build(ram(), fixtures::simple_scenario());
    ram().store32(kManager + ManagerRecord::kScriptData, sd_.script_data);
    ram().store32(kManagerAddressWord, kManager);
    // At rest: no cue, an empty queue and ring, an idle cue semaphore, no scene and no movie.
    install_cue_semaphores(ram(), 5);
    ram().store32(kMoviePlayer + W::kMovieSemaphoreState, 0xFFFFFFFF);
  }

  GuestRam& ram() { return machine_.ram; }
  // Words are stored in order, so when an address occurs twice the later value stays. The scene
  // cases below depend on this.
  void set(const std::vector<Word>& words) {
    for (const Word& w : words) ram().store32(w.address, w.value);
  }

  // Calls the family directly with the dispatcher and the router. The commit is reached only when
  // the call returns; a refusal is thrown past it to the caller, with the transaction uncommitted.
  std::uint64_t run(std::uint32_t entry, std::uint32_t a0 = 0, std::uint64_t a1 = kPosition) {
    GuestTransaction transaction(ram());
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const std::uint64_t v0 = script_.page_start.call(RoutedCall{
        dispatcher, router_, ram(), SourceCall{entry, a0, a1, 0, 0, &services_, nullptr}});
    transaction.commit();
    return v0;
  }

  fixtures::GuestMachine machine_;
  ScriptServers script_;
  ManagerOps manager_ops_;
  StandInRoutines watch_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_;
  SourceServices services_;
  IndexedScriptData sd_;
};

TEST(PageStartEntries, ServesExactlyItsElevenAddressesFromTheScriptServers) {
  ScriptServers servers;
  ReplacementFamilyRegistry registry;
  servers.register_in(registry);
  EXPECT_EQ(registry.family(FamilySlot::kPageStartEntries), &servers.page_start);
  EXPECT_EQ(kPageStartEntries.size(), 11u);
  for (const std::uint32_t address : kPageStartEntries) {
    EXPECT_TRUE(is_page_start_entry(address)) << std::hex << address;
    // The next instruction's address must not match, which shows that membership goes by exact
    // entry addresses and not by ranges.
    EXPECT_FALSE(is_page_start_entry(address + 4)) << std::hex << address;
  }
}

// The same unknown address gives two different messages depending on the manager word. With the
// word at 0 the manager's message wins, so the lookup comes before the address is judged.
TEST_F(PageStartTest, AnAddressOutsideTheFamilyIsRefusedAfterTheManagerLookup) {
  EXPECT_EQ(message_of([&] { run(0x12F1AC); }), kUnknownPageStartEntryMessage);
  EXPECT_THROW(run(0x127F4C), std::invalid_argument);
  ram().store32(kManagerAddressWord, 0);
  EXPECT_EQ(message_of([&] { run(0x12F1AC); }), kManagerSingletonMessage);
}

TEST_F(PageStartTest, TheOtherEntriesRunTheirTranslationsWithoutReadingTheCueState) {
  // A cue state that the wait would refuse.
  set({{CueSourceRing::kWriteIndex, 8}, {CueSemaphore::kRecord + CueSemaphore::kState, 1}});
  for (const std::uint32_t entry : kPageStartEntries) {
    if (entry == PageStartEntry::kWait) continue;
    SCOPED_TRACE(entry);
    EXPECT_EQ(message_of([&] { run(entry, 7, 9); }), unrecovered(entry));

    machine_.table.add(entry, stand_in_page_start);
    watch_.log.clear();
    EXPECT_EQ(run(entry, 7, 9), kTranslationResult);
    ASSERT_EQ(watch_.log.size(), 1u);
    const StandInRoutines::Call& call = watch_.log[0];
    EXPECT_EQ(call.target, entry);
    // The first two arguments arrive as given, and the last two are the zeros that run puts in the
    // call.
    EXPECT_EQ(call.a0, 7u);
    EXPECT_EQ(call.a1, 9u);
    EXPECT_EQ(call.a2, 0u);
    EXPECT_EQ(call.a3, 0u);
    EXPECT_EQ(call.services, &services_);
  }
}

// The words are laid over the machine at rest, and waits is the expected decision.
struct WaitCase {
  const char* name;
  std::vector<Word> words;
  bool waits;
};

// Each case is judged by three things: the returned value, the complete memory image and the
// recorded calls.
TEST_F(PageStartTest, ThePageStartWaitsUntilCuesSourcesSceneAndMovieRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A completed scene whose ready compare matches and whose progress is within its margin.
  const std::vector<Word> scene = {
      {kCompletedDescriptor, 0x5000}, {kCompleted, 1},
      {kReadyCompare, bits(2.0f)},    {W::kReadyReference, bits(2.0f)},
      {kProgressLimit, bits(10.0f)},  {W::kProgressMargin, bits(3.0f)},
      {kProgressValue, bits(7.0f)},   {W::kMoviePlayerWord, kMoviePlayer}};
  // The scene goes in front of the case's own words, so that they override it. For example,
  // progress is first stored as 7.0 and then as 6.5.
  const auto with_scene = [&](std::vector<Word> words) {
    words.insert(words.begin(), scene.begin(), scene.end());
    return words;
  };
  // Ring indices run from 0 to 7, and the slots from the read index up to, but not including, the
  // write index count. Read 6 and write 1 cover slots 6, 7 and 0, so an active slot 7 waits and an
  // active slot 3 does not. With limit 10 and margin 3, progress 7.0 is enough and 6.5 is not; NaN
  // fails the comparison and so does not wait. In the last case the movie semaphore is in a state
  // that would be refused, so the result 0 shows that it was not looked at.
  const WaitCase cases[] = {
      {"everything at rest", {}, false},
      {"a current cue", {{CueQueue::kCurrentCue, 0x4000}}, true},
      {"a queued cue", {{CueQueue::kWriteIndex, 1}}, true},
      {"an active source", {{CueSourceRing::kWriteIndex, 3}, {ring_active(2), 1}}, true},
      {"sources done", {{CueSourceRing::kWriteIndex, 3}, {CueSourceRing::kReadIndex, 1}}, false},
      {"an active source across the wrap",
       {{CueSourceRing::kReadIndex, 6}, {CueSourceRing::kWriteIndex, 1}, {ring_active(7), 1}},
       true},
      {"an active entry outside the ring",
       {{CueSourceRing::kReadIndex, 6}, {CueSourceRing::kWriteIndex, 1}, {ring_active(3), 1}},
       false},
      {"a scene load held", {{W::kSceneLoadHold, 1}}, true},
      {"sounds waited on", {{W::kSoundWaitCount, 2}}, true},
      {"a completed scene", with_scene({}), false},
      {"a completed scene short of its progress", with_scene({{kProgressValue, bits(6.5f)}}), true},
      {"an unordered progress", with_scene({{kProgressValue, bits(nan)}}), false},
      // Short of its progress, a scene that misses one of the other conditions does not wait.
      {"no progress limit", with_scene({{kProgressLimit, 0}, {kProgressValue, bits(-5.0f)}}),
       false},
      {"another ready compare",
       with_scene({{kReadyCompare, bits(1.0f)}, {kProgressValue, bits(6.5f)}}), false},
      {"a scene not completed", with_scene({{kCompleted, 0}, {kProgressValue, bits(6.5f)}}), false},
      {"a ready block", with_scene({{kReadyBlock, 1}, {kProgressValue, bits(6.5f)}}), false},
      {"a playback hold", with_scene({{W::kPlaybackHold, 1}}), true},
      {"a movie playing once", with_scene({{W::kPlaybackActive, 1}}), true},
      {"a movie looping", with_scene({{W::kPlaybackActive, 1}, {W::kMovieLoop, 1}}), false},
      {"a held scene waits on the cues alone", with_scene({{kHold, 1}, {W::kPlaybackHold, 1}}),
       false},
      {"a held scene and a current cue", with_scene({{kHold, 1}, {CueQueue::kCurrentCue, 8}}),
       true},
      {"no completed scene: the movie is not asked",
       {{W::kPlaybackHold, 1},
        {W::kMoviePlayerWord, kMoviePlayer},
        {kMoviePlayer + W::kMovieSemaphoreState, 1}},
       false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.words);
    // Starts the pointer at offset 3, away from the waiting command at 12, so that both a needed
    // store and an unwanted one show up.
    ram().store32(sd_.script_data + ScriptDataRecord::kReadPointer0, sd_.bases[0] + 3);
    Bytes expected = image_of(ram());
    if (c.waits) {
      const std::uint32_t pointer = sd_.bases[0] + static_cast<std::uint32_t>(kPosition);
      // Guest words are little-endian, so the low byte goes first: 0x0012345C becomes 5C, 34, 12,
      // 00.
      for (std::uint32_t i = 0; i < 4; ++i) {
        expected[sd_.script_data + ScriptDataRecord::kReadPointer0 + i] =
            static_cast<std::uint8_t>(pointer >> 8 * i);
      }
    }
    watch_.log.clear();
    EXPECT_EQ(run(PageStartEntry::kWait), c.waits ? 1u : 0u);
    // Comparing the full image also catches stores to places the case does not name.
    EXPECT_TRUE(image_of(ram()) == expected);
    ASSERT_EQ(watch_.log.size(), c.waits ? 1u : 0u);
    if (c.waits) {
      EXPECT_EQ(watch_.log[0].a0, sd_.script_data);
      EXPECT_EQ(watch_.log[0].services, &services_);
    }
    // Puts the touched words back to 0, their value at rest, so that cases do not add up. The
    // movie semaphore state rests at 0xFFFFFFFF instead and is restored separately.
    for (const Word& w : c.words) ram().store32(w.address, 0);
    ram().store32(kMoviePlayer + W::kMovieSemaphoreState, 0xFFFFFFFF);
  }
}

TEST_F(PageStartTest, ABadRingOrBusySemaphoreIsRefusedBeforeAnyStore) {
  // A completed descriptor and a movie player are enough to make the wait look at the movie
  // semaphore; without the descriptor those two cases would not be refused.
  const std::vector<Word> scene = {{kCompletedDescriptor, 0x5000},
                                   {W::kMoviePlayerWord, kMoviePlayer}};
  struct Case {
    const char* name;
    std::vector<Word> words;
    const char* message;
  };
  const Case cases[] = {
      {"a write index of 8", {{CueSourceRing::kWriteIndex, 8}}, kInvalidSourceRingMessage},
      {"a read index of 9", {{CueSourceRing::kReadIndex, 9}}, kInvalidSourceRingMessage},
      {"a claimed cue semaphore",
       {{CueSemaphore::kRecord + CueSemaphore::kState, 1}},
       kCueSemaphoreUnavailableMessage},
      {"a cue semaphore without count",
       {{CueSemaphore::kRecord + CueSemaphore::kCount, 0}},
       kCueSemaphoreUnavailableMessage},
      {"a cue semaphore not idle",
       {{CueSemaphore::kRecord + CueSemaphore::kIdle, 1}},
       kCueSemaphoreUnavailableMessage},
      {"a claimed movie semaphore",
       {{kMoviePlayer + W::kMovieSemaphoreState, 1}},
       kMovieSemaphoreUnavailableMessage},
      {"a movie semaphore pending",
       {{kMoviePlayer + W::kMovieSemaphorePending, 1}},
       kMovieSemaphoreUnavailableMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for each case, because the clean-up at the end of the loop writes zeros, and a cue
    // semaphore with count 0 is itself one of the refused states.
    install_cue_semaphores(ram(), 5);
    set(scene);
    // A current cue: without the refusal the wait would store the read pointer.
    set({{CueQueue::kCurrentCue, 0x4000}});
    set(c.words);
    // Taken after the setup, so a difference can come only from the refused call.
    const Bytes before = image_of(ram());
    watch_.log.clear();
    EXPECT_EQ(message_of([&] { run(PageStartEntry::kWait); }), c.message);
    EXPECT_TRUE(image_of(ram()) == before);
    EXPECT_TRUE(watch_.log.empty());
    for (const Word& w : c.words) ram().store32(w.address, 0);
    ram().store32(kMoviePlayer + W::kMovieSemaphoreState, 0xFFFFFFFF);
  }
}

}  // namespace
}  // namespace hq7

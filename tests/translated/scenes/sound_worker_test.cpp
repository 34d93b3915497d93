#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/sound_ring_writer.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/source_services.h"
#include "media/media_servers.h"
#include "media/sound_command_queue.h"
#include "media/sound_event_kinds.h"
#include "media/source_sound_commands.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using C = SoundWorkerCommand;
using Q = SoundCommandQueue;
using Ring = SoundWorkerRing;
using W = SoundWorkerWords;
using Loops = LoopSoundTable;

constexpr std::uint32_t kWriteIndexRoutine = 0x13FE10;
constexpr std::uint32_t kCommitRoutine = 0x13FE30;
constexpr std::uint32_t kRaiseWaitRoutine = 0x13F700;
constexpr std::uint32_t kWaitingRoutine = 0x13F740;
constexpr std::uint32_t kWakeRoutine = 0x1402D8;
constexpr std::uint32_t kWakeThread = 0x1B5190;
constexpr std::uint32_t kStopMusicAndSounds = 0x1B0028;
constexpr std::uint32_t kStopMusicDriver = 0x1B2590;
constexpr std::uint32_t kStopAllDriver = 0x1B1A88;
constexpr std::uint32_t kWaitTicks = 0x1B0958;

// Copies the whole guest RAM, so a later comparison catches a stray write at any address and not
// just in the words a test thinks of.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// Registers the worker and the output driver together because some routines under test call on
// into the driver. The resume test passes this same function, so both run against one set of
// translations.
void register_sound_modules(TranslatedFunctionTable& table) {
  register_sound_worker(table);
  register_sound_output_driver(table);
}

// The sound routines over the native packet services, the wake hook and the router's semaphores.
class SoundWorkerTest : public ::testing::Test {
 protected:
  // The body runs after all members are constructed, so the addresses of router_ and native_
  // stored in the machine's parts refer to finished objects.
  SoundWorkerTest() {
    register_sound_modules(machine_.table);
    machine_.parts = DispatcherParts{&router_, &native_};
    // With a threshold of 0 a single pending entry is enough to reach the kernel call. Tests of
    // the threshold itself overwrite this word.
    ram().store32(Ring::kWakeThreshold, 0);
  }
  GuestRam& ram() { return machine_.ram; }
  // Returns the routine's v0. Each call gets a fresh SourceServices, so what carries over from one
  // run to the next within a test is guest memory and the fixture's own members.
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) {
    SourceServices services;
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, &services);
  }

  fixtures::GuestMachine machine_;
  MediaServers media_;
  NativeServiceHooks hooks_;
  // The initializer registers the media servers in hooks_ before handing the hooks on, so media_
  // and hooks_ must stay declared above native_; members are initialized in declaration order.
  DispatcherNativeServices native_{[this] {
    media_.register_in(hooks_);
    return hooks_;
  }()};
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter router_{registry_};
};

// The command word a post leaves is the address of the posting routine itself. The ring counts as
// full when one more step of the write index would reach the read index: with read 5 and write 4
// the next index is 5, so at most 15 of the 16 entries are in use. A post into a full ring still
// fills the entry, but the write index stays put, so the entry is not published.
TEST_F(SoundWorkerTest, PostsFillTheEntryAtTheWriteIndexAndCommitIt) {
  struct Case {
    const char* what;
    std::uint32_t routine;
    std::uint32_t read;
    std::uint32_t write;
    std::uint32_t wait;
    std::uint32_t next_write;
    std::uint32_t wait_count;
  };
  const std::vector<Case> cases = {
      {"stop music", C::kStopMusic, 0, 0, 0, 1, 0},
      {"stop all sounds waited", C::kStopAllSounds, 0, 0, 1, 1, 1},
      {"a wrap from 15", C::kStopMusic, 3, 15, 1, 0, 1},
      // The full ring loses the post; the count its wait flag raised is lowered again.
      {"a full ring", C::kStopAllSounds, 5, 4, 1, 4, 0},
      {"a full ring read 3 write 2", C::kStopEverything, 3, 2, 1, 2, 0},
      {"a full ring without a wait", C::kStopMusic, 5, 4, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam& r = ram();
    // The cases share one machine, so the indices, the wait count and the largest occupancy are
    // set anew for each of them.
    r.store32(Ring::kReadIndex, c.read);
    r.store32(Ring::kWriteIndex, c.write);
    r.store32(W::kSoundWaitCount, 0);
    r.store32(Ring::largest_occupancy(), 0);
    run(c.routine, 50, c.wait);
    EXPECT_EQ(r.load32(Ring::command(c.write)), c.routine);
    EXPECT_EQ(r.load32(Ring::parameter(c.write, 0)), 50u);
    EXPECT_EQ(r.load32(Ring::parameter(c.write, 1)), c.wait);
    EXPECT_EQ(r.load32(Ring::kWriteIndex), c.next_write);
    EXPECT_EQ(r.load32(Ring::kReadIndex), c.read);
    EXPECT_EQ(r.load32(W::kSoundWaitCount), c.wait_count);
  }
  // The largest occupancy follows the ring's highest fill, not a lower one.
  ram().store32(Ring::kReadIndex, 10);
  // The post moves the write index from 2 to 3, and 3 - 10 wrapped by 16 gives 9 entries, which
  // replaces the stored 3.
  ram().store32(Ring::kWriteIndex, 2);
  ram().store32(Ring::largest_occupancy(), 3);
  run(C::kStopMusic, 0, 0);
  EXPECT_EQ(ram().load32(Ring::largest_occupancy()), 9u);
  // This post leaves one entry, 3 - 2, which is below 9, so the stored maximum must stay.
  ram().store32(Ring::kReadIndex, 2);
  ram().store32(Ring::kWriteIndex, 2);
  run(C::kStopMusic, 0, 0);
  EXPECT_EQ(ram().load32(Ring::largest_occupancy()), 9u);
}

// A post of every command: its registers (with high halves that must not reach the block), the
// words its block holds afterwards (the others keep the pattern an earlier post left) and its name.
struct PostCase {
  const char* what;
  std::uint32_t routine;
  // The wait flag is the last register in each row, so its position differs by command: a1 for the
  // stops of all sounds, t1 for a play.
  std::vector<std::uint32_t> registers;  // a0, a1, a2, a3, t0, t1
  // For a music start the name's address in a0 is not stored. The text goes to the name slot and
  // the block begins with a1.
  std::vector<std::uint32_t> block;
  std::string name;
  std::uint32_t wait_count;
};

constexpr std::uint32_t kMusicNameText = 0x250300;
// Fills the block before a post, so a word the routine should not touch can be told from one it
// wrote as zero.
constexpr std::uint32_t kKeptWord = 0xA5A5A5A5;

std::vector<PostCase> post_cases() {
  return {
      {"play",
       C::kPlaySound,
       {1005, 80, 30, 0xFFFFFF9C, 7, 1},
       {1005, 80, 30, 0xFFFFFF9C, 7, 1},
       "",
       1},
      {"stop one", C::kStopSound, {1005, 12, 0}, {1005, 12, 0}, "", 0},
      {"volume", C::kVolume, {1005, 60, 10, 1}, {1005, 60, 10, 1}, "", 1},
      {"pan", C::kPan, {1005, 0xFFFFFF9C, 5, 0}, {1005, 0xFFFFFF9C, 5, 0}, "", 0},
      {"pitch", C::kPitch, {1005, 200, 5, 0}, {1005, 200, 5, 0}, "", 0},
      {"music", C::kStartMusic, {kMusicNameText, 100, 30, 1}, {100, 30, 1}, "k1a001abcdef", 1},
      {"music volume", C::kMusicVolume, {50, 20, 0}, {50, 20, 0}, "", 0},
      {"stop everything", C::kStopEverything, {40, 1}, {40, 1}, "", 1},
      {"stop all sounds", C::kStopAllSounds, {50, 0}, {50, 0}, "", 0},
      {"stop music", C::kStopMusic, {50, 1}, {50, 1}, "", 1},
  };
}

// Checks the whole entry, including the parts a command does not own. Registers are set by hand
// because call_guest_plain, as used here, passes just a0 and a1, while a play takes six arguments.
TEST_F(SoundWorkerTest, EveryPostFillsItsCommandWordBlockAndName) {
  for (const PostCase& c : post_cases()) {
    SCOPED_TRACE(c.what);
    GuestRam& r = ram();
    fixtures::reset_sound_ring(r, 6);
    r.store32(W::kSoundWaitCount, 0);
    for (std::uint32_t word = 0; word < 12; ++word) r.store32(Ring::parameter(6, word), kKeptWord);
    // A command without a name must leave the slot alone, so the expected name for it is this
    // filler at full length.
    for (std::uint32_t i = 0; i < Ring::kNameSize; ++i) r.store8(Ring::name(6) + i, 'o');
    fixtures::write_guest_text(r, kMusicNameText, c.name);
    fixtures::HandRun hand(machine_);
    // Register numbers run on from a0, so k = 4 and k = 5 land in t0 and t1.
    for (std::size_t k = 0; k < c.registers.size(); ++k)
      hand.context.r(kA0 + static_cast<int>(k)) = 0xDEAD000000000000ull | c.registers[k];
    hand.call(c.routine, 0x139400);
    // A MIPS call returns past its delay slot, so a call made at 0x139400 comes back at 0x139408.
    EXPECT_EQ(hand.context.pc, 0x139408u);
    const fixtures::SoundRingEntry entry = fixtures::read_sound_command_entry(r, 6);
    EXPECT_EQ(entry.command, c.routine);
    for (std::uint32_t word = 0; word < 12; ++word) {
      EXPECT_EQ(entry.parameters[word], word < c.block.size() ? c.block[word] : kKeptWord) << word;
    }
    EXPECT_EQ(entry.name, c.name.empty() ? std::string(Ring::kNameSize, 'o') : c.name);
    EXPECT_EQ(r.load32(Ring::kWriteIndex), 7u);
    EXPECT_EQ(r.load32(W::kSoundWaitCount), c.wait_count);
  }
}

// The commit that notes the sound wait count it finds, then commits.
std::uint64_t commit_noting_the_count(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // A separate table holds the real commit, since the table under test has this function at that
  // address. It is built once and kept for later calls.
  static const TranslatedFunctionTable module = [] {
    TranslatedFunctionTable table;
    register_sound_worker(table);
    return table;
  }();
  // The count is stored before the real commit runs, so it shows what a worker would find at the
  // moment the entry is published.
  guest_store32(memory, 0x250400, guest_load32(memory, W::kSoundWaitCount));
  return module.at(kCommitRoutine)(token, ctx, memory);
}

// If the count were raised after the commit, a worker could take the entry while the count did not
// yet include it. The commit is swapped for the noting version to observe that order.
TEST(SoundWorkerPosts, AWaitRaisesTheCountBeforeThePublish) {
  fixtures::GuestMachine machine;
  fixtures::add_module_except(machine.table, register_sound_worker, {kCommitRoutine});
  machine.table.add(kCommitRoutine, commit_noting_the_count);
  fixtures::RecordingStandIns wake(machine.ram);
  wake.add(machine.table, kWakeThread);
  // The machine is kept across the rounds, so the count builds up: 1 after the first, still 1 when
  // the flag is 0, then 2. The last round passes a flag of 2 and the count still rises by one, so
  // the flag is tested for non-zero and not added.
  for (const auto& [wait, noted] : {std::pair{1u, 1u}, std::pair{0u, 1u}, std::pair{2u, 2u}}) {
    call_guest_plain(machine.dispatcher(), machine.ram, C::kStopMusic, 5, wait, nullptr);
    EXPECT_EQ(machine.ram.load32(0x250400), noted) << wait;
  }
}

// Twelve characters fit and thirteen are refused. The refused post must leave memory as the first
// post left it, with the write index still at 1.
TEST_F(SoundWorkerTest, AMusicNameMustFitItsSlot) {
  fixtures::reset_sound_ring(ram(), 0);
  fixtures::write_guest_text(ram(), kMusicNameText, "abcdefghijkl");
  run(C::kStartMusic, kMusicNameText, 90);
  EXPECT_EQ(fixtures::read_sound_command_entry(ram(), 0).name, "abcdefghijkl");
  EXPECT_EQ(ram().load32(Ring::kWriteIndex), 1u);
  fixtures::write_guest_text(ram(), kMusicNameText, "abcdefghijklm");
  const std::vector<std::uint8_t> before = image_of(ram());
  EXPECT_EQ(message_of([&] { run(C::kStartMusic, kMusicNameText, 90); }),
            "1408C0 music name exceeds its slot");
  EXPECT_TRUE(image_of(ram()) == before);
}

// Play, volume, pan and pitch commands make the answer 1, while a stop of one effect and the three
// music commands leave it 0. One matching entry in either ring is enough, and it need not be the
// first in its window.
TEST_F(SoundWorkerTest, ThePendingQueryLooksForSoundEffectCommandsInBothRings) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ring0;
    std::vector<std::uint32_t> ring1;
    std::uint64_t v0;
  };
  const Case cases[] = {
      {"both empty", {}, {}, 0},
      {"only ring 1 holding a volume command", {}, {C::kVolume}, 1},
      {"ring 0 holding only a stop of one effect", {C::kStopSound}, {}, 0},
      {"ring 0 holding only music", {C::kStartMusic, C::kMusicVolume, C::kStopMusic}, {}, 0},
      {"a play behind a stop", {C::kStopAllSounds, C::kPlaySound}, {}, 1},
      {"a pan", {C::kPan}, {}, 1},
      {"a pitch in ring 1", {}, {C::kStopEverything, C::kPitch}, 1},
      {"the module's two unposted routines", {0x140360}, {0x1403C0}, 1},
  };
  for (const Case& c : cases) {
    // Starting at index 13 makes the longest case wrap: three posts use entries 13, 14 and 15 and
    // leave the write index at 0.
    for (std::uint32_t r = 0; r < 2; ++r) {
      // Consumed entries before the window hold play commands, which do not count.
      fixtures::reset_sound_ring(ram(), 13, r);
      for (std::uint32_t i = 0; i < Ring::kEntryCount; ++i)
        ram().store32(Ring::command(i, r), C::kPlaySound);
      for (const std::uint32_t routine : r == 0 ? c.ring0 : c.ring1)
        fixtures::post_sound_command_entry(ram(), routine, {1}, {}, r);
      // The entry at the write index lies just past the window. With a play there, a scan that
      // went one entry too far would answer 1 for the empty rings.
      ram().store32(Ring::command(ram().load32(Ring::write_index(r)), r), C::kPlaySound);
    }
    EXPECT_EQ(run(0x140118), c.v0) << c.what;
  }
}

// Runs the same cases through two entry addresses. The kernel call returns to 0x140B80 in both, so
// entering at 0x140BB0 ends up at the same call site as entering at 0x140B30.
TEST_F(SoundWorkerTest, TheWakeOfBothRingsWakesEachRingWithPendingEntries) {
  fixtures::RecordingStandIns wake(ram());
  wake.add(machine_.table, kWakeThread);
  ram().store32(Ring::worker_thread(0), 21);
  ram().store32(Ring::worker_thread(1), 22);
  struct Case {
    std::uint32_t pending0, pending1;
    std::vector<std::uint32_t> threads;
  };
  // Ring 0 starts at 9 and ring 1 at 15, so any pending entry in ring 1 wraps: three of them put
  // its write index at 18 % 16 = 2. When both rings have entries, ring 0's thread is woken first.
  for (const Case& c : {Case{0, 0, {}}, Case{0, 1, {22}}, Case{2, 0, {21}}, Case{1, 3, {21, 22}}}) {
    for (const std::uint32_t routine : {0x140B30u, 0x140BB0u}) {
      wake.clear_log();
      fixtures::reset_sound_ring(ram(), 9, 0);
      fixtures::reset_sound_ring(ram(), 15, 1);
      ram().store32(Ring::write_index(0), 9 + c.pending0);
      ram().store32(Ring::write_index(1), (15 + c.pending1) % 16);
      run(routine);
      std::vector<std::uint32_t> threads;
      for (const fixtures::StandInCall& call : wake.calls()) {
        threads.push_back(call.a0);
        EXPECT_EQ(call.ra, 0x140B80u);
      }
      EXPECT_EQ(threads, c.threads) << std::hex << routine;
    }
  }
}

TEST_F(SoundWorkerTest, TheProductsWakeHookAnswersTheWakeOfBothRings) {
  fixtures::reset_sound_ring(ram(), 2, 0);
  fixtures::reset_sound_ring(ram(), 4, 1);
  ram().store32(Ring::write_index(1), 5);
  EXPECT_EQ(message_of([&] { run(0x140BB0); }), "");
}

// The answer is reduced to 0 or 1, so 5 and -1 both come back as 1. A test for greater than zero
// would get -1 wrong.
TEST(SoundWorkerLooping, TheLoopingTestAnswersOneForAnyNonZeroAnswer) {
  fixtures::GuestMachine machine;
  register_sound_worker(machine.table);
  fixtures::RecordingStandIns looping(machine.ram);
  looping.add(machine.table, 0x1B1598);
  for (const auto& [answer, v0] : {std::pair{0, 0u}, std::pair{5, 1u}, std::pair{-1, 1u}}) {
    looping.script(0x1B1598, {answer});
    EXPECT_EQ(call_guest_plain(machine.dispatcher(), machine.ram, 0x1402B8, 1005, 0, nullptr), v0);
  }
  EXPECT_EQ(looping.calls_to(0x1B1598).at(0).a0, 1005u);
}

TEST_F(SoundWorkerTest, TheWakeCallsTheKernelOnlyAboveTheThreshold) {
  fixtures::RecordingStandIns wake(ram());
  wake.add(machine_.table, kWakeThread);
  ram().store32(Ring::worker_thread(), 17);
  // An empty ring makes no call; one entry above the threshold 0 does.
  fixtures::reset_sound_ring(ram(), 6);
  run(kWakeRoutine, 0);
  EXPECT_TRUE(wake.calls().empty());
  ram().store32(Ring::kWriteIndex, 7);
  // One pending entry equals the threshold of 1, and equal is not enough for a wake.
  ram().store32(Ring::kWakeThreshold, 1);
  run(kWakeRoutine, 0);
  EXPECT_TRUE(wake.calls().empty());
  // The comparison is signed: 0xFFFFFFFF counts as -1, so one entry lies above it. Read as
  // unsigned, no occupancy could exceed it.
  ram().store32(Ring::kWakeThreshold, 0xFFFFFFFF);
  run(kWakeRoutine, 0);
  ASSERT_EQ(wake.calls().size(), 1u);
  EXPECT_EQ(wake.calls()[0].a0, 17u);
  // A write index below the read index wraps the occupancy.
  ram().store32(Ring::kReadIndex, 15);
  // From read 15 to write 1 the ring holds (1 - 15) wrapped by 16, which is 2 entries, one above
  // the threshold.
  ram().store32(Ring::kWriteIndex, 1);
  ram().store32(Ring::kWakeThreshold, 1);
  run(kWakeRoutine, 0);
  EXPECT_EQ(wake.calls().size(), 2u);
}

// A pc that is neither the wake's entry nor its call's return address is refused, the wake
// unmade.
TEST_F(SoundWorkerTest, TheWakeRefusesAnUnknownResumePoint) {
  fixtures::RecordingStandIns wake(ram());
  wake.add(machine_.table, kWakeThread);
  // One entry above a threshold of -1 would cause a wake in a normal run, so the empty log shows
  // that the refusal came before the call.
  ram().store32(Ring::kWakeThreshold, 0xFFFFFFFF);
  fixtures::reset_sound_ring(ram(), 6);
  ram().store32(Ring::kWriteIndex, 7);
  fixtures::HandRun hand(machine_);
  EXPECT_EQ(message_of([&] { hand.run_translation(kWakeRoutine, kWakeRoutine + 4); }),
            "Translated routine 1402D8 cannot resume at 0x1402dc");
  EXPECT_TRUE(wake.calls().empty());
}

// Runs a whole post into an empty ring. The commit leaves one entry, which is above the threshold
// of -1, so the wake inside the post goes on to the native hook.
TEST_F(SoundWorkerTest, TheProductsWakeHookAnswersZeroAtTheWakesSite) {
  ram().store32(Ring::kWakeThreshold, 0xFFFFFFFF);
  fixtures::reset_sound_ring(ram(), 0);
  EXPECT_EQ(message_of([&] { run(C::kStopMusic, 0, 0); }), "");
  EXPECT_EQ(ram().load32(Ring::kWriteIndex), 1u);
}

// The count 0x80000000 is negative as a signed number, yet it must answer 1: any non-zero count
// means waiting.
TEST_F(SoundWorkerTest, TheWaitCountQueryIsUnsigned) {
  for (const auto& [count, answer] :
       std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 0}, {1, 1}, {0x80000000u, 1}}) {
    ram().store32(W::kSoundWaitCount, count);
    EXPECT_EQ(run(kWaitingRoutine), answer) << count;
  }
  // Raising the largest count wraps to 0 and does not fail.
  ram().store32(W::kSoundWaitCount, 0xFFFFFFFF);
  run(kRaiseWaitRoutine);
  EXPECT_EQ(ram().load32(W::kSoundWaitCount), 0u);
}

// One call stops the music and then all sounds, in that order both in the packet slots and in the
// transferred events, with the same 30 ticks in each. The volume, name and loop entries are filled
// first so that clearing them is visible.
TEST_F(SoundWorkerTest, StoppingMusicAndSoundsSubmitsTwoPacketsAndEmptiesTheTables) {
  ram().store32(W::kMusicVolume, 90);
  ram().store8(W::kMusicName, 'k');
  ram().store32(Loops::kCount, 3);
  ram().store32(Loops::kEntries, 1005);
  run(kStopMusicAndSounds, 30, 0);
  EXPECT_EQ(ram().load32(Q::kCount), 2u);
  // The slots hold the packets' guest addresses, four bytes apart, and not the packets themselves.
  EXPECT_EQ(ram().load32(Q::kSlots), Q::packet(0));
  EXPECT_EQ(ram().load32(Q::kSlots + 4), Q::packet(1));
  EXPECT_EQ(ram().load32(Q::packet(0)), Q::kStopMusic);
  EXPECT_EQ(ram().load32(Q::packet(0) + Q::kStopMusicTicks), 30u);
  EXPECT_EQ(ram().load32(Q::packet(1)), Q::kStopAllSounds);
  EXPECT_EQ(ram().load32(Q::packet(1) + Q::kStopAllTicks), 30u);
  EXPECT_EQ(ram().load32(W::kMusicVolume), 0u);
  EXPECT_EQ(ram().load8(W::kMusicName), 0u);
  EXPECT_EQ(ram().load32(Loops::kCount), 0u);
  // An emptied loop entry holds 0xFFFFFFFF and not 0.
  EXPECT_EQ(ram().load32(Loops::kEntries), 0xFFFFFFFFu);
  // The driver's semaphore is free again.
  EXPECT_EQ(ram().load32(Q::kDriverRecord + 4), 0xFFFFFFFFu);
  // The frame's transfer makes a stop of the music and a stop of all sounds of them.
  std::vector<std::uint32_t> kinds;
  for (const SourceSoundEvent& event : transfer_source_sound_queue(ram())) {
    kinds.push_back(event.kind);
    EXPECT_EQ(event.ticks, 30);
  }
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{SoundEventKind::kStopMusic,
                                               SoundEventKind::kStopAllSounds}));
  // A held driver semaphore stops the step before the table is emptied.
  ram().store32(Q::kDriverRecord + 4, 1);
  ram().store32(Loops::kCount, 2);
  const std::vector<std::uint8_t> before = image_of(ram());
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { run(kStopAllDriver, 0, 0); }),
            "Source semaphore still owned by another worker");
}

// Called with a wait flag of 1, the driver's music stop goes on to the tick wait, for which the
// fixture has no service, and the run ends in an error.
TEST_F(SoundWorkerTest, AWaitFlagForTheDriverReachesAnUnservedRoutine) {
  ram().store32(Q::kDriverRecord, 0);
  const std::vector<std::uint8_t> before = image_of(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(message_of([&] { run(kStopMusicDriver, 30, 1); }),
              "Unrecovered chapter/return service 0x1b0958 from 0x1b25e8");
  }
  EXPECT_TRUE(image_of(ram()) == before);
}

TEST(SoundWorkerResume, EveryRoutineResumesAtTheReturnOfEachOfItsCalls) {
  // Builds a setup step that fixes the ring's state. The indices decide the path: (15, 2) leaves 3
  // entries to wake for, (5, 4) is a full ring, and (4, 4) is an empty one.
  const auto ring_at = [](std::uint32_t read, std::uint32_t write) {
    return [read, write](GuestRam& ram) {
      ram.store32(Ring::kReadIndex, read);
      ram.store32(Ring::kWriteIndex, write);
      ram.store32(Ring::kWakeThreshold, 0);
    };
  };
  const std::vector<fixtures::ResumeCase> cases = {
      {"wake", kWakeRoutine, {0}, {{kWakeThread, {0}}}, {}, ring_at(15, 2), 1},
      {"stop all sounds waited",
       C::kStopAllSounds,
       {50, 1},
       {{kWriteIndexRoutine, {4}},
        {kRaiseWaitRoutine, {}},
        {kCommitRoutine, {}},
        {kWakeRoutine, {}}},
       {},
       ring_at(4, 4),
       4},
      {"stop music into a full ring",
       C::kStopMusic,
       {50, 1},
       {{kWakeThread, {0}}},
       {kWriteIndexRoutine, kRaiseWaitRoutine, kCommitRoutine, kWakeRoutine},
       ring_at(5, 4),
       1},
      {"music",
       C::kStartMusic,
       {0x250300, 100, 30, 1},
       {{kWriteIndexRoutine, {3}},
        {kRaiseWaitRoutine, {}},
        {0x1FDB50, {}},
        {kCommitRoutine, {}},
        {kWakeRoutine, {}}},
       {},
       nullptr,
       5},
      {"play",
       C::kPlaySound,
       {1005, 100, 0, 0},
       {{kWakeThread, {0}}},
       {kWriteIndexRoutine, kRaiseWaitRoutine, kCommitRoutine, kWakeRoutine},
       ring_at(2, 2),
       1},
      {"pending query", 0x140118, {}, {}, {}, ring_at(2, 5), 0},
      {"looping test", 0x1402B8, {1005}, {{0x1B1598, {1}}}, {}, nullptr, 1},
      {"wake of both rings",
       0x140BB0,
       {},
       {{kWakeThread, {0}}},
       {0x140B30},
       [](GuestRam& ram) {
         // Both rings get pending entries, so the kernel is called once for each, which makes the
         // 2 below.
         ram.store32(Ring::write_index(0), 1);
         ram.store32(Ring::write_index(1), 3);
       },
       2},
      {"stop music and sounds",
       kStopMusicAndSounds,
       {30, 0},
       // The driver semaphore's routines stand in: a card thread's semaphore wait is its kernel's.
       {{0x1B0670,
         {static_cast<std::int32_t>(Q::packet(0)), static_cast<std::int32_t>(Q::packet(1))}},
        {0x1B06F8, {}},
        {0x1B0C40, {}},
        {0x1B0C60, {}}},
       {kStopMusicDriver, kStopAllDriver, 0x1B0068, 0x1B2158},
       nullptr,
       6},
      {"stop music waited",
       kStopMusicDriver,
       {30, 1},
       {{0x1B0068, {}},
        {0x1B0670, {static_cast<std::int32_t>(Q::packet(2))}},
        {0x1B06F8, {}},
        {kWaitTicks, {}}},
       {},
       nullptr,
       4},
      {"stop all sounds waited",
       kStopAllDriver,
       {30, 1},
       {{0x1B0670, {static_cast<std::int32_t>(Q::packet(3))}},
        {0x1B06F8, {}},
        {kWaitTicks, {}},
        {0x1B0C40, {}},
        {0x1B2158, {}},
        {0x1B0C60, {}}},
       {},
       nullptr,
       6},
  };
  // Comparing with an empty list makes a failure print the faults themselves and not just how many
  // there were.
  EXPECT_EQ(fixtures::resume_faults(cases, register_sound_modules), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

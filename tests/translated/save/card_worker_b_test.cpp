#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "persist/core_checkpoint.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"

namespace hq7 {
namespace {

using fixtures::CardLibraryMember;
using fixtures::CardSave;
using fixtures::CardWorkerMachine;
using fixtures::message_of;
using fixtures::StandInCall;
using fixtures::SyntheticCard;
using fixtures::SyntheticCardData;
using T = CardSlotTable;
using W = SaveModuleWords;

// Guest addresses of the routines under test. The tests call them through machine.routed, or
// directly through a dispatcher where they need their own transaction.
constexpr std::uint32_t kStartRequest = 0x1031C8;
constexpr std::uint32_t kPublish = 0x103950;
constexpr std::uint32_t kSearch = 0x103AC0;
constexpr std::uint32_t kReadPort = 0x107008;
constexpr std::uint32_t kResetTable = 0x1074A0;
constexpr std::uint32_t kScanRequest = 0x107518;
constexpr std::uint32_t kCheckpoint = 0x104E10;
constexpr std::uint32_t kStaged = W::kStagedTableArea;
constexpr std::uint32_t kPublished = W::kPublishedTableArea;
constexpr std::uint32_t kAsleep = kSuspendSleep;

// The port check and scan as stand-ins, so that a test sees each round's checks and scans.
constexpr std::initializer_list<std::uint32_t> kWatchedPorts = {CardLibraryMember::kCheckPort,
                                                                CardLibraryMember::kScanPort};
// Leaves of worker B's search round as stand-ins that can park after their call: the port check
// and scan, the date routines, the newest-entry search and the record preparation.
constexpr std::initializer_list<std::uint32_t> kParkingLeaves = {
    CardLibraryMember::kCheckPort,   CardLibraryMember::kScanPort,
    CardLibraryMember::kDefaultDate, CardLibraryMember::kCompareDates,
    CardLibraryMember::kNewestEntry, CardLibraryMember::kPrepareRecord,
    CardLibraryMember::kResetPorts};

// The eight section writers of a checkpoint, each answering 1 and writing nothing.
class QuietSectionWriters final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override {
    // Claims nothing but section writer addresses, so the rest of the checkpoint still runs its
    // translated code.
    return OriginalSaveWriter::is_section_writer(target);
  }
  std::uint64_t call(const RoutedCall&) override { return 1; }
};

// The session's first checkpoint: the sections written, the card directory image built and
// code 5 posted to worker B, which is woken.
void first_checkpoint(CardWorkerMachine& machine) {
  // The registry refers to these locals, so they are declared before the router and stay alive
  // until its call has returned.
  QuietSectionWriters writers;
  ActiveCardBank card_bank;
  ReplacementFamilyRegistry registry;
  registry.add(FamilySlot::kOriginalSaveWriter, writers);
  registry.set_server(ServerSlot::kActiveCardBank, card_bank);
  StandardSourceCallRouter router(registry);
  GuestTransaction transaction(machine.ram());
  // A failed ASSERT leaves this helper but not the calling test, and it skips the commit, so the
  // checkpoint's writes would be rolled back.
  ASSERT_EQ(router.call(machine.save.dispatcher(), machine.ram(), kCheckpoint, 0, 0, 0, 0, nullptr),
            1u);
  transaction.commit();
}

// Collects the first argument of each logged call to target, in call order. For the port check
// that is the port number, for the date comparison the address of the slot's date.
std::vector<std::uint32_t> calls_a0(CardWorkerMachine& machine, std::uint32_t target) {
  std::vector<std::uint32_t> a0s;
  for (const StandInCall& call : machine.stand_ins().calls_to(target)) a0s.push_back(call.a0);
  return a0s;
}

// Copies all of guest memory, so the result stays as it was when the machine runs on.
std::vector<std::uint8_t> image_of(GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// With no auto-save card set, code 5 has nothing to watch: worker B makes one round over four
// runs, posts itself code 0 and is asleep after the fifth.
TEST(CardWorkerB, AfterTheFirstCheckpointItRunsItsCodeFiveRoundAndSleeps) {
  CardWorkerMachine machine(kWatchedPorts);
  first_checkpoint(machine);
  ASSERT_EQ(machine.word(W::kPostedCode), W::kDirectoryBuiltCode);
  std::vector<std::uint32_t> statuses;
  for (int run = 0; run < 5; ++run) {
    machine.run_worker_b();
    statuses.push_back(machine.worker_b_status());
  }
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{1, 1, 1, 1, kAsleep}));
  // Sleeping parks at another address than the yield that begins a round, 0x103674 in run_rounds,
  // so the two kinds of waiting can be told apart by the resume address.
  EXPECT_EQ(machine.worker_b_resume_pc(), 0x10366Cu);
  // One round: both ports checked, no scans for code 5, the search, then code 0 and sleep.
  EXPECT_EQ(calls_a0(machine, CardLibraryMember::kCheckPort), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(machine.stand_ins().calls_to(CardLibraryMember::kScanPort).empty());
  // The staged port records were reset, the library record prepared on worker B's frame.
  EXPECT_EQ(machine.word(CardPortStatus::staged(1) + CardPortStatus::kPort), 1u);
  EXPECT_EQ(machine.word(CardPortStatus::staged(1) + CardPortStatus::kFreeSpace), 0xFFFFFFFFu);
  // The record starts 112 bytes below the top of worker B's stack; its second word holds -1 once
  // prepared.
  EXPECT_EQ(machine.word(kCardStackTopB - 112 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine.word(W::kCurrentCode), 0u);
  EXPECT_EQ(machine.word(W::kLastTakenCode), 0u);
  EXPECT_EQ(machine.word(W::kPostedCode), 0u);
  EXPECT_EQ(machine.word(W::kPostFlag), 0u);
  EXPECT_EQ(machine.word(W::kPortsResetFlag), 0u);
  EXPECT_EQ(machine.word(W::kTableResetFlag), 0u);
  EXPECT_EQ(machine.word(W::kSearchResult), 0u);
  // A thread that slept while owning a mutex would keep it until the next post, so both must be
  // free by now.
  for (const CardThreadMutex& mutex : {kCardMutexA, kCardMutexB}) {
    EXPECT_EQ(machine.word(mutex.address + CardThreadMutexRecord::kOwner),
              CardThreadMutexRecord::kFree);
  }
  // Asleep, it stays so until something is posted.
  const std::size_t calls = machine.stand_ins().calls().size();
  machine.run_worker_b();
  EXPECT_EQ(machine.stand_ins().calls().size(), calls);
  // The request wakes the worker. Two runs later code 2 is current and the thread waits for its
  // next frame rather than sleeping.
  EXPECT_EQ(machine.routed(kStartRequest, 2), 1u);
  machine.run_worker_b();
  machine.run_worker_b();
  EXPECT_EQ(machine.word(W::kCurrentCode), 2u);
  EXPECT_EQ(machine.worker_b_status(), 1u);
}

// The run numbers (from 1) at which worker B checked port 0, over runs.
std::vector<int> round_starts(CardWorkerMachine& machine, int runs) {
  std::vector<int> starts;
  std::size_t seen = 0;
  for (int run = 1; run <= runs; ++run) {
    machine.run_worker_b();
    const std::vector<std::uint32_t> checks = calls_a0(machine, CardLibraryMember::kCheckPort);
    // A round checks port 0 and then port 1 in a later run, so a new check of port 0 marks the
    // start of a round. The count begins at 0, so the log must hold no port 0 check before the
    // first call here.
    const std::size_t port0 =
        static_cast<std::size_t>(std::count(checks.begin(), checks.end(), 0u));
    if (port0 > seen) starts.push_back(run);
    seen = port0;
  }
  return starts;
}

// Measures a round by the distance between two port 0 checks. Code 4 shows the sum: a round starts
// at run 2 and pauses at run 4, runs 5 to 10 are its six linger frames, and the next round starts
// at run 11, 9 frames after the first.
TEST(CardWorkerB, PostedCodesStandAndLingerFourOrSixFramesAfterPublishingAndPausing) {
  struct Case {
    std::uint32_t code;
    // Frames from one round's port checks to the next.
    int frames;
  };
  // Codes 1 (publish, then 4 frames), 4 (pause without scans, then 6), 2 and 3 (the port reads)
  // and 6 (nothing) have no linger.
  const std::array<Case, 5> cases = {{{1, 9}, {4, 9}, {2, 5}, {3, 5}, {6, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CardWorkerMachine machine(kWatchedPorts);
    ASSERT_EQ(machine.routed(kStartRequest, c.code), 1u);
    // Forty runs leave room for several rounds even at 9 frames: code 4 starts at runs 2, 11, 20,
    // 29 and 38.
    const std::vector<int> starts = round_starts(machine, 40);
    // Three starts give at least two distances; with fewer, the loop below could pass while
    // comparing little or nothing.
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i] - starts[i - 1], c.frames) << "round " << i;
    }
    // The code was posted once and is still current after 40 runs, so a round does not use it up.
    EXPECT_EQ(machine.word(W::kCurrentCode), c.code);
    EXPECT_EQ(machine.word(W::kLastTakenCode), c.code);
    const std::size_t scans = machine.stand_ins().calls_to(CardLibraryMember::kScanPort).size();
    // Code 4 is the one case here without scans. Code 6 publishes nothing, yet its rounds do scan.
    EXPECT_EQ(scans == 0, c.code == 4);
  }

  // A post during the linger ends it at once and is taken in the same round.
  CardWorkerMachine machine(kWatchedPorts);
  ASSERT_EQ(machine.routed(kStartRequest, 4), 1u);
  // Round 2 starts at run 11 and pauses at run 13; run 14 is the linger's first frame.
  EXPECT_EQ(round_starts(machine, 14), (std::vector<int>{2, 11}));
  // The post is written straight into the two words instead of through the start request: the code
  // says what to do, the flag says that a post is waiting.
  machine.ram().store32(W::kPostedCode, 6);
  machine.ram().store32(W::kPostFlag, 1);
  const std::size_t checks = calls_a0(machine, CardLibraryMember::kCheckPort).size();
  machine.run_worker_b();
  EXPECT_EQ(machine.word(W::kCurrentCode), 6u);
  // One more check, not two: the run that takes the post checks port 0 and parks before port 1.
  EXPECT_EQ(calls_a0(machine, CardLibraryMember::kCheckPort).size(), checks + 1);
}

// A watched card that changes must be dropped, whatever the auto-save state. State 1 also falls
// back to 2 and raises notice 2; state 2 stays as it is and raises none.
TEST(CardWorkerB, AChangedAutoSaveCardIsForgottenAndTheWatchEnds) {
  for (const std::uint32_t state : {1u, 2u}) {
    SCOPED_TRACE(state);
    CardWorkerMachine machine(kWatchedPorts);
    machine.ram().store32(AutoSaveWords::kPort, 0);
    machine.ram().store32(AutoSaveWords::kSlot, 3);
    machine.ram().store32(AutoSaveWords::kState, state);
    // Asking for code 0 while an auto-save port is set posts code 5 instead, so the watch goes on
    // rather than letting the worker sleep.
    ASSERT_EQ(machine.routed(kStartRequest, 0), 1u);
    ASSERT_EQ(machine.word(W::kPostedCode), 5u);
    // Two rounds with the card unchanged: the watch stands.
    for (int run = 0; run < 8; ++run) machine.run_worker_b();
    EXPECT_EQ(machine.word(W::kCurrentCode), 5u);
    EXPECT_EQ(machine.word(AutoSaveWords::kPort), 0u);
    EXPECT_NE(machine.worker_b_status(), kAsleep);
    // The port check of the next round finds the card changed.
    while (calls_a0(machine, CardLibraryMember::kCheckPort).size() % 2 != 1) machine.run_worker_b();
    machine.ram().store32(CardPortFlags::change(0), 1);
    // The other port gets a different flag, to show that both ports' flags are cleared and not
    // just the one that ended the watch.
    machine.ram().store32(CardPortFlags::write(1), 1);
    machine.run_worker_b();
    machine.run_worker_b();
    EXPECT_EQ(machine.word(AutoSaveWords::kState), 2u);
    EXPECT_EQ(machine.word(W::kCardNotice), state == 1 ? 2u : 0u);
    EXPECT_EQ(machine.word(AutoSaveWords::kPort), 0xFFFFFFFFu);
    EXPECT_EQ(machine.word(AutoSaveWords::kSlot), 0xFFFFFFFFu);
    EXPECT_EQ(machine.word(CardPortFlags::change(0)), 0u);
    EXPECT_EQ(machine.word(CardPortFlags::write(1)), 0u);
    // The worker has posted code 0 to itself. The flag is still 1, so the post is waiting, and the
    // next run takes it and goes to sleep.
    EXPECT_EQ(machine.word(W::kPostedCode), 0u);
    EXPECT_EQ(machine.word(W::kPostFlag), 1u);
    machine.run_worker_b();
    EXPECT_EQ(machine.worker_b_status(), kAsleep);
    EXPECT_EQ(machine.word(W::kCurrentCode), 0u);
  }
}

// One publishing case. The two flags are written to the slot table and to both port records alike;
// table and ports say which of them the code copies, and published_after is checked just where a
// copy is made.
struct PublishCase {
  std::uint32_t code;
  std::uint32_t staged_flag;
  std::uint32_t published_flag;
  bool table;
  bool ports;
  std::uint32_t published_after;
};

// Codes 2 and 3 copy the slot table and the port records, code 1 the port records alone, and codes
// 0, 4 and 5 nothing. A staged flag is copied as it is, 5 staying 5, but a published flag that is
// already set survives a staged 0 as 1: published 7 becomes 1, not 7 and not 0. A reader that has
// not yet seen a change therefore does not lose it.
TEST(CardWorkerB, PublishingCopiesByCodeAndKeepsASetChangeFlag) {
  const std::array<PublishCase, 9> cases = {{
      {2, 0, 0, true, true, 0},
      {2, 1, 0, true, true, 1},
      {3, 0, 1, true, true, 1},
      {3, 5, 0, true, true, 5},
      {2, 0, 7, true, true, 1},
      {1, 0, 3, false, true, 1},
      {0, 1, 0, false, false, 0},
      {4, 1, 0, false, false, 0},
      {5, 1, 0, false, false, 0},
  }};
  for (const PublishCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.staged_flag) + " " +
                 std::to_string(c.published_flag));
    CardWorkerMachine machine;
    machine.ram().store32(W::kCurrentCode, c.code);
    // Each word carries its own offset and a leading digit for its area, A and B for the tables, C
    // and D for the port records, so a wrong source or a shifted copy shows in the value.
    for (std::uint32_t offset = 0; offset < T::kSize; offset += 4) {
      machine.ram().store32(kStaged + offset, 0xA0000000 + offset);
      machine.ram().store32(kPublished + offset, 0xB0000000 + offset);
    }
    for (std::uint32_t offset = 0; offset < 2 * CardPortStatus::kSize; offset += 4) {
      machine.ram().store32(CardPortStatus::kStaged + offset, 0xC0000000 + offset);
      machine.ram().store32(CardPortStatus::kPublished + offset, 0xD0000000 + offset);
    }
    // Index 0 is the slot table, 1 and 2 are the port records, whose change flag lies at offset
    // 32. The flags are stored after the fill, which would otherwise overwrite them.
    const std::array<std::uint32_t, 3> staged = {
        kStaged + T::kChangeFlag, CardPortStatus::staged(0) + 32, CardPortStatus::staged(1) + 32};
    const std::array<std::uint32_t, 3> published = {kPublished + T::kChangeFlag,
                                                    CardPortStatus::published(0) + 32,
                                                    CardPortStatus::published(1) + 32};
    for (std::size_t i = 0; i < 3; ++i) {
      machine.ram().store32(staged[i], c.staged_flag);
      machine.ram().store32(published[i], c.published_flag);
    }
    EXPECT_EQ(machine.routed(kPublish), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
      const bool copied = i == 0 ? c.table : c.ports;
      EXPECT_EQ(machine.word(published[i]), copied ? c.published_after : c.published_flag) << i;
      // Copying hands the change over, so the staged flag drops to 0. Without a copy it has to
      // stay, or the change would be lost.
      EXPECT_EQ(machine.word(staged[i]), copied ? 0u : c.staged_flag) << i;
    }
    // The table's last word shows that the copy runs to the very end.
    EXPECT_EQ(machine.word(kPublished + T::kLastWord),
              c.table ? 0xA0000000u + T::kLastWord : 0xB0000000u + T::kLastWord);
    // A port record is 36 bytes long, so the second word of port 1 is at offset 36 + 4 = 40 of the
    // pattern.
    EXPECT_EQ(machine.word(CardPortStatus::published(1) + 4),
              c.ports ? 0xC0000000u + 40 : 0xD0000000u + 40);
  }

  // A waiting post: nothing is copied and v0 is 0.
  CardWorkerMachine machine;
  machine.ram().store32(W::kCurrentCode, 2);
  machine.ram().store32(W::kPostFlag, 1);
  // A marker in the staged table; had the copy run, it would show up at the same offset of the
  // published one.
  machine.ram().store32(kStaged + 100, 0x1234);
  EXPECT_EQ(machine.routed(kPublish), 0u);
  EXPECT_EQ(machine.word(kPublished + 100), 0u);
}

class NewestSaveSearchTest : public ::testing::Test {
 protected:
  NewestSaveSearchTest() : machine_({kReadPort, kResetTable, CardLibraryMember::kCompareDates}) {
    // The staged table that both port reads leave: valid saves of the game in slots 2 and 5, a
    // valid state whose header is another game's in slot 7.
    for (const std::uint32_t slot : {2u, 5u, 7u}) {
      machine_.ram().store32(T::slot_state(kStaged, slot), T::kSlotValid);
      const char* name = slot == 7 ? "ANOTHER" : "HOLLOWMERE";
      for (std::uint32_t i = 0; name[i] != 0; ++i) {
        machine_.ram().store8(T::header(kStaged, slot) + i, static_cast<std::uint8_t>(name[i]));
      }
    }
    for (const std::uint32_t port : {0u, 1u}) {
      machine_.ram().store32(CardPortStatus::staged(port) + CardPortStatus::kState, 1);
      machine_.ram().store32(CardPortStatus::staged(port) + CardPortStatus::kValidSaves, 2);
    }
  }
  std::vector<std::uint32_t> compared() {
    return calls_a0(machine_, CardLibraryMember::kCompareDates);
  }

  CardWorkerMachine machine_;
};

// The search looks at four dates, slots 2 and 5 for each of two ports. With answers 0, 0, 0, 1 the
// find comes from the last of them, slot 5 of port 1. With 1 first, the later answers do not take
// the find back, and the remaining dates are still compared.
TEST_F(NewestSaveSearchTest, OnlyAStrictlyLaterDateIsAFind) {
  struct Case {
    std::vector<std::int32_t> answers;
    std::uint64_t found;
  };
  // Every date compares equal to the default: no find. A later one anywhere: found.
  const std::array<Case, 4> cases = {{{{0}, 0}, {{-1}, 0}, {{0, 0, 0, 1}, 1}, {{1, 0}, 1}}};
  for (const Case& c : cases) {
    // Without this the reads and comparisons of earlier cases would be counted again below.
    machine_.stand_ins().clear_log();
    machine_.stand_ins().script(CardLibraryMember::kCompareDates, c.answers);
    EXPECT_EQ(machine_.routed(kSearch), c.found);
    EXPECT_EQ(machine_.word(W::kSearchResult), c.found);
    // Both ports, slots 2 and 5 in order; slot 7's header is another game's.
    EXPECT_EQ(compared(), (std::vector<std::uint32_t>{T::date(kStaged, 2), T::date(kStaged, 5),
                                                      T::date(kStaged, 2), T::date(kStaged, 5)}));
    const std::vector<StandInCall> reads = machine_.stand_ins().calls_to(kReadPort);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].a0, kStaged);
    EXPECT_EQ(reads[0].a1, 0u);
    EXPECT_EQ(reads[1].a1, 1u);
  }
}

// Each port fails one of the two conditions: port 0 has state 2 instead of 1, port 1 has a count
// of -1.
TEST_F(NewestSaveSearchTest, APortWithoutAScannedCardOrACountIsNotRead) {
  machine_.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kState, 2);
  machine_.ram().store32(CardPortStatus::staged(1) + CardPortStatus::kValidSaves, 0xFFFFFFFF);
  // Any comparison would now answer later, so a port read by mistake would turn the result into 1.
  machine_.stand_ins().script(CardLibraryMember::kCompareDates, {1});
  EXPECT_EQ(machine_.routed(kSearch), 0u);
  EXPECT_TRUE(machine_.stand_ins().calls_to(kReadPort).empty());
  EXPECT_TRUE(compared().empty());
  EXPECT_EQ(machine_.word(W::kSearchResult), 0u);
  // A count of 0 is a count.
  machine_.ram().store32(CardPortStatus::staged(1) + CardPortStatus::kValidSaves, 0);
  EXPECT_EQ(machine_.routed(kSearch), 1u);
  // Port 0 still has state 2, so the single read is that of port 1.
  EXPECT_EQ(machine_.stand_ins().calls_to(kReadPort).size(), 1u);
}

TEST(CardWorkerB, ATableWordOutsideItsPointsIsAnUnrecoveredRegisterJump) {
  CardWorkerMachine machine;
  // Replaces the jump table's word for code 2, which is at index 2, with an address that is not
  // one of the worker's jump targets.
  machine.ram().store32(SyntheticCardData::kWorkerTable + 4 * 2, 0x123450);
  ASSERT_EQ(machine.routed(kStartRequest, 2), 1u);
  std::string message;
  // The jump is taken some runs after the request. message_of gives an empty text for a run that
  // throws nothing, so the loop ends at the first error or after ten runs.
  for (int run = 0; run < 10 && message.empty(); ++run) {
    message = message_of([&] { machine.run_worker_b(); });
  }
  EXPECT_EQ(message, "Unrecovered chapter/return service 0x123450 from 0x103898");
}

// A card with saves and a scanned port 0 that the search of the auto-save watch reads, through
// every translated routine of the read.
void prepare_search_round(CardWorkerMachine& machine) {
  machine.ram().store32(W::kProgramKind, 1);
  // A set auto-save port and slot keep code 5 watching; without them the worker would sleep after
  // one round.
  machine.ram().store32(AutoSaveWords::kPort, 0);
  machine.ram().store32(AutoSaveWords::kSlot, 4);
  machine.card.add_save({.slot = 0});
  machine.card.add_save({.slot = 4, .copies = {1, 2}});
  machine.card.add_save({.slot = 6, .kind = CardSave::kLong});
  machine.stand_ins().script(CardLibraryMember::kCheckPort, {1});
  machine.stand_ins().script(CardLibraryMember::kCompareDates, {1, -1});
  machine.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kState, 1);
  machine.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kValidSaves, 2);
  // Comes last, since it posts code 5 and wakes the worker, and what the round reads must be in
  // place by then.
  first_checkpoint(machine);
}

// Runs worker B until it has parked rounds times at the yield that begins a round; the number of
// runs.
int run_rounds(CardWorkerMachine& machine, int rounds) {
  constexpr std::uint32_t kRoundStart = 0x103674;
  int runs = 0;
  // The limit of 400 runs keeps a worker that never gets back to the yield from hanging the test;
  // the result is then 400.
  for (int parked = 0; parked < rounds && runs < 400; ++runs) {
    machine.run_worker_b();
    if (machine.worker_b_resume_pc() == kRoundStart) ++parked;
  }
  return runs;
}

std::uint32_t saved_sp(CardWorkerMachine& machine) {
  // Saved registers take 16 bytes each, so the stack pointer lies 16 * kSp bytes into the register
  // area.
  return machine.word(kCardWorkerB.record + CardThreadRecord::kGprs + 16 * kSp);
}

TEST(CardWorkerB, ParkingAfterEveryCallLeavesTheSameGuestMemory) {
  CardWorkerMachine straight(kParkingLeaves);
  CardWorkerMachine parked(kParkingLeaves);
  prepare_search_round(straight);
  prepare_search_round(parked);
  // Switched on after the preparation, so both machines make the checkpoint in the same way.
  parked.stand_ins().park_after_every_call();
  // Worker B's start, then the first watch round with its search.
  const int straight_runs = run_rounds(straight, 2);
  const int parked_runs = run_rounds(parked, 2);
  parked.stand_ins().park_after_every_call(false);
  EXPECT_EQ(straight_runs, 4);
  EXPECT_GT(parked_runs, straight_runs);
  EXPECT_EQ(straight.word(W::kSearchResult), 1u);
  EXPECT_EQ(straight.word(T::slot_state(kStaged, 0)), T::kSlotValid);
  EXPECT_EQ(straight.word(T::slot_state(kStaged, 4)), T::kSlotValid);
  EXPECT_EQ(straight.word(T::slot_state(kStaged, 6)), T::kSlotDamaged);
  // The same image, but for worker B's stack below its saved sp, where a parked stand-in leaves
  // its return address in frames that are dead afterwards.
  const std::uint32_t sp = saved_sp(straight);
  // The bytes left out below are bounded by one machine's sp, so both must have parked at the same
  // depth.
  EXPECT_EQ(saved_sp(parked), sp);
  const std::vector<std::uint8_t> a = image_of(straight.ram());
  const std::vector<std::uint8_t> b = image_of(parked.ram());
  // Compares everything below the 0x4000 bytes under the stack top and everything from the saved
  // sp up. Guest addresses serve directly as offsets into the image.
  const std::uint32_t dead = kCardStackTopB - 0x4000;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + dead, b.begin()));
  EXPECT_TRUE(std::equal(a.begin() + sp, a.end(), b.begin() + sp));
}

// A run whose transaction is dropped must leave no trace, either in guest memory or in what the
// thread runner keeps on the host.
TEST(CardWorkerB, ARolledBackRunLeavesTheWorkerWhereItWas) {
  CardWorkerMachine once(kParkingLeaves);
  CardWorkerMachine twice(kParkingLeaves);
  prepare_search_round(once);
  prepare_search_round(twice);
  for (int run = 0; run < 2; ++run) {
    once.run_worker_b();
    twice.run_worker_b();
  }
  {
    // Never committed, so the end of this block takes back what the run wrote.
    GuestTransaction transaction(twice.ram());
    twice.threads->run(twice.ram(), twice.card.volume(), kCardWorkerB.entry);
  }
  EXPECT_EQ(image_of(once.ram()), image_of(twice.ram()));
  // Equal memory alone would miss a runner that remembers the dropped run; going on for two more
  // rounds with the same number of runs brings that out.
  EXPECT_EQ(run_rounds(once, 2), run_rounds(twice, 2));
  EXPECT_EQ(image_of(once.ram()), image_of(twice.ram()));
}

TEST(CardWorkerB, ACheckpointTakenMidRoundRestoresAndResumesAlike) {
  CardWorkerMachine original(kParkingLeaves);
  CardWorkerMachine restored(kParkingLeaves);
  prepare_search_round(original);
  prepare_search_round(restored);
  // Three of the four runs that straight rounds need, so the checkpoint catches worker B parked
  // inside a round. The restored machine has not run its worker at all and can resume only from
  // what the image holds.
  for (int run = 0; run < 3; ++run) original.run_worker_b();
  CheckpointIdentity identity;
  identity.executable_identity.fill(0x11);
  identity.assets_identity.fill(0x22);
  identity.abi_revision = 3;
  const std::vector<std::uint8_t> checkpoint = build_core_checkpoint(original.ram(), identity);
  // Restoring gets the same identity the checkpoint was built with; the fill values themselves are
  // arbitrary.
  const std::unique_ptr<GuestRam> image = restore_core_checkpoint(checkpoint, identity);
  restored.ram().write(0, image->bytes());
  EXPECT_EQ(original.worker_b_status(), 1u);
  EXPECT_EQ(run_rounds(original, 2), run_rounds(restored, 2));
  EXPECT_EQ(image_of(original.ram()), image_of(restored.ram()));
}

TEST(CardWorkerB, AScanLoopListsExactlyTheValidSlots) {
  CardWorkerMachine machine;
  machine.ram().store32(W::kProgramKind, 1);
  machine.card.add_save({.slot = 1});
  machine.card.add_save({.slot = 3, .kind = CardSave::kShort});
  machine.card.add_save({.slot = 6, .copies = {2}});
  machine.card.add_save({.slot = 8, .kind = CardSave::kForeignHeader});
  machine.card.add_save({.slot = 9, .kind = CardSave::kNoSaveFile});
  // The table that the scan request is asked to fill, passed as its first argument.
  constexpr std::uint32_t kCopy = 0x1E4ADB0;
  machine.threads.emplace(machine.table(), machine.resume_points, machine.save.machine.parts);
  int passes = 0;
  // The request is repeated on every pass, followed by one run of worker B, and both commit
  // together. The loop ends once the table's status says it has been read.
  for (; passes < 180 && machine.word(kCopy + T::kStatus) != T::kRead; ++passes) {
    GuestTransaction transaction(machine.ram());
    NestedGuestCall(machine.save.dispatcher(), machine.ram(), kScanRequest, kCopy, 0, 0, 0,
                    &machine.services);
    machine.threads->run(machine.ram(), machine.card.volume(), kCardWorkerB.entry);
    transaction.commit();
  }
  // Reaching 180 would mean the read never finished, and the slot states below would be those of a
  // partial table.
  ASSERT_LT(passes, 180);
  std::set<std::uint32_t> valid;
  for (std::uint32_t slot = 0; slot < T::kSlotCount; ++slot) {
    if (machine.word(T::slot_state(kCopy, slot)) == T::kSlotValid) valid.insert(slot);
  }
  // Slot 6 counts as valid although it has only copy 2. A save that is too short and one without
  // its save file are both damaged, while another game's header has a state of its own.
  EXPECT_EQ(valid, (std::set<std::uint32_t>{1, 6}));
  EXPECT_EQ(machine.word(T::slot_state(kCopy, 3)), T::kSlotDamaged);
  EXPECT_EQ(machine.word(T::slot_state(kCopy, 8)), T::kSlotForeign);
  EXPECT_EQ(machine.word(T::slot_state(kCopy, 9)), T::kSlotDamaged);
  EXPECT_EQ(machine.word(T::slot_state(kCopy, 0)), T::kSlotEmpty);
}

TEST(CardWorkerB, ADirectoryNameTooLongForTheGameRecordDoesNotStallTheStandingRead) {
  CardWorkerMachine machine;
  machine.ram().store32(W::kProgramKind, 1);
  machine.card.add_save({.slot = 0});
  // A name of 16 characters next to an ordinary save in slot 0. The read has to get past it and
  // finish, with slot 1 still empty.
  machine.card.add_directory("HQSVD02ABCDEFGHI", SyntheticCard::kBaseTime);
  ASSERT_EQ(machine.routed(kStartRequest, 2), 1u);
  for (int run = 0; run < 30; ++run) machine.run_worker_b();
  EXPECT_EQ(machine.word(W::kCurrentCode), 2u);
  EXPECT_NE(machine.worker_b_status(), kAsleep);
  // Read from the published table, so the standing read has both finished and been published
  // within the 30 runs.
  EXPECT_EQ(machine.word(kPublished + T::kStatus), T::kRead);
  EXPECT_EQ(machine.word(T::slot_state(kPublished, 0)), T::kSlotValid);
  EXPECT_EQ(machine.word(T::slot_state(kPublished, 1)), T::kSlotEmpty);
}

}  // namespace
}  // namespace hq7

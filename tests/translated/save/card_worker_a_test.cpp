#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "persist/card_library_records.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CardLibraryMember;
using fixtures::CardSave;
using fixtures::CardWorkerMachine;
using fixtures::message_of;
using fixtures::StandInCall;
using fixtures::SyntheticCard;
using fixtures::SyntheticCardData;
using R = SaveRequest;
using W = SaveModuleWords;

constexpr std::uint32_t kWriteNew = 0x104038;
constexpr std::uint32_t kWriteAgain = 0x104260;
constexpr std::uint32_t kWriteSystemRecord = 0x104450;
constexpr std::uint32_t kRead = 0x104678;
// The addresses from here to the thread word are called from inside the steps. They are left out
// of kSteps, and the later fixtures stand in for some of them while the step around them stays
// real.
constexpr std::uint32_t kWriteCopy = 0x103F58;
constexpr std::uint32_t kExamine = 0x102950;
constexpr std::uint32_t kRestore = 0x105AA8;
constexpr std::uint32_t kSetThreadWord = 0x152B60;
constexpr std::uint32_t kStartRequest = 0x1031C8;
constexpr std::uint32_t kBuffer0 = 0x1380000;
constexpr std::uint32_t kFree = CardThreadMutexRecord::kFree;
// All bits set, which is -1 as a signed word. It stands both for an auto-save port or slot that
// has been given up and for a request's copy field of -1.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Worker A's steps and its port refresh as stand-ins.
constexpr std::initializer_list<std::uint32_t> kSteps = {kWriteNew, kWriteAgain, kWriteSystemRecord,
                                                         kRead, CardLibraryMember::kCheckPort};

// Both owner words must hold the free value. Checked after a request, this shows that the worker
// released its locks before it slept, so that worker B's next round is not blocked.
bool mutexes_free(CardWorkerMachine& machine) {
  return machine.word(kCardMutexA.address + CardThreadMutexRecord::kOwner) == kFree &&
         machine.word(kCardMutexB.address + CardThreadMutexRecord::kOwner) == kFree;
}

TEST(CardWorkerA, AWakeWithCodeZeroTakesBothMutexesAndSleepsAgain) {
  CardWorkerMachine machine(kSteps);
  machine.post({.code = 0});
  // Cleared after the post so that the later check for 0 shows the worker did not mark the request
  // pending, as it does for a real code.
  machine.ram().store32(R::kPosted + R::kState, 0);
  EXPECT_EQ(machine.run_request(), 1);
  EXPECT_EQ(machine.worker_a_resume_pc(), 0x103CBCu);
  // The post flag still at 1 and worker A's request code still at 0 show that the post was not
  // taken up. With code 8 the first run copies the code.
  EXPECT_EQ(machine.word(W::kPostFlag), 1u);
  EXPECT_EQ(machine.word(R::kPosted + R::kState), 0u);
  EXPECT_EQ(machine.word(W::kRequestCodeA), 0u);
  EXPECT_TRUE(mutexes_free(machine));
  EXPECT_TRUE(machine.stand_ins().calls().empty());
  // Asleep it stays so.
  machine.run_worker_a();
  EXPECT_EQ(machine.worker_a_resume_pc(), 0x103CBCu);
}

TEST(CardWorkerA, ACodeOfEightRunsNoStepAndEndsTheRequest) {
  CardWorkerMachine machine(kSteps);
  // Two different odd values stand in the result words beforehand. If either were reset or
  // reported to, the 7 or the 9 would be gone at the end.
  machine.ram().store32(W::kReadResult, 7);
  machine.ram().store32(W::kWriteResult, 9);
  machine.post({.code = 8});
  machine.run_worker_a();
  EXPECT_EQ(machine.word(W::kRequestCodeA), 8u);
  EXPECT_EQ(machine.word(R::kPosted + R::kState), W::kResultPending);
  // The run above took the request and these four finish it, five in all, the same count as for a
  // cancelled request or a served code 4.
  EXPECT_EQ(machine.run_request(), 4);
  EXPECT_EQ(machine.word(R::kPosted + R::kState), 0u);
  EXPECT_EQ(machine.word(R::kPosted + R::kCode), 0u);
  EXPECT_EQ(machine.word(W::kRequestCodeA), 0u);
  EXPECT_EQ(machine.word(W::kReadResult), 7u);
  EXPECT_EQ(machine.word(W::kWriteResult), 9u);
  // Only the two port refreshes ran.
  EXPECT_EQ(
      machine.stand_ins().targets(),
      (std::vector<std::uint32_t>{CardLibraryMember::kCheckPort, CardLibraryMember::kCheckPort}));
  EXPECT_TRUE(mutexes_free(machine));
}

TEST(CardWorkerA, ACancelledRequestShowsTwoBetweenItsYieldsAndEndsWithZero) {
  CardWorkerMachine machine(kSteps);
  // The auto-save state word is not set to 1 here, and that is what cancels the request: the
  // parking test posts the same code 4 with the word at 1 and its step runs.
  machine.post({.code = 4});
  std::vector<std::uint32_t> states;
  for (int run = 0; run < 5; ++run) {
    machine.run_worker_a();
    states.push_back(machine.word(R::kPosted + R::kState));
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{2, 2, 2, 2, 0}));
  EXPECT_EQ(machine.worker_a_status(), kSuspendSleep);
  EXPECT_EQ(machine.word(W::kCardNotice), W::kNoticeRequested);
  // The step ran with code 0: nothing, and the report of code 0 reports nothing.
  EXPECT_TRUE(machine.stand_ins().calls_to(kWriteSystemRecord).empty());
  // A cancelled request does not even pass through pending in the write result, so a reader of
  // that word sees neither a success nor a failure.
  EXPECT_EQ(machine.word(W::kWriteResult), 0u);
}

TEST(CardWorkerA, AFailedAutoSaveWriteGivesTheAutoSaveUp) {
  CardWorkerMachine machine(kSteps);
  machine.ram().store32(AutoSaveWords::kState, 1);
  machine.ram().store32(AutoSaveWords::kPort, 0);
  machine.ram().store32(AutoSaveWords::kSlot, 3);
  machine.post({.code = 4, .slot = 3});
  machine.run_worker_a();
  EXPECT_EQ(machine.word(W::kWriteResult), W::kResultPending);
  EXPECT_GT(machine.run_request(), 0);
  // One call exactly: a failed write is not tried again, unlike a failed read, which gets a second
  // try.
  ASSERT_EQ(machine.stand_ins().calls_to(kWriteSystemRecord).size(), 1u);
  // The step was handed worker A's copy of the request.
  EXPECT_EQ(machine.stand_ins().calls_to(kWriteSystemRecord)[0].a0, kCardStackTopA - 64);
  EXPECT_EQ(machine.word(AutoSaveWords::kState), 0u);
  EXPECT_EQ(machine.word(AutoSaveWords::kPort), kNone);
  EXPECT_EQ(machine.word(AutoSaveWords::kSlot), kNone);
  EXPECT_EQ(machine.word(W::kCardNotice), W::kNoticeRequested);
  EXPECT_EQ(machine.word(W::kWriteResult), W::kResultFailed);
  // The port is marked written even though the write failed, so this flag tells that a write was
  // tried and not that it succeeded.
  EXPECT_EQ(machine.word(CardPortFlags::write(0)), 1u);

  // A write that succeeds keeps it.
  machine.ram().store32(AutoSaveWords::kState, 1);
  // The state word had to go back to 1 first, since the failure above cleared it and code 4 would
  // otherwise be cancelled before reaching this scripted answer.
  machine.stand_ins().script(kWriteSystemRecord, {1});
  machine.post({.code = 4, .slot = 3});
  EXPECT_GT(machine.run_request(), 0);
  EXPECT_EQ(machine.word(AutoSaveWords::kState), 1u);
  EXPECT_EQ(machine.word(W::kWriteResult), W::kResultSucceeded);
}

TEST(CardWorkerA, EachCodeReachesItsStepAndReportsItsResult) {
  struct Case {
    std::uint32_t code;
    std::uint32_t step;
    std::uint32_t result_word;
  };
  for (const Case& c : {Case{2, kWriteNew, W::kWriteResult}, Case{3, kWriteAgain, W::kWriteResult},
                        Case{5, kRead, W::kReadResult}}) {
    for (const std::int32_t answer : {1, 0}) {
      SCOPED_TRACE(std::to_string(c.code) + " answering " + std::to_string(answer));
      // A fresh machine for each code and answer, so that call counts, port flags and result words
      // start clean. For code 5 answering 0, the step is called twice, with a1 at 0 and then 1,
      // and the read result ends as 2; answering 1 gives one call and a result of 1.
      CardWorkerMachine machine(kSteps);
      machine.stand_ins().script(c.step, {answer});
      machine.post({.code = c.code, .port = 1});
      machine.run_worker_a();
      EXPECT_EQ(machine.word(c.result_word), W::kResultPending);
      EXPECT_GT(machine.run_request(), 0);
      EXPECT_EQ(machine.word(c.result_word), answer != 0 ? 1u : 2u);
      // A failed read is tried again in the examination's other mode.
      const std::vector<StandInCall> calls = machine.stand_ins().calls_to(c.step);
      ASSERT_EQ(calls.size(), c.step == kRead && answer == 0 ? 2u : 1u);
      if (c.step == kRead) {
        EXPECT_EQ(calls[0].a1, 0u);
        if (calls.size() == 2) {
          EXPECT_EQ(calls[1].a1, 1u);
        }
      }
      // Writes mark the port written; a read does not.
      EXPECT_EQ(machine.word(CardPortFlags::write(1)), c.step == kRead ? 0u : 1u);
    }
  }
}

TEST(CardWorkerA, TheUnservedStepFailsTheFrameByNameAndRollsItBack) {
  CardWorkerMachine machine(kSteps);
  machine.post({.code = 7});
  machine.run_worker_a();
  machine.run_worker_a();
  // The snapshot is taken after two good runs, because the third is the one that reaches the
  // unserved service. Comparing the whole memory afterwards shows that the failing run left none
  // of its writes behind, while the two earlier runs stay in effect.
  const std::vector<std::uint8_t> before(machine.ram().bytes().begin(),
                                         machine.ram().bytes().end());
  EXPECT_EQ(message_of([&] { machine.run_worker_a(); }),
            "Unrecovered chapter/return service 0x1047c8 from 0x103f18");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), machine.ram().bytes().begin()));
}

TEST(CardWorkerA, AWaitsOutWorkerBsRoundOnTheRequestMutex) {
  CardWorkerMachine machine(kSteps);
  // Worker B takes a request and starts its round, holding the request mutex over its yields.
  ASSERT_EQ(machine.routed(kStartRequest, 2), 1u);
  machine.run_worker_b();
  machine.run_worker_b();
  // The rest of the test means nothing unless worker B holds the mutex at this point, so this is
  // an assertion that stops the test.
  ASSERT_EQ(machine.word(kCardMutexB.address + CardThreadMutexRecord::kOwner), kCardWorkerB.id);
  machine.post({.code = 8});
  machine.run_worker_a();
  EXPECT_EQ(machine.worker_a_status(), kSuspendSemaphore);
  // While blocked, worker A has not yet taken the post: the flag is still up and its own copy of
  // the code is still 0. The request is picked up only once the mutex is free.
  EXPECT_EQ(machine.word(W::kPostFlag), 1u);
  EXPECT_EQ(machine.word(W::kRequestCodeA), 0u);
  machine.run_worker_a();
  EXPECT_EQ(machine.worker_a_status(), kSuspendSemaphore);
  int b_runs = 0;
  // The bound of 20 runs turns a mutex that is not released into a failed check below instead of
  // an endless loop.
  while (machine.word(kCardMutexB.address + CardThreadMutexRecord::kOwner) == kCardWorkerB.id &&
         b_runs < 20) {
    machine.run_worker_b();
    ++b_runs;
  }
  EXPECT_GT(b_runs, 0);
  machine.run_worker_a();
  EXPECT_EQ(machine.word(W::kRequestCodeA), 8u);
  // Worker A keeps the request mutex when its run ends, which is why worker B ends up waiting on
  // the semaphore in the lines below.
  EXPECT_EQ(machine.word(kCardMutexB.address + CardThreadMutexRecord::kOwner), kCardWorkerA.id);
  // Worker B's next round waits for A in turn.
  machine.run_worker_b();
  machine.run_worker_b();
  EXPECT_EQ(machine.worker_b_status(), kSuspendSemaphore);
}

TEST(CardWorkerA, ParkingAfterEveryCallLeavesTheSameGuestMemory) {
  CardWorkerMachine straight(kSteps);
  CardWorkerMachine parked(kSteps);
  for (CardWorkerMachine* machine : {&straight, &parked}) {
    machine->ram().store32(AutoSaveWords::kState, 1);
    machine->stand_ins().script(kWriteSystemRecord, {1});
    machine->post({.code = 4});
  }
  parked.stand_ins().park_after_every_call();
  const int straight_runs = straight.run_request();
  const int parked_runs = parked.run_request();
  parked.stand_ins().park_after_every_call(false);
  EXPECT_EQ(straight_runs, 5);
  // One extra run for each parked call: the two port refreshes and the one write step, so 5 runs
  // become 8.
  EXPECT_EQ(parked_runs, straight_runs + 3);
  EXPECT_EQ(straight.word(W::kWriteResult), W::kResultSucceeded);
  // The same image, but for worker A's stack below its frame, where a parked stand-in leaves its
  // return address in frames that are dead afterwards.
  const std::vector<std::uint8_t> a(straight.ram().bytes().begin(), straight.ram().bytes().end());
  const std::vector<std::uint8_t> b(parked.ram().bytes().begin(), parked.ram().bytes().end());
  const std::uint32_t frame = kCardStackTopA - 64;
  // The two comparisons leave out the 16320 bytes from 0x4000 below the stack top up to the
  // worker's 64-byte frame. The frame itself, which holds the request copy, is compared.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + (kCardStackTopA - 0x4000), b.begin()));
  EXPECT_TRUE(std::equal(a.begin() + frame, a.end(), b.begin() + frame));
}

// ---- the steps with the real card formatter ------------------------------------------------

// A machine whose card holds the story's icon, running vi4v's card program.
class CardWorkerASteps : public ::testing::Test {
 protected:
  // With the default empty list the real steps run against the card. A derived fixture passes the
  // addresses it wants replaced.
  explicit CardWorkerASteps(std::initializer_list<std::uint32_t> standing_in = {})
      : machine_(standing_in) {
    // The session of vi4v, as its save set-up leaves the program words.
    ram().store32(W::kInstalledProgram, 2);
    ram().store32(W::kProgramKind, 2);
    machine_.card.volume().set_icon("vi4v.ico", icon());
    fixtures::write_save_record(ram(), kBuffer0, true, 3);
  }

  static std::vector<std::uint8_t> icon() {
    std::vector<std::uint8_t> bytes(61288);
    // Multiplying by 5 and keeping the low byte runs through all 256 values before repeating
    // (index 52 gives 260, stored as 4), so a shifted or cut copy of the icon does not compare
    // equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5);
    return bytes;
  }
  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return machine_.word(address); }
  const CardFile* file(const std::string& path) { return machine_.card.volume().find_file(path); }
  std::vector<std::uint8_t> buffer_bytes() { return fixtures::save_record_bytes(ram(), kBuffer0); }
  // The directory's size as the card's directory-size call counts it.
  std::uint32_t directory_size(const std::string& directory) {
    // The search pattern goes into scratch guest memory, since the call takes a guest address in
    // a1 and the port in a0. The size comes back in v0. The call runs inside a transaction, which
    // has to be committed for its memory writes to stay.
    fixtures::write_guest_text(ram(), 0x250000, directory + "/*");
    GuestTransaction transaction(ram());
    fixtures::HandRun run(machine_.save.machine);
    run.memory.services = &machine_.services;
    run.context.set_w(kA0, 0);
    run.context.set_w(kA1, 0x250000);
    run.call(CardLibraryEntries::kDirSize, 0x101000);
    transaction.commit();
    return run.context.w(kV0);
  }

  CardWorkerMachine machine_;
};

TEST_F(CardWorkerASteps, ANewSaveIsWrittenAsTheWholeDirectoryOfItsSlot) {
  // Read before the request, because the step raises the live counter and copies it into the
  // buffer's header.
  const std::uint32_t counter = word(SaveHeader::kLive + SaveHeader::kWord36);
  ram().store32(PlayClock::kRunning + PlayClock::kMinutes, 17);
  machine_.post({.code = 2, .slot = 4, .auto_save = 1});
  EXPECT_GT(machine_.run_request(), 0);
  EXPECT_EQ(word(W::kWriteResult), W::kResultSucceeded);

  // The buffer's header was brought up to date and sealed.
  EXPECT_EQ(word(SaveHeader::kLive + SaveHeader::kWord36), counter + 1);
  EXPECT_EQ(word(kBuffer0 + SaveHeader::kWord36), counter + 1);
  EXPECT_EQ(word(kBuffer0 + SaveHeader::kClock + PlayClock::kMinutes), 17u);
  EXPECT_EQ(word(kBuffer0 + SaveHeader::kAutoSaveState), 1u);
  // The checksum is computed again over the finished buffer. It matches only if the step sealed
  // the record after its last change to the counter, the clock and the auto-save state.
  EXPECT_EQ(word(kBuffer0 + SaveHeader::kChecksum),
            fixtures::save_record_checksum(ram(), kBuffer0));

  // Directory numbers start at 1 and slots at 0, so slot 4 is directory 5. The other tests follow
  // the same rule, for example slot 6 and directory 7.
  const std::string directory = SyntheticCard::directory_name(2, 5);
  // Taken after the run, since the step itself updates the buffer's header before writing the
  // files.
  const std::vector<std::uint8_t> record = buffer_bytes();
  for (const char* copy : {"/GAMEF1", "/GAMEF2"}) {
    ASSERT_NE(file(directory + copy), nullptr) << copy;
    EXPECT_EQ(file(directory + copy)->bytes, record) << copy;
  }
  const std::vector<std::uint8_t> header(record.begin(), record.begin() + SaveHeader::kSize);
  for (const char* copy : {"/HEAD1", "/HEAD2"}) {
    ASSERT_NE(file(directory + copy), nullptr) << copy;
    EXPECT_EQ(file(directory + copy)->bytes, header) << copy;
  }
  ASSERT_NE(file(directory + "/vi4v.ico"), nullptr);
  EXPECT_EQ(file(directory + "/vi4v.ico")->bytes, icon());
  ASSERT_NE(file(directory + "/icon.ali"), nullptr);
  EXPECT_EQ(file(directory + "/icon.ali")->bytes.size(), 9u * 1024);
  ASSERT_NE(file(directory + "/icon.sys"), nullptr);
  EXPECT_EQ(file(directory + "/icon.sys")->bytes.size(), CardLibraryData::kIconSysSize);
  EXPECT_NE(file(directory + "/BI" + SyntheticCard::kProductCode + directory), nullptr);
  EXPECT_EQ(directory_size(directory), SyntheticCard::kValidKiB * SyntheticCard::kKiB);

  // The new save is the auto-save.
  EXPECT_EQ(word(AutoSaveWords::kState), 1u);
  EXPECT_EQ(word(AutoSaveWords::kSlot), 4u);
  EXPECT_EQ(word(AutoSaveWords::kPort), 0u);
  EXPECT_EQ(word(AutoSaveWords::kRewrite), 0u);
  EXPECT_EQ(word(SaveHeader::kLive + SaveHeader::kAutoSaveState), 1u);

  // Worker B's read of the card lists it as a valid save of slot 4.
  machine_.card.volume().commit(false);
  ASSERT_EQ(machine_.routed(kStartRequest, 2), 1u);
  // Worker B needs many runs to read the card, so the loop goes on until the staged table's status
  // says it was read, or gives up after 60 runs and lets the slot check fail.
  for (int run = 0;
       run < 60 && word(W::kStagedTableArea + CardSlotTable::kStatus) != CardSlotTable::kRead;
       ++run) {
    machine_.run_worker_b();
  }
  EXPECT_EQ(word(CardSlotTable::slot_state(W::kStagedTableArea, 4)), CardSlotTable::kSlotValid);
}

TEST_F(CardWorkerASteps, TheSystemRecordWritesOneExistingCopyUnlessTheRewriteWordIsSet) {
  machine_.card.add_save({.slot = 3, .story = 2, .copies = {1}});
  ram().store32(AutoSaveWords::kState, 1);
  const std::string directory = SyntheticCard::directory_name(2, 4);
  const std::uint32_t counter = word(SaveHeader::kLive + SaveHeader::kWord36);

  // The newest copy is 1, so the write goes to copy 2, which does not exist: no file is created.
  machine_.post({.code = 4, .slot = 3});
  EXPECT_GT(machine_.run_request(), 0);
  EXPECT_EQ(word(W::kWriteResult), W::kResultFailed);
  EXPECT_EQ(file(directory + "/GAMEF2"), nullptr);
  // The counter grew for the write that failed.
  EXPECT_EQ(word(SaveHeader::kLive + SaveHeader::kWord36), counter + 1);

  // With the rewrite word set, both copies are written and created (copy 2 first), the word
  // cleared.
  ram().store32(AutoSaveWords::kState, 1);
  // The failed write gave the auto-save up and set port and slot to -1, so they are put back along
  // with the state before the next request.
  ram().store32(AutoSaveWords::kPort, 0);
  ram().store32(AutoSaveWords::kSlot, 3);
  ram().store32(AutoSaveWords::kRewrite, 1);
  machine_.post({.code = 4, .slot = 3});
  EXPECT_GT(machine_.run_request(), 0);
  EXPECT_EQ(word(W::kWriteResult), W::kResultSucceeded);
  EXPECT_EQ(word(AutoSaveWords::kRewrite), 0u);
  const std::vector<std::uint8_t> record = buffer_bytes();
  for (const char* copy : {"/GAMEF1", "/GAMEF2", "/HEAD1", "/HEAD2"}) {
    ASSERT_NE(file(directory + copy), nullptr) << copy;
  }
  EXPECT_EQ(file(directory + "/GAMEF2")->bytes, record);
  EXPECT_EQ(file(directory + "/GAMEF1")->bytes, record);
  // The counter grows once per request and not once per copy: one step for the failed write and
  // one for the request that wrote both copies.
  EXPECT_EQ(word(SaveHeader::kLive + SaveHeader::kWord36), counter + 2);
}

// The double write of a request whose copy field is -1: the plain file names first, then copy 1.
class CardWorkerADoubleWrite : public CardWorkerASteps {
 protected:
  CardWorkerADoubleWrite() : CardWorkerASteps({kExamine}) {}
};

TEST_F(CardWorkerADoubleWrite, ACopyOfMinusOneIsWrittenAsMinusOneThenZeroAndEndsAsOne) {
  machine_.stand_ins().script(kExamine, {1});
  machine_.card.add_save({.slot = 1, .story = 2, .copies = {1, 2}});
  const std::string directory = SyntheticCard::directory_name(2, 2);
  machine_.post({.code = 3, .slot = 1, .copy = kNone});
  machine_.run_worker_a();
  EXPECT_GT(machine_.run_request(), 0);
  EXPECT_EQ(word(W::kWriteResult), W::kResultSucceeded);
  // The copy field in worker A's own request counts up through the passes. At -1 the files are
  // GAMEF and HEAD0, at 0 they are GAMEF1 and HEAD1, and it is left at 1.
  EXPECT_EQ(word(kCardStackTopA - 64 + R::kCopy), 1u);
  for (const char* name : {"/GAMEF", "/HEAD0", "/HEAD1"}) {
    EXPECT_NE(file(directory + name), nullptr) << name;
  }
  EXPECT_EQ(file(directory + "/GAMEF1")->bytes, buffer_bytes());
  // GAMEF2 was already on the card and proves nothing, but a HEAD2 would show that a third pass
  // had run with the field at 1.
  EXPECT_EQ(file(directory + "/HEAD2"), nullptr);
}

// The read with the restore and the thread word as stand-ins.
class CardWorkerARead : public CardWorkerASteps {
 protected:
  CardWorkerARead() : CardWorkerASteps({kRestore, kSetThreadWord}) {}
};

TEST_F(CardWorkerARead, TheRestoreRunsAtPriority25AndTheWorkerGoesBackTo19WhateverItAnswers) {
  for (const std::int32_t restored : {0, 1}) {
    SCOPED_TRACE(restored);
    machine_.card.add_save({.slot = 6, .story = 2, .copies = {1}});
    // The card's save is a record of the running game.
    std::vector<std::uint8_t> record(word(SaveHeader::kLive + SaveHeader::kRecordSize));
    // The record is built in scratch memory with other arguments than the fixture used for buffer
    // 0, so the buffer can equal it at the end only if the card's file was really read.
    fixtures::write_save_record(ram(), 0x1600000, false, 9);
    ram().read(0x1600000, record);
    const std::string path = SyntheticCard::directory_name(2, 7) + "/GAMEF1";
    ASSERT_TRUE(machine_.card.volume().open_file(path, record, false));
    // The machine is reused for both answers, so the log is emptied to keep the first round's
    // calls out of the second round's counts.
    machine_.stand_ins().clear_log();
    machine_.stand_ins().script(kRestore, {restored});
    // Parking ends the worker's run right at the restore call, which lets the test see the
    // priority word before the worker sets it back to 19.
    machine_.stand_ins().park_after_every_call();
    machine_.post({.code = 5, .slot = 6});
    std::vector<std::uint32_t> priorities_at_restore;
    for (int run = 0; run < 40; ++run) {
      // Comparing the number of restore calls before and after a run finds the run that made the
      // call, and the priority is sampled just then.
      const std::size_t restores = machine_.stand_ins().calls_to(kRestore).size();
      machine_.run_worker_a();
      if (machine_.stand_ins().calls_to(kRestore).size() > restores) {
        priorities_at_restore.push_back(word(kCardPriorityWordA));
      }
      if (machine_.worker_a_status() == kSuspendSleep) break;
    }
    machine_.stand_ins().park_after_every_call(false);
    ASSERT_EQ(machine_.worker_a_status(), kSuspendSleep);
    // A failed read is tried a second time.
    EXPECT_EQ(priorities_at_restore, std::vector<std::uint32_t>(restored != 0 ? 1 : 2, 25));
    EXPECT_EQ(word(kCardPriorityWordA), 19u);
    std::vector<std::uint32_t> thread_words;
    for (const StandInCall& call : machine_.stand_ins().calls_to(kSetThreadWord)) {
      EXPECT_EQ(call.a0, kCardWorkerA.id);
      thread_words.push_back(call.a1);
    }
    // Each try sets the thread word to 1 and then back to 0. A restore answering 0 causes a second
    // try, hence the pair twice.
    const std::vector<std::uint32_t> expected =
        restored != 0 ? std::vector<std::uint32_t>{1, 0} : std::vector<std::uint32_t>{1, 0, 1, 0};
    EXPECT_EQ(thread_words, expected);
    EXPECT_EQ(word(W::kReadResult), restored != 0 ? 1u : 2u);
    // The card's save was read into the pending buffer.
    EXPECT_EQ(fixtures::save_record_bytes(ram(), kBuffer0), record);
    // The auto-save words are checked only for the successful read, which makes the slot and port
    // just read the auto-save's place.
    if (restored != 0) {
      EXPECT_EQ(word(AutoSaveWords::kSlot), 6u);
      EXPECT_EQ(word(AutoSaveWords::kPort), 0u);
    }
  }
}

// ---- resumption ----------------------------------------------------------------------------

void register_worker_a(TranslatedFunctionTable& table) {
  CardThreadResumePoints points;
  register_card_worker_a(table, points);
}

TEST(CardWorkerAResume, EveryStepResumesAtTheReturnOfEachCall) {
  using Callee = fixtures::ResumeCase::Callee;
  constexpr std::uint32_t kRequest = 0x250000;
  // One set-up serves all cases. The buffer word must point at the buffer and the header must
  // carry a record size, here 61440 bytes or 60 KiB, because the steps find the record through
  // them.
  const auto request = [](GuestRam& ram) {
    ram.store32(SaveModuleWords::buffer_word(0), kBuffer0);
    ram.store32(kBuffer0 + SaveHeader::kRecordSize, 61440);
    ram.store32(kRequest + R::kSlot, 2);
    ram.store32(kRequest + R::kAutoSave, 1);
    ram.store32(AutoSaveWords::kRewrite, 1);
  };
  // These two callees are common to the three steps that take a request and write a save. The
  // single-copy write and the read do not list them.
  const std::vector<Callee> seal = {{0x105458, {1}}, {0x1B54E0, {}}};
  // Builds a new list on each use, with the shared callees first, so that one case's additions do
  // not leak into the next.
  const auto with = [&](std::vector<Callee> more) {
    std::vector<Callee> callees = seal;
    callees.insert(callees.end(), more.begin(), more.end());
    return callees;
  };
  const fixtures::ResumeCase cases[] = {
      {"new save",
       kWriteNew,
       {kRequest},
       with({{0x103510, {}},
             {0x1636C0, {}},
             {CardLibraryEntries::kCheckDescriptor, {1}},
             {kExamine, {1}},
             {kWriteCopy, {1}},
             {CardLibraryEntries::kWriteSaveIcons, {1}}}),
       {},
       request,
       9},
      {"save again",
       kWriteAgain,
       {kRequest},
       with({{kExamine, {1}}, {kWriteCopy, {1}}}),
       {},
       request,
       5},
      {"system record",
       kWriteSystemRecord,
       {kRequest},
       with({{kExamine, {1}}, {kWriteCopy, {1}}}),
       {},
       request,
       5},
      {"one copy",
       kWriteCopy,
       {kRequest, kBuffer0, 1},
       {{0x103510, {}},
        {0x1636C0, {}},
        {CardLibraryEntries::kWriteFile, {1}},
        {CardLibraryEntries::kSprintf, {}}},
       {},
       request,
       6},
      {"read",
       kRead,
       {kRequest, 1},
       {{kExamine, {1}},
        {0x103510, {}},
        {0x1026C0, {1}},
        {0x1059D8, {1}},
        {kSetThreadWord, {}},
        {0x1B50F0, {19}},
        {kRestore, {1}},
        {CardLibraryMember::kCheckPort, {1}}},
       {},
       request,
       10},
  };
  // Faults come back as text, so comparing with an empty list makes a failure print which of them
  // occurred.
  EXPECT_EQ(fixtures::resume_faults(cases, register_worker_a), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

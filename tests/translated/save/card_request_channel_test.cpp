#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/memory_map.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"

namespace hq7 {
namespace {

using fixtures::CardWorkerMachine;
using fixtures::message_of;
using fixtures::StandInCall;
using fixtures::SyntheticCardData;
using R = SaveRequest;
using W = SaveModuleWords;

constexpr std::uint32_t kPost = 0x1049F0;
constexpr std::uint32_t kBusy = 0x104B90;
constexpr std::uint32_t kWritePoll = 0x104C18;
constexpr std::uint32_t kReadPoll = 0x104CE0;
constexpr std::uint32_t kTakeNotice = 0x104DA8;
constexpr std::uint32_t kCheckPorts = 0x104998;
constexpr std::uint32_t kNewGameWrite = 0x105538;
constexpr std::uint32_t kWrite = 0x1057B8;
constexpr std::uint32_t kRead = 0x105928;
constexpr std::uint32_t kPortOnly = 0x105DE8;
constexpr std::uint32_t kAutoSaveOff = 0x106178;
constexpr std::uint32_t kHeaderWriter = 0x106338;
constexpr std::uint32_t kSignatureWriter = 0x106690;
// Places in guest memory the tests use themselves: the request handed to the poster, and the word
// a poll writes its result to.
constexpr std::uint32_t kRequest = 0x250000;
constexpr std::uint32_t kOutcome = 0x250100;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::array<std::uint32_t, 12> request_words(GuestRam& ram, std::uint32_t address) {
  std::array<std::uint32_t, 12> words{};
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = ram.load32(address + 4 * i);
  return words;
}

std::array<std::uint32_t, 12> captured_words(const StandInCall& call) {
  std::array<std::uint32_t, 12> words{};
  std::memcpy(words.data(), call.captured.data(), sizeof(words));
  return words;
}

// A request in guest memory whose twelve words are 0x100 + i, with the given code.
void write_request(GuestRam& ram, std::uint32_t address, std::uint32_t code) {
  for (std::uint32_t i = 0; i < 12; ++i) ram.store32(address + 4 * i, 0x100 + i);
  // The code goes in last because the loop has just put filler in its word too.
  ram.store32(address + R::kCode, code);
}

class CardRequestChannelTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return machine_.word(address); }

  CardWorkerMachine machine_;
};

// The code decides what happens besides filling the slot. Codes 2, 3 and 4 set the write result to
// 3 and keep the request as the last posted one under code 3, so the write poll has a single code
// to look for. Code 5 does the same with the read result and keeps its own code. Code 7 sets the
// write result alone, while 1, 6 and 9 touch neither result nor the last posted request.
TEST_F(CardRequestChannelTest, ThePosterRunsTheContinuationOfTheRequestsCode) {
  struct Case {
    std::uint32_t code;
    std::uint32_t last_posted_code;  // kNone: the last posted request left alone
    std::uint32_t write_result;
    std::uint32_t read_result;
  };
  const std::vector<Case> cases = {
      {1, kNone, 0, 0}, {2, 3, 3, 0},     {3, 3, 3, 0},     {4, 3, 3, 0},
      {5, 5, 0, 3},     {6, kNone, 0, 0}, {7, kNone, 3, 0}, {9, kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    write_request(ram(), kRequest, c.code);
    // The previous case left the slot pending, and a pending slot refuses the next request, so the
    // state has to be cleared on each pass.
    ram().store32(R::kPosted + R::kState, 0);
    write_request(ram(), R::kLastPosted, 0x77);
    ram().store32(W::kWriteResult, 0);
    ram().store32(W::kReadResult, 0);
    ram().store32(kCardWakeWordA, 0);
    ram().store32(AutoSaveWords::kPort, 1);
    ram().store32(AutoSaveWords::kSlot, 8);
    EXPECT_EQ(machine_.routed(kPost, kRequest), 1u);

    std::array<std::uint32_t, 12> posted = request_words(ram(), kRequest);
    posted[0] = W::kResultPending;
    // Code 4 drops the request's own port and slot for the auto-save's, here the 1 and 8 stored
    // above.
    if (c.code == 4) {
      posted[R::kPort / 4] = 1;
      posted[R::kSlot / 4] = 8;
    }
    EXPECT_EQ(request_words(ram(), R::kPosted), posted);
    EXPECT_EQ(word(kCardWakeWordA), 1u);
    if (c.last_posted_code == kNone) {
      EXPECT_EQ(word(R::kLastPosted + R::kCode), 0x77u);
    } else {
      // The last posted copy also carries the pending state and, for code 4, the replaced port and
      // slot. For code 2 the two copies differ in one word: the slot keeps 2 while the last posted
      // request says 3.
      posted[R::kCode / 4] = c.last_posted_code;
      EXPECT_EQ(request_words(ram(), R::kLastPosted), posted);
    }
    EXPECT_EQ(word(W::kWriteResult), c.write_result);
    EXPECT_EQ(word(W::kReadResult), c.read_result);
    // The poster has to give the mutex back whichever continuation it ran.
    EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
              CardThreadMutexRecord::kFree);
  }
}

TEST_F(CardRequestChannelTest, ThePosterRefusesCodeZeroAndABusySlot) {
  write_request(ram(), R::kPosted, 2);
  ram().store32(R::kPosted + R::kState, W::kResultPending);
  const std::array<std::uint32_t, 12> earlier = request_words(ram(), R::kPosted);
  EXPECT_EQ(machine_.routed(kBusy), 1u);
  write_request(ram(), kRequest, 3);
  EXPECT_EQ(machine_.routed(kPost, kRequest), 0u);
  EXPECT_EQ(request_words(ram(), R::kPosted), earlier);
  // An accepted code 3 would have made this 3, so the refusal comes before any of the code's own
  // work.
  EXPECT_EQ(word(W::kWriteResult), 0u);

  // Any earlier result other than pending frees the slot, so the refusal that follows is due to
  // code 0 alone.
  ram().store32(R::kPosted + R::kState, 2);
  EXPECT_EQ(machine_.routed(kBusy), 0u);
  write_request(ram(), kRequest, 0);
  EXPECT_EQ(machine_.routed(kPost, kRequest), 0u);
  EXPECT_EQ(word(R::kPosted + R::kCode), 2u);
  // Covers both refusals: neither one may wake the worker.
  EXPECT_EQ(word(kCardWakeWordA), 0u);
}

TEST_F(CardRequestChannelTest, AContinuationOutsideTheTableIsARegisterJump) {
  // The poster uses the code as an index into a table of four-byte addresses, so code 3 reads the
  // entry at +12. The address put there has no routine behind it, and the jump is reported instead
  // of being skipped.
  ram().store32(SyntheticCardData::kPostTable + 4 * 3, 0x123450);
  write_request(ram(), kRequest, 3);
  EXPECT_EQ(message_of([&] { machine_.routed(kPost, kRequest); }),
            "Unrecovered source function 0x00123450 (VM call 0x104a8c -> 0x123450)");
  // The request's own state word is 0x100 and an accepted one is marked pending, so 0 shows that
  // the slot was not written before the jump.
  EXPECT_EQ(word(R::kPosted + R::kState), 0u);
}

// A result of 3 means still pending: the poll answers 1 and leaves the last posted request alone.
// Otherwise it answers 0 and, if the last posted code is its own (3 for the write poll, 5 for the
// read poll), sets that request's state to 0 for a result of 2 and to 1 for the other results
// tried here, 1 and 7.
TEST_F(CardRequestChannelTest, ThePollsReportPendingAndTurnTheOutcomeIntoTheLastPostedState) {
  struct Case {
    std::uint32_t poll;
    std::uint32_t result;
    std::uint32_t last_code;
    std::uint32_t destination;
    std::uint32_t v0;
    std::uint32_t outcome;  // the last posted request's state word afterwards
  };
  constexpr std::uint32_t kUntouched = 0x55;
  const std::vector<Case> cases = {
      {kWritePoll, 3, 3, kOutcome, 1, kUntouched},
      {kWritePoll, 1, 3, kOutcome, 0, 1},
      {kWritePoll, 2, 3, kOutcome, 0, 0},
      {kWritePoll, 2, 3, 0, 0, 0},
      {kWritePoll, 1, 5, kOutcome, 0, kUntouched},
      {kWritePoll, 7, 3, kOutcome, 0, 1},
      {kReadPoll, 3, 5, kOutcome, 1, kUntouched},
      {kReadPoll, 1, 5, kOutcome, 0, 1},
      {kReadPoll, 2, 5, 0, 0, 0},
      {kReadPoll, 1, 3, kOutcome, 0, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.poll) + " " + std::to_string(c.result) + " " +
                 std::to_string(c.last_code) + " " + std::to_string(c.destination));
    ram().store32(c.poll == kWritePoll ? W::kWriteResult : W::kReadResult, c.result);
    ram().store32(R::kLastPosted + R::kCode, c.last_code);
    ram().store32(R::kLastPosted + R::kState, kUntouched);
    // Preset so that a poll given destination 0 can be seen to leave this word alone.
    ram().store32(kOutcome, kNone);
    EXPECT_EQ(machine_.routed(c.poll, c.destination), c.v0);
    // The raw result is stored even while it is pending. A destination of 0 skips just this store;
    // the last posted state is still updated.
    EXPECT_EQ(word(kOutcome), c.destination != 0 ? c.result : kNone);
    EXPECT_EQ(word(R::kLastPosted + R::kState), c.outcome);
  }
}

// With no code posted to worker B the notice stays where it is for later. With one posted it is
// cleared whatever it held, and the answer is 1 only if it held 2, so a notice of 1 is used up
// with an answer of 0.
TEST_F(CardRequestChannelTest, TheNoticeIsTakenOnlyWhileWorkerBHasARequestPosted) {
  struct Case {
    std::uint32_t posted_code;
    std::uint32_t notice;
    std::uint32_t v0;
    std::uint32_t notice_after;
  };
  for (const Case& c : {Case{0, 2, 0, 2}, Case{5, 2, 1, 0}, Case{5, 1, 0, 0}, Case{1, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.posted_code) + " " + std::to_string(c.notice));
    ram().store32(W::kPostedCode, c.posted_code);
    ram().store32(W::kCardNotice, c.notice);
    EXPECT_EQ(machine_.routed(kTakeNotice), c.v0);
    EXPECT_EQ(word(W::kCardNotice), c.notice_after);
  }
}

TEST_F(CardRequestChannelTest, ThePortCheckResetsThePublishedRecordsAndFlagsWorkerB) {
  // The table is reached through a pointer word, so its address is read from guest memory and not
  // assumed.
  const std::uint32_t table = word(W::kPublishedTable);
  ram().store32(table + CardSlotTable::kStatus, 1);
  ram().store32(CardSlotTable::slot_state(table, 3), 1);
  for (std::uint32_t port = 0; port < 2; ++port) {
    ram().store32(CardPortStatus::published(port) + CardPortStatus::kState, 1);
  }
  machine_.routed(kCheckPorts);
  EXPECT_EQ(word(table + CardSlotTable::kStatus), 0u);
  EXPECT_EQ(word(CardSlotTable::slot_state(table, 3)), 0u);
  for (std::uint32_t port = 0; port < 2; ++port) {
    EXPECT_EQ(word(CardPortStatus::published(port) + CardPortStatus::kState), 0u);
    // A reset record is not simply zeroed: it carries its own port number, 1 for the second.
    EXPECT_EQ(word(CardPortStatus::published(port) + CardPortStatus::kPort), port);
  }
  EXPECT_EQ(word(W::kPortsResetFlag), 1u);
  EXPECT_EQ(word(W::kTableResetFlag), 1u);
  EXPECT_EQ(word(W::kPostFlag), 1u);
  EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
            CardThreadMutexRecord::kFree);
}

// ---- the request builders ------------------------------------------------------------------

// The builders over a recording poster (answering 1 unless told otherwise), the auto-save's
// switch-off and the two section writers of a new game's record.
class SaveRequestBuildersTest : public ::testing::Test {
 protected:
  // Starts with nothing waiting: the pending record and the last posted request both have code 0,
  // and the pending record names buffer 1. The other words are filler, which lets a test see which
  // words a builder copied and which it set.
  SaveRequestBuildersTest() : machine_({kPost, kAutoSaveOff}) {
    machine_.stand_in({kHeaderWriter, kSignatureWriter});
    // The words are taken at the moment of the call, because a builder may hand over a request
    // that lives in its stack frame and is gone once it returns.
    machine_.stand_ins().capture(kPost, R::kSize);
    machine_.stand_ins().script(kPost, {1});
    machine_.stand_ins().script(kHeaderWriter, {1});
    machine_.stand_ins().script(kSignatureWriter, {1});
    write_request(ram(), R::kPendingSystemRecord, 0);
    ram().store32(R::kPendingSystemRecord + R::kBuffer, 1);
    write_request(ram(), R::kLastPosted, 0);
  }

  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return machine_.word(address); }
  // posted() takes the last entry of this list, so it may be used only after a post has been
  // recorded.
  std::vector<StandInCall> posts() { return machine_.stand_ins().calls_to(kPost); }
  // The request posted last, as the poster was handed it.
  std::array<std::uint32_t, 12> posted() { return captured_words(posts().back()); }
  // source's words with a builder's own.
  std::array<std::uint32_t, 12> expected(std::uint32_t source, std::uint32_t code,
                                         std::uint32_t port, std::uint32_t slot,
                                         std::uint32_t auto_save) {
    // Reads the source as it stands now. Call this before running the builder, since an accepted
    // post changes the pending record.
    std::array<std::uint32_t, 12> words = request_words(ram(), source);
    words[R::kCode / 4] = code;
    words[R::kPort / 4] = port;
    words[R::kSlot / 4] = slot;
    words[R::kAutoSave / 4] = auto_save;
    return words;
  }

  CardWorkerMachine machine_;
};

// With the pending record waiting, both builders post it with their own code, port, slot and
// auto-save word. Acceptance clears its state and code and moves the buffer from 1 to 0; a refusal
// leaves all three, so the same save can be posted again.
TEST_F(SaveRequestBuildersTest, APendingSaveIsPostedAndTheBufferFlipsOnlyOnAcceptance) {
  for (const std::uint32_t builder : {kNewGameWrite, kWrite}) {
    for (const std::int32_t accepted : {0, 1}) {
      SCOPED_TRACE(std::to_string(builder) + " " + std::to_string(accepted));
      ram().store32(R::kPendingSystemRecord + R::kState, 0x44);
      ram().store32(R::kPendingSystemRecord + R::kCode, R::kWaiting);
      ram().store32(R::kPendingSystemRecord + R::kBuffer, 1);
      machine_.stand_ins().script(kPost, {accepted});
      // Taken while the buffer word is still 1: the request has to name the buffer that holds the
      // save, so the flip must come after the post.
      const std::array<std::uint32_t, 12> want =
          expected(R::kPendingSystemRecord, builder == kNewGameWrite ? 2 : 3, 1, 6, 1);
      EXPECT_EQ(machine_.routed(builder, 1, 6, 1), static_cast<std::uint32_t>(accepted));
      EXPECT_EQ(posted(), want);
      EXPECT_EQ(word(R::kPendingSystemRecord + R::kBuffer), accepted != 0 ? 0u : 1u);
      EXPECT_EQ(word(R::kPendingSystemRecord + R::kCode), accepted != 0 ? 0u : R::kWaiting);
      EXPECT_EQ(word(R::kPendingSystemRecord + R::kState), accepted != 0 ? 0u : 0x44u);
    }
  }
}

TEST_F(SaveRequestBuildersTest, ABuiltSaveIsPostedFromTheLastPostedRequestChangingNothingElse) {
  for (const std::uint32_t builder : {kNewGameWrite, kWrite}) {
    for (const std::uint32_t last_code : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(builder) + " " + std::to_string(last_code));
      ram().store32(R::kLastPosted + R::kCode, last_code);
      const std::array<std::uint32_t, 12> pending = request_words(ram(), R::kPendingSystemRecord);
      const std::array<std::uint32_t, 12> want =
          expected(R::kLastPosted, builder == kNewGameWrite ? 2 : 3, 0, 3, 0);
      EXPECT_EQ(machine_.routed(builder, 0, 3, 0), 1u);
      EXPECT_EQ(posted(), want);
      EXPECT_EQ(request_words(ram(), R::kPendingSystemRecord), pending);
      EXPECT_EQ(word(R::kLastPosted + R::kCode), last_code);
    }
  }
  // Only a new game's write turns the auto-save off first.
  ram().store32(R::kLastPosted + R::kCode, 3);
  machine_.stand_ins().clear_log();
  machine_.routed(kNewGameWrite, 0, 3, 0);
  machine_.routed(kWrite, 0, 3, 0);
  EXPECT_TRUE(machine_.stand_ins().calls_to(kAutoSaveOff).empty());
  // The new game's write left the switch-off alone above, where its auto-save argument was 0; with
  // 1 it calls it.
  machine_.routed(kNewGameWrite, 0, 3, 1);
  EXPECT_EQ(machine_.stand_ins().calls_to(kAutoSaveOff).size(), 1u);
}

// With code 0 in both records there is no save to post. The plain write answers 0, while the new
// game's write first builds a record in the current buffer, number 1, and then posts it.
TEST_F(SaveRequestBuildersTest, AGameWithoutASaveGetsANewGameRecordOnlyFromTheNewGameWrite) {
  constexpr std::uint32_t kBuffer1 = 0x13C0000;
  EXPECT_EQ(machine_.routed(kWrite, 0, 4, 1), 0u);
  EXPECT_TRUE(posts().empty());

  const std::array<std::uint32_t, 12> want = expected(R::kPendingSystemRecord, 2, 0, 4, 1);
  EXPECT_EQ(machine_.routed(kNewGameWrite, 0, 4, 1), 1u);
  EXPECT_EQ(posted(), want);
  EXPECT_EQ(word(R::kPendingSystemRecord + R::kBuffer), 0u);
  // Section 7 into its place and save area of buffer 1, then the header (which has no save
  // area).
  const std::vector<StandInCall> signature = machine_.stand_ins().calls_to(kSignatureWriter);
  const std::vector<StandInCall> header = machine_.stand_ins().calls_to(kHeaderWriter);
  ASSERT_EQ(signature.size(), 1u);
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(signature[0].a0, kBuffer1 + 1488);
  // The save area's offset comes from the word at +12 of the section's descriptor, so it follows
  // the live header and is not fixed here.
  EXPECT_EQ(signature[0].a1, kBuffer1 + word(SaveHeader::descriptor(SaveHeader::kLive, 7) + 12));
  EXPECT_EQ(header[0].a0, kBuffer1);
  EXPECT_EQ(header[0].a1, 0u);
  const std::vector<std::uint32_t> order = machine_.stand_ins().targets();
  EXPECT_LT(std::find(order.begin(), order.end(), kSignatureWriter),
            std::find(order.begin(), order.end(), kHeaderWriter));

  // A writer that fails stops the build, nothing posted.
  machine_.stand_ins().clear_log();
  machine_.stand_ins().script(kHeaderWriter, {0});
  EXPECT_EQ(machine_.routed(kNewGameWrite, 0, 4, 0), 0u);
  EXPECT_TRUE(posts().empty());
  // The 0 is what the accepted write above left; a build that fails must not move on to the other
  // buffer.
  EXPECT_EQ(word(R::kPendingSystemRecord + R::kBuffer), 0u);
}

// A pending code of 2 is neither waiting nor empty, so nothing is built or posted from that
// record. A last posted code of 1 still gives the builder something to post.
TEST_F(SaveRequestBuildersTest, APendingWordOfTwoPostsOnlyABuiltSave) {
  ram().store32(R::kPendingSystemRecord + R::kCode, 2);
  EXPECT_EQ(machine_.routed(kNewGameWrite, 0, 4, 0), 0u);
  EXPECT_TRUE(machine_.stand_ins().calls_to(kHeaderWriter).empty());
  ram().store32(R::kLastPosted + R::kCode, 1);
  EXPECT_EQ(machine_.routed(kNewGameWrite, 0, 4, 0), 1u);
  EXPECT_EQ(posted()[R::kCode / 4], 2u);
}

TEST_F(SaveRequestBuildersTest, TheReadAndThePortRequestCarryTheirFixedWords) {
  // The read takes no auto-save argument, so this odd value has to reach the poster unchanged from
  // the pending record.
  ram().store32(R::kPendingSystemRecord + R::kAutoSave, 0x99);
  std::array<std::uint32_t, 12> want = expected(R::kPendingSystemRecord, 5, 1, 7, 0x99);
  want[R::kCopy / 4] = 0;
  EXPECT_EQ(machine_.routed(kRead, 1, 7), 1u);
  EXPECT_EQ(posted(), want);
  EXPECT_EQ(machine_.stand_ins().calls_to(kAutoSaveOff).size(), 1u);
  EXPECT_EQ(word(R::kPendingSystemRecord + R::kBuffer), 0u);
  machine_.stand_ins().script(kPost, {0});
  EXPECT_EQ(machine_.routed(kRead, 1, 7), 0u);
  // Still 0 from the accepted read: as with a write, a refusal leaves the buffer word alone.
  EXPECT_EQ(word(R::kPendingSystemRecord + R::kBuffer), 0u);

  machine_.stand_ins().script(kPost, {1});
  EXPECT_EQ(machine_.routed(kPortOnly, 1), 1u);
  // The request's words from +36 on are whatever its frame held.
  const std::array<std::uint32_t, 12> port_only = posted();
  // Nine words are compared, bytes 0 to 35. Apart from code 7 and port 1 they are the values a
  // freshly initialised request holds.
  EXPECT_EQ(std::vector<std::uint32_t>(port_only.begin(), port_only.begin() + 9),
            (std::vector<std::uint32_t>{0, 7, 1, kNone, kNone, kNone, 0, 0, kNone}));
}

}  // namespace
}  // namespace hq7

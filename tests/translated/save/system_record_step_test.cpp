#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/play_clock_cases.h"
#include "fixtures/save_module_machine.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "persist/play_clock.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::PlayClockUnits;
using fixtures::SaveModuleData;
using fixtures::SaveModuleMachine;
using fixtures::StandInCall;
using W = SaveModuleWords;

constexpr std::uint32_t kStep = 0x1032B8;
constexpr std::uint32_t kPadOwner = 0x175E70;
constexpr std::uint32_t kReleaseClaim = 0x175D68;
constexpr std::uint32_t kMenuSound = 0x1B15F0;
constexpr std::uint32_t kPostRequest = 0x1049F0;
// The notice's claim word: claim 5 of the words from 0x1E497BC.
constexpr std::uint32_t kNoticeClaim = 0x1E497BC + 4 * 5;
constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
constexpr std::uint32_t kLast = SaveRequest::kLastPosted;

// Copies a whole request record out of guest RAM so that it can be compared byte by byte. The
// vector is sized first because its size sets how much is read.
std::vector<std::uint8_t> request_bytes(GuestRam& ram, std::uint32_t address) {
  std::vector<std::uint8_t> bytes(SaveRequest::kSize);
  ram.read(address, bytes);
  return bytes;
}

class SystemRecordStepTest : public ::testing::Test {
 protected:
  SystemRecordStepTest() {
    fixtures::RecordingStandIns& stand_ins = machine_.stand_ins;
    // The default answer 1 lets a step go ahead: the pad may be read, a release finds its claim
    // and a posted request is accepted. Tests script a 0 to refuse one of these.
    stand_ins.add(table(), kPadOwner, 1);
    stand_ins.add(table(), kReleaseClaim, 1);
    stand_ins.add(table(), kMenuSound, 0);
    stand_ins.add(table(), kPostRequest, 1, SaveRequest::kSize);
    // The step takes a module mutex, so the mutex records have to be set up before the first step.
    initialise_card_thread_mutexes(ram());
    // Auto-saving is on and the two request records carry recognisable words.
    ram().store32(AutoSaveWords::kState, 1);
    // The filling tells both record and word apart: offset 8 holds 0xA008 in the pending record
    // and 0xB008 in the last one.
    for (std::uint32_t offset = 0; offset < SaveRequest::kSize; offset += 4) {
      ram().store32(kPending + offset, 0xA000 + offset);
      ram().store32(kLast + offset, 0xB000 + offset);
    }
    // Code 0 means that nothing is pending; a test writes kWaiting here to queue a request.
    ram().store32(kPending + SaveRequest::kCode, 0);
    ram().store32(kPending + SaveRequest::kBuffer, 0);
    ram().store32(kLast + SaveRequest::kCode, 0);
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // One step as the session runs it: through the router, nested, in a transaction of its own.
  void step() {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    // If the routine throws, the commit is skipped and the step's writes are rolled back; the
    // mutex test depends on this.
    GuestTransaction transaction(ram());
    machine_.router.call(dispatcher, ram(), kStep, 0, 0, 0, 0, nullptr);
    transaction.commit();
  }
  std::vector<StandInCall> posts() { return machine_.stand_ins.calls_to(kPostRequest); }
  std::vector<std::uint32_t> sounds() {
    std::vector<std::uint32_t> numbers;
    for (const StandInCall& call : machine_.stand_ins.calls_to(kMenuSound)) {
      // The other arguments are checked here for each logged sound, so callers compare just the
      // sound numbers, in the order played.
      EXPECT_EQ(call.a1, 60u);
      EXPECT_EQ(call.a2, 0u);
      EXPECT_EQ(call.a3, 0u);
      numbers.push_back(call.a0);
    }
    return numbers;
  }

  SaveModuleMachine machine_;
};

TEST_F(SystemRecordStepTest, TheClockTickFollowsTheCarryTable) {
  constexpr std::uint32_t kClock = 0x250000;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  for (const fixtures::PlayClockCase& c : fixtures::play_clock_cases()) {
    SCOPED_TRACE(c.what);
    fixtures::write_play_clock(ram(), kClock, c.before);
    machine_.router.call(dispatcher, ram(), 0x102548, kClock, 0, 0, 0, nullptr);
    EXPECT_EQ(fixtures::read_play_clock(ram(), kClock), c.after);
    // The native tick shares the rule.
    fixtures::write_play_clock(ram(), kClock, c.before);
    // The starting value was written again above because the guest tick had already moved the
    // clock.
    advance_play_clock(ram(), kClock);
    EXPECT_EQ(fixtures::read_play_clock(ram(), kClock), c.after);
  }

  // The step ticks the game's clock whatever else it does.
  fixtures::write_play_clock(ram(), PlayClock::kRunning, {59, 59, 59, 4});
  // Units are stored smallest first, so one tick on 59, 59, 59, 4 carries through three of them
  // and gives 0, 0, 0, 5. Auto-saving is off to show that the tick does not depend on it.
  ram().store32(AutoSaveWords::kState, 0);
  step();
  EXPECT_EQ(fixtures::read_play_clock(ram(), PlayClock::kRunning), (PlayClockUnits{0, 0, 0, 5}));
}

TEST_F(SystemRecordStepTest, ClockLeavesClearPrintAndStartAHeader) {
  constexpr std::uint32_t kHeader = 0x250000;
  constexpr std::uint32_t kName = 0x251000;
  constexpr std::uint32_t kText = 0x252000;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // Filled with a nonzero pattern so that fields the routine clears differ from those it leaves.
  // In little-endian order the 0x77 is the byte at each multiple of 4.
  for (std::uint32_t offset = 0; offset < 48; offset += 4) ram().store32(kHeader + offset, 0x77);

  fixtures::write_play_clock(ram(), kHeader + SaveHeader::kClock, {12, 34, 56, 78});
  // The answer is the length of the text without its NUL: 78:56:34.12 has 11 characters. The units
  // are printed in the reverse of their storage order.
  EXPECT_EQ(NestedGuestCall(dispatcher, ram(), 0x1025A8, kHeader + SaveHeader::kClock, kText, 0, 0,
                            nullptr),
            11u);
  EXPECT_EQ(fixtures::read_guest_text(ram(), kText), "78:56:34.12");

  fixtures::write_guest_text(ram(), kName, "HOLLOWMERE");
  // The clock still holds the value just printed, so the zeros expected below show that starting a
  // header clears it.
  NestedGuestCall(dispatcher, ram(), 0x1025E0, kHeader, kName, 61440, 0, nullptr);
  EXPECT_EQ(fixtures::read_guest_text(ram(), kHeader), "HOLLOWMERE");
  EXPECT_EQ(fixtures::read_play_clock(ram(), kHeader + SaveHeader::kClock),
            (PlayClockUnits{0, 0, 0, 0}));
  EXPECT_EQ(word(kHeader + SaveHeader::kRecordSize), 61440u);
  for (const std::uint32_t zeroed :
       {SaveHeader::kWord36, SaveHeader::kSaveCount, SaveHeader::kChecksum}) {
    EXPECT_EQ(word(kHeader + zeroed), 0u);
  }
  // The name's bytes after its NUL are the header's as they were.
  EXPECT_EQ(ram().load8(kHeader + 12), 0x77);
}

TEST_F(SystemRecordStepTest, AnAcceptedSystemRecordIsClearedAndTheBufferFlips) {
  // The second pass depends on the first: nothing here sets the buffer word, so index 1 is what
  // the first accepted request left behind.
  for (const std::uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    machine_.stand_ins.clear_log();
    ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
    // Taken before the step, because acceptance clears the record's state and code and flips its
    // buffer.
    std::vector<std::uint8_t> expected = request_bytes(ram(), kPending);
    expected[SaveRequest::kCode] = static_cast<std::uint8_t>(SaveRequest::kSystemRecordCode);
    step();
    const std::vector<StandInCall> handed = posts();
    ASSERT_EQ(handed.size(), 1u);
    // The poster sees a copy on the step's frame, with code 4, naming buffer 0 and then 1.
    EXPECT_EQ(handed[0].a0, handed[0].sp);
    EXPECT_EQ(handed[0].captured, expected);
    EXPECT_EQ(handed[0].captured[SaveRequest::kBuffer], index);
    EXPECT_EQ(word(kPending + SaveRequest::kState), 0u);
    EXPECT_EQ(word(kPending + SaveRequest::kCode), 0u);
    EXPECT_EQ(word(kPending + SaveRequest::kBuffer), 1 - index);
  }
}

TEST_F(SystemRecordStepTest, ARefusedRequestStaysPendingAndOnlyThePendingOneGoes) {
  // The scripted 0 holds for both steps below, so the same request is refused twice.
  machine_.stand_ins.script(kPostRequest, {0});
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  ram().store32(kLast + SaveRequest::kCode, SaveRequest::kWaiting);
  const std::vector<std::uint8_t> pending = request_bytes(ram(), kPending);
  const std::vector<std::uint8_t> last = request_bytes(ram(), kLast);
  step();
  step();
  const std::vector<StandInCall> handed = posts();
  ASSERT_EQ(handed.size(), 2u);
  std::vector<std::uint8_t> expected_pending = pending;
  expected_pending[SaveRequest::kCode] = static_cast<std::uint8_t>(SaveRequest::kSystemRecordCode);
  // Code 4 goes into the copy handed over while the record in RAM keeps kWaiting, which is why the
  // second step offers the request again.
  for (const StandInCall& call : handed) EXPECT_EQ(call.captured, expected_pending);
  EXPECT_EQ(request_bytes(ram(), kPending), pending);
  EXPECT_EQ(request_bytes(ram(), kLast), last);

  // With nothing pending the last request goes, with code 4, and nothing changes whatever the
  // poster answers.
  ram().store32(kPending + SaveRequest::kCode, 0);
  const std::vector<std::uint8_t> quiet = request_bytes(ram(), kPending);
  machine_.stand_ins.clear_log();
  // An accepting answer, to show that the last record stays as it is where an accepted pending one
  // would be cleared.
  machine_.stand_ins.script(kPostRequest, {1});
  step();
  const std::vector<StandInCall> last_handed = posts();
  ASSERT_EQ(last_handed.size(), 1u);
  std::vector<std::uint8_t> expected = last;
  expected[SaveRequest::kCode] = static_cast<std::uint8_t>(SaveRequest::kSystemRecordCode);
  EXPECT_EQ(last_handed[0].captured, expected);
  EXPECT_EQ(request_bytes(ram(), kLast), last);
  EXPECT_EQ(request_bytes(ram(), kPending), quiet);
}

TEST_F(SystemRecordStepTest, WithAutoSavingOffTheStepTicksAndRunsTheNoticeOnly) {
  ram().store32(AutoSaveWords::kState, 0);
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  ram().store32(W::kCardNotice, W::kNoticeRequested);
  step();
  // The clock started at 0, so its first word reads 1 after one tick.
  EXPECT_EQ(word(PlayClock::kRunning), 1u);
  EXPECT_EQ(word(W::kNoticeOpen), 1u);
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(word(kPending + SaveRequest::kCode), SaveRequest::kWaiting);
}

TEST_F(SystemRecordStepTest, TheNoticeOpensOnClaimFiveAndClosesOnItsButtons) {
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  ram().store32(W::kCardNotice, W::kNoticeRequested);
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 1u);
  // Opening uses up the request and marks claim 5 as taken, both in the same step.
  EXPECT_EQ(word(W::kCardNotice), 0u);
  EXPECT_EQ(word(kNoticeClaim), 1u);
  EXPECT_EQ(sounds(), std::vector<std::uint32_t>{6});
  // The frame the notice opens hands nothing on, nor do the frames it stays open.
  EXPECT_TRUE(posts().empty());
  step();
  // One call after two steps: the step that opens the notice does not ask about the pad, the next
  // one does.
  EXPECT_EQ(machine_.stand_ins.calls_to(kPadOwner).size(), 1u);

  // Owner 5 may not read the pad: nothing is read, the notice stays.
  machine_.stand_ins.script(kPadOwner, {0});
  machine_.input_hooks.pad_edges = 0x4000;
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 1u);
  machine_.stand_ins.script(kPadOwner, {1});

  // A button outside 0x6500 leaves it open; one inside closes it with sound 2.
  machine_.input_hooks.pad_edges = 0x1000 | 0x0010;
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 1u);
  // The log has not been cleared since the notice opened, so the 6 played then is still its one
  // entry.
  EXPECT_EQ(sounds(), std::vector<std::uint32_t>{6});
  for (const std::uint16_t button : {0x4000, 0x2000, 0x0400, 0x0100, 0x0040 | 0x0020, 0x8000}) {
    SCOPED_TRACE(button);
    // Reopened by hand because the previous button may have closed it; clearing the log then makes
    // the counts below belong to this button.
    ram().store32(W::kNoticeOpen, 1);
    machine_.stand_ins.clear_log();
    machine_.input_hooks.pad_edges = button;
    step();
    // 0x6500 is 0x4000 + 0x2000 + 0x0400 + 0x0100, so the first four buttons close the notice,
    // while 0x0060 and 0x8000 share no bit with it.
    const bool closes = (button & 0x6500) != 0;
    EXPECT_EQ(word(W::kNoticeOpen), closes ? 0u : 1u);
    EXPECT_EQ(sounds(), closes ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    const std::vector<StandInCall> releases = machine_.stand_ins.calls_to(kReleaseClaim);
    ASSERT_EQ(releases.size(), closes ? 1u : 0u);
    if (closes) {
      EXPECT_EQ(releases[0].a0, 5u);
    }
    // Even the step that closes the notice posts nothing; the pending request has to wait for a
    // later step.
    EXPECT_TRUE(posts().empty());
  }

  // A release that finds no claim leaves the notice open, and hands nothing on either.
  ram().store32(W::kNoticeOpen, 1);
  machine_.stand_ins.script(kReleaseClaim, {0});
  machine_.input_hooks.pad_edges = 0x4000;
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 1u);
  EXPECT_TRUE(posts().empty());

  // Closed, the next frame hands the pending request on.
  ram().store32(W::kNoticeOpen, 0);
  // The pad edge and the refusing release are still set, but with the notice shut they do not hold
  // the request back.
  step();
  EXPECT_EQ(posts().size(), 1u);
}

TEST_F(SystemRecordStepTest, APostedCardRequestOrATakenClaimKeepsTheNoticeShut) {
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  ram().store32(W::kCardNotice, W::kNoticeRequested);
  // A nonzero posted code holds the notice back. The notice request stays set, and while it waits
  // the pending record is not handed on either.
  ram().store32(W::kPostedCode, 3);
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 0u);
  EXPECT_EQ(word(W::kCardNotice), W::kNoticeRequested);
  EXPECT_EQ(word(kNoticeClaim), 0u);
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(sounds().empty());

  ram().store32(W::kPostedCode, 0);
  // The posted code is cleared first, so the claim word alone has to stop the notice from opening.
  ram().store32(kNoticeClaim, 1);
  step();
  EXPECT_EQ(word(W::kNoticeOpen), 0u);
  EXPECT_EQ(word(W::kCardNotice), W::kNoticeRequested);
  EXPECT_TRUE(posts().empty());

  // A card notice word other than 2 leaves the notice alone and the request goes on.
  ram().store32(W::kCardNotice, 1);
  step();
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(word(W::kCardNotice), 1u);
}

TEST_F(SystemRecordStepTest, TheModuleMutexIsHeldOnlyInsideTheStep) {
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  step();
  EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
            CardThreadMutexRecord::kFree);
  // A card worker holding it fails the step, and the rollback keeps the request pending.
  ram().store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);
  ram().store32(kCardMutexA.address + CardThreadMutexRecord::kOwner, 3);
  EXPECT_EQ(message_of([&] { step(); }), kSemaphoreOwnedMessage);
  EXPECT_EQ(word(kPending + SaveRequest::kCode), SaveRequest::kWaiting);
  // The 1 comes from the first step; the failed one adds no tick because its writes were undone.
  EXPECT_EQ(word(PlayClock::kRunning), 1u);
}

TEST(CardNoticeRoutines, AnswerZeroAndTouchNothing) {
  EXPECT_EQ(CardNoticeRoutines::members().size(), 3u);
  SaveModuleMachine machine;
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  // The journal belongs to a transaction, so one has to be open for the empty check below to show
  // that the routines write nothing.
  GuestTransaction transaction(machine.ram());
  for (const std::uint32_t member : {0x10C978u, 0x14E5C8u, 0x14E5D8u}) {
    EXPECT_TRUE(machine.save_families.card_notice.handles(member));
    EXPECT_EQ(machine.router.call(dispatcher, machine.ram(), member, 1, 2, 3, 4, nullptr), 0u);
  }
  EXPECT_TRUE(machine.ram().journal().empty());
  // This is 4 bytes past the first member: membership goes by exact entry address, not by a range
  // of code.
  EXPECT_FALSE(machine.save_families.card_notice.handles(0x10C97C));
  EXPECT_EQ(machine.registry.family(FamilySlot::kCardNoticeRoutines),
            &machine.save_families.card_notice);
}

TEST(CardNoticeRoutines, WithoutThemOpeningTheNoticeFailsTheStep) {
  // The router as it stood before the save module answered the notice routines.
  SaveModuleMachine machine;
  // Built without the card notice family, so a call to one of its routines finds nothing to answer
  // it.
  ReplacementFamilyRegistry registry;
  registry.add(FamilySlot::kManagerOps, machine.manager_ops);
  registry.add(FamilySlot::kManagerInputEntries, machine.input_entries);
  machine.core_families.register_in(registry);
  StandardSourceCallRouter router(registry);
  // The machine is pointed at the reduced router too, so that calls made from inside the step do
  // not reach the full one.
  machine.machine.parts.router = &router;
  // Served so that the failure reported is the notice routine's and not a missing sound.
  machine.stand_ins.add(machine.table(), kMenuSound, 0);
  initialise_card_thread_mutexes(machine.ram());
  machine.ram().store32(W::kCardNotice, W::kNoticeRequested);
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  // The call site 0x1033A0 is 0xE8 past the step's start at 0x1032B8, so the failing call is made
  // by the step itself.
  EXPECT_EQ(message_of([&] { router.call(dispatcher, machine.ram(), kStep, 0, 0, 0, 0, nullptr); }),
            "Unrecovered source function 0x0010c978 (VM call 0x1033a0 -> 0x10c978)");
}

}  // namespace
}  // namespace hq7

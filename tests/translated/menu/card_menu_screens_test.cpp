// The system menu's three card screens run frame by frame on a guest machine whose other routines
// are scripted stand-ins that note their calls: the entry stubs, the blocks the screens share over
// the three screens' parameters, the auto-save set-up's port question and port notice, the Save
// and Quit screen's questions and fade-out, the Memory card screen's card-change check, and the
// card notice that keeps its first interrupted state.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_executable.h"
#include "guest/card_screen_records.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using S = CardScreenState;
using T = CardPortTable;

constexpr std::uint16_t kRight = 0x0020;
constexpr std::uint16_t kLeft = 0x0080;
constexpr std::uint16_t kL2 = 0x0100;
constexpr std::uint16_t kL1 = 0x0400;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;

constexpr std::uint32_t kAutoSaveStub = 0x1A89E0;
constexpr std::uint32_t kMemoryCardStub = 0x1A8A00;
constexpr std::uint32_t kSaveAndQuitStub = 0x1A8A20;
constexpr std::uint32_t kPortQuestion = 0x1A48A0;
constexpr std::uint32_t kPortNotice = 0x1A49F8;
// Address the hand-made call is issued from. A MIPS call returns past its delay slot, so frame
// expects pc at 0x100008 afterwards.
constexpr std::uint32_t kCallSite = 0x100000;

// The routines the screens call.
enum Routine : std::uint32_t {
  kPadPressed = 0x15FE30,
  kPadHeld = 0x15FDE0,
  kSound = 0x1B15F0,
  kSoundStop = 0x1B0028,
  kExitLock = 0x19D810,
  kClearExitLock = 0x19D808,
  kFadePrepareUp = 0x1A1B50,
  kFadeStart = 0x1A1B68,
  kFadeRunning = 0x1A1B78,
  kCloseDialog = 0x1A2D78,
  kDialogStep = 0x1A2D80,
  kPlaceDialog = 0x1A2E68,
  kClearAutoSave = 0x1A2ED8,
  kCopyAutoSave = 0x1A2EE8,
  kClearSelection = 0x1A3A28,
  kDefaultPort = 0x1A3AA0,
  kFreshCheckBusy = 0x1A3C98,
  kFreshCheck = 0x1A3CC0,
  kRefreshBoth = 0x1A3F08,
  kRefreshSettled = 0x1A4140,
  kRefreshPort = 0x1A4328,
  kMarkPending = 0x1A44B0,
  kScanWithMinimum = 0x1A44D8,
  kScan = 0x1A45B0,
  kSetMessage = 0x1A4638,
  kStateMessage = 0x1A4650,
  kNextStep = 0x1A4720,
  kWatchAndMessage = 0x1A4780,
  kCardWatch = 0x1A4838,
  kPortQuestionStep = 0x1A4A88,
  kPortRequest = 0x1A4B30,
  kPortWrite = 0x1A4B70,
  kPortSettle = 0x1A4BE8,
  kConfirmPort = 0x1A4C20,
  kPortFailure = 0x1A4CC8,
  kListSetUp = 0x1AAB70,
  kListShown = 0x1AAD20,
  kListHidden = 0x1AAD30,
  kListStep = 0x1AAD40,
  kRequestStart = 0x1031C8,
  kWriteStep = 0x104C18,
  kTakeNotice = 0x104DA8,
  kBuildRecord = 0x1050E0,
  kPostNewWrite = 0x105538,
  kPostWrite = 0x1057B8,
  kAutoSaveTarget = 0x106090,
  kNewestRecord = 0x107680,
  kHasRoom = 0x1076D0,
  kRecordState = 0x107750,
};

// One recorded call: the routine's address and the low words of its argument registers, read
// before the scripted routine writes anything. t0 follows a3 as the fifth argument.
struct Call {
  std::uint32_t target, a0, a1, a2, a3, t0;
};

// The stand-ins' script: answers by routine (the front taken, the last kept), the pad word, the
// write's outcome and the auto-save target.
struct Script {
  // A routine with no entry answers 0. With {0, 1} it answers 0 once and then 1 on each later
  // call, so a single value holds until a test replaces it.
  std::map<std::uint32_t, std::deque<std::int32_t>> answers;
  std::uint16_t pad = 0;
  // Stored through a0 of kWriteStep, and only in a call that answers 0, so a busy step leaves the
  // guest's outcome word alone. 1 leads the screens on to the scan after the write, 0 to a failure
  // state.
  std::uint32_t write_outcome = 1;
  std::uint32_t auto_port = 0, auto_record = 0;
  // Cleared at the start of each frame, so the fixture's helpers see the calls of the latest
  // frame. The script is global because a table routine receives just token, context and memory
  // and has no way to reach the fixture.
  std::vector<Call> calls;
} script;

// One instance per address, because the routine's parameters do not say which address was called;
// A supplies it for the record, the answer and the side effects.
template <std::uint32_t A>
std::uint64_t stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  script.calls.push_back({A, ctx.w(kA0), ctx.w(kA1), ctx.w(kA2), ctx.w(kA3), ctx.w(kT0)});
  std::int32_t v0 = 0;
  if (auto found = script.answers.find(A);
      found != script.answers.end() && !found->second.empty()) {
    v0 = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
  }
  if (A == kPadPressed) g.store16(ctx.w(kA0), script.pad);
  // No button is reported as held, so the moves and confirms in these tests come from the pressed
  // word alone.
  if (A == kPadHeld) g.store16(ctx.w(kA0), 0);
  if (A == kWriteStep && v0 == 0) g.store32(ctx.w(kA0), script.write_outcome);
  if (A == kAutoSaveTarget) {
    g.store32(ctx.w(kA0), script.auto_port);
    g.store32(ctx.w(kA1), script.auto_record);
  }
  // The tests read the notice back from these four words, so this routine has to write them; the
  // other scripted message routines leave them as they were.
  if (A == kSetMessage) {
    g.store32(CardMessage::kNumber, ctx.w(kA0));
    g.store32(CardMessage::kFirst, ctx.w(kA1));
    g.store32(CardMessage::kSecond, ctx.w(kA2));
    g.store32(CardMessage::kThird, ctx.w(kA3));
  }
  // Has to take effect in RAM, since the tests read the selected port from there afterwards.
  if (A == kClearSelection) g.store32(T::kSelectedPort, 0xFFFFFFFF);
  // Sign-extends, so that a scripted -1 fills all 64 bits of v0, the way MIPS keeps 32-bit
  // results.
  ctx.r(kV0) = static_cast<std::uint64_t>(static_cast<std::int64_t>(v0));
  return g.ret();
}

template <std::uint32_t... A>
void add_stand_ins(TranslatedFunctionTable& table) {
  (table.add(A, stand_in<A>), ...);
}

using Targets = std::vector<std::uint32_t>;

class CardMenuScreensTest : public ::testing::Test {
 protected:
  // Puts the real screen routines and the scripted ones in one table. The script is reset here
  // because it outlives each fixture, and the two pokes come last so that the placed data cannot
  // overwrite them; 0xFFFFFFFF means no interrupted state and no port.
  CardMenuScreensTest() {
    register_card_menu_screens(machine_.table);
    add_stand_ins<kPadPressed, kPadHeld, kSound, kSoundStop, kExitLock, kClearExitLock,
                  kFadePrepareUp, kFadeStart, kFadeRunning, kCloseDialog, kDialogStep, kPlaceDialog,
                  kClearAutoSave, kCopyAutoSave, kClearSelection, kDefaultPort, kFreshCheckBusy,
                  kFreshCheck, kRefreshBoth, kRefreshSettled, kRefreshPort, kMarkPending,
                  kScanWithMinimum, kScan, kSetMessage, kStateMessage, kNextStep, kWatchAndMessage,
                  kCardWatch, kPortQuestionStep, kPortRequest, kPortWrite, kPortSettle,
                  kConfirmPort, kPortFailure, kListSetUp, kListShown, kListHidden, kListStep,
                  kRequestStart, kWriteStep, kTakeNotice, kBuildRecord, kPostNewWrite, kPostWrite,
                  kAutoSaveTarget, kNewestRecord, kHasRoom, kRecordState>(machine_.table);
    fixtures::SyntheticExecutable::data().place(machine_.ram);
    script = Script{};
    poke(S::kInterruptedState, 0xFFFFFFFF);
    poke(T::kSelectedPort, 0xFFFFFFFF);
  }

  void poke(std::uint32_t address, std::uint32_t value) { machine_.ram.store32(address, value); }
  std::uint32_t word(std::uint32_t address) { return machine_.ram.load32(address); }
  std::int32_t state() { return static_cast<std::int32_t>(word(S::kCardState)); }
  // Replaces the routine's whole queue, so what is left of an earlier answer is dropped. Routines
  // not named keep their answers from frame to frame.
  void answer(std::uint32_t routine, std::deque<std::int32_t> values) {
    script.answers[routine] = std::move(values);
  }
  // One frame of the routine with the pad word; its v0. The calls of the frame are kept.
  std::int32_t frame(std::uint32_t routine, std::uint16_t pad = 0, std::uint32_t a0 = 0,
                     std::uint32_t a1 = 0) {
    script.pad = pad;
    script.calls.clear();
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, a0);
    hand.context.set_w(kA1, a1);
    // The routine must hand the stack pointer back unchanged, whichever path the state took
    // through it.
    const std::uint32_t sp = hand.context.w(kSp);
    hand.call(routine, kCallSite);
    EXPECT_EQ(hand.context.w(kSp), sp);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    return static_cast<std::int32_t>(hand.context.w(kV0));
  }
  // Lists the latest frame's calls in order. Pad reads are left out unless asked for, so an
  // expected list shows the screen's other work.
  std::vector<std::uint32_t> targets(bool with_pad = false) const {
    std::vector<std::uint32_t> out;
    for (const Call& call : script.calls) {
      if (!with_pad && (call.target == kPadPressed || call.target == kPadHeld)) continue;
      out.push_back(call.target);
    }
    return out;
  }
  // Takes out the card-change check, which the screens do not all make in the same states, so that
  // one expected list fits the three of them.
  static Targets without_notice(Targets all) {
    std::erase(all, kTakeNotice);
    return all;
  }
  std::vector<Call> calls_of(std::uint32_t routine) const {
    std::vector<Call> out;
    for (const Call& call : script.calls) {
      if (call.target == routine) out.push_back(call);
    }
    return out;
  }
  // a0 is the sound number: the tests see 4 for a move, 2 for a confirm and 3 for a cancel. a1 has
  // to be 60 with each of them.
  std::vector<std::uint32_t> sounds() const {
    std::vector<std::uint32_t> out;
    for (const Call& call : calls_of(kSound)) {
      EXPECT_EQ(call.a1, 60u);
      out.push_back(call.a0);
    }
    return out;
  }
  // Reads the words kSetMessage last stored. They persist over frames, so after a frame that sets
  // no message this still returns the older notice.
  std::vector<std::uint32_t> notice() {
    return {word(CardMessage::kNumber), word(CardMessage::kFirst), word(CardMessage::kSecond),
            word(CardMessage::kThird)};
  }

  fixtures::GuestMachine machine_;
};

using Words = std::vector<std::uint32_t>;
// The word value of -1. It stands for no port and no interrupted state, and is also the third word
// in the notices of the two quit questions.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// 7 is a value neither mode word should keep, so 0 and 1 afterwards prove that the stub wrote
// both. The first state past the table is 50 on two screens and 51 on Save and Quit; there the
// frame returns 0 and leaves the state alone. Only the auto-save stub skips the card-change check
// on this path.
TEST_F(CardMenuScreensTest, TheStubsSetTheModeWordsAndAStatePastTheTableReturnsZero) {
  struct Case {
    std::uint32_t stub;
    std::uint32_t past;
    bool checks;
  };
  for (const Case c : {Case{kAutoSaveStub, 50, false}, Case{kMemoryCardStub, 50, true},
                       Case{kSaveAndQuitStub, 51, true}}) {
    SCOPED_TRACE(c.stub);
    poke(T::kSaveMode, 7);
    poke(T::kLoadMode, 7);
    poke(S::kCardState, c.past);
    EXPECT_EQ(frame(c.stub), 0);
    EXPECT_EQ(word(T::kLoadMode), 0u);
    EXPECT_EQ(word(T::kSaveMode), 1u);
    EXPECT_EQ(targets(), c.checks ? Targets{kTakeNotice} : Targets{});
    EXPECT_EQ(state(), static_cast<std::int32_t>(c.past));
    poke(S::kCardState, 1);  // a state of the table without a block of its own
    EXPECT_EQ(frame(c.stub), 0);
    EXPECT_EQ(state(), 1);
  }
  // Past the table, a card change still reaches the card notice on Save and Quit.
  poke(S::kCardState, 60);
  // The check does not depend on the state having a block: within one frame the state becomes 24,
  // 60 is kept as the interrupted state and notice 29 is set.
  answer(kTakeNotice, {1, 0});
  EXPECT_EQ(frame(kSaveAndQuitStub), 0);
  EXPECT_EQ(state(), 24);
  EXPECT_EQ(word(S::kInterruptedState), 60u);
  EXPECT_EQ(word(CardMessage::kNumber), 29u);
}

// The shared blocks over the three screens' parameters.
struct Params {
  std::uint32_t stub;
  // Third word of the shared blocks' notices and second argument of the card request steps.
  std::uint32_t mode;
  // State the screen goes back to when the list is cancelled, and the return state after a restart
  // at the card wait.
  std::uint32_t question;
  std::uint32_t result;
  // A state and the notice number shown in it. States and notices are counted separately: 22 in
  // the auto-save row is both the notice while writing and the state after a failed write.
  std::uint32_t list, list_message;
  std::uint32_t prepare, prepare_message;
  // Passed as the third argument when the write of a new record is posted.
  std::uint32_t builder_flag;
  std::uint32_t write, write_message;
  // State that follows 20 once the scan after the write is done.
  std::uint32_t after_written;
  std::uint32_t failed, failed_message;
  // Notices of state 31, for record state 2 without room, and of state 49, for record states 3 and
  // 4.
  std::uint32_t empty_message, restricted_message;
};
// Memory card and Save and Quit share all values but the stub and the result address, so a failure
// on just one of them points at that screen rather than at its parameters.
constexpr Params kScreens[] = {
    {kAutoSaveStub, 0, 7, S::kAutoSaveResult, 16, 17, 18, 22, 1, 19, 22, 21, 22, 24, 21, 38},
    {kMemoryCardStub, 3, 32, S::kMemoryCardResult, 34, 19, 35, 26, 0, 36, 26, 37, 38, 28, 25, 38},
    {kSaveAndQuitStub, 3, 32, S::kSaveAndQuitResult, 34, 19, 35, 26, 0, 36, 26, 37, 38, 28, 25, 38},
};

// Runs the same sequence on each screen. The card state is poked wherever the step before does not
// already lead to the block under test, and port 1 is poked again after steps that can drop it.
TEST_F(CardMenuScreensTest, TheSharedBlocksFollowTheSaveModuleOnEachScreen) {
  for (const Params& p : kScreens) {
    SCOPED_TRACE(p.stub);
    const std::uint32_t panel = 4;  // port 1
    poke(T::kSelectedPort, 1);
    // The card read: pending shows notice 0, read sets up the list with the listing's newest
    // record when the auto-save port differs.
    poke(S::kCardState, 15);
    answer(kScanWithMinimum, {0});
    frame(p.stub);
    EXPECT_EQ(notice(), (Words{0, panel, p.mode, 0}));
    EXPECT_EQ(state(), 15);
    // The selected port is 1 and the auto-save port 0, so auto-save record 2 does not apply and
    // the newest record, 6, goes to the list set-up in t0.
    answer(kScanWithMinimum, {1});
    answer(kNewestRecord, {6});
    script.auto_port = 0;
    script.auto_record = 2;
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.list));
    EXPECT_EQ(word(S::kResetSelection), 1u);
    ASSERT_EQ(calls_of(kListSetUp).size(), 1u);
    EXPECT_EQ(calls_of(kListSetUp)[0].t0, 6u);
    EXPECT_EQ(calls_of(kListSetUp)[0].a3, 0u);
    // The same port: the auto-save record.
    poke(S::kCardState, 15);
    // Now the ports agree, so t0 is auto-save record 2 and the newest record is not looked up at
    // all.
    script.auto_port = 1;
    frame(p.stub);
    EXPECT_EQ(calls_of(kListSetUp)[0].t0, 2u);
    EXPECT_TRUE(calls_of(kNewestRecord).empty());
    // A failed read goes back to the question (through the card wait on the auto-save set-up).
    poke(S::kCardState, 15);
    answer(kScanWithMinimum, {-1});
    frame(p.stub);
    EXPECT_EQ(state(), p.stub == kAutoSaveStub ? 2 : static_cast<std::int32_t>(p.question));
    // Restores port 1 for the cases below, whatever the failed read did to the selection.
    poke(T::kSelectedPort, 1);

    // The list: still open, cancelled, card check failed, then the record's states.
    struct ListCase {
      // Answer of the list step: -1 is still open, -2 cancelled, -3 a failed card check, and 0 or
      // more the chosen record.
      std::int32_t r;
      std::int32_t record_state;
      std::int32_t room;
      std::int32_t next;
    };
    const std::int32_t B = static_cast<std::int32_t>(p.question);
    // With record 3 chosen, state 2 goes on to preparing if there is room and to 31 if not, states
    // 3 and 4 go to 49, and state 1 goes to the overwrite question, 17.
    for (const ListCase c :
         {ListCase{-1, 0, 0, static_cast<std::int32_t>(p.list)}, ListCase{-2, 0, 0, B},
          ListCase{-3, 0, 0, 2}, ListCase{3, 2, 1, static_cast<std::int32_t>(p.prepare)},
          ListCase{3, 2, 0, 31}, ListCase{3, 3, 0, 49}, ListCase{3, 4, 0, 49},
          ListCase{3, 1, 0, 17}}) {
      // Record 3 in state 2 is traced as 302, an open list as -100.
      SCOPED_TRACE(c.r * 100 + c.record_state);
      poke(S::kCardState, p.list);
      answer(kListStep, {c.r});
      answer(kRecordState, {c.record_state});
      answer(kHasRoom, {c.room});
      frame(p.stub);
      EXPECT_EQ(state(), c.next);
      // The answer is stored even when it is negative: -2 reads back as 0xFFFFFFFE.
      EXPECT_EQ(word(p.result), static_cast<std::uint32_t>(c.r));
      if (c.r == -1) {
        EXPECT_EQ(notice(), (Words{p.list_message, panel, p.mode, 15}));
      }
      if (c.r == -2) {
        EXPECT_EQ(calls_of(kRefreshPort)[0].a0, 0u);
      }
      // State 2 waits for the card and then enters the return state, so the question has to be
      // stored here for the wait to end in it.
      if (c.r == -3) {
        EXPECT_EQ(word(S::kReturnState), p.question);
      }
      // The set-up is called again with a3 at 1 and the chosen record in t0, where opening the
      // list passed a3 at 0. Room is asked about only for record state 2.
      if (c.r >= 0) {
        EXPECT_EQ(calls_of(kListSetUp)[0].a3, 1u);
        EXPECT_EQ(calls_of(kListSetUp)[0].t0, 3u);
        EXPECT_EQ(calls_of(kHasRoom).size(), c.record_state == 2 ? 1u : 0u);
      }
    }

    // Preparing: the record built (not yet, then ready), the write posted with the screen's
    // builder flag; a used record by the writer of records in use.
    poke(S::kCardState, p.prepare);
    // The preparing block takes the record number from the result word, so this 3 must come back
    // as the second argument of the posted write.
    poke(p.result, 3);
    answer(kRecordState, {2});
    // The first frame finds the record not built and stays. The second gets 1, posts the write and
    // moves on, all in one frame.
    answer(kBuildRecord, {0, 1});
    answer(kPostNewWrite, {1});
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.prepare));
    EXPECT_EQ(notice(), (Words{p.prepare_message, panel, p.mode, 0}));
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.write));
    ASSERT_EQ(calls_of(kPostNewWrite).size(), 1u);
    EXPECT_EQ(calls_of(kPostNewWrite)[0].a0, 1u);
    EXPECT_EQ(calls_of(kPostNewWrite)[0].a1, 3u);
    EXPECT_EQ(calls_of(kPostNewWrite)[0].a2, p.builder_flag);
    poke(S::kCardState, p.prepare);
    // kBuildRecord still answers 1 from above, so this frame posts at once, through kPostWrite
    // this time.
    answer(kRecordState, {1});
    answer(kPostWrite, {1});
    frame(p.stub);
    EXPECT_EQ(calls_of(kPostWrite).size(), 1u);

    // Writing: busy, then the outcome.
    answer(kWriteStep, {1, 0});
    // No poke is needed, because posting the write left the state at writing. Busy keeps it there
    // for one frame, then the answer 0 makes the screen act on the outcome word.
    script.write_outcome = 1;
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.write));
    EXPECT_EQ(notice(), (Words{p.write_message, panel, p.mode, 0}));
    frame(p.stub);
    EXPECT_EQ(state(), 20);
    EXPECT_EQ(without_notice(targets()), (Targets{kSetMessage, kWriteStep, kMarkPending}));
    poke(S::kCardState, p.write);
    // The write step still answers 0, so the outcome alone now turns the same state to failure,
    // and the list is hidden.
    script.write_outcome = 0;
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.failed));
    EXPECT_EQ(calls_of(kListHidden).size(), 1u);

    // After the write: the scan, then the screen's next state.
    poke(S::kCardState, 20);
    // The scan's 0 holds state 20 for a frame; its 1 lets the screen go on, and the list is set up
    // again with the record just written.
    answer(kScan, {0, 1});
    frame(p.stub);
    EXPECT_EQ(state(), 20);
    frame(p.stub);
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.after_written));
    EXPECT_EQ(calls_of(kListSetUp)[0].t0, 3u);

    // Write failed: a confirm restarts at the card wait with no port.
    poke(S::kCardState, p.failed);
    frame(p.stub);
    EXPECT_EQ(notice(), (Words{p.failed_message, panel, p.mode, 17}));
    EXPECT_EQ(state(), static_cast<std::int32_t>(p.failed));
    frame(p.stub, kCircle);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(word(S::kReturnState), p.question);
    EXPECT_EQ(word(T::kSelectedPort), kNone);
    EXPECT_EQ(word(S::kResetSelection), 0u);
    EXPECT_EQ(without_notice(targets()), (Targets{kSetMessage, kSound, kFreshCheck}));

    // The record notices.
    poke(T::kSelectedPort, 1);
    // The confirm above cleared the port, so it was selected again: these notices expect panel 4.
    // Each state is tried twice, with the list open and with its card check failed.
    for (const auto& [notice_state, message] :
         {std::pair{31u, p.empty_message}, std::pair{49u, p.restricted_message}}) {
      poke(S::kCardState, notice_state);
      answer(kListStep, {-1});
      frame(p.stub);
      EXPECT_EQ(notice(), (Words{message, panel, p.mode, 17}));
      frame(p.stub, kCircle);
      EXPECT_EQ(state(), 15);
      poke(S::kCardState, notice_state);
      // A failed card check outranks the confirm pressed in the same frame: the state becomes 2
      // instead of 15.
      answer(kListStep, {-3});
      frame(p.stub, kCircle);
      EXPECT_EQ(state(), 2);
    }

    // The overwrite question: Yes prepares, No reads again, cancel reads again.
    for (const auto& [answer_of_box, pad, next] :
         {std::tuple{1, std::uint16_t{0}, p.prepare}, std::tuple{0, std::uint16_t{0}, 15u},
          std::tuple{-1, kCross, 15u}, std::tuple{-1, std::uint16_t{0}, 17u}}) {
      // A box answer of -1 means nothing was chosen yet. With Cross it counts as a cancel; without
      // a press state 17 stays.
      poke(S::kCardState, 17);
      answer(kListStep, {-1});
      answer(kDialogStep, {answer_of_box});
      frame(p.stub, pad);
      EXPECT_EQ(state(), static_cast<std::int32_t>(next));
      EXPECT_EQ(notice(), (Words{20, panel, p.mode, 15}));
      EXPECT_EQ(calls_of(kPlaceDialog)[0].a1, 280u);
    }

    // The card request flow.
    struct StepCase {
      std::uint32_t from;
      std::int32_t answer;
      std::int32_t next;
    };
    // The good path is 9, 10, 11, 12, 13 and then 15. An answer of -1 at 11 goes through 14 to 2,
    // -1 at 9 or 13 goes to 2 directly, and 2 at 9 returns to the screen's question.
    for (const StepCase c :
         {StepCase{9, -1, 2}, StepCase{9, 1, 10}, StepCase{9, 2, B}, StepCase{9, 0, 9},
          StepCase{10, 1, 11}, StepCase{10, 0, 10}, StepCase{11, -1, 14}, StepCase{11, 1, 12},
          StepCase{12, 1, 13}, StepCase{13, -1, 2}, StepCase{13, 1, 15}, StepCase{14, 1, 2},
          StepCase{14, 0, 14}}) {
      SCOPED_TRACE(c.from * 10 + c.answer);
      poke(S::kCardState, c.from);
      // The same answer goes to all six step routines, so the cases need not say which one a state
      // calls.
      for (const std::uint32_t step :
           {kPortQuestionStep, kPortRequest, kPortWrite, kPortSettle, kConfirmPort, kPortFailure}) {
        answer(step, {c.answer});
      }
      frame(p.stub);
      EXPECT_EQ(state(), c.next);
      // The step must be the frame's last call and get the port and the mode; a card-change check
      // may come before it but not after.
      const Call& call = script.calls.back();
      EXPECT_NE(call.target, kTakeNotice);
      EXPECT_EQ(call.a0, 1u);
      EXPECT_EQ(call.a1, p.mode);
    }
    poke(S::kCardState, 0);
  }
}

// Calls the question directly instead of through a screen. Argument 5 becomes the notice's second
// word, and a1 holds the address of the port word. The result is 0 while the question is open, 1
// on a confirm, 2 on a cancel and -1 while the refresh runs.
TEST_F(CardMenuScreensTest, ThePortQuestionMovesConfirmsAndCancels) {
  const auto ask = [&](std::uint16_t pad) {
    return frame(kPortQuestion, pad, 5, T::kSelectedPort);
  };
  answer(kDefaultPort, {1});
  poke(T::kSelectedPort, 0);
  // With this word at 1 the question takes the default port, 1, over the poked 0. It then clears
  // the word, so that later frames keep the port the player moved to.
  poke(S::kResetSelection, 1);
  EXPECT_EQ(ask(0), 0);
  EXPECT_EQ(word(T::kSelectedPort), 1u);
  EXPECT_EQ(word(S::kResetSelection), 0u);
  EXPECT_EQ(notice(), (Words{5, 5, 0, 15}));
  EXPECT_EQ(targets(true),
            (Targets{kRefreshBoth, kSetMessage, kDefaultPort, kCloseDialog, kPadPressed}));
  // Right on 1: no sound; Left moves with sound 4; Left with Circle only moves.
  EXPECT_EQ(ask(kRight), 0);
  EXPECT_TRUE(sounds().empty());
  // A move uses up the frame: the Circle pressed with it is not taken, and the result stays 0.
  EXPECT_EQ(ask(kLeft | kCircle), 0);
  EXPECT_EQ(word(T::kSelectedPort), 0u);
  EXPECT_EQ(sounds(), (Words{4}));
  EXPECT_EQ(ask(kRight | kCircle), 0);
  EXPECT_EQ(word(T::kSelectedPort), 1u);
  // L2 confirms like Circle and L1 cancels like Cross. A cancel also sets the port word to none.
  EXPECT_EQ(ask(kL2), 1);
  EXPECT_EQ(sounds(), (Words{2}));
  EXPECT_EQ(ask(kCircle), 1);
  EXPECT_EQ(ask(kL1), 2);
  EXPECT_EQ(sounds(), (Words{3}));
  EXPECT_EQ(word(T::kSelectedPort), kNone);
  EXPECT_EQ(ask(kCross), 2);
  // The refresh still running: -1 before anything else; argument 1 flags 0x400F.
  answer(kRefreshBoth, {1});
  EXPECT_EQ(ask(kCircle), -1);
  EXPECT_EQ(targets(true), (Targets{kRefreshBoth}));
  answer(kRefreshBoth, {0});
  // 0x400F is the 15 seen with argument 5, with bit 0x4000 added.
  frame(kPortQuestion, 0, 1, T::kSelectedPort);
  EXPECT_EQ(notice(), (Words{5, 1, 0, 0x400F}));
}

// Arguments 1 and 4 reach kStateMessage swapped, and its answer, 7, goes to the watch as the
// second argument. The watch decides first: its 1 lets Circle return 1, while its 0 makes the
// notice return -1 even with Circle pressed, and no sound is played.
TEST_F(CardMenuScreensTest, ThePortNoticeReportsAChangedCardEvenOnAConfirm) {
  answer(kStateMessage, {7});
  answer(kWatchAndMessage, {1});
  EXPECT_EQ(frame(kPortNotice, 0, 1, 4), 0);
  ASSERT_EQ(calls_of(kWatchAndMessage).size(), 1u);
  const Call watch = calls_of(kWatchAndMessage)[0];
  EXPECT_EQ((Words{watch.a0, watch.a1, watch.a2, watch.a3, watch.t0}), (Words{1, 7, 4, 0, 17}));
  EXPECT_EQ(calls_of(kStateMessage)[0].a0, 4u);
  EXPECT_EQ(calls_of(kStateMessage)[0].a1, 1u);
  EXPECT_EQ(frame(kPortNotice, kCircle, 1, 4), 1);
  EXPECT_EQ(sounds(), (Words{2}));
  answer(kWatchAndMessage, {0});
  EXPECT_EQ(frame(kPortNotice, kCircle, 1, 4), -1);
  EXPECT_TRUE(sounds().empty());
}

// Each frame starts from the state the one before left, except where a state is poked to reach
// another branch.
TEST_F(CardMenuScreensTest, TheAutoSaveSetUpWalksToItsEnd) {
  // 0 -> 2 -> 7.
  EXPECT_EQ(frame(kAutoSaveStub), 0);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(word(S::kReturnState), 7u);
  EXPECT_EQ(notice(), (Words{0, 5, 1, 0}));
  // -1 keeps state 2 waiting for one more frame. 0 lets it enter the return state, and the
  // selection is cleared on the way.
  answer(kCardWatch, {-1, 0});
  frame(kAutoSaveStub);
  EXPECT_EQ(state(), 2);
  frame(kAutoSaveStub);
  EXPECT_EQ(state(), 7);
  EXPECT_EQ(targets(), (Targets{kCardWatch, kTakeNotice, kClearSelection}));
  // Cancel at 7 leaves.
  answer(kDefaultPort, {0});
  EXPECT_EQ(frame(kAutoSaveStub, kCross), 1);
  // The port notice and back to 7 with the focus kept.
  poke(S::kCardState, 7);
  answer(kNextStep, {8});
  // From default port 0, Right moves to port 1. The confirm in the next frame passes that port to
  // kNextStep, whose answer 8 becomes the state.
  frame(kAutoSaveStub, kRight);
  frame(kAutoSaveStub, kCircle);
  EXPECT_EQ(state(), 8);
  EXPECT_EQ(calls_of(kNextStep)[0].a1, 1u);
  answer(kWatchAndMessage, {1});
  frame(kAutoSaveStub);
  EXPECT_EQ(state(), 8);
  frame(kAutoSaveStub, kCircle);
  EXPECT_EQ(state(), 7);
  EXPECT_EQ(word(T::kSelectedPort), 1u);
  // The default port is still 0, so finding port 1 after another frame in state 7 shows that
  // coming back from the notice did not reset the selection.
  frame(kAutoSaveStub);
  EXPECT_EQ(word(T::kSelectedPort), 1u);
  // Confirm on a readable card: 15, with the check marked pending.
  answer(kNextStep, {15});
  frame(kAutoSaveStub, kCircle);
  EXPECT_EQ(state(), 15);
  EXPECT_EQ(calls_of(kMarkPending).size(), 1u);
  // 21: written; a confirm as the card changes restarts with 7, else to 23, then 1.
  poke(S::kCardState, 21);
  answer(kRefreshSettled, {1});
  // Circle is pressed in the very frame that reports the change. The change wins, so the confirm
  // has no effect and makes no sound.
  frame(kAutoSaveStub, kCircle);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(word(S::kReturnState), 7u);
  EXPECT_TRUE(sounds().empty());
  poke(S::kCardState, 21);
  answer(kRefreshSettled, {0});
  frame(kAutoSaveStub);
  EXPECT_EQ(notice(), (Words{23, 4, 0, 17}));
  EXPECT_EQ(calls_of(kRefreshPort)[0].a0, 0u);
  frame(kAutoSaveStub, kCircle);
  EXPECT_EQ(state(), 23);
  // Cleared first, so that the 1 read afterwards must come from state 23.
  poke(S::kResetSelection, 0);
  EXPECT_EQ(frame(kAutoSaveStub), 0);
  EXPECT_EQ(notice(), (Words{33, 4, 0, 17}));
  EXPECT_EQ(word(S::kResetSelection), 1u);
  EXPECT_EQ(frame(kAutoSaveStub, kCircle), 1);
  ASSERT_EQ(calls_of(kRequestStart).size(), 1u);
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);
}

// Takes the ways out of Save and Quit in turn: leaving, quitting without a save, saving to a
// chosen port, and saving straight to the auto-save record. Answers stay in force between the
// sections, so a block often relies on one given earlier.
TEST_F(CardMenuScreensTest, SaveAndQuitAsksSavesAndFadesOut) {
  // Frame 1: the start and the quit question together.
  answer(kDialogStep, {-1});
  EXPECT_EQ(frame(kSaveAndQuitStub), 0);
  EXPECT_EQ(state(), 39);
  EXPECT_EQ(notice(), (Words{36, 7, kNone, 15}));
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 1u);
  EXPECT_EQ(calls_of(kClearAutoSave)[0].a0, AutoSaveTargetCopy::kSecond);
  // A card change in 39: 24, kept 39; confirm returns; none looked at in 42.
  answer(kTakeNotice, {1, 0});
  // The change is reported once. The 0 queued behind it lets the confirm in the next frame return
  // to 39 instead of raising the notice again.
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 24);
  EXPECT_EQ(word(S::kInterruptedState), 39u);
  EXPECT_EQ(notice()[0], 29u);
  frame(kSaveAndQuitStub, kCircle);
  EXPECT_EQ(state(), 39);
  // Cancel at the question leaves with the request back to 0.
  EXPECT_EQ(frame(kSaveAndQuitStub, kCross), 1);
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);
  answer(kDialogStep, {0});
  EXPECT_EQ(frame(kSaveAndQuitStub), 1);
  // The start would have requested 1 first, so a first request of 0 shows that the cancel before
  // had left the state at 39.
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);

  // Quit, auto-save off: 40; No: 50; Yes: the sound stop and 47.
  answer(kDialogStep, {1});
  answer(kCopyAutoSave, {0});
  // With auto-save off, a set exit lock is cleared and question 40 still follows. With auto-save
  // on, the same lock leads to 48 instead, as the last section shows.
  answer(kExitLock, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 40);
  EXPECT_EQ(calls_of(kClearExitLock).size(), 1u);
  answer(kDialogStep, {0});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 50);
  EXPECT_EQ(calls_of(kPlaceDialog)[0].a2, 1u);
  answer(kDialogStep, {-1});
  // Cross at 50 goes back one question, to 40, and does not leave the screen.
  frame(kSaveAndQuitStub, kCross);
  EXPECT_EQ(state(), 40);
  poke(S::kCardState, 50);
  answer(kDialogStep, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(notice(), (Words{39, 7, kNone, 15}));
  EXPECT_EQ(state(), 47);
  EXPECT_EQ(targets(), (Targets{kTakeNotice, kSetMessage, kPlaceDialog, kDialogStep, kFadePrepareUp,
                                kFadeStart, kSoundStop}));
  // 47: the sound stop once, on its 50th frame; -1 not before the 80th.
  answer(kFadeRunning, {0});
  std::uint32_t stops = 0;
  std::uint32_t frames = 0;
  std::int32_t v0 = 0;
  // Counts the frames of state 47 until one returns something other than 0. The bound of 200 ends
  // the loop if that does not happen, and the check for -1 then fails.
  while (v0 == 0 && frames < 200) {
    v0 = frame(kSaveAndQuitStub);
    ++frames;
    if (!calls_of(kSoundStop).empty()) {
      ++stops;
      EXPECT_EQ(frames, 50u);
      EXPECT_EQ(calls_of(kSoundStop)[0].a0, 30u);
    }
    // The card change is not asked about during the wait; only the last frame may ask, and once at
    // most.
    EXPECT_TRUE(calls_of(kTakeNotice).size() <= (v0 == -1 ? 1u : 0u));
  }
  EXPECT_EQ(v0, -1);
  EXPECT_EQ(frames, 80u);
  EXPECT_EQ(stops, 1u);
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);

  // Save: 40 Yes restarts with 32; cancel at 32 goes back to 40.
  poke(S::kCardState, 40);
  answer(kDialogStep, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(word(S::kReturnState), 32u);
  EXPECT_EQ(calls_of(kFreshCheckBusy).size(), 1u);
  poke(S::kCardState, 32);
  answer(kDefaultPort, {0});
  frame(kSaveAndQuitStub, kCross);
  EXPECT_EQ(state(), 40);
  EXPECT_EQ(word(S::kResetSelection), 1u);
  EXPECT_EQ(sounds(), (Words{3}));

  // Auto-save on: 41 -> 42 -> 43 to the auto-save port and record, no card choice.
  poke(S::kCardState, 39);
  // The scripted kCopyAutoSave answers but writes nothing, so the port and record the screen will
  // read are poked into the second copy by hand.
  poke(AutoSaveTargetCopy::kSecond + AutoSaveTargetCopy::kPort, 1);
  poke(AutoSaveTargetCopy::kSecond + AutoSaveTargetCopy::kSlot, 4);
  answer(kCopyAutoSave, {1});
  answer(kExitLock, {0});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 41);
  EXPECT_EQ(word(S::kSaveAndQuitRecord), 4u);
  EXPECT_EQ(word(T::kSelectedPort), 1u);
  answer(kBuildRecord, {1});
  answer(kPostWrite, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 42);
  EXPECT_EQ((Words{calls_of(kPostWrite)[0].a0, calls_of(kPostWrite)[0].a1}), (Words{1, 4}));
  EXPECT_EQ(notice(), (Words{37, 4, 3, 0}));
  answer(kWriteStep, {0});
  script.write_outcome = 1;
  // A change is pending from here on, yet 42 does not ask for it and 43 still goes to 47 on the
  // confirm, so the direct save is not diverted to 24.
  answer(kTakeNotice, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 43);
  EXPECT_TRUE(calls_of(kTakeNotice).empty());
  frame(kSaveAndQuitStub, kCircle);
  EXPECT_EQ(state(), 47);
  answer(kTakeNotice, {0});
  // A failed direct write: 38.
  poke(S::kCardState, 42);
  script.write_outcome = 0;
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 38);
  // Auto-save on with the exit lock: 48 clears it, then 47 without a save.
  poke(S::kCardState, 39);
  answer(kExitLock, {1});
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 48);
  EXPECT_EQ(calls_of(kClearExitLock).size(), 1u);
  frame(kSaveAndQuitStub);
  EXPECT_EQ(state(), 47);
  // Unlike the way from 50, this one starts the fade without a sound stop in the same frame.
  EXPECT_EQ(targets(), (Targets{kTakeNotice, kFadePrepareUp, kFadeStart}));
}

TEST_F(CardMenuScreensTest, TheMemoryCardScreenChecksForChangesOutsideItsExemptStates) {
  // Exempt states never ask; the others take a change into 24 in the same frame.
  for (std::uint32_t s = 0; s < 50; ++s) {
    SCOPED_TRACE(s);
    poke(S::kCardState, s);
    poke(S::kInterruptedState, kNone);
    // The change is reported in each frame, and the answers below keep the list, dialog, write,
    // scan and build steps waiting, so that their blocks do not run on while the check is under
    // test.
    answer(kTakeNotice, {1});
    answer(kListStep, {-1});
    answer(kDialogStep, {-1});
    answer(kWriteStep, {1});
    answer(kScan, {0});
    answer(kBuildRecord, {0});
    frame(kMemoryCardStub);
    // 13 of the 50 states are exempt. Among them are card request steps 10 to 14, the overwrite
    // question 17, the scan after a write at 20, and 34 to 38, which run from the list to a failed
    // write.
    const bool exempt =
        (s >= 10 && s <= 14) || s == 17 || s == 20 || s == 31 || (s >= 34 && s <= 38);
    EXPECT_EQ(calls_of(kTakeNotice).size(), exempt ? 0u : 1u);
    if (!exempt) {
      EXPECT_EQ(state(), 24);
      // The kept state is the one the frame began with, even for 0, which without a change moves
      // on to 2. State 24 is not kept as its own interrupted state, or a confirm would lead back
      // into the notice.
      EXPECT_EQ(word(S::kInterruptedState), s == 24 ? kNone : s);
      EXPECT_EQ(notice()[0], 29u);
    }
  }
  // 24 with 32 kept returns to 32; with none, the request 0 and 1.
  answer(kTakeNotice, {0});
  poke(S::kCardState, 24);
  poke(S::kInterruptedState, 32);
  EXPECT_EQ(frame(kMemoryCardStub, kCircle), 0);
  EXPECT_EQ(state(), 32);
  poke(S::kCardState, 24);
  poke(S::kInterruptedState, kNone);
  EXPECT_EQ(frame(kMemoryCardStub, kCircle), 1);
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);
  // Cancel at 32 ends with no port.
  poke(S::kCardState, 32);
  answer(kDefaultPort, {0});
  EXPECT_EQ(frame(kMemoryCardStub, kCross), 1);
  EXPECT_EQ(word(T::kSelectedPort), kNone);
  EXPECT_EQ(calls_of(kRequestStart)[0].a0, 0u);
  // Unlisted states return 0 and change nothing.
  for (const std::uint32_t s : {1u, 3u, 8u, 16u, 19u, 21u, 30u, 39u, 48u}) {
    // Some of these numbers have blocks on the other screens, such as 16, 19 and 21 on the
    // auto-save set-up and 39 and 48 on Save and Quit. Here even a confirm does nothing in them.
    poke(S::kCardState, s);
    EXPECT_EQ(frame(kMemoryCardStub, kCircle), 0);
    EXPECT_EQ(state(), static_cast<std::int32_t>(s));
    EXPECT_EQ(targets(), (Targets{kTakeNotice}));
  }
  // The start: notice (0, 6, 1, 0), the copy of the auto-save target, the wait for 32.
  poke(S::kCardState, 0);
  EXPECT_EQ(frame(kMemoryCardStub), 0);
  EXPECT_EQ(notice(), (Words{0, 6, 1, 0}));
  // This screen uses the first copy of the auto-save target; Save and Quit works on the second.
  EXPECT_EQ(calls_of(kCopyAutoSave)[0].a0, AutoSaveTargetCopy::kFirst);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(word(S::kReturnState), 32u);
}

// A second change while the notice shows keeps the state the first one interrupted.
TEST_F(CardMenuScreensTest, ASecondChangeDuringTheNoticeKeepsTheFirstInterruptedState) {
  for (const std::uint32_t stub : {kMemoryCardStub, kSaveAndQuitStub}) {
    SCOPED_TRACE(stub);
    poke(S::kCardState, 32);
    poke(S::kInterruptedState, kNone);
    answer(kDefaultPort, {0});
    // A single queued 1 repeats, so both of the next two frames see a change.
    answer(kTakeNotice, {1});
    frame(stub);
    EXPECT_EQ(state(), 24);
    frame(stub);
    EXPECT_EQ(state(), 24);
    // Storing the current state at each change would put 24 here, and the confirm below would lead
    // back to the notice instead of to 32.
    EXPECT_EQ(word(S::kInterruptedState), 32u);
    answer(kTakeNotice, {0});
    EXPECT_EQ(frame(stub, kCircle), 0);
    EXPECT_EQ(state(), 32);
  }
}

}  // namespace
}  // namespace hq7

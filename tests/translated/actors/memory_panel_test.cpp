// The memory panel's routines over recording callees: the cursor step's wraps and its step over
// empty entries, the update's focus report (silent on the first frame, none when right and left
// cancel out), the fade-out's reset after a cancel, the centring, the pictures' data addresses,
// the decision's deferred stores, the BREAK of each division, the opener and its refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/cell_panel_data.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::StandInCall;
using Targets = std::vector<std::uint32_t>;

constexpr std::uint32_t kCallSite = 0x125800;
constexpr std::uint32_t kUpdate = 0x14BE48;
constexpr std::uint32_t kReset = 0x14BDA8;
constexpr std::uint32_t kCursorStep = 0x14CB88;
constexpr std::uint32_t kOpen = 0x14CD10;

namespace word {
constexpr std::uint32_t kClosing = 0x236728;
constexpr std::uint32_t kCancelled = 0x23672C;
constexpr std::uint32_t kFinishedAddress = 0x236730;
constexpr std::uint32_t kLevel = 0x236734;
constexpr std::uint32_t kFadeIn = 0x236738;
constexpr std::uint32_t kFadeOut = 0x23673C;
constexpr std::uint32_t kWidth = 0x236744;
constexpr std::uint32_t kHeight = 0x236748;
constexpr std::uint32_t kTop = 0x23675C;
constexpr std::uint32_t kColumn = 0x23676C;
constexpr std::uint32_t kRow = 0x236770;
constexpr std::uint32_t kPreviousHeld = 0x23677C;
constexpr std::uint32_t kColumns = 0x236780;
// The first update clears this word, and its focus report makes no sound. Tests that start past
// that point write 0 themselves.
constexpr std::uint32_t kFirstFrame = 0x236788;
// Holds the value of the first entry that is not empty, not its index: a list of 99, 3 gives 3.
constexpr std::uint32_t kFirstEntry = 0x23678C;
constexpr std::uint32_t kFileName = 0x236790;
constexpr std::uint32_t kCount = 0x2387CC;
// The panel keeps the list's address and reads the entries through it, so a test can blank an
// entry at kList after the set-up.
constexpr std::uint32_t kListAddress = 0x2387D0;
constexpr std::uint32_t kResultAddress = 0x2387D4;
}  // namespace word

namespace callee {
constexpr std::uint32_t kLeave = 0x149ED0;
constexpr std::uint32_t kEnter = 0x149F00;
constexpr std::uint32_t kSetFile = 0x149F50;
constexpr std::uint32_t kQueueStore = 0x14A050;
constexpr std::uint32_t kGlyphFade = 0x14A098;
constexpr std::uint32_t kHeld = 0x135AB0;
constexpr std::uint32_t kPressed = 0x135AB8;
constexpr std::uint32_t kSound = 0x1B15F0;
constexpr std::uint32_t kFile = 0x1456F8;
constexpr std::uint32_t kRequest = 0x145388;
constexpr std::uint32_t kQueue = 0x135030;
constexpr std::uint32_t kTransfer = 0x1363C8;
constexpr std::uint32_t kSprite = 0x135CF8;
}  // namespace callee

constexpr std::uint32_t kList = 0x300000;
constexpr std::uint32_t kResult = 0x300100;
constexpr std::uint32_t kFinished = 0x300104;
constexpr std::uint32_t kFileAddress = 0x1C00000;
// String addresses of four bytes each, indexed by the entry's value: the name of entry 3 is at
// offset 12.
constexpr std::uint32_t kNameTable = 0x2075E8;

class MemoryPanelTest : public testing::Test {
 protected:
  MemoryPanelTest() : stand_ins_(machine_.ram) {
    fixtures::add_module_except(machine_.table, register_memory_panel, {});
    for (const std::uint32_t address :
         {callee::kLeave,     callee::kEnter,    callee::kSetFile, callee::kQueueStore,
          callee::kGlyphFade, callee::kHeld,     callee::kPressed, callee::kSound,
          callee::kFile,      callee::kRequest,  callee::kQueue,   0x159778u,
          0x159790u,          0x159AB8u,         0x159BF8u,        0x1360D8u,
          0x136168u,          callee::kTransfer, 0x135CC0u,        0x136548u,
          callee::kSprite}) {
      stand_ins_.add(machine_.table, address);
    }
    // The pictures' data addresses are offsets from this answer, so a fixed file address makes
    // them predictable.
    stand_ins_.script(callee::kFile, {static_cast<std::int32_t>(kFileAddress)});
    GuestRam& r = ram();
    r.store32(word::kColumns, 4);
    r.store32(word::kCount, 10);
    r.store32(word::kListAddress, kList);
    // Twelve entries, the most the opener takes, although the count is 10. Each entry's value
    // equals its index, so the numbers expected below fit both; 99 marks an empty entry.
    for (std::uint32_t i = 0; i < 12; ++i) r.store32(kList + 4 * i, i);
    r.store32(word::kResultAddress, kResult);
    r.store32(word::kFinishedAddress, kFinished);
    // The level rises by 32 a frame and falls by 16, so closing from 128 takes eight frames.
    r.store32(word::kFadeIn, 32);
    r.store32(word::kFadeOut, 16);
    r.store32(word::kWidth, 100);
    r.store32(word::kHeight, 60);
    r.store32(word::kTop, 20);
    r.store32(word::kFileName, 0x300200);
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t w(std::uint32_t address) { return ram().load32(address); }
  // Takes up to five arguments, the fifth in t0 for the cursor step's vertical flag. The checks
  // after the call need a normal return; a BREAK or a refusal leaves before them.
  void run(std::uint32_t entry, std::vector<std::uint32_t> args = {}) {
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = 10'000;
    const int regs[] = {kA0, kA1, kA2, kA3, kT0};
    for (std::size_t i = 0; i < args.size(); ++i) hand.context.set_w(regs[i], args[i]);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  }
  // One frame at full level with the buttons newly pressed.
  void frame(std::uint16_t pressed) {
    // Drops the calls of a reset or an earlier frame, so that counts and index 0 refer to this
    // update.
    stand_ins_.clear_log();
    stand_ins_.script(callee::kPressed, {pressed});
    run(kUpdate, {0x1AA0000});
  }
  // Nothing is checked here, so a test can also place the cursor outside the grid, such as at
  // column -1.
  void at(std::int32_t column, std::int32_t row) {
    ram().store32(word::kColumn, static_cast<std::uint32_t>(column));
    ram().store32(word::kRow, static_cast<std::uint32_t>(row));
  }
  std::pair<std::int32_t, std::int32_t> cursor() {
    return {static_cast<std::int32_t>(w(word::kColumn)), static_cast<std::int32_t>(w(word::kRow))};
  }
  std::vector<StandInCall> calls_to(std::uint32_t address) { return stand_ins_.calls_to(address); }

  fixtures::GuestMachine machine_;
  fixtures::RecordingStandIns stand_ins_;
};

TEST_F(MemoryPanelTest, TheCursorStepWrapsInsideTheEntriesAndStepsOverEmptyOnes) {
  struct Case {
    const char* what;
    std::int32_t column, row;
    std::int32_t column_step, row_step;
    // In the cases this is 1 with a row step and 0 with a column step.
    std::uint32_t vertical;
    std::int32_t expected_column, expected_row;
  };
  // Ten entries in rows of four: the last row holds entries 8 and 9.
  const Case cases[] = {
      {"right at the partial row's end", 1, 2, 1, 0, 0, 0, 2},
      {"right at a full row's end", 3, 1, 1, 0, 0, 0, 1},
      {"left at column 0 of the partial row", 0, 2, -1, 0, 0, 1, 2},
      {"left at column 0 of a full row", 0, 0, -1, 0, 0, 3, 0},
      {"down from the last row", 1, 2, 0, 1, 1, 1, 0},
      {"down onto a missing entry", 3, 1, 0, 1, 1, 3, 0},
      {"up from row 0 in a column of the partial row", 1, 0, 0, -1, 1, 1, 2},
      {"up from row 0 in a column beyond it", 3, 0, 0, -1, 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at(c.column, c.row);
    // The cursor's words are passed by address and the routine writes the new position back
    // through them. Down from (3, 1) would reach entry 11, beyond the ten, so it wraps to (3, 0);
    // up from (3, 0) skips the same gap and lands on (3, 1).
    run(kCursorStep, {word::kColumn, word::kRow, static_cast<std::uint32_t>(c.column_step),
                      static_cast<std::uint32_t>(c.row_step), c.vertical});
    EXPECT_EQ(cursor(), std::make_pair(c.expected_column, c.expected_row));
  }
  // Entries 1 and 2 are empty: right from 0 lands on 3.
  ram().store32(kList + 4, 99);
  // The step repeats until it meets an entry that is not empty, here past 1 and 2.
  ram().store32(kList + 8, 99);
  at(0, 0);
  run(kCursorStep, {word::kColumn, word::kRow, 1, 0, 0});
  EXPECT_EQ(cursor(), std::make_pair(3, 0));
}

TEST_F(MemoryPanelTest, TheFocusIsReportedSilentlyFirstAndThenWithTheSoundOnEachChange) {
  at(1, 0);
  // Without a cancel before it the reset leaves the cursor at (1, 0), so the first report names
  // entry 1.
  run(kReset);
  ram().store32(word::kLevel, 128);
  frame(0);
  ASSERT_EQ(calls_to(callee::kQueue).size(), 1u);
  EXPECT_EQ(calls_to(callee::kQueue)[0].a0, 0x14CCB8u);
  EXPECT_EQ(calls_to(callee::kQueue)[0].a1, 1u);
  EXPECT_TRUE(calls_to(callee::kSound).empty());
  EXPECT_EQ(w(word::kFirstFrame), 0u);

  frame(0);  // no change, nothing
  EXPECT_TRUE(calls_to(callee::kQueue).empty());
  // Both steps are taken within the frame and the focus is compared afterwards, so a move that
  // undoes itself goes unreported.
  frame(0x20 | 0x80);  // right and left: back where it was
  EXPECT_EQ(cursor(), std::make_pair(1, 0));
  EXPECT_TRUE(calls_to(callee::kQueue).empty());
  EXPECT_TRUE(calls_to(callee::kSound).empty());

  frame(0x40);  // down
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  ASSERT_EQ(calls_to(callee::kSound).size(), 1u);
  EXPECT_EQ(calls_to(callee::kSound)[0].a0, 4u);
  EXPECT_EQ(calls_to(callee::kSound)[0].a1, 60u);
  // (1, 1) is entry 4 * 1 + 1 = 5.
  EXPECT_EQ(calls_to(callee::kQueue)[0].a1, 5u);

  // Input during the fade-in is ignored.
  ram().store32(word::kLevel, 64);
  // At level 64 the press is dropped and the fade goes on: 64 + 32 = 96.
  frame(0x40);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(w(word::kLevel), 96u);
}

TEST_F(MemoryPanelTest, ConfirmAndCancelQueueTheirStoresAndOnlyACancelResetsTheCursor) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    at(2, 1);
    run(kReset);
    // These words are cleared by hand because the first round leaves the panel closing, and the
    // cancel's round must start open and past its silent first report.
    ram().store32(word::kFirstFrame, 0);
    ram().store32(word::kClosing, 0);
    ram().store32(word::kCancelled, 0);
    ram().store32(word::kLevel, 128);
    frame(cancel ? 0x4000 : 0x2000);
    EXPECT_EQ(calls_to(callee::kSound).back().a0, cancel ? 3u : 2u);
    const std::vector<StandInCall> stores = calls_to(callee::kQueueStore);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].a0, kResult);
    // (2, 1) is entry 4 * 1 + 2 = 6; a cancel stores -1 instead.
    EXPECT_EQ(stores[0].a1, cancel ? 0xFFFFFFFFu : 6u);
    EXPECT_EQ(calls_to(callee::kGlyphFade).size(), 1u);
    EXPECT_EQ(w(word::kClosing), 1u);
    EXPECT_EQ(w(word::kCancelled), cancel ? 1u : 0u);
    // The fade-out: 128 to 0 in eight frames, then the leave and the finished store.
    for (int i = 0; i < 7; ++i) frame(0);
    EXPECT_TRUE(calls_to(callee::kLeave).empty());
    frame(0);
    EXPECT_EQ(w(word::kLevel), 0u);
    EXPECT_EQ(calls_to(callee::kLeave).size(), 1u);
    ASSERT_EQ(calls_to(callee::kQueueStore).size(), 1u);
    EXPECT_EQ(calls_to(callee::kQueueStore)[0].a0, kFinished);
    EXPECT_EQ(calls_to(callee::kQueueStore)[0].a1, 1u);
    // The cursor survives a confirm, so the panel can return to the same entry; after a cancel it
    // goes back to (0, 0).
    EXPECT_EQ(cursor(), cancel ? std::make_pair(0, 0) : std::make_pair(2, 1));
    EXPECT_EQ(w(word::kPreviousHeld), 0u);
    // Once finished, nothing more.
    ram().store32(kFinished, 1);
    // The finished store was only recorded, so the test sets the word itself. The update then
    // returns before any call, even the one that reads the pad.
    frame(0x2000);
    EXPECT_TRUE(stand_ins_.calls().empty());
    // Left at 1, this word would make the cancel's round do nothing.
    ram().store32(kFinished, 0);
  }
}

TEST_F(MemoryPanelTest, TheEntriesAreCentredAndThePicturesComeFromTheirFileOffsets) {
  // The entries are centred as if in three rows of height 60: each missing row moves them down by
  // 30. Nine entries fill three rows and shift by 0, five fill two and shift by 30, one fills one
  // and shifts by 60.
  for (const auto& [count, centring] :
       {std::pair<std::uint32_t, std::int32_t>{9, 0}, {5, 30}, {1, 60}}) {
    SCOPED_TRACE(count);
    ram().store32(word::kCount, count);
    at(0, 0);
    run(kReset);
    ram().store32(word::kLevel, 128);
    ram().store32(0x23EA78, 0);  // no lift on entry 0
    ram().store32(0x236794, 0);
    frame(0);
    const std::vector<StandInCall> sprites = calls_to(callee::kSprite);
    // Two sprites for each entry and two more for the panel: 20, 12 and 4 for the three counts.
    ASSERT_EQ(sprites.size(), 2 * count + 2);
    // The coordinate is in sixteenths of a pixel. With five entries it is (30 + 20) * 16 = 800,
    // where 20 is the top set in the constructor.
    EXPECT_EQ(static_cast<std::int32_t>(sprites[0].a2), (centring + 20) * 16);
    std::vector<std::uint32_t> data;
    for (const StandInCall& t : calls_to(callee::kTransfer)) data.push_back(t.a1);
    // The same five transfers are expected for each count, so the number of pictures loaded does
    // not follow the number of entries.
    EXPECT_EQ(data, (Targets{kFileAddress, kFileAddress + 0x109000, kFileAddress + 0x109000,
                             kFileAddress + 0xF0000, kFileAddress + 0xF0000}));
  }
}

TEST_F(MemoryPanelTest, EachDivisionByZeroEntriesPerRowIsTheGuestsBreak) {
  ram().store32(word::kColumns, 0);
  ram().store32(word::kLevel, 128);
  // Full level lets the press through, and the 0x8000 step then divides first. Without a press the
  // update gets past that point and stops at its next division.
  ram().store32(word::kFirstFrame, 0);
  stand_ins_.script(callee::kPressed, {0x8000});
  EXPECT_EQ(message_of([&] { run(kUpdate, {0x1AA0000}); }), "Original EE BREAK at 0x14bfac");
  stand_ins_.script(callee::kPressed, {0});
  EXPECT_EQ(message_of([&] { run(kUpdate, {0x1AA0000}); }), "Original EE BREAK at 0x14c3e0");
  at(-1, 0);
  EXPECT_EQ(message_of([&] {
              run(kCursorStep, {word::kColumn, word::kRow, 0, 0xFFFFFFFF, 1});
            }),
            "Original EE BREAK at 0x14cc58");
}

TEST_F(MemoryPanelTest, TheOpenerTakesItsWordsAndRequestsTheFirstEntrysFile) {
  // Entry 0 is empty, so the opener has to go on to index 1, whose value 3 selects the name.
  ram().store32(kList, 99);
  ram().store32(kList + 4, 3);
  ram().store32(kNameTable + 12, 0x300300);
  at(2, 1);
  run(kOpen, {4, kList, kResult, kFinished});
  EXPECT_EQ(w(word::kCount), 4u);
  EXPECT_EQ(w(word::kResultAddress), kResult);
  EXPECT_EQ(w(word::kFinishedAddress), kFinished);
  EXPECT_EQ(w(word::kFirstEntry), 3u);
  EXPECT_EQ(w(word::kFileName), 0x300300u);
  // Compares the whole log, so the order is fixed and a further call would fail the test.
  EXPECT_EQ(stand_ins_.targets(), (Targets{callee::kEnter, callee::kSetFile, callee::kRequest}));
  EXPECT_EQ(calls_to(callee::kEnter)[0].a0, 0x22C490u);
  EXPECT_EQ(calls_to(callee::kSetFile)[0].a0, 0x300300u);
  EXPECT_EQ(calls_to(callee::kRequest)[0].a0, 0x300300u);
  EXPECT_EQ(calls_to(callee::kRequest)[0].a1, 0u);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));  // not reset

  // Refused before any store: a count beyond the arrays, or a list with no entry.
  for (std::uint32_t i = 0; i < 12; ++i) ram().store32(kList + 4 * i, 99);
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  // Twelve passes the count check and fails on the blank list; thirteen is the first count too
  // large. 0xFFFFFFFF is -1 as a signed number and must not pass as a small count.
  for (const auto& [count, message] :
       {std::pair<std::uint32_t, const char*>{13, "14CD10 entry list exceeds the memory panel"},
        {0, "14CD10 entry list exceeds the memory panel"},
        {0xFFFFFFFF, "14CD10 entry list exceeds the memory panel"},
        {12, "14CD10 entry list holds no entry"}}) {
    EXPECT_EQ(message_of([&] { run(kOpen, {count, kList, kResult, kFinished}); }), message);
    EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before);
  }
}

// One frame of the update over recording callees, straight through and parked after every call,
// ends alike: a confirm after a step right at full level, the focus callback queued; every
// instruction of 0x14C224 to 0x14C240 is a resume point, the instruction after the entry not.
TEST(MemoryPanelResumeTest, TheUpdateResumesAtEachCallReturnAndItsListedInstructions) {
  using Callee = fixtures::ResumeCase::Callee;
  const auto prepare = [](GuestRam& r) {
    fixtures::cell_panel_executable_data().place(r);
    r.store32(word::kCount, 12);
    r.store32(word::kListAddress, kList);
    // Entry 5 is blank, so the frame also runs with a gap in the list.
    for (std::uint32_t i = 0; i < 12; ++i) r.store32(kList + 4 * i, i == 5 ? 99 : i);
    r.store32(word::kResultAddress, kResult);
    r.store32(word::kFinishedAddress, kFinished);
    r.store32(word::kFileName, 0x300200);
    // This address is word::kLevel; at 128 the buttons are obeyed.
    r.store32(0x236734, 128);
  };
  std::vector<Callee> callees;
  for (const std::uint32_t address :
       {callee::kLeave, callee::kQueueStore, callee::kGlyphFade, callee::kHeld, callee::kSound,
        callee::kQueue, 0x159778u, 0x159790u, 0x159AB8u, 0x159BF8u, 0x136168u, callee::kTransfer,
        0x135CC0u, 0x136548u, callee::kSprite}) {
    callees.push_back({address, {}});
  }
  // Right and confirm in one frame: the focus moves before the decision is taken.
  callees.push_back({callee::kPressed, {0x20 | 0x2000}});
  callees.push_back({callee::kFile, {static_cast<std::int32_t>(kFileAddress)}});
  callees.push_back({0x1360D8, {0x1AA0050}});
  const fixtures::ResumeCase cases[] = {
      {"memory panel frame", kUpdate, {0x1AA0000}, callees, {0x14CB88, 0x14CCD0}, prepare, 54},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_memory_panel), std::vector<std::string>{});

  fixtures::GuestMachine machine;
  register_memory_panel(machine.table);
  fixtures::HandRun hand(machine);
  for (std::uint32_t pc = 0x14C224; pc <= 0x14C240; pc += 4) {
    EXPECT_EQ(message_of([&] { hand.run_translation(kUpdate, pc); }).find("cannot resume"),
              std::string::npos)
        << std::hex << pc;
  }
  EXPECT_EQ(message_of([&] { hand.run_translation(kUpdate, 0x14BE4C); }),
            "Translated routine 14BE48 cannot resume at 0x14be4c");
}

}  // namespace
}  // namespace hq7

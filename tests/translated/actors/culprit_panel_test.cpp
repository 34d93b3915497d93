// The culprit panel's routines over recording callees: the opener with its refused list, the
// substitute pictures, a frame table of the cursor's edge cases, the portrait loaded on demand and
// made current the frame after, the free slot beside three displayed portraits, a confirm that
// waits for its portrait, a cancel, and the BREAK of the layout's divisor.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/cell_panel_data.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::StandInCall;

constexpr std::uint32_t kCallSite = 0x125800;
constexpr std::uint32_t kUpdate = 0x14A280;
constexpr std::uint32_t kOpen = 0x14B0B0;
constexpr std::uint32_t kSubstitute = 0x14B028;

namespace word {
constexpr std::uint32_t kDecided = 0x2365E8;
constexpr std::uint32_t kClosing = 0x2365EC;
constexpr std::uint32_t kCancelled = 0x2365F0;
// Holds the address of the caller's finished word, not the flag itself. The update passes that
// address to the queued store when the fade-out ends; kResultAddress serves the answer in the same
// way.
constexpr std::uint32_t kFinishedAddress = 0x2365F4;
constexpr std::uint32_t kLevel = 0x2365F8;
constexpr std::uint32_t kFadeIn = 0x2365FC;
constexpr std::uint32_t kColumn = 0x23662C;
constexpr std::uint32_t kRow = 0x236630;
constexpr std::uint32_t kRows = 0x236644;
constexpr std::uint32_t kDivisor = 0x23664C;
constexpr std::uint32_t kTextX = 0x236680;
constexpr std::uint32_t kTextY = 0x236684;
constexpr std::uint32_t kCellCount = 0x2387B0;
constexpr std::uint32_t kResultAddress = 0x2387B4;
constexpr std::uint32_t kCurrent = 0x2387B8;
constexpr std::uint32_t kRequested = 0x2387BC;
constexpr std::uint32_t kCells = 0x23E668;
// Two words: the slot being loaded, then the cell whose portrait it will hold. 0xFFFFFFFF in the
// first means that no load is pending.
constexpr std::uint32_t kPending = 0x23E768;
constexpr std::uint32_t kDisplayed = 0x23E778;
constexpr std::uint32_t kSlots = 0x23E7A0;
}  // namespace word

namespace callee {
constexpr std::uint32_t kEnter = 0x149F00;
constexpr std::uint32_t kLeave = 0x149ED0;
constexpr std::uint32_t kQueueStore = 0x14A050;
constexpr std::uint32_t kGlyphFade = 0x14A098;
constexpr std::uint32_t kPressed = 0x135AB8;
constexpr std::uint32_t kSound = 0x1B15F0;
// The answer 0 keeps a portrait pending; the tests script 2 for a file that has arrived.
constexpr std::uint32_t kResident = 0x145980;
constexpr std::uint32_t kReplace = 0x145590;
constexpr std::uint32_t kQueue = 0x135030;
constexpr std::uint32_t kSprite = 0x135CF8;
}  // namespace callee

constexpr std::uint32_t kResult = 0x300100;
constexpr std::uint32_t kFinished = 0x300104;
constexpr std::uint32_t kList = 0x300200;
// Thirteen cells: cells 5 and 13 are empty, cell 10 is drawn with a substitute.
constexpr std::uint32_t kCellKinds[14] = {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 0, 1, 1, 2};

// The loop runs to i == text.size() so that it also writes the closing zero, at which the string
// copy and read_string stop.
void write_string(GuestRam& ram, std::uint32_t address, const std::string& text) {
  for (std::size_t i = 0; i <= text.size(); ++i) {
    ram.store8(address + static_cast<std::uint32_t>(i), i < text.size() ? text[i] : 0);
  }
}

std::string read_string(GuestRam& ram, std::uint32_t address) {
  std::string text;
  // text.size() is both the length so far and the offset of the next byte, so each push_back moves
  // the read on. The zero byte ends the loop and is not kept.
  while (const std::uint8_t c = ram.load8(address + static_cast<std::uint32_t>(text.size()))) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Record j holds the slot of a displayed portrait and, at byte 4, its cell. The newest is record 0
// and older ones move down: when slot 3 follows slot 0, the records begin 3, 0.
std::uint32_t record(std::uint32_t j) { return word::kDisplayed + 12 * j; }
// Slot s takes 68 bytes: the cell whose portrait it holds, 0xFFFFFFFF when free, and from byte 4
// the file's path. Slot 2 starts at 0x23E7A0 + 136 = 0x23E828.
std::uint32_t slot(std::uint32_t s) { return word::kSlots + 68 * s; }

class CulpritPanelTest : public testing::Test {
 protected:
  CulpritPanelTest() : stand_ins_(machine_.ram) {
    register_culprit_panel(machine_.table);
    register_guest_c_library(machine_.table);
    // This one has to copy for real: the tests read the finished path back from the slot.
    machine_.table.add(0x1FDB50, fixtures::strcpy_stand_in);
    for (const std::uint32_t address :
         {callee::kEnter, callee::kLeave, callee::kQueueStore, callee::kGlyphFade, 0x135AB0u,
          callee::kPressed, callee::kSound, 0x1360D8u, 0x136168u, 0x1456F8u, callee::kResident,
          callee::kReplace, 0x136D48u, 0x136E00u, 0x1363C8u, 0x135CC0u, 0x136548u, callee::kSprite,
          callee::kQueue}) {
      stand_ins_.add(machine_.table, address);
    }
    GuestRam& r = ram();
    for (std::uint32_t i = 0; i < 14; ++i) r.store32(kList + 4 * i, kCellKinds[i]);
    // Fourteen cells in rows of four make four rows, the last holding cells 12 and 13.
    r.store32(word::kRows, 4);
    r.store32(word::kDivisor, 4);
    r.store32(word::kFadeIn, 32);
    r.store32(0x236600, 32);
    r.store32(word::kTextX, 40);
    r.store32(word::kTextY, 300);
    // The cell number is put between a template and the suffix. Cell 2 gives PANEL/face0_2.dat;
    // cell 12 takes the second template with ten taken off, PANEL/face1_2.dat.
    write_string(r, 0x22C1F8, "PANEL/face0_");
    write_string(r, 0x22C208, "PANEL/face1_");
    write_string(r, 0x2366B8, ".dat");
    // The set-up's state: no portrait anywhere.
    for (std::uint32_t s = 0; s < 4; ++s) r.store32(slot(s), 0xFFFFFFFF);
    for (std::uint32_t j = 0; j < 3; ++j) {
      r.store32(record(j), 0xFFFFFFFF);
      r.store32(record(j) + 4, 0xFFFFFFFF);
    }
    r.store32(word::kPending, 0xFFFFFFFF);
    r.store32(word::kPending + 4, 0xFFFFFFFF);
    r.store32(word::kRequested, 0xFFFFFFFF);
    run(kOpen, {kList, 14, kResult, kFinished});
    stand_ins_.clear_log();
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t w(std::uint32_t address) { return ram().load32(address); }
  // Calls a guest routine with up to four arguments, as regs has four entries. The routine must
  // return past the call's delay slot, 8 bytes after kCallSite, with the stack pointer restored. A
  // failure inside the call leaves before these checks and reaches message_of.
  void run(std::uint32_t entry, std::vector<std::uint32_t> args = {}) {
    fixtures::HandRun hand(machine_);
    // Limits the branches of one call, so that an endless guest loop fails the test and does not
    // hang it.
    hand.memory.branch_budget = 10'000;
    const int regs[] = {kA0, kA1, kA2, kA3};
    for (std::size_t i = 0; i < args.size(); ++i) hand.context.set_w(regs[i], args[i]);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    v0_ = hand.context.w(kV0);
  }
  // The level is left alone: a test that wants its buttons obeyed sets it to 128 beforehand.
  void frame(std::uint16_t pressed) {
    stand_ins_.clear_log();
    stand_ins_.script(callee::kPressed, {pressed});
    run(kUpdate, {0x1AA0000});
  }
  void at(std::int32_t column, std::int32_t row) {
    ram().store32(word::kColumn, static_cast<std::uint32_t>(column));
    ram().store32(word::kRow, static_cast<std::uint32_t>(row));
  }
  std::pair<std::int32_t, std::int32_t> cursor() {
    return {static_cast<std::int32_t>(w(word::kColumn)), static_cast<std::int32_t>(w(word::kRow))};
  }
  std::vector<StandInCall> calls_to(std::uint32_t address) { return stand_ins_.calls_to(address); }
  // The description callbacks queued this frame: their cells.
  std::vector<std::uint32_t> descriptions() {
    // The callback's address and the text position, 40 and 300 from the constructor, are checked
    // on every queued call while the cells are gathered in call order.
    std::vector<std::uint32_t> cells;
    for (const StandInCall& c : calls_to(callee::kQueue)) {
      EXPECT_EQ(c.a0, 0x14B058u);
      EXPECT_EQ(c.a2, 40u);
      EXPECT_EQ(c.a3, 300u);
      cells.push_back(c.a1);
    }
    return cells;
  }

  fixtures::GuestMachine machine_;
  fixtures::RecordingStandIns stand_ins_;
  std::uint32_t v0_ = 0;
};

TEST_F(CulpritPanelTest, TheOpenerTakesItsWordsAndRefusesAListBeyondTheTable) {
  EXPECT_EQ(w(word::kResultAddress), kResult);
  EXPECT_EQ(w(word::kFinishedAddress), kFinished);
  EXPECT_EQ(w(word::kCellCount), 14u);
  for (std::uint32_t i = 0; i < 14; ++i) EXPECT_EQ(w(word::kCells + 4 * i), kCellKinds[i]);
  // A second opening, because the constructor cleared the first one's enter call from the log.
  run(kOpen, {kList, 3, kResult, kFinished});
  EXPECT_EQ(calls_to(callee::kEnter).back().a0, 0x22C218u);

  // Copies the whole guest memory, so a refusal that came after even one store would show.
  const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
  // Fourteen cells were accepted above and fifteen is the first count refused. 0x80000000 is
  // negative as a signed number and would slip through a signed comparison with the limit.
  for (const std::uint32_t n : {15u, 64u, 0x80000000u}) {
    EXPECT_EQ(message_of([&] {
                run(kOpen, {kList, n, kResult, kFinished});
              }),
              "14B0B0 cell list exceeds its table");
    EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before);
  }
  for (const auto& [cell, picture] :
       {std::pair<std::uint32_t, std::uint32_t>{8, 16}, {10, 17}, {12, 18}, {0, 0}, {9, 0}}) {
    run(kSubstitute, {cell});
    EXPECT_EQ(v0_, picture) << cell;
  }
}

TEST_F(CulpritPanelTest, TheCursorWrapsStaysOffEmptyCellsAndWaitsForTheFadeIn) {
  struct Case {
    const char* what;
    std::int32_t column, row;
    std::uint16_t pressed;
    std::int32_t expected_column, expected_row;
    bool sound;
  };
  // The cell is 4 * row + column. Up from (1, 0) would wrap to (1, 3), the empty cell 13, so it
  // lands on (1, 2), cell 9. The 0x8000 step follows the cell order instead: from cell 4 over 5 to
  // 6, which is (2, 1), and from 12 over 13 back to 0.
  const Case cases[] = {
      {"right at a full row's end", 3, 0, 0x20, 0, 0, true},
      {"right at the cell before the empty last", 3, 2, 0x20, 0, 2, true},
      {"left at column 0 of the last row, 13 cells", 0, 3, 0x80, 0, 3, false},
      {"left at column 0 of another row", 0, 1, 0x80, 3, 1, true},
      {"up from row 0 where the last row has the column", 0, 0, 0x10, 0, 3, true},
      {"up from row 0 where it does not", 1, 0, 0x10, 1, 2, true},
      {"down onto an empty cell", 1, 0, 0x40, 1, 0, false},
      {"down from the last row", 0, 3, 0x40, 0, 0, true},
      {"next over an empty cell", 0, 1, 0x8000, 2, 1, true},
      {"next from the last cell", 0, 3, 0x8000, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at(c.column, c.row);
    ram().store32(word::kLevel, 128);
    frame(c.pressed);
    EXPECT_EQ(cursor(), std::make_pair(c.expected_column, c.expected_row));
    // A step that leaves the cursor in place makes no sound, so the count tells a move from a
    // refusal.
    EXPECT_EQ(calls_to(callee::kSound).size(), c.sound ? 1u : 0u);
    if (c.sound) {
      EXPECT_EQ(calls_to(callee::kSound)[0].a0, 4u);
    }
  }
  // During the fade-in the cursor does not move.
  at(0, 0);
  // Below the full 128 the frame adds the fade-in step, 64 + 32 = 96, and drops the press.
  ram().store32(word::kLevel, 64);
  frame(0x20);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(w(word::kLevel), 96u);
  // The cells drawn: thirteen without the empty ones, each with its own id in s1.
  EXPECT_EQ(calls_to(callee::kSprite).size(), 12u + 1u);
}

TEST_F(CulpritPanelTest, APortraitIsLoadedIntoAFreeSlotAndMadeCurrentTheFrameAfter) {
  at(2, 0);
  ram().store32(word::kLevel, 128);
  // With 0 from both calls the load starts but does not finish, which leaves the portrait pending
  // after the first frame.
  stand_ins_.script(callee::kReplace, {0});
  stand_ins_.script(callee::kResident, {0});
  frame(0);
  const std::vector<StandInCall> replaced = calls_to(callee::kReplace);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].a0, slot(0) + 4);
  EXPECT_EQ(read_string(ram(), slot(0) + 4), "PANEL/face0_2.dat");
  EXPECT_EQ(replaced[0].a2, 0xFFFFFFFFu);
  EXPECT_EQ(w(word::kPending), 0u);
  EXPECT_EQ(w(word::kPending + 4), 2u);
  // The slot is marked with its cell while the file is still loading, not when it arrives.
  EXPECT_EQ(w(slot(0)), 2u);
  EXPECT_EQ(w(word::kRequested), 0xFFFFFFFFu);
  EXPECT_TRUE(descriptions().empty());

  // Not resident yet: still pending. Then resident: current, described, displayed.
  frame(0);
  EXPECT_EQ(w(word::kPending), 0u);
  stand_ins_.script(callee::kResident, {2});
  frame(0);
  EXPECT_EQ(w(word::kCurrent), 2u);
  EXPECT_EQ(descriptions(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(w(record(0)), 0u);
  EXPECT_EQ(w(record(0) + 4), 2u);
  EXPECT_EQ(w(word::kPending), 0xFFFFFFFFu);
  // With the cursor unmoved and the portrait current, nothing may be loaded or described again.
  frame(0);
  EXPECT_TRUE(calls_to(callee::kReplace).empty());
  EXPECT_TRUE(descriptions().empty());

  // A cell whose portrait a slot holds is current at once.
  ram().store32(slot(3), 11);
  at(3, 2);
  frame(0);
  EXPECT_TRUE(calls_to(callee::kReplace).empty());
  EXPECT_EQ(descriptions(), std::vector<std::uint32_t>{11});
  EXPECT_EQ(w(record(0)), 3u);
  EXPECT_EQ(w(record(1)), 0u);

  // Three displayed portraits in slots 3, 0 and 1: cell 12 takes slot 2, with the high template.
  ram().store32(record(2), 1);
  stand_ins_.script(callee::kResident, {0});
  at(0, 3);
  frame(0);
  ASSERT_EQ(calls_to(callee::kReplace).size(), 1u);
  EXPECT_EQ(calls_to(callee::kReplace)[0].a0, slot(2) + 4);
  EXPECT_EQ(read_string(ram(), slot(2) + 4), "PANEL/face1_2.dat");
}

TEST_F(CulpritPanelTest, AConfirmWaitsForItsPortraitAndACancelAnswersNone) {
  at(2, 1);
  ram().store32(word::kLevel, 128);
  stand_ins_.script(callee::kReplace, {0});
  stand_ins_.script(callee::kResident, {0});
  frame(0x2000);
  EXPECT_EQ(calls_to(callee::kSound).back().a0, 2u);
  ASSERT_EQ(calls_to(callee::kQueueStore).size(), 1u);
  EXPECT_EQ(calls_to(callee::kQueueStore)[0].a0, kResult);
  EXPECT_EQ(calls_to(callee::kQueueStore)[0].a1, 6u);
  // The decision is taken at the press, but closing waits for the portrait. Between the two the
  // cursor is locked, as the next frame's ignored 0x20 shows.
  EXPECT_EQ(w(word::kDecided), 1u);
  EXPECT_EQ(w(word::kClosing), 0u);
  EXPECT_TRUE(calls_to(callee::kGlyphFade).empty());
  frame(0x20);  // decided: no move, still pending
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
  EXPECT_EQ(w(word::kClosing), 0u);
  // The frame that finds the file resident also starts the closing. The level falls from the next
  // frame on: 128 in steps of 32 takes four.
  stand_ins_.script(callee::kResident, {2});
  frame(0);
  EXPECT_EQ(calls_to(callee::kGlyphFade).size(), 1u);
  EXPECT_EQ(w(word::kClosing), 1u);
  // The fade-out: four frames, then the leave and the finished store.
  for (int i = 0; i < 3; ++i) frame(0);
  EXPECT_TRUE(calls_to(callee::kLeave).empty());
  frame(0);
  EXPECT_EQ(calls_to(callee::kLeave).size(), 1u);
  // The log was emptied for this frame, so entry 0 is the finished store and not the confirm's.
  EXPECT_EQ(calls_to(callee::kQueueStore)[0].a0, kFinished);
  EXPECT_EQ(calls_to(callee::kQueueStore)[0].a1, 1u);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));  // kept

  // A cancel, with the portrait of cell 0 (the reopened panel's cursor) already in its slot.
  run(kOpen, {kList, 14, kResult, kFinished});
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  ram().store32(word::kLevel, 128);
  // With 1 from the replace call cell 0 becomes current in this very frame, where 0 left a
  // portrait pending. The cancel therefore closes the panel without a wait.
  stand_ins_.script(callee::kReplace, {1});
  frame(0x4000);
  EXPECT_EQ(calls_to(callee::kSound).back().a0, 3u);
  // A cancel answers -1 in place of a cell number.
  EXPECT_EQ(calls_to(callee::kQueueStore)[0].a1, 0xFFFFFFFFu);
  EXPECT_EQ(w(word::kCancelled), 1u);
  EXPECT_EQ(calls_to(callee::kGlyphFade).size(), 1u);
  EXPECT_EQ(w(word::kCurrent), 0u);
}

TEST_F(CulpritPanelTest, AZeroDivisorIsTheGuestsBreak) {
  // A MIPS divide does not trap on zero; the guest reaches a BREAK instead, and the address in the
  // message tells which division it was.
  ram().store32(word::kDivisor, 0);
  EXPECT_EQ(message_of([&] { run(kUpdate, {0x1AA0000}); }), "Original EE BREAK at 0x14a3a0");
}

// One frame of the update over recording callees, straight through and parked after every call,
// ends alike: at full level a step right that requests the new cell's portrait, loaded into a
// free slot, and a confirm in the same frame; every instruction of 0x14A32C to 0x14A340 and
// 0x14A36C to 0x14A398 is a resume point, the instruction after the entry not.
TEST(CulpritPanelResumeTest, TheUpdateResumesAtEachCallReturnAndItsListedInstructions) {
  using Callee = fixtures::ResumeCase::Callee;
  // Writes the kinds, the two addresses and the empty portrait state directly, without running the
  // opener, at full level so that the buttons count.
  const auto prepare = [](GuestRam& r) {
    fixtures::cell_panel_executable_data().place(r);
    for (std::uint32_t i = 0; i < 14; ++i) r.store32(word::kCells + 4 * i, kCellKinds[i]);
    r.store32(word::kResultAddress, kResult);
    r.store32(word::kFinishedAddress, kFinished);
    r.store32(word::kLevel, 128);
    for (std::uint32_t s = 0; s < 4; ++s) r.store32(slot(s), 0xFFFFFFFF);
    for (std::uint32_t j = 0; j < 3; ++j) {
      r.store32(record(j), 0xFFFFFFFF);
      r.store32(record(j) + 4, 0xFFFFFFFF);
    }
    r.store32(word::kPending, 0xFFFFFFFF);
    r.store32(word::kPending + 4, 0xFFFFFFFF);
    r.store32(word::kRequested, 0xFFFFFFFF);
  };
  std::vector<Callee> callees;
  // 0x1FDB50 is a plain recording callee here, unlike in the fixture: this test compares runs with
  // each other and does not read the path.
  for (const std::uint32_t address :
       {callee::kLeave, callee::kQueueStore, callee::kGlyphFade, 0x135AB0u, callee::kSound,
        callee::kReplace, 0x136D48u, 0x136E00u, 0x1363C8u, 0x135CC0u, 0x136548u, callee::kSprite,
        0x136168u, callee::kQueue, 0x1FD750u, 0x1FDB50u}) {
    callees.push_back({address, {}});
  }
  // Right, 0x20, and confirm, 0x2000, in one word.
  callees.push_back({callee::kPressed, {0x2020}});
  callees.push_back({0x1456F8, {0x1AC0000}});
  callees.push_back({callee::kResident, {2}});
  callees.push_back({0x1360D8, {0x1AA0050}});
  const fixtures::ResumeCase cases[] = {
      {"culprit panel frame", kUpdate, {0x1AA0000}, callees, {kSubstitute, 0x14B070}, prepare, 34},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_culprit_panel), std::vector<std::string>{});

  fixtures::GuestMachine machine;
  register_culprit_panel(machine.table);
  fixtures::HandRun hand(machine);
  std::vector<std::uint32_t> listed;
  for (std::uint32_t pc = 0x14A32C; pc <= 0x14A340; pc += 4) listed.push_back(pc);
  for (std::uint32_t pc = 0x14A36C; pc <= 0x14A398; pc += 4) listed.push_back(pc);
  for (const std::uint32_t pc : listed) {
    EXPECT_EQ(message_of([&] { hand.run_translation(kUpdate, pc); }).find("cannot resume"),
              std::string::npos)
        << std::hex << pc;
  }
  EXPECT_EQ(message_of([&] { hand.run_translation(kUpdate, 0x14A284); }),
            "Translated routine 14A280 cannot resume at 0x14a284");
}

}  // namespace
}  // namespace hq7

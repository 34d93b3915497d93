// The scene module's panel routines and the panel module's controller: the panel callback table
// filled to 16 and run in order (calls filed meanwhile included), the getters, the two GS set-up
// packets word for word, the directory readers, the current panel's start, step and end with the
// refused panel without a record, the blend hold pair, the small routines and the scene latch.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scene_record_builders.h"
#include "guest/current_panel.h"
#include "guest/guest_transaction.h"
#include "text/panel_callback_table.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using Table = PanelCallbackTable;

// The address the tests pretend to call from. A MIPS call returns past its delay slot, so every
// run has to come back to kCallSite + 8.
constexpr std::uint32_t kCallSite = 0x11E2B4;
constexpr std::uint32_t kFileCall = 0x135030;
constexpr std::uint32_t kRunCalls = 0x135080;
constexpr std::uint32_t kCallee = 0x14A048;
constexpr std::uint32_t kOtherCallee = 0x14A080;
// Unlike the two callees above, this address gets real code, filing_callee below, because it has
// to make a guest call of its own.
constexpr std::uint32_t kFilingCallee = 0x14BC48;

// Copies the whole of guest RAM. Comparing two such copies shows that a routine wrote nothing
// anywhere, not just that the words a test thought of are unchanged.
std::vector<std::uint8_t> image(GuestRam& ram) { return {ram.bytes().begin(), ram.bytes().end()}; }

// A filed routine that files another call (kCallee with 0x99) while the table runs.
std::uint64_t filing_callee(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The site of the nested call, so the routine goes on at kSite + 8, which is 0x14BC60.
  constexpr std::uint32_t kSite = 0x14BC58;
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  // With pc at kSite + 8 the filing is already done, so the opening and the call are skipped;
  // running them again would file kCallee twice. With another pc the routine starts from its top.
  if (ctx.pc != kSite + 8) {
    // The nested call overwrites ra, so the frame keeps the caller's value until close brings it
    // back; without it the return would go to the nested site.
    kFrame.open(g);
    ctx.set_w(kA0, kCallee);
    ctx.set_w(kA1, 0x99);
    // A false answer means the routine can't go on in this activation, so it leaves with its frame
    // still open and finishes when it is entered at kSite + 8.
    if (!g.call(kFileCall, kSite)) return 0;
  }
  // Both paths meet here, the one straight from the call and the one entered at kSite + 8, so the
  // frame is closed once in either case.
  kFrame.close(g);
  return g.ret();
}

// Shared by the fixture and the resume test, so both run the same translated routines.
void register_panel_modules(TranslatedFunctionTable& table) {
  register_panel_callbacks(table);
  register_panel_controller(table);
}

class PanelRoutinesTest : public ::testing::Test {
 protected:
  PanelRoutinesTest() : stand_ins_(machine_.ram) {
    register_panel_modules(machine_.table);
    register_guest_c_library(machine_.table);
    // kFileCall and kRunCalls are left out of this list because they are under test. The addresses
    // from 0x148000 to 0x148200 serve as the start, end and step routines of the panel records
    // below.
    for (const std::uint32_t callee : {kCallee, kOtherCallee, 0x145980u, 0x145388u, 0x1358F8u,
                                       0x148000u, 0x148100u, 0x148200u}) {
      stand_ins_.add(machine_.table, callee);
    }
    machine_.table.add(kFilingCallee, filing_callee);
  }
  GuestRam& ram() { return machine_.ram; }
  // Runs one routine from kCallSite and answers the full 64 bits of v0, so a wrongly extended
  // result shows. The arguments go to a0 to a3 and then t0, so a caller may pass at most five.
  std::uint64_t run(std::uint32_t entry, std::vector<std::uint32_t> arguments = {}) {
    fixtures::HandRun hand(machine_);
    const int registers[] = {kA0, kA1, kA2, kA3, kT0};
    for (std::size_t k = 0; k < arguments.size(); ++k)
      hand.context.set_w(registers[k], arguments[k]);
    hand.call(entry, kCallSite);
    // Both checks apply to every run: the routine came back to its caller, and it gave back
    // whatever stack it took.
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }

  // Declared before stand_ins_ because the constructor hands machine_.ram to stand_ins_, and
  // members are built in the order they are declared.
  fixtures::GuestMachine machine_;
  fixtures::RecordingStandIns stand_ins_;
};

TEST_F(PanelRoutinesTest, TheCallTableFillsToSixteenAndRunsInOrder) {
  // Running an empty table is allowed and leaves the count at 0.
  run(kRunCalls);
  EXPECT_EQ(ram().load32(Table::kCount), 0u);
  // Files a routine with four arguments, the last of them in t0. Call 2 carries 20, 21, 22 and 23,
  // so argument(2, 3) is 23.
  for (std::uint32_t k = 0; k < 3; ++k)
    run(kFileCall, {kCallee, 10 * k, 10 * k + 1, 10 * k + 2, 10 * k + 3});
  EXPECT_EQ(ram().load32(Table::kCount), 3u);
  EXPECT_EQ(ram().load32(Table::argument(2, 3)), 23u);
  run(kRunCalls);
  const auto calls = stand_ins_.calls_to(kCallee);
  ASSERT_EQ(calls.size(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(calls[k].a0, 10 * k);
    EXPECT_EQ(calls[k].a3, 10 * k + 3);
  }
  // The run empties the table, which is what lets the next loop file a full 16 calls again.
  EXPECT_EQ(ram().load32(Table::kCount), 0u);
  for (std::uint32_t k = 0; k < 16; ++k) run(kFileCall, {kOtherCallee, k});
  const std::vector<std::uint8_t> full = image(ram());
  // The seventeenth call is dropped without an error: the count and the sixteen filed calls stay
  // byte for byte as they were.
  run(kFileCall, {kCallee, 77});
  EXPECT_EQ(image(ram()), full);
  // A call filed while the table runs runs in the same pass.
  ram().store32(Table::kCount, 0);
  // The log still holds the three earlier calls to kCallee, and the check below reads the first
  // one logged.
  stand_ins_.clear_log();
  run(kFileCall, {kFilingCallee});
  run(kFileCall, {kOtherCallee, 5});
  run(kRunCalls);
  EXPECT_EQ(stand_ins_.targets(), (std::vector<std::uint32_t>{kOtherCallee, kCallee}));
  EXPECT_EQ(stand_ins_.calls_to(kCallee)[0].a0, 0x99u);
  EXPECT_EQ(ram().load32(Table::kCount), 0u);
}

// A count above the table's 16 (damaged guest data) is refused before the filing stores past it.
TEST_F(PanelRoutinesTest, ACallCountPastTheTableIsRefusedUnchanged) {
  // 17 is the first count out of range. 0xFFFFFFFF would be -1 in a signed comparison and pass as
  // below 16, so the limit has to hold for unsigned values.
  for (const std::uint32_t count : {17u, 0xFFFFFFFFu}) {
    ram().store32(Table::kCount, count);
    const std::vector<std::uint8_t> before = image(ram());
    EXPECT_EQ(message_of([&] {
                run(kFileCall, {kCallee, 1, 2, 3, 4});
              }),
              kPanelCallbackCountMessage)
        << count;
    EXPECT_TRUE(image(ram()) == before) << count;
  }
}

TEST_F(PanelRoutinesTest, TheGettersAndTheSetUpPacketsWordForWord) {
  ram().store32(0x206260, 70);
  ram().store16(0x238700, 0xFFFF);
  ram().store16(0x238702, 0x1234);
  // The getter at 0x137B20 reads a word from entries 68 bytes apart; index 10 is 680 bytes in, at
  // 0x22AF7C.
  ram().store32(0x22ACD4 + 68 * 10, 0x22C000);
  EXPECT_EQ(run(0x1358E8), 70u);
  // The halfword 0xFFFF must come back zero-extended. A sign-extending load would give
  // 0xFFFFFFFFFFFFFFFF, which this comparison tells apart because run answers 64 bits.
  EXPECT_EQ(run(0x135AB0), 0x0000FFFFu);
  EXPECT_EQ(run(0x135AB8), 0x1234u);
  EXPECT_EQ(run(0x137B20, {10}), 0x22C000u);
  struct Case {
    std::uint32_t entry;
    std::uint32_t test, zmask;
  };
  // The two packets differ in words 12 and 17 alone, so one expected table serves both with those
  // two filled in from the case.
  for (const Case& c : {Case{0x1360D8, 0x00030000, 1}, Case{0x136168, 0x00050000, 0}}) {
    constexpr std::uint32_t kPacket = 0x300010;
    // Guard words on either side of the 80 bytes; they must survive, which catches a builder that
    // starts early or runs long.
    ram().store32(kPacket - 4, 0xAAAAAAAA);
    ram().store32(kPacket + 80, 0xBBBBBBBB);
    // The answer is the address just past the twenty words written.
    EXPECT_EQ(run(c.entry, {kPacket}), kPacket + 80);
    const std::uint32_t expected[] = {
        0x10000004, 0, 0,      0, 0,    0, 0,          0x50000003, 0x00008002, 0x10000000,
        0x0000000E, 0, c.test, 0, 0x47, 0, 0x3A00008C, c.zmask,    0x4E,       0};
    for (std::uint32_t k = 0; k < 20; ++k)
      EXPECT_EQ(ram().load32(kPacket + 4 * k), expected[k]) << k;
    EXPECT_EQ(ram().load32(kPacket - 4), 0xAAAAAAAAu);
    EXPECT_EQ(ram().load32(kPacket + 80), 0xBBBBBBBBu);
  }
}

TEST_F(PanelRoutinesTest, TheDirectoryReadersFillTheEntryRecord) {
  constexpr std::uint32_t kFile = 0x310000;
  constexpr std::uint32_t kRecord = 0x30F000;
  fixtures::write_guest_text(ram(), 0x30E000, "panel");
  // Two entries share the name so that the lookup has to choose: the first match wins, giving
  // offset 0x200 and not 0x300.
  fixtures::write_resident_directory(ram(), kFile,
                                     {{"frame", 0x100, {1, 2, 3, 4}},
                                      {"panel", 0x200, {5, 6, 7, 8}},
                                      {"panel", 0x300, {9, 9, 9, 9}}});
  EXPECT_EQ(run(0x136D48, {kFile, kRecord, 0x30E000}), 0u);
  // The record is five words: the file's address plus the entry's offset, then the entry's four
  // numbers.
  const std::uint32_t found[] = {kFile + 0x200, 5, 6, 7, 8};
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(ram().load32(kRecord + 4 * k), found[k]) << k;
  // The second reader takes an index where the first takes a name, so 0 selects "frame" at offset
  // 0x100.
  run(0x136E00, {kFile, kRecord, 0});
  EXPECT_EQ(ram().load32(kRecord), kFile + 0x100);
  EXPECT_EQ(ram().load32(kRecord + 16), 4u);
  // No entries: nothing written, v0 as it came.
  fixtures::write_resident_directory(ram(), kFile, {}, 0);
  const std::vector<std::uint8_t> before = image(ram());
  // Driven by hand because run can't preset v0, and this case depends on the value it held before
  // the call.
  fixtures::HandRun hand(machine_);
  hand.context.set_w(kV0, 0x5555);
  hand.context.set_w(kA0, kFile);
  hand.context.set_w(kA1, kRecord);
  hand.context.set_w(kA2, 0x30E000);
  hand.call(0x136D48, kCallSite);
  EXPECT_EQ(hand.context.w(kV0), 0x5555u);
  EXPECT_EQ(image(ram()), before);
}

TEST_F(PanelRoutinesTest, APanelStartsStepsWhenItsFileIsReadyAndEnds) {
  constexpr std::uint32_t kRecordA = 0x30A000;
  constexpr std::uint32_t kRecordB = 0x30B000;
  fixtures::write_panel_record(ram(), 2, kRecordA, {0x148000, 0x148100, 0x148200, "PANEL/a.pnl"});
  // The empty file name makes panel 3 the panel without a file, used further down.
  fixtures::write_panel_record(ram(), 3, kRecordB, {0x148000, 0x148100, 0x148200, ""});
  // Outside 1 to 7 only the three words are cleared.
  for (const std::uint32_t n : {0u, 8u}) {
    // Filled with 5 first, so that the zeros checked afterwards must come from the routine. The
    // record word gets 0x1234 to show that it is left alone.
    for (const std::uint32_t word : CurrentPanel::kClearedAtStart) ram().store32(word, 5);
    ram().store32(CurrentPanel::kRecord, 0x1234);
    run(0x147890, {n});
    for (const std::uint32_t word : CurrentPanel::kClearedAtStart)
      EXPECT_EQ(ram().load32(word), 0u);
    EXPECT_EQ(ram().load32(CurrentPanel::kRecord), 0x1234u);
    EXPECT_TRUE(stand_ins_.calls().empty());
  }
  run(0x147880);
  EXPECT_EQ(ram().load32(CurrentPanel::kNumber), 0xFFFFFFFFu);
  // In this state the step hands its position straight back and does not even ask whether a file
  // is ready.
  EXPECT_EQ(run(0x147958, {0x1AA0000}), 0x1AA0000u);
  EXPECT_TRUE(stand_ins_.calls().empty());

  run(0x147890, {2});
  // The record's start routine runs before the file is requested. It gets the panel number, and
  // the request gets the name held 64 bytes into the record.
  EXPECT_EQ(stand_ins_.targets(), (std::vector<std::uint32_t>{0x148000, 0x145388}));
  EXPECT_EQ(stand_ins_.calls_to(0x148000)[0].a0, 2u);
  EXPECT_EQ(stand_ins_.calls_to(0x145388)[0].a0, kRecordA + 64);
  EXPECT_EQ(stand_ins_.calls_to(0x145388)[0].a1, 0u);
  // Not ready: the position comes back and the step does not run; ready: the step's answer.
  stand_ins_.clear_log();
  // Of the two answers 2 alone counts as ready; 1 still holds the step back.
  stand_ins_.script(0x145980, {1, 2});
  stand_ins_.script(0x148200, {0x1AA0100});
  EXPECT_EQ(run(0x147958, {0x1AA0000}), 0x1AA0000u);
  EXPECT_EQ(run(0x147958, {0x1AA0000}), 0x1AA0100u);
  EXPECT_EQ(stand_ins_.targets(), (std::vector<std::uint32_t>{0x145980, 0x145980, 0x148200}));
  EXPECT_EQ(stand_ins_.calls_to(0x148200)[0].a0, 0x1AA0000u);
  // A panel without a file steps every frame.
  run(0x147890, {3});
  stand_ins_.clear_log();
  // The scripted answer outlives clear_log, so the step gives 0x1AA0100 again. The missing
  // 0x145980 in the targets shows that no file check was made.
  EXPECT_EQ(run(0x147958, {0x1AA0000}), 0x1AA0100u);
  EXPECT_EQ(stand_ins_.targets(), std::vector<std::uint32_t>{0x148200});
  stand_ins_.clear_log();
  run(0x147928, {4, 5});
  ASSERT_EQ(stand_ins_.targets(), std::vector<std::uint32_t>{0x148100});
  EXPECT_EQ(stand_ins_.calls_to(0x148100)[0].a1, 5u);
  // The end clears the record but keeps the number. The cleared record is why a second end, below,
  // calls nothing.
  EXPECT_EQ(ram().load32(CurrentPanel::kRecord), 0u);
  EXPECT_EQ(ram().load32(CurrentPanel::kNumber), 3u);
  stand_ins_.clear_log();
  run(0x147928);
  EXPECT_TRUE(stand_ins_.calls().empty());
}

TEST_F(PanelRoutinesTest, APanelWithoutARecordIsRefusedBeforeAnyCall) {
  ram().store32(PanelRecordTable::entry(4), 0);
  const std::vector<std::uint8_t> before = image(ram());
  {
    GuestTransaction transaction(ram());
    // The refusal comes from the missing record, since 4 lies within 1 to 7. Memory is compared
    // once the transaction has closed, so that check covers the state after the roll-back.
    EXPECT_EQ(message_of([&] { run(0x147890, {4}); }), "147890 panel 4 has no panel record");
  }
  EXPECT_EQ(image(ram()), before);
  EXPECT_TRUE(stand_ins_.calls().empty());
}

TEST_F(PanelRoutinesTest, TheBlendHoldTheSmallRoutinesAndTheSceneLatch) {
  ram().store32(0x206260, 40);
  ram().store32(0x236528, 1);
  // The word at 0x206260 is the one the getter at 0x1358E8 reads. The hold saves its 40 at
  // 0x238798, clears 0x236528 and passes 100 to 0x1358F8.
  run(0x148E60);
  EXPECT_EQ(ram().load32(0x238798), 40u);
  EXPECT_EQ(ram().load32(0x236528), 0u);
  EXPECT_EQ(stand_ins_.calls_to(0x1358F8).at(0).a0, 100u);
  EXPECT_EQ(run(0x148EA8, {17}), 17u);
  EXPECT_EQ(ram().load32(0x236528), 1u);
  // A second call leaves the word at 1, so the routine sets it and does not toggle it.
  EXPECT_EQ(run(0x148EA8, {18}), 18u);
  EXPECT_EQ(ram().load32(0x236528), 1u);
  run(0x148E88);
  // The release passes on the 40 that the hold saved, so it relies on the hold having run first.
  EXPECT_EQ(stand_ins_.calls_to(0x1358F8).at(1).a0, 40u);
  EXPECT_EQ(run(0x148EC8, {9}), 9u);
  const std::vector<std::uint8_t> quiet = image(ram());
  run(0x148EA0);
  EXPECT_EQ(image(ram()), quiet);

  ram().store32(0x23E258, 11);
  ram().store32(0x23E268, 12);
  ram().store32(0x23E270, 3);
  ram().store32(0x23E43C, 1);
  const std::vector<std::uint8_t> latched = image(ram());
  // With 3 in 0x23E270 the latch is taken and nothing changes. Only 0xFFFFFFFF there lets the two
  // source words, 11 and 12, be copied and 0x23E43C be cleared.
  run(0x146768);
  EXPECT_EQ(image(ram()), latched);
  ram().store32(0x23E270, 0xFFFFFFFF);
  run(0x146768);
  EXPECT_EQ(ram().load32(0x23E270), 11u);
  EXPECT_EQ(ram().load32(0x23E274), 12u);
  EXPECT_EQ(ram().load32(0x23E43C), 0u);
  run(0x1467B8);
  EXPECT_EQ(ram().load32(0x23E43C), 1u);
}

TEST(PanelRoutinesResume, EachRoutineResumesAtTheReturnOfEachOfItsCalls) {
  const auto panel = [](GuestRam& ram) {
    fixtures::write_panel_record(ram, 2, 0x30A000, {0x148000, 0x148100, 0x148200, "PANEL/a"});
    // Set directly so that the step and end cases have a current panel without running the start
    // first.
    ram.store32(CurrentPanel::kRecord, 0x30A000);
  };
  const auto calls = [](GuestRam& ram) {
    ram.store32(Table::kCount, 2);
    ram.store32(Table::routine(0), 0x148000);
    ram.store32(Table::routine(1), 0x148100);
  };
  const auto directory = [](GuestRam& ram) {
    fixtures::write_resident_directory(ram, 0x310000, {{"a"}, {"b"}});
  };
  // Each row ends with the number of calls the routine makes. The lookup makes two, as 0x1FDA0C
  // answers 1 for the first entry and 0 for the second; the panel step gets 2 from 0x145980 so
  // that it goes on to its second call.
  const std::vector<fixtures::ResumeCase> cases = {
      {"panel calls", kRunCalls, {}, {{0x148000, {0}}, {0x148100, {0}}}, {}, calls, 2},
      {"panel start", 0x147890, {2}, {{0x148000, {0}}, {0x145388, {0}}}, {}, panel, 2},
      {"panel step", 0x147958, {0x1AA0000}, {{0x145980, {2}}, {0x148200, {0}}}, {}, panel, 2},
      {"panel end", 0x147928, {}, {{0x148100, {0}}}, {}, panel, 1},
      {"blend hold", 0x148E60, {}, {{0x1358E8, {40}}, {0x1358F8, {0}}}, {}, nullptr, 2},
      {"directory lookup",
       0x136D48,
       {0x310000, 0x30F000, 0x30E000},
       {{0x1FDA0C, {1, 0}}},
       {},
       directory,
       2},
  };
  // An empty list means that no case reported a fault; a failure prints the ones that did.
  EXPECT_EQ(fixtures::resume_faults(cases, register_panel_modules), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "persist/save_module_words.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CardWorkerMachine;
using Sources = CheckpointSources;
using R = SaveRequest;

constexpr std::uint32_t kCheck = 0x1059D8;
constexpr std::uint32_t kRestore = 0x105AA8;
constexpr std::uint32_t kSignatures = 0x106710;
constexpr std::uint32_t kEndings = 0x1AC010;
constexpr std::uint32_t kTimeChart = 0x1ADB00;
constexpr std::uint32_t kChapters = 0x1AF500;
// Plain guest RAM addresses that the tests choose. The request holds the number 1 rather than this
// buffer address, so the machine must have buffer 1 at 0x13C0000; the resume test, which has no
// such machine, stores that pointer itself.
constexpr std::uint32_t kRequest = 0x250000;
constexpr std::uint32_t kBuffer = 0x13C0000;
constexpr std::uint32_t kSite = 0x101000;
constexpr std::uint32_t kRegistry = 0x254000;

// Returns a copy, so a snapshot taken before a call keeps its bytes while the routine changes RAM.
std::vector<std::uint8_t> image_of(GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  ram.read(address, bytes);
  return bytes;
}

// The check and the restore on a machine of the whole save module, on a record in buffer 1 that
// the request at kRequest names; each call runs on the scratchpad stack, so that guest RAM shows
// only what the routine stored, with worker A's branch budget.
class SaveRecordRestoreTest : public ::testing::Test {
 protected:
  explicit SaveRecordRestoreTest(std::initializer_list<std::uint32_t> standing_in = {})
      : machine_(standing_in) {
    ram().store32(kRequest + R::kBuffer, 1);
    // The game's save-area registry, without objects: section 1 restores none.
    ram().store32(kSaveAreaRegistryWord, kRegistry);
  }

  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return machine_.word(address); }
  // The request address is the only argument. The transaction is committed only once the routine
  // has returned, and the result is the low word of v0: 1 for accepted, 0 for refused.
  std::uint32_t call(std::uint32_t routine) {
    GuestTransaction transaction(ram());
    fixtures::HandRun run(machine_.save.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    run.memory.services = &machine_.services;
    // Worker A's budget: the one-pass checksum loops once per word of the record.
    run.memory.branch_budget = kCardThreadBranchBudget;
    run.context.set_w(kA0, kRequest);
    run.call(routine, kSite);
    transaction.commit();
    return run.context.w(kV0);
  }
  void record(bool new_game) { fixtures::write_save_record(ram(), kBuffer, new_game, 0x31); }
  // Changes a word of the record and seals it again, as a damaged but consistent file would be.
  void reseal(std::uint32_t offset, std::uint32_t value) {
    ram().store32(kBuffer + offset, value);
    // Has to follow the store above, because the checksum is computed from the record as it now
    // lies in RAM.
    ram().store32(kBuffer + SaveHeader::kChecksum, fixtures::save_record_checksum(ram(), kBuffer));
  }

  CardWorkerMachine machine_;
};

TEST_F(SaveRecordRestoreTest, ANewGameRecordIsRestoredFromSectionsZeroAndSevenAlone) {
  record(true);
  // Taken after the record is written and before either routine runs, so a write to the live
  // variables by the check or the restore would show in the last comparison.
  const std::vector<std::uint8_t> variables =
      bytes_at(ram(), ScriptVariables::kBase, ScriptVariables::kSize);
  EXPECT_EQ(call(kCheck), 1u);
  EXPECT_EQ(call(kRestore), 1u);
  EXPECT_EQ(bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize),
            bytes_at(ram(), kBuffer, SaveHeader::kSize));
  EXPECT_EQ(word(SaveHeader::kLive + SaveHeader::kNewGame), 1u);
  // Section 2 carries the script variables, as the whole-record test shows; unchanged variables
  // mean that a new-game record does not apply it.
  EXPECT_EQ(bytes_at(ram(), ScriptVariables::kBase, ScriptVariables::kSize), variables);
}

TEST_F(SaveRecordRestoreTest, AWholeRecordIsRestoredSectionBySection) {
  record(false);
  // The restore is called without a check before it: it does its own refusing and does not depend
  // on an earlier call.
  EXPECT_EQ(call(kRestore), 1u);
  EXPECT_EQ(bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize),
            bytes_at(ram(), kBuffer, SaveHeader::kSize));
  EXPECT_EQ(bytes_at(ram(), ScriptVariables::kBase, ScriptVariables::kSize),
            bytes_at(ram(), kBuffer + SaveRecord::kSectionOffsets[2], ScriptVariables::kSize));
}

TEST_F(SaveRecordRestoreTest, ADamagedRecordIsRefusedBeforeAnythingIsApplied) {
  struct Case {
    const char* what;
    std::uint32_t offset;
    std::uint32_t value;
    // When true, the checksum is made to match the damaged record, which leaves the value itself
    // as the only ground for refusal; when false, the old checksum stays and must disagree.
    bool reseal;
  };
  // The size comes from the live header, so the longer and shorter cases lie 2048 bytes either
  // side of what this machine expects.
  const std::uint32_t size = word(SaveHeader::kLive + SaveHeader::kRecordSize);
  const std::vector<Case> cases = {
      {"one changed word", 4000, 0x12345678, false},
      {"the checksum", SaveHeader::kChecksum, 0, false},
      // A record that claims another size, its checksum made over that size: the size's own
      // refusal, before the sum runs over a length the record chose.
      {"a longer size", SaveHeader::kRecordSize, size + 2048, true},
      {"a shorter size", SaveHeader::kRecordSize, size - 2048, true},
      {"a size below the header", SaveHeader::kRecordSize, 40, true},
      {"a size past the buffer", SaveHeader::kRecordSize, 0x50000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each case, so damage from the previous one does not carry over.
    record(false);
    if (c.reseal) {
      reseal(c.offset, c.value);
    } else {
      ram().store32(kBuffer + c.offset, c.value);
    }
    // Taken after the damage is stored; the only differences that could appear are those the
    // restore makes.
    const std::vector<std::uint8_t> before = image_of(ram());
    EXPECT_EQ(call(kRestore), 0u);
    EXPECT_TRUE(image_of(ram()) == before);
  }
}

TEST_F(SaveRecordRestoreTest, AReaderThatRefusesEndsTheRestoreWithTheEarlierSectionsApplied) {
  record(false);
  // The chapter list is live with another count than the record's.
  ram().store32(Sources::kChapterFile, 0x1E4C000);
  // With the chapter list live, its reader compares counts and returns 0 when they differ, which
  // makes the restore return 0 as well.
  ram().store32(Sources::kChapterCount, 9);
  EXPECT_EQ(call(kRestore), 0u);
  // There is no rollback: the header and the script variables already hold the record's values
  // although the result is 0. A caller cannot take 0 to mean that live state is untouched.
  EXPECT_EQ(bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize),
            bytes_at(ram(), kBuffer, SaveHeader::kSize));
  EXPECT_EQ(bytes_at(ram(), ScriptVariables::kBase, ScriptVariables::kSize),
            bytes_at(ram(), kBuffer + SaveRecord::kSectionOffsets[2], ScriptVariables::kSize));
}

class SaveRecordCheckTest : public SaveRecordRestoreTest {
 protected:
  SaveRecordCheckTest() : SaveRecordRestoreTest({kSignatures}) {
    machine_.stand_ins().script(kSignatures, {1});
  }
};

TEST_F(SaveRecordCheckTest, ALayoutMismatchIsRefusedWithoutLookingAtTheSignatures) {
  record(false);
  EXPECT_EQ(call(kCheck), 1u);
  const std::vector<fixtures::StandInCall> calls = machine_.stand_ins().calls_to(kSignatures);
  ASSERT_EQ(calls.size(), 1u);
  // The second argument is an offset from the live header's descriptor 7, applied to the record's
  // buffer.
  EXPECT_EQ(calls[0].a0, kBuffer + 1488);
  EXPECT_EQ(calls[0].a1, kBuffer + word(SaveHeader::descriptor(SaveHeader::kLive, 7) +
                                        SectionDescriptor::kExtraOffset));
  // Without this the call logged by the first check would still be there, and the emptiness test
  // below would fail.
  machine_.stand_ins().clear_log();
  ram().store32(SaveHeader::descriptor(kBuffer, 3) + SectionDescriptor::kOffset, 1);
  EXPECT_EQ(call(kCheck), 0u);
  EXPECT_TRUE(machine_.stand_ins().calls_to(kSignatures).empty());
  machine_.stand_ins().script(kSignatures, {0});
  ram().store32(SaveHeader::descriptor(kBuffer, 3) + SectionDescriptor::kOffset,
                word(SaveHeader::descriptor(SaveHeader::kLive, 3) + SectionDescriptor::kOffset));
  EXPECT_EQ(call(kCheck), 0u);
}

// ---- the ending, time-chart and chapter readers --------------------------------------------

class SaveSectionReadersTest : public ::testing::Test {
 protected:
  // For the list readers the section is a count word followed by 16 bytes of bits. For the chart
  // it has the label at +4 and the count at +8, and the node bits come from the separate area.
  static constexpr std::uint32_t kSection = 0x251000;
  static constexpr std::uint32_t kArea = 0x252000;
  static constexpr std::uint32_t kNodeBits = 0x1E4B800;

  std::uint32_t read(std::uint32_t reader) {
    return static_cast<std::uint32_t>(machine_.routed(reader, kSection, kArea));
  }
  std::vector<std::uint8_t> bits(std::uint32_t address) { return bytes_at(ram(), address, 16); }
  // Consecutive values make a copy from a wrong offset visible. Seeds 0x40 and 0x80 give 0x40 to
  // 0x4F and 0x80 to 0x8F, so live and saved bits share no byte.
  void fill(std::uint32_t address, std::uint8_t seed, std::uint32_t count = 16) {
    for (std::uint32_t i = 0; i < count; ++i) {
      ram().store8(address + i, static_cast<std::uint8_t>(seed + i));
    }
  }
  GuestRam& ram() { return machine_.ram(); }

  CardWorkerMachine machine_;
};

TEST_F(SaveSectionReadersTest, EachListTakesItsBitsOnlyWhenTheCountsAgree) {
  struct Case {
    const char* what;
    std::uint32_t reader;
    std::uint32_t live_word;   // non-zero while the list is live
    std::uint32_t count_word;  // the live list's count
    std::uint32_t bits;        // the live bits
    bool live;
    std::uint32_t live_count;
    std::uint32_t section_count;
    std::uint32_t v0;
    // The bits afterwards: 'k' kept, 'r' the record's, 'z' zero.
    char outcome;
  };
  // A live list takes the bits when the counts are equal, 0 and 0 included, and otherwise returns
  // 0 and keeps its own. A list that is not live returns 1 whatever the count, but the endings are
  // zeroed while the chapters are kept.
  const std::vector<Case> cases = {
      {"endings not live", kEndings, Sources::kEndingsFile, Sources::kEndingCount,
       Sources::kEndingsReached, false, 0, 5, 1, 'z'},
      {"endings of the count", kEndings, Sources::kEndingsFile, Sources::kEndingCount,
       Sources::kEndingsReached, true, 5, 5, 1, 'r'},
      {"endings of another count", kEndings, Sources::kEndingsFile, Sources::kEndingCount,
       Sources::kEndingsReached, true, 5, 6, 0, 'k'},
      {"endings written while not live", kEndings, Sources::kEndingsFile, Sources::kEndingCount,
       Sources::kEndingsReached, true, 0, 0, 1, 'r'},
      {"chapters not live", kChapters, Sources::kChapterFile, Sources::kChapterCount,
       Sources::kChaptersOffered, false, 0, 5, 1, 'k'},
      {"chapters of the count", kChapters, Sources::kChapterFile, Sources::kChapterCount,
       Sources::kChaptersOffered, true, 7, 7, 1, 'r'},
      {"chapters written while not live", kChapters, Sources::kChapterFile, Sources::kChapterCount,
       Sources::kChaptersOffered, true, 7, 0, 0, 'k'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ram().store32(c.live_word, c.live ? 0x1E4C000 : 0);
    ram().store32(c.count_word, c.live_count);
    fill(c.bits, 0x40);
    ram().store32(kSection, c.section_count);
    fill(kSection + 4, 0x80);
    // Both copies are made before the call, since the reader may overwrite the live bits.
    const std::vector<std::uint8_t> live = bits(c.bits);
    const std::vector<std::uint8_t> saved = bits(kSection + 4);
    EXPECT_EQ(read(c.reader), c.v0);
    const std::vector<std::uint8_t> after = bits(c.bits);
    switch (c.outcome) {
      case 'k':
        EXPECT_EQ(after, live);
        break;
      case 'r':
        EXPECT_EQ(after, saved);
        break;
      default:
        EXPECT_EQ(after, std::vector<std::uint8_t>(16, 0));
        break;
    }
  }
}

TEST_F(SaveSectionReadersTest, TheChartTakesItsLabelFirstAndItsNodeBitsWhenTheCountAgrees) {
  ram().store32(kSection + 4, 12);
  ram().store32(kSection + 8, 40);
  fill(kArea, 0x10, 5);
  // No chart laid out: nothing changes.
  ram().store32(Sources::kChartLabel, 3);
  EXPECT_EQ(read(kTimeChart), 1u);
  EXPECT_EQ(machine_.word(Sources::kChartLabel), 3u);

  ram().store32(Sources::kChartLaidOut, 0x1E4B000);
  ram().store32(Sources::kChartFlags, kNodeBits);
  ram().store32(Sources::kChartFlagsLength, 5);
  // One byte more than the flag length of 5: the sixth, 0x75, shows whether the copy runs past the
  // end.
  fill(kNodeBits, 0x70, 6);
  // The section says 40, so 41 is the mismatch that refuses the node bits.
  ram().store32(Sources::kChartWord, 41);
  EXPECT_EQ(read(kTimeChart), 0u);
  // The label index is taken although the section is refused.
  EXPECT_EQ(machine_.word(Sources::kChartLabel), 12u);
  EXPECT_EQ(bytes_at(ram(), kNodeBits, 6),
            (std::vector<std::uint8_t>{0x70, 0x71, 0x72, 0x73, 0x74, 0x75}));
  // Only the count changes, so the same section is now accepted: five bytes come from the area,
  // and 0x75 stays.
  ram().store32(Sources::kChartWord, 40);
  EXPECT_EQ(read(kTimeChart), 1u);
  EXPECT_EQ(bytes_at(ram(), kNodeBits, 6),
            (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x75}));
}

// ---- resumption ----------------------------------------------------------------------------

TEST(SaveRecordRestoreResume, TheCheckTheRestoreAndTheChartReaderResumeAtEachReturn) {
  using Callee = fixtures::ResumeCase::Callee;
  // Gets the routines past their early exits: the two sizes agree, the stored checksum 0x1234 is
  // what the scripted callee 0x105410 returns, and the chart counts as laid out.
  const auto request = [](GuestRam& ram) {
    ram.store32(SaveModuleWords::buffer_word(1), kBuffer);
    ram.store32(kRequest + R::kBuffer, 1);
    ram.store32(SaveHeader::kLive + SaveHeader::kRecordSize, 61440);
    ram.store32(kBuffer + SaveHeader::kRecordSize, 61440);
    ram.store32(kBuffer + SaveHeader::kChecksum, 0x1234);
    ram.store32(Sources::kChartLaidOut, 0x1E4B000);
  };
  std::vector<Callee> readers = {{0x175F78, {}}, {0x105410, {0x1234}}};
  for (const std::uint32_t reader :
       {0x106558, 0x1066F8, 0x10BD88, 0x101108, 0x19CEB8, 0x1AC010, 0x1ADB00, 0x1AF500}) {
    // Each of these answers 1, because a reader that answers 0 would end the restore before the
    // later calls.
    readers.push_back({reader, {1}});
  }
  // The last number is how many returns the routine is resumed at, one for each scripted callee: 2
  // for the check, 2 + 8 = 10 for the restore, 1 for the chart.
  const fixtures::ResumeCase cases[] = {
      {"check", kCheck, {kRequest}, {{0x106618, {1}}, {kSignatures, {1}}}, {}, request, 2},
      {"restore", kRestore, {kRequest}, readers, {}, request, 10},
      {"chart", kTimeChart, {0x251000, 0x252000}, {{0x1FC524, {}}}, {}, request, 1},
  };
  // The checker reports faults as strings, so an empty list is the passing result.
  EXPECT_EQ(fixtures::resume_faults(cases,
                                    [](TranslatedFunctionTable& table) {
                                      CardThreadResumePoints points;
                                      register_save_record_restore(table, points);
                                      register_save_section_readers(table, points);
                                    }),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

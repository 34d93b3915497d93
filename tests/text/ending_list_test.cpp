/*
 * Tests an endings list kept in simulated guest memory. Loading copies a record file to an
 * address, points a 128-word table at its records and clears the reached bits, while serving takes
 * up a file that already sits in memory. Marking then looks a key up among the records and sets
 * the bit at the matching table index, and the reader combines records, bits, the story word and a
 * variable into entries. Loading or serving has to come first, because marking and reading work
 * from the count and table it leaves.
 */
#include "text/ending_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/record_file_builder.h"
#include "font_testing.h"
#include "resident_file_testing.h"
#include "text/record_file.h"

namespace hq7 {
namespace {

using fixtures::build_record_file;
using fixtures::BuiltRecordFile;
using fixtures::FileRecord;
using fixtures::numbered_records;
using namespace font_testing;

constexpr std::uint32_t kFileAddress = 0x1300000;
constexpr std::uint32_t kKey = 0x250000;
// The table's 128 words end at 0x1E4BD08 + 0x200 = 0x1E4BF08, exactly where the reached bits
// begin, so a 129th pointer would overwrite the bits.
constexpr std::uint32_t kRecordTable = 0x1E4BD08;
constexpr std::uint32_t kReachedBits = 0x1E4BF08;
constexpr std::uint32_t kStoryWord = 0x235B00;
constexpr std::uint32_t kVariable380 = 0x238DE8;

// A session image with something in every word the endings list could write.
void fill_words(GuestRam& ram) {
  // Every value stored here is nonzero, so a word that reads 0 after a load was cleared by the
  // load and not merely left from a fresh image.
  for (std::uint32_t i = 0; i < 128; ++i) ram.store32(kRecordTable + 4 * i, 0xDEAD0000 + i);
  for (std::uint32_t i = 0; i < 16; ++i) ram.store8(kReachedBits + i, 0xFF);
  ram.store32(0x2381A8, 7);
  ram.store32(0x2381AC, 8);
}

// The middle record has number 0 on purpose: it has neither key nor name, yet it still takes a
// table entry and counts towards the 3 endings.
BuiltRecordFile three_endings() {
  return build_record_file({{1, "END_A", "First light"}, {0, "", ""}, {2, "END_B", "Long night"}});
}

TEST(EndingList, LoadPlacesTheFileAndTakesItAsTheLiveList) {
  GuestRam ram;
  fill_words(ram);
  const BuiltRecordFile file = three_endings();
  load_ending_list(ram, kFileAddress, file.bytes);

  EXPECT_FALSE(ram.in_transaction());
  std::vector<std::uint8_t> placed(file.size());
  ram.read(kFileAddress, placed);
  EXPECT_EQ(placed, file.bytes);
  // The record of number 0 is two bytes long.
  EXPECT_EQ(file.offsets, (std::vector<std::uint32_t>{2, 29, 31}));
  // The three records get absolute addresses, for example 0x1300000 + 29 for the second, and the
  // other 125 entries must be cleared of the filler.
  for (std::uint32_t i = 0; i < 128; ++i) {
    const std::uint32_t expected = i < 3 ? kFileAddress + file.offsets[i] : 0;
    EXPECT_EQ(ram.load32(kRecordTable + 4 * i), expected) << i;
  }
  // These two words describe the pending file; 0 and 0xFFFFFFFF are how a finished load leaves
  // them, and serving must end in the same state.
  EXPECT_EQ(ram.load32(0x238AD0), 0u);
  EXPECT_EQ(ram.load32(0x238AD4), 0xFFFFFFFFu);
  EXPECT_EQ(ram.load32(0x2381A0), 3u);
  EXPECT_EQ(ram.load32(0x2381A4), kFileAddress);
  EXPECT_EQ(ram.load32(0x2381A8), 0u);
  EXPECT_EQ(ram.load32(0x2381AC), 0u);
  EXPECT_EQ(ram.load32(0x2381B0), 1u);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram.load8(kReachedBits + i), 0u) << i;

  // An empty file gives an empty table and a count of 0.
  GuestRam empty;
  fill_words(empty);
  load_ending_list(empty, kFileAddress, build_record_file({}).bytes);
  EXPECT_EQ(empty.load32(0x2381A0), 0u);
  EXPECT_EQ(empty.load32(kRecordTable), 0u);
  EXPECT_TRUE(read_ending_list(empty).empty());
}

TEST(EndingList, EveryStorysMemberLoadsAtItsKnownSize) {
  struct Case {
    std::uint32_t size;
    std::uint32_t count;
  };
  // Checking the pointer of the last record proves that the walk stayed in step through the whole
  // file, since each record's start depends on the length of those before it.
  for (const Case c : {Case{410, 12}, Case{592, 20}, Case{2'696, 90}}) {
    GuestRam ram;
    const BuiltRecordFile file = build_record_file(numbered_records(c.count, "E"), {}, c.size);
    ASSERT_EQ(file.size(), c.size);
    load_ending_list(ram, kFileAddress, file.bytes);
    EXPECT_EQ(ram.load32(0x2381A0), c.count) << c.size;
    EXPECT_EQ(ram.load32(kRecordTable + 4 * (c.count - 1)),
              kFileAddress + file.offsets[c.count - 1])
        << c.size;
  }
}

// Each case starts from the same good file, address and filled image and spoils one thing, so the
// expected message can come only from that change.
TEST(EndingList, EachDamageIsRefusedWithGuestMemoryUntouched) {
  struct Damage {
    const char* name;
    std::function<void(GuestRam&, std::vector<std::uint8_t>&, std::uint32_t&)> apply;
    Outcome expected;
  };
  const BuiltRecordFile good = three_endings();
  const auto runtime = [](const char* message) { return refusal<std::runtime_error>(message); };
  const auto invalid = [](const char* message) { return refusal<std::invalid_argument>(message); };
  const Damage damages[] = {
      {"one byte", [](GuestRam&, auto& f, auto&) { f.resize(1); },
       runtime("Truncated 1AB330 / 1AF010 record file")},
      {"count 129",
       [](GuestRam&, auto& f, auto&) {
         // The count byte and the records agree at 129, so the refusal comes from the 128-entry
         // table and not from a truncated file.
         f = build_record_file(numbered_records(129, "K"), std::uint8_t{129}).bytes;
       },
       runtime("1AB330 original pointer capacity exceeded")},
      {"count past the records", [](GuestRam&, auto& f, auto&) { f[0] = 4; },
       runtime("Truncated 1AB330 record")},
      {"name without a NUL", [&](GuestRam&, auto& f, auto&) { f.resize(good.records_end - 2); },
       runtime("Missing 1AB330 record terminator")},
      {"name NUL without the byte after it",
       [&](GuestRam&, auto& f, auto&) { f.resize(good.records_end - 1); },
       runtime("Missing 1AB330 record terminator")},
      {"record cut before its name",
       [&](GuestRam&, auto& f, auto&) { f.resize(good.offsets[2] + 10); },
       runtime("Missing 1AB330 record terminator")},
      {"number-0 record of one byte",
       [](GuestRam&, auto& f, auto&) {
         f = build_record_file({{0, "", ""}}).bytes;
         f.pop_back();
       },
       runtime("Missing 1AB330 record terminator")},
      {"address 0", [](GuestRam&, auto&, std::uint32_t& a) { a = 0; },
       invalid("Invalid 1AB330 file slot 5 allocation")},
      {"past 32 MiB",
       [](GuestRam&, auto& f, std::uint32_t& a) {
         // The file's end lands one byte past guest memory, the smallest overrun there is.
         a = kGuestRamSize - static_cast<std::uint32_t>(f.size()) + 1;
       },
       invalid("Invalid 1AB330 file slot 5 allocation")},
      {"address + size wraps 32 bits",
       [](GuestRam&, auto& f, std::uint32_t& a) {
         // Address plus size comes to 0xFFFFFFFF + 8, which wraps to 7 in 32 bits; a bound check
         // on the wrapped sum would accept it.
         a = 0xFFFFFFFFu - static_cast<std::uint32_t>(f.size()) + 8;
       },
       invalid("Invalid 1AB330 file slot 5 allocation")},
      {"a live list", [](GuestRam& r, auto&, auto&) { r.store32(0x2381A4, 0x1400000); },
       invalid("1AB330 ending list is already live")},
  };
  for (const Damage& damage : damages) {
    GuestRam ram;
    fill_words(ram);
    std::vector<std::uint8_t> file = good.bytes;
    std::uint32_t address = kFileAddress;
    damage.apply(ram, file, address);
    // The snapshot is taken after the damage, because the live-list case itself writes to memory
    // and that write must not count as a change made by the load.
    const ImageSnapshot before(ram);
    EXPECT_EQ(outcome_of([&] { load_ending_list(ram, address, file); }), damage.expected)
        << damage.name;
    EXPECT_TRUE(before.matches(ram)) << damage.name;
    EXPECT_FALSE(ram.in_transaction()) << damage.name;
  }

  resident_testing::expect_refused_inside_a_transaction(
      [&](GuestRam& ram) { load_ending_list(ram, kFileAddress, good.bytes); });
}

TEST(EndingList, ServeTakesOnlyAPendingFile) {
  GuestRam ram;
  // A fresh image, with both pending words 0, has nothing to take and returns 0, whereas the
  // 0xFFFFFFFF stored below makes the same call throw.
  EXPECT_EQ(serve_ending_list(ram), 0u);
  EXPECT_EQ(ram.load32(0x2381A4), 0u);

  ram.store32(0x238AD4, 0xFFFFFFFF);
  EXPECT_EQ(outcome_of([&] { serve_ending_list(ram); }),
            refusal<std::runtime_error>("100718 requires pending original file slot 5"));

  // A file the game's loader placed is taken as the loader would leave it.
  const BuiltRecordFile file = three_endings();
  ram.write(0x1400000, file.bytes);
  ram.store32(0x238AD0, 0x1400000);
  ram.store32(0x238AD4, file.size());
  EXPECT_EQ(serve_ending_list(ram), 1u);
  EXPECT_EQ(ram.load32(0x2381A4), 0x1400000u);
  // The third entry points into the file at 0x1400000, so the records are used where they lie and
  // not moved to another address.
  EXPECT_EQ(ram.load32(kRecordTable + 8), 0x1400000u + file.offsets[2]);
  EXPECT_EQ(ram.load32(0x238AD0), 0u);
  EXPECT_EQ(ram.load32(0x238AD4), 0xFFFFFFFFu);
}

TEST(EndingList, MarkingSetsTheFirstMatchingKeysBit) {
  GuestRam ram;
  EXPECT_EQ(mark_ending_reached(ram, kKey), 0u) << "no list yet";
  // The bit comes from the position in the table and not from the record's number: END_B matches
  // first at index 1 and gives 0x02, although its number is 3.
  load_ending_list(
      ram, kFileAddress,
      build_record_file(
          {{0, "", ""}, {3, "END_B", "Twin one"}, {4, "END_B", "Twin two"}, {5, "END_C", "Third"}})
          .bytes);
  struct Case {
    const char* key;
    std::uint32_t result;
    std::uint8_t bits;
  };
  // The cases share one image and the bits accumulate. Marking END_B twice still returns 1 and
  // leaves 0x02, END_C at index 3 adds 0x08 to make 0x0A, and END_ shows that a prefix is no
  // match.
  for (const Case c : {Case{"END_X", 0, 0x00}, Case{"", 0, 0x00}, Case{"END_B", 1, 0x02},
                       Case{"END_B", 1, 0x02}, Case{"END_C", 1, 0x0A}, Case{"END_", 0, 0x0A}}) {
    resident_testing::write_guest_string(ram, kKey, c.key);
    EXPECT_EQ(mark_ending_reached(ram, kKey), c.result) << c.key;
    EXPECT_EQ(ram.load8(kReachedBits), c.bits) << c.key;
  }
  ram.store32(0x2381A0, 129);
  EXPECT_EQ(outcome_of([&] { mark_ending_reached(ram, kKey); }),
            refusal<std::runtime_error>("Corrupt 1AB4A8 ending count"));
}

TEST(EndingList, ReaderNamesReachedEndingsAndLightsVi4vsEnding78) {
  GuestRam ram;
  EXPECT_TRUE(read_ending_list(ram).empty());
  // Eighty records are needed so that index 78 exists and has a neighbour on each side.
  std::vector<FileRecord> records = numbered_records(80, "E");
  records[5].number = 0;
  load_ending_list(ram, kFileAddress, build_record_file(records).bytes);
  ram.store32(kStoryWord, 1);
  ram.store8(kReachedBits, 0x21);      // endings 0 and 5
  ram.store8(kReachedBits + 9, 0x80);  // ending 79
  ram.store16(kVariable380, 1);

  std::vector<EndingListEntry> expected(80);
  expected[0] = {true, "E title 000", false};
  expected[5] = {true, "", false};  // a record of number 0 has no name
  // Ending 78 is lit without being reached: its bit is clear, but the story word and variable 380
  // are both 1. It still gets no name, because names go with reached endings.
  expected[78] = {false, "", true};
  expected[79] = {true, "E title 079", false};
  EXPECT_EQ(read_ending_list(ram), expected);

  ram.store32(kStoryWord, 0);
  expected[78].lit = false;
  EXPECT_EQ(read_ending_list(ram), expected) << "di4 lights nothing";

  // A count of 129 is more than the table can hold, so the reader throws before it could follow a
  // pointer past the end.
  ram.store32(0x2381A0, 129);
  EXPECT_EQ(outcome_of([&] { read_ending_list(ram); }),
            refusal<std::runtime_error>("Corrupt 1AB330 ending count"));
}

TEST(EndingList, OnlyVi4vsEnding78IsPresentUnreached) {
  struct Case {
    const char* name;
    std::uint32_t index, story, count;
    std::uint16_t variable;
    bool reached;
    bool present;
  };
  // Presence needs index 78, story 1 and a count above 78, and then either the reached bit or a
  // variable of exactly 1. The last four rows satisfy the final condition and break one of the
  // others.
  const Case cases[] = {
      {"variable 380 is 1", 78, 1, 79, 1, false, true},
      {"reached", 78, 1, 79, 0, true, true},
      {"neither", 78, 1, 79, 0, false, false},
      {"variable 380 is 2", 78, 1, 79, 2, false, false},
      {"only 78 endings", 78, 1, 78, 1, true, false},
      {"di4", 78, 0, 79, 1, true, false},
      {"di2", 78, 2, 79, 1, true, false},
      {"ending 77", 77, 1, 79, 1, true, false},
  };
  for (const Case& c : cases) {
    GuestRam ram;
    ram.store32(kStoryWord, c.story);
    ram.store32(0x2381A0, c.count);
    ram.store16(kVariable380, c.variable);
    // Index 78 falls in byte 78 / 8 = 9 of the reached bits.
    if (c.reached) ram.store8(kReachedBits + c.index / 8, bit_mask(c.index));
    EXPECT_EQ(ending_entry_78_present(ram, c.index), c.present) << c.name;
  }
}

}  // namespace
}  // namespace hq7

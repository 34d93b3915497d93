/*
 * Builds small script containers in host memory, has ScriptIndexBuilder lay them out in simulated
 * guest RAM, and compares the resulting words with addresses worked out in the tests. The success
 * tests follow the layout of header, image and label table, the relocation of bucket words and the
 * numbering of labels. The failure tests damage the container, misplace the arena or hold a guard
 * open, then expect a given message. The fixture fills the arena before a test body runs, so
 * leftovers of a refused build show up afterwards.
 */
#include "script/script_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

using fixtures::BuiltScenario;
using fixtures::get32;
using fixtures::message_of;
using fixtures::put16;
using fixtures::put32;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;

// The start is a multiple of 64, so expected addresses such as kArenaStart + 448 need no rounding
// of the start itself.
constexpr std::uint32_t kArenaStart = 0x400000;
constexpr std::uint32_t kArenaEnd = 0x500000;
// A nonzero fill makes stray zeros visible as well as other values.
constexpr std::uint8_t kArenaFill = 0x5A;

// The length comes from the string, so the hash gets the name without its terminating zero.
std::uint32_t bucket_of(const std::string& name) {
  return label_hash_bucket({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

// GoogleTest creates a new fixture object for each TEST_F, so ram_ and its fill are not shared
// between tests.
class ScriptIndexBuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(ram_.bytes().data() + kArenaStart, kArenaFill, kArenaEnd - kArenaStart);
  }

  // Compares the whole arena with the fill byte, then requires that no transaction, budget or
  // journal entry is left. Call it after local budget and transaction guards have gone out of
  // scope, or it reports false because of them.
  bool arena_untouched() const {
    const std::uint8_t* arena = ram_.bytes().data() + kArenaStart;
    for (std::uint32_t i = 0; i < kArenaEnd - kArenaStart; ++i) {
      if (arena[i] != kArenaFill) return false;
    }
    return !ram_.in_transaction() && !ram_.budget_active() && ram_.journal().empty();
  }

  std::uint32_t word(std::uint32_t address) { return ram_.raw_load32(address); }
  std::uint16_t half(std::uint32_t address) {
    std::uint16_t value;
    // memcpy reads the two bytes without needing an aligned pointer.
    std::memcpy(&value, ram_.bytes().data() + address, 2);
    return value;
  }

  GuestRam ram_;
};

// For "abc" the shifted sum is 97 + 196 + 396 = 689 = 0x2B1, and 0xB1 + 0x02 gives bucket 0xB3.
// For 32 ones the low bytes give 0xFF + 0xFF = 0x1FE, of which 0xFE remains.
TEST(LabelHashBucket, FoldsTheShiftedSum) {
  EXPECT_EQ(bucket_of(""), 0u);
  EXPECT_EQ(bucket_of("abc"), 0xB3u);
  // Byte i is shifted by i mod 32 and the sum wraps: 32 ones sum to 0xFFFFFFFF, 33 to 0.
  EXPECT_EQ(bucket_of(std::string(32, '\x01')), 0xFEu);
  EXPECT_EQ(bucket_of(std::string(33, '\x01')), 0u);
  GuestRam ram;
  // Four bytes are copied to include the terminating zero, since the guest overload is given an
  // address and no length.
  std::memcpy(ram.bytes().data() + 0x1000, "abc", 4);
  EXPECT_EQ(label_hash_bucket(ram, 0x1000), 0xB3u);
}

TEST_F(ScriptIndexBuilderTest, PlacesRelocatesAndNumbersTwoBlocks) {
  // "stray" is filed in the chain of "start", not under its own bucket: accepted as it stands.
  const ScrBlockBuilder first = ScrBlockBuilder()
                                    .label("start", 0)
                                    .label("_skip", 2)
                                    .label_in_bucket("stray", 4, bucket_of("start"))
                                    .label("a", 6)
                                    .code(std::vector<std::uint8_t>(10, 7));
  // The second block shows that ids run on across blocks. The leading underscore makes "_x"
  // anonymous, so it takes no id and no table entry.
  const ScrBlockBuilder second = ScrBlockBuilder().label("abcd", 1).label("_x", 3);
  const fixtures::BuiltScr first_built = first.build();
  const fixtures::BuiltScr second_built = second.build();
  const BuiltScenario scenario =
      ScenarioLinkBuilder().block(first_built.bytes).block(second_built.bytes).build();

  const ScriptIndex index =
      ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart + 1, kArenaEnd);

  // The start kArenaStart + 1 is rounded up to the next multiple of 64. The header then gets 448
  // bytes, and the label table starts at the next 64-byte boundary after the image; adding 63 and
  // masking turns 130 into 192, for example, and leaves 128 alone.
  const std::uint32_t h = kArenaStart + 64;
  const std::uint32_t n = h + 448;
  const std::uint32_t x = (n + static_cast<std::uint32_t>(scenario.bytes.size()) + 63) & ~63u;
  // Four numbered labels take 4 bytes each in the table, so the used part of the arena ends at x +
  // 16.
  EXPECT_EQ(index, (ScriptIndex{h, n, 2, 4, x, x + 16}));
  EXPECT_EQ(word(h + ScriptDataRecord::kImageBase), n);
  EXPECT_EQ(word(h + ScriptDataRecord::kScenarioBlockCount), 2u);
  EXPECT_EQ(word(h + ScriptDataRecord::kLabelCount), 4u);
  EXPECT_EQ(word(h + ScriptDataRecord::kLabelTable), x);
  // The whole container is copied to n, so offsets from its start become guest addresses by adding
  // n.
  const std::uint32_t a = n + scenario.block_offsets[0];
  const std::uint32_t b = n + scenario.block_offsets[1];
  EXPECT_EQ(word(h + script_data_block_word(0)), a);
  EXPECT_EQ(word(h + script_data_block_word(1)), b);
  // Bytes the index does not write keep what the arena held.
  EXPECT_EQ(word(h + script_data_block_word(2)), 0x5A5A5A5Au);

  // Bucket words and code boundaries are guest addresses; links stay relative.
  EXPECT_EQ(word(a + ScrBlock::kCodeBoundary), a + first_built.code_boundary);
  EXPECT_EQ(word(a + ScrBlock::kBuckets + 4 * bucket_of("start")),
            a + first_built.record_offsets[0]);
  // An empty bucket must stay 0. Adding the block address to it as well would turn "no chain" into
  // a pointer to the block's start.
  EXPECT_EQ(word(a + ScrBlock::kBuckets + 4 * bucket_of("zzz-empty")), 0u);
  // The link in a record's first two bytes is the distance to the next record of the chain.
  // "start" needs 8 + 5 + 1 = 14 bytes, rounded up to 16, and a link has to be 0 or that length,
  // so "stray" lies directly behind it.
  EXPECT_EQ(half(a + first_built.record_offsets[0]),
            first_built.record_offsets[2] - first_built.record_offsets[0]);

  // Numbering runs block by block, bucket by bucket in chain order; anonymous labels get 0xFFFF.
  // Block 0's buckets in ascending order: "a" (97), "_skip", and the chain of "start".
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_bucket = {
      {bucket_of("a"), 3}, {bucket_of("_skip"), 1}, {bucket_of("start"), 0}};
  // Sorting by the computed bucket gives the order the builder walks in, so the expectation does
  // not depend on how the list above is written.
  std::sort(by_bucket.begin(), by_bucket.end());
  std::vector<std::uint32_t> expected_records;
  for (const auto& [bucket, label] : by_bucket) {
    expected_records.push_back(label);
    if (label == 0) expected_records.push_back(2);  // "stray" follows "start" in its chain
  }
  // Counts numbered labels only. "a" gets 0, "start" 1 and "stray" 2, which leaves 3 for "abcd" in
  // the second block.
  std::uint16_t next_id = 0;
  for (const std::uint32_t label : expected_records) {
    const std::uint32_t record = a + first_built.record_offsets[label];
    // Label 1 is "_skip". Leaving next_id alone here keeps the ids dense, so that an id can serve
    // directly as an index into the label table.
    if (label == 1) {
      EXPECT_EQ(half(record + ScrSymbol::kLabelId), 0xFFFF);
      continue;
    }
    EXPECT_EQ(half(record + ScrSymbol::kLabelId), next_id);
    EXPECT_EQ(word(x + 4 * next_id), record);
    ++next_id;
  }
  EXPECT_EQ(half(b + second_built.record_offsets[0] + ScrSymbol::kLabelId), 3);
  // Id 3 sits at byte 12 of the table, and its entry is the record's guest address, not its code
  // target.
  EXPECT_EQ(word(x + 12), b + second_built.record_offsets[0]);
  EXPECT_EQ(half(b + second_built.record_offsets[1] + ScrSymbol::kLabelId), 0xFFFF);
  EXPECT_FALSE(ram_.in_transaction());
  EXPECT_FALSE(ram_.budget_active());
}

// A record has 8 fixed bytes, the name and a zero, rounded up to a multiple of 4. "a" needs 10
// bytes and takes 12; "abcd" needs 13 and takes 16. The first record starts at 1076, so the
// boundary is 1104.
TEST_F(ScriptIndexBuilderTest, RecordEndsAfterItsNameRoundedToWords) {
  // A one-byte name ends its record at p + 12, a four-byte name at p + 16.
  const BuiltScenario scenario =
      ScenarioLinkBuilder().block(ScrBlockBuilder().label("a", 0).label("abcd", 0)).build();
  const std::uint32_t boundary = get32(scenario.bytes, scenario.block_offsets[0] + 1072);
  ASSERT_EQ(boundary, 1076u + 12 + 16);
  EXPECT_NO_THROW(ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart, kArenaEnd));
}

// One damage to the simple scenario per row, and the message it must give.
struct Damage {
  const char* what;
  // Receives the scenario by reference, so a row can patch bytes, change the file size or replace
  // the scenario altogether.
  std::function<void(BuiltScenario&)> apply;
  const char* message;
  // Rows about the container leave these defaults; rows about the arena override them and leave
  // the bytes intact.
  std::uint32_t arena_start = kArenaStart;
  std::uint32_t arena_end = kArenaEnd;
};

// Offsets inside the simple scenario's one block ("start", "_anon", "next"; see the fixture).
struct SimpleLayout {
  std::uint32_t block;
  fixtures::BuiltScr scr;
};

// Builds the block a second time to learn its record offsets and size. The labels and their order
// must stay the same as in the fixture, or the rows below would damage other bytes than they name.
SimpleLayout simple_layout() {
  const BuiltScenario scenario = fixtures::simple_scenario();
  return {scenario.block_offsets[0],
          ScrBlockBuilder().label("start", 0).label("_anon", 4).label("next", 8).build()};
}

// A scenario whose block holds one label named name at 1076 and whose boundary is moved.
BuiltScenario one_label_with_boundary(const std::string& name, std::uint32_t boundary) {
  BuiltScenario scenario = ScenarioLinkBuilder().block(ScrBlockBuilder().label(name, 0)).build();
  // The record of "abc" runs from 1076 to 1088. A boundary of 1084 leaves just the 8 fixed bytes,
  // and 1087 leaves the terminating zero outside. For "abcd" the zero is at 1088, so 1089 includes
  // it but cuts off the padding up to 1092.
  put32(scenario.bytes, scenario.block_offsets[0] + ScrBlock::kCodeBoundary, boundary);
  return scenario;
}

TEST_F(ScriptIndexBuilderTest, RefusesEachDamageWithItsMessage) {
  const SimpleLayout layout = simple_layout();
  const std::uint32_t block = layout.block;
  // record and bucket_word give positions in the file, because the rows patch the container before
  // it is placed in guest memory.
  const auto record = [&](int i) { return block + layout.scr.record_offsets[i]; };
  const auto bucket_word = [&](const std::string& name) {
    return block + ScrBlock::kBuckets + 4 * bucket_of(name);
  };
  const std::uint32_t block_size = static_cast<std::uint32_t>(layout.scr.bytes.size());
  // Targets count from the code boundary, so the code length is the first value out of range.
  const std::uint32_t code_length = block_size - layout.scr.code_boundary;

  // In the arena rows, a start of kArenaStart + 1 moves up to + 64 and leaves 391 bytes, too few
  // for the header. The image row leaves block + 100 bytes after the header, while the image needs
  // at least block + 1076.
  const std::vector<Damage> damages = {
      {"short file", [](BuiltScenario& s) { s.bytes.resize(163); },
       "Unsupported ScenarioLink data"},
      {"container magic", [](BuiltScenario& s) { s.bytes[20] ^= 1; },
       "Unsupported ScenarioLink data"},
      {"count 0", [](BuiltScenario& s) { put32(s.bytes, 160, 0); },
       "Unsupported ScenarioLink block count"},
      {"count 33", [](BuiltScenario& s) { put32(s.bytes, 160, 33); },
       "Unsupported ScenarioLink block count"},
      {"table past the file",
       [](BuiltScenario& s) {
         // A count of 32 is within the limit, so the size check has to catch this row. The table
         // starts at 164 with 8 bytes an entry and needs 420 bytes, but the file is cut to 412.
         put32(s.bytes, 160, 32);
         s.bytes.resize(164 + 8 * 31);
       },
       "Unsupported ScenarioLink block count"},
      {"block offset off by one",
       [](BuiltScenario& s) { put32(s.bytes, 164, get32(s.bytes, 164) + 1); },
       "Overlapping/truncated ScenarioLink block"},
      {"block below the minimum", [](BuiltScenario& s) { put32(s.bytes, 168, 1075); },
       "Overlapping/truncated ScenarioLink block"},
      {"block past the file",
       [](BuiltScenario& s) { put32(s.bytes, 168, get32(s.bytes, 168) + 1); },
       "Overlapping/truncated ScenarioLink block"},
      {"block magic", [block](BuiltScenario& s) { s.bytes[block + 23] = '!'; },
       "Unsupported non-SCR block"},
      {"boundary below the symbols",
       [block](BuiltScenario& s) { put32(s.bytes, block + ScrBlock::kCodeBoundary, 1075); },
       "Invalid SCR code boundary"},
      {"boundary past the block",
       [block, block_size](BuiltScenario& s) {
         put32(s.bytes, block + ScrBlock::kCodeBoundary, block_size + 1);
       },
       "Invalid SCR code boundary"},
      {"symbol area of 8 bytes", [](BuiltScenario& s) { s = one_label_with_boundary("abc", 1084); },
       "Truncated SCR symbol"},
      {"empty name", [&](BuiltScenario& s) { s.bytes[record(0) + ScrSymbol::kName] = 0; },
       "Invalid SCR symbol name"},
      {"name zero at the boundary",
       [](BuiltScenario& s) { s = one_label_with_boundary("abc", 1087); },
       "Invalid SCR symbol name"},
      {"padding past the boundary",
       [](BuiltScenario& s) { s = one_label_with_boundary("abcd", 1089); },
       "SCR symbol crosses code boundary"},
      {"link neither 0 nor the length", [&](BuiltScenario& s) { put16(s.bytes, record(0), 4); },
       "Unsupported SCR symbol link"},
      {"target at the code end",
       [&](BuiltScenario& s) { put32(s.bytes, record(2) + ScrSymbol::kTarget, code_length); },
       "SCR symbol target outside code"},
      {"bucket inside a record",
       [&](BuiltScenario& s) {
         // The record of "start" is 16 bytes long, so its offset plus 4 is inside the block yet
         // not where a record begins.
         put32(s.bytes, bucket_word("start"), layout.scr.record_offsets[0] + 4);
       },
       "SCR bucket/link is not a symbol boundary"},
      {"bucket word in a block without symbols",
       [](BuiltScenario& s) {
         s = ScenarioLinkBuilder().block(ScrBlockBuilder()).build();
         // 1076 is where a first record would start, but with no symbols it is already the code
         // boundary.
         put32(s.bytes, s.block_offsets[0] + ScrBlock::kBuckets + 4 * 9, 1076);
       },
       "SCR bucket/link is not a symbol boundary"},
      {"last record links on to the boundary",
       [](BuiltScenario& s) {
         s = ScenarioLinkBuilder().block(ScrBlockBuilder().label("abc", 0)).build();
         // The link 12 equals the record's length and passes the link check, but 1076 + 12 is the
         // boundary, where no record follows.
         put16(s.bytes, s.block_offsets[0] + 1076, 12);
       },
       "SCR bucket/link is not a symbol boundary"},
      {"two buckets share a record",
       [&](BuiltScenario& s) {
         // The next bucket is pointed at the record of "next" too, which makes that record
         // reachable twice. The modulo keeps the index in the table when the bucket is 255.
         put32(s.bytes, block + ScrBlock::kBuckets + 4 * ((bucket_of("next") + 1) % 256),
               layout.scr.record_offsets[2]);
       },
       "Duplicate SCR bucket chain"},
      {"record no bucket reaches",
       [&](BuiltScenario& s) { put32(s.bytes, bucket_word("_anon"), 0); },
       "SCR symbol is absent from bucket chains"},
      {"one byte too many", [](BuiltScenario& s) { s.bytes.push_back(0); },
       "Unexpected ScenarioLink trailing data"},
      {"arena start after end", [](BuiltScenario&) {}, "Invalid reserved script-index arena",
       kArenaEnd, kArenaEnd - 1},
      {"arena past guest memory", [](BuiltScenario&) {}, "Invalid reserved script-index arena",
       kArenaStart, kGuestRamSize + 1},
      {"arena without room for the header", [](BuiltScenario&) {},
       "Reserved script-index arena exhausted", kArenaStart + 1, kArenaStart + 64 + 391},
      {"arena without room for the image", [](BuiltScenario&) {},
       "Reserved script-index arena exhausted", kArenaStart, kArenaStart + 448 + block + 100},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Each row starts from a new scenario, so damage does not add up. ram_ is shared by the rows,
    // which is why the arena is checked after each one.
    BuiltScenario scenario = fixtures::simple_scenario();
    damage.apply(scenario);
    EXPECT_EQ(message_of([&] {
                ScriptIndexBuilder::build(ram_, scenario.bytes, damage.arena_start,
                                          damage.arena_end);
              }),
              damage.message);
    EXPECT_TRUE(arena_untouched());
  }
}

// The simple scenario has two numbered labels, since "_anon" gets no id, so its table needs 8
// bytes. An end at table + 7 is one byte short, and table + 8 fits exactly.
TEST_F(ScriptIndexBuilderTest, ArenaWithoutRoomForTheLabelTableLeavesMemoryAsItWas) {
  const BuiltScenario scenario = fixtures::simple_scenario();
  const std::uint32_t table =
      (kArenaStart + 448 + static_cast<std::uint32_t>(scenario.bytes.size()) + 63) & ~63u;
  EXPECT_EQ(
      message_of([&] { ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart, table + 7); }),
      "Reserved script-index arena exhausted");
  EXPECT_TRUE(arena_untouched());
  EXPECT_NO_THROW(ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart, table + 8));
}

TEST_F(ScriptIndexBuilderTest, RefusesAnOpenBudgetOrTransaction) {
  const BuiltScenario scenario = fixtures::simple_scenario();
  {
    // The scope closes this budget before the transaction case begins; otherwise two guards would
    // be open and the second message would prove nothing.
    const NativeAccessBudget budget(ram_, 100);
    EXPECT_EQ(message_of(
                  [&] { ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart, kArenaEnd); }),
              "Invalid/nested native access budget");
  }
  {
    GuestTransaction transaction(ram_);
    EXPECT_EQ(message_of(
                  [&] { ScriptIndexBuilder::build(ram_, scenario.bytes, kArenaStart, kArenaEnd); }),
              "Nested guest transactions are unsupported");
    // The refusal caused by the open transaction must not leave a budget of the builder's own
    // behind.
    EXPECT_FALSE(ram_.budget_active());
  }
  EXPECT_TRUE(arena_untouched());
}

// Labels of one-byte-distinct names: "L" followed by the number in base 36, spread over buckets.
std::vector<std::uint8_t> scenario_with_labels(std::uint32_t count) {
  ScrBlockBuilder block;
  // Names run "L0", "L1" and so on. They are distinct and have no leading underscore, so each
  // label takes an id.
  for (std::uint32_t i = 0; i < count; ++i) block.label("L" + std::to_string(i), 0);
  return ScenarioLinkBuilder().block(block).build().bytes;
}

TEST_F(ScriptIndexBuilderTest, LabelIdsStopAtTheSixteenBitSpace) {
  // 65535 labels use ids 0 to 65534. One more would need 0xFFFF, the mark of an anonymous label.
  // The arena reaches to 0x1000000 because records of up to 16 bytes plus a table of 262140 bytes
  // do not fit in 1 MiB.
  const std::vector<std::uint8_t> full = scenario_with_labels(65535);
  const ScriptIndex index = ScriptIndexBuilder::build(ram_, full, kArenaStart, 0x1000000);
  EXPECT_EQ(index.label_count, 65535u);

  // ram_ now holds the first index, so the refused build gets a memory of its own, expected to
  // read as zero throughout the arena.
  GuestRam fresh;
  const std::vector<std::uint8_t> over = scenario_with_labels(65536);
  EXPECT_EQ(message_of([&] { ScriptIndexBuilder::build(fresh, over, kArenaStart, 0x1000000); }),
            "Source label IDs exceed u16 space");
  // Scans over three million words. The plain comparison avoids an assertion per word, and FAIL
  // returns at the first word that differs.
  for (std::uint32_t address = kArenaStart; address < 0x1000000; address += 4) {
    if (fresh.raw_load32(address) != 0) FAIL() << "guest word written at " << address;
  }
}

}  // namespace
}  // namespace hq7

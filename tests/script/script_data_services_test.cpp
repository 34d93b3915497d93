/*
 * Checks label lookup, argument text, read pointer copying and the load steps by running native
 * entries on a small two-block scenario in guest RAM. Names are written into guest memory and
 * passed by address, and results are compared with the index that the fixture built or with bytes
 * read back from RAM. Nothing is rolled back between calls, so later steps of a test see what
 * earlier ones wrote.
 */
#include "script/script_data_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/scenario_link_builder.h"
#include "guest/native_access_budget.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"
#include "script/script_index.h"
#include "script_data_session.h"

namespace hq7 {
namespace {

using fixtures::label_bucket;
using fixtures::message_of;
using fixtures::name_in_bucket;
using fixtures::ScenarioLinkBuilder;
using fixtures::ScrBlockBuilder;
using script_testing::peek;
using script_testing::poke;

// Names start here, 64 bytes apart. kArgumentBlock is the address given to the block of argument
// slot 4, which the scenario itself does not provide.
constexpr std::uint32_t kNames = 0x200000;
constexpr std::uint32_t kArgumentBlock = 0x600000;

// Block 0 holds "alpha" and "_anon"; block 1 "beta", "gamma" and, filed in the chain of "beta",
// "stray".
class ScriptDataServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t beta_bucket = label_bucket("beta");
    const auto scenario = ScenarioLinkBuilder()
                              .block(ScrBlockBuilder().label("alpha", 3).label("_anon", 5))
                              .block(ScrBlockBuilder()
                                         .label("beta", 1)
                                         .label("gamma", 7)
                                         .label_in_bucket("stray", 9, beta_bucket))
                              .build();
    index_ = ScriptIndexBuilder::build(ram_, scenario.bytes, 0x400000, 0x500000);
    s_ = index_.header;
    // The scenario fills only blocks 0 and 1. Without this address the argument text entries would
    // have no block to rewrite for slot 4.
    poke(ram_, s_ + script_data_block_word(ScriptDataRecord::kFirstArgumentBlock + 4),
         kArgumentBlock);
  }

  // Each call uses a fresh 64-byte cell, so earlier names stay valid, unlike with a single reused
  // buffer. A text must fit into 63 bytes plus its terminator.
  std::uint32_t name(const std::string& text) {
    const std::uint32_t address = kNames + next_name_;
    std::memcpy(ram_.bytes().data() + address, text.c_str(), text.size() + 1);
    next_name_ += 64;
    return address;
  }
  std::uint32_t record(std::uint32_t id) { return peek(ram_, index_.label_table + 4 * id); }
  // Compares the text of each record in turn instead of using the hash chains, so the expected IDs
  // do not depend on the lookup under test and "stray" could be found too.
  std::uint32_t id_of(const std::string& text) {
    for (std::uint32_t id = 0; id < index_.label_count; ++id) {
      if (text == reinterpret_cast<const char*>(ram_.bytes().data()) + record(id) + 8) return id;
    }
    return 0xFFFF;
  }

  GuestRam ram_;
  ScriptIndex index_;
  std::uint32_t s_ = 0;
  std::uint32_t next_name_ = 0;
};

TEST_F(ScriptDataServicesTest, LabelLookupsByGuestAddress) {
  struct Case {
    std::uint32_t entry;
    std::uint64_t a1;
    std::string text;
    std::uint64_t expected;
  };
  // A missing name has a different answer per entry: 0 from the presence tests 0x10F8B0 and
  // 0x10F938, all 64 bits set from the block search 0x10F9B0. The anonymous label is present and
  // has target 5, but its ID reads 0xFFFF.
  const std::vector<Case> cases = {
      {0x10F628, 0, "abc", 0xB3},
      {0x10F628, 0, "", 0},
      {0x10F820, 1, "gamma", record(id_of("gamma"))},
      {0x10F8B0, 1, "beta", 1},
      {0x10F8B0, 0, "beta", 0},
      {0x10F8B0, 1, "gamma", 1},
      // Accepted by the index, but a lookup by its name searches its own, empty, bucket.
      {0x10F8B0, 1, "stray", 0},
      {0x10F938, 0, "_anon", 1},
      {0x10F938, 0, "delta", 0},
      {0x10F9B0, 0, "alpha", 0},
      {0x10F9B0, 0, "gamma", 1},
      {0x10F9B0, 0, "delta", ~std::uint64_t{0}},
      {0x10FA48, 1, "gamma", 7},
      {0x10FA48, 0, "_anon", 5},
      {0x10FA88, 1, "beta", id_of("beta")},
      {0x10FA88, 0, "_anon", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + c.text);
    const std::uint32_t text = name(c.text);
    // Single-name entries take the name in a1, the others block a1 and name a2.
    const bool name_only = c.entry == 0x10F628 || c.entry == 0x10F938 || c.entry == 0x10F9B0;
    EXPECT_EQ(name_only ? run_script_data_entry(ram_, c.entry, s_, text)
                        : run_script_data_entry(ram_, c.entry, s_, c.a1, text),
              c.expected);
  }
}

TEST_F(ScriptDataServicesTest, RefusalsByGuestAddress) {
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::uint64_t a1;
    std::string text;
    const char* message;
  };
  const std::uint32_t beta = label_bucket("beta");
  const std::string in_empty_bucket =
      name_in_bucket([&](std::uint32_t b) { return b != beta && b != label_bucket("gamma"); });
  const std::string in_beta_chain = name_in_bucket([&](std::uint32_t b) { return b == beta; });
  // "beta" exists in block 1 only, so asking block 0 for it ends at an empty bucket. The lookup
  // does not go on to other blocks.
  const std::vector<Case> cases = {
      {"empty bucket", 0x10F820, 1, in_empty_bucket, kNullBucketMessage},
      {"chain without the name", 0x10FA48, 1, in_beta_chain, kTerminalMismatchMessage},
      {"name of another block", 0x10FA88, 0, "beta", kNullBucketMessage},
      {"transfer", 0x10D868, 0, "", kScriptDataTransferEntryMessage},
      {"unlisted entry", 0x10D3D4, 0, "", kScriptDataOutOfScopeMessage},
      {"block 47", 0x10F8B0, 47, "beta", kBlockIndexMessage},
      {"block without address", 0x10F820, 5, "beta", kEmptyBlockMessage},
      {"slot 5", 0x10D4C8, 5, "ab", kArgumentSlotMessage},
      {"text of 13 bytes", 0x10D590, 4, "ABCDEFGHIJKLM", kArgumentTextLengthMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(message_of([&] { run_script_data_entry(ram_, c.entry, s_, c.a1, name(c.text)); }),
              c.message);
  }
  // The same name that 0x10FA48 refuses above is a plain "no" here: the presence test walks the
  // chain of "beta" to its end and returns 0.
  EXPECT_EQ(run_script_data_entry(ram_, 0x10F8B0, s_, 1, name(in_beta_chain)), 0u);
}

TEST_F(ScriptDataServicesTest, ArgumentTextRewritesSlotAndBlock) {
  const std::uint32_t text = name("WXYZ");
  EXPECT_EQ(run_script_data_entry(ram_, 0x10D4C8, s_, 4, text), 0u);
  // Slot 4 starts at 228 + 4 * 16, which is byte 292 of the header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram_.bytes().data()) + s_ + 228 + 64),
            "WXYZ");
  // The code is 15 bytes long whatever the text: 0x02, twelve text bytes, 0x03 and 0x1B. Four
  // letters leave eight places to fill with 0x21, so no byte of a longer earlier text can remain.
  std::vector<std::uint8_t> expected = {0x02, 'W', 'X', 'Y', 'Z'};
  expected.insert(expected.end(), 8, 0x21);
  expected.insert(expected.end(), {0x03, 0x1B});
  EXPECT_EQ(std::vector<std::uint8_t>(ram_.bytes().begin() + kArgumentBlock + 1076,
                                      ram_.bytes().begin() + kArgumentBlock + 1091),
            expected);

  // Twelve bytes fill the code exactly; a thirteenth is refused before any write, so the slot
  // cannot run into the label count and table words behind slot 4.
  const std::uint32_t twelve = name("ABCDEFGHIJKL");
  run_script_data_entry(ram_, 0x10D590, s_, 4, twelve);
  // The text begins at byte 1077 of the block, so its twelfth letter is at 1088 and the closing
  // 0x03 stays at 1089.
  EXPECT_EQ(ram_.bytes()[kArgumentBlock + 1088], 'L');
  EXPECT_EQ(ram_.bytes()[kArgumentBlock + 1089], 0x03);
  // Covers the header up to byte 392, beyond the end of slot 4 at 308. The 21 letters below with
  // their terminator would reach six bytes past that slot.
  const std::vector<std::uint8_t> before(ram_.bytes().begin() + s_,
                                         ram_.bytes().begin() + s_ + 392);
  EXPECT_EQ(message_of([&] {
              run_script_data_entry(ram_, 0x10D4C8, s_, 4, name("ABCDEFGHIJKLMNOPQRSTU"));
            }),
            kArgumentTextLengthMessage);
  EXPECT_EQ(std::vector<std::uint8_t>(ram_.bytes().begin() + s_, ram_.bytes().begin() + s_ + 392),
            before);

  // The slot itself as the text: only the block is rewritten.
  EXPECT_EQ(run_script_data_entry(ram_, 0x10D4C8, s_, 4, s_ + 228 + 64), 0u);
  // Reading 'A' and not 'W' also shows that the twelve-letter call through 0x10D590 had replaced
  // "WXYZ" in the slot.
  EXPECT_EQ(ram_.bytes()[kArgumentBlock + 1077], 'A');
}

TEST_F(ScriptDataServicesTest, ReadPointerCopyAndLoadStepsByGuestAddress) {
  poke(ram_, s_ + ScriptDataRecord::kReadPointer0, 0x401234);
  EXPECT_EQ(run_script_data_entry(ram_, 0x10D728, s_), 0u);
  EXPECT_EQ(peek(ram_, s_ + ScriptDataRecord::kReadPointer1), 0x401234u);

  // Numbering again gives the same IDs and count.
  poke(ram_, s_ + ScriptDataRecord::kLabelCount, 0);
  EXPECT_EQ(run_script_data_entry(ram_, 0x10F6E0, s_), 0u);
  // Five labels were built, but "_anon" gets no number, which leaves four: "alpha", "beta",
  // "gamma" and "stray".
  EXPECT_EQ(peek(ram_, s_ + ScriptDataRecord::kLabelCount), 4u);
  // The ID stored in a record must equal its position in the label table, because ID lookups index
  // that table directly.
  EXPECT_EQ(ram_.load16(record(2) + ScrSymbol::kLabelId), 2u);

  // Relocation is not idempotent: a second one adds the block address again.
  const std::uint32_t block = peek(ram_, s_ + script_data_block_word(0));
  // Already a guest address at this point, since building the index relocated it once. That is why
  // the next call can be seen to add the block address a second time.
  const std::uint32_t boundary = peek(ram_, block + ScrBlock::kCodeBoundary);
  EXPECT_EQ(run_script_data_entry(ram_, 0x10F678, s_), 0u);
  EXPECT_EQ(peek(ram_, block + ScrBlock::kCodeBoundary), boundary + block);
}

}  // namespace
}  // namespace hq7

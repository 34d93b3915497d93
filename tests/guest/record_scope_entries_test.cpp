/*
 * The record-scope routines are called through the real router and registry, while small fakes
 * answer the calls they make for the manager, its ScriptData and the label history. The state
 * lives in guest RAM: a flag word, the global open word, fields of ScriptData and the history
 * entries. Opening notes the current label's predecessor in ScriptData, and closing uses that note
 * to rewrite the predecessor's successor link or leave it pending, so a close needs an open before
 * it. Tests set up these words, route a call and compare what it left.
 */
#include "guest/record_scope_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kScriptData = 0x400000;
constexpr std::uint32_t kHistory = 0x410000;
constexpr std::uint32_t kFlagWord = 0x250000;
constexpr std::uint32_t kCurrentLabel = 5;
constexpr std::uint32_t kPredecessorLabel = 3;
constexpr std::uint32_t kPredecessorBlock = 2;
// The predecessor's links before the scope: successor label 9 in block 4, with other bits set.
constexpr std::uint32_t kPredecessorWord0 = 0x10000000 | (9u << 14) | 0x11;
// Bits 0, 1 and 10 surround the block field in bits 5 to 9, so a close that writes too wide a
// field changes one of them.
constexpr std::uint32_t kPredecessorWord1 = 0x3 | (4u << 5) | 0x400;

// An entry is two words. Word 0 has the predecessor label below bit 14, the successor label in
// bits 14 to 27 and a mark in bit 29; word 1 has the predecessor block in bits 0 to 4 and the
// successor block in bits 5 to 9. Label 5 lies at 0x410028.
std::uint32_t entry_of(std::uint32_t label) { return kHistory + 8 * label; }

// The manager getter of the manager accessors.
class ManagerGetter final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return target == 0x10FB38; }
  std::uint64_t call(const RoutedCall&) override { return kManager; }
};

// The manager's ScriptData, as the default-context entry answers it.
class ManagerScriptData final : public SourceCallServer {
 public:
  // A wrong target is recorded as a failure but still answered. The pointer is read from RAM on
  // each call, so a test can redirect the scope by changing the word at kManager + 0x38.
  std::uint64_t call(const RoutedCall& call) override {
    EXPECT_EQ(call.target(), 0x1133A8u);
    return call.load32(call.a0() + 0x38);
  }
};

// The label-history methods of ScriptData the scope uses.
class LabelHistoryMethods final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override {
    const std::uint32_t s = call.a0();
    switch (call.target()) {
      case 0x10D748:
        return call.load32(s + 212);
      case 0x10EEA0: {
        const std::uint32_t entry = entry_of(static_cast<std::uint32_t>(call.a1()));
        call.store32(entry, call.load32(entry) | (1u << 29));
        return entry;
      }
      // Looks up the cached link: +368 says whether there is one, +372 for which label, +376 holds
      // the block and +380 the label. On a miss it returns 0 and leaves the words at a2 and a3 as
      // they were.
      case 0x10E708:
        if (call.load32(s + 368) == 0 || call.load32(s + 372) != call.a1()) return 0;
        call.store32(static_cast<std::uint32_t>(call.a2()), call.load32(s + 376));
        call.store32(static_cast<std::uint32_t>(call.a3()), call.load32(s + 380));
        return 1;
      case 0x10E630:
        return entry_of(static_cast<std::uint32_t>(call.a1()));
      default:
        throw std::invalid_argument("unexpected script data method");
    }
  }
};

class RecordScopeEntriesTest : public ::testing::Test {
 protected:
  RecordScopeEntriesTest() {
    machine_.parts.router = &router_;
    registry_.add(FamilySlot::kManagerOps, manager_);
    registry_.add(FamilySlot::kRecordScopeEntries, scope_);
    registry_.set_server(ServerSlot::kDefaultContextEntry, script_data_);
    registry_.set_server(ServerSlot::kScriptDataEntries, history_);
    GuestRam& ram = machine_.ram;
    ram.store32(kManager + 0x38, kScriptData);
    ram.store32(kScriptData + 212, kCurrentLabel);
    ram.store32(entry_of(kCurrentLabel), kPredecessorLabel | (7u << 14));
    ram.store32(entry_of(kCurrentLabel) + 4, kPredecessorBlock | (1u << 5));
    ram.store32(entry_of(kPredecessorLabel), kPredecessorWord0);
    ram.store32(entry_of(kPredecessorLabel) + 4, kPredecessorWord1);
  }

  // Caches block 6 and label 12 as the successor link of the given label.
  void set_cache(std::uint32_t label) {
    GuestRam& ram = machine_.ram;
    ram.store32(kScriptData + 368, 1);
    ram.store32(kScriptData + 372, label);
    ram.store32(kScriptData + 376, 6);
    ram.store32(kScriptData + 380, 12);
  }

  std::uint64_t route(std::uint32_t target, std::uint32_t a0, std::uint64_t a1 = 0) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    return router_.call(dispatcher, machine_.ram, target, a0, a1, 0, 0, nullptr);
  }
  std::uint32_t word(std::uint32_t address) { return machine_.ram.load32(address); }
  // Shifts the field down and masks off what lies above it: bit 28 of kPredecessorWord0 ends up at
  // bit 14, just outside 0x3FFF, which leaves 9.
  std::uint32_t successor_label(std::uint32_t label) {
    return (word(entry_of(label)) >> 14) & 0x3FFF;
  }
  std::uint32_t successor_block(std::uint32_t label) {
    return (word(entry_of(label) + 4) >> 5) & 0x1F;
  }

  GuestMachine machine_;
  ReplacementFamilyRegistry registry_;
  // Takes registry_ in its initializer, so it has to be declared after it.
  StandardSourceCallRouter router_{registry_};
  ManagerGetter manager_;
  ManagerScriptData script_data_;
  LabelHistoryMethods history_;
  RecordScopeEntries scope_;
};

TEST_F(RecordScopeEntriesTest, OpenCapturesThePredecessorAndMarksTheLabel) {
  EXPECT_EQ(route(RecordScopeRoutines::kOpen, kFlagWord), 0u);
  EXPECT_EQ(word(kFlagWord), 1u);
  EXPECT_EQ(word(kRecordScopeOpenWord), 1u);
  EXPECT_EQ(word(kScriptData + 332), 1u);
  EXPECT_EQ(word(kScriptData + 336), 0u);
  EXPECT_EQ(word(kScriptData + 340), kPredecessorBlock);
  EXPECT_EQ(word(kScriptData + 344), kPredecessorLabel);
  EXPECT_EQ(word(kScriptData + 348), 0u);
  EXPECT_NE(word(entry_of(kCurrentLabel)) & (1u << 29), 0u);
}

// A cached link is put back as label 12 in block 6. Without one both fields are filled with ones,
// 0x3FFF and 31, which stands for no successor. Each pass rewrites the predecessor's words first,
// because the close of the pass before has changed them.
TEST_F(RecordScopeEntriesTest, CloseRestoresTheCachedLinkOrUnsetsIt) {
  struct Case {
    bool cached;
    std::uint32_t label;
    std::uint32_t block;
  };
  for (const Case c : {Case{true, 12, 6}, Case{false, 0x3FFF, 31}}) {
    GuestMachine& m = machine_;
    m.ram.store32(entry_of(kPredecessorLabel), kPredecessorWord0);
    m.ram.store32(entry_of(kPredecessorLabel) + 4, kPredecessorWord1);
    m.ram.store32(kScriptData + 368, 0);
    if (c.cached) set_cache(kPredecessorLabel);
    route(RecordScopeRoutines::kOpen, kFlagWord);
    route(RecordScopeRoutines::kClose, kFlagWord, 0);
    EXPECT_EQ(successor_label(kPredecessorLabel), c.label) << c.cached;
    EXPECT_EQ(successor_block(kPredecessorLabel), c.block) << c.cached;
    // Every other bit of the predecessor's entry stays.
    EXPECT_EQ(word(entry_of(kPredecessorLabel)) & 0xF0003FFF, kPredecessorWord0 & 0xF0003FFF);
    EXPECT_EQ(word(entry_of(kPredecessorLabel) + 4) & ~0x3E0u, kPredecessorWord1 & ~0x3E0u);
    EXPECT_EQ(word(kFlagWord), 0u);
    EXPECT_EQ(word(kRecordScopeOpenWord), 0u);
    EXPECT_EQ(word(kScriptData + 332), 0u);
    EXPECT_EQ(word(kScriptData + 336), 0u);
  }
}

// The cache holds a usable link here, so the unchanged entry shows that the value 1 alone keeps
// the close from writing it.
TEST_F(RecordScopeEntriesTest, CloseWithAValueLeavesTheLinkPending) {
  set_cache(kPredecessorLabel);
  route(RecordScopeRoutines::kOpen, kFlagWord);
  route(RecordScopeRoutines::kClose, kFlagWord, 1);
  EXPECT_EQ(word(kScriptData + 336), 1u);
  EXPECT_EQ(word(entry_of(kPredecessorLabel)), kPredecessorWord0);
  EXPECT_EQ(word(entry_of(kPredecessorLabel) + 4), kPredecessorWord1);

  // A begin while the link is pending keeps the earlier pair and clears the flag.
  machine_.ram.store32(entry_of(kCurrentLabel), 8);
  // This routine takes the ScriptData address itself in a0, where open and close take the flag
  // word.
  route(RecordScopeRoutines::kScopeBegin, kScriptData);
  // A fresh capture would have stored 8, the predecessor just written to the current entry.
  EXPECT_EQ(word(kScriptData + 344), kPredecessorLabel);
  EXPECT_EQ(word(kScriptData + 340), kPredecessorBlock);
  EXPECT_EQ(word(kScriptData + 336), 0u);
  EXPECT_EQ(word(kScriptData + 332), 1u);
}

// The command number goes in a1 and a0 is 0, so the flag word has to be found through the manager,
// at +0x32C. Number 7 must change nothing.
TEST_F(RecordScopeEntriesTest, ScriptCommandOpensOnFiftyTwoAndClosesOnFiftyThree) {
  const std::uint32_t flag = kManager + 0x32C;
  EXPECT_EQ(route(RecordScopeRoutines::kCommand, 0, 7), 0u);
  EXPECT_EQ(word(flag), 0u);
  EXPECT_EQ(word(kScriptData + 332), 0u);
  EXPECT_EQ(word(kRecordScopeOpenWord), 0u);

  route(RecordScopeRoutines::kCommand, 0, 52);
  EXPECT_EQ(word(flag), 1u);
  EXPECT_EQ(word(kRecordScopeOpenWord), 1u);
  route(RecordScopeRoutines::kCommand, 0, 53);
  EXPECT_EQ(word(flag), 0u);
  EXPECT_EQ(word(kRecordScopeOpenWord), 0u);
  // Command 53 closes with value 1: the link is handed on.
  EXPECT_EQ(word(kScriptData + 336), 1u);
}

// The close inside the caller's transaction is visible there and undone when it is dropped
// uncommitted, so the flag is 1 again and the pending mark 0.
TEST_F(RecordScopeEntriesTest, CommitsItsOwnTransactionOrJoinsTheCallers) {
  GuestRam& ram = machine_.ram;
  route(RecordScopeRoutines::kOpen, kFlagWord);
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_EQ(word(kFlagWord), 1u);

  {
    GuestTransaction caller(ram);
    route(RecordScopeRoutines::kClose, kFlagWord, 1);
    EXPECT_EQ(word(kFlagWord), 0u);
  }
  EXPECT_EQ(word(kFlagWord), 1u);
  EXPECT_EQ(word(kScriptData + 336), 0u);

  // A failure inside its own transaction leaves nothing behind.
  ram.store32(kManager + 0x38, 0x1FFFFFC);
  EXPECT_THROW(route(RecordScopeRoutines::kClose, kFlagWord, 0), std::out_of_range);
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_EQ(word(kFlagWord), 1u);
}

// The call is built by hand and given to the family directly, since the routine has to refuse a
// foreign target itself and not rely on handles() being asked first.
TEST_F(RecordScopeEntriesTest, RefusesOtherTargets) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  const RoutedCall call{dispatcher, router_, machine_.ram, SourceCall{0x114AA4}};
  EXPECT_FALSE(scope_.handles(0x114AA4));
  EXPECT_EQ(message_of([&] { scope_.call(call); }), "Unknown source record-scope function");
  EXPECT_THROW(scope_.call(call), std::invalid_argument);
}

}  // namespace
}  // namespace hq7

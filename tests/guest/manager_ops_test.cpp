/*
 * Checks the small manager operations: word getters and setters, saving and restoring a script
 * position, and the failures raised when a singleton does not exist yet. The fixture plants the
 * manager, context object and script data addresses in guest RAM, and call() runs an entry by
 * address with an explicit gp. Script data methods go to a recording fake, so tests can check both
 * the words written to a record and the order and arguments of the script calls.
 */
#include "guest/manager_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::RecordingRouter;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kScriptData = 0x400000;
constexpr std::uint32_t kContextObject = 0x300C00;
constexpr std::uint32_t kRecord = 0x301000;

// The ScriptData methods as a recording stand-in: the block is 6, the read offset 0x40.
class FakeScriptData final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override {
    calls.push_back({call.target(), call.a0(), call.a1(), call.a2()});
    if (call.target() == 0x10D740) return 6;
    if (call.target() == 0x10D610) return 0x40;
    return 0;
  }
  // Arguments are kept at 64 bits so that sign extension stays visible, and the defaulted equality
  // lets whole call lists be compared.
  struct Call {
    std::uint32_t method, object;
    std::uint64_t a1, a2;
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::vector<Call> calls;
};

class ManagerOpsTest : public ::testing::Test {
 protected:
  ManagerOpsTest() {
    machine_.parts.router = &router_;
    machine_.ram.store32(kManagerAddressWord, kManager);
    machine_.ram.store32(0x235F40, kContextObject);
    machine_.ram.store32(kManager + ManagerRecord::kScriptData, kScriptData);
    machine_.ram.store32(kManager + ManagerRecord::kModeObject, 0x300A00);
  }

  // The gp defaults to the guest's normal value; passing 0 exercises the refusal.
  std::uint64_t call(std::uint32_t target, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                     std::uint32_t gp = kGuestGp) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    const RoutedCall routed{dispatcher, router_, machine_.ram,
                            SourceCall{target, a0, a1, 0, 0, nullptr, nullptr}};
    return ops_.call(routed, gp);
  }
  std::uint32_t word(std::uint32_t address) { return machine_.ram.load32(address); }

  GuestMachine machine_;
  RecordingRouter router_;
  FakeScriptData script_data_;
  ManagerOps ops_{&script_data_};
};

TEST_F(ManagerOpsTest, HandlesExactlyItsEntries) {
  EXPECT_TRUE(ops_.handles(0x10FB38));
  EXPECT_TRUE(ops_.handles(0x1134C8));
  EXPECT_TRUE(ops_.handles(0x125C40));
  // This address is one word past the handled 0x1134C8, so matching must be exact and not by
  // range.
  EXPECT_FALSE(ops_.handles(0x1134CC));
  EXPECT_FALSE(ops_.handles(0x1133A8));
  EXPECT_EQ(message_of([&] { call(0x1134CC); }),
            "manager_ops entry outside recovered source scope");
}

TEST_F(ManagerOpsTest, GettersReadTheirWordsSignExtended) {
  struct Case {
    std::uint32_t entry, address;
  };
  const std::vector<Case> cases = {
      {0x113460, kManager + 0x3C}, {0x113468, kManager + 0x04}, {0x113498, kManager + 0x1C},
      {0x1134B8, kManager + 0x2C}, {0x1134C8, kManager + 0x30}, {0x11A650, kManager + 0x100},
  };
  for (const Case& c : cases) {
    // Bit 31 is set so that sign extension shows: 0x80000010 must come back as 0xFFFFFFFF80000010,
    // where zero extension would leave the upper half clear.
    machine_.ram.store32(c.address, 0x80000010);
    // Entry 0x11A650 reads the word that a0 points at, while the others add their own offset to
    // the manager address.
    const std::uint32_t a0 = c.entry == 0x11A650 ? c.address : kManager;
    EXPECT_EQ(call(c.entry, a0), 0xFFFFFFFF80000010u) << std::hex << c.entry;
  }
  machine_.ram.store32(kManager + 0x290, 77);
  EXPECT_EQ(call(0x1133C0, kManager, 4), 77u);
  EXPECT_EQ(call(0x10FB38), kManager);
  EXPECT_EQ(call(0x1204A0), kContextObject);
}

TEST_F(ManagerOpsTest, SettersWriteTheirRecords) {
  struct Case {
    std::uint32_t entry;
    std::uint64_t a1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> preset, expected;
  };
  // Presetting 9 where 0 is expected proves that the entry stores the zero, as the record is wiped
  // before each case. In the last case the blocks are 100 bytes apart: those at 0 and 200 start
  // with 1 and get 1 at +12, while the one at 100 starts with 0 and gets 0.
  const std::vector<Case> cases = {
      {0x1134D0, 0, {{0, 9}, {4, 9}, {8, 9}, {12, 9}}, {{0, 0}, {4, 0}, {8, 1}, {12, 0}}},
      {0x1137F8, 5, {{0, 9}}, {{0, 0}, {4, 5}}},
      {0x113808, 5, {}, {{0, 1}, {4, 5}}},
      {0x114A50, 0, {{1000, 9}, {1004, 9}, {1008, 9}}, {{1000, 1}, {1004, 0}, {1008, 0}}},
      {0x114A68, 0, {}, {{1004, 1}}},
      {0x115CD8, 0, {{12, 42}}, {{16, 42}}},
      {0x114470, 0, {{0, 1}, {200, 1}}, {{12, 1}, {112, 0}, {212, 1}}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t i = 0; i < 1100; i += 4) machine_.ram.store32(kRecord + i, 0);
    for (const auto& [offset, value] : c.preset) machine_.ram.store32(kRecord + offset, value);
    EXPECT_EQ(call(c.entry, kRecord, c.a1), 0u);
    for (const auto& [offset, value] : c.expected) {
      EXPECT_EQ(word(kRecord + offset), value) << std::hex << c.entry << " +" << std::dec << offset;
    }
  }
}

// Word +1008 counts calls, 1 then 2, while +1000 is 1 after the first call and 0 after the second.
// The record is deliberately not reset in between.
TEST_F(ManagerOpsTest, CounterStepMarksOnlyTheFirstCall) {
  call(0x114A78, kRecord);
  EXPECT_EQ(word(kRecord + 1000), 1u);
  EXPECT_EQ(word(kRecord + 1008), 1u);
  call(0x114A78, kRecord);
  EXPECT_EQ(word(kRecord + 1000), 0u);
  EXPECT_EQ(word(kRecord + 1008), 2u);
  machine_.ram.store32(kRecord + 4, 0xFFFFFFFF);
  EXPECT_EQ(call(0x119DE8, kRecord), 1u);
}

TEST_F(ManagerOpsTest, SaveContextSavesAndStartsTheSnippetBlock) {
  // The result is the read offset 0x40, although the last script call returns 0.
  EXPECT_EQ(call(0x1134E8, kRecord, 2), 0x40u);
  EXPECT_EQ(word(kRecord + 0), 6u);
  EXPECT_EQ(word(kRecord + 4), 0x40u);
  EXPECT_EQ(word(kRecord + 8), 0x300A00u);
  EXPECT_EQ(word(kManager + ManagerRecord::kModeObject), kContextObject);
  using C = FakeScriptData::Call;
  // The fake's answers never change, so the stored words could not reveal a wrong order. This list
  // does: block and offset must be read before 0x10D800 starts block 2, or the saved position
  // would be that of the new block.
  EXPECT_EQ(script_data_.calls, (std::vector<C>{{0x10D740, kScriptData, 0, 0},
                                                {0x10D610, kScriptData, 0, 0},
                                                {0x10D800, kScriptData, 2, 0}}));
}

TEST_F(ManagerOpsTest, RestoreMovesTheScriptBack) {
  // The restore record has five words: an in-use word that is cleared, the block 3, a value passed
  // on sign-extended as -1, the read offset 0x20, and the mode object to put back.
  const std::uint32_t values[] = {1, 3, 0xFFFFFFFF, 0x20, 0x300D00};
  for (std::uint32_t i = 0; i < 5; ++i) machine_.ram.store32(kRecord + 4 * i, values[i]);
  EXPECT_EQ(call(0x11A5C8, kRecord), kScriptData);
  EXPECT_EQ(word(kRecord), 0u);
  EXPECT_EQ(word(kManager + ManagerRecord::kModeObject), 0x300D00u);
  using C = FakeScriptData::Call;
  EXPECT_EQ(script_data_.calls, (std::vector<C>{{0x10D738, kScriptData, 3, 0},
                                                {0x10D780, kScriptData, 0xFFFFFFFFFFFFFFFF, 0},
                                                {0x10D830, kScriptData, 3, 0x20}}));
}

TEST_F(ManagerOpsTest, ModeSaveMapsTheJumpTable) {
  struct Case {
    std::uint32_t mode, table_word;
    std::uint64_t value;
    std::string message;
  };
  // Modes 12 and 18 lie just outside the table's range of 13 to 17 and give 0 with no table word
  // planted. Inside it, the word at 0x22A8C8 + 4 * (mode - 13) picks the value, so mode 17 reads
  // 0x22A8D8; an unknown target must raise an error.
  const std::vector<Case> cases = {
      {12, 0, 0, ""},
      {18, 0, 0, ""},
      {13, 0x125CA8, 4, ""},
      {17, 0x125CB8, 3, ""},
      {13, 0x125C88, 0, "125c40 unsupported guest mode jump-table target"},
  };
  for (const Case& c : cases) {
    script_data_.calls.clear();
    if (c.mode >= 13 && c.mode <= 17)
      machine_.ram.store32(0x22A8C8 + 4 * (c.mode - 13), c.table_word);
    EXPECT_EQ(message_of([&] { call(0x125C40, 0, c.mode); }), c.message) << c.mode;
    // A refused mode has no value to compare, and back() on an empty call list would be undefined.
    if (!c.message.empty()) continue;
    EXPECT_EQ(script_data_.calls.back().a1, c.value) << c.mode;
    EXPECT_EQ(word(kManager + 0x2C4 + 4), 0x40u);
  }
}

TEST_F(ManagerOpsTest, SingletonFailures) {
  EXPECT_EQ(message_of([&] { call(0x10FB38, 0, 0, 0); }), "manager_ops requires explicit guest gp");
  machine_.ram.store32(0x235F40, 0);
  EXPECT_EQ(message_of([&] { call(0x1204A0); }),
            "1204a0 cold singleton unresolved: 10fad0 allocator; 120450 constructor");
  EXPECT_EQ(message_of([&] { call(0x1134E8, kRecord, 0); }),
            "1204a0 cold singleton unresolved: 10fad0 allocator; 120450 constructor");
  // The old mode object is already in the record when the context lookup fails, so a failed save
  // leaves a partly written record.
  EXPECT_EQ(word(kRecord + 8), 0x300A00u);
  // Cleared last because the save above still needs the manager to read its mode object.
  machine_.ram.store32(kManagerAddressWord, 0);
  EXPECT_EQ(message_of([&] { call(0x10FB38); }),
            "10fb38 cold singleton unresolved: 10fad0 -> allocator; 110628 constructor");
}

}  // namespace
}  // namespace hq7

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"

namespace hq7 {
namespace {

using fixtures::CardLibraryMember;
using fixtures::CardSave;
using fixtures::CardWorkerMachine;
using fixtures::StandInCall;
using fixtures::SyntheticCard;
using T = CardSlotTable;
using W = SaveModuleWords;

constexpr std::uint32_t kResetTable = 0x1074A0;
constexpr std::uint32_t kReadPort = 0x107008;
constexpr std::uint32_t kScanRequest = 0x107518;
constexpr std::uint32_t kPublish = 0x103950;
constexpr std::uint32_t kStaged = W::kStagedTableArea;
constexpr std::uint32_t kPublished = W::kPublishedTableArea;
constexpr std::uint32_t kFreeSpace = 0x1234;

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

std::vector<std::uint32_t> slot_states(CardWorkerMachine& machine, std::uint32_t table) {
  std::vector<std::uint32_t> states;
  for (std::uint32_t slot = 0; slot < T::kSlotCount; ++slot) {
    states.push_back(machine.word(T::slot_state(table, slot)));
  }
  return states;
}

// The card of the slot-table cases: a valid save in slot 0, 197 and 199 KiB in slots 1 and 2,
// no save file in slot 3, a foreign header in slot 4, and two directories whose digit pairs
// name no slot.
void add_slot_cases(SyntheticCard& card) {
  card.add_save({.slot = 0});
  card.add_save({.slot = 1, .kind = CardSave::kShort});
  card.add_save({.slot = 2, .kind = CardSave::kLong});
  card.add_save({.slot = 3, .kind = CardSave::kNoSaveFile});
  card.add_save({.slot = 4, .kind = CardSave::kForeignHeader});
  card.add_directory(SyntheticCard::directory_name(1, 0), SyntheticCard::kBaseTime);
  card.add_directory(SyntheticCard::directory_name(1, 11), SyntheticCard::kBaseTime);
}

class SlotTableReadTest : public ::testing::Test {
 protected:
  explicit SlotTableReadTest(std::initializer_list<std::uint32_t> standing_in = {})
      : machine_(standing_in) {
    machine_.ram().store32(W::kProgramKind, 1);
    // Port 0 holds a scanned card; the port check finds it present.
    machine_.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kState, 1);
    machine_.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kFreeSpace, kFreeSpace);
    machine_.ram().store32(W::kCurrentCode, 2);
    add_slot_cases(machine_.card);
  }

  CardWorkerMachine machine_;
};

TEST_F(SlotTableReadTest, EachSlotGetsItsStateAndTheTableIsPublished) {
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 1u);
  EXPECT_EQ(slot_states(machine_, kStaged),
            (std::vector<std::uint32_t>{1, 4, 4, 4, 3, 2, 2, 2, 2, 2}));
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), T::kRead);
  EXPECT_EQ(machine_.word(kStaged + T::kFreeSpace), kFreeSpace);

  // The valid slot's header is its save file's first 316 bytes; its date is its directory's.
  const std::vector<std::uint8_t>& file = machine_.card.volume().find_file("HQSVD01/GAMEF1")->bytes;
  EXPECT_EQ(bytes_at(machine_.ram(), T::header(kStaged, 0), SaveHeader::kSize),
            std::vector<std::uint8_t>(file.begin(), file.begin() + SaveHeader::kSize));
  EXPECT_EQ(machine_.word(T::date(kStaged, 0) + 24), 2001u);
  EXPECT_EQ(machine_.word(T::date(kStaged, 0) + 20), 2u);
  EXPECT_EQ(machine_.word(T::date(kStaged, 0) + 16), 3u);
  // An empty slot gets the default date and a fresh header.
  EXPECT_EQ(machine_.word(T::date(kStaged, 7) + 24), 2000u);
  EXPECT_EQ(machine_.word(T::date(kStaged, 7) + 16), 1u);
  EXPECT_EQ(machine_.word(T::header(kStaged, 7) + SaveHeader::kRecordSize),
            SaveRecord::kFixedPartEnd);

  // Request 2 published the table as it stood after the last slot, before its status became 1.
  EXPECT_EQ(bytes_at(machine_.ram(), kPublished + 4, T::kSize - 4),
            bytes_at(machine_.ram(), kStaged + 4, T::kSize - 4));
  EXPECT_EQ(machine_.word(kPublished + T::kStatus), 0u);
  // A table already read is current and is not read again.
  machine_.ram().store32(T::slot_state(kStaged, 0), 9);
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 1u);
  EXPECT_EQ(machine_.word(T::slot_state(kStaged, 0)), 9u);
}

TEST_F(SlotTableReadTest, ANewPostStopsTheReadAfterTheListing) {
  machine_.ram().store32(W::kPostFlag, 1);
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 0u);
  EXPECT_EQ(slot_states(machine_, kStaged),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 2, 2, 2, 2, 2}));
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), 0u);
}

class SlotTableCardHookTest : public SlotTableReadTest {
 protected:
  SlotTableCardHookTest() : SlotTableReadTest({CardLibraryMember::kCheckPort}) {}
};

TEST_F(SlotTableCardHookTest, ACardGoneMidReadEndsTheReadWithZero) {
  // The port check of slot 3 (the first that needs one) finds no card.
  machine_.stand_ins().script(CardLibraryMember::kCheckPort, {0});
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 0u);
  EXPECT_EQ(slot_states(machine_, kStaged),
            (std::vector<std::uint32_t>{1, 4, 4, 0, 0, 2, 2, 2, 2, 2}));
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), 0u);
  const std::vector<StandInCall> checks =
      machine_.stand_ins().calls_to(CardLibraryMember::kCheckPort);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].a0, 0u);
}

TEST_F(SlotTableReadTest, OtherCardStatesLeaveEverySlotEmpty) {
  // A card in state 2 keeps its status in the table; state 0 resets the table and reads nothing.
  machine_.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kState, 2);
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 1u);
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), 2u);
  EXPECT_EQ(slot_states(machine_, kStaged), std::vector<std::uint32_t>(10, 2));

  machine_.ram().store32(CardPortStatus::staged(0) + CardPortStatus::kState, 0);
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 0u);
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), 0u);
  EXPECT_EQ(slot_states(machine_, kStaged), std::vector<std::uint32_t>(10, 0));

  // Port 1 holds no card: its listing fails and the table keeps the status copy, all slots 2.
  machine_.ram().store32(CardPortStatus::staged(1) + CardPortStatus::kState, 1);
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 1), 1u);
  EXPECT_EQ(machine_.word(kStaged + T::kStatus), 1u);
  EXPECT_EQ(slot_states(machine_, kStaged), std::vector<std::uint32_t>(10, 2));
}

class SlotTablePublishTest : public SlotTableReadTest {
 protected:
  SlotTablePublishTest() : SlotTableReadTest({kPublish}) {
    machine_.stand_ins().script(kPublish, {1});
  }
};

TEST_F(SlotTablePublishTest, TheTableIsPublishedAfterTheListingAndAfterEachReadSlot) {
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 1u);
  // The listing, then slots 0, 1, 2 and 4; slot 3's directory has no save file to read.
  EXPECT_EQ(machine_.stand_ins().calls_to(kPublish).size(), 5u);
  machine_.stand_ins().clear_log();
  machine_.ram().store32(kStaged + T::kStatus, 0);
  machine_.stand_ins().script(kPublish, {1, 1, 0});
  EXPECT_EQ(machine_.routed(kReadPort, kStaged, 0), 0u);
  EXPECT_EQ(machine_.stand_ins().calls_to(kPublish).size(), 3u);
  EXPECT_EQ(slot_states(machine_, kStaged),
            (std::vector<std::uint32_t>{1, 4, 0, 0, 0, 2, 2, 2, 2, 2}));
}

TEST(CardScanRequest, CopiesThePublishedTableOrResetsItWhenTheCardChanged) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kMine = 0x1E4ADB0;
  for (std::uint32_t offset = 0; offset < T::kSize; offset += 4) {
    machine.ram().store32(kPublished + offset, 0xC0000000 + offset);
  }
  machine.ram().store32(kPublished + T::kChangeFlag, 0);
  EXPECT_EQ(machine.routed(kScanRequest, kMine, 1), 1u);
  EXPECT_EQ(machine.word(W::kPostedCode), 3u);
  // The start reset the published table before the copy.
  EXPECT_EQ(bytes_at(machine.ram(), kMine, T::kSize),
            bytes_at(machine.ram(), kPublished, T::kSize));
  EXPECT_EQ(machine.word(kMine + T::kStatus), 0u);

  // A second call before worker B ran posts nothing but copies again.
  for (std::uint32_t offset = 0; offset < T::kSize; offset += 4) {
    machine.ram().store32(kPublished + offset, 0xD0000000 + offset);
  }
  machine.ram().store32(kPublished + T::kChangeFlag, 0);
  EXPECT_EQ(machine.routed(kScanRequest, kMine, 1), 0u);
  EXPECT_EQ(bytes_at(machine.ram(), kMine, T::kSize),
            bytes_at(machine.ram(), kPublished, T::kSize));
  EXPECT_EQ(machine.word(kMine + T::kLastWord), 0xD0000000u + T::kLastWord);

  // A change flag hands out an empty table once and clears every flag.
  machine.ram().store32(kPublished + T::kChangeFlag, 1);
  machine.ram().store32(CardPortStatus::published(0) + CardPortStatus::kChangeFlag, 1);
  machine.ram().store32(CardPortStatus::published(1) + CardPortStatus::kChangeFlag, 1);
  EXPECT_EQ(machine.routed(kScanRequest, kMine, 1), 0u);
  EXPECT_EQ(machine.word(kMine + T::kStatus), 0u);
  EXPECT_EQ(slot_states(machine, kMine), std::vector<std::uint32_t>(10, 0));
  EXPECT_EQ(machine.word(kPublished + T::kChangeFlag), 0u);
  EXPECT_EQ(machine.word(CardPortStatus::published(0) + CardPortStatus::kChangeFlag), 0u);
  EXPECT_EQ(machine.word(CardPortStatus::published(1) + CardPortStatus::kChangeFlag), 0u);
  EXPECT_EQ(machine.word(kPublished + T::kLastWord), 0xD0000000u + T::kLastWord);

  // Port 0 asks for request 2.
  EXPECT_EQ(machine.routed(kScanRequest, kMine, 0), 1u);
  EXPECT_EQ(machine.word(W::kPostedCode), 2u);
}

TEST(CardSlotTableReset, EverySlotEmptiedWithTheDefaultDateAndAFreshHeader) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kTable = 0x250000;
  for (std::uint32_t offset = 0; offset < T::kSize; offset += 4) {
    machine.ram().store32(kTable + offset, 0x5A5A5A5A);
  }
  machine.routed(kResetTable, kTable);
  EXPECT_EQ(machine.word(kTable + T::kStatus), 0u);
  EXPECT_EQ(machine.word(kTable + 4), 0x5A5A5A5Au);
  EXPECT_EQ(slot_states(machine, kTable), std::vector<std::uint32_t>(10, 0));
  for (std::uint32_t slot = 0; slot < T::kSlotCount; ++slot) {
    const std::array<std::uint32_t, 8> date = {0, 0, 0, 0, 1, 1, 2000, 0x5A5A5A5A};
    for (std::uint32_t word = 0; word < date.size(); ++word) {
      EXPECT_EQ(machine.word(T::date(kTable, slot) + 4 * word), date[word]) << slot << " " << word;
    }
    EXPECT_EQ(machine.word(T::header(kTable, slot) + SaveHeader::kNewGame), 1u);
  }
  EXPECT_EQ(machine.word(kTable + T::kLastWord), 0x5A5A5A5Au);
}

}  // namespace
}  // namespace hq7

/*
 * Runs the port refresh, the port getters and the slot table accessors on guest memory that each
 * test prepares, then checks what they return and store. The refresh takes the published port
 * records to the copy at kScreenCopy, and the getters answer from that copy, given its address and
 * a port number. Each test builds its own CardWorkerMachine, so nothing carries over between
 * tests. Within the first test the order matters, since the second refresh has to find request 1
 * already posted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"

namespace hq7 {
namespace {

using fixtures::CardLibraryMember;
using fixtures::CardWorkerMachine;
using fixtures::StandInCall;
using T = CardSlotTable;

constexpr std::uint32_t kRefresh = 0x106DD8;
// The card screens' copy of the two port records.
constexpr std::uint32_t kScreenCopy = 0x1E4AD68;

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

TEST(CardPortRefresh, PostsRequestOneAndCopiesOrResetsEachPort) {
  CardWorkerMachine machine({CardLibraryMember::kResetPort, CardLibraryMember::kResetPorts});
  // Each word gets its own value, 0x100, 0x104 and so on, so a word copied to the wrong place
  // would break the byte comparison below.
  for (std::uint32_t offset = 0; offset < 2 * CardPortStatus::kSize; offset += 4) {
    machine.ram().store32(CardPortStatus::kPublished + offset, 0x100 + offset);
  }
  // Both change flags must be zero here, because a set flag sends that port to the reset instead
  // of the copy.
  machine.ram().store32(CardPortStatus::published(0) + CardPortStatus::kChangeFlag, 0);
  machine.ram().store32(CardPortStatus::published(1) + CardPortStatus::kChangeFlag, 0);
  EXPECT_EQ(machine.routed(kRefresh, kScreenCopy), 0u);
  EXPECT_EQ(machine.word(SaveModuleWords::kPostedCode), 1u);
  // Request 1 after nothing reset the published pair (a stand-in here), then both are copied.
  const std::vector<StandInCall> pair_resets =
      machine.stand_ins().calls_to(CardLibraryMember::kResetPorts);
  ASSERT_EQ(pair_resets.size(), 1u);
  EXPECT_EQ(pair_resets[0].a0, CardPortStatus::kPublished);
  EXPECT_EQ(bytes_at(machine.ram(), kScreenCopy, 2 * CardPortStatus::kSize),
            bytes_at(machine.ram(), CardPortStatus::kPublished, 2 * CardPortStatus::kSize));
  EXPECT_TRUE(machine.stand_ins().calls_to(CardLibraryMember::kResetPort).empty());

  // Posted already: v0 1. A set change flag resets the caller's record of that port and is cleared.
  for (std::uint32_t offset = 0; offset < 2 * CardPortStatus::kSize; offset += 4) {
    machine.ram().store32(CardPortStatus::kPublished + offset, 0x200 + offset);
  }
  machine.ram().store32(CardPortStatus::published(0) + CardPortStatus::kChangeFlag, 0);
  machine.ram().store32(CardPortStatus::published(1) + CardPortStatus::kChangeFlag, 1);
  machine.ram().store32(kScreenCopy + CardPortStatus::kSize, 0x77);
  EXPECT_EQ(machine.routed(kRefresh, kScreenCopy), 1u);
  EXPECT_EQ(bytes_at(machine.ram(), kScreenCopy, CardPortStatus::kSize),
            bytes_at(machine.ram(), CardPortStatus::published(0), CardPortStatus::kSize));
  EXPECT_EQ(machine.word(CardPortStatus::published(1) + CardPortStatus::kChangeFlag), 0u);
  // The first refresh made no such call, so the single logged entry belongs to the second one.
  const std::vector<StandInCall> port_resets =
      machine.stand_ins().calls_to(CardLibraryMember::kResetPort);
  ASSERT_EQ(port_resets.size(), 1u);
  EXPECT_EQ(port_resets[0].a0, kScreenCopy + CardPortStatus::kSize);
  EXPECT_EQ(port_resets[0].a1, 1u);
  EXPECT_EQ(machine.word(kScreenCopy + CardPortStatus::kSize), 0x77u);
  EXPECT_EQ(machine.word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
            CardThreadMutexRecord::kFree);
}

TEST(CardPortRefresh, PortGettersReadTheCallersCopy) {
  CardWorkerMachine machine;
  struct Case {
    std::int32_t valid;
    std::int32_t damaged;
    std::int32_t free_space;
    std::int64_t free_slots;
    std::uint64_t room;
  };
  // Free slots are 10 less both counts, so 3 valid and 2 damaged leave 5. A damaged count of -1
  // counts as none, giving 10 - 3 = 7, while a valid count of -1 makes the answer -1. Room needs a
  // free space of at least 200: 200 gives 1, 199 gives 0.
  const std::array<Case, 6> cases = {{{3, 2, 200, 5, 1},
                                      {3, -1, 199, 7, 0},
                                      {3, 0, 1000, 7, 1},
                                      {-1, 4, 0, -1, 0},
                                      {0, 10, -1, 0, 0},
                                      {10, 0, 200, 0, 1}}};
  for (const std::uint32_t port : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.valid * 100 + c.damaged);
      // During port 1's turn port 0's record still holds the last case, so a getter that ignored
      // the port would answer 10 valid saves where the first case expects 3.
      const std::uint32_t record = kScreenCopy + CardPortStatus::kSize * port;
      machine.ram().store32(record + CardPortStatus::kState, 4 + port);
      machine.ram().store32(record + CardPortStatus::kValidSaves,
                            static_cast<std::uint32_t>(c.valid));
      machine.ram().store32(record + CardPortStatus::kDamagedSaves,
                            static_cast<std::uint32_t>(c.damaged));
      machine.ram().store32(record + CardPortStatus::kFreeSpace,
                            static_cast<std::uint32_t>(c.free_space));
      EXPECT_EQ(machine.routed(0x106EC8, kScreenCopy, port), 4u + port);
      // The signed 64-bit comparison needs -1 to come back sign-extended; a zero-extended
      // 0xFFFFFFFF would read as 4294967295.
      EXPECT_EQ(static_cast<std::int64_t>(machine.routed(0x106EF8, kScreenCopy, port)), c.valid);
      EXPECT_EQ(static_cast<std::int64_t>(machine.routed(0x106F10, kScreenCopy, port)), c.damaged);
      EXPECT_EQ(static_cast<std::int64_t>(machine.routed(0x106F60, kScreenCopy, port)),
                c.free_slots);
      EXPECT_EQ(machine.routed(0x106FD0, kScreenCopy, port), c.room);
    }
  }
}

TEST(CardSlotTableAccessors, ReadTheTableAndNamePlacesInItsHeaders) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kTable = 0x1E4ADB0;
  // Every word holds its own offset, so a getter that loads a word reveals which one it loaded: 16
  // means the word at offset 16.
  for (std::uint32_t offset = 0; offset < T::kSize; offset += 4) {
    machine.ram().store32(kTable + offset, offset);
  }
  machine.ram().store32(kTable + T::kFreeSpace, 200);
  EXPECT_EQ(machine.routed(0x107600, kTable), 0u);
  EXPECT_EQ(machine.routed(0x107610, kTable), 16u);
  EXPECT_EQ(machine.routed(0x107680, kTable), 24u);
  EXPECT_EQ(machine.routed(0x1076D0, kTable), 1u);
  machine.ram().store32(kTable + T::kFreeSpace, 199);
  EXPECT_EQ(machine.routed(0x1076D0, kTable), 0u);
  // Expected values without kTable are loaded words, the others addresses inside the table. The
  // per-slot blocks are 316 bytes apart, so slot 3 gives kTable + 412 + 948 = kTable + 1360. In
  // the last call index 5 adds 5 * 4 = 20 to offset 580, which is the word at 1548 for slot 3.
  for (const std::uint32_t slot : {0u, 3u, 9u}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(machine.routed(0x107750, kTable, slot), 36u + 4 * slot);
    EXPECT_EQ(machine.routed(0x107788, kTable, slot), kTable + 412 + 316 * slot);
    EXPECT_EQ(machine.routed(0x1077A0, kTable, slot), 576u + 316 * slot);
    EXPECT_EQ(machine.routed(0x1077B8, kTable, slot), kTable + 636 + 316 * slot);
    EXPECT_EQ(machine.routed(0x1077D0, kTable, slot), kTable + 652 + 316 * slot);
    EXPECT_EQ(machine.routed(0x1077E8, kTable, slot, 5), 316u * slot + 20 + 580);
  }
  // A slot past the ten reads as empty without touching the table (the table here is unmapped).
  EXPECT_EQ(machine.routed(0x107750, 0xFFFFFF00, 10), 2u);
  EXPECT_EQ(machine.routed(0x107750, 0xFFFFFF00, 0x7FFFFFFF), 2u);
}

}  // namespace
}  // namespace hq7

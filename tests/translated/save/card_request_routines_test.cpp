/*
 * Checks the routines around a card request: the starter that posts a code to worker B, the
 * initialiser, the path and directory name routines, the save file check and read, and the
 * examiner that picks a copy. The tests set up guest memory, and a card with saves where one is
 * needed, run a routine by its guest address and compare its answer and what it left in memory. A
 * request has to be initialised and then given a port and slot before its path is built or its
 * directory examined. No test shares a machine with another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/memory_map.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::CardLibraryMember;
using fixtures::CardSave;
using fixtures::CardWorkerMachine;
using fixtures::StandInCall;
using fixtures::SyntheticCard;
using W = SaveModuleWords;

constexpr std::uint32_t kStartRequest = 0x1031C8;
constexpr std::uint32_t kInitRequest = 0x102788;
constexpr std::uint32_t kExamine = 0x102950;
constexpr std::uint32_t kFilePath = 0x103510;
constexpr std::uint32_t kDirectorySlot = 0x103598;
constexpr std::uint32_t kCheckSaveName = 0x102628;
constexpr std::uint32_t kReadSaveFile = 0x1026C0;
constexpr std::uint32_t kResetTable = 0x1074A0;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

struct PostCase {
  const char* what;
  std::uint32_t posted;
  std::uint32_t auto_save_port;
  // The code asked for. 0 asks for nothing, but the starter turns it into 5 when the auto-save
  // port is not kNone.
  std::uint32_t code;
  std::uint64_t v0;
  // What is posted afterwards and which published records were reset.
  std::uint32_t now_posted;
  bool ports_reset;
};

// The answer is 1 only if the resulting code differs from the one already posted. With 5 posted
// and an auto-save port of 0, asking 0 becomes 5 again and is dropped. An accepted code always
// resets the table here, but the port records are reset only when the code before it was 0, 1 or
// 5; after a read, 2 or 3, they are kept.
TEST(CardRequestStarter, PostsACodeOnceAndResetsThePublishedRecordsItConcerns) {
  const std::array<PostCase, 9> cases = {{
      {"nothing asked, no auto-save card", 0, kNone, 0, 0, 0, false},
      {"nothing asked with an auto-save card", 0, 0, 0, 1, 5, true},
      {"the watch already posted", 5, 0, 0, 0, 5, false},
      {"a repeated read", 2, kNone, 2, 0, 2, false},
      {"one read after the other", 2, kNone, 3, 1, 3, false},
      {"the port request after a read", 3, kNone, 1, 1, 1, false},
      {"a read after nothing", 0, kNone, 2, 1, 2, true},
      {"code 4 after the port request", 1, kNone, 4, 1, 4, true},
      {"a read after the watch", 5, 0, 3, 1, 3, true},
  }};
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine per case, so that flags and wake word start clear and a 0 below means the
    // starter did not set them.
    CardWorkerMachine machine({kResetTable, CardLibraryMember::kResetPorts});
    machine.ram().store32(W::kPostedCode, c.posted);
    machine.ram().store32(AutoSaveWords::kPort, c.auto_save_port);
    machine.ram().store32(W::kSemaphoreB, 0x44);
    EXPECT_EQ(machine.routed(kStartRequest, c.code), c.v0);
    EXPECT_EQ(machine.word(W::kPostedCode), c.now_posted);
    const bool posted = c.v0 == 1;
    EXPECT_EQ(machine.word(W::kPostFlag), posted ? 1u : 0u);
    EXPECT_EQ(machine.word(W::kTableResetFlag), posted ? 1u : 0u);
    EXPECT_EQ(machine.word(W::kPortsResetFlag), c.ports_reset ? 1u : 0u);
    EXPECT_EQ(machine.word(kCardWakeWordB), posted ? 1u : 0u);
    std::vector<std::uint32_t> resets;
    std::vector<std::uint32_t> reset_records;
    for (const StandInCall& call : machine.stand_ins().calls()) {
      resets.push_back(call.target);
      reset_records.push_back(call.a0);
    }
    std::vector<std::uint32_t> expected;
    std::vector<std::uint32_t> expected_records;
    // The order counts: the comparison below expects the port reset before the table reset.
    if (c.ports_reset) {
      expected.push_back(CardLibraryMember::kResetPorts);
      expected_records.push_back(CardPortStatus::kPublished);
    }
    if (posted) {
      expected.push_back(kResetTable);
      expected_records.push_back(W::kPublishedTableArea);
    }
    EXPECT_EQ(resets, expected);
    EXPECT_EQ(reset_records, expected_records);
    EXPECT_EQ(machine.word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
              CardThreadMutexRecord::kFree);
  }
}

// The request is filled with 0x77 first, to tell the words the initialiser sets from the last
// three, which it leaves as they were.
TEST(CardRequestRoutines, ARequestStartsUnknownAndItsPathNamesItsCopy) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kRequest = 0x250000;
  for (std::uint32_t offset = 0; offset < SaveRequest::kSize; offset += 4) {
    machine.ram().store32(kRequest + offset, 0x77);
  }
  machine.routed(kInitRequest, kRequest);
  const std::array<std::uint32_t, 12> expected = {0, 0, kNone, kNone, kNone, kNone,
                                                  0, 0, kNone, 0x77,  0x77,  0x77};
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(machine.word(kRequest + 4 * i), expected[i]) << "word " << i;
  }

  constexpr std::uint32_t kPath = 0x251000;
  machine.ram().store32(W::kProgramKind, 2);
  machine.ram().store32(kRequest + SaveRequest::kPort, 0);
  machine.ram().store32(kRequest + SaveRequest::kSlot, 3);
  // The answer is the length without the terminating zero: 4 for "mc0:", 7 for the directory, 1
  // for the slash and 5 for the file name. Slot 3 appears as 04 because names count from one.
  EXPECT_EQ(machine.routed(kFilePath, kPath, kRequest), 17u);
  EXPECT_EQ(fixtures::read_guest_text(machine.ram(), kPath), "mc0:HQSVV04/GAMEF");
  // With the copy word as initialised the name had no digit; copy 1 adds a 2, so the digit is the
  // copy plus one.
  machine.ram().store32(kRequest + SaveRequest::kCopy, 1);
  machine.routed(kFilePath, kPath, kRequest);
  EXPECT_EQ(fixtures::read_guest_text(machine.ram(), kPath), "mc0:HQSVV04/GAMEF2");
}

TEST(CardRequestRoutines, ADirectoryNameCarriesItsSlotAsDigitsOneToTen) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kName = 0x250000;
  machine.ram().store32(W::kProgramKind, 1);
  struct Case {
    const char* name;
    std::uint64_t slot;
  };
  // The slot is the two digits minus one, so 01 gives 0 and 10 gives 9, and text after the digits
  // is ignored. 00 and 11 lie just outside the range. HQSVV01 has the letter of program kind 2
  // while kind 1 is set, and the colon is the character right after 9 in ASCII, the edge of the
  // digit test.
  const std::array<Case, 10> cases = {{{"HQSVD01", 0},
                                       {"HQSVD10", 9},
                                       {"HQSVD05x", 4},
                                       {"HQSVD00", kNone},
                                       {"HQSVD11", kNone},
                                       {"HQSVV01", kNone},
                                       {"HQSXD01", kNone},
                                       {"HQSVDA1", kNone},
                                       {"HQSVD1", kNone},
                                       {"HQSVD9:", kNone}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::write_guest_text(machine.ram(), kName, c.name);
    // The answer is 64 bits wide and kNone only 32, so the low word alone is compared and a
    // sign-extended minus one still matches.
    EXPECT_EQ(machine.routed(kDirectorySlot, kName) & 0xFFFFFFFF, c.slot);
  }
}

// 48 bytes is the shortest length accepted. From there on the answer depends on the name, and one
// changed letter makes it 0.
TEST(CardRequestRoutines, TheSaveNameCheckStampsAShortReadAndComparesSixteenCharacters) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kBuffer = 0x250000;
  constexpr std::uint32_t kName = fixtures::SyntheticCardData::kSaveName;
  fixtures::write_guest_text(machine.ram(), kBuffer, "HOLLOWMERE");
  EXPECT_EQ(machine.routed(kCheckSaveName, kBuffer, kName, 48), 1u);
  EXPECT_EQ(machine.routed(kCheckSaveName, kBuffer, kName, 316), 1u);
  fixtures::write_guest_text(machine.ram(), kBuffer, "HOLLOWMERF");
  EXPECT_EQ(machine.routed(kCheckSaveName, kBuffer, kName, 48), 0u);

  // 47 bytes: the game's fixed text over the first 16 bytes, whatever they held, and 0.
  fixtures::write_guest_text(machine.ram(), kBuffer, "HOLLOWMERE");
  // A marker just past the stamp: its 15 characters and the zero fill bytes 0 to 15, and byte 16
  // must survive.
  machine.ram().store8(kBuffer + 16, 0x99);
  EXPECT_EQ(machine.routed(kCheckSaveName, kBuffer, kName, 47), 0u);
  EXPECT_EQ(fixtures::read_guest_text(machine.ram(), kBuffer), "SHORT-SAVE-FILE");
  EXPECT_EQ(machine.ram().load8(kBuffer + 16), 0x99);
}

// The descriptor's first word is the buffer and its second the length expected. An answer of 1
// needs a file of just that length with the game's name in it, but the bytes read stay in the
// buffer even when the answer is 0.
TEST(CardRequestRoutines, ASaveFileReadChecksItsLengthAndItsName) {
  CardWorkerMachine machine;
  const std::uint32_t size = machine.word(SaveHeader::kLive + SaveHeader::kRecordSize);
  machine.card.add_save({.slot = 0});
  machine.card.add_save({.slot = 1, .kind = CardSave::kForeignHeader});
  constexpr std::uint32_t kDescriptor = 0x250000;
  constexpr std::uint32_t kPath = 0x250100;
  constexpr std::uint32_t kBuffer = 0x260000;
  constexpr std::uint32_t kName = fixtures::SyntheticCardData::kSaveName;
  machine.ram().store32(kDescriptor + 0, kBuffer);
  struct Case {
    const char* path;
    std::uint32_t expected;
    std::uint64_t v0;
    // Bytes the read leaves in the buffer (0: none).
    std::uint32_t read;
  };
  // Asking for 4 bytes more than the file has delivers the whole file, and asking for 100 delivers
  // 100; both answer 0. Slot 1's file has the right length but a foreign header, and HQSVD03 is
  // not on the card.
  const std::array<Case, 5> cases = {{
      {"mc0:HQSVD01/GAMEF1", size, 1, size},
      {"mc0:HQSVD01/GAMEF1", size + 4, 0, size},
      {"mc0:HQSVD01/GAMEF1", 100, 0, 100},
      {"mc0:HQSVD02/GAMEF1", size, 0, size},
      {"mc0:HQSVD03/GAMEF1", size, 0, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.expected));
    // Fills two words more than the file, so that the word after the data can be checked even when
    // the longer length is asked for.
    for (std::uint32_t offset = 0; offset < size + 8; offset += 4) {
      machine.ram().store32(kBuffer + offset, 0xEEEEEEEE);
    }
    machine.ram().store32(kDescriptor + 4, c.expected);
    fixtures::write_guest_text(machine.ram(), kPath, c.path);
    EXPECT_EQ(machine.routed(kReadSaveFile, kDescriptor, kPath, kName), c.v0);
    // The case without a file has to end here, because the lookup below would find nothing to
    // compare with.
    if (c.read == 0) {
      EXPECT_EQ(machine.word(kBuffer), 0xEEEEEEEEu);
      continue;
    }
    const MemoryCardVolume& volume = machine.card.volume();
    const std::string file = std::string(c.path).substr(4);
    const std::vector<std::uint8_t>& bytes = volume.find_file(file)->bytes;
    EXPECT_EQ(bytes_at(machine.ram(), kBuffer, c.read),
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + c.read));
    EXPECT_EQ(machine.word(kBuffer + c.read), 0xEEEEEEEEu);
  }
}

struct ExamineCase {
  const char* what;
  std::uint32_t mode;
  std::vector<std::uint32_t> copies;
  bool directory;
  std::uint64_t v0;
  std::uint32_t copy;
};

// Modes 0 to 2 read and 3 and 4 write; the copy word counts from 0, so copy 2 is stored as 1. A
// read takes the newest copy. A write takes the other one, so the newest save is not the one
// overwritten, and it takes 0 when there is no copy yet. Without a directory only mode 4 succeeds,
// also with copy 0.
TEST(CardRequestRoutines, ExaminingADirectoryPicksTheNewestCopyToReadAndTheOtherToWrite) {
  const std::vector<ExamineCase> cases = {
      {"read of copy 1", 0, {1}, true, 1, 0},
      {"read of copy 1, mode 1", 1, {1}, true, 1, 0},
      {"read of copy 2", 0, {2}, true, 1, 1},
      {"mode-2 read of copy 2", 2, {2}, true, 1, 1},
      {"write after copy 1", 3, {1}, true, 1, 1},
      {"write after copy 2", 3, {2}, true, 1, 0},
      {"mode-4 write after copy 1", 4, {1}, true, 1, 1},
      {"read of the newer of two copies", 0, {1, 2}, true, 1, 1},
      {"write over the older of two copies", 3, {1, 2}, true, 1, 0},
      {"read of no copy", 0, {}, true, 0, kNone},
      {"mode-2 read of no copy", 2, {}, true, 0, kNone},
      {"write of no copy", 3, {}, true, 1, 0},
      {"read without a directory", 0, {}, false, 0, kNone},
      {"write without a directory", 3, {}, false, 0, kNone},
      {"mode-4 write without a directory", 4, {}, false, 1, 0},
  };
  for (const ExamineCase& c : cases) {
    SCOPED_TRACE(c.what);
    CardWorkerMachine machine;
    machine.ram().store32(W::kProgramKind, 1);
    constexpr std::uint32_t kSlot = 6;
    if (c.directory) {
      // An empty list still makes the directory, just without a save file in it, which is a
      // different case from no directory at all.
      machine.card.add_save({.slot = kSlot,
                             .kind = c.copies.empty() ? CardSave::kNoSaveFile : CardSave::kValid,
                             .copies = c.copies});
    }
    constexpr std::uint32_t kRequest = 0x250000;
    // Sets the copy and size words to kNone, the values expected below when the examiner finds
    // nothing to put there.
    machine.routed(kInitRequest, kRequest);
    machine.ram().store32(kRequest + SaveRequest::kPort, 0);
    machine.ram().store32(kRequest + SaveRequest::kSlot, kSlot);
    EXPECT_EQ(machine.routed(kExamine, kRequest, c.mode), c.v0);
    EXPECT_EQ(machine.word(kRequest + SaveRequest::kCopy), c.copy);
    // The size is the directory's.
    const std::uint32_t size = machine.word(kRequest + SaveRequest::kDirectorySize);
    if (c.directory) {
      // The size is in bytes and need not be a whole number of KiB, so it is rounded up: 1025
      // bytes would count as 2.
      EXPECT_EQ((size + 1023) / 1024, SyntheticCard::kValidKiB);
    } else {
      // This holds for mode 4 as well, which succeeds without a directory but has no size to
      // report.
      EXPECT_EQ(size, kNone);
    }
  }
}

}  // namespace
}  // namespace hq7

/*
 * Exercises the card port scan, the port check and the record resets on guest memory, comparing
 * the staged port records, the port flags and the module mutex with expected words.
 * CardPortScanTest runs them against a synthetic card through the registered card library
 * routines, with slot_of_name and examine standing in for the save-directory routines.
 * CardPortScanResumeTest scripts the callees instead, so that a run parked after each call can be
 * compared with a straight one. What a scan does depends on the state and flags left by earlier
 * steps, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/card_routine_driver.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_thread_record.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::CardSave;
using fixtures::CardSaveOptions;
using fixtures::message_of;
using fixtures::SyntheticCard;
using fixtures::SyntheticCardData;
using S = CardPortStatus;
using W = SaveModuleWords;

constexpr std::uint32_t kCheckPort = 0x1067D8;
constexpr std::uint32_t kScan = 0x106870;
constexpr std::uint32_t kResetPort = 0x106D60;
constexpr std::uint32_t kResetPorts = 0x106D90;
constexpr std::uint32_t kSlotOfName = 0x103598;
constexpr std::uint32_t kExamine = 0x102950;
constexpr std::uint32_t kOptionQuery = 0x175F78;
// This is -1 as a 32-bit word, which the records hold where a count or slot is not known.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Words of the test's stand-ins for the save-directory routines: the last examination mode and
// the path text the examination asks the size of.
constexpr std::uint32_t kLastMode = 0x1F7C000;
constexpr std::uint32_t kSizePath = 0x1F7C100;
constexpr std::uint32_t kSizeSite = 0x102A08;

// Returns the guest address of the current story's stem letter, not the letter itself. The program
// kind word indexes a table of 4-byte pointers, so the answer changes with that word.
std::uint32_t stem_of_story(GuestCode& g) {
  const std::uint32_t story = g.load32(W::kProgramKind);
  return g.load32(SyntheticCardData::kStemTable + 4 * story);
}

// The slot a save-directory name carries: the prefix, the story's stem letter and the two digits
// of the slot number + 1; -1 for any other name.
std::uint64_t slot_of_name(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t name = ctx.w(kA0);
  std::int32_t slot = -1;
  bool ours = true;
  for (std::uint32_t i = 0; i < 4; ++i) {
    ours = ours && g.load8(name + i) == g.load8(SyntheticCardData::kNamePrefix + i);
  }
  ours = ours && g.load8(name + 4) == g.load8(stem_of_story(g));
  const std::uint8_t tens = g.load8(name + 5);
  const std::uint8_t ones = g.load8(name + 6);
  // HQSVD03 gives 3 - 1 = slot 2. A number of 00 gives -1 and 11 gives 10, both outside 0 to 9, so
  // slot stays -1. Characters after the two digits are not looked at, so HQSVD0123456789A would
  // pass as slot 0.
  if (ours && tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9') {
    const std::int32_t number = 10 * (tens - '0') + (ones - '0') - 1;
    if (number >= 0 && number < 10) slot = number;
  }
  ctx.set_w(kV0, static_cast<std::uint32_t>(slot));
  return g.ret();
}

// The examination of a slot's save directory: its size (from the card library's directory size
// call) at +32, and v0 = 1 when it holds a save file.
std::uint64_t examine(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t request = ctx.w(kA0);
  // Keeps the mode from a1 where a test can read which one the scan asked for.
  g.store32(kLastMode, ctx.w(kA1));
  const std::uint32_t slot = g.load32(request + SaveRequest::kSlot);
  std::string directory = SyntheticCardData::kNamePrefixText;
  directory += static_cast<char>(g.load8(stem_of_story(g)));
  // Names count from 1, so slot 2 becomes 03 and slot 9 becomes 10.
  directory += static_cast<char>('0' + (slot + 1) / 10);
  directory += static_cast<char>('0' + (slot + 1) % 10);
  const std::string pattern = directory + "/*";
  // The loop goes one step past the text to write the terminating zero.
  for (std::uint32_t i = 0; i <= pattern.size(); ++i) {
    g.store8(kSizePath + i, i < pattern.size() ? static_cast<std::uint8_t>(pattern[i]) : 0);
  }
  // The nested call uses ra for its own return, so the caller's address is kept here and put back
  // before ret.
  const std::uint32_t return_address = ctx.w(kRa);
  ctx.set_w(kA0, g.load32(request + SaveRequest::kPort));
  ctx.set_w(kA1, kSizePath);
  // When call answers false the routine ends at once with 0, because v0 can be read as a size only
  // after the call has completed.
  if (!g.call(CardLibraryEntries::kDirSize, kSizeSite)) return 0;
  // Clearing the top bit keeps the stored size non-negative when it is read as a signed word.
  g.store32(request + 32, ctx.w(kV0) & 0x7FFFFFFF);
  const MemoryCardVolume& card = *memory.services->card;
  const bool saved = card.find_file(directory + "/GAMEF1") != nullptr ||
                     card.find_file(directory + "/GAMEF2") != nullptr;
  ctx.set_w(kV0, saved ? 1 : 0);
  ctx.set_w(kRa, return_address);
  return g.ret();
}

struct Status {
  std::vector<std::uint32_t> words;
  bool operator==(const Status&) const = default;
};

// Runs the registered scan, check and reset routines on a synthetic card in port 0. Every test
// gets a new instance, so changes to the scan table, flags or records end with the test that made
// them.
class CardPortScanTest : public ::testing::Test {
 protected:
  CardPortScanTest() {
    register_guest_c_library(table());
    register_card_library_members(table(), points_);
    register_card_port_scan(table(), points_);
    fixtures::CardRoutineDriver::add_to(table(), points_);
    // The scan calls these two and the option query, but neither registration above supplies them.
    table().add(kSlotOfName, slot_of_name);
    table().add(kExamine, examine);
    machine_.stand_ins.add(table(), kOptionQuery, 0);
    machine_.stand_ins.add_resume_points(points_);
    SyntheticCardData::plant(ram());
    initialise_card_thread_mutexes(ram());
    // A session's single-story set-up: story 1.
    ram().store32(W::kInstalledProgram, 1);
    ram().store32(W::kProgramKind, 1);
    for (std::uint32_t port = 0; port < S::kPortCount; ++port) {
      for (std::uint32_t offset = 0; offset < S::kSize; offset += 4) {
        // The 0x99 fill makes a word that a routine leaves unwritten visible in the expected
        // record.
        ram().store32(S::staged(port) + offset, 0x99);
      }
      // State 0 makes the next scan a full one. State 1 with no flag set would count as already
      // scanned and leave the save counts alone.
      ram().store32(S::staged(port) + S::kState, 0);
    }
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Reads the staged record as nine words: state, port, free clusters, story bits, valid saves,
  // damaged saves, newest valid slot, lowest free slot, and a last word that a full scan sets to
  // 1. The expected vectors in the tests follow this order.
  std::vector<std::uint32_t> status(std::uint32_t port) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t offset = 0; offset < S::kSize; offset += 4) {
      words.push_back(word(S::staged(port) + offset));
    }
    return words;
  }
  std::uint32_t scan(std::uint32_t port) { return driver_.call(kScan, {S::staged(port), port}); }
  void add_save(std::uint32_t slot, CardSave kind, std::uint64_t time, std::uint32_t story = 1) {
    card_.add_save(CardSaveOptions{.slot = slot, .kind = kind, .time = time, .story = story});
  }

  // Members are initialised in declaration order, and threads_ and driver_ are built from the ones
  // before them, so the order must be kept.
  fixtures::SaveModuleMachine machine_;
  CardThreadResumePoints points_;
  SyntheticCard card_{fixtures::synthetic_save_module().record_size};
  CardThreads threads_{machine_.table(), points_, machine_.machine.parts};
  fixtures::CardRoutineDriver driver_{machine_.ram(), threads_, card_.volume()};
};

// Slot 0 is named 01, so its path is HQSVD01. A valid save's directory measures 198 KiB, or 202752
// bytes, while kShort is one KiB under and kLong one over. The scan tests rely on that difference
// to tell damaged saves from valid ones. A directory without a save file also measures 198 KiB, so
// its size alone does not give it away. directory_name prints its number unchanged, which allows
// names such as 00 and 11 that belong to no slot.
TEST_F(CardPortScanTest, TheFixtureCardsDirectoriesHaveTheirSizes) {
  add_save(0, CardSave::kValid, SyntheticCard::kBaseTime);
  add_save(1, CardSave::kShort, SyntheticCard::kBaseTime);
  add_save(2, CardSave::kLong, SyntheticCard::kBaseTime);
  add_save(3, CardSave::kNoSaveFile, SyntheticCard::kBaseTime);
  card_.add_save({.slot = 4, .copies = {1, 2}});
  const std::vector<std::pair<std::string, std::uint32_t>> sizes = {{"HQSVD01/*", 198},
                                                                    {"HQSVD02/*", 197},
                                                                    {"HQSVD03/*", 199},
                                                                    {"HQSVD04/*", 198},
                                                                    {"HQSVD05/*", 198}};
  for (const auto& [path, kib] : sizes) {
    fixtures::write_guest_text(ram(), kSizePath, path);
    EXPECT_EQ(driver_.call(CardLibraryEntries::kDirSize, {0, kSizePath}), kib * 1024) << path;
  }
  EXPECT_EQ(SyntheticCard::directory_name(1, 0), "HQSVD00");
  EXPECT_EQ(SyntheticCard::directory_name(3, 11), "HQSVW11");
}

TEST_F(CardPortScanTest, ThePortCheckMarksAPortWithoutAPlainCard) {
  EXPECT_EQ(driver_.call(kCheckPort, {0}), 1u);
  EXPECT_EQ(word(CardPortFlags::change(0)), 0u);
  // Port 1 answers status code 2: marked, and not a usable card.
  EXPECT_EQ(driver_.call(kCheckPort, {1}), 0u);
  EXPECT_EQ(word(CardPortFlags::change(1)), 1u);
  EXPECT_EQ(word(CardPortFlags::change(0)), 0u);
  // The mutex is free again.
  EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
            CardThreadMutexRecord::kFree);
}

TEST_F(CardPortScanTest, TheResetsClearTheRecords) {
  EXPECT_EQ(driver_.call(kResetPorts, {S::kStaged}), 0u);
  for (std::uint32_t port = 0; port < 2; ++port) {
    EXPECT_EQ(status(port),
              (std::vector<std::uint32_t>{0, port, kNone, 0, kNone, kNone, kNone, kNone, 0}));
  }
  // A used state and the odd port 7 show that the reset overwrites the state and takes the port
  // word from its second argument, not from the record's position.
  ram().store32(S::staged(1) + S::kState, 1);
  driver_.call(kResetPort, {S::staged(1), 7});
  EXPECT_EQ(status(1), (std::vector<std::uint32_t>{0, 7, kNone, 0, kNone, kNone, kNone, kNone, 0}));
}

// Port 0's card answer selects the first word of the scan table, so storing an address there
// steers the scan into the branch under test. Each case then checks the result, the whole record,
// the change flag and that the mutex was released on that path.
TEST_F(CardPortScanTest, EachContinuationOfTheStateTableAndTheReset) {
  const std::uint32_t free = card_.volume().free_clusters();
  const std::vector<std::uint32_t> reset = {0, 0, kNone, 0, kNone, kNone, kNone, kNone, 0};
  // In these two states the save counts and slots become unknown, while the last word keeps its
  // 0x99 because the scan does not write it.
  const std::vector<std::uint32_t> uncounted_2 = {2, 0, free, 0, kNone, kNone, kNone, kNone, 0x99};
  const std::vector<std::uint32_t> uncounted_4 = {4, 0, free, 0, kNone, kNone, kNone, kNone, 0x99};
  struct Case {
    const char* what;
    std::uint32_t continuation;
    std::uint32_t state_before;
    std::uint32_t change_flag;
    std::uint32_t write_flag;
    std::uint32_t result;
    std::vector<std::uint32_t> after;
    std::uint32_t change_after;
  };
  // An empty card scanned: nothing listed, no save counted, no newest save, slot 0 free.
  const std::vector<std::uint32_t> scanned = {1, 0, free, 0, 0, 0, kNone, 0, 1};
  // With state 1 and no flag set, only the port and free cluster words are renewed and the 0x99
  // fill survives in the rest. A set change or write flag leads to the reset and result 0 instead.
  // The reset after a write flag leaves the change flag at 0, while the gone, second and fourth
  // state branches raise it.
  const std::vector<Case> cases = {
      {"present", 0x106908, 0, 0, 0, 1, scanned, 0},
      {"present, already scanned",
       0x106908,
       1,
       0,
       0,
       1,
       {1, 0, free, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99},
       0},
      {"present, changed", 0x106908, 1, 1, 0, 0, reset, 1},
      {"present, written", 0x106908, 1, 0, 1, 0, reset, 0},
      {"gone", 0x106D0C, 1, 0, 0, 0, reset, 1},
      {"second state", 0x106D28, 0, 0, 0, 1, uncounted_2, 1},
      {"fourth state", 0x106D44, 1, 0, 0, 1, uncounted_4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record and both flags are set again for each case, since the case before left its own
    // results in them.
    for (std::uint32_t offset = 0; offset < S::kSize; offset += 4) {
      ram().store32(S::staged(0) + offset, 0x99);
    }
    ram().store32(S::staged(0) + S::kState, c.state_before);
    ram().store32(CardPortFlags::change(0), c.change_flag);
    ram().store32(CardPortFlags::write(0), c.write_flag);
    ram().store32(SyntheticCardData::kScanTable, c.continuation);
    EXPECT_EQ(scan(0), c.result);
    EXPECT_EQ(status(0), c.after);
    EXPECT_EQ(word(CardPortFlags::change(0)), c.change_after);
    EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner),
              CardThreadMutexRecord::kFree);
  }

  // Any other word of the table is a register jump the dispatcher does not know.
  ram().store32(SyntheticCardData::kScanTable, 0x106A00);
  EXPECT_EQ(message_of([&] { scan(0); }),
            "Unrecovered chapter/return service 0x106a00 from 0x106900");
}

// Here the table keeps its planted contents. The record matches the second state above except that
// the free clusters are unknown too, and the scan still returns 1, so a result of 1 does not by
// itself mean a usable card.
TEST_F(CardPortScanTest, PortOneTakesTheTablesAddressForCodeTwo) {
  EXPECT_EQ(scan(1), 1u);
  EXPECT_EQ(status(1),
            (std::vector<std::uint32_t>{2, 1, kNone, 0, kNone, kNone, kNone, kNone, 0x99}));
  EXPECT_EQ(word(CardPortFlags::change(1)), 1u);
}

TEST_F(CardPortScanTest, TheSingleStoryScanCountsAndFindsTheNewestValidSave) {
  constexpr std::uint64_t kT = SyntheticCard::kBaseTime;
  // Listed in name order: 00 (no slot), slot 0, slot 2, slot 4 (197 KiB, the newest of all),
  // slot 5 (199 KiB), slot 6 (no save file), slot 8 (the newest valid save), 11 (no slot).
  // Slot 8's entry lies beyond the first three (the number of valid saves), and the damaged
  // entries stand before it.
  card_.add_directory(SyntheticCard::directory_name(1, 0), kT - 100);
  add_save(0, CardSave::kValid, kT);
  add_save(2, CardSave::kValid, kT + 20);
  add_save(4, CardSave::kShort, kT + 400);
  add_save(5, CardSave::kLong, kT + 300);
  add_save(6, CardSave::kNoSaveFile, kT + 200);
  add_save(8, CardSave::kValid, kT + 50);
  card_.add_directory(SyntheticCard::directory_name(1, 11), kT - 100);
  // Neither the other story's save nor a foreign directory is listed.
  add_save(1, CardSave::kValid, kT + 900, 2);
  card_.add_directory("OTHER01", kT + 900);
  // A 16-character name that the pattern matches is more than the game's record holds: the
  // listing passes over it and the scan goes on.
  card_.add_directory("HQSVD0123456789A", kT + 900);
  // Read after the last directory is added, so that it matches the card the scan sees.
  const std::uint32_t free = card_.volume().free_clusters();

  EXPECT_EQ(scan(0), 1u);
  // Slots 0, 2 and 8 are valid and slots 4, 5 and 6 damaged, giving 3 and 3. Slot 8 is the newest
  // because kT + 50 beats kT + 20 and damaged saves do not compete, however late. Slot 1 is the
  // lowest free slot: the save with that number belongs to story 2 and does not occupy it.
  EXPECT_EQ(status(0), (std::vector<std::uint32_t>{1, 0, free, 0, 3, 3, 8, 1, 1}));
  EXPECT_EQ(word(kLastMode), 0u);
  EXPECT_EQ(word(W::kProgramKind), 1u);

  // A scanned card is not scanned again until a port flag sends it through the reset.
  ram().store32(S::staged(0) + S::kValidSaves, 0x55);
  EXPECT_EQ(scan(0), 1u);
  // The surviving 0x55 shows that the saves were not counted again.
  EXPECT_EQ(word(S::staged(0) + S::kValidSaves), 0x55u);
  ram().store32(CardPortFlags::write(0), 1);
  // The flagged call only resets the record and returns 0. The recount takes another call with the
  // flag cleared, which replaces the 0x55 with 3.
  EXPECT_EQ(scan(0), 0u);
  ram().store32(CardPortFlags::write(0), 0);
  EXPECT_EQ(scan(0), 1u);
  EXPECT_EQ(status(0), (std::vector<std::uint32_t>{1, 0, free, 0, 3, 3, 8, 1, 1}));

  // The option query's answer makes every usable directory valid, whatever its size; the mode
  // word selects the examination's mode 2.
  machine_.stand_ins.script(kOptionQuery, {1});
  ram().store32(0x235B38, 1);
  // Without this the scan would take the card as already scanned and never ask the option query.
  ram().store32(S::staged(0) + S::kState, 0);
  EXPECT_EQ(scan(0), 1u);
  // Slots 0, 2, 4, 5 and 8 now count as valid, and only slot 6, which has no save file, stays
  // damaged. Slot 4 becomes the newest with its kT + 400.
  EXPECT_EQ(status(0), (std::vector<std::uint32_t>{1, 0, free, 0, 5, 1, 4, 1, 1}));
  EXPECT_EQ(word(kLastMode), 2u);
  EXPECT_EQ(machine_.stand_ins.calls_to(kOptionQuery).back().a0, 27u);
}

// Damaged saves still occupy their slots: with 0, 1 and 3 taken, the lowest free slot is 2. The
// newest slot stays kNone because none of the three is valid.
TEST_F(CardPortScanTest, ASingleStoryScanWithoutAValidSave) {
  add_save(0, CardSave::kShort, SyntheticCard::kBaseTime);
  add_save(1, CardSave::kNoSaveFile, SyntheticCard::kBaseTime + 1);
  add_save(3, CardSave::kLong, SyntheticCard::kBaseTime + 2);
  EXPECT_EQ(scan(0), 1u);
  EXPECT_EQ(status(0), (std::vector<std::uint32_t>{1, 0, card_.volume().free_clusters(), 0, 0, 3,
                                                   kNone, 2, 1}));
}

TEST_F(CardPortScanTest, TheAllStoriesScanAccumulatesOverItsPasses) {
  add_save(0, CardSave::kValid, SyntheticCard::kBaseTime, 1);
  add_save(1, CardSave::kValid, SyntheticCard::kBaseTime, 2);
  add_save(2, CardSave::kValid, SyntheticCard::kBaseTime, 2);
  add_save(3, CardSave::kShort, SyntheticCard::kBaseTime, 2);
  add_save(4, CardSave::kLong, SyntheticCard::kBaseTime, 3);
  // An installed program of 0 selects the scan over all stories, whatever the program kind word
  // holds at the start.
  ram().store32(W::kInstalledProgram, 0);
  ram().store32(W::kProgramKind, 2);
  EXPECT_EQ(scan(0), 1u);
  // Bits 0 and 1 are set for stories 1 and 2, which have valid saves; story 3 has only a long one,
  // so bit 2 stays clear. The counts add up over the passes, 1 + 2 valid and 1 + 1 damaged. The
  // newest and the free slot stay kNone in this mode.
  EXPECT_EQ(status(0), (std::vector<std::uint32_t>{1, 0, card_.volume().free_clusters(), 0b011, 3,
                                                   2, kNone, kNone, 1}));
  // The name routines pick the stem letter through this word. After the passes it holds 0, the
  // value of kInstalledProgram, and not the 2 stored before the scan.
  EXPECT_EQ(word(W::kProgramKind), 0u);
}

TEST_F(CardPortScanTest, TheScanWaitsForTheModuleMutexAndParksAfterEveryCall) {
  constexpr std::uint64_t kT = SyntheticCard::kBaseTime;
  add_save(0, CardSave::kValid, kT);
  add_save(2, CardSave::kShort, kT + 5);
  add_save(3, CardSave::kValid, kT + 2);
  // Copies guest memory with the thread records and stacks zeroed, because those areas hold the
  // threads' own bookkeeping and may differ between a straight and a parked run. Everything else
  // has to match byte for byte.
  const auto outside_threads = [&] {
    std::vector<std::uint8_t> bytes(ram().bytes().begin(), ram().bytes().end());
    std::fill(bytes.begin() + kCardThreadRecordA, bytes.begin() + kCardThreadRecordsEnd, 0);
    std::fill(bytes.begin() + kCardStacksBase, bytes.begin() + kCardStackTopB, 0);
    return bytes;
  };

  EXPECT_EQ(scan(0), 1u);
  const std::uint32_t straight_runs = driver_.runs();
  const std::vector<std::uint8_t> straight = outside_threads();
  const std::vector<std::uint32_t> straight_status = status(0);

  // Again from the same state, with worker A holding the module mutex for the first run and
  // every stand-in parking once.
  ram().store32(S::staged(0) + S::kState, 0);
  machine_.stand_ins.clear_log();
  // Scripts the answer 0 that the straight run got, so that both runs judge the saves by size.
  machine_.stand_ins.script(kOptionQuery, {0});
  ram().store32(kCardMutexA.address + CardThreadMutexRecord::kOwner, kCardWorkerA.id);
  machine_.stand_ins.park_after_every_call();
  driver_.start(kScan, {S::staged(0), 0});
  // This run gets no further than the wait for the mutex, so the routine is unfinished and worker
  // A is still the owner.
  driver_.run_once();
  EXPECT_FALSE(driver_.done());
  EXPECT_EQ(word(kCardMutexA.address + CardThreadMutexRecord::kOwner), kCardWorkerA.id);
  // The test releases the mutex on worker A's behalf by writing its words directly; otherwise the
  // loop below would go on waiting.
  ram().store32(kCardMutexA.address + CardThreadMutexRecord::kOwner, CardThreadMutexRecord::kFree);
  ram().store32(kCardMutexA.address + CardThreadMutexRecord::kPriority, 0);
  while (!driver_.done()) driver_.run_once();
  machine_.stand_ins.park_after_every_call(false);
  EXPECT_EQ(driver_.result(), 1u);
  EXPECT_EQ(status(0), straight_status);
  // One run more for the mutex and one for each of the three option queries.
  EXPECT_EQ(driver_.runs(), straight_runs + 4);
  EXPECT_TRUE(outside_threads() == straight);
}

// The scan's callees all stand-ins, so that each call parks once in the second of two runs
// from the same state; only the module mutex is the card threads' own.
class CardPortScanResumeTest : public ::testing::Test {
 protected:
  static constexpr std::array<std::uint32_t, 8> kCallees = {CardLibraryEntries::kCardInfo,
                                                            CardLibraryEntries::kListDir,
                                                            CardLibraryEntries::kSprintf,
                                                            kSlotOfName,
                                                            kExamine,
                                                            kOptionQuery,
                                                            0x164040,
                                                            kResetPort};

  CardPortScanResumeTest() {
    TranslatedFunctionTable module;
    register_card_port_scan(module, points_);
    for (const std::uint32_t entry : {kCheckPort, kScan, kResetPorts}) {
      table().add(entry, module.at(entry));
    }
    fixtures::CardRoutineDriver::add_to(table(), points_);
    for (const std::uint32_t callee : kCallees) machine_.stand_ins.add(table(), callee);
    machine_.stand_ins.add_resume_points(points_);
    initialise_card_thread_mutexes(ram());
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }

  struct Case {
    const char* what;
    std::uint32_t entry;
    std::vector<std::uint32_t> arguments;
    std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> answers;
    std::function<void(GuestRam&)> prepare;
    std::uint32_t calls;
  };

  // Runs c straight and then parked from the same state: both must leave the same memory
  // outside the threads' records and stacks, and the parked run takes one run per call more.
  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    // Scripts, log and prepared memory are set up inside the lambda, since the straight run uses
    // up answers and changes the state that the parked run has to start from.
    const auto run = [&](bool parked) {
      for (const std::uint32_t callee : kCallees) machine_.stand_ins.script(callee, {});
      for (const auto& [callee, answers] : c.answers) machine_.stand_ins.script(callee, answers);
      machine_.stand_ins.clear_log();
      c.prepare(ram());
      machine_.stand_ins.park_after_every_call(parked);
      driver_.start(c.entry, {});
      for (std::uint32_t i = 0; i < c.arguments.size(); ++i) {
        // The arguments are written after start and before the first run, from kArea + 4 onwards,
        // so the second one lands at kArea + 8.
        ram().store32(fixtures::CardRoutineDriver::kArea + 4 + 4 * i, c.arguments[i]);
      }
      while (!driver_.done()) driver_.run_once();
      machine_.stand_ins.park_after_every_call(false);
      std::vector<std::uint8_t> bytes(ram().bytes().begin(), ram().bytes().end());
      std::fill(bytes.begin() + kCardThreadRecordA, bytes.begin() + kCardThreadRecordsEnd, 0);
      std::fill(bytes.begin() + kCardStacksBase, bytes.begin() + kCardStackTopB, 0);
      return std::make_pair(driver_.runs(), bytes);
    };
    const auto [straight_runs, straight] = run(false);
    const auto [parked_runs, parked] = run(true);
    EXPECT_EQ(parked_runs, straight_runs + c.calls);
    EXPECT_TRUE(parked == straight);
  }

  fixtures::SaveModuleMachine machine_;
  CardThreadResumePoints points_;
  MemoryCardVolume volume_;
  CardThreads threads_{machine_.table(), points_, machine_.machine.parts};
  fixtures::CardRoutineDriver driver_{machine_.ram(), threads_, volume_};
};

TEST_F(CardPortScanResumeTest, EveryPathResumesAtTheReturnOfEachCall) {
  // Builds the prepare step of a case. The inner lambda captures the three values by copy, because
  // it is called long after this one has returned. The installed value goes into both program
  // words: 1 selects the single-story scan and 0 the scan over all stories.
  const auto staged = [](std::uint32_t state, std::uint32_t installed, std::uint32_t change) {
    return [=](GuestRam& ram) {
      SyntheticCardData::plant(ram);
      ram.store32(S::staged(0) + S::kState, state);
      ram.store32(W::kInstalledProgram, installed);
      ram.store32(W::kProgramKind, installed);
      ram.store32(CardPortFlags::change(0), change);
    };
  };
  const Case cases[] = {
      {"single story",
       kScan,
       {S::staged(0), 0},
       {{CardLibraryEntries::kListDir, {2}},
        {kSlotOfName, {3, 5, 5}},
        {kExamine, {0, 1}},
        {kOptionQuery, {0}},
        {0x164040, {1}}},
       staged(0, 1, 0),
       10},
      {"all stories",
       kScan,
       {S::staged(0), 0},
       {{CardLibraryEntries::kListDir, {1}},
        {kSlotOfName, {2}},
        {kExamine, {1}},
        {kOptionQuery, {1}}},
       staged(0, 0, 0),
       16},
      {"already scanned", kScan, {S::staged(0), 0}, {}, staged(1, 1, 0), 1},
      {"reset", kScan, {S::staged(0), 0}, {}, staged(1, 1, 1), 2},
      {"port check", kCheckPort, {0}, {}, staged(0, 1, 0), 1},
      {"both resets", kResetPorts, {S::kStaged}, {}, staged(0, 1, 0), 2},
  };
  for (const Case& c : cases) check(c);
}

TEST(CardPortScanRegistration, EveryEntryAndResumePointIsRegistered) {
  TranslatedFunctionTable table;
  CardThreadResumePoints points;
  register_card_port_scan(table, points);
  register_card_library_members(table, points);
  // The list below has 19 different addresses, so this size together with the lookups shows that
  // nothing else was registered.
  EXPECT_EQ(table.size(), 19u);
  for (const std::uint32_t entry :
       {0x1067D8u, 0x106870u, 0x106D60u, 0x106D90u, 0x160538u, 0x160568u, 0x160590u, 0x162210u,
        0x1622A8u, 0x162470u, 0x1634E8u, 0x1635F8u, 0x1636C0u, 0x163D18u, 0x163D40u, 0x163E18u,
        0x163E90u, 0x163EF8u, 0x164040u}) {
    EXPECT_NE(table.find(entry), nullptr) << std::hex << entry;
  }
  for (const std::uint32_t pc : {0x1067F8u, 0x106820u, 0x10683Cu}) {
    EXPECT_TRUE(points.contains(kCheckPort, pc)) << std::hex << pc;
  }
  for (const std::uint32_t pc :
       {0x1068ACu, 0x1068B8u, 0x10694Cu, 0x106990u, 0x1069F8u, 0x106A10u, 0x106A34u, 0x106A58u,
        0x106A68u, 0x106B68u, 0x106B80u, 0x106BCCu, 0x106BF0u, 0x106C08u, 0x106C90u, 0x106CA0u,
        0x106CF8u, 0x106D04u}) {
    EXPECT_TRUE(points.contains(kScan, pc)) << std::hex << pc;
  }
  EXPECT_TRUE(points.contains(kResetPorts, 0x106DB4));
  // 0x106D0C is a branch that the scan enters through its table, not the return of a call, so no
  // thread can resume there.
  EXPECT_FALSE(points.contains(kScan, 0x106D0C));
}

}  // namespace
}  // namespace hq7

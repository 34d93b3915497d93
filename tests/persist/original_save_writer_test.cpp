/*
 * Exercises the save writer against a simulated guest RAM image: install, which lays out the live
 * header, registry offsets and checkpoint banks; the checkpoint routine, which sends eight section
 * writers into the active bank; the section writers one by one; and a few helpers. Most tests put
 * known bytes into RAM, run one routine, then compare exact words, including neighbours that must
 * stay as they were. Refusals are checked by comparing the whole RAM image with a snapshot taken
 * beforehand. The checkpoint and writer tests need install to have run first, since the section
 * offsets and bank addresses come from what it stores.
 */
#include "persist/original_save_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/original_save_image.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/save_module_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "persist/card_thread_record.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "script/label_history_entry.h"
#include "script/script_data_record.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::OriginalSaveImage;
using fixtures::OriginalSaveMachine;
using fixtures::RegisteredObject;
using fixtures::write_guest_text;
using Registry = SaveAreaRegistry;
using Sources = CheckpointSources;
using Sections = CheckpointSections;

// The writer reads the script interpreter's object by the offsets its owner defines.
static_assert(SavedScriptData::kClassWord == kScriptDataVtableFirstEntry);
// These equalities hold at compile time, so moving a field in the record without moving the
// writer's offset stops the build instead of producing a save with shifted data.
static_assert(SavedScriptData::kScenarioBlockLimit == ScriptDataRecord::kScenarioBlockLimit);
static_assert(SavedScriptData::kCurrentBlock == ScriptDataRecord::kCurrentBlock);
static_assert(SavedScriptData::kCurrentLabel == ScriptDataRecord::kCurrentLabel);
static_assert(SavedScriptData::kMediaIndex == ScriptDataRecord::kMediaIndex);
static_assert(SavedScriptData::kArgumentSlots == ScriptDataRecord::kArgumentSlots);
// The writer copies the argument slots as one run of bytes, so its size has to equal slot size
// times slot count; the slot tests below use 80 bytes for it.
static_assert(SavedScriptData::kArgumentSlotsSize ==
              ScriptDataRecord::kArgumentSlotSize * ScriptDataRecord::kArgumentSlotCount);
static_assert(SavedScriptData::kSecondArgument == script_data_argument_slot(1));
static_assert(SavedScriptData::kHistoryEntryCount == ScriptDataRecord::kHistoryEntryCount);
static_assert(SavedScriptData::kHistoryTable == ScriptDataRecord::kHistoryTable);
static_assert(SavedScriptData::kHistoryEntrySize == LabelHistoryEntry::kSize);

// The live header is the working copy in guest RAM. Install fills it, the header writer updates it
// and then copies it into a bank, so many tests compare a bank's first bytes with this address.
constexpr std::uint32_t kLive = SaveHeader::kLive;
constexpr std::uint32_t kCheckpoint = 0x104E10;
// The save state and the active bank are two words of the same pending record. A checkpoint runs
// with state 0 or 1 and leaves 1 behind; the active bank must be 0 or 1, and 2 is refused.
constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
constexpr std::uint32_t kSaveState = kPending + SaveRequest::kCode;
constexpr std::uint32_t kActiveBank = kPending + SaveRequest::kBuffer;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
// Where the writer cases put a section and its save area, both prefilled with kUntouched.
constexpr std::uint32_t kDestination = 0x270000;
// The writer tests fill 0x2000 bytes at each of the two addresses. They lie 0x8000 apart, so a
// write that runs past its section shows up as a changed filler byte and not as data in the other
// range.
constexpr std::uint32_t kArea = 0x278000;
constexpr std::uint8_t kUntouched = 0xCC;
// Ending record k's kind byte lies at kEndingRecords + 16 k.
constexpr std::uint32_t kEndingRecords = 0x263000;
// The scratch ranges must not overlap. The largest ending table used here has 129 records of 16
// bytes, so it ends at 0x263810, below this address.
constexpr std::uint32_t kChartFlagBytes = 0x264000;
constexpr std::uint32_t kHistory = 0x265000;

// The save-area layout the fresh image gets: the registry's 128 + 32 + 4 bytes from 1504, the
// time chart's 40 bytes and the signature's 16, each on a 16-byte boundary.
constexpr std::uint32_t kRegistryArea = 1504;
// Worked through: 1504 + 164 = 1668 rounds up to 1680 for the chart, and 1680 + 40 = 1720 rounds
// up to 1728 for the signature. Changing the default objects or the chart's size moves these
// constants.
constexpr std::uint32_t kChartArea = 1680;
constexpr std::uint32_t kSignatureArea = 1728;

// The field is a byte offset inside a descriptor of four words: length, offset, save-area length
// and save-area offset. Some callers pass a plain 0 or 4 for the first two.
std::uint32_t live_descriptor(std::uint32_t section, std::uint32_t field) {
  return SaveHeader::descriptor(kLive, section) + field;
}

// Returns a copy of the whole RAM, so the snapshot stays fixed while the code under test goes on
// writing to the original.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

std::vector<std::uint32_t> words_at(GuestRam& ram, std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < count; ++i) words.push_back(ram.load32(address + 4 * i));
  return words;
}

// Pads with zeros up to size, or cuts the text when size is smaller. The 13-character signature at
// size 16 thus gets three zero bytes after it.
std::vector<std::uint8_t> text_bytes(const std::string& text, std::size_t size) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

void fill(GuestRam& ram, std::uint32_t address, std::uint32_t size, std::uint8_t value) {
  ram.write(address, std::vector<std::uint8_t>(size, value));
}

// The addresses of the words that differ between before and the image now.
std::vector<std::uint32_t> changed_words(const std::vector<std::uint8_t>& before,
                                         const GuestRam& ram) {
  // Whole pages are compared first and equal ones skipped, which keeps a scan of all RAM cheap.
  // The result is in ascending address order, so expected lists must be sorted the same way. A
  // word that was rewritten with its old value doesn't appear.
  std::vector<std::uint32_t> changed;
  const std::uint8_t* now = ram.bytes().data();
  for (std::uint32_t page = 0; page < kGuestRamSize; page += kGuestPageSize) {
    if (std::equal(before.begin() + page, before.begin() + page + kGuestPageSize, now + page)) {
      continue;
    }
    for (std::uint32_t word = page; word < page + kGuestPageSize; word += 4) {
      if (!std::equal(before.begin() + word, before.begin() + word + 4, now + word)) {
        changed.push_back(word);
      }
    }
  }
  return changed;
}

void set_registry(GuestRam& ram, const std::vector<RegisteredObject>& objects,
                  const std::vector<std::uint32_t>& offsets) {
  // Needs at least as many offsets as objects, since both are read with the same index. The
  // offsets are stored as given, not summed up, so a test that calls a writer after install has to
  // pass consistent ones itself.
  const std::uint32_t registry = OriginalSaveImage::kRegistry;
  ram.store32(registry + Registry::kEntryCount, static_cast<std::uint32_t>(objects.size()));
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::uint32_t object = OriginalSaveImage::object(i);
    // The class record lies inside the object's own memory: the object points at it, and its first
    // word is the class word by which the writer picks how to save the object.
    ram.store32(object + SaveAreaObject::kVtable, object + OriginalSaveImage::kClassRecord);
    ram.store32(object + OriginalSaveImage::kClassRecord, objects[i].class_word);
    const std::uint32_t entry = Registry::entry(registry, static_cast<std::uint32_t>(i));
    ram.store32(entry + Registry::kEntryObject, object);
    ram.store32(entry + Registry::kEntryBytes, objects[i].slot_bytes);
    ram.store32(entry + Registry::kEntryOffset, offsets[i]);
  }
}

// Ending k of the given kind, reached when its flag is set.
void set_endings(GuestRam& ram, const std::vector<std::uint8_t>& kinds,
                 const std::vector<bool>& reached) {
  ram.store32(Sources::kEndingCount, static_cast<std::uint32_t>(kinds.size()));
  // A nonzero file address marks the endings as loaded. With 0 here the header's tallies come out
  // 0 and the endings section is written as zeros, whatever the count says.
  ram.store32(Sources::kEndingsFile, 0x1300000);
  fill(ram, Sources::kEndingsReached, Sources::kEndingBitsSize, 0);
  for (std::uint32_t k = 0; k < kinds.size(); ++k) {
    ram.store32(Sources::kEndingRecords + 4 * k, kEndingRecords + 16 * k);
    ram.store8(kEndingRecords + 16 * k, kinds[k]);
    if (reached[k]) {
      // One bit per ending, lowest bit first: ending 10 is bit 2 of byte 1. The bits were cleared
      // above, so the read and OR gathers just the endings set in this loop.
      const std::uint32_t byte = Sources::kEndingsReached + k / 8;
      ram.store8(byte, static_cast<std::uint8_t>(ram.load8(byte) | (1u << (k % 8))));
    }
  }
}

void set_variable(GuestRam& ram, std::uint32_t variable, std::int16_t value) {
  // Variables are 16 bits wide. A negative value is stored as its two's complement, -2 as 0xFFFE,
  // and the header case expects it back sign-extended as 0xFFFFFFFE.
  ram.store16(ScriptVariables::entry(variable), static_cast<std::uint16_t>(value));
}

// ---- install -------------------------------------------------------------------------------

class OriginalSaveInstallTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  // GoogleTest builds a new fixture object for each test, so changes to this machine's RAM don't
  // carry over from one test to the next. Loops that need a clean image per case create their own
  // machine.
  OriginalSaveMachine machine_;
};

TEST_F(OriginalSaveInstallTest, LaysOutAFreshImage) {
  // The junk values make the later checks mean something: a zero found after install must have
  // been stored by it, and a leftover 0xEE or 0x5A shows where it stopped writing.
  fill(ram(), kCheckpointBanks[0], kCheckpointBankSize, 0xEE);
  fill(ram(), kCheckpointBanks[1], kCheckpointBankSize, 0xEE);
  fill(ram(), SaveRequest::kPosted, 0x239FF4 - SaveRequest::kPosted, 0x5A);
  fill(ram(), kLive + SaveHeader::kNewGame, SaveHeader::kSettings - SaveHeader::kNewGame, 0x5A);
  OriginalSaveWriter::install(ram());

  EXPECT_EQ(word(SaveModuleWords::kInstalledProgram), 2u);
  EXPECT_EQ(word(SaveModuleWords::kProgramKind), 2u);
  EXPECT_EQ(words_at(ram(), kCardMutexA.address, 4),
            (std::vector<std::uint32_t>{8, kAllOnes, 0, 19}));
  EXPECT_EQ(words_at(ram(), kCardMutexB.address, 4),
            (std::vector<std::uint32_t>{9, kAllOnes, 0, 0}));
  EXPECT_EQ(word(SaveModuleWords::kStagedTable), kCardWorkArea);

  // The registry's objects one after the other, their total section 1's save area.
  constexpr std::uint32_t kRegistry = OriginalSaveImage::kRegistry;
  EXPECT_EQ(word(kRegistry + Registry::kOffsetsAssigned), 1u);
  // Each offset is the sum of the slots before it: 0, then 128, then 128 + 32 = 160. The last
  // slot's 4 bytes bring the total to 164, which is section 1's save-area length below.
  const std::array<std::uint32_t, 3> registry_offsets = {0, 128, 160};
  for (std::uint32_t i = 0; i < registry_offsets.size(); ++i) {
    EXPECT_EQ(word(Registry::entry(kRegistry, i) + Registry::kEntryOffset), registry_offsets[i]);
  }

  // The header: signature, cleared clock, the workspace size, the directory from the section
  // table with offsets from 320, the save areas from 1504 on 16-byte steps.
  EXPECT_EQ(bytes_at(ram(), kLive, 16), text_bytes("HQ7-SIGNATURE", 16));
  EXPECT_EQ(bytes_at(ram(), kLive + 16, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(words_at(ram(), kLive + 32, 4), (std::vector<std::uint32_t>{0xF000, 0, 0, 0}));
  // Each offset is the previous offset plus length, rounded up to 16: 320 + 316 = 636 gives 640,
  // 1728 + 20 = 1748 gives 1760, and 1776 + 20 = 1796 gives 1808. Sections 1, 5 and 7 have a save
  // area; the others keep 0 for both its length and its offset.
  const std::array<std::uint32_t, 8> lengths = {316, 16, 1024, 48, 20, 12, 20, 11};
  const std::array<std::uint32_t, 8> offsets = {320, 640, 656, 1680, 1728, 1760, 1776, 1808};
  const std::array<std::uint32_t, 8> area_sizes = {0, 164, 0, 0, 0, 40, 0, 16};
  const std::array<std::uint32_t, 8> area_offsets = {0, kRegistryArea, 0, 0,
                                                     0, kChartArea,    0, kSignatureArea};
  for (std::uint32_t section = 0; section < 8; ++section) {
    SCOPED_TRACE(section);
    EXPECT_EQ(words_at(ram(), SaveHeader::descriptor(kLive, section), 4),
              (std::vector<std::uint32_t>{lengths[section], offsets[section], area_sizes[section],
                                          area_offsets[section]}));
  }
  EXPECT_EQ(word(kLive + SaveHeader::kNewGame), 1u);
  EXPECT_EQ(word(kLive + SaveHeader::kAutoSaveState), 0u);
  EXPECT_EQ(bytes_at(ram(), kLive + 184, 88), std::vector<std::uint8_t>(88, 0));
  EXPECT_EQ(ram().load8(kLive + SaveHeader::kRecordedName), 0u);
  // The recorded name is emptied by a NUL in its first byte alone, so the filler in the second
  // byte survives. Code that reads the name has to stop at the NUL.
  EXPECT_EQ(ram().load8(kLive + SaveHeader::kRecordedName + 1), 0x5Au);

  // The state records, the pending one with bank 0 and no copy, the last posted its copy.
  const std::vector<std::uint32_t> reset = {0,        0, kAllOnes, kAllOnes, kAllOnes,
                                            kAllOnes, 0, 0,        kAllOnes};
  // The reset pattern is shared by the auto-save record and the posted request. The pending record
  // differs in words 4 and 5, which are 0 there instead of all ones; word 4 or 5 of a record
  // copied from the wrong source would show it.
  EXPECT_EQ(words_at(ram(), AutoSaveWords::kRecord, 9), reset);
  EXPECT_EQ(words_at(ram(), SaveRequest::kPosted, 9), reset);
  EXPECT_EQ(words_at(ram(), kPending, 9),
            (std::vector<std::uint32_t>{0, 0, kAllOnes, kAllOnes, 0, 0, 0, 0, kAllOnes}));
  EXPECT_EQ(bytes_at(ram(), SaveRequest::kLastPosted, 48), bytes_at(ram(), kPending, 48));

  // Both banks cleared over the workspace and no further, the directory image's address, the
  // setting words.
  for (std::uint32_t bank = 0; bank < 2; ++bank) {
    EXPECT_EQ(word(SaveModuleWords::buffer_word(bank)), kCheckpointBanks[bank]);
    EXPECT_EQ(bytes_at(ram(), kCheckpointBanks[bank], 0xF000),
              std::vector<std::uint8_t>(0xF000, 0));
    EXPECT_EQ(ram().load8(kCheckpointBanks[bank] + 0xF000), 0xEEu);
  }
  EXPECT_EQ(word(SaveModuleWords::kPublishedTable), kCardDirectoryImage);
  EXPECT_EQ(words_at(ram(), Sources::kSettings, 7),
            (std::vector<std::uint32_t>{1, 1, 0, 1, 0, 0, 0}));
}

// The save module's translated routines are tested on a fixture that stands for a set-up image.
TEST(OriginalSaveInstall, GivesAFreshImageTheLayoutOfTheSaveModuleFixture) {
  const fixtures::SaveModuleData data = fixtures::synthetic_save_module();
  OriginalSaveImage image = fixtures::fresh_original_save();
  // The layout depends on section sizes, registered slots, the chart's area and the signature, so
  // all of these are taken over from the other fixture or set to match it. If the two stop
  // agreeing, the routines tested on that fixture would run on a layout install doesn't produce.
  for (std::size_t k = 0; k < image.section_table.size(); ++k) {
    image.section_table[k] = {data.section_table[k].size, data.section_table[k].free};
  }
  image.objects = {{0x114ED8, 64}};
  image.chart_area_bytes = 0;
  image.signature = data.save_name;
  OriginalSaveMachine machine(image);
  GuestRam& ram = machine.ram();
  OriginalSaveWriter::install(ram);
  for (std::uint32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const fixtures::SaveModuleData::Descriptor& d = data.descriptors[k];
    EXPECT_EQ(words_at(ram, SaveHeader::descriptor(kLive, k), 4),
              (std::vector<std::uint32_t>{d.size, d.offset, d.extra_length, d.extra_offset}));
  }
  EXPECT_EQ(ram.load32(kLive + SaveHeader::kRecordSize), data.record_size);
  EXPECT_EQ(words_at(ram, SaveModuleWords::kBuffers, 2),
            (std::vector<std::uint32_t>{data.buffers[0], data.buffers[1]}));
  EXPECT_EQ(ram.load32(SaveModuleWords::kPublishedTable), data.published_table);
  EXPECT_EQ(ram.load32(SaveModuleWords::kStagedTable), data.staged_table);
  EXPECT_EQ(fixtures::read_guest_text(ram, kLive), data.save_name);
}

TEST_F(OriginalSaveInstallTest, KeepsTheTimeChartsSaveAreaAndGivesAnEmptyRegistryNone) {
  ram().store32(OriginalSaveImage::kRegistry + Registry::kEntryCount, 0);
  // The chart's save-area length is an input of install: it's read from the live header and kept.
  // The registry's length is computed, so with no objects both its length and its offset become 0.
  ram().store32(live_descriptor(Sections::kTimeChart, SectionDescriptor::kExtraLength), 33);
  OriginalSaveWriter::install(ram());
  EXPECT_EQ(words_at(ram(), live_descriptor(1, SectionDescriptor::kExtraLength), 2),
            (std::vector<std::uint32_t>{0, 0}));
  // With no registry area the chart's takes the first place at 1504. It ends at 1504 + 33 = 1537,
  // which rounds up to 1552 for the signature.
  EXPECT_EQ(words_at(ram(), live_descriptor(5, SectionDescriptor::kExtraLength), 2),
            (std::vector<std::uint32_t>{33, 1504}));
  EXPECT_EQ(words_at(ram(), live_descriptor(7, SectionDescriptor::kExtraLength), 2),
            (std::vector<std::uint32_t>{16, 1552}));
}

TEST_F(OriginalSaveInstallTest, TheWorkspaceIsTheAreasEndInTwoKibibyteStepsAndAtLeast0xF000) {
  // One object of slot bytes and the signature's 16 bytes: the areas end 16 past the object's
  // slot rounded to 16 bytes.
  struct Case {
    std::uint32_t slot_bytes;
    std::uint32_t workspace;
  };
  // The areas start at 1504 = 0x5E0. A slot of 0xEA10 ends them at 0xEFF0 + 0x10 = 0xF000, exactly
  // the minimum. One byte more rounds the slot to 0xEA20, the end to 0xF010 and the workspace to
  // 0xF800. 0x3F211 ends at 0x3F810 and rounds up to 0x40000.
  for (const Case& c :
       {Case{4, 0xF000}, Case{0xEA10, 0xF000}, Case{0xEA11, 0xF800}, Case{0x3F211, 0x40000}}) {
    SCOPED_TRACE(c.slot_bytes);
    OriginalSaveImage image = fixtures::fresh_original_save();
    image.objects = {{0x114ED8, c.slot_bytes}};
    image.chart_area_bytes = 0;
    OriginalSaveMachine machine(image);
    fill(machine.ram(), kCheckpointBanks[1], kCheckpointBankSize, 0xEE);
    OriginalSaveWriter::install(machine.ram());
    EXPECT_EQ(machine.ram().load32(kLive + SaveHeader::kRecordSize), c.workspace);
    EXPECT_EQ(machine.ram().load8(kCheckpointBanks[1] + c.workspace - 1), 0u);
    // A workspace as large as the bank leaves no byte of the bank after it to check.
    if (c.workspace < kCheckpointBankSize) {
      EXPECT_EQ(machine.ram().load8(kCheckpointBanks[1] + c.workspace), 0xEEu);
    }
  }
}

TEST_F(OriginalSaveInstallTest, EachRefusalLeavesTheImageAsItWas) {
  struct Case {
    const char* name;
    std::function<void(GuestRam&)> arrange;
    std::string message;
  };
  // The sizes sit just past their limits so that each check is reached on its own. Two cases share
  // a message because the registry and the chart both count towards the same total of save areas.
  const std::vector<Case> cases = {
      {"story program 3", [](GuestRam& ram) { ram.store32(SaveModuleWords::kStoryProgram, 3); },
       kUnknownCardProgramMessage},
      {"21 registered objects",
       [](GuestRam& ram) { ram.store32(OriginalSaveImage::kRegistry + Registry::kEntryCount, 21); },
       kInvalidRegistryCountMessage},
      {"objects beyond a bank",
       [](GuestRam& ram) {
         // The slots add up to 0x40001, one byte over a bank of 0x40000, and are refused as a
         // registry. The next case's 0x40000 passes that check but fails the later one, because
         // the save areas start at 1504 and not at 0.
         set_registry(ram, {{0x114ED8, 0x20000}, {0x114ED8, 0x20001}}, {0, 0});
       },
       kOversizedRegistryMessage},
      {"a registry of a whole bank",
       [](GuestRam& ram) {
         set_registry(ram, {{0x114ED8, 0x40000}}, {0});
       },
       kOversizedSaveAreaMessage},
      {"a chart area past the bank",
       [](GuestRam& ram) {
         // The registry's 164 bytes take 176 after rounding, so the chart's area starts at 1504 +
         // 176 = 1680. This length makes it end one byte past the bank.
         ram.store32(live_descriptor(Sections::kTimeChart, SectionDescriptor::kExtraLength),
                     0x40000 - 1504 - 176 + 1);
       },
       kOversizedSaveAreaMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OriginalSaveMachine machine;
    c.arrange(machine.ram());
    const std::vector<std::uint8_t> before = image_of(machine.ram());
    // Install is called with no transaction open and must end the same way. A transaction left
    // open after the throw would make later calls that need their own fail.
    EXPECT_EQ(message_of([&] { OriginalSaveWriter::install(machine.ram()); }), c.message);
    EXPECT_TRUE(image_of(machine.ram()) == before);
    EXPECT_FALSE(machine.ram().in_transaction());
  }

  const std::vector<std::uint8_t> before = image_of(ram());
  // Install opens its own transaction and refuses to run inside another one, so callers must
  // commit or roll back theirs first. The outer commit then has nothing to store.
  GuestTransaction outer(ram());
  EXPECT_EQ(message_of([&] { OriginalSaveWriter::install(ram()); }), kNestedTransactionMessage);
  outer.commit();
  EXPECT_TRUE(image_of(ram()) == before);
}

TEST_F(OriginalSaveInstallTest, ASecondInstallRefreshesOnlyTheMutexesAndTheWorkArea) {
  OriginalSaveWriter::install(ram());
  std::vector<std::uint8_t> before = image_of(ram());
  OriginalSaveWriter::install(ram());
  EXPECT_TRUE(image_of(ram()) == before);

  // A restored game whose mutexes and work area were never set.
  ram().write(kCardMutexA.address, std::vector<std::uint8_t>(16, 0));
  ram().write(kCardMutexB.address, std::vector<std::uint8_t>(16, 0xFF));
  ram().store32(SaveModuleWords::kStagedTable, 0);
  // A save count that's no longer 0 stands for a game in progress. It must be missing from the
  // changed words, or a second install would reset the player's header.
  ram().store32(kLive + SaveHeader::kSaveCount, 9);
  before = image_of(ram());
  OriginalSaveWriter::install(ram());
  // Seven words, not nine: the mutexes were overwritten with 0 and 0xFF bytes, and one word of
  // each already had its right value. 0x204BC8 is 0 in mutex A, and 0x204BE4 is all ones in mutex
  // B.
  EXPECT_EQ(changed_words(before, ram()),
            (std::vector<std::uint32_t>{0x204BC0, 0x204BC4, 0x204BCC, 0x204BE0, 0x204BE8, 0x204BEC,
                                        SaveModuleWords::kStagedTable}));
}

TEST_F(OriginalSaveInstallTest, AnOlderStateGetsItsProgramWordsAndCardWakeWords) {
  // The current code decides how much is brought up to date. With 3 the reset flags and the card
  // wake words are stored along with the program words; with 0 just the two program words change.
  for (const std::uint32_t current_code : {3u, 0u}) {
    SCOPED_TRACE(current_code);
    OriginalSaveMachine machine;
    GuestRam& ram = machine.ram();
    OriginalSaveWriter::install(ram);
    ram.store32(SaveModuleWords::kInstalledProgram, 0);
    ram.store32(SaveModuleWords::kProgramKind, 0);
    ram.store32(SaveModuleWords::kCurrentCode, current_code);
    ram.store32(SaveModuleWords::kPortsResetFlag, 0);
    ram.store32(SaveModuleWords::kTableResetFlag, 0);
    ram.store32(kCardWakeWordB, 0);
    // The request word gets a nonzero value first, since clearing a word that's already 0 wouldn't
    // show among the changed words.
    ram.store32(kCardRequestWord, 7);
    const std::vector<std::uint8_t> before = image_of(ram);
    OriginalSaveWriter::install(ram);
    std::vector<std::uint32_t> expected = {SaveModuleWords::kInstalledProgram,
                                           SaveModuleWords::kProgramKind};
    if (current_code != 0) {
      expected.insert(expected.end(),
                      {SaveModuleWords::kPortsResetFlag, SaveModuleWords::kTableResetFlag,
                       kCardWakeWordB, kCardRequestWord});
    }
    // changed_words reports ascending addresses, while the list above is in order of meaning.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed_words(before, ram), expected);
    EXPECT_EQ(ram.load32(SaveModuleWords::kProgramKind), 2u);
    if (current_code != 0) {
      EXPECT_EQ(words_at(ram, kCardWakeWordB, 3), (std::vector<std::uint32_t>{1, 0, 0}));
      EXPECT_EQ(ram.load32(SaveModuleWords::kPortsResetFlag), 1u);
      EXPECT_EQ(ram.load32(SaveModuleWords::kTableResetFlag), 1u);
    }
  }
}

// ---- the checkpoint routine ----------------------------------------------------------------

// Notes every section writer call with the live header's new-game word at that moment.
class RecordingWriters final : public ReplacementFamily {
 public:
  // A call is compared as a whole, so a wrong address, a wrong order or a new-game word cleared at
  // the wrong moment each fail the same equality.
  struct Call {
    std::uint32_t target;
    std::uint32_t a0;
    std::uint32_t a1;
    std::uint32_t new_game;
    bool operator==(const Call&) const = default;
  };

  // Claims the same targets as the real writer, so it can sit in that writer's slot and receive
  // the calls the checkpoint routine makes.
  bool handles(std::uint32_t target) const override {
    return OriginalSaveWriter::is_section_writer(target);
  }
  // Stores nothing and returns 1, the value a real writer gives on success, so the checkpoint goes
  // on through all eight. The new-game word has to be read here, during the call, because the
  // routine changes it between two of them.
  std::uint64_t call(const RoutedCall& call) override {
    calls.push_back({call.target(), call.a0(), static_cast<std::uint32_t>(call.a1()),
                     call.ram.load32(kLive + SaveHeader::kNewGame)});
    return 1;
  }

  std::vector<Call> calls;
};

class ActiveCardBankTest : public ::testing::Test {
 protected:
  ActiveCardBankTest() {
    OriginalSaveWriter::install(ram());
    machine_.chart.pair = {3, 2};
    machine_.labels.name = 0x266000;
    write_guest_text(ram(), 0x266000, "ab12");
  }

  GuestRam& ram() { return machine_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  // Runs the routine through the router inside a transaction and commits on return. If it throws,
  // the commit is never reached. A null services pointer is allowed; the checkpoint then has no
  // flag to set.
  std::uint64_t checkpoint(SourceServices* services = nullptr) {
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = machine_.route(kCheckpoint, 0, 0, services);
    transaction.commit();
    return v0;
  }

  OriginalSaveMachine machine_;
};

TEST_F(ActiveCardBankTest, WritesTheSectionsIntoTheActiveBankWithTheHeaderLast) {
  // The real checkpoint server runs here with recording writers in the writer slot, so the test
  // sees which addresses it hands out without any section being stored.
  RecordingWriters writers;
  ReplacementFamilyRegistry registry;
  registry.add(FamilySlot::kOriginalSaveWriter, writers);
  registry.set_server(ServerSlot::kActiveCardBank, machine_.servers.card_bank);
  StandardSourceCallRouter router(registry);
  for (const std::uint32_t bank : {0u, 1u}) {
    SCOPED_TRACE(bank);
    writers.calls.clear();
    ram().store32(kActiveBank, bank);
    // With the directory already marked as built, the checkpoint skips that step. The new-game
    // word is put back to 1 in each round because the round before cleared it.
    ram().store32(SaveModuleWords::kPostedCode, SaveModuleWords::kDirectoryBuiltCode);
    ram().store32(kLive + SaveHeader::kNewGame, 1);
    const std::uint32_t base = kCheckpointBanks[bank];
    EXPECT_EQ(router.call(machine_.dispatcher(), ram(), kCheckpoint, 0, 0, 0, 0, nullptr), 1u);
    // A section goes to its directory offset minus 320, as the header sits at the bank's start:
    // 640 gives 320, 656 gives 336, 1808 gives 1488. Save areas keep their offsets, and sections
    // without one get 0. The new-game word drops to 0 after the sixth call; the header has to
    // follow that, or its copy in the bank would still say new game.
    const std::vector<RecordingWriters::Call> expected = {
        {0x10BD50, base + 320, base + kRegistryArea, 1},
        {0x101080, base + 336, 0, 1},
        {0x19CE48, base + 1360, 0, 1},
        {0x1ABFA0, base + 1408, 0, 1},
        {0x1ADAB0, base + 1440, base + kChartArea, 1},
        {0x1AF4B0, base + 1456, 0, 1},
        {0x106690, base + 1488, base + kSignatureArea, 0},
        {0x106338, base + 0, 0, 0},
    };
    EXPECT_EQ(writers.calls, expected);
    EXPECT_EQ(word(kSaveState), 1u);
  }
}

TEST_F(ActiveCardBankTest, TheFirstCheckpointBuildsTheCardDirectoryImageAndWakesWorkerB) {
  // The filler shows which bytes of the image the build leaves alone; several checks below expect
  // 0xAA to be still there.
  fill(ram(), kCardDirectoryImage, kCardDirectoryImageSize, 0xAA);
  // A port state other than 0 proves that the build resets the port records, since the loop near
  // the end expects 0 for it.
  ram().store32(CardPortStatus::published(0) + CardPortStatus::kState, 7);
  bool flag = false;
  SourceServices services;
  services.checkpoint_flag = &flag;
  EXPECT_EQ(checkpoint(&services), 1u);
  EXPECT_TRUE(flag);

  constexpr std::uint32_t kImage = kCardDirectoryImage;
  EXPECT_EQ(word(kImage), 0u);
  EXPECT_EQ(bytes_at(ram(), kImage + 4, 32), std::vector<std::uint8_t>(32, 0xAA));
  EXPECT_EQ(bytes_at(ram(), kImage + 36, 40), std::vector<std::uint8_t>(40, 0));
  for (std::uint32_t slot = 0; slot < 10; ++slot) {
    SCOPED_TRACE(slot);
    const std::uint32_t entry = CardDirectoryImage::entry(kImage, slot);
    EXPECT_EQ(bytes_at(ram(), entry, 16), std::vector<std::uint8_t>(16, 0));
    // The fourth word of an entry isn't written, so it still has the filler. Code that reads
    // entries can't count on it being 0.
    EXPECT_EQ(words_at(ram(), entry + 16, 4), (std::vector<std::uint32_t>{1, 1, 2000, 0xAAAAAAAA}));
    // The signature is copied as a string: the field's bytes after its NUL stay as they were.
    const std::uint32_t header = CardDirectoryImage::header(kImage, slot);
    EXPECT_EQ(bytes_at(ram(), header, 16),
              (std::vector<std::uint8_t>{'H', 'Q', '7', '-', 'S', 'I', 'G', 'N', 'A', 'T', 'U', 'R',
                                         'E', 0, 0xAA, 0xAA}));
    // The word 1504 is the record size at offset 32. It covers the header and sections without any
    // save areas, which fits the descriptors below: they copy the live length and offset but have
    // 0 for both save-area words.
    EXPECT_EQ(words_at(ram(), header + 16, 8),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 1504, 0, 0, 0}));
    for (std::uint32_t section = 0; section < 8; ++section) {
      const std::uint32_t descriptor = SaveHeader::descriptor(header, section);
      EXPECT_EQ(words_at(ram(), descriptor, 4),
                (std::vector<std::uint32_t>{word(live_descriptor(section, 0)),
                                            word(live_descriptor(section, 4)), 0, 0}));
    }
    EXPECT_EQ(words_at(ram(), header + 176, 2), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(bytes_at(ram(), header + 184, 56), std::vector<std::uint8_t>(56, 0));
    EXPECT_EQ(ram().load8(header + 272), 0u);
  }
  for (std::uint32_t port = 0; port < 2; ++port) {
    EXPECT_EQ(words_at(ram(), CardPortStatus::published(port), 9),
              (std::vector<std::uint32_t>{0, port, kAllOnes, 0, kAllOnes, kAllOnes, kAllOnes,
                                          kAllOnes, 0}));
  }
  // Four words in a row starting at the posted code: 5 is the directory-built code that stops
  // later checkpoints from building the image again.
  EXPECT_EQ(words_at(ram(), SaveModuleWords::kPostedCode, 4),
            (std::vector<std::uint32_t>{5, 1, 1, 1}));
  EXPECT_EQ(word(kCardWakeWordB), 1u);

  // A later checkpoint leaves the image, the port records and the wake word alone.
  ram().store32(kImage, 0x77);
  ram().store32(CardPortStatus::published(1) + CardPortStatus::kState, 1);
  ram().store32(kCardWakeWordB, 0);
  ram().store32(SaveModuleWords::kPostFlag, 0);
  EXPECT_EQ(checkpoint(), 1u);
  EXPECT_EQ(word(kImage), 0x77u);
  EXPECT_EQ(word(CardPortStatus::published(1) + CardPortStatus::kState), 1u);
  EXPECT_EQ(word(kCardWakeWordB), 0u);
  EXPECT_EQ(word(SaveModuleWords::kPostFlag), 0u);
}

TEST_F(ActiveCardBankTest, EachCheckpointCountsInItsHeaderWhichIsNoLongerNew) {
  bool flag = false;
  SourceServices services;
  services.checkpoint_flag = &flag;
  EXPECT_EQ(checkpoint(&services), 1u);
  EXPECT_EQ(word(kCheckpointBanks[0] + SaveHeader::kSaveCount), 1u);
  EXPECT_EQ(word(kCheckpointBanks[0] + SaveHeader::kNewGame), 0u);
  // The checkpoint doesn't switch banks itself, so the test does. The count lives in the live
  // header and goes on from 1 to 2, although bank 1 has never been written before.
  ram().store32(kActiveBank, 1);
  EXPECT_EQ(checkpoint(&services), 1u);
  EXPECT_EQ(word(kCheckpointBanks[1] + SaveHeader::kSaveCount), 2u);
  EXPECT_EQ(word(kCheckpointBanks[1] + SaveHeader::kNewGame), 0u);
  EXPECT_EQ(bytes_at(ram(), kCheckpointBanks[1], SaveHeader::kSize),
            bytes_at(ram(), kLive, SaveHeader::kSize));
  EXPECT_EQ(word(kSaveState), 1u);
  EXPECT_TRUE(flag);
  // One entry per checkpoint: the label is looked up once each time, with the script data object
  // as its argument.
  EXPECT_EQ(
      machine_.labels.script_data_args,
      (std::vector<std::uint32_t>{OriginalSaveImage::kScriptData, OriginalSaveImage::kScriptData}));
}

TEST_F(ActiveCardBankTest, IsSkippedWhileSavesAreSuppressedOrThePendingSaveIsPastWaiting) {
  struct Case {
    std::uint32_t address;
    std::uint32_t value;
  };
  // A skipped checkpoint returns 0 and doesn't throw. It must leave no trace: no changed byte, no
  // flag set and no label lookup.
  for (const Case& c : {Case{SaveModuleWords::kSaveSuppressed, 1}, Case{kSaveState, 2},
                        Case{kSaveState, kAllOnes}}) {
    SCOPED_TRACE(c.address + c.value);
    OriginalSaveMachine machine;
    OriginalSaveWriter::install(machine.ram());
    machine.ram().store32(c.address, c.value);
    const std::vector<std::uint8_t> before = image_of(machine.ram());
    bool flag = false;
    SourceServices services;
    services.checkpoint_flag = &flag;
    EXPECT_EQ(machine.route(kCheckpoint, 0, 0, &services), 0u);
    EXPECT_TRUE(image_of(machine.ram()) == before);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(machine.labels.script_data_args.empty());
  }
  // State 1 is what a finished checkpoint leaves, and it still counts as waiting. Another
  // checkpoint may therefore replace the bank before the save moves on to state 2.
  ram().store32(kSaveState, 1);
  EXPECT_EQ(checkpoint(), 1u);
}

TEST_F(ActiveCardBankTest, EachRefusalRollsTheCheckpointBack) {
  struct Case {
    std::uint32_t address;
    std::uint32_t value;
    std::string message;
  };
  // One bad word per case: a bank index out of range, a bank address of 0, a directory address of
  // 0, and an ending count one above the limit of 128.
  for (const Case& c : {Case{kActiveBank, 2, kInvalidActiveBankMessage},
                        Case{SaveModuleWords::buffer_word(0), 0, kMissingCheckpointBanksMessage},
                        Case{SaveModuleWords::kPublishedTable, 0, kUninitializedDirectoryMessage},
                        Case{Sources::kEndingCount, 129, kInvalidEndingCountMessage}}) {
    SCOPED_TRACE(c.message);
    OriginalSaveMachine machine;
    OriginalSaveWriter::install(machine.ram());
    machine.ram().store32(c.address, c.value);
    const std::vector<std::uint8_t> before = image_of(machine.ram());
    EXPECT_EQ(message_of([&] {
                // The throw skips the commit, so the transaction ends uncommitted and the image
                // must equal the snapshot. Callers of the routine need such a transaction around
                // it to get the same guarantee.
                GuestTransaction transaction(machine.ram());
                machine.route(kCheckpoint);
                transaction.commit();
              }),
              c.message);
    EXPECT_TRUE(image_of(machine.ram()) == before);
  }

  // The checkpoint address is reserved for a native server. With none registered the router throws
  // and names the slot and the address, and doesn't fall back to another routine.
  ReplacementFamilyRegistry empty;
  StandardSourceCallRouter router(empty);
  EXPECT_EQ(message_of([&] {
              router.call(machine_.dispatcher(), ram(), kCheckpoint, 0, 0, 0, 0, nullptr);
            }),
            "Unregistered native server active_card_bank for source function 0x00104e10");
}

// The game's save builder and its checkpoint request, as translated code, reach the native
// writers and the native checkpoint routine through the dispatcher.
TEST_F(ActiveCardBankTest, TheTranslatedSaveRoutinesReachTheNativeCheckpoint) {
  constexpr std::uint32_t kBuild = 0x1050E0;
  constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
  CardThreadResumePoints resume_points;
  register_save_record_builder(machine_.machine.table, resume_points);
  fixtures::RecordingStandIns stand_ins(ram());
  stand_ins.add(machine_.machine.table, 0x104B90, 0);
  stand_ins.add(machine_.machine.table, 0x175F78, 1);
  // Each entry runs in a transaction of its own, committed before the next one starts, so the
  // second call sees what the first one stored.
  const auto run = [&](std::uint32_t entry) {
    GuestTransaction transaction(ram());
    const std::uint64_t v0 =
        NestedGuestCall(machine_.dispatcher(), ram(), entry, 0, 0, 0, 0, nullptr);
    transaction.commit();
    return v0;
  };

  EXPECT_EQ(run(kBuild), 1u);
  EXPECT_EQ(word(kCheckpointBanks[0] + SaveHeader::kSaveCount), 1u);
  EXPECT_EQ(bytes_at(ram(), kCheckpointBanks[0], SaveHeader::kSize),
            bytes_at(ram(), kLive, SaveHeader::kSize));
  EXPECT_EQ(bytes_at(ram(), kCheckpointBanks[0] + kSignatureArea, 11),
            text_bytes("HQ7-SIGNATU", 11));
  // The builder switches the active bank from 0 to 1 after its checkpoint. That's why the request
  // below lands in bank 1 with save count 2, while bank 0 still has the first save.
  EXPECT_EQ(word(kActiveBank), 1u);

  EXPECT_EQ(run(kCheckpointRequest), 1u);
  EXPECT_EQ(word(kCheckpointBanks[1] + SaveHeader::kSaveCount), 2u);
  EXPECT_EQ(word(kSaveState), 1u);
  EXPECT_EQ(word(SaveModuleWords::kPostedCode), SaveModuleWords::kDirectoryBuiltCode);
}

// ---- the section writers -------------------------------------------------------------------

struct WriterCase {
  // One row drives the whole test loop. The section number picks the writer, arrange runs after
  // install on a prefilled image, and check runs after a successful write. Rows with a message
  // have a null check, which is never called.
  const char* name;
  std::uint32_t section;
  std::function<void(OriginalSaveMachine&)> arrange;
  // Empty for a write that succeeds.
  std::string message;
  std::function<void(OriginalSaveMachine&)> check;
};

// The header case's state: arguments, story flags, endings, the label, the chart, the recorded
// name, the auto-save state and the counter.
void arrange_header(OriginalSaveMachine& m) {
  GuestRam& ram = m.ram();
  constexpr std::uint32_t kScriptData = OriginalSaveImage::kScriptData;
  // The order of these two writes matters. The slots are 16 bytes apart, so the 20-character text
  // runs into the second slot and "short" then replaces its tail. The header keeps 14 characters
  // of the first one and ends it with zeros.
  write_guest_text(ram, kScriptData + 228, "ARGUMENT-TEXT-LONGER");
  write_guest_text(ram, kScriptData + 244, "short");
  ram.store32(kScriptData + SavedScriptData::kCurrentBlock, 5);
  // Variables 381 and 382 are 1 and 380 is 2, and the expected story flags are 5. The 2 makes sure
  // a value that's merely nonzero isn't taken for a set flag.
  set_variable(ram, 381, 1);
  set_variable(ram, 380, 2);
  set_variable(ram, 382, 1);
  // Gives variables 400 to 403 the values -2, 1, 4 and 7, so the header case covers a negative
  // number and can tell the four apart.
  for (std::int16_t i = 0; i < 4; ++i) {
    set_variable(ram, 400 + static_cast<std::uint32_t>(i), static_cast<std::int16_t>(i * 3 - 2));
  }
  // Endings 0 and 1 are reached with kinds 1 and 2, which gives tallies of 1 and 1. Ending 2 has
  // kind 1 but isn't reached, and kinds 3 and 0 are reached but belong to neither tally.
  set_endings(ram, {1, 2, 1, 3, 0}, {true, true, false, true, true});
  m.labels.name = 0x266000;
  write_guest_text(ram, 0x266000, "ab12");
  m.chart.pair = {3, 2};
  ram.store32(Sources::kChartLaidOut, 1);
  ram.store32(Sources::kChartLabel, 0x77);
  write_guest_text(ram, Sources::kRecordedName, "NAME");
  ram.store32(AutoSaveWords::kState, 1);
  ram.store32(kLive + SaveHeader::kSaveCount, 6);
  // Seven settings, 0x11 to 0x77, are stored, but the header case expects just the first four; the
  // three words after them must be 0.
  for (std::uint32_t i = 0; i < 7; ++i) ram.store32(Sources::kSettings + 4 * i, 0x11 * (i + 1));
  // The fallbacks differ from any code or number the labels give, so an expected 9 or 33 in a case
  // shows that the label had no usable value.
  ram.store8(Sources::kFallbackCode, 9);
  ram.store8(Sources::kFallbackNumber, 33);
}

// The header's code and scene number for a label, and that only the label service or only the
// blockless label was read.
std::function<void(OriginalSaveMachine&)> expect_code(std::uint32_t code, std::uint32_t number) {
  return [=](OriginalSaveMachine& m) {
    EXPECT_EQ(m.ram().load32(kLive + SaveHeader::kSaveCode), code);
    EXPECT_EQ(m.ram().load32(kLive + SaveHeader::kSceneNumber), number);
  };
}

std::function<void(OriginalSaveMachine&)> label(const std::string& name) {
  return [=](OriginalSaveMachine& m) {
    arrange_header(m);
    // Clears the earlier "ab12" first. Otherwise a shorter label such as "i" could be read
    // together with leftover characters.
    fill(m.ram(), 0x266000, 8, 0);
    write_guest_text(m.ram(), 0x266000, name);
  };
}

std::function<void(OriginalSaveMachine&)> expect_bytes(std::uint32_t address,
                                                       std::vector<std::uint8_t> bytes) {
  // The lambda captures by copy because it outlives this call: it's stored in a case and run
  // later, when the arguments are gone.
  return [=](OriginalSaveMachine& m) {
    EXPECT_EQ(bytes_at(m.ram(), address, static_cast<std::uint32_t>(bytes.size())), bytes);
  };
}

std::function<void(OriginalSaveMachine&)> expect_words(std::uint32_t address,
                                                       std::vector<std::uint32_t> words) {
  return [=](OriginalSaveMachine& m) {
    EXPECT_EQ(words_at(m.ram(), address, static_cast<std::uint32_t>(words.size())), words);
  };
}

std::function<void(OriginalSaveMachine&)> all_of(
    std::vector<std::function<void(OriginalSaveMachine&)>> checks) {
  return [=](OriginalSaveMachine& m) {
    // The checks use non-fatal EXPECT macros, so a failure in one doesn't keep the others from
    // running.
    for (const auto& check : checks) check(m);
  };
}

std::vector<std::uint8_t> untouched(std::uint32_t size) {
  return std::vector<std::uint8_t>(size, kUntouched);
}

std::vector<std::uint8_t> pattern(std::uint32_t size, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(size);
  // Values wrap at 256, so long runs repeat: in the 1024 script variable bytes, byte 256 equals
  // byte 0. Within 256 bytes each value is different, which exposes a shifted copy.
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

void set_script_data_slot(OriginalSaveMachine& m, std::uint32_t slot_bytes, std::uint32_t history) {
  GuestRam& ram = m.ram();
  constexpr std::uint32_t kScriptData = OriginalSaveImage::kScriptData;
  set_registry(ram, {{SavedScriptData::kClassWord, slot_bytes}}, {0});
  ram.store32(kScriptData + SavedScriptData::kCurrentBlock, 5);
  ram.store32(kScriptData + SavedScriptData::kCurrentLabel, 0x1234);
  ram.store32(kScriptData + SavedScriptData::kMediaIndex, 7);
  ram.write(kScriptData + SavedScriptData::kArgumentSlots, pattern(80, 0x40));
  ram.store32(kScriptData + SavedScriptData::kHistoryEntryCount, history);
  ram.store32(kScriptData + SavedScriptData::kHistoryTable, kHistory);
  // Writes one 8-byte entry more than the history count. A writer that copies too many entries
  // would bring pattern bytes into a range that's expected to be untouched.
  ram.write(kHistory, pattern(history * 8 + 8, 0x90));
}

std::vector<std::uint8_t> script_data_slot(std::uint32_t history) {
  // Builds the expected slot: three words, 80 bytes of arguments, the history count and 8 bytes
  // per entry, so 96 + 8 × history. Four entries fill a slot of 128 exactly, and an empty history
  // needs 96.
  std::vector<std::uint8_t> slot = {5, 0, 0, 0, 0x34, 0x12, 0, 0, 7, 0, 0, 0};
  const auto arguments = pattern(80, 0x40);
  slot.insert(slot.end(), arguments.begin(), arguments.end());
  slot.insert(slot.end(), {static_cast<std::uint8_t>(history), 0, 0, 0});
  const auto entries = pattern(history * 8, 0x90);
  slot.insert(slot.end(), entries.begin(), entries.end());
  return slot;
}

// The objects with words +4 w = 0x100 w + the object's index.
void set_word_objects(OriginalSaveMachine& m, const std::vector<RegisteredObject>& objects,
                      const std::vector<std::uint32_t>& offsets) {
  set_registry(m.ram(), objects, offsets);
  for (std::uint32_t i = 0; i < objects.size(); ++i) {
    // Starts at word 1, so the word at offset 0 of each object stays as set_registry left it.
    for (std::uint32_t w = 1; w <= 12; ++w) {
      m.ram().store32(OriginalSaveImage::object(i) + 4 * w, 0x100 * w + i);
    }
  }
}

std::vector<WriterCase> writer_cases() {
  // Limits come in pairs where the table has them, one row at the limit and one just past it, such
  // as 128 and 129 endings or slots of 96 and 95 bytes. Untouched bytes after a section show that
  // the writer stops at its end.
  constexpr std::uint32_t D = kDestination;
  constexpr std::uint32_t A = kArea;
  return {
      {"header of vi4v", 0, arrange_header, "",
       all_of({
           [](OriginalSaveMachine& m) {
             // The writer updates the live header first and copies it afterwards, so the two must
             // be equal. The checks that follow can then look at the live one.
             EXPECT_EQ(bytes_at(m.ram(), D, SaveHeader::kSize),
                       bytes_at(m.ram(), kLive, SaveHeader::kSize));
             EXPECT_EQ(m.labels.script_data_args,
                       (std::vector<std::uint32_t>{OriginalSaveImage::kScriptData}));
             EXPECT_EQ(m.chart.queries, 1);
           },
           expect_bytes(D + SaveHeader::kSize, untouched(4)),
           expect_words(kLive + 176, {1, 1, 1, 1, 5, 1, 12, 3, 2, 0x77, 0xFFFFFFFE, 1, 4, 7}),
           expect_bytes(kLive + 240, text_bytes("ARGUMENT-TEXT-", 16)),
           expect_bytes(kLive + 256, text_bytes("short", 16)),
           expect_bytes(kLive + 272, text_bytes("NAME", 5)),
           expect_words(kLive + 288, {0x11, 0x22, 0x33, 0x44, 0, 0, 0}),
           expect_words(kLive + SaveHeader::kSaveCount, {7}),
       })},
      {"header of di4 has no story flags", 0,
       [](OriginalSaveMachine& m) {
         arrange_header(m);
         m.ram().store32(SaveModuleWords::kStoryProgram, 0);
       },
       "", expect_words(kLive + SaveHeader::kStoryFlags, {0})},
      {"a block past the scenario's takes the blockless label", 0,
       [](OriginalSaveMachine& m) {
         arrange_header(m);
         // Block 32 is past the scenario's blocks, so the label comes from a fixed place in RAM
         // and the label service isn't asked. "hb05" gives code 16 and scene 5.
         m.ram().store32(OriginalSaveImage::kScriptData + SavedScriptData::kCurrentBlock, 32);
         write_guest_text(m.ram(), Sources::kBlocklessLabel, "hb05");
       },
       "",
       all_of({expect_code(16, 5),
               [](OriginalSaveMachine& m) { EXPECT_TRUE(m.labels.script_data_args.empty()); }})},
      {"a lower-case third letter", 0, label("abx07"), "", expect_code(1, 7)},
      {"an upper-case third letter", 0, label("abX07"), "", expect_code(1, 33)},
      {"code 0xFF takes the fallback code", 0, label("zz12"), "", expect_code(9, 12)},
      {"no two digits take the fallback number", 0, label("ba1x"), "", expect_code(2, 33)},
      {"a one-character code", 0, label("i"), "", expect_code(17, 33)},
      {"128 endings", 0,
       [](OriginalSaveMachine& m) {
         arrange_header(m);
         set_endings(m.ram(), std::vector<std::uint8_t>(128, 2), std::vector<bool>(128, true));
       },
       "", expect_words(kLive + SaveHeader::kEndingTallies, {0, 128})},
      {"129 endings", 0,
       [](OriginalSaveMachine& m) {
         arrange_header(m);
         set_endings(m.ram(), std::vector<std::uint8_t>(129, 2), std::vector<bool>(129, true));
       },
       kInvalidEndingCountMessage, nullptr},
      {"endings without their file", 0,
       [](OriginalSaveMachine& m) {
         arrange_header(m);
         // Reached endings with no file loaded count as none, though the count and the bits are
         // still set from arrange_header.
         m.ram().store32(Sources::kEndingsFile, 0);
       },
       "", expect_words(kLive + SaveHeader::kEndingTallies, {0, 0})},
      {"registered objects", 1,
       [](OriginalSaveMachine& m) {
         set_script_data_slot(m, 128, 4);
         // Replaces the single-object registry made one line above with three objects. Object 0
         // keeps its script data, since set_registry stores just the class pointer and class word
         // in an object.
         set_registry(m.ram(), {{SavedScriptData::kClassWord, 128}, {0x113C40, 32}, {0x114ED8, 4}},
                      {0, 128, 160});
         for (std::uint32_t w = 1; w <= 8; ++w) {
           m.ram().store32(OriginalSaveImage::object(1) + 4 * w, 0x1000 + w);
         }
         // This class saves a single word, taken from offset 12 of the object. It lands at 160 in
         // the save area, after the 128 and 32 bytes of the first two.
         m.ram().store32(OriginalSaveImage::object(2) + 12, 0xABCD);
       },
       "",
       all_of({expect_bytes(A, script_data_slot(4)),
               expect_words(A + 128, {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
                                      0x1008, 0xABCD}),
               expect_bytes(A + 164, untouched(4)), expect_bytes(D, untouched(16))})},
      {"a history slot of 96 takes an empty history", 1,
       [](OriginalSaveMachine& m) { set_script_data_slot(m, 96, 0); }, "",
       all_of({expect_bytes(A, script_data_slot(0)), expect_bytes(A + 96, untouched(4))})},
      {"a history slot of 96 refuses one entry", 1,
       [](OriginalSaveMachine& m) { set_script_data_slot(m, 96, 1); }, kScriptHistoryExceedsMessage,
       nullptr},
      {"a history slot of 95 refuses an empty history", 1,
       [](OriginalSaveMachine& m) { set_script_data_slot(m, 95, 0); }, kScriptHistoryExceedsMessage,
       nullptr},
      {"the word classes", 1,
       [](OriginalSaveMachine& m) {
         // For the first class, slot bytes 0 to 3 aren't written and object words 2 to 4 follow:
         // 0x200, 0x300, 0x400. The second class saves word 12, so object 1 gives 0xC01; the third
         // saves word 2, so object 2 gives 0x202.
         set_word_objects(m, {{0x1160D8, 16}, {0x11A098, 4}, {0x204A70, 4}}, {0, 16, 20});
       },
       "",
       all_of({expect_bytes(A, untouched(4)),
               expect_words(A + 4, {0x200, 0x300, 0x400, 0xC01, 0x202}),
               expect_bytes(A + 24, untouched(4))})},
      {"a slot one byte short of its object's words", 1,
       [](OriginalSaveMachine& m) {
         // The class stores three words at slot offsets 4 to 15, so it needs 16 bytes although the
         // first four stay unwritten.
         set_word_objects(m, {{0x1160D8, 15}}, {0});
       },
       kObjectExceedsSlotMessage, nullptr},
      {"a slot one byte short of 0x113C40's eight words", 1,
       [](OriginalSaveMachine& m) {
         set_word_objects(m, {{0x113C40, 31}}, {0});
       },
       kObjectExceedsSlotMessage, nullptr},
      {"an unknown class", 1,
       [](OriginalSaveMachine& m) {
         // A class word the writer doesn't know is an error, with the word in the message.
         // Skipping the object would leave a hole in the save without notice.
         set_registry(m.ram(), {{0x10F4E4, 96}}, {0});
       },
       std::string(kUnrecoveredSaveWriterMessage) + "0x10f4e4", nullptr},
      {"21 registered objects", 1,
       [](OriginalSaveMachine& m) {
         m.ram().store32(OriginalSaveImage::kRegistry + Registry::kEntryCount, 21);
       },
       kInvalidCheckpointRegistryMessage, nullptr},
      {"no registered objects", 1,
       [](OriginalSaveMachine& m) {
         m.ram().store32(OriginalSaveImage::kRegistry + Registry::kEntryCount, 0);
       },
       "", expect_bytes(A, untouched(16))},
      {"script variables", 2,
       [](OriginalSaveMachine& m) { m.ram().write(ScriptVariables::kBase, pattern(1024, 3)); }, "",
       all_of({expect_bytes(D, pattern(1024, 3)), expect_bytes(D + 1024, untouched(4))})},
      {"progress", 3,
       [](OriginalSaveMachine& m) {
         // Two code bytes, then two name fields of 13 bytes at offsets 2 and 15, then a word at 28
         // and two fallback bytes. A name of 13 or more characters fills its field with no NUL;
         // "CUR" stops after its NUL and leaves the rest of the field as it was.
         GuestRam& ram = m.ram();
         ram.store8(Sources::kRecordedCode, 0x0C);
         ram.store8(Sources::kRecordedCode + 1, 0x0D);
         write_guest_text(ram, Sources::kRecordedName, "RECORDED-NAME-LONG");
         write_guest_text(ram, Sources::kCurrentName, "CUR");
         ram.store32(Sources::kProgressWord, 0x01020304);
         ram.store8(Sources::kFallbackCode, 0x0E);
         ram.store8(Sources::kFallbackNumber, 0x0F);
       },
       "",
       all_of({expect_bytes(D, {0x0C, 0x0D, 'R', 'E', 'C', 'O', 'R', 'D', 'E', 'D',
                                '-',  'N',  'A', 'M', 'E', 'C', 'U', 'R', 0,   kUntouched}),
               expect_bytes(D + 28, {4, 3, 2, 1, 0x0E, 0x0F, kUntouched})})},
      {"endings without their file", 4,
       [](OriginalSaveMachine& m) { m.ram().store32(Sources::kEndingCount, 3); }, "",
       all_of({expect_bytes(D, std::vector<std::uint8_t>(20, 0)),
               expect_bytes(D + 20, untouched(4))})},
      {"endings", 4,
       [](OriginalSaveMachine& m) {
         // The section is the count word plus 16 bytes of reached bits, 20 bytes in all. Without
         // the file, the case above, all 20 are written as 0 even though the count is 3.
         m.ram().store32(Sources::kEndingCount, 3);
         m.ram().store32(Sources::kEndingsFile, 0x1300000);
         m.ram().write(Sources::kEndingsReached, pattern(16, 0x61));
       },
       "",
       all_of({expect_words(D, {3}), expect_bytes(D + 4, pattern(16, 0x61)),
               expect_bytes(D + 20, untouched(4))})},
      {"a time chart not laid out", 5, [](OriginalSaveMachine&) {}, "",
       all_of({expect_bytes(D, untouched(8)), expect_words(D + 8, {0}),
               expect_bytes(D + 12, untouched(4)), expect_bytes(A, untouched(4))})},
      {"time chart flags filling their area", 5,
       [](OriginalSaveMachine& m) {
         // The source has 44 bytes of pattern and a length of 40, so copying by the source's size
         // would reach the untouched bytes behind the area. The first word of the section is never
         // stored, laid out or not.
         GuestRam& ram = m.ram();
         ram.store32(Sources::kChartLaidOut, 1);
         ram.store32(Sources::kChartLabel, 0x55);
         ram.store32(Sources::kChartWord, 0x66);
         ram.store32(Sources::kChartFlags, kChartFlagBytes);
         ram.store32(Sources::kChartFlagsLength, 40);
         ram.write(kChartFlagBytes, pattern(44, 1));
       },
       "",
       all_of({expect_bytes(D, untouched(4)), expect_words(D + 4, {0x55, 0x66}),
               expect_bytes(A, pattern(40, 1)), expect_bytes(A + 40, untouched(4))})},
      {"time chart flags past their area", 5,
       [](OriginalSaveMachine& m) {
         m.ram().store32(Sources::kChartLaidOut, 1);
         m.ram().store32(Sources::kChartFlags, kChartFlagBytes);
         // The area's length in the live descriptor is 40, so 41 flags are one too many and the
         // writer refuses instead of cutting them.
         m.ram().store32(Sources::kChartFlagsLength, 41);
       },
       kChartFlagsExceedAreaMessage, nullptr},
      {"no chapters", 6, [](OriginalSaveMachine& m) { m.ram().store32(Sources::kChapterCount, 4); },
       "", all_of({expect_words(D, {0}), expect_bytes(D + 4, untouched(4))})},
      {"chapters", 6,
       [](OriginalSaveMachine& m) {
         // A nonzero file address makes the chapters count. Without it the case above gets a
         // single 0 word and the 16 bytes after it stay unwritten, unlike the endings section,
         // which zeros them.
         m.ram().store32(Sources::kChapterFile, 0x1301000);
         m.ram().store32(Sources::kChapterCount, 4);
         m.ram().write(Sources::kChaptersOffered, pattern(16, 0x21));
       },
       "",
       all_of({expect_words(D, {4}), expect_bytes(D + 4, pattern(16, 0x21)),
               expect_bytes(D + 20, untouched(4))})},
      {"signature", 7, [](OriginalSaveMachine&) {}, "",
       all_of(
           {expect_bytes(D, {'H', 'Q', '7', '-', 'S', 'I', 'G', 'N', 'A', 'T', 'U', kUntouched}),
            expect_bytes(A, {'H', 'Q', '7', '-', 'S', 'I', 'G', 'N', 'A', 'T', 'U', kUntouched})})},
  };
}

// Each writer runs through the router on a set-up image outside any transaction, so a refusal
// must have stored nothing at all.
TEST(OriginalSaveWriter, WritesEachSectionOrRefusesBeforeAnyStore) {
  for (const WriterCase& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    OriginalSaveMachine machine;
    GuestRam& ram = machine.ram();
    OriginalSaveWriter::install(ram);
    // The filler goes in after install and before arrange, so what a case sets up isn't
    // overwritten by it.
    fill(ram, kDestination, 0x2000, kUntouched);
    fill(ram, kArea, 0x2000, kUntouched);
    // The chart writer compares the flags' length with this word of the live header, not with a
    // size passed by the caller.
    ram.store32(live_descriptor(Sections::kTimeChart, SectionDescriptor::kExtraLength), 40);
    c.arrange(machine);
    // The snapshot is taken after arrange, so in a refused case a difference can come just from
    // the writer.
    const std::vector<std::uint8_t> before = image_of(ram);
    const std::uint32_t writer = Sections::kWriters[c.section];
    std::uint64_t v0 = 0;
    EXPECT_EQ(message_of([&] { v0 = machine.route(writer, kDestination, kArea); }), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(v0, 1u);
      c.check(machine);
    } else {
      EXPECT_TRUE(image_of(ram) == before);
    }
  }
}

TEST(OriginalSaveWriter, TheTimeChartsFlagsNeedASaveArea) {
  OriginalSaveMachine machine;
  GuestRam& ram = machine.ram();
  OriginalSaveWriter::install(ram);
  ram.store32(Sources::kChartLaidOut, 1);
  ram.store32(Sources::kChartFlagsLength, 1);
  const std::vector<std::uint8_t> before = image_of(ram);
  // One flag would fit the 40 bytes in the descriptor, but the save-area address is 0, so the
  // writer refuses before copying.
  EXPECT_EQ(message_of([&] { machine.route(Sections::kWriters[5], kDestination, 0); }),
            kChartFlagsExceedAreaMessage);
  // Read as unsigned, all ones would have room for one flag. The writer still has to refuse it,
  // even with a real area address.
  ram.store32(live_descriptor(Sections::kTimeChart, SectionDescriptor::kExtraLength), kAllOnes);
  EXPECT_EQ(message_of([&] { machine.route(Sections::kWriters[5], kDestination, kArea); }),
            kChartFlagsExceedAreaMessage);
  // Puts back the length install gave, the one word this test changed since the snapshot. The
  // comparison after it then covers both refusals.
  ram.store32(live_descriptor(Sections::kTimeChart, SectionDescriptor::kExtraLength), 40);
  EXPECT_TRUE(image_of(ram) == before);
}

TEST(OriginalSaveWriter, TheHeaderNeedsTheChartQueryAndOnlyTheEightWritersAreServed) {
  OriginalSaveMachine machine;
  OriginalSaveWriter::install(machine.ram());
  arrange_header(machine);
  OriginalSaveServers chartless;
  ReplacementFamilyRegistry registry;
  // Registers the native servers without a chart query, and the label service is added separately.
  // The header writer then lacks exactly one thing, and the message can be tied to it.
  chartless.register_in(registry);
  registry.set_server(ServerSlot::kScriptDataEntries, machine.labels);
  StandardSourceCallRouter router(registry);
  const std::vector<std::uint8_t> before = image_of(machine.ram());
  EXPECT_EQ(message_of([&] {
              router.call(machine.dispatcher(), machine.ram(), Sections::kWriters[0], kDestination,
                          0, 0, 0, nullptr);
            }),
            kMissingChartQueryMessage);
  EXPECT_TRUE(image_of(machine.ram()) == before);

  for (const std::uint32_t writer : Sections::kWriters) {
    EXPECT_TRUE(chartless.writer.handles(writer));
  }
  // The checkpoint routine is a server with its own slot, not a section writer. 0x10633C lies 4
  // bytes into the header writer at 0x106338: a match needs a routine's exact start address.
  EXPECT_FALSE(chartless.writer.handles(0x104E10));
  EXPECT_FALSE(chartless.writer.handles(0x10633C));
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  // Builds the routed call by hand so that it goes straight to the writer, without handles being
  // asked first. The writer must check the target itself and throw std::invalid_argument; another
  // exception type would escape the catch and fail the test.
  const RoutedCall call{dispatcher, router, machine.ram(),
                        SourceCall{0x10633C, kDestination, 0, 0, 0, nullptr, nullptr}};
  try {
    chartless.writer.call(call);
    ADD_FAILURE() << "no refusal";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), kUnknownSectionWriterMessage);
  }
}

// ---- the helpers ---------------------------------------------------------------------------

TEST(SaveWriterHelpers, FindTheSaveCodeAndSceneNumberOfALabel) {
  struct Case {
    const char* label;
    std::uint8_t code;
    std::uint8_t number;
  };
  OriginalSaveMachine machine;
  GuestRam& ram = machine.ram();
  constexpr std::uint32_t kLabel = 0x266000;
  // 255 and 0xFF mean nothing was found; the header writer then uses its fallbacks. The number is
  // read after two letters and an optional lower-case third, so "abz00" gives 0 and "abZ00" gives
  // 255. Code and number are found independently: "zz12" has no code but scene 12. "i" is a code
  // just when it stands alone, as "i05" shows.
  for (const Case& c :
       {Case{"ab12", 1, 12}, Case{"ab", 1, 255}, Case{"ca99", 4, 99}, Case{"abz00", 1, 0},
        Case{"abZ00", 1, 255}, Case{"ab1", 1, 255}, Case{"a", 0xFF, 255}, Case{"i", 17, 255},
        Case{"i05", 0xFF, 255}, Case{"", 0xFF, 255}, Case{"zz12", 0xFF, 12}}) {
    SCOPED_TRACE(c.label);
    fill(ram, kLabel, 8, 0);
    write_guest_text(ram, kLabel, c.label);
    EXPECT_EQ(find_save_code(ram, kLabel), c.code);
    EXPECT_EQ(read_scene_number(ram, kLabel), c.number);
  }
}

TEST(SaveWriterHelpers, CopySaveNameStopsAfterItsNulOrThirteenBytes) {
  OriginalSaveMachine machine;
  GuestRam& ram = machine.ram();
  // One fill covers both copies, at offsets 0 and 16, so the byte after each copied name shows
  // whether the copy stopped in time.
  fill(ram, kDestination, 32, kUntouched);
  write_guest_text(ram, kArea, "SHORT");
  copy_save_name(ram, kDestination, kArea);
  EXPECT_EQ(bytes_at(ram, kDestination, 7),
            (std::vector<std::uint8_t>{'S', 'H', 'O', 'R', 'T', 0, kUntouched}));
  write_guest_text(ram, kArea, "FOURTEEN-BYTES");
  // The source has 14 characters. The copy ends after 13 and adds no NUL, so whoever reads the
  // field has to limit the length to 13.
  copy_save_name(ram, kDestination + 16, kArea);
  std::vector<std::uint8_t> cut = text_bytes("FOURTEEN-BYTE", 13);
  cut.push_back(kUntouched);
  EXPECT_EQ(bytes_at(ram, kDestination + 16, 14), cut);
}

TEST(SaveWriterHelpers, ZeroGuestRangeChecksTheWholeRangeFirst) {
  OriginalSaveMachine machine;
  GuestRam& ram = machine.ram();
  fill(ram, kGuestRamSize - 16, 16, kUntouched);
  // Seventeen bytes from here would end one byte past RAM. The 16 that exist must stay as they
  // were, so the range is checked before the first store and not while clearing.
  EXPECT_EQ(message_of([&] { zero_guest_range(ram, kGuestRamSize - 16, 17); }),
            kGuestRamOutOfRangeMessage);
  EXPECT_EQ(bytes_at(ram, kGuestRamSize - 16, 16), untouched(16));
  GuestTransaction transaction(ram);
  zero_guest_range(ram, kGuestRamSize - 16, 16);
  EXPECT_EQ(bytes_at(ram, kGuestRamSize - 16, 16), std::vector<std::uint8_t>(16, 0));
  // Rolling back brings the filler back, so the clearing is recorded by the transaction like an
  // ordinary store. Install and the checkpoint depend on this when they refuse after clearing
  // memory.
  transaction.rollback();
  EXPECT_EQ(bytes_at(ram, kGuestRamSize - 16, 16), untouched(16));
}

}  // namespace
}  // namespace hq7

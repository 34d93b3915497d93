/*
 * Runs the card library's icon write on a synthetic card and checks the icon.sys record it leaves
 * in a save directory. write_icons() sets the program kind, builds a path descriptor in guest
 * memory and calls the routine inside a transaction; the tests then read the file back from the
 * card volume. A record is filled from one of several templates, then its title is extended with
 * the directory name's remainder in two-byte characters. Guest memory is filled with a marker byte
 * beforehand, so bytes the fill does not write can be told from those it does.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/guest_transaction.h"
#include "persist/card_library_records.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::CardWorkerMachine;
using fixtures::SyntheticCardData;
using D = SyntheticCardData;

// Scratch guest address where write_icons() builds the descriptor.
constexpr std::uint32_t kDescriptor = 0x250000;
constexpr std::uint32_t kRecordSize = CardLibraryData::kIconSysSize;
constexpr std::uint32_t kWorkRecord = CardLibraryData::kIconSys;
// Start of the per-prefix records, kRecordSize apart in prefix order.
constexpr std::uint32_t kPrefixRecords = 0x1E43558;
// Marker for bytes that no routine has written yet.
constexpr std::uint8_t kEarlier = 0xC5;

// The bytes a record's fill leaves as they were.
bool kept_by_fill(std::uint32_t offset) {
  // Byte 5, bytes 8 to 11 and everything from 448 on. expect_filled_from() requires the marker at
  // exactly these offsets.
  return offset == 5 || (offset >= 8 && offset < 12) || offset >= 448;
}

// Expected title bytes for a text: each capital becomes 0x82 and 0x60 plus its place in the
// alphabet, and each digit 0x82 and 0x4F plus its value. "A5" gives 82 60 82 54. Any other
// character adds nothing, which is how lower-case letters and punctuation vanish from a title.
std::vector<std::uint8_t> full_width(const std::string& text) {
  std::vector<std::uint8_t> codes;
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') codes.insert(codes.end(), {0x82, std::uint8_t(0x60 + (c - 'A'))});
    if (c >= '0' && c <= '9') codes.insert(codes.end(), {0x82, std::uint8_t(0x4F + (c - '0'))});
  }
  return codes;
}

// The icon write of the card library, as worker A's new save makes it, on a card that holds the
// icons of every template.
class CardIconBuildersTest : public ::testing::Test {
 protected:
  CardIconBuildersTest() {
    // Every template's icon file must be on the card before a write, whichever template a test
    // ends up using.
    for (const char* name : D::kIconNames) {
      machine_.card.volume().set_icon(name, std::vector<std::uint8_t>(2048, 0x3C));
    }
    // Whatever the work record and the prefix records held before.
    for (std::uint32_t offset = 0; offset < kRecordSize * 4 + 4; ++offset) {
      ram().store8(kWorkRecord + offset, kEarlier);
    }
  }

  GuestRam& ram() { return machine_.ram(); }

  // The icon write for directory, the card program kind + 1 being kind; its v0.
  std::uint32_t write_icons(std::uint32_t kind, const std::string& directory) {
    ram().store32(SaveModuleWords::kProgramKind, kind);
    ram().store32(kDescriptor + CardPathDescriptor::kKind, CardPathDescriptor::kDirectoryAndFile);
    ram().store32(kDescriptor + CardPathDescriptor::kHold, 0);
    fixtures::write_guest_text(ram(), kDescriptor + CardPathDescriptor::kDirectory, directory);
    fixtures::write_guest_text(ram(), kDescriptor + CardPathDescriptor::kFile,
                               directory + "/GAMEF1");
    // The commit is reached only when the call returns. If the routine throws, the exception
    // leaves this function first and nothing is committed.
    GuestTransaction transaction(ram());
    fixtures::HandRun run(machine_.save.machine);
    // The routine works on the card, so the run needs the machine's services attached before the
    // call.
    run.memory.services = &machine_.services;
    run.context.set_w(kA0, kDescriptor);
    run.call(CardLibraryEntries::kWriteSaveIcons, 0x104100);
    transaction.commit();
    return run.context.w(kV0);
  }
  std::vector<std::uint8_t> icon_sys(const std::string& directory) {
    const CardFile* file = machine_.card.volume().find_file(directory + "/icon.sys");
    // A missing file becomes an empty vector, so the callers' size assertion fails before any
    // offset into the record is read.
    return file != nullptr ? file->bytes : std::vector<std::uint8_t>{};
  }
  std::string icon_name(const std::vector<std::uint8_t>& record, std::uint32_t offset) {
    // Stops at the first zero byte, so the name field has to be terminated within the record.
    return std::string(reinterpret_cast<const char*>(record.data() + offset));
  }

  // What the fill of template k writes, at the offsets it names.
  void expect_filled_from(const std::vector<std::uint8_t>& record, std::uint32_t k) {
    // Template and record are laid out differently, so no single shift maps one to the other:
    // template bytes 68-69 go to 6-7, 72-75 to 12-15 and 80-255 to 16-191. The title at 192 is
    // left to the callers, because it depends on the directory.
    const std::vector<std::uint8_t> t = D::icon_template(k);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), D::kIconMagicText);
    EXPECT_EQ(record[4], D::kIconMagicByteValue);
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 6, record.begin() + 8),
              std::vector<std::uint8_t>(t.begin() + 68, t.begin() + 70));
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 12, record.begin() + 16),
              std::vector<std::uint8_t>(t.begin() + 72, t.begin() + 76));
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 16, record.begin() + 192),
              std::vector<std::uint8_t>(t.begin() + 80, t.begin() + 256));
    // The three name fields, 64 bytes apart, all receive the same icon name.
    for (const std::uint32_t offset : {260u, 324u, 388u}) {
      EXPECT_EQ(icon_name(record, offset), D::kIconNames[k]) << offset;
    }
    for (std::uint32_t offset = 0; offset < kRecordSize; ++offset) {
      if (kept_by_fill(offset)) {
        // A fatal assertion, so a shifted fill reports its first wrong offset and not hundreds.
        ASSERT_EQ(record[offset], kEarlier) << offset;
      }
    }
  }

  CardWorkerMachine machine_;
};

// Prefix i goes with program kind i + 1 and template i + 1; template 0 is the default used when no
// prefix matches.
TEST_F(CardIconBuildersTest, ADirectoryOfPrefixIGetsPrefixIsRecordTitledWithItsConvertedRest) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string directory = std::string(D::kPrefixes[i]) + "05";
    ASSERT_EQ(write_icons(i + 1, directory), 1u);
    const std::vector<std::uint8_t> record = icon_sys(directory);
    ASSERT_EQ(record.size(), kRecordSize);
    expect_filled_from(record, i + 1);
    // The title of record i, then the rest "05" as the format gives it: "No.05", whose 'o' and
    // '.' are dropped.
    std::vector<std::uint8_t> title = {0x82, std::uint8_t(0x61 + i), 0x81, 0x40, 0x82, 0x71};
    // Of "No.05" the characters N, 0 and 5 remain: 82 6D 82 4F 82 54. With the six title bytes
    // before them and the terminator after, the compared title is 13 bytes long.
    const std::vector<std::uint8_t> rest = full_width("No.05");
    title.insert(title.end(), rest.begin(), rest.end());
    title.push_back(0);
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 192, record.begin() + 192 + title.size()),
              title);
    // The story's icon and its padding are written beside the record under the record's name.
    EXPECT_NE(machine_.card.volume().find_file(directory + "/" + D::kIconNames[i + 1]), nullptr);
    // The prefix record keeps its own title.
    std::vector<std::uint8_t> own(6);
    // Reads the title of the prefix record in guest memory, at the same offset 192 as in the file.
    // Its six bytes must be unchanged, since the same record serves later directories and an
    // appended remainder would carry over into their titles.
    ram().read(kPrefixRecords + kRecordSize * i + 192, own);
    EXPECT_EQ(own, std::vector<std::uint8_t>(title.begin(), title.begin() + 6));
  }
}

TEST_F(CardIconBuildersTest, ADirectoryOfNoPrefixGetsTheDefaultTemplateAndTitle) {
  const std::string directory = "QQ5ab-7_z";
  // Kind 2 is within range, yet the default template is expected: the directory's prefix picks the
  // template, not the kind.
  ASSERT_EQ(write_icons(2, directory), 1u);
  const std::vector<std::uint8_t> record = icon_sys(directory);
  ASSERT_EQ(record.size(), kRecordSize);
  expect_filled_from(record, 0);
  std::vector<std::uint8_t> title = D::default_title();
  // The whole directory name counts as the remainder here. From "QQ5ab-7_z" the lower-case
  // letters, '-' and '_' drop out, which leaves Q, Q, 5 and 7.
  const std::vector<std::uint8_t> rest = full_width("QQ57");
  title.insert(title.end(), rest.begin(), rest.end());
  title.push_back(0);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 192, record.begin() + 192 + title.size()),
            title);
  EXPECT_NE(machine_.card.volume().find_file(directory + "/card.ico"), nullptr);
}

// The templates tested run up to kind 3, and kind 4 throws. The marker still standing in the first
// prefix record shows that the records were not built.
TEST_F(CardIconBuildersTest, AKindOutsideTheTemplatesIsRefusedBeforeAnythingRuns) {
  EXPECT_EQ(fixtures::message_of([&] { write_icons(4, "HQSVD01"); }),
            "Unbound source card icon prefix");
  EXPECT_EQ(ram().load8(kPrefixRecords), kEarlier);
}

}  // namespace
}  // namespace hq7

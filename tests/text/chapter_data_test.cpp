/*
 * Checks how a chapter record file and its pictures are loaded into emulated guest memory, how the
 * list view is derived from them, and how that view is read back as rows. Loading has to come
 * first, because building the view is refused until the load's count and addresses are in place.
 * Expectations are largely raw guest addresses, so a word that lands elsewhere fails a test.
 * Refusals are compared by exception type and message, and snapshots around refused loads and view
 * builds show that they stored nothing.
 */
#include "text/chapter_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/record_file_builder.h"
#include "font_testing.h"
#include "resident_file_testing.h"
#include "text/record_file.h"

namespace hq7 {
namespace {

using fixtures::build_record_file;
using fixtures::BuiltRecordFile;
using fixtures::chapter_pictures;
using fixtures::numbered_records;
using namespace font_testing;

// The order is file, pictures, view. The 43,264 picture bytes end at 0x131A900, below the view,
// and the file has 0xF000 bytes of room before the pictures begin.
constexpr ChapterBuffers kBuffers = {0x1301000, 0x1310000, 0x1320000};
// The table's 128 words end at 0x1E4C180, exactly where the 16 bytes of offered bits start, so an
// entry written past slot 127 would land in those bits.
constexpr std::uint32_t kRecordTable = 0x1E4BF80;
constexpr std::uint32_t kOfferedBits = 0x1E4C180;
constexpr std::uint32_t kMenuTemplate = 0x231BC0;
constexpr std::uint32_t kHalfTemplate = 0x231C14;
constexpr std::uint32_t kMenuView = 0x1E4AB68;

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

// A session image with the game's templates and something in every word the loader writes.
void prepare_image(GuestRam& ram) {
  // The two templates get separate value ranges, 0x60 to 0x97 and 0xB0 to 0xC7, so a copy taken
  // from the wrong one cannot compare equal.
  for (std::uint32_t i = 0; i < 56; ++i) ram.store8(kMenuTemplate + i, 0x60 + i);
  for (std::uint32_t i = 0; i < 24; ++i) ram.store8(kHalfTemplate + i, 0xB0 + i);
  for (std::uint32_t i = 0; i < 16; ++i) ram.store8(kOfferedBits + i, 0xFF);
  for (std::uint32_t i = 0; i < 128; ++i) ram.store32(kRecordTable + 4 * i, 0xDEAD0000 + i);
  // The load is expected to leave 0, 1 or all ones in these words, so a leftover 9 shows a missed
  // store. Word 0x238208 must stay unset here, since a file address already in it makes the load
  // refuse.
  for (const std::uint32_t word : {0x238200u, 0x238214u, 0x23821Cu, 0x238AE4u, 0x237F84u}) {
    ram.store32(word, 9);
  }
  ram.store8(0x1E4BF70, 9);
  ram.store8(0x237F89, 9);
}

// The size fixes the length of the whole file image, which lets the load test compare exactly that
// many guest bytes with the file.
BuiltRecordFile chapter_file(std::uint32_t count, std::uint32_t size = 2'090) {
  return build_record_file(numbered_records(count, "C"), {}, size);
}

TEST(ChapterData, LoadPlacesTheFilesAndSetsUpTheChapterWords) {
  for (const std::uint32_t size : {2'090u, 1'678u}) {
    GuestRam ram;
    prepare_image(ram);
    const BuiltRecordFile file = chapter_file(14, size);
    const std::vector<std::uint8_t> pictures = chapter_pictures();
    load_chapter_data(ram, kBuffers, file.bytes, pictures);

    EXPECT_FALSE(ram.in_transaction());
    EXPECT_EQ(bytes_at(ram, kBuffers.file, size), file.bytes);
    EXPECT_EQ(bytes_at(ram, kBuffers.pictures, pictures.size()), pictures);
    // All 128 slots are checked, not just the 14 in use: slot 14 held 0xDEAD000E before the load
    // and must now be 0, or a later lookup would find a stale address.
    for (std::uint32_t i = 0; i < 128; ++i) {
      EXPECT_EQ(ram.load32(kRecordTable + 4 * i), i < 14 ? kBuffers.file + file.offsets[i] : 0)
          << i;
    }
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram.load8(kOfferedBits + i), 0u);
    EXPECT_EQ(ram.load8(0x1E4BF70), 0u);
    struct Word {
      std::uint32_t address, value;
    };
    // The pictures split into two halves of 21,632 bytes, and each half has a second address
    // 20,608 bytes in. For the second half that is 21,632 + 20,608 = 42,240, which leaves 1,024
    // bytes to the end.
    for (const Word w : {Word{0x238200, 0},
                         Word{0x238204, 14},
                         Word{0x238208, kBuffers.file},
                         Word{0x238AE0, 0},
                         Word{0x238AE4, 0xFFFFFFFF},
                         Word{0x238AE8, 0},
                         Word{0x238AEC, 0xFFFFFFFF},
                         Word{0x2389A8, kBuffers.pictures},
                         Word{0x2389AC, 43'264},
                         Word{0x238210, 1},
                         Word{0x238214, 0},
                         Word{0x238218, kBuffers.view},
                         Word{0x23821C, 0xFFFFFFFF},
                         Word{0x1E4C190, kBuffers.pictures + 20'608},
                         Word{0x1E4C194, 4},
                         Word{0x1E4C198, kBuffers.pictures + 21'632 + 20'608},
                         Word{0x1E4C19C, 4},
                         Word{0x1E4C1A0, kBuffers.pictures},
                         Word{0x1E4C1BC, kBuffers.pictures + 21'632},
                         Word{0x237F84, 1}}) {
      EXPECT_EQ(ram.load32(w.address), w.value) << std::hex << w.address;
    }
    // Each 24-byte copy directly follows its half's address word: the first fills 0x1E4C1A4 up to
    // 0x1E4C1BC, where the second half's address word begins.
    EXPECT_EQ(bytes_at(ram, 0x1E4C1A4, 24), bytes_at(ram, kHalfTemplate, 24));
    EXPECT_EQ(bytes_at(ram, 0x1E4C1C0, 24), bytes_at(ram, kHalfTemplate, 24));
    EXPECT_EQ(bytes_at(ram, kMenuView, 56), bytes_at(ram, kMenuTemplate, 56));
    EXPECT_EQ(ram.load8(0x237F89), 1u);
  }
}

TEST(ChapterData, MenuViewResetCopiesItsTemplateAndSetsTheViewWords) {
  GuestRam ram;
  // The 0xEE filler makes both missing stores and stores that reach too far visible around the two
  // areas the reset writes.
  for (std::uint32_t i = 0; i < 0x80; ++i) {
    ram.store8(0x237F80 + i, 0xEE);
    ram.store8(0x1E4AB60 + i, 0xEE);
  }
  // This template address differs from the one the load uses, so the test also shows that the
  // reset copies from its argument.
  for (std::uint32_t i = 0; i < 56; ++i) ram.store8(0x2319D0 + i, static_cast<std::uint8_t>(i));
  reset_menu_view(ram, 0x2319D0);
  for (std::uint32_t i = 0; i < 56; ++i) EXPECT_EQ(ram.load8(kMenuView + i), i);
  // Bytes 2 and 3 keep the filler because the reset skips them. Bytes 4 to 7 are the little-endian
  // word 1 at 0x237F84, and byte 9 is the current chapter number at 0x237F89.
  EXPECT_EQ(bytes_at(ram, 0x237F80, 0x18),
            (std::vector<std::uint8_t>{0, 1, 0xEE, 0xEE, 1, 0, 0, 0, 0, 1, 0, 1,
                                       0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ram.load8(0x237F98), 0xEEu);
  // The first of these bytes sits right behind the 56 copied ones (0x1E4AB68 + 56 = 0x1E4ABA0).
  // The filler after each one proves a store of a single byte.
  for (const std::uint32_t byte : {0x1E4ABA0u, 0x1E4ABB0u, 0x1E4ABC0u}) {
    EXPECT_EQ(ram.load8(byte), 0u) << std::hex << byte;
    EXPECT_EQ(ram.load8(byte + 1), 0xEEu) << std::hex << byte;
  }
  EXPECT_EQ(ram.load8(kMenuView - 1), 0xEEu);
}

TEST(ChapterData, EachUnusableInputIsRefusedWithGuestMemoryUntouched) {
  struct Damage {
    const char* name;
    std::function<void(GuestRam&, ChapterBuffers&, std::vector<std::uint8_t>&,
                       std::vector<std::uint8_t>&)>
        apply;
    Outcome expected;
  };
  const auto inputs = refusal<std::invalid_argument>(kInvalidChapterInputsMessage);
  const auto overlapping = refusal<std::invalid_argument>(kOverlappingChapterBuffersMessage);
  const Damage damages[] = {
      {"file address 0", [](GuestRam&, auto& b, auto&, auto&) { b.file = 0; }, inputs},
      {"pictures address 0", [](GuestRam&, auto& b, auto&, auto&) { b.pictures = 0; }, inputs},
      {"view address 0", [](GuestRam&, auto& b, auto&, auto&) { b.view = 0; }, inputs},
      {"empty file", [](GuestRam&, auto&, auto& f, auto&) { f.clear(); }, inputs},
      {"43,263 picture bytes", [](GuestRam&, auto&, auto&, auto& p) { p.pop_back(); }, inputs},
      {"43,265 picture bytes", [](GuestRam&, auto&, auto&, auto& p) { p.push_back(1); }, inputs},
      {"placed already", [](GuestRam& r, auto&, auto&, auto&) { r.store32(0x238208, 0x1400000); },
       inputs},
      {"file into the pictures",
       [](GuestRam&, auto& b, auto& f, auto&) {
         // The file's last byte falls on the first picture byte, the smallest possible overlap.
         // The next case does the same with the view and the last picture byte.
         b.file = b.pictures - static_cast<std::uint32_t>(f.size()) + 1;
       },
       overlapping},
      {"view into the pictures' end",
       [](GuestRam&, auto& b, auto&, auto&) { b.view = b.pictures + 43'264 - 1; }, overlapping},
      {"view on the file", [](GuestRam&, auto& b, auto&, auto&) { b.view = b.file + 4; },
       overlapping},
      {"count 129",
       [](GuestRam&, auto&, auto& f, auto&) {
         // The table has 128 slots, so 129 is the first count that cannot fit.
         f = build_record_file(numbered_records(129, "C"), std::uint8_t{129}).bytes;
       },
       refusal<std::runtime_error>(kRecordCapacityMessage)},
      {"record cut", [](GuestRam&, auto&, auto& f, auto&) { f.resize(f.size() / 2); },
       refusal<std::runtime_error>(kMissingRecordTerminatorMessage)},
  };
  for (const Damage& damage : damages) {
    GuestRam ram;
    prepare_image(ram);
    ChapterBuffers buffers = kBuffers;
    std::vector<std::uint8_t> file = build_record_file(numbered_records(10, "C")).bytes;
    std::vector<std::uint8_t> pictures = chapter_pictures();
    damage.apply(ram, buffers, file, pictures);
    // The snapshot comes after the damage, since one case stores into guest memory itself and
    // would otherwise look like a change made by the load.
    const ImageSnapshot before(ram);
    EXPECT_EQ(outcome_of([&] { load_chapter_data(ram, buffers, file, pictures); }), damage.expected)
        << damage.name;
    EXPECT_TRUE(before.matches(ram)) << damage.name;
  }

  // Buffers that only touch are apart.
  GuestRam ram;
  const std::vector<std::uint8_t> file = build_record_file(numbered_records(3, "C")).bytes;
  // The view starts at the byte after the file and the pictures 524 bytes later. That is the
  // view's full extent: three header words and 128 row words, 12 + 4 * 128.
  const std::uint32_t view = kBuffers.file + static_cast<std::uint32_t>(file.size());
  load_chapter_data(ram, {kBuffers.file, view + 524, view}, file, chapter_pictures());
  EXPECT_EQ(ram.load32(0x238218), view);

  resident_testing::expect_refused_inside_a_transaction(
      [&](GuestRam& nested) { load_chapter_data(nested, kBuffers, file, chapter_pictures()); });
}

// Starts each test with chapter data loaded. The chapter numbers differ from the indices (index 4
// has number 10), so code that mixes up the two gives wrong rows.
class ChapterViewTest : public testing::Test {
 protected:
  // Fourteen chapters numbered 2, 4, ..., 28.
  ChapterViewTest() {
    std::vector<fixtures::FileRecord> records = numbered_records(14, "C");
    for (std::uint32_t i = 0; i < 14; ++i) records[i].number = static_cast<std::uint8_t>(2 + 2 * i);
    file_ = build_record_file(records);
    load_chapter_data(ram_, kBuffers, file_.bytes, chapter_pictures());
  }
  void offer(const std::vector<std::uint32_t>& chapters) {
    for (std::uint32_t i = 0; i < 16; ++i) ram_.store8(kOfferedBits + i, 0);
    for (const std::uint32_t i : chapters) {
      ram_.store8(bit_byte(kOfferedBits, i), ram_.load8(bit_byte(kOfferedBits, i)) | bit_mask(i));
    }
  }
  // Returns the first row, the cursor row and then the rows. The count at offset 8 is not listed
  // itself but decides how many rows follow, so a wrong count changes the length.
  std::vector<std::uint32_t> view_words() {
    std::vector<std::uint32_t> words = {ram_.load32(kBuffers.view), ram_.load32(kBuffers.view + 4)};
    for (std::uint32_t k = 0; k < ram_.load32(kBuffers.view + 8); ++k) {
      words.push_back(ram_.load32(kBuffers.view + 12 + 4 * k));
    }
    return words;
  }

  GuestRam ram_;
  BuiltRecordFile file_;
};

TEST_F(ChapterViewTest, TheViewListsOfferedChaptersWithTheCursorOnTheCurrentOne) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> offered;
    std::uint8_t current;
    // First row shown, cursor row, then the chapter of each row.
    std::vector<std::uint32_t> view;
  };
  // The cursor goes to the last offered chapter whose number is not above the current one, or to
  // row 0 if there is none: current 11 among numbers 4, 10 and 28 gives row 1. The first row keeps
  // seven rows above the cursor at most, so cursor 10 gives 3 and cursor 7 gives 0.
  const Case cases[] = {
      {"twelve offered, current in row 10",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       22,
       {3, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"current below every number",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       1,
       {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"cursor in row 7", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 16, {0, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"cursor in row 8", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 18, {1, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"between two numbers", {1, 4, 13}, 11, {0, 1, 1, 4, 13}},
      {"past every number", {2, 3, 13}, 255, {0, 2, 2, 3, 13}},
      {"none offered", {}, 30, {0, 0}},
  };
  for (const Case& c : cases) {
    offer(c.offered);
    ram_.store8(0x237F89, c.current);
    ram_.store32(0x23821C, 5);
    serve_chapter_text(ram_);
    EXPECT_EQ(view_words(), c.view) << c.name;
    EXPECT_EQ(ram_.load32(0x23821C), 0xFFFFFFFFu) << c.name;
  }
}

TEST_F(ChapterViewTest, TheReaderGivesTheRowsOnceTheScreenIsOpen) {
  offer({1, 4, 13});
  ram_.store8(0x237F89, 11);
  serve_chapter_text(ram_);
  EXPECT_EQ(read_chapter_list(ram_), ChapterList{}) << "the screen has not opened";
  ram_.store32(0x238214, 1);
  // Each row carries the chapter's index, title and number; index 4 has number 2 + 2 * 4 = 10.
  EXPECT_EQ(
      read_chapter_list(ram_),
      (ChapterList{0, {{1, "C title 001", 4}, {4, "C title 004", 10}, {13, "C title 013", 28}}}));
  ram_.store32(kBuffers.view, static_cast<std::uint32_t>(-2));
  EXPECT_EQ(read_chapter_list(ram_).first_row, -2);

  // Rows start at offset 12, so this overwrites the third one. Index 14 is the first past the
  // fourteen loaded chapters.
  ram_.store32(kBuffers.view + 12 + 8, 14);
  EXPECT_EQ(outcome_of([&] { read_chapter_list(ram_); }),
            refusal<std::runtime_error>("Corrupt source chapter row"));
  // The bad row is still there, so the list message shows that the count is checked before any row
  // is read.
  ram_.store32(kBuffers.view + 8, 129);
  EXPECT_EQ(outcome_of([&] { read_chapter_list(ram_); }),
            refusal<std::runtime_error>("Corrupt source chapter list"));
}

TEST_F(ChapterViewTest, TheViewNeedsPlacedChapterData) {
  struct Case {
    const char* name;
    std::uint32_t word, value;
  };
  for (const Case c : {Case{"no view", 0x238218, 0}, Case{"count 129", 0x238204, 129},
                       Case{"no chapter file", 0x238208, 0}}) {
    // Each word is put back afterwards so that the next case fails for its own reason alone.
    const std::uint32_t kept = ram_.load32(c.word);
    ram_.store32(c.word, c.value);
    const ImageSnapshot before(ram_);
    EXPECT_EQ(outcome_of([&] { serve_chapter_text(ram_); }),
              refusal<std::runtime_error>("1AF6E0 needs initialized 1AF010 / 1AF550 chapter data"))
        << c.name;
    EXPECT_TRUE(before.matches(ram_)) << c.name;
    ram_.store32(c.word, kept);
  }
}

TEST(ChapterRoutine, RunsOnTheNextNestingLevelWithoutServices) {
  fixtures::GuestMachine machine;
  machine.table.add(0x1AF188, resident_testing::noting_routine<0x77>);
  // The 64-bit all-ones argument appears in the trace as 0xFFFFFFFF, because trace entries are 32
  // bits wide.
  EXPECT_EQ(run_guest_1AF188(machine.dispatcher(), machine.ram, 5, ~std::uint64_t{0}), 0x77u);
  EXPECT_EQ(fixtures::read_trace(machine.ram),
            (std::vector<std::uint32_t>{5, 0xFFFFFFFF, 0, 0, 0x1A04000, 0}));
}

}  // namespace
}  // namespace hq7

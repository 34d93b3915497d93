/*
 * Tests the building of a font object, with its pens, glyph lists, pages and word stacks, inside
 * an arena of simulated guest memory, along with the palette and cursor sprites outside it. A
 * build checks its reservations, works on a copy of the session image and replaces the session
 * only at the end, so a failure on the way leaves the session as it was. The later tests start
 * from a built object and run the operations that select a font, reset the cursor and keep the
 * second pen in step with the first. Those operations read pen values through getter addresses
 * stored in class records, so the executable data must be placed before a build.
 */
#include "text/font_object_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/font_resource_builder.h"
#include "font_testing.h"
#include "guest/cursor_sprite.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "text/font_object.h"
#include "text/font_resource_loader.h"

namespace hq7 {
namespace {

using fixtures::BuiltFont;
using namespace font_testing;

// One byte past a 64-byte boundary, so the builder has to round up before it places anything:
// 0x240001 becomes 0x240040, which is kL.
constexpr std::uint32_t kArenaBegin = 0x240001;
constexpr std::uint32_t kArenaEnd = 0x300000;
constexpr std::uint32_t kFontAddress = 0x1500000;
constexpr std::uint32_t kL = 0x240040;
// The first free address after a build: kL + 192,768 for the last stack's words, plus 64, gives
// 0x26F180.
constexpr std::uint32_t kCursor = 0x26F180;
constexpr std::uint32_t kUnservedGetter = 0x16A000;

// Public: the case tables' steps take the fixture as an argument.
class FontObjectBuilderTest : public testing::Test {
 public:
  // Members are initialised before this body runs, so the data and the image both exist when the
  // class records and templates are copied in. A test that swaps ram_ must place the data again.
  FontObjectBuilderTest() : ram_(std::make_unique<GuestRam>()) { data_.place(*ram_); }

  // The resource is taken from font_ at the time of the call, so a test changes the input by
  // editing font_ first. The result carries the arena cursor in its high 32 bits and the font
  // object's address in its low 32.
  std::uint64_t build(std::uint32_t begin = kArenaBegin, std::uint32_t end = kArenaEnd,
                      std::uint32_t font_address = kFontAddress,
                      const PenGetterRoutines& getters = native_pen_getters()) {
    return FontObjectBuilder(getters).build(*ram_, begin, end, font_address, font_.bytes);
  }
  std::int32_t signed_word(std::uint32_t address) {
    return static_cast<std::int32_t>(ram_->load32(address));
  }

  fixtures::ExecutableData data_ = fixtures::font_executable_data();
  BuiltFont font_ = fixtures::two_group_font();
  std::unique_ptr<GuestRam> ram_;
};

struct Word {
  std::uint32_t address;
  std::uint32_t value;
};

TEST_F(FontObjectBuilderTest, LaysOutTheWholeObjectFromAnUnalignedArena) {
  EXPECT_EQ(build(), std::uint64_t{kCursor} << 32 | kL);

  const std::uint32_t first = kL + 64, second = kL + 128;
  // Every block starts on a 64-byte boundary. List 1 follows the page of list 0: 22,784 + 131,072
  // = 153,856, where 131,072 is 512 x 512 pixels at half a byte each.
  const std::uint32_t list0 = kL + 192, list1 = kL + 153'856;
  const Word layout[] = {
      {FontObject::kAddressWord, kL},
      {CursorSprite::kFontObjectWord, kL},
      {FontDescriptor::kBaseWord, kFontAddress},
      // The font object; its margins keep the arena's zeros.
      {kL + 0, first},
      {kL + 4, second},
      {kL + 8, list0},
      {kL + 12, list1},
      {kL + 16, 0},
      {kL + 20, 0},
      {kL + 24, 0},
      {kL + 28, 0},
      {kL + 32, 0},
      {kL + 36, static_cast<std::uint32_t>(-16)},
      {kL + 40, 0},
      {kL + 44, kL + 192'448},
      {kL + 48, kL + 192'576},
      {kL + 52, kL + 192'704},
      // The first pen: at the margins, the default size, spacing 0 and 6.
      {first + 0, FontPen::kFirstPenClass},
      {first + 4, 0},
      {first + 8, 0},
      {first + 12, 24},
      {first + 16, 0},
      {first + 20, 0},
      {first + 24, 6},
      {first + 28, 0x00808080},
      {first + 32, 0},
      // The second pen: the default size, placed by the sync at y = 0 + 0 - 24.
      {second + 0, FontPen::kSecondPenClass},
      {second + 4, 0},
      {second + 8, static_cast<std::uint32_t>(-24)},
      {second + 12, 24},
      {second + 16, 1},
      {second + 20, 0},
      {second + 24, 0},
      {second + 28, 0x00808080},
      {second + 32, 0},
      {second + 36, 0},
      // Glyph list 0, its pool (slot array of 22,400 bytes), node and 512 x 512 page.
      {list0 + 0, kL + 256},
      {list0 + 4, first},
      {list0 + 8, fixtures::kInitialAlphaValue},
      {list0 + 12, 0},
      {list0 + 16, 512},
      {list0 + 20, 512},
      {list0 + 24, 131'072},
      {list0 + 28, kL + 22'784},
      {list0 + 32, 0x1680},
      {list0 + 36, 0},
      {list0 + 40, 0},
      {list0 + 44, 0},
      {kL + 256, 400},
      {kL + 260, 0},
      {kL + 264, kL + 320},
      {kL + 268, kL + 22'720},
      {kL + 22'720, GlyphNode::kClassRecord},
      {kL + 22'724, kL + 256},
      // Glyph list 1: 100 slots of 56 bytes in a block of 5,632, a 256 x 256 page.
      {list1 + 0, kL + 153'920},
      {list1 + 4, second},
      {list1 + 8, fixtures::kInitialAlphaValue},
      {list1 + 16, 256},
      {list1 + 20, 256},
      {list1 + 24, 32'768},
      {list1 + 28, kL + 159'680},
      {list1 + 32, 0x1680},
      {kL + 153'920, 100},
      {kL + 153'924, 0},
      {kL + 153'928, kL + 153'984},
      {kL + 153'932, kL + 159'616},
      {kL + 159'616, GlyphNode::kClassRecord},
      {kL + 159'620, kL + 153'920},
      // The word stacks of capacity 2, 3 and 2.
      {kL + 192'448, 2},
      {kL + 192'452, 0},
      {kL + 192'456, kL + 192'512},
      {kL + 192'576, 3},
      {kL + 192'580, 0},
      {kL + 192'584, kL + 192'640},
      {kL + 192'704, 2},
      {kL + 192'708, 0},
      {kL + 192'712, kL + 192'768},
  };
  for (const Word& word : layout) {
    EXPECT_EQ(ram_->load32(word.address), word.value) << std::hex << word.address;
  }
  // The build must not leave a transaction or journal entries behind on the image that it puts in
  // place of the session's.
  EXPECT_FALSE(ram_->in_transaction());
  EXPECT_TRUE(ram_->journal().empty());
}

TEST_F(FontObjectBuilderTest, BuildsThePaletteRamps) {
  build();
  const auto colour = [&](std::uint32_t index) {
    const std::uint32_t address = GlyphPalette::at(index);
    return std::vector<int>{ram_->load8(address), ram_->load8(address + 1),
                            ram_->load8(address + 2), ram_->load8(address + 3)};
  };
  EXPECT_EQ(colour(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(colour(3), (std::vector<int>{72, 72, 72, 0x80}));
  EXPECT_EQ(colour(10), (std::vector<int>{72, 72, 72, 0x58}));
  // Each grey is step x 255 / 7 rounded down, for example 3 x 255 / 7 = 109. The same seven greys
  // appear twice, at entries 1 to 7 with a fourth byte of 0x80 and at 8 to 14 with 0x58.
  const int ramp[] = {0, 36, 72, 109, 145, 182, 218};
  for (int step = 0; step < 7; ++step) {
    const int g = ramp[step];
    EXPECT_EQ(colour(1 + step), (std::vector<int>{g, g, g, 0x80})) << step;
    EXPECT_EQ(colour(8 + step), (std::vector<int>{g, g, g, 0x58})) << step;
  }
  // Entry 0 and the two ramps use up indices 0 to 14, so the last colour lies outside them and has
  // its own value.
  EXPECT_EQ(ram_->load32(GlyphPalette::at(15)), fixtures::kLastColourValue);
}

TEST_F(FontObjectBuilderTest, BuildsTheCursorSpritesFromTheTemplates) {
  // Filling the sprites with a marker first separates words that the build clears, which read 0,
  // from words that it leaves alone, which keep the marker.
  const std::uint32_t kept = 0x5EEDF00D;
  for (std::uint32_t sprite = 0; sprite < CursorSprite::kCount; ++sprite) {
    for (std::uint32_t offset = 0; offset < CursorSprite::kSize; offset += 4) {
      ram_->store32(CursorSprite::at(sprite) + offset, kept);
    }
  }
  build();
  for (std::uint32_t sprite = 0; sprite < CursorSprite::kCount; ++sprite) {
    const auto source = [sprite](std::uint32_t offset) {
      return fixtures::cursor_template_word(sprite, offset);
    };
    std::vector<std::uint32_t> expected(CursorSprite::kSize / 4, 0);
    expected[28 / 4] = source(0);
    expected[32 / 4] = source(4);
    // The template stores its values as interleaved pairs, and the sprite holds them as separate
    // runs of eight. For i = 1, template words 16 and 20 go to sprite offsets 40 and 72, and words
    // 84 and 88 go to 108 and 140.
    for (std::uint32_t i = 0; i < 8; ++i) {
      expected[(36 + 4 * i) / 4] = source(8 + 8 * i);
      expected[(68 + 4 * i) / 4] = source(12 + 8 * i);
      expected[(104 + 4 * i) / 4] = source(76 + 8 * i);
      expected[(136 + 4 * i) / 4] = source(80 + 8 * i);
    }
    expected[100 / 4] = source(72);
    // The words at 168 and 176 are the two that the build does not write, while the one between
    // them, at 172, is cleared.
    expected[168 / 4] = kept;
    expected[176 / 4] = kept;
    for (std::uint32_t offset = 0; offset < CursorSprite::kSize; offset += 4) {
      EXPECT_EQ(ram_->load32(CursorSprite::at(sprite) + offset), expected[offset / 4])
          << "sprite " << sprite << " +" << offset;
    }
  }
}

TEST_F(FontObjectBuilderTest, ChoosesThePenSizesFromTheResourceHeader) {
  struct Case {
    std::uint32_t default_size, second_size;
    std::uint32_t first_pen, second_pen;
  };
  const Case cases[] = {
      {24, 0, 24, 24},   // 0: the second pen takes the default
      {24, 255, 24, 0},  // 255 leaves the second pen alone
      {24, 12, 24, 12}, {255, 0, 0, 0}, {255, 12, 0, 12},
  };
  for (const Case& c : cases) {
    // Each case needs a new image, because the sizes from the previous build would otherwise show
    // through wherever 255 leaves a pen unwritten.
    ram_ = std::make_unique<GuestRam>();
    data_.place(*ram_);
    font_ = fixtures::FontResourceBuilder()
                .default_size(c.default_size)
                .second_size(c.second_size)
                .group(0, 24, 2)
                .build();
    build();
    EXPECT_EQ(ram_->load32(kL + 64 + FontPen::kSize), c.first_pen) << c.default_size;
    EXPECT_EQ(ram_->load32(kL + 128 + FontPen::kSize), c.second_pen) << c.second_size;
  }
}

TEST_F(FontObjectBuilderTest, PlacesTheCursorAtMarginsTheArenaAlreadyHeld) {
  // What the builder does not write keeps the arena's contents: here the font object's margins.
  ram_->store32(kL + FontObject::kLeftMargin, 40);
  ram_->store32(kL + FontObject::kTopMargin, 30);
  ram_->store32(kL + FontObject::kLineCounter, 9);
  ram_->store32(kL + 64 + 28, 0xA5A5A5A5);
  build();
  EXPECT_EQ(signed_word(kL + 64 + FontPen::kX), 40);
  EXPECT_EQ(signed_word(kL + 64 + FontPen::kY), 30);
  EXPECT_EQ(signed_word(kL + 128 + FontPen::kX), 40);
  // The second pen sits above the first by its own size, so a top margin of 30 and a size of 24
  // give y = 6.
  EXPECT_EQ(signed_word(kL + 128 + FontPen::kY), 30 - 24);
  // The bound follows the left margin at a distance of 16: 40 - 16 = 24, just as a margin of 0
  // gives -16.
  EXPECT_EQ(signed_word(kL + FontObject::kRubyBound), 24);
  EXPECT_EQ(ram_->load32(kL + FontObject::kLineCounter), 0u);
  // The fourth colour byte is not the pen's.
  EXPECT_EQ(ram_->load32(kL + 64 + FontPen::kColour), 0xA5808080u);
}

// The arena's end is exclusive and the final cursor may equal it. The failing build runs first, so
// that the snapshot can show an unchanged image before the second build really writes.
TEST_F(FontObjectBuilderTest, FitsAnArenaEndingAtItsCursorAndNotOneByteLess) {
  const ImageSnapshot before(*ram_);
  EXPECT_EQ(outcome_of([&] { build(kArenaBegin, kCursor - 1); }),
            refusal<std::runtime_error>(kFontArenaExhaustedMessage));
  EXPECT_TRUE(before.matches(*ram_));
  EXPECT_EQ(build(kArenaBegin, kCursor), std::uint64_t{kCursor} << 32 | kL);
}

TEST_F(FontObjectBuilderTest, RefusesBadReservationsBeforeAnything) {
  struct Case {
    const char* name;
    std::uint32_t begin, end, font_address;
    std::size_t font_size;
  };
  const std::size_t size = font_.bytes.size();
  // Most rows miss a limit narrowly. Ends are exclusive: an arena ending at 0x1E44101 has
  // 0x1E44100 as its last byte, and the font that runs past the image does so by 4 bytes.
  const Case cases[] = {
      {"arena below 0x240000", 0x23FFFF, kArenaEnd, kFontAddress, size},
      {"empty arena", 0x280000, 0x280000, kFontAddress, size},
      {"arena past the image", 0x1F00000, kGuestRamSize + 1, kFontAddress, size},
      {"arena into the palette", 0x1E00000, 0x1E44101, kFontAddress, size},
      {"arena from the sprites' end", 0x1E444EF, 0x1F00000, kFontAddress, size},
      {"empty font", kArenaBegin, kArenaEnd, kFontAddress, 0},
      {"font below 0x240000", kArenaBegin, kArenaEnd, 0x23FFF0, size},
      {"font past the image", kArenaBegin, kArenaEnd,
       static_cast<std::uint32_t>(kGuestRamSize + 4 - size), size},
      {"font onto the sprites", kArenaBegin, kArenaEnd, 0x1E444EC, size},
      {"font into the arena", kArenaBegin, kArenaEnd, kArenaEnd - 4, size},
      {"arena into the font", kFontAddress + 160, kFontAddress + 0x1000, kFontAddress, size},
  };
  const ImageSnapshot before(*ram_);
  for (const Case& c : cases) {
    const std::span<const std::uint8_t> resource(font_.bytes.data(), c.font_size);
    EXPECT_EQ(outcome_of([&] {
                FontObjectBuilder().build(*ram_, c.begin, c.end, c.font_address, resource);
              }),
              refusal<std::invalid_argument>(kInvalidFontReservationsMessage))
        << c.name;
    EXPECT_TRUE(before.matches(*ram_)) << c.name;
  }
  {
    // An open transaction is refused with the same message as a bad range, so it is caught by the
    // checks made before any work. The scope closes the transaction before the final comparison.
    GuestTransaction open(*ram_);
    EXPECT_EQ(outcome_of([&] { build(); }),
              refusal<std::invalid_argument>(kInvalidFontReservationsMessage));
  }
  EXPECT_TRUE(before.matches(*ram_));
}

// Getters that open a transaction on the session's image the first time they run, as guest
// execution starting in the middle of the build would.
class TransactionOpeningGetters final : public PenGetterRoutines {
 public:
  explicit TransactionOpeningGetters(GuestRam& live) : live_(live) {}
  // The image passed in is the builder's working copy, while live_ is the session's own, so the
  // transaction opens on the image that is about to be replaced. The check keeps later getter
  // calls from opening a second one.
  std::int32_t run(GuestRam& ram, std::uint32_t routine, std::uint32_t pen) const override {
    if (!live_.in_transaction()) live_.begin_transaction();
    return pen_getter_value(ram, routine, pen);
  }

 private:
  GuestRam& live_;
};

// These cases pass the reservation checks and fail further in, at different depths: when space
// runs out, when the resource is parsed, and when a pen getter is called.
TEST_F(FontObjectBuilderTest, AFailureAfterTheCopyLeavesTheSessionImageAsItWas) {
  struct Case {
    const char* name;
    std::function<void(FontObjectBuilderTest&)> prepare;
    std::function<std::uint64_t(FontObjectBuilderTest&)> run;
    Outcome expected;
  };
  const auto plain = [](FontObjectBuilderTest& t) { return t.build(); };
  const Case cases[] = {
      {"arena for the font object only", [](FontObjectBuilderTest&) {},
       [](FontObjectBuilderTest& t) { return t.build(kArenaBegin, kL + 63); },
       refusal<std::runtime_error>(kFontArenaExhaustedMessage)},
      {"damaged resource", [](FontObjectBuilderTest& t) { t.font_.set_word(24, 0); }, plain,
       refusal<std::invalid_argument>(kInvalidFontGroupCountMessage)},
      {"resource without its magic", [](FontObjectBuilderTest& t) { t.font_.set_word(0, 0); },
       plain, refusal<std::invalid_argument>(kIncompleteFontResourceMessage)},
      {"unserved x getter",
       [](FontObjectBuilderTest& t) {
         // The changed class record has to be placed again, since the builder looks the getter up
         // in guest memory and not in data_.
         t.data_.set_word(FontPen::kFirstPenClass + FontPen::kXSlot, kUnservedGetter);
         t.data_.place(*t.ram_);
       },
       plain, refusal<std::runtime_error>("Unrecovered font getter at source address 0x16a000")},
      {"unserved second pen size getter",
       [](FontObjectBuilderTest& t) {
         t.data_.set_word(FontPen::kSecondPenClass + FontPen::kSizeSlot, 0x1682D8);
         t.data_.place(*t.ram_);
       },
       plain, refusal<std::runtime_error>("Unrecovered font getter at source address 0x1682d8")},
  };
  for (const Case& c : cases) {
    // All three fixtures are rebuilt, because a prepare step may have altered any of them, and the
    // snapshot follows prepare so that it includes those alterations.
    ram_ = std::make_unique<GuestRam>();
    data_ = fixtures::font_executable_data();
    font_ = fixtures::two_group_font();
    data_.place(*ram_);
    c.prepare(*this);
    const ImageSnapshot before(*ram_);
    EXPECT_EQ(outcome_of([&] { c.run(*this); }), c.expected) << c.name;
    EXPECT_TRUE(before.matches(*ram_)) << c.name;
  }
}

TEST_F(FontObjectBuilderTest, ASessionImageThatEnteredGuestExecutionIsNotReplaced) {
  const ImageSnapshot before(*ram_);
  const TransactionOpeningGetters getters(*ram_);
  EXPECT_EQ(outcome_of([&] { build(kArenaBegin, kArenaEnd, kFontAddress, getters); }),
            refusal<std::logic_error>(kReplaceDuringExecutionMessage));
  EXPECT_TRUE(ram_->in_transaction());
  // The getters opened this transaction and the refused build left it open, so the test has to
  // roll it back before comparing the image.
  ram_->rollback_transaction();
  EXPECT_TRUE(before.matches(*ram_));
  {
    // A live budget on the image blocks the replacement too, even though no transaction is open.
    // The message is the one for replacing during execution, not the one for bad reservations.
    const NativeAccessBudget budget(*ram_, 1);
    EXPECT_EQ(outcome_of([&] { build(); }),
              refusal<std::logic_error>(kReplaceDuringExecutionMessage));
  }
  EXPECT_TRUE(before.matches(*ram_));
}

class FontObjectOperationsTest : public FontObjectBuilderTest {
 protected:
  // The base constructor has already placed the executable data, so the build can run here and
  // each test begins with a finished object at kL.
  FontObjectOperationsTest() { build(); }
  // The pens are found through the object's own pointers, as the operations under test are given
  // only the object's address.
  std::uint32_t first_pen() { return ram_->load32(kL + FontObject::kFirstPen); }
  std::uint32_t second_pen() { return ram_->load32(kL + FontObject::kSecondPen); }
};

TEST_F(FontObjectOperationsTest, SelectFontKeeps255AndResolvesTheDefaultSize) {
  struct Case {
    std::uint32_t kind, size;
    std::uint32_t expected_kind, expected_size;
  };
  // The rows run in order on one pen, and 255 keeps what the row before left. After kind 1 and
  // size 12, the pair 255 and 16 gives kind 1 and size 16; a size of 0 then resolves to the
  // resource's default of 24.
  const Case cases[] = {
      {1, 12, 1, 12}, {255, 16, 1, 16}, {0, 255, 0, 16}, {2, 0, 2, 24}, {255, 255, 2, 24}};
  for (const Case& c : cases) {
    select_font(*ram_, kL, c.kind, c.size);
    EXPECT_EQ(ram_->load32(first_pen() + FontPen::kKind), c.expected_kind) << c.kind;
    EXPECT_EQ(ram_->load32(first_pen() + FontPen::kSize), c.expected_size) << c.size;
  }
  // Only a size of 0 needs the descriptor, to look up the default. With its base word cleared that
  // request throws, while an explicit size of 20 still works.
  ram_->store32(FontDescriptor::kBaseWord, 0);
  EXPECT_EQ(outcome_of([&] { select_font(*ram_, kL, 255, 0); }),
            refusal<std::runtime_error>("0x0016bf88 requires the installed font descriptor"));
  select_font(*ram_, kL, 255, 20);
  EXPECT_EQ(ram_->load32(first_pen() + FontPen::kSize), 20u);
}

TEST_F(FontObjectOperationsTest, ResetTextCursorPlacesBothPensFromTheMargins) {
  ram_->store32(kL + FontObject::kLeftMargin, static_cast<std::uint32_t>(-8));
  ram_->store32(kL + FontObject::kTopMargin, 100);
  ram_->store32(kL + FontObject::kLineCounter, 3);
  ram_->store32(second_pen() + FontPen::kRubyOffset, static_cast<std::uint32_t>(-5));
  ram_->store32(second_pen() + FontPen::kSize, 12);
  {
    // Unlike a build, the reset may run inside a transaction that its caller has opened.
    GuestTransaction transaction(*ram_);
    reset_text_cursor(*ram_, kL);
    transaction.commit();
  }
  EXPECT_EQ(signed_word(first_pen() + FontPen::kX), -8);
  EXPECT_EQ(signed_word(first_pen() + FontPen::kY), 100);
  EXPECT_EQ(signed_word(second_pen() + FontPen::kX), -8);
  // The second pen's y is its offset plus the first pen's y minus its own size: -5 + 100 - 12 =
  // 83.
  EXPECT_EQ(signed_word(second_pen() + FontPen::kY), -5 + 100 - 12);
  EXPECT_EQ(signed_word(kL + FontObject::kRubyBound), -24);
  EXPECT_EQ(ram_->load32(kL + FontObject::kLineCounter), 0u);
  EXPECT_EQ(sync_secondary_layer(*ram_, kL), -5);
}

TEST_F(FontObjectOperationsTest, FontGetterServesTheFourGettersOnly) {
  // Values are stored as unsigned words and read back as signed, so 0xFFFFFFFD comes out as -3 and
  // 0x80000000 as the smallest 32-bit integer.
  ram_->store32(first_pen() + FontPen::kX, 0xFFFFFFFD);
  ram_->store32(first_pen() + FontPen::kY, 7);
  ram_->store32(first_pen() + FontPen::kKind, 0x80000000);
  EXPECT_EQ(font_getter(*ram_, first_pen(), FontPen::kXSlot), -3);
  EXPECT_EQ(font_getter(*ram_, first_pen(), FontPen::kYSlot), 7);
  EXPECT_EQ(font_getter(*ram_, first_pen(), FontPen::kSizeSlot), 24);
  EXPECT_EQ(font_getter(*ram_, first_pen(), FontPen::kKindSlot),
            std::numeric_limits<std::int32_t>::min());
  // Slot 12 of the class record names no getter; 0x1682D8 is the setter of x.
  EXPECT_EQ(outcome_of([&] { font_getter(*ram_, first_pen(), 12); }),
            refusal<std::runtime_error>("Unrecovered font getter at source address 0x0"));
  // The sync reads the second pen's size through its class record, so changing that slot is enough
  // to make it throw.
  ram_->store32(FontPen::kSecondPenClass + FontPen::kSizeSlot, 0x1682D8);
  EXPECT_EQ(outcome_of([&] { sync_secondary_layer(*ram_, kL); }),
            refusal<std::runtime_error>("Unrecovered font getter at source address 0x1682d8"));
}

TEST(InitFontGlobals, RefusesAnOpenTransaction) {
  GuestRam ram;
  GuestTransaction open(ram);
  EXPECT_EQ(outcome_of([&] { init_font_globals(ram); }),
            refusal<std::logic_error>(kNestedTransactionMessage));
  // An empty journal shows that the refusal came before the first write, since a write inside the
  // open transaction would have been recorded.
  EXPECT_TRUE(ram.journal().empty());
}

}  // namespace
}  // namespace hq7

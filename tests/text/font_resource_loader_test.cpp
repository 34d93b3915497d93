/*
 * Feeds built font files to the loader over a guest image and checks both what it returns and what
 * it leaves in memory. A refused load has to give an exact exception type and message, keep the
 * image byte for byte and leave no transaction open. An accepted load has to copy the file to the
 * given address, turn payload offsets into addresses and store the font's address in the base
 * word. The last test takes the longer path, from a synthetic disc image through the shared disc
 * reader to the same result.
 */
#include "text/font_resource_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "fixtures/fake_environment.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"
#include "font_testing.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"

namespace hq7 {
namespace {

using fixtures::BuiltFont;
using namespace font_testing;

constexpr std::uint32_t kBase = 0x400000;

// A session image with something in every place the loader could write.
void fill_image(GuestRam& ram) {
  // The pattern runs from 0x3FF000 up to 0x402000, so it surrounds a font loaded at 0x400000 and a
  // stray write on either side shows up.
  std::fill_n(ram.bytes().begin() + kBase - 0x1000, 0x3000, std::uint8_t{0xA7});
  // A nonzero earlier address, so that a refused load which cleared or replaced the base word
  // would differ from the snapshot.
  ram.store32(FontDescriptor::kBaseWord, 0x1234560);
}

// One way to spoil a good load. The row changes a font and address that are otherwise accepted, so
// the expected refusal can only come from that change.
struct Damage {
  const char* name;
  // Both arguments are changed in place, because some rows damage the file and others only the
  // load address, which starts as kBase.
  std::function<void(BuiltFont&, std::uint32_t& address)> apply;
  Outcome expected;
};

TEST(FontResourceLoader, RefusesEachDamageBeforeWritingAnything) {
  const auto incomplete = refusal<std::invalid_argument>(kIncompleteFontResourceMessage);
  const auto allocation = refusal<std::out_of_range>(kInvalidFontAllocationMessage);
  const auto group_count = refusal<std::invalid_argument>(kInvalidFontGroupCountMessage);
  const auto table = refusal<std::invalid_argument>(kInvalidFontGlyphTableMessage);
  const auto chain = refusal<std::invalid_argument>(kInvalidFontChainMessage);
  // Most rows sit right at a limit. 27 bytes is incomplete while 28 gets as far as the group
  // check, and kGuestRamSize + 4 - size makes the font end four bytes past the image. The row that
  // covers the base word ends at kBaseWord + 4, so only the font's last word lies on it.
  const Damage damages[] = {
      {"27 bytes", [](BuiltFont& f, std::uint32_t&) { f.bytes.resize(27); }, incomplete},
      {"past 32 MiB", [](BuiltFont& f, std::uint32_t&) { f.bytes.resize(kGuestRamSize + 1); },
       incomplete},
      {"magic", [](BuiltFont& f, std::uint32_t&) { f.bytes[13] = '-'; }, incomplete},
      {"address 0", [](BuiltFont&, std::uint32_t& a) { a = 0; }, allocation},
      {"address 2", [](BuiltFont&, std::uint32_t& a) { a = kBase + 2; }, allocation},
      {"covers the base word",
       [](BuiltFont& f, std::uint32_t& a) { a = FontDescriptor::kBaseWord + 4 - f.size(); },
       allocation},
      {"starts on the base word",
       [](BuiltFont&, std::uint32_t& a) { a = FontDescriptor::kBaseWord; }, allocation},
      {"past the image", [](BuiltFont& f, std::uint32_t& a) { a = kGuestRamSize + 4 - f.size(); },
       allocation},
      {"no groups", [](BuiltFont& f, std::uint32_t&) { f.set_word(24, 0); }, group_count},
      {"4097 groups", [](BuiltFont& f, std::uint32_t&) { f.set_word(24, 4097); }, group_count},
      {"28 bytes, one group",
       [](BuiltFont& f, std::uint32_t&) {
         // Exactly 28 bytes keep the count word at offset 24 readable. The count drops to one, a
         // valid number, so the refusal has to come from the missing group and not from the count.
         f.bytes.resize(28);
         f.set_word(24, 1);
       },
       refusal<std::invalid_argument>(kTruncatedFontGroupMessage)},
      {"no glyphs", [](BuiltFont& f, std::uint32_t&) { f.set_word(f.groups[1] + 12, 0); }, table},
      {"65,537 glyphs",
       [](BuiltFont& f, std::uint32_t&) {
         // The file grows first so that 65,537 entries of 12 bytes really fit behind the 20 bytes
         // of the group. Otherwise the table would run past the end, which gives the same message,
         // and the count limit would go untested.
         f.bytes.resize(f.groups[1] + 20 + 12 * 65537);
         f.set_word(f.groups[1] + 12, 65537);
       },
       table},
      {"table past the end",
       [](BuiltFont& f, std::uint32_t&) {
         // The division gives the entries that fit up to the end of the file, and one more is too
         // many: with 100 bytes left, 8 fit and 9 is stored.
         f.set_word(f.groups[1] + 12, (f.size() - f.groups[1] - 20) / 12 + 1);
       },
       table},
      {"middle group's next",
       [](BuiltFont& f, std::uint32_t&) { f.set_word(f.groups[0] + 16, f.groups[1] + 12); }, chain},
      {"last group's next",
       [](BuiltFont& f, std::uint32_t&) { f.set_word(f.groups[1] + 16, f.groups[1]); }, chain},
      {"payload at the size",
       [](BuiltFont& f, std::uint32_t&) { f.set_word(f.glyph_entry(1, 1) + 8, f.size()); },
       refusal<std::invalid_argument>(kFontPayloadOutsideMessage)},
      {"payload in a table",
       [](BuiltFont& f, std::uint32_t&) { f.set_word(f.glyph_entry(0, 2) + 8, f.tables_end - 1); },
       refusal<std::invalid_argument>(kFontPayloadOverlapMessage)},
  };
  GuestRam ram;
  fill_image(ram);
  const ImageSnapshot before(ram);
  for (const Damage& damage : damages) {
    // Each row starts from a new font and address, so damages don't add up. The image is shared on
    // purpose: a write that one refusal leaves behind fails the following rows too.
    BuiltFont font = fixtures::two_group_font();
    std::uint32_t address = kBase;
    damage.apply(font, address);
    // A load that throws nothing yields the type void and an empty text, so a damage that is
    // accepted fails here as well.
    EXPECT_EQ(outcome_of([&] { FontResourceLoader::load(ram, address, font.bytes); }),
              damage.expected)
        << damage.name;
    EXPECT_TRUE(before.matches(ram)) << damage.name;
    EXPECT_FALSE(ram.in_transaction()) << damage.name;
  }
}

TEST(FontResourceLoader, AcceptsTheEdgesOfItsRanges) {
  GuestRam ram;
  const BuiltFont font = fixtures::two_group_font();
  // Just below the base word, and ending at the image's last byte.
  const std::uint32_t below = (FontDescriptor::kBaseWord - font.size()) & ~3u;
  // The start was rounded down to a multiple of four, as the loader refuses kBase + 2. The font
  // therefore ends at the base word or at most three bytes before it.
  EXPECT_EQ(FontResourceLoader::load(ram, below, font.bytes).base, below);
  const BuiltFont last = fixtures::FontResourceBuilder().group(0, 24, 1).total_size(68).build();
  EXPECT_EQ(FontResourceLoader::load(ram, kGuestRamSize - 68, last.bytes).glyph_count, 1u);
  // The second load replaces the address that the first one published.
  EXPECT_EQ(ram.load32(FontDescriptor::kBaseWord), kGuestRamSize - 68);
}

TEST(FontResourceLoader, InstallsTwoGroupsRelocatedAndPublished) {
  GuestRam ram;
  fill_image(ram);
  const BuiltFont font = fixtures::two_group_font();

  const FontLoadResult result = FontResourceLoader::load(ram, kBase, font.bytes);

  // The result holds the base, the number of groups and the number of glyphs over both groups.
  EXPECT_EQ(result, (FontLoadResult{kBase, 2, 5}));
  EXPECT_EQ(ram.load32(FontDescriptor::kBaseWord), kBase);
  EXPECT_FALSE(ram.in_transaction());
  EXPECT_TRUE(ram.journal().empty());
  // Every payload field is now base + its file offset; the chain keeps its file offsets.
  BuiltFont relocated = font;
  // Runs on across the groups, since the builder's payload list holds the first group's glyphs and
  // then the second's.
  std::size_t payload = 0;
  for (std::size_t group = 0; group < font.groups.size(); ++group) {
    EXPECT_EQ(ram.load32(kBase + font.groups[group] + 16), font.word(font.groups[group] + 16));
    for (std::uint32_t glyph = 0; glyph < font.glyph_counts[group]; ++glyph) {
      const std::uint32_t field = font.glyph_entry(group, glyph) + 8;
      EXPECT_EQ(ram.load32(kBase + field), kBase + font.payloads[payload++]);
      // The copy of the file gets the same relocation, so that one comparison of the whole range
      // below can cover the bytes that must not change.
      relocated.set_word(field, kBase + font.word(field));
    }
  }
  // Proves that the loops visited all five glyphs; with empty groups the checks inside them would
  // pass without testing anything.
  EXPECT_EQ(payload, 5u);
  EXPECT_EQ(ram.load32(kBase + font.groups[0] + 16), font.groups[1]);
  EXPECT_EQ(ram.load32(kBase + font.groups[1] + 16), 0u);
  // Every other byte as in the file; the bytes around it untouched.
  EXPECT_TRUE(
      std::equal(relocated.bytes.begin(), relocated.bytes.end(), ram.bytes().begin() + kBase));
  EXPECT_EQ(ram.load8(kBase - 1), 0xA7);
  EXPECT_EQ(ram.load8(kBase + font.size()), 0xA7);
}

TEST(FontResourceLoader, InsideAnOpenTransactionChangesNothing) {
  GuestRam ram;
  fill_image(ram);
  const ImageSnapshot before(ram);
  const BuiltFont font = fixtures::two_group_font();
  // Stays open to the end of the test. The loader must neither join this transaction nor close it,
  // and its journal must stay empty.
  GuestTransaction outer(ram);
  EXPECT_EQ(outcome_of([&] { FontResourceLoader::load(ram, kBase, font.bytes); }),
            refusal<std::logic_error>(kNestedTransactionMessage));
  EXPECT_TRUE(before.matches(ram));
  EXPECT_TRUE(ram.in_transaction());
  EXPECT_TRUE(ram.journal().empty());
}

TEST(FontResourceLoader, AFailureDuringTheCopyRollsEverythingBack) {
  GuestRam ram;
  fill_image(ram);
  const ImageSnapshot before(ram);
  const BuiltFont font = fixtures::two_group_font();
  {
    // The copy and the base word pass; the relocation runs out of accesses.
    const NativeAccessBudget budget(ram, 6);
    EXPECT_EQ(outcome_of([&] { FontResourceLoader::load(ram, kBase, font.bytes); }),
              refusal<std::runtime_error>(kBudgetExhaustedMessage));
  }
  // The copy and the base word had already been written when the budget ran out, so a match here
  // proves the rollback and not merely an early refusal.
  EXPECT_TRUE(before.matches(ram));
  EXPECT_FALSE(ram.in_transaction());
}

std::uint32_t known_member_size(std::string_view path) {
  for (const data::KnownDiscMember& member : data::known_disc_members()) {
    if (member.path == path) return static_cast<std::uint32_t>(member.size);
  }
  // A path that the manifest doesn't list stops the test at once instead of building a font of
  // size zero.
  throw std::invalid_argument("unknown member");
}

TEST(LoadScenarioFont, InstallsTheStorysFontFromTheVerifiedDisc) {
  fixtures::ScratchFolder folder;
  const std::string member = "SCENARIO/di4.fnt";
  // The font is padded to the size that the manifest lists for this member, and its 40 and 7
  // glyphs make the 47 expected below.
  const BuiltFont font = fixtures::FontResourceBuilder()
                             .group(0, 24, 40)
                             .group(1, 12, 7)
                             .total_size(known_member_size(member))
                             .build();
  fixtures::SyntheticDiscOptions options;
  options.member_content[member] = font.bytes;
  const fixtures::SyntheticDisc disc =
      fixtures::build_synthetic_disc(folder.path() / "disc.iso", options);
  fixtures::FakeEnvironment environment;
  environment.set(kDiscImageVariable, disc.path);
  SharedDiscImage shared(disc.tables, environment);
  GuestRam ram;

  EXPECT_EQ(load_scenario_font(ram, kBase, shared, folder.path(), "di4"),
            (FontLoadResult{kBase, 2, 47}));
  EXPECT_EQ(ram.load32(FontDescriptor::kBaseWord), kBase);
  // The file's last word shows that the long padded font arrived up to its end.
  EXPECT_EQ(ram.load32(kBase + font.size() - 4), font.word(font.size() - 4));
  EXPECT_EQ(outcome_of([&] { load_scenario_font(ram, kBase, shared, folder.path(), "di5"); }),
            refusal<std::invalid_argument>("Unknown original scenario font"));
}

}  // namespace
}  // namespace hq7

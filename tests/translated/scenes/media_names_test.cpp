#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::write_guest_text;
using Callee = fixtures::ResumeCase::Callee;

constexpr std::uint32_t kStrcpy = 0x1FDB50;
constexpr std::uint32_t kMemberLookup = 0x145958;
constexpr std::uint32_t kParseHexadecimal = 0x1369E8;

// Rows lie kRowSize bytes apart, so row 3 begins at kTypeTable + 204. The text fields inside a row
// are words holding guest addresses, not inline characters.
constexpr std::uint32_t kTypeTable = 0x22ACC8;
constexpr std::uint32_t kRowSize = 68;
constexpr std::uint32_t kRootWord = 0x22AE6C;
constexpr std::uint32_t kDefaultNameWord = 0x22AE90;
constexpr std::uint32_t kEmptyString = 0x236008;
constexpr std::uint32_t kTokenCursor = 0x238708;
constexpr std::uint32_t kTokenIndex = 0x235FFC;
constexpr std::uint32_t kTokenBuffers = 0x23A820;
constexpr std::uint32_t kRowText = SceneState::kBase + SceneState::kRowText;
constexpr std::uint32_t kRefresh = SceneState::kBase + SceneState::kRequestRefresh;

constexpr std::uint32_t kName = 0x301000;
constexpr std::uint32_t kText = 0x302000;
constexpr std::uint32_t kStrings = 0x303000;
constexpr std::uint32_t kResult = 0x304000;

// A media type row as the routines read it; empty strings stand for a word of 0, but for the
// replacement extension, which is always a string.
struct TypeRow {
  // Equals the row's own index in kRows, which lets class_of_row take a type as a row number. A
  // row added out of order would break that.
  std::uint32_t type;
  std::string prefix, extension, replacement, fallback, derived;
};

// Row 0 matches nothing; 1 pictures with a derived file; 2 movies with a fallback; 3 an extension
// replaced by 4's, which has a fallback.
const std::vector<TypeRow> kRows = {
    {0, "", "---", "", "", ""},
    {1, "BG/", "pic", "", "", ".tm2"},
    {2, "MOVIE/", "ipu", "", "dummy.ipu", ""},
    {3, "SE/", "wav", "vag", "", ""},
    {4, "SE/", "vag", "", "none.vag", ""},
};

// Fills only the row words listed here, at offsets 0, 12, 16, 20, 48 and 52, and packs the strings
// they point to one after another from kStrings.
void write_type_table(GuestRam& ram) {
  std::uint32_t strings = kStrings;
  // Hands out the next free string address and moves past the text and its terminator. An empty
  // text with zero_when_empty false still takes one byte, so the row gets a real address of an
  // empty string rather than 0.
  const auto place = [&](const std::string& text, bool zero_when_empty) -> std::uint32_t {
    if (text.empty() && zero_when_empty) return 0;
    const std::uint32_t at = strings;
    write_guest_text(ram, at, text);
    strings += static_cast<std::uint32_t>(text.size()) + 1;
    return at;
  };
  for (std::uint32_t i = 0; i < kRows.size(); ++i) {
    const TypeRow& row = kRows[i];
    const std::uint32_t base = kTypeTable + kRowSize * i;
    ram.store32(base, row.type);
    ram.store32(base + 12, place(row.prefix, true));
    ram.store32(base + 16, place(row.extension, true));
    ram.store32(base + 20, place(row.replacement, false));
    ram.store32(base + 48, place(row.fallback, true));
    ram.store32(base + 52, place(row.derived, true));
  }
  // A type of 16 in the row after the last one ends the table; TypeLookupOfAnEmptyTable puts the
  // same value in row 0 to make the table empty.
  ram.store32(kTypeTable + kRowSize * static_cast<std::uint32_t>(kRows.size()), 16);
  ram.store32(kRootWord, place("DATA/", true));
  ram.store32(kDefaultNameWord, place("black.tm2", true));
  // ExtensionScans expects this address back for a name without an extension and reads text from
  // it, so a terminator has to be there.
  ram.store8(kEmptyString, 0);
}

// Takes the row number, which equals the type, and follows the prefix word at offset 12. Row 0 has
// no prefix, so its word is 0 and the text is read from guest address 0.
std::string class_of_row(GuestRam& ram, std::uint32_t row) {
  return read_guest_text(ram, ram.load32(kTypeTable + kRowSize * row + 12));
}

// The member lookup over the disc's known members: their sizes, 0 for any other name.
std::uint64_t stand_in_member_lookup(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  // The keys are whole paths, so a hit proves that the prefix, stem and extension were joined
  // correctly: bg01.pic has to arrive as DATA/bg01.tm2, and s1.wav as SE/s1.vag.
  static const std::map<std::string, std::uint32_t> kMembers = {{"DATA/bg01.tm2", 100},
                                                                {"SE/s1.vag", 50}};
  GuestCode g(token, ctx, memory);
  std::string name;
  for (std::uint32_t at = ctx.w(kA0); g.load8(at) != 0; ++at) {
    name.push_back(static_cast<char>(g.load8(at)));
  }
  const auto found = kMembers.find(name);
  ctx.set_w(kV0, found == kMembers.end() ? 0 : found->second);
  return g.ret();
}

// The hexadecimal parser: notes its argument.
std::uint64_t stand_in_hexadecimal(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Kept in guest RAM so that NumberParser sees both whether this parser was reached and at which
  // digit. The answer 0xABC differs from every decimal result expected there, so the two paths
  // cannot be confused.
  g.store32(kResult, ctx.w(kA0));
  ctx.set_w(kV0, 0xABC);
  return g.ret();
}

// Gives each test a fresh machine with the type table already written. Tests that change the
// table, such as the empty-table one, therefore do not affect the others.
class MediaNamesTest : public ::testing::Test {
 protected:
  MediaNamesTest() {
    register_media_names(machine_.table);
    register_guest_c_library(machine_.table);
    machine_.table.add(kStrcpy, fixtures::strcpy_stand_in);
    machine_.table.add(kMemberLookup, stand_in_member_lookup);
    machine_.table.add(kParseHexadecimal, stand_in_hexadecimal);
    write_type_table(ram());
  }
  GuestRam& ram() { return machine_.ram; }
  // Passes at most two arguments and returns the routine's result. LineReader needs six, so it
  // loads the registers by hand.
  std::uint64_t run(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1 = 0) {
    return call_guest_plain(machine_.dispatcher(), ram(), routine, a0, a1, nullptr);
  }
  // The routine refuses with message and leaves guest memory as it was.
  void expect_refusal(std::uint32_t routine, std::uint32_t a0, const std::string& message) {
    // The whole of guest RAM is copied first, so a half-written name, a moved token cursor or an
    // advanced buffer index fails the comparison even when the message is right.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(message_of([&] { run(routine, a0); }), message);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }

  fixtures::GuestMachine machine_;
};

// The last dot decides, and a dot in first position does not start an extension: .ipu has none and
// is not cut. A trailing dot gives no extension either, yet the cut still removes it, turning "a."
// into "a".
TEST_F(MediaNamesTest, ExtensionScans) {
  struct Case {
    const char* name;
    std::string extension;  // of 0x136630, "" for the empty string
    bool has_extension;     // 0x1366A8 answers its address
    const char* cut;        // after 0x136718
  };
  const Case cases[] = {
      {".ipu", "", false, ".ipu"}, {"a.", "", false, "a"},  {"a.b.c", "c", true, "a.b"},
      {"", "", false, ""},         {"x", "", false, "x"},   {"bg01.pic", "pic", true, "bg01"},
      {"ab.", "", false, "ab"},    {"..c", "c", true, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_guest_text(ram(), kName, c.name);
    const auto extension = static_cast<std::uint32_t>(run(0x136630, kName));
    EXPECT_EQ(read_guest_text(ram(), extension), c.extension);
    EXPECT_EQ(extension == kEmptyString, !c.has_extension);
    const auto address = static_cast<std::uint32_t>(run(0x1366A8, kName));
    EXPECT_EQ(address, c.has_extension ? extension : 0u);
    // Cuts the name in place, so it has to follow the two scans that need the extension intact.
    run(0x136718, kName);
    EXPECT_EQ(read_guest_text(ram(), kName), c.cut);
  }
}

// Only what follows the last dot is swapped, so a.b.wav becomes a.b.vag. Names without an
// extension, including one that merely ends in a dot, stay as they are.
TEST_F(MediaNamesTest, ExtensionReplacement) {
  const std::map<std::string, std::string> cases = {
      {"a.b.wav", "a.b.vag"}, {"s1.wav", "s1.vag"}, {"noext", "noext"}, {"a.", "a."}};
  write_guest_text(ram(), kText, "vag");
  for (const auto& [name, replaced] : cases) {
    SCOPED_TRACE(name);
    write_guest_text(ram(), kName, name);
    run(0x136778, kName, kText);
    EXPECT_EQ(read_guest_text(ram(), kName), replaced);
  }
}

// Matching is exact and case-sensitive, and type 0 is the answer when no row fits. The extension
// 0123456789abcde has 15 characters and is still looked up; one more character is refused in the
// test of overlong names.
TEST_F(MediaNamesTest, TypeAndClassLookups) {
  const std::map<std::string, std::uint32_t> cases = {
      {"bg.pic", 1}, {"m.ipu", 2},   {"a.b.wav", 3},   {"x.vag", 4},
      {"noext", 0},  {".ipu", 0},    {"x.txt", 0},     {"a.0123456789abcde", 0},
      {"X.PIC", 0},  {"bg.pic.", 0}, {"bg.tm2.pic", 1}};
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    write_guest_text(ram(), kName, name);
    EXPECT_EQ(run(0x137A00, kName), type);
    EXPECT_EQ(read_guest_text(ram(), static_cast<std::uint32_t>(run(0x137AA8, kName))),
              class_of_row(ram(), type));
  }
}

TEST_F(MediaNamesTest, TypeLookupOfAnEmptyTable) {
  ram().store32(kTypeTable, 16);
  write_guest_text(ram(), kName, "bg.pic");
  EXPECT_EQ(run(0x137A00, kName), 0u);
}

// With the refresh word set, a type that has a derived extension puts the prefixed original name
// in the row text and renames the file. DATA/bg01.tm2 is a known member, so bg01.pic becomes
// bg01.tm2; DATA/bg02.tm2 is not, so the default black.tm2 is used. With the word at 0, or a type
// without a derived extension, the result is 0 and nothing changes.
TEST_F(MediaNamesTest, MediaDescriptor) {
  struct Case {
    const char* name;
    std::uint32_t refresh;
    std::uint64_t v0;
    const char* renamed;
    const char* row_text;
  };
  const Case cases[] = {
      {"bg01.pic", 1, 1, "bg01.tm2", "BG/bg01.pic"},
      {"bg02.pic", 1, 1, "black.tm2", "BG/bg02.pic"},
      {"bg01.pic", 0, 0, "bg01.pic", "unchanged"},
      {"m.ipu", 1, 0, "m.ipu", "unchanged"},
      {"x.txt", 1, 0, "x.txt", "unchanged"},
      {"b234567890123456789012.pic", 0, 0, "b234567890123456789012.pic", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_guest_text(ram(), kName, c.name);
    write_guest_text(ram(), kRowText, "unchanged");
    ram().store32(kRefresh, c.refresh);
    EXPECT_EQ(run(0x137B98, kName), c.v0);
    EXPECT_EQ(read_guest_text(ram(), kName), c.renamed);
    EXPECT_EQ(read_guest_text(ram(), kRowText), c.row_text);
  }
}

// The path is built from the replaced extension and that extension's own row: s1.wav is looked up
// as SE/s1.vag and found, leaving the name alone. SE/s2.vag is missing, so row 4's fallback
// none.vag overwrites the name and the result is still 1. The result is 0 when the member is
// missing and the row has no fallback, as for bg01.pic.
TEST_F(MediaNamesTest, MemberPath) {
  struct Case {
    const char* name;
    std::uint64_t v0;
    const char* after;
  };
  const Case cases[] = {
      {"s1.wav", 1, "s1.wav"},
      {"s2.wav", 1, "none.vag"},
      {"s1.vag", 1, "s1.vag"},
      {"bg01.pic", 0, "bg01.pic"},
      {"m.ipu", 1, "dummy.ipu"},
      {"x.txt", 0, "x.txt"},
      {"m2345678901234567890.ipu", 1, "dummy.ipu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_guest_text(ram(), kName, c.name);
    EXPECT_EQ(run(0x137CA8, kName), c.v0);
    EXPECT_EQ(read_guest_text(ram(), kName), c.after);
  }
}

// The lengths sit just past the limits. A 32-character name needs 33 bytes with its terminator.
// DATA/ plus a 23-character stem plus .tm2 also makes 32 characters, as does MOVIE/ plus a
// 26-character name, while the 22-character stem in MediaDescriptor gives 31.
TEST_F(MediaNamesTest, NamesTooLongForTheirBuffersAreRefusedBeforeCopying) {
  struct Case {
    std::uint32_t routine;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {0x137A00, "a.0123456789abcdef", "137A00 extension exceeds its buffer"},
      {0x137AA8, "a.0123456789abcdef", "137A00 extension exceeds its buffer"},
      {0x137B98, "b234567890123456789012345678.pic", "137B98 name exceeds its buffer"},
      {0x137B98, "b2345678901234567890123.pic", "137B98 path exceeds its buffer"},
      {0x137B98, "b.0123456789abcdef", "137A00 extension exceeds its buffer"},
      {0x137CA8, "s234567890123456789012345678.wav", "137CA8 name exceeds its buffer"},
      {0x137CA8, "m234567890123456789012.ipu", "137CA8 path exceeds its buffer"},
  };
  // MediaDescriptor shows that a refresh word of 0 ends in a result of 0 without renaming, so it
  // is set here to get the path built.
  ram().store32(kRefresh, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_guest_text(ram(), kName, c.name);
    expect_refusal(c.routine, kName, c.message);
  }
}

// A 16-character stem, the dot and the 15-character replacement make 32 characters, which is
// refused although the original name is short. A 15-character stem makes 31 and is accepted; the
// result is then 0 because no row has the new extension.
TEST_F(MediaNamesTest, ReplacementThatWouldOverrunTheNameIsRefused) {
  const std::uint32_t replacement = kStrings + 0x800;
  write_guest_text(ram(), replacement, "0123456789abcde");
  // Offset 20 of row 3 is the replacement extension of wav; the new text lies well beyond the
  // strings the fixture packed from kStrings.
  ram().store32(kTypeTable + kRowSize * 3 + 20, replacement);
  write_guest_text(ram(), kName, "s234567890123456.wav");
  expect_refusal(0x137CA8, kName, "137CA8 name exceeds its buffer");
  write_guest_text(ram(), kName, "s23456789012345.wav");
  EXPECT_EQ(run(0x137CA8, kName), 0u);
}

// Decimal digits are read up to the first other character and wrap at 32 bits: 99999999999 - 23 *
// 4294967296 = 1215752191. A lowercase 0x or a $ hands the rest to the hexadecimal parser when at
// least one character follows, even the g of 0xg. An uppercase 0X is read as decimal and stops at
// 0.
TEST_F(MediaNamesTest, NumberParser) {
  struct Case {
    const char* text;
    std::uint64_t v0;
    std::uint32_t hexadecimal_at;  // offset of the digits handed on, 0: none
  };
  const Case cases[] = {
      {"x12", 0, 0},
      {"12ab", 12, 0},
      {"4294967296", 0, 0},
      {"4294967297", 1, 0},
      {"99999999999", 1215752191, 0},
      {"0x", 0, 0},
      {"0X1F", 0, 0},
      {"$", 0, 0},
      {"007", 7, 0},
      {"", 0, 0},
      {"0x1F", 0xABC, 2},
      {"$ff", 0xABC, 1},
      {"0xg", 0xABC, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_guest_text(ram(), kText, c.text);
    // Cleared for each case, since an address left by an earlier case would look like a call to
    // the hexadecimal parser.
    ram().store32(kResult, 0);
    EXPECT_EQ(run(0x136A50, kText) & 0xFFFFFFFF, c.v0);
    EXPECT_EQ(ram().load32(kResult), c.hexadecimal_at == 0 ? 0 : kText + c.hexadecimal_at);
  }
}

// Starting at index 30 shows the wrap: tokens go to buffers 30 and 31, then the index returns to
// 0. Setting the cursor does not reset the index.
TEST_F(MediaNamesTest, TokenReader) {
  write_guest_text(ram(), kText, "  one\ttwo");
  ram().store32(kTokenIndex, 30);
  run(0x136808, kText);
  EXPECT_EQ(ram().load32(kTokenCursor), kText);
  const auto first = static_cast<std::uint32_t>(run(0x136810, 0));
  EXPECT_EQ(first, kTokenBuffers + 128 * 30);
  EXPECT_EQ(read_guest_text(ram(), first), "one");
  // The cursor rests on the tab at offset 5, not after it; the next read skips leading separators
  // itself.
  EXPECT_EQ(ram().load32(kTokenCursor), kText + 5);
  const auto second = static_cast<std::uint32_t>(run(0x136810, 0));
  EXPECT_EQ(second, kTokenBuffers + 128 * 31);
  EXPECT_EQ(read_guest_text(ram(), second), "two");
  EXPECT_EQ(ram().load32(kTokenIndex), 0u);
  // At the end of the text the result is 0 and the cursor stays on the terminator at offset 9, yet
  // the index still moves from 0 to 1.
  EXPECT_EQ(run(0x136810, 0), 0u);
  EXPECT_EQ(ram().load32(kTokenCursor), kText + 9);
  EXPECT_EQ(ram().load32(kTokenIndex), 1u);
}

// A returned token stays valid for the next 31 reads. The 33rd token lands in the first buffer
// again, so a caller holding the first address then sees t32 in place of t0.
TEST_F(MediaNamesTest, ThirtyThirdTokenReusesTheFirstBuffer) {
  std::string text;
  for (int i = 0; i < 33; ++i) text += "t" + std::to_string(i) + "\r\n";
  write_guest_text(ram(), kText, text);
  ram().store32(kTokenIndex, 0);
  run(0x136808, kText);
  const auto first = static_cast<std::uint32_t>(run(0x136810, 0));
  for (int i = 1; i < 32; ++i) run(0x136810, 0);
  EXPECT_EQ(read_guest_text(ram(), first), "t0");
  EXPECT_EQ(run(0x136810, 0), first);
  EXPECT_EQ(read_guest_text(ram(), first), "t32");
}

// Buffers are 128 bytes apart, so 127 characters and a terminator just fit. The refusal of 128
// characters also leaves the cursor and the index where they were.
TEST_F(MediaNamesTest, TokensOfAtMost127CharactersAreRead) {
  write_guest_text(ram(), kText, " " + std::string(127, 'k') + " " + std::string(128, 'm'));
  ram().store32(kTokenIndex, 0);
  run(0x136808, kText);
  EXPECT_EQ(read_guest_text(ram(), static_cast<std::uint32_t>(run(0x136810, 0))),
            std::string(127, 'k'));
  expect_refusal(0x136810, 0, "136810 token exceeds its buffer");
}

// Arguments are the source position, the source end, the address for the new position, the
// destination, its end and the address of the counter. The result is 1 only when the position is
// already at the source end.
TEST_F(MediaNamesTest, LineReader) {
  struct Case {
    const char* name;
    std::string source;
    std::uint32_t source_length;  // the source end
    std::uint32_t destination_size;
    std::uint64_t v0;
    const char* line;
    std::uint32_t count;
    std::uint32_t new_position;
  };
  // The count takes in a carriage return but not the line feed, so "ab\r\n" gives the line "ab", a
  // count of 3 and a new position of 4. A three-byte destination takes two characters and the
  // terminator, leaving the position at 2 for the next read.
  const Case cases[] = {
      {"line with CR LF", "ab\r\ncd", 6, 16, 0, "ab", 3, 4},
      {"last line", "cd", 2, 16, 0, "cd", 2, 2},
      {"end of input", "", 0, 16, 1, "", 0, 0},
      {"empty line", "\nx", 2, 16, 0, "", 0, 1},
      {"destination full", "abcdef", 6, 3, 0, "ab", 2, 2},
      {"source end", "abcdef", 3, 16, 0, "abc", 3, 3},
      {"line feed at the source end", "ab\n", 2, 16, 0, "ab", 2, 2},
      {"source position at its end", "ab", 0, 16, 1, "", 0, 0},
  };
  constexpr std::uint32_t kDestination = 0x305000;
  constexpr std::uint32_t kPosition = 0x305100;
  constexpr std::uint32_t kCounter = 0x305104;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_guest_text(ram(), kText, c.source);
    // The filler and the 99 below make a line or count that was never written show up, above all
    // in the cases that expect an empty line and a count of 0.
    write_guest_text(ram(), kDestination, "zzzzzzzzzz");
    ram().store32(kCounter, 99);
    GuestTransaction transaction(ram());
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, kText);
    hand.context.set_w(kA1, kText + c.source_length);
    hand.context.set_w(kA2, kPosition);
    hand.context.set_w(kA3, kDestination);
    hand.context.set_w(kT0, kDestination + c.destination_size);
    hand.context.set_w(kT1, kCounter);
    hand.call(0x136F10, 0x14D8FC);
    EXPECT_EQ(hand.context.r(kV0), c.v0);
    EXPECT_EQ(read_guest_text(ram(), kDestination), c.line);
    EXPECT_EQ(ram().load32(kCounter), c.count);
    EXPECT_EQ(ram().load32(kPosition), kText + c.new_position);
    transaction.commit();
  }
}

TEST(MediaNamesResume, ResumesAfterEachCall) {
  const auto table = [](GuestRam& ram) {
    write_type_table(ram);
    write_guest_text(ram, kName, "bg01.pic");
    ram.store32(kRefresh, 1);
  };
  const std::int32_t pic = static_cast<std::int32_t>(kStrings + 4);
  // Each case names a routine, its arguments, its callees with scripted answers, a memory setup
  // and the number of calls. For the type lookup that is one extension scan, one copy and two
  // comparisons, answering 1 and then 0 so that the second row matches: 4 in all.
  const fixtures::ResumeCase cases[] = {
      {"replacement", 0x136778, {kName, kText}, {{0x1366A8, {pic}}, {kStrcpy, {0}}}, {}, table, 2},
      {"type",
       0x137A00,
       {kName},
       {{0x136630, {pic}}, {kStrcpy, {0}}, {0x1FDA0C, {1, 0}}},
       {},
       table,
       4},
      {"class", 0x137AA8, {kName}, {{0x137A00, {1}}}, {}, table, 1},
      {"descriptor",
       0x137B98,
       {kName},
       {{0x137A00, {1}},
        {kStrcpy, {0}},
        {0x136718, {0}},
        {0x1FD750, {0}},
        {kMemberLookup, {0}},
        {0x137AA8, {pic}}},
       {},
       table,
       12},
      {"member path",
       0x137CA8,
       {kName},
       {{0x137A00, {3, 4}}, {kStrcpy, {0}}, {0x136778, {0}}, {0x1FD750, {0}}, {kMemberLookup, {0}}},
       {},
       table,
       8},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_media_names), std::vector<std::string>{});
}

TEST(MediaNamesResume, UnknownResumePointIsRefused) {
  fixtures::GuestMachine machine;
  register_media_names(machine.table);
  fixtures::HandRun hand(machine);
  // 0x137BA0 lies inside the routine but is not a point where it can pick up again, so it must
  // refuse instead of running on from a wrong place.
  EXPECT_EQ(message_of([&] { hand.run_translation(0x137B98, 0x137BA0); }),
            "Translated routine 137B98 cannot resume at 0x137ba0");
}

}  // namespace
}  // namespace hq7

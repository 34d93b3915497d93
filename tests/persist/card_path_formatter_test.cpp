/*
 * Checks the small string routines that the card code's path handling relies on: guest string
 * reads and writes, formatted printing, character search and two kinds of copy. Each test writes
 * its strings to guest RAM, loads the argument registers and calls a target through the formatter.
 * The boolean result tells whether the target was served, and v0 holds the routine's own result.
 * No card is mounted, since these targets work on guest memory alone.
 */
#include "persist/card_path_formatter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"
#include "persist/card_library_records.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using Entries = CardLibraryEntries;

constexpr std::uint32_t kDestination = 0x210000;
constexpr std::uint32_t kFormat = 0x211000;
constexpr std::uint32_t kText = 0x212000;
constexpr std::uint32_t kText2 = 0x213000;

class CardPathFormatterTest : public testing::Test {
 protected:
  void put_string(std::uint32_t address, const std::string& text) {
    machine_.ram.write(
        address, std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
  }
  std::string string_at(std::uint32_t address) { return read_guest_string(run_.memory, address); }
  // Returns the served flag instead of expecting it, because some tests need a target to be
  // declined and left to the game's own code.
  bool call(std::uint32_t target) {
    return formatter_.call(run_.memory, run_.run.token(), target, run_.context);
  }
  std::uint32_t v0() const { return run_.context.w(kV0); }
  void set(int reg, std::uint32_t value) { run_.context.set_w(reg, value); }

  GuestMachine machine_;
  HandRun run_{machine_};
  CardPathFormatter formatter_{"ABCD-12345"};
};

TEST_F(CardPathFormatterTest, GuestStringsComeFromTheScratchpadOrTheBoundsCheckedImage) {
  // A string may have 255 characters before its terminator; with 256 the reader gives up instead
  // of searching further.
  put_string(kText, std::string(255, 'x'));
  EXPECT_EQ(string_at(kText), std::string(255, 'x'));
  put_string(kText, std::string(256, 'x'));
  EXPECT_EQ(message_of([&] { string_at(kText); }), kUnterminatedCardPathMessage);

  write_guest_string(run_.memory, kScratchpadBase + 0x40, "mc0:SAVE/file");
  EXPECT_EQ(string_at(kScratchpadBase + 0x40), "mc0:SAVE/file");
  // The scratchpad is memory of its own: the write at its offset 0x40 must not show up at RAM
  // address 0x40.
  EXPECT_EQ(machine_.ram.load8(0x40), 0u);
  // A string that runs off the end of the image meets the bounds check.
  machine_.ram.store8(kGuestRamSize - 1, 'x');
  EXPECT_EQ(message_of([&] { string_at(kGuestRamSize - 1); }), kGuestRamOutOfRangeMessage);
}

TEST_F(CardPathFormatterTest, WrittenStringsRollBackWithTheTransaction) {
  put_string(kText, "old");
  {
    // The transaction is never committed, so leaving this block undoes the write. Inside the block
    // the new text is already readable.
    GuestTransaction transaction(machine_.ram);
    write_guest_string(run_.memory, kText, "newer");
    EXPECT_EQ(string_at(kText), "newer");
  }
  EXPECT_EQ(string_at(kText), "old");
}

struct SprintfCase {
  std::string format;
  std::vector<std::uint32_t> arguments;
  std::vector<std::string> strings;  // placed at kText, kText2; arguments may point at them
  std::string expected;
};

TEST_F(CardPathFormatterTest, FormattedPrintConversions) {
  const std::uint32_t minus_7 = static_cast<std::uint32_t>(-7);
  // The sign counts towards the width, so %02d prints -7 without a zero and %06d puts the zeros
  // after the minus. A number wider than its field is not cut. 0x80000000 is the one negative
  // value whose magnitude does not fit in a signed 32-bit integer.
  const std::vector<SprintfCase> cases = {
      {"%02d", {7}, {}, "07"},
      {"%02d", {minus_7}, {}, "-7"},
      {"%02d", {123}, {}, "123"},
      {"%06d", {minus_7}, {}, "-00007"},
      {"%06d", {42}, {}, "000042"},
      {"%6d", {minus_7}, {}, "    -7"},
      {"%d", {0x80000000u}, {}, "-2147483648"},
      {"%-8s", {kText}, {"abc"}, "abc     "},
      {"%s/%s", {kText, kText2}, {"SAVE", "icon.sys"}, "SAVE/icon.sys"},
      {"mc0:%s%02d/BI%06d", {kText, 3, 77}, {"DIR"}, "mc0:DIR03/BI000077"},
      {"%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6}, {}, "123456"},
      {"plain", {}, {}, "plain"},
  };
  // The values follow the destination in a0 and the format in a1, in six consecutive registers.
  // This is why seven conversions are refused in the next test.
  constexpr int kArgumentRegisters[] = {kA2, kA3, kT0, 9, 10, 11};
  for (const SprintfCase& c : cases) {
    put_string(kFormat, c.format);
    if (!c.strings.empty()) put_string(kText, c.strings[0]);
    if (c.strings.size() > 1) put_string(kText2, c.strings[1]);
    for (std::size_t i = 0; i < c.arguments.size(); ++i) set(kArgumentRegisters[i], c.arguments[i]);
    set(kA0, kDestination);
    set(kA1, kFormat);
    ASSERT_TRUE(call(Entries::kSprintf)) << c.format;
    EXPECT_EQ(string_at(kDestination), c.expected) << c.format;
    // v0 is the length without the terminator, as with the C library's sprintf.
    EXPECT_EQ(v0(), c.expected.size()) << c.format;
  }
}

TEST_F(CardPathFormatterTest, FormattedPrintRefusals) {
  // Only the conversions the card code needs are known, so %5d fails although %6d works, and so
  // does a percent sign at the end. The last row prints 64 + 64 = 128 characters, one over the
  // limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%x", kUnrecoveredFormatterConversionMessage},
      {"100%", kUnrecoveredFormatterConversionMessage},
      {"%5d", kUnrecoveredFormatterConversionMessage},
      {"%d%d%d%d%d%d%d", kUnsupportedFormatterArgumentsMessage},
      {"%s%s", kInvalidCardPathLengthMessage},
  };
  put_string(kText, std::string(64, 'n'));
  set(kA2, kText);
  set(kA3, kText);
  set(kA0, kDestination);
  set(kA1, kFormat);
  for (const auto& [format, message] : cases) {
    put_string(kFormat, format);
    EXPECT_EQ(message_of([&] { call(Entries::kSprintf); }), message) << format;
  }
  // 127 characters are the most a card path may have.
  put_string(kText, std::string(127, 'n'));
  put_string(kFormat, "%s");
  EXPECT_TRUE(call(Entries::kSprintf));
  EXPECT_EQ(v0(), 127u);
}

TEST_F(CardPathFormatterTest, CharacterSearch) {
  put_string(kText, "abcabc");
  set(kA0, kText);
  // The first match counts, so 'a' gives the start of the text. Searching for 0 finds the
  // terminator at offset 6, and 0x100 + 'b' finds 'b' because only the low byte is compared.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {'c', kText + 2}, {'a', kText}, {'z', 0}, {0, kText + 6}, {0x100 + 'b', kText + 1}};
  for (const auto& [character, expected] : cases) {
    set(kA1, character);
    ASSERT_TRUE(call(Entries::kStrchr));
    EXPECT_EQ(v0(), expected) << character;
  }
}

TEST_F(CardPathFormatterTest, StringCopyServesOnlyTheCardCodesCopies) {
  put_string(kText, "SAVE01");
  set(kA0, kDestination);
  set(kA1, kText);
  // Between two RAM strings outside a card thread the game's own routine does the copy.
  EXPECT_FALSE(call(Entries::kStrcpy));
  // Declining must leave the destination alone, as the game's routine still has to do the copy.
  EXPECT_EQ(machine_.ram.load8(kDestination), 0u);

  set(kA0, kScratchpadBase + 0x100);
  ASSERT_TRUE(call(Entries::kStrcpy));
  EXPECT_EQ(string_at(kScratchpadBase + 0x100), "SAVE01");
  EXPECT_EQ(v0(), kScratchpadBase + 0x100);

  // A nonzero card thread marks the caller as card code, and the same RAM-to-RAM copy that was
  // declined above is now served.
  run_.memory.card_thread = 0x103CA0;
  set(kA0, kDestination);
  ASSERT_TRUE(call(Entries::kStrcpy));
  EXPECT_EQ(string_at(kDestination), "SAVE01");
  EXPECT_EQ(v0(), kDestination);
}

TEST_F(CardPathFormatterTest, BoundedCopyStoresExactlyCountBytes) {
  put_string(kText, "ab");
  machine_.ram.write(kDestination, std::vector<std::uint8_t>(8, 0xEE));
  set(kA0, kDestination);
  set(kA1, kText);
  set(kA2, 5);
  ASSERT_TRUE(call(Entries::kStrncpy));
  std::vector<std::uint8_t> stored(8);
  machine_.ram.read(kDestination, stored);
  // Two characters are followed by zeros up to the count of 5, and the 0xEE bytes behind them show
  // that nothing is written past it.
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(v0(), kDestination);

  // A source longer than the count is read no further than the count.
  put_string(kText, std::string(300, 'q'));
  set(kA2, 3);
  ASSERT_TRUE(call(Entries::kStrncpy));
  machine_.ram.read(kDestination, stored);
  // No terminator is added when the source fills the count: the zeros at offsets 3 and 4 are left
  // over from the previous copy.
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{'q', 'q', 'q', 0, 0, 0xEE, 0xEE, 0xEE}));

  set(kA2, 0);
  set(kA0, kText2);
  ASSERT_TRUE(call(Entries::kStrncpy));
  EXPECT_EQ(v0(), kText2);
  EXPECT_EQ(machine_.ram.load8(kText2), 0u);

  set(kA2, 257);
  // A count of 257 is refused outright, before it can be taken as a request to fill that many
  // bytes.
  EXPECT_EQ(message_of([&] { call(Entries::kStrncpy); }), kOversizedPathComponentMessage);
}

TEST_F(CardPathFormatterTest, OtherTargetsAreNotServed) {
  // A marker value in v0: a declined target must not disturb the registers that the game's own
  // code goes on to use.
  run_.context.set_w(kV0, 99);
  EXPECT_FALSE(call(0x1FDF50));
  EXPECT_FALSE(call(0x161A3C));
  EXPECT_EQ(v0(), 99u);
}

}  // namespace
}  // namespace hq7

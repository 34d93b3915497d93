/*
 * Runs the card library's small routines in guest memory: the path parser with its device split
 * and lookup, the record initialisers, the state copy, and the date and save entry helpers. Most
 * are called directly through call(), but the parser is started as a card thread, which is how it
 * reaches its string copies. Destinations are filled with a marker first, so the tests also pin
 * down which bytes a routine leaves alone. The last test replaces the callees with scripted
 * answers and checks that a card thread can be resumed at the return of each call a routine makes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/resume_check.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/synthetic_card_builder.h"
#include "guest/card_thread_run.h"
#include "guest/nested_guest_call.h"
#include "persist/card_library_records.h"
#include "persist/card_threads.h"
#include "translated/menu/menu_module.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_guest_text;
using fixtures::SyntheticCardData;
using fixtures::write_guest_text;
using P = CardPathDescriptor;

// Guest entry addresses of the routines under test, as call(), parse() and the resume cases use
// them.
constexpr std::uint32_t kPrepareRecord = 0x160538;
constexpr std::uint32_t kResetFileInfo = 0x160568;
constexpr std::uint32_t kCopyState = 0x160590;
constexpr std::uint32_t kFindDevice = 0x162210;
constexpr std::uint32_t kPathDevice = 0x1622A8;
constexpr std::uint32_t kCallHandler = 0x162470;
constexpr std::uint32_t kResetCardInfo = 0x1634E8;
constexpr std::uint32_t kSplitDevice = 0x1635F8;
constexpr std::uint32_t kParsePath = 0x1636C0;
constexpr std::uint32_t kDefaultDateTime = 0x163D18;
constexpr std::uint32_t kSetDateTime = 0x163D40;
constexpr std::uint32_t kCompareDateTime = 0x163E18;
constexpr std::uint32_t kFormatDateTime = 0x163E90;
constexpr std::uint32_t kEmptyEntry = 0x163EF8;
constexpr std::uint32_t kNewestEntry = 0x164040;

// Scratch areas in guest memory, 0x1000 bytes apart so that no test's data runs into the next
// area.
constexpr std::uint32_t kPath = 0x250000;
constexpr std::uint32_t kDescriptor = 0x251000;
constexpr std::uint32_t kRecord = 0x252000;
constexpr std::uint32_t kSecond = 0x253000;
constexpr std::uint32_t kText = 0x254000;
constexpr std::uint32_t kEntries = 0x255000;
// The game's "mc" device has no handler in the synthetic data; these tests give it one.
constexpr std::uint32_t kMcHandler = 0x15E100;
constexpr std::uint32_t kHostHandler = SyntheticCardData::kDevices[1].handler;
constexpr std::uint32_t kHandlerAnswer = 0x51;
constexpr std::uint8_t kUnwritten = 0xEE;
constexpr char kExceedsMessage[] = "Card path exceeds its original descriptor";

std::uint32_t device_record(std::uint32_t index) {
  return SyntheticCardData::kDeviceRecords + SyntheticCardData::kDeviceRecordSize * index;
}

// A host copy of the guest descriptor. Gathering the fields lets one comparison cover a whole
// parsed path.
struct Descriptor {
  std::uint32_t device;
  std::uint32_t unit;
  std::uint32_t count;
  std::string device_name;
  std::vector<std::string> components;
  std::string file_name;
  std::string rest;
  bool operator==(const Descriptor&) const = default;
};

// Lets a failed comparison print its fields. The comma after each component keeps an empty one
// visible: a path with a leading '/' shows as "[,HQSVD01,]".
std::ostream& operator<<(std::ostream& out, const Descriptor& d) {
  out << d.device << " " << d.unit << " " << d.count << " " << d.device_name << " [";
  for (const std::string& component : d.components) out << component << ",";
  return out << "] " << d.file_name << " " << d.rest;
}

class CardLibraryMembersTest : public ::testing::Test {
 protected:
  CardLibraryMembersTest() {
    register_guest_c_library(table());
    register_card_library_members(table(), resume_points_);
    machine_.stand_ins.add(table(), kMcHandler, kHandlerAnswer, 64);
    machine_.stand_ins.add(table(), kHostHandler, kHandlerAnswer, 64);
    // plant() writes the device records, so the handler at word +16 of record 0 has to be set
    // after it.
    SyntheticCardData::plant(ram());
    ram().store32(device_record(0) + 16, kMcHandler);
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::vector<std::uint32_t> words(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(word(address + 4 * i));
    return values;
  }
  // Calls a routine with up to three arguments and returns its v0. Routines that take more are run
  // by hand with their registers set.
  std::uint32_t call(std::uint32_t entry, std::uint32_t a0, std::uint32_t a1 = 0,
                     std::uint32_t a2 = 0) {
    return static_cast<std::uint32_t>(
        NestedGuestCall(machine_.dispatcher(), ram(), entry, a0, a1, a2, 0, nullptr));
  }

  // The path parser as card worker A runs it: on a card thread, whose string copies the card
  // library serves.
  void parse(const std::string& path) {
    write_guest_text(ram(), kPath, path);
    fixtures::HandRun hand(machine_.machine);
    // Marks the run as the card thread that starts at the parser's entry, the same address under
    // which its resume points are kept.
    hand.memory.card_thread = kParsePath;
    hand.context.set_w(kA0, kDescriptor);
    hand.context.set_w(kA1, kPath);
    ASSERT_TRUE(start_card_thread(hand.run, hand.context, hand.memory));
  }
  Descriptor descriptor() {
    Descriptor d{word(kDescriptor + P::kDevice),
                 word(kDescriptor + P::kUnit),
                 word(kDescriptor + P::kComponentCount),
                 read_guest_text(ram(), kDescriptor + P::kDeviceName),
                 {},
                 read_guest_text(ram(), kDescriptor + P::kFileName),
                 read_guest_text(ram(), kDescriptor + P::kRest)};
    // The stored count is kept as it is for the comparison, but reading stops at kMaxComponents,
    // so a wrong count shows up as a mismatch and does not read past the component fields.
    for (std::uint32_t i = 0; i < d.count && i < P::kMaxComponents; ++i) {
      d.components.push_back(read_guest_text(ram(), kDescriptor + P::component(i)));
    }
    return d;
  }
  void fill_descriptor() {
    // Fills 0x200 bytes, more than the descriptor takes up, so that writes behind its last field
    // are noticed too.
    for (std::uint32_t i = 0; i < 0x200; ++i) ram().store8(kDescriptor + i, kUnwritten);
  }

  fixtures::SaveModuleMachine machine_;
  CardThreadResumePoints resume_points_;
};

TEST_F(CardLibraryMembersTest, APathBecomesItsDescriptor) {
  struct Case {
    std::string path;
    Descriptor expected;
    // What the device's handler was given, or "" when the device has none.
    std::string handled;
  };
  // In the rewrite cases "SAVE/abcd" takes A, B and C from the next component and becomes "SVABC",
  // while "SAV/q" finds a single letter and becomes "SVQ". The rest field and the path given to
  // the handler both carry the rewritten name.
  const std::vector<Case> cases = {
      {"mc0:HQSVD01/GAMEF1",
       {5, 0, 1, "mc", {"HQSVD01"}, "GAMEF1", "HQSVD01/GAMEF1"},
       "mc0:HQSVD01/GAMEF1"},
      // A '/' after the ':' opens an empty first component.
      {"mc1:/HQSVD01/icon.sys",
       {5, 1, 2, "mc", {"", "HQSVD01"}, "icon.sys", "/HQSVD01/icon.sys"},
       "mc1:/HQSVD01/icon.sys"},
      // Without a device, the default prefix and its ':' lead the path.
      {"HQSVD02/GAMEF2",
       {5, 0, 1, "mc", {"HQSVD02"}, "GAMEF2", "HQSVD02/GAMEF2"},
       "mc0:HQSVD02/GAMEF2"},
      {"mc0:GAMEF1", {5, 0, 0, "mc", {}, "GAMEF1", "GAMEF1"}, "mc0:GAMEF1"},
      // Four components; the file name is rebuilt around each '.': every part before a '.'
      // replaces what came before it.
      {"host2:a/b/c/d/x.y.z",
       {4, 2, 4, "host", {"a", "b", "c", "d"}, "y.z", "a/b/c/d/x.y.z"},
       "host2:a/b/c/d/x.y.z"},
      // The game's first component becomes the rewrite format's text with up to three of the
      // following lower-case letters upper-cased; a prefix of it matches too, a longer name not.
      {"mc0:SAVE/abcd/f",
       {5, 0, 2, "mc", {"SVABC", "abcd"}, "f", "SVABC/abcd/f"},
       "mc0:SVABC/abcd/f"},
      {"mc0:SAV/q", {5, 0, 1, "mc", {"SVQ"}, "q", "SVQ/q"}, "mc0:SVQ/q"},
      {"mc0:SAVEX/q", {5, 0, 1, "mc", {"SAVEX"}, "q", "SAVEX/q"}, "mc0:SAVEX/q"},
      // An unknown device is the table's first; a device without a handler is not called.
      {"zip:d/f", {5, 0, 1, "zip", {"d"}, "f", "d/f"}, "zip:d/f"},
      {"cdrom0:d/e.f", {8, 0, 1, "cdrom", {"d"}, "e.f", "d/e.f"}, ""},
      // The longest fields the descriptor holds.
      {"ABCDEFGHIJKLMNO1:ABCDEFGHIJKLMNO/ABCDEFGHIJ.LMNO",
       {5,
        1,
        1,
        "ABCDEFGHIJKLMNO",
        {"ABCDEFGHIJKLMNO"},
        "ABCDEFGHIJ.LMNO",
        "ABCDEFGHIJKLMNO/ABCDEFGHIJ.LMNO"},
       "ABCDEFGHIJKLMNO1:ABCDEFGHIJKLMNO/ABCDEFGHIJ.LMNO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Empties the call log, so that the count of one handler call below belongs to this path
    // alone.
    machine_.stand_ins.clear_log();
    fill_descriptor();
    parse(c.path);
    EXPECT_EQ(descriptor(), c.expected);
    const std::vector<fixtures::StandInCall> handled = machine_.stand_ins.calls();
    if (c.handled.empty()) {
      EXPECT_TRUE(handled.empty());
      continue;
    }
    ASSERT_EQ(handled.size(), 1u);
    // The capture is a run of raw bytes that may reach past the path, so it is cut at the first
    // zero. The handler sees the finished path: "HQSVD02/GAMEF2" arrives as "mc0:HQSVD02/GAMEF2".
    const std::string text(handled[0].captured.begin(), handled[0].captured.end());
    EXPECT_EQ(text.substr(0, text.find('\0')), c.handled);
    // Unknown device names fall back on the first record, so "zip" and the fifteen-letter name
    // expect the "mc" handler as well.
    EXPECT_EQ(handled[0].target, c.path.starts_with("host") ? kHostHandler : kMcHandler);
  }
}

TEST_F(CardLibraryMembersTest, APathTheDescriptorCannotHoldIsRefusedBeforeItOverflows) {
  struct Case {
    std::string path;
    // Descriptor bytes that must keep their contents: the field the path would overflow.
    std::uint32_t from;
    // Exclusive end of the range that must stay unwritten.
    std::uint32_t to;
  };
  // Name fields hold 15 characters and a terminator, so 16 characters are one too many; so are
  // five components. A start of kFileName + 1 leaves the field's first byte unchecked. In the '.'
  // case "ABCDEFGHIJKL." and its terminator already fill 14 bytes, so the check begins at byte 14.
  const std::vector<Case> cases = {
      {"mc0:ABCDEFGHIJKLMNOP/f", P::component(0), P::component(1)},
      {"mc0:d/ABCDEFGHIJKLMNOP", P::kFileName + 1, P::kRest},
      {"mc0:d/ABCDEFGHIJKLMNOP.x", P::kFileName + 1, P::kRest},
      // "ABCDEFGHIJKL." and "MNO" make 16 characters.
      {"mc0:d/ABCDEFGHIJKL.MNO", P::kFileName + 14, P::kRest},
      {"ABCDEFGHIJKLMNOP:d/f", P::kDeviceName, P::kComponents},
      {"ABCDEFGHIJKLMNOP1:d/f", P::kDeviceName, P::kComponents},
      {"mc0:a/b/c/d/e/f", P::kFileName + 1, P::kRest},
      {"mc0:" + std::string(124, 'x'), 0, 0x200},
      // Without a device the default prefix and its ':' would make it 128 bytes: refused before
      // the prefixed path is formatted into the buffer.
      {std::string(124, 'x'), 0, 0x200},
      {std::string(123, 'x') + "/f", 0, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fill_descriptor();
    // The refusal is an exception, which message_of() turns into text. The checks below then look
    // at what had been written up to that moment.
    EXPECT_EQ(message_of([&] { parse(c.path); }), kExceedsMessage);
    for (std::uint32_t offset = c.from; offset < c.to; ++offset) {
      ASSERT_EQ(ram().load8(kDescriptor + offset), kUnwritten) << offset;
    }
    // Nothing past the descriptor's last field.
    for (std::uint32_t offset = P::kRest + 128; offset < 0x200; ++offset) {
      ASSERT_EQ(ram().load8(kDescriptor + offset), kUnwritten) << offset;
    }
  }
}

// The name goes to the first argument, the unit to the second, and the return value points just
// behind the ':' or, when there is none, at the end of the path. "mc1:HQSVD01" gives "mc", unit 1
// and offset 4.
TEST_F(CardLibraryMembersTest, TheDeviceSplitTakesAFinalDigitAsTheUnit) {
  struct Case {
    std::string path;
    std::string name;
    std::uint32_t unit;
    std::uint32_t rest;  // offset of the answer in the path
  };
  const std::vector<Case> cases = {
      {"mc1:HQSVD01", "mc", 1, 4},
      {"mc:HQSVD01", "mc", 0, 3},
      {"host7", "host", 7, 5},
      {"host", "host", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    write_guest_text(ram(), kPath, c.path);
    // A non-zero start value shows that unit 0 is stored even when the name has no digit.
    ram().store32(kRecord, 0xAAAA);
    EXPECT_EQ(call(kSplitDevice, kText, kRecord, kPath), kPath + c.rest);
    EXPECT_EQ(read_guest_text(ram(), kText), c.name);
    EXPECT_EQ(word(kRecord), c.unit);
  }
}

// Record 1 is "host", record 2 is "cdrom", and an unknown name gets record 0.
TEST_F(CardLibraryMembersTest, TheDeviceLookupFallsBackOnTheFirstDevice) {
  write_guest_text(ram(), kText, "host");
  EXPECT_EQ(call(kFindDevice, kText), device_record(1));
  write_guest_text(ram(), kText, "cdrom");
  EXPECT_EQ(call(kFindDevice, kText), device_record(2));
  write_guest_text(ram(), kText, "nope");
  EXPECT_EQ(call(kFindDevice, kText), device_record(0));

  // Through a path: the handler's answer, or the device when it has no handler.
  write_guest_text(ram(), kPath, "cdrom1:x");
  // Cleared first, so the unit 1 read below has to come from "cdrom1".
  ram().store32(kRecord, 0);
  EXPECT_EQ(call(kPathDevice, kRecord, kPath), device_record(2));
  EXPECT_EQ(word(kRecord), 1u);
  EXPECT_EQ(call(kCallHandler, kPath), device_record(2));
  write_guest_text(ram(), kPath, "host0:x");
  EXPECT_EQ(call(kCallHandler, kPath), kHandlerAnswer);
  // The handler is passed the caller's path address itself, not a copy.
  EXPECT_EQ(machine_.stand_ins.calls_to(kHostHandler).at(0).a0, kPath);

  // An empty table has no default.
  ram().store32(SyntheticCardData::kDeviceTable, 0);
  EXPECT_EQ(call(kFindDevice, kText), 0u);
}

// Each initialiser runs over words preset to 0x77. A 0x77 left in an expected list marks a word
// the routine does not write, and at the end of a list it shows where the writing stops.
TEST_F(CardLibraryMembersTest, TheInitialisersStoreTheirWords) {
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  const auto filled = [&] {
    for (std::uint32_t i = 0; i < 12; ++i) ram().store32(kRecord + 4 * i, 0x77);
  };
  filled();
  call(kResetCardInfo, kRecord);
  EXPECT_EQ(words(kRecord, 8), (std::vector<std::uint32_t>{0, kNone, 0, 0, kNone, 0, 0, 0x77}));
  filled();
  call(kPrepareRecord, kRecord);
  // The first eight words match the card info reset, including the untouched word 7; the
  // preparation then clears words 8 to 10 and leaves word 11.
  EXPECT_EQ(words(kRecord, 12),
            (std::vector<std::uint32_t>{0, kNone, 0, 0, kNone, 0, 0, 0x77, 0, 0, 0, 0x77}));
  filled();
  call(kResetFileInfo, kRecord);
  EXPECT_EQ(words(kRecord, 7), (std::vector<std::uint32_t>{0, kNone, 0, kNone, kNone, 4, 0x77}));
  filled();
  call(kDefaultDateTime, kRecord);
  // The default date is 1 January 2000 at midnight. Fields are stored smallest first: an extra
  // word, second, minute, hour, day, month, year.
  EXPECT_EQ(words(kRecord, 8), (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 2000, 0x77}));

  filled();
  fixtures::HandRun hand(machine_.machine);
  // Seven arguments go in a0 to a3 and t0 to t2, more than call() can pass. They arrive from the
  // year down and are stored the other way round, behind a zero extra word.
  for (const auto& [reg, value] : std::vector<std::pair<int, std::uint32_t>>{
           {kA0, kRecord}, {kA1, 2001}, {kA2, 2}, {kA3, 3}, {kT0, 4}, {kT1, 5}, {kT2, 6}}) {
    hand.context.set_w(reg, value);
  }
  hand.context.set_w(kRa, 0x3FF000);
  hand.run_translation(kSetDateTime, kSetDateTime);
  EXPECT_EQ(words(kRecord, 8), (std::vector<std::uint32_t>{0, 6, 5, 4, 3, 2, 2001, 0x77}));
  // 19 is the length of "2001-02-03 04:05:06" without its terminator.
  EXPECT_EQ(call(kFormatDateTime, kRecord, kText), 19u);
  EXPECT_EQ(read_guest_text(ram(), kText), "2001-02-03 04:05:06");
}

// The state is copied as it is and source word +16 goes to destination +12. Destination +16 takes
// the word at +52 of the open file, but only for state 4 with a non-zero file address; otherwise
// it keeps its old value.
TEST_F(CardLibraryMembersTest, TheStateCopyTakesAnOpenFilesSize) {
  constexpr std::uint32_t kOpenFile = 0x256000;
  ram().store32(kOpenFile + 52, 4321);
  struct Case {
    std::uint32_t state;
    std::uint32_t open_file;
    std::vector<std::uint32_t> expected;  // destination words +0, +12, +16
  };
  const std::vector<Case> cases = {
      {4, kOpenFile, {4, 99, 4321}},
      {4, 0, {4, 99, 0x77}},
      {3, kOpenFile, {3, 99, 0x77}},
  };
  for (const Case& c : cases) {
    // Refilled for every case, since the 4321 of the first case would otherwise still be there in
    // the two that must not store a size.
    for (std::uint32_t i = 0; i < 12; ++i) ram().store32(kRecord + 4 * i, 0x77);
    ram().store32(kSecond, c.state);
    ram().store32(kSecond + 16, 99);
    ram().store32(kSecond + 32, c.open_file);
    call(kCopyState, kRecord, kSecond);
    EXPECT_EQ((std::vector<std::uint32_t>{word(kRecord), word(kRecord + 12), word(kRecord + 16)}),
              c.expected)
        << c.state << " " << c.open_file;
  }
}

// Stores the fields in the order given, one word each, so the caller lists them smallest first
// with the year last.
void put_date(GuestRam& ram, std::uint32_t address, std::vector<std::uint32_t> fields) {
  for (std::uint32_t i = 0; i < fields.size(); ++i) ram.store32(address + 4 * i, fields[i]);
}

// The result is x minus y in the first field that differs, starting at the year; the extra word is
// compared last. In the second case x is larger in every field from second to month, yet 2000 -
// 2001 = -1 decides.
TEST_F(CardLibraryMembersTest, DatesCompareFromTheYearDown) {
  struct Case {
    std::vector<std::uint32_t> x;  // extra, second, minute, hour, day, month, year
    std::vector<std::uint32_t> y;
    std::int32_t difference;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0, 1, 1, 2003}, {0, 0, 0, 0, 1, 1, 2000}, 3},
      {{0, 9, 9, 9, 9, 9, 2000}, {0, 0, 0, 0, 1, 1, 2001}, -1},
      {{0, 5, 4, 3, 2, 1, 2000}, {0, 5, 4, 3, 2, 4, 2000}, -3},
      {{0, 5, 4, 3, 2, 1, 2000}, {0, 9, 4, 3, 2, 1, 2000}, -4},
      {{7, 5, 4, 3, 2, 1, 2000}, {2, 5, 4, 3, 2, 1, 2000}, 5},
      {{2, 5, 4, 3, 2, 1, 2000}, {2, 5, 4, 3, 2, 1, 2000}, 0},
  };
  for (const Case& c : cases) {
    put_date(ram(), kRecord, c.x);
    put_date(ram(), kSecond, c.y);
    // The answer comes back as an unsigned word, so it is cast to compare with the negative
    // differences.
    EXPECT_EQ(static_cast<std::int32_t>(call(kCompareDateTime, kRecord, kSecond)), c.difference);
  }
}

TEST_F(CardLibraryMembersTest, TheNewestEntryIsTheLatestOfStateOneOrTwo) {
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // An entry is 64 bytes, with its state at +0 and its date at +32. Only the year varies here, so
  // the order of the entries can be read off the year alone.
  const auto entry = [&](std::uint32_t index, std::uint32_t state, std::uint32_t year) {
    ram().store32(kEntries + 64 * index, state);
    put_date(ram(), kEntries + 64 * index + 32, {0, 0, 0, 0, 1, 1, year});
  };
  // States 0, 4 and 5 never count, however late.
  entry(0, 0, 2009);
  entry(1, 4, 2008);
  entry(2, 5, 2007);
  // With no entry in state 1 or 2 the answer is all ones, which cannot be mistaken for index 0.
  EXPECT_EQ(call(kNewestEntry, kEntries, 3), kNone);
  entry(3, 2, 2001);
  entry(4, 1, 2003);
  entry(5, 2, 2003);
  entry(6, 1, 2002);
  // The later of a tie is not taken.
  EXPECT_EQ(call(kNewestEntry, kEntries, 7), 4u);
  // A count of 4 stops before the entries of 2003, leaving entry 3 as the only candidate.
  EXPECT_EQ(call(kNewestEntry, kEntries, 4), 3u);
  // No count reads nothing.
  EXPECT_EQ(call(kNewestEntry, 0xFFFFFF00, 0), kNone);
  // All ones is -1 as a signed count and is treated like 0: the entry address is not read.
  EXPECT_EQ(call(kNewestEntry, 0xFFFFFF00, kNone), kNone);
}

// "EMPT" and its terminator take bytes 16 to 20 of the name field, so bytes 21 to 31 keep what was
// there. The date becomes the default one, and the last word of the entry is not written.
TEST_F(CardLibraryMembersTest, AnEmptyEntryKeepsTheNameBytesBehindTheDefault) {
  for (std::uint32_t i = 0; i < 64; ++i) ram().store8(kEntries + i, 0xAB);
  call(kEmptyEntry, kEntries);
  EXPECT_EQ(words(kEntries, 4), (std::vector<std::uint32_t>{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}));
  EXPECT_EQ(read_guest_text(ram(), kEntries + 16), "EMPT");
  for (std::uint32_t offset = 21; offset < 32; ++offset) {
    EXPECT_EQ(ram().load8(kEntries + offset), 0xAB) << offset;
  }
  EXPECT_EQ(words(kEntries + 32, 7), (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 2000}));
  EXPECT_EQ(word(kEntries + 60), 0xABABABABu);
}

TEST(CardLibraryMembersResume, EveryCardThreadRoutineResumesAtTheReturnOfEachCall) {
  using fixtures::ResumeCase;
  // Scripted answers are signed words, while guest addresses are unsigned.
  constexpr auto kAt = [](std::uint32_t address) { return static_cast<std::int32_t>(address); };
  constexpr std::uint32_t kRest = 0x256000;
  constexpr std::uint32_t kDevice = 0x257000;
  const auto prepare = [](GuestRam& ram) {
    SyntheticCardData::plant(ram);
    write_guest_text(ram, kPath, "mc0:SAVE/abc");
    write_guest_text(ram, kRest, "a/b.c");
    ram.store32(kDevice, 2);
    ram.store32(kDevice + 16, kMcHandler);
    for (std::uint32_t i = 0; i < 3; ++i) ram.store32(kEntries + 64 * i, 1);
  };
  const std::vector<ResumeCase::Callee> library = {
      {CardLibraryEntries::kStrcpy, {}},
      {CardLibraryEntries::kStrncpy, {}},
      {CardLibraryEntries::kSprintf, {}},
      {0x1FC490, {0}},
      {0x1FD750, {}},
  };
  // The route for a path that names its device: the first search finds ':', and the split then
  // returns "a/b.c", which still holds a '/' and a '.' to work through.
  std::vector<ResumeCase::Callee> rewritten = library;
  rewritten.push_back(
      {CardLibraryEntries::kStrchr, {kAt(kPath + 3), kAt(kPath + 3), kAt(kPath + 8)}});
  rewritten.push_back({kCallHandler, {}});
  rewritten.push_back({kSplitDevice, {kAt(kRest)}});
  rewritten.push_back({kFindDevice, {kAt(kDevice)}});
  // The route without a device: the first search answers 0, so the default prefix is put in front.
  // The split then returns the address of "c", with no '/' or '.' left, which makes this route
  // shorter.
  std::vector<ResumeCase::Callee> prefixed = library;
  prefixed.push_back({CardLibraryEntries::kStrchr, {0, kAt(kPath + 3), 0}});
  prefixed.push_back({kCallHandler, {}});
  prefixed.push_back({kSplitDevice, {kAt(kRest + 4)}});
  prefixed.push_back({kFindDevice, {kAt(kDevice)}});
  // The number closing each case is how many calls its route makes: splitting at ':' takes a
  // search and a copy, 2, and splitting without one adds a call between them, 3.
  const ResumeCase cases[] = {
      {"parse, rewritten", kParsePath, {kDescriptor, kPath}, rewritten, {}, prepare, 15},
      {"parse, default device", kParsePath, {kDescriptor, kPath}, prefixed, {}, prepare, 9},
      {"split at ':'",
       kSplitDevice,
       {kText, kRecord, kPath},
       {{CardLibraryEntries::kStrchr, {kAt(kPath + 3)}}, {CardLibraryEntries::kStrncpy, {}}},
       {},
       prepare,
       2},
      {"split without ':'",
       kSplitDevice,
       {kText, kRecord, kPath},
       {{CardLibraryEntries::kStrchr, {0}}, {0x1FDC64, {3}}, {CardLibraryEntries::kStrncpy, {}}},
       {},
       prepare,
       3},
      {"handler",
       kCallHandler,
       {kPath},
       {{kPathDevice, {kAt(kDevice)}}, {kMcHandler, {5}}},
       {},
       prepare,
       2},
      {"path device",
       kPathDevice,
       {kRecord, kPath},
       {{kSplitDevice, {kAt(kRest)}}, {0x1FDA0C, {1, 0}}},
       {},
       prepare,
       3},
      {"device", kFindDevice, {kText}, {{0x1FDA0C, {1, 1, 0}}}, {}, prepare, 3},
      {"prepare record", kPrepareRecord, {kRecord}, {{kResetCardInfo, {}}}, {}, prepare, 1},
      {"newest entry", kNewestEntry, {kEntries, 3}, {{kCompareDateTime, {1, -1}}}, {}, prepare, 2},
  };
  CardThreadResumePoints points;
  const auto register_module = [&](TranslatedFunctionTable& table) {
    register_card_library_members(table, points);
  };
  // The check returns a list of faults, so an empty list means that every case resumed correctly.
  EXPECT_EQ(fixtures::resume_faults(cases, register_module), std::vector<std::string>{});

  // Each of those return addresses is a resume point of the card threads.
  TranslatedFunctionTable table;
  register_card_library_members(table, points);
  for (const std::uint32_t pc :
       {0x163700u, 0x163720u, 0x16372Cu, 0x16374Cu, 0x163774u, 0x163794u, 0x1637F0u, 0x1637FCu,
        0x163808u, 0x163820u, 0x163830u, 0x163850u, 0x1638B0u, 0x1638D8u, 0x1638E8u, 0x16392Cu}) {
    EXPECT_TRUE(points.contains(kParsePath, pc)) << std::hex << pc;
  }
  EXPECT_TRUE(points.contains(kPrepareRecord, 0x16054C));
  EXPECT_TRUE(points.contains(kNewestEntry, 0x1640D8));
  // One address is enough here although the case above makes three calls: the name comparison sits
  // in a loop and returns to the same place each time. The same holds for the newest-entry search.
  EXPECT_TRUE(points.contains(kFindDevice, 0x162240));
  for (const std::uint32_t pc : {0x16248Cu, 0x1624A0u})
    EXPECT_TRUE(points.contains(kCallHandler, pc));
  for (const std::uint32_t pc : {0x16362Cu, 0x163648u, 0x163688u}) {
    EXPECT_TRUE(points.contains(kSplitDevice, pc));
  }
  for (const std::uint32_t pc : {0x1622C4u, 0x1622E0u})
    EXPECT_TRUE(points.contains(kPathDevice, pc));
}

}  // namespace
}  // namespace hq7

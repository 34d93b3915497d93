/*
 * Checks the translated guest memory and string routines by the result left in v0, the bytes left
 * in memory and the number of backward branches charged. Case tables fill a guarded area of guest
 * RAM, run() enters a translation through a HandRun, and the Outcome is compared with hand-derived
 * values. The branch count matters because a block path and a byte path give the same result, so
 * it is what shows which one ran. Several tests repeat the call through a native twin or the
 * standard router and expect the same answer. The recording router forwards to that standard
 * router, so the string copy that strcat calls is both recorded and really carried out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_string.h"
#include "guest/memory_map.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "script/progress_registry.h"
#include "translated/engine/engine_module.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::RecordingRouter;

// Guest entry addresses of the routines. The same number enters a translation through HandRun and
// names the target in a router call, so a changed value affects both routes.
constexpr std::uint32_t kMemcmp = 0x1FC490;
constexpr std::uint32_t kMemcpy = 0x1FC524;
constexpr std::uint32_t kMemset = 0x1FC6D8;
constexpr std::uint32_t kStrcat = 0x1FD750;
constexpr std::uint32_t kStrcmp = 0x1FDA0C;
constexpr std::uint32_t kStrcpy = 0x1FDB50;
constexpr std::uint32_t kStrlen = 0x1FDC64;
constexpr std::uint32_t kStrncmp = 0x1FDF50;

// A caller's call site.
constexpr std::uint32_t kCallerSite = 0x14D700;

// Every buffer of the case tables lies in this area, which starts each case filled with kGuard.
constexpr std::uint32_t kArea = 0x300000;
constexpr std::uint32_t kAreaSize = 0x400;
// Lies outside the 1 to 160 range of pattern_byte, so a byte written past a buffer's end shows up
// when the whole area is compared.
constexpr std::uint8_t kGuard = 0xA5;
// The cases choose a routine's path by adding an offset to these bases: +0 allows 16-byte blocks,
// +8 leaves only 8-byte alignment, and small odd offsets force the byte loop.
constexpr std::uint32_t kA = kArea;          // 16-byte aligned
constexpr std::uint32_t kB = kArea + 0x200;  // 16-byte aligned

// What a case compares after a call, besides memory.
struct Outcome {
  std::uint64_t v0;
  // Backward branches charged.
  std::uint32_t branches;
};

// Reinterprets all 64 bits, so a negative result must arrive sign-extended: a v0 of
// 0x00000000FFFFFFFF would read as 4294967295 and not as -1.
std::int64_t as_signed(std::uint64_t v0) { return static_cast<std::int64_t>(v0); }

// Bytes without a zero and without the guard.
std::uint8_t pattern_byte(std::uint32_t i) { return static_cast<std::uint8_t>(1 + (i * 37) % 160); }

// Holds one guest machine for a whole test, so cases in a loop share its RAM and the recorded
// calls. Each loop therefore has to restore what it relies on before the next case.
class GuestCLibraryTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so the machine can keep a pointer to router_, and the
  // handler can reach standard_ through this.
  GuestCLibraryTest() {
    register_guest_c_library(machine_.table);
    machine_.parts.router = &router_;
    // Calls the translations make to untranslated routines (the string copy) take the
    // product's route.
    router_.handler = [this](const GuestCallDispatcher& dispatcher, GuestRam& ram,
                             const RecordingRouter::Call& call) {
      // Forwards the recorded call unchanged, including its services, so that the caller under
      // test sees the real effect of the routine it called.
      return standard_.call(dispatcher, ram, call.target, call.a0, call.a1, call.a2, call.a3,
                            call.services);
    };
  }

  GuestRam& ram() { return machine_.ram; }
  // Refills the area before a case so that leftovers of the previous one cannot satisfy or spoil
  // the comparison.
  void reset_area() { std::memset(ram().bytes().data() + kArea, kGuard, kAreaSize); }
  // Returns a copy, so a snapshot taken before a call stays unchanged while the routine writes to
  // RAM.
  std::vector<std::uint8_t> area() {
    const std::uint8_t* start = ram().bytes().data() + kArea;
    return {start, start + kAreaSize};
  }
  // The address is used directly as an offset into the RAM image. Scratchpad buffers cannot be
  // filled this way; tests write those through hand.memory.scratchpad.
  void put(std::uint32_t address, std::string_view bytes) {
    std::memcpy(ram().bytes().data() + address, bytes.data(), bytes.size());
  }
  // Adds a NUL after the text's full size. Text with a NUL inside keeps the bytes behind it, which
  // the cases on bytes after the NUL depend on.
  void put_string(std::uint32_t address, std::string_view text) {
    put(address, text);
    ram().bytes()[address + text.size()] = 0;
  }
  // The pattern holds no zero, so a string routine scanning it stops only at a NUL the test writes
  // itself. Its values repeat after 160 bytes, so a copy shifted by less than that is noticed.
  void put_pattern(std::uint32_t address, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) ram().bytes()[address + i] = pattern_byte(i);
  }
  std::string string_at(std::uint32_t address) {
    return reinterpret_cast<const char*>(ram().bytes().data() + address);
  }

  // One call of entry from translated code, on a run with the default branch budget.
  Outcome run(std::uint32_t entry, std::uint32_t a0, std::uint64_t a1, std::uint64_t a2 = 0) {
    // A new HandRun starts with a full branch budget, so the count in the Outcome belongs to this
    // call alone.
    HandRun hand(machine_, {kScratchpadBase, kScratchpadStackTop}, true);
    return run_on(hand, entry, a0, a1, a2);
  }
  // Runs on a caller-supplied HandRun, for tests that preset registers or use the scratchpad. The
  // budget is not refilled here, so on a reused run the reported branches add up over the calls.
  static Outcome run_on(HandRun& hand, std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                        std::uint64_t a2) {
    // a0 is set as a 32-bit word, while a1 and a2 keep all 64 bits. That lets a case pass a count
    // such as 0x100000000 to strncmp.
    hand.context.set_w(kA0, a0);
    hand.context.r(kA1) = a1;
    hand.context.r(kA2) = a2;
    EXPECT_EQ(hand.call(entry, kCallerSite), 1u);
    // A MIPS call returns past both the jump and its delay slot, hence 8 bytes after the call
    // site.
    EXPECT_EQ(hand.context.pc, kCallerSite + 8);
    return {hand.context.r(kV0), kDefaultBranchBudget - hand.memory.branch_budget};
  }
  // The router's answer when native code names entry.
  std::uint64_t route(std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                      std::uint64_t a2 = 0) {
    // Calls standard_ directly and not router_, so this call itself does not appear in
    // router_.calls.
    return standard_.call(machine_.dispatcher(), ram(), entry, a0, a1, a2, 0, nullptr);
  }
  // Reduces the recorded calls to their targets in call order, so one comparison checks which
  // routines were called, how often and in what sequence.
  std::vector<std::uint32_t> routed_targets() const {
    std::vector<std::uint32_t> targets;
    for (const RecordingRouter::Call& call : router_.calls) targets.push_back(call.target);
    return targets;
  }

  // Members are built in this order and destroyed in reverse. registry_ must come before
  // standard_, which is constructed from it, and machine_ outlives the router it points to.
  GuestMachine machine_;
  RecordingRouter router_;
  ReplacementFamilyRegistry registry_;
  StandardSourceCallRouter standard_{registry_};
};

// The result is the difference of the two bytes as unsigned values, not just a sign: 0x01 against
// 0xFF gives 1 - 255 = -254.
TEST_F(GuestCLibraryTest, MemcmpFindsTheFirstDifferenceAsUnsignedBytes) {
  struct Case {
    const char* what;
    std::uint32_t p, q, n;
    // Setting it to n puts the two bytes just behind the compared range, where a difference must
    // not count.
    std::uint32_t at;  // the differing byte, or n for none
    std::uint8_t byte_p, byte_q;
    std::int64_t result;
    std::uint32_t branches;
  };
  // With both pointers 16-byte aligned, equal blocks of 16 are skipped and the block that differs
  // is searched bytewise. A difference at byte 47 costs 2 branches to reach the third block and 15
  // to reach its last byte, 17 in all. Otherwise bytes are compared from the start, so 20 equal
  // unaligned bytes cost 19.
  const Case cases[] = {
      {"nothing to compare", kA, kB, 0, 0, 1, 2, 0, 0},
      {"three equal blocks", kA, kB, 48, 48, 0, 0, 0, 2},
      {"last byte of the first block", kA, kB, 48, 15, 0x80, 0x7F, 1, 15},
      {"last byte of the last block", kA, kB, 48, 47, 0x01, 0xFF, -254, 17},
      {"tail after one block", kA, kB, 20, 18, 0x00, 0xFF, -255, 2},
      {"unaligned, equal", kA + 1, kB + 1, 20, 20, 0, 0, 0, 19},
      {"only 8-byte aligned", kA, kB + 8, 32, 31, 0xFF, 0x00, 255, 31},
      {"difference past n", kA, kB, 16, 16, 0x01, 0x02, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    put_pattern(c.p, c.n + 1);
    put_pattern(c.q, c.n + 1);
    ram().bytes()[c.p + c.at] = c.byte_p;
    ram().bytes()[c.q + c.at] = c.byte_q;
    const std::vector<std::uint8_t> before = area();
    const Outcome outcome = run(kMemcmp, c.p, c.q, c.n);
    EXPECT_EQ(as_signed(outcome.v0), c.result);
    EXPECT_EQ(outcome.branches, c.branches);
    // Comparing must leave memory as it was, the guard bytes included.
    EXPECT_EQ(area(), before);
  }
}

// The plain definition the copies must match: one byte at a time, upward.
std::vector<std::uint8_t> forward_byte_copy(std::vector<std::uint8_t> image,
                                            std::uint32_t destination, std::uint32_t source,
                                            std::uint32_t count) {
  // Source and destination share one image, so later reads see earlier writes. With the
  // destination one above the source, the first byte spreads over the whole range; an
  // implementation with memmove semantics would differ.
  for (std::uint32_t i = 0; i < count; ++i) {
    image[destination - kArea + i] = image[source - kArea + i];
  }
  return image;
}

// Overlapping ranges are part of the contract here: all three ways of calling must give the upward
// byte copy, even where the source is overwritten during the copy.
TEST_F(GuestCLibraryTest, MemcpyCopiesForwardInBlocksWhereAlignedAndAgreesWithItsTwins) {
  struct Case {
    const char* what;
    std::uint32_t destination, source, n;
    std::uint32_t branches;
  };
  // Block steps need 16-byte alignment of both pointers and at least 32 bytes. A loop of k steps
  // charges k - 1 branches: 88 bytes are two 32-byte steps (1) and three 8-byte steps (2), so 3.
  // In the case 16 bytes apart, a 32-byte step must store its first half before loading its
  // second, or the repeated block would not appear.
  const Case cases[] = {
      {"nothing", kA, kB, 0, 0},
      {"31 aligned: bytes", kA, kB, 31, 30},
      {"40 aligned: one 32-byte and one 8-byte step", kA, kB, 40, 0},
      {"45 aligned: then five bytes", kA, kB, 45, 4},
      {"64 aligned: two 32-byte steps", kA, kB, 64, 1},
      {"88 aligned: two 32-byte and three 8-byte steps", kA, kB, 88, 3},
      {"destination only 8-byte aligned", kA + 8, kB, 40, 39},
      {"source unaligned", kA, kB + 3, 40, 39},
      {"dst = src + 1 spreads the first byte", kA + 2, kA + 1, 50, 49},
      {"dst = src + 16 repeats the first block", kA + 16, kA, 72, 1},
      {"dst = src - 1", kA + 0x10, kA + 0x11, 40, 39},
      {"dst = src - 16", kA, kA + 16, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed before every run, since an overlapping copy destroys its own source.
    const auto prepare = [&] {
      reset_area();
      put_pattern(c.source, c.n);
    };
    prepare();
    // Computed from the prepared area before the routine runs; afterwards an overlapping source no
    // longer holds its original bytes.
    const std::vector<std::uint8_t> expected =
        forward_byte_copy(area(), c.destination, c.source, c.n);

    const Outcome outcome = run(kMemcpy, c.destination, c.source, c.n);
    EXPECT_EQ(outcome.v0, c.destination);
    EXPECT_EQ(outcome.branches, c.branches);
    EXPECT_EQ(area(), expected);

    prepare();
    EXPECT_EQ(guest_memcpy(ram(), c.destination, c.source, c.n), c.destination);
    EXPECT_EQ(area(), expected) << "native twin";

    prepare();
    EXPECT_EQ(route(kMemcpy, c.destination, c.source, c.n), c.destination);
    EXPECT_EQ(area(), expected) << "router";
  }
}

TEST_F(GuestCLibraryTest, MemsetFillsExactlyNBytesWithTheLowByte) {
  struct Case {
    const char* what;
    std::uint32_t destination;
    // Wider than a byte on purpose: 0x1234 must fill with 0x34, which shows that the upper bits
    // are dropped.
    std::uint64_t value;
    std::uint64_t n;
    std::uint8_t fill;
    std::uint32_t branches;
  };
  // Unlike memcpy, an aligned fill below 32 bytes still uses 8-byte steps. 20 bytes take two of
  // them (1 branch) and four single bytes (3 branches), so 4. A destination that is only 8-byte
  // aligned gets the byte loop: 45 bytes cost 44.
  const Case cases[] = {
      {"nothing", kA, 0x11, 0, 0x11, 0},
      {"45 aligned: one 32-byte step, one 8-byte step, five bytes", kA, 0x1234, 45, 0x34, 4},
      {"45 unaligned: bytes", kA + 3, 0x1234, 45, 0x34, 44},
      {"45 only 8-byte aligned: bytes", kA + 8, 0x1234, 45, 0x34, 44},
      {"20 aligned: two 8-byte steps, four bytes", kA, 0, 20, 0, 4},
      {"7 aligned: bytes", kA, 0x7F, 7, 0x7F, 6},
      {"100 aligned: three 32-byte steps, four bytes", kA, ~0ull, 100, 0xFF, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    std::vector<std::uint8_t> expected = area();
    // Only the n filled bytes change in the expected image, so the final comparison also catches a
    // write before or after the range.
    for (std::uint64_t i = 0; i < c.n; ++i) expected[c.destination - kArea + i] = c.fill;
    const Outcome outcome = run(kMemset, c.destination, c.value, c.n);
    EXPECT_EQ(outcome.v0, c.destination);
    EXPECT_EQ(outcome.branches, c.branches);
    EXPECT_EQ(area(), expected);
  }
}

TEST_F(GuestCLibraryTest, StrcatCopiesTheSourceOverTheDestinationsNul) {
  struct Case {
    const char* what;
    std::uint32_t destination;
    std::string head;
    std::string tail;
    std::uint32_t branches;
  };
  // The branches are those of the search for the destination's NUL; the routed copy charges none.
  // A 20-byte head at a 16-byte boundary costs 1 for the first block and 4 for the bytes before
  // the NUL. At an 8-byte boundary the search uses 8-byte blocks, so a 10-byte head costs 1 + 2 =
  // 3.
  const Case cases[] = {
      {"empty destination", kA, "", "abc", 0},
      {"NUL in the second block", kA, "0123456789abcdefXYZW", "tail", 5},
      {"NUL in the last byte of the block", kA, "0123456789abcde", "!", 15},
      {"8-byte aligned", kA + 8, "0123456789", "ab", 3},
      {"unaligned", kA + 3, "hello", " world", 5},
      {"empty source", kA + 1, "x", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    put_string(c.destination, c.head);
    put_string(kB, c.tail);
    std::vector<std::uint8_t> expected = area();
    const std::string joined = c.head + c.tail;
    // The extra byte is the joined string's NUL. All else, the source included, must stay as it
    // was before the call.
    std::memcpy(expected.data() + (c.destination - kArea), joined.c_str(), joined.size() + 1);
    // The recorder is shared by all cases of the test, and the check below expects exactly one
    // call.
    router_.calls.clear();

    const Outcome outcome = run(kStrcat, c.destination, kB);
    EXPECT_EQ(outcome.v0, c.destination);
    EXPECT_EQ(outcome.branches, c.branches);
    EXPECT_EQ(area(), expected);
    ASSERT_EQ(routed_targets(), std::vector<std::uint32_t>{kStrcpy});
    // The copy starts on the old NUL, while strcat itself still returns the start of the
    // destination.
    EXPECT_EQ(router_.calls[0].a0, c.destination + c.head.size());
    EXPECT_EQ(router_.calls[0].a1, kB);
  }
}

TEST_F(GuestCLibraryTest, StrcatKeepsAllOfS0AndRaInItsFrame) {
  HandRun hand(machine_, {kScratchpadBase, kScratchpadStackTop}, true);
  // Different halves show that all 128 bits of s0 are saved and restored; a 64-bit save would lose
  // the upper one.
  hand.context.gpr[kS0] = {0x1111222233334444ull, 0x5555666677778888ull};
  reset_area();
  put_string(kA, "ab");
  put_string(kB, "cd");
  run_on(hand, kStrcat, kA, kB, 0);
  EXPECT_EQ(string_at(kA), "abcd");
  EXPECT_EQ(hand.context.gpr[kS0].lo, 0x1111222233334444ull);
  EXPECT_EQ(hand.context.gpr[kS0].hi, 0x5555666677778888ull);
  EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
  // Offset in the scratchpad of the 32-byte frame below the initial stack pointer. Its contents
  // can still be read after the return because popping the frame only moves sp.
  const std::uint32_t frame = kScratchpadStackTop - 32 - kScratchpadBase;
  const auto word = [&](std::uint32_t offset) {
    std::uint64_t value;
    std::memcpy(&value, hand.memory.scratchpad.data() + frame + offset, 8);
    return value;
  };
  EXPECT_EQ(word(0), 0x1111222233334444ull);
  EXPECT_EQ(word(8), 0x5555666677778888ull);
  // The saved ra is the address after the call's delay slot.
  EXPECT_EQ(word(16), kCallerSite + 8u);
}

TEST_F(GuestCLibraryTest, StrcmpStopsAtTheFirstNulOrDifferenceAndAgreesWithItsTwins) {
  struct Case {
    const char* what;
    std::uint32_t p;
    // A view with an explicit length can carry bytes behind an embedded NUL, which a plain C
    // string would cut off.
    std::string_view p_bytes;
    std::uint32_t q;
    std::string_view q_bytes;
    std::int64_t result;
    std::uint32_t branches;
  };
  const std::string_view forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  // Equal blocks containing a NUL end the compare at once: 40 equal bytes cost 2 branches for two
  // full blocks, and the third block settles it. That relies on the guard making the bytes after
  // both NULs equal. If they differ, as in "abc\0XYZ" against "abc\0QRS", the byte loop decides
  // and charges 3. The result is a byte difference, so a NUL against 'c' gives -99.
  const Case cases[] = {
      {"equal, 40 bytes aligned", kA, forty, kB, forty, 0, 2},
      {"equal, 8-byte aligned", kA + 8, "0123456789ab", kB, "0123456789ab", 0, 1},
      {"equal, unaligned", kA + 1, "hello", kB + 3, "hello", 0, 5},
      {"one byte smaller", kA, "abc", kB, "abd", -1, 2},
      {"prefix of the other", kA, "ab", kB, "abc", -99, 2},
      {"longer than the other", kA + 5, "abc", kB + 2, "ab", 99, 2},
      {"unsigned bytes", kA, "\xE0", kB, "A", 159, 0},
      {"bytes after the NUL differ", kA, std::string_view("abc\0XYZ", 7), kB,
       std::string_view("abc\0QRS", 7), 0, 3},
      {"differs in the second block", kA, "0123456789abcdefA", kB, "0123456789abcdefB", -1, 1},
      {"empty against one byte", kA + 7, "", kB + 1, "x", -120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    put_string(c.p, c.p_bytes);
    put_string(c.q, c.q_bytes);
    const std::vector<std::uint8_t> before = area();
    const Outcome outcome = run(kStrcmp, c.p, c.q);
    EXPECT_EQ(as_signed(outcome.v0), c.result);
    EXPECT_EQ(outcome.branches, c.branches);
    EXPECT_EQ(guest_strcmp(ram(), c.p, c.q), c.result) << "native twin";
    EXPECT_EQ(as_signed(route(kStrcmp, c.p, c.q)), c.result) << "router";
    EXPECT_EQ(area(), before);
  }
}

TEST_F(GuestCLibraryTest, StrlenCountsToTheNulAndAgreesWithItsTwins) {
  struct Case {
    const char* what;
    std::uint32_t s;
    std::uint32_t length;
    std::uint32_t branches;
  };
  // Full blocks charge one branch each, then one more is charged per byte before the NUL. Length
  // 19 at a 16-byte boundary is 1 + 3 = 4; length 10 at an 8-byte boundary is 1 + 2 = 3.
  const Case cases[] = {
      {"empty", kA, 0, 0},
      {"NUL first in the block after two full blocks", kA, 32, 2},
      {"NUL in the second block", kA, 19, 4},
      {"NUL last in the first block", kA, 15, 15},
      {"8-byte aligned", kA + 8, 10, 3},
      {"unaligned", kA + 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    put_pattern(c.s, c.length);
    ram().bytes()[c.s + c.length] = 0;
    const Outcome outcome = run(kStrlen, c.s, 0);
    EXPECT_EQ(outcome.v0, c.length);
    EXPECT_EQ(outcome.branches, c.branches);
    EXPECT_EQ(guest_strlen(ram(), c.s), c.length) << "native twin";
    EXPECT_EQ(route(kStrlen, c.s, 0), c.length) << "router";
  }
}

TEST_F(GuestCLibraryTest, StrlenBlockReadsStayInsideTheImage) {
  // The last block of the image holds the NUL: the block read ends at the image's end.
  constexpr std::uint32_t kLastBlock = kGuestRamSize - 16;
  put_pattern(kLastBlock, 16);
  ram().bytes()[kLastBlock + 12] = 0;
  // The scan starts on a block boundary, so its 16-byte read covers exactly the image's last 16
  // bytes and finds the NUL at offset 12.
  EXPECT_EQ(run(kStrlen, kLastBlock, 0).v0, 12u);
  // Without a NUL the scan runs off the image.
  put_pattern(kLastBlock - 32, 48);
  EXPECT_EQ(message_of([&] { run(kStrlen, kLastBlock - 32, 0); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
}

TEST_F(GuestCLibraryTest, StrncmpComparesAtMostNBytes) {
  struct Case {
    const char* what;
    std::uint32_t s1;
    std::string_view bytes_1;
    std::uint32_t s2;
    std::string_view bytes_2;
    std::uint64_t n;
    std::int64_t result;
    std::uint32_t branches;
  };
  const std::string_view forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  // Equal to forty for the first 25 bytes, then different, so the cases with n up to 20 must stop
  // before they see the change.
  const std::string_view forty_changed = "0123456789abcdefghijklmnoPQRSTUVWXYZabcd";
  // n limits the blocks too: n = 20 compares one 16-byte block at no charge and then four bytes, 3
  // branches. The count 0x100000000 has 32 zero low bits, so a routine that truncated n would stop
  // at once with 0 branches and not reach the expected 2.
  const Case cases[] = {
      {"n = 0", kA, "abc", kB, "xyz", 0, 0, 0},
      {"n = 3, last byte smaller", kA, "abc", kB, "abd", 3, -1, 2},
      {"prefix of the other", kA, "ab", kB, "abc", 3, -99, 2},
      {"unsigned bytes", kA, "\xE0", kB, "A", 5, 159, 0},
      {"40 equal aligned bytes, n = 100: stops at the NUL", kA, forty, kB, forty, 100, 0, 2},
      {"n = 20: stops after 20 bytes", kA, forty, kB, forty_changed, 20, 0, 3},
      {"n = 16: one block", kA, forty, kB, forty_changed.substr(0, 16), 16, 0, 0},
      {"n above 32 bits", kA, forty, kB, forty, 0x100000000ull, 0, 2},
      {"8-byte aligned, n = 12", kA + 8, forty, kB + 8, forty_changed, 12, 0, 3},
      {"first block differs", kA, "01234X", kB, "01234Y", 100, -1, 5},
      {"bytes after the NUL differ", kA, std::string_view("abc\0X", 5), kB,
       std::string_view("abc\0Y", 5), 100, 0, 3},
      {"unaligned, n at its largest", kA + 1, "hello", kB + 2, "hello", ~0ull, 0, 5},
      {"unaligned, differs at n", kA + 1, "hellO", kB + 2, "hello", 5, -32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    put_string(c.s1, c.bytes_1);
    put_string(c.s2, c.bytes_2);
    const Outcome outcome = run(kStrncmp, c.s1, c.s2, c.n);
    EXPECT_EQ(as_signed(outcome.v0), c.result);
    EXPECT_EQ(outcome.branches, c.branches);
    // Native code naming the entry runs the same translation.
    EXPECT_EQ(as_signed(route(kStrncmp, c.s1, c.s2, c.n)), c.result) << "router";
  }
  // With n = 0 nothing is read, not even an address outside the image.
  EXPECT_EQ(run(kStrncmp, 0x7FFFFFF0, 0x7FFFFFF0, 0).v0, 0u);
}

// Uses a second translated routine as the caller, so strncmp is exercised the way translated code
// reaches it and not only from the test.
TEST_F(GuestCLibraryTest, SaveCodeLookupComparesNamesThroughTheTranslatedStrncmp) {
  using R = ProgressRegistry;
  register_progress_registry(machine_.table);
  for (std::uint32_t i = 0; i < R::kSaveCodeCount; ++i) {
    // Each text needs two letters and a NUL, so 4-byte slots do not overlap. Entry 2 reads "AC"
    // and entry 17 "AR".
    const std::uint32_t text = kB + 4 * i;
    put_string(text, std::string("A") + static_cast<char>('A' + i));
    ram().store32(R::kSaveCodeTable + 4 * i, text);
  }
  // Only the two letters of a code take part in the match: "AC05" finds entry 2 despite its
  // digits. "A" finds nothing, because its NUL differs from the second letter of every code.
  for (const auto& [name, code] : {std::pair<const char*, std::uint64_t>{"AC05", 2},
                                   {"AR", 17},
                                   {"ZZ01", R::kNoMatch},
                                   {"A", R::kNoMatch}}) {
    SCOPED_TRACE(name);
    put_string(kA + 1, name);
    EXPECT_EQ(run(0x19C4C0, kA + 1, 0).v0, code);
  }
}

TEST_F(GuestCLibraryTest, ScratchpadBuffersTakeTheSamePaths) {
  constexpr std::uint32_t kPad = kScratchpadBase + 0x1000;
  // One run serves all calls of this test, because the scratchpad contents live in its memory and
  // must survive from call to call.
  HandRun hand(machine_, {kScratchpadBase, kScratchpadStackTop}, true);
  for (std::uint32_t i = 0; i < 40; ++i) hand.memory.scratchpad[0x1000 + i] = pattern_byte(i);
  reset_area();
  // Both buffers are 16-byte aligned, so 40 bytes take one 32-byte and one 8-byte step. No branch
  // is charged, and the next count still starts from a full budget.
  Outcome outcome = run_on(hand, kMemcpy, kA, kPad, 40);
  EXPECT_EQ(outcome.branches, 0u);
  for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(ram().bytes()[kA + i], pattern_byte(i));
  EXPECT_EQ(ram().bytes()[kA + 40], kGuard);

  outcome = run_on(hand, kMemset, kPad, 'z', 19);
  EXPECT_EQ(outcome.v0, kPad);
  // 19 bytes are two 8-byte steps, 1 branch, and three single bytes, 2 branches.
  EXPECT_EQ(outcome.branches, 1u + 2u);
  EXPECT_EQ(hand.memory.scratchpad[0x1000 + 18], 'z');
  EXPECT_EQ(hand.memory.scratchpad[0x1000 + 19], pattern_byte(19));
  // Ends the 19 filled bytes with a NUL, which turns them into the string that the calls below
  // measure and compare.
  hand.memory.scratchpad[0x1000 + 19] = 0;
  // Refills the budget the fill has used; otherwise its 3 branches would be counted again in the
  // strlen outcome.
  hand.memory.branch_budget = kDefaultBranchBudget;
  outcome = run_on(hand, kStrlen, kPad, 0, 0);
  EXPECT_EQ(outcome.v0, 19u);
  EXPECT_EQ(outcome.branches, 1u + 3u);

  // Byte loops over the scratchpad string's last 18 bytes, against 18 in RAM.
  put_string(kA + 1, std::string(18, 'z'));
  EXPECT_EQ(run_on(hand, kStrcmp, kPad + 1, kA + 1, 0).v0, 0u);
  // From kPad + 3 the scratchpad string has 16 letters left against 18 in RAM, so byte 16 compares
  // 'z' with NUL. In the memcmp below, the scratchpad side has 14 left and its NUL is the last of
  // the 15 bytes compared, which gives the negative value.
  EXPECT_EQ(as_signed(run_on(hand, kStrncmp, kA + 1, kPad + 3, 30).v0), 'z');
  EXPECT_EQ(as_signed(run_on(hand, kMemcmp, kPad + 5, kA + 1, 15).v0), -'z');
  // A walk that runs off the end of the scratchpad fails there.
  std::memset(hand.memory.scratchpad.data() + 0x3FF0, 'x', 16);
  EXPECT_EQ(message_of([&] { run_on(hand, kStrlen, kScratchpadEnd - 3, 0, 0); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
}

TEST_F(GuestCLibraryTest, ByteLoopsLongerThanTheBranchBudgetFail) {
  // A byte loop over n items goes round n - 1 times; the run allows kDefaultBranchBudget.
  constexpr std::uint32_t kFits = kDefaultBranchBudget + 1;
  constexpr std::uint32_t kLong = 0x400000;
  constexpr std::uint32_t kOther = 0x500000;
  struct Case {
    const char* what;
    std::uint32_t entry;
    // The items of the loop that just fits: bytes compared, copied or filled, or the string's
    // bytes with its NUL.
    std::uint32_t a0, a1;
    bool strings;
    const char* message;
  };
  // The offsets keep the pointers unaligned where needed, since block steps would use far fewer
  // branches. Each expected address lies inside the routine under test, so the message also shows
  // that its own loop ran out.
  const Case cases[] = {
      {"memcmp", kMemcmp, kLong + 1, kOther + 1, false, "EE branch budget exhausted at 0x1fc4f0"},
      {"memcpy", kMemcpy, kLong + 1, kOther + 3, false, "EE branch budget exhausted at 0x1fc5b8"},
      {"memset", kMemset, kLong + 1, 7, false, "EE branch budget exhausted at 0x1fc758"},
      {"strcat", kStrcat, kLong + 1, kOther, true, "EE branch budget exhausted at 0x1fd7f0"},
      {"strcmp", kStrcmp, kLong + 1, kOther + 1, true, "EE branch budget exhausted at 0x1fdaa8"},
      {"strlen", kStrlen, kLong + 1, 0, true, "EE branch budget exhausted at 0x1fdcd8"},
      {"strncmp", kStrncmp, kLong + 1, kOther + 1, true, "EE branch budget exhausted at 0x1fe040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::uint32_t items : {kFits, kFits + 1}) {
      // Refilled for each size: the NUL written for the shorter string would otherwise end the
      // longer one early, and the failing case would not fail.
      std::memset(ram().bytes().data() + kLong, 'a', 2 * kFits);
      std::memset(ram().bytes().data() + kOther, 'a', 2 * kFits);
      if (c.strings) {
        // strcat scans its destination: its NUL ends the loop; the source is empty.
        ram().bytes()[kLong + 1 + items - 1] = 0;
        ram().bytes()[kOther + 1 + items - 1] = 0;
        // This is strcat's empty source. strcmp and strncmp start one byte higher and do not see
        // it.
        ram().bytes()[kOther] = 0;
      }
      const std::string message = message_of([&] { run(c.entry, c.a0, c.a1, items); });
      // An empty message means the call ended without an error, as it must at the size that just
      // fits.
      EXPECT_EQ(message, items == kFits ? "" : c.message) << items;
    }
  }
}

}  // namespace
}  // namespace hq7

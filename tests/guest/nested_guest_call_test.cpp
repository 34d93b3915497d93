/*
 * Small native functions stand in for translated guest routines: the fixture registers them by
 * address, and a test starts them through call_guest_plain or NestedGuestCall. They leave their
 * evidence in guest RAM, as a trace, a scratch word or a record, and the test reads it back after
 * the run has ended or failed. A routine that calls an address the table lacks reaches the
 * recording router, which starts a further nested run. The nesting count is not part of the
 * fixture, so tests check that it comes back to where it was.
 */
#include "guest/nested_guest_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingRouter;

constexpr std::uint32_t kRecurse = 0x101000;
constexpr std::uint32_t kRecurseSite = 0x101020;
constexpr std::uint32_t kDescend = 0x160000;
constexpr std::uint32_t kLeavesSpChanged = 0x101100;
constexpr std::uint32_t kStrayReturn = 0x101200;
constexpr std::uint32_t kWrites = 0x101300;
constexpr std::uint32_t kLeavesGlyph = 0x101400;
constexpr std::uint32_t kScratchWord = 0x300000;
constexpr std::uint32_t kRecord = 0x200100;

// Marks its sp, then, while a0 > 1, has the router run it again one level deeper.
std::uint64_t recurse(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Taken before the frame is reserved, so the trace holds the sp each run started with, outermost
  // run first.
  append_trace(g, g.sp());
  if (ctx.w(kA0) <= 1) return g.ret();
  g.reserve_frame(16);
  // ra goes into the frame before the call and is read back after it, so the return below uses the
  // address this run was given.
  g.store32(g.sp(), ctx.w(kRa));
  ctx.set_w(kA0, ctx.w(kA0) - 1);
  // On false the routine stops at once: ra is not reloaded, the frame is not released and g.ret()
  // is not reached.
  if (!g.call(kDescend, kRecurseSite)) return 0;
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// Returns with its 16-byte frame still reserved. The store comes first, so a test can tell whether
// a refused run's writes were undone.
std::uint64_t leaves_sp_changed(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScratchWord, 5);
  g.reserve_frame(16);
  return g.ret();
}

// Leaves sp alone but ends with pc 8 bytes past the address in ra, again after a store that has to
// be undone.
std::uint64_t stray_return(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScratchWord, 6);
  ctx.pc = ctx.w(kRa) + 8;
  return 0;
}

std::uint64_t writes(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kScratchWord, ctx.w(kA0));
  return g.ret();
}

// Records what a run starts with: a0 and a1 in full, gp, ra, sp, the budget and the routing.
std::uint64_t records_entry(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store64(kRecord, ctx.r(kA0));
  g.store64(kRecord + 8, ctx.r(kA1));
  g.store32(kRecord + 16, ctx.w(kGp));
  g.store32(kRecord + 20, ctx.w(kRa));
  g.store64(kRecord + 24, ctx.r(kSp));
  g.store32(kRecord + 32, memory.branch_budget);
  g.store32(kRecord + 36, memory.routing_enabled);
  // The upper half is not the sign extension of the lower one, so a result cut to 32 bits on its
  // way back would differ.
  ctx.r(kV0) = 0xFEDCBA9876543210;
  return g.ret();
}

std::uint64_t leaves_glyph(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  PresentedGlyph glyph;
  glyph.inserted_code = 0x8140;
  memory.glyph_capture->glyphs.push_back(glyph);
  return g.ret();
}

class NestedGuestCallTest : public testing::Test {
 protected:
  NestedGuestCallTest() {
    machine_.table.add(kRecurse, recurse);
    machine_.table.add(kLeavesSpChanged, leaves_sp_changed);
    machine_.table.add(kStrayReturn, stray_return);
    machine_.table.add(kWrites, writes);
    machine_.table.add(kLeavesGlyph, leaves_glyph);
    machine_.parts.router = &router_;
    // The target is ignored: a routed call starts kRecurse again with the a0 its caller has just
    // lowered. Starting with 3 gives runs with 3, 2 and 1, and the last makes no call.
    router_.handler = [](const GuestCallDispatcher& dispatcher, GuestRam& ram,
                         const RecordingRouter::Call& call) {
      return NestedGuestCall(dispatcher, ram, kRecurse, call.a0, 0, 0, 0, call.services);
    };
  }

  GuestMachine machine_;
  RecordingRouter router_;
};

// An a0 of 32 needs 32 runs inside one another. Their stacks lie 0x4000 bytes apart, from
// 0x1A04000 for level 1 to 0x1A00000 + 32 * 0x4000 = 0x1A80000 for level 32.
TEST_F(NestedGuestCallTest, ThirtyTwoLevelsEachRunOnTheirOwnStack) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  NestedGuestCall(dispatcher, machine_.ram, kRecurse, 32, 0, 0, 0, nullptr);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t level = 1; level <= 32; ++level)
    expected.push_back(0x1A00000 + level * 0x4000);
  EXPECT_EQ(read_trace(machine_.ram), expected);
  EXPECT_EQ(expected.back(), 0x1A80000u);
  EXPECT_EQ(nesting_level(), 0u);
}

TEST_F(NestedGuestCallTest, ThirtyThirdLevelIsRefusedBeforeAnythingRuns) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  // Each level's router call adds where it came from.
  const std::string message = message_of(
      [&] { NestedGuestCall(dispatcher, machine_.ram, kRecurse, 33, 0, 0, 0, nullptr); });
  std::string expected = kNestingExhaustedMessage;
  for (int level = 0; level < 32; ++level) expected += " (VM call 0x101020 -> 0x160000)";
  EXPECT_EQ(message, expected);
  EXPECT_EQ(router_.calls.size(), 32u);
  // The 32 runs that were let in had each appended their sp before calling down, so an empty trace
  // means the failure took those writes back.
  EXPECT_TRUE(read_trace(machine_.ram).empty());
  EXPECT_EQ(nesting_level(), 0u);

  // Takes up all 32 levels without running guest code. The refusal then comes with no router call
  // on the way, so its message has no suffix.
  std::vector<std::unique_ptr<NestingLevel>> levels;
  for (int i = 0; i < 32; ++i) levels.push_back(std::make_unique<NestingLevel>());
  EXPECT_EQ(
      message_of([&] { NestedGuestCall(dispatcher, machine_.ram, kWrites, 1, 0, 0, 0, nullptr); }),
      kNestingExhaustedMessage);
  EXPECT_EQ(nesting_level(), 32u);
  EXPECT_EQ(machine_.ram.load32(kScratchWord), 0u);
}

// The routines store 5 and 6 before they return badly. The plain run opened its own transaction,
// so on failure it has to end it, and the word reads 0 again.
TEST_F(NestedGuestCallTest, IncompleteReturnIsRefusedAndRolledBack) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  for (const std::uint32_t entry : {kLeavesSpChanged, kStrayReturn}) {
    EXPECT_EQ(message_of([&] { call_guest_plain(dispatcher, machine_.ram, entry, 0, 0, nullptr); }),
              kIncompleteReturnMessage);
    EXPECT_EQ(machine_.ram.load32(kScratchWord), 0u);
    EXPECT_FALSE(machine_.ram.in_transaction());
  }
}

// The first run's 9 is visible until the uncommitted transaction closes and is then gone, which
// shows that the run did not commit by itself. The second has no caller's transaction, so it has
// to commit its own for the 4 to last.
TEST_F(NestedGuestCallTest, RunJoinsTheCallersTransaction) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  {
    GuestTransaction transaction(machine_.ram);
    call_guest_plain(dispatcher, machine_.ram, kWrites, 9, 0, nullptr);
    EXPECT_TRUE(machine_.ram.in_transaction());
    EXPECT_EQ(machine_.ram.load32(kScratchWord), 9u);
  }
  EXPECT_EQ(machine_.ram.load32(kScratchWord), 0u);

  call_guest_plain(dispatcher, machine_.ram, kWrites, 4, 0, nullptr);
  EXPECT_FALSE(machine_.ram.in_transaction());
  EXPECT_EQ(machine_.ram.load32(kScratchWord), 4u);
}

// One recorder is registered at every listed address, so differences in sp and budget can come
// only from the entry address.
TEST_F(NestedGuestCallTest, RunStartsWithTheEntrysRegistersBudgetAndStack) {
  struct Case {
    std::uint32_t entry;
    std::uint64_t sp;
    std::uint32_t budget;
  };
  const std::vector<Case> cases = {
      {0x113148, 0x70004000, 1'000'000}, {0x14D6E8, 0x19FF000, 100'000},
      {0x14DF38, 0x19FF000, 100'000},    {0x141F10, 0x19FF000, 4'096},
      {0x120768, 0x141C000, 4'096},      {0x10C4E8, 0x141C000, 4'096},
      {0x101500, 0x70004000, 4'096},
  };
  for (const Case& c : cases) machine_.table.add(c.entry, records_entry);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  for (const Case& c : cases) {
    // a0 arrives sign-extended from 32 bits, 0x80000000 becoming 0xFFFFFFFF80000000, whereas a1
    // keeps all 64 bits.
    EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, c.entry, 0x80000000, 0x1234567890ABCDEF,
                               nullptr),
              0xFEDCBA9876543210u);
    EXPECT_EQ(machine_.ram.load(kRecord, 8), 0xFFFFFFFF80000000u);
    EXPECT_EQ(machine_.ram.load(kRecord + 8, 8), 0x1234567890ABCDEFu);
    EXPECT_EQ(machine_.ram.load32(kRecord + 16), kGuestGp);
    EXPECT_EQ(machine_.ram.load32(kRecord + 20), kReturnSentinel);
    EXPECT_EQ(machine_.ram.load(kRecord + 24, 8), c.sp) << std::hex << c.entry;
    EXPECT_EQ(machine_.ram.load32(kRecord + 32), c.budget) << std::hex << c.entry;
    EXPECT_EQ(machine_.ram.load32(kRecord + 36), 0u);
  }
  // Started as a nested call, the same entry gets the stack of level 1 instead of the 0x70004000
  // it had in its plain run, and routing is on instead of off.
  NestedGuestCall(dispatcher, machine_.ram, 0x101500, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(machine_.ram.load(kRecord + 24, 8), 0x1A04000u);
  EXPECT_EQ(machine_.ram.load32(kRecord + 36), 1u);
}

TEST_F(NestedGuestCallTest, EntryWithoutTranslationIsUnknown) {
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  try {
    call_guest_plain(dispatcher, machine_.ram, kRecurse + 4, 0, 0, nullptr);
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), kUnknownEntryMessage);
  }
  EXPECT_FALSE(machine_.ram.in_transaction());
}

// The ASSERT makes sure no translation in the table could produce the result. The getter
// sign-extends the word at a0 + 4, so 0x80000005 becomes 0xFFFFFFFF80000005.
TEST_F(NestedGuestCallTest, RecordWordGetterLoadsWordFourInline) {
  constexpr std::uint32_t kGetter = 0x1218F8;
  ASSERT_EQ(machine_.table.find(kGetter), nullptr);
  machine_.ram.store32(kRecord + 4, 0x80000005);
  machine_.ram.store32(kGuestRamSize - 4, 0x7FFFFFFF);
  machine_.ram.store32(0, 0x1234);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  struct Case {
    std::uint32_t a0;
    std::uint64_t v0;
    std::string message;
  };
  // An a0 of kGuestRamSize - 8 reads the last word of RAM, and - 7 would run one byte past it.
  // 0xFFFFFFFC + 4 wraps to 0 and reads 0x1234, while 0xFFFFFFF8 + 4 is 0xFFFFFFFC, which is
  // neither RAM nor scratchpad.
  const std::vector<Case> cases = {
      {kRecord, 0xFFFFFFFF80000005, ""},
      {kGuestRamSize - 8, 0x7FFFFFFF, ""},
      // The scratchpad of every run starts zeroed.
      {0x6FFFFFFC, 0, ""},
      {0x70003FF8, 0, ""},
      // The address is 32-bit guest arithmetic.
      {0xFFFFFFFC, 0x1234, ""},
      {kGuestRamSize - 7, 0, kGuestRamOutOfRangeMessage},
      {0x70003FFC, 0, kGuestRamOutOfRangeMessage},
      {0xFFFFFFF8, 0, kGuestRamOutOfRangeMessage},
  };
  for (const Case& c : cases) {
    // Both stay 0 when the call throws, which is why the refused rows list 0 as v0.
    std::uint64_t plain = 0;
    std::uint64_t nested = 0;
    EXPECT_EQ(message_of([&] {
                plain = call_guest_plain(dispatcher, machine_.ram, kGetter, c.a0, 0, nullptr);
              }),
              c.message)
        << std::hex << c.a0;
    EXPECT_EQ(message_of([&] {
                nested = NestedGuestCall(dispatcher, machine_.ram, kGetter, c.a0, 0, 0, 0, nullptr);
              }),
              c.message)
        << std::hex << c.a0;
    EXPECT_EQ(plain, c.v0) << std::hex << c.a0;
    EXPECT_EQ(nested, c.v0) << std::hex << c.a0;
    EXPECT_FALSE(machine_.ram.in_transaction());
    EXPECT_EQ(nesting_level(), 0u);
  }
  EXPECT_THROW(call_guest_plain(dispatcher, machine_.ram, kGetter, kGuestRamSize - 7, 0, nullptr),
               std::out_of_range);
}

// With a budget of 1 the first load uses it up, the scratchpad load still succeeds at 0, and the
// next RAM load is refused.
TEST_F(NestedGuestCallTest, RecordWordGetterChargesOneRamCheckInsideTheCallersTransaction) {
  constexpr std::uint32_t kGetter = 0x1218F8;
  machine_.ram.store32(kRecord + 4, 12);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  GuestTransaction transaction(machine_.ram);
  const NativeAccessBudget budget(machine_.ram, 1);
  EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, kGetter, kRecord, 0, nullptr), 12u);
  EXPECT_EQ(machine_.ram.budget_remaining(), 0u);
  // A scratchpad load is no RAM access.
  EXPECT_EQ(call_guest_plain(dispatcher, machine_.ram, kGetter, kScratchpadBase, 0, nullptr), 0u);
  EXPECT_EQ(
      message_of([&] { call_guest_plain(dispatcher, machine_.ram, kGetter, kRecord, 0, nullptr); }),
      kBudgetExhaustedMessage);
  // The refused load must leave the transaction it joined open and fit to commit.
  EXPECT_TRUE(machine_.ram.in_transaction());
  EXPECT_NO_THROW(transaction.commit());
}

TEST_F(NestedGuestCallTest, GlyphsLeftAtTheEndOfARunGoToTheTextBackend) {
  FrameGlyphs backend;
  SourceServices services;
  services.text_backend = &backend;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  call_guest_plain(dispatcher, machine_.ram, kLeavesGlyph, 0, 0, &services);
  ASSERT_EQ(backend.glyphs.size(), 1u);
  EXPECT_EQ(backend.glyphs[0].inserted_code, 0x8140);
  // Without services there is no backend to take the glyph, and the run still has to end normally.
  EXPECT_NO_THROW(call_guest_plain(dispatcher, machine_.ram, kLeavesGlyph, 0, 0, nullptr));
}

}  // namespace
}  // namespace hq7

// The pointer hot-spot routines: the reset of the pointer words, the search over the hot-spot
// table (the left edge of -1, the key order, the entry order, keys out of range), the value
// word, the wrapper, the product's answer at the search's first call, and the resume points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/panel_game_data.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_executable.h"
#include "guest/guest_transaction.h"
#include "session/session_runtime.h"
#include "translated/actors/actors_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::PanelGameData;
using fixtures::RecordingStandIns;

constexpr std::uint32_t kSearch = 0x14D2D8;
constexpr std::uint32_t kValue = 0x14D498;
constexpr std::uint32_t kReset = 0x14D4B8;
constexpr std::uint32_t kResetWrapper = 0x14D538;
constexpr std::uint32_t kFileReady = 0x145980;
constexpr std::uint32_t kFileOpen = 0x1456F8;
constexpr std::uint32_t kPicture = 0x136E00;
constexpr std::uint32_t kFile = 0x1BE0000;
constexpr std::uint32_t kNone = 0x207740;
constexpr std::uint32_t kCallSite = 0x119130;

// The picture lookup by number over a panel file: entry a2's width and height into the record.
std::uint64_t picture_by_number(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The file has a 16-byte head and then 64-byte entries, with the width at +56 and the height at
  // +60 of an entry. For a2 = 2 the entry starts at a0 + 144, so the loads are at a0 + 200 and a0
  // + 204.
  const std::uint32_t entry = ctx.w(kA0) + 16 + 64 * ctx.w(kA2);
  g.store32(ctx.w(kA1) + 12, g.load32(entry + 56));
  g.store32(ctx.w(kA1) + 16, g.load32(entry + 60));
  return g.ret();
}

// Runs the translated routines over a picture file laid out in guest memory. The ready and open
// calls just answer a value, but the picture lookup is a working function, because what the search
// needs from it is the width and height written into the record.
class PointerHotSpotsTest : public ::testing::Test {
 protected:
  PointerHotSpotsTest() : stand_ins_(machine_.ram) {
    register_pointer_hot_spots(machine_.table);
    stand_ins_.add(machine_.table, kFileReady, 2);
    stand_ins_.add(machine_.table, kFileOpen, static_cast<std::int32_t>(kFile));
    machine_.table.add(kPicture, picture_by_number);
    fixtures::SyntheticExecutable::data().place(ram());
    // Pictures 30 x 20, picture j's at its entry.
    ram().store32(kFile, 11);
    for (std::uint32_t j = 0; j < 11; ++j) {
      ram().store32(kFile + 16 + 64 * j + 56, 30);
      ram().store32(kFile + 16 + 64 * j + 60, 20);
    }
  }
  GuestRam& ram() { return machine_.ram; }
  std::uint64_t run(std::uint32_t entry) {
    // The return lands at the call site + 8, past the delay slot, so pc must be 0x119138, and the
    // stack pointer must be back at the top. A routine that leaves its frame open fails here,
    // whichever test runs it.
    fixtures::HandRun hand(machine_);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    return hand.context.r(kV0);
  }
  // Hot-spot j at (x, y) with its key; its margins 0.
  void spot(std::uint32_t j, std::int32_t x, std::int32_t y, std::int32_t key) {
    // Entries are 32 bytes apart, so spot 7 starts 224 bytes into the table.
    const std::uint32_t e = PanelGameData::kHotSpots + 32 * j;
    ram().store32(e, static_cast<std::uint32_t>(x));
    ram().store32(e + 4, static_cast<std::uint32_t>(y));
    ram().store32(e + 24, static_cast<std::uint32_t>(key));
  }
  void pointer(std::int32_t x, std::int32_t y) {
    ram().store32(0x2367C4, static_cast<std::uint32_t>(x));
    ram().store32(0x2367C8, static_cast<std::uint32_t>(y));
  }

  // The machine must stay the first member: stand_ins_ and transaction_ are both built from its
  // ram, and members are constructed in the order of declaration.
  fixtures::GuestMachine machine_;
  RecordingStandIns stand_ins_;
  GuestTransaction transaction_{machine_.ram};
};

TEST_F(PointerHotSpotsTest, TheResetPutsThePointerOffScreen) {
  for (std::uint32_t i = 0; i < 10; ++i) ram().store32(0x23EAA8 + 4 * i, 7);
  // The word just after the ten cleared ones holds 7 as a guard, so a clear that runs one step too
  // far shows up.
  ram().store32(0x23EAA8 + 40, 7);
  ram().store32(0x2367C0, 5);
  for (const std::uint32_t entry : {kReset, kResetWrapper}) {
    run(entry);
    EXPECT_EQ(ram().load32(0x2367C0), 0u);
    EXPECT_EQ(ram().load32(0x2367C4), static_cast<std::uint32_t>(-32));
    EXPECT_EQ(ram().load32(0x2367C8), static_cast<std::uint32_t>(-32));
    EXPECT_EQ(ram().load32(0x2367CC), 0xFFFFFFFFu);
    EXPECT_EQ(ram().load32(0x2367D0), 0u);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ram().load32(0x23EAA8 + 4 * i), 0u);
    EXPECT_EQ(ram().load32(0x23EAA8 + 40), 7u);
  }
}

TEST_F(PointerHotSpotsTest, TheSearchTakesTheLowerKeyThenTheLowerEntry) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::int32_t>> spots;  // j, x, y, key
    std::int32_t px, py;
    std::uint32_t entry;
  };
  // Pictures are 30 wide, so a spot at x = 100 covers 100 to 129: a pointer at 110 hits and one at
  // 130 misses. Entry 10 in the last column is the no-match answer.
  const Case cases[] = {
      {"none under the pointer", {{2, 100, 100, 0}}, 10, 10, 10},
      {"one under the pointer", {{2, 100, 100, 0}}, 110, 105, 2},
      {"the right and bottom edges are outside", {{2, 100, 100, 0}}, 130, 105, 10},
      {"the lower key wins", {{1, 100, 100, 5}, {4, 100, 100, 3}}, 110, 110, 4},
      {"equal keys: the lower entry", {{6, 100, 100, 2}, {3, 100, 100, 2}}, 110, 110, 3},
      {"a left edge of -1 matches anywhere", {{7, -1, 500, 4}}, -32, -32, 7},
      {"a key outside 0 to 10 is never tested",
       {{5, 100, 100, 11}, {0, 100, 100, -1}},
       110,
       110,
       10},
  };
  for (const Case& c : cases) {
    // Placing the data again takes away the spots that the case before wrote.
    fixtures::SyntheticExecutable::data().place(ram());
    for (const std::vector<std::int32_t>& s : c.spots) {
      spot(static_cast<std::uint32_t>(s[0]), s[1], s[2], s[3]);
    }
    pointer(c.px, c.py);
    // The search answers the entry's address, the value routine the word stored for it. For entry
    // 4 these are the table + 128 and 1004.
    EXPECT_EQ(run(kSearch), PanelGameData::kHotSpots + 32 * c.entry) << c.what;
    EXPECT_EQ(run(kValue), 1000 + c.entry) << c.what;
  }
  // The file calls name the hot-spot file.
  const auto ready = stand_ins_.calls_to(kFileReady);
  ASSERT_FALSE(ready.empty());
  EXPECT_EQ(ready[0].a0, PanelGameData::kHotSpotFileName);
  EXPECT_EQ(ready[0].ra, 0x14D31Cu);
  EXPECT_EQ(stand_ins_.calls_to(kFileOpen).at(0).ra, 0x14D334u);
}

TEST_F(PointerHotSpotsTest, AFileThatIsNotReadyAnswersTheNoMatchEntry) {
  stand_ins_.script(kFileReady, {0});
  // Spot 7 would match any pointer position, so the no-match answer shows that the table is not
  // consulted when the file isn't ready.
  spot(7, -1, 0, 0);
  EXPECT_EQ(run(kSearch), kNone);
  EXPECT_TRUE(stand_ins_.calls_to(kFileOpen).empty());
}

TEST(PointerHotSpotsProduct, TheProductsSearchFindsNoFileAndAnswersEntryTen) {
  const SessionRuntime runtime;
  GuestRam ram;
  GuestTransaction transaction(ram);
  fixtures::SyntheticExecutable::data().place(ram);
  fixtures::HandRun hand(ram, runtime.dispatcher());
  hand.call(kValue, kCallSite);
  EXPECT_EQ(hand.context.w(kV0), 1010u);  // entry 10's value word
}

TEST(PointerHotSpotsResume, EveryReturnResumesAlike) {
  const std::vector<fixtures::ResumeCase> cases = {
      {"search",
       kSearch,
       {},
       {{kFileReady, {2}}, {kFileOpen, {static_cast<std::int32_t>(kFile)}}, {kPicture, {0}}},
       {},
       [](GuestRam& ram) {
         fixtures::SyntheticExecutable::data().place(ram);
         // Two spots get the key 0, so the picture lookup runs twice; with one ready call and one
         // open call this makes the four returns stated below.
         ram.store32(PanelGameData::kHotSpots + 32 * 4 + 24, 0);
         ram.store32(PanelGameData::kHotSpots + 32 * 9 + 24, 0);
       },
       4},
      {"value", kValue, {}, {{kSearch, {static_cast<std::int32_t>(kNone)}}}, {}, {}, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_pointer_hot_spots), std::vector<std::string>{});
  fixtures::GuestMachine machine;
  register_pointer_hot_spots(machine.table);
  fixtures::HandRun hand(machine);
  // 0x14D33C lies in the search but 8 bytes beyond the open call's return at 0x14D334, so it is no
  // resume point and the routine must refuse it.
  EXPECT_EQ(message_of([&] { hand.run_translation(kSearch, 0x14D33C); }),
            "Translated routine 14D2D8 cannot resume at 0x14d33c");
}

}  // namespace
}  // namespace hq7

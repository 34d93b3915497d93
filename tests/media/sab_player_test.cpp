/*
 * Runs the SAB player's routines on guest memory and checks the words they leave there. A player
 * is a block of words with its current file, a float clock and a ring of queued files. One routine
 * starts a file, others queue, run or fast-forward the ring, and advance_sab_clock runs the game
 * player's queue, writes the file and frame to display and then adds the step to the clock. The
 * fixture places three files in the pool before each test. Where a call must change nothing, an
 * open transaction's journal has to stay empty.
 */
#include "media/sab_player.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sab_file_builder.h"
#include "guest/guest_transaction.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "media/sab_pool.h"

namespace hq7 {
namespace {

using fixtures::BuiltSabFile;
using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::SabFileBuilder;

// The clock works on this player, and routine 0x1397B0 queues on it without being given its
// address.
constexpr std::uint32_t kGamePlayer = 0x2062E0;
// A second block of memory for the routines that take a player address. The clock never advances
// it, so a test can set its words and find them unchanged by a tick.
constexpr std::uint32_t kPlayer = 0x250000;
// The clock's output: the address of the file to display, followed by the frame number within it.
constexpr std::uint32_t kDisplayFile = 0x1830004;
constexpr std::uint32_t kDisplayFrame = 0x1830008;
// While this word is zero the clock does nothing, so the fixture has to fill it.
constexpr std::uint32_t kCompletedDescriptor = 0x206810;
constexpr std::uint32_t kHoldWord = 0x2062AC;
constexpr std::uint32_t kDefaultStep = 0x206258;
// A float that replaces the default step when it is not zero.
constexpr std::uint32_t kStepOverride = 0x236458;
// A non-zero value stops the clock and the display update together, unlike the hold and freeze
// words, which stop only the clock.
constexpr std::uint32_t kOffWord = 0x235FBC;
constexpr std::uint32_t kFreezeWord = 0x236104;

// Player fields by offset.
constexpr std::uint32_t kHead = 68, kTail = 72, kPlaying = 76, kLoop = 80, kFinished = 84,
                        kStep = 96, kClock = 100, kFrameCount = 120, kFrameTag = 124;

// Guest memory holds clocks and steps as the bit patterns of floats, so tests store and compare
// them through this conversion.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

using Shown = std::pair<std::uint32_t, std::uint32_t>;  // display file and frame

class SabPlayerTest : public ::testing::Test {
 protected:
  // Three resident files: A of 3 frames, B of 5 frames that loops, C of 2 frames.
  SabPlayerTest() {
    // The frame counts 3, 5 and 2 all differ, so a clock set to a file's end tells which file it
    // belongs to.
    files_.push_back(SabFileBuilder().seed(1).frames(3, {.width = 16, .height = 8}).build());
    files_.push_back(
        SabFileBuilder().seed(2).loop(1).frames(5, {.width = 16, .height = 8}).build());
    files_.push_back(SabFileBuilder().seed(3).frames(2, {.width = 16, .height = 8}).build());
    // The views are taken after the last push_back, since growing the vector can move the files
    // they refer to.
    const SabFileBytes list[] = {
        {"a", files_[0].view()}, {"b", files_[1].view()}, {"c", files_[2].view()}};
    group_sab_files(ram_, list);
    ram_.store32(kCompletedDescriptor, 0x22B000);
    // With a step of 1 each tick moves on by exactly one frame.
    ram_.store32(kDefaultStep, bits(1.0f));
  }

  // Reads the file's guest address from its pool row. Rows are 32 bytes apart with the address at
  // offset 24, so file 1 is read from 0x1830048.
  std::uint32_t file(std::uint32_t i) { return ram_.load32(0x1830010 + 32 * i + 24); }
  std::uint32_t word(std::uint32_t address) { return ram_.load32(address); }
  float clock(std::uint32_t player = kGamePlayer) {
    return std::bit_cast<float>(word(player + kClock));
  }
  // Calls a routine by its guest address, straight through the dispatch function. The router in
  // front of it is tested on its own at the end.
  std::uint32_t sab(std::uint32_t routine, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                    std::uint32_t a2 = 0) {
    return dispatch_sab_function(ram_, routine, a0, a1, a2);
  }
  // The returned pair belongs to the clock as it stood before the call, because the step is added
  // after the frame has been chosen.
  Shown tick() {
    advance_sab_clock(ram_);
    return {word(kDisplayFile), word(kDisplayFrame)};
  }

  GuestRam ram_;
  std::vector<BuiltSabFile> files_;
};

TEST_F(SabPlayerTest, StartingAFileFillsThePlayerFromItsHeader) {
  const std::uint32_t a = file(0);
  const BuiltSabFile& built = files_[0];
  EXPECT_EQ(sab(0x146960, kPlayer, a), 0u);
  const std::uint32_t header = a + built.header_offset;
  // The player receives absolute addresses: the frame table at header + 28 and the palettes at the
  // file's address plus their stored offsets. The last entry is the downsample word as stored, not
  // the shift made from it.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0, a},
      {76, 1},
      {104, header},
      {108, a},
      {116, header + 28},
      {120, 3},
      {128, 2},
      {80, 0},
      {132, a + built.palette_offset},
      {136, a + built.mask_palette_base},
      {140, 0xFFFFFFFF}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(word(kPlayer + offset), value) << offset;

  // A placed header (first word 0) is at the file itself, its offsets counting from its third
  // word.
  constexpr std::uint32_t kPlaced = 0x260000;
  ram_.store32(kPlaced, 0);
  ram_.store16(kPlaced + 4, 2);
  ram_.store16(kPlaced + 6, 1);
  ram_.store32(kPlaced + 8, 0x270000);
  ram_.store32(kPlaced + 12, 5);
  ram_.store32(kPlaced + 16, 0x100);
  ram_.store32(kPlaced + 20, 0x200);
  ram_.store32(kPlaced + 24, 3);
  start_sab_file(ram_, kPlayer, kPlaced);
  // The palettes count from 0x270000, so 0x100 becomes 0x270100, while the frame table still
  // follows the header directly at kPlaced + 28.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> placed = {
      {0, kPlaced}, {104, kPlaced}, {108, 0x270000}, {116, kPlaced + 28}, {120, 5},
      {128, 2},     {80, 1},        {132, 0x270100}, {136, 0x270200},     {140, 3}};
  for (const auto& [offset, value] : placed) EXPECT_EQ(word(kPlayer + offset), value) << offset;
}

TEST_F(SabPlayerTest, AQueuedFileStartsAtOnceUnlessItWaits) {
  // A finished word left over from earlier must be cleared when the queue starts a file, or the
  // next waiting entry would not wait.
  ram_.store32(kPlayer + kFinished, 1);
  sab(0x146B50, kPlayer, file(0), 0);
  EXPECT_EQ(word(kPlayer), file(0));
  EXPECT_EQ(clock(kPlayer), 0.0f);
  EXPECT_EQ(word(kPlayer + kFinished), 0u);
  // Head and tail are both 1: the entry went into slot 0 and was taken out again in the same call.
  EXPECT_EQ(word(kPlayer + kHead), 1u);
  EXPECT_EQ(word(kPlayer + kTail), 1u);
  // Flag 2 starts with the clock at the end, at once even while A has not finished.
  sab(0x146B50, kPlayer, file(1), 2);
  EXPECT_EQ(word(kPlayer), file(1));
  // File B has five frames, so its end is a clock of 5.
  EXPECT_EQ(clock(kPlayer), 5.0f);
  // Flag 1 waits while a file plays that has not finished.
  sab(0x146B50, kPlayer, file(2), 1);
  EXPECT_EQ(word(kPlayer), file(1));
  // The head stays on the waiting entry while the tail has moved past it, so one entry is pending.
  EXPECT_EQ(word(kPlayer + kHead), 2u);
  EXPECT_EQ(word(kPlayer + kTail), 3u);
  ram_.store32(kPlayer + kFinished, 1);
  sab(0x1469E0, kPlayer);
  EXPECT_EQ(word(kPlayer), file(2));
  EXPECT_EQ(word(kPlayer + kHead), 3u);
}

// A waits its turn behind the playing file: A is shown through its three frames, holds its last
// while the clock passes the count, and the queued file starts at the next queue run.
TEST_F(SabPlayerTest, AnEntryWithTheWaitFlagStartsOnceThePlayingFileHasFinished) {
  const std::uint32_t a = file(0);
  const std::uint32_t c = file(2);
  sab(0x146B50, kGamePlayer, a, 0);
  sab(0x1397B0, c);
  EXPECT_EQ(word(kGamePlayer), a);
  // The clock reads 0, 1, 2 and 3 on the first four ticks. At 3 it reaches A's count, so frame 2
  // is held and the finished word set. That happens after the tick's queue run, so C starts only
  // on the fifth tick, with its clock at 0.
  const std::vector<Shown> expected = {{a, 0}, {a, 1}, {a, 2}, {a, 2}, {c, 0}, {c, 1}};
  const std::vector<std::uint32_t> finished = {0, 0, 0, 1, 0, 0};
  for (std::size_t frame = 0; frame < expected.size(); ++frame) {
    EXPECT_EQ(tick(), expected[frame]) << frame;
    EXPECT_EQ(word(kGamePlayer + kFinished), finished[frame]) << frame;
  }
  // Equal head and tail mean an empty queue.
  EXPECT_EQ(word(kGamePlayer + kHead), word(kGamePlayer + kTail));
}

TEST_F(SabPlayerTest, ALoopingFileWrapsAndAnotherHoldsItsLastFrame) {
  struct Case {
    std::uint32_t resident;
    float clock;
    std::uint32_t shown;
    std::uint32_t finished;
  };
  // The frame is the clock rounded down, and for the looping file also taken modulo its count:
  // 12.0 gives 12 - 10 = 2. Both kinds of file are marked finished from the count onwards.
  // Negative zero is accepted as zero, although other negative clocks are refused.
  const std::vector<Case> cases = {
      {0, 0.0f, 0, 0},  {0, 2.5f, 2, 0},
      {0, 3.0f, 2, 1},  {0, 1000.0f, 2, 1},
      {1, 4.9f, 4, 0},  {1, 5.0f, 0, 1},
      {1, 7.9f, 2, 1},  {1, 12.0f, 2, 1},
      {0, -0.0f, 0, 0}, {0, std::numeric_limits<float>::denorm_min(), 0, 0},
  };
  for (const Case& c : cases) {
    start_sab_file(ram_, kGamePlayer, file(c.resident));
    ram_.store32(kGamePlayer + kClock, bits(c.clock));
    // Cleared first, so that a 1 afterwards can only come from this tick.
    ram_.store32(kGamePlayer + kFinished, 0);
    EXPECT_EQ(tick(), Shown(file(c.resident), c.shown)) << c.resident << " at " << c.clock;
    EXPECT_EQ(word(kGamePlayer + kFinished), c.finished) << c.resident << " at " << c.clock;
    // The stored clock is not wrapped for a looping file. After showing frame 2 at 12.0 it is
    // 13.0, which keeps the file finished for entries that wait.
    EXPECT_EQ(clock(), c.clock + 1.0f) << c.resident << " at " << c.clock;
  }
}

TEST_F(SabPlayerTest, AFullQueueDropsTheRequestWithoutRunningTheQueue) {
  sab(0x146960, kPlayer, file(0));
  // A was started directly and has not finished, so nothing leaves the queue. Seven entries fill
  // it: one of the eight slots stays unused, as otherwise a full ring would look the same as an
  // empty one.
  for (std::uint32_t k = 0; k < 7; ++k) sab(0x146B50, kPlayer, file(1), 1);
  ASSERT_EQ(word(kPlayer + kHead), 0u);
  ASSERT_EQ(word(kPlayer + kTail), 7u);
  // A run of the queue would now start its head.
  ram_.store32(kPlayer + kFinished, 1);
  {
    // The journal lists the writes made since the transaction opened, so an empty one shows that
    // neither the queue nor the player was touched.
    GuestTransaction transaction(ram_);
    EXPECT_EQ(sab(0x146B50, kPlayer, file(2), 0), 0u);
    EXPECT_TRUE(ram_.journal().empty());
  }
  EXPECT_EQ(word(kPlayer), file(0));
  EXPECT_EQ(word(kPlayer + kTail), 7u);
  // The same on the game's own player through 0x1397B0, with the head further on.
  ram_.store32(kGamePlayer + kHead, 3);
  // A tail one behind the head is the same full state after the ring has wrapped.
  ram_.store32(kGamePlayer + kTail, 2);
  {
    GuestTransaction transaction(ram_);
    sab(0x1397B0, file(2));
    EXPECT_TRUE(ram_.journal().empty());
  }
  // The queue's run starts the head file and leaves the others waiting.
  sab(0x1469E0, kPlayer);
  EXPECT_EQ(word(kPlayer), file(1));
  EXPECT_EQ(word(kPlayer + kHead), 1u);
}

TEST_F(SabPlayerTest, IsPlayingWhileTheClockIsBelowTheFrameCount) {
  struct Case {
    const char* name;
    std::uint32_t file, playing;
    float clock;
    std::uint32_t v0;
  };
  // Three conditions must hold together: a file is set, the playing word is not zero, and the
  // clock is below the count of 3. Each row breaks at most one of them, and a clock of exactly 3.0
  // no longer counts as playing.
  const std::vector<Case> cases = {
      {"no file", 0, 1, 0.0f, 0},      {"not started", 1, 0, 0.0f, 0},
      {"at the start", 1, 1, 0.0f, 1}, {"before the end", 1, 1, 2.99f, 1},
      {"at the end", 1, 1, 3.0f, 0},   {"past the end", 1, 1, 9.0f, 0},
  };
  for (const Case& c : cases) {
    start_sab_file(ram_, kPlayer, file(0));
    if (c.file == 0) ram_.store32(kPlayer, 0);
    ram_.store32(kPlayer + kPlaying, c.playing);
    ram_.store32(kPlayer + kClock, bits(c.clock));
    EXPECT_EQ(sab(0x146BE0, kPlayer), c.v0) << c.name;
  }
}

TEST_F(SabPlayerTest, ForwardStartsEveryQueuedFileAndEndsAtTheLastOnesEnd) {
  {
    GuestTransaction transaction(ram_);
    sab(0x146B50, kPlayer, file(0), 1);
    // Clearing the file and setting the head back to 0 leaves one entry in the queue with no file
    // playing. The commit below keeps this state for the steps that follow.
    ram_.store32(kPlayer, 0);
    ram_.store32(kPlayer + kHead, 0);
    transaction.commit();
  }
  // With no file playing the queue stays.
  {
    GuestTransaction transaction(ram_);
    sab(0x146C18, kPlayer);
    EXPECT_TRUE(ram_.journal().empty());
  }
  sab(0x146960, kPlayer, file(2));
  // The queue now holds A and then B, both with the wait flag, while C plays.
  sab(0x146B50, kPlayer, file(1), 1);
  ram_.store32(kPlayer + kFinished, 1);
  ram_.store32(kPlayer + kClock, bits(0.5f));
  sab(0x146C18, kPlayer);
  // Forwarding ignores the wait and takes both entries. Only the last one leaves its mark: B's
  // loop word, and its count of 5 as the clock.
  EXPECT_EQ(word(kPlayer), file(1));
  EXPECT_EQ(word(kPlayer + kHead), 2u);
  EXPECT_EQ(word(kPlayer + kTail), 2u);
  EXPECT_EQ(word(kPlayer + kFinished), 0u);
  EXPECT_EQ(word(kPlayer + kLoop), 1u);
  EXPECT_EQ(clock(kPlayer), 5.0f);
  // An empty queue only moves the clock to the end of the file that plays.
  ram_.store32(kPlayer + kClock, bits(1.0f));
  sab(0x146C18, kPlayer);
  EXPECT_EQ(word(kPlayer), file(1));
  EXPECT_EQ(clock(kPlayer), 5.0f);
}

TEST_F(SabPlayerTest, RefusesBrokenQueuesClocksAndUnknownRoutines) {
  // One word is overwritten and one routine then called. Routine 0 stands for a tick of the clock
  // instead.
  struct Case {
    const char* name;
    std::uint32_t at, value;
    std::uint32_t routine;
    const char* message;
  };
  const std::uint32_t p = kPlayer;
  const std::uint32_t g = kGamePlayer;
  // Queue positions run from 0 to 7, and each entry point reports a bad one with its own message.
  // The clock is converted to a whole frame number, so NaN, infinity and 2^31, which is too large
  // for a signed 32-bit integer, are all refused, and so is a file without frames.
  const std::vector<Case> cases = {
      {"head 8", p + kHead, 8, 0x1469E0, kInvalidSabQueueMessage},
      {"tail 8", p + kTail, 8, 0x1469E0, kInvalidSabQueueMessage},
      {"queueing on tail 8", p + kTail, 8, 0x146B50, kInvalidSabQueueTailMessage},
      {"queueing on the game's tail 9", g + kTail, 9, 0x1397B0, kInvalidSabQueueTailMessage},
      {"forward over head 8", p + kHead, 8, 0x146C18, kInvalidSabForwardQueueMessage},
      {"the clock's queue", g + kHead, 8, 0, kInvalidSabQueueMessage},
      {"a NaN clock", g + kClock, bits(std::numeric_limits<float>::quiet_NaN()), 0,
       kInvalidSabClockMessage},
      {"a negative clock", g + kClock, bits(-1.0f), 0, kInvalidSabClockMessage},
      {"a clock of 2^31", g + kClock, bits(2147483648.0f), 0, kInvalidSabClockMessage},
      {"an infinite clock", g + kClock, bits(std::numeric_limits<float>::infinity()), 0,
       kInvalidSabClockMessage},
      {"no frames", g + kFrameCount, 0, 0, kInvalidSabClockMessage},
      {"an unknown routine", p, 0, 0x146B58, kUnrecoveredSabFunctionMessage},
  };
  for (const Case& c : cases) {
    // Never committed, so the damage is undone at the end of each pass and the next case starts
    // from sound queues and clocks.
    GuestTransaction transaction(ram_);
    // Both players get a valid file first, so the damaged word is the only thing left to object
    // to.
    sab(0x146960, kPlayer, file(0));
    sab(0x146960, kGamePlayer, file(0));
    ram_.store32(c.at, c.value);
    const std::string message = message_of([&] {
      if (c.routine == 0) {
        advance_sab_clock(ram_);
      } else {
        sab(c.routine, kPlayer, file(1), 0);
      }
    });
    EXPECT_EQ(message, c.message) << c.name;
  }
  EXPECT_THROW(sab(0x146B58), std::invalid_argument);
  // The player address lies outside guest memory, so the memory access itself throws and not the
  // dispatcher.
  EXPECT_THROW(sab(0x1469E0, 0x40250000), std::out_of_range);
}

TEST_F(SabPlayerTest, TheClockHonoursTheGamesWords) {
  sab(0x146960, kGamePlayer, file(1));
  // A recognisable value that no file has as its address. A tick that does run replaces it.
  ram_.store32(kDisplayFile, 0x99);
  // The clock does nothing while the pool is empty, no scene has completed, or the off word is
  // set.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> idle = {
      {0x1830000, 0}, {kCompletedDescriptor, 0}, {kOffWord, 1}};
  for (const auto& [at, value] : idle) {
    const std::uint32_t kept = word(at);
    // Written before the transaction opens, so that the journal records only what the clock does.
    // The old value is put back afterwards, because each word must be tested alone.
    ram_.store32(at, value);
    {
      GuestTransaction transaction(ram_);
      advance_sab_clock(ram_);
      EXPECT_TRUE(ram_.journal().empty()) << std::hex << at;
    }
    ram_.store32(at, kept);
  }
  // The freeze and hold words keep the clock where it is, but the display is still set.
  for (const std::uint32_t stop : {kFreezeWord, kHoldWord}) {
    // The transaction is dropped at the end of the pass and takes the stop word with it. Otherwise
    // the steps below would find the clock still held.
    GuestTransaction transaction(ram_);
    ram_.store32(stop, 1);
    ram_.store32(kGamePlayer + kClock, bits(2.0f));
    EXPECT_EQ(tick(), Shown(file(1), 2)) << std::hex << stop;
    EXPECT_EQ(clock(), 2.0f);
  }
  // The step is the override float when it is non-zero, else the default word.
  ram_.store32(kGamePlayer + kClock, bits(0.0f));
  // A quarter step shows that fractions add up in the clock: it goes to 0.25 here and, with the
  // default step of 2, to 2.25 below.
  ram_.store32(kStepOverride, bits(0.25f));
  tick();
  EXPECT_EQ(word(kGamePlayer + kStep), bits(0.25f));
  EXPECT_EQ(clock(), 0.25f);
  ram_.store32(kStepOverride, 0);
  ram_.store32(kDefaultStep, bits(2.0f));
  tick();
  EXPECT_EQ(word(kGamePlayer + kStep), bits(2.0f));
  EXPECT_EQ(clock(), 2.25f);
  // The frame record's tag is taken when the record's first word is non-zero.
  const BuiltSabFile& built = files_[1];
  // The clock stands at 2.25 by now, so the next tick reads the record of frame 2, whose tag is at
  // offset 12.
  const std::uint32_t record = file(1) + built.frame_records[2];
  ram_.store32(record + 12, 7);
  EXPECT_EQ(tick(), Shown(file(1), 2));
  EXPECT_EQ(word(kGamePlayer + kFrameTag), 7u);
  ram_.store32(record, 0);
  ram_.store32(record + 12, 9);
  // The clock is set back so that the same record is read again. Its first word is now zero, so
  // the new tag 9 is ignored and the player keeps 7.
  ram_.store32(kGamePlayer + kClock, bits(2.0f));
  tick();
  EXPECT_EQ(word(kGamePlayer + kFrameTag), 7u);
}

// Sends each routine address through the router and checks its effect as well as its return value,
// since most of them return 0 either way.
TEST_F(SabPlayerTest, TheRouterSendsTheSixRoutinesToTheServer) {
  GuestMachine machine;
  ReplacementFamilyRegistry registry;
  SabFunctionServer server;
  registry.set_server(ServerSlot::kDispatchSabFunction, server);
  StandardSourceCallRouter router(registry);
  // The router is set before the dispatcher is taken from the machine below.
  machine.parts.router = &router;
  const BuiltSabFile& built = files_[0];
  const SabFileBytes list[] = {{"a", built.view()}};
  group_sab_files(machine.ram, list);
  const std::uint32_t a = machine.ram.load32(0x1830010 + 24);
  const GuestCallDispatcher dispatcher = machine.dispatcher();
  const auto route = [&](std::uint32_t target, std::uint32_t a0, std::uint32_t a1 = 0,
                         std::uint32_t a2 = 0) {
    return router.call(dispatcher, machine.ram, target, a0, a1, a2, 0, nullptr);
  };
  // The calls depend on each other: starting A makes it play, forwarding moves the clock to its
  // end so that it no longer does, and queueing it with flag 0 starts it again from 0.
  EXPECT_EQ(route(0x146960, kPlayer, a), 0u);
  EXPECT_EQ(route(0x146BE0, kPlayer), 1u);
  EXPECT_EQ(route(0x146C18, kPlayer), 0u);
  EXPECT_EQ(route(0x146BE0, kPlayer), 0u);
  EXPECT_EQ(route(0x146B50, kPlayer, a, 0), 0u);
  EXPECT_EQ(route(0x146BE0, kPlayer), 1u);
  EXPECT_EQ(route(0x1397B0, a), 0u);
  // The game player had no file, so the request started at once even though this routine queues
  // with the wait flag.
  EXPECT_EQ(machine.ram.load32(kGamePlayer), a);
  EXPECT_EQ(route(0x1469E0, kGamePlayer), 0u);
}

}  // namespace
}  // namespace hq7

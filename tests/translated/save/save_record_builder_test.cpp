#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/save_module_machine.h"
#include "fixtures/save_module_ram.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "persist/card_threads.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"
#include "translated/save/save_module.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::HandRun;
using fixtures::read_trace;
using fixtures::RecordingStandIns;
using fixtures::SaveModuleMachine;
using fixtures::StandInCall;

constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
constexpr std::uint32_t kBuild = 0x1050E0;
constexpr std::uint32_t kChecksum = 0x105410;
constexpr std::uint32_t kStoreChecksum = 0x105458;
constexpr std::uint32_t kWorkerBusy = 0x104B90;
constexpr std::uint32_t kOptionQuery = 0x175F78;
constexpr std::uint32_t kCheckpoint = 0x104E10;
constexpr std::uint32_t kNewGameWord = SaveHeader::kLive + SaveHeader::kNewGame;
constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
constexpr std::uint32_t kLast = SaveRequest::kLastPosted;

// The section writers in the order the builder calls them, with their sections.
struct Writer {
  std::uint32_t address;
  std::uint32_t section;
};
// Section 0 is written last, so an index into this array is not a section number: entry 6 is
// section 7 and entry 7 is section 0.
constexpr std::array<Writer, 8> kWriters = {{{0x10BD50, 1},
                                             {0x101080, 2},
                                             {0x19CE48, 3},
                                             {0x1ABFA0, 4},
                                             {0x1ADAB0, 5},
                                             {0x1AF4B0, 6},
                                             {0x106690, 7},
                                             {0x106338, 0}}};

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

// The guest image equals before outside the nested runs' stacks and the stand-ins' log.
bool same_game_image(const std::vector<std::uint8_t>& before, const GuestRam& ram) {
  // before has to be a copy of the whole image, since the last range compared below runs to
  // kGuestRamSize.
  const auto now = ram.bytes().begin();
  const auto same = [&](std::uint32_t from, std::uint32_t to) {
    return std::equal(before.begin() + from, before.begin() + to, now + from);
  };
  // With this order the three ranges run upwards and leave out just the two areas. Were the log
  // below the stacks, the middle range would run backwards.
  static_assert(kNestedStacksEnd < RecordingStandIns::kArea);
  return same(0, kNestedStacksBase) && same(kNestedStacksEnd, RecordingStandIns::kArea) &&
         same(RecordingStandIns::kAreaEnd, kGuestRamSize);
}

class SaveRecordBuilderTest : public ::testing::Test {
 protected:
  SaveRecordBuilderTest() {
    register_save_record_builder(table(), resume_points_);
    RecordingStandIns& stand_ins = machine_.stand_ins;
    stand_ins.add(table(), kWorkerBusy, 0);
    stand_ins.add(table(), kOptionQuery, 0);
    stand_ins.add(table(), kCheckpoint, 0x55);
    for (const Writer& writer : kWriters) stand_ins.add(table(), writer.address, 1);
    // The pending request carries recognisable words.
    for (std::uint32_t offset = 0; offset < SaveRequest::kSize; offset += 4) {
      ram().store32(kPending + offset, 0xA000 + offset);
      ram().store32(kLast + offset, 0xB000 + offset);
    }
    // The loop has planted junk in these two words as well, and the builder acts on them: code 0
    // lets a build go ahead, and buffer 0 selects the first buffer.
    ram().store32(kPending + SaveRequest::kCode, 0);
    ram().store32(kPending + SaveRequest::kBuffer, 0);
    // A value other than 0, so that the builder's clearing of the word can be seen.
    ram().store32(kNewGameWord, 5);
  }

  GuestRam& ram() { return machine_.ram(); }
  TranslatedFunctionTable& table() { return machine_.table(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  // A run as native code makes it: through the router, nested, committed.
  std::uint64_t routed(std::uint32_t routine) {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = machine_.router.call(dispatcher, ram(), routine, 0, 0, 0, 0, nullptr);
    transaction.commit();
    return v0;
  }
  // Calls the builder as a nested guest call without the router. The commit happens whatever the
  // answer, so writes made by a build that failed or refused would be seen by the tests.
  std::uint64_t build() {
    const GuestCallDispatcher dispatcher = machine_.dispatcher();
    GuestTransaction transaction(ram());
    const std::uint64_t v0 = NestedGuestCall(dispatcher, ram(), kBuild, 0, 0, 0, 0, nullptr);
    transaction.commit();
    return v0;
  }

  SaveModuleMachine machine_;
  CardThreadResumePoints resume_points_;
};

TEST_F(SaveRecordBuilderTest, BuildWritesTheSectionsIntoThePendingBufferAndFlipsIt) {
  // Section 3 has a negative extra length, section 4 one byte of extra data.
  ram().store32(SaveHeader::descriptor(SaveHeader::kLive, 3) + SectionDescriptor::kExtraLength,
                0xFFFFFFFB);
  // This offset must go unused: with a length of -5 the writer of section 3 gets 0 as its second
  // argument, not base + 0x3000.
  ram().store32(SaveHeader::descriptor(SaveHeader::kLive, 3) + SectionDescriptor::kExtraOffset,
                0x3000);
  ram().store32(SaveHeader::descriptor(SaveHeader::kLive, 4) + SectionDescriptor::kExtraLength, 1);
  ram().store32(SaveHeader::descriptor(SaveHeader::kLive, 4) + SectionDescriptor::kExtraOffset,
                0x2000);
  const fixtures::SaveModuleData data = fixtures::synthetic_save_module();
  // Indexed by section, where 0 means that the writer gets 0 in place of an extra address. For
  // section 4 a single byte of extra data is enough to get a real one.
  const std::array<std::uint32_t, 8> extra = {0, data.descriptors[1].extra_offset, 0, 0, 0x2000, 0,
                                              0, data.descriptors[7].extra_offset};

  // Buffer 0, then buffer 1 with a save of the checkpoint routine waiting in it.
  for (const std::uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    machine_.stand_ins.clear_log();
    // The buffer word is not set here. The first build flips it to 1 and the second pass relies on
    // that, so the two passes have to run in this order.
    ram().store32(kPending + SaveRequest::kCode, index);
    const std::vector<std::uint8_t> pending = bytes_at(ram(), kPending, SaveRequest::kSize);
    ram().store32(kNewGameWord, 5);

    EXPECT_EQ(build(), 1u);
    const std::uint32_t base = data.buffers[index];
    std::vector<std::uint32_t> targets = {kWorkerBusy};
    for (const Writer& writer : kWriters) targets.push_back(writer.address);
    EXPECT_EQ(machine_.stand_ins.targets(), targets);
    const std::vector<StandInCall> calls = machine_.stand_ins.calls();
    // Log entry 0 is the busy query, so the writer at index i is entry i + 1.
    for (std::size_t i = 0; i < kWriters.size(); ++i) {
      const std::uint32_t section = kWriters[i].section;
      SCOPED_TRACE(section);
      EXPECT_EQ(calls[i + 1].a0, base + SaveRecord::kSectionOffsets[section]);
      EXPECT_EQ(calls[i + 1].a1, extra[section] == 0 ? 0 : base + extra[section]);
    }
    EXPECT_EQ(word(kNewGameWord), 0u);

    // The last posted request names the buffer just written; the pending one is cleared and the
    // next save uses the other buffer.
    std::vector<std::uint8_t> last = pending;
    // Only the code word differs from the pending request; the buffer word and the planted words
    // behind it are carried over. Guest words are little-endian, so setting one byte after zeroing
    // four gives the whole small value.
    std::fill(last.begin(), last.begin() + 4, 0);
    last[SaveRequest::kCode] = SaveRequest::kBuiltSaveCode;
    EXPECT_EQ(bytes_at(ram(), kLast, SaveRequest::kSize), last);
    std::vector<std::uint8_t> cleared = pending;
    std::fill(cleared.begin(), cleared.begin() + 8, 0);
    // 1 - index turns buffer 0 into 1 and 1 into 0. The words behind these first two keep what was
    // planted in them.
    cleared[SaveRequest::kBuffer] = static_cast<std::uint8_t>(1 - index);
    EXPECT_EQ(bytes_at(ram(), kPending, SaveRequest::kSize), cleared);
  }
}

TEST_F(SaveRecordBuilderTest, AWriterThatFailsEndsTheBuildWithTheRequestsAsTheyWere) {
  for (std::size_t failing = 0; failing < kWriters.size(); ++failing) {
    const std::uint32_t section = kWriters[failing].section;
    SCOPED_TRACE(section);
    machine_.stand_ins.clear_log();
    for (std::size_t i = 0; i < kWriters.size(); ++i) {
      // Set for all writers in each pass, because the one that failed in the pass before has to
      // succeed now.
      machine_.stand_ins.script(kWriters[i].address, {i == failing ? 0 : 1});
    }
    // Planted again in each pass, since a build that gets as far as section 7 clears it. Section 0
    // comes after 7, so a failure in either leaves 0, while a failure in sections 1 to 6 leaves
    // the 5.
    ram().store32(kNewGameWord, 5);
    const std::vector<std::uint8_t> requests = bytes_at(ram(), kLast, 0x60);

    EXPECT_EQ(build(), 0u);
    std::vector<std::uint32_t> targets = {kWorkerBusy};
    for (std::size_t i = 0; i <= failing; ++i) targets.push_back(kWriters[i].address);
    EXPECT_EQ(machine_.stand_ins.targets(), targets);
    EXPECT_EQ(bytes_at(ram(), kLast, 0x60), requests);
    // The new-game word is cleared right before section 7.
    EXPECT_EQ(word(kNewGameWord), section == 7 || section == 0 ? 0u : 5u);
  }
}

TEST_F(SaveRecordBuilderTest, ASuppressedOrRefusedBuildChangesNothing) {
  struct Case {
    const char* what;
    std::uint32_t suppressed;
    std::int32_t busy;
    std::uint32_t waiting;
    std::uint64_t v0;
  };
  // Suppression alone answers 1, as a finished build does, though no writer is called. A busy
  // worker outweighs it: busy and suppressed together give 0. The codes 0 and 1 do not stand in
  // the way of a build, but 2 and a negative one refuse it.
  const Case cases[] = {
      {"suppressed", 1, 0, 0, 1},
      {"suppressed with a save waiting", 0xFFFFFFFF, 0, 1, 1},
      {"worker A busy", 0, 1, 0, 0},
      {"worker A busy and suppressed", 1, -1, 0, 0},
      {"a request of worker A waiting", 0, 0, 2, 0},
      {"a negative request code", 0, 0, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.stand_ins.clear_log();
    machine_.stand_ins.script(kWorkerBusy, {c.busy});
    ram().store32(SaveModuleWords::kSaveSuppressed, c.suppressed);
    ram().store32(kPending + SaveRequest::kCode, c.waiting);
    // Taken after the case's own words are stored, so the comparison sees changes made by the
    // build and not by the test.
    const std::vector<std::uint8_t> before = image_of(ram());
    EXPECT_EQ(build(), c.v0);
    EXPECT_EQ(machine_.stand_ins.targets(), std::vector<std::uint32_t>{kWorkerBusy});
    EXPECT_TRUE(same_game_image(before, ram()));
  }
}

TEST_F(SaveRecordBuilderTest, TheCheckpointRequestGoesOnOnlyWhenTheOptionAllowsIt) {
  const std::vector<std::uint8_t> before = image_of(ram());
  EXPECT_EQ(routed(kCheckpointRequest), 0u);
  EXPECT_TRUE(same_game_image(before, ram()));
  std::vector<StandInCall> calls = machine_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, kOptionQuery);
  EXPECT_EQ(calls[0].a0, 30u);

  // Were the option set, the checkpoint routine would return in its place to its caller.
  machine_.stand_ins.clear_log();
  machine_.stand_ins.script(kOptionQuery, {1});
  EXPECT_EQ(routed(kCheckpointRequest), 0x55u);
  calls = machine_.stand_ins.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].target, kCheckpoint);
  EXPECT_EQ(calls[1].ra, kReturnSentinel);
  // The query ran with the routine's 16-byte frame in place. The checkpoint routine sees the stack
  // 16 bytes higher and the caller's own return address, so the frame was released before the
  // jump.
  EXPECT_EQ(calls[1].sp, calls[0].sp + 16);
}

// ---- checksums -----------------------------------------------------------------------------

// A worker A that sleeps, then stores the checksum of the record whose address lies in
// kRecordWord, traces the answer and sleeps again.
constexpr std::uint32_t kWorker = 0x103CA0;
constexpr std::uint32_t kSleep = 0x1B52A0;
constexpr std::uint32_t kSleepSite = 0x103CB4;
constexpr std::uint32_t kChecksumSite = 0x103CC0;
constexpr std::uint32_t kWorkerLoop = 0x103CA8;
constexpr std::uint32_t kRecordWord = 0x256000;

// A false g.call ends this entry, and the next one jumps to the label behind that call without
// reserving the frame again. The record's address is loaded from kRecordWord in each round, so a
// test can switch to another record while the worker sleeps.
std::uint64_t checksum_worker(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kSleepSite + 8:
      goto after_sleep;
    case kChecksumSite + 8:
      goto after_checksum;
    default:
      break;
  }
  g.reserve_frame(16);
  for (;;) {
    if (!g.call(kSleep, kSleepSite)) return 0;
  after_sleep:
    ctx.set_w(kA0, g.load32(kRecordWord));
    if (!g.call(kStoreChecksum, kChecksumSite)) return 0;
  after_checksum:
    append_trace(g, ctx.w(kV0));
    g.loop(kWorkerLoop);
  }
}

// These have to match the switch above. The points inside kStoreChecksum come from the
// registration in the base fixture.
constexpr std::array<std::uint32_t, 2> kWorkerPoints = {kSleepSite + 8, kChecksumSite + 8};

// The stored checksum a record starts with.
constexpr std::uint32_t kStoredChecksum = 0x7FFFFFFF;

class ChecksumTest : public SaveRecordBuilderTest {
 protected:
  ChecksumTest() {
    table().add(kWorker, checksum_worker);
    resume_points_.add(kWorker, kWorkerPoints);
    machine_.stand_ins.add_resume_points(resume_points_);
  }

  // A record at address of size bytes (size word as given), its words after the header filled.
  std::uint32_t place_record(std::uint32_t address, std::uint32_t size_word,
                             std::uint32_t filled_words) {
    // Unsigned, so it wraps modulo 2^32 as the 32-bit checksum it is compared with does.
    std::uint32_t sum = 0;
    std::uint32_t value = 0x9E3779B9;
    for (std::uint32_t i = 0; i < filled_words; ++i) {
      // Gives varied words that use the high bits too, so a skipped or repeated word shows in the
      // sum.
      value = value * 1664525u + 1013904223u;
      ram().store32(address + SaveRecord::kChecksummed + 4 * i, value);
      sum += value;
    }
    // Stored as given, even if it disagrees with filled_words. That lets a test name a size
    // outside the buffer without filling that much memory.
    ram().store32(address + SaveHeader::kRecordSize, size_word);
    ram().store32(address + SaveHeader::kChecksum, kStoredChecksum);
    return sum;
  }
  // The one-pass checksum with worker A's budget; the budget it leaves.
  std::uint64_t one_pass(std::uint32_t record, std::uint32_t* budget_left = nullptr) {
    HandRun hand(machine_.machine);
    // Starting from a known budget, a caller can tell from what is left whether the routine used
    // any of it.
    hand.memory.branch_budget = kCardThreadBranchBudget;
    hand.context.set_w(kA0, record);
    hand.call(kChecksum, 0x105B44);
    if (budget_left != nullptr) *budget_left = hand.memory.branch_budget;
    return hand.context.r(kV0);
  }
  // Runs worker A until it has traced the checksum's answer: the run (from 1) in which it did.
  std::uint32_t runs_until_stored(std::uint32_t record) {
    // Kept from one call to the next: the worker goes back to sleep after tracing, and the wake
    // word set below starts its next round.
    if (!threads_) threads_.emplace(table(), resume_points_, machine_.machine.parts);
    ram().store32(kRecordWord, record);
    ram().store32(kCardWakeWordA, 1);
    // The trace still holds the answers for earlier records, so a new answer is recognised by the
    // trace growing.
    const std::size_t traced = read_trace(ram()).size();
    // Bounds the wait, so that a store that never finishes fails the test instead of hanging it.
    // The longest case in these tests needs 1 + 32 + 1 = 34 runs.
    for (std::uint32_t run = 1; run <= 64; ++run) {
      GuestTransaction transaction(ram());
      threads_->run(ram(), volume_, kWorker);
      transaction.commit();
      const std::vector<std::uint32_t> trace = read_trace(ram());
      if (trace.size() > traced) {
        EXPECT_EQ(trace.back(), 1u);
        return run;
      }
      // A run that ends before the answer must leave the old checksum in place, so that no partial
      // sum appears in the record.
      EXPECT_EQ(ram().load32(record + SaveHeader::kChecksum), kStoredChecksum) << run;
    }
    ADD_FAILURE() << "the checksum was never stored";
    return 0;
  }

  MemoryCardVolume volume_{[] { return std::uint64_t{0}; }};
  std::optional<CardThreads> threads_;
};

TEST_F(ChecksumTest, BothChecksumsAgreeAndTheStoreTakesOneRunPerBatch) {
  struct Case {
    const char* what;
    std::uint32_t words;
    std::uint32_t batches;
  };
  // A batch holds 2048 words, and a record with no words still takes one batch. 6145 = 3 * 2048 +
  // 1 words take four batches. 65524 words take 32, the last being 12 words short of full.
  const Case cases[] = {
      {"the header alone", 0, 1},
      {"one word", 1, 1},
      {"one batch", 2048, 1},
      {"a batch and a word", 2049, 2},
      {"two batches", 4096, 2},
      {"three batches and a word", 6145, 4},
      {"the whole save buffer", 65524, 32},
  };
  const std::uint32_t record = fixtures::synthetic_save_module().buffers[1];
  for (const bool parking : {false, true}) {
    machine_.stand_ins.park_after_every_call(parking);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (parking ? ", parking" : ""));
      const std::uint32_t sum =
          place_record(record, SaveRecord::kChecksummed + 4 * c.words, c.words);
      // The guest's 32-bit result is sign-extended in a 64-bit register: a sum of 0x80000001 comes
      // back as 0xFFFFFFFF80000001.
      const auto expected = static_cast<std::uint64_t>(static_cast<std::int32_t>(sum));
      EXPECT_EQ(one_pass(record), expected);
      // Cleared so that the count of option queries below covers this record alone. The store
      // needs one run more than it has batches: 6145 words make 4 batches and take 5 runs, or 6
      // with parking.
      machine_.stand_ins.clear_log();
      // The option query parks once more when every stand-in parks.
      EXPECT_EQ(runs_until_stored(record), 1 + c.batches + (parking ? 1 : 0));
      EXPECT_EQ(ram().load32(record + SaveHeader::kChecksum), sum);
      const std::vector<StandInCall> options = machine_.stand_ins.calls_to(kOptionQuery);
      ASSERT_EQ(options.size(), 1u);
      EXPECT_EQ(options[0].a0, 25u);
    }
  }
}

TEST_F(ChecksumTest, ASizeOutsideTheBufferFailsTheChecksumWithoutSumming) {
  // Near the image's end, where a sum over the words the size names would leave the image.
  constexpr std::uint32_t kRecord = kGuestRamSize - SaveRecord::kBufferSize;
  // 47 is one byte short of the 48 bytes that come before the summed words, and kBufferSize + 4 is
  // one word more than the buffer holds.
  for (const std::uint32_t size : {47u, 0u, SaveRecord::kBufferSize + 4, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    place_record(kRecord, size, 0);
    std::uint32_t budget_left = 0;
    EXPECT_EQ(one_pass(kRecord, &budget_left), 0xFFFFFFFF80000000u);
    // An untouched budget shows that the routine gave up before its summing loop.
    EXPECT_EQ(budget_left, kCardThreadBranchBudget);
    EXPECT_EQ(runs_until_stored(kRecord), 2u);
    // 0x7FFFFFFF + 1 is 0x80000000, the low word of what the one-pass routine returned. The store
    // writes this marker in place of a sum and still answers 1, as runs_until_stored checks.
    EXPECT_EQ(ram().load32(kRecord + SaveHeader::kChecksum), kStoredChecksum + 1);
  }
  // The largest size is the whole buffer.
  const std::uint32_t sum =
      place_record(kRecord, SaveRecord::kBufferSize, (SaveRecord::kBufferSize - 48) / 4);
  // This record ends exactly at the image's end, so the sum takes in the last word of guest
  // memory. The cast drops the sign extension before the comparison.
  EXPECT_EQ(static_cast<std::uint32_t>(one_pass(kRecord)), sum);
}

TEST(SaveRecordBuilderRegistration, TheStoreResumesAfterEachOfItsYields) {
  TranslatedFunctionTable table;
  CardThreadResumePoints points;
  register_save_record_builder(table, points);
  EXPECT_TRUE(points.contains(kStoreChecksum, 0x1054CC));
  EXPECT_TRUE(points.contains(kStoreChecksum, 0x105508));
  // An address inside the store that is not behind one of its two yields must not be listed, and
  // neither must the one tried in the builder.
  EXPECT_FALSE(points.contains(kStoreChecksum, 0x10547C));
  EXPECT_FALSE(points.contains(kBuild, 0x1050F4));
}

}  // namespace
}  // namespace hq7

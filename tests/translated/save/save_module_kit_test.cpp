#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/save_module_ram.h"
#include "guest/guest_transaction.h"
#include "guest/translation_kit.h"
#include "persist/card_thread_record.h"
#include "persist/card_threads.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::read_trace;
using fixtures::RecordingStandIns;
using fixtures::SaveModuleData;
using fixtures::StandInCall;

// A worker A that sleeps, then hands 0x11 to one stand-in and 0x22 to another, tracing their
// answers, and sleeps again.
constexpr std::uint32_t kWorker = 0x103CA0;
constexpr std::uint32_t kSleep = 0x1B52A0;
constexpr std::uint32_t kSleepSite = 0x103CB4;
constexpr std::uint32_t kFirstSite = 0x103CC0;
constexpr std::uint32_t kSecondSite = 0x103CD0;
constexpr std::uint32_t kLoopHead = 0x103CA8;
constexpr std::uint32_t kFirst = 0x104E10;
constexpr std::uint32_t kSecond = 0x1049F0;

// Can leave and re-enter at a call. When g.call returns false the worker returns at once, and a
// later run enters with ctx.pc at the call site plus 8, for instance 0x103CB4 + 8 = 0x103CBC after
// the sleep. The switch then jumps behind that call, so nothing may be kept in C++ locals across a
// call; registers and guest memory carry the state.
std::uint64_t two_call_worker(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kSleepSite + 8:
      goto after_sleep;
    case kFirstSite + 8:
      goto after_first;
    case kSecondSite + 8:
      goto after_second;
    default:
      break;
  }
  // The resume cases jump past this line, so the 16-byte frame is reserved once, however often the
  // worker is resumed.
  g.reserve_frame(16);
  for (;;) {
    if (!g.call(kSleep, kSleepSite)) return 0;
  after_sleep:
    ctx.set_w(kA0, 0x11);
    if (!g.call(kFirst, kFirstSite)) return 0;
  after_first:
    append_trace(g, ctx.w(kV0));
    ctx.set_w(kA0, 0x22);
    if (!g.call(kSecond, kSecondSite)) return 0;
  after_second:
    append_trace(g, ctx.w(kV0));
    g.loop(kLoopHead);
  }
}

// Has to list the same addresses as the switch in two_call_worker. A pc without a case there would
// fall to the default and start the worker afresh, reserving a second frame.
constexpr std::array<std::uint32_t, 3> kWorkerPoints = {kSleepSite + 8, kFirstSite + 8,
                                                        kSecondSite + 8};

class RecordingStandInsTest : public ::testing::Test {
 protected:
  RecordingStandInsTest() {
    machine_.table.add(kWorker, two_call_worker);
    stand_ins_.add(machine_.table, kFirst, 7);
    stand_ins_.add(machine_.table, kSecond, 8);
    resume_points_.add(kWorker, kWorkerPoints);
    stand_ins_.add_resume_points(resume_points_);
    // Lets the worker's first sleep fall through; its next sleep suspends it.
    ram().store32(kCardWakeWordA, 1);
  }

  GuestRam& ram() { return machine_.ram; }
  // One run of the worker, committed.
  void run() {
    // Built at the first run, after the fixture has filled the table and the resume points, and
    // reused by the later runs.
    if (!threads_) threads_.emplace(machine_.table, resume_points_, machine_.parts);
    GuestTransaction transaction(ram());
    threads_->run(ram(), volume_, kWorker);
    transaction.commit();
  }
  std::uint32_t resume_pc() {
    return ram().load32(kCardThreadRecordA + CardThreadRecord::kResumePc);
  }
  std::uint32_t status() { return ram().load32(kCardThreadRecordA + CardThreadRecord::kStatus); }

  // Declared before stand_ins_, whose initialiser uses its ram.
  GuestMachine machine_;
  RecordingStandIns stand_ins_{machine_.ram};
  CardThreadResumePoints resume_points_;
  MemoryCardVolume volume_{[] { return std::uint64_t{0}; }};
  std::optional<CardThreads> threads_;
};

TEST(RecordingStandIns, AnswerInOrderAndLogEachCall) {
  GuestMachine machine;
  RecordingStandIns stand_ins(machine.ram);
  stand_ins.add(machine.table, kFirst, 0, 8);
  // The third call finds the script used up and gets the last answer again. Answers are
  // sign-extended to 64 bits, so -4 arrives as 0xFFFFFFFFFFFFFFFC.
  stand_ins.script(kFirst, {3, -4});
  constexpr std::uint32_t kRecord = 0x250000;
  for (std::uint32_t i = 0; i < 8; ++i) {
    machine.ram.store8(kRecord + i, static_cast<std::uint8_t>(i + 1));
  }

  HandRun hand(machine);
  std::vector<std::uint64_t> answers;
  for (std::uint32_t i = 0; i < 3; ++i) {
    hand.context.set_w(kA0, kRecord);
    hand.context.set_w(kA1, 10 + i);
    hand.context.set_w(kA2, 20);
    hand.context.set_w(kA3, 30);
    hand.call(kFirst, 0x105000 + 0x10 * i);
    answers.push_back(hand.context.r(kV0));
  }
  EXPECT_EQ(answers, (std::vector<std::uint64_t>{3, 0xFFFFFFFFFFFFFFFC, 0xFFFFFFFFFFFFFFFC}));
  const std::vector<StandInCall> calls = stand_ins.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::uint8_t> record = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(calls[2],
            (StandInCall{kFirst, kRecord, 12, 20, 30, 0x105028, kScratchpadStackTop, record}));
  EXPECT_EQ(stand_ins.targets(), (std::vector<std::uint32_t>{kFirst, kFirst, kFirst}));
  stand_ins.clear_log();
  EXPECT_TRUE(stand_ins.calls().empty());

  EXPECT_EQ(message_of([&] { stand_ins.add(machine.table, kFirst + 4); }),
            "Stand-ins at 0x104e10 and 0x104e14 share a resume point");
  EXPECT_EQ(message_of([&] { stand_ins.script(0x104E20, {1}); }), "No stand-in at 0x104e20");
}

TEST_F(RecordingStandInsTest, WithoutParkingAWorkerRunsThroughItsCallsInOneRun) {
  run();
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(status(), kSuspendSleep);
  EXPECT_EQ(resume_pc(), kSleepSite + 8);
}

TEST_F(RecordingStandInsTest, ParkingAfterEveryCallResumesTheCallerInTheNextRun) {
  stand_ins_.park_after_every_call();
  run();
  EXPECT_TRUE(read_trace(ram()).empty());
  EXPECT_EQ(status(), kSuspendWaitFrame);
  EXPECT_EQ(resume_pc(), kFirst + RecordingStandIns::kResumeOffset);
  EXPECT_EQ(ram().load32(kCardThreadRecordA + CardThreadRecord::kFrames + 4), kFirst);

  run();
  EXPECT_EQ(read_trace(ram()), std::vector<std::uint32_t>{7});
  EXPECT_EQ(resume_pc(), kSecond + RecordingStandIns::kResumeOffset);

  run();
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(status(), kSuspendSleep);
  EXPECT_EQ(resume_pc(), kSleepSite + 8);
  const std::vector<StandInCall> calls = stand_ins_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a0, 0x11u);
  EXPECT_EQ(calls[0].ra, kFirstSite + 8);
  EXPECT_EQ(calls[0].sp, kCardStackTopA - 16);
  EXPECT_EQ(calls[1].a0, 0x22u);
}

TEST(SaveModuleData, SectionsAndRecordSizeFollowTheSetUpRule) {
  // Section 1's extra data starts at 1504 and takes 64 bytes, which puts section 7's at 1568, 16
  // bytes long. The data ends at 1584, yet the record size is 61440, so a small record gets far
  // more room than its data needs.
  const SaveModuleData small = fixtures::synthetic_save_module(64);
  EXPECT_EQ(small.descriptors[1].extra_offset, 1504u);
  EXPECT_EQ(small.descriptors[1].extra_length, 64u);
  EXPECT_EQ(small.descriptors[7].extra_offset, 1568u);
  EXPECT_EQ(small.descriptors[7].extra_length, 16u);
  EXPECT_EQ(small.descriptors[3].extra_length, 0u);
  EXPECT_EQ(small.record_size, 61440u);
  // A section's size and free bytes together fill the gap up to the next section. The last section
  // runs up to 1504, where the extra data begins.
  for (std::uint32_t k = 0; k < SaveModuleData::kSectionCount; ++k) {
    EXPECT_EQ(small.descriptors[k].offset,
              SaveHeader::kFirstDescriptorOffset + SaveModuleData::kSectionOffsets[k]);
    const std::uint32_t next =
        k + 1 < SaveModuleData::kSectionCount ? SaveModuleData::kSectionOffsets[k + 1] : 1504;
    EXPECT_EQ(small.section_table[k].size + small.section_table[k].free,
              next - SaveModuleData::kSectionOffsets[k]);
  }

  // 1504 + 200001 = 201505, rounded up to a multiple of 16, gives 201520. With 16 more bytes for
  // section 7 the data ends at 201536, and 202752 = 99 * 2048 is the next multiple of 2048.
  const SaveModuleData large = fixtures::synthetic_save_module(200001);
  EXPECT_EQ(large.descriptors[7].extra_offset, 201520u);
  EXPECT_EQ(large.record_size, 202752u);

  GuestRam ram;
  small.install(ram);
  EXPECT_EQ(ram.load32(SaveModuleData::kArithmeticTable + 4 * fixtures::OperatorCode::kAdd),
            0x100F64u);
  EXPECT_EQ(ram.load32(SaveModuleData::kComparisonTable + 4 * 15), 0x101054u);
  // The last word of descriptor 7 is its extra offset, the 1568 checked above.
  EXPECT_EQ(ram.load32(SaveModuleData::kDescriptors + 16 * 7 + 12), 1568u);
  EXPECT_EQ(ram.load32(SaveHeader::kLive + SaveHeader::kRecordSize), 61440u);
  EXPECT_EQ(ram.load32(SaveModuleWords::buffer_word(1)), 0x13C0000u);
  EXPECT_EQ(ram.load32(AutoSaveWords::kPort), 0xFFFFFFFFu);
  EXPECT_EQ(ram.load8(SaveModuleData::kSaveName + 10), 0);
  EXPECT_EQ(ram.load8(SaveModuleData::kSaveName + 9), 'E');
}

}  // namespace
}  // namespace hq7

/*
 * Runs hand-written guest routines as the two card workers and checks how CardThreads suspends,
 * saves and resumes them in guest RAM. A worker is entered through threads().run, loops over a
 * sleep and the shared job, and unwinds by returning 0 when a kernel call cannot go on; a later
 * run re-enters the innermost saved routine at its resume PC. The routines leave marks in a trace,
 * so a test can compare the order of steps with the saved records, mutex words and thread words. A
 * run needs an open GuestTransaction, and what is not committed is undone with it.
 */
#include "persist/card_threads.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_path_formatter.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::message_of;
using fixtures::read_trace;
using Record = CardThreadRecord;

constexpr std::uint32_t kWorkerA = 0x103CA0;
constexpr std::uint32_t kWorkerB = 0x103640;
constexpr std::uint32_t kSleep = 0x1B52A0;
constexpr std::uint32_t kYield = 0x14F0F0;
constexpr std::uint32_t kMutexWait = 0x1536A8;
constexpr std::uint32_t kMutexRelease = 0x153A70;

// The stand-in workers: sleep until woken, run the job, loop.
struct WorkerSites {
  // Call addresses in the worker's code. The matching resume PC is the address plus 8, past the
  // call and its delay slot: 0x103CB4 gives 0x103CBC for worker A.
  std::uint32_t sleep;
  std::uint32_t job;
  std::uint32_t loop_head;
  // Base of the worker's trace marks: base + 1 before the sleep, + 2 once awake and + 3 after the
  // job, so A leaves 0xA1, 0xA2 and 0xA3.
  std::uint32_t mark;
  // Where the job has the card information written, apart for each worker so that neither result
  // overwrites the other.
  std::uint32_t info_record;
};
constexpr WorkerSites kSitesA = {0x103CB4, 0x103CC0, 0x103CA8, 0xA0, 0x210000};
constexpr WorkerSites kSitesB = {0x103664, 0x103670, 0x103648, 0xB0, 0x210040};

// The stand-in job: take card mutex A, ask the card for its free space, yield holding the mutex,
// release it.
constexpr std::uint32_t kJob = 0x104000;
constexpr std::uint32_t kJobWaitSite = 0x104010;
constexpr std::uint32_t kJobInfoSite = 0x104020;
constexpr std::uint32_t kJobYieldSite = 0x104030;
constexpr std::uint32_t kJobReleaseSite = 0x104040;

// Both workers run the same body, so the running thread's entry address picks the constants; any
// value other than kWorkerA gets B's.
const WorkerSites& sites_of(const GuestMemory& memory) {
  return memory.card_thread == kWorkerA ? kSitesA : kSitesB;
}

// Entered at the start or at a resume PC. A resumed entry jumps over reserve_frame because the
// saved stack pointer already lies below the frame; reserving again would move the stack down
// another 16 bytes at each resume. A false result from g.call means the thread is suspended, so
// the body returns 0 at once, without marking a step it has not reached.
std::uint64_t stand_in_worker(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const WorkerSites& sites = sites_of(memory);
  if (ctx.pc == sites.sleep + 8) goto after_sleep;
  // Taken when the job was suspended inside the worker: the job first finishes from its own resume
  // PC, then the worker goes on here with its loop.
  if (ctx.pc == sites.job + 8) goto after_job;
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
loop_head:
  append_trace(g, sites.mark + 1);
  if (!g.call(kSleep, sites.sleep)) return 0;
after_sleep:
  append_trace(g, sites.mark + 2);
  if (!g.call(kJob, sites.job)) return 0;
after_job:
  append_trace(g, sites.mark + 3);
  g.loop(sites.loop_head);
  goto loop_head;
}

// Keeps its return address on the guest stack and not in a C++ local, since the native call ends
// at each suspension; after a resume it is read back from the same slot. The mutex wait and the
// yield have cases because these are the calls at which the tests suspend the job.
std::uint64_t stand_in_job(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kJobWaitSite + 8:
      goto after_wait;
    case kJobYieldSite + 8:
      goto after_yield;
    default:
      break;
  }
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  ctx.set_w(kA0, kCardMutexA.address);
  if (!g.call(kMutexWait, kJobWaitSite)) return 0;
after_wait:
  // Marks which thread got the mutex, with its thread id as the low digit: 0xC3 for A, 0xC2 for B.
  // Control comes here both when the mutex is given at once and after a wait.
  append_trace(g, 0xC0 + (memory.card_thread == kWorkerA ? 3 : 2));
  ctx.set_w(kA0, sites_of(memory).info_record);
  ctx.set_w(kA1, 0);
  if (!g.call(CardLibraryEntries::kCardInfo, kJobInfoSite)) return 0;
  if (!g.call(kYield, kJobYieldSite)) return 0;
after_yield:
  // After the resume v0 is the yield's result, the word the fixture stores at
  // kCardYieldResultWord.
  append_trace(g, ctx.w(kV0));
  ctx.set_w(kA0, kCardMutexA.address);
  if (!g.call(kMutexRelease, kJobReleaseSite)) return 0;
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// The card library reached from translated code through the product's native services.
struct CardLibraryCalls {
  // Declared before services, which takes its address: members are built in this order, and a copy
  // of the struct would still point at the first formatter.
  CardPathFormatter formatter{"ABCD-12345"};
  DispatcherNativeServices services{NativeServiceHooks{.card_paths = &formatter}};
};

// The PCs at which a saved thread may be resumed, listed per routine. A record whose PC is not
// among those of its innermost routine is refused, as DamagedSavedThreadsAreRefused checks.
constexpr std::array<std::uint32_t, 2> kWorkerPointsA = {kSitesA.sleep + 8, kSitesA.job + 8};
constexpr std::array<std::uint32_t, 2> kWorkerPointsB = {kSitesB.sleep + 8, kSitesB.job + 8};
constexpr std::array<std::uint32_t, 4> kJobPoints = {kJobWaitSite + 8, kJobInfoSite + 8,
                                                     kJobYieldSite + 8, kJobReleaseSite + 8};

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

// Keeps one guest machine and one CardThreads over several frames, so that a worker suspended in
// one frame can be picked up in the next.
class CardThreadsTest : public testing::Test {
 protected:
  CardThreadsTest() {
    machine_.table.add(kWorkerA, stand_in_worker);
    machine_.table.add(kWorkerB, stand_in_worker);
    machine_.table.add(kJob, stand_in_job);
    resume_points_.add(kWorkerA, kWorkerPointsA);
    resume_points_.add(kWorkerB, kWorkerPointsB);
    resume_points_.add(kJob, kJobPoints);
    machine_.parts.native_services = &library_.services;
    // A nonzero result that is easy to tell apart in the trace: 0xFFFFFFFE (-2) must turn up once
    // after each resumed yield.
    ram().store32(kCardYieldResultWord, 0xFFFFFFFE);
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // Built at first use and then kept. This lets SuspensionsThatCannotBeSavedAreRefused swap the
  // function table before the object exists.
  CardThreads& threads() {
    if (!threads_) threads_.emplace(machine_.table, resume_points_, machine_.parts);
    return *threads_;
  }
  // One frame: worker A, then worker B, committed.
  void frame() {
    // The order of the slices decides who gets a contested mutex: in frame 2 A releases it before
    // B's turn, so B gets it within the same frame.
    GuestTransaction transaction(ram());
    threads().run(ram(), volume_, kWorkerA);
    threads().run(ram(), volume_, kWorkerB);
    transaction.commit();
  }
  void run_committed(std::uint32_t entry) {
    GuestTransaction transaction(ram());
    threads().run(ram(), volume_, entry);
    transaction.commit();
  }
  // Takes the length from the record itself and lists the outermost routine first; a record still
  // all zero gives an empty list.
  std::vector<std::uint32_t> frames_of(std::uint32_t record) {
    std::vector<std::uint32_t> frames(word(record + Record::kFrameCount));
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
      frames[i] = word(record + Record::kFrames + 4 * i);
    }
    return frames;
  }
  // Status, resume PC and frames of a worker's record.
  struct Saved {
    // In these tests 1 is a thread that yielded, 2 one that sleeps and 3 one that waits for a
    // mutex.
    std::uint32_t status;
    std::uint32_t pc;
    std::vector<std::uint32_t> frames;
    bool operator==(const Saved&) const = default;
  };
  Saved saved(std::uint32_t record) {
    return {word(record + Record::kStatus), word(record + Record::kResumePc), frames_of(record)};
  }

  GuestMachine machine_;
  CardThreadResumePoints resume_points_;
  CardLibraryCalls library_;
  MemoryCardVolume volume_{[] { return std::uint64_t{0}; }};
  // Declared last, so it is destroyed before the machine and the resume points it was built from.
  std::optional<CardThreads> threads_;
};

TEST_F(CardThreadsTest, WorkersSuspendOnEachKernelWaitAndResumeOnLaterFrames) {
  // A is started by its wake word and B by the request word; both are expected back at 0 after the
  // frame.
  ram().store32(kCardWakeWordA, 1);
  ram().store32(kCardRequestWord, 1);

  // Frame 1: A wakes, takes the mutex and yields holding it; B starts from its request and
  // waits for the mutex.
  frame();
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{0xA1, 0xA2, 0xC3, 0xB1, 0xB2}));
  EXPECT_EQ(saved(kCardThreadRecordA), (Saved{1, kJobYieldSite + 8, {kWorkerA, kJob}}));
  EXPECT_EQ(saved(kCardThreadRecordB), (Saved{3, kJobWaitSite + 8, {kWorkerB, kJob}}));
  EXPECT_EQ(word(kCardRequestWord), 0u);
  EXPECT_EQ(word(kCardWakeWordA), 0u);
  EXPECT_EQ(word(kCardWakeWordB), 0u);
  // Word +4 of a mutex is the owner's thread id and +8 the recorded priority. A has id 3, and its
  // priority 19 does not exceed the threshold 19, so 0 is recorded.
  EXPECT_EQ(word(kCardMutexA.address + 4), 3u);
  EXPECT_EQ(word(kCardMutexA.address + 8), 0u);
  EXPECT_EQ(word(kCardMutexB.address), 9u);
  EXPECT_EQ(word(SaveModuleWords::kStagedTable), SaveModuleWords::kStagedTableArea);
  EXPECT_EQ(word(kCardWorkerA.handle_word), 3u);
  EXPECT_EQ(word(kCardWorkerB.handle_word), 2u);
  EXPECT_EQ(word(kThreadRecords + 16), 3u);
  EXPECT_EQ(word(kThreadRecords), 2u);
  EXPECT_EQ(word(kCardPriorityWordA), 19u);
  EXPECT_EQ(word(kCardPriorityWordB), 20u);
  // The library call inside the worker saw the volume.
  EXPECT_EQ(word(kSitesA.info_record + CardInfoRecord::kFreeClusters), kCardClusterCount);
  // The saved stack pointer is the worker's own, one frame of each routine deep.
  EXPECT_EQ(word(kCardThreadRecordA + Record::kGprs + 16 * kSp), kCardStackTopA - 32);

  // Frame 2: A resumes from its yield with the yield word in v0, releases the mutex and sleeps;
  // B is given the mutex (recording its priority 20 above the threshold 19) and yields.
  frame();
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{0xA1, 0xA2, 0xC3, 0xB1, 0xB2, 0xFFFFFFFE,
                                                           0xA3, 0xA1, 0xC2}));
  EXPECT_EQ(saved(kCardThreadRecordA), (Saved{2, kSitesA.sleep + 8, {kWorkerA}}));
  EXPECT_EQ(saved(kCardThreadRecordB), (Saved{1, kJobYieldSite + 8, {kWorkerB, kJob}}));
  EXPECT_EQ(word(kCardMutexA.address + 4), 2u);
  EXPECT_EQ(word(kCardMutexA.address + 8), 20u);

  // Frame 3 fails after both slices: everything of the frame is rolled back.
  const std::vector<std::uint8_t> before = bytes_at(ram(), kCardThreadRecordA, 0x800);
  // The stacks are compared too, because the slices write frames and return addresses there as
  // well as in the records.
  const std::vector<std::uint8_t> stacks_before =
      bytes_at(ram(), kCardStacksBase, kCardStackTopB - kCardStacksBase);
  {
    // Left without a commit, so the end of the scope undoes the wake word, both slices and their
    // trace marks. Frame 4 therefore starts from the state after frame 2, with B still holding the
    // mutex.
    GuestTransaction transaction(ram());
    ram().store32(kCardWakeWordA, 1);
    threads().run(ram(), volume_, kWorkerA);
    threads().run(ram(), volume_, kWorkerB);
    EXPECT_EQ(saved(kCardThreadRecordA), (Saved{3, kJobWaitSite + 8, {kWorkerA, kJob}}));
    EXPECT_EQ(saved(kCardThreadRecordB), (Saved{2, kSitesB.sleep + 8, {kWorkerB}}));
  }
  EXPECT_EQ(bytes_at(ram(), kCardThreadRecordA, 0x800), before);
  EXPECT_EQ(bytes_at(ram(), kCardStacksBase, kCardStackTopB - kCardStacksBase), stacks_before);
  EXPECT_EQ(word(kCardWakeWordA), 0u);
  EXPECT_EQ(word(kCardMutexA.address + 4), 2u);
  EXPECT_EQ(read_trace(ram()).size(), 9u);

  // Frame 4: A, asleep without a wake, stays as it is; B releases the mutex and sleeps.
  frame();
  EXPECT_EQ(saved(kCardThreadRecordA), (Saved{2, kSitesA.sleep + 8, {kWorkerA}}));
  EXPECT_EQ(saved(kCardThreadRecordB), (Saved{2, kSitesB.sleep + 8, {kWorkerB}}));
  // A free mutex has owner -1, and its recorded priority is back at 0.
  EXPECT_EQ(word(kCardMutexA.address + 4), 0xFFFFFFFFu);
  EXPECT_EQ(word(kCardMutexA.address + 8), 0u);

  // Frame 5: woken, A goes on after its sleep (v0 = 0, wake word consumed) and takes the mutex.
  ram().store32(kCardWakeWordA, 1);
  frame();
  EXPECT_EQ(read_trace(ram()),
            (std::vector<std::uint32_t>{0xA1, 0xA2, 0xC3, 0xB1, 0xB2, 0xFFFFFFFE, 0xA3, 0xA1, 0xC2,
                                        0xFFFFFFFE, 0xB3, 0xB1, 0xA2, 0xC3}));
  EXPECT_EQ(word(kCardWakeWordA), 0u);
  EXPECT_EQ(saved(kCardThreadRecordA), (Saved{1, kJobYieldSite + 8, {kWorkerA, kJob}}));
}

TEST_F(CardThreadsTest, AWorkerWithoutAWakeNeverStarts) {
  GuestTransaction transaction(ram());
  threads().run(ram(), volume_, kWorkerA);
  threads().run(ram(), volume_, kWorkerB);
  // The empty journal shows that a run with nothing to wake writes no word at all, neither mutex
  // setup nor thread creation.
  EXPECT_TRUE(ram().journal().empty());
  EXPECT_EQ(word(kCardWorkerA.handle_word), 0u);
}

TEST_F(CardThreadsTest, RunRefusesUnknownThreadsAndRunsOutsideATransaction) {
  EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerA); }),
            kCardRequestOutsideTransactionMessage);
  GuestTransaction transaction(ram());
  // 0x103644 lies four bytes into worker B: a thread is named by its exact entry address.
  EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, 0x103644); }),
            kUnknownCardThreadMessage);
}

TEST_F(CardThreadsTest, ThreadCreationRefusesForeignKernelWords) {
  ram().store32(kCardWakeWordA, 1);
  {
    // Each refused creation has its own uncommitted transaction, so the foreign word is gone and
    // the wake word is still 1 for the next case.
    GuestTransaction transaction(ram());
    ram().store32(kCardWorkerA.handle_word, 7);
    EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerA); }),
              kUnexpectedCardThreadHandleMessage);
  }
  {
    GuestTransaction transaction(ram());
    ram().store32(kCardWorkerA.thread_table_entry, 2);
    EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerA); }),
              kCardThreadRecordInUseMessage);
  }
  // Words left by an earlier creation (the id, or -1 and 0 before any) are accepted.
  ram().store32(kCardWorkerA.handle_word, 0xFFFFFFFF);
  ram().store32(kCardWorkerA.thread_table_entry, 3);
  run_committed(kWorkerA);
  EXPECT_EQ(word(kCardWorkerA.handle_word), 3u);
  EXPECT_EQ(word(kCardThreadRecordA + Record::kStatus), 1u);
}

TEST_F(CardThreadsTest, DamagedSavedThreadsAreRefused) {
  ram().store32(kCardWakeWordA, 1);
  run_committed(kWorkerA);
  ASSERT_EQ(saved(kCardThreadRecordA), (Saved{1, kJobYieldSite + 8, {kWorkerA, kJob}}));
  struct Damage {
    const char* what;
    std::uint32_t offset;
    std::uint32_t value;
    const char* message;
  };
  // The saved state has the job innermost, stopped at its yield. A record holds up to 16 frames,
  // so 17 is the first count too high. The last case uses a genuine resume PC, but one of the
  // worker and not of the innermost job.
  const std::vector<Damage> damages = {
      {"status 4", Record::kStatus, 4, kInvalidSavedCardThreadMessage},
      {"no frames", Record::kFrameCount, 0, kInvalidSavedCardThreadMessage},
      {"17 frames", Record::kFrameCount, 17, kInvalidSavedCardThreadMessage},
      {"other thread's entry", Record::kFrames, kWorkerB, kInvalidSavedCardThreadMessage},
      {"untranslated frame", Record::kFrames + 4, 0x104800, kUnknownSavedCardThreadFrameMessage},
      {"PC inside the routine", Record::kResumePc, kJobYieldSite + 4,
       kInvalidSavedCardThreadMessage},
      {"PC at the routine's entry", Record::kResumePc, kJob, kInvalidSavedCardThreadMessage},
      {"PC of the caller's call", Record::kResumePc, kSitesA.job + 8,
       kInvalidSavedCardThreadMessage},
  };
  for (const Damage& damage : damages) {
    // Opened for each case and rolled back at its end, so the damages do not pile up.
    GuestTransaction transaction(ram());
    ram().store32(kCardThreadRecordA + damage.offset, damage.value);
    EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerA); }), damage.message)
        << damage.what;
  }
  // Undamaged, the same record resumes.
  run_committed(kWorkerA);
  EXPECT_EQ(saved(kCardThreadRecordA), (Saved{2, kSitesA.sleep + 8, {kWorkerA}}));
}

// A worker body that returns: no suspension to save.
std::uint64_t returning_worker(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// Calls itself until kDepthWord frames are active, then yields.
constexpr std::uint32_t kDepthWord = 0x220000;
constexpr std::uint32_t kNestSite = 0x104810;
constexpr std::uint32_t kNestYieldSite = 0x104820;
// Counts the guest word down at each entry: from 16, the first activation stores 15, and the
// sixteenth reads 1, stores 0 and yields. Nothing follows the calls, so their result can be
// ignored and 0 returned either way.
std::uint64_t nesting_worker(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t remaining = g.load32(kDepthWord);
  g.store32(kDepthWord, remaining - 1);
  if (remaining > 1) {
    (void)g.call(memory.card_thread, kNestSite);
    return 0;
  }
  (void)g.call(kYield, kNestYieldSite);
  return 0;
}

TEST_F(CardThreadsTest, SuspensionsThatCannotBeSavedAreRefused) {
  machine_.table = TranslatedFunctionTable();
  machine_.table.add(kWorkerA, returning_worker);
  machine_.table.add(kWorkerB, nesting_worker);
  ram().store32(kCardWakeWordA, 1);
  ram().store32(kCardWakeWordB, 1);
  GuestTransaction transaction(ram());
  EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerA); }),
            kInvalidCardThreadSuspensionMessage);
  // One frame more than a record holds. The refused run counts the word down, so it is set anew
  // below, to the largest depth that fits.
  ram().store32(kDepthWord, 17);
  EXPECT_EQ(message_of([&] { threads().run(ram(), volume_, kWorkerB); }),
            kInvalidCardThreadSuspensionMessage);
  ram().store32(kDepthWord, 16);
  threads().run(ram(), volume_, kWorkerB);
  EXPECT_EQ(frames_of(kCardThreadRecordB), std::vector<std::uint32_t>(16, kWorkerB));
}

TEST_F(CardThreadsTest, MutexCallRecordsThePriorityAboveTheThreshold) {
  struct Case {
    std::uint32_t thread;
    CardThreadMutex mutex;
    std::uint32_t priority;
    std::uint32_t owner;
    std::uint32_t recorded;
  };
  // The threshold is 19: A's 19 leaves 0, while 20 and 25 are recorded. Mutex B records nothing,
  // even for priority 20.
  const std::vector<Case> cases = {
      {kWorkerB, kCardMutexA, 20, 2, 20},
      {kWorkerA, kCardMutexA, 19, 3, 0},
      {kWorkerA, kCardMutexA, 25, 3, 25},
      {kWorkerB, kCardMutexB, 20, 2, 0},
  };
  GuestTransaction transaction(ram());
  initialise_card_thread_mutexes(ram());
  for (const Case& c : cases) {
    GuestMemory memory(ram());
    memory.card_thread = c.thread;
    ram().store32(c.thread == kWorkerA ? kCardPriorityWordA : kCardPriorityWordB, c.priority);
    // Frees the mutex for the next case but leaves the word at +8. The second case thus shows that
    // a priority not above 19 is stored as 0, over the 20 left by the first.
    ram().store32(c.mutex.address + 4, 0xFFFFFFFF);
    EXPECT_TRUE(CardThreads::mutex_call(memory, c.mutex.address));
    EXPECT_EQ(word(c.mutex.address + 4), c.owner);
    EXPECT_EQ(word(c.mutex.address + 8), c.recorded);
    // Held, it is not given again, to the holder or the other worker.
    memory.card_thread = c.thread == kWorkerA ? kWorkerB : kWorkerA;
    EXPECT_FALSE(CardThreads::mutex_call(memory, c.mutex.address));
    EXPECT_EQ(word(c.mutex.address + 4), c.owner);
  }
  GuestMemory memory(ram());
  memory.card_thread = kWorkerA;
  EXPECT_EQ(message_of([&] { CardThreads::mutex_call(memory, 0x204BD0); }),
            kUnboundCardThreadMutexMessage);
}

TEST(CardThreadMutexes, InitialisationKeepsRecordsAlreadySetUp) {
  GuestRam ram;
  // A first word of -1 counts as not set up, so B's whole record is written: 9, owner -1, then two
  // zeros. A's 8 and its owner 2 are kept, as is the nonzero staged table address.
  ram.store32(kCardMutexB.address, 0xFFFFFFFF);
  ram.store32(kCardMutexA.address, 8);
  ram.store32(kCardMutexA.address + 4, 2);
  ram.store32(SaveModuleWords::kStagedTable, 0x1355000);
  initialise_card_thread_mutexes(ram);
  EXPECT_EQ(ram.load32(kCardMutexA.address + 4), 2u);
  EXPECT_EQ(ram.load32(SaveModuleWords::kStagedTable), 0x1355000u);
  const std::array<std::uint32_t, 4> expected_b = {9, 0xFFFFFFFF, 0, 0};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ram.load32(kCardMutexB.address + 4 * i), expected_b[i]);
  }
}

}  // namespace
}  // namespace hq7

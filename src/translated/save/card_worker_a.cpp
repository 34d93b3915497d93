// Card worker A, the save module's thread of single card requests: it sleeps on its semaphore
// until a request is posted, takes it under both module mutexes, runs the request's step (a save
// written to the card, or a save read back and applied) between refreshes of the request's port,
// and reports the outcome in the module's result words; with its steps, the three save writes
// (which seal a save buffer with its header and checksum before writing it), the write of one copy
// of a save as its save file and header file, and the read that checks and restores a save. It
// never returns: it parks at its semaphore wait, its yields and its mutex waits (and inside its
// steps), and a card-thread run resumes it there.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_library_records.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/card_slot_table.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kWorker = 0x103CA0;
  static constexpr std::uint32_t kWriteCopy = 0x103F58;
  static constexpr std::uint32_t kWriteNew = 0x104038;
  static constexpr std::uint32_t kWriteAgain = 0x104260;
  static constexpr std::uint32_t kWriteSystemRecord = 0x104450;
  static constexpr std::uint32_t kRead = 0x104678;
};

struct Callee {
  static constexpr std::uint32_t kSemaphoreWait = 0x1B52A0;
  static constexpr std::uint32_t kYield = 0x14F0F0;
  static constexpr std::uint32_t kMutexWait = 0x1536A8;
  static constexpr std::uint32_t kMutexRelease = 0x153A70;
  static constexpr std::uint32_t kCheckPort = 0x1067D8;
  // The two steps of the table that nothing serves.
  static constexpr std::uint32_t kUnservedStepA = 0x1047C8;
  static constexpr std::uint32_t kUnservedStepB = 0x104958;
  static constexpr std::uint32_t kStoreChecksum = 0x105458;
  static constexpr std::uint32_t kFlushCache = 0x1B54E0;
  static constexpr std::uint32_t kExamineDirectory = 0x102950;
  static constexpr std::uint32_t kFilePath = 0x103510;
  static constexpr std::uint32_t kParsePath = 0x1636C0;
  static constexpr std::uint32_t kReadSaveFile = 0x1026C0;
  static constexpr std::uint32_t kCheckRecord = 0x1059D8;
  static constexpr std::uint32_t kRestoreRecord = 0x105AA8;
  static constexpr std::uint32_t kSetThreadWord = 0x152B60;
  static constexpr std::uint32_t kChangePriority = 0x1B50F0;
};

using W = SaveModuleWords;
using R = SaveRequest;
using Card = CardLibraryEntries;

// The three tables of worker A's points, one address per request code 0..7: the take of a
// request, its step and its report.
struct WorkerTables {
  static constexpr std::uint32_t kTake = 0x228324;
  static constexpr std::uint32_t kStep = 0x228344;
  static constexpr std::uint32_t kReport = 0x228364;
  static constexpr std::uint32_t kCodeCount = 8;
};

// The header file's path: port, story stem, slot + 1 and copy + 1.
constexpr std::uint32_t kHeaderFileFormat = 0x228388;
// Worker A's thread id, and the priorities its read step runs the restore at and goes back to.
constexpr std::uint32_t kWorkerAHandle = 0x235C20;
constexpr std::uint32_t kRestorePriority = 25;
constexpr std::uint32_t kWorkerPriority = 19;
// The examination modes of a new save's directory and of an existing save's.
constexpr std::uint32_t kExamineCreate = 4;
constexpr std::uint32_t kExamineWrite = 3;
// The auto-save card's port and slot once none is set.
constexpr std::uint32_t kNoAutoSave = 0xFFFFFFFF;

constexpr std::uint32_t kModuleMutex = SaveModuleMutexes::kWords;
constexpr std::uint32_t kRequestMutex = SaveModuleMutexes::kRequest;

struct Worker {
  // The request's copy at sp+0.
  static constexpr GuestFrame kFrame{64, {{kS0, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kCopy = 0;

  // The semaphore wait's site is the one the dispatcher binds to worker A's wake word.
  static constexpr std::uint32_t kSleepSite = 0x103CB4;
  static constexpr std::uint32_t kPostWaitSite = 0x103CBC;
  static constexpr std::uint32_t kPostReleaseSite = 0x103CCC;
  static constexpr std::uint32_t kRequestWaitSite = 0x103CDC;
  static constexpr std::uint32_t kWordsWaitSite = 0x103CE4;
  static constexpr std::uint32_t kTakeJumpSite = 0x103D5C;
  static constexpr std::uint32_t kTakeReleaseSite = 0x103D8C;
  static constexpr std::uint32_t kTakeYieldSite = 0x103D94;
  static constexpr std::uint32_t kTakePortSite = 0x103D9C;
  static constexpr std::uint32_t kStepYieldSite = 0x103DA4;
  static constexpr std::uint32_t kStepJumpSite = 0x103DCC;
  static constexpr std::uint32_t kAfterYieldSite = 0x103DE0;
  static constexpr std::uint32_t kAfterPortSite = 0x103DE8;
  static constexpr std::uint32_t kReportYieldSite = 0x103DF0;
  static constexpr std::uint32_t kReportWaitSite = 0x103DFC;
  static constexpr std::uint32_t kReportJumpSite = 0x103E34;
  static constexpr std::uint32_t kWordsReleaseSite = 0x103E94;
  static constexpr std::uint32_t kRequestReleaseSite = 0x103EA0;

  static constexpr std::uint32_t kSleep = 0x103CB0;

  // The points of the take table.
  static constexpr std::uint32_t kCancelPoint = 0x103D64;
  static constexpr std::uint32_t kTakeNothingPoint = 0x103D88;
  static constexpr std::uint32_t kWritePendingPoint = 0x103F38;
  static constexpr std::uint32_t kReadPendingPoint = 0x103F48;
  // The points of the step table; each writing or reading point is its step's call.
  static constexpr std::uint32_t kWriteNewPoint = 0x103DD4;
  static constexpr std::uint32_t kNoStepPoint = 0x103EC8;
  static constexpr std::uint32_t kWriteAgainPoint = 0x103ED0;
  static constexpr std::uint32_t kWriteSystemRecordPoint = 0x103EE0;
  static constexpr std::uint32_t kReadPoint = 0x103EF0;
  static constexpr std::uint32_t kRereadSite = 0x103F04;
  static constexpr std::uint32_t kUnservedPointA = 0x103F18;
  static constexpr std::uint32_t kUnservedPointB = 0x103F28;
  // The points of the report table.
  static constexpr std::uint32_t kGiveUpPoint = 0x103E3C;
  static constexpr std::uint32_t kReportWritePoint = 0x103E64;
  static constexpr std::uint32_t kReportNothingPoint = 0x103E8C;
  static constexpr std::uint32_t kReportReadPoint = 0x103EB0;
};

// 1 when v is non-zero, else 2: the result word of an operation that reported v.
std::uint32_t outcome_of(std::uint32_t v) {
  return v != 0 ? W::kResultSucceeded : W::kResultFailed;
}

// Worker A. s0 holds the module mutex while a request is taken and the step's result after it.
std::uint64_t guest_103CA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Worker;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kSleepSite + 8:
      goto after_sleep;
    case F::kPostWaitSite + 8:
      goto after_post_wait;
    case F::kPostReleaseSite + 8:
      goto after_post_release;
    case F::kRequestWaitSite + 8:
      goto after_request_wait;
    case F::kWordsWaitSite + 8:
      goto after_words_wait;
    case F::kTakeReleaseSite + 8:
      goto after_take_release;
    case F::kTakeYieldSite + 8:
      goto after_take_yield;
    case F::kTakePortSite + 8:
      goto after_take_port;
    case F::kStepYieldSite + 8:
      goto after_step_yield;
    case F::kWriteNewPoint + 8:
    case F::kWriteAgainPoint + 8:
    case F::kWriteSystemRecordPoint + 8:
      goto after_step;
    case F::kReadPoint + 8:
      goto after_read;
    case F::kRereadSite + 8:
      goto after_step;
    case F::kUnservedPointA + 8:
    case F::kUnservedPointB + 8:
      goto after_step;
    case F::kAfterYieldSite + 8:
      goto after_after_yield;
    case F::kAfterPortSite + 8:
      goto after_after_port;
    case F::kReportYieldSite + 8:
      goto after_report_yield;
    case F::kReportWaitSite + 8:
      goto after_report_wait;
    case F::kWordsReleaseSite + 8:
      goto after_words_release;
    case F::kRequestReleaseSite + 8:
      goto after_request_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, g.load32(W::kSemaphoreA));

sleep:
  ctx.set_w(kS0, kModuleMutex);
  if (!g.call(Callee::kSemaphoreWait, F::kSleepSite)) return 0;
after_sleep:
  // Worker B drops a publish that was about to copy stale records and takes its post again.
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexWait, F::kPostWaitSite)) return 0;
after_post_wait:
  g.store32(W::kPostFlag, 1);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexRelease, F::kPostReleaseSite)) return 0;
after_post_release:
  // The request mutex keeps worker B's round out until this request is done.
  ctx.set_w(kA0, kRequestMutex);
  if (!g.call(Callee::kMutexWait, F::kRequestWaitSite)) return 0;
after_request_wait:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexWait, F::kWordsWaitSite)) return 0;
after_words_wait : {
  copy_save_request(g, g.sp() + F::kCopy, R::kPosted);
  const std::uint32_t code = g.load32(g.sp() + F::kCopy + R::kCode);
  g.store32(W::kRequestCodeA, code);
  if (code == 0) goto finish;
  g.store32(R::kPosted + R::kState, W::kResultPending);
  if (code >= WorkerTables::kCodeCount) goto take_done;
  const std::uint32_t point = g.load32(WorkerTables::kTake + 4 * code);
  switch (point) {
    case F::kTakeNothingPoint:
      break;
    case F::kWritePendingPoint:
      g.store32(W::kWriteResult, W::kResultPending);
      break;
    case F::kReadPendingPoint:
      g.store32(W::kReadResult, W::kResultPending);
      break;
    case F::kCancelPoint:
      if (g.load32(AutoSaveWords::kState) == 0) {
        // Without an auto-save card the request runs no step; step 10 ends it after all.
        g.store32(g.sp() + F::kCopy + R::kCode, 0);
        g.store32(W::kCardNotice, W::kNoticeRequested);
        g.store32(R::kPosted + R::kState, W::kResultFailed);
      } else {
        g.store32(W::kWriteResult, W::kResultPending);
      }
      break;
    default:
      return g.tail_jump_indirect(point, F::kTakeJumpSite);
  }
}
take_done:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kMutexRelease, F::kTakeReleaseSite)) return 0;
after_take_release:
  if (!g.call(Callee::kYield, F::kTakeYieldSite)) return 0;
after_take_yield:
  ctx.set_w(kA0, g.load32(g.sp() + F::kCopy + R::kPort));
  if (!g.call(Callee::kCheckPort, F::kTakePortSite)) return 0;
after_take_port:
  if (!g.call(Callee::kYield, F::kStepYieldSite)) return 0;
after_step_yield : {
  const std::uint32_t code = g.load32(g.sp() + F::kCopy + R::kCode);
  ctx.set_w(kS0, 0);
  if (code >= WorkerTables::kCodeCount) goto after_steps;
  const std::uint32_t point = g.load32(WorkerTables::kStep + 4 * code);
  ctx.set_w(kA0, g.sp() + F::kCopy);
  switch (point) {
    case F::kNoStepPoint:
      goto after_steps;
    case F::kWriteNewPoint:
      if (!g.call(Routine::kWriteNew, F::kWriteNewPoint)) return 0;
      goto after_step;
    case F::kWriteAgainPoint:
      if (!g.call(Routine::kWriteAgain, F::kWriteAgainPoint)) return 0;
      goto after_step;
    case F::kWriteSystemRecordPoint:
      if (!g.call(Routine::kWriteSystemRecord, F::kWriteSystemRecordPoint)) return 0;
      goto after_step;
    case F::kReadPoint:
      ctx.set_w(kA1, 0);
      if (!g.call(Routine::kRead, F::kReadPoint)) return 0;
      goto after_read;
    case F::kUnservedPointA:
      if (!g.call(Callee::kUnservedStepA, F::kUnservedPointA)) return 0;
      goto after_step;
    case F::kUnservedPointB:
      if (!g.call(Callee::kUnservedStepB, F::kUnservedPointB)) return 0;
      goto after_step;
    default:
      return g.tail_jump_indirect(point, F::kStepJumpSite);
  }
}
after_read:
  if (ctx.w(kV0) != 0) goto after_step;
  // A read that failed is tried once more in the examination's other mode.
  ctx.set_w(kA0, g.sp() + F::kCopy);
  ctx.set_w(kA1, 1);
  if (!g.call(Routine::kRead, F::kRereadSite)) return 0;
after_step:
  ctx.r(kS0) = ctx.r(kV0);
after_steps:
  if (!g.call(Callee::kYield, F::kAfterYieldSite)) return 0;
after_after_yield:
  ctx.set_w(kA0, g.load32(g.sp() + F::kCopy + R::kPort));
  if (!g.call(Callee::kCheckPort, F::kAfterPortSite)) return 0;
after_after_port:
  if (!g.call(Callee::kYield, F::kReportYieldSite)) return 0;
after_report_yield:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, F::kReportWaitSite)) return 0;
after_report_wait : {
  g.store32(R::kPosted + R::kState, 0);
  g.store32(R::kPosted + R::kCode, 0);
  const std::uint32_t code = g.load32(g.sp() + F::kCopy + R::kCode);
  if (code >= WorkerTables::kCodeCount) goto finish;
  const std::uint32_t point = g.load32(WorkerTables::kReport + 4 * code);
  const std::uint32_t result = ctx.w(kS0);
  switch (point) {
    case F::kReportNothingPoint:
      break;
    case F::kReportReadPoint:
      g.store32(W::kReadResult, outcome_of(result));
      break;
    case F::kGiveUpPoint:
      if (result == 0) {
        // The auto-save card failed a write: the auto-save is given up.
        g.store32(AutoSaveWords::kSlot, kNoAutoSave);
        g.store32(W::kCardNotice, W::kNoticeRequested);
        g.store32(AutoSaveWords::kState, 0);
        g.store32(AutoSaveWords::kPort, kNoAutoSave);
      }
      [[fallthrough]];
    case F::kReportWritePoint:
      g.store32(W::kWriteResult, outcome_of(result));
      g.store32(CardPortFlags::write(g.load32(g.sp() + F::kCopy + R::kPort)), 1);
      break;
    default:
      return g.tail_jump_indirect(point, F::kReportJumpSite);
  }
}
finish:
  g.store32(W::kRequestCodeA, 0);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kWordsReleaseSite)) return 0;
after_words_release:
  ctx.set_w(kA0, kRequestMutex);
  if (!g.call(Callee::kMutexRelease, F::kRequestReleaseSite)) return 0;
after_request_release:
  ctx.set_w(kA0, g.load32(W::kSemaphoreA));
  g.loop(F::kSleep);
  goto sleep;
}

// ---- the save writes -----------------------------------------------------------------------

// Where a write step keeps its registers: s0 the buffer, s1 the copy count of a double write, s2
// the request.
constexpr int kBuffer = kS0;
constexpr int kCount = kS1;
constexpr int kRequest = kS2;

// Steps 2 to 4 of a write, the module mutex held: the buffer's header brought up to date from the
// live header (the save counter counted up, the play clock and the setting words copied) and its
// auto-save flag set.
void refresh_buffer_header(GuestCode& g) {
  GuestContext& ctx = g.context();
  const std::uint32_t request = ctx.w(kRequest);
  const std::uint32_t buffer = request_buffer(g, request);
  ctx.set_w(kBuffer, buffer);
  constexpr std::uint32_t kLive = SaveHeader::kLive;
  const std::uint32_t count = g.load32(kLive + SaveHeader::kWord36) + 1;
  g.store32(kLive + SaveHeader::kWord36, count);
  g.store32(buffer + SaveHeader::kWord36, count);
  for (std::uint32_t offset = 0; offset < PlayClock::kSize; offset += 4) {
    g.store32(buffer + SaveHeader::kClock + offset, g.load32(kLive + SaveHeader::kClock + offset));
  }
  for (std::uint32_t word = 0; word < GameSettings::kWordCount; ++word) {
    const std::uint32_t offset = SaveHeader::kSettings + 4 * word;
    g.store32(buffer + offset, g.load32(kLive + offset));
  }
  const bool auto_save =
      g.load32(request + R::kAutoSave) != 0 || g.load32(AutoSaveWords::kState) != 0;
  g.store32(buffer + SaveHeader::kAutoSaveState, auto_save ? 1 : 0);
}

// Step 7, the module mutex held: an auto-save write makes this save the auto-save (the system
// record's step stores the four words in the order first_port_then_slot gives); any other write
// moves the auto-save card to this save's while no auto-save is set.
void record_written_save(GuestCode& g, bool port_first) {
  const std::uint32_t request = g.context().w(kRequest);
  const std::uint32_t port = g.load32(request + R::kPort);
  const std::uint32_t slot = g.load32(request + R::kSlot);
  if (g.load32(request + R::kAutoSave) != 0) {
    g.store32(SaveHeader::kLive + SaveHeader::kAutoSaveState, 1);
    if (port_first) {
      g.store32(AutoSaveWords::kPort, port);
      g.store32(AutoSaveWords::kSlot, slot);
      g.store32(AutoSaveWords::kState, 1);
    } else {
      g.store32(AutoSaveWords::kState, 1);
      g.store32(AutoSaveWords::kSlot, slot);
      g.store32(AutoSaveWords::kPort, port);
    }
    g.store32(AutoSaveWords::kRewrite, 0);
  } else if (g.load32(AutoSaveWords::kState) == 0) {
    g.store32(AutoSaveWords::kSlot, slot);
    g.store32(AutoSaveWords::kPort, port);
  }
}

// The arguments of a write of one copy: a0 the request, a1 the buffer, a2 the create flag.
void set_copy_write_arguments(GuestCode& g, std::uint32_t create) {
  GuestContext& ctx = g.context();
  ctx.r(kA0) = ctx.r(kRequest);
  ctx.r(kA1) = ctx.r(kBuffer);
  ctx.set_w(kA2, create);
}

// After one copy of a double write: the request's copy field moved to the other copy (a signed
// remainder, so that -1 gives 0 and 0 and 1 alternate).
void next_copy(GuestCode& g) {
  const std::uint32_t field = g.context().w(kRequest) + R::kCopy;
  const auto copy = static_cast<std::int32_t>(g.load32(field));
  g.store32(field, static_cast<std::uint32_t>((copy + 1) % 2));
}

// The three write steps differ in their frame and in step 6, their own part.
enum class WriteKind {
  // A new save: its path checked, its directory examined for a new save, both copies written and
  // created, then the directory's icons.
  kNewSave,
  // An existing save: its directory examined, both copies written.
  kAgain,
  // The system record: its directory examined, the copy it names written, or both copies
  // created after a new auto-save card.
  kSystemRecord,
};

// One write step: its kind, frame and the sites of its calls (those its kind does not make are
// never reached).
struct WriteStep {
  WriteKind kind;
  GuestFrame frame;
  std::uint32_t seal_wait;
  std::uint32_t seal_release;
  std::uint32_t checksum;
  std::uint32_t flush;
  std::uint32_t path;
  std::uint32_t parse;
  std::uint32_t check;
  std::uint32_t examine;
  std::uint32_t single;
  std::uint32_t copy;
  std::uint32_t icons;
  std::uint32_t record_wait;
  std::uint32_t record_release;
  std::uint32_t copy_loop;
};

// The new save's frame keeps its path's descriptor at sp+0 and the path at sp+240.
constexpr std::uint32_t kNewSaveDescriptor = 0;
constexpr std::uint32_t kNewSavePath = 240;

constexpr WriteStep kWriteNew{WriteKind::kNewSave,
                              {400, {{kS0, 368}, {kS1, 376}, {kS2, 384}, {kRa, 392}}},
                              0x104054,
                              0x1040F0,
                              0x1040FC,
                              0x104108,
                              0x104118,
                              0x104128,
                              0x104134,
                              0x104148,
                              0x104190,
                              0x1041A0,
                              0x1041E8,
                              0x104218,
                              0x104238,
                              0x1041C4};
constexpr GuestFrame kRewriteFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
constexpr WriteStep kWriteAgain{
    WriteKind::kAgain, kRewriteFrame, 0x104274, 0x104310, 0x10431C, 0x104328, 0x104330, 0x104334,
    0x104338,          0x104340,      0x104368, 0x10438C, 0x1043A0, 0x1043F4, 0x104414, 0x1043D8};
constexpr WriteStep kWriteSystemRecord{WriteKind::kSystemRecord,
                                       kRewriteFrame,
                                       0x104464,
                                       0x104500,
                                       0x10450C,
                                       0x104518,
                                       0x104520,
                                       0x104524,
                                       0x104528,
                                       0x104530,
                                       0x104554,
                                       0x10458C,
                                       0x1045A0,
                                       0x104610,
                                       0x104638,
                                       0x1045D8};

std::uint64_t leave_write(GuestCode& g, const WriteStep& step, std::uint32_t result) {
  g.context().set_w(kV0, result);
  step.frame.close(g);
  return g.ret();
}

// a0 request: the write step S. Its header refresh and seal (steps 1 to 5), its own part (step
// 6) and the record of the save (step 7). v0 = 1 when the save was written.
template <const WriteStep& S>
std::uint64_t run_write(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr bool kNewSave = S.kind == WriteKind::kNewSave;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case S.seal_wait + 8:
      goto after_seal_wait;
    case S.seal_release + 8:
      goto after_seal_release;
    case S.checksum + 8:
      goto after_checksum;
    case S.flush + 8:
      goto after_flush;
    case S.path + 8:
      goto after_path;
    case S.parse + 8:
      goto after_parse;
    case S.check + 8:
      goto after_check;
    case S.examine + 8:
      goto after_examine;
    case S.single + 8:
      goto after_single;
    case S.copy + 8:
      goto after_copy;
    case S.icons + 8:
      goto after_icons;
    case S.record_wait + 8:
      goto after_record_wait;
    case S.record_release + 8:
      goto after_record_release;
    default:
      break;
  }
  S.frame.open(g);
  ctx.r(kRequest) = ctx.r(kA0);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, S.seal_wait)) return 0;
after_seal_wait:
  refresh_buffer_header(g);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, S.seal_release)) return 0;
after_seal_release:
  ctx.r(kA0) = ctx.r(kBuffer);
  if (!g.call(Callee::kStoreChecksum, S.checksum)) return 0;
after_checksum:
  ctx.set_w(kA0, 0);
  if (!g.call(Callee::kFlushCache, S.flush)) return 0;
after_flush:
  if (!kNewSave) goto examine;
  ctx.set_w(kA0, g.sp() + kNewSavePath);
  ctx.r(kA1) = ctx.r(kRequest);
  if (!g.call(Callee::kFilePath, S.path)) return 0;
after_path:
  ctx.set_w(kA0, g.sp() + kNewSaveDescriptor);
  ctx.set_w(kA1, g.sp() + kNewSavePath);
  if (!g.call(Callee::kParsePath, S.parse)) return 0;
after_parse:
  ctx.set_w(kA0, g.sp() + kNewSaveDescriptor);
  if (!g.call(Card::kCheckDescriptor, S.check)) return 0;
after_check:
  if (ctx.w(kV0) == 0) return leave_write(g, S, 0);
examine:
  ctx.r(kA0) = ctx.r(kRequest);
  ctx.set_w(kA1, kNewSave ? kExamineCreate : kExamineWrite);
  if (!g.call(Callee::kExamineDirectory, S.examine)) return 0;
after_examine:
  if (ctx.w(kV0) == 0) return leave_write(g, S, 0);
  if (S.kind == WriteKind::kSystemRecord) {
    if (g.load32(AutoSaveWords::kRewrite) == 0) {
      set_copy_write_arguments(g, 0);
      if (!g.call(Routine::kWriteCopy, S.single)) return 0;
    after_single:
      if (ctx.w(kV0) == 0) return leave_write(g, S, 0);
      goto record;
    }
    g.store32(AutoSaveWords::kRewrite, 0);
  }
  for (ctx.set_w(kCount, 0); ctx.w(kCount) < 2; ctx.set_w(kCount, ctx.w(kCount) + 1)) {
    set_copy_write_arguments(g, 1);
    if (!g.call(Routine::kWriteCopy, S.copy)) return 0;
  after_copy:
    if (ctx.w(kV0) == 0) return leave_write(g, S, 0);
    next_copy(g);
    if (ctx.w(kCount) == 0) g.loop(S.copy_loop);
  }
  if (!kNewSave) goto record;
  ctx.set_w(kA0, g.sp() + kNewSaveDescriptor);
  if (!g.call(Card::kWriteSaveIcons, S.icons)) return 0;
after_icons:
  if (ctx.w(kV0) == 0) return leave_write(g, S, 0);
record:
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, S.record_wait)) return 0;
after_record_wait:
  record_written_save(g, S.kind == WriteKind::kSystemRecord);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, S.record_release)) return 0;
after_record_release:
  return leave_write(g, S, 1);
}

// The return addresses of a write step's calls that its kind makes.
constexpr std::array<std::uint32_t, 13> write_points(const WriteStep& s) {
  const std::uint32_t common[] = {s.seal_wait, s.seal_release, s.checksum,    s.flush,
                                  s.examine,   s.copy,         s.record_wait, s.record_release};
  std::array<std::uint32_t, 13> points{};
  std::size_t n = 0;
  for (const std::uint32_t site : common) points[n++] = site + 8;
  if (s.kind == WriteKind::kNewSave) {
    for (const std::uint32_t site : {s.path, s.parse, s.check, s.icons}) points[n++] = site + 8;
  }
  if (s.kind == WriteKind::kSystemRecord) points[n++] = s.single + 8;
  // The rest repeat the first point.
  while (n < points.size()) points[n++] = s.seal_wait + 8;
  return points;
}

struct WriteCopy {
  static constexpr GuestFrame kFrame{432,
                                     {{kS0, 384}, {kS1, 392}, {kS2, 400}, {kS3, 408}, {kRa, 416}}};
  static constexpr std::uint32_t kDescriptor = 0;
  static constexpr std::uint32_t kPath = 240;
  static constexpr std::uint32_t kPathSite = 0x103F8C;
  static constexpr std::uint32_t kParseSite = 0x103F9C;
  static constexpr std::uint32_t kSaveFileSite = 0x103FB4;
  static constexpr std::uint32_t kHeaderPathSite = 0x103FF4;
  static constexpr std::uint32_t kHeaderParseSite = 0x104004;
  static constexpr std::uint32_t kHeaderFileSite = 0x104018;
};

// a0 request, a1 buffer, a2 create flag: one copy of the save written as its save file (the
// whole record) and its header file (the save header alone). v0 = the header write's result, or 0
// when the save file was not written. s0 the request, s1 the buffer, s2 the create flag.
std::uint64_t guest_103F58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = WriteCopy;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPathSite + 8:
      goto after_path;
    case F::kParseSite + 8:
      goto after_parse;
    case F::kSaveFileSite + 8:
      goto after_save_file;
    case F::kHeaderPathSite + 8:
      goto after_header_path;
    case F::kHeaderParseSite + 8:
      goto after_header_parse;
    case F::kHeaderFileSite + 8:
      goto after_header_file;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.set_w(kA0, g.sp() + F::kPath);
  ctx.r(kA1) = ctx.r(kS0);
  if (!g.call(Callee::kFilePath, F::kPathSite)) return 0;
after_path:
  ctx.set_w(kA0, g.sp() + F::kDescriptor);
  ctx.set_w(kA1, g.sp() + F::kPath);
  if (!g.call(Callee::kParsePath, F::kParseSite)) return 0;
after_parse:
  ctx.set_w(kA0, g.sp() + F::kDescriptor);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.set_w(kA3, g.load32(ctx.w(kS1) + SaveHeader::kRecordSize));
  if (!g.call(Card::kWriteFile, F::kSaveFileSite)) return 0;
after_save_file:
  if (ctx.w(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  {
    const std::uint32_t request = ctx.w(kS0);
    ctx.set_w(kA0, g.sp() + F::kPath);
    ctx.set_w(kA1, kHeaderFileFormat);
    ctx.set_w(kA2, g.load32(request + R::kPort));
    ctx.set_w(kA3, g.load32(CardNameData::stem(g.load32(W::kProgramKind))));
    ctx.set_w(kT0, g.load32(request + R::kSlot) + 1);
    ctx.set_w(kT1, g.load32(request + R::kCopy) + 1);
  }
  if (!g.call(Card::kSprintf, F::kHeaderPathSite)) return 0;
after_header_path:
  ctx.set_w(kA0, g.sp() + F::kDescriptor);
  ctx.set_w(kA1, g.sp() + F::kPath);
  if (!g.call(Callee::kParsePath, F::kHeaderParseSite)) return 0;
after_header_parse:
  ctx.set_w(kA0, g.sp() + F::kDescriptor);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.set_w(kA3, SaveHeader::kSize);
  if (!g.call(Card::kWriteFile, F::kHeaderFileSite)) return 0;
after_header_file:
  F::kFrame.close(g);
  return g.ret();
}

// ---- the save read -------------------------------------------------------------------------

struct Read {
  static constexpr GuestFrame kFrame{176, {{kS0, 144}, {kS1, 152}, {kS2, 160}, {kRa, 168}}};
  // The read descriptor: the buffer and the save's expected length.
  static constexpr std::uint32_t kReadDescriptor = 0;
  static constexpr std::uint32_t kPath = 16;
  static constexpr std::uint32_t kExamineSite = 0x1046A0;
  static constexpr std::uint32_t kPathSite = 0x1046C4;
  static constexpr std::uint32_t kReadSite = 0x1046D8;
  static constexpr std::uint32_t kCheckSite = 0x1046E8;
  static constexpr std::uint32_t kBusySite = 0x104704;
  // The dispatcher accepts worker A's priority changes only from these two sites.
  static constexpr std::uint32_t kRaiseSite = 0x104710;
  static constexpr std::uint32_t kRestoreSite = 0x10471C;
  static constexpr std::uint32_t kLowerSite = 0x104728;
  static constexpr std::uint32_t kIdleSite = 0x104738;
  static constexpr std::uint32_t kPortSite = 0x104750;
  static constexpr std::uint32_t kWaitSite = 0x104764;
  static constexpr std::uint32_t kReleaseSite = 0x1047A8;
};

std::uint64_t leave_read(GuestCode& g, std::uint32_t result) {
  g.context().set_w(kV0, result);
  Read::kFrame.close(g);
  return g.ret();
}

// a0 request, a1 the examination's mode (0, then 1 when that failed): the newest copy of the
// request's save read into the request's buffer, checked against the running game and applied to
// it at the raised priority, and the slot made the auto-save card's. v0 = 1 when it was read and
// applied. s0 the restore's result, s1 the request, s2 worker A's thread id.
std::uint64_t guest_104678(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Read;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kExamineSite + 8:
      goto after_examine;
    case F::kPathSite + 8:
      goto after_path;
    case F::kReadSite + 8:
      goto after_read;
    case F::kCheckSite + 8:
      goto after_check;
    case F::kBusySite + 8:
      goto after_busy;
    case F::kRaiseSite + 8:
      goto after_raise;
    case F::kRestoreSite + 8:
      goto after_restore;
    case F::kLowerSite + 8:
      goto after_lower;
    case F::kIdleSite + 8:
      goto after_idle;
    case F::kPortSite + 8:
      goto after_port;
    case F::kWaitSite + 8:
      goto after_wait;
    case F::kReleaseSite + 8:
      goto after_release;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS1) = ctx.r(kA0);
  if (!g.call(Callee::kExamineDirectory, F::kExamineSite)) return 0;
after_examine:
  if (ctx.w(kV0) == 0) return leave_read(g, 0);
  g.store32(g.sp() + F::kReadDescriptor + CardReadRequest::kDestination,
            request_buffer(g, ctx.w(kS1)));
  g.store32(g.sp() + F::kReadDescriptor + CardReadRequest::kCapacity,
            g.load32(SaveHeader::kLive + SaveHeader::kRecordSize));
  ctx.set_w(kA0, g.sp() + F::kPath);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Callee::kFilePath, F::kPathSite)) return 0;
after_path:
  ctx.set_w(kA0, g.sp() + F::kReadDescriptor);
  ctx.set_w(kA1, g.sp() + F::kPath);
  ctx.set_w(kA2, CardNameData::kSaveName);
  if (!g.call(Callee::kReadSaveFile, F::kReadSite)) return 0;
after_read:
  if (ctx.w(kV0) == 0) return leave_read(g, 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kCheckRecord, F::kCheckSite)) return 0;
after_check:
  if (ctx.w(kV0) == 0) return leave_read(g, 0);
  // The restore runs at the raised priority, whatever it answers.
  ctx.set_w(kS2, g.load32(kWorkerAHandle));
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 1);
  if (!g.call(Callee::kSetThreadWord, F::kBusySite)) return 0;
after_busy:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, kRestorePriority);
  if (!g.call(Callee::kChangePriority, F::kRaiseSite)) return 0;
after_raise:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kRestoreRecord, F::kRestoreSite)) return 0;
after_restore:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, kWorkerPriority);
  if (!g.call(Callee::kChangePriority, F::kLowerSite)) return 0;
after_lower:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, 0);
  if (!g.call(Callee::kSetThreadWord, F::kIdleSite)) return 0;
after_idle:
  if (ctx.w(kS0) == 0) return leave_read(g, 0);
  ctx.set_w(kA0, g.load32(ctx.w(kS1) + R::kPort));
  if (!g.call(Callee::kCheckPort, F::kPortSite)) return 0;
after_port:
  if (ctx.w(kV0) == 0) return leave_read(g, 0);
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexWait, F::kWaitSite)) return 0;
after_wait : {
  const std::uint32_t request = ctx.w(kS1);
  if (g.load32(SaveHeader::kLive + SaveHeader::kAutoSaveState) != 0) {
    g.store32(AutoSaveWords::kRewrite, 1);
    g.store32(AutoSaveWords::kState, 1);
  }
  g.store32(AutoSaveWords::kSlot, g.load32(request + R::kSlot));
  g.store32(AutoSaveWords::kPort, g.load32(request + R::kPort));
}
  ctx.set_w(kA0, kModuleMutex);
  if (!g.call(Callee::kMutexRelease, F::kReleaseSite)) return 0;
after_release:
  return leave_read(g, 1);
}

// ---- resume points -------------------------------------------------------------------------

constexpr std::array<std::uint32_t, 22> kWorkerPoints = {
    Worker::kSleepSite + 8,        Worker::kPostWaitSite + 8,
    Worker::kPostReleaseSite + 8,  Worker::kRequestWaitSite + 8,
    Worker::kWordsWaitSite + 8,    Worker::kTakeReleaseSite + 8,
    Worker::kTakeYieldSite + 8,    Worker::kTakePortSite + 8,
    Worker::kStepYieldSite + 8,    Worker::kWriteNewPoint + 8,
    Worker::kWriteAgainPoint + 8,  Worker::kWriteSystemRecordPoint + 8,
    Worker::kReadPoint + 8,        Worker::kRereadSite + 8,
    Worker::kUnservedPointA + 8,   Worker::kUnservedPointB + 8,
    Worker::kAfterYieldSite + 8,   Worker::kAfterPortSite + 8,
    Worker::kReportYieldSite + 8,  Worker::kReportWaitSite + 8,
    Worker::kWordsReleaseSite + 8, Worker::kRequestReleaseSite + 8};

constexpr std::array<std::uint32_t, 6> kWriteCopyPoints = {
    WriteCopy::kPathSite + 8,        WriteCopy::kParseSite + 8,
    WriteCopy::kSaveFileSite + 8,    WriteCopy::kHeaderPathSite + 8,
    WriteCopy::kHeaderParseSite + 8, WriteCopy::kHeaderFileSite + 8};
constexpr std::array<std::uint32_t, 12> kReadPoints = {
    Read::kExamineSite + 8, Read::kPathSite + 8,  Read::kReadSite + 8,    Read::kCheckSite + 8,
    Read::kBusySite + 8,    Read::kRaiseSite + 8, Read::kRestoreSite + 8, Read::kLowerSite + 8,
    Read::kIdleSite + 8,    Read::kPortSite + 8,  Read::kWaitSite + 8,    Read::kReleaseSite + 8};

}  // namespace

void register_card_worker_a(TranslatedFunctionTable& table, CardThreadResumePoints& resume_points) {
  table.add(Routine::kWorker, guest_103CA0);
  table.add(Routine::kWriteCopy, guest_103F58);
  table.add(Routine::kWriteNew, run_write<kWriteNew>);
  table.add(Routine::kWriteAgain, run_write<kWriteAgain>);
  table.add(Routine::kWriteSystemRecord, run_write<kWriteSystemRecord>);
  table.add(Routine::kRead, guest_104678);
  resume_points.add(Routine::kWorker, kWorkerPoints);
  resume_points.add(Routine::kWriteNew, write_points(kWriteNew));
  resume_points.add(Routine::kWriteAgain, write_points(kWriteAgain));
  resume_points.add(Routine::kWriteSystemRecord, write_points(kWriteSystemRecord));
  resume_points.add(Routine::kWriteCopy, kWriteCopyPoints);
  resume_points.add(Routine::kRead, kReadPoints);
}

}  // namespace hq7

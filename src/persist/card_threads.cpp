/*
 * Gives a worker one time slice by loading its registers and call frames from guest memory,
 * letting the translated code run until it blocks, and writing the new state back to the same
 * record. CardThreads::run drives this: it decides whether the worker is due, claims its kernel
 * words, then either starts the entry routine or checks and rebuilds the suspended state. Mutexes
 * are taken through mutex_call from two sides, by the running code through the dispatcher and by
 * run when it retries a blocked wait. A CardThreads object itself keeps only the dispatcher and a
 * reference to the resume points.
 */
#include "persist/card_threads.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "guest/card_thread_run.h"
#include "guest/guest_context.h"
#include "guest/guest_cursor.h"
#include "guest/memory_map.h"
#include "guest/source_services.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace hq7 {

namespace {

using Record = CardThreadRecord;
using Mutex = CardThreadMutexRecord;

const CardWorker& worker_of(std::uint32_t entry) {
  if (entry == kCardWorkerA.entry) return kCardWorkerA;
  if (entry == kCardWorkerB.entry) return kCardWorkerB;
  throw std::logic_error(kUnknownCardThreadMessage);
}

// 0 and -1 mark a kernel word nothing has claimed yet.
bool unclaimed(std::uint32_t word) { return word == 0 || word == 0xFFFFFFFF; }

// Both ends count as inside when run checks the stack pointer, because a worker that has just
// started has sp equal to stack_top.
GuestStackWindow stack_window_of(const CardWorker& worker) {
  return {worker.stack_top - kCardThreadStackSize, worker.stack_top};
}

// The kernel's bookkeeping of the thread, made the first time the worker runs.
void create_thread(GuestRam& ram, const CardWorker& worker) {
  // An id with a nonzero priority means an earlier slice did this work. Returning here keeps the
  // current priority instead of resetting it to the initial 19 or 20.
  const std::uint32_t handle = ram.load32(worker.handle_word);
  if (handle == worker.id && ram.load32(worker.priority_word) != 0) return;
  if (handle != worker.id && !unclaimed(handle)) {
    throw std::runtime_error(kUnexpectedCardThreadHandleMessage);
  }
  // Both words are tested before the first store, so a refusal leaves the bookkeeping untouched.
  const std::uint32_t table_entry = ram.load32(worker.thread_table_entry);
  if (table_entry != worker.id && !unclaimed(table_entry)) {
    throw std::runtime_error(kCardThreadRecordInUseMessage);
  }
  ram.store32(worker.handle_word, worker.id);
  ram.store32(worker.thread_table_entry, worker.id);
  ram.store32(worker.thread_table_entry + 8, 0);
  ram.store32(worker.priority_word, worker.initial_priority);
}

// The low word comes first: words 1 and 2 give 0x0000000200000001.
std::uint64_t load64(GuestRam& ram, std::uint32_t address) {
  return ram.load32(address) | (std::uint64_t{ram.load32(address + 4)} << 32);
}

// The caller must have limited return_stack to kMaxFrames entries: the count is stored as it is,
// but only 16 slots are written.
void save_thread(GuestRam& ram, const CardWorker& worker, const GuestContext& context,
                 const GuestMemory& memory) {
  const std::uint32_t record = worker.record;
  ram.store32(record + Record::kStatus, memory.suspend_status);
  ram.store32(record + Record::kFrameCount, static_cast<std::uint32_t>(memory.return_stack.size()));
  ram.store32(record + Record::kResumePc, context.pc);
  // Unused slots are zeroed, so no entries remain from an earlier, deeper suspension.
  for (std::uint32_t i = 0; i < Record::kMaxFrames; ++i) {
    ram.store32(record + Record::kFrames + 4 * i,
                i < memory.return_stack.size() ? memory.return_stack[i] : 0);
  }
  std::uint32_t address = record + Record::kGprs;
  GuestCursor cursor{ram, address};
  for (const GuestRegister& reg : context.gpr) {
    cursor.put_u64(reg.lo);
    cursor.put_u64(reg.hi);
  }
  for (std::uint32_t i = 0; i < context.fpr.size(); ++i) {
    ram.store32(record + Record::kFprs + 4 * i, context.fpr[i]);
  }
  // The general registers end at 80 + 32 * 16 = 592, where the float registers begin. The hi and
  // lo group starts 128 bytes further on, at 720, so the address has to move before the cursor
  // writes again.
  address = record + Record::kHi;
  cursor.put_u64(context.hi);
  cursor.put_u64(context.lo);
  cursor.put_u64(context.hi1);
  cursor.put_u64(context.lo1);
  ram.store32(record + Record::kAcc, context.acc);
  ram.store32(record + Record::kFcr31, context.fcr31);
}

// Restores registers and pc only; run reads the status and the frames itself. The record has no
// field for branch_site or delay_slot, and both can restart at 0 because run never saves a thread
// that stopped in a delay slot.
void restore_context(GuestRam& ram, std::uint32_t record, GuestContext& context) {
  for (std::uint32_t i = 0; i < context.gpr.size(); ++i) {
    context.gpr[i].lo = load64(ram, record + Record::kGprs + 16 * i);
    context.gpr[i].hi = load64(ram, record + Record::kGprs + 16 * i + 8);
  }
  for (std::uint32_t i = 0; i < context.fpr.size(); ++i) {
    context.fpr[i] = ram.load32(record + Record::kFprs + 4 * i);
  }
  context.hi = load64(ram, record + Record::kHi);
  context.lo = load64(ram, record + Record::kLo);
  context.hi1 = load64(ram, record + Record::kHi1);
  context.lo1 = load64(ram, record + Record::kLo1);
  context.acc = ram.load32(record + Record::kAcc);
  context.fcr31 = ram.load32(record + Record::kFcr31);
  context.pc = ram.load32(record + Record::kResumePc);
  context.branch_site = 0;
  context.delay_slot = 0;
}

}  // namespace

// A mutex whose kind is already set is skipped. Since each worker's first start calls this,
// resetting it would free a mutex the other worker may hold while suspended.
void initialise_card_thread_mutexes(GuestRam& ram) {
  for (const CardThreadMutex& mutex : {kCardMutexA, kCardMutexB}) {
    if (!unclaimed(ram.load32(mutex.address + Mutex::kKind))) continue;
    ram.store32(mutex.address + Mutex::kKind, mutex.kind);
    ram.store32(mutex.address + Mutex::kOwner, Mutex::kFree);
    ram.store32(mutex.address + Mutex::kPriority, 0);
    ram.store32(mutex.address + Mutex::kThreshold, mutex.threshold);
  }
  if (ram.load32(SaveModuleWords::kStagedTable) == 0) {
    ram.store32(SaveModuleWords::kStagedTable, SaveModuleWords::kStagedTableArea);
  }
}

void CardThreadResumePoints::add(std::uint32_t routine,
                                 std::span<const std::uint32_t> return_addresses) {
  // Adding to a routine that is already registered extends its set, and repeated addresses
  // collapse into one.
  points_[routine].insert(return_addresses.begin(), return_addresses.end());
}

// An unregistered routine has no resume points, so run refuses a thread saved inside it.
bool CardThreadResumePoints::contains(std::uint32_t routine, std::uint32_t pc) const {
  const auto points = points_.find(routine);
  return points != points_.end() && points->second.contains(pc);
}

// Passes this object as the dispatcher's third part, in place of whatever the caller put there; a
// copy would still point at the original. resume_points is held by reference and must outlive the
// object.
CardThreads::CardThreads(const TranslatedFunctionTable& table,
                         const CardThreadResumePoints& resume_points, DispatcherParts parts)
    : resume_points_(resume_points),
      dispatcher_(table, DispatcherParts{parts.router, parts.native_services, this}) {}

// A return before save_thread leaves the record as it was, so the next slice sees the same status.
// Exceptions can come after some stores, and undoing those is up to the owner of the transaction.
void CardThreads::run(GuestRam& ram, MemoryCardVolume& volume, std::uint32_t entry) const {
  const CardWorker& worker = worker_of(entry);
  if (!ram.in_transaction()) throw std::logic_error(kCardRequestOutsideTransactionMessage);

  const std::uint32_t status = ram.load32(worker.record + Record::kStatus);
  SourceServices services;
  services.card = &volume;
  GuestMemory memory(ram, &services, kCardThreadBranchBudget);
  memory.card_thread = entry;

  // A pending request starts worker B for the first time: it is used up and turned into a wake,
  // which lets B pass the next test. Once B has a status, the request word is left alone here.
  if (entry == kCardWorkerB.entry && status == 0 && ram.load32(kCardRequestWord) != 0) {
    ram.store32(worker.wake_word, 1);
    ram.store32(kCardRequestWord, 0);
  }
  // Yield and mutex waits go on without a wake word. A worker that is not due leaves before
  // create_thread, so its kernel words stay unclaimed.
  if ((status == 0 || status == kSuspendSleep) && ram.load32(worker.wake_word) == 0) return;
  create_thread(ram, worker);

  const TranslatedFunctionTable& table = dispatcher_.table();
  const GuestRun run(dispatcher_, stack_window_of(worker));
  GuestContext context;
  bool returned = false;
  if (status == 0) {
    if (table.find(entry) == nullptr) throw std::runtime_error(kUnknownSavedCardThreadFrameMessage);
    // This has to come before the body runs: mutex_call takes only an owner word of -1 as free, so
    // a mutex still holding 0 would look taken.
    initialise_card_thread_mutexes(ram);
    context.set_w(kGp, kGuestGp);
    context.set_w(kSp, worker.stack_top);
    context.set_w(kRa, kReturnSentinel);
    returned = start_card_thread(run, context, memory);
  } else {
    // The outermost frame must be this worker's own entry, which also catches a record that
    // belongs to the other worker.
    const std::uint32_t frame_count = ram.load32(worker.record + Record::kFrameCount);
    if (status > Record::kMaxStatus || frame_count < 1 || frame_count > Record::kMaxFrames ||
        ram.load32(worker.record + Record::kFrames) != entry) {
      throw std::runtime_error(kInvalidSavedCardThreadMessage);
    }
    std::vector<std::uint32_t> frames(frame_count);
    for (std::uint32_t i = 0; i < frame_count; ++i) {
      frames[i] = ram.load32(worker.record + Record::kFrames + 4 * i);
      if (table.find(frames[i]) == nullptr) {
        throw std::runtime_error(kUnknownSavedCardThreadFrameMessage);
      }
    }
    restore_context(ram, worker.record, context);
    // This test needs both the restored pc and the innermost frame, so it follows restore_context
    // and precedes the move of frames.
    if (!resume_points_.contains(frames.back(), context.pc)) {
      throw std::runtime_error(kInvalidSavedCardThreadMessage);
    }
    switch (status) {
      case kSuspendSleep:
        // The wake is used up here; left at 1, it would end the worker's next sleep at once.
        ram.store32(worker.wake_word, 0);
        context.set_w(kV0, 0);
        break;
      case kSuspendWaitFrame:
        context.set_w(kV0, ram.load32(kCardYieldResultWord));
        break;
      // Only the mutex wait is left, as 0 and values above 3 were excluded earlier. The restored
      // a0 names the mutex; if it is still held, run returns without saving and the next slice
      // tries again.
      default:
        // The thread goes on after its wait, so it must own the mutex before it resumes.
        if (!mutex_call(memory, context.w(kA0))) return;
        break;
    }
    memory.return_stack = std::move(frames);
    memory.suspend_status = status;
    returned = resume_card_thread(run, context, memory);
  }

  const GuestStackWindow window = run.stack;
  const std::uint32_t sp = context.w(kSp);
  // A slice has to end in a suspension the record can hold. A body that returned, more than 16
  // frames, a stop in a delay slot or a stack pointer outside the window cannot be resumed later.
  if (returned || memory.return_stack.size() > Record::kMaxFrames || context.delay_slot != 0 ||
      sp < window.floor || sp > window.top) {
    throw std::runtime_error(kInvalidCardThreadSuspensionMessage);
  }
  save_thread(ram, worker, context, memory);
}

bool CardThreads::mutex_call(GuestMemory& memory, std::uint32_t mutex) {
  if (mutex != kCardMutexA.address && mutex != kCardMutexB.address) {
    throw std::runtime_error(kUnboundCardThreadMutexMessage);
  }
  const CardWorker& worker = worker_of(memory.card_thread);
  GuestRam& ram = memory.ram;
  // The test is for a free mutex, not for another owner, so a worker asking for one it already
  // holds also gets false.
  if (ram.load32(mutex + Mutex::kOwner) != Mutex::kFree) return false;
  ram.store32(mutex + Mutex::kOwner, worker.id);
  const std::int32_t priority = static_cast<std::int32_t>(ram.load32(worker.priority_word));
  const std::int32_t threshold = static_cast<std::int32_t>(ram.load32(mutex + Mutex::kThreshold));
  // With mutex A's threshold of 19, worker B at priority 20 records 20, while worker A at 19 is
  // not above it and records 0. Mutex B has threshold 0 and so records 0 for either worker.
  ram.store32(mutex + Mutex::kPriority,
              threshold != 0 && threshold < priority ? static_cast<std::uint32_t>(priority) : 0);
  return true;
}

}  // namespace hq7

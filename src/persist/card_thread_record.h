#pragma once

// The guest records of the game's two memory-card worker threads: where each thread keeps its
// saved state, its stack, its wake word and its kernel bookkeeping, and the two mutexes they
// share. Everything lives in guest memory so that a rolled-back frame rolls the threads back too.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {

// The state of a suspended worker (760 bytes used of its 1 KiB slot).
struct CardThreadRecord {
  // 0 never started, else the suspend status it stopped with (1 yield, 2 wake wait, 3 mutex).
  static constexpr std::uint32_t kStatus = 0;
  static constexpr std::uint32_t kFrameCount = 4;
  static constexpr std::uint32_t kResumePc = 8;
  // Entries of the active translated routines, outermost (the thread entry) first.
  static constexpr std::uint32_t kFrames = 16;
  // General registers 0..31, 128 bits each, low half first.
  static constexpr std::uint32_t kGprs = 80;
  static constexpr std::uint32_t kFprs = 592;
  static constexpr std::uint32_t kHi = 720;
  static constexpr std::uint32_t kLo = 728;
  static constexpr std::uint32_t kHi1 = 736;
  static constexpr std::uint32_t kLo1 = 744;
  static constexpr std::uint32_t kAcc = 752;
  static constexpr std::uint32_t kFcr31 = 756;
  static constexpr std::uint32_t kUsedBytes = 760;

  static constexpr std::uint32_t kMaxFrames = 16;
  static constexpr std::uint32_t kMaxStatus = 3;
};

// One of the two mutexes the workers share (16 bytes).
struct CardThreadMutexRecord {
  // 8 or 9 once initialised; 0 or -1 before.
  static constexpr std::uint32_t kKind = 0;
  // -1 when free, else the owning thread's id.
  static constexpr std::uint32_t kOwner = 4;
  // The owner's priority recorded on acquisition, 0 when released.
  static constexpr std::uint32_t kPriority = 8;
  static constexpr std::uint32_t kThreshold = 12;

  static constexpr std::uint32_t kFree = 0xFFFFFFFF;
};

struct CardThreadMutex {
  std::uint32_t address;
  std::uint32_t kind;
  std::uint32_t threshold;
};

inline constexpr CardThreadMutex kCardMutexA{0x204BC0, 8, 19};
inline constexpr CardThreadMutex kCardMutexB{0x204BE0, 9, 0};

// The word a yielding worker finds in v0 when it resumes.
inline constexpr std::uint32_t kCardYieldResultWord = 0x23690C;

// Where one worker keeps its state.
struct CardWorker {
  std::uint32_t entry;
  // The kernel thread id; also the owner value of a mutex it holds.
  std::uint32_t id;
  std::uint32_t record;
  std::uint32_t stack_top;
  std::uint32_t wake_word;
  std::uint32_t handle_word;
  // Its entry in the kernel thread table (kThreadRecords).
  std::uint32_t thread_table_entry;
  std::uint32_t priority_word;
  std::uint32_t initial_priority;
};

inline constexpr CardWorker kCardWorkerA{.entry = 0x103CA0,
                                         .id = 3,
                                         .record = kCardThreadRecordA,
                                         .stack_top = kCardStackTopA,
                                         .wake_word = kCardWakeWordA,
                                         .handle_word = 0x235C20,
                                         .thread_table_entry = kThreadRecords + 16,
                                         .priority_word = kCardPriorityWordA,
                                         .initial_priority = 19};
inline constexpr CardWorker kCardWorkerB{.entry = 0x103640,
                                         .id = 2,
                                         .record = kCardThreadRecordB,
                                         .stack_top = kCardStackTopB,
                                         .wake_word = kCardWakeWordB,
                                         .handle_word = 0x235C1C,
                                         .thread_table_entry = kThreadRecords,
                                         .priority_word = kCardPriorityWordB,
                                         .initial_priority = 20};

// Each worker's stack is the 16 KiB below its stack top.
inline constexpr std::uint32_t kCardThreadStackSize = 0x4000;

// Writes the two mutex records (kind, free, 0, threshold) where they are not yet initialised,
// and the staged card slot table's address (SaveModuleWords::kStagedTable) where it is 0.
// Journaled.
void initialise_card_thread_mutexes(GuestRam& ram);

}  // namespace hq7

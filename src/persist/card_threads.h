#pragma once

// The game's two memory-card worker threads, emulated on the calling thread. A run gives one
// worker one time slice: it starts or resumes the translated thread body and lets it run until it
// blocks in one of the game's kernel waits (a one-frame yield, a wait for its wake word, a wait
// for one of the two card mutexes); then the thread's whole state goes into its record in guest
// memory. The caller's guest transaction therefore decides whether the slice survives.

#include <cstdint>
#include <map>
#include <set>
#include <span>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/native_call_services.h"
#include "guest/translated_function_table.h"
#include "persist/memory_card_volume.h"

namespace hq7 {

inline constexpr char kUnknownCardThreadMessage[] = "Unknown card thread";
inline constexpr char kCardRequestOutsideTransactionMessage[] =
    "Card request outside worker transaction";
inline constexpr char kUnexpectedCardThreadHandleMessage[] = "Unexpected card thread handle";
inline constexpr char kCardThreadRecordInUseMessage[] = "Card thread record in use";
inline constexpr char kInvalidSavedCardThreadMessage[] = "Invalid saved card thread";
inline constexpr char kUnknownSavedCardThreadFrameMessage[] = "Unknown saved card thread frame";
inline constexpr char kInvalidCardThreadSuspensionMessage[] = "Invalid card thread suspension";
inline constexpr char kUnboundCardThreadMutexMessage[] = "Unbound card thread mutex";

// Where each translated routine on a worker's path may be resumed: the return addresses of its
// calls. A saved thread whose innermost routine would resume anywhere else is refused, because a
// translation entered at an address it does not know would start over from its entry. The
// module that registers the worker routines' translations registers their points here too.
class CardThreadResumePoints {
 public:
  void add(std::uint32_t routine, std::span<const std::uint32_t> return_addresses);
  bool contains(std::uint32_t routine, std::uint32_t pc) const;

 private:
  std::map<std::uint32_t, std::set<std::uint32_t>> points_;
};

class CardThreads final : public CardThreadSemaphores {
 public:
  // The workers' calls go through a dispatcher over table and parts (the native services serve
  // the card library); its mutex waits come back to mutex_call.
  CardThreads(const TranslatedFunctionTable& table, const CardThreadResumePoints& resume_points,
              DispatcherParts parts = {});
  CardThreads(const CardThreads&) = delete;
  CardThreads& operator=(const CardThreads&) = delete;

  // One time slice of worker entry (0x103CA0 or 0x103640) inside ram's open transaction, with
  // volume as the card its library calls see.
  void run(GuestRam& ram, MemoryCardVolume& volume, std::uint32_t entry) const;

  // Takes the card mutex at address for the worker that memory runs; false when another holds
  // it (nothing changes then).
  static bool mutex_call(GuestMemory& memory, std::uint32_t mutex);

  bool take(GuestMemory& memory, std::uint32_t semaphore) override {
    return mutex_call(memory, semaphore);
  }

  const GuestCallDispatcher& dispatcher() const { return dispatcher_; }

 private:
  const CardThreadResumePoints& resume_points_;
  GuestCallDispatcher dispatcher_;
};

}  // namespace hq7

#pragma once

// Runs of game routines started by native code. run_guest_entry performs one complete run of a
// translation on a fresh context and GuestMemory inside a guest transaction; NestedGuestCall
// gives each run of native code serving the game a guest stack of its own (and lets its
// untranslated calls go to the router); call_guest_plain runs a routine on its default stack.

#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kNestingExhaustedMessage[] =
    "Original nested VM calls exhausted the guest stack area";
inline constexpr char kUnknownEntryMessage[] = "Unknown scenario return entry";
inline constexpr char kIncompleteReturnMessage[] = "Incomplete scenario return";

// Entries with a budget or a default stack of their own.
struct GuestRunEntries {
  static constexpr std::uint32_t kMainLoop = 0x113148;
  static constexpr std::uint32_t kStaffRollA = 0x14D6E8;
  static constexpr std::uint32_t kStaffRollB = 0x14DF38;
  static constexpr std::uint32_t kStaffRollPage = 0x141F10;
  static constexpr std::uint32_t kEntryStackA = 0x120768;
  static constexpr std::uint32_t kEntryStackB = 0x10C4E8;
  // The getter of word +4 of its argument record: a single load, performed inline rather than
  // through the table.
  static constexpr std::uint32_t kRecordWordGetter = 0x1218F8;
};

// The branch budget of a run of entry.
std::uint32_t branch_budget_of(std::uint32_t entry);
// The stack window of a run: the 16 KiB below a given stack top, else the entry's default stack.
GuestStackWindow stack_window_of(std::uint32_t entry, std::uint32_t stack_top);

// One complete run of entry with a0 (sign-extended into the register), a1 to a3. A stack top of
// 0 means the entry's default stack and no routing. Joins the open transaction of ram, or opens
// and commits its own. Returns all 64 bits of v0. GuestRunEntries::kRecordWordGetter needs no
// translation: its load is made on the run's GuestMemory.
std::uint64_t run_guest_entry(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                              std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                              std::uint64_t a2, std::uint64_t a3, SourceServices* services,
                              std::uint32_t stack_top);

// run_guest_entry on the next nesting level's stack (at most 32 levels per host thread).
std::uint64_t NestedGuestCall(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                              std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                              std::uint64_t a2, std::uint64_t a3, SourceServices* services);

// run_guest_entry with a2 = a3 = 0 on the entry's default stack.
std::uint64_t call_guest_plain(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                               SourceServices* services);

// The nesting level of the calling thread: 0 outside every NestedGuestCall.
std::uint32_t nesting_level();

// Takes the next nesting level for the scope, as NestedGuestCall does, for native code that
// calls run_guest_entry with a nesting-level stack itself.
class NestingLevel {
 public:
  NestingLevel();
  ~NestingLevel();
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  std::uint32_t level() const { return level_; }
  std::uint32_t stack_top() const;

 private:
  std::uint32_t level_;
};

}  // namespace hq7

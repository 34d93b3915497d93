#pragma once

// The suspension protocol of the game's memory-card worker threads. A thread runs in a
// GuestMemory whose card_thread names its entry; while it runs, the dispatcher keeps
// return_stack as the chain of translated functions it is inside, outermost first, beginning
// with the thread's entry. When a kernel service suspends the thread, every function on the way
// out returns at once and the context's PC holds the return address of the suspending call; a
// resume calls the innermost function of the chain with that PC, then, as each returns normally,
// the next outer one with the PC it left behind.

#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_context.h"
#include "guest/guest_memory.h"

namespace hq7 {

// Runs the thread's entry (memory.card_thread) from its first instruction. True when the entry
// returned; false when the thread suspended (memory.suspend_status says why).
bool start_card_thread(const GuestRun& run, GuestContext& context, GuestMemory& memory);

// Continues a suspended thread where it stopped. True when the whole chain returned; false when
// the thread suspended again. A thread that is not suspended raises std::logic_error.
bool resume_card_thread(const GuestRun& run, GuestContext& context, GuestMemory& memory);

}  // namespace hq7

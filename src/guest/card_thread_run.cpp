/*
 * Runs a card thread's chain of translated functions until the chain empties or one of them
 * suspends. A start seeds return_stack with the entry alone, while a resume reuses what the
 * suspension left there, and both then share run_chain. Between calls the state stays in the
 * context and GuestMemory.
 */
#include "guest/card_thread_run.h"

#include <stdexcept>

#include "guest/guest_hex.h"

namespace hq7 {

namespace {

void require_card_thread(const GuestMemory& memory) {
  if (memory.card_thread == 0) throw std::logic_error("Card thread run without a card thread");
}

// Runs the chain from its innermost entry outwards.
bool run_chain(const GuestRun& run, GuestContext& context, GuestMemory& memory) {
  while (!memory.return_stack.empty()) {
    const TranslatedFunction function = run.dispatcher.table().at(memory.return_stack.back());
    function(run.token(), context, memory);
    // The suspended function stays on the stack, so the next resume calls it first.
    if (memory.suspend_status != 0) return false;
    memory.return_stack.pop_back();
  }
  return true;
}

}  // namespace

bool start_card_thread(const GuestRun& run, GuestContext& context, GuestMemory& memory) {
  require_card_thread(memory);
  if (memory.suspend_status != 0) {
    throw std::logic_error("Card thread " + guest_address_text(memory.card_thread) +
                           " started while suspended");
  }
  memory.return_stack.assign(1, memory.card_thread);
  context.pc = memory.card_thread;
  context.delay_slot = 0;
  return run_chain(run, context, memory);
}

bool resume_card_thread(const GuestRun& run, GuestContext& context, GuestMemory& memory) {
  require_card_thread(memory);
  if (memory.suspend_status == 0 || memory.return_stack.empty()) {
    throw std::logic_error("Card thread " + guest_address_text(memory.card_thread) +
                           " is not suspended");
  }
  // Cleared first, since run_chain takes any nonzero status after a call as a new suspension.
  memory.suspend_status = 0;
  return run_chain(run, context, memory);
}

}  // namespace hq7

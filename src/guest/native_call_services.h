#pragma once

// The hooks through which native code takes part in the calls of translated code: the fixed
// catalogue of native services keyed on target and call site, and the card threads' semaphore.
// The dispatcher tries each group at its own step; a missing implementation serves nothing.

#include <cstdint>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/translated_function.h"

namespace hq7 {

class GuestCallDispatcher;

// One call on its way through the dispatcher.
struct DispatchedCall {
  const GuestCallDispatcher& dispatcher;
  GuestMemory& memory;
  CallerToken token;
  GuestContext& context;
  std::uint32_t target;
  std::uint32_t call_site;
  std::uint32_t return_address;
  std::uint32_t flags;
  // The low word of ra when the dispatcher was entered: where the call returns.
  std::uint32_t entry_ra;
  // Free for a pre-call service to leave word for its post-call half.
  std::uint32_t armed = 0;
  // The call's a0 as a pre-call service saw it, for a post-call half that needs it after the
  // translation may have changed the register.
  std::uint32_t armed_argument = 0;
};

class NativeCallServices {
 public:
  virtual ~NativeCallServices() = default;

  // Tried first. True when the call is complete (the dispatcher then returns to entry_ra).
  virtual bool serve_early(DispatchedCall& call) = 0;
  // Before the target's translation runs. True when the service performed the call itself
  // (the dispatcher's result is then 1, without return checks).
  virtual bool before_translation(DispatchedCall& call, TranslatedFunction translation) = 0;
  // After the target's translation has run.
  virtual void after_translation(DispatchedCall& call) = 0;
  // For a target without a translation. True when served; the dispatcher then returns to
  // entry_ra through its return checks.
  virtual bool serve_in_place(DispatchedCall& call) = 0;
};

// The semaphore wait of a card worker thread: true when the semaphore record at the given guest
// address was free and is now owned by the thread of memory.card_thread.
class CardThreadSemaphores {
 public:
  virtual ~CardThreadSemaphores() = default;
  virtual bool take(GuestMemory& memory, std::uint32_t semaphore) = 0;
};

}  // namespace hq7

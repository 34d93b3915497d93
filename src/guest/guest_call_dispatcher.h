#pragma once

// The one way out of a translated function to another guest function. The dispatcher checks the
// guest calling convention, gives the native services their turn, captures the text driver's
// glyphs, carries the suspension of the card worker threads, runs the target's translation when
// the table has one and otherwise serves the target in place or hands it to the router.

#include <cstdint>
#include <stdexcept>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/native_call_services.h"
#include "guest/source_call_router.h"
#include "guest/translated_function.h"
#include "guest/translated_function_table.h"

namespace hq7 {

// Flags of a dispatched call.
inline constexpr std::uint32_t kTailJump = 1;
inline constexpr std::uint32_t kIndirectCall = 2;

inline constexpr char kDelaySlotReturnMessage[] = "Scenario return before original delay slot";
inline constexpr char kCallLinkMismatchMessage[] = "Scenario call link mismatch";
inline constexpr char kIncorrectReturnMessage[] = "Incorrect scenario return PC";
inline constexpr char kInnerStepBudgetMessage[] = "113148 inner-loop step budget exceeded";
inline constexpr char kUnownedMutexReleaseMessage[] = "Unowned card thread mutex release";
inline constexpr char kSingletonExhaustedMessage[] = "VM singleton allocation exhausted";
inline constexpr char kMissingDispatcherMessage[] = "Guest call without a dispatcher";

class GuestCallDispatcher;

// The stack of one run: the run's sp must stay within [floor, top].
struct GuestStackWindow {
  std::uint32_t floor = 0;
  std::uint32_t top = 0;
};

// The caller token of one run: its dispatcher and its stack window. The runner makes one for
// each run and passes its address as the token; translated code passes it on unchanged.
class GuestRun {
 public:
  GuestRun(const GuestCallDispatcher& run_dispatcher, GuestStackWindow window)
      : dispatcher(run_dispatcher), stack(window) {}
  GuestRun(const GuestRun&) = delete;
  GuestRun& operator=(const GuestRun&) = delete;

  CallerToken token() const { return this; }
  static const GuestRun& of(CallerToken token) {
    if (token == nullptr) [[unlikely]] {
      throw std::logic_error(kMissingDispatcherMessage);
    }
    return *static_cast<const GuestRun*>(token);
  }

  const GuestCallDispatcher& dispatcher;
  GuestStackWindow stack;
};

// Raises "Guest stack pointer 0x… outside its stack window 0x… to 0x…".
[[noreturn]] void raise_stack_outside_window(std::uint32_t sp, GuestStackWindow window);

// Where a dispatcher finds what it serves with. Only the table is required.
struct DispatcherParts {
  SourceCallRouter* router = nullptr;
  NativeCallServices* native_services = nullptr;
  CardThreadSemaphores* card_semaphores = nullptr;
};

class GuestCallDispatcher {
 public:
  explicit GuestCallDispatcher(const TranslatedFunctionTable& table, DispatcherParts parts = {})
      : table_(table), parts_(parts) {}

  // One call, register-indirect call or tail jump of translated code. The context's PC holds the
  // target and, for an ordinary call, ra holds call_site + 8. Result: 1 when the caller goes on
  // at the return address; 0 when it must return at once (after a tail jump, or because a card
  // worker thread suspended).
  std::uint64_t call(GuestMemory& memory, CallerToken token, GuestContext& context,
                     std::uint32_t target, std::uint32_t call_site, std::uint32_t return_address,
                     std::uint32_t flags) const;

  // The router's answer for target with the context's a0 to a3, for the native services and the
  // routed calls of the dispatcher itself. Errors pass through unchanged.
  std::uint64_t route(GuestMemory& memory, std::uint32_t target, const GuestContext& context) const;

  const TranslatedFunctionTable& table() const { return table_; }
  const DispatcherParts& parts() const { return parts_; }

 private:
  void call_translation(DispatchedCall& call, TranslatedFunction translation) const;
  void call_untranslated(DispatchedCall& call) const;
  // The card-thread kernel services: true when one took the call (suspend_status tells whether
  // the thread suspended).
  bool serve_card_thread(DispatchedCall& call) const;

  const TranslatedFunctionTable& table_;
  DispatcherParts parts_;
};

}  // namespace hq7

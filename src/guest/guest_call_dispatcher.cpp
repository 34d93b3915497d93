/*
 * Carries each call that translated code makes to whatever serves it, and checks that control
 * comes back where the guest expects. A call first passes the link and stack checks, then early
 * native services, frame-runner steps and glyph capture. After that a card-thread service, a
 * translation, an in-place service or the router answers it. The shared state lies in GuestMemory:
 * suspend_status makes each level return at once, and return_stack keeps the targets that a
 * suspended card thread was inside.
 */
#include "guest/guest_call_dispatcher.h"

#include <algorithm>
#include <array>
#include <string>
#include <typeinfo>

#include "guest/frame_runner.h"
#include "guest/glyph_capture.h"
#include "guest/guest_hex.h"
#include "guest/memory_map.h"
#include "guest/object_singleton_table.h"
#include "guest/source_services.h"

namespace hq7 {

namespace {

// The game's two memory-card worker threads and the kernel services they suspend in.
struct CardThreadKernel {
  static constexpr std::uint32_t kThreadB = 0x103640;
  static constexpr std::uint32_t kThreadA = 0x103CA0;
  static constexpr std::uint32_t kSleep = 0x1B52A0;
  static constexpr std::uint32_t kSleepSiteA = 0x103CB4;
  static constexpr std::uint32_t kSleepSiteB = 0x103664;
  static constexpr std::uint32_t kWaitFrame = 0x14F0F0;
  static constexpr std::uint32_t kSemaphoreWait = 0x1536A8;
  static constexpr std::uint32_t kSemaphoreSignal = 0x153A70;
  static constexpr std::uint32_t kMutexRecordA = 0x204BC0;
  static constexpr std::uint32_t kMutexRecordB = 0x204BE0;
  static constexpr std::uint32_t kMutexOwner = 4;
  static constexpr std::uint32_t kMutexPriority = 8;
  // Written to a mutex record's owner word on release, so it must differ from the owner numbers 2
  // and 3.
  static constexpr std::uint32_t kFreeOwner = 0xFFFFFFFF;
};

// Call sites of the game's main loop where the frame runner takes part.
struct MainLoopSites {
  static constexpr std::uint32_t kInputWait = 0x113184;
  static constexpr std::uint32_t kInputEntry = 0x1131A4;
  static constexpr std::uint32_t kModeInput = 0x1131C0;
  static constexpr std::uint32_t kWaitStep = 0x1131D8;
  static constexpr std::uint32_t kModeStep = 0x1131FC;
  static constexpr std::uint32_t kSemaphoreSignal = 0x11320C;
  static constexpr std::uint32_t kTextDriverStep = 0x113250;
  // Compared after the increment, so a count of 0x10000 passes and 0x10001 throws.
  static constexpr std::int32_t kInnerStepLimit = 0x10000;
};

// The game's allocator as the class getters call it for their singletons.
constexpr std::uint32_t kSingletonCounterLimit = 0xFFFF;
constexpr std::uint32_t kSingletonSize = 16;

// The allocator address alone is not enough: the call site and a0 must also match a known class.
// Other allocator calls go on to the router.
bool is_singleton_call(const DispatchedCall& call) {
  return call.target == ObjectSingletonTable::kAllocator &&
         object_class_allocating_at(call.call_site, call.context.r(kA0)) != nullptr;
}

// Bump allocation with the counter kept in guest RAM as a byte offset. A counter of 0x20 returns
// kSingletonObjects + 0x20 and stores 0x30. Offset 0xFFF0 is the last multiple of 16 served; it
// leaves 0x10000, which the next call refuses. Nothing is freed here.
void allocate_singleton(DispatchedCall& call) {
  GuestRam& ram = call.memory.ram;
  const std::uint32_t counter = ram.load32(kSingletonCounter);
  if (counter > kSingletonCounterLimit) throw std::runtime_error(kSingletonExhaustedMessage);
  call.context.set_w(kV0, kSingletonObjects + counter);
  ram.store32(kSingletonCounter, counter + kSingletonSize);
}

std::string unrecovered_message(std::uint32_t target, std::uint32_t call_site) {
  return "Unrecovered chapter/return service " + guest_address_text(target) + " from " +
         guest_address_text(call_site);
}

std::uint32_t wake_word_of(std::uint32_t thread) {
  switch (thread) {
    case CardThreadKernel::kThreadB:
      return kCardWakeWordB;
    case CardThreadKernel::kThreadA:
      return kCardWakeWordA;
    default:
      throw std::logic_error("Unknown card worker thread " + guest_address_text(thread));
  }
}

// The number that must stand in a mutex record's owner word when this thread releases it. Unlike
// wake_word_of, it maps every thread other than B to 3 instead of throwing.
std::uint32_t mutex_owner_of(std::uint32_t thread) {
  return thread == CardThreadKernel::kThreadB ? 2 : 3;
}

// The post steps of the frame runner once the call has returned.
void run_frame_post_steps(FrameRunner& runner, const DispatchedCall& call) {
  // v0 still holds the callee's result here, so these steps must run before the caller continues.
  const bool result = call.context.r(kV0) != 0;
  switch (call.call_site) {
    case MainLoopSites::kInputWait:
      runner.feed_input(call.memory.ram, *call.memory.services);
      return;
    case MainLoopSites::kInputEntry:
    case MainLoopSites::kModeInput:
      runner.frame->input_consumed = result;
      return;
    case MainLoopSites::kWaitStep:
      runner.frame->waiting = result;
      return;
    default:
      return;
  }
}

// The frame runner's steps before the call; returns the runner whose post steps are armed.
FrameRunner* run_frame_pre_steps(const DispatchedCall& call) {
  // A null result switches off the post steps too, which is why they can use the services pointer
  // without a test.
  SourceServices* services = call.memory.services;
  if (services == nullptr || services->frame_runner == nullptr) return nullptr;
  FrameRunner& runner = *services->frame_runner;
  switch (call.call_site) {
    case MainLoopSites::kSemaphoreSignal:
      // Drawing happens before the signal call itself is dispatched.
      runner.draw_step(call.memory.ram, call.memory.ram.load32(kManagerAddressWord), *services);
      break;
    case MainLoopSites::kTextDriverStep:
    case MainLoopSites::kModeStep:
      // Both sites share one counter, so the limit bounds their sum and stops a guest loop that
      // would otherwise spin forever.
      if (++runner.frame->inner_steps > MainLoopSites::kInnerStepLimit) {
        throw std::runtime_error(kInnerStepBudgetMessage);
      }
      break;
    default:
      break;
  }
  return &runner;
}

// A routed call keeps the error's type: a plain runtime error gains the call it came from, any
// other type (system errors the shell retries on, logic errors) passes unchanged.
std::uint64_t route_with_context(const GuestCallDispatcher& dispatcher, DispatchedCall& call) {
  try {
    return dispatcher.route(call.memory, call.target, call.context);
  } catch (const std::runtime_error& error) {
    // typeid on the reference gives the dynamic type, and the bare throw passes on the original
    // object, so a derived error is not sliced to a runtime error.
    if (typeid(error) != typeid(std::runtime_error)) throw;
    throw std::runtime_error(std::string(error.what()) + " (VM call " +
                             guest_address_text(call.call_site) + " -> " +
                             guest_address_text(call.target) + ")");
  }
}

}  // namespace

void raise_stack_outside_window(std::uint32_t sp, GuestStackWindow window) {
  throw std::runtime_error("Guest stack pointer " + guest_address_text(sp) +
                           " outside its stack window " + guest_address_text(window.floor) +
                           " to " + guest_address_text(window.top));
}

std::uint64_t GuestCallDispatcher::route(GuestMemory& memory, std::uint32_t target,
                                         const GuestContext& context) const {
  // A logic error is not a std::runtime_error, so route_with_context lets it through without
  // adding call text.
  if (parts_.router == nullptr) {
    throw std::logic_error("No source call router for " + guest_address_text(target));
  }
  return parts_.router->route(*this, memory.ram,
                              SourceCall{target, context.w(kA0), context.r(kA1), context.r(kA2),
                                         context.r(kA3), memory.services, &memory});
}

std::uint64_t GuestCallDispatcher::call(GuestMemory& memory, CallerToken token,
                                        GuestContext& context, std::uint32_t target,
                                        std::uint32_t call_site, std::uint32_t return_address,
                                        std::uint32_t flags) const {
  // A tail jump has no code left to run in its caller, so it reports 0 and the translated caller
  // returns at once.
  const bool tail = (flags & kTailJump) != 0;
  const std::uint64_t completed = tail ? 0 : 1;
  // The jump must be complete: no delay slot pending and pc already at the target.
  if (context.delay_slot != 0 || context.pc != target) {
    throw std::runtime_error(kDelaySlotReturnMessage);
  }
  const std::uint32_t entry_ra = context.w(kRa);
  // A MIPS call links past its delay slot, so a call at 0x112794 needs ra 0x11279C. A tail jump
  // keeps the ra of an outer call, which cannot be checked against this site.
  if (!tail && entry_ra != call_site + 8) throw std::runtime_error(kCallLinkMismatchMessage);
  const GuestStackWindow window = GuestRun::of(token).stack;
  const std::uint32_t sp = context.w(kSp);
  // Both ends of the window are valid, so an empty stack with sp equal to top passes.
  if (sp < window.floor || sp > window.top) raise_stack_outside_window(sp, window);

  // entry_ra is copied now because the callee may change ra; later return checks compare against
  // this copy.
  DispatchedCall call{*this,     memory,         token, context, target,
                      call_site, return_address, flags, entry_ra};
  NativeCallServices* const native = parts_.native_services;
  // A call served here skips the frame steps and glyph capture below, so neither notices it.
  if (native != nullptr && native->serve_early(call)) {
    context.pc = entry_ra;
    return completed;
  }

  FrameRunner* const runner = run_frame_pre_steps(call);

  if (GlyphCapture* capture = memory.glyph_capture; capture != nullptr) {
    using Sites = GlyphCaptureSites;
    // Address and call site must both match, since the same routine called from elsewhere is not
    // the text driver reading. Noting a read does not serve it: the call still runs below.
    if (target == Sites::kReadA && call_site == Sites::kReadASite) {
      note_glyph_read(*capture, memory, context, 0);
    } else if (target == Sites::kReadB && call_site == Sites::kReadBSite) {
      note_glyph_read(*capture, memory, context, 1);
    } else if ((target == Sites::kInsertA && call_site == Sites::kInsertASite) ||
               (target == Sites::kInsertB && call_site == Sites::kInsertBSite)) {
      // An insertion needs a translation, as the capture runs it directly and has no router
      // fallback.
      const TranslatedFunction insertion = table_.find(target);
      if (insertion == nullptr) throw std::runtime_error(unrecovered_message(target, call_site));
      run_glyph_insertion(*capture, memory, context, token, insertion,
                          target == Sites::kInsertA ? 0 : 1, entry_ra);
      // run_glyph_insertion has already made the call, so going on would insert the character
      // twice.
      return 1;
    } else if (capture->current_glyph != nullptr) {
      // current_glyph is set only while an insertion runs, so this sees the nested calls of that
      // insertion.
      follow_glyph_call(*capture->current_glyph, memory, context, target);
    }
  }

  // A false answer from serve_card_thread means the target is no kernel service, and the call
  // continues as an ordinary one. A true answer without suspension still goes through the return
  // check.
  if (memory.card_thread != 0 && serve_card_thread(call)) {
    if (memory.suspend_status != 0) return 0;
  } else if (const TranslatedFunction translation = table_.find(target); translation != nullptr) {
    if (native != nullptr && native->before_translation(call, translation)) return 1;
    call_translation(call, translation);
    // A suspended callee has not returned, so the return check must be skipped while the
    // translated callers unwind.
    if (memory.suspend_status != 0) return 0;
  } else {
    call_untranslated(call);
  }

  // For a tail jump only pc is compared, because the target returns straight to the outer caller.
  // An ordinary call must also have linked to the return address its translation named.
  if ((!tail && entry_ra != return_address) || context.pc != entry_ra) {
    throw std::runtime_error(kIncorrectReturnMessage);
  }
  if (runner != nullptr) run_frame_post_steps(*runner, call);
  return completed;
}

void GuestCallDispatcher::call_translation(DispatchedCall& call,
                                           TranslatedFunction translation) const {
  GuestMemory& memory = call.memory;
  std::vector<std::uint32_t>& return_stack = memory.return_stack;
  const bool card_thread = memory.card_thread != 0;
  // On a card-thread path a tail jump takes the place of its caller's entry, so that a resume
  // continues in the target and then in the caller's caller; the caller's own dispatch removes
  // that entry when the chain returns normally.
  const bool replaces_caller =
      card_thread && (call.flags & kTailJump) != 0 && !return_stack.empty();
  // With B on top of A, a tail jump from B to C turns [A, B] into [A, C]. C's dispatch pops
  // nothing; B's own dispatch later removes the entry.
  if (replaces_caller) {
    return_stack.back() = call.target;
  } else if (card_thread) {
    return_stack.push_back(call.target);
  }

  translation(call.token, call.context, memory);

  // This and the glyph hand-over also run when the translation suspended.
  if (parts_.native_services != nullptr) parts_.native_services->after_translation(call);
  if (call.target == GlyphCaptureSites::kTextDriver && memory.glyph_capture != nullptr) {
    hand_over_glyphs(*memory.glyph_capture,
                     memory.services != nullptr ? memory.services->text_backend : nullptr);
  }
  // The entries stay on return_stack during a suspension, as the resume needs them.
  if (memory.suspend_status != 0) return;
  if (card_thread && !replaces_caller) return_stack.pop_back();
}

// Tries the in-place service, then the singleton allocator, then the router. With routing off,
// only the in-place service can answer; even singleton calls throw.
void GuestCallDispatcher::call_untranslated(DispatchedCall& call) const {
  GuestContext& context = call.context;
  if (parts_.native_services != nullptr && parts_.native_services->serve_in_place(call)) {
    context.pc = call.entry_ra;
    return;
  }
  if (call.memory.routing_enabled != 1) {
    throw std::runtime_error(unrecovered_message(call.target, call.call_site));
  }
  if (is_singleton_call(call)) {
    allocate_singleton(call);
  } else {
    context.r(kV0) = route_with_context(*this, call);
  }
  context.pc = call.entry_ra;
}

bool GuestCallDispatcher::serve_card_thread(DispatchedCall& call) const {
  using Kernel = CardThreadKernel;
  GuestMemory& memory = call.memory;
  GuestContext& context = call.context;
  // Marks the call as taken and leaves pc behind it, so the thread's saved position is past the
  // kernel call.
  const auto suspend = [&](std::uint32_t status) {
    memory.suspend_status = status;
    context.pc = call.return_address;
    return true;
  };
  switch (call.target) {
    case Kernel::kSleep: {
      // Sleep calls from other sites are declined and take the ordinary path.
      if (call.call_site != Kernel::kSleepSiteA && call.call_site != Kernel::kSleepSiteB) {
        return false;
      }
      const std::uint32_t wake_word = wake_word_of(memory.card_thread);
      // A wake that came before the sleep is consumed here and the thread runs on with v0 = 0. Any
      // nonzero word is cleared whole, not counted down.
      if (memory.ram.load32(wake_word) == 0) return suspend(kSuspendSleep);
      memory.ram.store32(wake_word, 0);
      context.set_w(kV0, 0);
      context.pc = call.return_address;
      return true;
    }
    case Kernel::kWaitFrame:
      return suspend(kSuspendWaitFrame);
    case Kernel::kSemaphoreWait: {
      if (parts_.card_semaphores == nullptr) {
        throw std::logic_error("No card thread semaphores for " +
                               guest_address_text(memory.card_thread));
      }
      // take decides whether the thread may go on; v0 is left untouched either way.
      if (!parts_.card_semaphores->take(memory, context.w(kA0))) {
        return suspend(kSuspendSemaphore);
      }
      context.pc = call.entry_ra;
      return true;
    }
    case Kernel::kSemaphoreSignal: {
      const std::uint32_t record = context.w(kA0);
      // Only the two known records can be released, and only by the thread whose number is in the
      // owner word; anything else throws before the record changes.
      if ((record != Kernel::kMutexRecordA && record != Kernel::kMutexRecordB) ||
          memory.ram.load32(record + Kernel::kMutexOwner) != mutex_owner_of(memory.card_thread)) {
        throw std::runtime_error(kUnownedMutexReleaseMessage);
      }
      memory.ram.store32(record + Kernel::kMutexOwner, Kernel::kFreeOwner);
      memory.ram.store32(record + Kernel::kMutexPriority, 0);
      context.pc = call.entry_ra;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace hq7

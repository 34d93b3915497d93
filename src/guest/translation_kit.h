#pragma once

// The one header a translated game function includes. A translation is a free function
//
//   std::uint64_t guest_XXXXXX(CallerToken token, GuestContext& ctx, GuestMemory& memory);
//
// that performs the guest's instructions in the guest's order over a GuestCode helper: guest
// loads and stores, calls through the dispatcher with their call sites, tail jumps, the charge
// of each taken backward branch, the stack frame, and a resume switch on the context's PC at
// entry. Its resume points are the return address (call site + 8) of each of its calls; host
// locals must not live across a call, so a resumed function relies only on guest registers and
// guest memory (jumping into a block past an initialised local does not compile, which keeps
// that rule honest). Example: a routine that sums the words of a list through a getter.
//
//   namespace {
//   constexpr std::uint32_t kGetCountSite = 0x10A014;   // jal 0x10A100
//   constexpr std::uint32_t kLoopHead = 0x10A01C;
//   }  // namespace
//
//   std::uint64_t guest_10A000(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
//     GuestCode g(token, ctx, memory);
//     switch (ctx.pc) {
//       case kGetCountSite + 8: goto after_count;
//       default: break;
//     }
//     g.reserve_frame(32);
//     g.store32(g.sp() + 16, ctx.w(kRa));
//     g.store32(g.sp() + 20, ctx.w(kA0));
//     if (!g.call(0x10A100, kGetCountSite)) return 0;   // count = get_count(list)
//   after_count:
//     ctx.set_w(kV1, 0);
//     ctx.set_w(kT0, g.load32(g.sp() + 20));
//     while (ctx.w(kV0) != 0) {                           // v0 counts down
//       ctx.set_w(kV1, ctx.w(kV1) + g.load32(ctx.w(kT0)));
//       ctx.set_w(kT0, ctx.w(kT0) + 4);
//       ctx.set_w(kV0, ctx.w(kV0) - 1);
//       g.loop(kLoopHead);
//     }
//     ctx.set_w(kV0, ctx.w(kV1));
//     ctx.set_w(kRa, g.load32(g.sp() + 16));
//     g.release_frame(32);
//     return g.ret();
//   }
//
// A frame that saves registers is a constant GuestFrame, opened and closed around the body. A
// jump out of the function is `return g.tail_jump(target, site);`. A routine resumable at
// every instruction lists its resume points and ends its switch with
// `default: raise_unknown_resume_point(kEntry, ctx.pc);`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "guest/branch_budget.h"
#include "guest/ee_break.h"
#include "guest/ee_float.h"
#include "guest/guest_access.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/translated_function.h"

namespace hq7 {

// std::logic_error "Translated routine <ROUTINE> cannot resume at 0x<pc>".
[[noreturn]] void raise_unknown_resume_point(std::uint32_t routine, std::uint32_t pc);

class GuestCode {
 public:
  GuestCode(CallerToken token, GuestContext& context, GuestMemory& memory)
      : token_(token), ctx_(context), memory_(memory) {}
  GuestCode(const GuestCode&) = delete;
  GuestCode& operator=(const GuestCode&) = delete;

  std::uint8_t load8(std::uint32_t address) { return guest_load8(memory_, address); }
  std::uint16_t load16(std::uint32_t address) { return guest_load16(memory_, address); }
  std::uint32_t load32(std::uint32_t address) { return guest_load32(memory_, address); }
  std::uint64_t load64(std::uint32_t address) { return guest_load64(memory_, address); }
  GuestQuad load_quad(std::uint32_t address) { return GuestLoadQuad(memory_, address); }
  void store8(std::uint32_t address, std::uint8_t value) { guest_store8(memory_, address, value); }
  void store16(std::uint32_t address, std::uint16_t value) {
    guest_store16(memory_, address, value);
  }
  void store32(std::uint32_t address, std::uint32_t value) {
    guest_store32(memory_, address, value);
  }
  void store64(std::uint32_t address, std::uint64_t value) {
    guest_store64(memory_, address, value);
  }

  // jal target at call_site (the delay slot performed first): ra = call_site + 8, then the
  // dispatcher. False when the function must return at once.
  [[nodiscard]] bool call(std::uint32_t target, std::uint32_t call_site) {
    return dispatch(target, call_site, 0);
  }
  // jalr: the same through a register's value.
  [[nodiscard]] bool call_indirect(std::uint32_t target, std::uint32_t call_site) {
    return dispatch(target, call_site, kIndirectCall);
  }
  // j out of the function: the target returns straight to this function's caller.
  std::uint64_t tail_jump(std::uint32_t target, std::uint32_t jump_site) {
    return jump(target, jump_site, kTailJump);
  }
  // jr out of the function through a register's value (a jump table's word that is none of the
  // function's own continuation points).
  std::uint64_t tail_jump_indirect(std::uint32_t target, std::uint32_t jump_site) {
    return jump(target, jump_site, kTailJump | kIndirectCall);
  }
  // jr ra.
  std::uint64_t ret() {
    ctx_.pc = ctx_.w(kRa);
    return 0;
  }
  // A taken backward branch to loop_head.
  void loop(std::uint32_t loop_head) { BranchBudget::charge(memory_, loop_head); }

  // addiu sp, sp, -bytes and addiu sp, sp, bytes: sp must stay inside the run's stack window.
  void reserve_frame(std::uint32_t bytes) { move_sp(ctx_.w(kSp) - bytes); }
  void release_frame(std::uint32_t bytes) { move_sp(ctx_.w(kSp) + bytes); }
  std::uint32_t sp() const { return ctx_.w(kSp); }

  // A guest BREAK at pc.
  [[noreturn]] void brk(std::uint32_t pc) {
    ctx_.pc = pc;
    raise_ee_break(ctx_);
  }

  CallerToken token() const { return token_; }
  GuestContext& context() { return ctx_; }
  GuestMemory& memory() { return memory_; }

 private:
  bool dispatch(std::uint32_t target, std::uint32_t call_site, std::uint32_t flags) {
    const std::uint32_t return_address = call_site + 8;
    ctx_.set_w(kRa, return_address);
    ctx_.pc = target;
    ctx_.branch_site = call_site;
    ctx_.delay_slot = 0;
    return (GuestRun::of(token_).dispatcher.call(memory_, token_, ctx_, target, call_site,
                                                 return_address, flags) &
            0xFF) != 0;
  }
  std::uint64_t jump(std::uint32_t target, std::uint32_t jump_site, std::uint32_t flags) {
    ctx_.pc = target;
    ctx_.branch_site = jump_site;
    ctx_.delay_slot = 0;
    GuestRun::of(token_).dispatcher.call(memory_, token_, ctx_, target, jump_site, jump_site + 8,
                                         flags);
    return 0;
  }
  void move_sp(std::uint32_t sp) {
    const GuestStackWindow window = GuestRun::of(token_).stack;
    if (sp < window.floor || sp > window.top) [[unlikely]] {
      raise_stack_outside_window(sp, window);
    }
    ctx_.set_w(kSp, sp);
  }

  CallerToken token_;
  GuestContext& ctx_;
  GuestMemory& memory_;
};

// Where a routine's frame keeps one of the registers it saves.
struct SavedRegister {
  int reg;
  std::uint32_t offset;
};

// A routine's stack frame: open is the prologue (addiu sp, sp, -size, then the doubleword store
// of each saved register in the order given), close the epilogue (the loads in reverse order,
// then addiu sp, sp, size).
class GuestFrame {
 public:
  static constexpr std::size_t kMaxSaved = 10;

  constexpr GuestFrame(std::uint32_t size, std::initializer_list<SavedRegister> saved)
      : size_(size) {
    if (saved.size() > kMaxSaved) throw std::logic_error("Guest frame saves too many registers");
    for (const SavedRegister& slot : saved) saved_[count_++] = slot;
  }

  void open(GuestCode& g) const {
    g.reserve_frame(size_);
    for (std::size_t i = 0; i < count_; ++i) {
      g.store64(g.sp() + saved_[i].offset, g.context().r(saved_[i].reg));
    }
  }
  void close(GuestCode& g) const {
    for (std::size_t i = count_; i-- > 0;) {
      g.context().r(saved_[i].reg) = g.load64(g.sp() + saved_[i].offset);
    }
    g.release_frame(size_);
  }
  constexpr std::uint32_t size() const { return size_; }

 private:
  std::uint32_t size_;
  std::array<SavedRegister, kMaxSaved> saved_{};
  std::size_t count_ = 0;
};

// The length of the NUL-terminated guest string at address, counting at most limit bytes: the
// bound a translation checks before it copies a string into a fixed guest buffer.
inline std::uint32_t bounded_length(GuestCode& g, std::uint32_t address, std::uint32_t limit) {
  std::uint32_t length = 0;
  while (length < limit && g.load8(address + length) != 0) ++length;
  return length;
}

}  // namespace hq7

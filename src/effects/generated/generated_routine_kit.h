#pragma once

// The one header a generated effect routine includes. A generated routine is a free function
//
//   std::uint64_t effect_routine_XXXXXX(CallerToken token, GuestContext& c, EffectSandbox& s);
//
// translated instruction by instruction from one of the game's effect routines, and run only in
// an EffectSandbox. It keeps the guest's registers, stack and memory layout and performs the
// guest's instructions in order over a GeneratedCode helper:
// - every load and store names the guest address of its instruction (the PC word), or the branch
//   whose delay slot it is in (`slot(branch)`: PC = branch + 4, the branch-site word and the
//   delay-slot byte set for the duration of the access), and goes through the sandbox;
// - every JAL, J out of the routine and JR $ra is handed to the sandbox's transfer with its call
//   site; a call whose transfer answers 0 makes the routine return that result at once;
// - every taken backward branch charges the sandbox's loop budget after its delay slot;
// - every float operation is the EE's (EeScalarArithmetic), every 32-bit integer result is
//   sign-extended into its register.
// A routine with calls starts with a switch on the context's PC that continues at the return
// address of each of its calls and otherwise starts at the entry; it keeps nothing in host
// locals across a call, only in guest registers and memory. A routine reads the game's constants
// from guest memory each time it runs, at their named guest addresses.
//
//   std::uint64_t effect_routine_1848B8(CallerToken token, GuestContext& c, EffectSandbox& s) {
//     GeneratedCode g(token, c, s);
//     g.frame(-16);
//     g.sd(0x1848BC, g.w(kSp), kRa);
//     g.lw(kA0, 0x1848C0, g.w(kA0) + EffectTask::kPayload);
//     g.ld(kRa, 0x1848C4, g.w(kSp));
//     g.frame(16);  // in the jump's delay slot
//     return g.tail_jump(0x1848C8, kReleaseRoutine);
//   }

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "effects/sandbox/effect_sandbox.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/ee_float.h"
#include "guest/guest_context.h"

namespace hq7 {

// The what text of a guarding BREAK reached.
inline constexpr char kEffectBreakText[] = "original effect BREAK";

// Where an access's instruction lies: at pc, or in the delay slot of the branch at `branch`.
struct At {
  constexpr At(std::uint32_t instruction) : pc(instruction) {}  // NOLINT: implicit on purpose
  std::uint32_t pc;
  std::uint32_t branch = 0;
  bool in_delay_slot = false;
};

// The instruction in the delay slot of the branch, jump or call at branch.
constexpr At slot(std::uint32_t branch) {
  At at(branch + 4);
  at.branch = branch;
  at.in_delay_slot = true;
  return at;
}

// DIV of two 32-bit words as the EE performs it: the quotient truncated toward zero in LO and the
// remainder (sign of the dividend) in HI, both sign-extended. A zero divisor gives LO = 1 for a
// negative dividend and -1 otherwise, HI = the dividend; 0x80000000 / -1 gives LO = 0x80000000
// and HI = 0.
struct EeQuotient {
  std::uint64_t lo;
  std::uint64_t hi;
};
EeQuotient ee_divide(std::uint32_t dividend, std::uint32_t divisor);

class GeneratedCode {
 public:
  GeneratedCode(CallerToken token, GuestContext& context, EffectSandbox& sandbox)
      : c(context), s(sandbox), token_(token) {}
  GeneratedCode(const GeneratedCode&) = delete;
  GeneratedCode& operator=(const GeneratedCode&) = delete;

  // Registers: the low word of a general register, a 32-bit result written sign-extended, a
  // 64-bit copy (move), and the bit patterns of the float registers.
  std::uint32_t w(int reg) const { return c.w(reg); }
  void set(int reg, std::uint32_t value) { c.set_w(reg, value); }
  void move(int to, int from) { c.r(to) = c.r(from); }
  std::uint32_t f(int reg) const { return c.fpr[reg]; }
  void set_f(int reg, std::uint32_t bits) { c.fpr[reg] = bits; }
  void set_f(int reg, float value);

  // Loads and stores of width bytes (4 or 8) by the instruction at `at`, raw.
  std::uint64_t load(At at, std::uint32_t address, std::uint32_t width = 4) {
    c.pc = at.pc;
    if (!at.in_delay_slot) return s.read(address, width);
    c.branch_site = at.branch;
    c.delay_slot = 1;
    const std::uint64_t value = s.read(address, width);
    c.delay_slot = 0;
    return value;
  }
  void store(At at, std::uint32_t address, std::uint64_t value, std::uint32_t width = 4) {
    c.pc = at.pc;
    if (!at.in_delay_slot) {
      s.write(address, value, width);
      return;
    }
    c.branch_site = at.branch;
    c.delay_slot = 1;
    s.write(address, value, width);
    c.delay_slot = 0;
  }
  void store_in_delay_slot(std::uint32_t branch, std::uint32_t address, std::uint64_t value) {
    store(slot(branch), address, value);
  }
  // The instructions: LW (sign-extended), LD, LWC1, SW, SD, SWC1 and SQ (the whole register).
  void lw(int reg, At at, std::uint32_t address) {
    set(reg, static_cast<std::uint32_t>(load(at, address)));
  }
  void ld(int reg, At at, std::uint32_t address) { c.r(reg) = load(at, address, 8); }
  void lwc1(int reg, At at, std::uint32_t address) {
    c.fpr[reg] = static_cast<std::uint32_t>(load(at, address));
  }
  void sw(At at, std::uint32_t address, int reg) { store(at, address, c.w(reg)); }
  void sd(At at, std::uint32_t address, int reg) { store(at, address, c.r(reg), 8); }
  void swc1(At at, std::uint32_t address, int reg) { store(at, address, c.fpr[reg]); }
  void sq(At at, std::uint32_t address, int reg);

  // addiu $sp, $sp, bytes.
  void frame(std::int32_t bytes) { c.set_w(kSp, c.w(kSp) + static_cast<std::uint32_t>(bytes)); }

  // JAL target at site: $ra = site + 8, the delay slot's instruction (when given), then the
  // transfer. False when the routine must return `result` at once.
  [[nodiscard]] bool call(std::uint32_t site, std::uint32_t target) {
    return call(site, target, [] {});
  }
  template <typename DelaySlot>
  [[nodiscard]] bool call(std::uint32_t site, std::uint32_t target, DelaySlot&& delay_slot) {
    c.set_w(kRa, site + 8);
    std::forward<DelaySlot>(delay_slot)();
    return transfer_call(site, target);
  }
  // J target at site (after its delay slot): the routine returns what this returns.
  std::uint64_t tail_jump(std::uint32_t site, std::uint32_t target);
  // JR $ra at site (after its delay slot).
  std::uint64_t ret(std::uint32_t site);
  // JR through a register at site to target, which is none of the routine's own code: the
  // sandbox refuses it (an IndirectJump).
  [[noreturn]] void indirect_jump(std::uint32_t site, std::uint32_t target);
  // The body of a task setter taken inline at the end of a routine: the setter's store in the
  // delay slot of its JR ($a1 to $a0 + the setter's offset), then its JR as the return.
  std::uint64_t inline_setter(std::uint32_t setter);
  // A taken backward branch at site to target, after its delay slot.
  void loop(std::uint32_t site, std::uint32_t target) {
    c.pc = target;
    c.branch_site = site;
    s.charge_loop();
  }
  // A BREAK at pc, guarded by the branch at guard: the edge "original effect BREAK".
  [[noreturn]] void brk(std::uint32_t pc, std::uint32_t guard);

  // Float instructions on float registers: ADD.S, SUB.S, MUL.S, DIV.S, SQRT.S, NEG.S, MOV.S,
  // CVT.S.W, CVT.W.S, MTC1 and MFC1; the compares set FCR31's condition bit and return it.
  void add_s(int to, int a, int b) {
    c.fpr[to] = EeScalarArithmetic::add_sub(c.fpr[a], c.fpr[b], false);
  }
  void sub_s(int to, int a, int b) {
    c.fpr[to] = EeScalarArithmetic::add_sub(c.fpr[a], c.fpr[b], true);
  }
  void mul_s(int to, int a, int b) { c.fpr[to] = EeScalarArithmetic::multiply(c.fpr[a], c.fpr[b]); }
  void div_s(int to, int a, int b) { c.fpr[to] = EeScalarArithmetic::divide(c.fpr[a], c.fpr[b]); }
  void sqrt_s(int to, int from);
  void neg_s(int to, int from);
  void mov_s(int to, int from) { c.fpr[to] = c.fpr[from]; }
  void cvt_s_w(int to, int from);
  void cvt_w_s(int to, int from);
  void mtc1(int to, int from) { c.fpr[to] = c.w(from); }
  void mfc1(int to, int from) { set(to, c.fpr[from]); }
  bool c_lt(int a, int b) { return compare(EeCondition::kLess, a, b); }
  bool c_le(int a, int b) { return compare(EeCondition::kLessEqual, a, b); }
  bool c_eq(int a, int b) { return compare(EeCondition::kEqual, a, b); }
  // DIV $a, $b into LO and HI; MULT $a, $b (the signed 64-bit product, its low word in LO and
  // its high word in HI, each sign-extended); MFLO.
  void div(int a, int b);
  void mult(int a, int b);
  void mflo(int to) { c.r(to) = c.lo; }

  CallerToken token() const { return token_; }

  // The last transfer's result.
  std::uint64_t result = 0;
  GuestContext& c;
  EffectSandbox& s;

 private:
  bool transfer_call(std::uint32_t site, std::uint32_t target);
  bool compare(EeCondition condition, int a, int b) {
    c.fcr31 = EeScalarArithmetic::compare(condition, c.fpr[a], c.fpr[b], c.fcr31);
    return (c.fcr31 & kFcr31CompareBit) != 0;
  }

  CallerToken token_;
};

// Where a routine's frame keeps a register: a general one as a doubleword (SD/LD), a float one
// as a word (SWC1/LWC1).
struct FrameSlot {
  int reg;
  std::uint32_t offset;
  bool single = false;
};

// A routine's stack frame: open lowers $sp by its size and stores the registers in the order
// given, close loads them in reverse order and raises $sp again. Both name one instruction
// address for their accesses.
class EffectFrame {
 public:
  static constexpr std::size_t kMaxSlots = 24;

  constexpr EffectFrame(std::uint32_t size, std::initializer_list<FrameSlot> slots) : size_(size) {
    if (slots.size() > kMaxSlots) throw std::logic_error("Effect frame saves too many registers");
    for (const FrameSlot& slot : slots) slots_[count_++] = slot;
  }

  void open(GeneratedCode& g, At at) const;
  void close(GeneratedCode& g, At at) const;
  // The loads of close without raising $sp (the epilogue's last step in a delay slot).
  void restore(GeneratedCode& g, At at) const;
  constexpr std::int32_t size() const { return static_cast<std::int32_t>(size_); }

 private:
  std::uint32_t size_;
  std::array<FrameSlot, kMaxSlots> slots_{};
  std::size_t count_ = 0;
};

}  // namespace hq7

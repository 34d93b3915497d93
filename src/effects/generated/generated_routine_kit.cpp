/*
 * Carries out guest instructions that need more than a line, on the registers in GuestContext and
 * the memory behind EffectSandbox. Memory accesses and control transfers first record the guest
 * position in pc, branch_site and delay_slot, then enter the sandbox, so the context already names
 * the instruction being performed. EffectFrame builds prologues and epilogues from the same loads
 * and stores.
 */
#include "effects/generated/generated_routine_kit.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "effects/sandbox/sandbox_tables.h"

namespace hq7 {

namespace {

using Ee = EeScalarArithmetic;

// The cast through int32 copies bit 31 into the upper half: 0x80000000 becomes 0xFFFFFFFF80000000.
std::uint64_t sign_extended(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

std::uint32_t setter_offset(std::uint32_t setter) {
  const auto found =
      std::find_if(kTaskSetters.begin(), kTaskSetters.end(),
                   [setter](const TaskSetter& entry) { return entry.entry == setter; });
  if (found == kTaskSetters.end()) throw std::logic_error("Inline body of an unknown task setter");
  return found->offset;
}

}  // namespace

EeQuotient ee_divide(std::uint32_t dividend, std::uint32_t divisor) {
  const auto a = static_cast<std::int32_t>(dividend);
  const auto b = static_cast<std::int32_t>(divisor);
  // This case and the next must precede the division below, since C++ leaves both undefined.
  // Ordinary operands such as -7 and 2 give -3 and -1.
  if (b == 0) return {sign_extended(a < 0 ? 1u : 0xFFFFFFFFu), sign_extended(dividend)};
  if (a == std::numeric_limits<std::int32_t>::min() && b == -1) {
    return {sign_extended(dividend), 0};
  }
  return {sign_extended(static_cast<std::uint32_t>(a / b)),
          sign_extended(static_cast<std::uint32_t>(a % b))};
}

void GeneratedCode::set_f(int reg, float value) {
  c.fpr[reg] = std::bit_cast<std::uint32_t>(value);
}

void GeneratedCode::sq(At at, std::uint32_t address, int reg) {
  c.pc = at.pc;
  if (at.in_delay_slot) {
    c.branch_site = at.branch;
    c.delay_slot = 1;
  }
  s.store_quadword(address, c.gpr[reg].lo, c.gpr[reg].hi);
  c.delay_slot = 0;
}

// Only the low byte of the result decides whether the routine goes on; the full value stays in
// result for the caller to return. Resumption is at site + 8, past the delay slot: a call at
// 0x181748 continues at 0x181750.
bool GeneratedCode::transfer_call(std::uint32_t site, std::uint32_t target) {
  c.delay_slot = 0;
  c.pc = target;
  c.branch_site = site;
  result = s.transfer(token_, c, target, site, site + 8, TransferKind::Call);
  return (result & 0xFF) != 0;
}

std::uint64_t GeneratedCode::tail_jump(std::uint32_t site, std::uint32_t target) {
  c.delay_slot = 0;
  c.pc = target;
  c.branch_site = site;
  result = s.transfer(token_, c, target, site, 0, TransferKind::TailJump);
  if ((result & 0xFF) != 0) c.pc = site + 8;
  return result;
}

// The target is read from $ra here, so a routine that saved $ra must reload it first.
std::uint64_t GeneratedCode::ret(std::uint32_t site) {
  c.branch_site = site;
  c.delay_slot = 0;
  c.pc = c.w(kRa);
  result = s.transfer(token_, c, c.pc, site, 0, TransferKind::Return);
  return result;
}

void GeneratedCode::indirect_jump(std::uint32_t site, std::uint32_t target) {
  c.delay_slot = 0;
  c.pc = target;
  c.branch_site = site;
  s.transfer(token_, c, target, site, 0, TransferKind::IndirectJump);
  throw std::logic_error("An indirect jump out of a generated routine was served");
}

// The setter's entry address doubles as the site of its JR, so the store is recorded at setter +
// 4.
std::uint64_t GeneratedCode::inline_setter(std::uint32_t setter) {
  store(slot(setter), c.w(kA0) + setter_offset(setter), c.w(kA1));
  return ret(setter);
}

void GeneratedCode::brk(std::uint32_t pc, std::uint32_t guard) {
  c.pc = pc;
  c.branch_site = guard;
  c.delay_slot = 1;
  raise_unrecovered_effect_edge(pc, 0, kEffectBreakText);
}

void GeneratedCode::sqrt_s(int to, int from) { c.fpr[to] = Ee::square_root(c.fpr[from]); }

void GeneratedCode::neg_s(int to, int from) { c.fpr[to] = Ee::negate(c.fpr[from]); }

void GeneratedCode::cvt_s_w(int to, int from) {
  c.fpr[to] = Ee::int_to_single(static_cast<std::int32_t>(c.fpr[from]));
}

void GeneratedCode::cvt_w_s(int to, int from) {
  c.fpr[to] = static_cast<std::uint32_t>(Ee::single_to_int(c.fpr[from]));
}

void GeneratedCode::div(int a, int b) {
  const EeQuotient quotient = ee_divide(c.w(a), c.w(b));
  c.lo = quotient.lo;
  c.hi = quotient.hi;
}

// Widening before multiplying keeps the high word: 0x10000 times 0x10000 gives LO 0 and HI 1.
void GeneratedCode::mult(int a, int b) {
  const std::int64_t product = std::int64_t{static_cast<std::int32_t>(c.w(a))} *
                               std::int64_t{static_cast<std::int32_t>(c.w(b))};
  const auto bits = static_cast<std::uint64_t>(product);
  c.lo = sign_extended(static_cast<std::uint32_t>(bits));
  c.hi = sign_extended(static_cast<std::uint32_t>(bits >> 32));
}

// $sp drops first because slot offsets count from the lowered $sp.
void EffectFrame::open(GeneratedCode& g, At at) const {
  g.frame(-static_cast<std::int32_t>(size_));
  for (std::size_t i = 0; i < count_; ++i) {
    const FrameSlot& saved = slots_[i];
    const std::uint32_t address = g.w(kSp) + saved.offset;
    if (saved.single) {
      g.swc1(at, address, saved.reg);
    } else {
      g.sd(at, address, saved.reg);
    }
  }
}

void EffectFrame::restore(GeneratedCode& g, At at) const {
  // The index is unsigned, so it is tested before it is decremented; an empty frame loads nothing.
  for (std::size_t i = count_; i-- > 0;) {
    const FrameSlot& saved = slots_[i];
    const std::uint32_t address = g.w(kSp) + saved.offset;
    if (saved.single) {
      g.lwc1(saved.reg, at, address);
    } else {
      g.ld(saved.reg, at, address);
    }
  }
}

// The loads must come before $sp is raised, or every slot address would be off by the frame size.
void EffectFrame::close(GeneratedCode& g, At at) const {
  restore(g, at);
  g.frame(static_cast<std::int32_t>(size_));
}

}  // namespace hq7

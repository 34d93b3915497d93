/*
 * Computes the sine or tangent of a single-precision phase by running ports of the guest's
 * routines over a register context, a private stack and constants in guest memory. visual_trig
 * checks the phase, VisualTrig::run sets up the registers and calls the entry routine, and nested
 * calls go through Port::jal and VisualTrig::transfer, which finds the port by address. Arguments
 * travel in $f12, $f13 and $a0, and results come back in $f0 or $v0. Floats are held as raw 32-bit
 * patterns throughout. Routines must restore $sp and leave the PC at their return address, or the
 * run throws.
 */
#include "effects/ports/visual_trig.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <string>

#include "guest/ee_float.h"
#include "guest/guest_hex.h"
#include "guest/memory_map.h"

namespace hq7 {

namespace {

using Ee = EeScalarArithmetic;
using D = VisualTrigData;
using R = VisualTrigRoutine;

// Clears the sign bit. The remaining patterns order as unsigned integers just as the magnitudes
// do, so limits are tested without float compares.
constexpr std::uint32_t kAbsMask = 0x7FFFFFFF;
// The single-precision value nearest to pi.
constexpr std::uint32_t kLargestPhase = 0x40490FDB;

// The instructions of the routines, as helpers over the run's context and record: every access
// stores its instruction's address in the PC word first, and every jump goes through the record.
struct Port {
  CallerToken cookie;
  GuestContext& c;
  VisualTrig& trig;

  std::uint32_t sp() const { return c.w(kSp); }
  void addiu_sp(std::int32_t delta) { c.set_w(kSp, sp() + static_cast<std::uint32_t>(delta)); }

  std::uint32_t lw(std::uint32_t pc, std::uint32_t address) {
    c.pc = pc;
    return static_cast<std::uint32_t>(trig.read(address, 4));
  }
  void sw(std::uint32_t pc, std::uint32_t address, std::uint32_t value) {
    c.pc = pc;
    trig.write(address, value, 4);
  }
  // A constant of the game's tables.
  std::uint32_t constant(std::uint32_t pc, std::uint32_t address) { return lw(pc, address); }

  // JAL target from site: $ra = site + 8, then the transfer. False: return at once.
  bool jal(std::uint32_t site, std::uint32_t target) {
    // True means that the callee has already run and returned to site + 8, so the routine carries
    // on in place with the results in the registers.
    c.set_w(kRa, site + 8);
    c.delay_slot = 0;
    c.pc = target;
    c.branch_site = site;
    return trig.transfer(cookie, c, target, site, site + 8, 0);
  }
  // JR $ra at site, its delay slot done.
  std::uint8_t jr_ra(std::uint32_t site) {
    // The transfer checks the jump and gives false for a return, so the result is 0; the C++
    // return then hands control to whoever called the routine.
    const std::uint32_t target = c.w(kRa);
    c.branch_site = site;
    c.pc = target;
    return trig.transfer(cookie, c, target, site, 0, 3) ? 1 : 0;
  }
  // A taken backward branch from site to target, its delay slot done.
  void backward(std::uint32_t site, std::uint32_t target) {
    c.pc = target;
    c.branch_site = site;
    trig.charge_loop();
  }
};

// These work on bit patterns through EeScalarArithmetic, so the kernels' results do not depend on
// host float operators. The nesting of the calls fixes the rounding order and must not be
// rearranged.
std::uint32_t add(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, false); }
std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return Ee::add_sub(a, b, true); }
std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return Ee::multiply(a, b); }
std::uint32_t neg(std::uint32_t a) { return Ee::negate(a); }

// 0x1F4D40: $f0 = $f12 with its sign cleared.
std::uint8_t trig_routine_1F4D40(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  c.fpr[kF0] = c.fpr[kF12] & kAbsMask;
  return p.jr_ra(0x1F4D48);
}

// 0x1F4620: the sine kernel of $f12 (head) and $f13 (tail) on [-pi/4, pi/4]; the tail counts when
// $a0 is non-zero.
std::uint8_t trig_routine_1F4620(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  const std::uint32_t x = c.fpr[kF12];
  const std::uint32_t y = c.fpr[13];
  // Below 2^-27 the cubic term is too small to change x, so x is its own sine.
  if ((x & kAbsMask) < 0x32000000 && Ee::single_to_int(x) == 0) {
    c.fpr[kF0] = x;
    return p.jr_ra(0x1F4644);
  }
  const std::uint32_t z = mul(x, x);
  const std::uint32_t v = mul(z, x);
  // Evaluates the polynomial in z from the highest power down. Loads step 8 bytes in code and 4 in
  // the table: k = 2 reads the third word at PC 0x1F4674.
  std::uint32_t r = p.constant(0x1F4664, D::kSineCoefficients);
  for (std::uint32_t k = 1; k < 5; ++k) {
    r = add(mul(r, z), p.constant(0x1F4664 + 8 * k, D::kSineCoefficients + 4 * k));
  }
  const std::uint32_t first = p.constant(0x1F4690, D::kSineFirst);
  if (c.w(kA0) == 0) {
    // Without a tail the result is x + v * (first + z * r), where v is x cubed.
    c.fpr[kF0] = add(x, mul(v, add(mul(z, r), first)));
    return p.jr_ra(0x1F46A8);
  }
  const std::uint32_t half = p.constant(0x1F46B0, D::kSineHalf);
  // With a tail this adds y - z * half * y to the sine of x, which approximates y times the cosine
  // of x.
  c.fpr[kF0] = sub(x, sub(sub(mul(z, sub(mul(half, y), mul(r, v))), y), mul(v, first)));
  return p.jr_ra(0x1F4710);
}

// 0x1F3CB0: the cosine kernel of $f12 (head) and $f13 (tail) on [-pi/4, pi/4].
std::uint8_t trig_routine_1F3CB0(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  const std::uint32_t x = c.fpr[kF12];
  const std::uint32_t y = c.fpr[13];
  const std::uint32_t ix = x & kAbsMask;
  const std::uint32_t one = p.constant(0x1F3CB8, D::kCosineOne);
  if (ix < 0x32000000 && Ee::single_to_int(x) == 0) {
    c.fpr[kF0] = one;
    return p.jr_ra(0x1F3CC8);
  }
  const std::uint32_t z = mul(x, x);
  std::uint32_t q = p.constant(0x1F3CD0, D::kCosineCoefficients);
  for (std::uint32_t k = 1; k < 6; ++k) {
    q = add(mul(q, z), p.constant(0x1F3CD0 + 8 * k, D::kCosineCoefficients + 4 * k));
  }
  q = sub(mul(mul(q, z), z), mul(y, x));
  const std::uint32_t hz = mul(z, p.constant(0x1F3D10, D::kCosineHalf));
  // Up to about 0.3 the plain form one - (hz - q) is used.
  if (ix <= 0x3E999999) {
    c.fpr[kF0] = sub(one, sub(hz, q));
    return p.jr_ra(0x1F3D28);
  }
  // Larger inputs take qx, about a quarter of |x|, out of both one and hz, so the big subtraction
  // loses less precision. Lowering the exponent by two divides by 4: 0.5 gives 0.125, while above
  // 0.78125 the fixed 0.28125 is used.
  const std::uint32_t qx = ix > 0x3F480000 ? 0x3E900000 : ix - 0x01000000;
  c.fpr[kF0] = sub(sub(one, qx), sub(sub(hz, qx), q));
  return p.jr_ra(0x1F3D58);
}

// 0x1F4718: the tangent kernel of $f12 (head) and $f13 (tail) on [-pi/4, pi/4]: the tangent for
// $a0 = 1, minus the cotangent for $a0 = -1.
std::uint8_t trig_routine_1F4718(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  constexpr std::uint32_t kAfterAbs = 0x1F4760;
  // With the PC at this return point the frame is already on the stack and $f0 holds the absolute
  // value, so the prologue must not run again.
  if (c.pc == kAfterAbs) goto after_abs;
  p.addiu_sp(-16);
  p.sw(0x1F471C, p.sp() + 0, c.w(kRa));
  {
    // This block ends before after_abs because C++ forbids a goto into the scope of initialised
    // variables.
    const std::uint32_t x = c.fpr[kF12];
    const std::uint32_t hx = x;
    const std::uint32_t ix = hx & kAbsMask;
    const auto iy = static_cast<std::int32_t>(c.w(kA0));
    if (ix < 0x31800000 && Ee::single_to_int(x) == 0) {
      const std::uint32_t one = p.constant(0x1F4740, D::kTangentOne);
      // Holds only for x = +0 or -0 with $a0 = -1. It divides one by |x| rather than minus one by
      // x, so both zeros give the same result.
      if ((ix | static_cast<std::uint32_t>(iy + 1)) == 0) {
        if (!p.jal(0x1F4758, R::kAbsolute)) return 0;
        goto after_abs;
      }
      c.fpr[kF0] = iy == 1 ? x : Ee::divide(neg(one), x);
      goto epilogue;
    }
    std::uint32_t head = x;
    std::uint32_t tail = c.fpr[13];
    const bool folded = ix >= 0x3F2CA140;
    // From about 0.674 up, the input is made positive and replaced by its distance from pi/4,
    // where the series converges faster. The tail is merged into the head, and the sign comes back
    // at the end.
    if (folded) {
      if (static_cast<std::int32_t>(hx) < 0) {
        head = neg(head);
        tail = neg(tail);
      }
      const std::uint32_t z = sub(p.constant(0x1F4790, D::kTangentPio4), head);
      const std::uint32_t w = sub(p.constant(0x1F4798, D::kTangentPio4Tail), tail);
      head = add(z, w);
      tail = 0;
    }
    const auto coefficient = [&](std::uint32_t k) {
      return p.constant(0x1F47B0 + 4 * k, D::kTangentCoefficients + 4 * k);
    };
    const std::uint32_t z = mul(head, head);
    const std::uint32_t w = mul(z, z);
    std::uint32_t odd = coefficient(11);
    std::uint32_t even = coefficient(12);
    // Odd and even coefficients run as two chains in w, the square of z, and are joined as odd + z
    // * even. k is unsigned, so the loop leaves at 1 before the subtraction could wrap.
    for (std::uint32_t k = 9;; k -= 2) {
      odd = add(coefficient(k), mul(w, odd));
      even = add(coefficient(k + 1), mul(w, even));
      if (k == 1) break;
    }
    const std::uint32_t v = mul(z, even);
    const std::uint32_t s = mul(z, head);
    // Coefficient 0 is the largest correction and is added last; sum is then the tangent of head
    // plus tail.
    std::uint32_t r = add(tail, mul(z, add(mul(s, add(odd, v)), tail)));
    r = add(r, mul(coefficient(0), s));
    const std::uint32_t sum = add(head, r);
    if (folded) {
      const std::uint32_t flag = Ee::int_to_single(iy);
      const std::uint32_t two = p.constant(0x1F4830, D::kTangentTwo);
      // Turns the tangent of the distance from pi/4 back into the wanted value. For flag 1 and sum
      // 0.25 it gives 1 - 2 * (0.25 - 0.0625 / 1.25) = 0.6, which equals (1 - 0.25) / (1 + 0.25).
      const std::uint32_t inner = sub(Ee::divide(mul(sum, sum), add(sum, flag)), r);
      const std::uint32_t result = sub(flag, mul(two, sub(head, inner)));
      // The shift brings the sign bit down to the bit worth 2, so a negative input gives 1 - 2 =
      // -1 and a positive one gives 1.
      const std::int32_t sign = 1 - ((static_cast<std::int32_t>(hx) >> 30) & 2);
      c.fpr[kF0] = mul(Ee::int_to_single(sign), result);
      goto epilogue;
    }
    if (iy == 1) {
      c.fpr[kF0] = sum;
      goto epilogue;
    }
    const std::uint32_t one = p.constant(0x1F4870, D::kTangentOne);
    // Computes -1 / sum more closely than one division can. Clearing 12 low bits leaves 12
    // significant bits in each factor, so t * sum_high fits a single exactly; e and correction
    // then hold what the division and the cut left over.
    const std::uint32_t sum_high = sum & 0xFFFFF000;
    const std::uint32_t correction = sub(r, sub(sum_high, head));
    const std::uint32_t a = Ee::divide(neg(one), sum);
    const std::uint32_t t = a & 0xFFFFF000;
    const std::uint32_t e = add(one, mul(t, sum_high));
    c.fpr[kF0] = add(t, mul(a, add(e, mul(t, correction))));
    goto epilogue;
  }
after_abs:
  c.fpr[kF0] = Ee::divide(p.constant(kAfterAbs, D::kTangentOne), c.fpr[kF0]);
epilogue:
  // A nested call overwrites $ra, so the return address comes back from the frame before $sp is
  // restored.
  c.set_w(kRa, p.lw(0x1F48A0, p.sp() + 0));
  p.addiu_sp(16);
  return p.jr_ra(0x1F48A4);
}

// Stores the head and tail of the reduction at $a0 and $a0 + 4.
void store_reduction(Port& p, std::uint32_t pc, std::uint32_t head, std::uint32_t tail) {
  // The output address is read back from the frame, where the prologue of trig_routine_1F29D8
  // saved $a0.
  const std::uint32_t out = p.lw(pc, p.sp() + 20);
  p.sw(pc + 4, out, head);
  p.sw(pc + 8, out + 4, tail);
}

// 0x1F29D8: $f12 reduced by pi/2 into a head and a tail stored at $a0 and $a0 + 4; $v0 = the
// quadrant count.
std::uint8_t trig_routine_1F29D8(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  constexpr std::uint32_t kAfterAbs = 0x1F2B00;
  if (c.pc == kAfterAbs) goto after_abs;
  p.addiu_sp(-32);
  p.sw(0x1F29DC, p.sp() + 16, c.w(kRa));
  p.sw(0x1F29E0, p.sp() + 20, c.w(kA0));
  {
    const std::uint32_t x = c.fpr[kF12];
    const std::uint32_t hx = x;
    const std::uint32_t ix = hx & kAbsMask;
    // Just under pi/4 nothing is subtracted: the head is x, the tail 0 and the count 0.
    if (ix <= 0x3F490FD8) {
      store_reduction(p, 0x1F29F8, x, 0);
      c.set_w(kV0, 0);
      goto epilogue;
    }
    // Up to about 3 * pi/4 a single step of pi/2 toward zero is enough: -2 becomes about -0.43
    // with a count of -1.
    if (ix < 0x4016CBE4) {
      const bool positive = static_cast<std::int32_t>(hx) > 0;
      const auto toward = [&](std::uint32_t a, std::uint32_t b) {
        return positive ? sub(a, b) : add(a, b);
      };
      std::uint32_t z = toward(x, p.constant(0x1F2A20, D::kPio2Part1));
      std::uint32_t tail_part = p.constant(0x1F2A30, D::kPio2Tail1);
      // This close to pi/2 nearly all leading bits cancel, so a second part of pi/2 is taken off
      // and a finer tail used.
      if ((ix & 0xFFFFFFF0) == 0x3FC90FD0) {
        z = toward(z, p.constant(0x1F2A40, D::kPio2Part2));
        tail_part = p.constant(0x1F2A48, D::kPio2Tail2);
      }
      const std::uint32_t head = toward(z, tail_part);
      // Subtracting head from z and then taking off tail_part recovers what rounding removed from
      // the head.
      store_reduction(p, 0x1F2A60, head, toward(sub(z, head), tail_part));
      c.set_w(kV0, positive ? 1 : static_cast<std::uint32_t>(-1));
      goto epilogue;
    }
    if (ix >= 0x7F800000) {
      const std::uint32_t nothing = sub(x, x);
      store_reduction(p, 0x1F2A90, nothing, nothing);
      c.set_w(kV0, 0);
      goto epilogue;
    }
    if (ix > 0x43490F80) {
      p.constant(0x1F2AB0, D::kLargeFactor);
      // visual_trig_routine has no port for this target, so transfer throws for magnitudes above
      // about 201. Phases accepted by visual_trig stay far below that.
      if (!p.jal(0x1F2AC0, R::kLargeReduction)) return 0;
      goto epilogue;
    }
    if (!p.jal(0x1F2AF8, R::kAbsolute)) return 0;
  }
after_abs : {
  const std::uint32_t hx = c.fpr[kF12];
  const std::uint32_t ix = hx & kAbsMask;
  const std::uint32_t t = c.fpr[kF0];
  // Rounds t / (pi/2) to the nearest whole number by adding a half and truncating: for 3 that is
  // 1.91 + 0.5, so n = 2 and the remainder is about -0.14.
  const std::int32_t n = Ee::single_to_int(
      add(mul(t, p.constant(kAfterAbs, D::kInversePio2)), p.constant(0x1F2B08, D::kHalf)));
  const std::uint32_t fn = Ee::int_to_single(n);
  std::uint32_t r = sub(t, mul(fn, p.constant(0x1F2B18, D::kPio2Part1)));
  std::uint32_t w = mul(fn, p.constant(0x1F2B20, D::kPio2Tail1));
  std::uint32_t head = sub(r, w);
  const std::uint32_t table = D::kQuadrantWords + 4 * static_cast<std::uint32_t>(n);
  // The head is accepted as it is unless n is 32 or more or the top 24 bits of |x| match the table
  // word for n. Testing n first keeps the table from being read past that range.
  if (n >= 32 || (ix & 0xFFFFFF00) == p.constant(0x1F2B38, table)) {
    const std::uint32_t j = ix >> 23;
    // The exponent drop from x to the head counts the leading bits lost to cancellation. From
    // about 3 down to about 0.001 it is 128 - 117 = 11, enough to need the second part.
    const auto exponent_loss = [&] { return static_cast<std::int32_t>(j - ((head >> 23) & 0xFF)); };
    if (exponent_loss() > 8) {
      // Subtracts the next part of pi/2 and folds that subtraction's rounding error into w. It
      // updates r, w and head together, so the second exponent test sees the refined head.
      const auto closer = [&](std::uint32_t part, std::uint32_t tail_part) {
        const std::uint32_t before = r;
        w = mul(fn, part);
        r = sub(before, w);
        w = sub(mul(fn, tail_part), sub(sub(before, r), w));
        head = sub(r, w);
      };
      closer(p.constant(0x1F2B60, D::kPio2Part2), p.constant(0x1F2B68, D::kPio2Tail2));
      if (exponent_loss() > 25) {
        closer(p.constant(0x1F2B98, D::kPio2Part3), p.constant(0x1F2BA0, D::kPio2Tail3));
      }
    }
  }
  std::uint32_t tail = sub(sub(r, head), w);
  std::int32_t count = n;
  // The work was done on |x|, so a negative input flips head, tail and count: -3 gives about 0.14
  // and -2.
  if (static_cast<std::int32_t>(hx) < 0) {
    head = neg(head);
    tail = neg(tail);
    count = -n;
  }
  store_reduction(p, 0x1F2BD8, head, tail);
  c.set_w(kV0, static_cast<std::uint32_t>(count));
}
epilogue:
  c.set_w(kRa, p.lw(0x1F2BF0, p.sp() + 16));
  p.addiu_sp(32);
  return p.jr_ra(0x1F2BF4);
}

// The quadrant's kernel of the reduced head and tail at $sp, with $a0 its flag for the kernels
// that take one.
struct QuadrantCall {
  // The call's own address also identifies the quadrant once the kernel has returned.
  std::uint32_t site;
  std::uint32_t kernel;
  bool negated;
};

// 0x1F0838: the sine of $f12.
std::uint8_t trig_routine_1F0838(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  static constexpr QuadrantCall kQuadrants[4] = {{0x1F08A8, R::kSineKernel, false},
                                                 {0x1F08B8, R::kCosineKernel, false},
                                                 {0x1F08C8, R::kSineKernel, true},
                                                 {0x1F08D8, R::kCosineKernel, true}};
  constexpr std::uint32_t kEpilogue = 0x1F0868;
  // The PC selects where to resume; anything but a known return point starts the routine from its
  // prologue.
  switch (c.pc) {
    case kEpilogue:
      goto epilogue;
    case 0x1F0888:
      goto after_reduction;
    case 0x1F08B0:
    case 0x1F08C0:
    case 0x1F08D0:
    case 0x1F08E0:
      goto after_kernel;
    default:
      break;
  }
  p.addiu_sp(-32);
  p.sw(0x1F083C, p.sp() + 16, c.w(kRa));
  if ((c.fpr[kF12] & kAbsMask) > 0x3F490FD8) goto reduced;
  c.fpr[13] = 0;
  c.set_w(kA0, 0);
  if (!p.jal(0x1F0860, R::kSineKernel)) return 0;
epilogue:
  c.set_w(kRa, p.lw(kEpilogue, p.sp() + 16));
  p.addiu_sp(32);
  return p.jr_ra(0x1F086C);
reduced:
  // The reduction writes its two words at the bottom of this frame, clear of the return address at
  // offset 16.
  c.set_w(kA0, p.sp());
  if (!p.jal(0x1F0880, R::kReduction)) return 0;
after_reduction : {
  // The low two bits also work for negative counts, since -1 & 3 is 3. A phase of 3 gives count 2
  // and remainder -0.1416, whose sine is negated to about 0.1411.
  const QuadrantCall& call = kQuadrants[c.w(kV0) & 3];
  c.fpr[kF12] = p.lw(0x1F088C, p.sp());
  c.fpr[13] = p.lw(0x1F0890, p.sp() + 4);
  // Makes the sine kernel use the tail; the cosine kernel uses its tail regardless of this flag.
  c.set_w(kA0, 1);
  if (!p.jal(call.site, call.kernel)) return 0;
}
after_kernel : {
  // The PC now holds the kernel's return address, so 8 less is the call site. Working from the PC
  // lets a resumed entry find its quadrant too.
  const std::uint32_t site = c.pc - 8;
  for (const QuadrantCall& call : kQuadrants) {
    if (call.site == site && call.negated) c.fpr[kF0] = neg(c.fpr[kF0]);
  }
  // The jump back to the shared epilogue counts as a backward branch and takes one from the loop
  // budget.
  p.backward(site + 8, kEpilogue);
  goto epilogue;
}
}

// 0x1F08F0: the tangent of $f12.
std::uint8_t trig_routine_1F08F0(CallerToken cookie, GuestContext& c, VisualTrig& trig) {
  Port p{cookie, c, trig};
  constexpr std::uint32_t kEpilogue = 0x1F0920;
  switch (c.pc) {
    case kEpilogue:
      goto epilogue;
    case 0x1F093C:
      goto after_reduction;
    case 0x1F095C:
      goto after_kernel;
    default:
      break;
  }
  p.addiu_sp(-32);
  p.sw(0x1F08F4, p.sp() + 16, c.w(kRa));
  if ((c.fpr[kF12] & kAbsMask) > 0x3F490FDA) goto reduced;
  c.fpr[13] = 0;
  c.set_w(kA0, 1);
  if (!p.jal(0x1F0918, R::kTangentKernel)) return 0;
epilogue:
  c.set_w(kRa, p.lw(kEpilogue, p.sp() + 16));
  p.addiu_sp(32);
  return p.jr_ra(0x1F0924);
reduced:
  c.set_w(kA0, p.sp());
  if (!p.jal(0x1F0934, R::kReduction)) return 0;
after_reduction:
  // An even count gives 1 for the tangent and an odd one -1 for minus the cotangent, since
  // shifting an angle by pi/2 turns one into the other.
  c.set_w(kA0, 1 - ((c.w(kV0) & 1) << 1));
  c.fpr[kF12] = p.lw(0x1F094C, p.sp());
  c.fpr[13] = p.lw(0x1F0950, p.sp() + 4);
  if (!p.jal(0x1F0954, R::kTangentKernel)) return 0;
after_kernel:
  p.backward(0x1F095C, kEpilogue);
  goto epilogue;
}

// Drops the first two characters because the message in transfer writes its own 0x.
std::string hex_digits(std::uint32_t value) { return guest_address_text(value).substr(2); }

[[noreturn]] void raise_undeclared_read(std::uint32_t address) {
  throw std::runtime_error(kTrigReadMessage + guest_address_text(address));
}

}  // namespace

// Maps guest entry addresses to their ports. The null result for other addresses is what transfer
// turns into an error.
VisualTrigRoutineFunction visual_trig_routine(std::uint32_t entry) {
  switch (entry) {
    case R::kSine:
      return trig_routine_1F0838;
    case R::kTangent:
      return trig_routine_1F08F0;
    case R::kReduction:
      return trig_routine_1F29D8;
    case R::kCosineKernel:
      return trig_routine_1F3CB0;
    case R::kSineKernel:
      return trig_routine_1F4620;
    case R::kTangentKernel:
      return trig_routine_1F4718;
    case R::kAbsolute:
      return trig_routine_1F4D40;
    default:
      return nullptr;
  }
}

void VisualTrig::clear() {
  // The routines' frames take the top of the stack: its last 64 bytes are cleared whole.
  constexpr std::uint32_t kTop = kStackSize - 64;
  // Clears from the lowest offset written up to the fixed top part, so unused stack costs nothing.
  // If no write went below the top 64 bytes, the range is empty.
  std::fill(stack_.begin() + std::min(stack_low_, kTop), stack_.begin() + kTop, std::uint8_t{0});
  std::memset(stack_.data() + kTop, 0, 64);
  stack_low_ = kStackSize;
  // These lists must match those in only_cleared_registers_written; a routine that writes another
  // register needs it added to both.
  for (const int reg : {kV0, kA0, kGp, kSp, kRa}) context_.gpr[reg] = {};
  for (const int reg : {kF0, kF12, 13}) context_.fpr[reg] = 0;
  context_.pc = 0;
  context_.branch_site = 0;
  context_.delay_slot = 0;
}

// Blanks the registers that clear resets and requires the rest to be zero, which is what lets
// clear skip them.
bool VisualTrig::only_cleared_registers_written() const {
  GuestContext others = context_;
  for (const int reg : {kV0, kA0, kGp, kSp, kRa}) others.gpr[reg] = {};
  for (const int reg : {kF0, kF12, 13}) others.fpr[reg] = 0;
  others.pc = 0;
  others.branch_site = 0;
  others.delay_slot = 0;
  const GuestContext zero{};
  return std::memcmp(&others.gpr, &zero.gpr, sizeof zero.gpr) == 0 && others.fpr == zero.fpr &&
         others.acc == 0 && others.hi == 0 && others.lo == 0 && others.hi1 == 0 &&
         others.lo1 == 0 && others.fcr31 == 0;
}

std::uint32_t VisualTrig::run(VisualTrigRoutineFunction routine, std::uint32_t entry,
                              std::uint32_t phase) {
  // Clearing at the start means that a run that threw leaves no stack bytes or registers behind
  // for the next one.
  clear();
  loop_budget_ = kLoopBudget;
  context_.set_w(kGp, kGuestGp);
  context_.set_w(kSp, kStackTop);
  // The entry routine's final return must land on this value, which shows that it saved and
  // restored $ra correctly.
  context_.set_w(kRa, kReturnSentinel);
  context_.fpr[kF12] = phase;
  context_.pc = entry;
  routine(nullptr, context_, *this);
  assert(only_cleared_registers_written());
  if (context_.pc != kReturnSentinel || context_.delay_slot != 0 || context_.w(kSp) != kStackTop) {
    throw std::runtime_error(kTrigReturnMessage);
  }
  return context_.fpr[kF0];
}

std::uint64_t VisualTrig::read(std::uint32_t address, std::uint32_t size) {
  // Comparing the offset with kStackSize - size avoids an overflow in address + size near the top
  // of the address space.
  if (address >= kStackBase && address - kStackBase <= kStackSize - size) {
    std::uint64_t value = 0;
    std::memcpy(&value, stack_.data() + (address - kStackBase), size);
    return value;
  }
  // Outside the stack, reads are limited to the declared constants; the sum is widened to 64 bits
  // so it cannot wrap.
  if (address >= D::kReadable && std::uint64_t{address} + size <= D::kReadableEnd) {
    return size == 4 ? ram_.load32(address) : ram_.load(address, size);
  }
  raise_undeclared_read(address);
}

void VisualTrig::write(std::uint32_t address, std::uint64_t value, std::uint32_t size) {
  // Writes may go to the private stack alone, so a run leaves guest memory unchanged.
  if (address < kStackBase || address - kStackBase > kStackSize - size) [[unlikely]] {
    throw std::runtime_error(kTrigWriteMessage);
  }
  stack_low_ = std::min(stack_low_, address - kStackBase);
  std::memcpy(stack_.data() + (address - kStackBase), &value, size);
}

bool VisualTrig::transfer(CallerToken cookie, GuestContext& context, std::uint32_t target,
                          std::uint32_t site, std::uint32_t return_address, std::uint32_t kind) {
  if (context.delay_slot != 0 || context.pc != target) {
    throw std::runtime_error(kTrigDelaySlotMessage);
  }
  // For a return there is nothing to run: the PC already holds the target, and false tells the
  // routine to leave.
  if (kind == 3) return false;
  if (kind != 0 && kind != 1) throw std::runtime_error(kTrigIndirectMessage);
  const VisualTrigRoutineFunction routine = visual_trig_routine(target);
  if (routine == nullptr) {
    throw std::runtime_error(kTrigEdgeMessage + guest_address_text(site) + " -> 0x" +
                             hex_digits(target));
  }
  // Kept before the call because the callee may overwrite $ra; the PC must equal it afterwards.
  const std::uint32_t link = context.w(kRa);
  if (kind == 0 && (return_address != link || return_address != site + 8)) {
    throw std::runtime_error(kTrigLinkMessage);
  }
  routine(cookie, context, *this);
  if (context.pc != link) throw std::runtime_error(kTrigNestedReturnMessage);
  // After a linked call the caller goes on. Kind 1 sets no new link, so the callee has already
  // returned past the caller, which must leave too.
  return kind == 0;
}

void VisualTrig::charge_loop() {
  // Tested before the decrement, so the budget stops at zero instead of wrapping.
  if (loop_budget_ == 0) throw std::runtime_error(kTrigLoopsMessage);
  --loop_budget_;
}

std::uint32_t visual_trig(VisualTrig& trig, std::uint32_t phase, bool tangent) {
  // Rejects magnitudes above pi before anything runs, along with infinities and NaNs, whose
  // patterns are larger still.
  if ((phase & kAbsMask) > kLargestPhase) throw std::runtime_error(kTrigDomainMessage);
  const std::uint32_t entry = tangent ? R::kTangent : R::kSine;
  return trig.run(visual_trig_routine(entry), entry, phase);
}

std::uint32_t visual_trig(GuestRam& ram, std::uint32_t phase, bool tangent) {
  // Builds a fresh stack and context for one result; callers with many phases can keep a
  // VisualTrig and use the other overload.
  VisualTrig trig(ram);
  return visual_trig(trig, phase, tangent);
}

}  // namespace hq7

#pragma once

// The game's single-precision sine (0x1F0838) and tangent (0x1F08F0) as a checked port: the seven
// trigonometry routines of the game (sine, tangent, the reduction by pi/2, the three kernels and
// the absolute value) translated to run against a VisualTrig record of their own, under the EE's
// single-precision arithmetic, so that a result carries the console's bits. A run has a private
// 512-byte stack, a return sentinel, reads of the stack and of the game's constant tables only, a
// closed set of call edges and a loop budget. It never writes guest memory.
//
// Singles are bit patterns throughout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "guest/guest_context.h"
#include "guest/guest_ram.h"
#include "guest/translated_function.h"

namespace hq7 {

inline constexpr char kTrigDomainMessage[] =
    "Visual trig phase exceeds the recovered [-pi,pi] domain";
inline constexpr char kTrigReturnMessage[] = "Original visual trig return differs from its EE ABI";
inline constexpr char kTrigWriteMessage[] = "Original trig write escaped its private stack";
inline constexpr char kTrigReadMessage[] = "Undeclared original trig read ";
inline constexpr char kTrigDelaySlotMessage[] = "Original trig transfer preceded its delay slot";
inline constexpr char kTrigIndirectMessage[] = "Unrecovered indirect visual trig transfer";
inline constexpr char kTrigEdgeMessage[] = "Unrecovered visual trig edge ";
inline constexpr char kTrigLinkMessage[] = "Original trig call changed its link register";
inline constexpr char kTrigNestedReturnMessage[] = "Original nested trig return differs";
inline constexpr char kTrigLoopsMessage[] = "Original visual trigonometry exceeded bounded loops";

// The entries of the seven routines.
struct VisualTrigRoutine {
  static constexpr std::uint32_t kSine = 0x1F0838;
  static constexpr std::uint32_t kTangent = 0x1F08F0;
  static constexpr std::uint32_t kReduction = 0x1F29D8;
  static constexpr std::uint32_t kCosineKernel = 0x1F3CB0;
  static constexpr std::uint32_t kSineKernel = 0x1F4620;
  static constexpr std::uint32_t kTangentKernel = 0x1F4718;
  static constexpr std::uint32_t kAbsolute = 0x1F4D40;
  // The reduction of large arguments, which no run may reach.
  static constexpr std::uint32_t kLargeReduction = 0x1F3E00;
};

// The game's constant tables the routines read.
struct VisualTrigData {
  // High words of n pi/2 at kQuadrantWords + 4 n (n from 1).
  static constexpr std::uint32_t kQuadrantWords = 0x234B4C;
  // The reduction: pi/2 in its parts and their tails, 2/pi, one half, and the large path's
  // factor.
  static constexpr std::uint32_t kPio2Part1 = 0x234BF8;
  static constexpr std::uint32_t kPio2Tail1 = 0x234BFC;
  static constexpr std::uint32_t kPio2Tail2 = 0x234C00;
  static constexpr std::uint32_t kPio2Part2 = 0x234C04;
  static constexpr std::uint32_t kInversePio2 = 0x234C08;
  static constexpr std::uint32_t kHalf = 0x234C0C;
  static constexpr std::uint32_t kPio2Part3 = 0x234C10;
  static constexpr std::uint32_t kPio2Tail3 = 0x234C14;
  static constexpr std::uint32_t kLargeFactor = 0x234C18;
  // The cosine kernel: one, the coefficients of z^6 down to z^1, one half.
  static constexpr std::uint32_t kCosineOne = 0x234D8C;
  static constexpr std::uint32_t kCosineCoefficients = 0x234D90;
  static constexpr std::uint32_t kCosineHalf = 0x234DA8;
  // The sine kernel: the coefficients of x^13 down to x^5, then that of x^3, one half.
  static constexpr std::uint32_t kSineCoefficients = 0x234E34;
  static constexpr std::uint32_t kSineFirst = 0x234E48;
  static constexpr std::uint32_t kSineHalf = 0x234E4C;
  // The tangent kernel: one, pi/4 and its tail, the 13 coefficients T0 to T12, and two.
  static constexpr std::uint32_t kTangentOne = 0x234E94;
  static constexpr std::uint32_t kTangentPio4 = 0x234E98;
  static constexpr std::uint32_t kTangentPio4Tail = 0x234E9C;
  static constexpr std::uint32_t kTangentCoefficients = 0x234EA0;
  static constexpr std::uint32_t kTangentTwo = 0x234ED4;

  // Every constant the routines read lies in [kReadable, kReadableEnd).
  static constexpr std::uint32_t kReadable = 0x234B00;
  static constexpr std::uint32_t kReadableEnd = 0x235100;
};

class VisualTrig;

// A translated routine of the port: resumes at its context's PC (its entry or a return address)
// and leaves with PC = its return address. Callers judge it by that PC, not by the status byte.
using VisualTrigRoutineFunction = std::uint8_t (*)(CallerToken cookie, GuestContext& context,
                                                   VisualTrig& trig);

// The record of one run, on the caller's stack.
class VisualTrig {
 public:
  static constexpr std::uint32_t kStackBase = 0x70001000;
  static constexpr std::uint32_t kStackSize = 512;
  static constexpr std::uint32_t kStackTop = kStackBase + kStackSize;
  static constexpr std::uint32_t kReturnSentinel = 0x70002000;
  static constexpr std::int32_t kLoopBudget = 128;

  explicit VisualTrig(GuestRam& ram) : ram_(ram) {}
  VisualTrig(const VisualTrig&) = delete;
  VisualTrig& operator=(const VisualTrig&) = delete;

  // A fresh run of routine from its entry with phase in $f12: the result in $f0. Raises
  // "Original visual trig return differs from its EE ABI" when the run does not end at the
  // sentinel with $sp restored outside a delay slot. Every run starts from a stack and a context
  // as they were constructed, all zero, so a record serves any number of runs alike.
  std::uint32_t run(VisualTrigRoutineFunction routine, std::uint32_t entry, std::uint32_t phase);

  // A load of size bytes (4 to 8) at address, least significant first: from the private stack,
  // or from the game's constant tables; anything else raises "Undeclared original trig read 0x"
  // and the address.
  std::uint64_t read(std::uint32_t address, std::uint32_t size);
  // A store of size bytes (4 or 8) into the private stack; anything else raises "Original trig
  // write escaped its private stack".
  void write(std::uint32_t address, std::uint64_t value, std::uint32_t size);
  // Every J (kind 1), JAL (0) and JR (2 indirect, 3 return) of a routine, after its delay slot:
  // true when the caller continues at the return address, false when it returns at once.
  bool transfer(CallerToken cookie, GuestContext& context, std::uint32_t target, std::uint32_t site,
                std::uint32_t return_address, std::uint32_t kind);
  // One backward branch or jump; the 129th of a run raises "Original visual trigonometry exceeded
  // bounded loops".
  void charge_loop();

  std::int32_t loop_budget() const { return loop_budget_; }
  // The guest memory whose constant tables the runs read.
  GuestRam& ram() { return ram_; }
  // The reads of guest memory (each one bounds check) the last run made.
  std::uint32_t guest_reads() const { return guest_reads_; }

 private:
  // Clears what earlier runs wrote: the stack from its lowest written byte and the registers the
  // routines write (no routine of the port writes any other field of its context).
  void clear();
  // Whether the context is zero outside the registers clear() resets.
  bool only_cleared_registers_written() const;

  GuestRam& ram_;
  std::array<std::uint8_t, kStackSize> stack_{};
  std::int32_t loop_budget_ = kLoopBudget;
  GuestContext context_{};
  // Offset of the lowest stack byte written since the stack was last all zero.
  std::uint32_t stack_low_ = kStackSize;
  std::uint32_t guest_reads_ = 0;
};

// The routine of a port entry, or null for an address that is none of the seven.
VisualTrigRoutineFunction visual_trig_routine(std::uint32_t entry);

// The sine (tangent false) or the tangent of phase, after the domain check: a phase that is not
// finite or beyond the single nearest to pi in magnitude raises "Visual trig phase exceeds the
// recovered [-pi,pi] domain".
std::uint32_t visual_trig(GuestRam& ram, std::uint32_t phase, bool tangent);
inline std::uint32_t visual_sine(GuestRam& ram, std::uint32_t phase) {
  return visual_trig(ram, phase, false);
}
inline std::uint32_t visual_tangent(GuestRam& ram, std::uint32_t phase) {
  return visual_trig(ram, phase, true);
}
// The same on a record of the caller's, which a caller of many runs keeps for all of them.
std::uint32_t visual_trig(VisualTrig& trig, std::uint32_t phase, bool tangent);
inline std::uint32_t visual_sine(VisualTrig& trig, std::uint32_t phase) {
  return visual_trig(trig, phase, false);
}
inline std::uint32_t visual_tangent(VisualTrig& trig, std::uint32_t phase) {
  return visual_trig(trig, phase, true);
}

// The results of phases already run by one of the two routines, kept across runs and records for
// a caller that asks for the same phases again and again (a ripple's strips take, one advance
// later, the phases of the strips below them; the depth particles take the tangents of three
// fixed angles). A run reads no guest memory but the game's constant tables, and its record
// starts from the same zeroed stack and context every time, so its result depends on the phase
// and those tables alone: the memo keeps a copy of the tables its results were made under and
// serves them only while the tables in guest memory match it. A run that fails is not kept, so a
// phase that fails fails again the same way.
class VisualTrigMemo {
 public:
  // The results held before the memo forgets them all; at most half of the slots are taken.
  static constexpr std::size_t kSlots = std::size_t{1} << 15;
  static constexpr std::size_t kMostHeld = kSlots / 2;

  // A memo of the tangent (tangent true) or of the sine.
  explicit VisualTrigMemo(bool tangent) : tangent_(tangent) {}

  // Makes the memo serve the runs of records over ram until the next open: forgets every result
  // when the game's constant tables there differ from the copy the results were made under (or
  // when ram is too small to hold them). Until the next open the memo takes the tables to be that
  // copy, so a caller opens it again before it runs a phase after anything that may have written
  // them.
  void open(const GuestRam& ram);
  // visual_trig(trig, phase, tangent()): the result held for phase, or a run on trig, held when
  // it succeeds. A held result charges the bounds checks its run made to trig's guest memory, so
  // an open access budget counts it as it counts the run. A record over other guest memory than
  // the memo was opened on is always run.
  std::uint32_t run(VisualTrig& trig, std::uint32_t phase);

  bool tangent() const { return tangent_; }
  std::size_t held() const { return held_; }

 private:
  static constexpr std::size_t kTableBytes =
      VisualTrigData::kReadableEnd - VisualTrigData::kReadable;
  // No phase the port accepts is kEmpty.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Slot {
    std::uint32_t phase = kEmpty;
    std::uint32_t result = 0;
    std::uint32_t guest_reads = 0;
  };

  bool tangent_;
  const GuestRam* ram_ = nullptr;
  std::array<std::uint8_t, kTableBytes> tables_{};
  std::vector<Slot> slots_;
  std::size_t held_ = 0;
};

}  // namespace hq7

#pragma once

// The Emotion Engine register file that translated code runs on.

#include <array>
#include <cstdint>

namespace hq7 {

// One 128-bit general register. Ordinary instructions keep their 64-bit result in `lo` (32-bit
// results sign-extended); quad loads and moves use both halves.
struct GuestRegister {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

// General register numbers by their names in the calling convention.
inline constexpr int kZero = 0;
inline constexpr int kAt = 1;
inline constexpr int kV0 = 2;
inline constexpr int kV1 = 3;
inline constexpr int kA0 = 4;
inline constexpr int kA1 = 5;
inline constexpr int kA2 = 6;
inline constexpr int kA3 = 7;
inline constexpr int kT0 = 8;
inline constexpr int kT1 = 9;
inline constexpr int kT2 = 10;
inline constexpr int kT3 = 11;
inline constexpr int kT4 = 12;
inline constexpr int kT5 = 13;
inline constexpr int kT6 = 14;
inline constexpr int kT7 = 15;
inline constexpr int kS0 = 16;
inline constexpr int kS1 = 17;
inline constexpr int kS2 = 18;
inline constexpr int kS3 = 19;
inline constexpr int kS4 = 20;
inline constexpr int kS5 = 21;
inline constexpr int kS6 = 22;
inline constexpr int kS7 = 23;
inline constexpr int kT8 = 24;
inline constexpr int kT9 = 25;
inline constexpr int kK0 = 26;
inline constexpr int kK1 = 27;
inline constexpr int kGp = 28;
inline constexpr int kSp = 29;
inline constexpr int kFp = 30;
inline constexpr int kRa = 31;

// Floating-point registers of the calling convention: the result, and the first two arguments.
inline constexpr int kF0 = 0;
inline constexpr int kF12 = 12;
inline constexpr int kF13 = 13;

// FCR31 bit 23: the result of the last floating-point compare.
inline constexpr std::uint32_t kFcr31CompareBit = 0x800000;

struct GuestContext {
  std::array<GuestRegister, 32> gpr{};
  // Single-precision bit patterns.
  std::array<std::uint32_t, 32> fpr{};
  std::uint32_t acc = 0;
  // Pipeline 0 and pipeline 1 multiply/divide results.
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  std::uint64_t hi1 = 0;
  std::uint64_t lo1 = 0;
  std::uint32_t fcr31 = 0;
  // The instruction being performed; at a call its target, after a return the return address.
  std::uint32_t pc = 0;
  // The last branch, jump or call instruction.
  std::uint32_t branch_site = 0;
  // 1 while the instruction in a branch delay slot is being performed.
  std::uint8_t delay_slot = 0;

  // The low 64 bits of general register i.
  std::uint64_t& r(int i) { return gpr[i].lo; }
  std::uint64_t r(int i) const { return gpr[i].lo; }
  // The low 32 bits, as a guest word or address.
  std::uint32_t w(int i) const { return static_cast<std::uint32_t>(gpr[i].lo); }
  // A 32-bit result, sign-extended to 64 bits as the EE does.
  void set_w(int i, std::uint32_t value) {
    gpr[i].lo =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
  }
};

}  // namespace hq7

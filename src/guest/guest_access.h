#pragma once

// Loads and stores of translated code. An access of n bytes at 0x70000000 <= a <= 0x70004000 - n
// goes to the run's scratchpad (no check, no budget, no journal); every other access goes to
// GuestRam through its bounds check, and stores through the page journal. The inline forms below
// follow exactly the rules of GuestLoad and GuestStore and are what translated code calls:
//
//   const std::uint32_t script_data = guest_load32(memory, manager + ManagerRecord::kScriptData);
//   guest_store32(memory, script_data + 0xD8, position);
//   ctx.set_w(kV0, guest_load32(memory, ctx.w(kSp) + 16));

#include <cstdint>
#include <cstring>

#include "guest/guest_memory.h"
#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kUnsupportedLoadMessage[] = "Unexpected scenario-return LD outside stack";
inline constexpr char kUnsupportedStoreMessage[] = "Unexpected scenario-return SD outside stack";

// A 128-bit quadword, low half first.
struct GuestQuad {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

// size 1 to 8 in the scratchpad; 1, 2, 4 or 8 (two checked words) in RAM. Zero-extended.
std::uint64_t GuestLoad(GuestMemory& memory, std::uint32_t address, std::uint32_t size);
// Same sizes as GuestLoad; 8 bytes in RAM are two journaled words, low word first.
void GuestStore(GuestMemory& memory, std::uint32_t address, std::uint64_t value,
                std::uint32_t size);
// Reads the 16 bytes at address rounded down to a multiple of 16.
GuestQuad GuestLoadQuad(GuestMemory& memory, std::uint32_t address);

namespace detail {
// The watched-store step of a 4-byte store, taken only while a watched address is set.
void watched_store(GuestMemory& memory, std::uint32_t address, std::uint32_t value);

template <std::uint32_t N>
inline std::uint64_t scratchpad_load(const GuestMemory& memory, std::uint32_t address) {
  std::uint64_t value = 0;
  std::memcpy(&value, memory.scratchpad.data() + (address - kScratchpadBase), N);
  return value;
}
template <std::uint32_t N>
inline void scratchpad_store(GuestMemory& memory, std::uint32_t address, std::uint64_t value) {
  std::memcpy(memory.scratchpad.data() + (address - kScratchpadBase), &value, N);
}
template <std::uint32_t N>
inline std::uint64_t ram_load(GuestRam& ram, std::uint32_t address) {
  ram.check_fixed<N>(address);
  std::uint64_t value = 0;
  std::memcpy(&value, ram.bytes().data() + address, N);
  return value;
}
template <std::uint32_t N>
inline void ram_store(GuestRam& ram, std::uint32_t address, std::uint64_t value) {
  ram.check_fixed<N>(address);
  ram.journal_fixed<N>(address);
  std::memcpy(ram.bytes().data() + address, &value, N);
}
}  // namespace detail

inline std::uint8_t guest_load8(GuestMemory& memory, std::uint32_t address) {
  if (is_scratchpad_access(address, 1)) {
    return static_cast<std::uint8_t>(detail::scratchpad_load<1>(memory, address));
  }
  return static_cast<std::uint8_t>(detail::ram_load<1>(memory.ram, address));
}

inline std::uint16_t guest_load16(GuestMemory& memory, std::uint32_t address) {
  if (is_scratchpad_access(address, 2)) {
    return static_cast<std::uint16_t>(detail::scratchpad_load<2>(memory, address));
  }
  return static_cast<std::uint16_t>(detail::ram_load<2>(memory.ram, address));
}

inline std::uint32_t guest_load32(GuestMemory& memory, std::uint32_t address) {
  if (is_scratchpad_access(address, 4)) {
    return static_cast<std::uint32_t>(detail::scratchpad_load<4>(memory, address));
  }
  return static_cast<std::uint32_t>(detail::ram_load<4>(memory.ram, address));
}

inline std::uint64_t guest_load64(GuestMemory& memory, std::uint32_t address) {
  if (is_scratchpad_access(address, 8)) return detail::scratchpad_load<8>(memory, address);
  const std::uint64_t low = detail::ram_load<4>(memory.ram, address);
  return low | (detail::ram_load<4>(memory.ram, address + 4) << 32);
}

inline void guest_store8(GuestMemory& memory, std::uint32_t address, std::uint8_t value) {
  if (is_scratchpad_access(address, 1)) return detail::scratchpad_store<1>(memory, address, value);
  detail::ram_store<1>(memory.ram, address, value);
}

inline void guest_store16(GuestMemory& memory, std::uint32_t address, std::uint16_t value) {
  if (is_scratchpad_access(address, 2)) return detail::scratchpad_store<2>(memory, address, value);
  detail::ram_store<2>(memory.ram, address, value);
}

inline void guest_store32(GuestMemory& memory, std::uint32_t address, std::uint32_t value) {
  if (memory.watched_address != 0) [[unlikely]] {
    detail::watched_store(memory, address, value);
  }
  if (is_scratchpad_access(address, 4)) return detail::scratchpad_store<4>(memory, address, value);
  detail::ram_store<4>(memory.ram, address, value);
}

inline void guest_store64(GuestMemory& memory, std::uint32_t address, std::uint64_t value) {
  if (is_scratchpad_access(address, 8)) return detail::scratchpad_store<8>(memory, address, value);
  detail::ram_store<4>(memory.ram, address, value & 0xFFFFFFFFu);
  detail::ram_store<4>(memory.ram, address + 4, value >> 32);
}

// Writes the 16 bytes at address rounded down to a multiple of 16, as GuestLoadQuad reads them:
// the low half first, each half as an 8-byte store.
inline void GuestStoreQuad(GuestMemory& memory, std::uint32_t address, GuestQuad quad) {
  const std::uint32_t aligned = address & ~0xFu;
  guest_store64(memory, aligned, quad.lo);
  guest_store64(memory, aligned + 8, quad.hi);
}

}  // namespace hq7

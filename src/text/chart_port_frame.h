#pragma once

// The state of one run of a native port of a game routine: the game's registers and a private
// 4 KiB stack that stands for guest addresses 0x1FFF000 to 0x1FFFFFF. Each call of a port gets a
// fresh frame; a port keeps its working storage on that stack, so none of it reaches guest
// memory, and makes every guest access through ScalarStackAccess.

#include <array>
#include <cstddef>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/guest_stack.h"
#include "guest/memory_map.h"
#include "guest/source_services.h"

namespace hq7 {

// The game's registers in the frame's order, v0 to LO.
enum class PortRegister : std::uint8_t {
  kV0,
  kV1,
  kA0,
  kA1,
  kA2,
  kA3,
  kT0,
  kT1,
  kT2,
  kT3,
  kT4,
  kT5,
  kT6,
  kT7,
  kT8,
  kT9,
  kS0,
  kS1,
  kS2,
  kS3,
  kS4,
  kS5,
  kS6,
  kS7,
  kRa,
  kSp,
  kGp,
  kHi,
  kLo,
};
inline constexpr std::size_t kPortRegisterCount = 29;

struct ChartPortFrame : ScalarStackFrame {
  static constexpr std::uint32_t kStackTop = 0x1FFFE00;

  explicit ChartPortFrame(GuestRam& guest_ram, SourceServices* port_services = nullptr)
      : ScalarStackFrame(guest_ram, port_services) {
    reg(PortRegister::kSp) = kStackTop;
    reg(PortRegister::kGp) = kGuestGp;
  }

  std::int64_t& reg(PortRegister r) { return registers[static_cast<std::size_t>(r)]; }
  std::int64_t reg(PortRegister r) const { return registers[static_cast<std::size_t>(r)]; }
  // The low word of a register, and a word stored sign-extended as the game's loads leave it.
  std::uint32_t word(PortRegister r) const { return static_cast<std::uint32_t>(reg(r)); }
  void set_word(PortRegister r, std::uint32_t value) { reg(r) = static_cast<std::int32_t>(value); }

  std::uint32_t load32(std::uint32_t address) {
    return static_cast<std::uint32_t>(ScalarStackAccess::read(*this, address, 4));
  }
  std::uint16_t load16(std::uint32_t address) {
    return static_cast<std::uint16_t>(ScalarStackAccess::read(*this, address, 2));
  }
  std::uint8_t load8(std::uint32_t address) {
    return static_cast<std::uint8_t>(ScalarStackAccess::read(*this, address, 1));
  }
  void store32(std::uint32_t address, std::uint32_t value) {
    ScalarStackAccess::write(*this, address, value, 4);
  }
  void store16(std::uint32_t address, std::uint16_t value) {
    ScalarStackAccess::write(*this, address, value, 2);
  }
  void store8(std::uint32_t address, std::uint8_t value) {
    ScalarStackAccess::write(*this, address, value, 1);
  }

  std::array<std::int64_t, kPortRegisterCount> registers{};
};

}  // namespace hq7

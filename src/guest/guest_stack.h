#pragma once

// Scalar access for the native ports of game routines that keep a private guest stack. The top
// page of guest memory, 0x1FFF000 to 0x1FFFFFF, is the port's own window held in its frame; every
// other address is guest memory.

#include <array>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/memory_map.h"

namespace hq7 {

struct SourceServices;

inline constexpr char kScalarStackWriteMessage[] = "Native scalar stack write";
inline constexpr char kScalarStackReadMessage[] = "Native scalar stack read";

// The leading members of a port's frame; ports derive from it and add their own fields.
struct ScalarStackFrame {
  explicit ScalarStackFrame(GuestRam& guest_ram, SourceServices* port_services = nullptr)
      : ram(guest_ram), services(port_services) {}

  GuestRam& ram;
  SourceServices* services;
  // Window byte i stands for guest address 0x1FFF000 + i; little-endian like guest memory.
  std::array<std::uint8_t, kScalarStackWindowSize> window{};
};

struct ScalarStackAccess {
  // Stores the low size (0 to 8) bytes of value. The window takes no check, journal or budget;
  // a window access that does not fit raises "Native scalar stack write".
  static void write(ScalarStackFrame& frame, std::uint32_t address, std::uint64_t value,
                    std::uint32_t size);
  // Zero-extended; 0 when size is 0. A window access that does not fit raises
  // "Native scalar stack read".
  static std::uint64_t read(ScalarStackFrame& frame, std::uint32_t address, std::uint32_t size);
};

}  // namespace hq7

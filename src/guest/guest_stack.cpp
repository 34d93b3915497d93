/*
 * Moves scalars of up to 8 bytes between a port and either guest memory or the private stack
 * window in its frame, with the address deciding which. Addresses below the window are
 * bounds-checked and, for writes, journaled before the bytes change; the rest go through
 * window_bytes, which rejects what does not fit.
 */
#include "guest/guest_stack.h"

#include <cstring>
#include <stdexcept>

namespace hq7 {

namespace {
// The ports only move scalars; wider sizes are a fault of the port, not of guest data.
void require_scalar_size(std::uint32_t size, const char* message) {
  if (size > 8) throw std::invalid_argument(message);
}

std::uint8_t* window_bytes(ScalarStackFrame& frame, std::uint32_t address, std::uint32_t size,
                           const char* message) {
  const std::uint32_t offset = address - kScalarStackWindow;
  // Subtracting from the window size avoids the wrap that offset + size could suffer: at 0x1FFFFFC
  // the offset is 0xFFC, so 4 bytes fit and 8 raise.
  if (offset > kScalarStackWindowSize || size > kScalarStackWindowSize - offset) {
    throw std::out_of_range(message);
  }
  return frame.window.data() + offset;
}
}  // namespace

void ScalarStackAccess::write(ScalarStackFrame& frame, std::uint32_t address, std::uint64_t value,
                              std::uint32_t size) {
  require_scalar_size(size, kScalarStackWriteMessage);
  if (address < kScalarStackWindow) {
    frame.ram.check(address, size);
    frame.ram.journal_range(address, size);
    std::memcpy(frame.ram.bytes().data() + address, &value, size);
    return;
  }
  std::memcpy(window_bytes(frame, address, size, kScalarStackWriteMessage), &value, size);
}

std::uint64_t ScalarStackAccess::read(ScalarStackFrame& frame, std::uint32_t address,
                                      std::uint32_t size) {
  require_scalar_size(size, kScalarStackReadMessage);
  std::uint64_t value = 0;
  if (address < kScalarStackWindow) {
    frame.ram.check(address, size);
    std::memcpy(&value, frame.ram.bytes().data() + address, size);
    return value;
  }
  std::memcpy(&value, window_bytes(frame, address, size, kScalarStackReadMessage), size);
  return value;
}

}  // namespace hq7

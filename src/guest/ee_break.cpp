/*
 * Reports a guest BREAK as a host std::runtime_error, which unwinds the native callers.
 */
#include "guest/ee_break.h"

#include <stdexcept>

#include "guest/guest_hex.h"

namespace hq7 {

void raise_ee_break(const GuestContext& context) {
  throw std::runtime_error("Original EE BREAK at " + guest_address_text(context.pc));
}

}  // namespace hq7

#pragma once

#include "guest/guest_context.h"

namespace hq7 {

// A guest BREAK: raises "Original EE BREAK at 0x" + the context's PC.
[[noreturn]] void raise_ee_break(const GuestContext& context);

}  // namespace hq7

/*
 * Claims no address and no feature, whatever the argument, and throws std::logic_error if invoke
 * or query_renderer is reached all the same.
 */
#include "session/bootstrap_callbacks.h"

#include <stdexcept>

namespace hq7 {

bool BootstrapCallbacks::accepts(std::uint32_t) { return false; }

std::uint64_t BootstrapCallbacks::invoke(GuestRam&, std::uint32_t, const ChoiceHookCall*) {
  throw std::logic_error(kCallbackDuringConstructionMessage);
}

bool BootstrapCallbacks::supports(int) { return false; }

bool BootstrapCallbacks::query_renderer() { throw std::logic_error(kGlyphQueryBeforeFontMessage); }

}  // namespace hq7

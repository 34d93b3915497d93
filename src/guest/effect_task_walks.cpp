/*
 * Builds and throws the error for a zero pool word, naming the refusing routine.
 */
#include "guest/effect_task_walks.h"

#include <stdexcept>
#include <string>

#include "guest/guest_hex.h"

namespace hq7 {

void raise_task_pool_uninitialized(std::uint32_t routine) {
  throw std::runtime_error(routine_name_text(routine) + " task pool is uninitialized");
}

}  // namespace hq7

/*
 * Tells whether an error is the Windows sharing violation, raised while another open handle blocks
 * access.
 */
#include <windows.h>

#include "platform/file_removal.h"

namespace hq7::platform {

bool removal_waits_for_a_holder(const std::error_code& error) {
  return error.category() == std::system_category() &&
         error.value() == static_cast<int>(ERROR_SHARING_VIOLATION);
}

}  // namespace hq7::platform

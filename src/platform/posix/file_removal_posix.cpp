/*
 * Reports for every error code that removal does not wait.
 */
#include "platform/file_removal.h"

namespace hq7::platform {

bool removal_waits_for_a_holder(const std::error_code&) { return false; }

}  // namespace hq7::platform

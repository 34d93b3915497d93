#pragma once

// What a failed removal of a file or folder says about when it could succeed.

#include <system_error>

namespace hq7::platform {

// The removal failed only because another handle holds the file open without leave to delete it
// (a sharing violation under Windows), so it can succeed once that handle is closed. Elsewhere an
// open file never stops a removal, and no failure is of this kind.
bool removal_waits_for_a_holder(const std::error_code& error);

}  // namespace hq7::platform

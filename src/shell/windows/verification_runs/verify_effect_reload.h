#pragma once

// The effect runs' reload comparison: the window's session saved to a file of the verification
// saves and loaded into a second session, then both stepped together for five frames with their
// composed frames, last PCM blocks and whole guest images compared.

#include <string_view>

namespace hq7::platform::windows {

class PlayerWindow;

// Raises message on the first difference; a failed frame of the window raises its error text.
void compare_reloaded_session(PlayerWindow& window, std::string_view save_name,
                              std::string_view message);

}  // namespace hq7::platform::windows

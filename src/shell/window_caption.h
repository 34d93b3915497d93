#pragma once

// The player window's caption: the game's title in the window's language, and while a failure is
// shown, " · " and the failure's text.

#include <string>
#include <string_view>

namespace hq7 {

// The failure's text is decoded lossily: a caption is built on the failure path, where an
// invalid byte must not raise a second failure.
std::wstring window_caption(std::wstring_view title, std::string_view error_text);

}  // namespace hq7

/*
 * Appends the separator only together with an error text, so an empty one returns the title
 * unchanged.
 */
#include "shell/window_caption.h"

#include "shell/text_conversion.h"

namespace hq7 {

std::wstring window_caption(std::wstring_view title, std::string_view error_text) {
  std::wstring caption(title);
  if (!error_text.empty()) caption.append(L" \u00B7 ").append(decode_to_wide_lossy(error_text));
  return caption;
}

}  // namespace hq7

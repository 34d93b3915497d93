#pragma once

// The quoted #include directives of a C++ source, found the way the preprocessor finds them:
// directives inside comments, string literals and raw string literals are not directives.

#include <string>
#include <string_view>
#include <vector>

namespace hq7::tools {

struct QuotedInclude {
  int line = 0;
  std::string path;  // as written between the quotes
};

// Includes of the form #include "path"; system includes (<...>) and macro includes are left out.
std::vector<QuotedInclude> quoted_includes(std::string_view source);

}  // namespace hq7::tools

#include "shell/windows_path_grammar.h"

namespace hq7 {
namespace {

bool is_separator(char character) { return character == '\\' || character == '/'; }

// Bytes of the first character when it is one UTF-16 unit (below U+10000), else 0.
std::size_t single_unit_length(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 0;
}

}  // namespace

WindowsPathRoot windows_path_root(std::string_view utf8) {
  if (utf8.empty()) return WindowsPathRoot::kNone;
  if (is_separator(utf8[0])) {
    // Two separators and a name: a server. A third separator leaves only a root folder.
    if (utf8.size() > 2 && is_separator(utf8[1]) && !is_separator(utf8[2])) {
      const std::size_t end = utf8.find_first_of("\\/", 2);
      return end == std::string_view::npos ? WindowsPathRoot::kNetworkBare
                                           : WindowsPathRoot::kNetwork;
    }
    return WindowsPathRoot::kRootOnly;
  }
  const std::size_t first = single_unit_length(utf8);
  if (first != 0 && first < utf8.size() && utf8[first] == ':') {
    const bool rooted = first + 1 < utf8.size() && is_separator(utf8[first + 1]);
    return rooted ? WindowsPathRoot::kDrive : WindowsPathRoot::kDriveRelative;
  }
  return WindowsPathRoot::kNone;
}

bool is_absolute_windows_path(std::string_view utf8) {
  const WindowsPathRoot root = windows_path_root(utf8);
  return root == WindowsPathRoot::kDrive || root == WindowsPathRoot::kNetwork;
}

}  // namespace hq7

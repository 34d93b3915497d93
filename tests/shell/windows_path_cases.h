/*
 * Pairs UTF-8 path spellings with the root each must be read as, in one compile-time table. Its
 * users can walk the table and hold their own reading of the text against the expected root.
 * Entries stand alone, so their order carries no meaning.
 */
#pragma once

// Windows paths and their roots, shared by the grammar's test and its comparison with the
// Windows library's own reading.

#include <string_view>

#include "shell/windows_path_grammar.h"

namespace hq7::shell_cases {

struct WindowsPathCase {
  // Views a string literal, so the entry owns nothing and the text lives as long as the program.
  std::string_view utf8;
  WindowsPathRoot root;
};

// Slashes of either kind count alike. Exactly two before a name make a network root, and a third
// turns it into kRootOnly. A separator after the name then decides: "\\server\" is kNetwork, "//s"
// is kNetworkBare.
inline constexpr WindowsPathCase kWindowsPaths[] = {
    {"", WindowsPathRoot::kNone},
    {"disc.iso", WindowsPathRoot::kNone},
    {"images\\disc.iso", WindowsPathRoot::kNone},
    {"C:\\games\\disc.iso", WindowsPathRoot::kDrive},
    {"c:/disc.iso", WindowsPathRoot::kDrive},
    {"C:\\", WindowsPathRoot::kDrive},
    {"\xC3\xA9:\\disc.iso", WindowsPathRoot::kDrive},  // one UTF-16 unit and a colon
    {"\xE5\x85\x89:/disc.iso", WindowsPathRoot::kDrive},
    {"\xF0\x9F\x98\x80:\\disc.iso", WindowsPathRoot::kNone},  // two units: no drive
    {"C:disc.iso", WindowsPathRoot::kDriveRelative},
    {"C:", WindowsPathRoot::kDriveRelative},
    {"C:..\\disc.iso", WindowsPathRoot::kDriveRelative},
    {"\\games\\disc.iso", WindowsPathRoot::kRootOnly},
    {"/disc.iso", WindowsPathRoot::kRootOnly},
    {"\\", WindowsPathRoot::kRootOnly},
    {"\\\\", WindowsPathRoot::kRootOnly},
    {"\\\\\\server\\disc.iso", WindowsPathRoot::kRootOnly},
    {"\\/", WindowsPathRoot::kRootOnly},
    {"\\:\\disc.iso", WindowsPathRoot::kRootOnly},
    {"\\\\server\\share\\disc.iso", WindowsPathRoot::kNetwork},
    {"//server/share/disc.iso", WindowsPathRoot::kNetwork},
    {"\\/server\\disc.iso", WindowsPathRoot::kNetwork},
    {"\\\\server\\", WindowsPathRoot::kNetwork},
    {"\\\\?\\C:\\disc.iso", WindowsPathRoot::kNetwork},
    {"\\\\server", WindowsPathRoot::kNetworkBare},
    {"//s", WindowsPathRoot::kNetworkBare},
};

}  // namespace hq7::shell_cases

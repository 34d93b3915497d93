#pragma once

// Windows path roots, read by hand: the remembered disc is a Windows path on every side, and the
// host's std::filesystem knows no drive letters. Separators are '\' and '/'. A path's first
// character is its first UTF-16 unit, as Windows counts it: a character beyond U+FFFF (four bytes
// of UTF-8) is two units, so it and a colon never make a drive.

#include <string_view>

namespace hq7 {

enum class WindowsPathRoot {
  kNone,           // "disc.iso", "images\disc.iso": no root at all
  kDrive,          // "C:\disc.iso": a drive and its root folder
  kDriveRelative,  // "C:disc.iso", "C:": a drive without a root folder
  kRootOnly,       // "\disc.iso", "///disc.iso": a root folder without a drive
  kNetwork,        // "\\server\share\disc.iso": a server and its root folder
  kNetworkBare,    // "\\server": a server without a root folder
};

// The root of a path given as UTF-8 bytes (read as such even where they are not valid UTF-8).
WindowsPathRoot windows_path_root(std::string_view utf8);

// A drive path or a network path: a root name and a root folder, so the path means the same file
// from any current folder.
bool is_absolute_windows_path(std::string_view utf8);

}  // namespace hq7

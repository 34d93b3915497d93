#pragma once

// The layer order of the engine's subsystem folders, as the build declares it, and the check that
// the sources keep it. src/CMakeLists.txt lists the top folders in order (HQ7_PORTABLE_SUBSYSTEMS,
// then HQ7_WINDOWS_SUBSYSTEMS); a folder whose CMakeLists.txt calls hq7_subsystem or
// hq7_subsystem_folder holds one library and declares the libraries it depends on. A file belongs
// to the innermost such folder around it (src/platform/windows is part of platform).

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace hq7::tools {

struct LayerCheckReport {
  // One line per fault, "FILE:LINE: what is wrong", files named from the root with '/'.
  std::vector<std::string> faults;
  std::size_t subsystems = 0;  // subsystem libraries found
  std::size_t includes = 0;    // quoted includes of subsystem folders judged
};

// Checks the tree under root/src:
// - a declared dependency on a subsystem library must be one of an earlier layer, or of the same
//   layer without a cycle;
// - a source's include of another subsystem folder must name one its library depends on, directly
//   or through the libraries it depends on, and never one of a later layer.
// Includes that resolve to no file or folder under src (system headers, files generated in the
// build tree) are no subsystem includes. Throws std::runtime_error when src/CMakeLists.txt or a
// folder's list file cannot be read.
LayerCheckReport check_layers(const std::filesystem::path& root);

}  // namespace hq7::tools

#pragma once

// The command invocations of a CMake list file, read without evaluating it: enough to see which
// libraries a folder declares and what each links, on every branch of its if() blocks at once.

#include <string>
#include <string_view>
#include <vector>

namespace hq7::tools {

struct CmakeArgument {
  std::string text;  // unquoted; variable references are kept as written
  int line = 0;
};

struct CmakeCommand {
  std::string name;  // lower case: CMake's command names ignore case
  int line = 0;
  std::vector<CmakeArgument> arguments;
};

// Every command of text in order, comments dropped. Throws std::runtime_error
// ("line N: command NAME is not closed", "line N: expected ( after NAME") on text CMake would
// refuse as well.
std::vector<CmakeCommand> parse_cmake_commands(std::string_view text);

}  // namespace hq7::tools

#pragma once

#include <filesystem>
#include <string_view>

namespace hq7::platform {

// The process environment as the engine reads it. Tests hand in their own, so no test changes
// the real environment.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value as a path; empty when it is unset or empty.
  virtual std::filesystem::path path_variable(std::string_view name) const = 0;
};

// The environment of this process (on Windows read as wide text, so any path survives).
const Environment& process_environment();

}  // namespace hq7::platform

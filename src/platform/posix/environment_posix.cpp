/*
 * Reads path-valued environment variables with getenv through one shared object.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace hq7::platform {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::filesystem::path path_variable(std::string_view name) const override {
    // A string_view need not end in a null character, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return {};
    return std::filesystem::path(value);
  }
};

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace hq7::platform

#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace hq7::platform {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::filesystem::path path_variable(std::string_view name) const override {
    // Variable names are ASCII; the value is read wide so that any path survives.
    const std::wstring wide_name(name.begin(), name.end());
    const wchar_t* value = _wgetenv(wide_name.c_str());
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

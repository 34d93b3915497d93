#pragma once

// What the font tests share: the type and text of a refusal, and a copy of a whole image to
// prove that a refused step left it byte for byte as it was.

#include <cstring>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "guest/guest_ram.h"

namespace hq7::font_testing {

struct Outcome {
  std::type_index type = typeid(void);
  std::string message;

  bool operator==(const Outcome&) const = default;
};

inline Outcome outcome_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return {typeid(error), error.what()};
  }
  return {};
}

template <typename Error>
Outcome refusal(std::string message) {
  return {typeid(Error), std::move(message)};
}

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << outcome.type.name() << ": " << outcome.message;
}

class ImageSnapshot {
 public:
  explicit ImageSnapshot(const GuestRam& ram) : bytes_(ram.bytes().begin(), ram.bytes().end()) {}

  bool matches(const GuestRam& ram) const {
    return ram.bytes().size() == bytes_.size() &&
           std::memcmp(ram.bytes().data(), bytes_.data(), bytes_.size()) == 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace hq7::font_testing

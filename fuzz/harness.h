#pragma once

// What the harnesses share: the contract checks, which end the run with a message that the fuzzer
// reports beside the input that broke the contract, and a reader of the input's control bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace hq7::fuzz {

[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "contract broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void require(bool holds, std::string_view what) {
  if (!holds) broken(what);
}

// The refusal's text is one of `texts`, or begins with one of `prefixes`.
inline void expect_message(const std::exception& error,
                           std::initializer_list<std::string_view> texts,
                           std::initializer_list<std::string_view> prefixes = {}) {
  const std::string_view message = error.what();
  const bool known = std::find(texts.begin(), texts.end(), message) != texts.end() ||
                     std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) {
                       return message.starts_with(prefix);
                     });
  if (!known) broken("unexpected refusal \"" + std::string(message) + "\"");
}

// The input as control bytes in front of the bytes under test: each control byte read past the end
// of the input is 0.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  // n bytes, least significant first.
  std::uint32_t number(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }
  std::span<const std::uint8_t> rest() const { return rest_; }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace hq7::fuzz

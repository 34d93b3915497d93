#pragma once

// What the harnesses share: the contract checks, which end the run with a message that the fuzzer
// reports beside the input that broke the contract, a reader of the input's control bytes, and
// the patterned windows of guest memory that a run must leave as they were.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_ram.h"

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

// Guest addresses begin to end.
struct Window {
  std::uint32_t begin, end;
};

// The windows of a guest RAM that a run may write, each filled with a pattern when made. keep()
// takes their bytes as they are then as the state every run starts from: a refused run must leave
// them so, and a run that succeeded puts them back.
class PatternedWindows {
 public:
  PatternedWindows(GuestRam& ram, std::span<const Window> windows)
      : ram_(ram), windows_(windows.begin(), windows.end()) {
    std::uint8_t* const bytes = ram_.bytes().data();
    for (const Window& window : windows_) {
      for (std::uint32_t at = window.begin; at < window.end; ++at)
        bytes[at] = static_cast<std::uint8_t>((at * 0x9E3779B1u) >> 24);
    }
  }

  void keep() {
    kept_.clear();
    for (const Window& window : windows_)
      kept_.emplace_back(ram_.bytes().data() + window.begin, ram_.bytes().data() + window.end);
  }

  bool untouched() const {
    for (const Window& window : windows_) {
      if (!untouched(window)) return false;
    }
    return true;
  }
  // The window, one of those given, as it was but for the 32-bit words `owned`.
  bool untouched(const Window& window, std::initializer_list<std::uint32_t> owned = {}) const {
    const std::vector<std::uint8_t>& before = kept(window);
    if (owned.size() == 0)
      return std::memcmp(ram_.bytes().data() + window.begin, before.data(), before.size()) == 0;
    std::vector<std::uint8_t> now(ram_.bytes().data() + window.begin,
                                  ram_.bytes().data() + window.end);
    for (const std::uint32_t word : owned)
      std::memcpy(now.data() + (word - window.begin), before.data() + (word - window.begin), 4);
    return now == before;
  }

  void restore() {
    for (std::size_t i = 0; i < windows_.size(); ++i)
      std::memcpy(ram_.bytes().data() + windows_[i].begin, kept_[i].data(), kept_[i].size());
  }

 private:
  const std::vector<std::uint8_t>& kept(const Window& window) const {
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      if (windows_[i].begin == window.begin && windows_[i].end == window.end) return kept_[i];
    }
    broken("not one of the patterned windows");
  }

  GuestRam& ram_;
  std::vector<Window> windows_;
  std::vector<std::vector<std::uint8_t>> kept_;
};

}  // namespace hq7::fuzz

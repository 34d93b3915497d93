#pragma once

// The manager's menu request record (its address is the word ManagerRecord::kMenuRequestRecord):
// the game object a menu opener made the pending request, until the chapter-menu routine that
// carries the request out clears it. While a request is pending the manager's effect slot does not
// start.

#include <cstdint>

namespace hq7 {

struct MenuRequestRecord {
  static constexpr std::uint32_t kSize = 12;
  // 1 after a set, 0 after a clear.
  static constexpr std::uint32_t kPending = 4;
  // The guest address of the game object the request concerns.
  static constexpr std::uint32_t kValue = 8;
};

}  // namespace hq7

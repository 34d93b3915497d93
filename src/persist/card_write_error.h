#pragma once

#include <system_error>

namespace hq7 {

// A memory-card write that failed in the operating system and may be tried again (the lock was
// held elsewhere, a folder or file could not be written). It carries the code and the text of
// the system error it replaces.
class CardWriteError : public std::system_error {
 public:
  explicit CardWriteError(const std::system_error& replaced) : std::system_error(replaced) {}
};

}  // namespace hq7

#pragma once

#include <system_error>

namespace hq7 {

// A memory-card write that failed and may be tried again: the operating system refused it (the
// lock was held elsewhere, a folder or file could not be written), or the card on disk refused
// what this game staged (another running game changed a card file that this one writes, or the
// files no longer fit). It carries the code and the text of the system error it replaces.
class CardWriteError : public std::system_error {
 public:
  explicit CardWriteError(const std::system_error& replaced) : std::system_error(replaced) {}
};

}  // namespace hq7

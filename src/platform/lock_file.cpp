#include "platform/lock_file.h"

#include <utility>

namespace hq7::platform {

// Opening and closing are each side's own; ownership moves the same way everywhere.

CardWriterLock::~CardWriterLock() { close(); }

CardWriterLock::CardWriterLock(CardWriterLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

CardWriterLock& CardWriterLock::operator=(CardWriterLock&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

}  // namespace hq7::platform

#include "platform/zero_pages.h"

#include <utility>

namespace hq7::platform {

// Mapping and unmapping are each side's own; ownership moves the same way everywhere.

ZeroPages::ZeroPages(std::size_t size) : data_(size == 0 ? nullptr : map(size)), size_(size) {}

ZeroPages::~ZeroPages() { reset(); }

ZeroPages::ZeroPages(ZeroPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroPages& ZeroPages::operator=(ZeroPages&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ZeroPages::reset() noexcept {
  if (data_ != nullptr) unmap(std::exchange(data_, nullptr), size_);
  size_ = 0;
}

}  // namespace hq7::platform

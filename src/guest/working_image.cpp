#include "guest/working_image.h"

#include <cstring>

namespace hq7 {

WorkingImage::WorkingImage(const GuestRam& live) : copy_(std::make_unique<GuestRam>()) {
  // The new image starts as zero pages that cost nothing until written, so only the pages that
  // hold something are copied.
  const std::uint8_t* const from = live.bytes().data();
  std::uint8_t* const to = copy_->bytes().data();
  for (std::size_t at = 0; at < live.bytes().size(); at += kGuestPageSize) {
    if (page_has_content(from + at)) std::memcpy(to + at, from + at, kGuestPageSize);
  }
  copy_->set_manager_address(live.manager_address());
}

void WorkingImage::publish(GuestRam& live) {
  live.exchange_image(*copy_);
  copy_->release_storage();
}

}  // namespace hq7

#include "guest/working_image.h"

#include <cstring>

namespace hq7 {

WorkingImage::WorkingImage(const GuestRam& live) : copy_(std::make_unique<GuestRam>()) {
  const auto bytes = live.bytes();
  std::memcpy(copy_->bytes().data(), bytes.data(), bytes.size());
  copy_->set_manager_address(live.manager_address());
}

void WorkingImage::publish(GuestRam& live) {
  live.exchange_image(*copy_);
  copy_->release_storage();
}

}  // namespace hq7

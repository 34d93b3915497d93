#include "guest/working_image.h"

namespace hq7 {

WorkingImage::WorkingImage(const GuestRam& live) : copy_(std::make_unique<GuestRam>()) {
  // The new image starts as zero pages that cost nothing until written, so only the pages that
  // hold something are copied.
  copy_content_pages(live, *copy_);
  copy_->set_manager_address(live.manager_address());
}

void WorkingImage::publish(GuestRam& live) {
  live.exchange_image(*copy_);
  copy_->release_storage();
}

}  // namespace hq7

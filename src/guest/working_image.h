#pragma once

// A builder's private copy of a session's image. The builder writes only the copy, outside the
// frame; publish() swaps it in with GuestRam::exchange_image, so a build that fails before then
// leaves the session's image exactly as it was.

#include <memory>

#include "guest/guest_ram.h"

namespace hq7 {

class WorkingImage {
 public:
  // A new image holding every byte of `live` and its manager address, with no transaction or
  // budget open.
  explicit WorkingImage(const GuestRam& live);
  WorkingImage(const WorkingImage&) = delete;
  WorkingImage& operator=(const WorkingImage&) = delete;

  GuestRam& ram() { return *copy_; }

  // Exchanges the two images' buffers and frees the copy with the old buffer; every later access
  // of ram() is out of range. Refused with "Cannot replace memory during guest execution", both
  // images unchanged, while either has a transaction or a budget open.
  void publish(GuestRam& live);

 private:
  std::unique_ptr<GuestRam> copy_;
};

}  // namespace hq7

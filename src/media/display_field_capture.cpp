/*
 * Passes the two field buffers to a callback under control of a guest countdown, and writes single
 * fields of a frame into guest memory. The countdown word carries the state between calls: from 3
 * upwards it only counts down, 2 and 1 select the buffer to capture, and 0 is idle. The writing
 * half checks frame and parity before it copies alternate rows.
 */
#include "media/display_field_capture.h"

#include <span>
#include <stdexcept>

namespace hq7 {

namespace {

using W = DisplayFieldCapture;

void capture_buffer(GuestRam& ram, std::uint32_t buffer, std::uint32_t parity,
                    const FieldCaptureCallback& callback) {
  const std::uint32_t address = ram.load32(W::kBuffers + 4 * buffer);
  if (address < W::kBufferLowest || address > W::kBufferHighest) {
    throw std::runtime_error(kMissingCaptureAllocationMessage);
  }
  callback(address, parity);
}

}  // namespace

void capture_display_field(GuestRam& ram, std::uint32_t selector, std::uint32_t parity,
                           const FieldCaptureCallback& callback) {
  const auto countdown = static_cast<std::int32_t>(ram.load32(W::kCountdown));
  if (countdown == 0 || ram.load32(W::kSelector) != selector || ram.load32(W::kShownFlag) == 0) {
    return;
  }
  if (countdown >= 3) {
    ram.store32(W::kCountdown, static_cast<std::uint32_t>(countdown - 1));
    return;
  }
  if (parity > 1) throw std::runtime_error(kInvalidDisplayFieldMessage);
  const std::uint32_t counter = ram.load32(W::kFrameCounter) + 1;
  ram.store32(W::kFrameCounter, counter);
  // Within the limit each buffer waits for its own parity: fields 0 then 1 take the countdown from
  // 2 through 1 to 0. A parity 0 at countdown 1 captures nothing and returns to 2, so the pair
  // starts over.
  if (static_cast<std::int32_t>(counter) <= static_cast<std::int32_t>(ram.load32(W::kFrameLimit))) {
    if (parity == 1 && countdown == 1) {
      capture_buffer(ram, 1, parity, callback);
      ram.store32(W::kCountdown, 0);
    } else if (parity == 0 && countdown == 1) {
      ram.store32(W::kCountdown, 2);
    } else if (parity == 0 && countdown == 2) {
      capture_buffer(ram, 0, parity, callback);
      ram.store32(W::kCountdown, 1);
    }
    return;
  }
  // Past the limit the wait for matching parities ends, and both buffers are captured with the
  // current one.
  capture_buffer(ram, 0, parity, callback);
  capture_buffer(ram, 1, parity, callback);
  ram.store32(W::kCountdown, 0);
}

void write_frame_field(GuestRam& ram, const platform::RasterFrame* frame, std::uint32_t address,
                       std::uint32_t parity) {
  if (frame == nullptr || frame->width != W::kWidth || frame->height != W::kFrameHeight ||
      frame->pixels.size() != W::kFrameBytes) {
    throw std::runtime_error(kComposedPresentationMessage);
  }
  if (parity > 1) throw std::runtime_error(kInvalidDisplayFieldMessage);
  write_field_rows(ram, *frame, address, parity);
}

void write_field_rows(GuestRam& ram, const platform::RasterFrame& frame, std::uint32_t address,
                      std::uint32_t parity) {
  const std::span<const std::uint8_t> pixels(frame.pixels);
  // Parity selects the first source row: 0 takes rows 0, 2, 4 and 1 takes rows 1, 3, 5, stored
  // without gaps at address.
  for (std::uint32_t r = 0; r < W::kFieldRows; ++r) {
    ram.write(address + W::kRowBytes * r,
              pixels.subspan((2 * r + parity) * W::kRowBytes, W::kRowBytes));
  }
}

}  // namespace hq7

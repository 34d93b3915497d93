#pragma once

// The game's capture of the shown picture into its two display field buffers (640 x 224 RGBA
// each), which a scene hand-over asks for and the screen effects read back: the countdown, the
// selector and the frame counter of the request, and the copy of one field of a frame.

#include <cstdint>
#include <functional>

#include "guest/guest_ram.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kInvalidDisplayFieldMessage[] = "13CD20 invalid display field";
inline constexpr char kMissingCaptureAllocationMessage[] =
    "13CCA0 missing original capture allocation";
inline constexpr char kComposedPresentationMessage[] =
    "13D310 needs a committed 640x448 presentation";

struct DisplayFieldCapture {
  // The hand-over countdown: 0 while no capture is asked for.
  static constexpr std::uint32_t kCountdown = 0x236104;
  // Which picture the capture takes: 0 the presented image, 1 the composed frame.
  static constexpr std::uint32_t kSelector = 0x236108;
  static constexpr std::uint32_t kFrameCounter = 0x23610C;
  // Signed: past it, both buffers take the current field at once.
  static constexpr std::uint32_t kFrameLimit = 0x236188;
  // Guest addresses of field buffers 0 and 1.
  static constexpr std::uint32_t kBuffers = 0x236114;
  // 1 while a scene is shown.
  static constexpr std::uint32_t kShownFlag = 0x2062BC;
  // Where a field buffer may lie: a whole buffer fits between these and the end of guest memory.
  static constexpr std::uint32_t kBufferLowest = 0x240000;
  static constexpr std::uint32_t kBufferHighest = 0x1F74000;

  static constexpr std::uint32_t kWidth = 640;
  static constexpr std::uint32_t kFrameHeight = 448;
  static constexpr std::uint32_t kFieldRows = kFrameHeight / 2;
  static constexpr std::uint32_t kRowBytes = kWidth * 4;
  static constexpr std::uint32_t kFrameBytes = kRowBytes * kFrameHeight;
  static_assert(kFrameBytes == 0x118000);
};

// Writes one field of a picture into the field buffer at address: the callee of a capture.
using FieldCaptureCallback = std::function<void(std::uint32_t address, std::uint32_t parity)>;

// One frame's step of a requested capture of the given selector, the field parity being that of
// the frame: nothing while no capture of that selector is asked for or no scene is shown; a
// countdown of 3 or more only counts down; otherwise an even field fills buffer 0 and the odd
// field after it buffer 1, or, past the frame limit, both buffers take the current field. A
// parity above 1 raises "13CD20 invalid display field" and a buffer address outside the guest's
// capture area "13CCA0 missing original capture allocation". Stores are journaled.
void capture_display_field(GuestRam& ram, std::uint32_t selector, std::uint32_t parity,
                           const FieldCaptureCallback& callback);

// Writes rows 2r + parity of a 640 x 448 RGBA frame (r = 0 to 223) to address + 2560 r, each row
// bounds-checked and its pages journaled inside a transaction.
void write_field_rows(GuestRam& ram, const platform::RasterFrame& frame, std::uint32_t address,
                      std::uint32_t parity);

// Writes rows 2r + parity of frame (r = 0 to 223) to address + 2560 r with journaled stores. A
// missing frame, or one that is not 640 x 448 RGBA, raises "13D310 needs a committed 640x448
// presentation".
void write_frame_field(GuestRam& ram, const platform::RasterFrame* frame, std::uint32_t address,
                       std::uint32_t parity);

}  // namespace hq7

#pragma once

// The session's media backend while no scene preparation exists: it keeps only the media frame
// open and closed around each step, prepares nothing and so never presents a generation.

#include <cstdint>
#include <stdexcept>

#include "guest/media_command_backend.h"

namespace hq7 {

inline constexpr char kNestedMediaFrameMessage[] = "Nested source media frame";

class FrameOnlyMediaBackend final : public MediaCommandBackend {
 public:
  void begin_media_frame() override {
    if (frame_open_) throw std::runtime_error(kNestedMediaFrameMessage);
    frame_open_ = true;
  }
  void end_media_frame(bool) override { frame_open_ = false; }

  bool frame_open() const { return frame_open_; }
  // The generation on screen: none.
  std::uint64_t presented_generation() const { return 0; }

 private:
  bool frame_open_ = false;
};

}  // namespace hq7

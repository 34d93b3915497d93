#pragma once

// The media subsystem's backend as the guest core drives it: each guest step runs inside one
// media frame, closed with whether the step's guest memory was committed.

namespace hq7 {

class MediaCommandBackend {
 public:
  virtual ~MediaCommandBackend() = default;
  // Opens a media frame (a snapshot of the backend's state).
  virtual void begin_media_frame() = 0;
  // Closes it: committed keeps what the frame prepared, otherwise it is discarded.
  virtual void end_media_frame(bool committed) = 0;
};

}  // namespace hq7

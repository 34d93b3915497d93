#pragma once

// The media subsystem's backend as the guest core drives it: the game's scene code hands it
// active media requests and the scene worker's steps, and each guest step runs inside one media
// frame, closed with whether the step's guest memory was committed.

#include <cstdint>
#include <string_view>
#include <vector>

namespace hq7 {

class GuestRam;

// One active media request of the game's scene code (0x137578 or 0x137598 with a non-zero a2).
struct ActiveMediaRequest {
  // The routine that was called.
  std::uint32_t entry = 0;
  // a0: guest address of the scene descriptor.
  std::int32_t descriptor = 0;
  // a1: guest address of the requested scene name.
  std::uint32_t name_address = 0;
  // The name's bytes at the time of the request, without the terminating NUL.
  std::vector<std::uint8_t> name_bytes;
  // Always 0; a planner refuses any other value.
  std::uint64_t reserved = 0;
  // a2: non-zero for an active preparation.
  std::uint64_t active = 0;
  // 1 when the entry is 0x137598.
  std::uint8_t via_alternate_entry = 0;

  friend bool operator==(const ActiveMediaRequest&, const ActiveMediaRequest&) = default;
};

class MediaCommandBackend {
 public:
  virtual ~MediaCommandBackend() = default;
  // Plans and prepares an active request at once; the result goes back to the game.
  virtual std::uint8_t handle_active_media_request(GuestRam& ram,
                                                   const ActiveMediaRequest& request) = 0;
  // The bytes of the resident panel file of that name.
  virtual std::vector<std::uint8_t> load_panel(std::string_view name) = 0;
  // One step of the scene worker (0x137D78).
  virtual void prepare_scene_assets(GuestRam& ram) = 0;
  // Completes the prepared scene (0x135660).
  virtual void complete_scene(GuestRam& ram) = 0;
  // Makes the prepared scene the committed one (the jump at 0x1356F4).
  virtual void check_completed_descriptor(GuestRam& ram) = 0;
  // The decoder playback hand-over step.
  virtual void finish_decoder_playback(GuestRam& ram) = 0;
  // Opens a media frame (a snapshot of the backend's state).
  virtual void begin_media_frame() = 0;
  // Closes it: committed keeps what the frame prepared, otherwise it is discarded.
  virtual void end_media_frame(bool committed) = 0;
};

}  // namespace hq7

#pragma once

// One tick of the game's main loop: the translated main loop runs once through the router, under
// a guest transaction, a native access budget and a media frame of its own, with the frame runner
// hooked in at the loop's fixed call sites. A tick is all or nothing for guest memory.

#include <cstdint>
#include <mutex>
#include <optional>

#include "guest/choice_input.h"
#include "guest/frame_runner.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "guest/source_services.h"

namespace hq7 {

class GuestCallDispatcher;
class MediaCommandBackend;

inline constexpr char kFrameSemaphoreUnavailableMessage[] =
    "113148 needs an available non-priority source semaphore";
inline constexpr char kFrameSemaphoresAliasMessage[] = "113148 outer semaphores alias";
inline constexpr char kTickReentryMessage[] = "GuestLoopTick re-entered on its own thread";

// The frame semaphores of the main loop besides the manager's own at +0x48.
inline constexpr std::uint32_t kOuterFrameSemaphoreA = 0x205588;
inline constexpr std::uint32_t kOuterFrameSemaphoreB = 0x2055A8;

// What one tick runs with besides the session's memory.
struct TickRequest {
  std::uint32_t manager = 0;
  MediaCommandBackend* media_backend = nullptr;
  ChoiceServices* choice_services = nullptr;
  // The frame's input; none for a frame without input.
  std::optional<ChoiceInput> input;
  SystemMenuParams* system_menu = nullptr;
  std::uint32_t task_heap = kEffectTaskHeap;
  SoundDeviceStatus* sound_status = nullptr;
  MediaActiveServices* image_services = nullptr;
};

class GuestLoopTick {
 public:
  // The dispatcher's router runs the main loop; each of the panel services may be absent (see
  // TickPanelServices).
  explicit GuestLoopTick(const GuestCallDispatcher& dispatcher,
                         TickPanelServices panel_services = {})
      : dispatcher_(dispatcher), panel_services_(panel_services) {}

  // Runs one tick under session_mutex, held for the whole tick. A failure leaves guest memory as
  // it was and no frame; the exception passes unchanged. Re-entering on the thread that runs a
  // tick raises std::logic_error.
  GameFrame run(std::mutex& session_mutex, GuestRam& ram, const TickRequest& request) const;

 private:
  const GuestCallDispatcher& dispatcher_;
  TickPanelServices panel_services_;
};

}  // namespace hq7

/*
 * Runs the guest main loop once and returns the frame it produced, or throws with guest memory as
 * before. Scope objects take the thread flag, the session mutex, the access budget, the
 * transaction and the media frame in that order and release them in reverse. The services then
 * point at locals of the run, the frame semaphores are checked, and the router performs the loop.
 * Only the closing of the media frame follows the commit, so that frame reports success for a
 * committed tick alone.
 */
#include "guest/guest_loop_tick.h"

#include <stdexcept>
#include <utility>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/media_command_backend.h"
#include "guest/native_access_budget.h"
#include "guest/nested_guest_call.h"
#include "guest/source_call_router.h"

namespace hq7 {

namespace {

// The thread is inside a tick: a second tick would wait on the mutex it holds itself.
thread_local bool tick_running = false;

// Raises before setting the flag, so a refused inner scope runs no destructor and the outer tick's
// flag stays set.
class TickThreadScope {
 public:
  TickThreadScope() {
    if (tick_running) throw std::logic_error(kTickReentryMessage);
    tick_running = true;
  }
  ~TickThreadScope() { tick_running = false; }
  TickThreadScope(const TickThreadScope&) = delete;
  TickThreadScope& operator=(const TickThreadScope&) = delete;
};

// Closes the tick's media frame: with true only once the tick has committed.
class MediaFrameScope {
 public:
  explicit MediaFrameScope(MediaCommandBackend* backend) : backend_(backend) {
    if (backend_ != nullptr) backend_->begin_media_frame();
  }
  // The backend is still held only if end_committed never ran, so leaving by an exception ends the
  // frame with false.
  ~MediaFrameScope() {
    if (backend_ != nullptr) backend_->end_media_frame(false);
  }
  MediaFrameScope(const MediaFrameScope&) = delete;
  MediaFrameScope& operator=(const MediaFrameScope&) = delete;

  void end_committed() {
    // Clearing the pointer first keeps the destructor from ending the frame a second time.
    MediaCommandBackend* const backend = std::exchange(backend_, nullptr);
    if (backend != nullptr) backend->end_media_frame(true);
  }

 private:
  MediaCommandBackend* backend_;
};

// SourceSemaphore words that the tick checks.
struct FrameSemaphore {
  static constexpr std::uint32_t kIdentifier = 0;
  static constexpr std::uint32_t kOwner = 4;
  static constexpr std::uint32_t kPriority = 12;
  static constexpr std::int32_t kFree = -1;
};

// Accepts a semaphore only with an identifier above 0, owner -1 and priority 0; anything else
// raises.
std::int32_t checked_identifier(GuestRam& ram, std::uint32_t semaphore) {
  const auto identifier =
      static_cast<std::int32_t>(ram.load32(semaphore + FrameSemaphore::kIdentifier));
  const auto owner = static_cast<std::int32_t>(ram.load32(semaphore + FrameSemaphore::kOwner));
  const std::uint32_t priority = ram.load32(semaphore + FrameSemaphore::kPriority);
  if (identifier <= 0 || owner != FrameSemaphore::kFree || priority != 0) {
    throw std::runtime_error(kFrameSemaphoreUnavailableMessage);
  }
  return identifier;
}

// The three identifiers must differ pairwise: 5 and 6 for the outer two pass the first comparison,
// but 5 for the manager's own then raises.
void check_frame_semaphores(GuestRam& ram, std::uint32_t manager) {
  const std::int32_t outer_a = checked_identifier(ram, kOuterFrameSemaphoreA);
  const std::int32_t outer_b = checked_identifier(ram, kOuterFrameSemaphoreB);
  if (outer_a == outer_b) throw std::runtime_error(kFrameSemaphoresAliasMessage);
  const std::int32_t own = checked_identifier(ram, manager + ManagerRecord::kFrameSemaphore);
  if (own == outer_a || own == outer_b) throw std::runtime_error(kFrameSemaphoresAliasMessage);
}

}  // namespace

GameFrame GuestLoopTick::run(std::mutex& session_mutex, GuestRam& ram,
                             const TickRequest& request) const {
  // Stands before the lock, so re-entry raises instead of reaching a mutex this thread already
  // owns.
  const TickThreadScope thread_scope;
  const std::lock_guard lock(session_mutex);
  // Opened before the preparations below, so their checked accesses use up the same allowance as
  // the main loop; the semaphore check alone takes nine.
  const NativeAccessBudget budget(ram, NativeAccessBudget::kLoopTickCount);
  GuestTransaction transaction(ram);
  MediaFrameScope media_frame(request.media_backend);

  // The services hold pointers to both objects, so they must live until the router call returns.
  FrameGlyphs glyphs;
  GameFrame frame;
  SourceServices services;
  services.choice_services = request.choice_services;
  services.media_backend = request.media_backend;
  services.text_backend = &glyphs;
  services.input = request.input.has_value() ? &*request.input : nullptr;
  services.system_menu = request.system_menu;
  services.sound_events = &frame.sound_events;
  services.task_heap = request.task_heap;
  services.checkpoint_flag = &frame.checkpoint_written;
  services.sound_status = request.sound_status;
  services.image_services = request.image_services;

  TickMenuState* const menu_state = panel_services_.menu_state;
  const bool menu_open = request.system_menu != nullptr && menu_state != nullptr &&
                         menu_state->system_menu_open(ram, request.manager);
  TickFrameRunner runner(frame, menu_open, dispatcher_, panel_services_);
  services.frame_runner = &runner;

  if (panel_services_.name_input != nullptr)
    panel_services_.name_input->refresh_name_editor_tasks(ram);
  if (menu_state != nullptr) menu_state->release_stopped_interval_tasks(ram, request.task_heap);
  check_frame_semaphores(ram, request.manager);

  SourceCallRouter* const router = dispatcher_.parts().router;
  if (router == nullptr) {
    throw std::logic_error("No source call router for " +
                           guest_address_text(GuestRunEntries::kMainLoop));
  }
  router->call(dispatcher_, ram, GuestRunEntries::kMainLoop, request.manager, 0, 0, 0, &services);

  frame.glyphs = std::move(glyphs.glyphs);
  frame.glyph_count = glyphs.glyph_count;
  // If the commit throws, the media frame is still open and its destructor ends it with false.
  transaction.commit();
  media_frame.end_committed();
  return frame;
}

}  // namespace hq7

/*
 * Guards the actor panel's step and snapshot: both compare one guest word with the panel's
 * descriptor, and a match raises an error that carries the function's name.
 */
#include "text/panel_seams.h"

#include "guest/native_services.h"

namespace hq7 {

void ActorPanelSeam::step_actor_panel(const GuestCallDispatcher&, GuestRam& ram, SourceServices&) {
  if (ram.load32(FrameRunnerWords::kPanelStateWord) == kActorPanelDescriptor) {
    raise_missing_native_service("step_actor_panel");
  }
}

ActorPanelSnapshot snapshot_actor_panel(GuestRam& ram, std::uint32_t) {
  if (ram.load32(FrameRunnerWords::kPanelStateWord) == kActorPanelDescriptor) {
    raise_missing_native_service("snapshot_actor_panel");
  }
  return {};
}

}  // namespace hq7

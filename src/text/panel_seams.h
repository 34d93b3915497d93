#pragma once

// The tick's step of the actor panel until it is built, and the presentation's snapshot of the
// actor panel: each does nothing while the panel is not up, and refuses by name when it would
// have work.

#include <cstdint>

#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "text/actor_panel_snapshot.h"

namespace hq7 {

// The value of FrameRunnerWords::kPanelStateWord while the actor panel is up.
inline constexpr std::uint32_t kActorPanelDescriptor = 0x22C378;

// Nothing while the panel state word names another panel or none; refuses while it names the
// actor panel.
class ActorPanelSeam final : public TickActorPanel {
 public:
  void step_actor_panel(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                        SourceServices& services) override;
};

// All zero while the panel state word names another panel or none; refuses while it names the
// actor panel.
ActorPanelSnapshot snapshot_actor_panel(GuestRam& ram, std::uint32_t manager);

}  // namespace hq7

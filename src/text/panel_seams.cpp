#include "text/panel_seams.h"

#include <stdexcept>
#include <string>

#include "guest/native_services.h"

namespace hq7 {

namespace {

[[noreturn]] void refuse(const char* service) {
  throw std::runtime_error(std::string(kMissingNativeServiceMessage) + service);
}

}  // namespace

void SystemMenuDriverSeam::apply_system_menu_result(const GuestCallDispatcher&, GuestRam&,
                                                    std::uint32_t, SourceServices&) {
  refuse("apply_system_menu_result");
}

void ActorPanelSeam::step_actor_panel(const GuestCallDispatcher&, GuestRam& ram, SourceServices&) {
  if (ram.load32(FrameRunnerWords::kPanelStateWord) == kActorPanelDescriptor) {
    refuse("step_actor_panel");
  }
}

}  // namespace hq7

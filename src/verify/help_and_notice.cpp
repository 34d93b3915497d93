/*
 * Decides the controls run's key presses, and reads a notice's alternative text by changing one
 * word in a private copy of guest memory.
 */
#include "verify/help_and_notice.h"

#include <memory>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "text/system_menu_state.h"
#include "verify/loop_decisions.h"

namespace hq7 {

HelpPress HelpPressLoop::next(std::uint32_t iteration, bool menu_eligible) {
  if (held_) return HelpPress::kNothing;
  // Tested before the confirm, so on iteration 63 an eligible menu gets Page Down, not Enter.
  if (menu_eligible) {
    held_ = true;
    return HelpPress::kHoldPageDown;
  }
  return MenuOpenLoop::confirms_page(iteration) ? HelpPress::kEnter : HelpPress::kNothing;
}

std::int32_t cannot_interrupt_notice(const GuestRam& ram, std::uint32_t manager) {
  const auto copy = std::make_unique<GuestRam>();
  copy_content_pages(ram, *copy);
  const std::uint32_t task = copy->load32(manager + ManagerRecord::kNoticeTask);
  if (task == 0 || copy->load32(manager + ManagerRecord::kAutoStopNotice) == 0) return 0;
  const std::uint32_t payload = copy->load32(task + EffectTask::kPayload);
  if (payload == 0) return 0;
  // The payload's first word is the variant, so it must be set before the menu state is read.
  copy->store32(payload, 1);
  return read_system_menu_state(*copy, manager).notice;
}

}  // namespace hq7

#pragma once

// The router's servers of this subsystem's fixed places: the script-data methods (the range
// 0x10D3D0..0x10FAC8), the choice entries (0x117D00..0x11E828) and the default-context entries;
// and its replacement families.

#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
#include "script/choice_presenter.h"
#include "script/cue_semaphores.h"
#include "script/default_context_entries.h"
#include "script/page_control.h"
#include "script/page_start_entries.h"
#include "script/screen_task_services.h"

namespace hq7 {

// The script-data methods as the router calls them; out-parameters on the calling run's stack
// reach its scratchpad.
class ScriptDataEntries final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override;
};

// The servers, built once for the product (or a test) and registered by reference.
struct ScriptServers {
  // Without the effects subsystem's drivers the transitions they run are refused by name.
  explicit ScriptServers(ScreenEffectDrivers* effect_drivers = nullptr)
      : screen_tasks(effect_drivers) {}

  ScriptDataEntries script_data;
  DefaultContextEntries default_context;
  ChoiceEntries choice_entries;
  ScreenTaskServices screen_tasks;
  CueSemaphores cues;
  PageStartEntries page_start;
  PageControl page_control;

  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7

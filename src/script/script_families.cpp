/*
 * Connects the router to the script subsystem by unpacking routed calls for the script-data
 * methods and entering the subsystem's servers and families in the registry.
 */
#include "script/script_families.h"

#include "script/script_data_methods.h"

namespace hq7 {

std::uint64_t ScriptDataEntries::call(const RoutedCall& call) {
  return serve_script_data_entry(ScriptDataAccess(call.ram, call.args.caller), call.target(),
                                 call.a0(), call.a1(), call.a2(), call.a3());
}

// The registry refers to these members, so this object must outlive its use of them.
void ScriptServers::register_in(ReplacementFamilyRegistry& registry) {
  registry.set_server(ServerSlot::kScriptDataEntries, script_data);
  registry.set_server(ServerSlot::kDefaultContextEntry, default_context);
  registry.set_server(ServerSlot::kChoiceEntries, choice_entries);
  registry.add(FamilySlot::kScreenTaskServices, screen_tasks);
  registry.add(FamilySlot::kCueSemaphores, cues);
  registry.add(FamilySlot::kPageStartEntries, page_start);
  registry.add(FamilySlot::kPageControl, page_control);
}

}  // namespace hq7

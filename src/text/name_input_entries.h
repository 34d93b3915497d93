#pragma once

// The nine game routines of the name input that are replaced natively, as one replacement
// family that the router asks, and the name input's ends of the dispatcher's hooks and of the
// tick's steps.

#include <cstdint>

#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "guest/replacement_family.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kAnotherNameEditorMessage[] = "11AC10 received another name editor";
inline constexpr char kUnknownNameRoutineMessage[] = "Unknown name input routine";

struct NameInputRoutine {
  static constexpr std::uint32_t kBuildObjects = 0x11A688;
  static constexpr std::uint32_t kEditorStep = 0x11AC10;
  static constexpr std::uint32_t kAppendCharacter = 0x11B100;
  static constexpr std::uint32_t kDeleteCharacter = 0x11B1B0;
  static constexpr std::uint32_t kMoveCursor = 0x11B930;
  static constexpr std::uint32_t kEditorMethod = 0x120C88;
  static constexpr std::uint32_t kWidgetMethodA = 0x120CB8;
  static constexpr std::uint32_t kWidgetMethodB = 0x120CE8;
  static constexpr std::uint32_t kTranslatedEntry = 0x12EBF8;
};

bool is_name_input_entry(std::uint32_t address);

// The routine's v0 for a0 and a1 with the services of via. Another address raises
// std::invalid_argument kUnknownNameRoutineMessage.
std::uint64_t run_name_input_entry(const RoutedCall& via, std::uint32_t routine, std::uint32_t a0,
                                   std::uint64_t a1);

class NameInputEntries final : public ReplacementFamily {
 public:
  bool handles(std::uint32_t target) const override { return is_name_input_entry(target); }
  std::uint64_t call(const RoutedCall& call) override;
};

// What the dispatcher and the tick ask of the name input.
class NameInputService final : public NameInputHooks, public TickNameInput {
 public:
  std::uint64_t run_name_input_entry(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                     std::uint32_t routine, std::uint32_t a0, std::uint64_t a1,
                                     SourceServices* services) override;
  std::uint32_t allocate_name_editor_task(GuestRam& ram, std::uint32_t record,
                                          std::uint32_t size) override;
  void refresh_name_editor_tasks(GuestRam& ram) override;
  void run_pending_panel_callback(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  SourceServices& services) override;
  bool select_name_grid_cell(GuestRam& ram, std::uint32_t manager,
                             std::int32_t grid_index) override;
};

}  // namespace hq7

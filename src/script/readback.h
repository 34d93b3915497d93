#pragma once

// The native form of the game's readback, its view of earlier text: the gate decides from the
// pad and the active input handler whether a step back (or a step forward through the frontend)
// starts, and the walk performs the step back along the history links of the label variable
// table, saves what the readback overwrites, moves the script to the history label, installs the
// readback handler and describes the visible changes as effect requests. In normal play the
// game's own readback routine runs as translated code, so nothing calls the gate.

#include <cstdint>

#include "guest/guest_ram.h"
#include "script/choice_presenter.h"
#include "script/choice_services.h"

namespace hq7 {

inline constexpr char kReadbackGateTransactionMessage[] =
    "choice readback gate requires caller transaction";
inline constexpr char kReadbackEntryTransactionMessage[] =
    "readback entry requires caller transaction";
inline constexpr char kReadbackModeMessage[] =
    "readback: mode1/2 original forward scan closure is not implemented";
inline constexpr char kReadbackNestedStacksMessage[] =
    "readback: nested original history/variable stacks require additional recovery";
inline constexpr char kReadbackFormatCapacityMessage[] =
    "readback: original manager format snapshot capacity exceeded";
inline constexpr char kReadbackLinkOutsideMessage[] =
    "readback: link outside original history count";

// Where a history search ended: the block and label ID of the link it found.
struct HistoryLink {
  std::uint8_t found = 0;
  std::uint32_t block = 0;
  std::uint32_t label = 0;
};

// Follows the history links (link A) from the current label of script_data back to target, or to
// the first entry marked as a history stop; with register_pages, each label passed is registered
// as a page through the services. Not found without a link, at an entry that ends the history
// and at a link to itself.
HistoryLink find_history_link(GuestRam& ram, std::uint32_t script_data, std::uint32_t target,
                              bool register_pages, ChoiceServices& services);

// The manager's query k (2: may a readback start, 4: is one held off) through the input
// handler's entry method, answered natively where the answer is known and otherwise by the
// services; non-zero is yes.
std::uint64_t readback_query(GuestRam& ram, std::uint32_t manager, std::uint32_t k,
                             ChoiceServices& services);

class Readback {
 public:
  // run_gate under a budget and a transaction of its own: committed on success, rolled back when
  // it raises. Refuses to nest in another budget or transaction.
  static ChoiceStepResult& gate(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                                std::uint16_t pressed, std::uint16_t view,
                                ChoiceServices& services);
  // The gate in its caller's transaction: pressed holds the newly pressed pad buttons (0x10 up,
  // 0x40 down), view the word the view step is taken from.
  static ChoiceStepResult& run_gate(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                                    std::uint16_t pressed, std::uint16_t view,
                                    ChoiceServices& services);
  // The step back of the readback record to (block, label) in its caller's transaction. Only
  // mode 0 exists.
  static ChoiceStepResult& walk_history(ChoiceStepResult& out, GuestRam& ram, std::uint32_t record,
                                        std::uint32_t manager, std::uint32_t block,
                                        std::uint32_t label, std::uint32_t mode,
                                        ChoiceServices& services);
};

}  // namespace hq7

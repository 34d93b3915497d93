/*
 * Passes calls of guest hook routines to a host's ChoiceServices and answers small queries about
 * the current label, a choice option and the pad. A call enters through ChoiceServicesHooks, or
 * through a PageSourceCallbacks built around a services record, and both end at that record's
 * choice_services pointer; NoExternalChoice declines instead. Callers ask accepts before invoke.
 * The label queries reach the script data through the manager and leave the lookups to
 * serve_script_data_entry.
 */
#include "script/choice_services.h"

#include <stdexcept>

#include "guest/button_sequence_record.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/page_record.h"
#include "script/script_data_methods.h"

namespace hq7 {

namespace {
// The interpreter object's methods that the queries use.
struct QueryMethod {
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kLeftAtGate = 0x10EF90;
  static constexpr std::uint32_t kLeftAtGateByName = 0x10EFC0;
  static constexpr std::uint32_t kLeft = 0x10EFF0;
  static constexpr std::uint32_t kLabelIdByName = 0x10FA88;
};
}  // namespace

bool PageSourceCallbacks::accepts(std::uint32_t address) {
  ChoiceServices* const outer = outer_services();
  return outer != nullptr && outer->accepts(address);
}

std::uint64_t PageSourceCallbacks::invoke(GuestRam& ram, std::uint32_t address,
                                          const ChoiceHookCall* call) {
  // The pointer is fetched and accepts asked again here, so a call made without asking first
  // raises instead of using a null pointer.
  ChoiceServices* const outer = outer_services();
  if (outer == nullptr || !outer->accepts(address)) {
    throw std::runtime_error(kPageCallbackUnavailableMessage);
  }
  // A null call becomes an empty one (null arguments, count 0), so the outer services receive a
  // valid pointer either way; it lasts only for this call.
  const ChoiceHookCall copy = call != nullptr ? *call : ChoiceHookCall{};
  return outer->invoke(ram, address, &copy);
}

bool PageSourceCallbacks::supports(int) { return false; }

bool PageSourceCallbacks::query_renderer() {
  throw std::runtime_error(kPageCallbackRendererMessage);
}

ChoiceServices* PageSourceCallbacks::outer_services() const {
  return outer_ != nullptr ? outer_->choice_services : nullptr;
}

bool NoExternalChoice::accepts(std::uint32_t) { return false; }

std::uint64_t NoExternalChoice::invoke(GuestRam&, std::uint32_t, const ChoiceHookCall*) {
  throw std::runtime_error(kNoExternalChoiceInvokeMessage);
}

bool NoExternalChoice::supports(int) { return false; }

bool NoExternalChoice::query_renderer() {
  throw std::runtime_error(kNoExternalChoiceRendererMessage);
}

bool ChoiceServicesHooks::accepts(const SourceServices& services, std::uint32_t callback) {
  return services.choice_services != nullptr && services.choice_services->accepts(callback);
}

std::uint64_t ChoiceServicesHooks::invoke(GuestRam& ram, const SourceServices& services,
                                          std::uint32_t callback,
                                          const std::array<std::uint64_t, 2>& block,
                                          std::uint32_t mode) {
  // mode becomes the argument count: 1 announces block[0] alone, 2 both values. The services
  // pointer is used without a test, so accepts must have returned true for the same services.
  const ChoiceHookCall call{block.data(), mode};
  return services.choice_services->invoke(ram, callback, &call);
}

bool current_label_unmarked(GuestRam& ram) {
  const std::uint32_t manager = ram.load32(kManagerAddressWord);
  if (ram.load32(manager + ManagerRecord::kRecordScope) != 0) return false;
  const std::uint32_t sequence = ram.load32(manager + ManagerRecord::kButtonSequenceRecord);
  if (ram.load32(sequence + ButtonSequenceRecord::kActive) != 0) return false;
  if (ram.load32(ram.load32(manager + ManagerRecord::kReadbackContext)) == 0) return false;
  if (ram.load32(ram.load32(manager + ManagerRecord::kPageRecord) + PageRecord::kArmed) != 0) {
    return false;
  }
  if (ram.load32(manager + ManagerRecord::kPageHoldWord) != 0) return false;
  if (ram.load32(manager + ManagerRecord::kGateWord) != 0) return false;
  if (ram.load32(manager + ManagerRecord::kAutoAdvanceActive) != 0) return false;
  const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
  const std::uint64_t label = serve_script_data_entry(ram, QueryMethod::kCurrentLabel, script_data);
  return serve_script_data_entry(ram, QueryMethod::kLeftAtGate, script_data, label) == 0;
}

bool choice_option_dimmed(GuestRam& ram, std::uint32_t manager, std::uint32_t task,
                          std::uint32_t option) {
  const std::uint32_t script_data = ram.load32(manager + ManagerRecord::kScriptData);
  // Each array holds one word per option: option 2 has its block at 68 + 8 = 76 and its name at 28
  // + 8 = 36. The names end where the blocks begin, so option must stay below (68 - 28) / 4 = 10.
  const std::uint32_t block = ram.load32(task + ChoiceTaskOptions::kBlocks + 4 * option);
  const std::uint32_t name = ram.load32(task + ChoiceTaskOptions::kLabelNames + 4 * option);
  const std::uint64_t label =
      serve_script_data_entry(ram, QueryMethod::kLabelIdByName, script_data, block, name);
  // This answer comes before kLeft: a non-zero result here means not dimmed, whatever kLeft would
  // say.
  if (serve_script_data_entry(ram, QueryMethod::kLeftAtGateByName, script_data, block, name) != 0) {
    return false;
  }
  return serve_script_data_entry(ram, QueryMethod::kLeft, script_data, label) != 0;
}

std::uint16_t take_pad_edges(GuestRam& ram, std::uint32_t pad_record) {
  return take_pad_record_edges(ram, pad_record);
}

}  // namespace hq7

/*
 * Runs default-context routines against guest memory, chosen by the address that the call targets.
 * default_context_entry either reads or writes a manager word itself, forwards through a vtable,
 * or hands over to a helper that makes several routed calls in a fixed order. The lookup and
 * restore helpers reach other game routines by address through the router, so results of one call
 * feed the next. Loaded words are returned sign-extended to 64 bits, and entries without a result
 * return 0.
 */
#include "script/default_context_entries.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/manager_record.h"
#include "guest/source_call_router.h"

namespace hq7 {

namespace {

using E = DefaultContextEntry;
using D = DefaultContextData;

// The interpreter object's methods that the entries run.
struct ScriptMethod {
  static constexpr std::uint32_t kReadScriptBytes0 = 0x10D5D8;
  static constexpr std::uint32_t kAdvanceReadPointer0 = 0x10D610;
  static constexpr std::uint32_t kMoveTo = 0x10D830;
};

// Searched linearly, so the order is free. Each address needs a matching case in
// default_context_entry, whose default branch throws.
constexpr std::array<std::uint32_t, 14> kEntries = {
    E::kSetContextWord,  E::kContextWord,          E::kScriptData,
    E::kCommandObject,   E::kForwardInput,         E::kForwardSlot60,
    E::kForwardSlot64,   E::kForwardSlot64Twin,    E::kConstruct,
    E::kNothing,         E::kCommandLookup,        E::kContextCommandLookup,
    E::kRestorePosition, E::kRestoreArgumentReturn};

// Widens a word as a signed 32-bit load does: 0x80000000 becomes 0xFFFFFFFF80000000, while
// 0x7FFFFFFF is unchanged.
std::uint64_t sign_extend(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// Calls the routine at offset of the vtable of the object in a1 with the first two arguments
// traded.
std::uint64_t forward(const RoutedCall& call, std::uint32_t offset) {
  const auto object = static_cast<std::uint32_t>(call.a1());
  // The object's first word is its vtable address, and offset counts bytes in that table: 12
  // selects the fourth word.
  const std::uint32_t routine = call.load32(call.load32(object) + offset);
  return call.route(routine, object, call.a0(), call.a2(), call.a3(), call.services());
}

std::uint64_t command_lookup(const RoutedCall& call, std::uint32_t table, std::uint32_t count,
                             bool read_operands_when_absent) {
  const std::uint32_t object = call.a0();
  const auto manager = static_cast<std::uint32_t>(call.a1());
  const auto script_data = static_cast<std::uint32_t>(call.route(E::kScriptData, manager));
  // Both script calls run before the table is searched, so they happen whether or not the code is
  // found. This one's result is passed on later as offset.
  const std::uint64_t offset = call.route(ScriptMethod::kAdvanceReadPointer0, script_data, 0);
  const std::uint64_t code = call.route(ScriptMethod::kReadScriptBytes0, script_data, 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Only the low 32 bits are compared, but the full code is passed on. The first match ends the
    // search.
    if (call.load32(table + 4 * i) != static_cast<std::uint32_t>(code)) continue;
    const std::uint64_t command = call.route(E::kCommandObject, manager, code);
    // The method is loaded after the command object has been fetched, so it reflects whatever that
    // routed call left in memory.
    const std::uint32_t method = call.load32(call.load32(object) + D::kCommandMethod);
    return call.route(method, object, command, offset, code, call.services());
  }
  if (!read_operands_when_absent) return 0;
  return call.route(D::kOperandReader, manager, offset, code, 0, call.services());
}

std::uint64_t restore_position(const RoutedCall& call, std::uint32_t record) {
  const auto manager = static_cast<std::uint32_t>(call.route(D::kManagerGetter));
  restore_script_position(ScriptDataAccess(call.ram, call.args.caller), manager, record);
  return 0;
}

}  // namespace

void restore_script_position(ScriptDataAccess access, std::uint32_t manager, std::uint32_t record) {
  // The move runs before the context word is stored, so an exception from it leaves the manager's
  // context word as it was.
  const std::uint32_t script_data = access.load32(manager + ManagerRecord::kScriptData);
  serve_script_data_entry(access, ScriptMethod::kMoveTo, script_data,
                          access.load32(record + SavedScriptPosition::kBlock),
                          access.load32(record + SavedScriptPosition::kOffset));
  access.store32(manager + ManagerRecord::kModeObject,
                 access.load32(record + SavedScriptPosition::kContextWord));
}

bool is_default_context_entry(std::uint32_t address) {
  return std::find(kEntries.begin(), kEntries.end(), address) != kEntries.end();
}

std::uint64_t default_context_entry(const RoutedCall& call) {
  const std::uint32_t a0 = call.a0();
  const auto a1 = static_cast<std::uint32_t>(call.a1());
  switch (call.target()) {
    case E::kSetContextWord:
      call.store32(a0 + ManagerRecord::kModeObject, a1);
      return 0;
    case E::kContextWord:
      return sign_extend(call.load32(a0 + ManagerRecord::kModeObject));
    case E::kScriptData:
      return sign_extend(call.load32(a0 + ManagerRecord::kScriptData));
    case E::kCommandObject:
      // The handler table lies inside the manager with one word per code: a1 of 3 reads 12 bytes
      // past its start.
      return sign_extend(call.load32(a0 + ManagerRecord::kControlCodeHandlers + 4 * a1));
    case E::kForwardInput:
      return forward(call, 12);
    case E::kForwardSlot60:
      return forward(call, 60);
    case E::kForwardSlot64:
    case E::kForwardSlot64Twin:
      return forward(call, 64);
    case E::kConstruct:
      // Word 0 is where forward and command_lookup look for an object's vtable.
      call.store32(a0, D::kContextVtable);
      return 0;
    case E::kNothing:
      return 0;
    case E::kCommandLookup:
      return command_lookup(call, D::kCommandTable, D::kCommandTableCount, false);
    case E::kContextCommandLookup:
      return command_lookup(call, D::kContextCommandTable, D::kContextCommandTableCount, true);
    case E::kRestorePosition:
      return restore_position(call, a0);
    case E::kRestoreArgumentReturn: {
      // The record is part of the manager, so the manager is fetched here to locate it, and
      // restore_position fetches it again for the restore.
      const auto manager = static_cast<std::uint32_t>(call.route(D::kManagerGetter));
      return restore_position(call, manager + ManagerRecord::kReturnPositionRecord);
    }
    default:
      throw std::runtime_error(kUnrecoveredDefaultContextMessage);
  }
}

}  // namespace hq7

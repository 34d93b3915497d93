#pragma once

// The small routines of the manager's default context, served natively when they are called
// through the router: field accessors of the manager and its context objects, virtual-call
// forwarders, a constructor step, the script-position restore and the command lookup of two
// context routines. Works on guest memory inside its caller's transaction and runs other game
// routines only through the router.

#include <cstdint>

#include "guest/replacement_family.h"
#include "script/script_data_methods.h"

namespace hq7 {

inline constexpr char kUnrecoveredDefaultContextMessage[] = "Unrecovered default-context entry";

struct DefaultContextEntry {
  static constexpr std::uint32_t kSetContextWord = 0x1114F0;
  static constexpr std::uint32_t kContextWord = 0x111560;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kCommandObject = 0x1133B0;
  static constexpr std::uint32_t kForwardInput = 0x11EC30;
  static constexpr std::uint32_t kForwardSlot60 = 0x1203E0;
  static constexpr std::uint32_t kForwardSlot64 = 0x120410;
  static constexpr std::uint32_t kForwardSlot64Twin = 0x120628;
  static constexpr std::uint32_t kConstruct = 0x120250;
  static constexpr std::uint32_t kNothing = 0x120300;
  static constexpr std::uint32_t kCommandLookup = 0x120308;
  static constexpr std::uint32_t kContextCommandLookup = 0x120528;
  static constexpr std::uint32_t kRestorePosition = 0x113578;
  static constexpr std::uint32_t kRestoreArgumentReturn = 0x132478;
};

// The game data the entries read.
struct DefaultContextData {
  // The vtable that the constructor step installs.
  static constexpr std::uint32_t kContextVtable = 0x2239F0;
  static constexpr std::uint32_t kCommandTable = 0x206010;
  static constexpr std::uint32_t kCommandTableCount = 113;
  static constexpr std::uint32_t kContextCommandTable = 0x235F48;
  static constexpr std::uint32_t kContextCommandTableCount = 2;
  // The command method of a context object's vtable.
  static constexpr std::uint32_t kCommandMethod = 8;
  // Routines the entries run through the router.
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kOperandReader = 0x111738;
};

// A saved script position: block, offset into the block's code, and the value for the context
// word of the manager.
struct SavedScriptPosition {
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kBlock = 0;
  static constexpr std::uint32_t kOffset = 4;
  static constexpr std::uint32_t kContextWord = 8;
};

bool is_default_context_entry(std::uint32_t address);

// The script-position restore of 0x113578 and 0x132478 once the manager is known, shared by the
// native entries and the translation of 0x113578: the manager's interpreter moves to the
// record's block and offset (the interpreter method 0x10D830, which checks the block before it
// writes), then the record's context word becomes the manager's. The record is read through
// access, so a record on the calling run's stack is reached.
void restore_script_position(ScriptDataAccess access, std::uint32_t manager, std::uint32_t record);

// One call of a default-context routine; any other address raises std::runtime_error
// "Unrecovered default-context entry".
std::uint64_t default_context_entry(const RoutedCall& call);

// The router's server for the default-context addresses.
class DefaultContextEntries final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override { return default_context_entry(call); }
};

}  // namespace hq7

#pragma once

// The interpreter object's small methods, served natively and selected by the guest address of
// the game's method. run_script_data_entry is the one entry point; the leaves below are what other
// native code calls directly. Every access is a checked guest access (charged to the caller's
// budget, journaled in the caller's transaction); the services open neither and keep no state.

#include <cstdint>
#include <optional>
#include <string>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kScriptDataOutOfScopeMessage[] =
    "script_data entry is outside recovered source scope";
inline constexpr char kScriptDataTransferEntryMessage[] =
    "script_data unresolved entry 0010d868: external state/history/resource callbacks";
inline constexpr char kNullBucketMessage[] = "10f820 requires a present label: null bucket";
inline constexpr char kTerminalMismatchMessage[] =
    "10f820 requires a present label: terminal record mismatch";
// Indices that a saved game can feed back are checked before they select guest memory.
inline constexpr char kBlockIndexMessage[] = "script_data block index outside 0..46";
inline constexpr char kEmptyBlockMessage[] = "script_data block index names no block";
inline constexpr char kArgumentSlotMessage[] = "script_data argument slot outside 0..4";
inline constexpr char kArgumentTextLengthMessage[] =
    "script_data argument text longer than 12 bytes";

// Guest addresses of the methods served here.
struct ScriptDataEntry {
  static constexpr std::uint32_t kSetArgument = 0x10D4C8;
  static constexpr std::uint32_t kSetArgumentTwin = 0x10D590;
  static constexpr std::uint32_t kSyncReadPointer1 = 0x10D728;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kRelocateBlocks = 0x10F678;
  static constexpr std::uint32_t kNumberLabels = 0x10F6E0;
  static constexpr std::uint32_t kLabelHashBucket = 0x10F628;
  static constexpr std::uint32_t kFindLabelRecord = 0x10F820;
  static constexpr std::uint32_t kLabelInBlock = 0x10F8B0;
  static constexpr std::uint32_t kLabelInScenario = 0x10F938;
  static constexpr std::uint32_t kFindLabelBlock = 0x10F9B0;
  static constexpr std::uint32_t kLabelTargetByName = 0x10FA48;
  static constexpr std::uint32_t kLabelIdByName = 0x10FA88;
};

// The text block of an argument: 0x02, the text padded to 12 bytes with '!', 0x03, 0x1B.
struct ArgumentTextBlock {
  static constexpr std::uint32_t kSize = 1091;
  static constexpr std::uint32_t kMaxText = 12;
  static constexpr std::uint8_t kOpen = 0x02;
  static constexpr std::uint8_t kFiller = 0x21;
  static constexpr std::uint8_t kClose = 0x03;
  static constexpr std::uint8_t kEnd = 0x1B;
};

// Selects the method at entry with a0 = the ScriptData address; results are 32-bit values
// sign-extended to 64 bits. An entry not served raises std::invalid_argument
// "script_data entry is outside recovered source scope".
std::uint64_t run_script_data_entry(GuestRam& ram, std::uint32_t entry, std::uint32_t a0,
                                    std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                                    std::uint64_t a3 = 0);

// The bucket word of the name's bucket in block: 0 or the first record's guest address. The
// block must be 0..46 and hold an address.
std::uint32_t label_bucket_head(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                                std::uint32_t name);
// The record named name in block; a missing one raises one of the two "10f820 requires a present
// label" messages.
std::uint32_t find_label_record(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                                std::uint32_t name);
// Whether block's chain for name holds it.
bool label_in_block(GuestRam& ram, std::uint32_t script_data, std::uint32_t block,
                    std::uint32_t name);
// The first scenario block 0..31 with an address whose chain holds name, else 0xFFFFFFFF.
std::uint32_t find_label_block(GuestRam& ram, std::uint32_t script_data, std::uint32_t name);

// Sets argument slot `slot` from the guest text at text (unless text is the slot itself) and
// rewrites the slot's argument text block. The slot must be 0..4 and the text at most 12 bytes;
// both are checked before the first write.
void set_argument_text(GuestRam& ram, std::uint32_t script_data, std::uint32_t slot,
                       std::uint32_t text);

// The NUL-terminated guest text at address when it has at most max_length bytes, else nothing.
// Reads at most max_length + 1 bytes.
std::optional<std::string> read_bounded_guest_text(GuestRam& ram, std::uint32_t address,
                                                   std::uint32_t max_length);

}  // namespace hq7

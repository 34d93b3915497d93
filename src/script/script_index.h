#pragma once

// The script index: a scenario container checked completely on the host, then placed in guest
// memory behind the header of the interpreter object, its offsets turned into guest addresses,
// its labels numbered and the table from label ID to symbol record built.

#include <cstdint>
#include <span>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kNonScrBlockMessage[] = "Unsupported non-SCR block";
inline constexpr char kScrCodeBoundaryMessage[] = "Invalid SCR code boundary";
inline constexpr char kTruncatedSymbolMessage[] = "Truncated SCR symbol";
inline constexpr char kSymbolNameMessage[] = "Invalid SCR symbol name";
inline constexpr char kSymbolCrossesBoundaryMessage[] = "SCR symbol crosses code boundary";
inline constexpr char kSymbolLinkMessage[] = "Unsupported SCR symbol link";
inline constexpr char kSymbolTargetMessage[] = "SCR symbol target outside code";
inline constexpr char kNotSymbolBoundaryMessage[] = "SCR bucket/link is not a symbol boundary";
inline constexpr char kDuplicateChainMessage[] = "Duplicate SCR bucket chain";
inline constexpr char kAbsentSymbolMessage[] = "SCR symbol is absent from bucket chains";
inline constexpr char kIndexArenaMessage[] = "Invalid reserved script-index arena";
inline constexpr char kIndexArenaExhaustedMessage[] = "Reserved script-index arena exhausted";
inline constexpr char kLabelIdSpaceMessage[] = "Source label IDs exceed u16 space";
inline constexpr char kLabelIndexMessage[] = "Source label index outside allocation";

// Where the index put things, all guest addresses except the two counts.
struct ScriptIndex {
  std::uint32_t header = 0;
  std::uint32_t image_base = 0;
  std::uint32_t block_count = 0;
  std::uint32_t label_count = 0;
  std::uint32_t label_table = 0;
  // label_table + 4 * label_count: where the caller's next reservation may begin.
  std::uint32_t label_table_end = 0;

  friend bool operator==(const ScriptIndex&, const ScriptIndex&) = default;
};

// Every check of a scenario container, on the host, in the order that decides the message.
// Touches no guest memory. Returns the block count.
std::uint32_t validate_scenario_image(std::span<const std::uint8_t> image);

class ScriptIndexBuilder {
 public:
  // Validates image, then places header, image and label table in [arena_start, arena_end)
  // under a budget of its own and one transaction that it commits. Requires that ram has neither
  // open. On any failure ram is exactly as it was.
  static ScriptIndex build(GuestRam& ram, std::span<const std::uint8_t> image,
                           std::uint32_t arena_start, std::uint32_t arena_end);
};

// The two load steps, over the header fields of the object at script_data. Neither is idempotent.
// Adds each block's guest address to its non-zero bucket words and to its code boundary word.
void relocate_script_blocks(GuestRam& ram, std::uint32_t script_data);
// Numbers the labels in block, bucket and chain order (anonymous ones get 0xFFFF) and stores the
// count.
void number_script_labels(GuestRam& ram, std::uint32_t script_data);

// label_hash_bucket of the NUL-terminated guest name at name.
std::uint32_t label_hash_bucket(GuestRam& ram, std::uint32_t name);

}  // namespace hq7

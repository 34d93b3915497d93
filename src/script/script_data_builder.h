#pragma once

// Constructs the game's script interpreter object natively, once per session: the object, the
// scenario image with its index, the option letter and argument text blocks, the position on the
// scenario's initial label, the label history tables and the save registration. Everything is
// built on a private copy of the whole guest image, which replaces the session's image only when
// every step has succeeded; a failure leaves the session's memory and the resource untouched.

#include <cstdint>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kScenarioResourceMessage[] =
    "Expected a ready bounded ScenarioLink resource in slot 3";
inline constexpr char kReservationStateMessage[] =
    "Invalid cold ScriptData reservation or execution state";
inline constexpr char kServiceObjectMessage[] = "Invalid or overlapping ScriptData service object";
inline constexpr char kModeContextMessage[] =
    "ScriptData requires the original normal-mode manager context";
inline constexpr char kAlreadyConstructedMessage[] =
    "Manager already owns a constructed ScriptData object";
inline constexpr char kRegistrySingletonMessage[] = "Unexpected save-registration singleton";
inline constexpr char kExecutableConstantsMessage[] = "Missing original ScriptData ELF constants";
inline constexpr char kSlotPublishedMessage[] = "Guest slot 3 already owns a published resource";
inline constexpr char kAllocationExceedsRamMessage[] = "Script allocation exceeds guest RAM";
inline constexpr char kAssetExceedsArenaMessage[] = "ScenarioLink asset exceeds script arena";
inline constexpr char kPlacementContractMessage[] =
    "Shared script-index placement contract changed";
inline constexpr char kInitialLabelMessage[] = "Missing or unterminated initial ScenarioLink label";
inline constexpr char kInitialLabelNotFoundMessage[] = "Initial ScenarioLink label was not found";
inline constexpr char kRegistryFullMessage[] = "Original ScriptData registration table is full";
inline constexpr char kScriptArenaExhaustedMessage[] = "Reserved ScriptData arena exhausted";

// The verified scenario member, handed over by the session constructor and consumed on success.
struct ScenarioResource {
  std::vector<std::uint8_t> bytes;
  // The member's pinned size; equal to bytes.size().
  std::uint32_t size = 0;
  bool ready = false;
};

inline constexpr std::uint32_t kMaxScenarioResourceSize = 0x800000;

// What the build placed, 18 words.
struct ScriptDataPlacement {
  std::uint32_t script_data = 0;
  std::uint32_t image_base = 0;
  std::uint32_t block_count = 0;
  std::uint32_t label_count = 0;
  std::uint32_t label_table = 0;
  std::uint32_t label_table_end = 0;
  std::uint32_t initial_block = 0;
  std::uint32_t initial_label = 0;
  std::uint32_t read_pointer = 0;
  // read_pointer minus the initial block's code boundary.
  std::uint32_t code_offset = 0;
  std::uint32_t history_table = 0;
  std::uint32_t saved_history_tables[3] = {};
  std::uint32_t save_registry = 0;
  std::uint32_t registry_entry = 0;
  // (8 * label count + 96) rounded up to 64.
  std::uint32_t registered_size = 0;
  std::uint32_t arena_cursor = 0;

  friend bool operator==(const ScriptDataPlacement&, const ScriptDataPlacement&) = default;
};

// A bump allocator over guest addresses.
struct ScriptArena {
  std::uint32_t cursor = 0;
  std::uint32_t end = 0;
};

// start = cursor rounded up to alignment (a power of two); the cursor moves to start + size
// rounded up to alignment. Past the guest image: "Script allocation exceeds guest RAM"; past the
// end: "Reserved ScriptData arena exhausted". A refusal leaves the cursor where it was.
std::uint32_t reserve_script_arena(ScriptArena& arena, std::uint32_t size, std::uint32_t alignment);

class ScriptDataBuilder {
 public:
  // The dispatcher runs the game's transfer routine for the initial label.
  explicit ScriptDataBuilder(const GuestCallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  // session must have no transaction or budget open. choice_services is handed unchanged to the
  // transfer to the initial label.
  ScriptDataPlacement build(GuestRam& session, ScenarioResource& resource,
                            std::uint32_t arena_start, std::uint32_t arena_end,
                            ChoiceServices* choice_services) const;

 private:
  const GuestCallDispatcher& dispatcher_;
};

}  // namespace hq7

#pragma once

// What the verification runs read of a session's guest memory: the game's label texts, its
// pending wait and script position, and the snow tasks drawn over the story text. Readers only:
// nothing here writes guest memory.

#include <cstdint>
#include <optional>
#include <string>

namespace hq7 {

class GuestRam;

namespace verify_words {
inline constexpr std::uint32_t kManagerInputOwner = 64;
inline constexpr std::uint32_t kManagerChoice = 8;
inline constexpr std::uint32_t kManagerScript = 56;
inline constexpr std::uint32_t kManagerActorTable = 28;
inline constexpr std::uint32_t kTextWaitA = 0x235F34;
inline constexpr std::uint32_t kTextWaitB = 0x235F38;
inline constexpr std::uint32_t kChoiceConfirmWait = 0x235F0C;
inline constexpr std::uint32_t kChoiceInputHandler = 0x11E748;
inline constexpr std::uint32_t kGateVariable = 0x238DEA;
inline constexpr std::uint32_t kScreenTasks = 0x2388BC;
inline constexpr std::uint32_t kSnowDraw = 0x1836D8;
}  // namespace verify_words

// The NUL-terminated text of at most 63 bytes within the 64 bytes at address; 64 bytes without a
// NUL raise std::runtime_error "Invalid original choice label" (the actor panel's reader
// "Invalid original actor branch label").
std::string read_choice_label(GuestRam& ram, std::uint32_t address);
std::string read_actor_label(GuestRam& ram, std::uint32_t address);

// The word at the address found at the address in the manager's input owner word (three loads);
// failure messages show it.
std::uint32_t wait_context_slot(GuestRam& ram, std::uint32_t manager);

// Whether the game waits for a choice: the input owner is an object whose method table (its first
// word) starts with the choice input handler. (The owner word itself holds the object, never the
// handler.)
bool choice_waits(GuestRam& ram, std::uint32_t manager);

// Whether the story waits at a page: the input owner is one of the two text-wait objects.
bool page_waits(GuestRam& ram, std::uint32_t manager);

// The script record's position: selector, label index and the cursor's offset from the script
// base.
struct ScriptPosition {
  std::uint32_t selector = 0;
  std::uint32_t label = 0;
  std::uint32_t offset = 0;
};
ScriptPosition read_script_position(GuestRam& ram, std::uint32_t manager);

// The name of label index of the script's label table, or none when the index is not below the
// label count or its entry is 0.
std::optional<std::string> script_label_name(GuestRam& ram, std::uint32_t manager,
                                             std::uint32_t index);

// The first snow task (active, not hidden, drawn by the snow routine; tasks 10 to 12 are the
// game's other particle tasks and never count) with more than three particles inside the frame.
struct SnowSample {
  std::uint32_t task = 0;
  std::uint32_t particles = 0;
  std::uint32_t visible = 0;
};
std::optional<SnowSample> find_snow_over_text(GuestRam& ram);

}  // namespace hq7

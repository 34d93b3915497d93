#pragma once

// The actor selection (its address is ManagerRecord::kActorSelectionRecord): a selection of up to
// kCapacity entries, each a kind word with a number and a string operand, that a script command
// shows. Showing it registers the selection with the panel manager and keeps the input handler and
// the script position it replaced, so that the chosen entry can resume the script.

#include <cstdint>

namespace hq7 {

struct ActorSelectionRecord {
  static constexpr std::uint32_t kSize = 204;
  static constexpr std::uint32_t kCapacity = 14;

  // 0 when shown; its address is registered.
  static constexpr std::uint32_t kCell = 0;
  // The selection index (-1 when shown); its address is registered.
  static constexpr std::uint32_t kSelection = 4;
  // The input handler that was active before the selection was shown.
  static constexpr std::uint32_t kPreviousHandler = 8;
  // Entry i's kind word at kKinds + 4 * i; the array is registered.
  static constexpr std::uint32_t kKinds = 12;
  // Entry i's number and string operand's address at kEntries + kEntrySize * i.
  static constexpr std::uint32_t kEntries = 68;
  static constexpr std::uint32_t kEntrySize = 8;
  static constexpr std::uint32_t kEntryNumber = 0;
  static constexpr std::uint32_t kEntryString = 4;
  // The show's number and string operand, taken when the selection index is -1.
  static constexpr std::uint32_t kNumber = 180;
  static constexpr std::uint32_t kString = 184;
  // The script position when shown: block, label and read offset.
  static constexpr std::uint32_t kScriptBlock = 188;
  static constexpr std::uint32_t kScriptLabel = 192;
  static constexpr std::uint32_t kScriptOffset = 196;
  // 1 after the show: the handler's entry method then steps the selection.
  static constexpr std::uint32_t kShown = 200;

  static constexpr std::uint32_t kind(std::uint32_t i) { return kKinds + 4 * i; }
  static constexpr std::uint32_t entry(std::uint32_t i) { return kEntries + kEntrySize * i; }
};

static_assert(ActorSelectionRecord::kind(ActorSelectionRecord::kCapacity) <=
              ActorSelectionRecord::kEntries);
static_assert(ActorSelectionRecord::entry(ActorSelectionRecord::kCapacity) <=
              ActorSelectionRecord::kNumber);
static_assert(ActorSelectionRecord::kShown + 4 == ActorSelectionRecord::kSize);

}  // namespace hq7

#pragma once

// The native replacement family of the game routines around the manager's input handling: the
// per-frame input entries, the input-mode and screen-level switches, the text keys, the
// readiness gates of the page commands, the pad library's reads and requests, the animated
// cursor sprites and a few flag routines. Runs inside its caller's transaction and budget.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/manager_ops.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kManagerInputScopeMessage[] = "Unrecovered manager input source entry";

// What the family needs of the subsystems that own the pad samples, the script's label marks
// and the glyph fades. An entry whose hook is not given refuses with std::logic_error.
class ManagerInputHooks {
 public:
  virtual ~ManagerInputHooks() = default;
  // The buttons newly pressed since the pad record's last sample; consumes the sample.
  virtual std::uint16_t take_pad_edges(GuestRam& ram, std::uint32_t pad_record) = 0;
  // The manager has no pending work and the current label is not marked.
  virtual bool current_label_unmarked(GuestRam& ram) = 0;
  // The glyph fade commands 0x12B300, 0x12B690, 0x12BA68, 0x12BDD0 and 0x16B8A0.
  virtual std::uint64_t run_glyph_fade_command(const RoutedCall& call) = 0;
};

// One step of cursor sprite index (0 to 3): easing toward the target, then the animation frame.
void step_marker_block(GuestRam& ram, std::uint32_t index);

// The manager's label record is armed and the default mode object is current.
bool manager_record_is_current(GuestRam& ram, std::uint32_t manager);

class ManagerInputEntries final : public ReplacementFamily {
 public:
  static constexpr std::size_t kEntryCount = 61;
  static constexpr std::uint16_t kGateEntry = 0x100;

  explicit ManagerInputEntries(ManagerInputHooks* hooks = nullptr) : hooks_(hooks) {}

  bool handles(std::uint32_t target) const override;
  std::uint64_t call(const RoutedCall& call) override;

  // 0 for an address that is not one of the eleven gate entries; else 0x100 plus the ready bit.
  static std::uint16_t entry_ready(GuestRam& ram, std::uint32_t manager, std::uint32_t address);

 private:
  ManagerInputHooks& hooks(std::uint32_t target) const;
  std::uint16_t pad_edges(std::uint32_t target, GuestRam& ram, std::uint32_t pad_record) const;
  std::uint64_t switch_input_mode(const RoutedCall& call, bool on) const;
  std::uint64_t text_key(const RoutedCall& call) const;
  std::uint64_t pad_entry(const RoutedCall& call) const;
  std::uint64_t pad_request(const RoutedCall& call, std::uint32_t port) const;
  void step_marker_blocks(const RoutedCall& call) const;

  ManagerInputHooks* hooks_;
};

}  // namespace hq7

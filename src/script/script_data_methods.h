#pragma once

// The interpreter object's read-pointer, block, label, label-variable and save-depth methods,
// one function per game method, shared by the native script-data services and the translations
// of the methods that the game also runs as translated code. Indices that reach these methods
// from data (a saved game can feed them back) are checked before they select guest memory.

#include <cstdint>
#include <optional>

#include "guest/guest_access.h"
#include "guest/guest_memory.h"
#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kLabelIdMessage[] = "script_data label ID outside the label table";
inline constexpr char kOptionIndexMessage[] = "script_data option outside 0..9";
inline constexpr char kSavedTableMessage[] = "script_data saved label table outside 0..2";
inline constexpr char kSaveDepthFullMessage[] =
    "script_data save depth full: three saved label tables in use";
inline constexpr char kSaveDepthRangeMessage[] = "script_data save depth outside 0..3";
inline constexpr char kSaveDepthEmptyMessage[] =
    "script_data save depth empty: no saved label table";

// Guest access of the methods: through the GuestRam, or through the run whose code asked, so
// that out-parameters on that run's stack reach its scratchpad.
class ScriptDataAccess {
 public:
  // Implicit: native callers pass their GuestRam.
  ScriptDataAccess(GuestRam& ram) : ram_(ram) {}
  ScriptDataAccess(GuestRam& ram, GuestMemory* run) : ram_(ram), run_(run) {}
  explicit ScriptDataAccess(GuestMemory& run) : ram_(run.ram), run_(&run) {}

  GuestRam& ram() const { return ram_; }
  std::uint32_t load32(std::uint32_t address) const {
    return run_ != nullptr ? guest_load32(*run_, address) : ram_.load32(address);
  }
  void store32(std::uint32_t address, std::uint32_t value) const {
    if (run_ != nullptr) {
      guest_store32(*run_, address, value);
    } else {
      ram_.store32(address, value);
    }
  }

 private:
  GuestRam& ram_;
  GuestMemory* run_ = nullptr;
};

// Which read pointer a leaf works on (its offset in the record).
enum class ReadPointer : std::uint32_t { kP0 = 216, kP1 = 220 };
// Which link of a label variable entry.
enum class LabelLink { kA, kB };

// Block b's address: b must be 0..46 and name a block.
std::uint32_t script_block_address(GuestRam& ram, std::uint32_t script_data, std::uint32_t block);
// The first code byte of block b.
std::uint32_t script_block_base(GuestRam& ram, std::uint32_t script_data, std::uint32_t block);

// n bytes at the pointer as one big-endian number (32 bits kept), the pointer moved past them.
std::uint32_t read_script_bytes(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                                std::uint64_t n);
// pointer += delta; returns the new pointer minus the current block's base.
std::uint32_t advance_script_pointer(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                                     std::uint32_t delta);
// pointer := the current block's base + offset.
void set_script_pointer(GuestRam& ram, std::uint32_t script_data, ReadPointer pointer,
                        std::uint32_t offset);

// The SCRSymbol record of a label ID below the label count.
std::uint32_t label_record_by_index(GuestRam& ram, std::uint32_t script_data, std::uint32_t label);
// The label variable entry of a label ID below the label count.
std::uint32_t label_variable_entry(GuestRam& ram, std::uint32_t script_data, std::uint32_t label);
// 1 when the link is set; the out-words (when not 0) receive its block and label.
std::uint32_t read_label_link(ScriptDataAccess access, std::uint32_t script_data,
                              std::uint32_t label, std::uint32_t block_out, std::uint32_t label_out,
                              LabelLink link);
// Sets the link to (target_label & 0x3FFF, target_block & 0x1F); returns the entry address.
std::uint32_t write_label_link(GuestRam& ram, std::uint32_t script_data, std::uint32_t label,
                               std::uint32_t target_block, std::uint32_t target_label,
                               LabelLink link);
// Ors bits into word 0 or 1 of the label's entry; returns the entry address.
std::uint32_t set_label_variable_bits(GuestRam& ram, std::uint32_t script_data, std::uint32_t label,
                                      std::uint32_t word, std::uint32_t bits);

// The methods of this file by guest entry; nothing for an entry they do not hold. Results are
// sign-extended from 32 bits except where a method gives a 16-bit ID.
std::optional<std::uint64_t> run_script_data_method(ScriptDataAccess access, std::uint32_t entry,
                                                    std::uint32_t a0, std::uint64_t a1,
                                                    std::uint64_t a2, std::uint64_t a3);

// Every script-data entry, with out-parameters written through access: the methods above first,
// then the rest of run_script_data_entry.
std::uint64_t serve_script_data_entry(ScriptDataAccess access, std::uint32_t entry,
                                      std::uint32_t a0, std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                                      std::uint64_t a3 = 0);

}  // namespace hq7

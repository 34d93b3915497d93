#pragma once

// Every translated game function under its guest entry address. The product builds one table
// at start-up from the modules' register_<module> functions and hands it on by reference; a test
// builds its own with stand-ins. The dispatcher looks a target up on every guest call, so the
// entries live in an open-addressing hash kept at most half full.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "guest/translated_function.h"

namespace hq7 {

class TranslatedFunctionTable {
 public:
  TranslatedFunctionTable();

  // Registers function under entry. An entry registered twice, an entry that is not word
  // aligned, or a null function is a fault of the registration code: std::logic_error naming
  // the entry.
  void add(std::uint32_t entry, TranslatedFunction function);

  // The translation whose first instruction is at entry, or null: an address inside a function
  // is no entry.
  TranslatedFunction find(std::uint32_t entry) const noexcept {
    for (std::uint32_t slot = home_slot(entry);; slot = (slot + 1) & mask_) {
      const Slot& candidate = slots_[slot];
      if (candidate.entry == entry) return candidate.function;
      if (candidate.entry == kEmpty) return nullptr;
    }
  }
  // As find, but a missing entry raises std::out_of_range "No translated function at 0x" + entry.
  TranslatedFunction at(std::uint32_t entry) const;

  std::size_t size() const noexcept { return size_; }

  // Calls visit(entry, function) once for every registered entry, in no particular order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.entry != kEmpty) visit(slot.entry, slot.function);
    }
  }

 private:
  // No word-aligned entry has this value.
  static constexpr std::uint32_t kEmpty = 1;
  struct Slot {
    std::uint32_t entry = kEmpty;
    TranslatedFunction function = nullptr;
  };

  std::uint32_t home_slot(std::uint32_t entry) const noexcept {
    return ((entry >> 2) * 0x9E3779B1u) >> shift_;
  }
  void insert(std::uint32_t entry, TranslatedFunction function);
  void grow();

  std::vector<Slot> slots_;
  std::uint32_t mask_ = 0;
  std::uint32_t shift_ = 0;
  std::size_t size_ = 0;
};

}  // namespace hq7

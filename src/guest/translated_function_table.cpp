/*
 * Keeps guest entry addresses and their functions in an open-addressing hash with linear probing.
 * Registration checks the entry, doubles the slots if needed, then inserts. Lookups probe from the
 * same home slot until they meet the entry or an empty slot.
 */
#include "guest/translated_function_table.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "guest/guest_hex.h"

namespace hq7 {

namespace {
constexpr std::uint32_t kInitialBits = 6;
}  // namespace

TranslatedFunctionTable::TranslatedFunctionTable()
    : slots_(std::size_t{1} << kInitialBits),
      mask_((1u << kInitialBits) - 1),
      shift_(32 - kInitialBits) {}

void TranslatedFunctionTable::add(std::uint32_t entry, TranslatedFunction function) {
  if (function == nullptr) {
    throw std::logic_error("Null translated function for " + guest_address_text(entry));
  }
  if ((entry & 3) != 0) {
    throw std::logic_error("Translated function entry " + guest_address_text(entry) +
                           " is not word aligned");
  }
  if (find(entry) != nullptr) {
    throw std::logic_error("Translated function registered twice at " + guest_address_text(entry));
  }
  // Growing first leaves at least half the slots empty, and an empty slot is what ends the probe
  // loops. With 64 slots the 33rd entry gives 66 > 64 and doubles the table.
  if (2 * (size_ + 1) > slots_.size()) grow();
  insert(entry, function);
  ++size_;
}

TranslatedFunction TranslatedFunctionTable::at(std::uint32_t entry) const {
  const TranslatedFunction function = find(entry);
  if (function == nullptr) {
    throw std::out_of_range("No translated function at " + guest_address_text(entry));
  }
  return function;
}

void TranslatedFunctionTable::insert(std::uint32_t entry, TranslatedFunction function) {
  std::uint32_t slot = home_slot(entry);
  while (slots_[slot].entry != kEmpty) slot = (slot + 1) & mask_;
  slots_[slot] = {entry, function};
}

void TranslatedFunctionTable::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
  // Mask and shift must fit the new size before entries are placed again: 128 slots need 7 index
  // bits, so the shift drops from 26 to 25.
  mask_ = static_cast<std::uint32_t>(slots_.size() - 1);
  --shift_;
  for (const Slot& slot : old) {
    if (slot.entry != kEmpty) insert(slot.entry, slot.function);
  }
}

}  // namespace hq7

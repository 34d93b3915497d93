/*
 * Keeps routines in a list keyed by guest entry and runners in an array indexed by id. Both are
 * filled through add_routine and add_runner, directly or by way of fill_from, until freeze sorts
 * the routines and closes registration. Lookups work before and after that: find returns null for
 * an absent entry, while routine and runner raise an error naming what is missing.
 */
#include "effects/sandbox/generated_effects.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "guest/native_services.h"

namespace hq7 {

namespace {

void require_open(bool frozen) {
  if (frozen) throw std::logic_error("Generated effects are frozen");
}

}  // namespace

std::string generated_routine_name(std::uint32_t entry) {
  // Six digits is a minimum, not a cut: 0x1200 gives 001200 and 0x1FFF000 gives 1FFF000. The
  // longest result, eight digits and the terminator, fits.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06X", static_cast<unsigned>(entry));
  return std::string("effect_routine_") + digits;
}

void GeneratedEffects::add_routine(std::uint32_t entry, GeneratedEffectRoutine routine) {
  require_open(frozen_);
  if (routine == nullptr || find(entry) != nullptr) {
    throw std::logic_error("Generated effect routine registered twice or null: " +
                           generated_routine_name(entry));
  }
  routines_.emplace_back(entry, routine);
}

void GeneratedEffects::add_runner(EffectRunnerId id, EffectRunner runner) {
  require_open(frozen_);
  EffectRunner& slot = runners_[static_cast<std::size_t>(id)];
  if (runner == nullptr || slot != nullptr) {
    throw std::logic_error("Effect runner registered twice or null: " +
                           std::string(effect_runner_name(id)));
  }
  slot = runner;
}

// Existing registrations win over those of other. On a frozen table this throws only if something
// is left to add.
void GeneratedEffects::fill_from(const GeneratedEffects& other) {
  for (const auto& [entry, routine] : other.routines_) {
    if (find(entry) == nullptr) add_routine(entry, routine);
  }
  for (std::size_t i = 0; i < kEffectRunnerCount; ++i) {
    if (runners_[i] == nullptr && other.runners_[i] != nullptr) {
      add_runner(static_cast<EffectRunnerId>(i), other.runners_[i]);
    }
  }
}

void GeneratedEffects::freeze() {
  // Sorting must precede the flag, which switches find to a binary search.
  std::sort(routines_.begin(), routines_.end());
  frozen_ = true;
}

GeneratedEffectRoutine GeneratedEffects::find(std::uint32_t entry) const {
  if (frozen_) {
    const auto at = std::lower_bound(
        routines_.begin(), routines_.end(), entry,
        [](const auto& registered, std::uint32_t wanted) { return registered.first < wanted; });
    // lower_bound may stop at a larger entry: with 0x100 and 0x300 registered, 0x200 lands on
    // 0x300, so equality is checked.
    return at != routines_.end() && at->first == entry ? at->second : nullptr;
  }
  for (const auto& [registered, routine] : routines_) {
    if (registered == entry) return routine;
  }
  return nullptr;
}

GeneratedEffectRoutine GeneratedEffects::routine(std::uint32_t entry) const {
  const GeneratedEffectRoutine found = find(entry);
  if (found == nullptr) raise_missing_native_service(generated_routine_name(entry));
  return found;
}

EffectRunner GeneratedEffects::runner(EffectRunnerId id) const {
  const EffectRunner found = runners_[static_cast<std::size_t>(id)];
  if (found == nullptr) raise_missing_native_service(effect_runner_name(id));
  return found;
}

}  // namespace hq7

#pragma once

// The auto-advance interval selector of the system menu (48 bytes; its address is the word at
// ManagerRecord::kIntervalSelector): a modal object whose value 1 to 5 picks the auto-advance
// period from the game's period table; left and right step it with hold-repeat, confirm applies
// it, cancel puts back the value it opened with.

#include <cstdint>

namespace hq7 {

struct IntervalSelector {
  static constexpr std::uint32_t kSize = 48;
  static constexpr std::uint32_t kVtable = 0;
  static constexpr std::uint32_t kClass = 0x223C70;
  // Cleared by the menu services when they close the selector.
  static constexpr std::uint32_t kActive = 4;
  static constexpr std::uint32_t kSavedModeObject = 8;
  // Words of the modal base that the system-menu reader tests.
  static constexpr std::uint32_t kBusyA = 12;
  static constexpr std::uint32_t kBusyB = 16;
  // The embedded object registered for saving; its first word is kEmbeddedClass.
  static constexpr std::uint32_t kEmbedded = 20;
  static constexpr std::uint32_t kEmbeddedClass = 0x223CA4;
  // Guest address of the level widget, 0 while there is none.
  static constexpr std::uint32_t kWidget = 24;
  static constexpr std::uint32_t kValue = 28;
  static constexpr std::uint32_t kOpeningValue = 32;
  // A byte: kNoDirection, kLeftHeld or kRightHeld.
  static constexpr std::uint32_t kDirection = 36;
  static constexpr std::uint32_t kRepeatDelay = 40;
  static constexpr std::uint32_t kRepeatCounter = 44;

  static constexpr std::uint8_t kNoDirection = ' ';
  static constexpr std::uint8_t kLeftHeld = 'L';
  static constexpr std::uint8_t kRightHeld = 'R';
  static constexpr std::int32_t kMinValue = 1;
  static constexpr std::int32_t kMaxValue = 5;

  // The game's five auto-advance periods, unsigned halfwords, entry v - 1 for value v.
  static constexpr std::uint32_t kPeriodTable = 0x206200;
  static constexpr std::uint32_t kPeriodCount = 5;
};

}  // namespace hq7

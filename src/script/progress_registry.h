#pragma once

// The game's progress registry in guest memory: the registry hook table, the registration state
// and the three name buffers; and the rules of a registration name, which the translated
// registration routines and the native latching registration both apply.

#include <cstdint>

namespace hq7 {

struct ProgressRegistry {
  // 14 guest routine addresses (0 for none) at kHookTable + 4 * slot.
  static constexpr std::uint32_t kHookTable = 0x1E4AB68;
  static constexpr std::uint32_t kHookCount = 14;
  static constexpr std::uint32_t kPageHook = 0x1E4AB68;
  static constexpr std::uint32_t kChoiceHook = 0x1E4AB6C;
  static constexpr std::uint32_t kChoiceStartHook = 0x1E4AB7C;
  static constexpr std::uint32_t kChoiceStepHook = 0x1E4AB80;
  static constexpr std::uint32_t kProgressHook = 0x1E4AB88;
  static constexpr std::uint32_t kLatchHook = 0x1E4AB8C;
  static constexpr std::uint32_t kUnlatchHook = 0x1E4AB90;
  static constexpr std::uint32_t kReadbackStepHook = 0x1E4AB98;
  static constexpr std::uint32_t kReadbackEndHook = 0x1E4AB9C;
  // Run before the current label is recorded as reached, and before a label number is parsed.
  static constexpr std::uint32_t kReachedHook = 0x1E4AB74;
  static constexpr std::uint32_t kNumberHook = 0x1E4AB84;

  // Bytes: save-code index and scene number of the last name; word: 1 when it was valid.
  static constexpr std::uint32_t kLastCode = 0x237F80;
  static constexpr std::uint32_t kLastNumber = 0x237F81;
  static constexpr std::uint32_t kLastValid = 0x237F84;
  // Bytes: the recorded save-code index and scene number.
  static constexpr std::uint32_t kRecordedCode = 0x237F88;
  static constexpr std::uint32_t kRecordedNumber = 0x237F89;
  // Bytes: save-code index and scene number of the label last recorded as reached (255 for
  // none); word: the progress word of a checkpoint.
  static constexpr std::uint32_t kReachedCode = 0x237F8A;
  static constexpr std::uint32_t kReachedNumber = 0x237F8B;
  static constexpr std::uint32_t kProgressWord = 0x237F8C;
  // Word: non-zero while a latched name holds the record.
  static constexpr std::uint32_t kLatch = 0x237F94;

  // 16-byte name buffers.
  static constexpr std::uint32_t kCurrentName = 0x1E4ABA0;
  static constexpr std::uint32_t kRecordedName = 0x1E4ABB0;
  static constexpr std::uint32_t kLatchedName = 0x1E4ABC0;
  static constexpr std::uint32_t kNameBufferSize = 16;
  // A name copy writes at most this many bytes, its NUL included.
  static constexpr std::uint32_t kNameCopyLimit = 13;

  // 18 guest addresses of two-character save codes.
  static constexpr std::uint32_t kSaveCodeTable = 0x20E9A0;
  static constexpr std::uint32_t kSaveCodeCount = 18;
  static constexpr std::uint8_t kNoMatch = 255;

  // The system-menu flag word returned by 0x19D7F0.
  static constexpr std::uint32_t kMenuFlag = 0x2388D8;
};

// The registry's section of a checkpoint (34 bytes), which 0x19CEB8 loads back.
struct ProgressSection {
  static constexpr std::uint32_t kSize = 34;
  static constexpr std::uint32_t kRecordedCode = 0;
  static constexpr std::uint32_t kRecordedNumber = 1;
  static constexpr std::uint32_t kRecordedName = 2;
  static constexpr std::uint32_t kCurrentName = 15;
  static constexpr std::uint32_t kProgressWord = 28;
  static constexpr std::uint32_t kReachedCode = 32;
  static constexpr std::uint32_t kReachedNumber = 33;
};

// The scene number of a name from its characters 2, 3 and 4: the two digits after an optional
// lower-case letter, 255 when they are not two decimal digits.
constexpr std::uint8_t registration_scene_number(std::uint8_t c2, std::uint8_t c3,
                                                 std::uint8_t c4) {
  const bool lettered = c2 >= 'a' && c2 <= 'z';
  const std::uint8_t high = lettered ? c3 : c2;
  const std::uint8_t low = lettered ? c4 : c3;
  const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  if (!digit(high) || !digit(low)) return ProgressRegistry::kNoMatch;
  return static_cast<std::uint8_t>(10 * (high - '0') + (low - '0'));
}

// Whether a registration of save-code index code and scene number is valid.
constexpr bool registration_valid(std::uint8_t code, std::uint8_t number) {
  return code < ProgressRegistry::kSaveCodeCount && number != 0 &&
         number != ProgressRegistry::kNoMatch;
}

}  // namespace hq7

#pragma once

// How the font codes, the text commands and the text driver entries reach the game's records:
// the manager, its font object and its script data through the served getters, and the script's
// operands through the served read routine, all by guest address through the router of the call
// being served and with no services, as the game's own code calls them.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kMissingFontObjectMessage[] =
    "Missing original font object from 0x0016a098 at manager+0x3c";

// The routines the text services run through the router.
struct TextServiceRoutine {
  static constexpr std::uint32_t kFontObjectGetter = 0x113460;
  static constexpr std::uint32_t kScriptDataGetter = 0x1133A8;
  static constexpr std::uint32_t kManagerOperationClear = 0x1137F8;
  static constexpr std::uint32_t kManagerOperationSet = 0x113808;
  // Script data: n operand bytes as one big-endian value; skip n bytes; skip one byte and two
  // more when it is 0; copy the read pointer to the second read pointer; the current label ID;
  // a label's mark bit.
  static constexpr std::uint32_t kReadOperand = 0x10D5D8;
  static constexpr std::uint32_t kSkipBytes = 0x10D610;
  static constexpr std::uint32_t kSkipOptionalPair = 0x10D638;
  static constexpr std::uint32_t kMarkSecondReadPointer = 0x10D728;
  // Moves the read position to a1, an offset in the current block.
  static constexpr std::uint32_t kSetReadOffset = 0x10D700;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kLabelMarkBit = 0x10EF18;
  // The text speed command, served by the text command interpreter.
  static constexpr std::uint32_t kSetTextSpeed = 0x111550;
};

class TextServiceCalls {
 public:
  // `via` is the call being served; its dispatcher and router run the routines.
  explicit TextServiceCalls(const RoutedCall& via) : via_(via) {}

  GuestRam& ram() const { return via_.ram; }
  const RoutedCall& via() const { return via_; }

  // The routine's v0, low 32 bits.
  std::uint32_t word(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0) const;

  std::uint32_t manager() const;
  // The manager's font object word, which may be 0.
  std::uint32_t font_object(std::uint32_t manager) const;
  // The manager's font object; 0 raises std::runtime_error kMissingFontObjectMessage.
  std::uint32_t required_font_object(std::uint32_t manager) const;
  // The same with the manager fetched again.
  std::uint32_t required_font_object() const { return required_font_object(manager()); }
  std::uint32_t script_data(std::uint32_t manager) const;
  // The next `n` operand bytes (1, 2 or 4) of the script as one big-endian value.
  std::uint32_t read(std::uint32_t script_data, std::uint32_t n) const;

 private:
  const RoutedCall& via_;
};

}  // namespace hq7

/*
 * Turns 32-bit values into hexadecimal text for messages, either without leading zeros or padded
 * to eight digits.
 */
#include "guest/guest_hex.h"

namespace hq7 {

namespace {
// Digits are collected lowest first and reversed on return, so 0x113148 fills text with 8, 4, 1,
// 3, 1, 1. The do loop gives zero one digit.
std::string hex_digits(std::uint32_t value, const char* digits) {
  char text[8];
  int length = 0;
  do {
    text[length++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return {std::make_reverse_iterator(text + length), std::make_reverse_iterator(text)};
}
}  // namespace

std::string guest_address_text(std::uint32_t address) {
  return "0x" + hex_digits(address, "0123456789abcdef");
}

std::string routine_name_text(std::uint32_t address) {
  return hex_digits(address, "0123456789ABCDEF");
}

std::string eight_digit_hex(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace hq7

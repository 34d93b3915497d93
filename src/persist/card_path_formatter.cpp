/*
 * Carries out four C string routines on guest memory and passes the remaining targets to
 * CardLibraryService. CardPathFormatter::call picks the routine by target; arguments come from the
 * guest registers and the result goes to v0. The routines other than the bounded copy pull whole
 * strings into host memory with read_guest_string, and those that produce text store it with
 * write_guest_string, so the length limits are applied before the first store. Both helpers also
 * serve the card library code.
 */
#include "persist/card_path_formatter.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "guest/guest_access.h"
#include "persist/card_library_records.h"

namespace hq7 {

namespace {

using Entries = CardLibraryEntries;

// The registers the formatted print takes its arguments from, in order.
constexpr std::array<int, 6> kFormatArgumentRegisters = {kA2, kA3, kT0, 9, 10, 11};

std::string decimal(std::int32_t value, std::size_t zero_width) {
  const bool negative = value < 0;
  // Widened to 64 bits before negating, since -2147483648 has no positive counterpart in 32.
  std::string digits = std::to_string(negative ? -static_cast<std::int64_t>(value) : value);
  const std::size_t sign = negative ? 1 : 0;
  // The width includes the sign, and the zeros go in before it is attached: -5 at width 6 becomes
  // "-00005", and 7 at width 2 becomes "07". The comparison keeps the unsigned subtraction from
  // wrapping.
  if (digits.size() + sign < zero_width) digits.insert(0, zero_width - sign - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string padded_front(std::string text, std::size_t width) {
  // Text already at or over the width is returned whole, never cut.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string padded_back(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::uint32_t format_strchr(GuestMemory& memory, const GuestContext& context) {
  const std::uint32_t text = context.w(kA0);
  const std::string characters = read_guest_string(memory, text);
  // Only the low byte counts, as in C: 0x12F searches for '/'.
  const char wanted = static_cast<char>(context.w(kA1) & 0xFF);
  // A search for NUL yields the address of the terminator. It needs its own case because the host
  // string does not include that byte in its contents.
  if (wanted == '\0') return text + static_cast<std::uint32_t>(characters.size());
  const std::size_t at = characters.find(wanted);
  return at == std::string::npos ? 0 : text + static_cast<std::uint32_t>(at);
}

// Builds the full text on the host before storing it, so an unknown conversion or an overlong
// result throws with the destination untouched, and string arguments are read before the output
// can overwrite them.
std::uint32_t format_sprintf(GuestMemory& memory, const GuestContext& context) {
  const std::string format = read_guest_string(memory, context.w(kA1));
  std::string output;
  std::size_t next_argument = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      output += format[i];
      continue;
    }
    // There are six argument registers, so a seventh conversion throws instead of reading past the
    // array.
    if (next_argument == kFormatArgumentRegisters.size()) {
      throw std::runtime_error(kUnsupportedFormatterArgumentsMessage);
    }
    const std::uint32_t argument = context.w(kFormatArgumentRegisters[next_argument++]);
    const std::int32_t number = static_cast<std::int32_t>(argument);
    // The view starts at the percent sign. Each branch advances i by one less than the length of
    // its conversion, because the loop adds the last step: 3 for the four characters of "%02d".
    const std::string_view rest = std::string_view(format).substr(i);
    if (rest.starts_with("%02d")) {
      output += decimal(number, 2);
      i += 3;
    } else if (rest.starts_with("%06d")) {
      output += decimal(number, 6);
      i += 3;
    } else if (rest.starts_with("%6d")) {
      output += padded_front(decimal(number, 0), 6);
      i += 2;
    } else if (rest.starts_with("%-8s")) {
      output += padded_back(read_guest_string(memory, argument), 8);
      i += 3;
    } else if (rest.starts_with("%d")) {
      output += decimal(number, 0);
      i += 1;
    } else if (rest.starts_with("%s")) {
      output += read_guest_string(memory, argument);
      i += 1;
    } else {
      throw std::runtime_error(kUnrecoveredFormatterConversionMessage);
    }
  }
  // The limit leaves out the NUL, so at most 128 bytes are stored.
  if (output.size() > kMaxFormattedLength) throw std::runtime_error(kInvalidCardPathLengthMessage);
  write_guest_string(memory, context.w(kA0), output);
  return static_cast<std::uint32_t>(output.size());
}

// Copies of two guest addresses in RAM outside a card thread are left to the game's own
// routine; the card code's copies (a scratchpad end, or inside a worker) are served here.
bool format_strcpy(GuestMemory& memory, GuestContext& context) {
  const std::uint32_t destination = context.w(kA0);
  const std::uint32_t source = context.w(kA1);
  if (destination < kScratchpadBase && source < kScratchpadBase && memory.card_thread == 0) {
    return false;
  }
  // The source is read completely before the first store, so overlapping ranges copy correctly.
  write_guest_string(memory, destination, read_guest_string(memory, source));
  context.set_w(kV0, destination);
  return true;
}

// Exactly count bytes: the source up to and including its NUL, then zeros. The source is read
// no further than count bytes, as the C routine reads it.
std::uint32_t format_strncpy(GuestMemory& memory, const GuestContext& context) {
  const std::uint32_t destination = context.w(kA0);
  const std::uint32_t source = context.w(kA1);
  const std::uint32_t count = context.w(kA2);
  if (count > kMaxCopyCount) throw std::runtime_error(kOversizedPathComponentMessage);
  bool ended = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Once the NUL has been seen the source is no longer read. With count 8, "abc" gives three
    // characters and five zeros; with count 3 it gives no terminator at all.
    const std::uint8_t byte = ended ? 0 : guest_load8(memory, source + i);
    ended = ended || byte == 0;
    guest_store8(memory, destination + i, byte);
  }
  return destination;
}

}  // namespace

std::string read_guest_string(GuestMemory& memory, std::uint32_t address) {
  std::string text;
  // The bound is inclusive to leave room for the terminator: a string of 255 characters has its
  // NUL at offset 255 and is still accepted.
  for (std::uint32_t i = 0; i <= kMaxGuestStringLength; ++i) {
    const std::uint8_t byte = guest_load8(memory, address + i);
    if (byte == 0) return text;
    text += static_cast<char>(byte);
  }
  throw std::runtime_error(kUnterminatedCardPathMessage);
}

// Sets no limit of its own, so callers must make sure that the text and its NUL fit the
// destination.
void write_guest_string(GuestMemory& memory, std::uint32_t address, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    guest_store8(memory, address + static_cast<std::uint32_t>(i),
                 static_cast<std::uint8_t>(text[i]));
  }
  guest_store8(memory, address + static_cast<std::uint32_t>(text.size()), 0);
}

bool CardPathFormatter::call(GuestMemory& memory, CallerToken token, std::uint32_t target,
                             GuestContext& context) {
  switch (target) {
    case Entries::kStrchr:
      context.set_w(kV0, format_strchr(memory, context));
      return true;
    case Entries::kSprintf:
      context.set_w(kV0, format_sprintf(memory, context));
      return true;
    case Entries::kStrcpy:
      // The one string routine that can decline. Its false is passed on with v0 and memory
      // unchanged, so the game's own copy can run.
      return format_strcpy(memory, context);
    case Entries::kStrncpy:
      context.set_w(kV0, format_strncpy(memory, context));
      return true;
    default:
      return library_.call(memory, token, target, context);
  }
}

}  // namespace hq7

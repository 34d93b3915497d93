#pragma once

// The native side of the game's memory-card library: the card library's I/O entries served over
// the running game's MemoryCardVolume (CardLibraryService), and four routines of the game's C
// library that the card code builds its paths with: a character search, a formatted print and
// two string copies. The dispatcher offers every call without a translation to
// CardPathFormatter::call.

#include <cstdint>
#include <string>
#include <utility>

#include "guest/guest_context.h"
#include "guest/guest_memory.h"
#include "guest/native_services.h"
#include "guest/translated_function.h"
#include "persist/card_library_service.h"

namespace hq7 {

inline constexpr char kUnterminatedCardPathMessage[] = "Unterminated card path";
inline constexpr char kUnsupportedFormatterArgumentsMessage[] =
    "Unsupported original card formatter arguments";
inline constexpr char kUnrecoveredFormatterConversionMessage[] =
    "Unrecovered original card formatter conversion";
inline constexpr char kInvalidCardPathLengthMessage[] = "Invalid original card path length";
inline constexpr char kOversizedPathComponentMessage[] = "Oversized card path component";

// Longest guest string the card code uses; 256 bytes without a NUL raise "Unterminated card
// path".
inline constexpr std::uint32_t kMaxGuestStringLength = 255;
inline constexpr std::uint32_t kMaxFormattedLength = 127;
inline constexpr std::uint32_t kMaxCopyCount = 256;

// The NUL-terminated string at address: scratchpad bytes from the run's scratchpad, others
// through the bounds-checked RAM, one byte at a time.
std::string read_guest_string(GuestMemory& memory, std::uint32_t address);
// The characters and a NUL, as journaled byte stores (scratchpad or RAM).
void write_guest_string(GuestMemory& memory, std::uint32_t address, const std::string& text);

class CardPathFormatter final : public CardPathHooks {
 public:
  // product_code names the game's save marker files ("BI" + product code + directory); the
  // session passes the disc's product code.
  explicit CardPathFormatter(std::string product_code) : library_(std::move(product_code)) {}

  // Serves target when it is one of the card library's entries or the four string routines:
  // arguments from a0..a3, t0.., the result in v0, true. Any other target: false, no effect.
  // token is the caller's run, through which the game routines that some entries run are
  // reached.
  bool call(GuestMemory& memory, CallerToken token, std::uint32_t target,
            GuestContext& context) override;

  const CardLibraryService& library() const { return library_; }

 private:
  CardLibraryService library_;
};

}  // namespace hq7

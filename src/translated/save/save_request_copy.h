#pragma once

// What the save module's routines do alike with its 48-byte requests: copy one whole, find the
// save buffer it names, find a section's save area in a record, and hand the pending save on so
// that the next save goes to the other buffer.

#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/save_module_words.h"

namespace hq7 {

// The request at from copied to to, eight bytes a step (the game's copies move 16 bytes a step in
// two doublewords; neither address needs any alignment).
inline void copy_save_request(GuestCode& g, std::uint32_t to, std::uint32_t from) {
  for (std::uint32_t offset = 0; offset < SaveRequest::kSize; offset += 8) {
    g.store64(to + offset, g.load64(from + offset));
  }
}

// The base address of the save buffer that the request at request names.
inline std::uint32_t request_buffer(GuestCode& g, std::uint32_t request) {
  return g.load32(SaveModuleWords::buffer_word(g.load32(request + SaveRequest::kBuffer)));
}

// The save area of section k in the record at base, as the live header's descriptor places it:
// base + its offset while its length (signed) is at least 1, else 0.
inline std::uint32_t section_save_area(GuestCode& g, std::uint32_t base, std::uint32_t section) {
  const std::uint32_t descriptor = SaveHeader::descriptor(SaveHeader::kLive, section);
  const auto length =
      static_cast<std::int32_t>(g.load32(descriptor + SectionDescriptor::kExtraLength));
  return length >= 1 ? base + g.load32(descriptor + SectionDescriptor::kExtraOffset) : 0;
}

// The pending save handed to worker A: its state and code cleared, and the buffer index moved on
// (a signed remainder, so that 0 and 1 alternate).
inline void hand_on_pending_save(GuestCode& g) {
  constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
  g.store32(kPending + SaveRequest::kState, 0);
  g.store32(kPending + SaveRequest::kCode, 0);
  const auto next = static_cast<std::int32_t>(g.load32(kPending + SaveRequest::kBuffer) + 1);
  g.store32(kPending + SaveRequest::kBuffer, static_cast<std::uint32_t>(next % 2));
}

}  // namespace hq7

#pragma once

// The game's C-library string routines over guest memory. Every read and write passes the bounds
// check and the page journal; the aligned block paths make one check per 8 or 16 bytes where the
// byte paths make one per byte, which is what the native access budget counts.

#include <cstdint>

#include "guest/guest_ram.h"

namespace hq7 {

// Bytes before the terminating zero.
std::uint32_t guest_strlen(GuestRam& ram, std::uint32_t s);
// Copies the string and its terminating zero; returns destination.
std::uint32_t guest_strcpy(GuestRam& ram, std::uint32_t destination, std::uint32_t source);
// 0 when equal, else the first differing byte of a minus that of b, as unsigned bytes.
std::int64_t guest_strcmp(GuestRam& ram, std::uint32_t a, std::uint32_t b);
// Copies count bytes upward; returns destination.
std::uint32_t guest_memcpy(GuestRam& ram, std::uint32_t destination, std::uint32_t source,
                           std::uint32_t count);
// Copies one block of 1 to 16 bytes (8 or 16 in use) through a temporary: the whole source is
// read before the first byte is written.
void guest_memmove(GuestRam& ram, std::uint32_t destination, std::uint32_t source,
                   std::uint32_t length);

}  // namespace hq7

/*
 * Runs string and memory copies on guest addresses, in blocks of 8 or 16 bytes where alignment
 * allows and by single bytes otherwise. The string routines use blocks to get near the end or the
 * first difference, then let a byte loop settle the exact place. Block copies go through a
 * temporary, byte copies through copy_byte.
 */
#include "guest/guest_string.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace hq7 {

namespace {

constexpr std::uint32_t kMaxBlock = 16;

// 16 when both addresses are multiples of 16, else 8; the caller has made sure both are
// multiples of 8.
std::uint32_t block_size(std::uint32_t a, std::uint32_t b) { return ((a | b) & 0xF) == 0 ? 16 : 8; }

bool both_aligned8(std::uint32_t a, std::uint32_t b) { return ((a | b) & 0x7) == 0; }

// One checked read of a whole block into a temporary.
std::array<std::uint8_t, kMaxBlock> read_block(GuestRam& ram, std::uint32_t address,
                                               std::uint32_t length) {
  std::array<std::uint8_t, kMaxBlock> block;
  ram.read(address, {block.data(), length});
  return block;
}

bool holds_zero(const std::array<std::uint8_t, kMaxBlock>& block, std::uint32_t length) {
  return std::memchr(block.data(), 0, length) != nullptr;
}

// The byte step shared by strcpy and memcpy: check the source byte, check the destination byte,
// journal, store.
std::uint8_t copy_byte(GuestRam& ram, std::uint32_t destination, std::uint32_t source) {
  const std::uint8_t byte = ram.load8(source);
  ram.store8(destination, byte);
  return byte;
}

}  // namespace

std::uint32_t guest_strlen(GuestRam& ram, std::uint32_t s) {
  std::uint32_t position = s;
  if ((s & 0x7) == 0) {
    // The block loop stops in front of the block that holds the zero, so the byte loop finds the
    // exact end: a 20-character string aligned to 16 skips 16 bytes, then counts 4.
    const std::uint32_t size = (s & 0xF) == 0 ? 16 : 8;
    while (!holds_zero(read_block(ram, position, size), size)) position += size;
  }
  while (ram.load8(position) != 0) ++position;
  return position - s;
}

std::uint32_t guest_strcpy(GuestRam& ram, std::uint32_t destination, std::uint32_t source) {
  std::uint32_t d = destination;
  std::uint32_t s = source;
  if (both_aligned8(d, s)) {
    const std::uint32_t size = block_size(d, s);
    for (;;) {
      const auto block = read_block(ram, s, size);
      // The last block is left to the byte loop, so nothing behind the terminator is written at
      // the destination.
      if (holds_zero(block, size)) break;
      ram.write(d, {block.data(), size});
      d += size;
      s += size;
    }
  }
  while (copy_byte(ram, d++, s++) != 0) {
  }
  return destination;
}

std::int64_t guest_strcmp(GuestRam& ram, std::uint32_t a, std::uint32_t b) {
  if (both_aligned8(a, b)) {
    const std::uint32_t size = block_size(a, b);
    for (;;) {
      const auto block_a = read_block(ram, a, size);
      const auto block_b = read_block(ram, b, size);
      // The difference may lie behind the terminator, so this block is compared again byte by byte
      // before a result is given.
      if (std::memcmp(block_a.data(), block_b.data(), size) != 0) break;
      if (holds_zero(block_a, size)) return 0;
      a += size;
      b += size;
    }
  }
  for (;; ++a, ++b) {
    const std::int64_t byte_a = ram.load8(a);
    const std::int64_t byte_b = ram.load8(b);
    // Equal strings end here too, with byte_b 0 and so a result of 0.
    if (byte_a == 0) return -byte_b;
    if (byte_a != byte_b) return byte_a - byte_b;
  }
}

std::uint32_t guest_memcpy(GuestRam& ram, std::uint32_t destination, std::uint32_t source,
                           std::uint32_t count) {
  std::uint32_t d = destination;
  std::uint32_t s = source;
  std::uint32_t remaining = count;
  // With both addresses aligned to 16, a count of 47 goes as two 16-byte blocks, one of 8 and 7
  // single bytes; shorter or less aligned copies go by bytes throughout.
  if (remaining >= 32 && ((d | s) & 0xF) == 0) {
    while (remaining >= 32) {
      guest_memmove(ram, d, s, 16);
      guest_memmove(ram, d + 16, s + 16, 16);
      d += 32;
      s += 32;
      remaining -= 32;
    }
    while (remaining > 7) {
      guest_memmove(ram, d, s, 8);
      d += 8;
      s += 8;
      remaining -= 8;
    }
  }
  for (; remaining != 0; --remaining) copy_byte(ram, d++, s++);
  return destination;
}

void guest_memmove(GuestRam& ram, std::uint32_t destination, std::uint32_t source,
                   std::uint32_t length) {
  // The temporary in read_block holds 16 bytes, so a longer length would overrun it.
  if (length > kMaxBlock) throw std::logic_error("guest_memmove block longer than 16 bytes");
  const auto block = read_block(ram, source, length);
  ram.write(destination, {block.data(), length});
}

}  // namespace hq7

/*
 * Folds a byte string into a 32-bit register sixteen bytes at a time, then takes the last zero to
 * fifteen bytes singly. The look-up tables are computed at compile time. update keeps the register
 * uncomplemented between calls, so where a string is cut into chunks does not change the result,
 * and crc32 is the one-shot form over a fresh register.
 */
#include "persist/crc32.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace hq7 {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;

using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Table k holds the effect of a byte followed by k zero bytes, so sixteen bytes are folded into
// the register with sixteen independent look-ups instead of a chain of sixteen.
constexpr SliceTables make_slice_tables() {
  SliceTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight steps, one per bit, low bit first. For n = 128, seven shifts leave 1 and the eighth
    // gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      // Runs one more zero byte through the register, so each table needs the one before it.
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr SliceTables kTables = make_slice_tables();

std::uint32_t load_le32(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
  } else {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
  }
}

}  // namespace

void Crc32::update(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = register_;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left >= kSlices) {
    // The register overlaps only the first four bytes. The first of the sixteen has fifteen bytes
    // after it, hence table 15, and the last has none, hence table 0.
    const std::uint32_t a = load_le32(at) ^ crc;
    const std::uint32_t b = load_le32(at + 4);
    const std::uint32_t c = load_le32(at + 8);
    const std::uint32_t d = load_le32(at + 12);
    crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
          kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
          kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
          kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
          kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
          kTables[0][d >> 24];
    at += kSlices;
    left -= kSlices;
  }
  for (; left != 0; --left, ++at) crc = kTables[0][(crc ^ *at) & 0xFF] ^ (crc >> 8);
  register_ = crc;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  Crc32 crc;
  crc.update(bytes);
  return crc.value();
}

}  // namespace hq7

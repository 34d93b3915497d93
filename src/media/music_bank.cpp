/*
 * Finds a piece's record in the raw bytes of the metadata bank by a linear scan, and checks a
 * looping piece's loop points against its decoded length. Both functions are stateless.
 */
#include "media/music_bank.h"

#include <algorithm>
#include <stdexcept>

namespace hq7 {
namespace {

using B = MusicBank;

std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Little-endian, byte by byte, so the field needs no alignment: 10 27 00 00 gives 10,000.
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The record's name: up to its first zero byte, or all 14 bytes.
std::string_view record_name(std::span<const std::uint8_t> row) {
  const auto name = row.subspan(B::kName, B::kNameSize);
  const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(name.data()), static_cast<std::size_t>(end - name.begin())};
}

}  // namespace

std::optional<MusicRecord> find_music_record(std::span<const std::uint8_t> bank,
                                             std::string_view key) {
  // A cut-off record at the end is not counted. A bank of 0xE000 bytes has room for 1,024 records,
  // of which the first 1,000 are searched.
  const std::size_t rows = std::min<std::size_t>(B::kMaxRecords, bank.size() / B::kRecordSize);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::span<const std::uint8_t> row = bank.subspan(i * B::kRecordSize, B::kRecordSize);
    if ((row[B::kMarker] & B::kMarkerBit) == 0) return std::nullopt;
    if (record_name(row) != key) continue;
    return MusicRecord{row[B::kFlags], load_u32(row, B::kLoopStart), load_u32(row, B::kLoopEnd),
                       std::uint32_t{row[B::kVolume]} | std::uint32_t{row[B::kVolume + 1]} << 8};
  }
  return std::nullopt;
}

void check_music_loop(const PreparedMusic& music) {
  if (music.loop == 0) return;
  // The loop end is exclusive: with 48,000 frames an end of 48,000 passes and 48,001 is refused.
  if (music.loop_start >= music.loop_end || music.loop_end > music.frame_count())
    throw std::runtime_error(kBgmLoopMessage);
}

}  // namespace hq7

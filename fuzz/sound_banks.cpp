// The two sound banks' readers over one input. The input is two control bytes (the effect id),
// one (the record whose name the music lookup asks for), two (the index's length) and then the
// index and the effects' data: the bank is the index padded with zeros to the 0xE000 bytes of the
// sound-effect index, then the data. A record is refused with one of its messages or lies inside
// the bank; each of its channels is refused or decodes to whole blocks of samples with a loop start
// inside them; the music lookup never refuses and gives the fields of the record it names.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harness.h"
#include "media/music_bank.h"
#include "media/sound_bank.h"

namespace {

using hq7::fuzz::require;

void check_record(const hq7::SoundRecord& record, std::span<const std::uint8_t> bank) {
  require(record.start >= hq7::SoundBank::kIndexBytes, "effect inside the index");
  require(std::uint64_t{record.start} + record.allocation <= bank.size(), "effect past the bank");
  require(record.channel_count == 1 || record.channel_count == 2, "channel count not 1 or 2");
  require(record.channel_stride != 0 && record.channel_stride % 16 == 0, "stride not in blocks");
  require(std::uint64_t{record.channel_stride} * record.channel_count <= record.allocation,
          "channels past the allocation");
}

void check_channel(const hq7::DecodedChannel& channel, const hq7::SoundRecord& record) {
  require(!channel.samples.empty() && channel.samples.size() % 28 == 0, "samples not whole blocks");
  require(channel.samples.size() <= record.channel_stride / 16 * 28, "samples past the stride");
  if (channel.loop != 0) {
    require((record.flags & hq7::SoundBank::kLoops) != 0, "a loop in an effect that does not loop");
    require(channel.loop_start < channel.samples.size(), "loop start past the samples");
  } else {
    require(channel.loop_start == 0, "a loop start without a loop");
  }
}

void decode(std::span<const std::uint8_t> bank, std::uint32_t id) {
  std::optional<hq7::SoundRecord> record;
  try {
    record = hq7::find_sound_record(bank, id);
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(error,
                              {hq7::kInvalidSeNameMessage, hq7::kInvalidSeAllocationMessage});
    return;
  }
  if (!record) return;
  check_record(*record, bank);
  std::uint64_t total = 0;
  for (std::uint32_t c = 0; c < record->channel_count; ++c) {
    try {
      const hq7::DecodedChannel channel = hq7::decode_adpcm_channel(bank, *record, c);
      check_channel(channel, *record);
      total += channel.samples.size();
    } catch (const std::exception& error) {
      hq7::fuzz::expect_message(error,
                                {hq7::kInvalidAdpcmBlockMessage, hq7::kInconsistentAdpcmLoopMessage,
                                 hq7::kNoAdpcmEndMessage});
      return;
    }
  }
  const hq7::PreparedSound sound = hq7::decode_sound(bank, *record);
  require(sound.total_samples == total, "total differs from the channels' sum");
  require(sound.sha256.size() == 64, "digest not 64 digits");
}

// The music lookup of the name of record k (up to its first zero byte).
void look_up_music(std::span<const std::uint8_t> bank, std::uint32_t k) {
  using M = hq7::MusicBank;
  if ((k + 1) * M::kRecordSize > bank.size()) return;
  const std::span<const std::uint8_t> field =
      bank.subspan(k * M::kRecordSize + M::kName, M::kNameSize);
  std::size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  const std::string_view key(reinterpret_cast<const char*>(field.data()), length);
  const std::optional<hq7::MusicRecord> record = hq7::find_music_record(bank, key);
  if (!record) return;
  bool named = false;
  for (std::size_t r = 0; r <= k && !named; ++r) {
    const std::span<const std::uint8_t> row = bank.subspan(r * M::kRecordSize, M::kRecordSize);
    named = row[M::kFlags] == record->flags &&
            std::memcmp(row.data() + M::kLoopStart, &record->loop_start, 4) == 0 &&
            std::memcmp(row.data() + M::kLoopEnd, &record->loop_end, 4) == 0;
  }
  require(named, "music record of no record up to the named one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint32_t id = input.number(2);
  const std::uint32_t music_record = input.byte();
  const std::uint32_t index_length = input.number(2);
  const std::span<const std::uint8_t> rest = input.rest();
  const std::size_t index = std::min<std::size_t>(index_length, rest.size());
  if (index > hq7::SoundBank::kIndexBytes) return 0;
  std::vector<std::uint8_t> bank(hq7::SoundBank::kIndexBytes, 0);
  std::memcpy(bank.data(), rest.data(), index);
  bank.insert(bank.end(), rest.begin() + static_cast<std::ptrdiff_t>(index), rest.end());
  decode(bank, id);
  look_up_music(std::span(bank).first(hq7::MusicBank::kSize), music_record);
  return 0;
}

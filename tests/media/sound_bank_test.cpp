/*
 * Builds small sound banks in memory and checks how a record is looked up by id, which allocations
 * are refused, and how blocks of 28 ADPCM samples turn into PCM. The helpers chain together: block
 * makes one block, one_effect wraps blocks in a bank under id 42, and decode_one looks that id up
 * and decodes channel 0. Bad input is made either by damaging a finished record through the
 * builder or by giving block an illegal header value. Refusals are compared by message, so each
 * case must fail for its own reason.
 */
#include "media/sound_bank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sound_bank_builder.h"

namespace hq7 {
namespace {

using fixtures::AdpcmBlockSpec;
using fixtures::message_of;
using fixtures::SoundBankBuilder;
using fixtures::SoundBankRecord;

// Nibbles fill the block from its first sample on. Those not listed keep the spec's default, which
// the decode test below sees as a sample of 0 at index 27.
AdpcmBlockSpec block(std::uint8_t shift, std::uint8_t filter, std::uint8_t flags,
                     std::initializer_list<std::int8_t> nibbles = {}) {
  AdpcmBlockSpec b;
  b.shift = shift;
  b.filter = filter;
  b.flags = flags;
  std::size_t i = 0;
  for (const std::int8_t n : nibbles) b.nibbles[i++] = n;
  return b;
}

// A bank of one effect of the given blocks, looping when flags says so.
std::vector<std::uint8_t> one_effect(std::vector<AdpcmBlockSpec> blocks, std::uint8_t flags = 0) {
  // The outer braces make a list of channels, so all the blocks land in a single channel. The id
  // 42 has to match the one decode_one searches for.
  return SoundBankBuilder().effect(42, {std::move(blocks)}, flags).build();
}

DecodedChannel decode_one(const std::vector<std::uint8_t>& bank) {
  const std::optional<SoundRecord> record = find_sound_record(bank, 42);
  EXPECT_TRUE(record.has_value());
  return decode_adpcm_channel(bank, *record, 0);
}

// Three outcomes are kept apart here: a record, no record, and a refusal with a message. An id
// that is merely absent is not an error.
TEST(FindSoundRecord, WalksTheIndexUntilItsFirstRecordWithoutTheMarker) {
  // An index whose first record lacks bit 7 holds nothing, whatever the later records say.
  const std::vector<std::uint8_t> unmarked =
      SoundBankBuilder()
          .encoded(3, {0, 0})
          .encoded(4, {0, 0})
          .damage(0, [](SoundBankRecord& r) { r.marker = 0x7F; })
          .build();
  EXPECT_FALSE(find_sound_record(unmarked, 3));
  EXPECT_FALSE(find_sound_record(unmarked, 4));

  // A letter in an earlier record's name refuses the search for a later one.
  const std::vector<std::uint8_t> lettered =
      SoundBankBuilder()
          .encoded(3, {0, 0})
          .encoded(4, {0, 0})
          .damage(0, [](SoundBankRecord& r) { r.name[2] = 'a'; })
          .build();
  EXPECT_EQ(message_of([&] { find_sound_record(lettered, 4); }), kInvalidSeNameMessage);

  // Id 0 is the record named "000000"; an id no record names is none.
  const std::vector<std::uint8_t> bank =
      SoundBankBuilder().encoded(12, {0}).encoded(0, {0}).build();
  const std::optional<SoundRecord> zero = find_sound_record(bank, 0);
  ASSERT_TRUE(zero);
  // The same bank is laid out a second time just to ask the builder where its second effect
  // begins, since build gives back bytes alone.
  EXPECT_EQ(zero->start, SoundBankBuilder().encoded(12, {0}).encoded(0, {0}).effect_offset(1));
  // 1000012 has seven digits, and its last six are those of the record named for id 12, so a
  // search that dropped the leading digit would wrongly find it.
  EXPECT_FALSE(find_sound_record(bank, 1000012));

  // The index takes 0xE000 bytes, and a bank one byte shorter is refused before any record
  // matters.
  EXPECT_EQ(message_of([] { find_sound_record(std::vector<std::uint8_t>(0xDFFF), 1); }),
            kIncompleteSeIndexMessage);
}

TEST(FindSoundRecord, ChecksEachAllocationRuleAndGivesTheEngineSideRecord) {
  struct Case {
    const char* rule;
    std::function<void(SoundBankRecord&)> damage;
    // This is the channel count expected from the sizes alone, since no case touches the record's
    // flags.
    std::uint8_t channels;  // 0: refused
  };
  // Sizes count units of 2 bytes and sectors hold 2048 bytes. Sector 27 starts at 0xD800, still
  // inside the index that ends at 0xE000. A data size of 1032 units is 2064 bytes, more than the
  // one sector allocated. With 104 units and channels of 40, 104 - 80 = 24 units or 48 bytes are
  // left over, which is accepted; 112 leaves 32 units or 64 bytes, which is not.
  const std::vector<Case> cases = {
      {"as laid out", [](SoundBankRecord&) {}, 1},
      {"start inside the index", [](SoundBankRecord& r) { r.start_sector = 27; }, 0},
      {"name not ended", [](SoundBankRecord& r) { r.name_end = '7'; }, 0},
      {"allocation past the bank", [](SoundBankRecord& r) { r.allocation_sectors = 2; }, 0},
      {"data larger than its allocation",
       [](SoundBankRecord& r) { r.data_size = r.channel_size = 1032; }, 0},
      {"no channel size", [](SoundBankRecord& r) { r.channel_size = 0; }, 0},
      {"data size not a multiple of 8", [](SoundBankRecord& r) { r.data_size = 20; }, 0},
      {"channel size not a multiple of 8",
       [](SoundBankRecord& r) { r.channel_size = 12, r.data_size = 24; }, 0},
      {"channel larger than the data", [](SoundBankRecord& r) { r.channel_size = 24; }, 0},
      {"three channels", [](SoundBankRecord& r) { r.data_size = 48, r.channel_size = 16; }, 0},
      {"two channels and 48 bytes over",
       [](SoundBankRecord& r) { r.data_size = 104, r.channel_size = 40; }, 2},
      {"two channels and 64 bytes over",
       [](SoundBankRecord& r) { r.data_size = 112, r.channel_size = 40; }, 0},
  };
  for (const Case& c : cases) {
    // One effect of two blocks (32 bytes, 16 units) in a bank of one sector after the index.
    const std::vector<std::uint8_t> bank = SoundBankBuilder()
                                               .encoded(9, std::vector<std::int16_t>(56, 0))
                                               .damage(0, c.damage)
                                               .build(0xE000 + 2048);
    if (c.channels == 0) {
      EXPECT_EQ(message_of([&] { find_sound_record(bank, 9); }), kInvalidSeAllocationMessage)
          << c.rule;
      continue;
    }
    const std::optional<SoundRecord> record = find_sound_record(bank, 9);
    ASSERT_TRUE(record) << c.rule;
    EXPECT_EQ(record->start, 0xE000u) << c.rule;
    EXPECT_EQ(record->allocation, 2048u) << c.rule;
    // The stride is the channel size in bytes: 16 units give 32, and 40 units give 80.
    EXPECT_EQ(record->channel_stride, c.channels == 1 ? 32u : 80u) << c.rule;
    EXPECT_EQ(record->channel_count, c.channels) << c.rule;
  }

  const std::vector<std::uint8_t> bank =
      SoundBankBuilder().effect(5, {fixtures::encode_filter0({1, 2})}, 0x90, 0x0302).build();
  const SoundRecord record = *find_sound_record(bank, 5);
  EXPECT_EQ(record.flags, 0x90);
  EXPECT_EQ(record.delays, 0x0302);
  // The effect was given flags and delays but no pitch or volume, so these two words come from
  // what the builder fills in.
  EXPECT_EQ(record.pitch_word(), 0x0FFFu);
  EXPECT_EQ(record.volume_word(), 0x3FFFu);
}

TEST(DecodeAdpcmChannel, DecodesBlocksWithTheirShiftFilterAndUnclampedHistory) {
  // Filter 0 gives the scaled nibbles; filter 1 adds 60/64 of the unclamped previous value, so
  // the clamped samples keep rising in the history.
  const DecodedChannel channel =
      decode_one(one_effect({block(0, 0, 0, {7, -8, 1}), block(12, 1, 1, {7, 0, 0})}));
  ASSERT_EQ(channel.samples.size(), 56u);
  // A shift of 0 scales a nibble by 4096: 7 gives 28672, -8 gives -32768 and 1 gives 4096. A shift
  // of 12 leaves the nibble as it is.
  EXPECT_EQ(channel.samples[0], 28672);
  EXPECT_EQ(channel.samples[1], -32768);
  EXPECT_EQ(channel.samples[2], 4096);
  EXPECT_EQ(channel.samples[27], 0);
  // 7 + 0 (the previous 0 of sample 27), then 60/64 of 7 = 6, then 60/64 of 6 = 5.
  EXPECT_EQ(channel.samples[28], 7);
  EXPECT_EQ(channel.samples[29], 6);
  // The history carries whole numbers. Without truncation 7 would become 6.5625 and then 6.15, and
  // this sample would be 6.
  EXPECT_EQ(channel.samples[30], 5);
  EXPECT_EQ(channel.loop, 0);

  const DecodedChannel clamped = decode_one(one_effect(
      {block(0, 0, 0,
             std::initializer_list<std::int8_t>({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                                 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7})),
       block(0, 1, 1, {7, 0})}));
  // 28672 + 60/64 x 28672 = 55552 is clamped; the next, 60/64 x 55552 = 52080, is too.
  EXPECT_EQ(clamped.samples[28], 32767);
  // Had the history kept the clamped 32767, this sample would be 30719 instead, so the second
  // value is the one that proves the rule.
  EXPECT_EQ(clamped.samples[29], 32767);

  // Filter 4's two edge cases, truncating toward zero.
  EXPECT_EQ(adpcm_sample(0, 12, 4, 1, 1), 0);
  // -1000 x 122/64 is -1906.25. Rounding down would give -1907, while truncating toward zero gives
  // -1906.
  EXPECT_EQ(adpcm_sample(0, 12, 4, -1000, 0), -1906);
  EXPECT_EQ(adpcm_sample(-8, 0, 0, 0, 0), -32768);

  // The encoder's blocks decode to the samples they were made for.
  const std::vector<std::int16_t> samples = fixtures::filter0_decoded(
      {100, -200, 300, 4000, -20000, 12, 1, 0, 31000, -31000, 7, 8, 9, 10, 11});
  // The expected values come from filter0_decoded and not from the literals, because encoding to 4
  // bits loses precision and the decoder returns whole blocks of 28 samples.
  const DecodedChannel encoded = decode_one(SoundBankBuilder().encoded(42, samples).build());
  EXPECT_EQ(encoded.samples, samples);
}

TEST(DecodeAdpcmChannel, RefusesBadBlocksAndLoopsAndKeepsTheLoopStart) {
  struct Case {
    const char* what;
    std::vector<AdpcmBlockSpec> blocks;
    std::uint8_t record_flags;
    std::string message;
  };
  // In a block's flags 1 marks the end, 2 asks for a repeat and 4 marks the loop start, so 3 is an
  // end that repeats and 8 is outside the known bits. The bad shift and filter blocks carry the
  // end flag, which leaves the header value as their one fault. Record flag 0x10 says the effect
  // loops, and it must agree with the repeat bit of the end block.
  const std::vector<Case> cases = {
      {"shift 13", {block(13, 0, 1)}, 0, kInvalidAdpcmBlockMessage},
      {"filter 5", {block(0, 5, 1)}, 0, kInvalidAdpcmBlockMessage},
      {"block flags 8", {block(0, 0, 8)}, 0, kInvalidAdpcmBlockMessage},
      {"repeat without a loop start",
       {block(0, 0, 0), block(0, 0, 3)},
       0x10,
       kInconsistentAdpcmLoopMessage},
      {"repeat in an effect that does not loop",
       {block(0, 0, 4), block(0, 0, 3)},
       0,
       kInconsistentAdpcmLoopMessage},
      {"no repeat in an effect that loops",
       {block(0, 0, 4), block(0, 0, 1)},
       0x10,
       kInconsistentAdpcmLoopMessage},
      {"no end block", {block(0, 0, 0), block(0, 0, 4)}, 0, kNoAdpcmEndMessage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { decode_one(one_effect(c.blocks, c.record_flags)); }), c.message)
        << c.what;
  }

  // The last loop-start block sets the loop; without repeat, a loop start seen is dropped.
  const DecodedChannel looping = decode_one(
      one_effect({block(0, 0, 4), block(0, 0, 0), block(0, 0, 4), block(0, 0, 3)}, 0x10));
  EXPECT_EQ(looping.loop, 1);
  // Blocks 0 and 2 both mark a loop start, and the later one wins: 2 x 28 = 56.
  EXPECT_EQ(looping.loop_start, 56u);
  const DecodedChannel dropped = decode_one(one_effect({block(0, 0, 4), block(0, 0, 1)}));
  EXPECT_EQ(dropped.loop, 0);
  EXPECT_EQ(dropped.samples.size(), 56u);
  // An end block ends the channel even before its stride is used up.
  const DecodedChannel early = decode_one(one_effect({block(0, 0, 1), block(13, 0, 0)}));
  // The second block has the illegal shift 13, so reading on past the end block would have been
  // refused.
  EXPECT_EQ(early.samples.size(), 28u);
}

TEST(DecodeSound, DecodesEveryChannelFromItsStrideAndDigestsTheAllocation) {
  const std::vector<std::int16_t> left = fixtures::filter0_decoded({1000, 2000, 3000});
  const std::vector<std::int16_t> right = fixtures::filter0_decoded({-5, -6, -7});
  const std::vector<std::uint8_t> bank =
      SoundBankBuilder()
          .encoded(1, {0})
          .effect(2, {fixtures::encode_filter0(left), fixtures::encode_filter0(right)}, 0x80)
          .build();
  const SoundRecord record = *find_sound_record(bank, 2);
  // ASSERT stops the test here, since channels 0 and 1 are indexed below.
  ASSERT_EQ(record.channel_count, 2);
  const PreparedSound sound = decode_sound(bank, record);
  ASSERT_EQ(sound.channels.size(), 2u);
  EXPECT_EQ(sound.channels[0].samples, left);
  EXPECT_EQ(sound.channels[1].samples, right);
  // The total counts both channels: three values each fill one block, and 28 + 28 = 56.
  EXPECT_EQ(sound.total_samples, 56u);
  EXPECT_EQ(sound.sha256.size(), 64u);
  // The cast compares just the record that the prepared sound is built on, which must come through
  // decoding unchanged.
  EXPECT_EQ(static_cast<const SoundRecord&>(sound), record);

  // A channel past the record's, or a stride past the bank, is refused.
  EXPECT_EQ(message_of([&] { decode_adpcm_channel(bank, record, 2); }), kSeChannelMessage);
  SoundRecord past = record;
  // Eight bytes remain before the end of the bank, less than one 16-byte block.
  past.start = static_cast<std::uint32_t>(bank.size() - 8);
  EXPECT_EQ(message_of([&] { decode_adpcm_channel(bank, past, 0); }), kSeChannelMessage);
  SoundRecord odd = record;
  // 24 bytes would fit in the bank, but they are not a whole number of 16-byte blocks.
  odd.channel_stride = 24;
  EXPECT_EQ(message_of([&] { decode_adpcm_channel(bank, odd, 0); }), kSeChannelMessage);
}

}  // namespace
}  // namespace hq7

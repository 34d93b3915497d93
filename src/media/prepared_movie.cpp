/*
 * Turns a movie named in the disc manifest into one MovieReader per part, with its timings, its
 * sound and the memory its frames may take. prepare_movie() checks the manifest entries, the part
 * bounds and the digests before a reader is created, and throws on the first mismatch, so a caller
 * gets a complete movie or none. PreparedMovie::frame() then picks the part's reader and starts
 * the next part's lookahead shortly before the current part ends.
 */
#include "media/prepared_movie.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/sha256.h"

namespace hq7 {
namespace {

// A part's reader may hold its lookahead frames, two more and this much besides.
constexpr std::uint64_t kReaderOverhead = 0x100000;
// The next part's lookahead starts this many frames before a part ends.
constexpr std::uint32_t kNextPartLead = 8;
constexpr std::uint32_t kSoundRate = 48'000;
constexpr std::uint32_t kSoundChannels = 2;

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix);
}

// 90 kHz ticks as 48 kHz samples, rounded up.
std::uint64_t offset_samples(std::int64_t ticks) {
  const std::uint64_t magnitude = ticks < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(ticks)
                                            : static_cast<std::uint64_t>(ticks);
  // 48,000 / 90,000 is 8 / 15, and the 7 added first makes the division give the nearest sample:
  // 3,003 ticks are 1,601.6 samples and give 1,602.
  return (magnitude * 8 + 7) / 15;
}

}  // namespace

std::shared_ptr<const platform::RasterFrame> PreparedMovie::frame(std::size_t part,
                                                                  std::uint32_t frame,
                                                                  bool lookahead, bool loop) const {
  if (part >= readers.size()) throw std::out_of_range("vector");
  const bool last = part + 1 == readers.size();
  // Only the last part gets the loop flag, which lets a reader's lookahead wrap to its own frame
  // 0; an earlier part is followed by the next one instead.
  std::shared_ptr<const platform::RasterFrame> image =
      readers[part]->frame(frame, lookahead, loop && last);
  // In a part of 100 frames this holds from frame 92 on. The call above has refused a frame past
  // the end, so the subtraction cannot wrap, and repeated starts do nothing once the lookahead
  // runs.
  if (lookahead && !last && readers[part]->frame_count() - frame <= kNextPartLead)
    readers[part + 1]->start_lookahead(loop && part + 2 == readers.size());
  return image;
}

std::shared_ptr<const PreparedMovie> prepare_movie(SharedDiscImage& disc,
                                                   const MediaDecoder& decoder,
                                                   std::string_view name,
                                                   std::uint32_t expected_size) {
  const data::DiscManifest& manifest = disc.tables().manifest_or_refuse();
  const data::MemberBinding* binding = manifest.find_binding(name);
  const data::MovieIndexEntry* index = manifest.find_movie(name);
  if (binding == nullptr || index == nullptr || binding->size != expected_size)
    throw std::runtime_error(kUnboundMovieMessage + std::string(name));
  // The sum is taken in 64 bits, so a first_row near the 32-bit limit cannot wrap past the check.
  if ((index->parts != 1 && index->parts != 2) ||
      std::uint64_t{index->first_row} + index->parts > manifest.movie_formats.size()) {
    throw std::runtime_error(kInvalidMovieIndexMessage);
  }
  const std::vector<std::uint8_t> member =
      disc.read_verified_member(decoder.root, binding->member, binding->sha256, binding->size);
  auto movie = std::make_shared<PreparedMovie>();
  movie->digest = binding->sha256;
  const bool program_stream = ends_with(name, ".pss");
  if (program_stream) movie->sound = demux_pss(member);

  for (std::uint32_t k = 0; k < index->parts; ++k) {
    const data::MovieFormat& row = manifest.movie_formats[index->first_row + k];
    // Subtracting after the offset test avoids an overflow that offset + size could have.
    if (row.offset > member.size() || row.size > member.size() - row.offset)
      throw std::runtime_error(kMovieBoundsMessage);
    const std::span<const std::uint8_t> bytes = std::span(member).subspan(row.offset, row.size);
    if (platform::sha256_hex(bytes) != row.sha256) throw std::runtime_error(kMovieIdentityMessage);
    movie->readers.push_back(
        MovieReader::create(decoder, bytes, program_stream, row.width, row.height, row.frames));
    const std::uint64_t frame_bytes = std::uint64_t{row.width} * row.height * 4;
    // At 640 x 448 with a depth of 7 this adds 9 x 1,146,880 + 1,048,576 = 11,370,496 bytes.
    movie->frame_reserve +=
        (movie_lookahead_depth(row.width, row.height, row.frames) + 2) * frame_bytes +
        kReaderOverhead;

    MoviePartTiming timing{row.frames, row.rate_numerator, row.rate_denominator};
    if (movie->sound.has_sound != 0) {
      if (index->parts != 1 || movie->sound.channels != kSoundChannels ||
          movie->sound.sample_rate != kSoundRate || movie->sound.pcm.empty()) {
        throw std::runtime_error(kMovieAudioLayoutMessage);
      }
      // offset_samples() drops the sign, so the sign picks the field: -3,003 ticks become a
      // sound_lead of 1,602, +3,003 a sound_delay of 1,602.
      const std::uint64_t samples = offset_samples(movie->sound.offset);
      (movie->sound.offset < 0 ? timing.sound_lead : timing.sound_delay) = samples;
      timing.sound_frames = movie->sound.pcm.size() / kSoundChannels;
    }
    movie->timings.push_back(timing);
    movie->total_frames += row.frames;
  }
  return movie;
}

}  // namespace hq7

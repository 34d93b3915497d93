// The session save reader over every section: contents within their limits that the writer gives
// back byte for byte (versions 9 and 10) or as a version-9 file that reads back the same (older
// versions), or one of the refusals of the format, of the core checkpoint and of the checks
// against the restored guest memory. Random bytes pass neither the trailer's SHA-256 nor the
// checkpoint's CRC, so the first input byte chooses whether the harness writes them in first: bit
// 0 the checkpoint's CRC, bit 1 the trailer.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "harness.h"
#include "media/legacy_looping_voices.h"
#include "media/media_save_sections.h"
#include "media/session_save_contents.h"
#include "persist/core_checkpoint.h"
#include "persist/crc32.h"
#include "persist/session_save_format.h"
#include "platform/sha256.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint8_t kPatchCheckpointCrc = 1;
constexpr std::uint8_t kPatchTrailer = 2;
constexpr char kExecutableSha256[] =
    "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";

const hq7::CheckpointIdentity& identity() {
  static const hq7::CheckpointIdentity kIdentity =
      hq7::session_checkpoint_identity(kExecutableSha256);
  return kIdentity;
}

// The disc's answers, made from what the save holds so that every branch of the old rules is
// reachable: one movie part per plan row, timed by the row's numbers, with PSS audio when the
// plan's final flag is set; two channels for odd sound ids.
class FuzzMediaSource final : public hq7::SavedMediaSource {
 public:
  hq7::MovieTimings prepared_movie(const hq7::SavedScene& scene) override {
    hq7::MovieTimings movie;
    movie.pss_audio = scene.plan.final_plan != 0;
    for (const hq7::MediaPlanRow& row : scene.plan.rows)
      movie.parts.push_back({row.member_number, row.type_index, row.type_flags, row.member_number});
    return movie;
  }
  std::uint32_t sound_channels(std::uint32_t sound_id) override { return 1 + (sound_id & 1); }
};

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Writes the CRC of the checkpoint that follows the story, where the lengths leave one in place.
void patch_checkpoint_crc(std::vector<std::uint8_t>& file) {
  const std::size_t payload = file.size() < 64 ? 0 : file.size() - 64;
  const std::size_t story_at = hq7::kSessionSaveHeaderSize;
  if (payload < story_at + 4) return;
  const std::size_t count_at = story_at + 4 + std::size_t{le32(file, story_at)};
  if (count_at > payload || payload - count_at < 4) return;
  const std::size_t checkpoint = le32(file, count_at);
  const std::size_t start = count_at + 4;
  if (checkpoint < 4 || checkpoint > payload - start) return;
  const std::uint32_t crc =
      hq7::crc32(std::span<const std::uint8_t>(file).subspan(start, checkpoint - 4));
  std::memcpy(file.data() + start + checkpoint - 4, &crc, 4);
}

void patch_trailer(std::vector<std::uint8_t>& file) {
  if (file.size() < hq7::kSessionSaveTrailerSize) return;
  const std::size_t payload = file.size() - hq7::kSessionSaveTrailerSize;
  const std::string digest =
      hq7::platform::sha256_hex(std::span<const std::uint8_t>(file).first(payload));
  std::memcpy(file.data() + payload, digest.data(), digest.size());
}

void check_limits(const hq7::SessionSaveContents& contents) {
  require(contents.rules.version >= 1 && contents.rules.version <= 10, "version outside 1..10");
  require(contents.story.size() <= 8 && contents.story.find('\0') == std::string::npos,
          "story outside its limit");
  require(contents.guest != nullptr && !contents.guest->in_transaction(), "no guest memory");
  require(contents.scenes.size() <= hq7::kSavedSceneLimit, "too many scenes");
  for (const hq7::SavedScene& scene : contents.scenes) {
    require(scene.plan.rows.size() <= hq7::kSavedPlanRowLimit, "too many rows");
    require(scene.plan.music_names.size() <= 1, "too many music names");
    for (const hq7::MediaPlanRow& row : scene.plan.rows)
      require(row.kind <= 3 && row.audio_class <= 2, "row kind or audio class past its limit");
  }
  require(contents.voices.size() <= hq7::kSavedVoiceLimit, "too many voices");
  for (const hq7::SavedMixerVoice& voice : contents.voices)
    require(voice.source_digest.size() <= 64, "digest past its limit");
  require(contents.glyphs.size() <= 100'000, "too many glyphs");
  require(contents.rules.music_voice() || !contents.music, "music in a file before version 3");
}

// Everything but the voices and the music, whose floats may be NaN; the caller compares those
// through their bytes.
bool same_contents(const hq7::SessionSaveContents& a, const hq7::SessionSaveContents& b) {
  return a.story == b.story && a.scenes == b.scenes && a.presentation == b.presentation &&
         a.scene_worker == b.scene_worker && a.voices.size() == b.voices.size() &&
         a.music.has_value() == b.music.has_value() && a.last_pcm == b.last_pcm &&
         a.glyphs == b.glyphs && a.guest->manager_address() == b.guest->manager_address() &&
         a.guest->frame_counter() == b.guest->frame_counter() &&
         std::memcmp(a.guest->bytes().data(), b.guest->bytes().data(), hq7::kGuestRamSize) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  std::vector<std::uint8_t> file(input.rest().begin(), input.rest().end());
  if ((flags & kPatchCheckpointCrc) != 0) patch_checkpoint_crc(file);
  if ((flags & kPatchTrailer) != 0) patch_trailer(file);
  FuzzMediaSource media;
  try {
    const hq7::SessionSaveContents contents =
        hq7::read_session_save_contents(file, identity(), media);
    check_limits(contents);
    const std::vector<std::uint8_t> written =
        hq7::write_session_save_contents(contents, identity());
    if (contents.rules.version >= hq7::kSessionSaveVersion) {
      require(written == file, "current version written back differently");
    } else {
      const hq7::SessionSaveContents again =
          hq7::read_session_save_contents(written, identity(), media);
      require(again.rules.version == hq7::kSessionSaveVersion, "old save not written as 9");
      require(same_contents(contents, again), "old save reads back differently");
      require(hq7::write_session_save_contents(again, identity()) == written,
              "old save written twice differently");
    }
  } catch (const std::out_of_range& error) {
    // A glyph's addresses, and the checkpoint's manager record, must lie inside guest memory.
    hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(error, {hq7::kInvalidSessionFileSizeMessage,
                                      hq7::kSessionChecksumMessage,
                                      hq7::kUnsupportedSessionVersionMessage,
                                      hq7::kTruncatedSessionSaveMessage,
                                      hq7::kInvalidSavedCountMessage,
                                      hq7::kSavedNulMessage,
                                      hq7::kInvalidSavedBoolMessage,
                                      hq7::kTrailingSessionDataMessage,
                                      hq7::kInvalidLegacyLoopingTableMessage,
                                      hq7::kMismatchedTextOwnerMessage,
                                      hq7::kUnboundSceneWorkerGenerationMessage,
                                      hq7::kInvalidSavedMoviePartMessage,
                                      hq7::kInvalidSavedMovieRateMessage,
                                      hq7::kCheckpointFramingMessage,
                                      hq7::kCheckpointChecksumMessage,
                                      hq7::kCheckpointLayoutMessage,
                                      hq7::kCheckpointIdentityMismatchMessage,
                                      hq7::kCheckpointPageCountMessage,
                                      hq7::kCheckpointPageOrderMessage,
                                      hq7::kCheckpointZeroPageMessage});
  }
  return 0;
}

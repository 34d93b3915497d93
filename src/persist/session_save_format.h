#pragma once

// The session save file ".hq7save": everything needed to continue a running game, as one byte
// string that ends in the SHA-256 of everything before it, written as 64 lower-case hexadecimal
// characters. Its sections follow each other with no gaps and no markers: header ("HQ7WIN", the
// version, 0), story, guest memory (a core checkpoint), prepared scenes, presentation, scene
// worker, sound voices, music voice, last PCM frame, text glyphs, trailer. Integers are
// little-endian, a count is 4 bytes, a string is a count and that many bytes without terminator, a
// bool one byte (0 or 1), a word list a count of at most 16 and that many 4-byte words. Fields
// added by a later version are simply absent from older files.
//
// This header holds the two primitives every section is written and read with (SaveBuffer and
// SaveReader), the checks of the file as a whole, the session identity of its core checkpoint and
// what each version of the format changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persist/core_checkpoint.h"

namespace hq7 {

inline constexpr char kSessionSaveExtension[] = ".hq7save";

inline constexpr std::array<std::uint8_t, 6> kSessionSaveMagic = {'H', 'Q', '7', 'W', 'I', 'N'};
inline constexpr std::size_t kSessionSaveHeaderSize = 8;
inline constexpr std::size_t kSessionSaveTrailerSize = 64;
inline constexpr std::size_t kMinSessionSaveFileSize =
    kSessionSaveHeaderSize + kSessionSaveTrailerSize;
inline constexpr std::size_t kMaxSessionSaveFileSize = 0x4000000;
inline constexpr std::size_t kMaxSessionSavePayloadSize =
    kMaxSessionSaveFileSize - kSessionSaveTrailerSize;
static_assert(kMinSessionSaveFileSize == 72 && kMaxSessionSavePayloadSize == 67'108'800);

// The oldest version read, the version written, and the version written for a game bound to a
// memory-card record (the layout of 9).
inline constexpr std::uint8_t kOldestSessionSaveVersion = 1;
inline constexpr std::uint8_t kSessionSaveVersion = 9;
inline constexpr std::uint8_t kCardBoundSessionSaveVersion = 10;

// The ABI revision of the core checkpoint in every session save.
inline constexpr std::uint32_t kSessionCheckpointAbiRevision = 1;

inline constexpr char kInvalidSessionFileSizeMessage[] = "Invalid session file size";
inline constexpr char kIncompleteSessionReadMessage[] = "Incomplete session save read";
inline constexpr char kSessionChecksumMessage[] = "Session save checksum mismatch";
inline constexpr char kUnsupportedSessionVersionMessage[] = "Unsupported session save version";
inline constexpr char kTruncatedSessionSaveMessage[] = "Truncated session save";
inline constexpr char kInvalidSavedCountMessage[] = "Invalid saved collection length";
inline constexpr char kSavedNulMessage[] = "NUL in session identifier";
inline constexpr char kInvalidSavedBoolMessage[] = "Invalid saved boolean";
inline constexpr char kTrailingSessionDataMessage[] = "Unexpected trailing session data";
inline constexpr char kInvalidSourceIdentityMessage[] = "Invalid source identity";
inline constexpr char kSaveTooLargeMessage[] = "Save is too large";
inline constexpr char kSessionSaveSizeLimitMessage[] = "Session save exceeds size limit";

// The writer's refusals of a value that its reader would refuse or could not give back, each
// followed by the name of the field, so that a save never reports a success its load refuses.
inline constexpr char kSavedFieldOverLimitPrefix[] = "Saved field exceeds its limit: ";
inline constexpr char kSavedFieldNulPrefix[] = "Saved field holds a NUL byte: ";
inline constexpr char kSavedFieldNotBoolPrefix[] = "Saved field is not a boolean: ";

// Word lists hold at most this many words.
inline constexpr std::uint32_t kSavedWordListLimit = 16;

// What a file of one version holds and which load rules apply to it.
struct SessionSaveVersionRules {
  std::uint8_t version = 0;

  // Presentation: movie part and frame. Scene worker: movie part, frame, phase, playing, looping.
  bool movie_position() const { return version >= 2; }
  bool music_voice() const { return version >= 3; }
  bool voice_lane_and_volume() const { return version >= 4; }
  // Before version 5 a playing movie's sample position is derived from its frame position.
  bool movie_sample_position() const { return version >= 5; }
  bool voice_pan() const { return version >= 6; }
  bool voice_pitch() const { return version >= 7; }
  // Looping voices take missing values from the game's own table of looping voices.
  bool legacy_looping_voices() const { return version < 7; }
  bool glyph_address_24() const { return version >= 8; }
  // The load puts back the scene fade callback that older games left 0.
  bool scene_fade_fixup() const { return version <= 7; }
  // The load accepts a pending scene descriptor that the game had already completed.
  bool completed_descriptor_accepted() const { return version <= 8; }
  bool card_bound() const { return version == kCardBoundSessionSaveVersion; }
};

// The 32 bytes of a digest written as 64 hexadecimal characters of either case, the high half of
// each byte first; anything else raises kInvalidSourceIdentityMessage.
std::array<std::uint8_t, 32> parse_digest_hex(std::string_view text);

// The identity of a session save's core checkpoint: the game executable's SHA-256 (as the disc
// manifest gives it), the built-in assets identity and ABI revision 1.
CheckpointIdentity session_checkpoint_identity(std::string_view executable_sha256);

// The growable byte string a save is written into.
class SaveBuffer {
 public:
  // The low `width` bytes of value, least significant first.
  void append_le(std::uint64_t value, std::size_t width);
  // A count, then the bytes. Refuses with kSaveTooLargeMessage a span longer than the largest file
  // or one that would take the buffer past it.
  void append_bytes(std::span<const std::uint8_t> bytes);

  void append_float(float value);
  // A string field: refused, naming the field, when it is longer than its read limit or holds a
  // zero byte.
  void append_string(std::string_view text, std::uint32_t limit, std::string_view field);
  // A count field: refused, naming the field, above its read limit.
  void append_count(std::uint64_t count, std::uint32_t limit, std::string_view field);
  // A bool field stored from its byte: refused, naming the field, unless it is 0 or 1.
  void append_bool(std::uint8_t value, std::string_view field);
  void append_word_list(std::span<const std::uint32_t> words, std::string_view field);

  // Room for a buffer of that many bytes, so that a large save grows its storage once.
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A cursor over a save's payload (the file without its trailer). Every read checks first that the
// bytes it needs remain (kTruncatedSessionSaveMessage), then advances.
class SaveReader {
 public:
  explicit SaveReader(std::span<const std::uint8_t> payload, std::size_t position = 0);

  std::uint8_t read_u8() { return static_cast<std::uint8_t>(read_le(1)); }
  std::uint16_t read_u16() { return static_cast<std::uint16_t>(read_le(2)); }
  std::uint32_t read_u32() { return static_cast<std::uint32_t>(read_le(4)); }
  std::uint64_t read_u64() { return read_le(8); }
  std::int32_t read_i32() { return static_cast<std::int32_t>(read_u32()); }
  float read_float();
  // A count above limit raises kInvalidSavedCountMessage.
  std::uint32_t read_count(std::uint32_t limit);
  // A string longer than limit raises kInvalidSavedCountMessage, one holding a zero byte
  // kSavedNulMessage.
  std::string read_string(std::uint32_t limit);
  // Only 0 and 1; anything else raises kInvalidSavedBoolMessage.
  bool read_bool();
  std::vector<std::uint32_t> read_word_list();
  // A count of at most limit and that many bytes, viewed in place.
  std::span<const std::uint8_t> read_bytes(std::uint32_t limit);
  // Exactly out.size() bytes.
  void read_into(std::span<std::uint8_t> out);

  std::size_t position() const { return position_; }
  bool at_end() const { return position_ == payload_.size(); }
  // Raises kTrailingSessionDataMessage unless the whole payload has been read.
  void expect_end() const;

 private:
  std::uint64_t read_le(std::size_t width);
  std::span<const std::uint8_t> take(std::size_t count);

  std::span<const std::uint8_t> payload_;
  std::size_t position_ = 0;
};

// A session save file that passed the checks of the file as a whole: its size, its trailer and its
// header.
struct CheckedSessionSave {
  // Sections 1 to 10, viewed in the caller's bytes.
  std::span<const std::uint8_t> payload;
  // The trailer's 64 characters: the SHA-256 of the payload.
  std::string digest;
  SessionSaveVersionRules rules;

  // A reader of the payload positioned after the header.
  SaveReader sections() const { return SaveReader(payload, kSessionSaveHeaderSize); }
};

// Steps of reading a file before its sections: the size (72 to 67,108,864 bytes), the trailer
// against the SHA-256 of everything before it, then the magic, the version (1 to 10) and the zero
// byte; each with its refusal text above.
CheckedSessionSave check_session_save(std::span<const std::uint8_t> file);

// The whole file in one read: kInvalidSessionFileSizeMessage when it cannot be opened or its size
// is outside the file limits, kIncompleteSessionReadMessage when the read fails.
std::vector<std::uint8_t> read_session_save_file(const std::filesystem::path& path);

// A buffer holding the header: version 9, or 10 for a card-bound game.
SaveBuffer begin_session_save(bool card_bound);

// The file of a complete payload: refused with kSessionSaveSizeLimitMessage above the payload
// limit, otherwise the payload followed by its SHA-256 text.
std::vector<std::uint8_t> finish_session_save(SaveBuffer buffer);

}  // namespace hq7

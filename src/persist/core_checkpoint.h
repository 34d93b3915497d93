#pragma once

// The core checkpoint: the whole guest memory of a game as one self-checking byte string. It holds
// the non-zero 4096-byte pages of the image, the manager-record address and the frame counter kept
// beside it, and an identity that ties it to one game executable, one set of game assets and one
// revision of the native layout. Every session save embeds one.
//
// Byte string (little-endian): "HQ7SAVE\0", version 1, RAM size, page size, ABI revision,
// executable identity (32), assets identity (32), manager address, frame counter (64-bit), page
// count n, then n records of page index and 4096 page bytes in strictly increasing index order,
// then the CRC-32 of everything before it. Zero pages are never stored, so one image has exactly
// one checkpoint.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "guest/guest_ram.h"

namespace hq7 {

inline constexpr char kCheckpointIdentityRequiredMessage[] =
    "A checkpoint requires explicit executable/assets identities and ABI revision";
inline constexpr char kCheckpointDuringStepMessage[] =
    "Checkpoint requested during a partial native step";
inline constexpr char kCheckpointFramingMessage[] = "Invalid core checkpoint framing";
inline constexpr char kCheckpointChecksumMessage[] = "Core checkpoint checksum mismatch";
inline constexpr char kCheckpointLayoutMessage[] =
    "Unsupported core checkpoint version or RAM layout";
inline constexpr char kCheckpointIdentityMismatchMessage[] =
    "Core checkpoint belongs to different game data or core ABI";
inline constexpr char kCheckpointPageCountMessage[] = "Invalid core checkpoint page count";
inline constexpr char kCheckpointPageOrderMessage[] = "Unordered/duplicate core checkpoint page";
inline constexpr char kCheckpointZeroPageMessage[] = "Noncanonical zero checkpoint page";
inline constexpr char kCheckpointCannotOpenMessage[] = "Cannot open core checkpoint";
inline constexpr char kCheckpointSizeLimitMessage[] = "Core checkpoint exceeds size limit";
inline constexpr char kCheckpointChangedMessage[] =
    "Core checkpoint changed or truncated while reading";

inline constexpr std::uint32_t kCoreCheckpointVersion = 1;
inline constexpr std::size_t kCoreCheckpointHeaderSize = 104;
inline constexpr std::size_t kCoreCheckpointPageRecordSize = 4 + kGuestPageSize;
// Header and CRC of a checkpoint with no pages; every checkpoint is this plus whole page records.
inline constexpr std::size_t kMinCoreCheckpointSize = kCoreCheckpointHeaderSize + 4;
inline constexpr std::size_t kMaxCoreCheckpointSize =
    kMinCoreCheckpointSize + kCoreCheckpointPageRecordSize * kGuestPageCount;
// The framing test's bound lies a little above the largest valid checkpoint; the page-count test
// refuses the lengths between the two.
inline constexpr std::size_t kCoreCheckpointFramingLimit = 33'587'328;
// A checkpoint file of this size or more is refused before it is read.
inline constexpr std::uint64_t kCoreCheckpointFileSizeLimit = kCoreCheckpointFramingLimit + 1;

// Field offsets of the header.
struct CoreCheckpointHeader {
  static constexpr std::size_t kMagic = 0;
  static constexpr std::size_t kVersion = 8;
  static constexpr std::size_t kRamSize = 12;
  static constexpr std::size_t kPageSize = 16;
  static constexpr std::size_t kAbiRevision = 20;
  static constexpr std::size_t kExecutableIdentity = 24;
  static constexpr std::size_t kAssetsIdentity = 56;
  static constexpr std::size_t kManagerAddress = 88;
  static constexpr std::size_t kFrameCounter = 92;
  static constexpr std::size_t kPageCount = 100;
};
static_assert(CoreCheckpointHeader::kPageCount + 4 == kCoreCheckpointHeaderSize);
static_assert(kMaxCoreCheckpointSize == 33'587'308);

inline constexpr std::array<std::uint8_t, 8> kCoreCheckpointMagic = {'H', 'Q', '7', 'S',
                                                                     'A', 'V', 'E', 0};

struct CheckpointIdentity {
  std::array<std::uint8_t, 32> executable_identity{};
  std::array<std::uint8_t, 32> assets_identity{};
  std::uint32_t abi_revision = 0;

  // Explicit: neither identity is all zero bytes and the revision is not 0.
  bool is_explicit() const;
  // Raises kCheckpointIdentityRequiredMessage unless the identity is explicit.
  void validate() const;

  bool operator==(const CheckpointIdentity&) const = default;
};

// The checkpoint of ram's image as it stands. Refused inside an open guest transaction, so that a
// half-applied native step is never captured. Every page scan and copy is a bounds check of ram
// and counts against its open access budget: one for the manager record (when its address is not
// 0), one per page scanned and one more per page stored. The image is left as it is.
std::vector<std::uint8_t> build_core_checkpoint(GuestRam& ram, const CheckpointIdentity& identity);

// A new GuestRam holding the image, manager address and frame counter of a checkpoint, after the
// whole string has been validated against identity; nothing of a refused string survives. Checks
// run in a fixed order (framing, checksum, layout, identity, manager range, page count, pages), so
// a damaged string reports the first one it fails.
std::unique_ptr<GuestRam> restore_core_checkpoint(std::span<const std::uint8_t> checkpoint,
                                                  const CheckpointIdentity& identity);

// A checkpoint stored alone in a file, replaced atomically through the target's ".pending"
// temporary; failures are those of the atomic replacement.
void write_core_checkpoint_file(const std::filesystem::path& target, GuestRam& ram,
                                const CheckpointIdentity& identity);
std::unique_ptr<GuestRam> read_core_checkpoint_file(const std::filesystem::path& path,
                                                    const CheckpointIdentity& identity);

}  // namespace hq7

#pragma once

// The file "card.bin" that holds the emulated memory card: the magic "HQ7CARD1", a count, then
// one record per card file (path length, data size, modification time, path, data), all
// little-endian, in ascending path order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

inline constexpr char kCardVolumeFileName[] = "card.bin";
inline constexpr char kCardWriterLockName[] = "writer.lock";
inline constexpr char kCardVolumeMagic[] = "HQ7CARD1";
inline constexpr std::size_t kCardVolumeMagicSize = 8;

inline constexpr std::uint32_t kCardClusterCount = 8192;
inline constexpr std::uint32_t kCardClusterSize = 1024;
inline constexpr std::uint32_t kMaxCardFileCount = 8192;
inline constexpr std::size_t kMaxCardPathLength = 80;
inline constexpr std::uint32_t kMaxCardFileSize = 0x800000;
// 9999-12-31 23:59:59 UTC.
inline constexpr std::uint64_t kMaxCardModificationTime = 253402300799;

inline constexpr char kOpenCardVolumeMessage[] = "Open memory card volume";
inline constexpr char kInvalidCardVolumeMessage[] = "Invalid card volume";
inline constexpr char kTruncatedCardVolumeMessage[] = "Truncated card volume";
inline constexpr char kInvalidCardFileCountMessage[] = "Invalid card file count";
inline constexpr char kInvalidCardFileHeaderMessage[] = "Invalid card file header";
inline constexpr char kInvalidCardPathMessage[] = "Invalid card path";
inline constexpr char kTruncatedCardFileMessage[] = "Truncated card file";
inline constexpr char kTrailingCardVolumeDataMessage[] = "Trailing card volume data";

// One file of the card: its whole content (1 to kMaxCardFileSize bytes) and its modification
// time in whole seconds since 1970-01-01 UTC.
struct CardFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t modification_time = 0;

  bool operator==(const CardFile&) const = default;
};

// Card files by path, in byte-wise path order.
using CardFileMap = std::map<std::string, CardFile>;

// A directory name, one '/', a file name: 1 to 80 characters of letters, digits, '_', '.' and '-',
// neither part ".", no "..".
bool is_valid_card_path(std::string_view path);

// The clusters a file of size bytes occupies.
constexpr std::uint32_t card_clusters(std::size_t size) {
  return static_cast<std::uint32_t>((size + kCardClusterSize - 1) / kCardClusterSize);
}

std::uint64_t card_clusters_of(const CardFileMap& files);

// The files of "card.bin" in directory; empty when directory is empty or holds no "card.bin".
// std::system_error "Open memory card volume" when it cannot be opened, std::runtime_error with
// one of the texts above when its content is refused.
CardFileMap read_card_volume(const std::filesystem::path& directory);

// The files of a "card.bin" held in memory: the same reader as read_card_volume, with the same
// messages. Both take the bytes as they need them, and a record's data a piece at a time, so a
// volume that declares more than it holds is refused having allocated little more than it holds.
CardFileMap read_card_volume_bytes(std::span<const std::uint8_t> bytes);

// The "card.bin" bytes of files.
std::vector<std::uint8_t> serialize_card_volume(const CardFileMap& files);

}  // namespace hq7

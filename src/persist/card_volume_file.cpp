/*
 * Turns the byte image of a memory card into a map of files and back, refusing on reading an image
 * that breaks the format's limits. Both public readers wrap their input in a CardVolumeSource, and
 * read_volume pulls from it strictly forward through a VolumeReader, so nothing is read twice. A
 * cluster total is carried from record to record, which makes the capacity limit hold for the card
 * as a whole. The writer does not check its input, so the map it gets must already keep those
 * limits.
 */
#include "persist/card_volume_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace hq7 {
namespace {

constexpr std::string_view kCardPathCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.-";
// One byte of path length, four of data size and eight of modification time.
constexpr std::size_t kRecordHeaderSize = 13;
// A record's data is read in pieces of this size, so its vector grows only as its bytes arrive.
constexpr std::size_t kDataPieceBytes = 0x10000;

// The caller keeps offset + width within N and width at most 8. Bytes 0x10, 0x27 read with width 2
// give 0x2710, or 10000. Each byte is widened before the shift, as shifts reach 56 bits.
template <std::size_t N>
std::uint64_t little_endian(const std::array<std::uint8_t, N>& bytes, std::size_t offset,
                            std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// Where the reader takes the bytes of a volume from, in order.
class CardVolumeSource {
 public:
  virtual ~CardVolumeSource() = default;
  // Fills as much of `out` as the source still holds; returns how many bytes it filled.
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
};

class StreamSource final : public CardVolumeSource {
 public:
  explicit StreamSource(std::ifstream& stream) : stream_(stream) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // At the end of the file gcount is smaller than the request, and the failed stream then yields
    // 0 for later reads.
    return static_cast<std::size_t>(stream_.gcount());
  }

 private:
  std::ifstream& stream_;
};

class BytesSource final : public CardVolumeSource {
 public:
  explicit BytesSource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t count = std::min(out.size(), rest_.size());
    std::copy_n(rest_.begin(), count, out.begin());
    rest_ = rest_.subspan(count);
    return count;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

class VolumeReader {
 public:
  explicit VolumeReader(CardVolumeSource& source) : source_(source) {}

  // False means the source ended early; part of the destination may be filled by then, and those
  // bytes are gone from the source.
  bool read(void* destination, std::size_t size) {
    return source_.read({static_cast<std::uint8_t*>(destination), size}) == size;
  }

  // `size` bytes into a new vector that grows a piece at a time as the bytes arrive; false when
  // the source ends first.
  bool read_data(std::vector<std::uint8_t>& data, std::size_t size) {
    while (data.size() < size) {
      const std::size_t done = data.size();
      // The last piece is cut to what remains, so the read stops at the record's end: 150000 bytes
      // arrive as 65536, 65536 and 18928.
      data.resize(done + std::min(kDataPieceBytes, size - done));
      if (!read(data.data() + done, data.size() - done)) return false;
    }
    return true;
  }

  // Takes a byte from the source if there is one, so it can only be the last call on a reader.
  bool at_end() {
    char extra = 0;
    return !read(&extra, 1);
  }

 private:
  CardVolumeSource& source_;
};

void read_record(VolumeReader& reader, CardFileMap& files, std::uint64_t& clusters) {
  std::array<std::uint8_t, kRecordHeaderSize> header{};
  if (!reader.read(header.data(), header.size()))
    throw std::runtime_error(kTruncatedCardVolumeMessage);
  const std::size_t path_length = header[0];
  const auto size = static_cast<std::uint32_t>(little_endian(header, 1, 4));
  const std::uint64_t time = little_endian(header, 5, 8);
  // The size is limited before it enters the cluster sum. A file of 1025 bytes takes 2 clusters,
  // and one of the largest size, 0x800000 bytes, takes all 8192.
  if (path_length < 1 || path_length > kMaxCardPathLength || size < 1 || size > kMaxCardFileSize ||
      clusters + card_clusters(size) > kCardClusterCount || time > kMaxCardModificationTime) {
    throw std::runtime_error(kInvalidCardFileHeaderMessage);
  }
  clusters += card_clusters(size);

  std::string path(path_length, '\0');
  // A repeated path is refused here because emplace would silently keep the first file and drop
  // the second. Records out of path order are accepted, and the map sorts them.
  if (!reader.read(path.data(), path.size()) || !is_valid_card_path(path) || files.contains(path))
    throw std::runtime_error(kInvalidCardPathMessage);
  CardFile file{{}, time};
  if (!reader.read_data(file.bytes, size)) throw std::runtime_error(kTruncatedCardFileMessage);
  files.emplace(std::move(path), std::move(file));
}

CardFileMap read_volume(CardVolumeSource& source) {
  VolumeReader reader(source);

  std::array<char, kCardVolumeMagicSize> magic{};
  if (!reader.read(magic.data(), magic.size()) ||
      std::memcmp(magic.data(), kCardVolumeMagic, kCardVolumeMagicSize) != 0) {
    throw std::runtime_error(kInvalidCardVolumeMessage);
  }
  std::array<std::uint8_t, 4> count_bytes{};
  if (!reader.read(count_bytes.data(), count_bytes.size()))
    throw std::runtime_error(kTruncatedCardVolumeMessage);
  const std::uint64_t count = little_endian(count_bytes, 0, 4);
  // A file holds at least one byte and so at least one cluster, which is why a full card cannot
  // have more than 8192 files.
  if (count > kMaxCardFileCount) throw std::runtime_error(kInvalidCardFileCountMessage);

  CardFileMap files;
  std::uint64_t clusters = 0;
  for (std::uint64_t i = 0; i < count; ++i) read_record(reader, files, clusters);
  if (!reader.at_end()) throw std::runtime_error(kTrailingCardVolumeDataMessage);
  return files;
}

}  // namespace

bool is_valid_card_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxCardPathLength) return false;
  // Exactly one slash is allowed, and not at either end: "a/b" passes, while "/b", "a/" and
  // "a/b/c" fail.
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash == path.size() - 1 ||
      path.find('/', slash + 1) != std::string_view::npos) {
    return false;
  }
  if (path.substr(0, slash) == "." || path.substr(slash + 1) == ".") return false;
  // Two dots in a row are refused anywhere, even inside a name such as "a/b..c".
  if (path.find("..") != std::string_view::npos) return false;
  return path.find_first_not_of(kCardPathCharacters) == std::string_view::npos;
}

// Rounds up file by file, so two files of one byte each count as 2 clusters.
std::uint64_t card_clusters_of(const CardFileMap& files) {
  std::uint64_t clusters = 0;
  for (const auto& [path, file] : files) clusters += card_clusters(file.bytes.size());
  return clusters;
}

CardFileMap read_card_volume(const std::filesystem::path& directory) {
  if (directory.empty()) return {};
  const std::filesystem::path volume_path = directory / kCardVolumeFileName;
  if (!std::filesystem::exists(std::filesystem::status(volume_path))) return {};

  // Cleared so that a code left by an earlier call is not reported as the reason; if opening sets
  // none, EIO stands in.
  errno = 0;
  std::ifstream stream(volume_path, std::ios::binary);
  if (!stream.is_open()) {
    const int code = errno != 0 ? errno : EIO;
    throw std::system_error(code, std::generic_category(), kOpenCardVolumeMessage);
  }
  StreamSource source(stream);
  return read_volume(source);
}

CardFileMap read_card_volume_bytes(std::span<const std::uint8_t> bytes) {
  BytesSource source(bytes);
  return read_volume(source);
}

std::vector<std::uint8_t> serialize_card_volume(const CardFileMap& files) {
  // The buffer gets its final size here and the cursor writes without bounds checks, so this sum
  // must match the puts below. One file with a 10-character path and 100 bytes of data needs 12 +
  // 13 + 10 + 100 = 135 bytes.
  std::size_t size = kCardVolumeMagicSize + 4;
  for (const auto& [path, file] : files)
    size += kRecordHeaderSize + path.size() + file.bytes.size();
  std::vector<std::uint8_t> out(size);
  std::uint8_t* cursor = out.data();
  const auto put_bytes = [&cursor](const void* bytes, std::size_t count) {
    std::memcpy(cursor, bytes, count);
    cursor += count;
  };
  const auto put_number = [&cursor](std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) *cursor++ = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put_bytes(kCardVolumeMagic, kCardVolumeMagicSize);
  put_number(files.size(), 4);
  // Map order gives the ascending path order, so equal maps produce identical bytes.
  for (const auto& [path, file] : files) {
    put_number(path.size(), 1);
    put_number(file.bytes.size(), 4);
    put_number(file.modification_time, 8);
    put_bytes(path.data(), path.size());
    put_bytes(file.bytes.data(), file.bytes.size());
  }
  return out;
}

}  // namespace hq7

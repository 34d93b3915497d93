#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

inline constexpr std::uint64_t kDiscImageSize = 0xD6408000;
inline constexpr std::uint64_t kDiscSectorBytes = 2048;
inline constexpr std::uint64_t kVolumeDescriptorOffset = 0x8000;

// Where one file lies in the image, in bytes.
struct DiscExtent {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const DiscExtent&, const DiscExtent&) = default;
};

using DiscMemberMap = std::map<std::string, DiscExtent, std::less<>>;

// The image file, read by extent. Not thread-safe: a shared image is read under its owner's mutex.
class DiscImageFile {
 public:
  // Raises "Game ISO could not be opened: " + path.
  explicit DiscImageFile(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }

  // `size` bytes at `offset`: "ISO extent outside disc" past the image's fixed size, "Incomplete
  // read from game ISO" when positioning or reading fails.
  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size);

 private:
  std::ifstream stream_;
  std::uint64_t size_ = 0;
};

// The stages at which the layout walk hands verified bytes to its caller.
enum class DiscStage { kVolumeDescriptor, kRootDirectory, kArchiveIndex };

// What the walk found: the executable's name and the member map (the executable under its name,
// then every file of the "DISC.FAD" archive under its path).
struct DiscLayout {
  std::string executable_name;
  DiscMemberMap members;
};

// Walks an image: its size, the volume descriptor, the root directory with "SYSTEM.CNF", the
// executable, "DISC.FAD" and "DISC4.FAD", and the archive index. `inspect` sees the bytes of each
// stage before anything is taken from them, so a verifying caller can refuse them first.
DiscLayout read_disc_layout(
    DiscImageFile& file,
    const std::function<void(DiscStage, std::span<const std::uint8_t>)>& inspect);

// Pieces of the walk, for their tests.
DiscExtent root_directory_extent(std::span<const std::uint8_t> volume_descriptor);
DiscMemberMap root_directory_records(std::span<const std::uint8_t> root_directory);
// Adds each file of the archive index to `members`; `archive_offset` is where "DISC.FAD" starts
// and `archive_end` where "DISC4.FAD" starts.
void add_archive_members(std::span<const std::uint8_t> index, std::uint64_t archive_offset,
                         std::uint64_t archive_end, DiscMemberMap& members);

// UTF-8 text of a path, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace hq7

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_only_file.h"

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

// Files by path: the paths live in one text buffer and an open-addressing table finds them, so
// building the map allocates a few times in all rather than once per path, and a lookup hashes the
// path once.
class DiscMemberMap {
 public:
  // Makes room for this many more entries and path bytes.
  void reserve(std::size_t entries, std::size_t path_bytes);
  // Adds a path; false, leaving the map as it was, when the path is already there.
  bool add(std::string_view path, DiscExtent extent);
  // Adds the path made of these pieces, one after the other; false as add.
  bool add_joined(std::initializer_list<std::string_view> pieces, DiscExtent extent);
  // Adds a path, or gives a path already there this extent.
  void assign(std::string_view path, DiscExtent extent);

  std::size_t size() const { return entries_.size(); }
  // nullptr for a path not in the map.
  const DiscExtent* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  // std::out_of_range for a path not in the map.
  const DiscExtent& at(std::string_view path) const;
  // Calls visit(path, extent) for every entry, in the order they were added.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Entry& entry : entries_) visit(path_of(entry), entry.extent);
  }

 private:
  struct Entry {
    std::uint32_t path_offset;
    std::uint32_t path_size;
    DiscExtent extent;
  };
  std::string_view path_of(const Entry& entry) const {
    return std::string_view(paths_).substr(entry.path_offset, entry.path_size);
  }
  // The slot holding the path, or the empty slot where it would go.
  std::size_t slot_of(std::string_view path) const;
  // Adds the path already appended to paths_ from `start`, unless it is in the map; there it
  // takes the extent when `replace` is set. True when the path was new.
  bool insert_appended(std::size_t start, DiscExtent extent, bool replace);
  void grow();

  std::string paths_;
  std::vector<Entry> entries_;
  // 1 + the entry's index, or 0 for an empty slot; a power of two at least twice the entries.
  std::vector<std::uint32_t> slots_;
};

// Raises "ISO extent outside disc" unless [offset, offset + size) lies inside the image's fixed
// size; every reader of extents makes this check before it reads.
void check_disc_extent(std::uint64_t offset, std::uint64_t size);

// What the layout walk reads: an image of some size, read by extent.
class DiscExtentReader {
 public:
  virtual ~DiscExtentReader() = default;

  virtual std::uint64_t size() const = 0;
  // `size` bytes at `offset`, after check_disc_extent.
  virtual std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) = 0;
};

// The image file, read by extent: each read is one positioned read of exactly the extent, with no
// stream buffer and no shared file position. A shared image is still read under its owner's mutex.
class DiscImageFile final : public DiscExtentReader {
 public:
  // Raises "Game ISO could not be opened: " + path.
  explicit DiscImageFile(const std::filesystem::path& path);

  std::uint64_t size() const override { return file_.size(); }

  // `size` bytes at `offset`: "ISO extent outside disc" past the image's fixed size, "Incomplete
  // read from game ISO" when positioning or reading fails.
  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) override;

 private:
  static platform::ReadOnlyFile open_file(const std::filesystem::path& path);

  platform::ReadOnlyFile file_;
};

// The stages at which the layout walk hands verified bytes to its caller.
enum class DiscStage { kVolumeDescriptor, kRootDirectory, kArchiveIndex };

// What the walk found: the executable's name and the member map (the executable under its name,
// then every file of the "DISC.FAD" archive under its path).
struct DiscLayout {
  std::string executable_name;
  DiscMemberMap members;
};

// Bounds on the extents the walk reads before anything vouches for them, far above what the
// supported disc holds (a root directory of a few sectors, an archive index of 32 bytes a file),
// so that an image of another kind is refused before it can make the walk allocate gigabytes.
inline constexpr std::uint64_t kMaxRootDirectoryBytes = 0x100000;
inline constexpr std::uint64_t kMaxArchiveIndexBytes = 0x1000000;
// The longest parent path of an archive member: ISO 9660's bound on a whole path.
inline constexpr std::size_t kMaxArchiveParentPathBytes = 255;

inline constexpr char kRootDirectoryTooLargeMessage[] = "ISO root directory larger than 1 MiB";
inline constexpr char kArchiveIndexTooLargeMessage[] = "DISC.FAD index larger than 16 MiB";

// Walks an image: its size, the volume descriptor, the root directory with "SYSTEM.CNF", the
// executable, "DISC.FAD" and "DISC4.FAD", and the archive index. `inspect` sees the bytes of each
// stage before anything is taken from them, so a verifying caller can refuse them first. A root
// directory or an index beyond the bounds above is refused before it is read.
DiscLayout read_disc_layout(
    DiscExtentReader& image,
    const std::function<void(DiscStage, std::span<const std::uint8_t>)>& inspect);

// Pieces of the walk, for their tests.
DiscExtent root_directory_extent(std::span<const std::uint8_t> volume_descriptor);
DiscMemberMap root_directory_records(std::span<const std::uint8_t> root_directory);
// Adds each file of the archive index to `members`; `archive_offset` is where "DISC.FAD" starts
// and `archive_end` where "DISC4.FAD" starts. A parent chain that leaves the index, comes back on
// itself or makes a parent path longer than kMaxArchiveParentPathBytes refuses the index with
// "Invalid main FAD file: entry " and the file entry's number.
void add_archive_members(std::span<const std::uint8_t> index, std::uint64_t archive_offset,
                         std::uint64_t archive_end, DiscMemberMap& members);

// UTF-8 text of a path, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace hq7

/*
 * Turns the bytes of a disc image into a map from path to byte extent. read_disc_layout drives the
 * walk: the volume descriptor locates the root directory, whose records locate SYSTEM.CNF, the
 * executable, DISC.FAD and DISC4.FAD, and the bytes of DISC.FAD are then parsed as 32-byte index
 * entries. Root records and archive members are both held in a DiscMemberMap, which keeps paths in
 * one string and finds them through a hash table. Malformed input ends the walk with an exception.
 * Name views and record references point into buffers owned by the caller, so those buffers must
 * outlive them.
 */
#include "disc/disc_layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "disc/system_cnf.h"

namespace hq7 {
namespace {

// Directory record fields.
constexpr std::size_t kRecordExtent = 2;
constexpr std::size_t kRecordLength = 10;
constexpr std::size_t kRecordFlags = 25;
constexpr std::size_t kRecordNameLength = 32;
constexpr std::size_t kRecordName = 33;
// 33 fixed bytes and a name of at least one byte.
constexpr std::size_t kMinRecordBytes = 34;
constexpr std::uint8_t kDirectoryFlag = 0x02;

// The root directory record inside the primary volume descriptor.
constexpr std::size_t kRootRecordInDescriptor = 156;

// Archive index entries.
constexpr std::size_t kIndexEntryBytes = 32;
constexpr std::size_t kEntryKind = 0;
constexpr std::size_t kEntryName = 4;
constexpr std::size_t kEntryNameBytes = 8;
constexpr std::size_t kEntryExtension = 12;
constexpr std::size_t kEntryExtensionBytes = 3;
// A parent's name is read across bytes 4 to 15, which for a file are split into the 8-byte name
// and the extension at 12.
constexpr std::size_t kEntryParentNameBytes = 12;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kEntrySector = 20;
constexpr std::size_t kEntryParent = 24;
constexpr std::uint32_t kNoParent = 0xFFFFFFFF;

constexpr std::string_view kSystemCnf = "SYSTEM.CNF";
constexpr std::string_view kArchive = "DISC.FAD";
constexpr std::string_view kArchiveEnd = "DISC4.FAD";

// Unchecked: the caller must make sure that four bytes exist from this offset. The casts come
// before the shifts because a byte promoted to int and shifted by 24 could reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A fixed-width text field: up to its first zero byte, trailing blanks not part of it.
std::string_view field_text(std::span<const std::uint8_t> bytes, std::size_t at,
                            std::size_t width) {
  const std::span<const std::uint8_t> field = bytes.subspan(at, width);
  std::size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  while (length > 0 && field[length - 1] == ' ') --length;
  return {reinterpret_cast<const char*>(field.data()), length};
}

[[noreturn]] void invalid_record() { throw std::runtime_error("Invalid ISO record"); }

// The reference points into the map, so the map must outlive it and must not grow meanwhile.
const DiscExtent& required_record(const DiscMemberMap& records, std::string_view name) {
  const DiscExtent* record = records.find(name);
  if (record == nullptr) throw std::runtime_error("Missing ISO root record: " + std::string(name));
  return *record;
}

// The path prefix of the children of each parent entry: the parents' names from the outermost
// down, each followed by "/". Each prefix is built once, however many files share it, into one
// text buffer.
class ParentPrefixes {
 public:
  explicit ParentPrefixes(std::span<const std::uint8_t> index)
      : index_(index), prefixes_(index.size() / kIndexEntryBytes) {}

  // Valid until the next call.
  std::string_view of_entry(std::size_t entry) {
    const std::uint32_t parent = le32(index_, entry * kIndexEntryBytes + kEntryParent);
    if (parent == kNoParent) return {};
    if (parent < prefixes_.size() && prefixes_[parent].state == kBuilt)
      return text_of(prefixes_[parent]);
    // Walk up to a parent already known (or the top), refusing a chain that leaves the index or
    // comes back on itself; then build the prefixes from the top down, refusing one that grows
    // too long, so that a long chain cannot make the prefixes grow with the square of its length.
    chain_.clear();
    // With a file under entry 5, 5 under 2 and 2 at the top, chain_ becomes {5, 2}; the second
    // loop then builds 2 before 5.
    for (std::uint32_t at = parent; at != kNoParent;
         at = le32(index_, std::size_t{at} * kIndexEntryBytes + kEntryParent)) {
      // The range test must come first: it guards both the prefixes_ lookup here and the le32 in
      // the loop's step. Meeting kOnChain means a cycle, since a completed call leaves its whole
      // chain kBuilt.
      if (at >= prefixes_.size() || prefixes_[at].state == kOnChain) refuse_entry(entry);
      if (prefixes_[at].state == kBuilt) break;
      prefixes_[at].state = kOnChain;
      chain_.push_back(at);
    }
    for (auto link = chain_.rbegin(); link != chain_.rend(); ++link) {
      const std::size_t at = std::size_t{*link} * kIndexEntryBytes;
      // Either the top or already kBuilt: the walk stopped there or the previous turn built it.
      const std::uint32_t above = le32(index_, at + kEntryParent);
      const std::string_view name = field_text(index_, at + kEntryName, kEntryParentNameBytes);
      const std::size_t above_size = above == kNoParent ? 0 : prefixes_[above].size;
      // The 1 is the slash. A 250-byte prefix above takes a 4-byte name (255 in all) but refuses a
      // 5-byte one.
      if (above_size + name.size() + 1 > kMaxArchiveParentPathBytes) refuse_entry(entry);
      Prefix& prefix = prefixes_[*link];
      const std::size_t start = text_.size();
      // The parent's prefix is text of this same buffer; append copies it before it lets go of
      // an outgrown buffer.
      if (above != kNoParent) text_.append(text_of(prefixes_[above]));
      text_.append(name);
      text_ += '/';
      prefix = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(text_.size() - start),
                kBuilt};
    }
    return text_of(prefixes_[parent]);
  }

 private:
  enum State : std::uint8_t { kUnknown, kOnChain, kBuilt };
  [[noreturn]] static void refuse_entry(std::size_t entry) {
    throw std::runtime_error("Invalid main FAD file: entry " + std::to_string(entry));
  }
  struct Prefix {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    State state = kUnknown;
  };
  std::string_view text_of(const Prefix& prefix) const {
    return std::string_view(text_).substr(prefix.offset, prefix.size);
  }

  std::span<const std::uint8_t> index_;
  std::vector<Prefix> prefixes_;
  std::vector<std::uint32_t> chain_;
  std::string text_;
};

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Sizes the table from the real capacity of entries_, doubling from 16 so that the size stays a
// power of two, as the mask in slot_of needs. For a capacity of 20 it goes 16, 32, 64, the first
// of these that is at least 40.
void DiscMemberMap::reserve(std::size_t entries, std::size_t path_bytes) {
  entries_.reserve(entries_.size() + entries);
  paths_.reserve(paths_.size() + path_bytes);
  std::size_t slots = slots_.empty() ? 16 : slots_.size();
  while (slots < 2 * entries_.capacity()) slots *= 2;
  if (slots != slots_.size()) {
    slots_.assign(slots, 0);
    for (std::size_t index = 0; index < entries_.size(); ++index)
      slots_[slot_of(path_of(entries_[index]))] = static_cast<std::uint32_t>(index + 1);
  }
}

// Asks for as many entries again as are held, so growth is geometric and adding stays cheap on
// average; the floor of 8 gives an empty map at least 16 slots.
void DiscMemberMap::grow() { reserve(std::max<std::size_t>(entries_.size(), 8), 0); }

// Needs a non-empty table with a free slot: the mask is the size less one, and the probe ends only
// on an equal path or an empty slot.
std::size_t DiscMemberMap::slot_of(std::string_view path) const {
  // A multiplicative hash over the path eight bytes at a time; paths are short, and the table
  // stays at most half full.
  std::uint64_t hash = path.size();
  std::size_t at = 0;
  for (; at + 8 <= path.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, path.data() + at, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15;
  }
  // The last 0 to 7 bytes, padded with zeros; a 10-byte path makes one full word and a 2-byte
  // tail. Seeding the hash with the length tells apart paths that differ just in trailing zero
  // bytes.
  std::uint64_t tail = 0;
  if (at < path.size()) std::memcpy(&tail, path.data() + at, path.size() - at);
  hash = (hash ^ tail) * 0x9E3779B97F4A7C15;
  // Multiplication carries differences upward, while the mask keeps the low bits, so high bits are
  // folded down first.
  hash ^= hash >> 29;
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  while (slots_[slot] != 0 && path_of(entries_[slots_[slot] - 1]) != path) slot = (slot + 1) & mask;
  return slot;
}

bool DiscMemberMap::insert_appended(std::size_t start, DiscExtent extent, bool replace) {
  // Growth comes before the lookup because it would move the slot. With 16 slots the eighth entry
  // fits (16 > 16 is false) and the ninth grows the table.
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  const std::string_view path = std::string_view(paths_).substr(start);
  const std::size_t slot = slot_of(path);
  if (slots_[slot] != 0) {
    if (replace) entries_[slots_[slot] - 1].extent = extent;
    // The appended text is dropped again, so a path already held leaves no second copy behind.
    paths_.resize(start);
    return false;
  }
  entries_.push_back(
      {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(path.size()), extent});
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

bool DiscMemberMap::add(std::string_view path, DiscExtent extent) {
  return add_joined({path}, extent);
}

bool DiscMemberMap::add_joined(std::initializer_list<std::string_view> pieces, DiscExtent extent) {
  const std::size_t start = paths_.size();
  for (const std::string_view piece : pieces) paths_.append(piece);
  return insert_appended(start, extent, false);
}

void DiscMemberMap::assign(std::string_view path, DiscExtent extent) {
  const std::size_t start = paths_.size();
  paths_.append(path);
  insert_appended(start, extent, true);
}

const DiscExtent* DiscMemberMap::find(std::string_view path) const {
  // slot_of cannot run on an empty table, where its mask would wrap to all ones.
  if (slots_.empty()) return nullptr;
  const std::uint32_t held = slots_[slot_of(path)];
  return held == 0 ? nullptr : &entries_[held - 1].extent;
}

const DiscExtent& DiscMemberMap::at(std::string_view path) const {
  const DiscExtent* extent = find(path);
  if (extent == nullptr) throw std::out_of_range("No disc member " + std::string(path));
  return *extent;
}

platform::ReadOnlyFile DiscImageFile::open_file(const std::filesystem::path& path) {
  try {
    return platform::ReadOnlyFile(path);
  } catch (const std::system_error&) {
    throw std::runtime_error("Game ISO could not be opened: " + path_text(path));
  }
}

DiscImageFile::DiscImageFile(const std::filesystem::path& path) : file_(open_file(path)) {}

void check_disc_extent(std::uint64_t offset, std::uint64_t size) {
  // Subtracting avoids offset + size, which could wrap in 64 bits; the first test keeps the
  // difference from going below zero. At offset 0xD6407800 a size of 2048 passes and 2049 fails.
  if (offset > kDiscImageSize || size > kDiscImageSize - offset)
    throw std::runtime_error("ISO extent outside disc");
}

std::vector<std::uint8_t> DiscImageFile::read_extent(std::uint64_t offset, std::uint64_t size) {
  check_disc_extent(offset, size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  try {
    got = file_.read_at(offset, bytes);
  } catch (const std::system_error&) {
    throw std::runtime_error("Incomplete read from game ISO");
  }
  if (got != size) throw std::runtime_error("Incomplete read from game ISO");
  return bytes;
}

DiscExtent root_directory_extent(std::span<const std::uint8_t> volume_descriptor) {
  return {std::uint64_t{le32(volume_descriptor, kRootRecordInDescriptor + kRecordExtent)} *
              kDiscSectorBytes,
          le32(volume_descriptor, kRootRecordInDescriptor + kRecordLength)};
}

DiscMemberMap root_directory_records(std::span<const std::uint8_t> root_directory) {
  DiscMemberMap records;
  std::size_t at = 0;
  while (at < root_directory.size()) {
    const std::size_t length = root_directory[at];
    // Records never cross a sector: the rest of a sector after its last record is zero.
    if (length == 0) {
      // Moves to the next sector start: 2000 becomes 2048, and 2048 itself becomes 4096, so the
      // loop advances even through a zero sector.
      at = (at / kDiscSectorBytes + 1) * kDiscSectorBytes;
      continue;
    }
    if (length < kMinRecordBytes || length > root_directory.size() - at) invalid_record();
    const std::span<const std::uint8_t> record = root_directory.subspan(at, length);
    const std::size_t name_length = record[kRecordNameLength];
    // The name must fit in its own record: length 34 allows one name byte, not two.
    if (length < kRecordName + name_length) invalid_record();
    at += length;
    if ((record[kRecordFlags] & kDirectoryFlag) != 0) continue;

    std::string_view name = field_text(record, kRecordName, name_length);
    // Drops the ISO version suffix, so "SYSTEM.CNF;1" is found as "SYSTEM.CNF".
    if (name.ends_with(";1")) name.remove_suffix(2);
    records.assign(name, {std::uint64_t{le32(record, kRecordExtent)} * kDiscSectorBytes,
                          le32(record, kRecordLength)});
  }
  return records;
}

void add_archive_members(std::span<const std::uint8_t> index, std::uint64_t archive_offset,
                         std::uint64_t archive_end, DiscMemberMap& members) {
  const std::size_t entry_count = index.size() / kIndexEntryBytes;
  // Paths are mostly shorter than the entries that name them; longer ones grow the buffer. One
  // entry more is for the executable the layout adds.
  members.reserve(entry_count + 1, index.size());
  ParentPrefixes prefixes(index);
  for (std::size_t entry = 0; entry < entry_count; ++entry) {
    const std::size_t at = entry * kIndexEntryBytes;
    // Entries of another kind or without a name add no member, yet a file can still reach them as
    // parents through of_entry.
    if (le32(index, at + kEntryKind) != 0 || index[at + kEntryName] == 0) continue;

    const std::string_view prefix = prefixes.of_entry(entry);
    const std::string_view name = field_text(index, at + kEntryName, kEntryNameBytes);
    const std::string_view extension =
        field_text(index, at + kEntryExtension, kEntryExtensionBytes);
    // Entry sectors count from the start of DISC.FAD: sector 3 with the archive at 0x100000 gives
    // 0x101800.
    const std::uint64_t offset =
        std::uint64_t{le32(index, at + kEntrySector)} * kDiscSectorBytes + archive_offset;
    const std::uint64_t size = le32(index, at + kEntrySize);
    // The bounds are tested without forming offset + size, and a repeated path fails here too,
    // because add_joined returns false. The dot goes in even with an empty extension, so "README"
    // without one becomes "README.".
    if (offset > archive_end || size > archive_end - offset ||
        !members.add_joined({prefix, name, ".", extension}, DiscExtent{offset, size})) {
      std::string path;
      path.append(prefix).append(name).append(1, '.').append(extension);
      throw std::runtime_error("Invalid main FAD file: " + path);
    }
  }
}

DiscLayout read_disc_layout(
    DiscExtentReader& image,
    const std::function<void(DiscStage, std::span<const std::uint8_t>)>& inspect) {
  // check_disc_extent compares with the fixed size, so the image must have exactly that size
  // before its extents are read.
  if (image.size() != kDiscImageSize) throw std::runtime_error("Incorrect game ISO size");

  const std::vector<std::uint8_t> descriptor =
      image.read_extent(kVolumeDescriptorOffset, kDiscSectorBytes);
  inspect(DiscStage::kVolumeDescriptor, descriptor);

  const DiscExtent root_extent = root_directory_extent(descriptor);
  if (root_extent.size > kMaxRootDirectoryBytes)
    throw std::runtime_error(kRootDirectoryTooLargeMessage);
  const std::vector<std::uint8_t> root = image.read_extent(root_extent.offset, root_extent.size);
  inspect(DiscStage::kRootDirectory, root);
  // Kept to the end of the walk, since the extents below are references into it.
  const DiscMemberMap records = root_directory_records(root);

  DiscLayout layout;
  const DiscExtent& system_cnf = required_record(records, kSystemCnf);
  if (system_cnf.size == 0 || system_cnf.size > kMaxSystemCnfBytes)
    throw std::runtime_error("Invalid SYSTEM.CNF: size outside 1 to 2048 bytes");
  layout.executable_name =
      executable_name_from_system_cnf(image.read_extent(system_cnf.offset, system_cnf.size));
  const DiscExtent& executable = required_record(records, layout.executable_name);
  const DiscExtent& archive = required_record(records, kArchive);
  const DiscExtent& archive_end = required_record(records, kArchiveEnd);

  if (archive.size > kMaxArchiveIndexBytes) throw std::runtime_error(kArchiveIndexTooLargeMessage);
  const std::vector<std::uint8_t> index = image.read_extent(archive.offset, archive.size);
  inspect(DiscStage::kArchiveIndex, index);
  // The start of DISC4.FAD bounds the members, not the recorded size of DISC.FAD, which is taken
  // as the length of the index alone.
  add_archive_members(index, archive.offset, archive_end.offset, layout.members);
  // Added after the archive, into the room the archive made: a member of the same name is refused
  // as a repeated path.
  if (!layout.members.add(layout.executable_name, executable))
    throw std::runtime_error("Invalid main FAD file: " + layout.executable_name);
  return layout;
}

}  // namespace hq7

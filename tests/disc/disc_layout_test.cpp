/*
 * Hand-built byte buffers check how a disc's layout is parsed, from root directory records through
 * the archive index to the whole sequence of reads. record() and index_entry() encode single
 * entries, append() strings them into a directory or an index, and the resulting DiscMemberMap or
 * exception text is compared with literal expectations. PreparedExtents then plays the image for
 * read_disc_layout: it hands out its buffers in the order reads arrive, so a case must list them
 * in the order the layout code asks for them.
 */
#include "disc/disc_layout.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hq7 {
namespace {

// Encodes an ISO 9660 directory record: total length at byte 0, first sector at 2, data size at
// 10, flags at 25, name length at 32, name from 33. The big-endian copies of sector and size stay
// zero, so the parser has to use the little-endian ones. The total must fit in byte 0, which holds
// for the short names used here.
std::vector<std::uint8_t> record(std::string_view name, std::uint32_t sector, std::uint32_t size,
                                 bool directory = false) {
  // The last term pads the record to an even length: a 6-byte name gives 33 + 6 + 1 = 40, while an
  // 11-byte name needs no pad and gives 44.
  std::vector<std::uint8_t> bytes(33 + name.size() + (name.size() + 1) % 2, 0);
  bytes[0] = static_cast<std::uint8_t>(bytes.size());
  for (int i = 0; i < 4; ++i) {
    bytes[2 + i] = static_cast<std::uint8_t>(sector >> (8 * i));
    bytes[10 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  bytes[25] = directory ? 2 : 0;
  bytes[32] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), bytes.begin() + 33);
  return bytes;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Turns acceptance and refusal into one comparable string. An exception that is not a
// std::runtime_error passes through and fails the test, so the type of a refusal is checked too.
std::string walk_outcome(const std::vector<std::uint8_t>& root) {
  try {
    root_directory_records(root);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(RootDirectoryRecords, SkipsZeroPaddingToTheNextSector) {
  std::vector<std::uint8_t> root;
  // A name of one zero byte is how ISO 9660 marks a directory's record of itself; the explicit
  // length keeps string_view from stopping at that byte. The directory flag keeps the record out
  // of the map, hence two members below.
  append(root, record(std::string_view("\0", 1), 20, 4096, true));
  append(root, record("FIRST.BIN;1", 30, 10));
  // The records so far take 34 + 44 = 78 bytes. The zeros after them begin with a zero length
  // byte, which must send the walk on to the next sector instead of ending it.
  root.resize(2048, 0);
  append(root, record("SECOND.BIN;1", 31, 20));
  root.resize(4096, 0);

  const DiscMemberMap records = root_directory_records(root);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at("FIRST.BIN"), (DiscExtent{30 * 2048, 10}));
  EXPECT_EQ(records.at("SECOND.BIN"), (DiscExtent{31 * 2048, 20}));
}

TEST(RootDirectoryRecords, NamesDropVersionAndTrailingBlanksAndSkipDirectories) {
  std::vector<std::uint8_t> root;
  append(root, record("MOVIES", 40, 2048, true));
  append(root, record("PLAIN", 41, 1));
  append(root, record("BLANKS  ", 42, 2));
  // Length 9 spans the embedded zero byte. The key ends at that byte, so XX is dropped along with
  // the version.
  append(root, record(std::string_view("ZERO\0XX;1", 9), 43, 3));
  const DiscMemberMap records = root_directory_records(root);
  EXPECT_FALSE(records.contains("MOVIES"));
  EXPECT_TRUE(records.contains("PLAIN"));
  EXPECT_TRUE(records.contains("BLANKS"));
  EXPECT_TRUE(records.contains("ZERO"));
}

TEST(RootDirectoryRecords, RefusesAMalformedNonZeroRecord) {
  std::vector<std::uint8_t> too_short = record("A.BIN;1", 30, 1);
  // With a 7-byte name the sound record is 40 bytes long. A stated length of 33 covers the fixed
  // fields but leaves no room for a name.
  too_short[0] = 33;
  std::vector<std::uint8_t> past_extent = record("A.BIN;1", 30, 1);
  // States 42 bytes where the extent holds 40.
  past_extent[0] = static_cast<std::uint8_t>(past_extent.size() + 2);
  std::vector<std::uint8_t> name_too_long = record("A.BIN;1", 30, 1);
  // A 20-byte name starting at byte 33 would end at 53, past the record's 40 bytes.
  name_too_long[32] = 20;
  for (const auto& root : {too_short, past_extent, name_too_long})
    EXPECT_EQ(walk_outcome(root), "Invalid ISO record");
}

TEST(RootDirectoryRecords, ALaterRecordOfANameReplacesTheEarlierOne) {
  std::vector<std::uint8_t> root;
  append(root, record("TWICE.BIN;1", 30, 10));
  // Without its version the first name equals this one, so both records share a key. The walk lets
  // the later one win, where add() would refuse the repeat.
  append(root, record("TWICE.BIN", 31, 20));
  const DiscMemberMap records = root_directory_records(root);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at("TWICE.BIN"), (DiscExtent{31 * 2048, 20}));
}

TEST(DiscMemberMap, FindsEveryPathAcrossGrowthAndRefusesRepeatsWithoutChange) {
  DiscMemberMap members;
  EXPECT_EQ(members.find("anything"), nullptr);
  EXPECT_THROW(members.at("anything"), std::out_of_range);

  // More paths than any reservation made, of lengths around the eight-byte steps of the hash.
  constexpr std::uint64_t kPaths = 1000;
  // The decimal n at the end keeps the paths distinct. Lengths run from 6 bytes for n = 0
  // ("DIR0/0") to 20, as for n = 103, which gets twelve x's.
  const auto path = [](std::uint64_t n) {
    return "DIR" + std::to_string(n % 7) + "/" + std::string(n % 13, 'x') + std::to_string(n);
  };
  // add_joined puts no separator between its pieces: the first four characters and a rest that
  // begins with the slash must give the same key as the whole path looked up below.
  for (std::uint64_t n = 0; n < kPaths; ++n)
    ASSERT_TRUE(members.add_joined({path(n).substr(0, 4), path(n).substr(4)}, {n * 2048, n}))
        << path(n);
  // Refused repeats must leave the stored extents alone, so the loop below still expects paths 5
  // and 6 at their first values. assign() replaces path 7 and adds one new path, hence kPaths + 1.
  EXPECT_FALSE(members.add(path(5), {1, 1}));
  EXPECT_FALSE(members.add_joined({path(6)}, {1, 1}));
  members.assign(path(7), {77, 7});
  members.assign("NEW/path", {88, 8});
  ASSERT_EQ(members.size(), kPaths + 1);
  for (std::uint64_t n = 0; n < kPaths; ++n) {
    const DiscExtent expected = n == 7 ? DiscExtent{77, 7} : DiscExtent{n * 2048, n};
    ASSERT_NE(members.find(path(n)), nullptr) << path(n);
    EXPECT_EQ(*members.find(path(n)), expected) << path(n);
  }
  EXPECT_EQ(members.at("NEW/path"), (DiscExtent{88, 8}));
  // A prefix of a stored path and a stored path with one more character must both miss, so a
  // lookup has to match the whole key.
  EXPECT_FALSE(members.contains("DIR0/"));
  EXPECT_FALSE(members.contains(path(1) + "x"));
  EXPECT_FALSE(members.contains(std::string_view()));
}

// Encodes a 32-byte archive index entry with little-endian numbers. Kind 1 is a parent directory
// and kind 0 a file; `parent` is the position of another entry in the index, or 0xFFFFFFFF for the
// top. A directory name may run through the extension field, up to 12 bytes; a longer one would
// spill into the size at 16.
std::vector<std::uint8_t> index_entry(std::uint32_t kind, std::string_view name,
                                      std::string_view extension, std::uint32_t size,
                                      std::uint32_t sector, std::uint32_t parent) {
  std::vector<std::uint8_t> entry(32, 0);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) entry[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, kind);
  std::copy(name.begin(), name.end(), entry.begin() + 4);
  // Written after the name, so an extension would overwrite the tail of a name longer than 8
  // bytes. The 12-byte names therefore come with an empty one.
  std::copy(extension.begin(), extension.end(), entry.begin() + 12);
  put(16, size);
  put(20, sector);
  put(24, parent);
  return entry;
}

TEST(AddArchiveMembers, BuildsPathsFromNestedParents) {
  std::vector<std::uint8_t> index;
  append(index, index_entry(1, "OUTER", "", 0, 0, 0xFFFFFFFF));
  append(index, index_entry(1, "INNERNAME12C", "", 0, 0, 0));
  append(index, index_entry(0, "leaf", "bin", 10, 2, 1));
  append(index, index_entry(0, "README", "", 5, 3, 0xFFFFFFFF));
  // An entry with neither name nor extension adds no member, whereas README with an empty
  // extension is kept and retains its dot.
  append(index, index_entry(0, "", "", 0, 0, 0xFFFFFFFF));
  index.resize(index.size() + 31, 0);  // a partial entry at the end is not read

  DiscMemberMap members;
  add_archive_members(index, 100 * 2048, 200 * 2048, members);
  ASSERT_EQ(members.size(), 2u);
  // Index sectors count from the archive's start: 100 + 2 gives sector 102.
  EXPECT_EQ(members.at("OUTER/INNERNAME12C/leaf.bin"), (DiscExtent{102 * 2048, 10}));
  EXPECT_EQ(members.at("README."), (DiscExtent{103 * 2048, 5}));
}

// `levels` parents named `name` (the first at the top, each the next one's parent, the last
// named `last`) and a file "a.b" below them.
std::vector<std::vector<std::uint8_t>> parent_chain(std::uint32_t levels, std::string_view name,
                                                    std::string_view last) {
  std::vector<std::vector<std::uint8_t>> entries;
  // Level 0 hangs from the top and level n from entry n - 1, so the file that follows is entry
  // `levels`, the number its refusal reports.
  for (std::uint32_t level = 0; level < levels; ++level) {
    entries.push_back(index_entry(1, level + 1 == levels ? last : name, "", 0, 0,
                                  level == 0 ? 0xFFFFFFFF : level - 1));
  }
  entries.push_back(index_entry(0, "a", "b", 1, 1, levels - 1));
  return entries;
}

TEST(AddArchiveMembers, RefusesMembersPastTheEndRepeatedPathsAndParentLoops) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> entries;
    const char* message;
  };
  // Nineteen parents of twelve characters and their slashes are 247 bytes of parent path.
  constexpr std::string_view kTwelve = "ABCDEFGHIJKL";
  // The archive spans 0 to 100 * 2048 = 204800. Sector 99 starts at 202752, so 2048 bytes end
  // exactly at the limit and 2049 pass it; a start at sector 101 is refused even for an empty
  // file. In the loop, entry 0 names the file as its parent and the file names entry 0. For the
  // long paths, 247 + 7 + 1 = 255 bytes pass and 247 + 8 + 1 = 256 do not.
  const Case cases[] = {
      {"ends one byte past",
       {index_entry(0, "a", "b", 2049, 99, 0xFFFFFFFF)},
       "Invalid main FAD file: a.b"},
      {"ends exactly at the end", {index_entry(0, "a", "b", 2048, 99, 0xFFFFFFFF)}, "accepted"},
      {"starts past", {index_entry(0, "a", "b", 0, 101, 0xFFFFFFFF)}, "Invalid main FAD file: a.b"},
      {"repeated",
       {index_entry(0, "a", "b", 1, 1, 0xFFFFFFFF), index_entry(0, "a", "b", 1, 2, 0xFFFFFFFF)},
       "Invalid main FAD file: a.b"},
      {"parent loop",
       {index_entry(1, "P", "", 0, 0, 1), index_entry(0, "a", "b", 1, 1, 0)},
       "Invalid main FAD file: entry 1"},
      {"parent out of range",
       {index_entry(0, "a", "b", 1, 1, 7)},
       "Invalid main FAD file: entry 0"},
      {"parent path of 255 bytes", parent_chain(20, kTwelve, "SEVEN77"), "accepted"},
      {"parent path of 256 bytes", parent_chain(20, kTwelve, "EIGHT888"),
       "Invalid main FAD file: entry 20"},
      // Each parent's path is kept, so a long chain would need the square of its length.
      {"chain of 10000 parents", parent_chain(10000, kTwelve, kTwelve),
       "Invalid main FAD file: entry 10000"},
  };
  for (const Case& test_case : cases) {
    std::vector<std::uint8_t> index;
    for (const auto& entry : test_case.entries) append(index, entry);
    DiscMemberMap members;
    std::string outcome = "accepted";
    try {
      add_archive_members(index, 0, 100 * 2048, members);
      // Parent entries add no members, so an accepted chain of twenty still yields one file.
      if (std::string_view(test_case.message) == "accepted") {
        EXPECT_EQ(members.size(), 1u) << test_case.name;
      }
    } catch (const std::runtime_error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, test_case.message) << test_case.name;
  }
}

// An image that answers each read with the next prepared extent (zero bytes when none is left)
// and keeps the reads it was asked for.
class PreparedExtents final : public DiscExtentReader {
 public:
  explicit PreparedExtents(std::vector<std::vector<std::uint8_t>> extents)
      : extents_(extents.begin(), extents.end()) {}

  std::uint64_t size() const override { return kDiscImageSize; }
  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) override {
    check_disc_extent(offset, size);
    reads_.push_back({offset, size});
    // The result has the requested size whatever was prepared: a shorter buffer is followed by
    // zeros, which parse as directory padding or nameless index entries, and a longer one is cut.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    if (!extents_.empty()) {
      std::copy_n(extents_.front().begin(), std::min(bytes.size(), extents_.front().size()),
                  bytes.begin());
      extents_.pop_front();
    }
    return bytes;
  }
  const std::vector<DiscExtent>& reads() const { return reads_; }

 private:
  std::deque<std::vector<std::uint8_t>> extents_;
  std::vector<DiscExtent> reads_;
};

// A sector of zeros except for the root directory's record at byte 156, its place in an ISO 9660
// volume descriptor. root_size is what the layout code is told to read next, whatever the prepared
// root really holds.
std::vector<std::uint8_t> volume_descriptor(std::uint32_t root_size) {
  std::vector<std::uint8_t> descriptor(2048, 0);
  const std::vector<std::uint8_t> root = record(std::string_view("\0", 1), 20, root_size, true);
  std::copy(root.begin(), root.end(), descriptor.begin() + 156);
  return descriptor;
}

std::vector<std::uint8_t> system_cnf() {
  const std::string_view text = "BOOT2 = cdrom0:\\ABCD_123.45;1";
  return {text.begin(), text.end()};
}

// DISC4.FAD starts at sector 65536, clear of the largest accepted index: 16 MiB is 8192 sectors,
// so from sector 40 it ends at 8232.
std::vector<std::uint8_t> root_directory(std::uint32_t index_size) {
  std::vector<std::uint8_t> root;
  append(root, record("SYSTEM.CNF;1", 24, static_cast<std::uint32_t>(system_cnf().size())));
  append(root, record("ABCD_123.45;1", 32, 1000));
  append(root, record("DISC.FAD;1", 40, index_size));
  append(root, record("DISC4.FAD;1", 0x10000, 2048));
  return root;
}

TEST(ReadDiscLayout, RefusesAnOversizedRootDirectoryOrIndexBeforeReadingIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> extents;
    std::size_t reads;
    const char* message;
  };
  // Reads go volume descriptor, root directory, SYSTEM.CNF, index, so the count shows how far a
  // case got: an oversized root stops at 1 and an oversized index at 3. At exactly 1 MiB the root
  // is read, but nothing is prepared for it, so the zeros hold no records and SYSTEM.CNF is
  // missing. At exactly 16 MiB the index reads as zeros, whose nameless entries are skipped.
  const Case cases[] = {
      {"root directory of 1 MiB",
       {volume_descriptor(0x100000)},
       2,
       "Missing ISO root record: SYSTEM.CNF"},
      {"root directory of 1 MiB and a byte",
       {volume_descriptor(0x100001)},
       1,
       "ISO root directory larger than 1 MiB"},
      // Found by fuzzing: an image that is not the disc made the walk allocate 3 GB.
      {"root directory of 3,065,427,638 bytes",
       {volume_descriptor(3'065'427'638)},
       1,
       "ISO root directory larger than 1 MiB"},
      {"index of 16 MiB",
       {volume_descriptor(4096), root_directory(0x1000000), system_cnf()},
       4,
       "accepted"},
      {"index of 16 MiB and a byte",
       {volume_descriptor(4096), root_directory(0x1000001), system_cnf()},
       3,
       "DISC.FAD index larger than 16 MiB"},
      // Found by fuzzing: 1.2 GB of index.
      {"index of 1,229,194,560 bytes",
       {volume_descriptor(4096), root_directory(1'229'194'560), system_cnf()},
       3,
       "DISC.FAD index larger than 16 MiB"},
  };
  for (const Case& test_case : cases) {
    PreparedExtents image(test_case.extents);
    std::string outcome = "accepted";
    try {
      // The callback ignores the bytes it is given, so no digest check can refuse a case before
      // the size limits do.
      read_disc_layout(image, [](DiscStage, std::span<const std::uint8_t>) {});
    } catch (const std::runtime_error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, test_case.message) << test_case.name;
    EXPECT_EQ(image.reads().size(), test_case.reads) << test_case.name;
  }
}

}  // namespace
}  // namespace hq7

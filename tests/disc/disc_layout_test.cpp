#include "disc/disc_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace hq7 {
namespace {

std::vector<std::uint8_t> record(std::string_view name, std::uint32_t sector, std::uint32_t size,
                                 bool directory = false) {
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
  append(root, record(std::string_view("\0", 1), 20, 4096, true));
  append(root, record("FIRST.BIN;1", 30, 10));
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
  append(root, record(std::string_view("ZERO\0XX;1", 9), 43, 3));
  const DiscMemberMap records = root_directory_records(root);
  EXPECT_FALSE(records.contains("MOVIES"));
  EXPECT_TRUE(records.contains("PLAIN"));
  EXPECT_TRUE(records.contains("BLANKS"));
  EXPECT_TRUE(records.contains("ZERO"));
}

TEST(RootDirectoryRecords, RefusesAMalformedNonZeroRecord) {
  std::vector<std::uint8_t> too_short = record("A.BIN;1", 30, 1);
  too_short[0] = 33;
  std::vector<std::uint8_t> past_extent = record("A.BIN;1", 30, 1);
  past_extent[0] = static_cast<std::uint8_t>(past_extent.size() + 2);
  std::vector<std::uint8_t> name_too_long = record("A.BIN;1", 30, 1);
  name_too_long[32] = 20;
  for (const auto& root : {too_short, past_extent, name_too_long})
    EXPECT_EQ(walk_outcome(root), "Invalid ISO record");
}

TEST(RootDirectoryRecords, ALaterRecordOfANameReplacesTheEarlierOne) {
  std::vector<std::uint8_t> root;
  append(root, record("TWICE.BIN;1", 30, 10));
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
  const auto path = [](std::uint64_t n) {
    return "DIR" + std::to_string(n % 7) + "/" + std::string(n % 13, 'x') + std::to_string(n);
  };
  for (std::uint64_t n = 0; n < kPaths; ++n)
    ASSERT_TRUE(members.add_joined({path(n).substr(0, 4), path(n).substr(4)}, {n * 2048, n}))
        << path(n);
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
  EXPECT_FALSE(members.contains("DIR0/"));
  EXPECT_FALSE(members.contains(path(1) + "x"));
  EXPECT_FALSE(members.contains(std::string_view()));
}

std::vector<std::uint8_t> index_entry(std::uint32_t kind, std::string_view name,
                                      std::string_view extension, std::uint32_t size,
                                      std::uint32_t sector, std::uint32_t parent) {
  std::vector<std::uint8_t> entry(32, 0);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) entry[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, kind);
  std::copy(name.begin(), name.end(), entry.begin() + 4);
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
  append(index, index_entry(0, "", "", 0, 0, 0xFFFFFFFF));
  index.resize(index.size() + 31, 0);  // a partial entry at the end is not read

  DiscMemberMap members;
  add_archive_members(index, 100 * 2048, 200 * 2048, members);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.at("OUTER/INNERNAME12C/leaf.bin"), (DiscExtent{102 * 2048, 10}));
  EXPECT_EQ(members.at("README."), (DiscExtent{103 * 2048, 5}));
}

TEST(AddArchiveMembers, RefusesMembersPastTheEndRepeatedPathsAndParentLoops) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> entries;
    const char* message;
  };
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
  };
  for (const Case& test_case : cases) {
    std::vector<std::uint8_t> index;
    for (const auto& entry : test_case.entries) append(index, entry);
    DiscMemberMap members;
    std::string outcome = "accepted";
    try {
      add_archive_members(index, 0, 100 * 2048, members);
    } catch (const std::runtime_error& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, test_case.message) << test_case.name;
  }
}

}  // namespace
}  // namespace hq7

/*
 * Checks that ReadOnlyFile reads from explicit offsets, returns a short count only where the file
 * ends, and stays usable after its handle moves to another object. Each test writes small files
 * with known text, then compares both the returned count and the bytes. Opening a missing file has
 * to throw.
 */
#include "platform/read_only_file.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7::platform {
namespace {

using hq7::fixtures::ScratchFolder;
using hq7::fixtures::write_file;

// Takes only the first count bytes, so the zero filling after a short read is not compared; count
// must not exceed the size of bytes.
std::string text_of(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(ReadOnlyFile, ReadsAtOffsetsAndStopsShortOnlyWhereTheFileEnds) {
  const ScratchFolder folder("read-only");
  const auto path = folder.path() / "ten.bin";
  write_file(path, "0123456789");
  const ReadOnlyFile file(path);
  EXPECT_EQ(file.size(), 10u);

  struct Case {
    std::uint64_t offset;
    std::size_t wanted;
    std::size_t read;
    const char* text;
  };
  // Asking for 8 bytes at offset 7 of 10 gives the last 3. Starting at the end or far past it
  // gives 0 and no error.
  const Case cases[] = {
      {3, 4, 4, "3456"},  {0, 10, 10, "0123456789"}, {7, 8, 3, "789"},
      {10, 4, 0, ""},     {4096, 4, 0, ""},          {2, 0, 0, ""},
  };
  for (const Case& test_case : cases) {
    std::vector<std::uint8_t> bytes(test_case.wanted, 0);
    const std::size_t read = file.read_at(test_case.offset, bytes);
    EXPECT_EQ(read, test_case.read) << test_case.offset;
    EXPECT_EQ(text_of(bytes, read), test_case.text) << test_case.offset;
  }
  // Reads leave no position behind: the same read gives the same bytes again.
  std::vector<std::uint8_t> again(4, 0);
  ASSERT_EQ(file.read_at(3, again), 4u);
  EXPECT_EQ(text_of(again, 4), "3456");
}

TEST(ReadOnlyFile, AMissingFileRaisesTheSystemsErrorAndAMovedFileStaysOpen) {
  const ScratchFolder folder("read-only");
  try {
    const ReadOnlyFile missing(folder.path() / "missing.bin");
    ADD_FAILURE() << "opened a missing file";
  } catch (const std::system_error& error) {
    EXPECT_NE(error.code().value(), 0);
  }

  write_file(folder.path() / "kept.bin", "kept");
  ReadOnlyFile first(folder.path() / "kept.bin");
  ReadOnlyFile second = std::move(first);
  std::vector<std::uint8_t> bytes(4, 0);
  ASSERT_EQ(second.read_at(0, bytes), 4u);
  EXPECT_EQ(text_of(bytes, 4), "kept");
  EXPECT_EQ(second.size(), 4u);

  write_file(folder.path() / "other.bin", "other");
  first = ReadOnlyFile(folder.path() / "other.bin");
  // Here second still holds kept.bin, so the assignment has to replace an open file. Reading 5
  // bytes proves the switch, since kept.bin has only 4.
  second = std::move(first);
  std::vector<std::uint8_t> other(5, 0);
  ASSERT_EQ(second.read_at(0, other), 5u);
  EXPECT_EQ(text_of(other, 5), "other");
}

}  // namespace
}  // namespace hq7::platform

/*
 * Checks what a ZeroPages block promises its owner: zeroed, page-aligned memory, contents that
 * survive a move, and an empty source afterwards. mark_page and page_marked share one byte
 * pattern, so a test can mark a page through one owner and recognise it through another. Outside
 * Windows, further tests ask mincore which pages are resident and whether the range is still
 * mapped after release.
 */
#include "platform/zero_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>

#include <cerrno>
#endif

namespace hq7::platform {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPages = 256;
constexpr std::size_t kBlockSize = kPages * kPage;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Marks page n with bytes that differ per page and per byte.
void mark_page(const ZeroPages& block, std::size_t n) {
  for (std::size_t i = 0; i < kPage; ++i) {
    // The sum is cut to its low 8 bits: page 0 starts with 1 and page 7 with 7 * 31 + 1 = 218. As
    // 31 is odd, no two of the 256 pages start with the same byte, so a page that ended up in
    // another's place is noticed.
    block.data()[n * kPage + i] = static_cast<std::uint8_t>(n * 31 + i + 1);
  }
}

bool page_marked(const ZeroPages& block, std::size_t n) {
  for (std::size_t i = 0; i < kPage; ++i) {
    if (block.data()[n * kPage + i] != static_cast<std::uint8_t>(n * 31 + i + 1)) return false;
  }
  return true;
}

TEST(ZeroPages, ABlockIsZeroOnPageBoundariesAndKeepsWhatIsWritten) {
  const ZeroPages block(kBlockSize);
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.size(), kBlockSize);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kPage, 0u);
  EXPECT_EQ(block.bytes().data(), block.data());
  EXPECT_EQ(block.bytes().size(), kBlockSize);
  EXPECT_TRUE(all_zero(block.bytes()));
  for (const std::size_t n : {0u, 7u, 255u}) mark_page(block, n);
  EXPECT_TRUE(page_marked(block, 0));
  EXPECT_TRUE(page_marked(block, 7));
  EXPECT_TRUE(page_marked(block, 255));
  EXPECT_TRUE(all_zero(block.bytes().subspan(kPage, 6 * kPage)));
  // Pages 1 to 6 and 8 to 254 lie between the marked ones; 8 + 247 = 255 ends the second span just
  // before the last page.
  EXPECT_TRUE(all_zero(block.bytes().subspan(8 * kPage, 247 * kPage)));
}

TEST(ZeroPages, OwnershipMovesWithTheBlockAndLeavesTheSourceEmpty) {
  const ZeroPages none;
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
  const ZeroPages empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);

  ZeroPages first(kBlockSize);
  mark_page(first, 3);
  std::uint8_t* const address = first.data();
  ZeroPages moved(std::move(first));
  EXPECT_EQ(moved.data(), address);
  EXPECT_EQ(moved.size(), kBlockSize);
  EXPECT_TRUE(page_marked(moved, 3));
  // Reading the source after the move is intended: being empty is part of what is tested.
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 0u);

  ZeroPages second(2 * kPage);
  mark_page(second, 1);
  moved = std::move(second);
  EXPECT_EQ(moved.size(), 2 * kPage);
  EXPECT_TRUE(page_marked(moved, 1));
  EXPECT_EQ(second.data(), nullptr);

  ZeroPages& same = moved;
  // Going through the alias makes this a move onto itself, which must neither release the pages
  // nor empty the block.
  moved = std::move(same);
  EXPECT_EQ(moved.size(), 2 * kPage);
  EXPECT_TRUE(page_marked(moved, 1));

  // std::swap works by one move construction and two move assignments, here with an empty block on
  // one side.
  std::swap(moved, first);
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_TRUE(page_marked(first, 1));
  first.reset();
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 0u);
  // A second reset finds nothing to release and must do no harm.
  first.reset();
}

#if !defined(_WIN32)
// Which pages of the block the kernel holds in memory; the range must be mapped.
std::vector<std::size_t> resident_pages(std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> residency(size / kPage);
  EXPECT_EQ(::mincore(data, size, residency.data()), 0);
  std::vector<std::size_t> resident;
  for (std::size_t n = 0; n < residency.size(); ++n) {
    // Only the lowest bit of each mincore byte tells residency; the other bits carry no defined
    // meaning.
    if ((residency[n] & 1) != 0) resident.push_back(n);
  }
  return resident;
}

TEST(ZeroPages, OnlyTheTouchedPagesTakeMemoryUntilTheBlockIsReleased) {
  ZeroPages block(kBlockSize);
  std::uint8_t* const address = block.data();
  EXPECT_TRUE(resident_pages(address, kBlockSize).empty());
  mark_page(block, 5);
  block.data()[200 * kPage + 17] = 1;
  EXPECT_EQ(resident_pages(address, kBlockSize), (std::vector<std::size_t>{5, 200}));

  const ZeroPages moved(std::move(block));
  EXPECT_EQ(resident_pages(address, kBlockSize), (std::vector<std::size_t>{5, 200}));
  // The block was moved from, so this reset must not touch the pages that moved now owns.
  block.reset();
  EXPECT_EQ(resident_pages(address, kBlockSize), (std::vector<std::size_t>{5, 200}));
}

TEST(ZeroPages, ReleaseReturnsTheWholeRange) {
  ZeroPages block(kBlockSize);
  std::uint8_t* const address = block.data();
  // Allocated before the release, so that no allocation of the test itself comes between reset and
  // mincore and maps something into the freed range.
  std::vector<unsigned char> residency(kPages);
  mark_page(block, 9);
  block.reset();
  // Cleared so that ENOMEM, mincore's answer for an unmapped range, can only come from the call
  // below.
  errno = 0;
  EXPECT_EQ(::mincore(address, kBlockSize, residency.data()), -1);
  EXPECT_EQ(errno, ENOMEM);
}
#endif

}  // namespace
}  // namespace hq7::platform

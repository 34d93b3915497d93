/*
 * Checks, through the Win32 memory queries, where a ZeroPages block lies in the address space and
 * which of its pages occupy memory. VirtualQuery describes the region around the block's address,
 * while QueryWorkingSetEx tells page by page what is resident. The one test runs a block through
 * its life: committed but untouched, two pages written, then released. The address is kept apart
 * from the block because the last query comes after reset.
 */
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdint>
#include <vector>

#include "platform/zero_pages.h"

namespace hq7::platform::windows {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPages = 256;
constexpr std::size_t kBlockSize = kPages * kPage;

MEMORY_BASIC_INFORMATION region_of(const void* address) {
  MEMORY_BASIC_INFORMATION region{};
  EXPECT_EQ(VirtualQuery(address, &region, sizeof region), sizeof region);
  return region;
}

// Which pages of the block are in the process's working set.
std::vector<std::size_t> resident_pages(std::uint8_t* data, std::size_t size) {
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(size / kPage);
  for (std::size_t n = 0; n < pages.size(); ++n) pages[n].VirtualAddress = data + n * kPage;
  EXPECT_TRUE(QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                                static_cast<DWORD>(pages.size() * sizeof pages[0])));
  std::vector<std::size_t> resident;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    // Valid is set only for a page that is in the working set now, so a committed page that was
    // never touched is left out.
    if (pages[n].VirtualAttributes.Valid) resident.push_back(n);
  }
  return resident;
}

TEST(ZeroPagesWin32, ABlockIsOneCommittedRegionWhoseUntouchedPagesTakeNoMemory) {
  ZeroPages block(kBlockSize);
  std::uint8_t* const address = block.data();
  const MEMORY_BASIC_INFORMATION region = region_of(address);
  EXPECT_EQ(region.AllocationBase, address);
  EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_PRIVATE));
  // RegionSize spans neighbouring pages with equal attributes, so 256 * 4096 bytes means that the
  // whole block is uniform.
  EXPECT_EQ(region.RegionSize, kBlockSize);

  // This must come before any access to the block, because even a read would bring a page in.
  EXPECT_TRUE(resident_pages(address, kBlockSize).empty());
  address[5 * kPage] = 1;
  // One byte is enough to make a page resident: offset 200 * 4096 + 17 lies in page 200.
  address[200 * kPage + 17] = 1;
  EXPECT_EQ(resident_pages(address, kBlockSize), (std::vector<std::size_t>{5, 200}));

  block.reset();
  EXPECT_EQ(region_of(address).State, static_cast<DWORD>(MEM_FREE));
}

}  // namespace
}  // namespace hq7::platform::windows

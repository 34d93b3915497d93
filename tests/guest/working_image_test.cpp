#include "guest/working_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fixtures/guest_machine.h"
#include "guest/guest_transaction.h"

namespace hq7 {
namespace {

TEST(WorkingImage, IsACopyPublishedInOneExchangeOnlyOutsideGuestExecution) {
  GuestRam live;
  live.set_manager_address(0x300000);
  live.store32(0x1000, 7);
  live.store32(kGuestRamSize - 4, 9);
  WorkingImage working(live);
  EXPECT_EQ(working.ram().load32(0x1000), 7u);
  EXPECT_EQ(working.ram().load32(kGuestRamSize - 4), 9u);
  EXPECT_EQ(working.ram().manager_address(), 0x300000u);
  working.ram().store32(0x1000, 8);
  EXPECT_EQ(live.load32(0x1000), 7u);

  {
    GuestTransaction open(live);
    EXPECT_EQ(fixtures::message_of([&] { working.publish(live); }), kReplaceDuringExecutionMessage);
  }
  EXPECT_EQ(live.load32(0x1000), 7u);
  EXPECT_EQ(working.ram().load32(0x1000), 8u);

  working.publish(live);
  EXPECT_EQ(live.load32(0x1000), 8u);
  EXPECT_EQ(live.load32(kGuestRamSize - 4), 9u);
  EXPECT_THROW(working.ram().load32(0x1000), std::out_of_range);
}

// Only the pages that hold something are copied into the new image's zero pages: a page whose
// one non-zero byte is its first or its last is copied whole, and the copy equals the image.
TEST(WorkingImage, CopiesEveryPageThatHoldsAByte) {
  GuestRam live;
  auto bytes = live.bytes();
  bytes[5 * kGuestPageSize] = 1;
  bytes[9 * kGuestPageSize - 1] = 2;
  for (std::uint32_t i = 0; i < kGuestPageSize; ++i) {
    bytes[4000 * kGuestPageSize + i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  bytes[kGuestRamSize - 1] = 3;
  WorkingImage working(live);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), working.ram().bytes().begin()));
  EXPECT_EQ(working.ram().bytes().size(), kGuestRamSize);
}

}  // namespace
}  // namespace hq7

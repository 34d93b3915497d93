// The controls run's press phase and the interval run's read of the cannot-interrupt notice.
#include "verify/help_and_notice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guest/effect_task.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

TEST(HelpPressLoop, PageDownGoesDownOnceAndEnterOnlyBeforeItEverySixtyFourth) {
  HelpPressLoop loop;
  std::vector<std::uint32_t> enters;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const HelpPress press = loop.next(i, false);
    if (press == HelpPress::kEnter) enters.push_back(i);
    EXPECT_NE(press, HelpPress::kHoldPageDown);
  }
  EXPECT_EQ(enters, (std::vector<std::uint32_t>{63, 127, 191}));
  EXPECT_EQ(loop.next(255, true), HelpPress::kHoldPageDown);
  EXPECT_TRUE(loop.held());
  // Held: neither a second key-down nor Enter, eligible or not, on a 64th iteration or not.
  EXPECT_EQ(loop.next(256, true), HelpPress::kNothing);
  EXPECT_EQ(loop.next(319, false), HelpPress::kNothing);
  EXPECT_EQ(loop.next(383, true), HelpPress::kNothing);
}

TEST(CannotInterruptNotice, TheCopyShowsItsTextWhileTheLiveMemoryKeepsTheAutoStopNotice) {
  constexpr std::uint32_t kManager = 0x300100;
  constexpr std::uint32_t kTask = 0x301000;
  constexpr std::uint32_t kPayload = 0x301100;
  constexpr std::uint32_t kValues = 0x301200;
  constexpr std::uint32_t kNoticeDraw = 0x189E80;
  GuestRam ram;
  EXPECT_EQ(cannot_interrupt_notice(ram, kManager), 0);
  ram.store32(kManager + ManagerRecord::kAutoStopNotice, 1);
  ram.store32(kManager + ManagerRecord::kNoticeTask, kTask);
  ram.store32(kTask + EffectTask::kDrawRoutine, kNoticeDraw);
  ram.store32(kTask + EffectTask::kPayload, kPayload);
  ram.store32(kPayload, 0);
  for (std::uint32_t variant = 0; variant < 2; ++variant) {
    const std::uint32_t descriptor =
        SystemMenuWords::kNoticeDescriptors + SystemMenuWords::kNoticeDescriptorSize * variant;
    ram.store32(descriptor, 1);
    ram.store32(descriptor + SystemMenuWords::kNoticeValueAddress, kValues + 4 * variant);
    ram.store32(kValues + 4 * variant, variant == 0 ? 0x20D728 : 0x20D768);
  }
  EXPECT_EQ(cannot_interrupt_notice(ram, kManager), 0x20D768);
  EXPECT_EQ(read_system_menu_state(ram, kManager).notice, 0x20D728);
  EXPECT_EQ(ram.load32(kPayload), 0u);
}

}  // namespace
}  // namespace hq7

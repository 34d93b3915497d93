// The controls run's press phase and the interval run's read of the cannot-interrupt notice.
#include "verify/help_and_notice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/system_menu_words.h"
#include "guest/guest_ram.h"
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
  using Menu = fixtures::SyntheticSystemMenu;
  constexpr std::uint32_t kManager = 0x300100;
  GuestRam ram;
  Menu menu(ram, kManager);
  EXPECT_EQ(cannot_interrupt_notice(ram, kManager), 0);
  ram.store32(Menu::kNoticeValues[1], 0x20D768);
  menu.show_notice(0, 0x20D728);
  EXPECT_EQ(cannot_interrupt_notice(ram, kManager), 0x20D768);
  EXPECT_EQ(read_system_menu_state(ram, kManager).notice, 0x20D728);
  EXPECT_EQ(ram.load32(Menu::kNoticePayload), 0u);
}

}  // namespace
}  // namespace hq7

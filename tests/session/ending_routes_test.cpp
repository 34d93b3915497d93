// di4's endings and its alternate route under the synthetic disc's verification option: a
// session's live list holds 21 endings whose eighth and ninth keys are the route labels' names, so
// reaching either label registers that ending and no other; the route's page arms the label
// record, a confirm jumps to myb22_0950, and one more confirm after its title registers ending
// No. 9 alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/ending_route_records.h"
#include "fixtures/game_session_host.h"
#include "guest/choice_input.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "text/ending_list.h"
#include "verify/ending_flags.h"
#include "verify/guest_readers.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions di4_verification() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"di4"};
  return options;
}

TEST(EndingRoutes, Di4HoldsTwentyOneEndingsKeyedByTheRouteLabels) {
  const fixtures::GameSessionHost host(di4_verification());
  for (const auto& [key, number] :
       {std::pair{std::string(fixtures::kEndingEightKey), fixtures::kEndingEightNumber},
        std::pair{std::string(fixtures::kAlternateEndingKey), fixtures::kAlternateEndingNumber}}) {
    SCOPED_TRACE(key);
    const std::unique_ptr<ProjectGame> game = host.build("di4");
    GuestRam& ram = game->guest();
    ASSERT_EQ(read_ending_list(ram).size(), fixtures::kVerificationDi4Endings);
    constexpr std::uint32_t kKeyText = 0x1F00000;
    std::vector<std::uint8_t> text(key.begin(), key.end());
    text.push_back(0);
    ram.write(kKeyText, text);
    EXPECT_EQ(mark_ending_reached(ram, kKeyText), 1u);
    const EndingFlags flags(ram);
    for (std::uint32_t n = 1; n <= fixtures::kVerificationDi4Endings; ++n)
      EXPECT_EQ(flags.registered(n), n == number) << n;
  }
}

constexpr std::uint16_t kConfirm = 0x2000;
constexpr std::uint32_t kStoryContextObject = 0x235F3C;

class AlternateRouteTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().manager_address(); }
  std::uint32_t script(std::uint32_t word) {
    return ram().load32(ram().load32(manager() + ManagerRecord::kScriptData) + word);
  }
  bool armed() { return manager_record_is_current(ram(), manager()); }
  // The script waits for a confirm without a time limit in the story's context.
  bool confirm_waits() {
    return ram().load32(manager() + ManagerRecord::kModeObject) ==
               ram().load32(kStoryContextObject) &&
           ram().load32(manager() + ManagerRecord::kWaitRecord) != 0 &&
           ram().load32(manager() + ManagerRecord::kWaitFrames) ==
               fixtures::AlternateRoute::kConfirmWait;
  }
  void frame(std::uint16_t buttons = 0) { game_->advance(ChoiceInput{buttons}); }
  // Frames until the route is armed and its line waits.
  void to_armed_route() {
    game_->direct_entry(fixtures::AlternateRoute::kArmBlock,
                        fixtures::AlternateRoute::kEntryOffset);
    // The entry's page is confirmed (every other frame) until the route is armed.
    for (int k = 0; k < 300 && !(armed() && confirm_waits()); ++k)
      frame(!armed() && k % 2 == 0 ? kConfirm : 0);
    ASSERT_TRUE(armed() && confirm_waits());
  }

  fixtures::GameSessionHost host_{di4_verification()};
  std::unique_ptr<ProjectGame> game_ = host_.build("di4");
};

TEST_F(AlternateRouteTest, AConfirmWhileArmedTakesTheRouteAndOneMoreAfterItsTitleRegistersNine) {
  to_armed_route();
  // The armed route holds while nothing is pressed.
  for (int k = 0; k < 120; ++k) frame();
  ASSERT_TRUE(armed());
  const EndingFlags before(ram());
  ASSERT_EQ(before.count, fixtures::kVerificationDi4Endings);
  EXPECT_FALSE(before.registered(fixtures::kAlternateEndingNumber));

  frame(kConfirm);
  EXPECT_FALSE(armed());
  EXPECT_EQ(script(ScriptDataRecord::kCurrentBlock), fixtures::AlternateRoute::kRouteBlock);
  EXPECT_EQ(script_label_name(ram(), manager(), script(ScriptDataRecord::kCurrentLabel)),
            fixtures::kAlternateEndingKey);

  int confirms = 0;
  for (int k = 0; k < 600 && !EndingFlags(ram()).registered(fixtures::kAlternateEndingNumber);
       ++k) {
    if (confirm_waits()) {
      ++confirms;
      frame(kConfirm);
    } else {
      frame();
    }
  }
  EXPECT_EQ(confirms, 1);
  const EndingFlags after(ram());
  for (std::uint32_t n = 1; n <= fixtures::kVerificationDi4Endings; ++n)
    EXPECT_EQ(after.registered(n), n == fixtures::kAlternateEndingNumber) << n;
}

}  // namespace
}  // namespace hq7

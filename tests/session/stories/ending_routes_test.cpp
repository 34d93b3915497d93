// di4's endings and its alternate route under the synthetic disc's verification option: a
// session's live list holds 21 endings whose eighth and ninth keys are the route labels' names, so
// reaching either label registers that ending and no other; the route's page arms the label
// record, a confirm jumps to myb22_0950, and one more confirm after its title registers ending
// No. 9 alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/alternate_ending_checkpoint.h"
#include "fixtures/ending_route_records.h"
#include "fixtures/game_session_host.h"
#include "guest/choice_input.h"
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

class AlternateRouteTest : public ::testing::Test {
 protected:
  GuestRam& ram() { return game_->guest(); }
  std::uint32_t manager() { return ram().manager_address(); }
  std::uint32_t script(std::uint32_t word) {
    return ram().load32(ram().load32(manager() + ManagerRecord::kScriptData) + word);
  }
  bool armed() { return fixtures::alternate_route_armed(*game_); }
  void frame(std::uint16_t buttons = 0) { game_->advance(ChoiceInput{buttons}); }

  fixtures::GameSessionHost host_{di4_verification()};
  std::unique_ptr<ProjectGame> game_ = host_.build("di4");
};

TEST_F(AlternateRouteTest, AConfirmWhileArmedTakesTheRouteAndOneMoreAfterItsTitleRegistersNine) {
  fixtures::play_to_armed_route(*game_);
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
    if (fixtures::confirm_waits(*game_)) {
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

// The checkpoint as the fixtures write it, restored as the run restores it: at its frame
// counter, the route armed, ending No. 9 not yet registered; a confirm takes the route.
TEST(AlternateEndingCheckpoint, RestoresArmedAtItsFrameAndAConfirmTakesTheRoute) {
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()),
                                       di4_verification());
  const std::filesystem::path path = host.root() / fixtures::kAlternateEndingCheckpointPath;
  fixtures::write_alternate_ending_checkpoint(di4_verification(), path,
                                              fixtures::kAlternateEndingCheckpointFrame);
  const std::unique_ptr<ProjectGame> game =
      ProjectGame::load_session_save(host.host(), host.root(), "di4", path);
  EXPECT_EQ(game->frame_counter(), fixtures::kAlternateEndingCheckpointFrame);
  EXPECT_TRUE(fixtures::alternate_route_armed(*game));
  EXPECT_TRUE(fixtures::confirm_waits(*game));
  const EndingFlags before(game->guest());
  EXPECT_EQ(before.count, fixtures::kVerificationDi4Endings);
  EXPECT_FALSE(before.registered(fixtures::kAlternateEndingNumber));
  game->advance(ChoiceInput{kConfirm});
  GuestRam& ram = game->guest();
  const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  EXPECT_EQ(ram.load32(script + ScriptDataRecord::kCurrentBlock), 1u);
  EXPECT_EQ(script_label_name(ram, ram.manager_address(),
                              ram.load32(script + ScriptDataRecord::kCurrentLabel)),
            fixtures::kAlternateEndingKey);
}

}  // namespace
}  // namespace hq7

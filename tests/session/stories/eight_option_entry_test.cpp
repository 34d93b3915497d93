// vi4v's eight-option choice as the synthetic disc's verification option places it: a fresh
// session's record probe at the choice's offset in block 6 opens a choice of eight options, the
// focus steps down to the eighth, and confirming it takes the script to its label yz03_0096 in
// block 6, where the script stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/eight_option_page.h"
#include "fixtures/game_session_host.h"
#include "guest/choice_record.h"
#include "guest/manager_record.h"
#include "session/project_game.h"
#include "verify/guest_readers.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kChoiceObject = 0x235F04;
constexpr std::uint32_t kChoiceConfirmObject = 0x235F0C;
constexpr std::uint16_t kDown = 0x0040;
constexpr std::uint16_t kConfirm = 0x2000;

TEST(EightOptionEntry, TheEighthOptionLeadsToItsLabelInBlockSix) {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"vi4v"};
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
  const std::unique_ptr<ProjectGame> game = host.build("vi4v", 4357);
  game->check_default_context();
  game->probe_record(fixtures::EightOptionPage::kBlock, fixtures::EightOptionPage::kOffset);
  GuestRam& ram = game->guest();
  const std::uint32_t manager = game->cold_result().manager;
  const auto owner = [&] { return ram.load32(manager + ManagerRecord::kModeObject); };
  const auto frame = [&](std::uint16_t buttons) {
    ChoiceInput input;
    input.buttons = buttons;
    game->advance(input);
  };
  for (int k = 0; k < 600 && owner() != ram.load32(kChoiceObject); ++k) frame(0);
  ASSERT_EQ(owner(), ram.load32(kChoiceObject));
  const std::uint32_t choice = ram.load32(manager + ManagerRecord::kChoiceRecord);
  EXPECT_EQ(ram.load32(choice + ChoiceRecord::kCount), 8u);
  // Down wraps no further than the eighth option.
  for (int down = 0; down < 8; ++down) {
    frame(kDown);
    frame(0);
  }
  EXPECT_EQ(ram.load32(choice + ChoiceRecord::kFocus), 7u);
  frame(kConfirm);
  EXPECT_EQ(owner(), ram.load32(kChoiceConfirmObject));
  for (int k = 0; k < 200 && owner() == ram.load32(kChoiceConfirmObject); ++k) frame(0);
  const ScriptPosition position = read_script_position(ram, manager);
  EXPECT_EQ(position.selector, fixtures::EightOptionPage::kBlock);
  EXPECT_EQ(script_label_name(ram, manager, position.label), std::string("yz03_0096"));
  for (int k = 0; k < 30; ++k) frame(0);
  EXPECT_EQ(script_label_name(ram, manager, read_script_position(ram, manager).label),
            std::string("yz03_0096"));
}

}  // namespace
}  // namespace hq7

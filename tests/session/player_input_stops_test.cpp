// Inputs that once stopped a story, each played again frame by frame over the session host the way
// a player gives them: the story must play on past the frame where it stopped.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/choice_input.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;

// Pad buttons.
constexpr std::uint16_t kStart = 0x0008;
constexpr std::uint16_t kR2 = 0x0200;
constexpr std::uint16_t kR1 = 0x0800;
constexpr std::uint16_t kTriangle = 0x1000;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kSquare = 0x8000;

ChoiceInput pad(std::uint16_t buttons) {
  ChoiceInput input;
  input.buttons = buttons;
  return input;
}
ChoiceInput choice_option(std::int32_t option, bool click) {
  ChoiceInput input;
  input.choice_index = option;
  input.choice_click = click;
  return input;
}
ChoiceInput menu_option(std::int32_t option, bool click) {
  ChoiceInput input;
  input.menu_index = option;
  input.menu_click = click;
  return input;
}

// The input of each listed frame (frames count from construction, the first advance is frame 1);
// every other frame runs without input.
using FrameInputs = std::map<std::uint64_t, ChoiceInput>;

// Circle on every second frame from first to last, an input without a button on the others.
FrameInputs circle_on_every_second_frame(std::uint64_t first, std::uint64_t last) {
  FrameInputs inputs;
  for (std::uint64_t frame = first; frame <= last; ++frame)
    inputs[frame] = pad((frame - first) % 2 == 0 ? kCircle : 0);
  return inputs;
}

enum class Disc { kPlain, kVerification };

struct PlayedInputs {
  const char* name;
  Disc disc;
  std::vector<std::string_view> stories;
  FrameInputs inputs;
  // The last frame played, well past the frame that stopped.
  std::uint64_t frames;
};

GameSessionHost& host_of(Disc disc) {
  if (disc == Disc::kPlain) {
    static GameSessionHost plain;
    return plain;
  }
  static GameSessionHost verification([] {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    return options;
  }());
  return verification;
}

const std::vector<PlayedInputs>& played_inputs() {
  static const std::vector<PlayedInputs> rows = {
      // Triangle opens the system menu; R2 held while the menu handler is the input handler
      // switches the game to the hold handler, whose input the main loop calls.
      {"HoldFromTheSystemMenu",
       Disc::kPlain,
       {"di2", "di4", "vi4v"},
       {{63, pad(kTriangle)}, {65, pad(kR1)}, {77, pad(kSquare)}, {81, pad(kR2)}},
       200},
      // Start opens the system menu, a click on a choice option while it is open, and Circle
      // takes the menu's screen: after the menu the game's card worker checks the card's port,
      // which asks the card library for the card's information.
      {"CardPortCheckAfterTheSystemMenu",
       Disc::kVerification,
       {"di2"},
       {{8, pad(kStart)}, {23, choice_option(2, true)}, {28, pad(kCircle)}},
       160},
      // The system menu's screens, then Triangle: the game rewinds to the quotation page, whose
      // page scan passes over the colour command to the page end.
      {"PageScanOverTheColouredQuotation",
       Disc::kVerification,
       {"di4"},
       {{129, pad(kTriangle)},
        {137, pad(kR2)},
        {146, menu_option(5, false)},
        {148, menu_option(4, true)},
        {153, menu_option(0, true)},
        {154, pad(kTriangle)}},
       320},
      // Circle once at the opening page's wait. The frames after it run without input, which
      // leaves the pad unsampled, so the game takes that press again on every later frame: each
      // wait ends at once and the page begins again and again, each pass on a fresh page.
      {"OneAdvanceAtTheOpeningWait",
       Disc::kPlain,
       {"di2", "di4", "vi4v"},
       {{60, pad(kCircle)}},
       700},
      {"OneAdvanceLaterAtTheOpeningWait", Disc::kPlain, {"di2"}, {{200, pad(kCircle)}}, 800},
      {"OneAdvanceMuchLaterAtTheOpeningWait", Disc::kPlain, {"vi4v"}, {{827, pad(kCircle)}}, 1400},
      {"OneAdvanceAtTheOpeningWaitOfTheVerificationDisc",
       Disc::kVerification,
       {"di2", "di4", "vi4v"},
       {{60, pad(kCircle)}},
       700},
      // As the window gives it: Circle pressed and released at every wait, an input without a
      // button on every frame between.
      {"AnAdvanceAtEveryWait",
       Disc::kPlain,
       {"di2", "di4", "vi4v"},
       circle_on_every_second_frame(60, 700),
       700},
  };
  return rows;
}

void PrintTo(const PlayedInputs& row, std::ostream* out) { *out << row.name; }

class ProjectGamePlaysOn : public ::testing::TestWithParam<PlayedInputs> {};

TEST_P(ProjectGamePlaysOn, PastEveryFrameOfItsInputs) {
  const PlayedInputs& row = GetParam();
  for (const std::string_view story : row.stories) {
    SCOPED_TRACE(std::string(story));
    const std::unique_ptr<ProjectGame> game = host_of(row.disc).build(story);
    for (std::uint64_t frame = 1; frame <= row.frames; ++frame) {
      const auto given = row.inputs.find(frame);
      const std::optional<ChoiceInput> input =
          given == row.inputs.end() ? std::nullopt : std::optional<ChoiceInput>(given->second);
      try {
        game->advance(input);
      } catch (const std::exception& failure) {
        FAIL() << "frame " << frame << ": " << failure.what();
      }
    }
    EXPECT_EQ(game->frame_count(), row.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, ProjectGamePlaysOn, ::testing::ValuesIn(played_inputs()),
                         [](const ::testing::TestParamInfo<PlayedInputs>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hq7

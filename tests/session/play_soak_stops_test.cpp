// The stops the play soak found, each replayed from the story's start over the product's runtime
// with its inputs on their frames (none on the others), every frame presented and the window's
// screens painted after it as the window does, and played on well past the frame it stopped at.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/play_soak.h"
#include "fixtures/story_text_table_builder.h"
#include "shell/pad_keys.h"

namespace hq7 {
namespace {

using fixtures::SoakInput;
using fixtures::SoakStart;

// Frames played past the frame each stopped at.
constexpr std::uint64_t kPlayedOn = 300;

SoakInput buttons(std::uint64_t frame, std::uint16_t bits) {
  SoakInput input{frame, {}};
  input.input.buttons = bits;
  return input;
}

SoakInput grid_click(std::uint64_t frame, std::int32_t cell) {
  SoakInput input{frame, {}};
  input.input.grid_index = cell;
  input.input.grid_click = true;
  return input;
}

struct StopCase {
  const char* what;
  const char* disc;
  const char* story;
  SoakStart start;
  std::vector<SoakInput> inputs;
  std::uint64_t stopped_at;
};

TEST(PlaySoakStops, EachPlaysOnPastWhereItStopped) {
  const StopCase cases[] = {
      // The new game's name editor typed a name of the disc's name kanji; the window's
      // confirmation of it decoded the name as text of code page 932, which the synthetic
      // disc's kanji were not.
      {"a name from the name kanji confirmed",
       "verification",
       "di2",
       SoakStart::kNewGame,
       {buttons(92, pad::kL2), grid_click(163, 100), buttons(167, pad::kTriangle)},
       167},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fixtures::PlaySoakDisc disc = fixtures::play_soak_disc(c.disc);
    fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), disc.options);
    const std::unique_ptr<fixtures::BuiltTextTables> texts =
        fixtures::opening_page_text_tables(disc.options);
    const std::optional<fixtures::SoakStop> stop = fixtures::replay_play_soak(
        host, texts->tables(), c.story, c.start, c.inputs, c.stopped_at + kPlayedOn);
    EXPECT_FALSE(stop) << "\"" << stop->message << "\" at frame " << stop->frame;
  }
}

}  // namespace
}  // namespace hq7

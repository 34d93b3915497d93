// The play soak over the product's runtime: every story on every disc the README offers, started
// every way the player starts one, played with seeded random input through the window's portable
// input routing, saved and loaded into a second game that must stay in lock step, and saved to
// the memory card while another process holds it. No input may stop the game. HQ7_PLAY_SOAK sets
// the frames of each story and disc for a long run; the soak runs natively only (its card holder
// is a forked child, and under Wine the frames would cost the Windows run its time).

#include "fixtures/play_soak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/programs/card_writer_actions.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/stand_in_main_loop.h"
#include "fixtures/story_text_table_builder.h"
#include "guest/translation_kit.h"
#include "persist/other_game.h"

#if !defined(_WIN32)

namespace hq7 {
namespace {

// The frames of each story and disc in an ordinary run, and the round trips and story starts of
// a run of that length and of a long one.
constexpr std::uint64_t kUsualFrames = 2000;
constexpr std::uint64_t kLongRun = 20'000;

// The card's writer lock held by a forked child until released.
class ForkedLockHolder final : public fixtures::CardLockHolder {
 public:
  explicit ForkedLockHolder(const std::filesystem::path& card_folder) {
    other_ = std::make_unique<testing::ForkedGame>(
        testing::run_card_writer, std::vector<std::string>{"hold-lock", card_folder.string(),
                                                           held_.string(), release_.string()});
    if (!testing::wait_for_path(held_)) throw std::runtime_error("The card holder did not start");
  }
  ~ForkedLockHolder() override { release(); }
  void release() override {
    if (!other_) return;
    testing::touch(release_);
    other_->wait();
    other_.reset();
  }

 private:
  fixtures::ScratchFolder folder_{"card-holder"};
  const std::filesystem::path held_ = folder_.path() / "held";
  const std::filesystem::path release_ = folder_.path() / "release";
  std::unique_ptr<testing::OtherGame> other_;
};

std::uint64_t seed_of(const std::string& story, const std::string& disc) {
  std::uint64_t seed = 1469598103934665603u;
  for (const char c : story + "/" + disc)
    seed = (seed ^ static_cast<std::uint8_t>(c)) * 1099511628211u;
  return seed;
}

// A story and a disc's name: the disc itself is built only by the test that plays it.
using SoakCase = std::tuple<std::string, std::string>;

class PlaySoak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(PlaySoak, NoInputStopsTheGame) {
  const auto& [story, disc_name] = GetParam();
  const fixtures::PlaySoakDisc disc = fixtures::play_soak_disc(disc_name);
  fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), disc.options);
  const std::unique_ptr<fixtures::BuiltTextTables> texts =
      fixtures::opening_page_text_tables(disc.options);
  fixtures::PlaySoakOptions options;
  options.story = story;
  options.frames = fixtures::play_soak_frames(kUsualFrames);
  options.seed = seed_of(story, disc.name);
  const bool long_run = options.frames >= kLongRun;
  options.save_every = long_run ? 1000 : 250;
  options.story_frames = long_run ? 5000 : 400;
  options.progress_every = long_run ? 10'000 : 0;
  options.hold_card_lock = [](const std::filesystem::path& card_folder) {
    return std::make_unique<ForkedLockHolder>(card_folder);
  };
  const fixtures::PlaySoakReport report = fixtures::run_play_soak(host, texts->tables(), options);
  std::fputs(report.text(story + " on the " + disc.name + " disc").c_str(), stdout);

  EXPECT_EQ(report.failed_frames, 0u);
  EXPECT_EQ(report.stop_count(), 0u);
  EXPECT_EQ(report.mismatches, 0u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_GE(report.frames, options.frames);
  EXPECT_GT(report.saves, 0u);
  EXPECT_EQ(report.loads, report.saves);
  EXPECT_GT(report.card_refusals, 0u);
  EXPECT_EQ(report.card_retries_matched, report.card_refusals);
}

std::string case_name(const ::testing::TestParamInfo<SoakCase>& info) {
  std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The stand-in main loop, which raises after its tick on the failing_arrival-th time a game of
// the process reaches kFailingTick, and on no other: the frame's rollback undoes the tick, and its
// retry would pass.
constexpr std::uint32_t kFailingTick = 24;
constexpr char kFailedOnce[] = "The stand-in main loop failed once";
std::uint32_t arrivals = 0;
std::uint32_t failing_arrival = 0;

std::uint64_t main_loop_failing_once(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  const std::uint64_t result = fixtures::stand_in_main_loop(token, ctx, memory);
  if (GuestCode(token, ctx, memory).load32(fixtures::StandInLoop::kTicks) == kFailingTick &&
      ++arrivals == failing_arrival) {
    throw std::runtime_error(kFailedOnce);
  }
  return result;
}

// A frame that fails once and passes on its retry, with the same input and nothing else changed,
// is a rollback that is not complete or a game that is not deterministic: a stop, which its
// replays do not reproduce. The soak saves and loads after 20 frames, and both games run the
// failing tick: the played game first, then the loaded one.
TEST(PlaySoakFailedFrames, AFrameThatFailsOnceIsAStop) {
  struct Case {
    const char* what;
    std::uint32_t failing_arrival;
    fixtures::SoakStart start;
  };
  const Case cases[] = {
      {"the played game's frame", 1, fixtures::SoakStart::kBuilt},
      {"the loaded game's frame", 2, fixtures::SoakStart::kLoaded},
  };
  fixtures::SessionTestEngine engine(main_loop_failing_once);
  fixtures::GameSessionHost host(engine.parts());
  const std::unique_ptr<fixtures::BuiltTextTables> texts = fixtures::opening_page_text_tables({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::PlaySoakOptions options;
    options.story = "di4";
    options.frames = kFailingTick;
    options.save_every = 20;
    arrivals = 0;
    failing_arrival = c.failing_arrival;
    const fixtures::PlaySoakReport report = fixtures::run_play_soak(host, texts->tables(), options);

    EXPECT_EQ(report.failed_frames, 1u);
    EXPECT_EQ(report.mismatches, 0u);
    EXPECT_EQ(report.stops.size(), 1u) << report.text("di4 on the stand-in loop");
    if (report.stops.empty()) continue;
    EXPECT_EQ(report.stops[0].message, kFailedOnce);
    EXPECT_EQ(report.stops[0].frame, kFailingTick);
    EXPECT_EQ(report.stops[0].start, c.start);
    EXPECT_FALSE(report.stops[0].reproduced);
    EXPECT_EQ(report.stop_count(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStoryOnEveryDisc, PlaySoak,
    ::testing::Combine(::testing::Values("di2", "di4", "vi4v"),
                       ::testing::ValuesIn(fixtures::play_soak_disc_names())),
    case_name);

}  // namespace
}  // namespace hq7

#endif

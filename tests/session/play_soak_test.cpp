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
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/game_session_host.h"
#include "fixtures/programs/card_writer_actions.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/story_text_table_builder.h"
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

INSTANTIATE_TEST_SUITE_P(
    EveryStoryOnEveryDisc, PlaySoak,
    ::testing::Combine(::testing::Values("di2", "di4", "vi4v"),
                       ::testing::ValuesIn(fixtures::play_soak_disc_names())),
    case_name);

}  // namespace
}  // namespace hq7

#endif

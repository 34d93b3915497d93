// The letter cases of the synthetic game disc, each started in a fresh di4 session at its scene in
// the second block, its text waits confirmed: the letter effect its site's cue switches on runs in
// a mode-three slot with its 21 draw records until it completes (or, for the case that runs into
// the next case's cue, until that cue switches it off), the zero-duration case is seen once as
// switched on and off in the same frame, and every case reaches its boundary.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fixtures/effect_checkpoints.h"
#include "fixtures/fake_environment.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/choice_input.h"
#include "guest/effect_task.h"
#include "script/script_data_record.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "verify/effect_witness.h"
#include "verify/guest_readers.h"
#include "verify/letter_witness.h"

namespace hq7 {
namespace {

class LetterCases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    disc_ = new fixtures::GameDiscFolder(options);
    decoder_ = new data::DecoderIdentity(fixtures::install_checkpoint_decoder(disc_->root()));
  }
  static void TearDownTestSuite() {
    delete disc_;
    delete decoder_;
  }

  LetterCases()
      : image_(disc_->disc().tables(), environment_),
        runtime_({}, image_.game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), image_, environment_, [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {
    host_.set_decoder(*decoder_);
  }

  static fixtures::GameDiscFolder* disc_;
  static data::DecoderIdentity* decoder_;
  fixtures::FakeEnvironment environment_;
  SharedDiscImage image_;
  const SessionRuntime runtime_;
  SessionHost host_;
};

fixtures::GameDiscFolder* LetterCases::disc_ = nullptr;
data::DecoderIdentity* LetterCases::decoder_ = nullptr;

std::uint32_t script_cursor(GuestRam& ram) {
  const std::uint32_t script_data =
      ram.load32(ram.manager_address() + verify_words::kManagerScript);
  return ram.load32(script_data + ScriptDataRecord::kReadPointer0) -
         ram.load32(script_data + ScriptDataRecord::kImageBase);
}

TEST_F(LetterCases, EachCaseRunsItsLetterEffectToItsBoundary) {
  for (const LetterCase& letter_case : kLetterCases) {
    SCOPED_TRACE(std::to_string(letter_case.site));
    ProjectGame game(host_, disc_->root(), "di4", std::nullopt);
    game.check_default_context();
    game.probe_record(kLetterBlock, letter_case.scene);
    GuestRam& ram = game.guest();
    LetterCaseWatch watch(letter_case);
    bool reached = false;
    std::uint32_t same_tick_passes = 0;
    for (std::uint32_t pass = 0; pass < kLetterPasses && !reached; ++pass) {
      ChoiceInput input;
      if (text_wait_confirm_due(ram)) input.buttons = kConfirmBit;
      game.advance(input);
      const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
      for (std::uint32_t slot = kLetterFirstSlot; pool != 0 && slot < kLetterSlotEnd; ++slot) {
        const std::uint32_t task = pool + EffectTaskPool::kTaskSize * slot;
        if (ram.load32(task + EffectTask::kDrawRoutine) != kLetterDraw) continue;
        LetterTaskState state = read_letter_task(ram, task);
        if (!watch.processed(state.active)) continue;
        if (watch.same_tick(state.active)) ++same_tick_passes;
        state.draw_records = game.letter_blur_sprites().size();
        ASSERT_NO_THROW(watch.letter_task(state, game.frame_counter())) << game.frame_counter();
        watch.mark_saved();
        watch.mark_switched();
      }
      watch.end_of_scan(game.frame_counter(), script_cursor(ram));
      reached = watch.reached(game.frame_counter(), script_cursor(ram));
    }
    EXPECT_TRUE(reached) << script_cursor(ram) << " " << watch.object();
    EXPECT_NO_THROW(watch.check(reached, {script_cursor(ram)}));
    const std::string object = watch.object();
    EXPECT_NE(object.find(letter_case.duration == 0 ? "\"same_tick_on_off\":true"
                                                    : "\"same_tick_on_off\":false"),
              std::string::npos);
    EXPECT_EQ(same_tick_passes, letter_case.duration == 0 ? 1u : 0u);
    EXPECT_GT(watch.first_tick(), 0u);
  }
}

}  // namespace
}  // namespace hq7

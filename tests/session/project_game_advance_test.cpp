#include "session/project_game_advance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fixtures/fake_environment.h"
#include "fixtures/file_contents.h"
#include "fixtures/game_session_host.h"
#include "fixtures/guest_machine.h"
#include "fixtures/play_clock_cases.h"
#include "fixtures/recording_audio_output.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/stand_in_main_loop.h"
#include "guest/effect_task.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "guest/translation_kit.h"
#include "media/display_field_capture.h"
#include "media/project_image_services.h"
#include "media/scene_asset_preparation.h"
#include "media/sound_command_queue.h"
#include "media/source_sound_commands.h"
#include "persist/card_write_error.h"
#include "persist/play_clock.h"
#include "persist/session_save.h"
#include "platform/lock_file.h"
#include "script/visual_task_pool.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/system_menu_state.h"
#include "translated/engine/engine_module.h"

namespace hq7 {
namespace {

using fixtures::GameSessionHost;
using fixtures::message_of;

using fixtures::kStandInLoopFailure;
using fixtures::StandInLoop;

using L = StandInLoop;

// Copies the whole guest memory, so that a later comparison shows any byte a refused frame left
// changed. It has to be a copy, because the span from bytes() follows the live memory.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

class ProjectGameAdvanceTest : public ::testing::Test {
 protected:
  ProjectGameAdvanceTest() : game_(fixtures::build_stand_in_loop_game()) {}

  GuestRam& ram() { return game_->guest(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  // The finest unit comes first: one frame turns {0, 0, 0, 0} into {1, 0, 0, 0}.
  fixtures::PlayClockUnits clock() { return fixtures::read_play_clock(ram(), PlayClock::kRunning); }

  // A save request of the game for system record buffer n of size bytes, the record filled with
  // a pattern.
  std::vector<std::uint8_t> request_save(std::uint32_t n, std::uint32_t size) {
    // The two buffers lie 0x40000 (262144) bytes apart, so the largest record fills buffer 0
    // exactly up to the start of buffer 1.
    constexpr std::array<std::uint32_t, 2> kRecords = {0x1360000, 0x13A0000};
    // Caps the bytes written at one buffer, so a request for 262145 bytes still writes 262144. The
    // request itself keeps the uncapped size, which is what the refusal test needs.
    std::vector<std::uint8_t> record(std::min(size, 0x40000u));
    // The pattern depends on the buffer number, so a record taken from the wrong buffer does not
    // match. Byte 37 of buffer 1 is 37 * 7 + 1 = 260, stored as 4.
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] = static_cast<std::uint8_t>(i * 7 + n);
    for (std::uint32_t i = 0; i < 2; ++i)
      ram().store32(SaveModuleWords::kBuffers + 4 * i, kRecords[i]);
    // An invalid buffer number such as 2 is clamped here to stay inside kRecords, while the
    // request word below still gets the 2.
    ram().write(kRecords[std::min(n, 1u)], record);
    ram().store32(AutoSaveWords::kState, 1);
    ram().store32(SessionSaveWords::kRequestState, 1);
    ram().store32(SessionSaveWords::kRequestCode, 1);
    ram().store32(SessionSaveWords::kRequestBuffer, n);
    ram().store32(AdvanceWords::kSystemRecordSize, size);
    // The caller compares this copy with the record that the game reports or writes to disk.
    return record;
  }

  std::unique_ptr<ProjectGame> game_;
};

// The baseline for the failure tests: one call gives one main loop tick, one clock tick and one
// step of the frame number.
TEST_F(ProjectGameAdvanceTest, AFrameWithoutInputRunsEachStepOnce) {
  const std::uint32_t frame_number = word(DisplayCaptureWords::kFrameNumber);
  ram().store32(DisplayCaptureWords::kCountdown, 0);
  ram().store32(L::kGlyphs, 2);
  const GameFrame frame = game_->advance(std::nullopt);
  EXPECT_EQ(frame.glyphs.size(), 2u);
  EXPECT_FALSE(frame.glyph_count.has_value());
  EXPECT_EQ(word(L::kTicks), 1u);
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{1, 0, 0, 0}));
  EXPECT_EQ(word(DisplayCaptureWords::kFrameNumber), frame_number + 1);
  EXPECT_EQ(game_->frame_count(), 1u);
  EXPECT_TRUE(game_->frame_complete());
  EXPECT_FALSE(game_->card_bound());
  EXPECT_EQ(game_->retained_glyphs(), frame.glyphs);
  EXPECT_EQ(game_->last_pcm(), MixedPcmFrame{});
  // The frame has to close both its transaction and its budget. One left open would make the next
  // call refuse to start, as the nested case further down shows.
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_FALSE(ram().budget_active());

  // Every call that returns a frame counts one.
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 2u);
  EXPECT_EQ(word(L::kTicks), 2u);
}

TEST(TickPlayClock, FollowsTheCarryTableWithJournaledStores) {
  for (const fixtures::PlayClockCase& c : fixtures::play_clock_cases()) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    fixtures::write_play_clock(ram, PlayClock::kRunning, c.before);
    {
      // The transaction leaves its block without a commit and so rolls back. Reading the old clock
      // afterwards proves that the tick wrote through journaled stores; a direct write would
      // survive.
      GuestTransaction transaction(ram);
      tick_play_clock(ram);
      EXPECT_EQ(fixtures::read_play_clock(ram, PlayClock::kRunning), c.after);
    }
    EXPECT_EQ(fixtures::read_play_clock(ram, PlayClock::kRunning), c.before);
  }
}

// The smallest unit goes from 59 to 60, wraps to 0 and carries, and so do the next two, which
// leaves {0, 0, 0, 6}.
TEST_F(ProjectGameAdvanceTest, TheFrameTicksThePlayClock) {
  fixtures::write_play_clock(ram(), PlayClock::kRunning, {59, 59, 59, 5});
  game_->advance(std::nullopt);
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{0, 0, 0, 6}));
}

// Glyph nodes as the stand-in numbers them: tick, then glyph.
std::vector<std::uint32_t> nodes(std::span<const PresentedGlyph> glyphs) {
  std::vector<std::uint32_t> out;
  for (const PresentedGlyph& glyph : glyphs) out.push_back(glyph.node);
  return out;
}

// One game plays all four rows, so each row starts with the glyphs the previous one retained. Node
// 0x103 is tick 1, glyph 3. In row 1 the page ends after 3 of 5 glyphs, which leaves 3 and 4; row
// 2 has no end and appends 0x200 and 0x201; the end in row 3 drops those four as well as its own
// glyph.
TEST_F(ProjectGameAdvanceTest, RetainedGlyphsStartAfterThePagesEnd) {
  struct FrameCase {
    std::uint32_t glyphs;
    // The number of this frame's glyphs put out before the page ends, or kNoFinish for a frame
    // without an end.
    std::uint32_t finish_at;
    std::vector<std::uint32_t> retained;
  };
  const FrameCase frames[] = {
      {5, 3, {0x103, 0x104}},                           // 3 of 5: the last 2 stay
      {2, L::kNoFinish, {0x103, 0x104, 0x200, 0x201}},  // no end: the glyphs are added
      {1, 1, {}},                                       // an end after every glyph: none stay
      {3, 0, {0x400, 0x401, 0x402}},                    // an end before the glyphs: all stay
  };
  for (const FrameCase& f : frames) {
    ram().store32(L::kGlyphs, f.glyphs);
    ram().store32(L::kFinishAt, f.finish_at);
    const GameFrame frame = game_->advance(std::nullopt);
    EXPECT_EQ(frame.glyphs.size(), f.glyphs);
    // Prints the frame count on a mismatch, which tells the row, as each row is one frame.
    EXPECT_EQ(nodes(game_->retained_glyphs()), f.retained) << game_->frame_count();
  }
}

// The native step is kept when the guest step after it fails. The retry goes straight to the guest
// step, so over both calls the clock and the frame number move on by one.
TEST_F(ProjectGameAdvanceTest, NoSecondNativeStepAfterAFailedGuestStep) {
  const std::uint32_t frame_number = word(DisplayCaptureWords::kFrameNumber);
  ram().store32(L::kFail, 1);
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kStandInLoopFailure);
  EXPECT_EQ(game_->frame_count(), 0u);
  EXPECT_FALSE(game_->frame_complete());
  // The clock has already ticked although no frame was counted; running the native step again
  // would make this 2.
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{1, 0, 0, 0}));

  ram().store32(L::kFail, 0);
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 1u);
  // One tick, not two: the failed run of the main loop left none behind in guest memory.
  EXPECT_EQ(word(L::kTicks), 1u);
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{1, 0, 0, 0}));
  EXPECT_EQ(word(DisplayCaptureWords::kFrameNumber), frame_number + 1);
}

// A frame opens its own budget and transaction, and neither can be nested in one the caller holds.
TEST_F(ProjectGameAdvanceTest, AFrameInsideAnOpenBudgetOrTransactionIsRefused) {
  ram().open_budget(1000);
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kNestedBudgetMessage);
  ram().close_budget();
  ram().begin_transaction();
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kNestedTransactionMessage);
  ram().commit_transaction();
  // Neither refused call left a clock tick behind, so the next call starts an ordinary first
  // frame.
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{0, 0, 0, 0}));
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 1u);
}

TEST_F(ProjectGameAdvanceTest, AFrameWhoseSoundsCannotBeBoundStaysPendingWithoutAnotherTick) {
  // A stop of the music binds to the mixer with nothing playing; the frame hands it on.
  ram().store32(L::kEventKind, 2 + 1);
  const GameFrame frame = game_->advance(std::nullopt);
  ASSERT_EQ(frame.sound_events.size(), 1u);
  EXPECT_EQ(frame.sound_events[0].kind, 2u);

  // A sound effect that was never prepared is refused at completion, on every call, and the
  // frame's steps are not run again.
  ram().store32(L::kEventKind, 0 + 1);
  // The kind word holds the kind plus one, as the 3 above came out as kind 2, so this asks for
  // kind 0. The id 12 is the end of the expected message.
  ram().store32(L::kEventId, 12);
  const fixtures::PlayClockUnits clock_before = clock();
  // The second call shows that the refusal repeats: the frame stays at its completion for as long
  // as its sound cannot be bound.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }),
              std::string(kSoundNotPreparedMessage) + "12");
  }
  // One tick for the first frame and one for the pending frame. A third would mean that a retry
  // ran the main loop again.
  EXPECT_EQ(word(L::kTicks), 2u);
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{clock_before[0] + 1, 0, 0, 0}));
  EXPECT_EQ(game_->frame_count(), 1u);
}

// The session is bound when a confirming input meets menu screen 12 and the card screen's state
// goes from 19 to 20 within the frame. Each later row changes one of these conditions and must
// leave the session unbound.
TEST_F(ProjectGameAdvanceTest, TheCardLatchBindsTheSessionWhenTheCardScreenMovesOn) {
  struct LatchCase {
    const char* what;
    // Whether the frame gets any input at all; without one the confirm value of the row is not
    // used.
    bool input;
    bool confirm;
    std::uint32_t screen;
    std::uint32_t state_before;
    std::uint32_t state_after;
    bool bound;
  };
  const LatchCase cases[] = {
      {"the confirmed card screen moves on", true, true, 12, 19, 20, true},
      {"no input", false, true, 12, 19, 20, false},
      {"no confirmation", true, false, 12, 19, 20, false},
      {"another menu screen", true, true, 14, 19, 20, false},
      {"the card screen was not confirming", true, true, 12, 18, 20, false},
      {"the card screen stays", true, true, 12, 19, 19, false},
  };
  for (const LatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own game, or the binding made by the first row could carry over into
    // those that expect none.
    const std::unique_ptr<ProjectGame> game = fixtures::build_stand_in_loop_game();
    GuestRam& ram = game->guest();
    ram.store32(SystemMenuWords::kScreen, c.screen);
    ram.store32(AdvanceWords::kCardScreenState, c.state_before);
    ram.store32(L::kPokeAddress, AdvanceWords::kCardScreenState);
    ram.store32(L::kPokeValue, c.state_after);
    std::optional<ChoiceInput> input;
    if (c.input) input = ChoiceInput{.card_confirm = c.confirm};
    game->advance(input);
    EXPECT_EQ(game->card_bound(), c.bound);
  }
}

// Without a save root there is no file to write, yet the request is cleared and the record kept in
// memory. The two sizes are the limits, 262144 and 1504 bytes.
TEST_F(ProjectGameAdvanceTest, ASaveRequestWithoutAFolderIsServedWithoutFiles) {
  const std::vector<std::uint8_t> record = request_save(1, 262144);
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->last_system_record(), record);
  EXPECT_EQ(word(SessionSaveWords::kRequestState), 0u);
  EXPECT_EQ(word(SessionSaveWords::kRequestCode), 0u);
  // Serving a request turns the buffer word to the other buffer: 1 becomes 0 here, and the request
  // from buffer 0 below leaves 1.
  EXPECT_EQ(word(SessionSaveWords::kRequestBuffer), 0u);
  EXPECT_EQ(game_->frame_count(), 1u);

  // The smallest record, from buffer 0.
  const std::vector<std::uint8_t> small = request_save(0, 1504);
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->last_system_record(), small);
  EXPECT_EQ(word(SessionSaveWords::kRequestBuffer), 1u);
}

TEST_F(ProjectGameAdvanceTest, AnInvalidSaveRequestIsRefusedAndStaysPending) {
  struct RequestCase {
    std::uint32_t buffer;
    std::uint32_t size;
  };
  // Each row breaks one rule: buffers are 0 or 1, and sizes run from 1504 to 262144. Buffer 2
  // comes with a valid size, and the two sizes lie one byte outside the limits.
  for (const RequestCase& c :
       {RequestCase{2, 4096}, RequestCase{0, 1503}, RequestCase{1, 262145}}) {
    SCOPED_TRACE(c.size);
    request_save(c.buffer, c.size);
    // Taken after the request is stored, so equal memory also means that the request words are
    // still set.
    const std::vector<std::uint8_t> before = image_of(ram());
    EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kInvalidSystemRecordMessage);
    EXPECT_TRUE(image_of(ram()) == before);
    EXPECT_EQ(game_->frame_count(), 0u);
    EXPECT_TRUE(game_->last_system_record().empty());
  }
}

// A session with a save directory in a scratch folder of its own.
class SaveFolderTest : public ProjectGameAdvanceTest {
 protected:
  SaveFolderTest() {
    game_->set_save_root(system_record_);
    // The slot word counts from 0 and the file name from 1, so slot 2 is saved as di4-3.
    ram().store32(AutoSaveWords::kSlot, 2);
  }

  // request_save sets this code to 1, and serving the request sets it back to 0.
  bool request_pending() { return word(SessionSaveWords::kRequestCode) == 1; }

  // These members are initialised in the order they are declared, and each path builds on the one
  // before it, so the order must stay.
  fixtures::ScratchFolder folder_{"advance-saves"};
  const std::filesystem::path saves_ = folder_.path() / "saves";
  const std::filesystem::path system_record_ = saves_ / "di4.sys";
  const std::filesystem::path autosave_ = saves_ / "di4-3.hq7save";
};

TEST_F(SaveFolderTest, ARequestIsServedAfterTheFirstCompleteFrame) {
  const std::vector<std::uint8_t> record = request_save(1, 4096);
  // Before any frame has completed there is nothing to save: the frame runs, the request waits.
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 1u);
  EXPECT_TRUE(request_pending());
  EXPECT_FALSE(std::filesystem::exists(autosave_));

  game_->advance(std::nullopt);
  EXPECT_FALSE(request_pending());
  EXPECT_EQ(word(SessionSaveWords::kRequestBuffer), 0u);
  EXPECT_EQ(game_->last_system_record(), record);
  EXPECT_EQ(fixtures::read_file(system_record_), record);
  EXPECT_TRUE(std::filesystem::exists(autosave_));
  EXPECT_EQ(game_->system_record_error(), "");
  // The lock is given back.
  const platform::CardWriterLock lock = lock_save_directory(system_record_);
}

TEST_F(SaveFolderTest, ALoadedSessionServesARequestInItsFirstCall) {
  // Completes a frame first, so that the session save holds a state from which a request can be
  // served.
  game_->advance(std::nullopt);
  const std::filesystem::path saved = folder_.path() / "kept.hq7save";
  game_->write_session_save(saved, false, 0, false);
  std::unique_ptr<ProjectGame> loaded = ProjectGame::load_session_save(
      fixtures::stand_in_loop_host().host(), fixtures::stand_in_loop_host().root(), "di4", saved);
  // The constructor set the save root on the game it built, so the loaded game has to be given its
  // own.
  loaded->set_save_root(system_record_);
  // Replaces the fixture's game, so that ram(), request_save() and request_pending() now act on
  // the loaded session.
  game_ = std::move(loaded);
  ram().store32(AutoSaveWords::kSlot, 2);
  const std::vector<std::uint8_t> record = request_save(0, 4096);
  game_->advance(std::nullopt);
  EXPECT_FALSE(request_pending());
  EXPECT_EQ(fixtures::read_file(system_record_), record);
  EXPECT_TRUE(std::filesystem::exists(autosave_));
}

TEST_F(SaveFolderTest, ASaveWithAStillAndAPlayingMovieLoadsByteIdentical) {
  game_->advance(std::nullopt);
  ProjectImageServices& services = game_->image_services();
  const data::DiscManifest& manifest = game_->host().disc().tables().manifest_or_refuse();
  // Makes a plan of one row for a disc member. The name must be in the manifest and begin with the
  // six characters of MOVIE/: from MOVIE/sy0001a.ipu come the resource name sy0001a.ipu and the
  // token sy0001a.
  const auto plan_of = [&](const std::string& name, std::uint32_t kind, std::uint32_t type) {
    const data::MemberBinding& binding = *manifest.find_binding(name);
    MediaPlanRow row;
    row.dependency_name = name.substr(6);
    row.resource_name = row.dependency_name;
    row.member_path = name;
    row.type_index = type;
    row.member_number = binding.size;
    row.kind = kind;
    row.first_type_flag = 1;
    MediaPlan plan;
    plan.request_token = row.dependency_name.substr(0, 7);
    plan.primary_path = name;
    plan.rows = {row};
    return plan;
  };
  services.prepare(plan_of("MOVIE/sy0001a.ipu", 0, 6));
  const std::uint64_t movie = services.prepare(plan_of("MOVIE/sy0003m.m2v", 1, 2)).generation;
  // The game asks for the committed movie to play; three frames later it is on frame 1.
  game_->media_backend().scene_worker().committed_generation = movie;
  ram().store32(SceneWorkerWords::kPlaybackActive, 1);
  ram().store32(SceneWorkerWords::kPlaybackStart, 1);
  for (int i = 0; i < 3; ++i) game_->advance(std::nullopt);
  // Makes sure that the save is taken in the middle of a playing movie; without that, the
  // comparisons below would prove much less.
  ASSERT_EQ(game_->media_backend().save_scene_worker().movie_playing, 1);
  ASSERT_EQ(services.presented_movie_position().frame, 1);

  const std::filesystem::path saved = folder_.path() / "movie.hq7save";
  game_->write_session_save(saved, false, 0, false);
  const std::unique_ptr<ProjectGame> loaded = ProjectGame::load_session_save(
      fixtures::stand_in_loop_host().host(), fixtures::stand_in_loop_host().root(), "di4", saved);
  EXPECT_EQ(loaded->image_services().saved_scenes(), services.saved_scenes());
  EXPECT_EQ(loaded->image_services().visible_scene(), services.visible_scene());
  EXPECT_EQ(loaded->image_services().presented_frame()->pixels, services.presented_frame()->pixels);
  const std::filesystem::path again = folder_.path() / "again.hq7save";
  // Saving the loaded session again and comparing the bytes also covers saved state that the
  // comparisons above do not look at.
  loaded->write_session_save(again, false, 0, false);
  EXPECT_TRUE(fixtures::read_file(again) == fixtures::read_file(saved));

  // Both sessions play on alike.
  game_->advance(std::nullopt);
  loaded->advance(std::nullopt);
  EXPECT_EQ(loaded->image_services().presented_movie_position().frame,
            services.presented_movie_position().frame);
}

TEST_F(SaveFolderTest, AnAutosaveSlotPastTheLastIsRefused) {
  // A request waits until a frame has completed, so without this call the slot would not be looked
  // at.
  game_->advance(std::nullopt);
  request_save(0, 4096);
  // Slots count from 0, so 10 would name an eleventh file.
  ram().store32(AutoSaveWords::kSlot, 10);
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kAutoSaveSlotMessage);
  EXPECT_TRUE(request_pending());
  EXPECT_EQ(game_->frame_count(), 1u);
}

TEST_F(SaveFolderTest, ABusySaveDirectoryKeepsTheRequestForTheRetry) {
  game_->advance(std::nullopt);
  const std::vector<std::uint8_t> record = request_save(0, 4096);
  std::filesystem::create_directories(saves_);
  {
    // Held to the end of this block, where its destructor gives the lock back; the retry after the
    // block depends on that.
    const platform::CardWriterLock other = lock_save_directory(system_record_);
    try {
      game_->advance(std::nullopt);
      ADD_FAILURE() << "a save went past the lock";
    } catch (const std::system_error& error) {
      // Compares the start of the message, because a std::system_error adds the system's own text
      // after it.
      EXPECT_EQ(std::string(error.what()).rfind(kSaveDirectoryBusyMessage, 0), 0u) << error.what();
    }
    EXPECT_TRUE(request_pending());
    EXPECT_FALSE(std::filesystem::exists(autosave_));
  }
  game_->advance(std::nullopt);
  EXPECT_FALSE(request_pending());
  EXPECT_EQ(fixtures::read_file(system_record_), record);
}

TEST_F(SaveFolderTest, AFailedSystemRecordWriteRaisesAndTheRetryServesTheRequest) {
  game_->advance(std::nullopt);
  const std::vector<std::uint8_t> record = request_save(0, 4096);
  // A folder where the record's file belongs: the record cannot be written.
  std::filesystem::create_directories(system_record_ / "in the way");
  bool raised = false;
  try {
    game_->advance(std::nullopt);
  } catch (const std::system_error&) {
    // The type alone is checked, as the text of the error depends on the platform.
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_NE(game_->system_record_error(), "");
  EXPECT_TRUE(request_pending());
  EXPECT_TRUE(game_->last_system_record().empty());
  // The failed save comes before the frame is counted, so the retry both serves the request and
  // completes frame 2.
  EXPECT_EQ(game_->frame_count(), 1u);

  std::filesystem::remove_all(system_record_);
  game_->advance(std::nullopt);
  EXPECT_FALSE(request_pending());
  EXPECT_EQ(fixtures::read_file(system_record_), record);
  // A successful write clears the message kept from the failed one.
  EXPECT_EQ(game_->system_record_error(), "");
  EXPECT_EQ(game_->frame_count(), 2u);
}

// A bound session does not take the shortcut of the tests above: the request is left to guest
// code, which must clear it.
TEST_F(ProjectGameAdvanceTest, ACardBoundSessionLeavesItsSaveRequestToTheGamesStep) {
  request_save(0, 4096);
  game_->set_card_bound();
  // The game's step has no translation here, so its nested run is refused.
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kUnknownEntryMessage);
  EXPECT_EQ(word(SessionSaveWords::kRequestCode), 1u);
  // No clock tick remains after the refusal, so the next call would begin the frame anew.
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{0, 0, 0, 0}));
}

// Unlike a failed guest step, a failed card write undoes the native step: memory, clock and mixer
// go back, and the retry runs the whole frame.
TEST_F(ProjectGameAdvanceTest, AFailedCardCommitLeavesTheFrameToBeRunAgain) {
  fixtures::ScratchFolder folder("advance-card");
  const std::filesystem::path card_folder = folder.path() / "card";
  std::filesystem::create_directories(card_folder);
  game_->card().load(card_folder);
  const std::vector<std::uint8_t> bytes(64, 0x5A);
  ASSERT_TRUE(game_->card().open_file("BISLPS-25028/data", bytes, true));
  // The card's folder turns into a file: nothing can be written there.
  std::filesystem::remove_all(card_folder);
  std::ofstream(card_folder) << "not a folder";

  const std::vector<std::uint8_t> before = image_of(ram());
  // A copy of the mixer, so that its voices can be compared after the failed frame.
  const ProjectMixer mixer_before = game_->mixer();
  bool card_error = false;
  try {
    game_->advance(std::nullopt);
  } catch (const CardWriteError&) {
    card_error = true;
  }
  EXPECT_TRUE(card_error);
  EXPECT_TRUE(image_of(ram()) == before);
  // The file that could not be written is dropped. That is why the retry passes although the
  // card's path is still a plain file.
  EXPECT_TRUE(game_->card().pending().empty());
  EXPECT_EQ(game_->mixer().voices(), mixer_before.voices());
  EXPECT_EQ(game_->frame_count(), 0u);

  // The retry with the same input runs the native step again, this time without a pending file.
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 1u);
  // The one tick is the retry's; that of the failed call was rolled back with the rest of memory.
  EXPECT_EQ(clock(), (fixtures::PlayClockUnits{1, 0, 0, 0}));
}

TEST_F(ProjectGameAdvanceTest, EachMissingServiceRefusesItsWorkAndLeavesMemoryAsItWas) {
  const std::uint32_t pool = word(EffectTaskPool::kAddressWord);
  ASSERT_NE(pool, 0u);
  using F = DisplayFieldCapture;
  struct SeamCase {
    const char* what;
    // Addresses and the values stored there before the frame, which together bring about the work
    // that is refused.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::string message;
  };
  // The composed frame's capture without a committed picture composes none.
  const SeamCase cases[] = {
      {"a movie to play without a committed scene",
       {{SceneWorkerWords::kPlaybackStart, 1}},
       "13F208 playback needs the selected decoded original image"},
      {"a scene whose descriptor lists nothing the media types admit",
       {{SceneState::at(SceneState::kRequestedDescriptor), 0x22B000}},
       "implicit default-primary branch has undefined source scratch flags; not admitted"},
      {"a running effect whose payload lies outside its area",
       {{EffectTaskPool::task(pool, 13) + EffectTask::kActive, 1},
        {EffectTaskPool::task(pool, 13) + EffectTask::kUpdateRoutine, 0x1814C0}},
       "Unexpected grade filter task allocation"},
      {"a running effect of an unknown update",
       {{EffectTaskPool::task(pool, 14) + EffectTask::kActive, 1},
        {EffectTaskPool::task(pool, 14) + EffectTask::kPayload, kEffectTaskHeap + 512 + 64},
        {EffectTaskPool::task(pool, 14) + EffectTask::kUpdateRoutine, 0x17E000}},
       "Unrecovered ScenePack effect source 0x17e000"},
      {"a capture of the composed frame",
       {{F::kCountdown, 1}, {F::kSelector, 1}, {F::kShownFlag, 1}, {F::kFrameLimit, 0}},
       kComposedPresentationMessage},
  };
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> kept;
    for (const auto& [address, value] : c.words) {
      // The old value is read before it is overwritten and put back at the end of the case, so
      // that no case sees the words of another.
      kept.push_back(word(address));
      ram().store32(address, value);
    }
    const std::vector<std::uint8_t> before = image_of(ram());
    EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), c.message);
    EXPECT_TRUE(image_of(ram()) == before);
    for (std::size_t i = 0; i < kept.size(); ++i) ram().store32(c.words[i].first, kept[i]);
  }
  // None of the refused frames left a main loop tick behind.
  EXPECT_EQ(word(L::kTicks), 0u);
  // With the words restored, the same game must still complete an ordinary frame.
  game_->advance(std::nullopt);
  EXPECT_EQ(game_->frame_count(), 1u);
}

TEST_F(ProjectGameAdvanceTest, ACaptureOfThePresentedImageNeedsAnImageAndThenFillsBothFields) {
  using F = DisplayFieldCapture;
  // Guest memory holds the addresses of the two field buffers, in two words next to each other.
  const std::uint32_t fields[2] = {word(F::kBuffers), word(F::kBuffers + 4)};
  // A mark in the first buffer: were the refused capture to fill it with zeros, the comparison of
  // memory would show it.
  ram().store32(fields[0], 0xA5A5A5A5);
  ram().store32(F::kCountdown, 1);
  // Selector 0 takes the presented image; the case above used 1 for the composed frame.
  ram().store32(F::kSelector, 0);
  ram().store32(F::kShownFlag, 1);
  ram().store32(F::kFrameLimit, 0);
  // Nothing is presented: the capture is refused and the frame changes nothing.
  const std::vector<std::uint8_t> before = image_of(ram());
  EXPECT_EQ(message_of([&] { game_->advance(std::nullopt); }), kFieldCaptureMessage);
  EXPECT_TRUE(image_of(ram()) == before);
  EXPECT_EQ(game_->frame_count(), 0u);

  // A still of the disc presented: past the frame limit both buffers take the frame's field.
  ProjectImageServices& services = game_->image_services();
  fixtures::prepare_disc_member(*game_, "MOVIE/sy0001a.ipu", 6, 0, true);
  game_->advance(std::nullopt);
  // The capture has now been made. The refused call had left the countdown at 1, as memory was
  // unchanged.
  EXPECT_EQ(word(F::kCountdown), 0u);
  const std::vector<std::uint8_t>& image = services.presented_frame()->pixels;
  for (const std::uint32_t field : fields) {
    for (const std::uint32_t r : {0u, 100u, 223u}) {
      std::vector<std::uint8_t> row_bytes(F::kRowBytes);
      ram().read(field + r * F::kRowBytes, row_bytes);
      EXPECT_TRUE(
          std::equal(row_bytes.begin(), row_bytes.end(), image.begin() + 2 * r * F::kRowBytes))
          << r;
    }
  }
}

TEST_F(ProjectGameAdvanceTest, SilentFramesMakeNoAudioOutput) {
  GameSessionHost& host = fixtures::stand_in_loop_host();
  // The host is held by reference and can be used by other tests, so what it recorded before is
  // cleared.
  host.audio = {};
  game_->set_audio_enabled(true);
  for (int i = 0; i < 3; ++i) game_->advance(std::nullopt);
  EXPECT_EQ(host.audio.outputs_created, 0u);
  EXPECT_TRUE(host.audio.frames.empty());
  // Silence is no failure: audio stays enabled and the output is left to be made later.
  EXPECT_TRUE(game_->audio_enabled());
  EXPECT_EQ(game_->audio_error(), "");
}

// The hand-over of a frame's samples, with a host whose clock moves on 2,500 ns per reading.
class FrameAudioTest : public ::testing::Test {
 protected:
  // The host keeps references and callbacks into this fixture, so it must not outlive the test.
  // The trace variable is set before the host is built.
  SessionHost host(bool trace) {
    if (trace) environment_.set(kFrameTraceVariable, "1");
    return SessionHost(
        SessionEngine{engine_.dispatcher, engine_.router, engine_.card_threads, {}}, disc_,
        environment_, [this] { return clock_ += 2500; },
        [this] { return fixtures::create_recording_output(recording_); });
  }
  // Passes the fixture's own output, flag, message and time by reference, so a test sees what the
  // hand-over changed and can set it up again between calls.
  void submit(const SessionHost& host, bool voices, const MixedPcmFrame& pcm) {
    submit_frame_audio(host, FrameAudio{output_, enabled_, error_, submit_us_}, voices, pcm);
  }
  static MixedPcmFrame audible() {
    MixedPcmFrame pcm{};
    // One sample other than 0 makes the frame audible. As a 16-bit little-endian value, -3 is the
    // bytes FD FF, at offsets 1599 * 2 = 3198 and 3199.
    pcm[1599] = -3;
    return pcm;
  }

  fixtures::SessionTestEngine& engine_ = fixtures::stand_in_loop_engine();
  fixtures::FakeEnvironment environment_;
  data::DiscTables tables_;
  // Built from the tables and the environment, so it must stay declared after both.
  SharedDiscImage disc_{tables_, environment_};
  fixtures::AudioRecording recording_;
  std::uint64_t clock_ = 0;
  std::unique_ptr<platform::AudioOutput> output_;
  bool enabled_ = true;
  std::string error_;
  std::uint64_t submit_us_ = 0;
};

TEST_F(FrameAudioTest, TheFirstAudibleFrameMakesTheOutputThatTakesEveryFrameAfter) {
  const SessionHost quiet = host(false);
  // A silent frame before there is an output makes none and is dropped.
  submit(quiet, false, MixedPcmFrame{});
  EXPECT_EQ(recording_.outputs_created, 0u);
  const MixedPcmFrame pcm = audible();
  submit(quiet, false, pcm);
  // Once the output exists, silent frames are handed over too, which is why two frames are
  // recorded below.
  submit(quiet, false, MixedPcmFrame{});
  EXPECT_EQ(recording_.outputs_created, 1u);
  ASSERT_EQ(recording_.frames.size(), 2u);
  EXPECT_EQ(recording_.frames[0].size(), platform::kAudioFrameBytes);
  EXPECT_EQ(recording_.frames[0][3198], 0xFD);
  EXPECT_EQ(recording_.frames[0][3199], 0xFF);
  EXPECT_EQ(recording_.frames[1], std::vector<std::uint8_t>(platform::kAudioFrameBytes));
  // Without the frame trace the time is not taken.
  EXPECT_EQ(submit_us_, 0u);
  // The clock moves on with each reading, so 0 means that it was not read at all.
  EXPECT_EQ(clock_, 0u);

  // A voice that sounds needs the output even while its samples are 0.
  output_.reset();
  submit(quiet, true, MixedPcmFrame{});
  EXPECT_EQ(recording_.outputs_created, 2u);

  // Disabled audio is left alone.
  enabled_ = false;
  submit(quiet, false, pcm);
  // Two frames from before and the one with a sounding voice; the disabled call added none.
  EXPECT_EQ(recording_.frames.size(), 3u);
}

// Both ways to fail, making the output and handing it a frame, end alike: audio off, the message
// kept and no output held.
TEST_F(FrameAudioTest, AFailingOutputDisablesAudioAndKeepsItsMessage) {
  const SessionHost quiet = host(false);
  recording_.fail_create = "No device for the test";
  submit(quiet, false, audible());
  EXPECT_FALSE(enabled_);
  EXPECT_EQ(error_, "No device for the test");
  EXPECT_EQ(output_, nullptr);

  // The first failure switched audio off, so the test has to switch it on again to reach the
  // second one.
  enabled_ = true;
  error_.clear();
  recording_.fail_create.reset();
  recording_.fail_submit = "waveOutWrite failed";
  submit(quiet, false, audible());
  EXPECT_FALSE(enabled_);
  EXPECT_EQ(error_, "waveOutWrite failed");
  EXPECT_EQ(output_, nullptr);
  // The one destroyed output is that of the failed hand-over; the failed creation left none to
  // destroy.
  EXPECT_EQ(recording_.outputs_destroyed, 1u);
}

TEST_F(FrameAudioTest, TheFrameTraceTimesTheHandOver) {
  const SessionHost traced = host(true);
  submit(traced, false, audible());
  // The two clock readings are 2500 and 5000 ns; the 2500 ns between them are cut down to 2 whole
  // microseconds.
  EXPECT_EQ(submit_us_, 2u);
}

}  // namespace
}  // namespace hq7

#include "persist/session_save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/original_save_image.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/session_file_builder.h"
#include "fixtures/session_games.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/save_area_registry.h"
#include "guest/scene_state.h"
#include "media/media_save_sections.h"
#include "media/session_media.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "platform/atomic_file_replace.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

using fixtures::FakeSessionGame;
using fixtures::folder_names;
using fixtures::message_of;
using fixtures::read_file;
using fixtures::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using Bytes = std::vector<std::uint8_t>;

std::string image_digest(const GuestRam& ram) { return platform::sha256_hex(ram.bytes()); }

Bytes bank_bytes(const GuestRam& ram) {
  const auto banks = ram.bytes().subspan(kCheckpointBanks[0], 2 * kCheckpointBankSize);
  return Bytes(banks.begin(), banks.end());
}

Bytes payload_of(const Bytes& file) { return Bytes(file.begin(), file.end() - 64); }

std::string digest_text(const Bytes& file) { return std::string(file.end() - 64, file.end()); }

void expect_same_state(FakeSessionGame& loaded, FakeSessionGame& saved) {
  EXPECT_EQ(image_digest(loaded.guest()), image_digest(saved.guest()));
  EXPECT_EQ(loaded.frames, saved.frames);
  EXPECT_EQ(loaded.media.prepared_scenes(), saved.media.prepared_scenes());
  EXPECT_EQ(loaded.media.visible, saved.media.visible);
  EXPECT_EQ(loaded.media.worker, saved.media.worker);
  EXPECT_EQ(loaded.media.voices, saved.media.voices);
  EXPECT_EQ(loaded.media.music, saved.media.music);
  EXPECT_EQ(loaded.pcm, saved.pcm);
  EXPECT_EQ(loaded.glyphs, saved.glyphs);
}

TEST(SessionSave, ALoadedGameIsTheSavedOneAndSavesTheSamePayload) {
  const ScratchFolder folder("session-round-trip");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  save_session(*game, folder / "first.hq7save");
  const Bytes first = read_file(folder / "first.hq7save");
  EXPECT_EQ(first[6], kSessionSaveVersion);

  const std::unique_ptr<FakeSessionGame> loaded =
      fixtures::load_fixture_game(folder / "first.hq7save");
  expect_same_state(*loaded, *game);
  EXPECT_TRUE(loaded->complete_frame);
  EXPECT_FALSE(loaded->bound_to_card);
  EXPECT_EQ(loaded->loaded_path, folder / "first.hq7save");
  EXPECT_EQ(loaded->loaded_digest, digest_text(first));
  EXPECT_EQ(loaded->migrations, 1);
  EXPECT_THAT(loaded->settings_seeds, ElementsAre(600u));
  EXPECT_EQ(loaded->resident_installs, 1);
  // The movie scene is neither presented nor the scene worker's: it is kept as a prefetch.
  EXPECT_THAT(loaded->media.prefetches,
              ElementsAre(std::pair<std::string, std::uint64_t>("m1", 2)));

  save_session(*loaded, folder / "second.hq7save");
  EXPECT_EQ(payload_of(read_file(folder / "second.hq7save")), payload_of(first));
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("first.hq7save", "second.hq7save"));
}

TEST(SessionSave, ASaveLeavesTheRunningGameAsItWas) {
  const ScratchFolder folder("session-pure");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  game->ram->store32(SessionSaveWords::kRequestCode, 1);
  game->ram->store32(SessionSaveWords::kRequestBuffer, 0xABCDEF01);
  const std::string before = image_digest(game->guest());
  write_session_save(*game, folder / "auto.hq7save", false, 0, true);
  EXPECT_EQ(image_digest(game->guest()), before);

  // The file holds the answered request: both words 0, the buffer bit flipped, its upper bytes 0.
  const std::unique_ptr<FakeSessionGame> loaded =
      fixtures::load_fixture_game(folder / "auto.hq7save");
  EXPECT_EQ(loaded->ram->load32(SessionSaveWords::kRequestState), 0u);
  EXPECT_EQ(loaded->ram->load32(SessionSaveWords::kRequestCode), 0u);
  EXPECT_EQ(loaded->ram->load32(SessionSaveWords::kRequestBuffer), 0u);
}

TEST(SessionSave, ACardBoundGameWritesVersionTenUnlessItSetsUpTheAutoSaveSlot) {
  const ScratchFolder folder("session-card");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  game->bound_to_card = true;
  save_session(*game, folder / "bound.hq7save");
  EXPECT_EQ(read_file(folder / "bound.hq7save")[6], kCardBoundSessionSaveVersion);
  EXPECT_TRUE(fixtures::load_fixture_game(folder / "bound.hq7save")->bound_to_card);

  game->menu_active = true;
  game->ram->store32(fixtures::MenuWords::kScreen, fixtures::MenuWords::kCardScreen);
  game->ram->store32(fixtures::MenuWords::kSelectedCard, 1);
  save_for_card_menu(*game, folder / "slot.hq7save", 3);
  EXPECT_EQ(read_file(folder / "slot.hq7save")[6], kSessionSaveVersion);
  EXPECT_FALSE(game->bound_to_card);
  // The running game set the slot up in place and stays in the menu; the file left it.
  EXPECT_EQ(game->ram->load32(AutoSaveWords::kSlot), 3u);
  EXPECT_EQ(game->ram->load32(fixtures::MenuWords::kScreen), 0u);
  const std::unique_ptr<FakeSessionGame> loaded =
      fixtures::load_fixture_game(folder / "slot.hq7save");
  EXPECT_FALSE(loaded->bound_to_card);
  EXPECT_EQ(loaded->ram->load32(AutoSaveWords::kSlot), 3u);
  EXPECT_EQ(loaded->ram->load32(fixtures::MenuWords::kScreen), fixtures::MenuWords::kLeftScreen);
}

TEST(SessionSave, SavesFromTheMenuOnlyOnTheSaveAndQuitConfirmation) {
  const ScratchFolder folder("session-menu");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  const auto target = folder / "menu.hq7save";
  game->menu_active = true;
  for (const std::uint32_t screen : {0u, 12u}) {
    game->ram->store32(fixtures::MenuWords::kScreen, screen);
    EXPECT_EQ(message_of([&] { save_from_menu(*game, target); }), kMenuForbidsSavingMessage);
  }
  game->ram->store32(fixtures::MenuWords::kScreen, kSaveAndQuitScreen);
  game->offers_save = false;
  EXPECT_EQ(message_of([&] { save_from_menu(*game, target); }), kMenuForbidsSavingMessage);
  EXPECT_TRUE(folder_names(folder.path()).empty());

  game->offers_save = true;
  save_from_menu(*game, target);
  EXPECT_EQ(game->ram->load32(fixtures::MenuWords::kScreen), kSaveAndQuitScreen);
  EXPECT_EQ(fixtures::load_fixture_game(target)->ram->load32(fixtures::MenuWords::kScreen),
            fixtures::MenuWords::kLeftScreen);
}

// Inside an access budget the save works on a copy, whose one bounds check of the running image
// is all the budget counts; the file is the one a save outside the budget writes.
TEST(SessionSave, InsideAnAccessBudgetTheSaveCountsOneAccessAndWritesTheSameFile) {
  const ScratchFolder folder("session-budget");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  save_session(*game, folder / "outside.hq7save");
  {
    const NativeAccessBudget budget(game->guest(), 10);
    save_session(*game, folder / "inside.hq7save");
    EXPECT_EQ(game->guest().budget_remaining(), 9u);
  }
  EXPECT_EQ(read_file(folder / "inside.hq7save"), read_file(folder / "outside.hq7save"));
  EXPECT_EQ(game->guest().frame_counter(), 0u);
}

// A save that raises leaves the target with its old content and nothing beside it.
struct RefusedSave {
  const char* name;
  std::function<void(FakeSessionGame&)> arrange;
  std::string message;
};

std::vector<RefusedSave> refused_saves() {
  return {
      {"before the first complete frame", [](FakeSessionGame& g) { g.complete_frame = false; },
       kNoCompleteFrameMessage},
      {"a scene worker whose descriptor the game no longer requests",
       [](FakeSessionGame& g) {
         g.media.worker.pending_descriptor = 0x1300000;
         g.media.worker.prepared_generation = 2;
         g.ram->store32(SceneState::at(SceneState::kRequestedDescriptor), 0x1300040);
       },
       kStaleSceneDescriptorMessage},
      {"a scene worker committed to a scene no longer prepared",
       [](FakeSessionGame& g) { g.media.worker.committed_generation = 3; },
       kUnboundSceneWorkerGenerationMessage},
      {"an open media frame", [](FakeSessionGame& g) { g.media.media_frame_open = true; },
       "Cannot save a pending scene transaction"},
      {"235 prepared scenes",
       [](FakeSessionGame& g) {
         while (g.media.scenes.size() < 235) g.media.prepare(g.media.scenes.at(1).plan);
       },
       "Saved field exceeds its limit: prepared scenes"},
      {"a request token of 129 bytes",
       [](FakeSessionGame& g) { g.media.scenes.at(2).plan.request_token = std::string(129, 't'); },
       "Saved field exceeds its limit: request token"},
      {"a story of 9 bytes", [](FakeSessionGame& g) { g.story = "vi4v-long"; },
       "Saved field exceeds its limit: story"},
      {"a story holding a NUL", [](FakeSessionGame& g) { g.story = std::string("vi4", 4); },
       "Saved field holds a NUL byte: story"},
      {"a music name holding a NUL",
       [](FakeSessionGame& g) { g.media.music.music_name = std::string("bgm\0x", 5); },
       "Saved field holds a NUL byte: music name"},
      {"a glyph of another manager", [](FakeSessionGame& g) { g.glyphs[1].manager += 4; },
       kMismatchedTextOwnerMessage},
      {"a glyph node outside guest memory",
       [](FakeSessionGame& g) { g.glyphs[0].node = kGuestRamSize - 8; },
       kGuestRamOutOfRangeMessage},
      {"the auto-save slot set-up off its screen", [](FakeSessionGame& g) { g.menu_active = true; },
       fixtures::kAutoSaveSetupRefusal},
  };
}

void expect_kept(const std::filesystem::path& folder, const std::filesystem::path& target,
                 const Bytes& old, const std::vector<std::string>& names) {
  EXPECT_EQ(read_file(target), old);
  EXPECT_EQ(folder_names(folder), names);
}

TEST(SessionSave, RefusesWhatItsLoadWouldRefuseAndKeepsTheTarget) {
  const ScratchFolder folder("session-refused");
  const auto target = folder / "slot.hq7save";
  fixtures::write_file(target, "old save");
  const Bytes old = read_file(target);
  for (const RefusedSave& c : refused_saves()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
    c.arrange(*game);
    const std::string before = image_digest(game->guest());
    const std::uint64_t option =
        std::string(c.name).starts_with("the auto-save") ? kAutoSaveSlotSetup + 2 : 0;
    EXPECT_EQ(message_of([&] { write_session_save(*game, target, false, option, false); }),
              c.message);
    EXPECT_EQ(image_digest(game->guest()), before);
    expect_kept(folder.path(), target, old, {"slot.hq7save"});
  }
}

TEST(SessionSave, RefusesAGameInsideAGuestTransaction) {
  const ScratchFolder folder("session-transaction");
  const std::unique_ptr<FakeSessionGame> game = fixtures::running_session_game();
  GuestTransaction transaction(game->guest());
  EXPECT_EQ(message_of([&] { save_session(*game, folder / "slot.hq7save"); }),
            kNoCompleteFrameMessage);
  EXPECT_TRUE(folder_names(folder.path()).empty());
}

// The media sections are the game's own; whatever they append past the payload limit is refused
// before anything is written.
TEST(SessionSave, RefusesAPayloadAboveTheLimit) {
  class OversizedGame final : public RunningSessionGame {
   public:
    explicit OversizedGame(FakeSessionGame& game) : game_(game) {}
    const std::string& story_name() const override { return game_.story; }
    GuestRam& guest() override { return *game_.ram; }
    bool frame_complete() const override { return true; }
    bool card_bound() const override { return false; }
    void clear_card_bound() override {}
    std::uint64_t frame_counter() const override { return 1; }
    const std::filesystem::path& system_record_path() const override { return path_; }
    const std::string& executable_sha256() const override { return game_.executable; }
    SaveMenuState read_system_menu_state(GuestRam&, std::uint32_t) override { return {}; }
    void confirm_save_and_quit(GuestRam&, std::uint32_t) override {}
    void setup_autosave_slot(GuestRam&, std::uint32_t, std::uint32_t, bool) override {}
    void write_media_sections(SaveBuffer& buffer, GuestRam&) override {
      // PCM frame and an empty glyph list follow: 3204 bytes.
      const std::size_t final_size = kMaxSessionSavePayloadSize + 1;
      buffer.append_bytes(Bytes(final_size - 3204 - buffer.size() - 4, 0));
    }
    const SavedPcmFrame& last_pcm_frame() const override { return game_.pcm; }
    std::span<const PresentedGlyph> presented_glyphs() const override { return {}; }

   private:
    FakeSessionGame& game_;
    std::filesystem::path path_;
  };
  const ScratchFolder folder("session-oversized");
  const auto target = folder / "slot.hq7save";
  fixtures::write_file(target, "old save");
  const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
  OversizedGame oversized(*game);
  EXPECT_EQ(message_of([&] { save_session(oversized, target); }), kSessionSaveSizeLimitMessage);
  expect_kept(folder.path(), target, fixtures::bytes_of("old save"), {"slot.hq7save"});
}

TEST(SessionSave, ABusySaveDirectoryKeepsTheSlotAndOtherFoldersTakeNoLock) {
  const ScratchFolder folder("session-busy");
  const auto saves = folder / "saves";
  std::filesystem::create_directories(saves);
  const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
  game->system_record = saves / "system.dat";
  const auto slot = saves / "vi4v-1.hq7save";
  save_session(*game, slot);
  const Bytes old = read_file(slot);
  EXPECT_THAT(folder_names(saves), ElementsAre("system.dat.lock", "vi4v-1.hq7save"));

  {
    const platform::CardWriterLock other = lock_save_directory(game->system_record);
    game->ram->store(fixtures::kGenerationWord, 2, 8);
    try {
      save_session(*game, slot);
      ADD_FAILURE() << "a save went past the lock";
    } catch (const std::system_error& error) {
      EXPECT_THAT(error.what(), StartsWith(kSaveDirectoryBusyMessage));
    }
    expect_kept(saves, slot, old, {"system.dat.lock", "vi4v-1.hq7save"});

    // Elsewhere the lock is not taken, and the per-frame auto-save hands in the one it holds.
    save_session(*game, folder / "elsewhere.hq7save");
    EXPECT_THAT(folder_names(folder.path()), ElementsAre("elsewhere.hq7save", "saves"));
    write_session_save(*game, slot, false, 0, true, &other);
  }
  EXPECT_EQ(fixtures::load_fixture_game(slot)->ram->load(fixtures::kGenerationWord, 8), 2u);
  EXPECT_THAT(folder_names(saves), ElementsAre("system.dat.lock", "vi4v-1.hq7save"));
}

TEST(SessionSave, ASlotInAMissingSaveDirectoryIsMadeWithItsFolders) {
  const ScratchFolder folder("session-folders");
  const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
  game->system_record = folder / "a" / "b" / "system.dat";
  save_session(*game, folder / "a" / "b" / "vi4v-1.hq7save");
  EXPECT_THAT(folder_names(folder / "a" / "b"), ElementsAre("system.dat.lock", "vi4v-1.hq7save"));
}

TEST(SessionSave, AReadOnlyTargetIsRefusedAndKept) {
  const ScratchFolder folder("session-read-only");
  const auto target = folder / "slot.hq7save";
  fixtures::write_file(target, "old save");
  std::filesystem::permissions(target,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
  EXPECT_THAT(message_of([&] { save_session(*game, target); }),
              StartsWith(platform::kReplaceSlotMessage));
  expect_kept(folder.path(), target, fixtures::bytes_of("old save"), {"slot.hq7save"});
}

// The menu's leaving steps run the game's checkpoint on the copy; a section writer that refuses
// there rolls the menu operation's transaction back and fails the save.
TEST(SessionSave, ACheckpointSectionOverflowInTheMenuActionFailsTheSaveAndRollsBack) {
  struct Overflow {
    const char* name;
    std::function<void(GuestRam&)> arrange;
    const char* message;
  };
  const Overflow overflows[] = {
      {"section 5's flags one byte past their area",
       [](GuestRam& ram) {
         ram.store32(CheckpointSources::kChartLaidOut, 1);
         ram.store32(CheckpointSources::kChartFlags, 0x264000);
         ram.store32(CheckpointSources::kChartFlagsLength, 41);
       },
       kChartFlagsExceedAreaMessage},
      {"section 1's object one byte past its slot",
       [](GuestRam& ram) {
         ram.store32(SaveAreaRegistry::entry(fixtures::OriginalSaveImage::kRegistry, 1) +
                         SaveAreaRegistry::kEntryBytes,
                     31);
       },
       kObjectExceedsSlotMessage},
  };
  const ScratchFolder folder("session-overflow");
  const auto target = folder / "slot.hq7save";
  fixtures::write_file(target, "old save");
  for (const Overflow& c : overflows) {
    SCOPED_TRACE(c.name);
    fixtures::OriginalSaveMachine checkpoint;
    const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
    GuestRam& ram = game->guest();
    c.arrange(ram);
    game->menu_active = true;
    ram.store32(fixtures::MenuWords::kScreen, fixtures::MenuWords::kCardScreen);
    ram.store32(fixtures::MenuWords::kSelectedCard, 1);
    game->leave_menu_steps = [&](GuestRam& memory) {
      checkpoint.router.call(checkpoint.dispatcher(), memory, 0x104E10, 0, 0, 0, 0, nullptr);
    };
    const std::string before = image_digest(ram);
    const Bytes bank = bank_bytes(ram);
    EXPECT_EQ(message_of([&] { save_for_card_menu(*game, target, 4); }), c.message);
    EXPECT_EQ(image_digest(ram), before);
    expect_kept(folder.path(), target, fixtures::bytes_of("old save"), {"slot.hq7save"});

    // The same operation on the game's own memory: the bank is byte-identical after the rollback.
    EXPECT_EQ(message_of([&] { game->setup_autosave_slot(ram, ram.manager_address(), 4, true); }),
              c.message);
    EXPECT_EQ(bank_bytes(ram), bank);
    EXPECT_EQ(image_digest(ram), before);
  }
}

// A load that fails destroys its new game and touches nothing of the caller's.
struct RefusedLoad {
  const char* name;
  std::string story;
  std::function<void(FakeSessionGame&)> arrange_saved;
  std::function<void(FakeSessionGame&)> arrange_new;
  std::string message;
  bool constructs;
};

std::vector<RefusedLoad> refused_loads() {
  const auto none = [](FakeSessionGame&) {};
  return {
      {"another story", "di4", none, none, kOtherScenarioMessage, false},
      {"another manager", "vi4v", none,
       [](FakeSessionGame& g) { g.ram->set_manager_address(fixtures::kGameManager + 16); },
       kMismatchedManagerMessage, true},
      {"a manager word that is not the manager", "vi4v",
       [](FakeSessionGame& g) { g.ram->store32(kManagerAddressWord, 0x300200); }, none,
       kMismatchedManagerMessage, true},
      {"another edition", "vi4v",
       [](FakeSessionGame& g) { g.ram->store32(SessionSaveWords::kEditionMarker, 1); },
       [](FakeSessionGame& g) { g.ram->store32(SaveModuleWords::kStoryProgram, 0); },
       kEditionDiffersMessage, true},
      {"a new game inside an access budget", "vi4v", none,
       [](FakeSessionGame& g) { g.ram->open_budget(1000); }, kReplaceDuringExecutionMessage, true},
      {"a changed sound bank", "vi4v", none,
       [](FakeSessionGame& g) { g.media.disc.sounds[5].source_digest = std::string(64, 'e'); },
       kSoundBankChangedMessage, true},
      {"a changed music source", "vi4v", none,
       [](FakeSessionGame& g) { g.media.disc.music_sources["bgm01"] = "BGM/other.ogg"; },
       kMusicSourceChangedMessage, true},
  };
}

TEST(SessionLoad, AFailedLoadDestroysTheNewGameAndLeavesTheCallersGame) {
  const ScratchFolder folder("session-refused-load");
  const std::unique_ptr<FakeSessionGame> caller = fixtures::running_session_game();
  const std::string caller_image = image_digest(caller->guest());
  for (const RefusedLoad& c : refused_loads()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<FakeSessionGame> saved = fixtures::running_session_game();
    c.arrange_saved(*saved);
    const auto path = folder / "save.hq7save";
    save_session(*saved, path);
    const int live = FakeSessionGame::live_games();
    int constructed = 0;
    const std::string message = message_of([&] {
      load_session_save<FakeSessionGame>(path, c.story, fixtures::kFixtureExecutableSha256, [&] {
        ++constructed;
        std::unique_ptr<FakeSessionGame> game = fixtures::new_session_game(c.story);
        c.arrange_new(*game);
        return game;
      });
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(constructed, c.constructs ? 1 : 0);
    EXPECT_EQ(FakeSessionGame::live_games(), live);
    EXPECT_EQ(image_digest(caller->guest()), caller_image);
  }
}

// A file of an older player holding the memory of a small game, with nothing else playing.
fixtures::SessionFile older_file(std::uint8_t version) {
  fixtures::SessionFile file = fixtures::session_file(version);
  file.story = "vi4v";
  file.manager = fixtures::kGameManager;
  file.frame_counter = 42;
  file.guest_words.clear();
  const std::unique_ptr<FakeSessionGame> game = fixtures::small_session_game(1);
  const std::span<const std::uint8_t> image = game->ram->bytes();
  for (std::uint32_t address = 0; address < kGuestRamSize; address += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, image.data() + address, 4);
    if (word != 0) file.guest_words[address] = word;
  }
  return file;
}

std::unique_ptr<FakeSessionGame> load_file(const ScratchFolder& folder,
                                           const fixtures::SessionFile& file) {
  const Bytes bytes = file.encode();
  const auto path = folder / "older.hq7save";
  fixtures::write_file(path, std::string(bytes.begin(), bytes.end()));
  return fixtures::load_fixture_game(path);
}

TEST(SessionLoad, OlderVersionsLoadWithTheirRules) {
  const ScratchFolder folder("session-older");
  constexpr std::uint32_t kFadeCallback = SceneFadeWords::kCompleteCallback;
  for (const std::uint8_t version : {1, 7, 8, 9, 10}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::unique_ptr<FakeSessionGame> game = load_file(folder, older_file(version));
    // Older games left the scene fade callback 0; up to version 7 the load puts it back.
    EXPECT_EQ(game->ram->load32(kFadeCallback), version <= 7 ? SceneFadeWords::kKnownCallback : 0u);
    EXPECT_EQ(game->bound_to_card, version == 10);
    EXPECT_EQ(game->frames, 42u);
    EXPECT_THAT(game->settings_seeds, ElementsAre(42u));
    EXPECT_TRUE(game->complete_frame);
  }
}

TEST(SessionLoad, AVersionTwoMovieTakesItsSamplePositionFromItsFrame) {
  const ScratchFolder folder("session-movie");
  fixtures::SessionFile file = older_file(2);
  fixtures::SessionFileScene movie;
  movie.request_token = "m1";
  file.scenes = {movie};
  file.presented_generation = 1;
  file.next_generation = 2;
  file.presented_movie_frame = 10;
  file.committed_generation = 1;
  file.movie_frame = 10;
  file.movie_playing = 1;
  const std::unique_ptr<FakeSessionGame> game = load_file(folder, file);
  EXPECT_EQ(game->media.worker.movie_sample_position, 16'016u);
  EXPECT_EQ(game->media.visible.movie_frame, 10u);
  EXPECT_TRUE(game->media.prefetches.empty());
}

// A scene descriptor the game had already completed when an older player saved: accepted up to
// version 8 when the prepared scene's token is the game's current scene, and committed at once.
TEST(SessionLoad, AnAlreadyCompletedDescriptorIsCommittedOnlyForOlderSaves) {
  constexpr std::uint32_t kDescriptor = 0x1300000;
  struct Case {
    std::uint8_t version;
    const char* current_scene;
    std::string message;
  };
  const Case cases[] = {
      {8, "k1a001", ""},
      {8, "k1a002", kCommittedTokenMismatchMessage},
      {9, "k1a001", kSavedDescriptorMismatchMessage},
  };
  const ScratchFolder folder("session-descriptor");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.current_scene);
    fixtures::SessionFile file = older_file(c.version);
    file.scenes = {fixtures::SessionFileScene{}};
    file.next_generation = 2;
    file.pending_descriptor = kDescriptor;
    file.prepared_generation = 1;
    file.guest_words[SceneState::at(SceneState::kCompletedDescriptor)] = kDescriptor;
    const std::string name(c.current_scene);
    for (std::size_t i = 0; i < name.size(); i += 4) {
      std::uint32_t word = 0;
      std::memcpy(&word, name.data() + i, std::min<std::size_t>(4, name.size() - i));
      file.guest_words[SceneState::at(SceneState::kCurrentName) + static_cast<std::uint32_t>(i)] =
          word;
    }
    std::unique_ptr<FakeSessionGame> game;
    EXPECT_EQ(message_of([&] { game = load_file(folder, file); }), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(game->media.committed_descriptors, 1);
      EXPECT_EQ(game->media.worker.pending_descriptor, kDescriptor);
    }
  }
}

TEST(SessionLoad, AnOlderFilesSceneWorkerMustNameARebuiltScene) {
  const ScratchFolder folder("session-unbound");
  fixtures::SessionFile file = older_file(9);
  file.scenes = {fixtures::SessionFileScene{}};
  file.next_generation = 2;
  file.committed_generation = 2;
  EXPECT_EQ(message_of([&] { load_file(folder, file); }), kUnboundSceneWorkerGenerationMessage);
}

TEST(SessionLoad, AnOlderEditionsSaveTakesTheRunningEditionsProgram) {
  const ScratchFolder folder("session-edition");
  const std::unique_ptr<FakeSessionGame> saved = fixtures::small_session_game(3);
  save_session(*saved, folder / "older-edition.hq7save");
  const std::unique_ptr<FakeSessionGame> game = load_session_save<FakeSessionGame>(
      folder / "older-edition.hq7save", "vi4v", fixtures::kFixtureExecutableSha256, [] {
        std::unique_ptr<FakeSessionGame> g = fixtures::new_session_game();
        g->ram->store32(SaveModuleWords::kStoryProgram, 0);
        return g;
      });
  EXPECT_EQ(game->ram->load32(SaveModuleWords::kStoryProgram), 0u);
  EXPECT_EQ(game->ram->load(fixtures::kGenerationWord, 8), 3u);
}

}  // namespace
}  // namespace hq7

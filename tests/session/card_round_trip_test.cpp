// The game's own card code on the product's runtime over the synthetic game disc and a card
// folder: a new game written to a card slot, a card-bound session's checkpoint carried out by the
// system-record step and worker A over frames and committed, the card listed by a new scan and
// continued byte for byte; a damaged record, an occupied slot and a card held by another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/stand_in_main_loop.h"
#include "fixtures/synthetic_card_builder.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/synthetic_game_disc.h"
#include "fixtures/title_routine_stand_ins.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/nested_guest_call.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "persist/card_volume_file.h"
#include "persist/card_write_error.h"
#include "persist/card_writer_game.h"
#include "persist/memory_card_volume.h"
#include "persist/save_module_words.h"
#include "session/project_game.h"
#include "session/project_game_entries.h"
#include "session/session_runtime.h"
#include "text/system_menu_state.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::SyntheticCard;
using W = SaveModuleWords;
using R = SaveRequest;

constexpr std::uint32_t kSlot = 2;
constexpr std::uint32_t kCheckpoint = 0x104E10;

// Whether the continued game's first step ran: noted by its stand-in beside the stand-in main
// loop's words.
constexpr std::uint32_t kFirstStepWord = fixtures::StandInLoop::kWords + 0x180;

// The continued game's first script step (0x10C4E8), which on the synthetic disc reaches a table
// word of the readback that the executable leaves 0: noted, nothing else.
std::uint64_t first_step_stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kFirstStepWord, 1);
  return g.ret();
}

// The words of each registered object (but the ScriptData) that its writer saves and its restore
// method reads back, by the object's class table.
struct SavedWords {
  std::uint32_t vtable;
  std::vector<std::uint32_t> offsets;
};
const std::vector<SavedWords>& saved_words() {
  static const std::vector<SavedWords> words = {
      {0x223640, {4, 8, 12, 16, 20, 24, 28, 32}},  // the text settings
      {0x223630, {12}},                            // the screen level
      {0x223620, {8, 12, 16}},                     // the auto-advance record
      {0x223660, {48}},                            // the normal-mode context
      {0x223CA4, {8}},                             // the interval selector's value
  };
  return words;
}

// Calls f(object, offset, n) for every saved word of every registered object, n counting them.
template <typename F>
void for_each_saved_word(GuestRam& ram, F f) {
  const std::uint32_t registry = ram.load32(kSaveAreaRegistryWord);
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < ram.load32(registry + SaveAreaRegistry::kEntryCount); ++i) {
    const std::uint32_t object =
        ram.load32(SaveAreaRegistry::entry(registry, i) + SaveAreaRegistry::kEntryObject);
    for (const SavedWords& words : saved_words())
      if (ram.load32(object) == words.vtable)
        for (const std::uint32_t offset : words.offsets) f(object, offset, n++);
  }
}

// The product's runtime for the disc's product code, with the title routines and the game's main
// loop stood in (the frames run the card code and nothing of a page), and the continued game's
// first script step stood in by name.
SessionRuntimeStandIns round_trip_stand_ins() {
  SessionRuntimeStandIns stand_ins;
  stand_ins.translations = [](TranslatedFunctionTable& table) {
    fixtures::add_title_stand_ins(table);
    table.add(GuestRunEntries::kMainLoop, fixtures::stand_in_main_loop);
    table.add(GuestRunEntries::kEntryStackB, first_step_stand_in);
  };
  return stand_ins;
}

std::vector<std::uint8_t> guest_bytes(GuestRam& ram, std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  ram.read(address, bytes);
  return bytes;
}

// The game's records that a restore writes and its saver's checkpoint read.
struct GameRecords {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> variables;
  std::vector<std::uint8_t> endings;
  std::vector<std::uint8_t> chapters;

  static GameRecords of(GuestRam& ram) {
    return {guest_bytes(ram, SaveHeader::kLive, SaveHeader::kSize),
            guest_bytes(ram, ScriptVariables::kBase, ScriptVariables::kSize),
            guest_bytes(ram, CheckpointSources::kEndingsReached, 16),
            guest_bytes(ram, CheckpointSources::kChaptersOffered, 16)};
  }
  bool operator==(const GameRecords&) const = default;
};

class CardRoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { disc_ = new fixtures::GameDiscFolder(); }
  static void TearDownTestSuite() {
    delete disc_;
    disc_ = nullptr;
  }

  CardRoundTripTest()
      : runtime_(round_trip_stand_ins(), disc_->image().game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), disc_->image(), disc_->environment(),
            [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {}

  const std::filesystem::path& root() const { return disc_->root(); }
  std::filesystem::path system_record() const { return saves_.path() / "di4-system.dat"; }
  std::filesystem::path card_folder() const { return saves_.path() / "memory-card"; }
  std::filesystem::path card_file() const { return card_folder() / kCardVolumeFileName; }
  std::vector<std::uint8_t> card_bytes() { return fixtures::read_file(card_file()); }
  CardFileMap card() { return read_card_volume(card_folder()); }
  std::string directory() const { return SyntheticCard::directory_name(1, kSlot + 1); }

  std::unique_ptr<ProjectGame> new_game(std::uint32_t slot = kSlot, bool overwrite = false) {
    return ProjectGame::start_card_game(host_, root(), "di4", system_record(), slot, overwrite);
  }
  std::unique_ptr<ProjectGame> continued(std::uint32_t slot = kSlot) {
    return ProjectGame::open_card_record(host_, root(), "di4", system_record(), slot);
  }
  std::vector<std::uint32_t> scan() {
    return ProjectGame::scan_card(host_, root(), "di4", system_record());
  }

  // The record in buffer b of a game, as long as its live header's size says.
  static std::vector<std::uint8_t> buffer_record(ProjectGame& game, std::uint32_t buffer) {
    GuestRam& ram = game.guest();
    return guest_bytes(ram, ram.load32(W::buffer_word(buffer)),
                       ram.load32(SaveHeader::kLive + SaveHeader::kRecordSize));
  }
  // The page code's checkpoint, through the router.
  void checkpoint(ProjectGame& game) {
    GuestRam& ram = game.guest();
    GuestTransaction transaction(ram);
    ASSERT_EQ(runtime_.router().call(runtime_.dispatcher(), ram, kCheckpoint, 0, 0, 0, 0, nullptr),
              1u);
    transaction.commit();
  }
  // Frames until worker A has reported the checkpoint's write and gone back to sleep.
  int frames_until_written(ProjectGame& game, int limit = 80) {
    GuestRam& ram = game.guest();
    for (int frame = 1; frame <= limit; ++frame) {
      game.advance(std::nullopt);
      if (ram.load32(R::kPendingSystemRecord + R::kCode) == 0 &&
          ram.load32(W::kRequestCodeA) == 0 && ram.load32(R::kPosted + R::kState) == 0 &&
          ram.load32(W::kWriteResult) == W::kResultSucceeded) {
        return frame;
      }
    }
    return -1;
  }
  // The copy of the slot's save file whose bytes are record, or "".
  std::string copy_holding(const std::vector<std::uint8_t>& record) {
    for (const char* copy : {"/GAMEF1", "/GAMEF2"}) {
      const CardFileMap files = card();
      const auto found = files.find(directory() + copy);
      if (found != files.end() && found->second.bytes == record) return copy;
    }
    return "";
  }

  static fixtures::GameDiscFolder* disc_;
  SessionRuntime runtime_;
  SessionHost host_;
  fixtures::ScratchFolder saves_{"card-round-trip"};
};

fixtures::GameDiscFolder* CardRoundTripTest::disc_ = nullptr;

TEST_F(CardRoundTripTest, ANewGameIsSavedCheckpointedListedAndContinuedByteForByte) {
  EXPECT_TRUE(scan().empty());
  const std::unique_ptr<ProjectGame> saver = new_game();
  ASSERT_TRUE(saver->card_bound());
  GuestRam& ram = saver->guest();

  // The new game's directory: both copies and their header files, the icon and its padding, the
  // description and the marker, all committed; both copies hold the saving buffer.
  const std::vector<std::uint8_t> new_record = buffer_record(*saver, 0);
  EXPECT_EQ(new_record.size(), 61440u);
  EXPECT_EQ(ram.load32(ram.load32(W::buffer_word(0)) + SaveHeader::kNewGame), 1u);
  const CardFileMap written = card();
  for (const char* name :
       {"/GAMEF1", "/GAMEF2", "/HEAD1", "/HEAD2", "/di4.ico", "/icon.ali", "/icon.sys"}) {
    EXPECT_TRUE(written.contains(directory() + name)) << name;
  }
  EXPECT_EQ(written.at(directory() + "/GAMEF1").bytes, new_record);
  EXPECT_EQ(written.at(directory() + "/GAMEF2").bytes, new_record);
  EXPECT_EQ(written.at(directory() + "/HEAD1").bytes,
            std::vector<std::uint8_t>(new_record.begin(), new_record.begin() + SaveHeader::kSize));
  EXPECT_EQ(ram.load32(AutoSaveWords::kState), 1u);
  EXPECT_EQ(ram.load32(AutoSaveWords::kSlot), kSlot);
  EXPECT_EQ(scan(), std::vector<std::uint32_t>{kSlot});

  // A checkpoint of the card-bound game: the system-record step hands it to worker A, which writes
  // it to the slot's other copy over the frames, each frame's card commit taking what was written.
  ram.store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
  ram.store16(ScriptVariables::entry(17), 0x4321);
  for_each_saved_word(ram, [&](std::uint32_t object, std::uint32_t offset, std::uint32_t n) {
    ram.store32(object + offset, 0x5A00 + n);
  });
  checkpoint(*saver);
  ASSERT_EQ(ram.load32(R::kPendingSystemRecord + R::kCode), R::kWaiting);
  const std::uint32_t buffer = ram.load32(R::kPendingSystemRecord + R::kBuffer);
  const int frames = frames_until_written(*saver);
  ASSERT_GT(frames, 0);
  const std::vector<std::uint8_t> saved = buffer_record(*saver, buffer);
  EXPECT_EQ(saved.size(), 61440u);
  EXPECT_NE(saved, new_record);
  const std::string copy = copy_holding(saved);
  EXPECT_FALSE(copy.empty());
  EXPECT_TRUE(saver->card().pending().empty());
  const GameRecords saver_records = GameRecords::of(ram);

  // A new session lists the slot and continues it: the record it read is the saving buffer and
  // every record the restore wrote is the saver's.
  EXPECT_EQ(scan(), std::vector<std::uint32_t>{kSlot});
  const std::vector<std::uint8_t> before = card_bytes();
  const std::unique_ptr<ProjectGame> game = continued();
  EXPECT_TRUE(game->card_bound());
  GuestRam& restored = game->guest();
  const std::uint32_t read_buffer = restored.load32(R::kPendingSystemRecord + R::kBuffer) ^ 1;
  EXPECT_EQ(buffer_record(*game, read_buffer), saved);
  const GameRecords records = GameRecords::of(restored);
  EXPECT_EQ(records.variables, saver_records.variables);
  EXPECT_EQ(restored.load16(ScriptVariables::entry(17)), 0x4321u);
  EXPECT_EQ(records.endings, saver_records.endings);
  EXPECT_EQ(records.chapters, saver_records.chapters);
  // The live header is the saved one, but for its two name fields, which the card request that
  // the continue starts clears as every header set-up of the card's slot table does (the next
  // checkpoint's header section fills them again from the script).
  std::vector<std::uint8_t> header(saved.begin(), saved.begin() + SaveHeader::kSize);
  std::fill_n(header.begin() + SaveHeader::kArguments, 2 * SaveHeader::kArgumentSize, 0);
  EXPECT_EQ(records.header, header);
  EXPECT_EQ(restored.load32(AutoSaveWords::kSlot), kSlot);
  EXPECT_EQ(restored.load32(W::kReadResult), W::kResultSucceeded);
  // The registered objects' restore methods read back what their writers saved: the saver's
  // words, the screen level also as the level in force, and the script's position.
  std::uint32_t restored_words = 0;
  for_each_saved_word(restored, [&](std::uint32_t object, std::uint32_t offset, std::uint32_t n) {
    EXPECT_EQ(restored.load32(object + offset), 0x5A00 + n) << "object word +" << offset;
    ++restored_words;
  });
  EXPECT_EQ(restored_words, 14u);
  const std::uint32_t screen_level = restored.manager_address() + ManagerRecord::kScreenLevelRecord;
  EXPECT_EQ(restored.load32(screen_level + 16), restored.load32(screen_level + 12));
  EXPECT_EQ(restored.load32(SystemMenuWords::kBrightness), restored.load32(screen_level + 12));
  const std::uint32_t saver_script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  const std::uint32_t script =
      restored.load32(restored.manager_address() + ManagerRecord::kScriptData);
  EXPECT_EQ(restored.load32(script + 208), ram.load32(saver_script + 208));
  EXPECT_EQ(restored.load32(script + 212), ram.load32(saver_script + 212));
  EXPECT_EQ(restored.load32(kFirstStepWord), 1u);
  EXPECT_EQ(card_bytes(), before);
}

class CardRoundTripFaults : public CardRoundTripTest {
 protected:
  CardRoundTripFaults() { new_game(); }
};

// The card's two copies of the slot after a checkpoint of its new game: the newest holds the
// checkpoint's record, the older one the new game's. The game reads the newest copy that the
// slot's listing offers as a save, in both of its read modes, and never falls back to the other.
TEST_F(CardRoundTripTest, TheNewestCopyIsReadAndADamagedOneIsNotReplacedByTheOlder) {
  std::vector<std::uint8_t> older;
  std::vector<std::uint8_t> newest;
  std::string newest_copy;
  std::string older_copy;
  {
    const std::unique_ptr<ProjectGame> saver = new_game();
    older = buffer_record(*saver, 0);
    GuestRam& ram = saver->guest();
    ram.store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
    ram.store16(ScriptVariables::entry(17), 0x4321);
    checkpoint(*saver);
    const std::uint32_t buffer = ram.load32(R::kPendingSystemRecord + R::kBuffer);
    ASSERT_GT(frames_until_written(*saver), 0);
    newest = buffer_record(*saver, buffer);
    newest_copy = copy_holding(newest);
    older_copy = copy_holding(older);
  }
  ASSERT_FALSE(newest_copy.empty());
  ASSERT_FALSE(older_copy.empty());
  ASSERT_NE(newest, older);
  const std::vector<std::uint8_t> intact = card_bytes();

  struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    // The reader's message, or "" when the game continues from the record below.
    std::string message;
    bool continues_from_older;
  };
  const std::vector<Damage> damages = {
      // Its checksum fails in both read modes; the intact older copy is not read.
      {"a byte of the newest copy changed",
       [](std::vector<std::uint8_t>& bytes) { bytes[4000] ^= 0x5A; }, kCardReaderRejectedMessage,
       false},
      // The listing does not offer a copy of another size than the record's as a save.
      {"the newest copy cut short",
       [](std::vector<std::uint8_t>& bytes) { bytes.resize(bytes.size() - 1024); }, "", true},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fixtures::write_file(card_file(), std::string(intact.begin(), intact.end()));
    CardFileMap files = card();
    damage.apply(files.at(directory() + newest_copy).bytes);
    const std::vector<std::uint8_t> volume = serialize_card_volume(files);
    fixtures::write_file(card_file(), std::string(volume.begin(), volume.end()));
    const std::vector<std::uint8_t> damaged = card_bytes();
    std::unique_ptr<ProjectGame> game;
    EXPECT_EQ(message_of([&] { game = continued(); }), damage.message);
    EXPECT_EQ(card_bytes(), damaged);
    if (!damage.continues_from_older) continue;
    ASSERT_TRUE(game);
    GuestRam& restored = game->guest();
    const std::uint32_t read_buffer = restored.load32(R::kPendingSystemRecord + R::kBuffer) ^ 1;
    EXPECT_EQ(buffer_record(*game, read_buffer), older);
    EXPECT_NE(restored.load16(ScriptVariables::entry(17)), 0x4321u);
  }
}

TEST_F(CardRoundTripFaults, ANewGameWithoutOverwriteOnTheSlotIsRefused) {
  const std::vector<std::uint8_t> before = card_bytes();
  EXPECT_EQ(message_of([&] { new_game(); }), kNewGameSlotOccupiedMessage);
  EXPECT_EQ(card_bytes(), before);
  // With overwrite the slot takes a new game.
  EXPECT_NO_THROW(new_game(kSlot, true));
  EXPECT_EQ(scan(), std::vector<std::uint32_t>{kSlot});
}

TEST_F(CardRoundTripFaults, ACardHeldByAnotherProcessIsARetryableCardWriteError) {
  const std::filesystem::path held = saves_.path() / "held";
  const std::filesystem::path release = saves_.path() / "release";
  const std::vector<std::uint8_t> before = card_bytes();
  {
    const std::unique_ptr<testing::OtherGame> other = testing::start_card_writer_game(
        {"hold-lock", card_folder().string(), held.string(), release.string()});
    ASSERT_TRUE(testing::wait_for_path(held));
    try {
      new_game(5);
      ADD_FAILURE() << "a new game was written while another process held the card";
    } catch (const CardWriteError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(kMemoryCardBusyMessage, 0), 0u) << error.what();
    }
    EXPECT_EQ(card_bytes(), before);
    testing::touch(release);
    EXPECT_EQ(other->wait(), testing::kCardWriterCommitted);
  }
  EXPECT_NO_THROW(new_game(5));
  EXPECT_EQ(scan(), (std::vector<std::uint32_t>{kSlot, 5}));
}

TEST_F(CardRoundTripFaults, AnAutoSaveCommitOfABusyCardIsRetriedWithTheFrame) {
  const std::unique_ptr<ProjectGame> game = continued();
  GuestRam& ram = game->guest();
  ram.store32(fixtures::StandInLoop::kFinishAt, fixtures::StandInLoop::kNoFinish);
  checkpoint(*game);
  const std::filesystem::path held = saves_.path() / "held";
  const std::filesystem::path release = saves_.path() / "release";
  const std::vector<std::uint8_t> before = card_bytes();
  const std::unique_ptr<testing::OtherGame> other = testing::start_card_writer_game(
      {"hold-lock", card_folder().string(), held.string(), release.string()});
  ASSERT_TRUE(testing::wait_for_path(held));
  int busy_frames = 0;
  for (int frame = 0; frame < 80 && busy_frames == 0; ++frame) {
    try {
      game->advance(std::nullopt);
    } catch (const CardWriteError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(kMemoryCardBusyMessage, 0), 0u) << error.what();
      ++busy_frames;
    }
  }
  ASSERT_EQ(busy_frames, 1);
  EXPECT_EQ(card_bytes(), before);
  EXPECT_TRUE(game->card().pending().empty());
  const std::uint64_t frames = game->frame_count();
  // The frame is run again with the same input once the card is free, and writes the save.
  testing::touch(release);
  EXPECT_EQ(other->wait(), testing::kCardWriterCommitted);
  game->advance(std::nullopt);
  EXPECT_EQ(game->frame_count(), frames + 1);
  EXPECT_NE(card_bytes(), before);
  ASSERT_GT(frames_until_written(*game), 0);
  EXPECT_FALSE(copy_holding(buffer_record(*game, ram.load32(R::kLastPosted + R::kBuffer))).empty());
}

}  // namespace
}  // namespace hq7

/*
 * Checks the entry points around a game session: the save root and system record file, session
 * saves, memory card entries, the diagnostic entries and the staff roll. The fixtures derive from
 * one base that shares a synthetic disc per suite and gives each test its own runtime, host and
 * scratch folder. A typical test builds a session, sets words in its guest memory to make a state,
 * calls one entry, then compares guest memory, files or the failure's message. Binding the save
 * root comes before work on the system record, because that call chooses the path and may itself
 * write the file. The refusal tests change one condition at a time and put it back, so that a
 * refusal has a single cause.
 */
#include "session/project_game_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/fake_environment.h"
#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/staff_area.h"
#include "persist/card_volume_file.h"
#include "persist/original_save_writer.h"
#include "persist/session_save.h"
#include "platform/atomic_file_replace.h"
#include "platform/lock_file.h"
#include "script/script_data_record.h"
#include "session/cold_engine_records.h"
#include "session/manager_migrations.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "session/story_tables.h"
#include "text/staff_roll_text.h"
#include "text/system_menu_driver.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::read_file;
using fixtures::write_file;

// One disc for every test of the suite (writing it is the slow part), and the product's runtime
// with the card library served for the disc's product code, as the player builds it.
class ProjectGameEntriesTest : public testing::Test {
 protected:
  // Runs once per suite, and each fixture derived from this one is a suite of its own, so the disc
  // is built and deleted again for each of them.
  static void SetUpTestSuite() { disc_ = new fixtures::GameDiscFolder(); }
  static void TearDownTestSuite() {
    // Cleared after the delete, since the next derived suite reuses this same static pointer.
    delete disc_;
    disc_ = nullptr;
  }

  // The product code comes from the disc's own identity. The clock is fixed at 1 and the audio
  // factory gives a null output, so a run depends on neither the time of day nor a sound device.
  ProjectGameEntriesTest()
      : runtime_({}, disc_->image().game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), disc_->image(), disc_->environment(),
            [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {}

  // The last argument is 7 for every session built here, so two sessions of one story start from
  // equal inputs.
  std::unique_ptr<ProjectGame> game(std::string_view story = "di4") {
    return std::make_unique<ProjectGame>(host_, root(), story, 7);
  }
  // Nothing creates this file up front; a test that finds it knows that a session, or the test
  // itself, wrote it.
  std::filesystem::path system_record() const { return saves_ / "di4-system.dat"; }

  const std::filesystem::path& root() const { return disc_->root(); }

  static fixtures::GameDiscFolder* disc_;
  // Must stay declared before host_, whose constructor builds its engine from it. Members of the
  // derived fixtures, such as their sessions, are destroyed before both.
  SessionRuntime runtime_;
  SessionHost host_;
  // A member and not a static, so files written by one test are not seen by the next.
  fixtures::ScratchFolder saves_{"entries-saves"};
};

fixtures::GameDiscFolder* ProjectGameEntriesTest::disc_ = nullptr;

TEST_F(ProjectGameEntriesTest, SaveRootBindsTheCardFolderBesideTheSystemRecord) {
  const std::unique_ptr<ProjectGame> session = game();
  session->set_save_root(system_record());
  EXPECT_EQ(session->system_record_path(), system_record());
  EXPECT_EQ(session->card().directory(), saves_ / "memory-card");
  EXPECT_FALSE(session->card().memory_only());
  EXPECT_TRUE(session->system_record_error().empty());

  // An empty path unbinds: the record path and the card folder become empty and the card lives in
  // memory only.
  session->set_save_root({});
  EXPECT_TRUE(session->system_record_path().empty());
  EXPECT_TRUE(session->card().memory_only());
  EXPECT_TRUE(session->card().directory().empty());
}

TEST_F(ProjectGameEntriesTest, SystemRecordIsWrittenOnlyWhenItDiffers) {
  const std::unique_ptr<ProjectGame> session = game();
  session->set_save_root(system_record());
  const std::vector<std::uint8_t> record = {1, 2, 3, 4, 5};
  session->write_system_record(record);
  EXPECT_EQ(read_file(system_record()), record);
  EXPECT_TRUE(session->system_record_error().empty());

  // The same bytes again: the file is left as it is, and no temporary is made.
  const auto written = std::filesystem::last_write_time(system_record());
  // The time is moved back an hour so that a rewrite would show even on a file system with coarse
  // time stamps.
  std::filesystem::last_write_time(system_record(), written - std::chrono::hours(1));
  session->write_system_record(record);
  EXPECT_EQ(std::filesystem::last_write_time(system_record()), written - std::chrono::hours(1));
  // The folder holds just di4-system.dat: no temporary is left over, and binding the save root has
  // not put a card folder on the disk.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saves_.path()),
                          std::filesystem::directory_iterator()),
            1);

  // The two ways to differ: first by length (5 bytes to 6), then by the last byte alone at equal
  // length (6 to 7). A comparison of sizes only would miss the second.
  const std::vector<std::uint8_t> longer = {1, 2, 3, 4, 5, 6};
  session->write_system_record(longer);
  EXPECT_EQ(read_file(system_record()), longer);
  const std::vector<std::uint8_t> other = {1, 2, 3, 4, 5, 7};
  session->write_system_record(other);
  EXPECT_EQ(read_file(system_record()), other);
}

TEST_F(ProjectGameEntriesTest, AFailedSystemRecordWriteIsKeptNotRaised) {
  const std::unique_ptr<ProjectGame> session = game();
  // The parent folder does not exist, so the write already fails when it makes its temporary file.
  session->set_save_root(saves_ / "missing" / "di4-system.dat");
  const std::vector<std::uint8_t> record = {9, 9};
  EXPECT_NO_THROW(session->write_system_record(record));
  // rfind with position 0 tests for a prefix: the message may go on with details that depend on
  // the system.
  EXPECT_EQ(session->system_record_error().rfind(platform::kCreateTemporaryMessage, 0), 0u)
      << session->system_record_error();
  // An empty record is refused as a payload, and its message replaces the one kept from the
  // failure before.
  EXPECT_NO_THROW(session->write_system_record({}));
  EXPECT_EQ(session->system_record_error(), platform::kInvalidSavePayloadMessage);

  session->set_save_root(system_record());
  session->write_system_record(record);
  // A write that succeeds clears the kept message, so the error always tells of the latest attempt
  // in this sequence.
  EXPECT_TRUE(session->system_record_error().empty());
}

// A session loaded from the autosave of slot 3 that the game points at: its record saved last
// lies in copy 0 (the next save uses copy 1).
class RestoreSystemRecordTest : public ProjectGameEntriesTest {
 protected:
  static constexpr std::uint32_t kRecord = 0x1E50000;
  static constexpr std::uint32_t kOtherCopy = 0x1E60000;
  // Lies inside the accepted range of 1504 to 262144 bytes, whose outer neighbours 1503 and 262145
  // are tested as refusals below.
  static constexpr std::uint32_t kSize = 1600;
  static constexpr std::uint32_t kStamp = 0x5A5A0001;
  static constexpr char kTrailer[] = "trailer-of-the-loaded-save";

  RestoreSystemRecordTest() : session_(game()) {
    GuestRam& ram = session_->guest();
    // These words together make the state in which a restore is allowed: autosave on, no request
    // pending, a slot, a copy index, a size and a stamp. The tests below break them one by one.
    ram.store32(SystemRecordWords::kAutosaveOn, 1);
    ram.store32(SystemRecordWords::kRequestCode, 0);
    ram.store32(SystemRecordWords::kAutosaveSlot, 3);
    ram.store32(SystemRecordWords::kNextCopy, 1);
    ram.store32(SystemRecordWords::kSizeWord, kSize);
    ram.store32(SystemRecordWords::kCopies, kRecord);
    // The second copy gets an address but no contents, so a restore that picked it would find
    // neither the magic nor the stamp.
    ram.store32(SystemRecordWords::kCopies + 4, kOtherCopy);
    ram.store32(SystemRecordWords::kStampWord, kStamp);
    // Fills the whole record first, because the magic and the stamp are then laid over it. The
    // values wrap at 256 (byte 20 is 260, stored as 4), and since neighbours differ, a copy
    // shifted by a byte would not compare equal.
    for (std::uint32_t i = 0; i < kSize; ++i) {
      ram.store8(kRecord + i, static_cast<std::uint8_t>(i * 13));
    }
    const std::string magic = "HRz9-RC01A";
    // The extra byte past size() is the string's terminating zero, which belongs to the magic and
    // would otherwise keep its fill value.
    ram.write(kRecord, std::vector<std::uint8_t>(magic.c_str(), magic.c_str() + magic.size() + 1));
    // The record carries its own stamp, which has to equal the one in kStampWord; the stamp case
    // raises only the latter.
    ram.store32(kRecord + SystemRecordWords::kStamp, kStamp);
    // The trailer ends the file, after 100 filler bytes. The session remembers the same trailer as
    // loaded, which is how a file replaced since then can be told from the one it came from.
    const std::string save = std::string(100, '\x33') + kTrailer;
    write_file(autosave(), save);
    session_->mark_loaded(autosave(), kTrailer);
  }

  // File numbers run one above the slot word: slot 3 is file 4.
  std::filesystem::path autosave() const { return saves_ / "di4-4.hq7save"; }
  std::vector<std::uint8_t> record_bytes() {
    std::vector<std::uint8_t> bytes(kSize);
    session_->guest().read(kRecord, bytes);
    return bytes;
  }
  // Setting the save root is what triggers the restore. The record is removed first, so that its
  // existence afterwards can only come from this call; when it exists, it must hold exactly the
  // kSize bytes of copy 0.
  bool restores() {
    std::filesystem::remove(system_record());
    session_->set_save_root(system_record());
    if (!std::filesystem::exists(system_record())) return false;
    EXPECT_EQ(read_file(system_record()), record_bytes());
    return true;
  }

  std::unique_ptr<ProjectGame> session_;
};

TEST_F(RestoreSystemRecordTest, WritesTheRecordOfTheLoadedAutosave) {
  EXPECT_TRUE(restores());
  EXPECT_TRUE(session_->system_record_error().empty());
  // The save root set again, through another spelling of the same folder.
  std::filesystem::remove(system_record());
  // The extra dot makes the path text differ from the autosave's folder, so the match cannot rest
  // on comparing plain strings.
  session_->set_save_root(saves_ / "." / "di4-system.dat");
  EXPECT_EQ(read_file(system_record()), record_bytes());
}

TEST_F(RestoreSystemRecordTest, NothingIsWrittenUnlessEveryConditionHolds) {
  struct Case {
    std::string what;
    std::uint32_t address;
    std::uint32_t value;
  };
  // Each row overwrites one 32-bit word of the valid state. For example, slot 2 would mean file 3
  // while file 4 was loaded; next copy 0 means that copy 1 was saved last, which holds no record;
  // and 1600 bytes from 0x1FFFF00 would run to 0x2000540.
  const std::vector<Case> cases = {
      {"autosave off", SystemRecordWords::kAutosaveOn, 0},
      {"save request pending", SystemRecordWords::kRequestCode, 1},
      {"slot 10", SystemRecordWords::kAutosaveSlot, 10},
      {"another slot", SystemRecordWords::kAutosaveSlot, 2},
      {"copy word 2", SystemRecordWords::kNextCopy, 2},
      {"copy 1 saved last", SystemRecordWords::kNextCopy, 0},
      {"size below 1504", SystemRecordWords::kSizeWord, 1503},
      {"size above 262144", SystemRecordWords::kSizeWord, 262145},
      {"record past the image", SystemRecordWords::kCopies, 0x1FFFF00},
      {"magic", kRecord + 3, 0},
      {"magic's zero byte", kRecord + 8, 0x41413130},
      {"stamp", SystemRecordWords::kStampWord, kStamp + 1},
  };
  GuestRam& ram = session_->guest();
  for (const Case& c : cases) {
    // The old word is read and put back around each case, so changes do not pile up and a refusal
    // belongs to its own row.
    const std::uint32_t kept = ram.load32(c.address);
    ram.store32(c.address, c.value);
    EXPECT_FALSE(restores()) << c.what;
    ram.store32(c.address, kept);
  }
  // Shows that the state is valid again after all rows; without it, a fixture that never restores
  // would pass every row above.
  EXPECT_TRUE(restores());
}

TEST_F(RestoreSystemRecordTest, NothingIsWrittenForAnotherOrAReplacedSave) {
  // A session bound to a card is refused even though all its guest words are valid. The binding is
  // cleared before the next case.
  session_->set_card_bound();
  EXPECT_FALSE(restores()) << "card bound";
  session_->clear_card_bound();

  // Slot 3 still points at file 4, so a session loaded from file 5 does not match it.
  session_->mark_loaded(saves_ / "di4-5.hq7save", kTrailer);
  EXPECT_FALSE(restores()) << "another autosave";

  session_->mark_loaded(autosave(), "another-trailer-of-its-length");
  EXPECT_FALSE(restores()) << "replaced after the load";

  // The file is 126 bytes, 100 of filler and 26 of trailer, so a trailer of 200 has no place to
  // start in it.
  session_->mark_loaded(autosave(), std::string(200, 'x'));
  EXPECT_FALSE(restores()) << "trailer longer than the file";

  // The right trailer is marked again, so that the removed file is the only reason left.
  session_->mark_loaded(autosave(), kTrailer);
  std::filesystem::remove(autosave());
  EXPECT_FALSE(restores()) << "autosave removed";
  // None of these refusals counts as a failure: the error text stays empty, unlike for a busy
  // folder.
  EXPECT_TRUE(session_->system_record_error().empty());
}

TEST_F(RestoreSystemRecordTest, ABusySaveDirectoryIsKeptNotRaised) {
  // Kept in a named object so that the folder stays locked through the call below.
  const platform::CardWriterLock other = lock_save_directory(system_record());
  // Nothing is written and nothing is thrown; the reason is found only in system_record_error().
  EXPECT_NO_THROW(EXPECT_FALSE(restores()));
  EXPECT_EQ(session_->system_record_error().rfind(kSaveDirectoryBusyMessage, 0), 0u)
      << session_->system_record_error();
}

TEST_F(ProjectGameEntriesTest, DiagnosticEntriesRefuseASessionThatHasRunAFrame) {
  struct Entry {
    std::string what;
    std::function<void(ProjectGame&)> run;
    std::string message;
  };
  // Each entry is paired with its own message, since the record probe and the default context
  // check share one while the direct and credit entries have theirs.
  const std::vector<Entry> entries = {
      {"direct entry", [](ProjectGame& g) { g.direct_entry(0, 0); }, kDirectEntryNotFreshMessage},
      {"probe", [](ProjectGame& g) { g.probe_record(0, 0); }, kRecordProbeNotFreshMessage},
      {"default context", [](ProjectGame& g) { g.check_default_context(); },
       kRecordProbeNotFreshMessage},
      {"credits", [](ProjectGame& g) { g.direct_credit_entry(); }, kDirectCreditNotFreshMessage},
  };
  const std::unique_ptr<ProjectGame> counted = game();
  // Two separate signs make a session not fresh: a frame counter other than zero, or a load. One
  // session is given each, so both are checked for all the entries.
  counted->set_frame_counter(1);
  const std::unique_ptr<ProjectGame> loaded = game();
  loaded->mark_loaded(saves_ / "di4-1.hq7save", "trailer");
  for (ProjectGame* session : {counted.get(), loaded.get()}) {
    // A copy of the whole guest memory, taken before the calls, since a refusal must come before
    // the first write.
    const std::vector<std::uint8_t> before(session->ram().bytes().begin(),
                                           session->ram().bytes().end());
    for (const Entry& entry : entries) {
      try {
        entry.run(*session);
        ADD_FAILURE() << entry.what;
      } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), entry.message) << entry.what;
      }
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), session->ram().bytes().begin()));
  }
}

// The script's read position, and where its block 0's code begins, of a session.
struct ScriptPlace {
  std::uint32_t script_data;
  std::uint32_t image;
  std::uint32_t boundary;
  std::uint32_t read_position;
};
ScriptPlace script_place(ProjectGame& session) {
  GuestRam& ram = session.guest();
  const std::uint32_t script_data =
      ram.load32(session.cold_result().manager + ManagerRecord::kScriptData);
  // Block 0 is the first entry of the block table; the word 1072 bytes into it holds the address
  // where its code begins.
  const std::uint32_t block0 = ram.load32(script_data + ScriptDataRecord::kBlockTable);
  return {script_data, ram.load32(script_data + ScriptDataRecord::kImageBase),
          ram.load32(block0 + 1072), ram.load32(script_data + ScriptDataRecord::kReadPointer0)};
}

TEST_F(ProjectGameEntriesTest, ProbeMovesTheScriptToTheRecord) {
  const std::unique_ptr<ProjectGame> session = game();
  const ScriptPlace place = script_place(*session);
  // The probe takes an offset from the start of the script image, while the read position is an
  // absolute address: boundary - image + 4 therefore lands at boundary + 4.
  session->probe_record(0, place.boundary - place.image + 4);
  EXPECT_EQ(script_place(*session).read_position, place.boundary + 4);
  EXPECT_FALSE(session->guest().in_transaction());

  // The hold of the glyph fades, served through the product's runtime: no glyph fades in a fresh
  // session, so the script stays where it is.
  EXPECT_EQ(runtime_.router().call(runtime_.dispatcher(), session->guest(), 0x12BDD0, 0, 8, 0, 0,
                                   nullptr),
            0u);
  EXPECT_EQ(script_place(*session).read_position, place.boundary + 4);
}

TEST_F(ProjectGameEntriesTest, DirectEntryReachesTheScriptsLabelLookup) {
  // The failure itself is the evidence: this message comes from the label lookup, so the entry got
  // through its freshness check and into the script's code. The transaction must be closed all the
  // same.
  const std::unique_ptr<ProjectGame> session = game();
  // Offset 0 of block 0 is no label of the synthetic script.
  EXPECT_EQ(message_of([&] { session->direct_entry(0, 0); }),
            "10f820 requires a present label: null bucket");
  EXPECT_FALSE(session->guest().in_transaction());
}

// The opening's font preference record of a story at its script offset, as the disc holds it.
class DefaultContextTest : public ProjectGameEntriesTest {
 protected:
  DefaultContextTest() : session_(game()) {}
  // Byte i of the record in the loaded script.
  std::uint32_t record_byte(std::uint32_t i) {
    // Worked out anew on each call from the image base in guest memory, so it follows wherever the
    // script was loaded.
    const ScriptPlace place = script_place(*session_);
    return place.image + 27'355 + i;
  }
  std::unique_ptr<ProjectGame> session_;
};

TEST_F(DefaultContextTest, TheOpeningRecordIsReadThroughTheDefaultContext) {
  EXPECT_EQ(message_of([&] { session_->check_default_context(); }), "");
  EXPECT_FALSE(session_->guest().in_transaction());
}

TEST_F(DefaultContextTest, EachDifferenceIsRefusedAndRolledBack) {
  GuestRam& ram = session_->guest();
  const std::uint32_t manager = session_->cold_result().manager;
  // The first byte and a later one, to show that more than the record's start is compared. Adding
  // 1 in a byte wraps from 255 to 0 and so always gives a different value.
  for (const std::uint32_t i : {0u, 7u}) {
    const std::uint8_t kept = ram.load8(record_byte(i));
    ram.store8(record_byte(i), static_cast<std::uint8_t>(kept + 1));
    EXPECT_EQ(message_of([&] { session_->check_default_context(); }), kOpeningFontRecordMessage)
        << i;
    // The byte is put back before the next check, or the mode object case below would be refused
    // for the record instead.
    ram.store8(record_byte(i), kept);
  }
  const std::uint32_t mode = ram.load32(manager + ManagerRecord::kModeObject);
  // With the record intact again, the moved mode object alone causes the refusal, and it has a
  // message of its own.
  ram.store32(manager + ManagerRecord::kModeObject, mode + 64);
  EXPECT_EQ(message_of([&] { session_->check_default_context(); }), kExpectedDefaultContextMessage);
  EXPECT_FALSE(ram.in_transaction());
}

TEST_F(ProjectGameEntriesTest, CreditEntryStartsTheStaffRollWhoseFramesDrawItsLines) {
  for (const std::string_view story : {"di2", "di4", "vi4v"}) {
    SCOPED_TRACE(story);
    const std::unique_ptr<ProjectGame> session = game(story);
    GuestRam& ram = session->guest();
    // The cue's scene command starts the roll; the cue then holds on its wait.
    EXPECT_EQ(message_of([&] { session->direct_credit_entry(); }), "");
    EXPECT_EQ(ram.load32(StaffRollWords::kRunning), 1u);
    EXPECT_EQ(ram.load32(StaffRollWords::kLoadPending), 1u);
    EXPECT_FALSE(ram.in_transaction());

    // The loading frame lays out the first line at y 0 and draws it at the bottom row; later
    // frames scroll one pixel each and bring in the lines that follow.
    session->advance(std::nullopt);
    EXPECT_EQ(ram.load32(StaffRollWords::kLoadPending), 0u);
    // Together with the line's y of 0 this places the line at the bottom row: the loading frame
    // has already set the scroll to 16.
    EXPECT_EQ(ram.load32(StaffRollWords::kScroll), 16u);
    EXPECT_EQ(ram.load32(CreditRow::address(0) + CreditRow::kInUse), 1u);
    EXPECT_EQ(ram.load32(CreditRow::address(0) + CreditRow::kY), 0u);
    std::vector<CreditFragmentView> fragments = split_credit_fragments(ram);
    ASSERT_EQ(fragments.size(), 1u);
    // The first line is the start of the staff text, hence offset 0.
    EXPECT_EQ(fragments[0].text_offset, 0u);
    // At a pixel a frame, 200 frames are enough for at least two more lines to come in, while the
    // roll is still running.
    for (int frame = 0; frame < 200; ++frame) session->advance(std::nullopt);
    fragments = split_credit_fragments(ram);
    ASSERT_GE(fragments.size(), 3u);
    EXPECT_EQ(fragments[1].text.substr(0, 8), "Director");
    // Lines keep their order down the screen: the one that came in later lies lower.
    EXPECT_GT(fragments[1].y, fragments[0].y);
    EXPECT_EQ(ram.load32(StaffRollWords::kRunning), 1u);
  }

  // Without its record (one character of its name changed) the pack has no staff roll start.
  const std::unique_ptr<ProjectGame> session = game();
  GuestRam& ram = session->guest();
  // The pack's length is taken from the disc's member, as guest memory holds only the image; the
  // search must not run on into whatever follows it.
  const std::uint32_t size =
      static_cast<std::uint32_t>(disc_->disc().digest(story_member("di4", ".spk")).size);
  std::vector<std::uint8_t> pack(size);
  ram.read(kScenePackImage, pack);
  const std::string name = "oya staffroll_start";
  const auto found = std::search(pack.begin(), pack.end(), name.begin(), name.end());
  ASSERT_NE(found, pack.end());
  // Turning one small letter into a capital is enough for the name not to match, and it leaves the
  // pack's size and layout as they were.
  ram.store8(kScenePackImage + static_cast<std::uint32_t>(found - pack.begin()), 'O');
  EXPECT_EQ(message_of([&] { session->direct_credit_entry(); }), kMissingStaffrollStartMessage);
}

TEST_F(ProjectGameEntriesTest, RecordProbeRefusesABlockOrOffsetOutsideTheScript) {
  const std::unique_ptr<ProjectGame> session = game();
  // The session is fresh, yet block 32 is refused with the freshness message. Block 31 below
  // passes that check and is refused for its offset instead.
  EXPECT_EQ(message_of([&] { session->probe_record(32, 0); }), kRecordProbeNotFreshMessage);
  GuestRam& ram = session->guest();
  const std::uint32_t script_data =
      ram.load32(session->cold_result().manager + ManagerRecord::kScriptData);
  const std::uint32_t image = ram.load32(script_data + ScriptDataRecord::kImageBase);
  const std::uint32_t block0 = ram.load32(script_data + ScriptDataRecord::kBlockTable);
  const std::uint32_t boundary = ram.load32(block0 + 1072);
  // Guards the unsigned subtractions below, which would wrap to huge offsets if the code did not
  // begin after the image base.
  ASSERT_GT(boundary, image);
  // Catches only std::invalid_argument, so a failure of another type ends the test, and a call
  // that goes through returns a text that matches no expected message.
  const auto bad = [&](std::uint32_t block, std::uint32_t offset) {
    try {
      session->probe_record(block, offset);
      return std::string("no failure");
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
  };
  // One byte before the code of block 0, the nearest offset that must be refused.
  EXPECT_EQ(bad(0, boundary - image - 1), kBadRecordOffsetMessage);
  EXPECT_EQ(bad(31, boundary - image), kBadRecordOffsetMessage);  // a block the script lacks
  EXPECT_FALSE(ram.in_transaction());
}

TEST_F(ProjectGameEntriesTest, CardEntriesRefuseTheirDestinationsFirst) {
  EXPECT_EQ(
      message_of([&] { ProjectGame::open_card_record(host_, root(), "di4", system_record(), 10); }),
      kInvalidCardSlotMessage);
  // One bad argument per row: slot 10 with a good path, then slot 0 with an empty path. Both give
  // the same message, as slot and path together form the destination.
  for (const auto& [slot, path] : std::vector<std::pair<std::uint32_t, std::filesystem::path>>{
           {10, system_record()}, {0, {}}}) {
    EXPECT_EQ(
        message_of([&] { ProjectGame::start_card_game(host_, root(), "di4", path, slot, true); }),
        kInvalidNewGameDestinationMessage);
  }
}

TEST_F(ProjectGameEntriesTest, ScanWithoutACardFileBuildsNoSession) {
  // A host whose disc has no tables: any session it built would be refused.
  fixtures::FakeEnvironment environment;
  const data::DiscTables no_tables;
  SharedDiscImage no_disc(no_tables, environment);
  const SessionHost host(
      runtime_engine(runtime_), no_disc, environment, [] { return std::uint64_t{1}; },
      [] { return std::unique_ptr<platform::AudioOutput>(); });
  // The scratch folder is new and has no card file, so the scan returns an empty list. Reaching a
  // session build would raise a refusal here and fail the test.
  EXPECT_TRUE(ProjectGame::scan_card(host, root(), "di4", system_record()).empty());
}

// Session saves of a constructed session and the new game loaded from one.
class ProjectGameSavesTest : public ProjectGameEntriesTest {
 protected:
  ProjectGameSavesTest() : session_(game()) {
    session_->set_save_root(system_record());
    // A value other than zero, so that the loaded session's frame count can be recognised as
    // coming from the save.
    session_->set_frame_counter(42);
  }
  // A frame has completed, as far as a save asks.
  void complete_a_frame() { session_->mark_loaded({}, {}); }
  // Loading takes this same path, so a test that saves twice loads the later image.
  std::filesystem::path save_path() const { return saves_ / "di4-1.hq7save"; }
  std::unique_ptr<ProjectGame> load() {
    return ProjectGame::load_session_save(host_, root(), "di4", save_path());
  }

  std::unique_ptr<ProjectGame> session_;
};

TEST_F(ProjectGameSavesTest, ASaveLoadsIntoANewGameThatHoldsItsImage) {
  // A frame counter of 42 is not enough: the save asks for a completed frame and is refused until
  // one is marked.
  EXPECT_EQ(message_of([&] { session_->write_session_save(save_path(), false, 0, false); }),
            kNoCompleteFrameMessage);
  complete_a_frame();
  session_->write_session_save(save_path(), false, 0, false);
  const std::unique_ptr<ProjectGame> loaded = load();
  EXPECT_EQ(loaded->frame_count(), 42u);
  EXPECT_EQ(loaded->loaded_save_path(), save_path());
  EXPECT_TRUE(loaded->frame_complete());
  EXPECT_FALSE(loaded->card_bound());

  // What the load does after the image: the generator seeded with the frame count, the resident
  // files and the save writers installed again.
  session_->init_settings_block(42);
  session_->install_resident_files();
  OriginalSaveWriter::install(session_->guest());
  const auto saved = session_->ram().bytes();
  const auto restored = loaded->ram().bytes();
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), restored.begin(), restored.end()));
}

TEST_F(ProjectGameSavesTest, TheLoadMigratesAnOlderImageAndRefusesADamagedOne) {
  complete_a_frame();
  GuestRam& ram = session_->guest();
  const std::uint32_t manager = session_->cold_result().manager;
  // Zero in both panel words makes the image look like one saved before they existed; the load
  // fills them with addresses in the migration arena.
  ram.store32(manager + ManagerRecord::kPanelBlock, 0);
  ram.store32(manager + ManagerRecord::kPanelRecord, 0);
  session_->write_session_save(save_path(), false, 0, false);
  const std::unique_ptr<ProjectGame> migrated = load();
  GuestRam& migrated_ram = migrated->guest();
  // The manager address of the first session is valid here too, because the load takes over its
  // memory image.
  EXPECT_EQ(migrated_ram.load32(manager + ManagerRecord::kPanelBlock), MigrationArena::kPanelBlock);
  EXPECT_EQ(migrated_ram.load32(manager + ManagerRecord::kPanelRecord),
            MigrationArena::kPanelRecord);

  const ColdSingletonRow& row = kColdSingletonTable[0];
  // The row's word points to an object whose first word is its vtable. Four bytes off, the object
  // is no longer the expected one, and the load refuses the whole image instead of migrating it.
  ram.store32(ram.load32(row.word), row.vtable + 4);
  session_->write_session_save(save_path(), false, 0, false);
  EXPECT_EQ(message_of([&] { load(); }), kSavedContextMismatchMessage);
}

TEST_F(ProjectGameSavesTest, TheMenuOperationsRefuseOutsideTheMenu) {
  complete_a_frame();
  GuestRam& ram = session_->guest();
  // A session that has not opened the menu reads as inactive on screen 0, the state from which the
  // four calls below are refused.
  const SaveMenuState menu = session_->read_system_menu_state(ram, session_->cold_result().manager);
  EXPECT_FALSE(menu.active);
  EXPECT_FALSE(menu.save_allowed);
  EXPECT_EQ(menu.screen, 0u);
  EXPECT_EQ(message_of([&] { save_from_menu(*session_, save_path()); }), kMenuForbidsSavingMessage);
  // The true flag asks for save and quit, which has to come from its own screen. A completed frame
  // is marked above, so the refusal is about the screen and not the frame.
  EXPECT_EQ(message_of([&] { session_->write_session_save(save_path(), true, 0, false); }),
            kSaveAndQuitScreenMessage);
  EXPECT_EQ(message_of([&] { session_->confirm_save_and_quit(ram, 0); }),
            kSaveAndQuitScreenMessage);
  EXPECT_EQ(message_of([&] { session_->setup_autosave_slot(ram, 0, 1, true); }),
            kAutoSaveSetupMessage);
}

}  // namespace
}  // namespace hq7

/*
 * Turns a running game into the bytes of a session save file, and puts an opened save into a new
 * game. build_session_save chooses the guest memory to store and appends the sections;
 * write_session_save then picks the locking under which the finished bytes replace the target.
 * Loading runs in two halves: open_session_save reads the story and the guest memory, and
 * restore_session_save goes on from the position it recorded. The reads must keep the order of the
 * writes: story, guest memory, media sections, last PCM frame, glyphs.
 */
#include "persist/session_save.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "guest/frame_runner.h"
#include "guest/memory_map.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "platform/atomic_file_replace.h"

namespace hq7 {
namespace {

// The prepared copy: the whole image of the running game with its manager address and frame
// counter, outside any transaction. One bounds check of each image covers the copy. A new image is
// zero and costs nothing until touched, so only the pages with content are copied into it.
std::unique_ptr<GuestRam> prepared_copy(RunningSessionGame& game) {
  GuestRam& ram = game.guest();
  auto copy = std::make_unique<GuestRam>();
  copy->set_manager_address(ram.manager_address());
  // The counter comes from the game, not from the image. FrameCounterScope does the same for a
  // save that reads the running image, so both routes store the same counter.
  copy->set_frame_counter(game.frame_counter());
  ram.check(0, kGuestRamSize);
  copy->check(0, kGuestRamSize);
  copy_content_pages(ram, *copy);
  return copy;
}

// The menu action that saved the game, so that the file resumes after it.
void apply_menu_action(RunningSessionGame& game, GuestRam& copy, bool from_menu,
                       std::uint64_t card_option) {
  // Slot setup wins over from_menu. The cast drops bit 32 and leaves the slot: 0x100000003 sets up
  // slot 3. With neither choice the copy stays as it is.
  if ((card_option & kAutoSaveSlotSetup) != 0) {
    game.setup_autosave_slot(copy, copy.manager_address(), static_cast<std::uint32_t>(card_option),
                             true);
  } else if (from_menu) {
    game.confirm_save_and_quit(copy, copy.manager_address());
  }
}

// The game's request of a system save, answered: the request is gone and the next save uses the
// other buffer.
void clear_save_request(GuestRam& copy) {
  copy.store32(SessionSaveWords::kRequestState, 0);
  copy.store32(SessionSaveWords::kRequestCode, 0);
  const std::uint32_t buffer = copy.load32(SessionSaveWords::kRequestBuffer);
  // Only bit 0 of the old value counts, and the result is 0 or 1: 0 gives 1, 1 gives 0, and 6
  // gives 1.
  copy.store32(SessionSaveWords::kRequestBuffer, (buffer & 1) == 0 ? 1 : 0);
}

// What a save's storage is given room for beyond guest memory: the bytes of one stored glyph, and
// what the media sections of a game in play take.
constexpr std::size_t kStoredGlyphBytes = 57;
constexpr std::size_t kRoomForMediaSections = 64 * 1024;

// Gives an image another frame counter for the scope's time.
class FrameCounterScope {
 public:
  // kept_ takes the old counter in the initializer list, before the body replaces it.
  FrameCounterScope(GuestRam& ram, std::uint64_t frame_counter)
      : ram_(ram), kept_(ram.frame_counter()) {
    ram_.set_frame_counter(frame_counter);
  }
  // Runs on an exception too, so a checkpoint that fails still gives the running image its own
  // counter back.
  ~FrameCounterScope() { ram_.set_frame_counter(kept_); }
  FrameCounterScope(const FrameCounterScope&) = delete;
  FrameCounterScope& operator=(const FrameCounterScope&) = delete;

 private:
  GuestRam& ram_;
  std::uint64_t kept_;
};

// Tells whether a write to target concerns the save-directory lock. An empty record path answers
// false, so no lock path is made from it. The folders are compared as they are written, without
// asking the file system.
bool in_save_directory(const RunningSessionGame& game, const std::filesystem::path& target) {
  const std::filesystem::path& record = game.system_record_path();
  return !record.empty() && target.parent_path() == record.parent_path();
}

}  // namespace

std::filesystem::path save_directory_lock_path(const std::filesystem::path& system_record_path) {
  // The += joins the text without a separator, so saves/record becomes saves/record.lock beside
  // the record; the / operator would name an entry below it.
  std::filesystem::path lock = system_record_path;
  lock += ".lock";
  return lock;
}

platform::CardWriterLock lock_save_directory(const std::filesystem::path& system_record_path) {
  return platform::CardWriterLock(save_directory_lock_path(system_record_path),
                                  kSaveDirectoryBusyMessage);
}

std::vector<std::uint8_t> build_session_save(RunningSessionGame& game, bool from_menu,
                                             std::uint64_t card_option, bool clear_request) {
  GuestRam& ram = game.guest();
  if (!game.frame_complete() || ram.in_transaction())
    throw std::runtime_error(kNoCompleteFrameMessage);
  const bool sets_up_slot = (card_option & kAutoSaveSlotSetup) != 0;
  // A slot setup writes the file as not bound to a card, in step with save_for_card_menu, which
  // then clears the running game's binding.
  SaveBuffer buffer = begin_session_save(game.card_bound() && !sets_up_slot);
  write_saved_story(buffer, game.story_name());

  // A save that changes nothing of guest memory, outside any access budget, would copy an image
  // identical to the running one, and nothing would count its accesses: it reads the running image
  // itself, under the game's frame counter for the time the checkpoint takes.
  std::unique_ptr<GuestRam> copy;
  if (from_menu || sets_up_slot || clear_request || ram.budget_active()) {
    copy = prepared_copy(game);
    apply_menu_action(game, *copy, from_menu, card_option);
    if (clear_request) clear_save_request(*copy);
  }
  // From here on the sections must read image, not ram: the menu action and the cleared request
  // exist only in the copy.
  GuestRam& image = copy ? *copy : ram;
  const CheckpointIdentity identity = session_checkpoint_identity(game.executable_sha256());
  std::vector<std::uint8_t> checkpoint;
  if (copy) {
    checkpoint = build_core_checkpoint(image, identity);
  } else {
    ram.check(0, kGuestRamSize);
    // The scope ends with this block, so the running image has its own counter again before the
    // media sections are written.
    const FrameCounterScope frame_counter(ram, game.frame_counter());
    checkpoint = build_core_checkpoint(image, identity);
  }
  // Each glyph counts for kStoredGlyphBytes, so 100 glyphs add 5700 bytes to the room.
  buffer.reserve(buffer.size() + 4 + checkpoint.size() + kSavedPcmSamples * 2 +
                 game.presented_glyphs().size() * kStoredGlyphBytes + kRoomForMediaSections +
                 kSessionSaveTrailerSize);
  write_saved_guest_memory(buffer, checkpoint);
  checkpoint = {};

  game.write_media_sections(buffer, image);
  write_last_pcm_frame(buffer, game.last_pcm_frame());
  write_text_glyphs(buffer, game.presented_glyphs(), image);
  // image may refer to this copy, so it can go only after the glyphs, the last section that reads
  // it.
  copy.reset();
  return finish_session_save(std::move(buffer));
}

void write_session_save(RunningSessionGame& game, const std::filesystem::path& target,
                        bool from_menu, std::uint64_t card_option, bool clear_request,
                        const platform::CardWriterLock* held_lock) {
  // The bytes are complete before the target is touched, so a refusal or failure while building
  // leaves the old file in place.
  const std::vector<std::uint8_t> file =
      build_session_save(game, from_menu, card_option, clear_request);
  if (!in_save_directory(game, target)) {
    platform::atomic_file_replace(target, file, true);
    return;
  }
  // Tested before clear_request, so a caller that holds the lock has it used in either case, and
  // the lock is not taken a second time.
  if (held_lock != nullptr) {
    platform::atomic_file_replace_under_lock(*held_lock, target, file, true);
    return;
  }
  if (clear_request) {
    platform::atomic_file_replace(target, file, true);
    return;
  }
  // The lock file lies in this same folder, so the folder must exist before the lock is taken.
  std::filesystem::create_directories(target.parent_path());
  const platform::CardWriterLock lock = lock_save_directory(game.system_record_path());
  platform::atomic_file_replace_under_lock(lock, target, file, true);
}

void save_session(RunningSessionGame& game, const std::filesystem::path& target) {
  write_session_save(game, target, false, 0, false);
}

void save_from_menu(RunningSessionGame& game, const std::filesystem::path& target) {
  GuestRam& ram = game.guest();
  const SaveMenuState menu = game.read_system_menu_state(ram, ram.manager_address());
  // Checked on the running game's memory before anything is built. The confirmation itself is
  // later applied to the prepared copy only.
  if (!menu.active || menu.screen != kSaveAndQuitScreen || !menu.save_allowed)
    throw std::runtime_error(kMenuForbidsSavingMessage);
  write_session_save(game, target, true, 0, false);
}

void save_for_card_menu(RunningSessionGame& game, const std::filesystem::path& target,
                        std::uint32_t slot) {
  // The slot fills the zero low bits of the option: slot 3 gives 0x100000003. The file is written
  // first, so a save that throws leaves the running game's slot and card binding unchanged.
  write_session_save(game, target, false, kAutoSaveSlotSetup + slot, false);
  GuestRam& ram = game.guest();
  game.setup_autosave_slot(ram, ram.manager_address(), slot, false);
  game.clear_card_bound();
}

OpenedSessionSave open_session_save(const std::filesystem::path& save_path, std::string_view story,
                                    std::string_view executable_sha256) {
  OpenedSessionSave save;
  save.file = read_session_save_file(save_path);
  save.checked = check_session_save(save.file);
  SaveReader reader = save.checked.sections();
  // The story is the first section, so a save of another story is refused before its guest memory
  // is restored.
  if (read_saved_story(reader) != story) throw std::runtime_error(kOtherScenarioMessage);
  const std::span<const std::uint8_t> checkpoint = read_saved_guest_memory(reader);
  save.restored =
      restore_core_checkpoint(checkpoint, session_checkpoint_identity(executable_sha256));
  save.sections_position = reader.position();
  return save;
}

void restore_session_save(NewSessionGame& game, OpenedSessionSave& save,
                          const std::filesystem::path& save_path) {
  const SessionSaveVersionRules rules = save.checked.rules;
  if (rules.card_bound()) game.set_card_bound();
  GuestRam& ram = game.guest();
  GuestRam& restored = *save.restored;

  const std::uint32_t manager = ram.manager_address();
  // The manager address must agree both in the image's own record and in the guest word. This and
  // the next two checks come before the exchange, while the new game still has its own memory.
  if (restored.manager_address() != manager || restored.load32(kManagerAddressWord) != manager)
    throw std::runtime_error(kMismatchedManagerMessage);

  const std::uint32_t program = ram.load32(SaveModuleWords::kStoryProgram);
  if (restored.load32(SaveModuleWords::kStoryProgram) != program) {
    // Only one difference is accepted: a saved program of 1 with a zero marker. If the new game
    // runs program 2, such a save is rewritten to 2; a saved 0 is refused, as is a 1 with a
    // non-zero marker.
    if (restored.load32(SaveModuleWords::kStoryProgram) != SessionSaveWords::kOlderEditionProgram ||
        restored.load32(SessionSaveWords::kEditionMarker) != 0) {
      throw std::runtime_error(kEditionDiffersMessage);
    }
    restored.store32(SaveModuleWords::kStoryProgram, program);
  }

  if (ram.in_transaction() || ram.budget_active() || restored.in_transaction() ||
      restored.budget_active()) {
    throw std::logic_error(kReplaceDuringExecutionMessage);
  }
  // Read now because the reset below destroys the image that restored refers to; restored must not
  // be used after it.
  const std::uint64_t frame_counter = restored.frame_counter();
  ram.exchange_image(restored);
  save.restored.reset();
  game.set_frame_counter(frame_counter);

  // Only a zero callback is filled in, and only under rules that ask for it; a callback the save
  // already holds is kept.
  if (rules.scene_fade_fixup() && ram.load32(SceneFadeWords::kCompleteCallback) == 0)
    ram.store32(SceneFadeWords::kCompleteCallback, SceneFadeWords::kKnownCallback);
  game.migrate_saved_state();
  game.init_settings_block(static_cast<std::uint32_t>(frame_counter));
  game.install_resident_files();
  OriginalSaveWriter::install(ram);

  // Starts behind the guest memory. These reads come after the exchange and the migrations because
  // they work against the restored memory now in ram.
  SaveReader reader = save.reader();
  game.restore_media_sections(reader, rules);
  game.set_last_pcm_frame(read_last_pcm_frame(reader));
  game.set_presented_glyphs(read_text_glyphs(reader, rules, ram));
  reader.expect_end();
  // Comes last, so an exception in any earlier step leaves the game without the mark of a loaded
  // save.
  game.mark_loaded(save_path, save.checked.digest);
}

}  // namespace hq7

#pragma once

// Saving a running game to a session save file and loading one back into a new game.
//
// A save never disturbs the running game: it works on a prepared copy of guest memory, to which
// the game's own menu actions of the save (leaving the Save and Quit confirmation, setting up an
// auto-save slot, clearing the game's save request) are applied, so that the file resumes the game
// after the action that saved it. The file is assembled in memory and replaces the target whole,
// or the save raises and leaves the target as it was; while the save-directory lock is held the
// replacement also clears what killed writers left of the target's temporaries.
//
// A load reads and checks the file, restores its guest memory, and only then has a new game built
// for the same story, into which it puts the restored memory and the native state in dependency
// order. A load that fails destroys the new game; the caller's game is never touched.
//
// The running game and the new game are reached through the two interfaces below, which the game
// session implements; the text subsystem's menu operations and the media sections come through
// them, so this layer depends on neither.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "persist/session_save_format.h"
#include "persist/session_save_sections.h"
#include "platform/lock_file.h"

namespace hq7 {

inline constexpr char kNoCompleteFrameMessage[] = "No complete game frame to save";
inline constexpr char kSaveDirectoryBusyMessage[] = "Save directory is busy";
inline constexpr char kMenuForbidsSavingMessage[] = "Original menu does not permit saving here";
inline constexpr char kOtherScenarioMessage[] = "Save belongs to another original scenario";
inline constexpr char kMismatchedManagerMessage[] = "Mismatched saved game manager";
inline constexpr char kEditionDiffersMessage[] = "Saved edition differs from its original scenario";

// The card option of a save: with this bit set the save sets up the auto-save slot given by the
// low 32 bits (0 to 9).
inline constexpr std::uint64_t kAutoSaveSlotSetup = std::uint64_t{1} << 32;

// The guest words a save and a load look at.
struct SessionSaveWords {
  // The game's request of a system save: its state and code words, and the word whose bit 0 names
  // the buffer the next save uses.
  static constexpr std::uint32_t kRequestState = 0x239FA0;
  static constexpr std::uint32_t kRequestCode = 0x239FA4;
  static constexpr std::uint32_t kRequestBuffer = 0x239FB0;
  // A word of the staff roll's memory that is 0 in every game the other edition saved.
  static constexpr std::uint32_t kEditionMarker = 0x19B0000;
  // The card program kind older editions saved as 1.
  static constexpr std::uint32_t kOlderEditionProgram = 1;
};

// What the game's system menu shows, as far as a save from the menu asks.
struct SaveMenuState {
  bool active = false;
  // The screen is 0 or 14 and the menu offers Save and quit.
  bool save_allowed = false;
  std::uint32_t screen = 0;
};

// The menu screen of the Save and Quit confirmation.
inline constexpr std::uint32_t kSaveAndQuitScreen = 14;

// What a save reads of the running game.
class RunningSessionGame {
 public:
  virtual ~RunningSessionGame() = default;

  virtual const std::string& story_name() const = 0;
  virtual GuestRam& guest() = 0;
  // A frame has completed since the game was built, or the game was loaded.
  virtual bool frame_complete() const = 0;
  virtual bool card_bound() const = 0;
  virtual void clear_card_bound() = 0;
  virtual std::uint64_t frame_counter() const = 0;
  // The game's system record file; its folder is the save directory. Empty while none is bound.
  virtual const std::filesystem::path& system_record_path() const = 0;
  // The SHA-256 of the game executable, 64 hexadecimal characters.
  virtual const std::string& executable_sha256() const = 0;

  // The game's menu operations, on the game's own memory or on a prepared copy of it; each raises
  // its own refusal when the menu is not where it must be.
  virtual SaveMenuState read_system_menu_state(GuestRam& ram, std::uint32_t manager) = 0;
  virtual void confirm_save_and_quit(GuestRam& ram, std::uint32_t manager) = 0;
  virtual void setup_autosave_slot(GuestRam& ram, std::uint32_t manager, std::uint32_t slot,
                                   bool leave_menu) = 0;

  // The media sections (prepared scenes, presentation, scene worker, sound voices, music voice),
  // checked against the guest memory the file holds: the prepared copy, or the running image
  // itself when the save changes nothing of it.
  virtual void write_media_sections(SaveBuffer& buffer, GuestRam& saved) = 0;
  virtual const SavedPcmFrame& last_pcm_frame() const = 0;
  virtual std::span<const PresentedGlyph> presented_glyphs() const = 0;
};

// What a load does to the new game it restores into, in the order the load does it.
class NewSessionGame {
 public:
  virtual ~NewSessionGame() = default;

  virtual GuestRam& guest() = 0;
  virtual void set_card_bound() = 0;
  virtual void set_frame_counter(std::uint64_t frame_counter) = 0;
  // The migrations of older saves: the saved choice tasks, then the panel manager.
  virtual void migrate_saved_state() = 0;
  // The settings block, when the restored one is still unset, seeded with seed.
  virtual void init_settings_block(std::uint32_t seed) = 0;
  virtual void install_resident_files() = 0;
  // Reads the media sections and restores them from the disc, against the restored memory.
  virtual void restore_media_sections(SaveReader& reader, SessionSaveVersionRules rules) = 0;
  virtual void set_last_pcm_frame(const SavedPcmFrame& samples) = 0;
  virtual void set_presented_glyphs(std::vector<PresentedGlyph> glyphs) = 0;
  // The last step: the frame is complete, and the game remembers the file it came from.
  virtual void mark_loaded(const std::filesystem::path& save_path, const std::string& digest) = 0;
};

// The save-directory lock of a system record path: the path followed by ".lock".
std::filesystem::path save_directory_lock_path(const std::filesystem::path& system_record_path);
// Takes the save-directory lock; another holder gives std::system_error kSaveDirectoryBusyMessage.
platform::CardWriterLock lock_save_directory(const std::filesystem::path& system_record_path);

// The file bytes of a save of the game (steps up to the trailer; nothing is written). Refused
// with kNoCompleteFrameMessage before the first complete frame or inside a guest transaction.
std::vector<std::uint8_t> build_session_save(RunningSessionGame& game, bool from_menu,
                                             std::uint64_t card_option, bool clear_request);

// Writes a save of the game to target, replaced whole. held_lock is the save-directory lock when
// the caller holds it already (the per-frame auto-save); otherwise, unless clear_request is set,
// the save takes it itself when target lies in the save directory. Any failure leaves the game,
// the target and the folder as they were.
void write_session_save(RunningSessionGame& game, const std::filesystem::path& target,
                        bool from_menu, std::uint64_t card_option, bool clear_request,
                        const platform::CardWriterLock* held_lock = nullptr);
// A plain save of the game, as the verification modes make it.
void save_session(RunningSessionGame& game, const std::filesystem::path& target);
// The shell's slot save that also quits: only on the menu's Save and Quit confirmation.
void save_from_menu(RunningSessionGame& game, const std::filesystem::path& target);
// The save that makes slot the auto-save slot: the file sets the slot up and leaves the menu; the
// running game then sets the slot up in place and is no longer bound to a card record.
void save_for_card_menu(RunningSessionGame& game, const std::filesystem::path& target,
                        std::uint32_t slot);

// A save file read up to the new game: checked as a whole, its story compared and its guest
// memory restored, with the reader standing after the guest memory.
struct OpenedSessionSave {
  std::vector<std::uint8_t> file;
  CheckedSessionSave checked;
  std::size_t sections_position = 0;
  std::unique_ptr<GuestRam> restored;

  SaveReader reader() const { return SaveReader(checked.payload, sections_position); }
};

// Load steps before the new game exists; refused with kOtherScenarioMessage for another story.
OpenedSessionSave open_session_save(const std::filesystem::path& save_path, std::string_view story,
                                    std::string_view executable_sha256);
// Load steps into the new game: its manager and edition compared, the memory exchanged, the
// older saves brought up to date, the save state installed, then the native state restored.
void restore_session_save(NewSessionGame& game, OpenedSessionSave& save,
                          const std::filesystem::path& save_path);

// A whole load: construct() builds the new game (a full construction, as for a new game) only once
// the file has passed its checks; the game is destroyed with the exception of any later step.
template <class Game, class Construct>
std::unique_ptr<Game> load_session_save(const std::filesystem::path& save_path,
                                        std::string_view story, std::string_view executable_sha256,
                                        Construct&& construct) {
  OpenedSessionSave save = open_session_save(save_path, story, executable_sha256);
  std::unique_ptr<Game> game = construct();
  restore_session_save(*game, save, save_path);
  return game;
}

}  // namespace hq7

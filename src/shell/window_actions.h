#pragma once

// The window's actions that start, continue and save stories: the start screens' items, what
// choosing each does, starting a story (which replaces the running session), the PC save slots
// saved from the game's own save screens and restored, and the Continue menu. The window asks
// its questions, shows its boxes and its popup menu through the host.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/launch_options.h"
#include "shell/player_paths.h"
#include "shell/session_maker.h"
#include "shell/window_input.h"
#include "shell/wording.h"

namespace hq7 {

inline constexpr char kContinueMenuMessage[] = "Could not open Continue menu";

// One item of the Continue menu: PC slots have ids 1 to 10, memory-card record j has 11 + j.
struct ContinueMenuItem {
  std::uint32_t id = 0;  // 0 for the separator
  std::string label;
  bool enabled = false;
  friend bool operator==(const ContinueMenuItem&, const ContinueMenuItem&) = default;
};
inline constexpr std::uint32_t kFirstCardMenuId = 11;
// The window command that restores PC slot id - 1 from the Continue menu's id.
inline constexpr std::uint32_t kRestoreCommandOffset = 499;

class WindowActionsHost : public WindowInputHost {
 public:
  // An OK / Cancel question, Cancel the default, captioned with the game's Chinese title; true
  // for OK. In a verification run that answers by itself the answer timer runs around it.
  virtual bool ask_question(std::string_view text) = 0;
  // A verification run will answer the next question by itself.
  virtual bool auto_answer_armed() = 0;
  // An information box of the same caption.
  virtual void show_notice_box(std::string_view text) = 0;
  // Shows the popup at the client point and returns the chosen id, 0 when dismissed. Raises
  // kContinueMenuMessage when the popup cannot be made.
  virtual std::uint32_t show_continue_menu(std::span<const ContinueMenuItem> items,
                                           ClientPoint at) = 0;
  // The window command of a restore, handled as the window handles its own commands.
  virtual void send_command(std::uint32_t command) = 0;
  // Prepares what the painter shows of the running session; raises on failure.
  virtual void presentation_commit() = 0;
  virtual void enter_story_chooser() = 0;
  virtual WindowLayout current_layout() = 0;
};

class WindowActions {
 public:
  WindowActions(PlayerWindowState& state, const LaunchOptions& run, PcSavePaths paths,
                RunningSession& running, SessionMaker& maker, WindowActionsHost& host);

  // The start screens.
  std::uint32_t start_item_count() const;
  bool start_item_available(std::uint32_t item) const;
  // A PC save slot file of story exists, or the card index lists a record of it.
  bool any_pc_save_exists(std::string_view story) const;
  void choose_start_item(std::uint32_t item);
  // The story of the work picked on the title picker.
  const std::string& chosen_story() const;

  // Builds the session of story from the first of: a card slot (a new game stored there), a
  // continue choice (PC slots 0 to 9, card records from 10 in the card index's order), neither
  // (a new game), installs it and only then drops the old one; on failure the old one keeps
  // running and the failure's text is the notice.
  void start_game(const std::string& story, std::optional<std::uint32_t> continue_choice,
                  std::optional<std::uint32_t> card_slot, bool replace);

  // The PC slots.
  void save_to_slot(std::uint32_t slot);
  bool restore_pc_save(std::uint32_t slot);
  // A session of story from the save, bound to system_record, made by the window's maker; it
  // does not run in the window until run_session installs it.
  std::unique_ptr<PlayerSession> saved_session(const std::string& story,
                                               const std::filesystem::path& system_record,
                                               const std::filesystem::path& save);
  // Installs session as the running one of story, as a start does (the tick count becomes its
  // frame counter, input is reset); a failed first commit keeps the old one running and raises.
  void run_session(const std::string& story, std::unique_ptr<PlayerSession> session);
  // Installs story's session restored from the save file, its save root system_record; a failure
  // raises and leaves the running session in place.
  void restore_session_file(const std::string& story, const std::filesystem::path& system_record,
                            const std::filesystem::path& save);
  // A second session of story restored from the save file, not installed (the window keeps its
  // own); failures raise.
  std::unique_ptr<PlayerSession> load_session_file(const std::string& story,
                                                   const std::filesystem::path& save);
  void open_continue_menu();
  // The Continue menu's items for the running story.
  std::vector<ContinueMenuItem> continue_menu_items() const;

  std::uint32_t slot_save_count() const { return slot_save_count_; }
  // The maker of the window's sessions, for sessions a caller checks without running them.
  SessionMaker& maker() { return maker_; }

 private:
  // Installs next and recommits; a failed recommit puts the old session back and raises.
  RunningSession::Held install(RunningSession::Held next);
  // The window's state after a new session runs.
  void began(PlayerSession& session);
  void report_failure(std::string_view text);

  PlayerWindowState& state_;
  const LaunchOptions& run_;
  PcSavePaths paths_;
  RunningSession& running_;
  SessionMaker& maker_;
  WindowActionsHost& host_;
  std::uint32_t slot_save_count_ = 0;
};

// The window's own texts of these actions.
namespace action_texts {
inline constexpr Wording kReplaceRecord{
    .english = "Replace this memory card record and start a new game?",
    .chinese = "覆盖这个记忆卡记录并开始新游戏？",
    .japanese = "この記録に上書きして、新しく始めますか？"};
inline constexpr Wording kReplaceAutosaveSlot{
    .english = "Replace this slot and use it for autosave?",
    .chinese = "覆盖这个槽位并用它自动保存？",
    .japanese = "このスロットを上書きしてオートセーブしますか？"};
inline constexpr Wording kReplaceAndQuit{.english = "Replace this save and quit?",
                                         .chinese = "覆盖这个槽位并退出？",
                                         .japanese = "このスロットを上書きして終了しますか？"};
inline constexpr Wording kSlotItem{.english = "Slot ", .chinese = "槽位 ", .japanese = "スロット "};
inline constexpr Wording kCardItem{
    .english = "Memory card save ", .chinese = "记忆卡存档 ", .japanese = "メモリーカード "};
}  // namespace action_texts

}  // namespace hq7

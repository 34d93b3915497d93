/*
 * Builds the player's file paths by joining names below a given root; no folder is created here.
 * Save slots and system records share one folder choice, so both follow the same verification and
 * card-batch rules. The slot existence check is what queries the disk.
 */
#include "shell/player_paths.h"

#include <stdexcept>

namespace hq7 {

namespace fs = std::filesystem;

fs::path player_folder(const fs::path& root) { return root / "local" / "pc-core" / "player"; }

fs::path display_settings_path(const LaunchOptions& run) {
  return player_folder(run.root) /
         (run.prefs_mode != 0 ? "verification-display.ini" : "display.ini");
}

fs::path missing_texts_path(const fs::path& root) {
  return player_folder(root) / "translation-missing.txt";
}

bool uses_card_batch_folder(VerificationMode mode) {
  // A mode not listed here falls to default and gets no card folder of its own.
  switch (mode) {
    case VerificationMode::kChapterCard:
    case VerificationMode::kChapterCardRetry:
    case VerificationMode::kNewNote:
    case VerificationMode::kSystemCard:
    case VerificationMode::kSystemCardWrite:
    case VerificationMode::kSystemCardBound:
    case VerificationMode::kSystemCardAuto:
      return true;
    default:
      return false;
  }
}

fs::path card_batch_folder(const fs::path& root, std::uint32_t process_id, std::uint64_t tick_ms) {
  return root / "local" / "diagnostics" / "card-batch" /
         ("window-" + std::to_string(process_id) + "-" + std::to_string(tick_ms));
}

fs::path pc_save_slot_path(const LaunchOptions& run, std::string_view story,
                           const fs::path& card_batch_dir, std::uint32_t slot) {
  // Slots count from 0 but file names from 1: slot 9 passes and gives "-10", slot 10 raises.
  if (slot > 9) throw std::runtime_error("Invalid PC slot");
  fs::path folder = player_folder(run.root) / (run.verifying ? "verification-saves" : "saves");
  if (run.verifying && !(run.menu_flag && run.mode == VerificationMode::kWindow))
    folder /= fs::path(verification_report_name(run, story)).stem();
  // Replaces the whole folder chosen above, in ordinary runs too.
  if (!card_batch_dir.empty()) folder = card_batch_dir;
  return folder / (std::string(story) + "-" + std::to_string(slot + 1) + ".hq7save");
}

fs::path system_record_path(const LaunchOptions& run, std::string_view story,
                            const fs::path& card_batch_dir) {
  // Slot 0 always passes the range check; its file name is dropped and just the folder kept.
  return pc_save_slot_path(run, story, card_batch_dir, 0).parent_path() /
         (std::string(story) + "-system.dat");
}

bool PcSavePaths::slot_exists(std::string_view story, std::uint32_t number) const {
  std::error_code error;
  // With error given, a failed file query returns false instead of throwing, but a slot above 9
  // still raises.
  return fs::is_regular_file(slot(story, number), error);
}

}  // namespace hq7

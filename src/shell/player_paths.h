#pragma once

// The files the player keeps below its root: settings, untranslated keys, PC save slots, the
// story's system record and the card modes' diagnostics folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/launch_options.h"

namespace hq7 {

// root/local/pc-core/player.
std::filesystem::path player_folder(const std::filesystem::path& root);

// "verification-display.ini" with a prefs mode, else "display.ini", in the player folder.
std::filesystem::path display_settings_path(const LaunchOptions& run);

std::filesystem::path missing_texts_path(const std::filesystem::path& root);

// The modes whose card files go to a folder of their own run.
bool uses_card_batch_folder(VerificationMode mode);

// root/local/diagnostics/card-batch/window-<process id>-<milliseconds since boot>.
std::filesystem::path card_batch_folder(const std::filesystem::path& root, std::uint32_t process_id,
                                        std::uint64_t tick_ms);

// <folder>/<story>-<slot + 1>.hq7save. The folder is the player folder's "saves", or in a
// verification run its "verification-saves" and, unless a menu run of mode 0, a folder named
// after the run's report; a card-batch folder replaces it. A slot above 9 raises
// std::runtime_error "Invalid PC slot".
std::filesystem::path pc_save_slot_path(const LaunchOptions& run, std::string_view story,
                                        const std::filesystem::path& card_batch_dir,
                                        std::uint32_t slot);

// <story>-system.dat beside the story's PC save slots.
std::filesystem::path system_record_path(const LaunchOptions& run, std::string_view story,
                                         const std::filesystem::path& card_batch_dir);

// The PC save slots and system records of one run.
struct PcSavePaths {
  const LaunchOptions* run = nullptr;
  std::filesystem::path card_batch_dir;

  std::filesystem::path slot(std::string_view story, std::uint32_t slot) const {
    return pc_save_slot_path(*run, story, card_batch_dir, slot);
  }
  std::filesystem::path system_record(std::string_view story) const {
    return system_record_path(*run, story, card_batch_dir);
  }
  // The slot's file exists as a regular file.
  bool slot_exists(std::string_view story, std::uint32_t slot) const;
};

}  // namespace hq7

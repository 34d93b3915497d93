/*
 * Checks where a run of the player keeps its files: saves, system records, display settings and
 * the list of missing texts. The command line is parsed into options, and the path functions pick
 * a folder from its verification mode, so that such runs save apart from the player's own saves.
 * Runs that use a card batch are handed their folder by the caller.
 */
#include "shell/player_paths.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace hq7 {
namespace {

namespace fs = std::filesystem;

LaunchOptions run_of(std::initializer_list<const char*> words) {
  std::vector<fs::path> arguments(words.begin(), words.end());
  LaunchOptions options = parse_command_line(arguments).options;
  // Set after parsing, so each expected path starts at the same short relative root.
  options.root = "top";
  return options;
}

const fs::path kPlayer = fs::path("top") / "local" / "pc-core" / "player";

TEST(PcSaveSlotPath, NamesTheStoryAndSlotInTheFolderOfTheRun) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* story;
    std::uint32_t slot;
    fs::path path;
  };
  // Slots count from 0 but file names from 1, so slot 9 becomes "vi4v-10". --verify-menu alone
  // saves straight into verification-saves; adding --verify-charts moves the run to a subfolder.
  const Case cases[] = {
      {{}, "di2", 0, kPlayer / "saves" / "di2-1.hq7save"},
      {{}, "vi4v", 9, kPlayer / "saves" / "vi4v-10.hq7save"},
      {{"--verify-title"},
       "vi4v",
       0,
       kPlayer / "verification-saves" / "player-title" / "vi4v-1.hq7save"},
      {{"--verify"},
       "vi4v",
       2,
       kPlayer / "verification-saves" / "player-window" / "vi4v-3.hq7save"},
      {{"--verify-menu"}, "vi4v", 0, kPlayer / "verification-saves" / "vi4v-1.hq7save"},
      {{"--verify-menu", "--verify-charts"},
       "vi4v",
       0,
       kPlayer / "verification-saves" / "player-charts" / "vi4v-1.hq7save"},
      {{"--verify-chapters-di4"},
       "di4",
       1,
       kPlayer / "verification-saves" / "player-chapters-di4" / "di4-2.hq7save"},
      {{"--verify-en"},
       "vi4v",
       0,
       kPlayer / "verification-saves" / "player-window-en" / "vi4v-1.hq7save"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(pc_save_slot_path(run_of(test_case.arguments), test_case.story, {}, test_case.slot),
              test_case.path);
  }
  const fs::path batch = card_batch_folder("top", 4242, 987654321);
  EXPECT_EQ(batch,
            fs::path("top") / "local" / "diagnostics" / "card-batch" / "window-4242-987654321");
  // In this mode the batch folder replaces the whole path, and the root set by run_of plays no
  // part in it.
  EXPECT_EQ(pc_save_slot_path(run_of({"--verify-system-card"}), "vi4v", batch, 4),
            batch / "vi4v-5.hq7save");
  EXPECT_EQ(system_record_path(run_of({}), "di4", {}), kPlayer / "saves" / "di4-system.dat");
  EXPECT_EQ(system_record_path(run_of({"--verify-system-card"}), "vi4v", batch),
            batch / "vi4v-system.dat");
}

TEST(PcSaveSlotPath, RefusesSlotsAboveNine) {
  try {
    pc_save_slot_path(run_of({}), "di2", {}, 10);
    // Reached only if nothing was thrown; 10 is the first slot refused, as 9 is accepted above.
    ADD_FAILURE() << "slot 10 accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Invalid PC slot");
  }
}

TEST(PlayerPaths, PickTheSettingsFileByPrefsModeAndTheCardBatchModes) {
  EXPECT_EQ(display_settings_path(run_of({})), kPlayer / "display.ini");
  // A verification run reads the player's usual settings file; among the modes tried here, only
  // the two prefs modes get a file of their own.
  EXPECT_EQ(display_settings_path(run_of({"--verify"})), kPlayer / "display.ini");
  EXPECT_EQ(display_settings_path(run_of({"--verify-prefs-write"})),
            kPlayer / "verification-display.ini");
  EXPECT_EQ(display_settings_path(run_of({"--verify-prefs-read"})),
            kPlayer / "verification-display.ini");
  EXPECT_EQ(missing_texts_path("top"), kPlayer / "translation-missing.txt");
  // Collects the modes by number, so moving an entry in the enumeration fails here even if the
  // function still names the same modes.
  std::vector<std::uint32_t> batch_modes;
  for (std::uint32_t mode = 0; mode <= 44; ++mode)
    if (uses_card_batch_folder(static_cast<VerificationMode>(mode))) batch_modes.push_back(mode);
  EXPECT_EQ(batch_modes, (std::vector<std::uint32_t>{15, 35, 36, 37, 38, 39, 41}));
}

}  // namespace
}  // namespace hq7

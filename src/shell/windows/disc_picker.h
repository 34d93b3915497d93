#pragma once

// The disc choice's steps on Windows: the process environment, the file system, the remembered
// disc and the open-file dialog; and the export of the chosen image to the session.

#include <filesystem>

#include "data/disc_manifest.h"
#include "shell/disc_locator.h"

namespace hq7::platform::windows {

inline constexpr char kSetDiscMessage[] = "Could not set the selected game disc for this session";

class Win32DiscLocatorSteps final : public DiscLocatorSteps {
 public:
  Win32DiscLocatorSteps(const std::filesystem::path& root, const data::DiscTables& tables)
      : root_(root), tables_(tables) {}

  std::filesystem::path default_disc_path() override;
  bool is_regular_file(const std::filesystem::path& path) override;
  std::filesystem::path read_last_disc() override;
  bool holds_game(const std::filesystem::path& path) override;
  DiscPick pick_disc() override;

 private:
  const std::filesystem::path& root_;
  const data::DiscTables& tables_;
};

// Chooses the run's disc and sets "HQ7_ISO" to the chosen image made absolute; false when the
// user cancelled the picker. Raises kSetDiscMessage when the variable cannot be set.
bool choose_and_export_disc(const CommandLine& command_line, const data::DiscTables& tables);

}  // namespace hq7::platform::windows

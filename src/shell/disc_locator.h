#pragma once

// Which disc image a start uses: the image argument, nothing (a verification run, or the image the
// session finds itself), the remembered disc when it still holds the game, or the user's pick.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "data/disc_manifest.h"
#include "shell/launch_options.h"

namespace hq7 {

// The image at path is the supported disc and holds the game's own executable (its SHA-256 the
// one the tables expect). Never raises: any failure on the way means it does not.
bool remembered_disc_holds_game(const std::filesystem::path& path, const data::DiscTables& tables);

// What the open-file dialog gave: a file, a cancel (error 0) or a failure (the error number). A
// dialog that could not open a window at all ends as a cancel does, with no error of its own: the
// system's error of the window that could not open is then window_error.
struct DiscPick {
  std::optional<std::filesystem::path> path;
  std::uint32_t error = 0;
  std::uint32_t window_error = 0;
};

// The steps of the choice that touch the world.
class DiscLocatorSteps {
 public:
  virtual ~DiscLocatorSteps() = default;
  // "HQ7_ISO" when set and not empty, else the default image name in the root.
  virtual std::filesystem::path default_disc_path() = 0;
  virtual bool is_regular_file(const std::filesystem::path& path) = 0;
  virtual std::filesystem::path read_last_disc() = 0;
  virtual bool holds_game(const std::filesystem::path& path) = 0;
  virtual DiscPick pick_disc() = 0;
};

struct DiscChoice {
  enum class Kind {
    kRun,           // start without exporting anything: the session finds its image itself
    kRunWithImage,  // export `image` for the session, then start
    kCancelled,     // the user cancelled the picker: exit 0, nothing written
  };
  Kind kind = Kind::kRun;
  std::filesystem::path image;
};

// Raises std::runtime_error "Could not open disc picker: <error>" when the dialog fails, "Could
// not open disc picker: no window can be opened (system error <window error>)" when it could not
// show, and "Selected game ISO was not found" when the chosen path names no regular file.
DiscChoice choose_disc(const CommandLine& command_line, DiscLocatorSteps& steps);

}  // namespace hq7

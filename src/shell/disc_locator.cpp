/*
 * Decides which disc image to run with, trying the command line, then the default disc, then the
 * remembered one, and asking the user last. The outside work goes through the steps object, so the
 * order of the choices is all that is decided here.
 */
#include "shell/disc_locator.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "disc/disc_image.h"
#include "platform/sha256.h"

namespace hq7 {

// The executable must match the manifest's digest; a std::exception on the way, such as a failed
// read, counts as no match.
bool remembered_disc_holds_game(const std::filesystem::path& path, const data::DiscTables& tables) {
  try {
    const std::unique_ptr<DiscImage> image = DiscImage::open(path, tables);
    const std::vector<std::uint8_t> executable =
        image->read_member(image->executable_name(), data::kGameExecutableSize);
    const std::string digest = platform::sha256_hex(executable);
    return digest.size() == 64 && digest == tables.manifest_or_refuse().executable.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

DiscChoice choose_disc(const CommandLine& command_line, DiscLocatorSteps& steps) {
  std::filesystem::path chosen = command_line.image;
  if (chosen.empty()) {
    // A verifying run without an image returns before the remembered disc or the picker is tried.
    if (command_line.options.verifying) return {};
    if (steps.is_regular_file(steps.default_disc_path())) return {};
    const std::filesystem::path remembered = steps.read_last_disc();
    // A remembered disc that fails the check is passed over and the picker opens.
    if (!remembered.empty() && steps.holds_game(remembered)) chosen = remembered;
  }
  if (chosen.empty()) {
    const DiscPick pick = steps.pick_disc();
    if (!pick.path) {
      // The window error is reported first; only when both codes are zero does an empty pick mean
      // that the user cancelled.
      if (pick.window_error != 0)
        throw std::runtime_error(
            "Could not open disc picker: no window can be opened (system error " +
            std::to_string(pick.window_error) + ")");
      if (pick.error == 0) return {DiscChoice::Kind::kCancelled, {}};
      throw std::runtime_error("Could not open disc picker: " + std::to_string(pick.error));
    }
    chosen = *pick.path;
  }
  // Applies to a path from the command line as well as to a remembered or picked one.
  if (!steps.is_regular_file(chosen)) throw std::runtime_error("Selected game ISO was not found");
  return {DiscChoice::Kind::kRunWithImage, chosen};
}

}  // namespace hq7

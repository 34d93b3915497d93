#pragma once

// Chooses the disc image of a normal run: the image argument, else the default image, else the
// remembered disc when it still holds this game, else the open-file dialog.

#include <filesystem>
#include <optional>

#include "data/disc_manifest.h"

namespace hq7::platform::windows {

inline constexpr char kIsoNotFoundMessage[] = "Selected game ISO was not found";
inline constexpr char kSetDiscMessage[] = "Could not set the selected game disc for this session";
inline constexpr char kPickerFailedMessage[] = "Could not open disc picker: ";

// The remembered disc when it opens as an image of its own whose game executable has the digest
// the tables expect; empty otherwise (never raises).
std::filesystem::path validated_remembered_disc(const std::filesystem::path& root,
                                                const data::DiscTables& tables);

enum class DiscChoice {
  kChosen,     // "HQ7_ISO" names the image (or the session finds it itself)
  kCancelled,  // the user closed the dialog: the run ends with exit code 0
};

// Chooses, checks and exports the image of the run. Raises kIsoNotFoundMessage, kSetDiscMessage or
// kPickerFailedMessage with the dialog's error number.
DiscChoice choose_disc(const std::filesystem::path& root, const std::filesystem::path& image,
                       bool verifying, const data::DiscTables& tables);

}  // namespace hq7::platform::windows

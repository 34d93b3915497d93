/*
 * Settles which disc image the run uses and hands it on through the process environment variable
 * HQ7_ISO. choose_disc tries its sources in order and stops at the first that yields a path, so
 * the dialog opens only when the others have nothing. A remembered path is tested by the digest of
 * its executable, while an argument or a picked file is only tested for being a regular file.
 */
#include "shell/windows/disc_locator.h"

#include <windows.h>
// The dialog's declarations build on the base ones.
#include <commdlg.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "disc/disc_image.h"
#include "disc/shared_disc_image.h"
#include "platform/environment.h"
#include "shell/last_disc_file.h"

namespace hq7::platform::windows {
namespace {

constexpr DWORD kPathCapacity = 32768;
// The filter's text and pattern, each NUL-terminated, then an empty string.
constexpr wchar_t kPickerFilter[] = L"PlayStation 2 disc image (*.iso)\0*.iso\0";
constexpr wchar_t kPickerTitle[] = L"选择原版游戏光盘 · Select the original game disc";

// The error_code overload makes a path that cannot be queried count as no file instead of raising.
bool regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The picked file, none when the user cancelled.
std::optional<std::filesystem::path> pick_disc(const std::filesystem::path& root) {
  // The dialog reads this buffer as the initial file name too, so it must start with a NUL to
  // offer none.
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  const std::wstring folder = root.wstring();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.lpstrFilter = kPickerFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = kPickerTitle;
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (GetOpenFileNameW(&dialog)) return std::filesystem::path(file.data());
  // A zero return means either cancelled or failed; the extended error tells them apart, with 0
  // taken as cancelled.
  const DWORD error = CommDlgExtendedError();
  if (error == 0) return std::nullopt;
  throw std::runtime_error(kPickerFailedMessage + std::to_string(error));
}

}  // namespace

std::filesystem::path validated_remembered_disc(const std::filesystem::path& root,
                                                const data::DiscTables& tables) {
  const std::filesystem::path remembered = read_last_disc(root);
  if (remembered.empty()) return {};
  // A standard exception in here, such as from an image that no longer opens, ends in the empty
  // path, and the caller goes on to the dialog.
  try {
    const data::DiscManifest& manifest = tables.manifest_or_refuse();
    const auto image = DiscImage::open(remembered, tables);
    const std::vector<std::uint8_t> executable =
        image->read_member(image->executable_name(), manifest.executable.size);
    const std::string digest = sha256_digest(executable);
    // The length test keeps two empty digests from counting as a match.
    if (digest.size() == 64 && digest == manifest.executable.sha256) return remembered;
  } catch (const std::exception&) {
  }
  return {};
}

DiscChoice choose_disc(const std::filesystem::path& root, const std::filesystem::path& image,
                       bool verifying, const data::DiscTables& tables) {
  std::filesystem::path chosen = image;
  if (chosen.empty()) {
    // A verifying run without an image argument returns here, before the remembered disc or the
    // dialog could come into play.
    if (verifying) return DiscChoice::kChosen;
    // The default image is left for the session to find, so HQ7_ISO is not set on this path.
    if (regular_file(disc_image_path(root, process_environment(), tables.default_image_name)))
      return DiscChoice::kChosen;
    chosen = validated_remembered_disc(root, tables);
  }
  if (chosen.empty()) {
    std::optional<std::filesystem::path> picked = pick_disc(root);
    if (!picked) return DiscChoice::kCancelled;
    chosen = std::move(*picked);
  }
  if (!regular_file(chosen)) throw std::runtime_error(kIsoNotFoundMessage);
  // Made absolute so that a later change of the current directory cannot make the variable point
  // elsewhere.
  const std::wstring absolute = std::filesystem::absolute(chosen).wstring();
  if (_wputenv_s(L"HQ7_ISO", absolute.c_str()) != 0) throw std::runtime_error(kSetDiscMessage);
  return DiscChoice::kChosen;
}

}  // namespace hq7::platform::windows

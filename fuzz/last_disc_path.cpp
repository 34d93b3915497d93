// The remembered disc file's bytes: a drive or network path, or refused; and the UTF-8
// conversions and path roots under it, which must hold for any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "shell/last_disc_file.h"
#include "shell/text_conversion.h"
#include "shell/windows_path_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::fuzz::require;
  // No bytes are filtered beforehand: NULs, broken sequences and the empty input all go through
  // the conversions.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string valid = hq7::valid_utf8(bytes);
  const std::wstring wide = hq7::decode_to_wide(valid);
  // Decoding the raw bytes must give the same text as repairing them first and then decoding.
  require(hq7::decode_to_wide_lossy(bytes) == wide, "lossy decode differs from the repaired text");
  require(hq7::wide_to_utf8(wide) == valid, "valid text does not survive a round trip");
  require(hq7::valid_utf8(valid) == valid, "repair is not stable");

  const hq7::WindowsPathRoot root = hq7::windows_path_root(bytes);
  if (root == hq7::WindowsPathRoot::kNetwork || root == hq7::WindowsPathRoot::kNetworkBare) {
    // The size test comes first, so bytes[0] is not read from an empty input.
    require(size > 2 && (bytes[0] == '\\' || bytes[0] == '/'), "server without two separators");
  }
  if (root == hq7::WindowsPathRoot::kDrive) {
    // The first colon must be among the first four bytes; in "C:\disc.iso" it is at index 1.
    require(bytes.find(':') != std::string_view::npos && bytes.find(':') <= 3,
            "drive without colon");
  }

  // An empty path is the refusal and asks for no further check. There is no catch here, so an
  // exception ends the run as a failure.
  const std::filesystem::path path = hq7::remembered_disc_path({data, size});
  if (!path.empty()) {
    require(size >= 1 && size <= hq7::kLastDiscMaxBytes, "accepted a file of a refused size");
    require(bytes.find('\0') == std::string_view::npos, "accepted a NUL");
    // Repair leaves valid text alone, so a difference means that the input held invalid UTF-8.
    require(valid == bytes, "accepted invalid UTF-8");
    require(hq7::is_absolute_windows_path(bytes), "accepted a path that is not absolute");
    require(hq7::path_to_utf8(path) == bytes, "the path is not the file's text");
  }
  return 0;
}

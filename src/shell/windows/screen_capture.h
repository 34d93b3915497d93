#pragma once

// The window's client area painted into a memory bitmap and written as a PNG file through the
// Windows Imaging Component: first to a temporary file beside the target, then moved into place.
// A verification capture replaces its file; a user screenshot never does: an identical existing
// picture (under the name or a GUID-named sibling) is reported instead, and a different one gets
// the next free "-v2", "-v3", ... name.

#include <windows.h>

#include <filesystem>
#include <functional>

namespace hq7::platform::windows {

inline constexpr char kCaptureWriteMessage[] = "Could not write window capture";
inline constexpr char kCaptureNameMessage[] = "Cannot allocate screenshot name";
inline constexpr char kEmptyClientMessage[] = "Cannot capture an empty client area";
inline constexpr char kCaptureDcMessage[] = "Capture DC unavailable";
inline constexpr char kCaptureBufferMessage[] = "Capture buffer unavailable";
inline constexpr char kCaptureFormatMessage[] = "Capture pixel format changed";
inline constexpr char kRefreshCaptureMessage[] = "Could not refresh the QA screenshot";
inline constexpr char kPublishMessage[] = "Could not publish screenshot";

// Paints the whole client area on the device context; raises on failure, which fails the
// capture.
using ClientPainter = std::function<void(HDC)>;

// Returns the path written or reported. Raises std::runtime_error with the messages above, and
// the file system's own error when the folder cannot be made; the temporary never stays.
std::filesystem::path screen_capture(HWND window, const ClientPainter& paint,
                                     const std::filesystem::path& target, bool unique);

// Moves the temporary to candidate without replacing anything: true when moved, or when candidate
// exists and is identical to it; false when it exists and differs. Any other failure raises
// kPublishMessage.
bool publish_capture(const std::filesystem::path& temporary,
                     const std::filesystem::path& candidate);

}  // namespace hq7::platform::windows

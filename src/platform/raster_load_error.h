#pragma once

#include <stdexcept>
#include <string>

namespace hq7::platform {

// What went wrong while loading a verified asset or hashing bytes; the kind tells callers which
// class of failure it was without parsing the message.
enum class RasterErrorKind : int {
  kFileAccess = 0,     // open, size, incomplete read
  kDigest = 1,         // mismatch, or a badly formed expected digest
  kFormat = 2,
  kDimensions = 3,
  kLimits = 4,
  kImagingCall = 5,    // a failed imaging call
  kSystemService = 6,  // the SHA-256 provider, COM initialisation
};

class RasterLoadError : public std::runtime_error {
 public:
  RasterLoadError(RasterErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  RasterLoadError(int kind, const std::string& message)
      : RasterLoadError(static_cast<RasterErrorKind>(kind), message) {}

  RasterErrorKind kind() const noexcept { return kind_; }

 private:
  RasterErrorKind kind_;
};

namespace windows {
// The Windows layer throws the same error type under its own namespace.
using RasterLoadError = platform::RasterLoadError;
}  // namespace windows

}  // namespace hq7::platform

#pragma once

// A report written piece by piece while a run goes on (one object per scene or case reaches the
// file as soon as it passes), and checked after its last write, so no run ends as verified without
// its whole report on disk.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace hq7 {

class ReportStream {
 public:
  // Opens the file truncating; the stream's state is checked only at finish().
  explicit ReportStream(const std::filesystem::path& path);

  void write(std::string_view text);
  // Flushes and checks the stream; a file that could not be opened or a write that failed raises
  // std::runtime_error with failure.
  void finish(std::string_view failure);
  // Flushes and checks, keeping the stream open (a progress file read while the run goes on).
  void flush_line(std::string_view text, std::string_view failure);

 private:
  std::ofstream stream_;
};

}  // namespace hq7

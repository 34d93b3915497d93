/*
 * Sends report text to a truncated file and lets failures rest in the stream's state: once opening
 * or writing has failed, later writes are skipped, and finish() turns that state into the
 * exception.
 */
#include "verify/report_stream.h"

#include <stdexcept>

namespace hq7 {

ReportStream::ReportStream(const std::filesystem::path& path)
    : stream_(path, std::ios::binary | std::ios::trunc) {}

void ReportStream::write(std::string_view text) {
  if (stream_) stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ReportStream::finish(std::string_view failure) {
  if (stream_) stream_.flush();
  if (!stream_) throw std::runtime_error(std::string(failure));
}

void ReportStream::flush_line(std::string_view text, std::string_view failure) {
  write(text);
  write("\n");
  finish(failure);
}

}  // namespace hq7

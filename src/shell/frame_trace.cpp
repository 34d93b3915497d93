/*
 * Collects frame events in a bounded list in memory and prints them as CSV. A record stores the
 * event pointer, not a copy of the text, so event names must outlive the trace.
 */
#include "shell/frame_trace.h"

#include <fstream>

namespace hq7 {

void FrameTrace::mark(std::int64_t steady_ns, const FrameTraceCounters& counters,
                      const char* event) {
  // A full trace keeps its earliest records and drops later ones.
  if (!on_ || records_.size() >= kMaxRecords) return;
  if (records_.empty()) records_.reserve(kMaxRecords);
  records_.push_back({steady_ns / 1000, counters.tick, counters.generation, counters.picture, event,
                      counters.audio_submit_us});
}

void write_frame_trace(std::ostream& stream, std::span<const FrameTraceRecord> records) {
  stream << "steady_us,tick,generation,picture,event,audio_submit_us\n";
  for (const FrameTraceRecord& record : records) {
    stream << record.steady_us << ',' << record.tick << ',' << record.generation << ','
           << record.picture << ',' << record.event << ',' << record.audio_submit_us << '\n';
  }
}

void write_frame_trace_file(const std::filesystem::path& path,
                            std::span<const FrameTraceRecord> records) {
  std::ofstream stream;
  // Set before the open, so a failed open raises too.
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  stream.open(path, std::ios::out | std::ios::trunc);
  write_frame_trace(stream, records);
  // An explicit close lets a failed last flush raise, which the destructor would not.
  stream.close();
}

}  // namespace hq7

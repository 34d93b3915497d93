#pragma once

// The optional frame trace: events of the frames kept in memory while the player runs and written
// as CSV when it ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <vector>

namespace hq7 {

inline constexpr const char* kTraceTickBegin = "tick_begin";
inline constexpr const char* kTraceAdvanced = "advanced";
inline constexpr const char* kTracePrepared = "prepared";
inline constexpr const char* kTracePaintBegin = "paint_begin";
inline constexpr const char* kTracePaintEnd = "paint_end";

struct FrameTraceRecord {
  std::int64_t steady_us = 0;  // steady clock ns / 1000, truncated
  std::uint64_t tick = 0;      // the session's frame counter
  std::uint64_t generation = 0;
  std::int32_t picture = 0;
  const char* event = kTraceTickBegin;
  std::int64_t audio_submit_us = 0;
};

// What the session reports for a record.
struct FrameTraceCounters {
  std::uint64_t tick = 0;
  std::uint64_t generation = 0;
  std::int32_t picture = 0;
  std::int64_t audio_submit_us = 0;
};

class FrameTrace {
 public:
  static constexpr std::size_t kMaxRecords = 120'000;

  explicit FrameTrace(bool on) : on_(on) {}

  bool on() const { return on_; }
  // Nothing when tracing is off or the trace is full; room for every record is reserved with the
  // first, so marking never reallocates while frames run.
  void mark(std::int64_t steady_ns, const FrameTraceCounters& counters, const char* event);
  std::span<const FrameTraceRecord> records() const { return records_; }

 private:
  bool on_;
  std::vector<FrameTraceRecord> records_;
};

// The header "steady_us,tick,generation,picture,event,audio_submit_us" and one line per record,
// each ended by '\n' (a text-mode stream makes that the platform's line end).
void write_frame_trace(std::ostream& stream, std::span<const FrameTraceRecord> records);

// Replaces the file through a text-mode stream that raises on a failed or bad state.
void write_frame_trace_file(const std::filesystem::path& path,
                            std::span<const FrameTraceRecord> records);

}  // namespace hq7

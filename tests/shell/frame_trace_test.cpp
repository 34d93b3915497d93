/*
 * Checks a frame trace from marking to CSV text. Marks collect in a FrameTrace, and its records
 * then go to write_frame_trace for a stream or to write_frame_trace_file for a path. The expected
 * texts are written out whole, so a change in column order, event names or number formatting fails
 * here.
 */
#include "shell/frame_trace.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7 {
namespace {

TEST(FrameTrace, KeepsTheFirstRecordsOnlyWhileTracing) {
  FrameTrace off(false);
  off.mark(5'000, {}, kTraceTickBegin);
  EXPECT_TRUE(off.records().empty());

  FrameTrace trace(true);
  // The loop marks kMaxRecords + 1 times. The last mark finds the trace full and is dropped, so
  // the last kept tick is kMaxRecords - 1; a ring that overwrote the oldest record would end on
  // kMaxRecords instead.
  for (std::size_t i = 0; i <= FrameTrace::kMaxRecords; ++i)
    trace.mark(static_cast<std::int64_t>(i) * 1000, {i, 0, 0, 0}, kTraceAdvanced);
  ASSERT_EQ(trace.records().size(), FrameTrace::kMaxRecords);
  EXPECT_EQ(trace.records().back().tick, FrameTrace::kMaxRecords - 1);
}

TEST(FrameTrace, WritesTheHeaderAndOneLinePerRecord) {
  FrameTrace trace(true);
  trace.mark(1'999, {7, 3, -1, 0}, kTraceTickBegin);  // microseconds truncated
  // -1'999 becomes -1, so the division cuts towards zero where rounding down would give -2.
  trace.mark(-1'999, {8, 18'446'744'073'709'551'615u, 2'147'483'647, -25}, kTracePaintEnd);
  trace.mark(16'666'667'000, {9, 4, 12, 250}, kTracePrepared);
  std::ostringstream text;
  write_frame_trace(text, trace.records());
  EXPECT_EQ(text.str(),
            "steady_us,tick,generation,picture,event,audio_submit_us\n"
            "1,7,3,-1,tick_begin,0\n"
            "-1,8,18446744073709551615,2147483647,paint_end,-25\n"
            "16666667,9,4,12,prepared,250\n");
}

TEST(FrameTrace, FileHasThePlatformLineEndsAndAFailedOpenRaises) {
  fixtures::ScratchFolder folder("frame-trace");
  FrameTrace trace(true);
  trace.mark(2'000, {1, 0, 0, 0}, kTracePaintBegin);
  fixtures::write_file(folder / "trace.csv", "an older and much longer trace file");
  write_frame_trace_file(folder / "trace.csv", trace.records());
#ifdef _WIN32
  const std::string line_end = "\r\n";
#else
  const std::string line_end = "\n";
#endif
  EXPECT_EQ(fixtures::read_file(folder / "trace.csv"),
            fixtures::bytes_of("steady_us,tick,generation,picture,event,audio_submit_us" +
                               line_end + "2,1,0,0,paint_begin,0" + line_end));
  EXPECT_THROW(write_frame_trace_file(folder / "missing" / "trace.csv", trace.records()),
               std::ios_base::failure);
}

}  // namespace
}  // namespace hq7

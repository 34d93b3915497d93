/*
 * Tests the two halves of handing a shown picture to guest buffers: deciding at a display field
 * whether to capture it, and writing one field's rows of a frame into guest memory.
 * capture_display_field reads its control words from guest memory and reports a capture through a
 * callback, which the tests use to collect addresses and parities instead of writing pixels.
 * write_frame_field is tested apart, on a frame whose rows carry their numbers. Every case starts
 * on a fresh GuestRam, so no countdown or counter carries over.
 */
#include "media/display_field_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_ram.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using W = DisplayFieldCapture;

constexpr std::uint32_t kField0 = 0x1700000;
constexpr std::uint32_t kField1 = 0x178C000;

// The words one call finds, followed by what it must leave behind. An empty message means the call
// returns normally.
struct CaptureCase {
  const char* what;
  std::int32_t countdown;
  std::uint32_t selector_word;
  std::uint32_t shown;
  std::int32_t limit;
  std::uint32_t parity;
  // Expected: the captured (buffer address, parity) pairs, the countdown and the frame counter.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> captured;
  std::int32_t countdown_after;
  std::uint32_t counter_after;
  std::string message;
};

// The frame counter starts at 4 in every case.
TEST(CaptureDisplayField, FollowsTheHandOverCountdown) {
  // Above 2 the countdown only falls. At 2 an even field fills buffer 0, and at 1 an odd field
  // fills buffer 1 and brings it to 0. The wrong parity waits at 2 but sends 1 back to 2, so the
  // buffers end up with an even field and the odd one right after it. The frame counter rises at
  // 2, at 1 and below 0, but not at 0.
  const CaptureCase cases[] = {
      {"no capture asked for", 0, 1, 1, 10, 0, {}, 0, 4, ""},
      {"another selector", 2, 0, 1, 10, 0, {}, 2, 4, ""},
      {"no scene shown", 2, 1, 0, 10, 0, {}, 2, 4, ""},
      {"a long countdown only counts", 5, 1, 1, 10, 0, {}, 4, 4, ""},
      {"three counts down to the capture", 3, 1, 1, 10, 1, {}, 2, 4, ""},
      {"an odd field does not start it", 2, 1, 1, 10, 1, {}, 2, 5, ""},
      {"an even field fills buffer 0", 2, 1, 1, 10, 0, {{kField0, 0}}, 1, 5, ""},
      {"the odd field after it fills buffer 1", 1, 1, 1, 10, 1, {{kField1, 1}}, 0, 5, ""},
      {"an even field after buffer 0 starts again", 1, 1, 1, 10, 0, {}, 2, 5, ""},
      {"a negative countdown waits for the limit", -1, 1, 1, 10, 0, {}, -1, 5, ""},
      {"at the limit the fields still alternate", 2, 1, 1, 5, 0, {{kField0, 0}}, 1, 5, ""},
      {"past the limit both take the field", 2, 1, 1, 4, 1, {{kField0, 1}, {kField1, 1}}, 0, 5, ""},
      {"the limit is signed", 1, 1, 1, -1, 0, {{kField0, 0}, {kField1, 0}}, 0, 5, ""},
      {"a third parity", 2, 1, 1, 10, 2, {}, 2, 4, kInvalidDisplayFieldMessage},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.what);
    GuestRam ram;
    ram.store32(W::kCountdown, static_cast<std::uint32_t>(c.countdown));
    ram.store32(W::kSelector, c.selector_word);
    ram.store32(W::kShownFlag, c.shown);
    ram.store32(W::kFrameCounter, 4);
    // The counter rises before it is compared: 4 becomes 5, which passes a limit of 4 but not one
    // of 5. Past the limit both buffers take the same field in one call, whatever its parity. Read
    // as unsigned, a limit of -1 could not be passed.
    ram.store32(W::kFrameLimit, static_cast<std::uint32_t>(c.limit));
    ram.store32(W::kBuffers, kField0);
    ram.store32(W::kBuffers + 4, kField1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> captured;
    EXPECT_EQ(message_of([&] {
                // The argument 1 has to equal the selector word; the case that stores 0 there
                // leaves countdown and counter alone.
                capture_display_field(ram, 1, c.parity,
                                      [&](std::uint32_t address, std::uint32_t parity) {
                                        captured.emplace_back(address, parity);
                                      });
              }),
              c.message);
    EXPECT_EQ(captured, c.captured);
    // This holds for the refused parity too, which must not have moved the countdown or the
    // counter.
    EXPECT_EQ(static_cast<std::int32_t>(ram.load32(W::kCountdown)), c.countdown_after);
    EXPECT_EQ(ram.load32(W::kFrameCounter), c.counter_after);
  }
}

TEST(CaptureDisplayField, RefusesAFieldBufferOutsideTheCaptureArea) {
  struct BufferCase {
    std::uint32_t field0;
    std::uint32_t field1;
    std::size_t captures;
    std::string message;
  };
  // Both ends of the area belong to it, and four bytes beyond either end is refused. A buffer is
  // checked just before its own capture, so a bad second address, 0 included, is found after the
  // first buffer has been taken.
  const BufferCase cases[] = {
      {W::kBufferLowest, W::kBufferHighest, 2, ""},
      {W::kBufferLowest - 4, kField1, 0, kMissingCaptureAllocationMessage},
      {kField0, W::kBufferHighest + 4, 1, kMissingCaptureAllocationMessage},
      {kField0, 0, 1, kMissingCaptureAllocationMessage},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.field1);
    GuestRam ram;
    ram.store32(W::kCountdown, 1);
    ram.store32(W::kShownFlag, 1);
    // The counter rises to 10, past the limit of 9, so a single call asks for both buffers.
    ram.store32(W::kFrameCounter, 9);
    ram.store32(W::kFrameLimit, 9);
    ram.store32(W::kBuffers, c.field0);
    ram.store32(W::kBuffers + 4, c.field1);
    std::size_t captures = 0;
    EXPECT_EQ(message_of([&] {
                capture_display_field(ram, 0, 0, [&](std::uint32_t, std::uint32_t) { ++captures; });
              }),
              c.message);
    EXPECT_EQ(captures, c.captures);
  }
}

// A frame whose every row is filled with its own row number.
std::shared_ptr<platform::RasterFrame> numbered_frame() {
  auto frame = std::make_shared<platform::RasterFrame>();
  frame->width = W::kWidth;
  frame->height = W::kFrameHeight;
  frame->pixels.resize(W::kFrameBytes);
  // The number is cut to a byte, so a row 256 would read as 0 again; the expected values below are
  // cut the same way.
  for (std::uint32_t y = 0; y < W::kFrameHeight; ++y) {
    std::fill_n(frame->pixels.begin() + y * W::kRowBytes, W::kRowBytes,
                static_cast<std::uint8_t>(y));
  }
  return frame;
}

TEST(WriteFrameField, WritesTheRowsOfOneParity) {
  const auto frame = numbered_frame();
  for (std::uint32_t parity = 0; parity < 2; ++parity) {
    SCOPED_TRACE(parity);
    GuestRam ram;
    ram.begin_transaction();
    write_frame_field(ram, frame.get(), kField0, parity);
    // The write has to go through the open transaction; one that bypassed the journal would fail
    // here.
    EXPECT_FALSE(ram.journal().empty());
    ram.commit_transaction();
    for (std::uint32_t r = 0; r < W::kFieldRows; ++r) {
      const std::uint32_t row = kField0 + W::kRowBytes * r;
      // Field row r holds frame row 2r + parity, so row 3 of the odd field is frame row 7.
      // Checking the first and the last byte of a row also catches a wrong row length.
      const auto expected = static_cast<std::uint8_t>(2 * r + parity);
      ASSERT_EQ(ram.load8(row), expected) << r;
      ASSERT_EQ(ram.load8(row + W::kRowBytes - 1), expected) << r;
    }
    // The write has to stop with the field's last row.
    EXPECT_EQ(ram.load8(kField0 + W::kFieldRows * W::kRowBytes), 0u);
  }
}

TEST(WriteFrameField, RefusesAFrameThatIsNotTheCommittedPresentation) {
  auto short_frame = numbered_frame();
  short_frame->height = W::kFrameHeight - 1;
  auto narrow_frame = numbered_frame();
  narrow_frame->width = W::kWidth / 2;
  auto cut_frame = numbered_frame();
  cut_frame->pixels.pop_back();
  // Borrowed pointers; the shared frames above keep them alive through the loop. The frames are
  // wrong in one way each: none at all, a row short, half as wide, and a byte missing from the
  // pixels while the stated size is right.
  const platform::RasterFrame* frames[] = {nullptr, short_frame.get(), narrow_frame.get(),
                                           cut_frame.get()};
  for (const platform::RasterFrame* frame : frames) {
    GuestRam ram;
    EXPECT_EQ(message_of([&] { write_frame_field(ram, frame, kField0, 0); }),
              kComposedPresentationMessage);
    EXPECT_EQ(ram.load8(kField0), 0u);
  }
}

}  // namespace
}  // namespace hq7

#include "text/staff_roll_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/staff_text_builder.h"
#include "font_testing.h"
#include "guest/font_records.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "guest/staff_area.h"
#include "guest/translation_kit.h"
#include "resident_file_testing.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::build_staff_text;
using fixtures::read_trace;
using namespace font_testing;

// What the stand-in staff routines read to play the game's part: the line the update reads next,
// whether it continues the row, and the cursor it places it at; the packet end the draw returns.
constexpr std::uint32_t kPlan = 0x250000;
constexpr std::uint32_t kPlanLine = kPlan;
constexpr std::uint32_t kPlanContinued = kPlan + 4;
constexpr std::uint32_t kPlanCursor = kPlan + 8;
constexpr std::uint32_t kPlanPacketEnd = kPlan + 12;
// Zero until the first update has opened and copied the text. It lives in guest memory, so a
// rolled back frame restores it with the rest, and each test's own machine loads anew.
constexpr std::uint32_t kPlanLoaded = kPlan + 16;
constexpr std::uint32_t kFileName = 0x250100;
constexpr std::uint32_t kLineTemporary = 0x250400;
// A fragment's cursor is twice its distance from the row origin: a planned cursor of 2010 is
// recorded as (2010 - 2000) * 2 = 20.
constexpr std::uint32_t kRowOrigin = 2000;

// The update's mark is combined with its a0, so the plain mark in a trace also shows that a0 was
// 0.
constexpr std::uint32_t kUpdateMark = 0xAA000000;
constexpr std::uint32_t kDrawMark = 0xBB000000;
constexpr std::uint32_t kFontDescriptor = 0x1500000;

std::uint32_t row_word(std::uint32_t row, std::uint32_t field) {
  return CreditRow::address(row) + field;
}

// A call the stand-ins make the way the game does: the arguments, then the call at its site.
std::uint32_t guest_call(GuestCode& g, std::uint32_t target, std::uint32_t site, std::uint32_t a0,
                         std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, a0);
  ctx.set_w(kA1, a1);
  ctx.set_w(kA2, a2);
  if (!g.call(target, site)) throw std::logic_error("staff stand-in suspended");
  return ctx.w(kV0);
}

// The roll's update 0x14D6E8. On its first run it opens the staff file, allocates the text copy
// and the work area and copies the text, noting each answer; every run then reads the planned
// line into a temporary and has 0x14DBA8 place it.
std::uint64_t stand_in_update(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, kUpdateMark | ctx.w(kA0));
  append_trace(g, ctx.w(kSp));
  g.reserve_frame(16);
  // The return address is kept in the frame because the nested calls replace ra; it has to be read
  // back before the frame is released.
  g.store32(g.sp(), ctx.w(kRa));
  if (g.load32(kPlanLoaded) == 0) {
    // The same status query is made before and after the open, so the trace shows the change the
    // open causes. In the frame test the answers are 0 for the first query, 0 for the open and 2
    // for the second query.
    append_trace(g, guest_call(g, 0x145980, 0x14D700, kFileName));
    append_trace(g, guest_call(g, 0x1453A8, 0x14D708, kFileName, 0x8000, 0));
    append_trace(g, guest_call(g, 0x145980, 0x14D710, kFileName));
    const std::uint32_t size = guest_call(g, 0x1458C0, 0x14D718, kFileName);
    const std::uint32_t copy = guest_call(g, 0x151EE0, 0x14D720, size, 9, 0x22C528);
    const std::uint32_t image = guest_call(g, 0x1456F8, 0x14D728, kFileName);
    // With the work area at 0x19B8000, its 188,160 bytes end at 0x19E5F00, below the 0x19E8000
    // that the draw receives as its packet start.
    const std::uint32_t work = guest_call(g, 0x151EE0, 0x14D730, 188'160, 9, 0x22C540);
    for (std::uint32_t i = 0; i < size; ++i) g.store8(copy + i, g.load8(image + i));
    append_trace(g, size);
    append_trace(g, copy);
    append_trace(g, image);
    append_trace(g, work);
    g.store32(kPlanLoaded, 1);
  }
  // Lines are read from the fixed copy address rather than from the allocation's answer, so the
  // two must agree for the copied text to be found here.
  const std::uint32_t line = StaffArea::kTextCopy + g.load32(kPlanLine);
  guest_call(g, 0x136F10, 0x14D8FC, line);
  // Copies up to the first NUL, CR or LF and terminates the result: for "Director" and CR LF,
  // eight bytes are copied and the NUL goes to index 8.
  std::uint32_t length = 0;
  for (std::uint8_t byte = g.load8(line); byte != 0 && byte != '\r' && byte != '\n';
       byte = g.load8(line + ++length)) {
    g.store8(kLineTemporary + length, byte);
  }
  g.store8(kLineTemporary + length, 0);
  // Must be stored before the call, because the credit line routine chooses between the continued
  // row and a free one by this word.
  g.store32(StaffRollWords::kContinuing, g.load32(kPlanContinued));
  guest_call(g, 0x14DBA8, 0x14DB68, kLineTemporary);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// The credit line routine 0x14DBA8: the continued row or the first free one, marked in use, its
// x cursor raised to the planned cursor.
std::uint64_t stand_in_credit_line(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t row = 0;
  if (g.load32(StaffRollWords::kContinuing) != 0) {
    row = g.load32(StaffRollWords::kContinuedRow);
  } else {
    while (row < CreditRow::kCount && g.load32(row_word(row, CreditRow::kInUse)) != 0) ++row;
    // Remembered so that later continued lines return to this row. The origin is set only here, so
    // all cursors of a continued row are measured from the same point.
    g.store32(StaffRollWords::kContinuedRow, row);
    g.store32(row_word(row, CreditRow::kXOrigin), kRowOrigin);
    g.store32(row_word(row, CreditRow::kXCursor), 0);
  }
  g.store32(row_word(row, CreditRow::kInUse), 1);
  g.store32(kWatchedStoreSource, g.load32(kPlanCursor));
  g.store32(row_word(row, CreditRow::kXCursor), g.load32(kPlanCursor));
  return g.ret();
}

// Has no work to do, as the update copies the line itself. The call matters for its a0: the credit
// line routine gets only the temporary, which no longer tells where in the text the line came
// from.
std::uint64_t stand_in_line_read(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// The roll's draw 0x14DF38: returns the planned packet end.
std::uint64_t stand_in_draw(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  append_trace(g, kDrawMark);
  append_trace(g, ctx.w(kA0));
  append_trace(g, ctx.w(kSp));
  ctx.set_w(kV0, g.load32(kPlanPacketEnd));
  return g.ret();
}

class StaffRollTextTest : public testing::Test {
 protected:
  StaffRollTextTest() {
    machine_.parts.native_services = &native_;
    machine_.table.add(StaffRollRoutines::kUpdate, stand_in_update);
    machine_.table.add(StaffRollRoutines::kDraw, stand_in_draw);
    machine_.table.add(0x136F10, stand_in_line_read);
    machine_.table.add(0x14DBA8, stand_in_credit_line);
    ram().store32(FontDescriptor::kBaseWord, kFontDescriptor);
    ram().store32(kFontDescriptor + FontDescriptor::kDefaultSize, 26);
  }

  GuestRam& ram() { return machine_.ram; }
  // Runs one frame and returns the packet end, or 0 when the draw was not run. It works both
  // inside an open transaction and without one.
  std::uint64_t run_frame() { return staff_packet_extent(machine_.dispatcher(), ram(), nullptr); }
  // A row in use at y with the given height, its fragments as listed.
  void set_row(std::uint32_t row, std::int32_t y, std::int32_t height) {
    ram().store32(row_word(row, CreditRow::kInUse), 1);
    ram().store32(row_word(row, CreditRow::kY), static_cast<std::uint32_t>(y));
    ram().store32(row_word(row, CreditRow::kHeight), static_cast<std::uint32_t>(height));
  }
  void set_fragment(std::uint32_t row, std::uint32_t index, std::uint32_t offset,
                    std::int32_t top) {
    const std::uint32_t fragment = CreditFragment::address(row, index);
    ram().store32(fragment + CreditFragment::kTextOffset, offset);
    ram().store32(fragment + CreditFragment::kCursor, 40 + index);
    ram().store32(fragment + CreditFragment::kHeight, 24);
    ram().store32(fragment + CreditFragment::kAlignment, index == 0 ? 1 : 0xFFFFFFFF);
    ram().store32(fragment + CreditFragment::kAnchorX, 320);
    ram().store32(fragment + CreditFragment::kTopY, static_cast<std::uint32_t>(top));
    // The count becomes index + 1 with every call, so a row's fragments have to be set in
    // ascending order for the list to cover them all.
    ram().store32(StaffArea::fragment_list(row), index + 1);
  }
  // The scroll is held in sixteenths of a pixel, so 1000 pixels are stored as 16,000. Running and
  // drawn must both be set for the listing to show anything.
  void show_roll(std::int32_t scroll_pixels) {
    ram().store32(StaffRollWords::kRunning, 1);
    ram().store32(StaffRollWords::kDrawn, 1);
    ram().store32(StaffRollWords::kScroll, static_cast<std::uint32_t>(scroll_pixels * 16));
  }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }

  fixtures::GuestMachine machine_;
  StaffRollText staff_text_;
  // Holds a pointer to staff_text_, which is therefore declared first and destroyed after it.
  DispatcherNativeServices native_{NativeServiceHooks{.staff_roll = &staff_text_}};
};

TEST_F(StaffRollTextTest, InstallTakesOneTo10239BytesOfAKnownStory) {
  struct Case {
    const char* name;
    std::uint32_t size;
    std::uint32_t kind;
    bool installs;
  };
  const Case cases[] = {
      {"one byte", 1, 0, true},
      {"di4's member", 8'071, 0, true},
      {"vi4v's member", 4'021, 1, true},
      {"10,239 bytes", 10'239, 2, true},
      {"empty", 0, 0, false},
      {"10,240 bytes", 10'240, 0, false},
      {"kind 3", 100, 3, false},
  };
  for (const Case& c : cases) {
    GuestRam fresh;
    // The two lines with their CR LF endings take 8 + 2 + 5 + 2 = 17 bytes, the least the builder
    // is asked for. Smaller cases are cut down from that by the resize below.
    const fixtures::BuiltStaffText text =
        build_staff_text({"Director", "Music"}, "\r\n", c.size > 17 ? c.size : 17);
    std::vector<std::uint8_t> bytes = text.bytes;
    bytes.resize(c.size, 'x');
    // An arbitrary state that must survive the installation: installing the text does not touch
    // the file state, which changes when the game's open runs.
    fresh.store32(StaffArea::kFileState, 5);
    const ImageSnapshot before(fresh);
    const Outcome outcome = outcome_of([&] { install_staff_roll_text(fresh, bytes, c.kind); });
    if (!c.installs) {
      EXPECT_EQ(outcome, refusal<std::invalid_argument>("Invalid original staff roll")) << c.name;
      EXPECT_TRUE(before.matches(fresh)) << c.name;
      continue;
    }
    EXPECT_EQ(outcome, Outcome{}) << c.name;
    EXPECT_EQ(fresh.load32(StaffArea::kTextSize), c.size) << c.name;
    EXPECT_EQ(fresh.load32(StaffArea::kStoryKind), c.kind) << c.name;
    EXPECT_EQ(fresh.load32(StaffArea::kFileState), 5u) << c.name;
    std::vector<std::uint8_t> placed(c.size);
    fresh.read(StaffArea::kTextImage, placed);
    EXPECT_EQ(placed, bytes) << c.name;
    EXPECT_FALSE(fresh.in_transaction()) << c.name;
  }
}

TEST_F(StaffRollTextTest, FramesRunTheUpdateAndTheDrawOnTheStaffStack) {
  const fixtures::BuiltStaffText text = build_staff_text({"Director"});
  install_staff_roll_text(ram(), text.bytes, 1);
  resident_testing::write_guest_string(ram(), kFileName, "edit0:STFROLL/vi4v_stf.txt");
  ram().store32(kPlanCursor, kRowOrigin + 3);

  EXPECT_EQ(run_frame(), 0u);
  EXPECT_TRUE(read_trace(ram()).empty()) << "a roll that does not run is not updated";

  // Running but not yet drawn: the update runs, the draw does not, and the frame's answer stays 0.
  ram().store32(StaffRollWords::kRunning, 1);
  EXPECT_EQ(run_frame(), 0u);
  const std::uint32_t size = static_cast<std::uint32_t>(text.bytes.size());
  // The staff file is answered for the installed kind, then the allocations and the text.
  EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{kUpdateMark, 0x19FF000, 0, 0, 2, size,
                                                           0x19B4800, 0x19B2000, 0x19B8000}));
  // The state the open left behind, the same 2 that the second status query answered in the trace.
  EXPECT_EQ(word(StaffArea::kFileState), 2u);

  struct Case {
    std::uint32_t end;
    bool accepted;
  };
  // The packet end may lie anywhere from the packet start 0x19E8000 to 0x19FB000, both included.
  // The refused values are one byte outside either end, and 0.
  for (const Case c : {Case{0x19E8000, true}, Case{0x19FB000, true}, Case{0x19E7FFF, false},
                       Case{0x19FB001, false}, Case{0, false}}) {
    ram().store32(fixtures::kTraceBase, 0);
    ram().store32(StaffRollWords::kDrawn, 1);
    ram().store32(kPlanPacketEnd, c.end);
    // Taken after the plan is written and before the transaction opens, so the rollback has to
    // undo exactly what the frame itself stored.
    const ImageSnapshot before(ram());
    // The frame's transaction, as the session opens it: both runs join it.
    GuestTransaction frame(ram());
    std::uint64_t end = 0;
    const Outcome outcome = outcome_of([&] { end = run_frame(); });
    if (c.accepted) {
      EXPECT_EQ(outcome, Outcome{}) << std::hex << c.end;
      EXPECT_EQ(end, c.end);
      // Both routines start with the same sp, so the update's frame is gone before the draw
      // begins. The load steps are missing from the trace because kPlanLoaded is already set.
      EXPECT_EQ(read_trace(ram()), (std::vector<std::uint32_t>{kUpdateMark, 0x19FF000, kDrawMark,
                                                               0x19E8000, 0x19FF000}));
      // Keeps the row this frame took in use, so the next frame's line goes to the next free row.
      frame.commit();
    } else {
      EXPECT_EQ(outcome, refusal<std::runtime_error>("Invalid original staff GS packet extent"))
          << std::hex << c.end;
      frame.rollback();
      EXPECT_TRUE(before.matches(ram())) << std::hex << c.end;
    }
  }
}

// Drives whole frames, so text offsets and cursors reach the fragments through the hooked calls
// and not through place_credit_line called by the test. One starting line and fifteen continued
// ones fill row 0.
TEST_F(StaffRollTextTest, LinesReadThroughTheHooksBecomeFragmentsUpToSixteenPerRow) {
  std::vector<std::string> lines = {"Director", "Script", "Art"};
  const fixtures::BuiltStaffText text = build_staff_text(lines, "\n");
  install_staff_roll_text(ram(), text.bytes, 2);
  resident_testing::write_guest_string(ram(), kFileName, "edit0:STFROLL/di2_stf.txt");
  ram().store32(StaffRollWords::kRunning, 1);
  ram().store32(StaffRollWords::kCharacterSize, 20);
  ram().store32(StaffRollWords::kAlignment, 2);
  ram().store32(StaffRollWords::kAnchorX, 300);
  ram().store32(StaffRollWords::kCentreY, 30);

  const auto plan = [&](std::uint32_t index, bool continued, std::uint32_t cursor) {
    ram().store32(kPlanLine, text.lines[index]);
    ram().store32(kPlanContinued, continued ? 1 : 0);
    ram().store32(kPlanCursor, cursor);
  };
  const auto line = [&](std::uint32_t index, bool continued, std::uint32_t cursor) {
    plan(index, continued, cursor);
    return outcome_of([&] { run_frame(); });
  };
  ASSERT_EQ(line(0, false, kRowOrigin + 10), Outcome{});
  // Continued lines are now recorded with alignment -1, while the first fragment keeps the roll's
  // alignment of 2.
  ram().store32(StaffRollWords::kContinuedAligned, 0);
  for (std::uint32_t i = 1; i < 16; ++i) {
    ASSERT_EQ(line(1 + i % 2, true, kRowOrigin + 10 + 5 * i), Outcome{}) << i;
  }
  const std::uint32_t list = StaffArea::fragment_list(0);
  EXPECT_EQ(word(list), 16u);
  EXPECT_EQ(word(CreditFragment::address(0, 0) + CreditFragment::kCursor), 20u);
  EXPECT_EQ(word(CreditFragment::address(0, 0) + CreditFragment::kAlignment), 2u);
  EXPECT_EQ(word(CreditFragment::address(0, 15) + CreditFragment::kTextOffset), text.lines[2]);
  EXPECT_EQ(word(CreditFragment::address(0, 15) + CreditFragment::kCursor), 170u);
  EXPECT_EQ(word(CreditFragment::address(0, 15) + CreditFragment::kAlignment), 0xFFFFFFFFu);
  EXPECT_EQ(word(CreditFragment::address(0, 15) + CreditFragment::kTopY), 20u);

  plan(1, true, kRowOrigin + 200);
  const ImageSnapshot before(ram());
  EXPECT_EQ(outcome_of([&] { run_frame(); }),
            refusal<std::runtime_error>("Too many continued credit fragments"));
  EXPECT_TRUE(before.matches(ram()));

  // A line that starts a row again lists it alone; here the next free row.
  ASSERT_EQ(line(2, false, kRowOrigin + 7), Outcome{});
  EXPECT_EQ(word(StaffArea::fragment_list(1)), 1u);
  EXPECT_EQ(word(CreditFragment::address(1, 0) + CreditFragment::kCursor), 14u);
}

// Calls place_credit_line directly to reach values the frames do not: a negative row origin,
// character size 0, a clamped top and the limits of row, offset and cursor.
TEST_F(StaffRollTextTest, PlacingALineChecksItsRowAndCursor) {
  install_staff_roll_text(ram(), build_staff_text({"Cast", "Crew"}).bytes, 0);
  ram().store32(row_word(3, CreditRow::kXOrigin), static_cast<std::uint32_t>(-500));
  ram().store32(StaffRollWords::kAnchorX, 111);
  ram().store32(StaffRollWords::kAlignment, 1);
  struct Case {
    const char* name;
    std::uint32_t row, offset;
    std::int32_t cursor;
    std::int32_t size, centre;
    bool continued, aligned;
    // The fragment written: its index, the row's count, cursor, height, alignment and top.
    std::uint32_t index, count;
    std::int32_t cursor_out, height, alignment, top;
  };
  // The order matters, as a continued case appends to the list left by the case before it and the
  // last one starts the row again at count 1. With origin -500, cursor -400 gives 100 * 2 = 200.
  // An odd height is halved downwards, 40 - 25 / 2 = 28, and a centre of 10 with height 30 would
  // give -5, which becomes 0.
  const Case cases[] = {
      {"first cursor", 3, 0, -500, 24, 40, false, true, 0, 1, 0, 24, 1, 28},
      {"odd height", 3, 6, -400, 25, 40, true, false, 1, 2, 200, 25, -1, 28},
      {"font size", 3, 7, -490, 0, 40, true, true, 2, 3, 20, 26, 1, 27},
      {"top clamped", 3, 2, 12'939, 30, 10, true, true, 3, 4, 26'878, 30, 1, 0},
      {"fresh row", 3, 0, -1, 24, 12, false, true, 0, 1, 998, 24, 1, 0},
  };
  for (const Case& c : cases) {
    ram().store32(StaffRollWords::kCharacterSize, static_cast<std::uint32_t>(c.size));
    ram().store32(StaffRollWords::kCentreY, static_cast<std::uint32_t>(c.centre));
    staff_text_.place_credit_line(ram(), c.row, c.offset, static_cast<std::uint32_t>(c.cursor),
                                  c.continued, c.aligned);
    const std::uint32_t fragment = CreditFragment::address(c.row, c.index);
    EXPECT_EQ(word(StaffArea::fragment_list(c.row)), c.count) << c.name;
    EXPECT_EQ(word(fragment + CreditFragment::kTextOffset), c.offset) << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(word(fragment + CreditFragment::kCursor)), c.cursor_out)
        << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(word(fragment + CreditFragment::kHeight)), c.height)
        << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(word(fragment + CreditFragment::kAlignment)), c.alignment)
        << c.name;
    EXPECT_EQ(word(fragment + CreditFragment::kAnchorX), 111u) << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(word(fragment + CreditFragment::kTopY)), c.top) << c.name;
  }

  struct Refusal {
    const char* name;
    std::uint32_t row, offset;
    std::int32_t cursor;
    const char* message;
  };
  // Rows run from 0 to 13, and the text is 12 bytes long, so offset 12 is the first outside it. A
  // cursor may lie 0 to 13,439 past the origin: 12,939 was accepted above, 12,940 is refused.
  // These calls would restart the list, so the snapshot also shows that the row's fragments are
  // kept.
  const Refusal refusals[] = {
      {"row 14", 14, 0, 0, "Unbound original credit line"},
      {"offset at the size", 3, 12, -500, "Unbound original credit line"},
      {"cursor below the row", 3, 0, -501, "Credit cursor outside its row"},
      {"cursor past the row", 3, 0, 12'940, "Credit cursor outside its row"},
  };
  for (const Refusal& r : refusals) {
    const ImageSnapshot before(ram());
    EXPECT_EQ(outcome_of([&] {
                staff_text_.place_credit_line(ram(), r.row, r.offset,
                                              static_cast<std::uint32_t>(r.cursor), false, true);
              }),
              refusal<std::runtime_error>(r.message))
        << r.name;
    EXPECT_TRUE(before.matches(ram())) << r.name;
  }
}

TEST_F(StaffRollTextTest, ListingShowsTheRowsOnTheFrameWithTheirTexts) {
  // A two-byte mark that is left out of the listed text, so a line holding nothing else is listed
  // as empty. In 88 81 8F the byte 81 belongs to the character begun by 88, so no mark is found
  // and all three bytes stay.
  const std::string mark = "\x81\x8F";
  // The lines try the ways a text can end: at the mark, a CR, a NUL, an LF or the end of the
  // member. "Music\0Sound" needs its length of 11, or the string would stop at the NUL.
  const fixtures::BuiltStaffText text =
      build_staff_text({"Producer" + mark, mark, "\x88\x81\x8F", "Voice\rCast",
                        std::string("Music\0Sound", 11), "Last"},
                       "\n");
  std::vector<std::uint8_t> bytes = text.bytes;
  bytes.pop_back();  // the last line runs to the end of the text
  install_staff_roll_text(ram(), bytes, 0);
  show_roll(1000);
  // Row y - 1000 = d: visible while d < 0 and d + 448 + height > 0.
  set_row(0, 999, 20);   // d = -1
  set_row(1, 1000, 20);  // d = 0: not reached yet
  set_row(2, 532, 20);   // d = -468: just gone
  set_row(3, 533, 20);   // d = -467: its last line still shows
  set_row(4, 700, 10);   // not in use
  ram().store32(row_word(4, CreditRow::kInUse), 0);
  set_fragment(0, 0, text.lines[0], 5);
  set_fragment(0, 1, text.lines[1], 6);
  set_fragment(0, 2, text.lines[2], 7);
  set_fragment(1, 0, text.lines[0], 0);
  set_fragment(2, 0, text.lines[0], 0);
  set_fragment(3, 0, text.lines[3], 2);
  set_fragment(3, 1, text.lines[4], 3);
  set_fragment(3, 2, text.lines[5], 4);
  // An offset far outside the text, which would be refused if the row were read; its y alone would
  // put it on the frame, so only the in-use word keeps it out.
  set_fragment(4, 0, 0xFFFF, 0);

  // The listed top is the fragment's own top + d + 448: 5 - 1 + 448 = 452 in row 0 and 2 - 467 +
  // 448 = -17 in row 3, so a fragment partly above the frame keeps its negative position.
  const std::vector<CreditFragmentView> expected = {
      {text.lines[0], "Producer", 40, 5 - 1 + 448, 24, 1, 320},
      {text.lines[1], "", 41, 6 - 1 + 448, 24, -1, 320},
      {text.lines[2], "\x88\x81\x8F", 42, 7 - 1 + 448, 24, -1, 320},
      {text.lines[3], "Voice", 40, 2 - 467 + 448, 24, 1, 320},
      {text.lines[4], "Music", 41, 3 - 467 + 448, 24, -1, 320},
      {text.lines[5], "Last", 42, 4 - 467 + 448, 24, -1, 320},
  };
  EXPECT_EQ(split_credit_fragments(ram()), expected);

  // Either word at 0 is enough to empty the listing; each is set back to 1 before the other is
  // tried.
  for (const std::uint32_t word : {StaffRollWords::kRunning, StaffRollWords::kDrawn}) {
    ram().store32(word, 0);
    EXPECT_TRUE(split_credit_fragments(ram()).empty());
    ram().store32(word, 1);
  }

  // The damage below is put right step by step, so the final comparison also shows that listing,
  // whether it succeeds or refuses, writes nothing to guest memory.
  const ImageSnapshot before(ram());
  ram().store32(StaffArea::fragment_list(3), 17);
  EXPECT_EQ(outcome_of([&] { split_credit_fragments(ram()); }),
            refusal<std::runtime_error>("Invalid credit fragment count"));
  ram().store32(StaffArea::fragment_list(3), 3);
  // The text offset is the fragment's first word, so it is stored at the bare address. An offset
  // equal to the text's size is the first one refused.
  ram().store32(CreditFragment::address(3, 2), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(outcome_of([&] { split_credit_fragments(ram()); }),
            refusal<std::runtime_error>("Credit fragment outside original member"));
  // A damaged row off the frame is never read.
  ram().store32(CreditFragment::address(3, 2), text.lines[5]);
  ram().store32(StaffArea::fragment_list(1), 99);
  EXPECT_EQ(split_credit_fragments(ram()), expected);
  ram().store32(StaffArea::fragment_list(1), 1);
  EXPECT_TRUE(before.matches(ram()));
}

}  // namespace
}  // namespace hq7

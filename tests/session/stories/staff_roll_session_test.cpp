// The staff roll on the product runtime: a staff text installed in the staff area, the roll
// started by the credits cue and stepped frame by frame through the product dispatcher and its
// staff hooks: the commands of the text, comments, continued lines, the fourteen line slots, the
// end command, and the refusal of a line placed outside the slots' work area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/synthetic_game_disc.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/staff_area.h"
#include "session/project_game.h"
#include "session/session_runtime.h"
#include "text/staff_roll_text.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using W = StaffRollWords;

std::string keyword(std::size_t i) { return fixtures::SyntheticExecutable::kStaffKeywordTexts[i]; }

class StaffRollSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { disc_ = new fixtures::GameDiscFolder(); }
  static void TearDownTestSuite() {
    delete disc_;
    disc_ = nullptr;
  }

  StaffRollSessionTest()
      : runtime_({}, disc_->image().game_identity(disc_->root()).product_code),
        host_(
            runtime_engine(runtime_), disc_->image(), disc_->environment(),
            [] { return std::uint64_t{1}; },
            [] { return std::unique_ptr<platform::AudioOutput>(); }) {}

  // A story's session (story kind 0 di4, 1 vi4v, 2 di2) whose staff area holds text, the roll
  // started by the credits cue.
  void start(const std::string& text, const std::string& story = "di4", std::uint32_t kind = 0) {
    session_ = std::make_unique<ProjectGame>(host_, disc_->root(), story, 7);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    install_staff_roll_text(ram(), bytes, kind);
    session_->direct_credit_entry();
  }
  // A staff routine run once on the product dispatcher, in a transaction of its own.
  std::uint64_t run(std::uint32_t routine) {
    GuestTransaction transaction(ram());
    SourceServices services;
    const std::uint64_t result =
        call_guest_plain(runtime_.dispatcher(), ram(), routine, 0, 0, &services);
    transaction.commit();
    return result;
  }
  GuestRam& ram() { return session_->guest(); }
  void frames(int count) {
    for (int i = 0; i < count; ++i) session_->advance(std::nullopt);
  }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::uint32_t slot(std::uint32_t k, std::uint32_t field) {
    return ram().load32(CreditRow::address(k) + field);
  }
  std::uint32_t slots_in_use() {
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < CreditRow::kCount; ++k) n += slot(k, CreditRow::kInUse);
    return n;
  }

  static fixtures::GameDiscFolder* disc_;
  SessionRuntime runtime_;
  SessionHost host_;
  std::unique_ptr<ProjectGame> session_;
};

fixtures::GameDiscFolder* StaffRollSessionTest::disc_ = nullptr;

TEST_F(StaffRollSessionTest, EachCommandSetsItsWordWithOrWithoutItsNumber) {
  struct Case {
    std::string line;
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t alignment;
  };
  const std::vector<Case> cases = {
      {keyword(0) + " 20 " + keyword(1) + " 32", W::kLineGap, 20, 1},
      {keyword(1) + " 32", W::kSpeed, 32, 1},
      {keyword(2) + " 18", W::kCharacterSize, 18, 1},
      {keyword(3) + " 1", W::kGlyphKind, 1, 1},
      {keyword(0), W::kLineGap, 16, 1},
      {keyword(5) + " 100", W::kAnchorX, 100, 0},
      {keyword(5), W::kAnchorX, 320, 0},
      {keyword(6) + " 40", W::kAnchorX, 40, 1},
      {keyword(6), W::kAnchorX, 0, 1},
      {keyword(7) + " 500", W::kAnchorX, 500, 2},
      {keyword(7), W::kAnchorX, 576, 2},
      {keyword(8) + " 9", W::kCentreY, 9, 1},
      {keyword(8), W::kCentreY, 21, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    start(c.line + "\n");
    frames(1);
    EXPECT_EQ(word(c.address), c.value);
    EXPECT_EQ(word(W::kAlignment), c.alignment);
    // A command line draws nothing.
    EXPECT_EQ(slots_in_use(), 0u);
  }
  // A comment after a command ends the line: nothing of it is drawn.
  start(keyword(0) + " 24 # Director\nMusic\n");
  frames(1);
  EXPECT_EQ(word(W::kLineGap), 24u);
  frames(40);
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(ram());
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "Music");
}

TEST_F(StaffRollSessionTest, TheFirstLineIsDrawnInTheLoadingFrameAtTheBottomRow) {
  start("Director\nMusic\n");
  frames(1);
  EXPECT_EQ(word(W::kScroll), 16u);
  EXPECT_EQ(slot(0, CreditRow::kInUse), 1u);
  EXPECT_EQ(slot(0, CreditRow::kY), 0u);
  EXPECT_EQ(slot(0, CreditRow::kXOrigin), StaffArea::kWorkArea);
  EXPECT_GT(slot(0, CreditRow::kHeight), 0u);
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(ram());
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "Director");
  // The picture row of a line is 448 + y - scroll / 16.
  EXPECT_EQ(448 + static_cast<std::int32_t>(slot(0, CreditRow::kY)) -
                static_cast<std::int32_t>(word(W::kScroll) >> 4),
            447);
}

TEST_F(StaffRollSessionTest, AYenSignContinuesTheSlotAndTheNextLineGoesOnInIt) {
  start("Dire\x81\x8Fxx\nctor\nMusic\n");
  frames(1);
  EXPECT_EQ(word(W::kContinuing), 0u);
  // "Dire" and "ctor" share slot 0, one line high; "Music" has slot 1 below them.
  EXPECT_EQ(slot(0, CreditRow::kInUse), 1u);
  frames(60);
  EXPECT_EQ(slot(1, CreditRow::kInUse), 1u);
  EXPECT_GT(static_cast<std::int32_t>(slot(1, CreditRow::kY)), 0);
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(ram());
  // Slot 0's list holds both parts, the second a continuation after the first's advance.
  EXPECT_EQ(ram().load32(StaffArea::fragment_list(0)), 2u);
  const std::uint32_t second = CreditFragment::address(0, 1);
  EXPECT_EQ(ram().load32(second + CreditFragment::kAlignment), 0xFFFFFFFFu);
  EXPECT_GT(ram().load32(second + CreditFragment::kCursor),
            ram().load32(CreditFragment::address(0, 0) + CreditFragment::kCursor));
  ASSERT_GE(fragments.size(), 2u);
  EXPECT_EQ(fragments.back().text, "Music");
}

TEST_F(StaffRollSessionTest, FourteenSlotsHoldTheLinesAndAFifteenthIsDropped) {
  // A fast roll of small lines lays out all of them in one frame.
  std::string text = keyword(1) + " 4000\n" + keyword(0) + " 0\n" + keyword(2) + " 8\n";
  for (int i = 0; i < 15; ++i) text += "L" + std::string(1, static_cast<char>('a' + i)) + "\n";
  start(text);
  // The speed takes effect from the second frame on.
  frames(2);
  EXPECT_EQ(slots_in_use(), 14u);
  // All fifteen lines were read in the frame; the dropped one left the layout y alone.
  EXPECT_EQ(word(W::kLayoutY), 14u * 8);
  // Scrolled far past the top edge, every slot is freed again.
  frames(6);
  EXPECT_EQ(slots_in_use(), 0u);
}

TEST_F(StaffRollSessionTest, EachStoryKindStartsWithItsFileAndTheStopFreesTheRoll) {
  struct Case {
    const char* story;
    std::uint32_t kind;
    std::uint32_t file_name;
  };
  const Case cases[] = {
      {"di4", 0, W::kFileNameOther}, {"vi4v", 1, W::kFileNameKind1}, {"di2", 2, W::kFileNameKind2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    start("Director\nMusic\n", c.story, c.kind);
    EXPECT_EQ(word(W::kFileName), c.file_name);
    frames(20);
    EXPECT_EQ(word(W::kWorkBase), StaffArea::kWorkArea);
    EXPECT_EQ(word(W::kTextBase), StaffArea::kTextCopy);
    EXPECT_EQ(run(0x14D868), 1u);
    // The stop frees the text copy and the work area through the staff hooks and ends the roll:
    // the next frames draw nothing.
    run(0x14D630);
    for (const std::uint32_t address :
         {W::kWorkBase, W::kTextBase, W::kDrawn, W::kRunning, W::kLoadPending}) {
      EXPECT_EQ(word(address), 0u) << std::hex << address;
    }
    // The active flag keeps its value, and with it the busy answer.
    EXPECT_EQ(word(W::kActive), 1u);
    EXPECT_EQ(run(0x14D868), 1u);
    SourceServices services;
    EXPECT_EQ(staff_packet_extent(runtime_.dispatcher(), ram(), &services), 0u);
  }
}

TEST_F(StaffRollSessionTest, TheEndCommandFreezesTheRollUntilItIsStopped) {
  start("Director\n" + keyword(4) + "\nMusic\n");
  frames(1);
  EXPECT_EQ(word(W::kActive), 1u);
  EXPECT_EQ(run(0x14D868), 1u);
  frames(40);
  EXPECT_EQ(word(W::kActive), 0u);
  EXPECT_EQ(run(0x14D868), 0u);
  EXPECT_EQ(word(W::kStopped), 1u);
  const std::uint32_t scroll = word(W::kScroll);
  frames(5);
  EXPECT_EQ(word(W::kScroll), scroll);
  const std::vector<CreditFragmentView> fragments = split_credit_fragments(ram());
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "Director");
}

TEST_F(StaffRollSessionTest, ALineOutsideTheSlotsWorkAreaIsRefusedAndTheFrameRolledBack) {
  for (const std::string& command : {keyword(8) + " 700", keyword(7) + " 0"}) {
    SCOPED_TRACE(command);
    start(command + "\nDirector\n");
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(message_of([&] { frames(1); }), "14DBA8 staff line outside its work area");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }
}

TEST_F(StaffRollSessionTest, TheDrawFillsThePacketAreaWithTheSlotsUploadsAndSprites) {
  start("Director\nMusic\n");
  frames(30);
  ASSERT_NE(word(W::kDrawn), 0u);
  // One more frame of the roll by hand, to read the packet end the draw returns.
  SourceServices services;
  const std::uint64_t end = staff_packet_extent(runtime_.dispatcher(), ram(), &services);
  EXPECT_GT(end, kStaffPacketArea);
  EXPECT_LE(end, kStaffPacketAreaEnd);
  // The packets start with the texture register (its high word carrying the palette and the
  // texture function) and the alpha-blend register entry {0x42, 0x44, 0}.
  bool texture = false;
  bool blend = false;
  for (std::uint32_t at = kStaffPacketArea; at + 16 <= end; at += 4) {
    texture = texture || (word(at) & 0x8005C804u) == 0x8005C804u;
    blend = blend || (word(at) == 0x44 && word(at + 4) == 0 && word(at + 8) == 0x42);
  }
  EXPECT_TRUE(texture);
  EXPECT_TRUE(blend);
  // Nothing of it lies past the end.
  for (std::uint32_t at = static_cast<std::uint32_t>(end); at < end + 64; at += 4) {
    EXPECT_EQ(word(at), 0u) << std::hex << at;
  }
}

TEST_F(StaffRollSessionTest, TheHooksRefuseADamagedTextAndTheFrameIsRolledBack) {
  // A line over 255 bytes (of short words, which the tokenizer takes), a CR inside a line, and a
  // slot continued by seventeen yen signs.
  std::string long_line;
  for (int i = 0; i < 100; ++i) long_line += "xy ";
  long_line += "\n";
  std::string continued;
  for (int i = 0; i < 17; ++i) continued += "ab\x81\x8F\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {long_line, "14DB68 staff temporary differs from source line"},
      {"Dire\rctor\n", "14DB68 staff temporary differs from source line"},
      {continued + "b\n", "Too many continued credit fragments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    start(c.text);
    std::string message;
    for (int i = 0; i < 60 && message.empty(); ++i) {
      const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
      message = message_of([&] { frames(1); });
      if (!message.empty()) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
      }
    }
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace hq7

// The cursor sprite routines: the generic hide, state, place and clamped move on a sprite number,
// and the nine wrappers that fix the sprite; the EE arithmetic refuses at the operand it meets
// (after the stores before it, which the refusal's transaction rolls back), and the choice focus
// mark's hide does what the page control's native hide does.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/cursor_sprite.h"
#include "guest/ee_float.h"
#include "guest/guest_transaction.h"
#include "script/page_control.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using S = CursorSprite;

constexpr std::uint32_t kCallSite = 0x107FF8;
// The lower bound of a moved sprite in these tests: 16.0.
constexpr std::uint32_t kLowerBound = 0x41800000;
constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 20;

std::uint32_t single(std::int32_t value) { return EeScalarArithmetic::int_to_single(value); }

struct Field {
  std::uint32_t sprite;
  std::uint32_t offset;
  std::uint32_t value;
};

struct SpriteCase {
  const char* what;
  std::uint32_t entry;
  std::uint32_t a0 = 0, a1 = 0, a2 = 0;
  // Fields set before the call.
  std::vector<Field> before = {};
  // Fields expected after it.
  std::vector<Field> after = {};
  std::optional<std::uint32_t> v0 = std::nullopt;
  const char* message = "";
  std::uint32_t lower_bound = kLowerBound;
  // For a refusal: the fields as the routine left them when it raised, read inside the open
  // transaction; none when it raised before its first store (the journal holds no page).
  std::vector<Field> at_refusal = {};
};

class CursorSpritesTest : public testing::Test {
 protected:
  CursorSpritesTest() {
    register_cursor_sprites(machine_.table);
    ram().store32(S::kMoveLowerBoundWord, kLowerBound);
    for (std::uint32_t n = 0; n < S::kCount; ++n) {
      ram().store32(S::at(n) + S::kWidth, kWidth);
      ram().store32(S::at(n) + S::kHeight, kHeight);
    }
  }

  GuestRam& ram() { return machine_.ram; }
  std::uint32_t field(std::uint32_t sprite, std::uint32_t offset) {
    return ram().load32(S::at(sprite) + offset);
  }
  std::uint64_t call(const SpriteCase& c) {
    HandRun run(machine_);
    run.context.set_w(kA0, c.a0);
    run.context.set_w(kA1, c.a1);
    run.context.set_w(kA2, c.a2);
    run.call(c.entry, kCallSite);
    EXPECT_EQ(run.context.pc, kCallSite + 8) << c.what;
    EXPECT_EQ(run.context.w(kSp), kScratchpadStackTop) << c.what;
    return run.context.r(kV0);
  }

  GuestMachine machine_;
};

TEST_F(CursorSpritesTest, EveryRoutineOnItsSprite) {
  const std::uint32_t held = S::kHeldByInputMode;
  const SpriteCase cases[] = {
      // The generic routines.
      {"hide",
       0x16C790,
       3,
       0,
       0,
       {{3, S::kShown, 1}, {3, held, 1}},
       {{3, S::kShown, 0}, {3, held, 0}}},
      {"state of a shown sprite", 0x16C978, 1, 0, 0, {{1, S::kShown, 1}}, {}, 1},
      {"state of a hidden sprite", 0x16C978, 1, 0, 0, {{1, S::kShown, 0}}, {}, 0},
      {"place",
       0x16C898,
       0,
       static_cast<std::uint32_t>(-5),
       7,
       {},
       {{0, S::kTargetX, single(-5)}, {0, S::kTargetY, single(7)}}},
      {"move inside the screen",
       0x16C8C8,
       3,
       5,
       static_cast<std::uint32_t>(-4),
       {{3, S::kTargetX, single(100)}, {3, S::kTargetY, single(200)}},
       {{3, S::kTargetX, single(105)}, {3, S::kTargetY, single(196)}}},
      {"move left past the lower bound",
       0x16C8C8,
       3,
       static_cast<std::uint32_t>(-10),
       0,
       {{3, S::kTargetX, single(20)}, {3, S::kTargetY, single(100)}},
       {{3, S::kTargetX, kLowerBound}, {3, S::kTargetY, single(100)}}},
      {"move right past 607 less the width",
       0x16C8C8,
       3,
       200,
       0,
       {{3, S::kTargetX, single(500)}, {3, S::kTargetY, single(100)}},
       {{3, S::kTargetX, single(607 - kWidth)}}},
      {"move up past the lower bound",
       0x16C8C8,
       3,
       0,
       static_cast<std::uint32_t>(-50),
       {{3, S::kTargetX, single(100)}, {3, S::kTargetY, single(30)}},
       {{3, S::kTargetY, kLowerBound}}},
      {"move down past 415 less the height",
       0x16C8C8,
       3,
       0,
       10,
       {{3, S::kTargetX, single(100)}, {3, S::kTargetY, single(400)}},
       {{3, S::kTargetY, single(415 - kHeight)}}},
      {"a sprite wider than 607 less the bound ends at the upper bound",
       0x16C8C8,
       3,
       0,
       0,
       {{3, S::kWidth, 600}, {3, S::kTargetX, 0}, {3, S::kTargetY, single(100)}},
       {{3, S::kTargetX, single(7)}}},
      // The wrappers.
      {"hide the page end mark",
       0x16CB10,
       9,
       0,
       0,
       {{0, S::kShown, 1}, {0, held, 1}},
       {{0, S::kShown, 0}, {0, held, 0}}},
      {"state of the page end mark", 0x16CB28, 9, 0, 0, {{0, S::kShown, 1}}, {}, 1},
      {"hide the line wait mark",
       0x16CBC8,
       9,
       0,
       0,
       {{1, S::kShown, 1}, {1, held, 1}},
       {{1, S::kShown, 0}, {1, held, 0}}},
      {"state of the line wait mark", 0x16CBE0, 9, 0, 0, {{1, S::kShown, 1}}, {}, 1},
      {"hide the choice focus mark",
       0x16CC38,
       9,
       0,
       0,
       {{2, S::kShown, 1}, {2, held, 1}},
       {{2, S::kShown, 0}, {2, held, 0}}},
      {"place the choice focus mark 6 below the point",
       0x16CC50,
       100,
       200,
       9,
       {},
       {{2, S::kTargetX, 0x42C80000}, {2, S::kTargetY, 0x434E0000}}},
      {"state of the choice focus mark", 0x16CC78, 9, 0, 0, {{2, S::kShown, 1}}, {}, 1},
      {"hide the selection mark",
       0x16CCE0,
       9,
       0,
       0,
       {{3, S::kShown, 1}, {3, held, 1}},
       {{3, S::kShown, 0}, {3, held, 0}}},
      {"move the selection mark",
       0x16CCF8,
       4,
       static_cast<std::uint32_t>(-3),
       9,
       {{3, S::kTargetX, single(100)}, {3, S::kTargetY, single(100)}},
       {{3, S::kTargetX, single(104)}, {3, S::kTargetY, single(97)}}},
      // The EE arithmetic refuses an operand that is neither normal nor zero.
      {"a denormal target",
       0x16C8C8,
       3,
       1,
       0,
       {{3, S::kTargetX, 0x00000001}},
       {},
       std::nullopt,
       "Unsupported EE scalar input"},
      {"a denormal lower bound",
       0x16C8C8,
       3,
       1,
       0,
       {{3, S::kTargetX, single(100)}},
       {},
       std::nullopt,
       "Unsupported EE scalar input",
       0x00000002,
       {{3, S::kTargetX, single(101)}}},
      {"an infinite target y after the x moved",
       0x16C8C8,
       3,
       1,
       1,
       {{3, S::kTargetX, single(100)}, {3, S::kTargetY, 0x7F800000}},
       {},
       std::nullopt,
       "Unsupported EE scalar input",
       kLowerBound,
       {{3, S::kTargetX, single(101)}}},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Field& f : c.before) ram().store32(S::at(f.sprite) + f.offset, f.value);
    ram().store32(S::kMoveLowerBoundWord, c.lower_bound);
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    std::uint64_t v0 = 0;
    {
      GuestTransaction transaction(ram());
      EXPECT_EQ(message_of([&] { v0 = call(c); }), c.message);
      if (*c.message == 0) transaction.commit();
      if (*c.message != 0 && c.at_refusal.empty()) {
        EXPECT_TRUE(ram().journal().empty());
      }
      for (const Field& f : c.at_refusal) EXPECT_EQ(field(f.sprite, f.offset), f.value) << f.offset;
    }
    if (*c.message != 0) {
      EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == before);
    }
    for (const Field& f : c.after) EXPECT_EQ(field(f.sprite, f.offset), f.value) << f.offset;
    if (c.v0) {
      EXPECT_EQ(v0, *c.v0);
    }
    ram().store32(S::at(3) + S::kWidth, kWidth);
  }
}

// One addend of a move is an integer step: beside the largest single it is cut away, and no step
// comes close enough to a target to leave a sum below the normal range, so a move never meets the
// arithmetic's underflow or overflow (which two such targets would): the largest target moved by
// the largest step ends at the upper bound.
TEST_F(CursorSpritesTest, TheLargestTargetAndTheLargestStepStayInRange) {
  ram().store32(S::at(3) + S::kTargetX, 0x7F7FFFFF);
  ram().store32(S::at(3) + S::kTargetY, 0xFF7FFFFF);
  call(SpriteCase{"largest", 0x16C8C8, 3, 0x7FFFFFFF, 0x80000000});
  EXPECT_EQ(field(3, S::kTargetX), single(607 - kWidth));
  EXPECT_EQ(field(3, S::kTargetY), kLowerBound);
  EXPECT_EQ(message_of([] { EeScalarArithmetic::add_sub(0x7F7FFFFF, 0x7F7FFFFF, false); }),
            "Unsupported EE scalar underflow or overflow");
}

// The translated hide of the choice focus mark and the page control's native hide leave the same
// memory.
TEST_F(CursorSpritesTest, TheChoiceFocusMarksHideIsThePageControlsHide) {
  const auto prepare = [this] {
    for (std::uint32_t n = 0; n < S::kCount; ++n) {
      ram().store32(S::at(n) + S::kShown, 1);
      ram().store32(S::at(n) + S::kHeldByInputMode, 1);
    }
  };
  prepare();
  call(SpriteCase{"translated", 0x16CC38});
  const std::vector<std::uint8_t> translated(ram().bytes().begin(), ram().bytes().end());
  prepare();
  hide_text_mark(ram(), S::kChoiceFocusMark);
  EXPECT_TRUE(std::vector<std::uint8_t>(ram().bytes().begin(), ram().bytes().end()) == translated);
  EXPECT_EQ(field(2, S::kShown), 0u);
  EXPECT_EQ(field(1, S::kShown), 1u);
}

}  // namespace
}  // namespace hq7

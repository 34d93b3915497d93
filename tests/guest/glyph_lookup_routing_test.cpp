/*
 * Checks which call sites send the glyph lookup through the source call router, and that the
 * answer is the same whether it is routed or not. A recording router stands in front of the font's
 * own one, notes each call and passes it on, so lookups can be counted without changing their
 * results. Lookups are made by hand from chosen sites and through the drawing routine, and one
 * list routine is called straight through the font's router.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/source_call_router.h"

namespace hq7 {
namespace {

using fixtures::HandRun;
using fixtures::RecordingRouter;
using fixtures::SyntheticFontObject;

constexpr std::uint32_t kGlyphEntry = 0x16BE70;
constexpr std::uint32_t kDrawGlyph = 0x16BFA8;
constexpr std::uint32_t kListCount = 0x168990;

// The font's router behind one that records every call it hands on.
class GlyphLookupRoutingTest : public testing::Test {
 protected:
  GlyphLookupRoutingTest() {
    // The handler captures this and the machine keeps a pointer to recording_, so both rely on the
    // fixture staying in place while calls run.
    recording_.handler = [this](const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                const RecordingRouter::Call& call) {
      return font_.router.route(
          dispatcher, ram,
          SourceCall{call.target, call.a0, call.a1, call.a2, call.a3, call.services, call.caller});
    };
    font_.machine.parts.router = &recording_;
  }
  // Picks out the glyph lookups, as the recorder notes calls to other targets too.
  std::vector<RecordingRouter::Call> lookups() const {
    std::vector<RecordingRouter::Call> found;
    for (const RecordingRouter::Call& call : recording_.calls) {
      if (call.target == kGlyphEntry) found.push_back(call);
    }
    return found;
  }

  SyntheticFontObject font_;
  RecordingRouter recording_;
};

TEST_F(GlyphLookupRoutingTest, TheLookupGoesToTheRouterOnlyFromTheBitmapRoutineAndTheStaffRoll) {
  struct Case {
    std::uint32_t site;
    bool routed;
  };
  // The sites probe both ends of two ranges, ends included: 0x16BFA8 to 0x16C160 and 0x14DBA8 to
  // 0x14DF34 are routed, while sites 4 bytes outside either end are not.
  const Case cases[] = {
      {0x16BFA8, true},  {0x16BFC8, true},  {0x16C160, true},  {0x16C164, false},
      {0x16BFA4, false}, {0x14DBA8, true},  {0x14DF34, true},  {0x14DF38, false},
      {0x14DBA4, false}, {0x16AE58, false}, {0x16B2EC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // The recorder is shared by all cases, so earlier lookups would spoil the count.
    recording_.calls.clear();
    HandRun hand(font_.machine, {kScratchpadBase, kScratchpadStackTop}, true);
    hand.context.set_w(kA0, 0x8260);
    hand.context.set_w(kA1, 2);
    hand.context.set_w(kA2, 16);
    hand.call(kGlyphEntry, c.site);
    // Either way the answer is the glyph's entry.
    EXPECT_EQ(hand.context.w(kV0), font_.entry(2, 0));
    EXPECT_EQ(hand.context.pc, c.site + 8);
    const std::vector<RecordingRouter::Call> routed = lookups();
    // Fatal on mismatch, so routed[0] is never read from an empty list.
    ASSERT_EQ(routed.size(), c.routed ? 1u : 0u);
    if (c.routed) {
      EXPECT_EQ(routed[0].a0, 0x8260u);
      EXPECT_EQ(routed[0].a1, 2u);
      EXPECT_EQ(routed[0].a2, 16u);
    }
  }
}

TEST_F(GlyphLookupRoutingTest, TheBitmapRoutinesLookupReachesTheRouter) {
  constexpr std::uint32_t kImage = 0x1480000;
  font_.call(kDrawGlyph, {{kA0, 0x8260}, {kA1, 2}, {kA2, 16}, {kA3, kImage}, {kT0, 8}});
  const std::vector<RecordingRouter::Call> routed = lookups();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].a0, 0x8260u);
  EXPECT_EQ(routed[0].a1, 2u);
  EXPECT_EQ(routed[0].a2, 16u);
  // The glyph (14 wide, one run of value 4 on its first row) drawn from the routed entry.
  EXPECT_EQ(font_.ram().load8(kImage), 0x44u);
}

TEST_F(GlyphLookupRoutingTest, ANativeCallOfAListRoutineRunsItsTranslationNested) {
  // The list's count comes from its pool's used field, so the 5 stored here must come back. The
  // route call works with null services and a null caller.
  font_.ram().store32(font_.pools[1] + GlyphPool::kUsed, 5);
  EXPECT_EQ(font_.router.route(font_.dispatcher(), font_.ram(),
                               SourceCall{kListCount, font_.lists[1], 0, 0, 0, nullptr, nullptr}),
            5u);
}

}  // namespace
}  // namespace hq7

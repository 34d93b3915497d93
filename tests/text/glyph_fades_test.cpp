/*
 * Tests the native glyph fades over guest memory laid out by hand, and then beside the game's own
 * routines. A font object leads to two glyph lists, each list to a pool, and each pool to its live
 * count, its records and a node that serves as the cursor of a walk. The tests store levels and
 * steps as raw float words, run a walk, a fade step or an entry, and read back the records, the
 * cursors and the calls that were routed. Entries pass through the manager input entries to the
 * hooks, with script durations served from a queue. The second fixture runs the game's routine and
 * the native code on equal data and compares the words both leave.
 */
#include "text/glyph_fades.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_font_object.h"
#include "guest/font_records.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/guest_transaction.h"
#include "guest/manager_input_entries.h"
#include "guest/manager_ops.h"
#include "guest/manager_record.h"
#include "guest/native_access_budget.h"
#include "guest/translation_kit.h"
#include "text/text_service_calls.h"

namespace hq7 {
namespace {

using M = ManagerRecord;

constexpr std::uint32_t kManager = 0x300000;
constexpr std::uint32_t kFont = 0x301000;
constexpr std::uint32_t kScriptData = 0x301800;
// In this and the next three arrays the first element belongs to the font's first list and the
// second to its second list.
constexpr std::uint32_t kLists[2] = {0x301100, 0x301140};
constexpr std::uint32_t kPools[2] = {0x301200, 0x301240};
constexpr std::uint32_t kNodes[2] = {0x301300, 0x301340};
constexpr std::uint32_t kRecords[2] = {0x302000, 0x304000};
// A second class record that starts with the same four methods. Tests point a node at it and alter
// single slots without touching the usual record.
constexpr std::uint32_t kForeignClass = 0x301400;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float value_of(std::uint32_t word) { return std::bit_cast<float>(word); }
// A quiet NaN. It compares false with every bound and is unequal even to itself, so the tests
// follow it by its bits.
constexpr std::uint32_t kNan = 0x7FC00000;
// A level copied as bits, which no float arithmetic produced.
constexpr std::uint32_t kOddLevel = 0x11223344;

// Level and step are kept as words, so equality is bit for bit: 0.0 and -0.0 differ, while a NaN
// equals the same NaN.
struct Glyph {
  std::uint32_t level;
  std::uint32_t step;
  bool operator==(const Glyph&) const = default;
};

// A cursor's index and remaining count.
struct GlyphCursorWords {
  // Signed, because a range may start below zero and the cursor then holds -1.
  std::int32_t index;
  std::int32_t remaining;
  bool operator==(const GlyphCursorWords&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Glyph& glyph) {
  // Shows each word both as a float and in hex, since values such as -0.0, NaN or kOddLevel can't
  // be told from the float alone.
  return out << "{" << value_of(glyph.level) << " (0x" << std::hex << glyph.level << "), "
             << value_of(glyph.step) << " (0x" << glyph.step << std::dec << ")}";
}

// The pool's glyph records from `records` on are these glyphs, and its count theirs.
void store_glyphs(GuestRam& ram, std::uint32_t pool, std::uint32_t records,
                  const std::vector<Glyph>& glyphs) {
  // Only the count and two words of each record are written. Records past the new count keep their
  // old contents, and nothing here compares the count with the pool's capacity.
  ram.store32(pool + GlyphPool::kUsed, static_cast<std::uint32_t>(glyphs.size()));
  for (std::uint32_t i = 0; i < glyphs.size(); ++i) {
    const std::uint32_t record = records + GlyphRecord::kSize * i;
    ram.store32(record + GlyphRecord::kAlpha, glyphs[i].level);
    ram.store32(record + GlyphRecord::kAlphaStep, glyphs[i].step);
  }
}

// The glyph fade hook of the manager input entries, as the session wires it.
class FadeHooks final : public ManagerInputHooks {
 public:
  std::uint16_t take_pad_edges(GuestRam&, std::uint32_t) override {
    // This hook and the label hook throw, so a fade entry that was sent to the wrong hook fails
    // its test.
    throw std::logic_error("pad edges");
  }
  bool current_label_unmarked(GuestRam&) override { throw std::logic_error("label"); }
  std::uint64_t run_glyph_fade_command(const RoutedCall& call) override {
    // The qualifier is needed: the member hides the free function of the same name, and without
    // hq7:: the call would recurse into itself.
    return hq7::run_glyph_fade_command(call);
  }
};

// A manager whose font object holds two glyph lists, their pools and cursors, the fade constants
// of the game's data, and a router that serves the manager getter, the script's operand read (from
// a queue of durations) and the read position setter.
class GlyphFadesTest : public testing::Test {
 protected:
  // Links the records by hand in the order a walk follows them: manager, font object, lists,
  // pools, then nodes and glyph records. Glyph counts are left to each test.
  GlyphFadesTest() : dispatcher_(machine_.table, DispatcherParts{&router_}), entries_(&hooks_) {
    GuestRam& r = ram();
    r.store32(kManager + M::kFontObject, kFont);
    r.store32(kManager + M::kScriptData, kScriptData);
    r.store32(kFont + FontObject::kFirstList, kLists[0]);
    r.store32(kFont + FontObject::kSecondList, kLists[1]);
    // The slots are byte offsets into a class record, so slot / 4 picks the method: offset 8 gets
    // kMethods[2], the next method.
    for (const std::uint32_t slot : {0u, 4u, 8u, 12u}) {
      r.store32(GlyphNode::kClassRecord + slot, kMethods[slot / 4]);
      r.store32(kForeignClass + slot, kMethods[slot / 4]);
    }
    for (int k = 0; k < 2; ++k) {
      r.store32(kLists[k] + GlyphList::kPool, kPools[k]);
      r.store32(kPools[k] + GlyphPool::kCapacity, 100);
      r.store32(kPools[k] + GlyphPool::kRecords, kRecords[k]);
      r.store32(kPools[k] + GlyphPool::kNode, kNodes[k]);
      r.store32(kNodes[k] + GlyphNode::kClass, GlyphNode::kClassRecord);
      r.store32(kNodes[k] + GlyphNode::kPool, kPools[k]);
      // No walk in this fixture leaves 77 in a cursor, as the lists hold ten glyphs at most.
      // Finding 77 later proves that the cursor was not touched.
      r.store32(kNodes[k] + GlyphNode::kIndex, 77);
      r.store32(kNodes[k] + GlyphNode::kRemaining, 77);
    }
    // The ceiling of a moving glyph (128) differs from the full level that ends a rising fade
    // (100), so a test notices if one is used for the other.
    r.store32(GlyphFadeConstant::kCeiling, bits(128.0f));
    r.store32(GlyphRecord::kFullAlphaWord, bits(100.0f));
    r.store32(GlyphFadeConstant::kAllLevel, bits(128.0f));
    r.store32(GlyphFadeConstant::kAllOutStep, bits(-128.0f));
    r.store32(GlyphFadeConstant::kLayerLevel, bits(96.0f));
    r.store32(GlyphFadeConstant::kLayerStep, bits(-96.0f));
    r.store32(GlyphFadeConstant::kMarkYStep, bits(64.0f));
    r.store32(GlyphFadeConstant::kMarkYLevel, bits(32.0f));
    r.store32(GlyphFadeConstant::kMarkZStep, bits(16.0f));
    r.store32(GlyphFadeConstant::kMarkZLevel, kOddLevel);

    // Answers only the three routines a fade command may call. Another target, or a read when the
    // queue is empty, throws, so a surplus call can't pass unnoticed.
    router_.handler = [this](const GuestCallDispatcher&, GuestRam&,
                             const fixtures::RecordingRouter::Call& call) -> std::uint64_t {
      switch (call.target) {
        case ManagerOps::kManagerGetter:
          return kManager;
        case TextServiceRoutine::kReadOperand: {
          if (durations_.empty()) throw std::logic_error("no duration left");
          const std::uint32_t n = durations_.front();
          durations_.pop_front();
          return n;
        }
        case TextServiceRoutine::kSetReadOffset:
          return 0;
        default:
          throw std::logic_error("unexpected routine " + std::to_string(call.target));
      }
    };
  }

  // The order is that of the class record's slots; the constructor and the foreign class test both
  // index by it.
  static constexpr std::uint32_t kMethods[4] = {GlyphNode::kRewind, GlyphNode::kStep,
                                                GlyphNode::kNext, GlyphNode::kSetRange};

  GuestRam& ram() { return machine_.ram; }

  static std::uint32_t record(int list, std::uint32_t index) {
    return kRecords[list] + GlyphRecord::kSize * index;
  }

  void set_glyphs(int list, const std::vector<Glyph>& glyphs) {
    store_glyphs(ram(), kPools[list], kRecords[list], glyphs);
  }
  // The same glyph `count` times.
  void fill(int list, std::uint32_t count, Glyph glyph) {
    set_glyphs(list, std::vector<Glyph>(count, glyph));
  }
  std::vector<Glyph> glyphs(int list) {
    std::vector<Glyph> out;
    // The count comes from the pool and not from the test, so a changed live count makes the
    // comparison fail too.
    const std::uint32_t used = ram().load32(kPools[list] + GlyphPool::kUsed);
    for (std::uint32_t i = 0; i < used; ++i) {
      out.push_back({ram().load32(record(list, i) + GlyphRecord::kAlpha),
                     ram().load32(record(list, i) + GlyphRecord::kAlphaStep)});
    }
    return out;
  }
  // The level and step of the list itself, which are separate from those of its glyphs.
  Glyph layer(int list) {
    return {ram().load32(kLists[list] + GlyphList::kAlpha),
            ram().load32(kLists[list] + GlyphList::kAlphaStep)};
  }
  GlyphCursorWords cursor(int list) {
    return {static_cast<std::int32_t>(ram().load32(kNodes[list] + GlyphNode::kIndex)),
            static_cast<std::int32_t>(ram().load32(kNodes[list] + GlyphNode::kRemaining))};
  }

  // The entry as the router's call of game code reaches the manager input entries.
  std::uint64_t enter(std::uint32_t target, std::uint32_t a0, std::uint64_t a1) {
    // The second argument keeps its 64 bits, which matters because a fade code is compared at full
    // width.
    return entries_.call(RoutedCall{dispatcher_, router_, ram(), SourceCall{target, a0, a1}});
  }
  std::uint64_t command(std::uint32_t target, std::uint64_t code,
                        std::vector<std::uint32_t> durations = {}) {
    // Replaces the queue and drops the recorded calls, so that leftovers of an earlier command
    // can't serve or be counted for this one.
    durations_.assign(durations.begin(), durations.end());
    router_.calls.clear();
    return enter(target, 0, code);
  }
  // The operand reads the last command made.
  std::size_t reads() const {
    // Also checks the arguments of each read it counts: the manager's script data, the value 4 and
    // no services.
    std::size_t n = 0;
    for (const auto& call : router_.calls) {
      if (call.target != TextServiceRoutine::kReadOperand) continue;
      EXPECT_EQ(call.a0, kScriptData);
      EXPECT_EQ(call.a1, 4u);
      EXPECT_EQ(call.services, nullptr);
      ++n;
    }
    return n;
  }

  // The order of the members matters. The dispatcher takes the machine's table and the router, and
  // the entries take the hooks, so what is pointed to is built earlier and destroyed later.
  fixtures::GuestMachine machine_;
  fixtures::RecordingRouter router_;
  GuestCallDispatcher dispatcher_;
  FadeHooks hooks_;
  ManagerInputEntries entries_;
  std::deque<std::uint32_t> durations_;
};

// ---- SourceGlyphIterator

TEST_F(GlyphFadesTest, IteratorRewindsOverTheWholeListAndLeavesTheCursorSpent) {
  fill(0, 3, {0, 0});
  SourceGlyphIterator glyphs(ram(), kLists[0]);
  // The constructor alone has rewound the cursor from 77 to the start, before the first glyph is
  // asked for.
  EXPECT_EQ(cursor(0), (GlyphCursorWords{0, 3}));
  EXPECT_EQ(glyphs.count(), 3);
  EXPECT_EQ(glyphs.next(), record(0, 0));
  EXPECT_EQ(glyphs.next(), record(0, 1));
  EXPECT_EQ(cursor(0), (GlyphCursorWords{2, 1}));
  EXPECT_EQ(glyphs.next(), record(0, 2));
  // At the end next() returns 0 and moves nothing: three glyphs took the cursor from {0, 3} to {3,
  // 0}, and the fourth call leaves it there.
  EXPECT_EQ(glyphs.next(), 0u);
  EXPECT_EQ(cursor(0), (GlyphCursorWords{3, 0}));
}

// Both ends of a range are inclusive, and the end is cut to the last live record. With 10 glyphs,
// 7..10 and 7..9 deliver the same three. A range that ends before it starts delivers none and
// leaves the index at its start.
TEST_F(GlyphFadesTest, IteratorRangeEndsAtTheLastLiveRecord) {
  struct Case {
    std::uint32_t count;
    std::int32_t first, last;
    std::vector<std::uint32_t> delivered;
    GlyphCursorWords after;
  };
  const std::vector<Case> cases = {
      {10, 5, 3, {}, {5, 0}},          {10, 0, 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 0}},
      {10, 7, 10, {7, 8, 9}, {10, 0}}, {10, 7, 9, {7, 8, 9}, {10, 0}},
      {10, 9, 9, {9}, {10, 0}},        {10, 2, 4, {2, 3, 4}, {5, 0}},
      {0, 0, 5, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.count) + " glyphs, " + std::to_string(c.first) +
                             ".." + std::to_string(c.last);
    fill(0, c.count, {0, 0});
    SourceGlyphIterator glyphs(ram(), kLists[0]);
    glyphs.reset(c.first, c.last);
    std::vector<std::uint32_t> delivered;
    for (std::uint32_t g = glyphs.next(); g != 0; g = glyphs.next()) {
      // Turns a record's address back into its index, so the cases can list plain numbers.
      delivered.push_back((g - kRecords[0]) / GlyphRecord::kSize);
    }
    EXPECT_EQ(delivered, c.delivered) << what;
    EXPECT_EQ(cursor(0), c.after) << what;
  }
}

TEST_F(GlyphFadesTest, IteratorRefusesACursorWithAnotherMethod) {
  fill(1, 2, {0, 0});
  ram().store32(kNodes[1] + GlyphNode::kClass, kForeignClass);
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    // Changes one method at a time and restores it at the end of the loop, so each of the four
    // slots has to be checked for all rounds to pass.
    ram().store32(kForeignClass + 4 * slot, kMethods[slot] + 8);
    try {
      SourceGlyphIterator glyphs(ram(), kLists[1]);
      ADD_FAILURE() << "slot " << slot;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kUnresolvedGlyphIteratorMessage) << "slot " << slot;
    }
    // The refusal comes before the rewind, so the cursor still holds its first values.
    EXPECT_EQ(cursor(1), (GlyphCursorWords{77, 77})) << "slot " << slot;
    ram().store32(kForeignClass + 4 * slot, kMethods[slot]);
  }
  // The node still names the foreign class. With the right methods back it is accepted, so the
  // methods decide and not the address of the class record.
  EXPECT_NO_THROW({ SourceGlyphIterator glyphs(ram(), kLists[1]); });
}

TEST_F(GlyphFadesTest, IteratorRefusesAnIndexOutsideTheLiveRecords) {
  fill(0, 3, {0, 0});
  {
    SourceGlyphIterator glyphs(ram(), kLists[0]);
    // Setting such a range is allowed and only next() refuses it. The range -1..1 counts three
    // records, of which one is taken down before the index is tested.
    glyphs.reset(-1, 1);
    try {
      glyphs.next();
      ADD_FAILURE() << "negative index";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kGlyphIteratorEscapedMessage);
    }
    // The remaining count was taken down before the index was tested.
    EXPECT_EQ(cursor(0), (GlyphCursorWords{-1, 2}));
  }
  SourceGlyphIterator glyphs(ram(), kLists[0]);
  EXPECT_EQ(glyphs.next(), record(0, 0));
  // The list shrank under the walk.
  ram().store32(kPools[0] + GlyphPool::kUsed, 1);
  // The cursor stands at index 1 with two records to go, but only one is live now. The live count
  // is thus read again on each step, not kept from the rewind.
  try {
    glyphs.next();
    ADD_FAILURE() << "index past the count";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kGlyphIteratorEscapedMessage);
  }
}

TEST_F(GlyphFadesTest, RecolorSetsTheRangesColourBytes) {
  fill(0, 4, {0, 0});
  for (std::uint32_t i = 0; i < 4; ++i) ram().store32(record(0, i), 0x44332211);
  // Only the low byte of each colour value is used: 0x1AB gives AB, 0x2CD gives CD and -1 gives
  // FF. The record's top byte, 0x44, stays, which makes 0x44FFCDAB. The range 1..2 includes both
  // ends.
  recolor_glyph_range(ram(), kLists[0], 1, 2, 0x1AB, 0x2CD, -1);
  EXPECT_EQ(ram().load32(record(0, 0)), 0x44332211u);
  EXPECT_EQ(ram().load32(record(0, 1)), 0x44FFCDABu);
  EXPECT_EQ(ram().load32(record(0, 2)), 0x44FFCDABu);
  EXPECT_EQ(ram().load32(record(0, 3)), 0x44332211u);
}

// ---- step_glyph_fades

TEST_F(GlyphFadesTest, StepMovesEveryGlyphAndStopsAtZeroAndTheCeiling) {
  struct Case {
    Glyph before, after;
  };
  // Reaching a bound ends the fade by clearing the step: 123 + 5 stops at 128, and 3 - 5 stops at
  // 0 instead of -2. 120 + 7.5 stays below the ceiling and keeps its step. A NaN meets neither
  // bound, so it is stored as the new level and the step remains.
  const std::vector<Case> cases = {
      {{bits(10.0f), 0}, {bits(10.0f), 0}},
      {{bits(10.0f), bits(-0.0f)}, {bits(10.0f), bits(-0.0f)}},
      {{bits(10.0f), bits(5.0f)}, {bits(15.0f), bits(5.0f)}},
      {{bits(120.0f), bits(7.5f)}, {bits(127.5f), bits(7.5f)}},
      {{bits(123.0f), bits(5.0f)}, {bits(128.0f), 0}},
      {{bits(126.0f), bits(5.0f)}, {bits(128.0f), 0}},
      {{bits(20.0f), bits(-4.0f)}, {bits(16.0f), bits(-4.0f)}},
      {{bits(5.0f), bits(-5.0f)}, {0, 0}},
      {{bits(3.0f), bits(-5.0f)}, {0, 0}},
      {{bits(10.0f), kNan}, {kNan, kNan}},
  };
  std::vector<Glyph> before;
  std::vector<Glyph> after;
  for (const Case& c : cases) {
    before.push_back(c.before);
    after.push_back(c.after);
  }
  set_glyphs(0, before);
  // The second list holds the same glyphs in reverse, so results can't depend on the position in a
  // list or be copied from one list to the other.
  set_glyphs(1, {before.rbegin(), before.rend()});
  step_glyph_fades(ram(), kFont);
  EXPECT_EQ(glyphs(0), after);
  EXPECT_EQ(glyphs(1), std::vector<Glyph>(after.rbegin(), after.rend()));
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_FALSE(ram().budget_active());
  EXPECT_EQ(cursor(0), (GlyphCursorWords{10, 0}));
  EXPECT_EQ(cursor(1), (GlyphCursorWords{10, 0}));
}

// The held flag stops the walks themselves, as the untouched cursor shows, yet the step still
// opens its transaction.
TEST_F(GlyphFadesTest, StepMovesNothingWhileTheFontIsHeldButStillOpensItsTransaction) {
  const std::vector<Glyph> fading = {{bits(10.0f), bits(5.0f)}, {bits(3.0f), bits(-5.0f)}};
  set_glyphs(0, fading);
  set_glyphs(1, fading);
  ram().store32(kFont + FontObject::kHeldFlag, 1);
  step_glyph_fades(ram(), kFont);
  EXPECT_EQ(glyphs(0), fading);
  EXPECT_EQ(glyphs(1), fading);
  EXPECT_EQ(cursor(0), (GlyphCursorWords{77, 77}));

  // The flag is still set here. The refusal therefore shows that the transaction is opened whether
  // or not the font is held.
  ram().begin_transaction();
  try {
    step_glyph_fades(ram(), kFont);
    ADD_FAILURE() << "nested transaction";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), kNestedTransactionMessage);
  }
  // Closes the test's own transaction, without which the last step below would be refused as
  // nested too.
  ram().rollback_transaction();
  EXPECT_FALSE(ram().budget_active());

  ram().store32(kFont + FontObject::kHeldFlag, 0);
  step_glyph_fades(ram(), kFont);
  // With the flag cleared the same glyphs move again: 10 + 5 gives 15, and 3 - 5 ends at 0 with
  // its step cleared.
  EXPECT_EQ(glyphs(0), (std::vector<Glyph>{{bits(15.0f), bits(5.0f)}, {0, 0}}));
}

TEST_F(GlyphFadesTest, StepRefusesAnOpenBudget) {
  fill(0, 1, {bits(10.0f), bits(5.0f)});
  const NativeAccessBudget outer(ram(), 1000);
  try {
    step_glyph_fades(ram(), kFont);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), kNestedBudgetMessage);
  }
  // The refused step must not leave a transaction behind, and the glyph keeps its level.
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_EQ(glyphs(0), (std::vector<Glyph>{{bits(10.0f), bits(5.0f)}}));
}

TEST_F(GlyphFadesTest, AFailedStepRollsBackBothLists) {
  const std::vector<Glyph> fading = {{bits(10.0f), bits(5.0f)}, {bits(20.0f), bits(-1.0f)}};
  set_glyphs(0, fading);
  set_glyphs(1, fading);
  // Clears the slot of the next method, and only the second list's node uses this class. The first
  // list is in order, so its glyphs and cursor show whether a failure on one list undoes the work
  // on both.
  ram().store32(kForeignClass + 8, 0);
  ram().store32(kNodes[1] + GlyphNode::kClass, kForeignClass);
  try {
    step_glyph_fades(ram(), kFont);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kUnresolvedGlyphIteratorMessage);
  }
  EXPECT_EQ(glyphs(0), fading);
  EXPECT_EQ(cursor(0), (GlyphCursorWords{77, 77}));
  EXPECT_FALSE(ram().in_transaction());
  EXPECT_FALSE(ram().budget_active());
}

// ---- glyph_fade_running and the hold entry

TEST_F(GlyphFadesTest, AFadeRunsUntilEveryStepReachesItsEndLevel) {
  struct Case {
    Glyph glyph;
    bool running;
  };
  // The end level is 100 for a rising step and 0 for a falling one, tested by equality: a rising
  // glyph at 128 still counts as running, and -0.0 equals 0. A zero step never runs. A NaN level
  // equals neither end and so runs. A NaN step isn't above zero and is treated as falling, hence
  // done at 0 and running at 100.
  const std::vector<Case> cases = {
      {{bits(100.0f), bits(5.0f)}, false}, {{bits(99.0f), bits(5.0f)}, true},
      {{bits(128.0f), bits(5.0f)}, true},  {{0, bits(-1.0f)}, false},
      {{bits(-0.0f), bits(-1.0f)}, false}, {{bits(10.0f), bits(-1.0f)}, true},
      {{bits(50.0f), 0}, false},           {{kNan, bits(1.0f)}, true},
      {{kNan, bits(-1.0f)}, true},         {{0, kNan}, false},
      {{bits(100.0f), kNan}, true},
  };
  for (const Case& c : cases) {
    for (int list = 0; list < 2; ++list) {
      // Two finished glyphs stand before the tested one, so the walk has to go on to the third
      // record. The other list is empty and can't supply the answer.
      set_glyphs(list, {{bits(100.0f), bits(1.0f)}, {0, bits(-1.0f)}});
      set_glyphs(1 - list, {});
      // The count is raised by hand and the third record filled afterwards, which leaves the first
      // two as they were stored.
      ram().store32(kPools[list] + GlyphPool::kUsed, 3);
      ram().store32(record(list, 2) + GlyphRecord::kAlpha, c.glyph.level);
      ram().store32(record(list, 2) + GlyphRecord::kAlphaStep, c.glyph.step);
      EXPECT_EQ(glyph_fade_running(ram(), kManager), c.running) << c.glyph << " in list " << list;
    }
  }
}

TEST_F(GlyphFadesTest, HoldEntryMovesTheReadPositionOnlyWhileAGlyphFades) {
  // The first list is done, since its glyph stands at the full level. Only the second list's
  // glyph, at 40 and falling, can cause the hold.
  fill(0, 2, {bits(100.0f), bits(1.0f)});
  fill(1, 1, {bits(40.0f), bits(-2.0f)});
  EXPECT_EQ(command(GlyphFadeEntry::kHoldWhileFading, 0x1234), 1u);
  ASSERT_EQ(router_.calls.size(), 2u);
  EXPECT_EQ(router_.calls[1].target, TextServiceRoutine::kSetReadOffset);
  EXPECT_EQ(router_.calls[1].a0, kScriptData);
  // The entry's second argument is the read position, passed on unchanged.
  EXPECT_EQ(router_.calls[1].a1, 0x1234u);
  EXPECT_EQ(router_.calls[1].services, nullptr);

  fill(1, 1, {0, bits(-2.0f)});
  EXPECT_EQ(command(GlyphFadeEntry::kHoldWhileFading, 0x1234), 0u);
  // With both lists done the manager getter is the only call, so the script's read position stays
  // where it is.
  ASSERT_EQ(router_.calls.size(), 1u);
  EXPECT_EQ(router_.calls[0].target, ManagerOps::kManagerGetter);
}

// ---- The fade commands

TEST_F(GlyphFadesTest, FadeAllGivesEveryGlyphTheCodesLevelAndStep) {
  struct Case {
    std::uint64_t code;
    std::uint32_t duration;
    Glyph glyph;
  };
  // The step is the level change divided by the duration: -128 / 4 is -32 for the fade out, and
  // 128 / 3 for the fade in. A duration of zero skips the fade and stores the end level with a
  // zero step, 0 for out and 128 for in.
  const std::vector<Case> cases = {
      {'\\', 4, {bits(128.0f), bits(-32.0f)}},
      {'\\', 0, {0, 0}},
      {'[', 3, {0, bits(128.0f / 3.0f)}},
      {'[', 0, {bits(128.0f), 0}},
      // The code is compared whole: a high word makes it another code.
      {0x1'0000'005C, 4, {0, bits(32.0f)}},
  };
  for (const Case& c : cases) {
    fill(0, 3, {bits(1.0f), bits(2.0f)});
    fill(1, 2, {bits(1.0f), bits(2.0f)});
    EXPECT_EQ(command(GlyphFadeEntry::kFadeAll, c.code, {c.duration}), 0u);
    // One duration serves both lists; a second read would find the queue empty and throw.
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(glyphs(0), std::vector<Glyph>(3, c.glyph)) << std::hex << c.code << " " << c.duration;
    EXPECT_EQ(glyphs(1), std::vector<Glyph>(2, c.glyph)) << std::hex << c.code << " " << c.duration;
  }
}

TEST_F(GlyphFadesTest, FadeLayersSetsBothListsLevelAndStep) {
  struct Case {
    std::uint64_t code;
    std::vector<std::uint32_t> durations;
    Glyph layer;
  };
  const Glyph untouched{bits(7.0f), bits(8.0f)};
  // W rises from 0 and X falls from 96, each by 96 / 4 = 24 a step, and a zero duration stores the
  // end level at once. The codes / and 0 set the full layer level and read no operand. V changes
  // nothing.
  const std::vector<Case> cases = {
      {'/', {}, {bits(96.0f), 0}},
      {'0', {}, {bits(96.0f), 0}},
      {'W', {4}, {0, bits(24.0f)}},
      {'W', {0}, {bits(96.0f), 0}},
      {'X', {4}, {bits(96.0f), bits(-24.0f)}},
      {'X', {0}, {0, 0}},
      {'V', {}, untouched},
  };
  fill(0, 1, {bits(1.0f), bits(2.0f)});
  for (const Case& c : cases) {
    for (int k = 0; k < 2; ++k) {
      // Sets both lists back before each code. Otherwise the last case, which must leave them
      // alone, would see the values of the case before.
      ram().store32(kLists[k] + GlyphList::kAlpha, untouched.level);
      ram().store32(kLists[k] + GlyphList::kAlphaStep, untouched.step);
    }
    EXPECT_EQ(command(GlyphFadeEntry::kFadeLayers, c.code, c.durations), 0u);
    EXPECT_EQ(reads(), c.durations.size()) << static_cast<char>(c.code);
    EXPECT_EQ(layer(0), c.layer) << static_cast<char>(c.code);
    EXPECT_EQ(layer(1), c.layer) << static_cast<char>(c.code);
    // A layer fade works on the lists' own words, so the glyph keeps its level and step.
    EXPECT_EQ(glyphs(0), (std::vector<Glyph>{{bits(1.0f), bits(2.0f)}}));
  }
}

TEST_F(GlyphFadesTest, MarksGiveTheGlyphsAddedSinceTheirStep) {
  fill(0, 2, {bits(1.0f), bits(2.0f)});
  fill(1, 1, {bits(1.0f), bits(2.0f)});
  // Y notes how many glyphs each list has now, 2 and 1, and the step 64 / 4 = 16. It also sets
  // both layers to the level 32 with no step.
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, 'Y', {4}), 0u);
  EXPECT_EQ(reads(), 1u);
  EXPECT_EQ(ram().load32(kManager + M::kFadeMarkY + GlyphFadeMark::kFirstListCount), 2u);
  EXPECT_EQ(ram().load32(kManager + M::kFadeMarkY + GlyphFadeMark::kSecondListCount), 1u);
  EXPECT_EQ(ram().load32(kManager + M::kFadeMarkY + GlyphFadeMark::kStep), bits(16.0f));
  EXPECT_EQ(layer(0), (Glyph{bits(32.0f), 0}));
  EXPECT_EQ(layer(1), (Glyph{bits(32.0f), 0}));

  // Z keeps a mark of its own, here with the step 16 / 2 = 8, and sets the layers to zero. The Y
  // mark stays as it was for the code 1 below.
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, 'Z', {2}), 0u);
  EXPECT_EQ(ram().load32(kManager + M::kFadeMarkZ + GlyphFadeMark::kFirstListCount), 2u);
  EXPECT_EQ(ram().load32(kManager + M::kFadeMarkZ + GlyphFadeMark::kStep), bits(8.0f));
  EXPECT_EQ(layer(0), (Glyph{0, 0}));

  // Glyphs added after the marks.
  fill(0, 4, {bits(1.0f), bits(2.0f)});
  fill(1, 3, {bits(1.0f), bits(2.0f)});
  // Code 1 takes its start from the Y mark of each list: records 2 and 3 of the first, 1 and 2 of
  // the second. They get the step 16 and keep their level, and no duration is read.
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, '1'), 0u);
  EXPECT_EQ(reads(), 0u);
  const Glyph old{bits(1.0f), bits(2.0f)};
  EXPECT_EQ(glyphs(0),
            (std::vector<Glyph>{old, old, {old.level, bits(16.0f)}, {old.level, bits(16.0f)}}));
  EXPECT_EQ(glyphs(1),
            (std::vector<Glyph>{old, {old.level, bits(16.0f)}, {old.level, bits(16.0f)}}));
  EXPECT_EQ(layer(0), (Glyph{0, 0}));

  // Code 2 does the same from the Z mark with the step 8. It also copies the Z level word, bit for
  // bit, into both the level and the step of each layer.
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, '2'), 0u);
  EXPECT_EQ(glyphs(0)[2], (Glyph{old.level, bits(8.0f)}));
  EXPECT_EQ(glyphs(1)[0], old);
  EXPECT_EQ(layer(0), (Glyph{kOddLevel, kOddLevel}));
  EXPECT_EQ(layer(1), (Glyph{kOddLevel, kOddLevel}));

  // Any other code does nothing.
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, '3'), 0u);
  // The one call left is the manager getter.
  EXPECT_TRUE(router_.calls.size() == 1 && reads() == 0);
}

// A mark that was never set reads as zero counts and a zero step, so the walk starts at the first
// record and clears each step. The levels stay.
TEST_F(GlyphFadesTest, StepSinceAnUnsetMarkReachesEveryGlyph) {
  fill(0, 3, {bits(1.0f), bits(2.0f)});
  fill(1, 2, {bits(1.0f), bits(2.0f)});
  EXPECT_EQ(command(GlyphFadeEntry::kFadeNew, '1'), 0u);
  EXPECT_EQ(glyphs(0), std::vector<Glyph>(3, {bits(1.0f), 0}));
  EXPECT_EQ(glyphs(1), std::vector<Glyph>(2, {bits(1.0f), 0}));
}

// A step can't be formed from a zero duration. The counts are stored before the refusal, so the
// entry itself doesn't undo them and depends on its caller's transaction.
TEST_F(GlyphFadesTest, AMarkWithDurationZeroIsRefusedAfterItsCounts) {
  fill(0, 5, {0, 0});
  fill(1, 2, {0, 0});
  for (const std::uint64_t code : {std::uint64_t{'Y'}, std::uint64_t{'Z'}}) {
    const std::uint32_t mark = kManager + (code == 'Y' ? M::kFadeMarkY : M::kFadeMarkZ);
    // A recognisable value, which proves that the refusal comes before the step is written.
    ram().store32(mark + GlyphFadeMark::kStep, 0xABCD);
    try {
      command(GlyphFadeEntry::kFadeNew, code, {0});
      ADD_FAILURE() << static_cast<char>(code);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kZeroDurationFadeMessage);
    }
    // The caller's transaction rolls these back.
    EXPECT_EQ(ram().load32(mark + GlyphFadeMark::kFirstListCount), 5u);
    EXPECT_EQ(ram().load32(mark + GlyphFadeMark::kSecondListCount), 2u);
    EXPECT_EQ(ram().load32(mark + GlyphFadeMark::kStep), 0xABCDu);
  }
}

TEST_F(GlyphFadesTest, SetAllStepsGivesEveryGlyphTheStepBits) {
  fill(0, 2, {bits(1.0f), bits(2.0f)});
  fill(1, 1, {bits(3.0f), bits(4.0f)});
  router_.calls.clear();
  // This entry takes the step's bits as its first argument and the font object as its second. It
  // needs no manager, so nothing is routed, and the odd word must arrive without passing through
  // float arithmetic.
  EXPECT_EQ(enter(GlyphFadeEntry::kSetAllSteps, kOddLevel, kFont), 0u);
  EXPECT_TRUE(router_.calls.empty());
  EXPECT_EQ(glyphs(0), std::vector<Glyph>(2, {bits(1.0f), kOddLevel}));
  EXPECT_EQ(glyphs(1), std::vector<Glyph>(1, {bits(3.0f), kOddLevel}));
}

}  // namespace
}  // namespace hq7

namespace hq7 {
namespace {

// The native walks beside the game's own walkers over one font object: both leave the same
// records and the same cursor words.
class GlyphFadeTwinsTest : public testing::Test {
 protected:
  // Guest addresses of the game's own routines, which the font object's call() runs on the same
  // memory: this one sets the step of a range of glyphs, the next answers whether a list is
  // fading.
  static constexpr std::uint32_t kSetAlphaStep = 0x168BC8;
  static constexpr std::uint32_t kFading = 0x168C60;
  // Hides the constant of the same name used by the first fixture. Only the font object pointer is
  // stored there, which is what the fade query starts from.
  static constexpr std::uint32_t kManager = 0x3F0000;

  GlyphFadeTwinsTest() {
    ram().store32(kManager + ManagerRecord::kFontObject, font_.font);
    // Both lists start empty, so the list that a test doesn't fill adds nothing to its result.
    for (int list = 0; list < 2; ++list) set_glyphs(list, {});
  }

  GuestRam& ram() { return font_.ram(); }
  std::uint32_t record(int list, std::uint32_t index) const {
    return font_.records[list] + GlyphRecord::kSize * index;
  }
  // Read from the pool each time, because the font object fixture lays out its own nodes.
  std::uint32_t node(int list) { return ram().load32(font_.pools[list] + GlyphPool::kNode); }
  void set_glyphs(int list, const std::vector<Glyph>& glyphs) {
    store_glyphs(ram(), font_.pools[list], font_.records[list], glyphs);
  }
  // The steps of the list's first `count` records and its cursor's index and remaining count.
  std::vector<std::uint32_t> walk_words(int list, std::uint32_t count) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < count; ++i) {
      words.push_back(ram().load32(record(list, i) + GlyphRecord::kAlphaStep));
    }
    words.push_back(ram().load32(node(list) + GlyphNode::kIndex));
    words.push_back(ram().load32(node(list) + GlyphNode::kRemaining));
    return words;
  }

  fixtures::SyntheticFontObject font_;
};

TEST_F(GlyphFadeTwinsTest, ARangeWalkVisitsWhatTheGamesWalkerVisits) {
  struct Range {
    std::int32_t first, last;
  };
  // Covers a reversed range, ends at, past and far past the last live glyph, and a start beyond
  // the live records (10..12).
  const std::vector<Range> ranges = {{5, 3}, {0, 1000}, {0, 9}, {0, 10}, {9, 9}, {2, 6}, {10, 12}};
  const std::uint32_t step = bits(2.5f);
  for (const Range& range : ranges) {
    SCOPED_TRACE(testing::Message() << range.first << ".." << range.last);
    set_glyphs(1, std::vector<Glyph>(10, {bits(1.0f), bits(-1.0f)}));
    font_.call(kSetAlphaStep,
               {{kA0, font_.lists[1]},
                {kA1, static_cast<std::uint32_t>(range.first)},
                {kA2, static_cast<std::uint32_t>(range.last)}},
               step);
    // Reads twelve records though only ten are live, so a step written past the end by either
    // walker makes the comparison fail.
    const std::vector<std::uint32_t> game = walk_words(1, 12);

    // Puts the old steps back. With the game's results still in memory, a native walk that wrote
    // nothing would look right.
    set_glyphs(1, std::vector<Glyph>(10, {bits(1.0f), bits(-1.0f)}));
    SourceGlyphIterator glyphs(ram(), font_.lists[1]);
    glyphs.reset(range.first, range.last);
    for (std::uint32_t g = glyphs.next(); g != 0; g = glyphs.next()) {
      ram().store32(g + GlyphRecord::kAlphaStep, step);
    }
    EXPECT_EQ(walk_words(1, 12), game);
  }
}

TEST_F(GlyphFadeTwinsTest, TheFadeTestAnswersAsTheGamesQuery) {
  // Taken from the game data in memory rather than assumed, so that the finished glyphs in the
  // lists really stand at their end level.
  const std::uint32_t full = ram().load32(GlyphRecord::kFullAlphaWord);
  // The third list has its fading glyph in the middle, which shows where each walk stops. The last
  // one holds a glyph at the full level that is falling and so still fades.
  const std::vector<std::vector<Glyph>> lists = {
      {},
      {{full, bits(1.0f)}, {0, bits(-1.0f)}, {bits(3.0f), 0}},
      {{full, bits(1.0f)}, {bits(0.25f), bits(-0.5f)}, {0, bits(-1.0f)}},
      {{bits(1.0f), bits(1.0f)}},
      {{0, 0}, {full, bits(-1.0f)}},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    set_glyphs(0, lists[i]);
    const std::uint32_t count = static_cast<std::uint32_t>(lists[i].size());
    const GuestContext after = font_.call(kFading, {{kA0, font_.lists[0]}});
    const std::vector<std::uint32_t> game = walk_words(0, count);
    set_glyphs(0, lists[i]);
    // The game's routine answers for one list and the native query for the whole font. They can be
    // compared because the second list is empty.
    EXPECT_EQ(glyph_fade_running(ram(), kManager), after.w(kV0) != 0) << i;
    // The cursor words must agree as well, so both walks have to end at the same glyph and not
    // merely give the same answer.
    EXPECT_EQ(walk_words(0, count), game) << i;
  }
}

}  // namespace
}  // namespace hq7

// The pad combination detector, translated, frame by frame through the object method that runs
// it, over the pad library's reads of both ports; its match with the result variables and the
// input handler it installs; the refusal of a damaged write index; and its resumes.

#include "guest/pad_combo_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/engine_routine_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/resume_check.h"
#include "fixtures/synthetic_manager.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/pad_record.h"
#include "guest/script_variables.h"
#include "guest/translation_kit.h"
#include "translated/engine/engine_module.h"
#include "translated/save/save_module.h"
#include "translated/scenes/scenes_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using fixtures::EngineRoutineMachine;
using D = PadComboDetector;
using Ring = PadComboRing;
using M = ManagerRecord;
using Codes = std::vector<std::uint32_t>;

constexpr std::uint32_t kManager = fixtures::SyntheticManager::kManager;
// The detector is not an object of its own in these tests: it sits inside the manager record at a
// fixed offset, so running the object method on the manager reaches the same words the tests set
// through this address.
constexpr std::uint32_t kDetector = kManager + D::kOwnerOffset;
constexpr std::uint32_t kObjectMethod = 0x121550;
// Six areas of 0x100 bytes start here, three for each port. Port 1's sequence 2 lies at 0x320000 +
// 0x100 * (3 * 1 + 2) = 0x320500.
constexpr std::uint32_t kSequences = 0x320000;
constexpr std::uint32_t kNormalHandler = fixtures::SyntheticManager::kDefaultModeObject;

// Holds a machine with the translated modules registered and an armed detector. The tests change
// sequences or ring words directly in RAM, then drive the detector with frame() and read the rings
// and script variables back.
class PadComboDetectorTest : public ::testing::Test {
 protected:
  PadComboDetectorTest() {
    TranslatedFunctionTable& t = m_.table();
    register_text_format(t);
    register_object_classes(t);
    register_manager(t);
    register_pad_library(t);
    register_script_variable_routines(t);
    // Sequences that nothing matches until a test says otherwise.
    for (std::uint32_t port = 0; port < 2; ++port) {
      // The codes entered by these tests run from 1 to 8, so a sequence of 99 cannot match them
      // and the detector stays armed.
      for (std::uint32_t k = 0; k < 3; ++k) sequence(port, k, {99});
    }
    ram().store32(kDetector + D::kArmed, 1);
    // The two words supply the result value of a port that matched nothing. Giving them different
    // values shows which word each port's variable was taken from.
    ram().store32(D::kUnmatchedIndexWords, 0xAA);
    ram().store32(D::kUnmatchedIndexWords + 4, 0xBB);
  }

  GuestRam& ram() { return m_.ram(); }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  void sequence(std::uint32_t port, std::uint32_t k, const Codes& codes) {
    const std::uint32_t address = kSequences + 0x100 * (3 * port + k);
    for (std::uint32_t i = 0; i < codes.size(); ++i) ram().store32(address + 4 * i, codes[i]);
    // The end word goes right after the last code, since a sequence carries no length. The
    // detector then gets only the address, so a later call for the same port and index replaces
    // the codes in place.
    ram().store32(address + 4 * static_cast<std::uint32_t>(codes.size()), D::kSequenceEnd);
    ram().store32(D::sequence_word(kDetector, port, k), address);
  }
  // Prepares one port's record as a pending read. The previous sample is zero, so every bit of
  // pressed counts as newly pressed, whatever the frame before it held.
  void port(std::uint32_t p, std::uint16_t held, std::uint16_t pressed) {
    const std::uint32_t record = PadRecord::record(p);
    ram().store32(record + PadRecord::kConnected, 1);
    ram().store16(record + PadRecord::kHeldButtons, held);
    ram().store32(record + PadRecord::kPendingSample, 1);
    ram().store16(record + PadRecord::kSample, pressed);
    ram().store16(record + PadRecord::kPreviousSample, 0);
  }
  // One frame: both ports' samples, then the object method with the manager.
  void frame(std::uint16_t held0, std::uint16_t pressed0, std::uint16_t held1 = 0,
             std::uint16_t pressed1 = 0) {
    port(0, held0, pressed0);
    port(1, held1, pressed1);
    // The method is expected to answer 1 on every frame, including the one that matches and those
    // that follow while the detector is disarmed.
    EXPECT_EQ(m_.run(kObjectMethod, 0, kManager), 1u);
  }
  // The codes of port p's ring, oldest first, as far as they were written.
  Codes codes(std::uint32_t p) {
    const std::uint32_t ring = D::ring(kDetector, p);
    const std::uint32_t write = word(ring + Ring::kWriteIndex);
    Codes all;
    // Once the ring has wrapped, the slot at the write index is the oldest. With a write index of
    // 1 the order is slots 1 to 13, then slot 0. Before that, slots from the write index on hold
    // nothing that was entered.
    if (word(ring + Ring::kWrapped) != 0) {
      for (std::uint32_t i = write; i < Ring::kSlotCount; ++i) {
        all.push_back(word(Ring::slot(ring, i)));
      }
    }
    for (std::uint32_t i = 0; i < write; ++i) all.push_back(word(Ring::slot(ring, i)));
    return all;
  }
  std::int16_t variable(std::uint32_t index) {
    return static_cast<std::int16_t>(ram().load16(ScriptVariables::entry(index)));
  }

  EngineRoutineMachine m_;
};

// The rows run on one detector, so each expected list is the one before it plus at most one code.
// A face button takes the frame ahead of a new direction, which is still entered next frame if
// held; 0x3000 gives only code 5, and two directions together (0x90) give none.
TEST_F(PadComboDetectorTest, FrameByFrameEachPortTakesAtMostOneCodeAFrame) {
  struct Row {
    const char* what;
    std::uint16_t held0, pressed0, held1, pressed1;
    Codes port0, port1;
  };
  const Row rows[] = {
      {"up held", 0x10, 0x10, 0, 0, {1}, {}},
      {"up still held", 0x10, 0, 0, 0, {1}, {}},
      {"straight to right", 0x20, 0x20, 0, 0, {1, 2}, {}},
      {"released", 0, 0, 0, 0, {1, 2}, {}},
      {"right again", 0x20, 0x20, 0, 0, {1, 2, 2}, {}},
      {"a face button over a new direction", 0x40 | 0x4000, 0x40 | 0x4000, 0, 0, {1, 2, 2, 6}, {}},
      {"the direction comes the frame after", 0x40, 0, 0, 0, {1, 2, 2, 6, 3}, {}},
      {"0x1000 with 0x2000", 0x40, 0x3000, 0, 0, {1, 2, 2, 6, 3, 5}, {}},
      {"two directions at once", 0x90, 0x90, 0, 0, {1, 2, 2, 6, 3, 5}, {}},
      {"port 1 on its own", 0, 0, 0x80, 0x8080, {1, 2, 2, 6, 3, 5}, {8}},
      {"port 1's direction next", 0, 0, 0x80, 0, {1, 2, 2, 6, 3, 5}, {8, 4}},
  };
  for (const Row& row : rows) {
    frame(row.held0, row.pressed0, row.held1, row.pressed1);
    EXPECT_EQ(codes(0), row.port0) << row.what;
    EXPECT_EQ(codes(1), row.port1) << row.what;
  }
  EXPECT_EQ(word(kDetector + D::kArmed), 1u);

  // The 15th code of a port overwrites slot 0: the write index is then 1, the ring wrapped.
  const std::uint32_t ring = D::ring(kDetector, 0);
  // Port 0 has six codes by now, so eight more frames of 0x8000 fill slots 6 to 13. Filling slot
  // 13 sets the wrap flag and returns the write index to 0.
  while (word(ring + Ring::kWrapped) == 0) {
    frame(0, 0x8000);
  }
  EXPECT_EQ(word(ring + Ring::kWriteIndex), 0u);
  frame(0, 0x1000);
  EXPECT_EQ(word(ring + Ring::kWriteIndex), 1u);
  EXPECT_EQ(word(Ring::slot(ring, 0)), 5u);
  EXPECT_EQ(word(ring + Ring::kWrapped), 1u);
}

// Each case needs two frames: the first must leave everything as it was, the second must match. In
// the second case sequences 1 and 2 of port 0 both end in the entered codes, so variable 274 gets
// the lower index, 1.
TEST_F(PadComboDetectorTest, AMatchWritesTheVariablesDisarmsAndInstallsTheNormalHandler) {
  struct Case {
    const char* what;
    Codes zero[3];
    Codes one[3];
    std::int16_t port_one_matched;
    std::int16_t port_zero_value;
    std::int16_t port_one_value;
  };
  // Port 0 enters up, right (1, 2); port 1 enters 0x4000 and 0x2000 (6, 7) in the same two
  // frames. Nothing matches after the first.
  const Case cases[] = {
      {"port 0 sequence 2", {{9}, {9}, {1, 2}}, {{9}, {9}, {9}}, 0, 2, 0xBB},
      {"both ports; the lower sequence wins", {{9}, {2}, {1, 2}}, {{6, 7}, {9}, {7}}, 1, 1, 0},
      {"port 1 alone", {{9}, {9}, {9}}, {{9}, {9}, {7}}, 1, 0xAA, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t k = 0; k < 3; ++k) {
      sequence(0, k, c.zero[k]);
      sequence(1, k, c.one[k]);
    }
    // Empties the rings by their index and flag alone; the slots keep the codes of the case
    // before. The previous direction is cleared too, so that the first direction of the case
    // counts as new.
    for (std::uint32_t p = 0; p < 2; ++p) {
      ram().store32(D::ring(kDetector, p) + Ring::kWriteIndex, 0);
      ram().store32(D::ring(kDetector, p) + Ring::kWrapped, 0);
      ram().store16(kDetector + D::kPreviousDirection + 2 * p, 0);
    }
    ram().store32(kDetector + D::kArmed, 1);
    // The match of the case before replaced this word, so it is set again for the check after the
    // second frame to mean anything.
    ram().store32(kManager + M::kModeObject, fixtures::SyntheticManager::kModeObject);
    // The value 0x77 is none of the expected results, so it shows both that the first frame writes
    // no variable and that the matching frame writes all three.
    for (const std::uint32_t v : {247u, 274u, 275u}) ram().store16(ScriptVariables::entry(v), 0x77);
    frame(0x10, 0x10, 0, 0x4000);
    EXPECT_EQ(word(kDetector + D::kArmed), 1u);
    EXPECT_EQ(variable(247), 0x77);
    frame(0x20, 0x20, 0, 0x2000);
    EXPECT_EQ(word(kDetector + D::kArmed), 0u);
    EXPECT_EQ(word(kManager + M::kModeObject), kNormalHandler);
    EXPECT_EQ(variable(247), c.port_one_matched);
    EXPECT_EQ(variable(274), c.port_zero_value);
    EXPECT_EQ(variable(275), c.port_one_value);
    // Disarmed, the next frame takes no code.
    frame(0x40, 0x40);
    // 0x40 is a new direction and would add code 3 if the detector were still armed.
    EXPECT_EQ(codes(0), (Codes{1, 2}));
  }
}

// Comparison walks backwards from the newest slot and passes from slot 0 to slot 13 without asking
// whether the ring has wrapped, so words never entered there can complete a sequence.
TEST_F(PadComboDetectorTest, AnUnwrappedRingComparesItsOlderCodesWithStaleSlots) {
  const std::uint32_t ring = D::ring(kDetector, 0);
  ram().store32(Ring::slot(ring, 13), 6);
  ram().store32(Ring::slot(ring, 12), 8);
  // An empty ring answers no newest slot, so nothing matches a code it still holds in slot 13.
  sequence(0, 0, {6});
  port(0, 0, 0);
  port(1, 0, 0);
  EXPECT_EQ(m_.run(0x1157C0, kDetector), 0u);
  // Up and right entered: slots 1 and 0, then slot 13 and 12 as the setup left them.
  sequence(0, 0, {8, 6, 1, 2});
  frame(0x10, 0x10);
  frame(0x20, 0x20);
  EXPECT_EQ(word(kDetector + D::kArmed), 0u);
  EXPECT_EQ(variable(274), 0);
}

TEST_F(PadComboDetectorTest, AWriteIndexOutsideTheRingReachesTheUnservedReportAndWritesNothing) {
  // The valid indexes are 0 to 13. The cases are the first one past the end, -1 as a signed word,
  // and the lowest signed word.
  for (const std::uint32_t index : {14u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(index);
    ram().store32(D::ring(kDetector, 0) + Ring::kWriteIndex, index);
    port(0, 0, 0x1000);
    port(1, 0, 0);
    // The snapshot is taken after the port records are prepared, so a difference could come only
    // from the run itself.
    std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    EXPECT_EQ(fixtures::message_of([&] { m_.run(kObjectMethod, 0, kManager); }),
              "Unrecovered source function 0x0016fa50 (VM call 0x115940 -> 0x16fa50)");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin()));
  }
}

// --- resumes -------------------------------------------------------------------------------------

// The port reads of the resume runs: up held and 0x1000 newly pressed on both ports.
std::uint64_t port_for_resumes(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), 0x10);
  // One function answers both port reads and tells them apart by the address it was entered at.
  // Each read stores two halfwords through a0 and a1: 0x10 and 0x10 for the read at 0x1601E0, 0x10
  // and 0x1000 for the other.
  g.store16(ctx.w(kA1), ctx.pc == 0x1601E0 ? 0x10 : 0x1000);
  ctx.set_w(kV0, 1);
  return g.ret();
}

TEST(PadComboDetectorResume, EachRoutineResumesAtTheReturnOfEveryCall) {
  constexpr std::int32_t kR = 0x310000;
  constexpr std::uint32_t kSeq = 0x311000;
  const auto armed_with_sequences = [](GuestRam& ram) {
    ram.store32(kR + D::kArmed, 1);
    // All six sequence pointers share the one-code sequence {5}, which the scripted answer 5 of
    // 0x115A48 satisfies in the single comparison.
    for (std::uint32_t i = 0; i < 6; ++i) ram.store32(kR + D::kSequences + 4 * i, kSeq);
    ram.store32(kSeq, 5);
    ram.store32(kSeq + 4, D::kSequenceEnd);
  };
  // Each case gives a routine, its arguments, the scripted answers of its callees, the callees
  // that run for real, a RAM setup and a call count. In the match of both ports, the answers 0, 0,
  // 1 use up port 0's three sequences and the next 1 is port 1's first, so four comparisons
  // precede the three calls of 0x100EE0.
  const std::vector<fixtures::ResumeCase> cases = {
      {"a frame that matches",
       0x1154E0,
       {kR},
       {{0x115548, {}}, {0x1157C0, {1}}, {0x10FB38, {0x300100}}, {0x120280, {5}}, {0x1114F0, {}}},
       {},
       armed_with_sequences,
       5},
      {"collecting a face code and a direction",
       0x115548,
       {kR},
       {{0x115918, {}}},
       {0x15FEC8, 0x1601E0},
       nullptr,
       2},
      {"the match of both ports",
       0x1157C0,
       {kR},
       {{0x1156D8, {0, 0, 1, 1}}, {0x100EE0, {}}},
       {},
       nullptr,
       4 + 3},
      {"one comparison",
       0x1156D8,
       {kR, 0, 0},
       {{0x1159C0, {}}, {0x1159F8, {0}}, {0x115A48, {5}}, {0x115A08, {}}},
       {},
       armed_with_sequences,
       3},
      {"a cursor start",
       0x1159C0,
       {kR + D::kCursor, kR + D::kRings},
       {{0x115998, {3}}},
       {},
       nullptr,
       1},
  };
  const auto module = [](TranslatedFunctionTable& table) {
    register_text_format(table);
    table.add(0x15FEC8, port_for_resumes);
    table.add(0x1601E0, port_for_resumes);
  };
  EXPECT_EQ(fixtures::resume_faults(cases, module), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

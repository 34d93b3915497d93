// The display and model modules: the field clear's extent and branch count, the capture's arming,
// the decoder task's words, the model provider over a model file, the readers' checks through the
// game's diagnostics, the channel reader's values and references with its refused 175th entry,
// and the panel file request wrapper.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/recording_stand_ins.h"
#include "fixtures/resume_check.h"
#include "fixtures/scene_record_builders.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::ModelFileLayout;
using fixtures::ModelGroupLayout;

constexpr std::uint32_t kCallSite = 0x11E2B4;
// The file and the model lie 0x20000 bytes apart, so what a reader writes to the model cannot
// disturb the file it is reading.
constexpr std::uint32_t kFile = 0x300000;
constexpr std::uint32_t kModel = 0x320000;

// Guest floats are compared by their bits, so a result that is off by one unit in the last place,
// or a -0 for a 0, fails.
std::uint32_t f(float x) { return std::bit_cast<std::uint32_t>(x); }

std::vector<std::uint8_t> image(GuestRam& ram) {
  return std::vector<std::uint8_t>(ram.bytes().begin(), ram.bytes().end());
}

// The resume check takes a single registration function, so the two modules are joined in one.
void register_display_and_model(TranslatedFunctionTable& table) {
  register_display_routines(table);
  register_model_routines(table);
}

// Runs display and model routines on one machine with their outside callees recorded. The model
// readers that the provider calls stay real here, so its test covers the whole way from file to
// model words.
class DisplayModelTest : public ::testing::Test {
 protected:
  DisplayModelTest() : stand_ins_(machine_.ram) {
    register_display_and_model(machine_.table);
    for (const std::uint32_t callee :
         {0x195A80u, 0x137988u, 0x1456F8u, 0x16FA50u, 0x16FAB0u, 0x1453A8u}) {
      stand_ins_.add(machine_.table, callee);
    }
  }
  GuestRam& ram() { return machine_.ram; }
  // Takes at most five arguments, one for each register in the list. The budget caps the branches
  // a run may take before it is stopped by an exception.
  std::uint64_t run(std::uint32_t entry, std::vector<std::uint32_t> arguments = {},
                    std::uint32_t budget = 4096) {
    fixtures::HandRun hand(machine_);
    hand.memory.branch_budget = budget;
    const int registers[] = {kA0, kA1, kA2, kA3, kT0};
    for (std::size_t k = 0; k < arguments.size(); ++k)
      hand.context.set_w(registers[k], arguments[k]);
    hand.call(entry, kCallSite);
    EXPECT_EQ(hand.context.pc, kCallSite + 8);
    // The stack pointer must be back at the top, which fails for a routine that leaves its frame
    // open.
    EXPECT_EQ(hand.context.w(kSp), kScratchpadStackTop);
    fpr0_ = hand.context.fpr[0];
    return hand.context.r(kV0);
  }

  fixtures::GuestMachine machine_;
  fixtures::RecordingStandIns stand_ins_;
  std::uint32_t fpr0_ = 0;
};

TEST_F(DisplayModelTest, TheFieldClearZeroesBothFieldsAndNothingBeyondIn71679Branches) {
  constexpr std::uint32_t kFields = 0x1700000;
  ram().store32(0x236114, kFields);
  // Marks the last word before the fields, their first and last words, and the first word after
  // them, so a clear that is one step short or long shows.
  for (const std::uint32_t a : {kFields - 4, kFields, kFields + 0x117FFC, kFields + 0x118000}) {
    ram().store32(a, 0xA5A5A5A5);
  }
  // The 0x118000 bytes make 71,680 pieces of 16 bytes, and a loop over them branches back 71,679
  // times, since the last round falls through. One branch less in the budget must stop it.
  EXPECT_EQ(message_of([&] { run(0x13D048, {}, 71'678); }),
            "EE branch budget exhausted at 0x13d058");
  run(0x13D048, {}, 71'679);
  EXPECT_EQ(ram().load32(kFields - 4), 0xA5A5A5A5u);
  EXPECT_EQ(ram().load32(kFields), 0u);
  EXPECT_EQ(ram().load32(kFields + 0x117FFC), 0u);
  EXPECT_EQ(ram().load32(kFields + 0x118000), 0xA5A5A5A5u);
}

TEST_F(DisplayModelTest, TheCaptureArmingAndTheDecoderTasksWords) {
  ram().store32(0x23618C, 2);
  // Starts at 9 so that the 0 found after the arming has to come from the routine.
  ram().store32(0x23610C, 9);
  run(0x13D080, {1});
  EXPECT_EQ(ram().load32(0x236104), 2u);
  EXPECT_EQ(ram().load32(0x236108), 1u);
  EXPECT_EQ(ram().load32(0x23610C), 0u);

  // The playback start writes only while the decoder's state word is 0.
  ram().store32(0x23626C, 4);
  // With the state word at 4 the start must write nothing, which the comparison of the whole RAM
  // checks.
  const std::vector<std::uint8_t> before = image(ram());
  run(0x13EFF0);
  EXPECT_EQ(image(ram()), before);
  EXPECT_EQ(run(0x13F040), 4u);
  ram().store32(0x23626C, 0);
  ram().store32(0x236274, 7);
  run(0x13EFF0);
  EXPECT_EQ(ram().load32(0x236274), 0u);
  EXPECT_EQ(ram().load32(0x236268), 1u);
  EXPECT_EQ(ram().load32(0x236270), 1u);
  EXPECT_EQ(run(0x13F048), 1u);
  // Setting this word is enough to turn the answer from 1 to 0, with the words of the playback
  // start left as they were.
  ram().store32(0x236260, 1);
  EXPECT_EQ(run(0x13F048), 0u);

  struct Case {
    std::int32_t state;
    std::uint32_t frame_ready;
    std::uint64_t v0;
  };
  // State 3 answers 1 whatever the ready word holds, state 2 answers with the ready word itself,
  // and states 0 and 5 answer 0 even when it is 1.
  for (const Case& c :
       {Case{5, 1, 0}, Case{3, 0, 1}, Case{3, 1, 1}, Case{2, 1, 1}, Case{2, 0, 0}, Case{0, 1, 0}}) {
    stand_ins_.script(0x195A80, {c.state});
    ram().store32(0x236264, c.frame_ready);
    EXPECT_EQ(run(0x13F180), c.v0) << c.state << " " << c.frame_ready;
  }
}

TEST_F(DisplayModelTest, TheModelProviderLoadsEachModelOfTheScene) {
  // No models: only the frame is opened and closed.
  const std::vector<std::uint8_t> before = image(ram());
  run(0x13EA88);
  EXPECT_EQ(image(ram()), before);

  ModelFileLayout layout;
  // A group is a joint, a type and three channel values. Values below 0x10000 are signed 16-bit
  // numbers, so 5 gives 5.0 and 0xFFFF gives -1.0; 0x10000 and 0x20000 are references and go to
  // the channel table instead.
  layout.groups = {{1, 2, {5, 0xFFFF, 0x10000}}, {3, 1, {0x20000, 7, 8}}};
  fixtures::write_model_file(ram(), kFile, layout);
  ram().store32(SceneState::at(SceneState::kModelCount), 1);
  ram().store32(SceneState::at(SceneState::kModelList), kModel);
  for (std::uint32_t k = 0; k < 3; ++k) ram().store32(kModel + 32 + 4 * k, f(1.0f));
  // Row 57 is the last of the joint rows, and no group names it. Its leftover value must still
  // become 0, so the provider has to clear the rows as far as the end.
  ram().store32(kModel + 0x2110 + 16 * 57 + 8, 0x1234);
  ram().store32(kModel + 12, 9);
  // The two scripted results form a chain: the address returned by the first call is the argument
  // of the second, which returns the file.
  stand_ins_.script(0x137988, {0x22C000});
  stand_ins_.script(0x1456F8, {static_cast<std::int32_t>(kFile)});
  run(0x13EA88);
  EXPECT_EQ(stand_ins_.calls_to(0x137988).at(0).a0, 8u);
  EXPECT_EQ(stand_ins_.calls_to(0x137988).at(0).a1, 0u);
  EXPECT_EQ(stand_ins_.calls_to(0x1456F8).at(0).a0, 0x22C000u);
  EXPECT_EQ(ram().load32(kModel), 1u);
  EXPECT_EQ(ram().load32(kModel + 12), 0u);
  EXPECT_EQ(ram().load32(kModel + 0x2110 + 16 * 57 + 8), 0u);
  const float positions[] = {1.5f, 0.0f, 3.0f};
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(ram().load32(kModel + 32 + 4 * k), f(positions[k])) << k;
    EXPECT_EQ(ram().load32(kModel + 64 + 4 * k), f(positions[k])) << k;
  }
  // The first model's bounds and scale words go to the scene state.
  EXPECT_EQ(ram().load32(SceneState::at(32)), f(1.0f));
  EXPECT_EQ(ram().load32(SceneState::at(48 + 8)), f(6.0f));
  EXPECT_EQ(ram().load32(SceneState::at(0x50)), 7u);
  EXPECT_EQ(ram().load32(SceneState::at(296)), f(52.0f));
  EXPECT_EQ(ram().load32(SceneState::at(584)), 60u);
  // Its channels: group 0 (joint 1, type 2) is the root's, group 1 (type 1) joint 3's.
  EXPECT_EQ(ram().load32(kModel + 0x2100), f(5.0f));
  EXPECT_EQ(ram().load32(kModel + 0x2104), f(-1.0f));
  EXPECT_EQ(ram().load32(kModel + 0x2110 + 16 * 3 + 4), f(7.0f));
  // Two of the six channel values are references, so the count is 2. The table starts at model +
  // 96 with 48 bytes an entry, and the word at 44 in an entry points to the value it drives.
  EXPECT_EQ(ram().load32(kModel + 0x24B0 + 4), 2u);
  EXPECT_EQ(ram().load32(kModel + 0x24B0 + 8), kModel + 96);
  EXPECT_EQ(ram().load32(kModel + 96 + 16), 1u);
  EXPECT_EQ(ram().load32(kModel + 96 + 36), 0x10000u);
  EXPECT_EQ(ram().load32(kModel + 96 + 44), kModel + 0x2108);
  EXPECT_EQ(ram().load16(kModel + 96 + 48 + 4), 3u);
  EXPECT_EQ(ram().load32(kModel + 96 + 48 + 16), 2u);
  // The reference is the first value of the group for joint 3, so it points to the start of that
  // joint's 16-byte row.
  EXPECT_EQ(ram().load32(kModel + 96 + 48 + 44), kModel + 0x2110 + 16 * 3);
}

TEST_F(DisplayModelTest, TheReadersReportABadTagOrCountThroughTheGamesDiagnostics) {
  struct Case {
    std::uint32_t entry;
    ModelFileLayout layout;
    std::uint32_t line;
  };
  ModelFileLayout bad_tag;
  bad_tag.tag = 512;
  ModelFileLayout groups;
  // The two count cases sit on their limits: 174 groups are already refused, and joint 58 is the
  // first past the rows 0 to 57.
  groups.group_count = 174;
  ModelFileLayout joint;
  joint.groups = {{58, 1, {1, 2, 3}}};
  const Case cases[] = {{0x144940, bad_tag, 2475}, {0x144A08, bad_tag, 2509},
                        {0x144A88, bad_tag, 2526}, {0x1437A0, bad_tag, 1574},
                        {0x1437A0, groups, 1587},  {0x1437A0, joint, 1614}};
  for (const Case& c : cases) {
    stand_ins_.clear_log();
    fixtures::write_model_file(ram(), kFile, c.layout);
    // The same five arguments serve the four readers; those that need fewer ignore the rest.
    run(c.entry, {kFile, kModel + 0x24B0, kModel + 96, kModel + 0x2100, kModel + 0x2110});
    const auto where = stand_ins_.calls_to(0x16FA50);
    // Exactly one report is expected even though the recorded diagnostics return to the reader, so
    // a failed check must not run on into a second report.
    ASSERT_EQ(where.size(), 1u) << std::hex << c.entry;
    EXPECT_EQ(where[0].a0, 0x22BBC8u);
    EXPECT_EQ(where[0].a1, c.line);
    EXPECT_EQ(stand_ins_.calls_to(0x16FAB0).size(), 1u);
  }
  // A previous read's channel count of 174 is the fourth check.
  stand_ins_.clear_log();
  fixtures::write_model_file(ram(), kFile, ModelFileLayout{});
  // The count sits at offset 4 of the channel header, and the reader looks at it before it
  // overwrites it.
  ram().store32(kModel + 0x24B0 + 4, 174);
  run(0x1437A0, {kFile, kModel + 0x24B0, kModel + 96, kModel + 0x2100, kModel + 0x2110});
  EXPECT_EQ(stand_ins_.calls_to(0x16FA50).at(0).a1, 1589u);
  // The main block of a file whose first word is 0 is the file itself.
  ram().store32(kFile, 0);
  EXPECT_EQ(run(0x143780, {kFile}), kFile);
}

TEST_F(DisplayModelTest, TheChannelReaderRefusesThe175thEntryBeforeWritingPastItsTable) {
  ModelFileLayout layout;
  layout.relative = 1;
  // Joints 0 to 57 with three references each give 58 * 3 = 174 entries.
  for (std::uint32_t g = 0; g < 58; ++g)
    layout.groups.push_back({g, 1, {0x10000, 0x10000, 0x10000}});
  const std::uint32_t block = fixtures::write_model_file(ram(), kFile, layout);
  // 58 groups of three references: 174 entries fit exactly.
  ram().store32(kModel + 0x24B0 + 4, 0);
  run(0x1437A0, {kFile, kModel + 0x24B0, kModel + 96, kModel + 0x2100, kModel + 0x2110});
  EXPECT_EQ(ram().load32(kModel + 0x24B0 + 4), 174u);
  // With the relative flag set, a reference is stored as the address of the block plus its value,
  // not as the bare value.
  EXPECT_EQ(ram().load32(kModel + 96 + 36), block + 0x10000);
  // The added group repeats the valid joint 57, so nothing but the table size can refuse it. The
  // 174 entries of 48 bytes from model + 96 end at model + 0x2100, where the root's values begin,
  // and a 175th would overwrite them.
  layout.groups.push_back({57, 1, {0x10000, 0x10000, 0x10000}});
  fixtures::write_model_file(ram(), kFile, layout);
  // The first read left 174 in the count, which would trip the check on a previous read before the
  // table limit was reached.
  ram().store32(kModel + 0x24B0 + 4, 0);
  const std::vector<std::uint8_t> before = image(ram());
  {
    GuestTransaction transaction(ram());
    EXPECT_EQ(
        message_of([&] {
          run(0x1437A0, {kFile, kModel + 0x24B0, kModel + 96, kModel + 0x2100, kModel + 0x2110});
        }),
        "1437A0 channel table exceeds its 174 entries");
  }
  EXPECT_EQ(image(ram()), before);
}

TEST_F(DisplayModelTest, TheScaleReaderConvertsItsWordsAsUnsignedNumbers) {
  ModelFileLayout layout;
  layout.channel_word = 0xFFFFFFFF;
  layout.scale_word = 0x80000001;
  fixtures::write_model_file(ram(), kFile, layout);
  run(0x144A88, {kFile, 0x310000, 0x310004});
  // Read as signed, 0xFFFFFFFF would give -1.0. As unsigned it is 4294967295, and rounding toward
  // zero gives 2^32 - 256, the largest float below 2^32.
  EXPECT_EQ(ram().load32(0x310000), f(4294967040.0f));
  // 2147483649 rounds toward zero to 2147483648, which the conversion saturates.
  EXPECT_EQ(ram().load32(0x310004), 0x7FFFFFFFu);
}

TEST_F(DisplayModelTest, ThePanelFileWrapperPassesMinusOneAndTheCallersValue) {
  stand_ins_.script(0x1453A8, {0});
  run(0x145388, {0x22C000, 5});
  const auto calls = stand_ins_.calls_to(0x1453A8);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, 0x22C000u);
  EXPECT_EQ(calls[0].a1, 0xFFFFFFFFu);
  // The caller's second argument moves to third place, because the wrapper puts -1 in the second.
  EXPECT_EQ(calls[0].a2, 5u);
  // The return address shows that the wrapper makes a real call and comes back to its own code, 4
  // bytes before the callee's entry.
  EXPECT_EQ(calls[0].ra, 0x1453A4u);
}

TEST(DisplayModelResume, TheProviderAndTheReadersResumeAtTheReturnOfEachCall) {
  const auto scene = [](GuestRam& ram) {
    ModelFileLayout layout;
    layout.groups = {{1, 2, {5, 0xFFFF, 0x10000}}};
    fixtures::write_model_file(ram, kFile, layout);
    ram.store32(SceneState::at(SceneState::kModelCount), 1);
    ram.store32(SceneState::at(SceneState::kModelList), kModel);
  };
  // A wrong tag sends the channel reader down its diagnostics path, whose two calls a well-formed
  // file never reaches.
  const auto bad = [](GuestRam& ram) {
    ModelFileLayout layout;
    layout.tag = 1;
    fixtures::write_model_file(ram, kFile, layout);
  };
  const std::vector<fixtures::ResumeCase> cases = {
      {"model provider",
       0x13EA88,
       {},
       {{0x137988, {0x22C000}},
        {0x1456F8, {static_cast<std::int32_t>(kFile)}},
        {0x144A08, {0}},
        {0x1437A0, {0}},
        {0x144940, {0}},
        {0x144A88, {0}}},
       {},
       scene,
       6},
      {"channel reader",
       0x1437A0,
       {kFile, kModel, kModel + 96, kModel + 0x2100},
       {{0x143780, {static_cast<std::int32_t>(kFile + 4)}}},
       {},
       scene,
       1},
      {"channel reader diagnostics",
       0x1437A0,
       {kFile, kModel, kModel + 96, kModel + 0x2100},
       {{0x16FA50, {0}}, {0x16FAB0, {0}}},
       {0x143780},
       bad,
       2},
      {"decoder state", 0x13F180, {}, {{0x195A80, {3}}}, {}, nullptr, 1},
      {"panel file", 0x145388, {0x22C000, 1}, {{0x1453A8, {0}}}, {}, nullptr, 1},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_display_and_model), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

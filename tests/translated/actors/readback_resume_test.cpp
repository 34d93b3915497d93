/*
 * Checks that six routines of the readback and frame-task modules can be taken up again at the
 * returns of the calls they make. A case gives an entry address, its arguments, the answers of its
 * callees, a function that lays out guest memory and the number of returns to cover. The answers
 * steer the routine down a path long enough to reach those calls, so a change to an answer or to
 * the memory layout can change the count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/frame_task_builder.h"
#include "fixtures/resume_check.h"
#include "guest/frame_task_record.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/text/text_module.h"

namespace hq7 {
namespace {

using Callee = fixtures::ResumeCase::Callee;
using fixtures::FrameTaskBuilder;
using Cx = PageContext;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kCx = 0x300B40;
constexpr std::uint32_t kScriptData = 0x380000;
constexpr std::uint32_t kHandler = 0x362400;
constexpr std::uint32_t kHandlerTable = 0x362440;
constexpr std::uint32_t kHandlerCommand = 0x140500;
constexpr std::uint32_t kChoice = 0x362500;
constexpr std::uint32_t kLabelName = 0x362900;
constexpr std::uint32_t kPageScanTable = 0x22A204;
constexpr std::uint32_t kPadEdges = 0x15FE30;

// Callee answers are signed 32-bit values, so guest addresses pass through this cast before they
// go into an answer list.
constexpr std::int32_t word(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The pad read of the gate: down pressed.
std::uint64_t pad_edges_down(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The gate reads the buttons from memory at a0, not from v0, so a callee that just answers a
  // value would not do; v0 = 1 reports the read as done.
  g.store16(ctx.w(kA0), 0x40);
  ctx.set_w(kV0, 1);
  return g.ret();
}

void register_module(TranslatedFunctionTable& table) {
  register_readback(table);
  register_frame_tasks(table);
  // The pad read goes into the table as a working function, which is why the gate's answer list
  // has no entry for it.
  table.add(kPadEdges, pad_edges_down);
}

void page_context(GuestRam& ram) {
  ram.store32(kCx + Cx::kScriptData, kScriptData);
  ram.store32(kCx + Cx::kPageBlock, 0);
  ram.store32(kCx + Cx::kPageLabel, 3);
  ram.store32(kCx + Cx::kPageFlag, 1);
  // This builds the pointer chain of an indirect call: the handler's first word leads to its
  // table, and the table's word at +8 is the command. The ahead scan is given kHandler by 0x111560
  // and so arrives at kHandlerCommand, which its answer list covers.
  ram.store32(kHandler, kHandlerTable);
  ram.store32(kHandlerTable + 8, kHandlerCommand);
  ram.store8(kLabelName, '_');
  // The table has one word per byte value. The rewind's 0x10D5D8 answers 120 and then 110, so the
  // words at +480 and +440 must be filled before it runs.
  ram.store32(kPageScanTable + 4 * 120, 0x1177C4);
  ram.store32(kPageScanTable + 4 * 110, 0x117758);
}

TEST(ReadbackResume, EveryRoutineResumesAtTheReturnOfEachCall) {
  const Callee manager{0x10FB38, {word(kManager)}};
  // The ahead scan and the rewind both begin with these nine callees. Each copies the list and
  // appends its own, so an edit here reaches both cases.
  const std::vector<Callee> scan_position = {manager,         {0x10D610, {5}}, {0x10D740, {0}},
                                             {0x10D748, {3}}, {0x10DAF0, {}},  {0x10FAC0, {0x55}},
                                             {0x10FAB8, {}},  {0x10FAC8, {}},  {0x10D700, {}}};

  std::vector<Callee> gate = {manager,
                              {0x111560, {word(kHandler)}},
                              {0x113470, {word(kChoice)}},
                              {0x113368, {0}},
                              {0x113328, {1}},
                              {0x10D740, {0}},
                              {0x10D748, {3}},
                              {0x11E6C8, {word(kChoice)}},
                              {0x117840, {1}},
                              {0x1165D8, {1}},
                              {0x117AD0, {}}};

  std::vector<Callee> ahead = scan_position;
  // The three answers of 0x10D5D8 are handed out to successive calls. The full list names 15
  // callees but the case counts 25 returns, because some of them are called repeatedly.
  ahead.insert(ahead.end(), {{0x10D5D8, {112, 106, 108}},
                             {0x111560, {word(kHandler)}},
                             {0x1133B0, {0x7770}},
                             {kHandlerCommand, {}},
                             {0x10D638, {}},
                             {0x10D720, {word(kLabelName)}}});

  std::vector<Callee> rewind = scan_position;
  rewind.insert(rewind.end(), {{0x11DAC0, {0x362540}},
                               {0x10D5D8, {120, 110}},
                               {0x10D638, {}},
                               {0x10D680, {0x362980}},
                               {0x111738, {}},
                               {0x10F168, {}},
                               {0x1114F8, {}},
                               {0x113470, {word(kChoice)}},
                               {0x117D00, {}},
                               {0x11DCA0, {}},
                               {0x119DE8, {0}},
                               {0x138B48, {}},
                               {0x138BC8, {}},
                               {0x1206E8, {0x362580}},
                               {0x1114F0, {}}});

  const std::vector<Callee> page_return = {
      manager,        {0x10EF18, {1}}, {0x115AA8, {}}, {0x10EF90, {1}},        {0x16FA50, {}},
      {0x16FAB0, {}}, {0x115BD8, {1}}, {0x10DAF0, {}}, {0x120280, {0x362600}}, {0x1114F0, {}}};
  // Five callees and five returns: the reset has no loop over its calls, unlike the return to the
  // page, with ten callees and twelve returns.
  const std::vector<Callee> reset = {
      manager, {0x17A028, {}}, {0x114348, {}}, {0x113690, {}}, {0x138BA0, {}}};

  const auto tasks = [](GuestRam& ram) {
    // Tasks 0 and 1 share list 0 while task 2 sits alone in list 2, so the pass has to go on
    // beyond the first list and over the gap at list 1.
    FrameTaskBuilder(ram)
        .task(0, FrameTaskRecord::kRunning, 1, 0, 1)
        .task(1, 7)
        .task(2, FrameTaskRecord::kStarted)
        .list(0, {0, 1}, 0, 2)
        .list(2, {2}, 0, 1);
  };

  const fixtures::ResumeCase cases[] = {
      {"frame task pass",
       0x16FC00,
       {},
       {{FrameTaskBuilder::kCallback, {1}}},
       {0x16FBA8, 0x16FBC0},
       tasks,
       3},
      {"readback gate", 0x1173A8, {kCx}, gate, {kPadEdges}, page_context, 11},
      {"ahead scan", 0x117840, {kCx, 0, 3}, ahead, {}, page_context, 25},
      {"rewind", 0x116EA8, {kCx, 0, 3, 0}, rewind, {0x117580}, page_context, 27},
      {"return to the page", 0x116BF0, {kCx}, page_return, {}, page_context, 12},
      {"screen reset", 0x117030, {kCx}, reset, {}, page_context, 5},
  };
  EXPECT_EQ(fixtures::resume_faults(cases, register_module), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

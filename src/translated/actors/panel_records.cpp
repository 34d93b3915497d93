// The memory panel and the actor selection, and the manager's sub-record routines: the memory
// panel's set-up, entries and show, the actor selection's show (each show a modal switch that keeps
// the handler and the script position it replaces and registers the panel with the panel
// manager); the word tests and stores the script commands use on the manager's sub-records, the
// periodic timer's arm and disarm inside a record scope, the label record's position save and the
// control transfer back to the resume record's position.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "guest/actor_selection_record.h"
#include "guest/label_record.h"
#include "guest/manager_record.h"
#include "guest/memory_panel.h"
#include "guest/periodic_timer_record.h"
#include "guest/script_resume_records.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using P = MemoryPanel;
using A = ActorSelectionRecord;
using M = ManagerRecord;

struct Routine {
  static constexpr std::uint32_t kPanelSetUp = 0x119270;
  static constexpr std::uint32_t kPanelShow = 0x1192C8;
  static constexpr std::uint32_t kPanelEntry = 0x119398;
  static constexpr std::uint32_t kSelectionShow = 0x1196B8;
  static constexpr std::uint32_t kClearWord12 = 0x119E18;
  static constexpr std::uint32_t kClearWord48 = 0x11A090;
  static constexpr std::uint32_t kCopyWord48 = 0x11A0A8;
  static constexpr std::uint32_t kArmTimer = 0x11A0E8;
  static constexpr std::uint32_t kDisarmTimer = 0x11A148;
  static constexpr std::uint32_t kTransfer = 0x11A220;
  static constexpr std::uint32_t kSavePosition = 0x11A3D0;
};

// Routines of other modules that these call.
struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kInputHandler = 0x111560;
  static constexpr std::uint32_t kSetInputHandler = 0x1114F0;
  static constexpr std::uint32_t kPageReset = 0x1114F8;
  static constexpr std::uint32_t kResetTextContext = 0x111550;
  static constexpr std::uint32_t kPushFormat = 0x1133F0;
  static constexpr std::uint32_t kEnterRecordScope = 0x114AA0;
  static constexpr std::uint32_t kLeaveRecordScope = 0x114AE0;
  // The panel manager's registrations of the panel's cells and of an actor selection.
  static constexpr std::uint32_t kRegisterCells = 0x135BF8;
  static constexpr std::uint32_t kRegisterSelection = 0x135B50;
  // The getters of the panels' input handlers.
  static constexpr std::uint32_t kPanelHandler = 0x120D78;
  static constexpr std::uint32_t kSelectionHandler = 0x120880;
};

// Script data methods, a0 = the script data.
struct Script {
  static constexpr std::uint32_t kReadOffset = 0x10D610;
  static constexpr std::uint32_t kSetBlock = 0x10D738;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kSetLabel = 0x10D780;
  static constexpr std::uint32_t kMoveTo = 0x10D830;
};

// Set-up values of an entry and of the shown panels' selection.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// --- the memory panel ---------------------------------------------------------------------------

struct PanelSetUp {
  // s-registers are not used: the entry index runs in v1.
  static constexpr std::uint32_t kLoopHead = 0x119298;
};

// a0 = the panel, a1 = the count, a2 = the number, a3 = the string: the head words, then every
// entry reset. A count beyond the panel's capacity would run the resets past the record.
std::uint64_t guest_119270(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPanelSetUp:
      break;
    case PanelSetUp::kLoopHead:
      goto loop_head;
    default:
      raise_unknown_resume_point(Routine::kPanelSetUp, ctx.pc);
  }
  if (signed_word(ctx.w(kA1)) > static_cast<std::int32_t>(P::kCapacity)) {
    throw std::runtime_error("119270 memory panel holds at most 12 entries");
  }
  g.store32(ctx.w(kA0) + P::kNumber, ctx.w(kA2));
  g.store32(ctx.w(kA0) + P::kSetUp, 1);
  g.store32(ctx.w(kA0) + P::kString, ctx.w(kA3));
  g.store32(ctx.w(kA0) + P::kCount, ctx.w(kA1));
  ctx.r(kV1) = 0;
loop_head:
  while (signed_word(ctx.w(kV1)) < signed_word(ctx.w(kA1))) {
    const std::uint32_t entry = ctx.w(kA0) + P::entry(ctx.w(kV1));
    g.store32(entry + P::kEntryFirstNumber, kNone);
    g.store32(entry + P::kEntrySecondNumber, kNone);
    g.store32(entry + P::kEntrySecondString, 0);
    g.store32(ctx.w(kA0) + P::cell_value(ctx.w(kV1)), kNone);
    g.store32(entry + P::kEntryFirstString, 0);
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    if (signed_word(ctx.w(kV1)) < signed_word(ctx.w(kA1))) g.loop(PanelSetUp::kLoopHead);
  }
  return g.ret();
}

// a0 = the panel, a1 = the entry i, a2 = its cell value, a3, t0, t1, t2 = its four words. An
// index beyond the capacity would store past the entries into the cell values and the record's
// tail.
std::uint64_t guest_119398(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.w(kA1) >= P::kCapacity) {
    throw std::runtime_error("119398 memory panel holds at most 12 entries");
  }
  const std::uint32_t entry = ctx.w(kA0) + P::entry(ctx.w(kA1));
  g.store32(ctx.w(kA0) + P::cell_value(ctx.w(kA1)), ctx.w(kA2));
  g.store32(entry + P::kEntrySecondString, ctx.w(kT2));
  g.store32(entry + P::kEntryFirstNumber, ctx.w(kA3));
  g.store32(entry + P::kEntryFirstString, ctx.w(kT0));
  g.store32(entry + P::kEntrySecondNumber, ctx.w(kT1));
  return g.ret();
}

struct PanelShow {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x1192DC;
  static constexpr std::uint32_t kScriptSite = 0x1192E8;
  static constexpr std::uint32_t kHandlerSite = 0x1192F4;
  static constexpr std::uint32_t kPushSite = 0x119300;
  static constexpr std::uint32_t kResetSite = 0x11930C;
  static constexpr std::uint32_t kRegisterSite = 0x119330;
  static constexpr std::uint32_t kPageResetSite = 0x119338;
  static constexpr std::uint32_t kPanelHandlerSite = 0x119340;
  static constexpr std::uint32_t kInstallSite = 0x11934C;
  static constexpr std::uint32_t kBlockSite = 0x119354;
  static constexpr std::uint32_t kLabelSite = 0x119360;
  static constexpr std::uint32_t kOffsetSite = 0x119370;
};

// a0 = the panel: the active handler kept, the actor context's text format pushed and the text
// context reset, the cells registered, the page cleared, the panel's handler installed and the
// script position kept. s0 = the panel, s1 = the manager, s2 = the script data.
std::uint64_t guest_1192C8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PanelShow;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kPanelShow:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kPushSite + 8:
      goto after_push;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kRegisterSite + 8:
      goto after_register;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    case F::kPanelHandlerSite + 8:
      goto after_panel_handler;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kOffsetSite + 8:
      goto after_offset;
    default:
      raise_unknown_resume_point(Routine::kPanelShow, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  g.store32(ctx.w(kS0) + P::kPreviousHandler, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPushFormat, F::kPushSite)) return 0;
after_push:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kResetTextContext, F::kResetSite)) return 0;
after_reset:
  g.store32(ctx.w(kS0) + P::kSelection, kNone);
  g.store32(ctx.w(kS0) + P::kSetUp, 0);
  g.store32(ctx.w(kS0) + P::kCell, 0);
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + P::kCount));
  ctx.set_w(kA1, ctx.w(kS0) + P::kCellValues);
  ctx.set_w(kA2, ctx.w(kS0) + P::kCell);
  ctx.set_w(kA3, ctx.w(kS0) + P::kSelection);
  if (!g.call(Callee::kRegisterCells, F::kRegisterSite)) return 0;
after_register:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  if (!g.call(Callee::kPanelHandler, F::kPanelHandlerSite)) return 0;
after_panel_handler:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  g.store32(ctx.w(kS0) + P::kScriptBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(ctx.w(kS0) + P::kScriptLabel, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kReadOffset, F::kOffsetSite)) return 0;
after_offset:
  g.store32(ctx.w(kS0) + P::kScriptOffset, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

// --- the actor selection ------------------------------------------------------------------------

struct SelectionShow {
  static constexpr GuestFrame kFrame{80,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kFp, 64},
                                      {kRa, 72}}};
  static constexpr std::uint32_t kManagerSite = 0x1196FC;
  static constexpr std::uint32_t kScriptSite = 0x119708;
  static constexpr std::uint32_t kHandlerSite = 0x119714;
  static constexpr std::uint32_t kPushSite = 0x119720;
  static constexpr std::uint32_t kResetSite = 0x11972C;
  static constexpr std::uint32_t kSelectionHandlerSite = 0x119734;
  static constexpr std::uint32_t kInstallSite = 0x119740;
  static constexpr std::uint32_t kLoopHead = 0x11974C;
  static constexpr std::uint32_t kRegisterSite = 0x1197B0;
  static constexpr std::uint32_t kPageResetSite = 0x1197B8;
  static constexpr std::uint32_t kBlockSite = 0x1197C8;
  static constexpr std::uint32_t kLabelSite = 0x1197D4;
  static constexpr std::uint32_t kOffsetSite = 0x1197E4;
};

// a0 = the record, a1 = the count n, a2 = kinds, a3 = numbers, t0 = strings (n words each),
// t1 = the number, t2 = the string: the active handler kept, the text format pushed and the text
// context reset, the selection's handler installed, the entries copied and registered, the page
// cleared and the script position kept. s0 = the record, s1 = n, s2 to s4 = the arrays, s5 and
// s6 = the number and the string, s7 = the manager, fp = the script data; v1 runs the entries. A
// count beyond the record's capacity would run the copies past its entries.
std::uint64_t guest_1196B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SelectionShow;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSelectionShow:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kPushSite + 8:
      goto after_push;
    case F::kResetSite + 8:
      goto after_reset;
    case F::kSelectionHandlerSite + 8:
      goto after_selection_handler;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kLoopHead:
      goto loop_head;
    case F::kRegisterSite + 8:
      goto after_register;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kOffsetSite + 8:
      goto after_offset;
    default:
      raise_unknown_resume_point(Routine::kSelectionShow, ctx.pc);
  }
  if (signed_word(ctx.w(kA1)) > static_cast<std::int32_t>(A::kCapacity)) {
    throw std::runtime_error("1196B8 actor selection holds at most 14 entries");
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.r(kS5) = ctx.r(kT1);
  ctx.r(kS6) = ctx.r(kT2);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS7) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS7);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kFp) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS7);
  if (!g.call(Callee::kInputHandler, F::kHandlerSite)) return 0;
after_handler:
  g.store32(ctx.w(kS0) + A::kPreviousHandler, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS7);
  if (!g.call(Callee::kPushFormat, F::kPushSite)) return 0;
after_push:
  ctx.r(kA0) = ctx.r(kS7);
  ctx.r(kA1) = 0;
  if (!g.call(Callee::kResetTextContext, F::kResetSite)) return 0;
after_reset:
  if (!g.call(Callee::kSelectionHandler, F::kSelectionHandlerSite)) return 0;
after_selection_handler:
  ctx.r(kA0) = ctx.r(kS7);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  ctx.r(kV1) = 0;
loop_head:
  while (signed_word(ctx.w(kV1)) < signed_word(ctx.w(kS1))) {
    const std::uint32_t i = ctx.w(kV1);
    const std::uint32_t entry = ctx.w(kS0) + A::entry(i);
    g.store32(ctx.w(kS0) + A::kind(i), g.load32(ctx.w(kS2) + 4 * i));
    g.store32(entry + A::kEntryString, g.load32(ctx.w(kS4) + 4 * i));
    g.store32(entry + A::kEntryNumber, g.load32(ctx.w(kS3) + 4 * i));
    ctx.set_w(kV1, i + 1);
    if (signed_word(ctx.w(kV1)) < signed_word(ctx.w(kS1))) g.loop(F::kLoopHead);
  }
  g.store32(ctx.w(kS0) + A::kNumber, ctx.w(kS5));
  g.store32(ctx.w(kS0) + A::kSelection, kNone);
  g.store32(ctx.w(kS0) + A::kString, ctx.w(kS6));
  g.store32(ctx.w(kS0) + A::kCell, 0);
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, ctx.w(kS0) + A::kKinds);
  ctx.set_w(kA2, ctx.w(kS0) + A::kCell);
  ctx.set_w(kA3, ctx.w(kS0) + A::kSelection);
  if (!g.call(Callee::kRegisterSelection, F::kRegisterSite)) return 0;
after_register:
  ctx.r(kA0) = ctx.r(kS7);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  g.store32(ctx.w(kS0) + A::kShown, 1);
  ctx.r(kA0) = ctx.r(kFp);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  g.store32(ctx.w(kS0) + A::kScriptBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kFp);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(ctx.w(kS0) + A::kScriptLabel, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kFp);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kReadOffset, F::kOffsetSite)) return 0;
after_offset:
  g.store32(ctx.w(kS0) + A::kScriptOffset, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

// --- the sub-records' words ---------------------------------------------------------------------

// The word tests: 1 when the record's word at the offset is nonzero.
struct WordTest {
  std::uint32_t entry;
  std::uint32_t offset;
};

constexpr WordTest kWordTests[] = {
    {0x119DE8, 4},
    {0x119DF8, 8},
    {0x119E08, 12},
    {0x11A210, ScriptResumeRecord::kActive},
};

template <std::size_t kIndex>
std::uint64_t word_test(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + kWordTests[kIndex].offset) != 0 ? 1 : 0);
  return g.ret();
}

// The page record's words that the script commands clear and copy.
constexpr std::uint32_t kPageRecordWord12 = 12;
constexpr std::uint32_t kPageRecordWord48 = 48;

std::uint64_t guest_119E18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kPageRecordWord12, 0);
  return g.ret();
}

std::uint64_t guest_11A090(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kPageRecordWord48, 0);
  return g.ret();
}

std::uint64_t guest_11A0A8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + kPageRecordWord48, g.load32(ctx.w(kA1)));
  return g.ret();
}

// --- the periodic timer's arm and disarm --------------------------------------------------------

using Timer = PeriodicTimerRecord;

struct ArmTimer {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x11A104;
  static constexpr std::uint32_t kScopeSite = 0x11A10C;
};

// a0 = the timer record, a1 = its value, a2 = its limit: the manager's record scope entered, then
// the timer armed with its counter at 0.
std::uint64_t guest_11A0E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ArmTimer;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kArmTimer:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScopeSite + 8:
      goto after_scope;
    default:
      raise_unknown_resume_point(Routine::kArmTimer, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.set_w(kA0, ctx.w(kV0) + M::kRecordScope);
  if (!g.call(Callee::kEnterRecordScope, F::kScopeSite)) return 0;
after_scope:
  g.store32(ctx.w(kS0) + Timer::kValue, ctx.w(kS1));
  g.store32(ctx.w(kS0) + Timer::kLimit, ctx.w(kS2));
  g.store32(ctx.w(kS0) + Timer::kActive, 1);
  g.store32(ctx.w(kS0) + Timer::kCleared, 0);
  g.store32(ctx.w(kS0) + Timer::kCounter, 0);
  F::kFrame.close(g);
  return g.ret();
}

struct DisarmTimer {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x11A154;
  static constexpr std::uint32_t kScopeSite = 0x11A160;
  // The record scope's closing argument.
  static constexpr std::uint32_t kScopeEnd = 1;
};

// a0 = the timer record: the record scope left, then the timer disarmed.
std::uint64_t guest_11A148(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = DisarmTimer;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDisarmTimer:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScopeSite + 8:
      goto after_scope;
    default:
      raise_unknown_resume_point(Routine::kDisarmTimer, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.set_w(kA0, ctx.w(kV0) + M::kRecordScope);
  ctx.set_w(kA1, F::kScopeEnd);
  if (!g.call(Callee::kLeaveRecordScope, F::kScopeSite)) return 0;
after_scope:
  g.store32(ctx.w(kS0) + Timer::kActive, 0);
  g.store32(ctx.w(kS0) + Timer::kCleared, 0);
  g.store32(ctx.w(kS0) + Timer::kCounter, 0);
  F::kFrame.close(g);
  return g.ret();
}

// --- the label record's position save -----------------------------------------------------------

struct SavePosition {
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x11A3F4;
  static constexpr std::uint32_t kScriptSite = 0x11A400;
  static constexpr std::uint32_t kScopeSite = 0x11A41C;
  static constexpr std::uint32_t kBlockSite = 0x11A434;
  static constexpr std::uint32_t kLabelSite = 0x11A440;
};

// a0 = the label record, a1 = the block, a2 = the label's name: the record armed with the label
// and the script's block and label; an inactive record enters the record scope first. s0 = the
// record, s1 and s2 = the label, s3 = the manager, s4 = the script data.
std::uint64_t guest_11A3D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SavePosition;
  using L = LabelRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kSavePosition:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kScopeSite + 8:
      goto after_scope;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    default:
      raise_unknown_resume_point(Routine::kSavePosition, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS4) = ctx.r(kV0);
  if (g.load32(ctx.w(kS0) + L::kArmed) != 0) goto after_scope;
  ctx.set_w(kA0, ctx.w(kS3) + M::kRecordScope);
  if (!g.call(Callee::kEnterRecordScope, F::kScopeSite)) return 0;
after_scope:
  g.store32(ctx.w(kS0) + L::kBlock, ctx.w(kS1));
  g.store32(ctx.w(kS0) + L::kArmed, 1);
  g.store32(ctx.w(kS0) + L::kName, ctx.w(kS2));
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  g.store32(ctx.w(kS0) + L::kReturnBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(ctx.w(kS0) + L::kReturnLabel, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

// --- the control transfer -----------------------------------------------------------------------

struct Transfer {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x11A234;
  static constexpr std::uint32_t kScriptSite = 0x11A240;
  static constexpr std::uint32_t kBlockSite = 0x11A250;
  static constexpr std::uint32_t kLabelSite = 0x11A25C;
  static constexpr std::uint32_t kMoveSite = 0x11A26C;
  static constexpr std::uint32_t kInstallSite = 0x11A278;
};

// a0 = the resume record: the script back at its block, label and read offset, its input handler
// active again and the record no longer pending. s0 = the record, s1 = the manager, s2 = the
// script data.
std::uint64_t guest_11A220(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Transfer;
  using R = ScriptResumeRecord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kTransfer:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kInstallSite + 8:
      goto after_install;
    default:
      raise_unknown_resume_point(Routine::kTransfer, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + R::kBlock));
  if (!g.call(Script::kSetBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + R::kLabel));
  if (!g.call(Script::kSetLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + R::kBlock));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + R::kOffset));
  if (!g.call(Script::kMoveTo, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + R::kModeObject));
  if (!g.call(Callee::kSetInputHandler, F::kInstallSite)) return 0;
after_install:
  g.store32(ctx.w(kS0) + R::kActive, 0);
  F::kFrame.close(g);
  return g.ret();
}

template <std::size_t... kIndices>
void register_word_tests(TranslatedFunctionTable& table, std::index_sequence<kIndices...>) {
  (table.add(kWordTests[kIndices].entry, word_test<kIndices>), ...);
}

}  // namespace

void register_panel_records(TranslatedFunctionTable& table) {
  table.add(Routine::kPanelSetUp, guest_119270);
  table.add(Routine::kPanelShow, guest_1192C8);
  table.add(Routine::kPanelEntry, guest_119398);
  table.add(Routine::kSelectionShow, guest_1196B8);
  register_word_tests(table, std::make_index_sequence<std::size(kWordTests)>());
  table.add(Routine::kClearWord12, guest_119E18);
  table.add(Routine::kClearWord48, guest_11A090);
  table.add(Routine::kCopyWord48, guest_11A0A8);
  table.add(Routine::kArmTimer, guest_11A0E8);
  table.add(Routine::kDisarmTimer, guest_11A148);
  table.add(Routine::kTransfer, guest_11A220);
  table.add(Routine::kSavePosition, guest_11A3D0);
}

}  // namespace hq7

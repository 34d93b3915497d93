// The card screens' routines resume at the return of each of their calls: every path below runs
// once straight through and once with each stand-in callee parking after its call, and both runs
// must end alike (the chapter-save screen's step blocks, the fade step, the dialog step, the port
// table, the card-screen steps, the preparation and the screen-16 entry, the system menu's three
// card screens with the auto-save set-up's port question and port notice, the slot list and the
// chart layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/resume_check.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/card_screen_records.h"
#include "guest/memory_map.h"
#include "guest/translation_kit.h"
#include "text/time_chart.h"
#include "translated/menu/menu_module.h"

namespace hq7 {
namespace {

using fixtures::ResumeCase;
using Callees = std::vector<ResumeCase::Callee>;
using S = CardScreenState;

// The pad of the resume runs, translated so that it does not park: the buttons at kPadWord as
// the newly pressed (and held, and repeated) buttons.
constexpr std::uint32_t kPadWord = 0x1F80000;
// The write step of the resume runs: the word at kWriteResult to its a0, finished.
constexpr std::uint32_t kWriteResult = 0x1F80004;
constexpr std::uint16_t kCircle = 0x2000;
constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kRight = 0x0020;

// Takes the address of a 16-bit result in a0, copies the halfword at kPadWord there and returns 1
// in v0. The buttons come from guest memory rather than from a C++ variable, so the case's prepare
// step alone decides them and the straight run and the parking run read the same press.
std::uint64_t pad(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store16(ctx.w(kA0), g.load16(kPadWord));
  ctx.set_w(kV0, 1);
  return g.ret();
}

// Takes the address of a result word in a0 and copies the word at kWriteResult there; v0 is 0,
// which the callers take as finished. A case picks the outcome through its words: 1 leads to the
// "write done" paths and 2 to the "write failed" ones.
std::uint64_t write_step(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0), g.load32(kWriteResult));
  ctx.set_w(kV0, 0);
  return g.ret();
}

void with_pad_and_write(TranslatedFunctionTable& table) {
  table.add(0x15FE30, pad);
  table.add(0x15FDE0, pad);
  table.add(0x15FF88, pad);
  table.add(0x104C18, write_step);
}

// --- the chapter-save screen ---------------------------------------------------------------------

constexpr std::uint32_t kScreen = 0x1A7C88;

// The routines the screen's blocks call, by name.
struct R {
  static constexpr std::uint32_t kNotice = 0x104DA8, kRequest = 0x1031C8, kBuild = 0x1050E0,
                                 kPostWrite = 0x1057B8, kPostNew = 0x105538, kSlotState = 0x107750,
                                 kRoom = 0x1076D0, kNewest = 0x107680, kAutoTarget = 0x106090,
                                 kFadeDown = 0x1A1B40, kFadeUp = 0x1A1B50, kFadeStart = 0x1A1B68,
                                 kFadeRunning = 0x1A1B78, kPlace = 0x1A2E68, kDialog = 0x1A2D80,
                                 kClose = 0x1A2D78, kMessage = 0x1A4638, kCopyAuto = 0x1A2EE8,
                                 kClear = 0x1A3A28, kDefault = 0x1A3AA0, kFreshBusy = 0x1A3C98,
                                 kFresh = 0x1A3CC0, kSettled = 0x1A3F08, kPortSettled = 0x1A4140,
                                 kPort = 0x1A4328, kStateMessage = 0x1A4650, kNextStep = 0x1A4720,
                                 kPending = 0x1A44B0, kScanMin = 0x1A44D8, kScan = 0x1A45B0,
                                 kWatch = 0x1A4838, kQuestion = 0x1A4A88, kPortRequest = 0x1A4B30,
                                 kPortWrite = 0x1A4B70, kPortSettle = 0x1A4BE8,
                                 kConfirmPort = 0x1A4C20, kPortFailure = 0x1A4CC8,
                                 kSetUp = 0x1AAB70, kListStep = 0x1AAD40, kShown = 0x1AAD20,
                                 kHidden = 0x1AAD30, kSound = 0x1B15F0, kSoundStop = 0x1B0028;
};

// A block's path: the card state, the buttons, the words it needs, the answers of its callees
// (each block's callees besides the notice check, which answers 0) and the stand-in calls made.
struct BlockPath {
  // Label of the path, a string literal, so the pointer stays good however often the path is
  // copied.
  const char* what;
  std::uint32_t state;
  std::uint16_t buttons;
  // Address and value pairs stored as 32-bit words after the defaults, so a pair may replace a
  // default such as the interrupted state.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
  // The callees with the answers they give. The list may hold more than the path reaches; what the
  // path really calls is stated by the count below.
  Callees callees;
  std::uint32_t calls;
};

// The states whose steps the card-change check leaves alone.
bool checks_notice(std::uint32_t state) {
  // These five states are the ones whose cases expect no notice call. State 40 with Yes therefore
  // expects 4 + 1 = 5 calls, while the direct save's preparation in state 41 expects just its own
  // 3. A state that is added to or dropped from this list shifts the expected count of its paths
  // by one.
  return state != 38 && state != 41 && state != 42 && state != 43 && state != 47;
}

// Turns a block's path into a full run of the screen's entry. The run starts at kScreen, not at
// the block: the screen finds the block through the step table by the card state, so the path also
// covers the frame code around the block and its notice check.
ResumeCase screen_case(const BlockPath& path) {
  // The notice check is listed as a callee for each path, answering 0, which means no card change,
  // so the frame goes on to the block. Whether it is expected to run is settled by the count, not
  // by its presence in this list.
  Callees callees = path.callees;
  callees.push_back({R::kNotice, {0}});
  ResumeCase c{path.what,
               kScreen,
               {},
               callees,
               {0x15FE30, 0x15FDE0, 0x104C18},
               nullptr,
               path.calls + (checks_notice(path.state) ? 1 : 0)};
  // The prepare step is stored in the case and called after this function has returned, so it
  // captures a copy of the path and not the reference it was given.
  const BlockPath copy = path;
  c.prepare = [copy](GuestRam& ram) {
    using C = fixtures::SyntheticCardScreenData;
    // A table of 50 entries covers states 0 to 49, and 49, the second slot notice, is the highest
    // state a path uses. Entries without a block of their own lead to the idle block, so each
    // index holds a valid jump target. A block for state 50 or above would need a larger table, as
    // the assignment does not check its index.
    std::vector<std::uint32_t> steps(50, C::kIdleBlock);
    for (const auto& [state, block] : C::kStepBlocks) steps[state] = block;
    // The table holds one 32-bit address per state, so the entry of state 34 lies 136 bytes after
    // the table's start.
    for (std::uint32_t k = 0; k < steps.size(); ++k) ram.store32(C::kStepTable + 4 * k, steps[k]);
    ram.store32(S::kCardState, copy.state);
    // All ones stands for no interrupted state. The path that confirms the card notice of state 24
    // brings no words of its own and so runs with this value, which is what makes it the case
    // without a state to return to.
    ram.store32(S::kInterruptedState, 0xFFFFFFFF);
    ram.store16(kPadWord, copy.buttons);
    // The path's own words go in last so that they win over the defaults stored above.
    for (const auto& [address, value] : copy.words) ram.store32(address, value);
  };
  return c;
}

// Runs one frame of the chapter-save screen for each path. Paths that share a state differ in
// buttons, words or callee answers, and so take different branches of one block. A new branch with
// a call in it needs a path of its own here, because only calls that a path reaches are checked
// for resuming.
TEST(CardScreenResumes, TheChapterSaveScreenResumesInEveryBlock) {
  // Each entry gives the state, the buttons, the words, the callees and the block's own calls. In
  // state 15, the scan answering 1 with port 0 selected makes 4 calls; with port 1 selected the
  // block also asks for the newest slot and makes 5. The closing paths preset the frame counter to
  // 49 and 79, one short of the calls they are named after.
  const std::vector<BlockPath> paths = {
      {"opening", 0, 0, {}, {{R::kMessage, {}}, {R::kFadeDown, {}}, {R::kFadeStart, {}}}, 3},
      {"fade done, no auto-save",
       1,
       0,
       {},
       {{R::kFadeRunning, {0}}, {R::kRequest, {}}, {R::kCopyAuto, {0}}},
       3},
      {"fade done, auto-save",
       1,
       0,
       {},
       {{R::kFadeRunning, {0}}, {R::kRequest, {}}, {R::kCopyAuto, {1}}},
       3},
      {"card notice confirmed without a state to return to",
       24,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kHidden, {}}, {R::kClose, {}}, {R::kSound, {}}, {R::kRequest, {}}},
       5},
      {"waiting step", 2, 0, {{S::kReturnState, 32}}, {{R::kWatch, {0}}, {R::kClear, {}}}, 3},
      {"question, No",
       40,
       0,
       {},
       {{R::kMessage, {}},
        {R::kPlace, {}},
        {R::kDialog, {0}},
        {R::kFadeUp, {}},
        {R::kFadeStart, {}},
        {R::kSoundStop, {}}},
       6},
      {"question, Yes",
       40,
       0,
       {},
       {{R::kMessage, {}}, {R::kPlace, {}}, {R::kDialog, {1}}, {R::kFreshBusy, {}}},
       4},
      {"port choice, confirm",
       32,
       kCircle,
       {},
       {{R::kSettled, {0}},
        {R::kMessage, {}},
        {R::kDefault, {0}},
        {R::kSound, {}},
        {R::kNextStep, {15}},
        {R::kPending, {}}},
       6},
      {"port choice, right",
       32,
       kRight,
       {},
       {{R::kSettled, {0}}, {R::kMessage, {}}, {R::kDefault, {0}}, {R::kSound, {}}},
       4},
      {"port choice, cancel",
       32,
       kCross,
       {},
       {{R::kSettled, {0}},
        {R::kMessage, {}},
        {R::kDefault, {0}},
        {R::kSound, {}},
        {R::kClose, {}}},
       5},
      {"port display, confirm",
       33,
       kCircle,
       {},
       {{R::kPortSettled, {0}},
        {R::kStateMessage, {9}},
        {R::kMessage, {}},
        {R::kPort, {}},
        {R::kSound, {}}},
       5},
      {"port display, still settling", 33, 0, {}, {{R::kPortSettled, {1}}, {R::kFresh, {}}}, 2},
      {"card scan on the auto-save port",
       15,
       0,
       {},
       {{R::kScanMin, {1}}, {R::kAutoTarget, {}}, {R::kSetUp, {}}, {R::kShown, {}}},
       4},
      {"card scan on another port",
       15,
       0,
       {{CardPortTable::kSelectedPort, 1}},
       {{R::kScanMin, {1}},
        {R::kAutoTarget, {}},
        {R::kNewest, {3}},
        {R::kSetUp, {}},
        {R::kShown, {}}},
       5},
      {"card scan running", 15, 0, {}, {{R::kScanMin, {0}}, {R::kMessage, {}}}, 2},
      {"slot list, an empty slot without room",
       34,
       0,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {3}},
        {R::kSetUp, {}},
        {R::kShown, {}},
        {R::kSlotState, {2}},
        {R::kRoom, {0}}},
       6},
      {"slot list, cancel",
       34,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-2}}, {R::kHidden, {}}, {R::kPort, {}}},
       4},
      {"slot list, card gone",
       34,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-3}}, {R::kHidden, {}}},
       3},
      {"slot question, cancel",
       17,
       kCross,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {-1}},
        {R::kPlace, {}},
        {R::kDialog, {-1}},
        {R::kSound, {}},
        {R::kClose, {}}},
       6},
      {"slot question, card gone",
       17,
       0,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {-3}},
        {R::kHidden, {}},
        {R::kClose, {}},
        {R::kFresh, {}}},
       5},
      {"prepare a new save's write",
       35,
       0,
       {},
       {{R::kMessage, {}}, {R::kSlotState, {2}}, {R::kBuild, {1}}, {R::kPostNew, {1}}},
       4},
      {"prepare an overwrite",
       35,
       0,
       {},
       {{R::kMessage, {}}, {R::kSlotState, {1}}, {R::kBuild, {1}}, {R::kPostWrite, {1}}},
       4},
      {"write done", 36, 0, {{kWriteResult, 1}}, {{R::kMessage, {}}, {R::kPending, {}}}, 2},
      {"write failed", 36, 0, {{kWriteResult, 2}}, {{R::kMessage, {}}, {R::kHidden, {}}}, 2},
      {"re-scan", 20, 0, {}, {{R::kMessage, {}}, {R::kScan, {1}}, {R::kSetUp, {}}}, 3},
      {"slot notice, confirm",
       31,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-1}}, {R::kSound, {}}},
       3},
      {"slot notice, card gone",
       31,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-3}}, {R::kHidden, {}}, {R::kFresh, {}}},
       4},
      {"second slot notice, confirm",
       49,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-1}}, {R::kSound, {}}},
       3},
      {"card notice of a failed write",
       38,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFresh, {}}},
       3},
      {"final notice",
       37,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFadeUp, {}}, {R::kFadeStart, {}}},
       4},
      {"final notice of a direct save",
       43,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFadeUp, {}}, {R::kFadeStart, {}}},
       4},
      {"direct save, preparation",
       41,
       0,
       {},
       {{R::kMessage, {}}, {R::kBuild, {1}}, {R::kPostWrite, {1}}},
       3},
      {"direct save, write", 42, 0, {{kWriteResult, 1}}, {{R::kMessage, {}}}, 1},
      {"closing, the 50th call", 47, 0, {{S::kClosingFrames, 49}}, {{R::kSoundStop, {}}}, 1},
      {"closing, the 80th call",
       47,
       0,
       {{S::kClosingFrames, 79}},
       {{R::kFadeRunning, {0}}, {R::kHidden, {}}, {R::kRequest, {}}},
       3},
      {"port question", 9, 0, {}, {{R::kQuestion, {1}}}, 1},
      {"port request", 10, 0, {}, {{R::kPortRequest, {1}}}, 1},
      {"port write", 11, 0, {}, {{R::kPortWrite, {1}}}, 1},
      {"port settle", 12, 0, {}, {{R::kPortSettle, {1}}}, 1},
      {"port notice", 13, 0, {}, {{R::kConfirmPort, {1}}}, 1},
      {"port failure notice", 14, 0, {}, {{R::kPortFailure, {1}}}, 1},
  };
  std::vector<ResumeCase> cases;
  for (const BlockPath& path : paths) cases.push_back(screen_case(path));
  const auto module = [](TranslatedFunctionTable& table) {
    register_chapter_save_screen(table);
    with_pad_and_write(table);
  };
  // The check yields one description per fault, so comparing with an empty list prints the faults
  // themselves when a path ends differently, instead of just a failed condition.
  EXPECT_EQ(fixtures::resume_faults(cases, module), std::vector<std::string>{});
}

// --- the system menu's card screens
// ---------------------------------------------------------------

// The routines the system menu's card screens call besides those of the chapter-save screen.
struct Menu {
  static constexpr std::uint32_t kAutoSave = 0x1A5DE8, kMemoryCard = 0x1A6588,
                                 kSaveAndQuit = 0x1A70D0, kPortQuestion = 0x1A48A0,
                                 kPortNotice = 0x1A49F8, kClearAutoSave = 0x1A2ED8,
                                 kWatchAndMessage = 0x1A4780, kExitLock = 0x19D810,
                                 kClearExitLock = 0x19D808;
};

// What a screen's shared blocks differ in, as the paths through them see it.
struct MenuScreen {
  // Guest address the frame is entered at. The blocks are reached from there by the card state, as
  // on the chapter-save screen.
  std::uint32_t entry;
  // The card-change check of the frame runs for these states (all but the listed ones).
  bool checks;
  // Consulted only when checks is set, so a screen without a frame check leaves it empty.
  std::vector<std::uint32_t> unchecked;
  // State numbers of blocks that the screens share but number differently: the slot list, the
  // preparation of a write, the write, and the notice of a failed write. The shared paths take
  // their state from here, while states such as 2, 15, 17 and 20 are the same on each screen and
  // are written out.
  std::uint32_t list, prepare, write, failed;
  bool list_message_while_open;
  bool takes_notice_after_wait;
  bool failed_read_clears_port;
};

// This screen has no card-change check in its frame, so menu_case adds nothing to its counts. The
// notice check does run once in its card wait, which is why takes_notice_after_wait is set and
// "card wait done" counts it among the block's own calls.
const MenuScreen kAutoSaveScreen{Menu::kAutoSave, false, {}, 16, 18, 19, 22, false, true, true};
// The list, preparation, write and failed-write states are among the unchecked ones here, so their
// paths expect no extra call. The list also draws its message only while it stays open, which
// makes its closing paths one call shorter than on the other two screens.
const MenuScreen kMemoryCardScreen{Menu::kMemoryCard,
                                   true,
                                   {10, 11, 12, 13, 14, 17, 20, 31, 34, 35, 36, 37, 38},
                                   34,
                                   35,
                                   36,
                                   38,
                                   true,
                                   false,
                                   false};
// The unchecked states are the same five as on the chapter-save screen, and the shared blocks sit
// at the same numbers as on the Memory card screen. The list in state 34 is checked here, though,
// so "list cancelled" expects 4 calls of its own plus one for the check.
const MenuScreen kSaveAndQuitScreen{
    Menu::kSaveAndQuit, true, {38, 41, 42, 43, 47}, 34, 35, 36, 38, false, false, false};

// A path through one block of a screen's frame: the card state, the buttons, the words it needs,
// its callees' answers and the stand-in calls it makes; the frame's card-change check comes on
// top where the screen runs it for the state, answering notice.
struct MenuPath {
  // A string and not a pointer to a literal, because some labels are put together in a loop.
  // menu_case hands out a pointer into it, so the path has to outlive the case made from it.
  std::string what;
  std::uint32_t state;
  std::uint16_t buttons;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
  Callees callees;
  std::uint32_t calls;
  // The answer of the frame's card-change check. 0 lets the block run; 1 reports a change, and the
  // frame then goes to the card notice instead of the block. It has no effect on a path that lists
  // the check among its own callees.
  std::int32_t notice = 0;
};

// Tells whether a frame in this state starts with the check. For the Memory card screen state 15
// gives true and state 34 false; for the auto-save set-up the first operand is already false and
// the list is not searched.
bool checks_change(const MenuScreen& screen, std::uint32_t state) {
  return screen.checks && std::find(screen.unchecked.begin(), screen.unchecked.end(), state) ==
                              screen.unchecked.end();
}

// The executable's tables (the screens' state tables among them), the path's state and words; no
// state interrupted and no port selected unless the words say so.
std::function<void(GuestRam&)> menu_prepare(
    std::uint32_t state, std::uint16_t buttons,
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words) {
  // Captures by value, since the prepare step is run long after the caller's path has been read
  // and may run more than once per case.
  return [state, buttons, words](GuestRam& ram) {
    // The whole synthetic executable goes in first, as the screens look up their blocks in its
    // state tables. The path's state is written on top of it.
    fixtures::SyntheticExecutable::data().place(ram);
    ram.store32(S::kCardState, state);
    ram.store32(S::kInterruptedState, 0xFFFFFFFF);
    ram.store32(CardPortTable::kSelectedPort, 0);
    ram.store16(kPadWord, buttons);
    // Written last so that a path can replace a default: the newest-record path stores 1 over the
    // selected port that was set to 0 just above.
    for (const auto& [address, value] : words) ram.store32(address, value);
  };
}

// Builds the run of one frame and adds the frame's check to the path's own calls. "Card wait done"
// shows the sum: the auto-save set-up gives 3 calls and adds nothing, the other two screens give 2
// and add 1, so each of them expects 3 in the end.
ResumeCase menu_case(const MenuScreen& screen, const MenuPath& path) {
  const bool checked = checks_change(screen, path.state);
  Callees callees = path.callees;
  // A path may name the notice check itself, either because its block calls it, as the closing of
  // Save and Quit does, or because the path is shared with a screen whose block does. The path's
  // own entry then stands, so that one address does not get two sets of answers.
  const bool listed = std::any_of(callees.begin(), callees.end(), [](const ResumeCase::Callee& c) {
    return c.address == R::kNotice;
  });
  if (checked && !listed) callees.push_back({R::kNotice, {path.notice}});
  // The label is passed as a pointer into the path, and the path is therefore taken from a
  // container that lives until the cases have run.
  return {path.what.c_str(),
          screen.entry,
          {},
          callees,
          {0x15FE30, 0x15FDE0, 0x104C18},
          menu_prepare(path.state, path.buttons, path.words),
          path.calls + (checked ? 1 : 0)};
}

// The paths through the blocks the three screens share, on the screen's states and parameters.
std::vector<MenuPath> shared_menu_paths(const MenuScreen& s) {
  // Calls made for the list's message before the list step. On the Memory card screen this is 0,
  // because the message comes only after the list step reports the list still open. "List
  // cancelled" is thus 0 + 3 there and 1 + 3 elsewhere, while "list still open" is 0 + 1 + 1 there
  // and 1 + 1 + 0 elsewhere, 2 on each screen.
  const std::uint32_t listed = s.list_message_while_open ? 0 : 1;
  // Address of the selected-port word, not a port number. The pair {port_one, 1} selects port 1,
  // which takes the card read through the newest-record query.
  const std::uint32_t port_one = CardPortTable::kSelectedPort;
  // The callee lists fit each screen, so some hold an entry that a given screen does not reach. A
  // failed card read lists the clearing of the port selection, and the count says whether it
  // happens: 2 calls on the auto-save set-up, 1 on the other two.
  std::vector<MenuPath> paths = {
      {"card wait done",
       2,
       0,
       {},
       {{R::kWatch, {0}}, {R::kClear, {}}, {R::kNotice, {0}}},
       s.takes_notice_after_wait ? 3u : 2u},
      {"card wait, still watching", 2, 0, {}, {{R::kWatch, {-1}}}, 1},
      {"card read, the newest record",
       15,
       0,
       {{port_one, 1}},
       {{R::kScanMin, {1}},
        {R::kAutoTarget, {}},
        {R::kNewest, {3}},
        {R::kSetUp, {}},
        {R::kShown, {}}},
       5},
      {"card read failed",
       15,
       0,
       {},
       {{R::kScanMin, {-1}}, {R::kClear, {}}},
       s.failed_read_clears_port ? 2u : 1u},
      {"card read pending", 15, 0, {}, {{R::kScanMin, {0}}, {R::kMessage, {}}}, 2},
      {"list cancelled",
       s.list,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-2}}, {R::kHidden, {}}, {R::kPort, {}}},
       listed + 3},
      {"list, card gone",
       s.list,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-3}}, {R::kHidden, {}}},
       listed + 2},
      {"list still open",
       s.list,
       0,
       {},
       {{R::kMessage, {}}, {R::kListStep, {-1}}},
       listed + 1 + (s.list_message_while_open ? 1u : 0u)},
      {"list, an empty record with room",
       s.list,
       0,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {3}},
        {R::kSetUp, {}},
        {R::kShown, {}},
        {R::kSlotState, {2}},
        {R::kRoom, {1}}},
       listed + 5},
      {"overwrite question, card gone",
       17,
       0,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {-3}},
        {R::kHidden, {}},
        {R::kClose, {}},
        {R::kFresh, {}}},
       5},
      {"overwrite question cancelled",
       17,
       kCross,
       {},
       {{R::kMessage, {}},
        {R::kListStep, {0}},
        {R::kPlace, {}},
        {R::kDialog, {-1}},
        {R::kSound, {}},
        {R::kClose, {}}},
       6},
      {"prepare a new record",
       s.prepare,
       0,
       {},
       {{R::kMessage, {}}, {R::kSlotState, {2}}, {R::kBuild, {1}}, {R::kPostNew, {1}}},
       4},
      {"prepare an overwrite",
       s.prepare,
       0,
       {},
       {{R::kMessage, {}}, {R::kSlotState, {1}}, {R::kBuild, {1}}, {R::kPostWrite, {1}}},
       4},
      {"write done", s.write, 0, {{kWriteResult, 1}}, {{R::kMessage, {}}, {R::kPending, {}}}, 2},
      {"write failed", s.write, 0, {{kWriteResult, 2}}, {{R::kMessage, {}}, {R::kHidden, {}}}, 2},
      {"written, scanned", 20, 0, {}, {{R::kMessage, {}}, {R::kScan, {1}}, {R::kSetUp, {}}}, 3},
      {"failed write notice confirmed",
       s.failed,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFresh, {}}},
       3},
  };
  // States 31 and 49 are two notices over the slot list with the same calls, so one pair of paths
  // serves both. The list step answers -3 when the card is gone and -1 while the list is open; in
  // the second case the confirm button ends the notice.
  for (const std::uint32_t notice : {31u, 49u}) {
    const std::string name = notice == 31 ? "empty-record notice" : "restricted-record notice";
    paths.push_back({name + ", card gone",
                     notice,
                     0,
                     {},
                     {{R::kMessage, {}}, {R::kListStep, {-3}}, {R::kHidden, {}}, {R::kFresh, {}}},
                     4});
    paths.push_back({name + " confirmed",
                     notice,
                     kCircle,
                     {},
                     {{R::kMessage, {}}, {R::kListStep, {-1}}, {R::kSound, {}}},
                     3});
  }
  // The order matters: entry k is the one callee of state 9 + k, so the array runs from the
  // question in state 9 to the failure notice in state 14.
  const std::uint32_t steps[] = {R::kQuestion,   R::kPortRequest, R::kPortWrite,
                                 R::kPortSettle, R::kConfirmPort, R::kPortFailure};
  // For k = 3 this gives state 12 with the port settle step. Each block makes a single call, and
  // menu_case adds the frame's check where it applies: the Memory card screen checks state 9 but
  // not 10 to 14, so its first path expects 2 calls and the other five expect 1.
  for (std::uint32_t k = 0; k < 6; ++k) {
    paths.push_back({"card request step " + std::to_string(k), 9 + k, 0, {}, {{steps[k], {1}}}, 1});
  }
  return paths;
}

// The port choice and the status notices of the Memory card and Save and Quit screens.
std::vector<MenuPath> port_choice_paths(bool leaves) {
  // One list covers right, confirm and cancel, so it is longer than what each of them reaches. The
  // first four callees are the calls of a press to the right. Confirming adds the next step, whose
  // answer 15 is the card read's state, and the card check request, for 6.
  const Callees choice = {{R::kSettled, {0}}, {R::kMessage, {}},    {R::kDefault, {0}},
                          {R::kSound, {}},    {R::kNextStep, {15}}, {R::kPending, {}},
                          {R::kClear, {}},    {R::kClose, {}},      {R::kRequest, {}}};
  // With leaves set, cancelling the port choice ends the whole screen and makes 7 calls; without
  // it the screen goes on to another step and makes 5. If the cards changed, the settled check
  // answers 1 and the block stops after that one call.
  return {
      {"port choice, right", 32, kRight, {}, choice, 4},
      {"port choice confirmed to a read", 32, kCircle, {}, choice, 6},
      {"port choice cancelled", 32, kCross, {}, choice, leaves ? 7u : 5u},
      {"port choice, the cards changed", 32, 0, {}, {{R::kSettled, {1}}}, 1},
      {"status notices confirmed",
       33,
       kCircle,
       {},
       {{R::kPortSettled, {0}},
        {R::kStateMessage, {9}},
        {R::kMessage, {}},
        {R::kPort, {}},
        {R::kSound, {}}},
       5},
      {"status notices, card changed", 33, 0, {}, {{R::kPortSettled, {1}}, {R::kFresh, {}}}, 2},
  };
}

std::vector<MenuPath> auto_save_paths() {
  std::vector<MenuPath> paths = shared_menu_paths(kAutoSaveScreen);
  // Serves the notices of states 21 and 23. They have six possible callees between them, of which
  // each confirmed path makes 5 calls.
  const Callees walk = {{R::kPortSettled, {0}}, {R::kMessage, {}}, {R::kPort, {}},
                        {R::kSound, {}},        {R::kHidden, {}},  {R::kRequest, {}}};
  // The port question answers 1 for a confirmed port and 2 for a cancelled one. Confirming asks
  // for the next step and requests the card check, 3 calls with the question itself; cancelling
  // closes the dialog, 2 calls.
  const std::vector<MenuPath> own = {
      {"start", 0, 0, {}, {{R::kMessage, {}}}, 1},
      {"port question confirmed to a read",
       7,
       0,
       {},
       {{Menu::kPortQuestion, {1}}, {R::kNextStep, {15}}, {R::kPending, {}}},
       3},
      {"port question cancelled", 7, 0, {}, {{Menu::kPortQuestion, {2}}, {R::kClose, {}}}, 2},
      {"port notice", 8, 0, {}, {{Menu::kPortNotice, {1}}}, 1},
      {"written notice confirmed", 21, kCircle, {}, walk, 5},
      {"written notice, card changed", 21, 0, {}, {{R::kPortSettled, {1}}, {R::kFresh, {}}}, 2},
      {"final notice confirmed", 23, kCircle, {}, walk, 5},
  };
  paths.insert(paths.end(), own.begin(), own.end());
  return paths;
}

// Shared paths, the port choice that leaves the screen on cancel, and the blocks of this screen
// alone.
std::vector<MenuPath> memory_card_paths() {
  std::vector<MenuPath> paths = shared_menu_paths(kMemoryCardScreen);
  const std::vector<MenuPath> choice = port_choice_paths(true);
  paths.insert(paths.end(), choice.begin(), choice.end());
  // The card change during a read is the path with a notice answer of 1. State 15 is checked on
  // this screen, so the frame calls the check and then makes the 3 calls of the switch to the card
  // notice, 4 in all, without reaching the scan.
  const std::vector<MenuPath> own = {
      {"start", 0, 0, {}, {{R::kMessage, {}}, {R::kCopyAuto, {}}}, 2},
      {"card notice confirmed with no state to return to",
       24,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kHidden, {}}, {R::kClose, {}}, {R::kSound, {}}, {R::kRequest, {}}},
       5},
      {"a card change during a card read",
       15,
       0,
       {},
       {{R::kMessage, {}}, {R::kHidden, {}}, {R::kClose, {}}},
       3,
       1},
      {"save complete confirmed",
       37,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kHidden, {}}, {R::kRequest, {}}},
       4},
  };
  paths.insert(paths.end(), own.begin(), own.end());
  return paths;
}

// Shared paths, the port choice that stays on the screen when cancelled, and the quit, save and
// closing blocks. The two questions before leaving have many outcomes, so their callee lists are
// built once and varied by the answers.
std::vector<MenuPath> save_and_quit_paths() {
  std::vector<MenuPath> paths = shared_menu_paths(kSaveAndQuitScreen);
  const std::vector<MenuPath> choice = port_choice_paths(false);
  paths.insert(paths.end(), choice.begin(), choice.end());
  // The quit question's box and its answers' callees.
  const auto quit = [](std::vector<std::int32_t> copies, std::int32_t step, std::int32_t lock) {
    // copies holds the answers of the auto-save target copy, step the dialog's answer (1 for Yes,
    // -1 for cancel) and lock the answer of the exit lock. The list is the union for the different
    // outcomes. Choosing a save makes 6 calls with the lock at 0 and 7 with it at 1, whichever
    // copy answer is given.
    return Callees{{R::kMessage, {}},         {R::kCopyAuto, std::move(copies)},
                   {R::kPlace, {}},           {R::kDialog, {step}},
                   {R::kSound, {}},           {R::kClose, {}},
                   {R::kRequest, {}},         {Menu::kExitLock, {lock}},
                   {Menu::kClearExitLock, {}}};
  };
  // State 0 runs on into the quit question within the same frame, so it needs that question's
  // callees as well. Clearing the auto-save target is added here because the quit paths in state
  // 39 do not list it.
  Callees start = quit({0}, 0, 0);
  start.push_back({Menu::kClearAutoSave, {}});
  // Shared by the Yes answers of states 40 and 50. Both draw the message, place the box and step
  // the dialog; the save question then makes one more call, 4 in all, and the no-save question
  // three more, 6 in all.
  const Callees box = {{R::kMessage, {}},   {R::kPlace, {}},     {R::kDialog, {1, -1}},
                       {R::kSound, {}},     {R::kFreshBusy, {}}, {R::kFadeUp, {}},
                       {R::kFadeStart, {}}, {R::kSoundStop, {}}};
  // The 80th closing call names the notice check although state 47 is not a checked state: the
  // block calls it itself on the way out, so it belongs to the path's own 4 calls and menu_case
  // adds none.
  const std::vector<MenuPath> own = {
      {"card notice confirmed",
       24,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kHidden, {}}, {R::kClose, {}}, {R::kSound, {}}},
       4},
      {"start, then quitting without a save", 0, 0, {}, start, 7},
      {"quit question cancelled", 39, kCross, {}, quit({0}, -1, 0), 7},
      {"quit question, a save without auto-save while the exit is locked",
       39,
       0,
       {},
       quit({0, 0}, 1, 1),
       7},
      {"quit question, a save without auto-save", 39, 0, {}, quit({0, 0}, 1, 0), 6},
      {"quit question, a save to the auto-save record", 39, 0, {}, quit({0, 1}, 1, 0), 6},
      {"quit question, a save to the auto-save record while the exit is locked",
       39,
       0,
       {},
       quit({0, 1}, 1, 1),
       7},
      {"save question, Yes", 40, 0, {}, box, 4},
      {"save question cancelled",
       40,
       kCross,
       {},
       {{R::kMessage, {}}, {R::kPlace, {}}, {R::kDialog, {-1}}, {R::kSound, {}}},
       4},
      {"no-save question, Yes", 50, 0, {}, box, 6},
      {"no-save question cancelled",
       50,
       kCross,
       {},
       {{R::kMessage, {}}, {R::kPlace, {}}, {R::kDialog, {-1}}, {R::kSound, {}}},
       4},
      {"direct save, preparation",
       41,
       0,
       {},
       {{R::kMessage, {}}, {R::kBuild, {1}}, {R::kPostWrite, {1}}},
       3},
      {"direct save, write", 42, 0, {{kWriteResult, 1}}, {{R::kMessage, {}}}, 1},
      {"save complete confirmed",
       37,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFadeUp, {}}, {R::kFadeStart, {}}},
       4},
      {"direct save complete confirmed",
       43,
       kCircle,
       {},
       {{R::kMessage, {}}, {R::kSound, {}}, {R::kFadeUp, {}}, {R::kFadeStart, {}}},
       4},
      {"locked fade-out", 48, 0, {}, {{R::kFadeUp, {}}, {R::kFadeStart, {}}}, 2},
      {"closing, the 50th call", 47, 0, {{S::kClosingFrames, 49}}, {{R::kSoundStop, {}}}, 1},
      {"closing, the 80th call",
       47,
       0,
       {{S::kClosingFrames, 79}},
       {{R::kFadeRunning, {0}}, {R::kHidden, {}}, {R::kNotice, {}}, {R::kRequest, {}}},
       4},
  };
  paths.insert(paths.end(), own.begin(), own.end());
  return paths;
}

// A named function rather than a lambda because two tests use it: the screens' frames and the port
// question and notice are registered by the same module.
void with_card_menu_screens(TranslatedFunctionTable& table) {
  register_card_menu_screens(table);
  with_pad_and_write(table);
}

// Runs one frame per path on each of the three screens. The address of the screen and its
// parameters come from the MenuScreen, the paths from the builder that was given the same one;
// pairing a screen with another's paths would put the states and counts out of step.
TEST(CardScreenResumes, TheSystemMenusCardScreensResumeInEveryBlock) {
  struct Screen {
    const char* name;
    const MenuScreen& screen;
    std::vector<MenuPath> paths;
  };
  const Screen screens[] = {{"auto-save set-up", kAutoSaveScreen, auto_save_paths()},
                            {"Memory card", kMemoryCardScreen, memory_card_paths()},
                            {"Save and Quit", kSaveAndQuitScreen, save_and_quit_paths()}};
  // Many labels are the same on the three screens, "write done" for one, so the trace adds the
  // screen's name to a reported fault.
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    std::vector<ResumeCase> cases;
    // The loop variable is a reference into the screens array, which stays in scope until the
    // check below is done. The labels the cases point to are therefore still there when a fault is
    // described.
    for (const MenuPath& path : screen.paths) cases.push_back(menu_case(screen.screen, path));
    EXPECT_EQ(fixtures::resume_faults(cases, with_card_menu_screens), std::vector<std::string>{});
  }
}

TEST(CardScreenResumes, TheAutoSavePortQuestionAndNoticeResume) {
  // Covers the different presses: 5 calls for right and for confirm, 6 for cancel. A settled check
  // that answers 1 instead means the cards are being refreshed, and the routine returns after that
  // one call.
  const Callees question = {{R::kSettled, {0}}, {R::kMessage, {}}, {R::kDefault, {0}},
                            {R::kClose, {}},    {R::kSound, {}},   {R::kClear, {}}};
  // The watch answers 1 while the card is unchanged, and the notice goes on to the button and the
  // sound, 3 calls. With 0 it stops after the watch, 2 calls, so no button is needed in that path.
  const Callees notice = {{R::kStateMessage, {9}}, {Menu::kWatchAndMessage, {1}}, {R::kSound, {}}};
  // The question takes the address of the selected-port word as its second argument and works on
  // the port through it, so the word's address is passed and not its value.
  const std::uint32_t port = CardPortTable::kSelectedPort;
  // Builds a case with one pad entry as its only translated helper. The card state is set to 0
  // merely to give it a value: the run starts at the routine itself, and no state table leads to
  // it.
  const auto on = [](const char* what, std::uint32_t entry, std::vector<std::uint64_t> arguments,
                     Callees callees, std::uint16_t buttons, std::uint32_t calls) {
    return ResumeCase{what,
                      entry,
                      std::move(arguments),
                      std::move(callees),
                      {0x15FE30},
                      menu_prepare(0, buttons, {}),
                      calls};
  };
  const std::vector<ResumeCase> cases = {
      on("question, right", Menu::kPortQuestion, {5, port}, question, kRight, 5),
      on("question confirmed", Menu::kPortQuestion, {5, port}, question, kCircle, 5),
      on("question cancelled", Menu::kPortQuestion, {5, port}, question, kCross, 6),
      on("question while the cards are refreshed", Menu::kPortQuestion, {5, port},
         {{R::kSettled, {1}}}, 0, 1),
      on("notice confirmed", Menu::kPortNotice, {0, 3}, notice, kCircle, 3),
      on("notice, card changed", Menu::kPortNotice, {0, 3},
         {{R::kStateMessage, {9}}, {Menu::kWatchAndMessage, {0}}}, 0, 2),
  };
  EXPECT_EQ(fixtures::resume_faults(cases, with_card_menu_screens), std::vector<std::string>{});
}

// --- the shared routines
// ---------------------------------------------------------------------------

// The game's tables the shared routines read, as the synthetic executable places them, and the
// slot list's rows pointed at its three views.
void place_tables(GuestRam& ram) {
  using C = fixtures::SyntheticCardScreenData;
  // Page and count targets are stored in one loop bounded by the page targets, so the two lists
  // have to be equally long.
  for (std::uint32_t k = 0; k < C::kPageTargets.size(); ++k) {
    ram.store32(C::kPageTable + 4 * k, C::kPageTargets[k]);
    ram.store32(C::kCountTable + 4 * k, C::kCountTargets[k]);
  }
  for (std::uint32_t k = 0; k < C::kMessageTargets.size(); ++k) {
    ram.store32(C::kMessageTable + 4 * k, C::kMessageTargets[k]);
  }
  for (std::uint32_t k = 0; k < C::kNextStepTargets.size(); ++k) {
    ram.store32(C::kNextStepTable + 4 * k, C::kNextStepTargets[k]);
  }
  // The rows point at views that lie 100 bytes apart, at offsets 0, 100 and 200. Scrolling works
  // through these pointers, so they have to be set before a list routine runs.
  for (std::uint32_t k = 0; k < 3; ++k) {
    ram.store32(CardSlotList::kRowTable + 4 * k, CardSlotList::kViews + 100 * k);
  }
}

// A case of a shared routine: its arguments, callees and the words it needs (a pad word among
// them), on the tables placed.
ResumeCase shared_case(const char* what, std::uint32_t entry, std::vector<std::uint64_t> arguments,
                       Callees callees, std::vector<std::pair<std::uint32_t, std::uint32_t>> words,
                       std::uint32_t calls, std::vector<std::uint32_t> translated = {}) {
  translated.insert(translated.end(), {0x15FE30, 0x15FDE0, 0x15FF88, 0x104C18});
  return {what,
          entry,
          std::move(arguments),
          std::move(callees),
          std::move(translated),
          [words](GuestRam& ram) {
            // Tables first, then the case's words, so that a case can change a table entry as well
            // as a plain variable.
            place_tables(ram);
            // The pad word goes in as 32 bits here, although the pad reads 16. Guest memory is
            // little-endian, so the buttons in the low half land at kPadWord itself, and the write
            // result four bytes further on is left alone.
            for (const auto& [address, value] : words) ram.store32(address, value);
          },
          calls};
}

// Takes the module's registration as a function pointer, so each test states which module it runs,
// and adds the pad and the write step to the same table.
void expect_resumes(const std::vector<ResumeCase>& cases,
                    void (*register_module)(TranslatedFunctionTable&)) {
  const auto module = [register_module](TranslatedFunctionTable& table) {
    register_module(table);
    with_pad_and_write(table);
  };
  EXPECT_EQ(fixtures::resume_faults(cases, module), std::vector<std::string>{});
}

TEST(CardScreenResumes, TheFadeAndTheDialogResume) {
  expect_resumes({shared_case("fade step", 0x1A1B98, {}, {{0x19E3E8, {}}}, {}, 1)},
                 register_card_screen_fade);
  // The toggle path presses 0x10, the bit that also moves the slot list's selection up. The
  // confirm path presets the cursor to 1, so the dialog is confirmed on a position other than 0.
  // Each makes one call, for the sound.
  expect_resumes(
      {shared_case("dialog toggle", 0x1A2D80, {}, {{R::kSound, {}}}, {{kPadWord, 0x10}}, 1),
       shared_case("dialog confirm", 0x1A2D80, {}, {{R::kSound, {}}},
                   {{kPadWord, kCircle}, {CardDialog::kCursor, 1}}, 1)},
      register_card_screen_dialog);
}

TEST(CardScreenResumes, ThePortTableResumes) {
  // One set of card-port reads serves all the cases below. Their answers differ from one another,
  // so a value that is taken from the wrong call after a resume can show up as a different end
  // state.
  const Callees port_reads = {{0x106DD8, {}},  {0x106EC8, {1, 2}}, {0x106EF8, {1}},
                              {0x106F60, {3}}, {0x106F10, {0}},    {0x106FD0, {1}},
                              {0x104998, {}},  {0x106090, {1}}};
  // Clearing the selection expects 0 calls: it has no return to resume at, and the case pins down
  // that it stays a routine without calls. The ports themselves are passed as arguments, port 0 to
  // the settled check and port 1 to the read.
  expect_resumes(
      {shared_case("both ports", 0x1A3D38, {}, port_reads, {}, 5),
       shared_case("both ports settled", 0x1A3F08, {}, port_reads, {}, 3),
       shared_case("port 0 settled", 0x1A4140, {0}, port_reads, {}, 2),
       shared_case("port 1", 0x1A4328, {1}, port_reads, {}, 3),
       shared_case("default port", 0x1A3AA0, {}, port_reads, {}, 1),
       shared_case("clear the selection", 0x1A3A28, {}, port_reads, {}, 0),
       shared_case("fresh check", 0x1A3CC0, {}, port_reads, {}, 1),
       shared_case("fresh check while busy", 0x1A3C98, {}, port_reads, {}, 1),
       shared_case("auto-save target", 0x1A2EE8, {AutoSaveTargetCopy::kThird}, port_reads, {}, 1)},
      register_card_port_table);
}

TEST(CardScreenResumes, TheCardScreenStepsResume) {
  const Callees steps = {{0x104998, {}},    {0x107518, {}},  {0x107600, {1}},     {0x107610, {1}},
                         {0x1A4328, {0}},   {0x1A4140, {0}}, {0x1A3CC0, {}},      {R::kMessage, {}},
                         {0x1A3F08, {0}},   {R::kClose, {}}, {R::kHidden, {}},    {R::kPlace, {}},
                         {R::kDialog, {1}}, {R::kSound, {}}, {R::kFreshBusy, {}}, {0x105DE8, {1}},
                         {0x1A3D38, {0}}};
  // The port question runs the real watch-and-message routine, and the port notice also runs the
  // real card check request. Parking inside these nested routines has to unwind through two
  // translated frames and come back through both, which the cases with a single routine do not
  // exercise.
  expect_resumes(
      {shared_case("card check request", 0x1A44B0, {}, steps, {}, 1),
       shared_case("scan with its minimum", 0x1A44D8, {0}, steps, {}, 3),
       shared_case("scan", 0x1A45B0, {0}, steps, {}, 3),
       shared_case("watch and message", 0x1A4780, {0, 3}, steps, {}, 3),
       shared_case("card watch", 0x1A4838, {6}, steps, {}, 1),
       shared_case("port question", 0x1A4A88, {0, 3}, steps, {{kPadWord, kCross}}, 5, {0x1A4780}),
       shared_case("port request", 0x1A4B30, {0, 3}, steps, {}, 2),
       shared_case("port settle", 0x1A4BE8, {0, 3}, steps, {}, 2),
       shared_case("port write", 0x1A4B70, {0, 3}, steps, {{kWriteResult, 1}}, 2),
       shared_case("port notice", 0x1A4C20, {0, 3}, steps, {{kPadWord, kCircle}}, 5,
                   {0x1A4780, 0x1A44B0}),
       shared_case("port failure notice", 0x1A4CC8, {0, 3}, steps, {{kPadWord, kCircle}}, 3)},
      register_card_screen_steps);
}

TEST(CardScreenResumes, ThePreparationResumes) {
  const Callees callees = {{0x1A2D60, {}},   {R::kClear, {}}, {R::kFresh, {}}, {R::kClose, {}},
                           {R::kHidden, {}}, {0x1A1B18, {}},  {0x1A2ED8, {}},  {kScreen, {}}};
  expect_resumes({shared_case("preparation", 0x1A8728, {1}, callees, {}, 9)},
                 register_card_screen_preparation);
}

TEST(CardScreenResumes, TheSlotListResumes) {
  const Callees list = {{0x107750, {1}}, {0x106090, {1}}, {0x1077A0, {}},  {0x1077B8, {}},
                        {0x1077D0, {}},  {0x1077E8, {2}}, {0x107788, {}},  {0x101350, {1}},
                        {0x1AD730, {0}}, {0x1AD580, {1}}, {0x100410, {1}}, {0x107518, {}},
                        {0x107600, {1}}, {R::kSound, {}}};
  // A list of 10 slots, 6 of them counted as entries, with the view scrolled down. The selection
  // sits in row 2, the last of the three rows, so moving down from here cannot just move the row
  // and has to scroll.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> vi4v = {
      {CardSlotList::kStory, 1},     {CardSlotList::kSlotCount, 10}, {CardSlotList::kEntryCount, 6},
      {CardSlotList::kSelection, 2}, {CardSlotList::kRow, 2},        {CardSlotList::kTop, 3}};
  const auto with = [&](Callees extra) {
    Callees all = list;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The page runner makes 23 calls to a list of 14 callees, so it resumes many times at the same
  // few return points inside its loops. The fourth argument of the set-up picks its form: 0 builds
  // the list with 4 calls, 1 a single slot with 2. Selection up starts in row 0 and selection down
  // in row 2, the two edges where the list scrolls.
  expect_resumes({shared_case("page runner, a filled vi4v slot", 0x1AA508,
                              {CardSlotList::kViews, 4}, list, vi4v, 23),
                  shared_case("count of the filled slots", 0x1AA7A8, {0x1E4BD10, 0x1E4BD14},
                              with({{0x1AA508, {1, 0, 1}}}), vi4v, 10),
                  shared_case("count below a slot", 0x1AA458, {3}, list, vi4v, 3),
                  shared_case("page fill", 0x1AA850, {CardSlotList::kViews, 1, 10},
                              with({{0x1AA508, {1, 0, 1}}}), vi4v, 5),
                  shared_case("set-up of the list", 0x1AAB70, {0x1500000, 0, 1, 0, 2},
                              with({{0x1AA7A8, {6}}, {0x1AA458, {2}}, {0x1AA850, {}}}), vi4v, 4),
                  shared_case("set-up of one slot", 0x1AAB70, {0x1500000, 0, 1, 1, 2},
                              with({{0x1AA508, {1}}}), vi4v, 2),
                  shared_case("selection up", 0x1AAB00, {}, with({{0x1AA920, {}}}),
                              {{CardSlotList::kSelection, 3}, {CardSlotList::kRow, 0}}, 2),
                  shared_case("selection down", 0x1AAA78, {}, with({{0x1AA9B8, {}}}), vi4v, 2),
                  shared_case("scroll up", 0x1AA920, {}, with({{0x1AA508, {0, 0, 1}}}),
                              {{CardSlotList::kViews, 3}}, 3),
                  shared_case("scroll down", 0x1AA9B8, {}, with({{0x1AA508, {0, 1}}}),
                              {{CardSlotList::kSlotCount, 10}}, 2),
                  shared_case("card present", 0x1AA428, {}, list, vi4v, 2),
                  shared_case("input step, up", 0x1AAD40, {},
                              with({{0x1AA428, {1}}, {0x1AAB00, {}}}), {{kPadWord, 0x10}}, 2),
                  shared_case("input step, confirm", 0x1AAD40, {}, with({{0x1AA428, {1}}}),
                              {{kPadWord, kCircle}}, 2),
                  shared_case("input step, cancel", 0x1AAD40, {}, with({{0x1AA428, {1}}}),
                              {{kPadWord, kCross}}, 2)},
                 register_card_slot_list);
}

// The chart layout over a one-column chart: the row values of one row and column, through the
// row build (on the row values' own frame, which holds the build's show-all selector) and its
// label search, which follows a link to its end and takes a start label.
TEST(CardScreenResumes, TheChartLayoutResumes) {
  // The row values are written to four consecutive words from here, at 0x1F80010 to 0x1F8001C,
  // clear of the input values at 0x1F80040 and of the label at 0x1F80100.
  constexpr std::uint32_t kResults = 0x1F80010;
  constexpr std::uint32_t kValues = 0x1F80040;
  constexpr std::uint32_t kLabel = 0x1F80100;
  fixtures::ChartSemantics semantics;
  semantics.groups = {{400, 1, {}}, {401, 0, {}}, {402, 0, {}}, {403, 0, {}}};
  // A single cell entry in list 0 gives the chart its one column. The three rows carry different
  // marks, targets and times, so values from a neighbouring row would differ from those of the row
  // asked for.
  semantics.lists[0] = {
      fixtures::ChartCellEntry{{{400, 1}}, {{1, 7, 0, 1, 1}, {2, 8, 1, 2, 2}, {3, 9, 2, 3, 3}}}};
  semantics.marks = {"", "m1", "m2", "m3"};
  semantics.targets = {"", "t1", "t2", "t3"};
  semantics.times = {{8, 10}, {9, 20}, {10, 30}};
  fixtures::TimeChartContents contents;
  contents.semantics = semantics;
  const std::vector<std::uint8_t> chart = fixtures::build_time_chart_file(contents).bytes;
  // The file's bytes are captured by value because the prepare step lays out the chart afresh in
  // each run's memory. The layout routine reads the workspace, so the chart has to be in place
  // before the routine is entered.
  const auto prepare = [chart](GuestRam& ram) {
    build_time_chart(ram, kTimeChartWorkspace, kTimeChartWorkspaceSize, chart);
    ram.store32(kValues, 1);
    // Little-endian storage puts the lowest byte first: 0x6C, 0x65, 0x61 and 0x66 are the letters
    // in reading order.
    ram.store32(kLabel, 0x6661656C);  // "leaf"
  };
  // 0x1FC490 does not give the same answer throughout: three times 1, then 0. A run that repeated
  // or skipped one of its calls when resuming would see the 0 at a different point of the search
  // and end elsewhere.
  const Callees callees = {
      {0x1FDA0C, {1}}, {0x10C898, {0}}, {0x1FC490, {1, 1, 1, 0}}, {0x175F78, {}}};
  std::vector<ResumeCase> cases = {
      {"row values of row 2, column 0",
       0x1AD580,
       {kResults, kResults + 4, kResults + 8, kResults + 12, 2, 0, kValues, kLabel},
       callees,
       {0x1ACA08},
       prepare,
       8},
  };
  // The layout module is passed as it is, without the pad and the write step, as this case names
  // neither among its translated routines.
  EXPECT_EQ(fixtures::resume_faults(cases, register_time_chart_layout), std::vector<std::string>{});
}

}  // namespace
}  // namespace hq7

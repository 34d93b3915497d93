// The system menu's three memory-card screens: the auto-save set-up (screen 12), the Memory card
// screen (5) and Save and Quit (14). Each runs one block a frame, chosen by the card state word
// through the game's table of block addresses; the blocks the screens have in common are written
// once and take the screen's parameters (its mode word, its port question state, its result word,
// its list, preparation, write and failure states and their messages). Their entry stubs set the
// card mode words every frame and jump to the screen; the port question and the port notice of the
// auto-save set-up are routines of their own.

#include <algorithm>
#include <cstdint>
#include <span>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using S = CardScreenState;
using T = CardPortTable;
using menu_screens::kLeft;
using menu_screens::kRight;
using menu_screens::kSoundConfirm;
using menu_screens::kSoundLeave;
using menu_screens::kSoundMove;

constexpr std::uint32_t kAutoSaveScreen = 0x1A5DE8;
constexpr std::uint32_t kMemoryCardScreen = 0x1A6588;
constexpr std::uint32_t kSaveAndQuitScreen = 0x1A70D0;
constexpr std::uint32_t kAutoSaveStub = 0x1A89E0;
constexpr std::uint32_t kMemoryCardStub = 0x1A8A00;
constexpr std::uint32_t kSaveAndQuitStub = 0x1A8A20;
constexpr std::uint32_t kPortQuestion = 0x1A48A0;
constexpr std::uint32_t kPortNotice = 0x1A49F8;
// The system menu's exit lock: its test and its clear.
constexpr std::uint32_t kExitLockSet = 0x19D810;
constexpr std::uint32_t kClearExitLock = 0x19D808;

constexpr std::uint32_t kSlotTable = CardCheck::kSlotTable;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kNoticeState = 24;
constexpr std::uint32_t kWaitState = 2;
constexpr std::uint32_t kReadState = 15;
constexpr std::uint32_t kOverwriteState = 17;
constexpr std::uint32_t kWrittenState = 20;
constexpr std::uint32_t kEmptyNoticeState = 31;
constexpr std::uint32_t kRestrictedNoticeState = 49;
constexpr std::uint32_t kClosingState = 47;

// The skeleton's frame: sp+0 the newly pressed buttons, sp+2 the held ones, sp+4 and sp+8 the
// auto-save port and record, sp+12 a record's state or a write's outcome.
constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
constexpr std::uint32_t kPressedWord = 0;
constexpr std::uint32_t kHeldWord = 2;
constexpr std::uint32_t kAutoPort = 4;
constexpr std::uint32_t kAutoRecord = 8;
constexpr std::uint32_t kOutcomeWord = 12;

// The skeleton's call sites, from the screen's entry.
constexpr std::uint32_t kPressedSite = 0x10;
constexpr std::uint32_t kHeldSite = 0x1C;
constexpr std::uint32_t kNoticeSite = 0x2C;
constexpr std::uint32_t kTableJumpSite = 0x40;

struct Screen;
// A block: off is 0 on its start, else the resume address less the block's address B.
using Block = std::uint64_t (*)(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B);

struct BlockEntry {
  std::uint32_t address;
  Block run;
};

// What a screen's shared blocks differ in.
struct Screen {
  std::uint32_t entry;
  std::uint32_t end;
  std::uint32_t table;
  std::uint32_t entries;
  std::uint32_t notice_argument;  // of the card wait and the middle panel's messages
  std::uint32_t mode;             // m: the messages' second parameter, the port steps' a1
  std::uint32_t question;         // B: the port question state
  std::uint32_t result;           // R
  std::uint32_t list_state, list_message;
  std::uint32_t prepare_state, prepare_message;
  std::uint32_t builder_flag;  // the record builders' a2
  std::uint32_t write_state, write_message;
  std::uint32_t after_written;
  std::uint32_t failed_state, failed_message;
  std::uint32_t empty_message, restricted_message;
  bool takes_notice_after_wait;  // the card wait asks the save module for its notice
  bool failed_read_clears_port;  // a failed card read clears the port before the card wait
  bool clears_before_steps;      // the wait, the port question and the read clear the reset
  bool list_message_while_open;  // the list shows its message only while it stays open
  bool reads_held;               // the skeleton reads the held buttons as well
  std::span<const std::uint32_t> unchecked;  // states without the card-change check
  bool checks;                               // the card-change check runs at all
  std::span<const BlockEntry> blocks;        // by address
};

std::uint64_t finish(GuestCode& g, std::int32_t result) {
  return menu_screens::leave_with(g, kFrame, result);
}
std::uint64_t stay(GuestCode& g) { return finish(g, 0); }
std::uint64_t go_to(GuestCode& g, std::uint32_t state) {
  g.store32(S::kCardState, state);
  return stay(g);
}
std::uint64_t restart(GuestCode& g, std::uint32_t question) {
  g.store32(S::kCardState, kWaitState);
  g.store32(S::kReturnState, question);
  return stay(g);
}
std::uint32_t port(GuestCode& g) { return g.load32(T::kSelectedPort); }
std::uint32_t panel(GuestCode& g) { return port(g) + CardMessage::kPortPanel; }
std::uint32_t port_state(GuestCode& g, std::uint32_t p) {
  return g.load32(T::port_word(T::kPortState, p));
}
std::uint16_t pressed(GuestCode& g) { return g.load16(g.sp() + kPressedWord); }
bool confirmed(GuestCode& g) { return (pressed(g) & kCircleOrL2) != 0; }
bool cancelled(GuestCode& g) { return (pressed(g) & kCrossOrL1) != 0; }
std::int32_t result(GuestCode& g) { return v0_signed(g.context()); }
void keep_result(GuestCode& g, const Screen& s) { g.store32(s.result, g.context().w(kV0)); }
void sound(GuestCode& g, std::uint32_t n) { set_menu_sound_arguments(g.context(), n); }
void fade_length(GuestCode& g) { g.context().fpr[12] = g.load32(ScreenFade::kSaveAndQuitLength); }

// Call site k of a block at B is B + 4k; its resume offset is 4k + 8.
constexpr std::uint32_t at(std::uint32_t k) { return 4 * k + 8; }

#define CALL(target, k)                           \
  do {                                            \
    if (!g.call((target), B + 4 * (k))) return 0; \
  } while (false)

#define RESUME_CASES_BEGIN(s) \
  switch (off) {              \
    case 0:                   \
      break;                  \
    default:                  \
      raise_unknown_resume_point((s).entry, B + off);

#define RESUME_CASES_END }

// Nothing: the entry of every state without a block of its own.
std::uint64_t block_none(GuestCode& g, std::uint32_t, const Screen&, std::uint32_t) {
  return stay(g);
}

// The card wait: until the card statuses are current, then the return state.
std::uint64_t block_card_wait(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_watch;
  case at(2):
    goto after_notice;
  case at(3):
    return go_to(g, g.load32(S::kReturnState));
    RESUME_CASES_END
    if (s.clears_before_steps) {
      g.store32(S::kResetSelection, 0);
      g.store32(T::kSelectedPort, kNone);
    }
    set_arguments(g.context(), s.notice_argument);
    CALL(Routines::kCardWatch, 1);
  after_watch:
    if (result(g) < 0) return stay(g);
    if (s.takes_notice_after_wait) CALL(Routines::kTakeNotice, 2);
  after_notice:
    CALL(Routines::kClearSelection, 3);
    return go_to(g, g.load32(S::kReturnState));
}

// The card request flow of a port whose card needs one: each state runs one step for the
// selected port and sets the state its answer names.
constexpr std::int32_t kKeep = -100;
constexpr std::int32_t kRestart = -101;
constexpr std::int32_t kQuestion = -102;
struct PortStep {
  std::uint32_t step;
  bool keeps_result;
  bool any_nonzero;  // every non-zero answer is "done"
  std::int32_t on_negative;
  std::int32_t on_one;
  std::int32_t on_two;
};
constexpr PortStep kRequestSteps[6] = {
    {Routines::kPortQuestion, true, false, kRestart, 10, kQuestion},
    {Routines::kPortRequest, false, true, kKeep, 11, kKeep},
    {Routines::kPortWrite, true, false, 14, 12, kKeep},
    {Routines::kPortSettle, false, true, kKeep, 13, kKeep},
    {Routines::kConfirmPort, true, false, kRestart, 15, kKeep},
    {Routines::kPortFailure, true, false, kKeep, kRestart, kKeep},
};

std::uint64_t request_step(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B,
                           std::uint32_t index) {
  const PortStep& step = kRequestSteps[index];
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_step;
    RESUME_CASES_END
    if (index == 0 && s.clears_before_steps) g.store32(S::kResetSelection, 0);
    set_arguments(ctx, port(g), s.mode);
    CALL(step.step, 1);
  after_step:
    if (step.keeps_result) keep_result(g, s);
    const std::int32_t answer = result(g);
    std::int32_t next = kKeep;
    if (answer < 0) next = step.on_negative;
    if (answer == 1 || (step.any_nonzero && answer != 0)) next = step.on_one;
    if (answer == 2) next = step.on_two;
    if (next == kRestart) return restart(g, s.question);
    if (next == kQuestion) return go_to(g, s.question);
    if (next == kKeep) return stay(g);
    return go_to(g, static_cast<std::uint32_t>(next));
}
std::uint64_t block_request_0(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 0);
}
std::uint64_t block_request_1(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 1);
}
std::uint64_t block_request_2(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 2);
}
std::uint64_t block_request_3(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 3);
}
std::uint64_t block_request_4(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 4);
}
std::uint64_t block_request_5(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  return request_step(g, off, s, B, 5);
}

// The card read of the selected port; once read, the list is set up with the auto-save record
// (on its port) or the listing's newest record selected.
std::uint64_t block_card_read(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_read;
  case at(2):
    goto after_target;
  case at(3):
    goto after_newest;
  case at(4):
    goto after_set_up;
  case at(5):
    return go_to(g, s.list_state);
  case at(6):
    return restart(g, s.question);
  case at(7):
    return stay(g);
    RESUME_CASES_END
    if (s.clears_before_steps) g.store32(S::kResetSelection, 0);
    set_arguments(ctx, port(g));
    CALL(Routines::kScanWithMinimum, 1);
  after_read:
    keep_result(g, s);
    if (result(g) < 0) {
      if (!s.failed_read_clears_port) return go_to(g, s.question);
      CALL(Routines::kClearSelection, 6);
      return restart(g, s.question);
    }
    if (result(g) != 1) {
      set_message_arguments(ctx, 0, panel(g), s.mode, 0);
      CALL(Routines::kSetMessage, 7);
      return stay(g);
    }
    g.store32(S::kResetSelection, 1);
    set_arguments(ctx, g.sp() + kAutoPort, g.sp() + kAutoRecord);
    CALL(Routines::kAutoSaveTarget, 2);
  after_target:
    if (g.load32(g.sp() + kAutoPort) == port(g)) goto set_up;
    set_arguments(ctx, kSlotTable);
    CALL(Routines::kNewestSlot, 3);
  after_newest:
    g.store32(g.sp() + kAutoRecord, ctx.w(kV0));
  set_up:
    set_arguments(ctx, kSlotTable, port(g), 1, 0);
    ctx.set_w(kT0, g.load32(g.sp() + kAutoRecord));
    CALL(Routines::kListSetUp, 4);
  after_set_up:
    CALL(Routines::kListShown, 5);
    return go_to(g, s.list_state);
}

// The record list: a chosen record shows alone, and its state decides the next one.
std::uint64_t block_record_list(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_step;
  case at(3):
    goto after_cancel_hidden;
  case at(4):
    return go_to(g, s.question);
  case at(5):
    return restart(g, s.question);
  case at(6):
    goto after_single;
  case at(7):
    goto after_shown;
  case at(8):
    goto after_record_state;
  case at(9):
    goto after_room;
  case at(10):
    return stay(g);
    RESUME_CASES_END
    if (!s.list_message_while_open) {
      set_message_arguments(ctx, static_cast<std::int32_t>(s.list_message), panel(g), s.mode, 15);
      CALL(Routines::kSetMessage, 1);
    }
  after_message:
    g.store32(S::kResetSelection, 1);
    CALL(Routines::kListStep, 2);
  after_step:
    keep_result(g, s);
    if (result(g) == -2) {
      CALL(Routines::kListHidden, 3);
    after_cancel_hidden:
      set_arguments(ctx, port(g) == 0 ? 1 : 0);
      CALL(Routines::kRefreshPort, 4);
      return go_to(g, s.question);
    }
    if (result(g) == -3) {
      CALL(Routines::kListHidden, 5);
      return restart(g, s.question);
    }
    if (result(g) < 0) {
      if (!s.list_message_while_open) return stay(g);
      set_message_arguments(ctx, static_cast<std::int32_t>(s.list_message), panel(g), s.mode, 15);
      CALL(Routines::kSetMessage, 10);
      return stay(g);
    }
    set_arguments(ctx, kSlotTable, port(g), 1, 1);
    ctx.set_w(kT0, g.load32(s.result));
    CALL(Routines::kListSetUp, 6);
  after_single:
    CALL(Routines::kListShown, 7);
  after_shown:
    set_arguments(ctx, kSlotTable, g.load32(s.result));
    CALL(Routines::kSlotState, 8);
  after_record_state:
    switch (ctx.w(kV0)) {
      case 2:
        set_arguments(ctx, kSlotTable);
        CALL(Routines::kTableHasRoom, 9);
        goto after_room;
      case 3:
      case 4:
        return go_to(g, kRestrictedNoticeState);
      default:
        return go_to(g, kOverwriteState);
    }
  after_room:
    return go_to(g, ctx.w(kV0) != 0 ? s.prepare_state : kEmptyNoticeState);
}

// The question before overwriting a record: Yes prepares the save, No reads the card again.
std::uint64_t block_overwrite(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_step;
  case at(3):
    goto after_hidden;
  case at(4):
    goto after_close;
  case at(5):
    return restart(g, s.question);
  case at(6):
    goto after_place;
  case at(7):
    goto after_dialog;
  case at(8):
    goto after_cancel_sound;
  case at(9):
    return go_to(g, kReadState);
    RESUME_CASES_END
    set_message_arguments(ctx, 20, panel(g), s.mode, 15);
    CALL(Routines::kSetMessage, 1);
  after_message:
    CALL(Routines::kListStep, 2);
  after_step:
    if (result(g) == -3) {
      CALL(Routines::kListHidden, 3);
    after_hidden:
      CALL(Routines::kCloseDialog, 4);
    after_close:
      CALL(Routines::kFreshCheck, 5);
      return restart(g, s.question);
    }
    set_arguments(ctx, 256, 280, 0);
    CALL(Routines::kPlaceDialog, 6);
  after_place:
    CALL(Routines::kDialogStep, 7);
  after_dialog:
    if (result(g) == 0) return go_to(g, kReadState);
    if (result(g) == 1) return go_to(g, s.prepare_state);
    if (!cancelled(g)) return stay(g);
    sound(g, kSoundLeave);
    CALL(kMenuSoundRoutine, 8);
  after_cancel_sound:
    CALL(Routines::kCloseDialog, 9);
    return go_to(g, kReadState);
}

// The save record built and the write of the chosen record posted.
std::uint64_t block_prepare(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_record_state;
  case at(3):
    goto after_build;
  case at(4):
    goto after_post;
  case at(5):
    goto after_post;
    RESUME_CASES_END
    set_message_arguments(ctx, static_cast<std::int32_t>(s.prepare_message), panel(g), s.mode, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    set_arguments(ctx, kSlotTable, g.load32(s.result));
    CALL(Routines::kSlotState, 2);
  after_record_state:
    g.store32(g.sp() + kOutcomeWord, ctx.w(kV0));
    CALL(Routines::kBuildRecord, 3);
  after_build:
    if (ctx.w(kV0) == 0) return stay(g);
    {
      const std::uint32_t record_state = g.load32(g.sp() + kOutcomeWord);
      set_arguments(ctx, port(g), g.load32(s.result), s.builder_flag);
      if (record_state >= 2 && record_state <= 4) {
        CALL(Routines::kPostNewWrite, 4);
      } else {
        CALL(Routines::kPostWrite, 5);
      }
    }
  after_post:
    if (ctx.w(kV0) == 0) return stay(g);
    return go_to(g, s.write_state);
}

// One step of the write: written, a fresh card check (20); failed, the list hidden.
std::uint64_t block_write(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_write;
  case at(3):
    return go_to(g, kWrittenState);
  case at(4):
    return go_to(g, s.failed_state);
    RESUME_CASES_END
    set_message_arguments(ctx, static_cast<std::int32_t>(s.write_message), panel(g), s.mode, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    set_arguments(ctx, g.sp() + kOutcomeWord);
    CALL(Routines::kWriteStep, 2);
  after_write:
    if (ctx.w(kV0) != 0) return stay(g);
    if (g.load32(g.sp() + kOutcomeWord) == 1) {
      CALL(Routines::kMarkCheckPending, 3);
      return go_to(g, kWrittenState);
    }
    CALL(Routines::kListHidden, 4);
    return go_to(g, s.failed_state);
}

// The card scan after a write; the written record then shows alone.
std::uint64_t block_written(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_scan;
  case at(3):
    return go_to(g, s.after_written);
    RESUME_CASES_END
    set_message_arguments(ctx, static_cast<std::int32_t>(s.write_message), panel(g), s.mode, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    set_arguments(ctx, port(g));
    CALL(Routines::kScan, 2);
  after_scan:
    if (ctx.w(kV0) == 0) return stay(g);
    set_arguments(ctx, kSlotTable, port(g), 1, 1);
    ctx.set_w(kT0, g.load32(s.result));
    CALL(Routines::kListSetUp, 3);
    return go_to(g, s.after_written);
}

// The notice of a failed write; a confirm restarts at the card wait with no port selected.
std::uint64_t block_failed(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_sound;
  case at(3):
    goto after_check;
    RESUME_CASES_END
    set_message_arguments(ctx, static_cast<std::int32_t>(s.failed_message), panel(g), s.mode, 17);
    CALL(Routines::kSetMessage, 1);
  after_message:
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 2);
  after_sound:
    CALL(Routines::kFreshCheck, 3);
  after_check:
    g.store32(S::kResetSelection, 0);
    g.store32(T::kSelectedPort, kNone);
    return restart(g, s.question);
}

// A notice about the chosen record (an empty one without room, or a restricted one); a confirm
// reads the card again.
std::uint64_t record_notice(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B,
                            std::uint32_t message) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_step;
  case at(3):
    goto after_hidden;
  case at(4):
    return restart(g, s.question);
  case at(5):
    return go_to(g, kReadState);
    RESUME_CASES_END
    set_message_arguments(ctx, static_cast<std::int32_t>(message), panel(g), s.mode, 17);
    CALL(Routines::kSetMessage, 1);
  after_message:
    CALL(Routines::kListStep, 2);
  after_step:
    if (result(g) == -3) {
      CALL(Routines::kListHidden, 3);
    after_hidden:
      CALL(Routines::kFreshCheck, 4);
      return restart(g, s.question);
    }
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 5);
    return go_to(g, kReadState);
}
std::uint64_t block_empty_notice(GuestCode& g, std::uint32_t off, const Screen& s,
                                 std::uint32_t B) {
  return record_notice(g, off, s, B, s.empty_message);
}
std::uint64_t block_restricted_notice(GuestCode& g, std::uint32_t off, const Screen& s,
                                      std::uint32_t B) {
  return record_notice(g, off, s, B, s.restricted_message);
}

// The walk over both ports of the written and final notices and the status notices: the port not
// selected refreshed, the selected one refreshed with settling and given its message. A changed
// card restarts at once (or, with stop_only, ends the walk and leaves the restart stored). The
// message is fixed, or (fixed < 0) the one of the port's state. true: the walk is done, false:
// the block has returned (v0 holds its return value in *out).
struct PortWalk {
  std::int32_t fixed;
  bool reset_after_message;
  bool stop_only;
};

// k0 is the walk's first call site; it uses k0 to k0 + 4.
bool walk_ports(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B, std::uint32_t k0,
                const PortWalk& w, std::uint64_t& out) {
  GuestContext& ctx = g.context();
  const std::uint32_t loop_head = B + 4 * k0 - 4;
  if (off == at(k0)) goto after_settled;
  if (off == at(k0 + 1)) {
    if (w.stop_only) goto done;
    out = restart(g, s.question);
    return false;
  }
  if (off == at(k0 + 2)) goto after_state_message;
  if (off == at(k0 + 3)) goto after_message;
  if (off == at(k0 + 4)) goto next_port;
  ctx.set_w(kS0, 0);
port_step:
  set_arguments(ctx, ctx.w(kS0));
  if (ctx.w(kS0) != port(g)) {
    if (!g.call(Routines::kRefreshPort, B + 4 * (k0 + 4))) {
      out = 0;
      return false;
    }
    goto next_port;
  }
  if (!g.call(Routines::kRefreshPortSettled, B + 4 * k0)) {
    out = 0;
    return false;
  }
after_settled:
  if (ctx.w(kV0) != 0) {
    g.store32(S::kCardState, kWaitState);
    g.store32(S::kReturnState, s.question);
    if (!g.call(Routines::kFreshCheck, B + 4 * (k0 + 1))) {
      out = 0;
      return false;
    }
    if (w.stop_only) goto done;
    out = stay(g);
    return false;
  }
  if (w.fixed < 0) {
    set_arguments(ctx, port_state(g, ctx.w(kS0)), 2);
    if (!g.call(Routines::kStateMessage, B + 4 * (k0 + 2))) {
      out = 0;
      return false;
    }
    goto after_state_message;
  }
  ctx.set_w(kV0, static_cast<std::uint32_t>(w.fixed));
after_state_message:
  set_message_arguments(ctx, result(g), ctx.w(kS0) + CardMessage::kPortPanel, s.mode, 17);
  if (!g.call(Routines::kSetMessage, B + 4 * (k0 + 3))) {
    out = 0;
    return false;
  }
after_message:
  if (w.reset_after_message) g.store32(S::kResetSelection, 1);
next_port:
  if (ctx.w(kS0) == 0) {
    ctx.set_w(kS0, 1);
    g.loop(loop_head);
    goto port_step;
  }
done:
  return true;
}

// The written notice (auto-save set-up): a confirm hides the list and shows the final notice.
std::uint64_t block_written_notice(GuestCode& g, std::uint32_t off, const Screen& s,
                                   std::uint32_t B) {
  std::uint64_t out = 0;
  RESUME_CASES_BEGIN(s)
  case at(1):
  case at(2):
  case at(3):
  case at(4):
  case at(5):
    break;
  case at(6):
    goto after_sound;
  case at(7):
    return go_to(g, 23);
    RESUME_CASES_END
    if (!walk_ports(g, off, s, B, 1, {23, false, false}, out)) return out;
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 6);
  after_sound:
    CALL(Routines::kListHidden, 7);
    return go_to(g, 23);
}

// The final notice (auto-save set-up): a confirm ends the screen.
std::uint64_t block_final_notice(GuestCode& g, std::uint32_t off, const Screen& s,
                                 std::uint32_t B) {
  std::uint64_t out = 0;
  RESUME_CASES_BEGIN(s)
  case at(1):
  case at(2):
  case at(3):
  case at(4):
  case at(5):
    break;
  case at(6):
    goto after_sound;
  case at(7):
    return finish(g, 1);
    RESUME_CASES_END
    if (!walk_ports(g, off, s, B, 1, {33, true, false}, out)) return out;
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 6);
  after_sound:
    set_arguments(g.context(), 0);
    CALL(Routines::kRequestStart, 7);
    return finish(g, 1);
}

// The status notices of both ports (Memory card, Save and Quit): a confirm goes back to the port
// choice.
std::uint64_t block_status_notices(GuestCode& g, std::uint32_t off, const Screen& s,
                                   std::uint32_t B) {
  std::uint64_t out = 0;
  const bool stop_only = s.entry == kMemoryCardScreen;
  RESUME_CASES_BEGIN(s)
  case at(1):
  case at(2):
  case at(3):
  case at(4):
  case at(5):
    break;
  case at(6):
    return go_to(g, s.question);
    RESUME_CASES_END
    if (!walk_ports(g, off, s, B, 1, {-1, false, stop_only}, out)) return out;
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 6);
    return go_to(g, s.question);
}

// The port choice of the Memory card and Save and Quit screens: Right and Left move, a confirm
// takes the state of the port's card, a cancel leaves (Memory card) or goes back to the save
// question (Save and Quit).
std::uint64_t block_port_choice(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  const bool leaves = s.entry == kMemoryCardScreen;
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_refresh;
  case at(2):
    goto after_message;
  case at(3):
    goto after_default;
  case at(4):
    return stay(g);
  case at(5):
    goto after_confirm_sound;
  case at(6):
    goto after_next_step;
  case at(7):
    return stay(g);
  case at(8):
    goto after_cancel_sound;
  case at(9):
    goto after_cancel_clear;
  case at(10):
    goto after_cancel_close;
  case at(11):
    return finish(g, 1);
    RESUME_CASES_END
    CALL(Routines::kRefreshBothSettled, 1);
  after_refresh:
    if (ctx.w(kV0) != 0) return restart(g, s.question);
    set_message_arguments(ctx, 14, CardMessage::kMiddlePanel, 3, 15);
    CALL(Routines::kSetMessage, 2);
  after_message:
    CALL(Routines::kDefaultPort, 3);
  after_default : {
    if (g.load32(S::kResetSelection) != 0 || menu_screens::signed_word(g, T::kSelectedPort) < 0) {
      g.store32(T::kSelectedPort, ctx.w(kV0));
    }
    g.store32(S::kResetSelection, 0);
    const std::uint16_t buttons = pressed(g);
    if ((buttons & (kRight | kLeft)) != 0) {
      const std::uint32_t wanted = (buttons & kRight) != 0 ? 1 : 0;
      if (port(g) == wanted) return stay(g);
      g.store32(T::kSelectedPort, wanted);
      sound(g, kSoundMove);
      CALL(kMenuSoundRoutine, 4);
      return stay(g);
    }
    if ((buttons & kCircleOrL2) != 0) {
      sound(g, kSoundConfirm);
      CALL(kMenuSoundRoutine, 5);
      goto after_confirm_sound;
    }
    if ((buttons & kCrossOrL1) == 0) return stay(g);
    sound(g, kSoundLeave);
    CALL(kMenuSoundRoutine, 8);
    goto after_cancel_sound;
  }
  after_confirm_sound:
    set_arguments(ctx, port_state(g, port(g)), 2);
    CALL(Routines::kStateNextStep, 6);
  after_next_step:
    g.store32(S::kCardState, ctx.w(kV0));
    if (ctx.w(kV0) != kReadState) return stay(g);
    CALL(Routines::kMarkCheckPending, 7);
    return stay(g);
  after_cancel_sound:
    if (leaves) {
      CALL(Routines::kClearSelection, 9);
    } else {
      g.store32(S::kResetSelection, 1);
    }
  after_cancel_clear:
    CALL(Routines::kCloseDialog, 10);
  after_cancel_close:
    if (!leaves) return go_to(g, 40);
    set_arguments(ctx, 0);
    CALL(Routines::kRequestStart, 11);
    return finish(g, 1);
}

// The card-change notice: its message names the auto-save port of the screen's copy; a confirm
// returns to the interrupted state, or (Memory card, none kept) ends the screen.
std::uint64_t block_card_notice(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  GuestContext& ctx = g.context();
  const bool memory_card = s.entry == kMemoryCardScreen;
  const std::uint32_t copy = memory_card ? AutoSaveTargetCopy::kFirst : AutoSaveTargetCopy::kSecond;
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_hidden;
  case at(3):
    goto after_close;
  case at(4):
    goto after_sound;
  case at(5):
    return finish(g, 1);
    RESUME_CASES_END
    set_message_arguments(
        ctx, 29, g.load32(copy + AutoSaveTargetCopy::kPort) + CardMessage::kPortPanel, 0, 17);
    CALL(Routines::kSetMessage, 1);
  after_message:
    CALL(Routines::kListHidden, 2);
  after_hidden:
    CALL(Routines::kCloseDialog, 3);
  after_close:
    g.store32(S::kResetSelection, 1);
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 4);
  after_sound:
    if (!memory_card || menu_screens::signed_word(g, S::kInterruptedState) >= 0) {
      return go_to(g, g.load32(S::kInterruptedState));
    }
    set_arguments(ctx, 0);
    CALL(Routines::kRequestStart, 5);
    return finish(g, 1);
}

// ---- The auto-save set-up's own blocks.

// 0: the start: no port, then the card wait before the port question.
std::uint64_t block_auto_start(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
    RESUME_CASES_END
    set_message_arguments(g.context(), 0, 5, 1, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    g.store32(S::kArgument, 0);
    g.store32(T::kSelectedPort, kNone);
    g.store32(S::kCardState, kWaitState);
    g.store32(S::kReturnState, s.question);
    g.store32(S::kResetSelection, 0);
    return stay(g);
}

// 7: the port question; a confirm takes the next state of the port's card, a cancel ends.
std::uint64_t block_auto_question(GuestCode& g, std::uint32_t off, const Screen& s,
                                  std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_question;
  case at(2):
    goto after_next_step;
  case at(3):
    return stay(g);
  case at(4):
    return finish(g, 1);
    RESUME_CASES_END
    set_arguments(ctx, 5, T::kSelectedPort);
    CALL(kPortQuestion, 1);
  after_question:
    keep_result(g, s);
    if (result(g) < 0) return restart(g, s.question);
    if (result(g) == 2) {
      CALL(Routines::kCloseDialog, 4);
      return finish(g, 1);
    }
    if (result(g) != 1) return stay(g);
    set_arguments(ctx, port_state(g, port(g)), 1);
    CALL(Routines::kStateNextStep, 2);
  after_next_step:
    g.store32(S::kCardState, ctx.w(kV0));
    if (ctx.w(kV0) != kReadState) return stay(g);
    CALL(Routines::kMarkCheckPending, 3);
    return stay(g);
}

// 8: the port notice; a confirm goes back to the port question.
std::uint64_t block_auto_port_notice(GuestCode& g, std::uint32_t off, const Screen& s,
                                     std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_notice;
    RESUME_CASES_END
    set_arguments(g.context(), port(g), port_state(g, port(g)));
    CALL(kPortNotice, 1);
  after_notice:
    keep_result(g, s);
    if (result(g) < 0) return restart(g, s.question);
    if (result(g) == 1) return go_to(g, s.question);
    return stay(g);
}

// ---- The Memory card screen's own blocks.

// 0: the start: no port, the auto-save copy taken, no interrupted state; the card wait before the
// port choice.
std::uint64_t block_memory_start(GuestCode& g, std::uint32_t off, const Screen& s,
                                 std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_copy;
    RESUME_CASES_END
    set_message_arguments(g.context(), 0, CardMessage::kMiddlePanel, 1, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    g.store32(T::kSelectedPort, kNone);
    g.store32(S::kResetSelection, 0);
    g.store32(S::kArgument, 0);
    set_arguments(g.context(), AutoSaveTargetCopy::kFirst);
    CALL(Routines::kCopyAutoSave, 2);
  after_copy:
    g.store32(S::kInterruptedState, kNone);
    return restart(g, s.question);
}

// 37: "Save complete."; a confirm ends the screen.
std::uint64_t block_memory_complete(GuestCode& g, std::uint32_t off, const Screen& s,
                                    std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_sound;
  case at(3):
    goto after_hidden;
  case at(4):
    return finish(g, 1);
    RESUME_CASES_END
    set_message_arguments(g.context(), 27, panel(g), 3, 17);
    CALL(Routines::kSetMessage, 1);
  after_message:
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 2);
  after_sound:
    CALL(Routines::kListHidden, 3);
  after_hidden:
    g.store32(S::kResetSelection, 1);
    set_arguments(g.context(), 0);
    CALL(Routines::kRequestStart, 4);
    return finish(g, 1);
}

// ---- The Save and Quit screen's own blocks.

// A two-option box at (256, 216) with the given option, its step's answer in v0. k0 and k0 + 1
// are its call sites.
bool ask_box(GuestCode& g, std::uint32_t off, std::uint32_t B, std::uint32_t k0,
             std::uint32_t option) {
  if (off == at(k0)) goto after_place;
  set_arguments(g.context(), 256, 216, option);
  if (!g.call(Routines::kPlaceDialog, B + 4 * k0)) return false;
after_place:
  return g.call(Routines::kDialogStep, B + 4 * (k0 + 1));
}

// The quit question (39), also run at the end of the start's frame; its call sites lie in the
// start's block from Q.
constexpr std::uint32_t kQuitQuestion = 0x1A7210;
std::uint64_t quit_question(GuestCode& g, std::uint32_t off, const Screen& s) {
  constexpr std::uint32_t B = kQuitQuestion;
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_copy;
  case at(3):
    if (!ask_box(g, off, B, 3, 0)) return 0;
    goto after_step;
  case at(4):
    goto after_step;
  case at(5):
    goto after_cancel_sound;
  case at(6):
    goto after_cancel_close;
  case at(7):
    return finish(g, 1);
  case at(8):
    return finish(g, 1);
  case at(9):
    goto after_switch;
  case at(10):
    goto after_lock_off;
  case at(11):
    return go_to(g, 40);
  case at(12):
    goto after_lock_on;
  case at(13):
    return stay(g);
    RESUME_CASES_END
    set_message_arguments(ctx, 36, 7, kNone, 15);
    CALL(Routines::kSetMessage, 1);
  after_message:
    g.store32(S::kArgument, 0);
    set_arguments(ctx, AutoSaveTargetCopy::kSecond);
    CALL(Routines::kCopyAutoSave, 2);
  after_copy:
    if (!ask_box(g, 0, B, 3, 0)) return 0;
  after_step:
    if (result(g) < 0) {
      if (!cancelled(g)) return stay(g);
      sound(g, kSoundLeave);
      CALL(kMenuSoundRoutine, 5);
    after_cancel_sound:
      CALL(Routines::kCloseDialog, 6);
    after_cancel_close:
      set_arguments(ctx, 0);
      CALL(Routines::kRequestStart, 7);
      return finish(g, 1);
    }
    if (result(g) == 0) {
      set_arguments(ctx, 0);
      CALL(Routines::kRequestStart, 8);
      return finish(g, 1);
    }
    set_arguments(ctx, AutoSaveTargetCopy::kSecond);
    CALL(Routines::kCopyAutoSave, 9);
  after_switch:
    if (ctx.w(kV0) == 0) {
      CALL(kExitLockSet, 10);
    after_lock_off:
      if (ctx.w(kV0) == 0) return go_to(g, 40);
      CALL(kClearExitLock, 11);
      return go_to(g, 40);
    }
    CALL(kExitLockSet, 12);
  after_lock_on:
    if (ctx.w(kV0) != 0) {
      g.store32(S::kCardState, 48);
      CALL(kClearExitLock, 13);
      return stay(g);
    }
    g.store32(S::kSaveAndQuitRecord,
              g.load32(AutoSaveTargetCopy::kSecond + AutoSaveTargetCopy::kSlot));
    g.store32(T::kSelectedPort, g.load32(AutoSaveTargetCopy::kSecond + AutoSaveTargetCopy::kPort));
    return go_to(g, 41);
}

// 0: the start: the save module's request 1, the auto-save copy cleared, then the quit question.
std::uint64_t block_quit_start(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  if (B + off >= kQuitQuestion) return quit_question(g, B + off - kQuitQuestion, s);
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_request;
  case at(2):
    goto after_clear;
    RESUME_CASES_END
    set_arguments(g.context(), 1);
    CALL(Routines::kRequestStart, 1);
  after_request:
    set_arguments(g.context(), AutoSaveTargetCopy::kSecond);
    CALL(Routines::kClearAutoSave, 2);
  after_clear:
    g.store32(S::kCardState, 39);
    return quit_question(g, 0, s);
}

std::uint64_t block_quit_question(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t) {
  if (off != 0) raise_unknown_resume_point(s.entry, off);
  return quit_question(g, 0, s);
}

// 40: the save question: No asks about quitting without a save, Yes goes to the port choice.
std::uint64_t block_save_question(GuestCode& g, std::uint32_t off, const Screen& s,
                                  std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    if (!ask_box(g, off, B, 2, 1)) return 0;
    goto after_step;
  case at(3):
    goto after_step;
  case at(4):
    return go_to(g, 39);
  case at(5):
    return restart(g, s.question);
    RESUME_CASES_END
    set_message_arguments(ctx, 34, CardMessage::kMiddlePanel, 3, 15);
    CALL(Routines::kSetMessage, 1);
  after_message:
    if (!ask_box(g, 0, B, 2, 1)) return 0;
  after_step:
    if (result(g) < 0) {
      if (!cancelled(g)) return stay(g);
      sound(g, kSoundLeave);
      CALL(kMenuSoundRoutine, 4);
      return go_to(g, 39);
    }
    if (result(g) == 0) return go_to(g, 50);
    g.store32(T::kSelectedPort, kNone);
    g.store32(S::kResetSelection, 0);
    CALL(Routines::kFreshCheckBusy, 5);
    return restart(g, s.question);
}

// The fade-out's start: the fade up over the screen's length, then the closing (47). k0 and
// k0 + 1 are its call sites.
std::uint64_t start_closing(GuestCode& g, std::uint32_t off, std::uint32_t B, std::uint32_t k0) {
  if (off == at(k0 + 1)) return go_to(g, kClosingState);
  if (off != at(k0)) {
    fade_length(g);
    if (!g.call(Routines::kFadePrepareUp, B + 4 * k0)) return 0;
  }
  if (!g.call(Routines::kFadeStart, B + 4 * (k0 + 1))) return 0;
  return go_to(g, kClosingState);
}

// 50: the no-save question: Yes fades out with the sound stopped, No goes back.
std::uint64_t block_no_save_question(GuestCode& g, std::uint32_t off, const Screen& s,
                                     std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    if (!ask_box(g, off, B, 2, 0)) return 0;
    goto after_step;
  case at(3):
    goto after_step;
  case at(4):
    return go_to(g, 40);
  case at(5):
    goto after_prepare;
  case at(6):
    goto after_start;
  case at(7):
    return go_to(g, kClosingState);
    RESUME_CASES_END
    set_message_arguments(ctx, 39, 7, kNone, 15);
    CALL(Routines::kSetMessage, 1);
  after_message:
    if (!ask_box(g, 0, B, 2, 0)) return 0;
  after_step:
    if (result(g) < 0) {
      if (!cancelled(g)) return stay(g);
      sound(g, kSoundLeave);
      CALL(kMenuSoundRoutine, 4);
      return go_to(g, 40);
    }
    if (result(g) == 0) return go_to(g, 40);
    fade_length(g);
    CALL(Routines::kFadePrepareUp, 5);
  after_prepare:
    CALL(Routines::kFadeStart, 6);
  after_start:
    set_arguments(ctx, 30, 0);
    CALL(Routines::kSoundStop, 7);
    return go_to(g, kClosingState);
}

// 41: the save straight to the auto-save record: the record built and its write posted.
std::uint64_t block_direct_prepare(GuestCode& g, std::uint32_t off, const Screen& s,
                                   std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_build;
  case at(3):
    goto after_post;
    RESUME_CASES_END
    set_message_arguments(ctx, 37, panel(g), 3, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    CALL(Routines::kBuildRecord, 2);
  after_build:
    if (ctx.w(kV0) == 0) return stay(g);
    set_arguments(ctx, port(g), g.load32(S::kSaveAndQuitRecord), 0);
    CALL(Routines::kPostWrite, 3);
  after_post:
    if (ctx.w(kV0) == 0) return stay(g);
    return go_to(g, 42);
}

// 42: one step of the direct save's write.
std::uint64_t block_direct_write(GuestCode& g, std::uint32_t off, const Screen& s,
                                 std::uint32_t B) {
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    goto after_write;
    RESUME_CASES_END
    set_message_arguments(ctx, 37, panel(g), 3, 0);
    CALL(Routines::kSetMessage, 1);
  after_message:
    set_arguments(ctx, g.sp() + kOutcomeWord);
    CALL(Routines::kWriteStep, 2);
  after_write:
    if (ctx.w(kV0) != 0) return stay(g);
    return go_to(g, g.load32(g.sp() + kOutcomeWord) == 1 ? 43 : s.failed_state);
}

// 37 and 43: "Save complete."; a confirm fades out.
std::uint64_t block_quit_complete(GuestCode& g, std::uint32_t off, const Screen& s,
                                  std::uint32_t B) {
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_message;
  case at(2):
    return start_closing(g, 0, B, 3);
  case at(3):
  case at(4):
    return start_closing(g, off, B, 3);
    RESUME_CASES_END
    set_message_arguments(g.context(), 27, panel(g), 3, 17);
    CALL(Routines::kSetMessage, 1);
  after_message:
    if (!confirmed(g)) return stay(g);
    sound(g, kSoundConfirm);
    CALL(kMenuSoundRoutine, 2);
    return start_closing(g, 0, B, 3);
}

// 48: the fade-out without a notice.
std::uint64_t block_quit_locked(GuestCode& g, std::uint32_t off, const Screen& s, std::uint32_t B) {
  if (off != 0 && off != at(1) && off != at(2)) raise_unknown_resume_point(s.entry, B + off);
  return start_closing(g, off, B, 1);
}

// 47: the fade-out: the timed sound stop on the 50th frame; from the 80th, once the fade is done,
// the list hidden, the card notice taken, the save module back to its idle request, and -1.
std::uint64_t block_quit_closing(GuestCode& g, std::uint32_t off, const Screen& s,
                                 std::uint32_t B) {
  constexpr std::uint32_t kSoundStopFrame = 49;
  constexpr std::int32_t kMinimumFrames = 80;
  GuestContext& ctx = g.context();
  RESUME_CASES_BEGIN(s)
  case at(1):
    goto after_sound_stop;
  case at(2):
    goto after_running;
  case at(3):
    goto after_hidden;
  case at(4):
    goto after_notice;
  case at(5):
    return finish(g, -1);
    RESUME_CASES_END {
      const std::uint32_t frames = g.load32(S::kClosingFrames);
      g.store32(S::kClosingFrames, frames + 1);
      if (frames == kSoundStopFrame) {
        set_arguments(ctx, 30, 0);
        CALL(Routines::kSoundStop, 1);
      }
    }
  after_sound_stop:
    if (menu_screens::signed_word(g, S::kClosingFrames) < kMinimumFrames) return stay(g);
    CALL(Routines::kFadeRunning, 2);
  after_running:
    if (ctx.w(kV0) != 0) return stay(g);
    CALL(Routines::kListHidden, 3);
  after_hidden:
    g.store32(S::kResetSelection, 1);
    CALL(Routines::kTakeNotice, 4);
  after_notice:
    set_arguments(ctx, 0);
    CALL(Routines::kRequestStart, 5);
    return finish(g, -1);
}

#undef RESUME_CASES_END
#undef RESUME_CASES_BEGIN
#undef CALL

// ---- The screens' blocks, in address order (a resume address belongs to the block that starts
// at or below it).

constexpr BlockEntry kAutoSaveBlocks[] = {
    {0x1A5E28, block_auto_start},       {0x1A5E6C, block_none},
    {0x1A5E74, block_card_wait},        {0x1A5EA0, block_auto_question},
    {0x1A5F24, block_auto_port_notice}, {0x1A5F58, block_request_0},
    {0x1A5F80, block_request_1},        {0x1A5FA0, block_request_2},
    {0x1A5FCC, block_request_3},        {0x1A5FE0, block_request_4},
    {0x1A6008, block_request_5},        {0x1A6028, block_card_read},
    {0x1A60C4, block_record_list},      {0x1A61A0, block_overwrite},
    {0x1A6260, block_prepare},          {0x1A62E0, block_write},
    {0x1A6338, block_written},          {0x1A6380, block_written_notice},
    {0x1A6408, block_failed},           {0x1A645C, block_final_notice},
    {0x1A64F0, block_empty_notice},     {0x1A6554, block_restricted_notice},
};
constexpr BlockEntry kMemoryCardBlocks[] = {
    {0x1A6668, block_memory_start}, {0x1A66AC, block_none},
    {0x1A66C4, block_card_wait},    {0x1A66F8, block_request_0},
    {0x1A6754, block_request_1},    {0x1A6770, block_request_2},
    {0x1A67A0, block_request_3},    {0x1A67BC, block_request_4},
    {0x1A67E4, block_request_5},    {0x1A6804, block_card_read},
    {0x1A68AC, block_overwrite},    {0x1A6958, block_written},
    {0x1A69A0, block_card_notice},  {0x1A6A18, block_empty_notice},
    {0x1A6A7C, block_port_choice},  {0x1A6BD0, block_status_notices},
    {0x1A6C98, block_record_list},  {0x1A6D6C, block_prepare},
    {0x1A6DF0, block_write},        {0x1A6E48, block_memory_complete},
    {0x1A6E9C, block_failed},       {0x1A6F00, block_restricted_notice},
};
constexpr BlockEntry kSaveAndQuitBlocks[] = {
    {0x1A7158, block_card_notice},
    {0x1A71E8, block_quit_start},
    {0x1A72E8, block_none},
    {0x1A72F0, block_card_wait},
    {0x1A7310, block_request_0},
    {0x1A735C, block_request_1},
    {0x1A7378, block_request_2},
    {0x1A73A8, block_request_3},
    {0x1A73C4, block_request_4},
    {0x1A73EC, block_request_5},
    {0x1A740C, block_card_read},
    {0x1A749C, block_overwrite},
    {0x1A7548, block_written},
    {0x1A7590, block_empty_notice},
    {0x1A75F4, block_port_choice},
    {0x1A7740, block_status_notices},
    {0x1A77D8, block_record_list},
    {0x1A78B4, block_prepare},
    {0x1A7938, block_write},
    {0x1A7990, block_failed},
    {0x1A79F0, block_quit_question},
    {0x1A79F8, block_save_question},
    {0x1A7A78, block_direct_prepare},
    {0x1A7ABC, block_direct_write},
    {0x1A7B00, block_quit_complete},
    {0x1A7B3C, block_quit_locked},
    {0x1A7B5C, block_quit_closing},
    {0x1A7BC0, block_restricted_notice},
    {0x1A7BF8, block_no_save_question},
};

constexpr std::uint32_t kMemoryCardUnchecked[] = {10, 11, 12, 13, 14, 17, 20,
                                                  31, 34, 35, 36, 37, 38};
constexpr std::uint32_t kSaveAndQuitUnchecked[] = {38, 41, 42, 43, 47};

constexpr Screen kAutoSave{.entry = kAutoSaveScreen,
                           .end = kMemoryCardScreen,
                           .table = 0x230A18,
                           .entries = 50,
                           .notice_argument = 5,
                           .mode = 0,
                           .question = 7,
                           .result = S::kAutoSaveResult,
                           .list_state = 16,
                           .list_message = 17,
                           .prepare_state = 18,
                           .prepare_message = 22,
                           .builder_flag = 1,
                           .write_state = 19,
                           .write_message = 22,
                           .after_written = 21,
                           .failed_state = 22,
                           .failed_message = 24,
                           .empty_message = 21,
                           .restricted_message = 38,
                           .takes_notice_after_wait = true,
                           .failed_read_clears_port = true,
                           .clears_before_steps = false,
                           .list_message_while_open = false,
                           .reads_held = false,
                           .unchecked = {},
                           .checks = false,
                           .blocks = kAutoSaveBlocks};
constexpr Screen kMemoryCard{.entry = kMemoryCardScreen,
                             .end = kSaveAndQuitScreen,
                             .table = 0x230AE0,
                             .entries = 50,
                             .notice_argument = 6,
                             .mode = 3,
                             .question = 32,
                             .result = S::kMemoryCardResult,
                             .list_state = 34,
                             .list_message = 19,
                             .prepare_state = 35,
                             .prepare_message = 26,
                             .builder_flag = 0,
                             .write_state = 36,
                             .write_message = 26,
                             .after_written = 37,
                             .failed_state = 38,
                             .failed_message = 28,
                             .empty_message = 25,
                             .restricted_message = 38,
                             .takes_notice_after_wait = false,
                             .failed_read_clears_port = false,
                             .clears_before_steps = true,
                             .list_message_while_open = true,
                             .reads_held = true,
                             .unchecked = kMemoryCardUnchecked,
                             .checks = true,
                             .blocks = kMemoryCardBlocks};
constexpr Screen kSaveAndQuit{.entry = kSaveAndQuitScreen,
                              .end = Routines::kChapterSaveScreen,
                              .table = 0x230C84,
                              .entries = 51,
                              .notice_argument = 6,
                              .mode = 3,
                              .question = 32,
                              .result = S::kSaveAndQuitResult,
                              .list_state = 34,
                              .list_message = 19,
                              .prepare_state = 35,
                              .prepare_message = 26,
                              .builder_flag = 0,
                              .write_state = 36,
                              .write_message = 26,
                              .after_written = 37,
                              .failed_state = 38,
                              .failed_message = 28,
                              .empty_message = 25,
                              .restricted_message = 38,
                              .takes_notice_after_wait = false,
                              .failed_read_clears_port = false,
                              .clears_before_steps = false,
                              .list_message_while_open = false,
                              .reads_held = true,
                              .unchecked = kSaveAndQuitUnchecked,
                              .checks = true,
                              .blocks = kSaveAndQuitBlocks};

const BlockEntry* block_at(const Screen& s, std::uint32_t address) {
  for (const BlockEntry& entry : s.blocks) {
    if (entry.address == address) return &entry;
  }
  return nullptr;
}

const BlockEntry* block_holding(const Screen& s, std::uint32_t pc) {
  if (pc < s.blocks.front().address || pc >= s.end) return nullptr;
  const auto after = std::upper_bound(
      s.blocks.begin(), s.blocks.end(), pc,
      [](std::uint32_t value, const BlockEntry& entry) { return value < entry.address; });
  return &*(after - 1);
}

bool checked(const Screen& s, std::uint32_t state) {
  return s.checks && std::find(s.unchecked.begin(), s.unchecked.end(), state) == s.unchecked.end();
}

// The frame skeleton: the pad read, the card-change check where the screen has one, and the
// table's block for the state (0 for a state past the table).
std::uint64_t run_screen(const Screen& s, CallerToken token, GuestContext& ctx,
                         GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  if (ctx.pc == s.entry) goto start;
  if (ctx.pc == s.entry + kPressedSite + 8) goto after_pressed;
  if (ctx.pc == s.entry + kHeldSite + 8) goto after_held;
  if (ctx.pc == s.entry + kNoticeSite + 8) goto after_notice;
  {
    const BlockEntry* block = block_holding(s, ctx.pc);
    if (block == nullptr) raise_unknown_resume_point(s.entry, ctx.pc);
    return block->run(g, ctx.pc - block->address, s, block->address);
  }
start:
  kFrame.open(g);
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(Routines::kPadPressed, s.entry + kPressedSite)) return 0;
after_pressed:
  if (s.reads_held) {
    ctx.set_w(kA0, g.sp() + kHeldWord);
    if (!g.call(Routines::kPadHeld, s.entry + kHeldSite)) return 0;
  }
after_held:
  if (!checked(s, g.load32(S::kCardState))) goto dispatch;
  if (!g.call(Routines::kTakeNotice, s.entry + kNoticeSite)) return 0;
after_notice:
  if (ctx.w(kV0) != 0) {
    // A change taken while its notice shows keeps the state it interrupted first, so that the
    // notice's confirm still leads back there.
    const std::uint32_t state = g.load32(S::kCardState);
    if (state != kNoticeState) g.store32(S::kInterruptedState, state);
    g.store32(S::kCardState, kNoticeState);
  }
dispatch : {
  const std::uint32_t state = g.load32(S::kCardState);
  if (state >= s.entries) return stay(g);
  const std::uint32_t target = g.load32(s.table + 4 * state);
  const BlockEntry* block = block_at(s, target);
  if (block == nullptr) {
    kFrame.close(g);
    return g.tail_jump_indirect(target, s.entry + kTableJumpSite);
  }
  return block->run(g, 0, s, block->address);
}
}

std::uint64_t guest_1A5DE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return run_screen(kAutoSave, token, ctx, memory);
}
std::uint64_t guest_1A6588(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return run_screen(kMemoryCard, token, ctx, memory);
}
std::uint64_t guest_1A70D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return run_screen(kSaveAndQuit, token, ctx, memory);
}

// The entry stubs: the card mode words for a save on every frame, then a tail jump to the screen.
std::uint64_t enter_screen(CallerToken token, GuestContext& ctx, GuestMemory& memory,
                           std::uint32_t stub, std::uint32_t screen) {
  constexpr GuestFrame kStubFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJumpSite = 0x10;
  GuestCode g(token, ctx, memory);
  kStubFrame.open(g);
  g.store32(T::kLoadMode, 0);
  g.store32(T::kSaveMode, 1);
  kStubFrame.close(g);
  return g.tail_jump(screen, stub + kJumpSite);
}
std::uint64_t guest_1A89E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return enter_screen(token, ctx, memory, kAutoSaveStub, kAutoSaveScreen);
}
std::uint64_t guest_1A8A00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return enter_screen(token, ctx, memory, kMemoryCardStub, kMemoryCardScreen);
}
std::uint64_t guest_1A8A20(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return enter_screen(token, ctx, memory, kSaveAndQuitStub, kSaveAndQuitScreen);
}

// ---- The auto-save set-up's port question and port notice.

constexpr GuestFrame kQuestionFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
constexpr GuestFrame kNoticeFrame{32, {{kS0, 16}, {kRa, 24}}};

std::uint64_t question_result(GuestCode& g, std::int32_t value) {
  return menu_screens::leave_with(g, kQuestionFrame, value);
}

// a0 the middle panel's parameter, a1 the address of the selected port. v0: -1 the cards are
// being refreshed, 0 no decision, 1 confirmed, 2 cancelled.
std::uint64_t guest_1A48A0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t B = kPortQuestion;
  GuestCode g(token, ctx, memory);
  const std::uint32_t off = ctx.pc == B ? 0 : ctx.pc - B;
  switch (off) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(B, ctx.pc);
    case at(4):
      goto after_refresh;
    case at(5):
      goto after_message;
    case at(6):
      goto after_default;
    case at(7):
      goto after_close;
    case at(8):
      goto after_pad;
    case at(9):
      return question_result(g, 0);
    case at(10):
      return question_result(g, 1);
    case at(11):
      goto after_cancel_sound;
    case at(12):
      return question_result(g, 2);
  }
  kQuestionFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Routines::kRefreshBothSettled, B + 4 * 4)) return 0;
after_refresh:
  if (ctx.w(kV0) != 0) return question_result(g, -1);
  set_message_arguments(ctx, 5, ctx.w(kS0), 0, ctx.w(kS0) == 1 ? 0x400F : 15);
  if (!g.call(Routines::kSetMessage, B + 4 * 5)) return 0;
after_message:
  if (!g.call(Routines::kDefaultPort, B + 4 * 6)) return 0;
after_default:
  if (g.load32(S::kResetSelection) != 0 || menu_screens::signed_word(g, T::kSelectedPort) < 0) {
    g.store32(T::kSelectedPort, ctx.w(kV0));
  }
  g.store32(S::kResetSelection, 0);
  if (!g.call(Routines::kCloseDialog, B + 4 * 7)) return 0;
after_close:
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(Routines::kPadPressed, B + 4 * 8)) return 0;
after_pad : {
  const std::uint16_t buttons = pressed(g);
  const std::uint32_t focus = ctx.w(kS1);
  if ((buttons & (kRight | kLeft)) != 0) {
    const std::uint32_t wanted = (buttons & kRight) != 0 ? 1 : 0;
    if (g.load32(focus) == wanted) return question_result(g, 0);
    g.store32(focus, wanted);
    sound(g, kSoundMove);
    if (!g.call(kMenuSoundRoutine, B + 4 * 9)) return 0;
    return question_result(g, 0);
  }
  if ((buttons & kCircleOrL2) != 0) {
    sound(g, kSoundConfirm);
    if (!g.call(kMenuSoundRoutine, B + 4 * 10)) return 0;
    return question_result(g, 1);
  }
  if ((buttons & kCrossOrL1) == 0) return question_result(g, 0);
  sound(g, kSoundLeave);
  if (!g.call(kMenuSoundRoutine, B + 4 * 11)) return 0;
}
after_cancel_sound:
  if (!g.call(Routines::kClearSelection, B + 4 * 12)) return 0;
  return question_result(g, 2);
}

// a0 the port, a1 its state. v0: -1 the port's card changed, 0 no decision, 1 confirmed.
std::uint64_t guest_1A49F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t B = kPortNotice;
  GuestCode g(token, ctx, memory);
  const std::uint32_t off = ctx.pc == B ? 0 : ctx.pc - B;
  switch (off) {
    case 0:
      break;
    default:
      raise_unknown_resume_point(B, ctx.pc);
    case at(3):
      goto after_state_message;
    case at(4):
      goto after_watch;
    case at(5):
      goto after_pad;
    case at(6):
      return menu_screens::leave_with(g, kNoticeFrame, 1);
  }
  kNoticeFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  set_arguments(ctx, ctx.w(kA1), 1);
  if (!g.call(Routines::kStateMessage, B + 4 * 3)) return 0;
after_state_message:
  set_arguments(ctx, ctx.w(kS0), ctx.w(kV0), ctx.w(kS0) + CardMessage::kPortPanel, 0);
  ctx.set_w(kT0, 17);
  if (!g.call(Routines::kWatchAndMessage, B + 4 * 4)) return 0;
after_watch:
  if (ctx.w(kV0) == 0) return menu_screens::leave_with(g, kNoticeFrame, -1);
  ctx.set_w(kA0, g.sp() + kPressedWord);
  if (!g.call(Routines::kPadPressed, B + 4 * 5)) return 0;
after_pad:
  if (!confirmed(g)) return menu_screens::leave_with(g, kNoticeFrame, 0);
  sound(g, kSoundConfirm);
  if (!g.call(kMenuSoundRoutine, B + 4 * 6)) return 0;
  return menu_screens::leave_with(g, kNoticeFrame, 1);
}

}  // namespace

void register_card_menu_screens(TranslatedFunctionTable& table) {
  table.add(kPortQuestion, guest_1A48A0);
  table.add(kPortNotice, guest_1A49F8);
  table.add(kAutoSaveScreen, guest_1A5DE8);
  table.add(kMemoryCardScreen, guest_1A6588);
  table.add(kSaveAndQuitScreen, guest_1A70D0);
  table.add(kAutoSaveStub, guest_1A89E0);
  table.add(kMemoryCardStub, guest_1A8A00);
  table.add(kSaveAndQuitStub, guest_1A8A20);
}

}  // namespace hq7

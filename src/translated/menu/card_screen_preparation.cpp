// The preparation of the card screens' shared state before the menu opens a card screen, and the
// entry stub through which the menu driver runs the chapter-save screen on screen 16.

#include <cstdint>

#include "translated/menu/card_screen_kit.h"
#include "translated/menu/menu_module.h"

namespace hq7 {

namespace {

using namespace card_screen;
using S = CardScreenState;
using T = CardPortTable;

constexpr std::uint32_t kPrepare = 0x1A8728;
constexpr std::uint32_t kChapterSaveEntry = 0x1A8A40;

// Addresses of the guest's call instructions. A call returns to its site plus 8, past the jump and
// its delay slot, which is why the switch below adds 8 to each one.
struct Sites {
  static constexpr std::uint32_t kCloseFramed = 0x1A873C;
  static constexpr std::uint32_t kClearSelection = 0x1A8770;
  static constexpr std::uint32_t kFreshCheck = 0x1A8778;
  static constexpr std::uint32_t kCloseDialog = 0x1A8780;
  static constexpr std::uint32_t kListHidden = 0x1A8788;
  static constexpr std::uint32_t kFadeReset = 0x1A879C;
  static constexpr std::uint32_t kClearFirst = 0x1A89A8;
  static constexpr std::uint32_t kClearSecond = 0x1A89B4;
  static constexpr std::uint32_t kClearThirdJump = 0x1A89D0;
  static constexpr std::uint32_t kScreenJump = 0x1A8A54;
};

// The argument in s1.
constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};

// Can be left and entered again at each call: when g.call answers false the function returns 0,
// and the switch on ctx.pc later continues behind that call. Values needed after a call must
// therefore live in guest registers or guest memory, not in C++ locals.
std::uint64_t guest_1A8728(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kPrepare:
      break;
    case Sites::kCloseFramed + 8:
      goto after_close_framed;
    case Sites::kClearSelection + 8:
      goto after_clear_selection;
    case Sites::kFreshCheck + 8:
      goto after_fresh_check;
    case Sites::kCloseDialog + 8:
      goto after_close_dialog;
    case Sites::kListHidden + 8:
      goto after_list_hidden;
    case Sites::kFadeReset + 8:
      goto after_fade_reset;
    case Sites::kClearFirst + 8:
      goto after_clear_first;
    case Sites::kClearSecond + 8:
      goto after_clear_second;
    default:
      raise_unknown_resume_point(kPrepare, ctx.pc);
  }
  kFrame.open(g);
  // The argument is needed twice after calls that may overwrite a0, so it moves to s1, whose old
  // value the frame has just saved.
  ctx.r(kS1) = ctx.r(kA0);
  if (!g.call(Routines::kCloseDialogFramed, Sites::kCloseFramed)) return 0;
after_close_framed:
  g.store32(T::kSaveMode, 0);
  g.store32(T::kLoadMode, 0);
  g.store32(S::kArgument, ctx.w(kS1));
  g.store32(S::kResetSelection, 1);
  g.store32(S::kFlagA, 1);
  g.store32(S::kFlagB, 1);
  g.store32(S::kFlagC, 0);
  if (!g.call(Routines::kClearSelection, Sites::kClearSelection)) return 0;
after_clear_selection:
  if (!g.call(Routines::kFreshCheck, Sites::kFreshCheck)) return 0;
after_fresh_check:
  if (!g.call(Routines::kCloseDialog, Sites::kCloseDialog)) return 0;
after_close_dialog:
  if (!g.call(Routines::kListHidden, Sites::kListHidden)) return 0;
after_list_hidden:
  // Stored a second time so that both flags are 1 whatever the four calls in between left in them.
  g.store32(S::kFlagA, 1);
  g.store32(S::kResetSelection, 1);
  if (!g.call(Routines::kFadeReset, Sites::kFadeReset)) return 0;
after_fade_reset:
  g.store32(T::kBusy, 0);
  g.store8(T::kSettleCounter, 0);
  // The settle counters are bytes, one per port and next to each other; the other fields are words
  // whose address comes from port_word.
  for (std::uint32_t p = 0; p < T::kPortCount; ++p) {
    g.store8(T::kPortSettleCounter + p, 0);
    g.store32(T::port_word(T::kChanged, p), 0);
    g.store32(T::port_word(T::kFileCount, p), 0);
    g.store32(T::port_word(T::kStatus, p), 0);
    g.store32(T::port_word(T::kPreviousStatus, p), 0);
    g.store32(T::port_word(T::kPortState, p), 0);
  }
  g.store32(CardCheck::kPending, 0);
  // An inverted flag: argument 0 stores 1, and any other argument stores 0.
  g.store32(S::kArgumentZero, ctx.w(kS1) == 0 ? 1 : 0);
  g.store32(S::kWordE8, 0xFFFFFFFF);
  g.store32(S::kInterruptedState, 0xFFFFFFFF);
  g.store32(S::kWordEC, 1);
  g.store32(CardMessage::kNumber, 0xFFFFFFFF);
  g.store32(CardMessage::kFirst, 0xFFFFFFFF);
  g.store32(CardMessage::kSecond, 0xFFFFFFFF);
  g.store8(CardCheck::kCounter, 0);
  // Clears each word from kScanState up to and including kReturnState, so it relies on kScanState
  // having the lower address. A field placed between the two is zeroed here, and one that must
  // start with another value has to be set after this loop.
  for (std::uint32_t word = CardCheck::kScanState; word <= S::kReturnState; word += 4) {
    g.store32(word, 0);
  }
  g.store32(CardMessage::kThird, 0);
  g.store32(S::kClosingFrames, 0);
  ctx.set_w(kA0, AutoSaveTargetCopy::kFirst);
  if (!g.call(Routines::kClearAutoSave, Sites::kClearFirst)) return 0;
after_clear_first:
  ctx.set_w(kA0, AutoSaveTargetCopy::kSecond);
  if (!g.call(Routines::kClearAutoSave, Sites::kClearSecond)) return 0;
after_clear_second:
  // The frame is closed before the last of the three clears, so that routine returns straight to
  // this one's caller. That is why the third clear has no resume label. a0 is loaded with the
  // address to clear just before the jump.
  kFrame.close(g);
  ctx.set_w(kA0, AutoSaveTargetCopy::kThird);
  return g.tail_jump(Routines::kClearAutoSave, Sites::kClearThirdJump);
}

// Save mode on every frame of the screen; v0 = the chapter-save screen's.
std::uint64_t guest_1A8A40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kStubFrame{16, {{kRa, 0}}};
  GuestCode g(token, ctx, memory);
  // No switch on ctx.pc is needed here: the stub makes no call it would have to resume behind, and
  // the tail jump leaves nothing to do afterwards.
  kStubFrame.open(g);
  // The load mode is cleared before the save mode is set, so the two are not both 1 at any point
  // in the stub.
  g.store32(T::kLoadMode, 0);
  g.store32(T::kSaveMode, 1);
  kStubFrame.close(g);
  return g.tail_jump(Routines::kChapterSaveScreen, Sites::kScreenJump);
}

}  // namespace

// Each routine is found by its guest entry address, so the key must be the address callers jump
// to.
void register_card_screen_preparation(TranslatedFunctionTable& table) {
  table.add(kPrepare, guest_1A8728);
  table.add(kChapterSaveEntry, guest_1A8A40);
}

}  // namespace hq7

// The memory panel: a grid of up to twelve remembered entries in rows of a layout-given width. Its
// update routine fades the panel in and out, moves the cursor (stepping over empty entries),
// asks for the focused entry's text on every change of focus, animates each entry's brightness,
// overlay and lift, draws every entry twice from the panel file's atlas and the file's two further
// pictures, plays the menu sounds and publishes the choice through deferred stores. Its
// companions open the panel, reset its state, step the cursor and queue the focus callback.

#include <cstdint>
#include <stdexcept>

#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"
#include "translated/actors/panel_draw_calls.h"

namespace hq7 {

namespace {

// Guest addresses of the panel's own routines. They serve as table keys and as call targets, and
// in the resumable routines they are also the value of ctx.pc that marks a fresh call. Other
// accepted values of ctx.pc continue after a call or at a loop head.
struct Routine {
  static constexpr std::uint32_t kReset = 0x14BDA8;
  static constexpr std::uint32_t kEmptyA = 0x14BE38;
  static constexpr std::uint32_t kEmptyB = 0x14BE40;
  static constexpr std::uint32_t kUpdate = 0x14BE48;
  static constexpr std::uint32_t kIdentity = 0x14CB80;
  static constexpr std::uint32_t kCursorStep = 0x14CB88;
  static constexpr std::uint32_t kFocusCallback = 0x14CCB8;
  static constexpr std::uint32_t kQueueFocus = 0x14CCD0;
  static constexpr std::uint32_t kOpen = 0x14CD10;
};

// Guest addresses outside the panel, passed to g.call and g.tail_jump. kEnter and kLeave form a
// pair: guest_14CD10 calls the first when the panel opens, and the update routine calls the second
// when the fade-out reaches 0.
struct Callee {
  static constexpr std::uint32_t kLeave = 0x149ED0;
  static constexpr std::uint32_t kEnter = 0x149F00;
  static constexpr std::uint32_t kSetFile = 0x149F50;
  static constexpr std::uint32_t kQueueStore = 0x14A050;
  static constexpr std::uint32_t kQueueGlyphFade = 0x14A098;
  static constexpr std::uint32_t kHeld = 0x135AB0;
  static constexpr std::uint32_t kPressed = 0x135AB8;
  static constexpr std::uint32_t kMenuSound = 0x1B15F0;
  static constexpr std::uint32_t kFileAddress = 0x1456F8;
  static constexpr std::uint32_t kFileRequest = 0x145388;
  static constexpr std::uint32_t kClearPicture = 0x159778;
  static constexpr std::uint32_t kClearTexture = 0x159790;
  static constexpr std::uint32_t kPictureTexture = 0x159AB8;
  static constexpr std::uint32_t kPictureRegisters = 0x159BF8;
  static constexpr std::uint32_t kOpenPackets = 0x1360D8;
  static constexpr std::uint32_t kClosePackets = 0x136168;
  static constexpr std::uint32_t kTransfer = 0x1363C8;
  static constexpr std::uint32_t kTextureRegister = 0x135CC0;
  static constexpr std::uint32_t kRegisterList = 0x136548;
  static constexpr std::uint32_t kSprite = 0x135CF8;
  static constexpr std::uint32_t kQueueCallback = 0x135030;
  static constexpr std::uint32_t kObjectEntryText = 0x10C730;
};

// The panel's words.
struct W {
  // Goes to 1 on confirm or cancel and stays there until guest_14CD10 clears it. While it is set,
  // the level falls instead of rising, and both the cursor and the decision ignore the pad.
  static constexpr std::uint32_t kClosing = 0x236728;
  static constexpr std::uint32_t kCancelled = 0x23672C;
  // Holds an address, not the flag itself: the update routine loads this word and then the word it
  // points to. kListAddress and kResultAddress are indirect in the same way, so the caller's
  // memory must stay valid while the panel runs.
  static constexpr std::uint32_t kFinishedAddress = 0x236730;
  // Runs from 0 to 128. Both ends are clamped in the update routine, because input is accepted
  // only when the level equals 128 exactly and leaving is tied to the step that reaches 0.
  static constexpr std::uint32_t kLevel = 0x236734;
  static constexpr std::uint32_t kFadeIn = 0x236738;
  static constexpr std::uint32_t kFadeOut = 0x23673C;
  static constexpr std::uint32_t kCleared = 0x236740;
  // kWidth and kHeight are the size and spacing of one grid cell on screen, while kAtlasWidth and
  // kAtlasHeight are the size of the same cell in the texture. The two pairs may differ, in which
  // case the sprite is scaled.
  static constexpr std::uint32_t kWidth = 0x236744;
  static constexpr std::uint32_t kHeight = 0x236748;
  static constexpr std::uint32_t kAtlasWidth = 0x23674C;
  static constexpr std::uint32_t kAtlasHeight = 0x236750;
  static constexpr std::uint32_t kOverlayOffset = 0x236754;
  static constexpr std::uint32_t kLeft = 0x236758;
  static constexpr std::uint32_t kTop = 0x23675C;
  // The focused entry's target brightness is the sum of this word and the next, so changing either
  // one moves it.
  static constexpr std::uint32_t kFocusBrightnessA = 0x236760;
  static constexpr std::uint32_t kFocusBrightnessB = 0x236764;
  static constexpr std::uint32_t kOtherBrightness = 0x236768;
  static constexpr std::uint32_t kColumn = 0x23676C;
  static constexpr std::uint32_t kRow = 0x236770;
  static constexpr std::uint32_t kSinceFocus = 0x236774;
  static constexpr std::uint32_t kHoldFrames = 0x236778;
  static constexpr std::uint32_t kPreviousHeld = 0x23677C;
  // Divides the entry index into row and column, so it must not be 0; each division by it is
  // preceded by a zero test that goes to g.brk.
  static constexpr std::uint32_t kColumns = 0x236780;
  static constexpr std::uint32_t kFirstFrame = 0x236788;
  static constexpr std::uint32_t kFirstEntry = 0x23678C;
  static constexpr std::uint32_t kFileName = 0x236790;
  static constexpr std::uint32_t kLiftTarget = 0x236794;
  static constexpr std::uint32_t kLiftUp = 0x236798;
  static constexpr std::uint32_t kLiftDown = 0x23679C;
  static constexpr std::uint32_t kBrightnessUp = 0x2367A0;
  static constexpr std::uint32_t kBrightnessDown = 0x2367A4;
  static constexpr std::uint32_t kOverlayUp = 0x2367A8;
  static constexpr std::uint32_t kOverlayDown = 0x2367AC;
  static constexpr std::uint32_t kPicture3X = 0x2367B0;
  static constexpr std::uint32_t kPicture3Y = 0x2367B4;
  static constexpr std::uint32_t kPicture2X = 0x2367B8;
  static constexpr std::uint32_t kPicture2Y = 0x2367BC;
  static constexpr std::uint32_t kCount = 0x2387CC;
  static constexpr std::uint32_t kListAddress = 0x2387D0;
  static constexpr std::uint32_t kResultAddress = 0x2387D4;
  // Per-entry arrays.
  static constexpr std::uint32_t kBrightness = 0x23EA18;
  // Each array takes 12 * 4 = 0x30 bytes and the three lie end to end: 0x23EA18 + 0x30 = 0x23EA48.
  // An index of 12 in one array would therefore hit entry 0 of the next, or run past the last
  // array, which is why guest_14CD10 limits the count.
  static constexpr std::uint32_t kOverlay = 0x23EA48;
  static constexpr std::uint32_t kLift = 0x23EA78;
  static constexpr std::uint32_t kCapacity = 12;
  // Picture records (seven words each) and the game's headers they are filled from.
  static constexpr std::uint32_t kPicture1 = 0x23E9B8;
  // In each record, word 0 is the picture's data address, worked out anew every frame from where
  // the file lies. The other six words are copied from the header at the same offsets, so the
  // header's own word 0 is not used.
  static constexpr std::uint32_t kPicture2 = 0x23E9D8;
  static constexpr std::uint32_t kPicture3 = 0x23E9F8;
  static constexpr std::uint32_t kHeader1 = 0x22C390;
  static constexpr std::uint32_t kHeader2 = 0x22C3B0;
  static constexpr std::uint32_t kHeader3 = 0x22C3D0;
  static constexpr std::uint32_t kPictureSetUp = 0x23E998;
  static constexpr std::uint32_t kTextureSetUp = 0x23E9A8;
  static constexpr std::uint32_t kPictureData = 0x22C3F0;
  // Where the pictures lie in the panel file.
  static constexpr std::uint32_t kPicture2Offset = 0xF0000;
  static constexpr std::uint32_t kPicture3Offset = 0x109000;
  // The game's table of memory panel file names.
  static constexpr std::uint32_t kFileNames = 0x2075E8;
};

constexpr std::uint32_t kDescriptor = 0x22C490;
// The list value of an empty entry. Such an entry keeps its place in the grid, but the cursor
// steps over it, the drawing loop skips it and it is not used to pick the file name.
constexpr std::uint32_t kEmpty = 99;
// All bits set, which reads as -1 when signed. It serves both as the backward step of the cursor
// and as the result published on cancel.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::int32_t kOpaque = 128;
// Multiplying by this copies one byte into the three colour bytes: 0x80 * 0x10101 = 0x808080. The
// factor must stay within 0..255, since 256 would already carry into the neighbouring byte.
constexpr std::uint32_t kGrey = 0x10101;
constexpr std::uint32_t kDepth = 0x7FFFFFFF;

struct Sound {
  static constexpr std::uint32_t kFocus = 4;
  static constexpr std::uint32_t kConfirm = 2;
  static constexpr std::uint32_t kCancel = 3;
};

struct Button {
  static constexpr std::uint32_t kUp = 0x10;
  static constexpr std::uint32_t kRight = 0x20;
  static constexpr std::uint32_t kDown = 0x40;
  static constexpr std::uint32_t kLeft = 0x80;
  static constexpr std::uint32_t kNext = 0x8000;
  // Two bits, 0x2000 and 0x100; the test is for a nonzero AND, so either one alone confirms.
  // kCancel likewise joins 0x4000 and 0x400.
  static constexpr std::uint32_t kConfirm = 0x2100;
  static constexpr std::uint32_t kCancel = 0x4400;
};

// Guest words are loaded unsigned, so comparisons that can meet a negative value go through this.
// A level of 8 less a step of 16 is 0xFFFFFFF8 as a word, which would pass for a large number but
// reads as -8 here.
std::int32_t s32(std::uint32_t word) { return static_cast<std::int32_t>(word); }
std::uint32_t u32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// --- the small routines
// -----------------------------------------------------------------------------

std::uint64_t guest_empty(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return g.ret();
}

// Returns its argument. The copy uses r rather than w, so the full 64-bit register passes through
// and not just its low word.
std::uint64_t guest_14CB80(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = ctx.r(kA0);
  return g.ret();
}

// The state reset: faded out, the first frame to come, every entry at rest and the focused
// entry lifted.
std::uint64_t guest_14BDA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The column and row are left alone here, so the cursor comes back where it last stood; it is
  // the end of a cancelled fade-out that sends it to the first cell.
  g.store32(W::kCleared, 0);
  g.store32(W::kHoldFrames, 0);
  g.store32(W::kLevel, 0);
  g.store32(W::kFirstFrame, 1);
  ctx.r(kV1) = 0;
  // The index lives in v1 and not in a host variable. Overlays start at 0 even for unfocused
  // entries, whose target is 128, so they rise over the first frames while the panel fades in.
  while (ctx.w(kV1) < W::kCapacity) {
    if (ctx.w(kV1) > 0) g.loop(0x14BDD0);
    g.store32(W::kBrightness + 4 * ctx.w(kV1), g.load32(W::kOtherBrightness));
    g.store32(W::kOverlay + 4 * ctx.w(kV1), 0);
    g.store32(W::kLift + 4 * ctx.w(kV1), 0);
    ctx.set_w(kV1, ctx.w(kV1) + 1);
  }
  // The index must be below 12 to stay inside the lift array. With four columns, row 1 and column
  // 2 give 1 * 4 + 2 = 6. Starting at the lift target means the focused entry does not rise
  // visibly when the panel appears.
  const std::uint32_t focus = g.load32(W::kRow) * g.load32(W::kColumns) + g.load32(W::kColumn);
  g.store32(W::kLift + 4 * focus, g.load32(W::kLiftTarget));
  return g.ret();
}

// The cursor step's loop heads.
struct CursorStep {
  // Equal to Routine::kCursorStep, so the entry case of the switch also covers a continuation at
  // this loop head; a second case with the same value would not compile.
  static constexpr std::uint32_t kStepHead = 0x14CB88;
  static constexpr std::uint32_t kCheckHead = 0x14CBA8;
  static constexpr std::uint32_t kHorizontalBreak = 0x14CC20;
  static constexpr std::uint32_t kVerticalBreak = 0x14CC58;
};

// a0 = the column word, a1 = the row word, a2 = the column step, a3 = the row step, t0 = 0 for a
// horizontal step, 1 for a vertical one: the step applied, wrapped inside the entries, and again
// while it lands on an empty entry.
std::uint64_t guest_14CB88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CursorStep;
  GuestCode g(token, ctx, memory);
  // Continuing needs no saved state: the arguments are still in a0 to a3 and t0, and the position
  // is in the two words they point to.
  switch (ctx.pc) {
    case Routine::kCursorStep:
      break;
    case F::kCheckHead:
      goto check;
    default:
      raise_unknown_resume_point(Routine::kCursorStep, ctx.pc);
  }
// Only one of the two words changes per step, so a horizontal walk stays in its row and a vertical
// walk in its column. The result can be out of range for a moment, and the check below repairs it
// before the list is read.
step:
  if (ctx.w(kT0) == 0) {
    g.store32(ctx.w(kA0), g.load32(ctx.w(kA0)) + ctx.w(kA2));
  } else {
    g.store32(ctx.w(kA1), g.load32(ctx.w(kA1)) + ctx.w(kA3));
  }
// All values are read again on each pass, because every repair jumps back here with a changed
// column or row. The list is reached only once the index lies in 0..count-1. The examples below
// take four columns and ten entries, which makes rows of 4, 4 and 2.
check : {
  const std::int32_t cols = s32(g.load32(W::kColumns));
  const std::int32_t count = s32(g.load32(W::kCount));
  const std::int32_t column = s32(g.load32(ctx.w(kA0)));
  const std::int32_t row = s32(g.load32(ctx.w(kA1)));
  const std::int32_t index = row * cols + column;
  if (ctx.w(kT0) == 0) {
    // A left step from column 0 gives -1, which becomes 3. In the short last row that is index 2 *
    // 4 + 3 = 11, still too high, so the next pass goes on to the third test.
    if (column < 0) {
      g.store32(ctx.w(kA0), u32(cols - 1));
      g.loop(F::kCheckHead);
      goto check;
    }
    if (column >= cols) {
      g.store32(ctx.w(kA0), 0);
      g.loop(F::kCheckHead);
      goto check;
    }
    // Reached only in a partly filled last row. Going right from column 1 gives index 10, so the
    // column returns to 0. Going left, the column becomes 10 % 4 - 1 = 1, the last one in use.
    if (index >= count) {
      if (s32(ctx.w(kA2)) != 1) {
        if (cols == 0) g.brk(F::kHorizontalBreak);
        g.store32(ctx.w(kA0), u32(count % cols - 1));
      } else {
        g.store32(ctx.w(kA0), 0);
      }
      g.loop(F::kCheckHead);
      goto check;
    }
  } else {
    // An upward step from row 0 gives row -1 and so a negative index for any column in range. The
    // row first becomes 10 / 4 - 1 = 1, the last full row; columns 0 and 1, being below 10 % 4 =
    // 2, move on to row 2. With fewer entries than columns the first store is -1 and the second
    // makes it 0.
    if (index < 0) {
      if (cols == 0) g.brk(F::kVerticalBreak);
      g.store32(ctx.w(kA1), u32(count / cols - 1));
      if (column < count % cols) g.store32(ctx.w(kA1), u32(count / cols));
      g.loop(F::kCheckHead);
      goto check;
    }
    // A downward step past the end goes to the top row. From row 1, column 3 the index would be
    // 11, so the row becomes 0, even though row 2 exists for the first two columns.
    if (index >= count) {
      g.store32(ctx.w(kA1), 0);
      g.loop(F::kCheckHead);
      goto check;
    }
  }
  // An empty entry repeats the same step. The walk ends if it began on an entry that is not empty,
  // since in the worst case it wraps round to that one again; a row or column holding nothing but
  // empty entries would keep it going.
  if (g.load32(g.load32(W::kListAddress) + 4 * u32(index)) == kEmpty) {
    g.loop(F::kStepHead);
    goto step;
  }
}
  return g.ret();
}

// The queued focus callback: the object base method that shows the entry's text.
std::uint64_t guest_14CCB8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // a0 is not touched, so the entry passes straight on to the object method. The return address is
  // back in ra and the frame released before the jump, so that method returns directly to this
  // routine's caller.
  g.reserve_frame(16);
  g.store64(g.sp(), ctx.r(kRa));
  ctx.r(kRa) = g.load64(g.sp());
  g.release_frame(16);
  return g.tail_jump(Callee::kObjectEntryText, 0x14CCC0);
}

// a0 = the entry: queues the focus callback (entry).
std::uint64_t guest_14CCD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // The entry has to move to a1 before a0 is overwritten with the callback's guest address. The
  // other three arguments are zero.
  ctx.r(kA1) = ctx.r(kA0);
  ctx.set_w(kA0, Routine::kFocusCallback);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = 0;
  ctx.r(kT0) = 0;
  return g.tail_jump(Callee::kQueueCallback, 0x14CCF8);
}

struct Open {
  // s0 keeps the list address across the call to kEnter, since a1 may be overwritten there. Its
  // old value is saved first and restored by the close before the tail jump.
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kRa, 8}}};
  // A site is the address of the call itself. Execution comes back two instructions later, at site
  // + 8, because a MIPS call has a delay slot; that is the value the switch below tests for.
  static constexpr std::uint32_t kEnterSite = 0x14CD3C;
  static constexpr std::uint32_t kScanHead = 0x14CD48;
  static constexpr std::uint32_t kSetFileSite = 0x14CD7C;
  static constexpr std::uint32_t kRequestJump = 0x14CD94;
};

// a0 = the entry count, a1 = the entry list, a2 = the result word's address, a3 = the finished
// word's: the words taken, the panel's state entered, and the file named by the first entry that
// is not empty requested. The per-entry arrays hold twelve, and the scan needs an entry to stop
// at: a count outside 1..12, or a list whose first count words are all empty, is refused before
// any store.
std::uint64_t guest_14CD10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Open;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kOpen:
      break;
    case F::kEnterSite + 8:
      goto after_enter;
    case F::kSetFileSite + 8:
      goto after_set_file;
    default:
      raise_unknown_resume_point(Routine::kOpen, ctx.pc);
  }
  {
    // Runs on a fresh call only, before the frame is opened, so a refusal leaves guest memory as
    // it was. The count is tested as signed, which also rejects words with the top bit set. The
    // braces keep these locals out of scope for the switch's jumps, which may not pass an
    // initialised variable.
    const std::int32_t count = s32(ctx.w(kA0));
    if (count < 1 || count > static_cast<std::int32_t>(W::kCapacity)) {
      throw std::runtime_error("14CD10 entry list exceeds the memory panel");
    }
    bool any = false;
    for (std::int32_t i = 0; i < count && !any; ++i) {
      any = g.load32(ctx.w(kA1) + 4 * u32(i)) != kEmpty;
    }
    if (!any) throw std::runtime_error("14CD10 entry list holds no entry");
  }
  F::kFrame.open(g);
  g.store32(W::kCount, ctx.w(kA0));
  g.store32(W::kResultAddress, ctx.w(kA2));
  g.store32(W::kFinishedAddress, ctx.w(kA3));
  g.store32(W::kListAddress, ctx.w(kA1));
  // A close left over from the last use must not carry over. The level, the first-frame flag and
  // the per-entry arrays are set by guest_14BDA8 and not here. The finished word is not cleared
  // either: it must hold 0, or the update routine returns at once.
  g.store32(W::kClosing, 0);
  g.store32(W::kCancelled, 0);
  ctx.r(kS0) = ctx.r(kA1);
  ctx.set_w(kA0, kDescriptor);
  if (!g.call(Callee::kEnter, F::kEnterSite)) return 0;
after_enter:
  // v1 is a byte offset. For a list of 99, 99, 3 it takes the values 0, 4 and 8, and kFirstEntry
  // ends as 3. The loop has no bound of its own and relies on the check above that some entry is
  // not empty.
  for (ctx.r(kV1) = 0;; ctx.set_w(kV1, ctx.w(kV1) + 4)) {
    if (ctx.w(kV1) > 0) g.loop(F::kScanHead);
    g.store32(W::kFirstEntry, g.load32(ctx.w(kS0) + ctx.w(kV1)));
    if (g.load32(W::kFirstEntry) != kEmpty) break;
  }
  // The entry's value, not its position, picks the name: a value of 3 reads the word at 0x2075E8 +
  // 12. The name goes to memory because it is needed again after the next call and in every frame.
  g.store32(W::kFileName, g.load32(W::kFileNames + 4 * g.load32(W::kFirstEntry)));
  ctx.set_w(kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kSetFile, F::kSetFileSite)) return 0;
after_set_file:
  ctx.set_w(kA0, g.load32(W::kFileName));
  ctx.r(kA1) = 0;
  F::kFrame.close(g);
  return g.tail_jump(Callee::kFileRequest, F::kRequestJump);
}

// --- the update routine
// ---------------------------------------------------------------------------

struct Update {
  // s0 = the packet address, s1 and s2 = the column and row before the cursor moved, s3 = the
  // focused index, s4 = the picture record being drawn; v1 = the entry index of the sprite loop,
  // kept as a quadword at +0x3D0 across its calls.
  static constexpr GuestFrame kFrame{0x430,
                                     {{kS0, 0x3E0},
                                      {kS1, 0x3E8},
                                      {kS2, 0x3F0},
                                      {kS3, 0x3F8},
                                      {kS4, 0x400},
                                      {kS5, 0x408},
                                      {kS6, 0x410},
                                      {kS7, 0x418},
                                      {kFp, 0x420},
                                      {kRa, 0x428}}};
  // The frame offsets below hold what must outlast a call. Host variables are lost when a call
  // makes the routine return early, so the pad words, the centring and the loop index live in
  // guest stack memory instead.
  static constexpr std::uint32_t kTexture = PanelFrame::kTexture;
  static constexpr std::uint32_t kPictureSetUp = 0x380;
  static constexpr std::uint32_t kCentring = 0x3A4;
  static constexpr std::uint32_t kPressed = 0x3A8;
  static constexpr std::uint32_t kHeld = 0x3AC;
  static constexpr std::uint32_t kGrey = 0x3B4;
  static constexpr std::uint32_t kDepthA = 0x3B8;
  static constexpr std::uint32_t kHalfGrey = 0x3BC;
  static constexpr std::uint32_t kDepthB = 0x3C0;
  static constexpr std::uint32_t kLoopIndex = 0x3D0;

  static constexpr std::uint32_t kLeaveSite = 0x14BEC0;
  static constexpr std::uint32_t kFinishedSite = 0x14BECC;
  static constexpr std::uint32_t kHeldSite = 0x14BF08;
  static constexpr std::uint32_t kPressedSite = 0x14BF10;
  static constexpr std::uint32_t kNextHead = 0x14BF80;
  static constexpr std::uint32_t kNextBreak = 0x14BFAC;
  static constexpr std::uint32_t kRightSite = 0x14CAC4;
  static constexpr std::uint32_t kLeftSite = 0x14CAE8;
  static constexpr std::uint32_t kDownSite = 0x14CB0C;
  static constexpr std::uint32_t kUpSite = 0x14CB30;
  static constexpr std::uint32_t kFocusReturn = 0x14BFE8;
  static constexpr std::uint32_t kFocusSoundSite = 0x14C004;
  static constexpr std::uint32_t kFocusQueueSite = 0x14C01C;
  static constexpr std::uint32_t kAnimationHead = 0x14C040;
  static constexpr std::uint32_t kFileSite = 0x14C114;
  static constexpr std::uint32_t kClearPictureSite = 0x14C21C;
  static constexpr std::uint32_t kClearTextureSite = 0x14C224;
  static constexpr std::uint32_t kOpenSite = 0x14C22C;
  static constexpr std::uint32_t kFileAgainSite = 0x14C238;
  static constexpr std::uint32_t kAtlasTextureSite = 0x14C250;
  static constexpr std::uint32_t kAtlasRegistersSite = 0x14C268;
  static constexpr std::uint32_t kAtlasTransferSite = 0x14C308;
  static constexpr std::uint32_t kAtlasTex0Site = 0x14C32C;
  static constexpr std::uint32_t kAtlasListSite = 0x14C35C;
  static constexpr std::uint32_t kEntryHead = 0x14C3A0;
  static constexpr std::uint32_t kEntryBreak = 0x14C3E0;
  static constexpr std::uint32_t kEntrySpriteSite = 0x14C4E8;
  static constexpr std::uint32_t kOverlaySpriteSite = 0x14C574;
  static constexpr std::uint32_t kFile3Site = 0x14C5A4;
  static constexpr std::uint32_t kList3Site = 0x14C5DC;
  static constexpr std::uint32_t kTexture3Site = 0x14C60C;
  static constexpr std::uint32_t kRegisters3Site = 0x14C624;
  static constexpr std::uint32_t kTransfer3Site = 0x14C6C8;
  static constexpr std::uint32_t kTex03Site = 0x14C6EC;
  static constexpr std::uint32_t kTransfer3AgainSite = 0x14C740;
  static constexpr std::uint32_t kSprite3Site = 0x14C7B8;
  static constexpr std::uint32_t kTexture2Site = 0x14C7D4;
  static constexpr std::uint32_t kRegisters2Site = 0x14C7E8;
  static constexpr std::uint32_t kTransfer2Site = 0x14C880;
  static constexpr std::uint32_t kTex02Site = 0x14C8A4;
  static constexpr std::uint32_t kTransfer2AgainSite = 0x14C8F8;
  static constexpr std::uint32_t kSprite2Site = 0x14C970;
  static constexpr std::uint32_t kCloseSite = 0x14C978;
  static constexpr std::uint32_t kConfirmSoundSite = 0x14C9D0;
  static constexpr std::uint32_t kConfirmStoreSite = 0x14C9E0;
  static constexpr std::uint32_t kConfirmFadeSite = 0x14C9E8;
  static constexpr std::uint32_t kCancelSoundSite = 0x14CA24;
  static constexpr std::uint32_t kCancelStoreSite = 0x14CA30;
  static constexpr std::uint32_t kCancelFadeSite = 0x14CA38;
};

// The image record from a picture record: data address, format words, width and height.
void image_from(GuestCode& g, std::uint32_t picture) {
  // The record's word at +4 is passed over. The width lands at image + 0xC and the height at image
  // + 0x10, where picture_sprite_arguments picks them up.
  const std::uint32_t image = g.sp() + PanelFrame::kImage;
  g.store32(image, g.load32(picture));
  g.store32(image + 4, g.load32(picture + 8));
  g.store32(image + 8, g.load32(picture + 0xC));
  g.store32(image + 0xC, g.load32(picture + 0x10));
  g.store32(image + 0x10, g.load32(picture + 0x14));
}

void picture_texture_arguments(GuestCode& g, std::uint32_t picture) {
  // s0 is the current packet address. Callers put the v0 that comes back into s0, so the next
  // drawing step carries on from there.
  GuestContext& ctx = g.context();
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, W::kTextureSetUp);
  ctx.set_w(kA2, picture);
  ctx.set_w(kA3, 0x5A000);
}

void picture_registers_arguments(GuestCode& g) {
  GuestContext& ctx = g.context();
  ctx.set_w(kA0, g.sp() + Update::kPictureSetUp);
  ctx.set_w(kA1, W::kTextureSetUp);
  ctx.set_w(kA2, W::kPictureSetUp);
  ctx.set_w(kA3, W::kPictureData);
}

// The whole picture at (x, y) with the height halved, grey with the panel's level.
void picture_sprite_arguments(GuestCode& g, std::uint32_t x_word, std::uint32_t y_word) {
  GuestContext& ctx = g.context();
  // The size is read from the image record in the frame, so image_from must have run for the same
  // picture before this.
  const std::uint32_t width = g.load32(g.sp() + PanelFrame::kImage + 0xC);
  const std::uint32_t height = g.load32(g.sp() + PanelFrame::kImage + 0x10);
  ctx.set_w(kA1, g.load32(x_word) * 16);
  ctx.set_w(kA2, g.load32(y_word) * 16);
  ctx.set_w(kA3, width);
  ctx.set_w(kT0, u32(s32(height) >> 1));
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  ctx.set_w(kT3, width);
  sprite_stack(g, height, 0x808080 | (g.load32(W::kLevel) << 24), kDepth);
}

// The entry sprite's arguments for entry i (the overlay's when overlay is set).
void entry_sprite_arguments(GuestCode& g, std::uint32_t i, bool overlay) {
  GuestContext& ctx = g.context();
  const std::int32_t cols = s32(g.load32(W::kColumns));
  if (cols == 0) g.brk(Update::kEntryBreak);
  // The position in the list fixes the cell. With four columns, entry 6 is in column 2 of row 1,
  // both on screen and in the atlas, so skipped entries leave a gap rather than pulling later ones
  // forward.
  const std::int32_t ci = s32(i) % cols;
  const std::int32_t ri = s32(i) / cols;
  const std::int32_t lift = s32(g.load32(W::kLift + 4 * i));
  const std::int32_t centring = s32(g.load32(g.sp() + Update::kCentring));
  // Positions are in sixteenths, hence the factor 16, and the lift is subtracted in those units. A
  // lift of 16 moves the entry 32 / 16 = 2 units to the left and 8 / 16 = half a unit up.
  const std::int32_t x = (s32(g.load32(W::kLeft)) + ci * s32(g.load32(W::kWidth))) * 16 - 2 * lift;
  const std::int32_t y =
      (centring + s32(g.load32(W::kTop)) + ri * s32(g.load32(W::kHeight))) * 16 - (lift >> 1);
  const std::int32_t atlas_w = s32(g.load32(W::kAtlasWidth));
  const std::int32_t atlas_h = s32(g.load32(W::kAtlasHeight));
  const std::int32_t u0 = ci * atlas_w;
  std::int32_t v0 = ri * atlas_h;
  // The overlay images repeat the grid of the entries further down the same atlas, so only the
  // vertical texture start differs between the two sprites.
  if (overlay) v0 += s32(g.load32(W::kOverlayOffset));
  const std::uint32_t level = g.load32(W::kLevel);
  const std::uint32_t grey = g.load32(W::kBrightness + 4 * i) * kGrey;
  // The overlay's alpha is overlay * level / 128, placed in the top byte. For 64 and 128 the
  // product is 8192, and 8192 << 17 is 0x40000000, an alpha of 64. Clearing the low seven bits
  // first drops the fraction, which would otherwise spill into bits 17 to 23 of the colour. At
  // most it is 128 * 128, giving 0x80000000.
  const std::uint32_t alpha =
      overlay ? ((g.load32(W::kOverlay + 4 * i) * level) & ~0x7Fu) << 17 : level << 24;
  ctx.set_w(kA1, u32(x));
  ctx.set_w(kA2, u32(y));
  ctx.set_w(kA3, g.load32(W::kWidth));
  ctx.set_w(kT0, g.load32(W::kHeight));
  ctx.set_w(kT1, u32(u0));
  ctx.set_w(kT2, u32(v0));
  ctx.set_w(kT3, u32(u0 + atlas_w));
  sprite_stack(g, u32(v0 + atlas_h), grey | alpha, kDepth);
}

// a0 = the packet address: one frame of the panel (above).
std::uint64_t guest_14BE48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Update;
  GuestCode g(token, ctx, memory);
  // Each call that returns false makes the routine return 0 with its frame still open. A later
  // entry with ctx.pc at the call's site + 8 lands on the label behind that call, skipping the
  // frame opening. What follows may rely only on guest registers and guest memory.
  switch (ctx.pc) {
    case Routine::kUpdate:
      break;
    case F::kLeaveSite + 8:
      goto after_leave;
    case F::kFinishedSite + 8:
      goto after_finished;
    case F::kHeldSite + 8:
      goto after_held;
    case F::kPressedSite + 8:
      goto after_pressed;
    case F::kNextHead:
      goto next_head;
    case F::kRightSite + 8:
      goto after_right;
    case F::kLeftSite + 8:
      goto after_left;
    case F::kDownSite + 8:
      goto after_down;
    case F::kUpSite + 8:
      goto after_up;
    case F::kFocusReturn:
      goto focus;
    case F::kFocusSoundSite + 8:
      goto after_focus_sound;
    case F::kFocusQueueSite + 8:
      goto after_focus_queue;
    case F::kAnimationHead:
      goto animation_head;
    case F::kFileSite + 8:
      goto after_file;
    case F::kClearTextureSite:  // the return of the picture set-up's clear
    case F::kClearTextureSite + 4:
      // The calls here follow one another directly: 0x14C21C + 8 is 0x14C224, the site of the next
      // call, so one address is both a return point and a call site. The same holds for
      // open_packets.
      goto clear_texture;
    case F::kOpenSite:  // the return of the texture set-up's clear
    case F::kOpenSite + 4:
      goto open_packets;
    case F::kOpenSite + 8:
      goto after_open;
    case F::kFileAgainSite:  // also the packet opening's return path
    case F::kFileAgainSite + 4:
      // Entering here passes over the copy of v0 into s0, so s0 must already hold the opened
      // packet address.
      goto file_again;
    case F::kFileAgainSite + 8:
      goto after_file_again;
    case F::kAtlasTextureSite + 8:
      goto after_atlas_texture;
    case F::kAtlasRegistersSite + 8:
      goto after_atlas_registers;
    case F::kAtlasTransferSite + 8:
      goto after_atlas_transfer;
    case F::kAtlasTex0Site + 8:
      goto after_atlas_tex0;
    case F::kAtlasListSite + 8:
      goto after_atlas_list;
    case F::kEntryHead:
      goto entry_head;
    case F::kEntrySpriteSite + 8:
      goto after_entry_sprite;
    case F::kOverlaySpriteSite + 8:
      goto after_overlay_sprite;
    case F::kFile3Site + 8:
      goto after_file3;
    case F::kList3Site + 8:
      goto after_list3;
    case F::kTexture3Site + 8:
      goto after_texture3;
    case F::kRegisters3Site + 8:
      goto after_registers3;
    case F::kTransfer3Site + 8:
      goto after_transfer3;
    case F::kTex03Site + 8:
      goto after_tex03;
    case F::kTransfer3AgainSite + 8:
      goto after_transfer3_again;
    case F::kSprite3Site + 8:
      goto after_sprite3;
    case F::kTexture2Site + 8:
      goto after_texture2;
    case F::kRegisters2Site + 8:
      goto after_registers2;
    case F::kTransfer2Site + 8:
      goto after_transfer2;
    case F::kTex02Site + 8:
      goto after_tex02;
    case F::kTransfer2AgainSite + 8:
      goto after_transfer2_again;
    case F::kSprite2Site + 8:
      goto after_sprite2;
    case F::kCloseSite + 8:
      goto after_close;
    case F::kConfirmSoundSite + 8:
      goto after_confirm_sound;
    case F::kConfirmStoreSite + 8:
      goto after_confirm_store;
    case F::kConfirmFadeSite + 8:
      goto after_confirm_fade;
    case F::kCancelSoundSite + 8:
      goto after_cancel_sound;
    case F::kCancelStoreSite + 8:
      goto after_cancel_store;
    case F::kCancelFadeSite + 8:
      goto after_cancel_fade;
    default:
      raise_unknown_resume_point(Routine::kUpdate, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // F::kGrey is an offset in the frame, while the plain kGrey is the colour factor; the struct's
  // scope keeps the two apart.
  g.store32(g.sp() + F::kGrey, kGrey);
  g.store32(g.sp() + F::kDepthA, kDepth);
  g.store32(g.sp() + F::kHalfGrey, 0x808080);
  g.store32(g.sp() + F::kDepthB, kDepth);
  // A finished panel draws nothing and hands the packet address back as it came in.
  if (g.load32(g.load32(W::kFinishedAddress)) != 0) goto epilogue;

  // The fade.
  if (g.load32(W::kClosing) == 0) {
    // The clamp matters because later tests ask for exactly 128: a level of 120 with a step of 16
    // would give 136, and the panel would not accept input.
    if (s32(g.load32(W::kLevel)) < kOpaque) {
      const std::int32_t level = s32(g.load32(W::kLevel)) + s32(g.load32(W::kFadeIn));
      g.store32(W::kLevel, u32(level > kOpaque ? kOpaque : level));
    }
  } else if (s32(g.load32(W::kLevel)) > 0) {
    ctx.set_w(kV1, g.load32(W::kLevel) - g.load32(W::kFadeOut));
    if (s32(ctx.w(kV1)) < 1) {
      g.store32(W::kLevel, 0);
      // Only a cancelled panel forgets its cursor; after a confirm the column and row remain for
      // the next opening.
      if (g.load32(W::kCancelled) != 0) {
        g.store32(W::kColumn, 0);
        g.store32(W::kRow, 0);
        g.store32(W::kPreviousHeld, 0);
      }
      if (!g.call(Callee::kLeave, F::kLeaveSite)) return 0;
    after_leave:
      // The finished word is set to 1 through the store queue, not written here. The frame that
      // reaches 0 then ends without drawing, so s0 still equals the address passed in.
      ctx.set_w(kA0, g.load32(W::kFinishedAddress));
      ctx.set_w(kA1, 1);
      if (!g.call(Callee::kQueueStore, F::kFinishedSite)) return 0;
    after_finished:
      goto epilogue;
    }
    g.store32(W::kLevel, ctx.w(kV1));
  }

  // The pad.
  if (!g.call(Callee::kHeld, F::kHeldSite)) return 0;
after_held:
  // Both pad words go to the frame, as v0 is overwritten by the next call. The pressed word is
  // needed again for the decision, after all the drawing calls.
  g.store32(g.sp() + F::kHeld, ctx.w(kV0));
  if (!g.call(Callee::kPressed, F::kPressedSite)) return 0;
after_pressed:
  g.store32(g.sp() + F::kPressed, ctx.w(kV0));
  {
    const std::uint32_t held = g.load32(g.sp() + F::kHeld);
    // Counts frames without a new button state. Holding 0x20 for three frames gives 0, 1, 2. With
    // nothing held the count goes on, and the next press sets it to 0, because the previous word
    // is 0 by then.
    if (held == 0 || held == g.load32(W::kPreviousHeld)) {
      g.store32(W::kHoldFrames, g.load32(W::kHoldFrames) + 1);
    } else {
      g.store32(W::kHoldFrames, 0);
    }
    g.store32(W::kPreviousHeld, held);
  }

  // The cursor.
  ctx.set_w(kS1, g.load32(W::kColumn));
  ctx.set_w(kS2, g.load32(W::kRow));
  // Input waits for the full level, but the jump goes to the focus and not past it, so the first
  // frame still queues its entry's text while the panel is fading in.
  if (g.load32(W::kClosing) != 0 || s32(g.load32(W::kLevel)) != kOpaque) goto focus;
  if ((g.load32(g.sp() + F::kPressed) & Button::kNext) != 0) {
    // This button walks in reading order across rows, unlike the arrows. With four columns and ten
    // entries, index 7 moves to 8, which is row 2, column 0, and index 9 wraps to 0. The index
    // stays in v1 so that a continuation at next_head finds it.
    ctx.set_w(kV1, g.load32(W::kRow) * g.load32(W::kColumns) + g.load32(W::kColumn) + 1);
  next_head:
    if (s32(ctx.w(kV1)) >= s32(g.load32(W::kCount))) ctx.r(kV1) = 0;
    if (g.load32(g.load32(W::kListAddress) + 4 * ctx.w(kV1)) == kEmpty) {
      ctx.set_w(kV1, ctx.w(kV1) + 1);
      g.loop(F::kNextHead);
      goto next_head;
    }
    {
      const std::int32_t cols = s32(g.load32(W::kColumns));
      if (cols == 0) g.brk(F::kNextBreak);
      g.store32(W::kColumn, u32(s32(ctx.w(kV1)) % cols));
      g.store32(W::kRow, u32(s32(ctx.w(kV1)) / cols));
    }
    goto focus;
  }
  // The four directions are tested one after another, not as alternatives, so right and down
  // pressed together move the cursor diagonally. Each label stands behind its if, where the moved
  // and the unmoved path meet.
  if ((g.load32(g.sp() + F::kPressed) & Button::kRight) != 0) {
    ctx.set_w(kA0, W::kColumn);
    ctx.set_w(kA1, W::kRow);
    ctx.set_w(kA2, 1);
    ctx.r(kA3) = 0;
    ctx.r(kT0) = 0;
    if (!g.call(Routine::kCursorStep, F::kRightSite)) return 0;
  }
after_right:
  if ((g.load32(g.sp() + F::kPressed) & Button::kLeft) != 0) {
    ctx.set_w(kA0, W::kColumn);
    ctx.set_w(kA1, W::kRow);
    ctx.set_w(kA2, kNone);
    ctx.r(kA3) = 0;
    ctx.r(kT0) = 0;
    if (!g.call(Routine::kCursorStep, F::kLeftSite)) return 0;
  }
after_left:
  if ((g.load32(g.sp() + F::kPressed) & Button::kDown) != 0) {
    ctx.set_w(kA0, W::kColumn);
    ctx.set_w(kA1, W::kRow);
    ctx.r(kA2) = 0;
    ctx.set_w(kA3, 1);
    ctx.set_w(kT0, 1);
    if (!g.call(Routine::kCursorStep, F::kDownSite)) return 0;
  }
after_down:
  if ((g.load32(g.sp() + F::kPressed) & Button::kUp) != 0) {
    ctx.set_w(kA0, W::kColumn);
    ctx.set_w(kA1, W::kRow);
    ctx.r(kA2) = 0;
    ctx.set_w(kA3, kNone);
    ctx.set_w(kT0, 1);
    if (!g.call(Routine::kCursorStep, F::kUpSite)) return 0;
  }
after_up:

  // The focus.
focus:
  // s3 is the position in the list, not the entry's value. It is what the focus callback receives,
  // what the animation compares with and what a confirm publishes, so it must survive all calls up
  // to the decision.
  ctx.set_w(kS3, g.load32(W::kRow) * g.load32(W::kColumns) + g.load32(W::kColumn));
  // The first frame counts as a change even though the cursor has not moved. A step that wraps
  // back to its starting entry does not count, so it makes no sound and queues no text.
  if (g.load32(W::kFirstFrame) == 0 && g.load32(W::kColumn) == ctx.w(kS1) &&
      g.load32(W::kRow) == ctx.w(kS2)) {
    goto focus_done;
  }
  g.store32(W::kSinceFocus, 0);
  // The first focus comes from opening the panel rather than from the player, so it is silent.
  if (g.load32(W::kFirstFrame) == 0) {
    menu_sound(ctx, Sound::kFocus);
    if (!g.call(Callee::kMenuSound, F::kFocusSoundSite)) return 0;
  }
after_focus_sound:
  if (g.load32(W::kClosing) == 0) {
    ctx.r(kA0) = ctx.r(kS3);
    if (!g.call(Routine::kQueueFocus, F::kFocusQueueSite)) return 0;
  }
after_focus_queue:
focus_done:
  // Runs in the same frame as the reset to 0, so the frame of a change ends with 1.
  g.store32(W::kSinceFocus, g.load32(W::kSinceFocus) + 1);

  // The entries' animation.
  ctx.r(kV1) = 0;
animation_head:
  // All entries up to the count are animated, empty ones too, though these are not drawn. The
  // focused entry loses its overlay, whose target is 0, while the others are covered up to 128.
  // The loop is reported only when another pass follows.
  while (s32(ctx.w(kV1)) < s32(g.load32(W::kCount))) {
    const std::uint32_t i = ctx.w(kV1);
    const bool focused = i == ctx.w(kS3);
    const std::int32_t brightness_target =
        focused ? s32(g.load32(W::kFocusBrightnessB)) + s32(g.load32(W::kFocusBrightnessA))
                : s32(g.load32(W::kOtherBrightness));
    g.store32(
        W::kBrightness + 4 * i,
        u32(towards(s32(g.load32(W::kBrightness + 4 * i)), brightness_target,
                    s32(g.load32(W::kBrightnessUp)), s32(g.load32(W::kBrightnessDown)), true)));
    g.store32(W::kOverlay + 4 * i,
              u32(towards(s32(g.load32(W::kOverlay + 4 * i)), focused ? 0 : kOpaque,
                          s32(g.load32(W::kOverlayUp)), s32(g.load32(W::kOverlayDown)), true)));
    g.store32(
        W::kLift + 4 * i,
        u32(towards(s32(g.load32(W::kLift + 4 * i)), focused ? s32(g.load32(W::kLiftTarget)) : 0,
                    s32(g.load32(W::kLiftUp)), s32(g.load32(W::kLiftDown)), false)));
    ctx.set_w(kV1, i + 1);
    if (s32(ctx.w(kV1)) < s32(g.load32(W::kCount))) g.loop(F::kAnimationHead);
  }

  // The pictures of the file and the atlas.
  ctx.set_w(kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileAddress, F::kFileSite)) return 0;
after_file:
  // The addresses are worked out in every frame from where the file lies now, so they must be
  // stored before any of the three pictures is used below.
  g.store32(W::kPicture1, ctx.w(kV0));
  g.store32(W::kPicture2, ctx.w(kV0) + W::kPicture2Offset);
  g.store32(W::kPicture3, ctx.w(kV0) + W::kPicture3Offset);
  // Six words, at offsets 4 to 0x18. Starting at 4 keeps the data address just stored in word 0.
  for (std::uint32_t offset = 4; offset < 0x1C; offset += 4) {
    g.store32(W::kPicture1 + offset, g.load32(W::kHeader1 + offset));
    g.store32(W::kPicture2 + offset, g.load32(W::kHeader2 + offset));
    g.store32(W::kPicture3 + offset, g.load32(W::kHeader3 + offset));
  }
  ctx.set_w(kA0, W::kPictureSetUp);
  if (!g.call(Callee::kClearPicture, F::kClearPictureSite)) return 0;
clear_texture:
  ctx.set_w(kA0, W::kTextureSetUp);
  if (!g.call(Callee::kClearTexture, F::kClearTextureSite)) return 0;
open_packets:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kOpenPackets, F::kOpenSite)) return 0;
after_open:
  ctx.r(kS0) = ctx.r(kV0);
file_again:
  ctx.set_w(kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileAddress, F::kFileAgainSite)) return 0;
after_file_again:
  // Each of the three pictures goes through the same order: texture set-up, register set-up in the
  // frame, image record, transfer, texture register, then the sprites. After each step that
  // returns a packet address, v0 moves to s0 before new arguments are built.
  picture_texture_arguments(g, W::kPicture1);
  if (!g.call(Callee::kPictureTexture, F::kAtlasTextureSite)) return 0;
after_atlas_texture:
  ctx.r(kS0) = ctx.r(kV0);
  picture_registers_arguments(g);
  if (!g.call(Callee::kPictureRegisters, F::kAtlasRegistersSite)) return 0;
after_atlas_registers:
  image_from(g, W::kPicture1);
  g.store64(g.sp() + F::kTexture, g.load64(g.sp() + F::kPictureSetUp));
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kAtlasTransferSite)) return 0;
after_atlas_transfer:
  ctx.r(kS0) = ctx.r(kV0);
  texture_register_arguments(g);
  if (!g.call(Callee::kTextureRegister, F::kAtlasTex0Site)) return 0;
after_atlas_tex0:
  // Sets bit 2 of the upper word, which is bit 34 of the 64-bit texture word. It has to come after
  // the store64 that fills this word, which would wipe it out, and before the step that sends it.
  // Pictures 3 and 2 do the same.
  g.store32(g.sp() + F::kTexture + 4, g.load32(g.sp() + F::kTexture + 4) | 4);
  register_list_arguments(g);
  if (!g.call(Callee::kRegisterList, F::kAtlasListSite)) return 0;
after_atlas_list:
  ctx.r(kS0) = ctx.r(kV0);

  // The centring and the entries.
  {
    const std::int32_t count = s32(g.load32(W::kCount));
    const std::int32_t height = s32(g.load32(W::kHeight));
    // Shifts a grid with fewer entries down. With four columns, nine or more entries fill three
    // rows and need no shift, five to eight drop by half a row and up to four by a whole one. A
    // height of 51 gives 25 and 50. The limits are fixed counts and do not follow kColumns.
    const std::int32_t centring = count >= 9 ? 0 : count >= 5 ? height >> 1 : height & ~1;
    g.store32(g.sp() + F::kCentring, u32(centring));
  }
  ctx.r(kV1) = 0;
entry_head:
  while (s32(ctx.w(kV1)) < s32(g.load32(W::kCount))) {
    if (g.load32(g.load32(W::kListAddress) + 4 * ctx.w(kV1)) == kEmpty) goto entry_next;
    // v1 may be overwritten by the sprite call, so it is saved here and reloaded after both calls.
    // The loop body declares no locals, which lets the switch jump straight to the labels inside
    // it.
    g.store64(g.sp() + F::kLoopIndex, ctx.r(kV1));
    entry_sprite_arguments(g, ctx.w(kV1), false);
    if (!g.call(Callee::kSprite, F::kEntrySpriteSite)) return 0;
  after_entry_sprite:
    ctx.r(kS0) = ctx.r(kV0);
    ctx.r(kV1) = g.load64(g.sp() + F::kLoopIndex);
    entry_sprite_arguments(g, ctx.w(kV1), true);
    if (!g.call(Callee::kSprite, F::kOverlaySpriteSite)) return 0;
  after_overlay_sprite:
    ctx.r(kS0) = ctx.r(kV0);
    ctx.r(kV1) = g.load64(g.sp() + F::kLoopIndex);
  entry_next:
    ctx.set_w(kV1, ctx.w(kV1) + 1);
    if (s32(ctx.w(kV1)) < s32(g.load32(W::kCount))) g.loop(F::kEntryHead);
  }

  // Picture 3.
  ctx.set_w(kA0, g.load32(W::kFileName));
  if (!g.call(Callee::kFileAddress, F::kFile3Site)) return 0;
after_file3:
  // Before picture 3 the register list is sent once more with the atlas's texture word still in
  // the frame; only after this is that word replaced.
  register_list_arguments(g);
  if (!g.call(Callee::kRegisterList, F::kList3Site)) return 0;
after_list3:
  ctx.r(kS0) = ctx.r(kV0);
  picture_texture_arguments(g, W::kPicture3);
  if (!g.call(Callee::kPictureTexture, F::kTexture3Site)) return 0;
after_texture3:
  ctx.r(kS0) = ctx.r(kV0);
  picture_registers_arguments(g);
  if (!g.call(Callee::kPictureRegisters, F::kRegisters3Site)) return 0;
after_registers3:
  image_from(g, W::kPicture3);
  g.store64(g.sp() + F::kTexture, g.load64(g.sp() + F::kPictureSetUp));
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kTransfer3Site)) return 0;
after_transfer3:
  ctx.r(kS0) = ctx.r(kV0);
  texture_register_arguments(g);
  if (!g.call(Callee::kTextureRegister, F::kTex03Site)) return 0;
after_tex03:
  g.store32(g.sp() + F::kTexture + 4, g.load32(g.sp() + F::kTexture + 4) | 4);
  // Unlike the atlas, which follows its texture register with a register list, pictures 3 and 2
  // make a second transfer at this point.
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kTransfer3AgainSite)) return 0;
after_transfer3_again:
  ctx.r(kS0) = ctx.r(kV0);
  picture_sprite_arguments(g, W::kPicture3X, W::kPicture3Y);
  if (!g.call(Callee::kSprite, F::kSprite3Site)) return 0;
after_sprite3:
  ctx.r(kS0) = ctx.r(kV0);

  // Picture 2.
  picture_texture_arguments(g, W::kPicture2);
  if (!g.call(Callee::kPictureTexture, F::kTexture2Site)) return 0;
after_texture2:
  ctx.r(kS0) = ctx.r(kV0);
  picture_registers_arguments(g);
  if (!g.call(Callee::kPictureRegisters, F::kRegisters2Site)) return 0;
after_registers2:
  image_from(g, W::kPicture2);
  g.store64(g.sp() + F::kTexture, g.load64(g.sp() + F::kPictureSetUp));
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kTransfer2Site)) return 0;
after_transfer2:
  ctx.r(kS0) = ctx.r(kV0);
  texture_register_arguments(g);
  if (!g.call(Callee::kTextureRegister, F::kTex02Site)) return 0;
after_tex02:
  g.store32(g.sp() + F::kTexture + 4, g.load32(g.sp() + F::kTexture + 4) | 4);
  transfer_arguments(g);
  if (!g.call(Callee::kTransfer, F::kTransfer2AgainSite)) return 0;
after_transfer2_again:
  ctx.r(kS0) = ctx.r(kV0);
  picture_sprite_arguments(g, W::kPicture2X, W::kPicture2Y);
  if (!g.call(Callee::kSprite, F::kSprite2Site)) return 0;
after_sprite2:
  // The last sprite's packet address goes straight to the closing call, whose own result becomes
  // the value this routine returns.
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kClosePackets, F::kCloseSite)) return 0;
after_close:
  ctx.r(kS0) = ctx.r(kV0);

  // The decision.
  if (g.load32(W::kClosing) != 0 || s32(g.load32(W::kLevel)) != kOpaque) goto decided;
  // Confirm is tested first and then jumps past cancel, so it wins when both are pressed in the
  // same frame.
  if ((g.load32(g.sp() + F::kPressed) & Button::kConfirm) != 0) {
    menu_sound(ctx, Sound::kConfirm);
    if (!g.call(Callee::kMenuSound, F::kConfirmSoundSite)) return 0;
  after_confirm_sound:
    ctx.set_w(kA0, g.load32(W::kResultAddress));
    ctx.r(kA1) = ctx.r(kS3);
    if (!g.call(Callee::kQueueStore, F::kConfirmStoreSite)) return 0;
  after_confirm_store:
    if (!g.call(Callee::kQueueGlyphFade, F::kConfirmFadeSite)) return 0;
  after_confirm_fade:
    g.store32(W::kClosing, 1);
    goto decided;
  }
  if ((g.load32(g.sp() + F::kPressed) & Button::kCancel) != 0) {
    menu_sound(ctx, Sound::kCancel);
    if (!g.call(Callee::kMenuSound, F::kCancelSoundSite)) return 0;
  after_cancel_sound:
    ctx.set_w(kA0, g.load32(W::kResultAddress));
    // The result word gets 0xFFFFFFFF, which cannot be mistaken for a position in a list of at
    // most twelve.
    ctx.set_w(kA1, kNone);
    if (!g.call(Callee::kQueueStore, F::kCancelStoreSite)) return 0;
  after_cancel_store:
    g.store32(W::kClosing, 1);
    if (!g.call(Callee::kQueueGlyphFade, F::kCancelFadeSite)) return 0;
  after_cancel_fade:
    // Read when the fade-out ends, where it makes the routine send the cursor back to the first
    // cell.
    g.store32(W::kCancelled, 1);
  }
decided:
  // Cleared only by a frame that runs to its end, so the silent first focus is not used up by one
  // that stops early at the finished test.
  g.store32(W::kFirstFrame, 0);

epilogue:
  // The address after the last packet written goes back to the caller. It has to be copied before
  // the frame closes, because closing restores the caller's s0.
  ctx.r(kV0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

// Ties each guest address to its translation. The two empty routines share one body. The focus
// callback is queued only by its guest address, so its entry here is what connects that number to
// the code.
void register_memory_panel(TranslatedFunctionTable& table) {
  table.add(Routine::kReset, guest_14BDA8);
  table.add(Routine::kEmptyA, guest_empty);
  table.add(Routine::kEmptyB, guest_empty);
  table.add(Routine::kUpdate, guest_14BE48);
  table.add(Routine::kIdentity, guest_14CB80);
  table.add(Routine::kCursorStep, guest_14CB88);
  table.add(Routine::kFocusCallback, guest_14CCB8);
  table.add(Routine::kQueueFocus, guest_14CCD0);
  table.add(Routine::kOpen, guest_14CD10);
}

}  // namespace hq7

// The choice building module: the choice command that saves the script position and copies the
// option table into the choice record, the start of each option (its colour by whether its target
// was read before), the move to an option's target, the end of each option that records its
// glyphs and either prepares the next option or lays the finished choice out, places its cursor
// and puts the script back; the visited test and the record's accessors. And the shown choice's
// routines: the focus steps with the cursor beside the focus, the painting of the focused option
// in its focus or resting colour, the fade of the other options and the alpha of the decided one,
// the focus callback over the pad (or the forced move script, or the auto-input source), the
// confirm and the transfer to the decided option's target.

#include <cstdint>
#include <stdexcept>

#include "guest/choice_record.h"
#include "guest/manager_record.h"
#include "guest/page_context.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using C = ChoiceRecord;

// The module's own routines.
struct Routine {
  // These guest addresses do three jobs: they are the keys under which the functions are
  // registered, the targets given to call and tail_jump, and the pc values that mark a fresh entry
  // in each function's switch. A changed value has to stay right in all three.
  static constexpr std::uint32_t kSpecialCountdown = 0x117568;
  static constexpr std::uint32_t kSetState = 0x117D00;
  static constexpr std::uint32_t kFocusName = 0x117D28;
  static constexpr std::uint32_t kFocusBlock = 0x117D40;
  static constexpr std::uint32_t kNextFocus = 0x117D60;
  static constexpr std::uint32_t kPreviousFocus = 0x117DB8;
  static constexpr std::uint32_t kFirstFocused = 0x117E08;
  static constexpr std::uint32_t kLastFocused = 0x117E18;
  static constexpr std::uint32_t kFadeOthers = 0x117E30;
  static constexpr std::uint32_t kFocusAlpha = 0x117EE8;
  static constexpr std::uint32_t kPaintFocus = 0x117F68;
  static constexpr std::uint32_t kPaintVisitedFocus = 0x118010;
  static constexpr std::uint32_t kFocusVisited = 0x118138;
  static constexpr std::uint32_t kRestingColour = 0x118150;
  static constexpr std::uint32_t kRestoreTextPosition = 0x118250;
  static constexpr std::uint32_t kConfirm = 0x118288;
  static constexpr std::uint32_t kPlaceFocusCursor = 0x118308;
  static constexpr std::uint32_t kFocusCallback = 0x118BF8;
  static constexpr std::uint32_t kTransfer = 0x118D68;
  static constexpr std::uint32_t kForcedMode = 0x118E28;
  static constexpr std::uint32_t kForcedDecision = 0x118E30;
  static constexpr std::uint32_t kSetViewWord = 0x117B60;
  static constexpr std::uint32_t kFirstX = 0x117D08;
  static constexpr std::uint32_t kIsLast = 0x117D10;
  static constexpr std::uint32_t kVisited = 0x118088;
  static constexpr std::uint32_t kCommandCursor = 0x118200;
  static constexpr std::uint32_t kOptionEnd = 0x118338;
  static constexpr std::uint32_t kCursor = 0x118568;
  static constexpr std::uint32_t kOptionTarget = 0x118628;
  static constexpr std::uint32_t kCommand = 0x1186E8;
  static constexpr std::uint32_t kOptionStart = 0x1189F8;
  static constexpr std::uint32_t kCommandContext = 0x118E20;
};

// Routines of other modules that the choice building calls.
struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kContext = 0x111560;
  static constexpr std::uint32_t kSetContext = 0x1114F0;
  static constexpr std::uint32_t kAsksContext = 0x113368;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kOverlayStep = 0x113448;
  static constexpr std::uint32_t kFont = 0x113460;
  static constexpr std::uint32_t kView = 0x113468;
  static constexpr std::uint32_t kManagerWord = 0x115BD8;
  static constexpr std::uint32_t kViewOpen = 0x117560;
  // The same address as Routine::kPaintFocus, so a call through this name paints the focused
  // option in the colour given in a1 to a3. The next constant is likewise the address of
  // Routine::kPaintVisitedFocus, which paints only when the option's target was read before.
  static constexpr std::uint32_t kLayout = 0x117F68;
  static constexpr std::uint32_t kLayoutVariant = 0x118010;
  static constexpr std::uint32_t kRecordPage = 0x10ECA0;
  static constexpr std::uint32_t kRegistryLeaf = 0x19CAD8;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kCursorState = 0x16CC78;
  static constexpr std::uint32_t kPlaceCursor = 0x16CBF8;
  static constexpr std::uint32_t kPlaceFocusMark = 0x16CC50;
  static constexpr std::uint32_t kHideFocusMark = 0x16CC38;
  static constexpr std::uint32_t kPadPressed = 0x15FE30;
  static constexpr std::uint32_t kAutoInputPad = 0x115D50;
  static constexpr std::uint32_t kChoiceOverlay = 0x113430;
  static constexpr std::uint32_t kResumeRecord = 0x1134A8;
  static constexpr std::uint32_t kPageRecord = 0x1134C0;
  static constexpr std::uint32_t kDecidedCallback = 0x19CAA8;
  static constexpr std::uint32_t kReleaseTask = 0x119E70;
  static constexpr std::uint32_t kSetSkip = 0x11A380;
};

// The context objects' getters.
struct Context {
  // Each getter leaves a context object in v0. The code below uses such an object in two ways: it
  // compares it with the context current at the choice command, or hands it to
  // Callee::kSetContext.
  static constexpr std::uint32_t kChoice = 0x11E6C8;
  static constexpr std::uint32_t kPrinting = 0x11E958;
  static constexpr std::uint32_t kReadbackPrinting = 0x11EF28;
  static constexpr std::uint32_t kSpecialChoice = 0x11F098;
  static constexpr std::uint32_t kLayoutTest = 0x11F210;
  static constexpr std::uint32_t kReadbackBack = 0x11F530;
  static constexpr std::uint32_t kReadbackForward = 0x11F778;
  static constexpr std::uint32_t kReadbackClosed = 0x11F9C0;
  static constexpr std::uint32_t kOrdinary = 0x120280;
};

// Script data methods, a0 = the script data.
struct Script {
  static constexpr std::uint32_t kReadOffset = 0x10D610;
  static constexpr std::uint32_t kSetOffset = 0x10D700;
  static constexpr std::uint32_t kSetBlock = 0x10D738;
  static constexpr std::uint32_t kCurrentBlock = 0x10D740;
  static constexpr std::uint32_t kCurrentLabel = 0x10D748;
  static constexpr std::uint32_t kSetLabel = 0x10D780;
  static constexpr std::uint32_t kScratchBlock = 0x10D7D0;
  static constexpr std::uint32_t kMoveTo = 0x10D830;
  static constexpr std::uint32_t kMarkLabel = 0x10EDC0;
  static constexpr std::uint32_t kTargetSkipped = 0x10EFC0;
  static constexpr std::uint32_t kLabelRead = 0x10EFF0;
  static constexpr std::uint32_t kTargetOffset = 0x10FA48;
  static constexpr std::uint32_t kTargetId = 0x10FA88;
  static constexpr std::uint32_t kTransfer = 0x10D868;
};

// Font object routines, a0 = the font.
struct Font {
  static constexpr std::uint32_t kSetSettingB = 0x16A650;
  static constexpr std::uint32_t kSettingB = 0x16A668;
  static constexpr std::uint32_t kSetSettingA = 0x16A680;
  static constexpr std::uint32_t kSettingA = 0x16A698;
  static constexpr std::uint32_t kSetPen = 0x16A6B0;
  static constexpr std::uint32_t kResetPage = 0x16A788;
  static constexpr std::uint32_t kEndChoice = 0x16A7E8;
  static constexpr std::uint32_t kLineStart = 0x16A8C8;
  static constexpr std::uint32_t kMoveCursor = 0x16A950;
  static constexpr std::uint32_t kSetLeft = 0x16A9D8;
  static constexpr std::uint32_t kColour = 0x16A9F0;
  static constexpr std::uint32_t kClearLines = 0x16AA98;
  static constexpr std::uint32_t kCursorX = 0x16AB38;
  static constexpr std::uint32_t kCursorY = 0x16AB60;
  static constexpr std::uint32_t kOptionBegin = 0x16AC38;
  static constexpr std::uint32_t kOptionFinish = 0x16AC78;
  static constexpr std::uint32_t kGlyphsA = 0x16B750;
  static constexpr std::uint32_t kGlyphsB = 0x16B768;
  // Over a range of one glyph list (A the first, B the second): the colour (a3 to t1), the alpha
  // and the alpha step (f12).
  static constexpr std::uint32_t kColourRangeA = 0x16B780;
  static constexpr std::uint32_t kColourRangeB = 0x16B798;
  static constexpr std::uint32_t kAlphaRangeA = 0x16B870;
  static constexpr std::uint32_t kAlphaRangeB = 0x16B888;
  static constexpr std::uint32_t kAlphaStepRangeA = 0x16B8E0;
  static constexpr std::uint32_t kAlphaStepRangeB = 0x16B8F8;
};

// The option colours, three channels of 0 to 128: an option resting, one whose target was read
// before, one resting in a special choice, any option while the manager's gate word is set, and
// the focused option.
struct Colour {
  std::uint32_t red, green, blue;
};
constexpr Colour kOrdinary{128, 128, 128};
constexpr Colour kVisited{64, 64, 64};
constexpr Colour kSpecialOption{112, 64, 0};
constexpr Colour kGated{92, 128, 128};
constexpr Colour kFocusColour{128, 64, 64};

// A float of the game's data: the alpha step of the options that fade when another is decided.
constexpr std::uint32_t kFadeStepWord = 0x235E90;
// f20 is a register that a function has to give back unchanged, so the two functions that use it
// save it in their frames.
constexpr int kF20 = 20;

// The option query the start of an option asks.
constexpr std::uint32_t kOptionQueryArgument = 15;
// The cursor of a choice stands this far left of its option's text.
constexpr std::uint32_t kCursorLead = 18;

// Counts and indexes are compared as signed values: a count of 0 less 1 is then -1 and not
// 4294967295.
std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Fills a1 to a3 and leaves a0 alone, so the caller sets the record or the font in a0 itself,
// before or after this.
void set_colour(GuestContext& ctx, const Colour& c) {
  ctx.set_w(kA1, c.red);
  ctx.set_w(kA2, c.green);
  ctx.set_w(kA3, c.blue);
}

// --- accessors ----------------------------------------------------------------------------------

std::uint64_t guest_117B60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + PageContext::kRepeatCountdown, ctx.w(kA1));
  return g.ret();
}

// a0 = the readback view: its key-repeat countdown becomes 60.
std::uint64_t guest_117568(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kJumpSite = 0x117568;
  constexpr std::uint32_t kCountdown = 60;
  GuestCode g(token, ctx, memory);
  ctx.set_w(kA1, kCountdown);
  return g.tail_jump(Routine::kSetViewWord, kJumpSite);
}

// a0 = the record: the x of option 0's text, sign-extended to the full register. The end of an
// option uses it to start each following option at the same left edge.
std::uint64_t guest_117D08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(signed_word(g.load32(ctx.w(kA0) + C::word(C::kTextX, 0)))));
  return g.ret();
}

// a0 = the record: 1 when the option being built is the last one. With 3 options, index 2 gives 1
// and index 1 gives 0; with a count of 0 the limit is -1, so index 0 already counts as last.
std::uint64_t guest_117D10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t building = signed_word(g.load32(ctx.w(kA0) + C::kBuilding));
  const std::int32_t last = signed_word(g.load32(ctx.w(kA0) + C::kCount) - 1);
  ctx.set_w(kV0, building >= last ? 1 : 0);
  return g.ret();
}

// a0 = the record: the context object that was current when the choice command ran, as
// guest_1186E8 stored it.
std::uint64_t guest_118E20(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + C::kCommandContext));
  return g.ret();
}

// --- 0x118088, the visited test -----------------------------------------------------------------

// s0 = the record, s1 the option, s2 the script data, s3 the target's label ID.
struct Visited {
  static constexpr std::uint32_t kEntry = Routine::kVisited;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  // A site is the address of a call instruction. The call returns to site + 8, past the
  // instruction and its delay slot, and that is the value the switch looks for. Site and label
  // therefore belong together: a wrong site would resume the function in the wrong place.
  static constexpr std::uint32_t kManagerSite = 0x1180A8;
  static constexpr std::uint32_t kScriptSite = 0x1180B8;
  static constexpr std::uint32_t kViewSite = 0x1180C8;
  static constexpr std::uint32_t kIdSite = 0x1180E4;
  static constexpr std::uint32_t kSkippedSite = 0x118100;
  static constexpr std::uint32_t kReadSite = 0x118114;
};

std::uint64_t guest_118088(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Visited;
  GuestCode g(token, ctx, memory);
  // The function can be left at a call and entered again later, with pc telling where to go on.
  // Nothing held in a C++ variable lives through that, so values needed after a call sit in the s
  // registers or in guest memory. The same scheme holds for the other functions with such a
  // switch.
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kViewSite + 8:
      goto after_view;
    case F::kIdSite + 8:
      goto after_id;
    case F::kSkippedSite + 8:
      goto after_skipped;
    case F::kReadSite + 8:
      goto after_read;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  // Reached on a fresh entry alone. A resumed run jumps past it, because its frame is still open
  // on the guest stack and a second open would move the stack pointer again.
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kView, F::kViewSite)) return 0;
after_view:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS1))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kTargetNames, ctx.w(kS1))));
  if (!g.call(Script::kTargetId, F::kIdSite)) return 0;
after_id:
  // s3 held the manager until now; its last use was the view call, so it can take over the label
  // ID that the read test needs.
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  // The arguments are loaded again from the record, because the a registers need not survive the
  // call before.
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS1))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kTargetNames, ctx.w(kS1))));
  if (!g.call(Script::kTargetSkipped, F::kSkippedSite)) return 0;
after_skipped:
  // A target that the script data reports as skipped counts as not visited, and the read test is
  // not asked.
  if (ctx.w(kV0) != 0) {
    ctx.r(kV0) = 0;
    goto done;
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Script::kLabelRead, F::kReadSite)) return 0;
after_read:
  // Brings the answer to exactly 0 or 1.
  ctx.set_w(kV0, ctx.w(kV0) != 0 ? 1 : 0);
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x118200, the text cursor at the choice command --------------------------------------------

struct CommandCursor {
  static constexpr std::uint32_t kEntry = Routine::kCommandCursor;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x118218;
  static constexpr std::uint32_t kFontSite = 0x118224;
  static constexpr std::uint32_t kXSite = 0x118234;
  static constexpr std::uint32_t kYSite = 0x118244;
};

// a0 = the record: stores the font's cursor x and y in it. The choice command calls this before it
// resets the page, and guest_118250 later moves the cursor back to the same two words.
std::uint64_t guest_118200(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CommandCursor;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kXSite + 8:
      goto after_x;
    case F::kYSite + 8:
      goto after_y;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  // The font is kept in s1, as it is needed again after the first cursor call.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorX, F::kXSite)) return 0;
after_x:
  g.store32(ctx.w(kS0) + C::kCommandX, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kYSite)) return 0;
after_y:
  g.store32(ctx.w(kS0) + C::kCommandY, ctx.w(kV0));
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x1186E8, the choice command ---------------------------------------------------------------

// s0 = the record, s1 the manager, s2 its font, s3 its script data, s4 the context object at the
// command, s5 1 when that is a readback context, s6 a loop index; the command's arguments a1 and
// a3 to t3 wait in the frame.
struct Command {
  static constexpr std::uint32_t kEntry = Routine::kCommand;
  // Offsets in the guest frame. The seven argument words fill bytes 0 to 27, and the saved
  // registers start at 32, so the two groups do not overlap.
  static constexpr std::uint32_t kInteraction = 0;
  static constexpr std::uint32_t kOffsets = 4;
  static constexpr std::uint32_t kBlocks = 8;
  static constexpr std::uint32_t kNames = 12;
  static constexpr std::uint32_t kPairBytes = 16;
  static constexpr std::uint32_t kPairs = 20;
  static constexpr std::uint32_t kOptions = 24;
  static constexpr GuestFrame kFrame{
      96, {{kS0, 32}, {kS1, 40}, {kS2, 48}, {kS3, 56}, {kS4, 64}, {kS5, 72}, {kS6, 80}, {kRa, 88}}};
  static constexpr std::uint32_t kCursorSite = 0x118734;
  static constexpr std::uint32_t kManagerSite = 0x11873C;
  static constexpr std::uint32_t kFontSite = 0x118748;
  static constexpr std::uint32_t kScriptSite = 0x118754;
  static constexpr std::uint32_t kBlockSite = 0x118760;
  static constexpr std::uint32_t kLabelSite = 0x11876C;
  static constexpr std::uint32_t kOffsetSite = 0x11877C;
  static constexpr std::uint32_t kContextSite = 0x118788;
  static constexpr std::uint32_t kAskSite = 0x1187A0;
  static constexpr std::uint32_t kClosedSite = 0x1187B0;
  static constexpr std::uint32_t kLayoutTestSite = 0x1187C8;
  static constexpr std::uint32_t kAskAgainSite = 0x1187F0;
  static constexpr std::uint32_t kMarkSite = 0x118800;
  static constexpr std::uint32_t kLabelIdSite = 0x11880C;
  static constexpr std::uint32_t kViewSite = 0x11881C;
  static constexpr std::uint32_t kViewOpenSite = 0x118828;
  static constexpr std::uint32_t kRecordPageSite = 0x118844;
  static constexpr std::uint32_t kOverlaySite = 0x118850;
  static constexpr std::uint32_t kResetPageSite = 0x11885C;
  static constexpr std::uint32_t kPenSite = 0x11886C;
  static constexpr std::uint32_t kClearLinesSite = 0x118878;
  static constexpr std::uint32_t kForwardSite = 0x118888;
  static constexpr std::uint32_t kBackSite = 0x118898;
  static constexpr std::uint32_t kOptionLoop = 0x1188B8;
  static constexpr std::uint32_t kPairLoop = 0x118914;
  static constexpr std::uint32_t kLineStartSite = 0x118950;
  static constexpr std::uint32_t kXSite = 0x11895C;
  static constexpr std::uint32_t kYSite = 0x11896C;
  static constexpr std::uint32_t kSettingASite = 0x118984;
  static constexpr std::uint32_t kSettingBSite = 0x118994;
  static constexpr std::uint32_t kPrintingSite = 0x1189A8;
  static constexpr std::uint32_t kReadbackPrintingSite = 0x1189B4;
  static constexpr std::uint32_t kSetContextSite = 0x1189C4;
  static constexpr std::uint32_t kScratchJump = 0x1189E8;
};

// The record holds kMaxOptions options and kMaxForcedSteps pairs; a larger command would run its
// copies past the record's end.
void refuse_oversized_choice(const GuestContext& ctx) {
  // a2 is the option count and t2 the length of the pair list in bytes, two to a pair. Negative
  // values pass this test; the copy loops compare as signed and then copy nothing.
  const std::int32_t options = signed_word(ctx.w(kA2));
  const std::int32_t pairs = signed_word(ctx.w(kT2)) / 2;
  if (options > static_cast<std::int32_t>(C::kMaxOptions) ||
      pairs > static_cast<std::int32_t>(C::kMaxForcedSteps)) {
    throw std::runtime_error("1186E8 choice exceeds its record");
  }
}

std::uint64_t guest_1186E8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Command;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kCursorSite + 8:
      goto after_cursor;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kContextSite + 8:
      goto after_context;
    case F::kAskSite + 8:
      goto after_ask;
    case F::kClosedSite + 8:
      goto after_closed;
    case F::kLayoutTestSite + 8:
      goto after_layout_test;
    case F::kAskAgainSite + 8:
      goto after_ask_again;
    case F::kMarkSite + 8:
      goto after_mark;
    case F::kLabelIdSite + 8:
      goto after_label_id;
    case F::kViewSite + 8:
      goto after_view;
    case F::kViewOpenSite + 8:
      goto after_view_open;
    case F::kRecordPageSite + 8:
      goto after_record_page;
    case F::kOverlaySite + 8:
      goto after_overlay;
    case F::kResetPageSite + 8:
      goto after_reset_page;
    case F::kPenSite + 8:
      goto after_pen;
    case F::kClearLinesSite + 8:
      goto after_clear_lines;
    case F::kForwardSite + 8:
      goto after_forward;
    case F::kBackSite + 8:
      goto after_back;
    // The heads of the two copy loops are entry points as well. The index is in s6 and the bounds
    // are in the frame or the record, so the copying goes on from the element it had reached.
    case F::kOptionLoop:
      goto option_loop;
    case F::kPairLoop:
      goto pair_loop;
    case F::kLineStartSite + 8:
      goto after_line_start;
    case F::kXSite + 8:
      goto after_x;
    case F::kYSite + 8:
      goto after_y;
    case F::kSettingASite + 8:
      goto after_setting_a;
    case F::kSettingBSite + 8:
      goto after_setting_b;
    case F::kPrintingSite + 8:
    case F::kReadbackPrintingSite + 8:
      goto after_printing;
    case F::kSetContextSite + 8:
      goto after_set_context;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  // Done ahead of the frame and of the first store, so a refused command leaves the guest stack
  // and the record untouched. It has to run on a fresh entry, while a2 and t2 still hold the
  // command's arguments.
  refuse_oversized_choice(ctx);
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The arguments go to the frame because the calls that follow may change the a and t registers,
  // while the values are needed only in the copy step much later.
  g.store32(g.sp() + F::kInteraction, ctx.w(kA1));
  g.store32(g.sp() + F::kOptions, ctx.w(kA2));
  g.store32(g.sp() + F::kOffsets, ctx.w(kA3));
  g.store32(g.sp() + F::kBlocks, ctx.w(kT0));
  g.store32(g.sp() + F::kNames, ctx.w(kT1));
  g.store32(g.sp() + F::kPairBytes, ctx.w(kT2));
  g.store32(g.sp() + F::kPairs, ctx.w(kT3));
  // a0 still holds the record. The cursor has to be noted now, since the page reset and the pen
  // call further down change the font's position.
  if (!g.call(Routine::kCommandCursor, F::kCursorSite)) return 0;
after_cursor:
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  // Block, label and read offset together are the script position. Building the options moves the
  // script to each target in turn, and the end of the last option puts these three words back.
  if (!g.call(Script::kCurrentBlock, F::kBlockSite)) return 0;
after_block:
  g.store32(ctx.w(kS0) + C::kScriptBlock, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Script::kCurrentLabel, F::kLabelSite)) return 0;
after_label:
  g.store32(ctx.w(kS0) + C::kScriptLabel, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  if (!g.call(Script::kReadOffset, F::kOffsetSite)) return 0;
after_offset:
  g.store32(ctx.w(kS0) + C::kScriptOffset, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kContext, F::kContextSite)) return 0;
after_context:
  ctx.r(kS4) = ctx.r(kV0);
  g.store32(ctx.w(kS0) + C::kCommandContext, ctx.w(kS4));
  // Cleared for every command, since the record is reused and flags from an earlier choice would
  // otherwise still apply.
  g.store32(ctx.w(kS0) + C::kLayoutA, 0);
  g.store32(ctx.w(kS0) + C::kLayoutB, 0);
  g.store32(ctx.w(kS0) + C::kSpecial, 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kAsksContext, F::kAskSite)) return 0;
after_ask:
  // The choice is special when the manager's context test is nonzero and the current context is
  // not the one kReadbackClosed gives. In the other cases the three flags stay 0.
  if (ctx.w(kV0) == 0) goto ask_again;
  if (!g.call(Context::kReadbackClosed, F::kClosedSite)) return 0;
after_closed:
  if (ctx.w(kV0) == ctx.w(kS4)) goto ask_again;
  g.store32(ctx.w(kS0) + C::kSpecial, 1);
  if (!g.call(Context::kLayoutTest, F::kLayoutTestSite)) return 0;
after_layout_test:
  // Exactly one of the two layout flags is set in a special choice. kLayoutA is the one the end of
  // the last option tests before it paints the first option in the focus colour.
  g.store32(ctx.w(kS0) + (ctx.w(kV0) == ctx.w(kS4) ? C::kLayoutA : C::kLayoutB), 1);
ask_again:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kAsksContext, F::kAskAgainSite)) return 0;
after_ask_again:
  // With a nonzero answer the label is neither marked nor recorded as a page, and control goes
  // straight to the overlay step.
  if (ctx.w(kV0) != 0) goto overlay;
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Script::kMarkLabel, F::kMarkSite)) return 0;
after_mark:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Script::kCurrentLabel, F::kLabelIdSite)) return 0;
after_label_id:
  // s6 holds the label ID across the two view calls; from the copy step on it is a loop index.
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kView, F::kViewSite)) return 0;
after_view:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kViewOpen, F::kViewOpenSite)) return 0;
after_view_open:
  if (ctx.w(kV0) != 0) goto overlay;
  // The page is recorded only while the readback view is closed.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS6);
  ctx.set_w(kA2, 1);
  ctx.r(kA3) = 0;
  if (!g.call(Callee::kRecordPage, F::kRecordPageSite)) return 0;
after_record_page:
overlay:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kOverlayStep, F::kOverlaySite)) return 0;
after_overlay:
  // The order is fixed here: page reset, pen to 0, 0, then the lines cleared. The start of the
  // first line further down works on this emptied page.
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kResetPage, F::kResetPageSite)) return 0;
after_reset_page:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = 0;
  if (!g.call(Font::kSetPen, F::kPenSite)) return 0;
after_pen:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kClearLines, F::kClearLinesSite)) return 0;
after_clear_lines:
  // The state starts as the command's first argument. In a readback context the lines at the
  // readback label replace it with 1, so this store has to come before that test.
  g.store32(ctx.w(kS0) + C::kState, g.load32(g.sp() + F::kInteraction));
  // Cleared before the two context tests, which only ever raise it.
  ctx.r(kS5) = 0;
  if (!g.call(Context::kReadbackForward, F::kForwardSite)) return 0;
after_forward:
  // Either of the two readback contexts will do: a match with the first jumps to the readback
  // label, and a match with the second falls through to it.
  if (ctx.w(kV0) == ctx.w(kS4)) goto readback;
  if (!g.call(Context::kReadbackBack, F::kBackSite)) return 0;
after_back:
  if (ctx.w(kV0) != ctx.w(kS4)) goto copy;
readback:
  ctx.set_w(kS5, 1);
  g.store32(ctx.w(kS0) + C::kState, 1);
copy:
  // The caller's tables are copied into the record, so the routines that run later, when this
  // frame is gone, find each option's line offset, target block and target name by its index.
  // Offsets are single bytes, the other two are words.
  g.store32(ctx.w(kS0) + C::kCount, g.load32(g.sp() + F::kOptions));
  ctx.r(kS6) = 0;
option_loop:
  while (signed_word(ctx.w(kS6)) < signed_word(g.load32(g.sp() + F::kOptions))) {
    g.store8(ctx.w(kS0) + C::kLineOffsets + ctx.w(kS6),
             g.load8(g.load32(g.sp() + F::kOffsets) + ctx.w(kS6)));
    g.store32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS6)),
              g.load32(g.load32(g.sp() + F::kBlocks) + 4 * ctx.w(kS6)));
    g.store32(ctx.w(kS0) + C::word(C::kTargetNames, ctx.w(kS6)),
              g.load32(g.load32(g.sp() + F::kNames) + 4 * ctx.w(kS6)));
    ctx.set_w(kS6, ctx.w(kS6) + 1);
    g.loop(F::kOptionLoop);
  }
  // Any nonzero length switches forced mode on, while the step count is half the length. Six bytes
  // give three steps; a single byte gives forced mode with no steps, and forced_move then reports
  // no input.
  g.store32(ctx.w(kS0) + C::kForcedMode, g.load32(g.sp() + F::kPairBytes) != 0 ? 1 : 0);
  g.store32(ctx.w(kS0) + C::kForcedNext, 0);
  g.store32(ctx.w(kS0) + C::kForcedDecision, 0);
  g.store32(ctx.w(kS0) + C::kForcedSteps,
            static_cast<std::uint32_t>(signed_word(g.load32(g.sp() + F::kPairBytes)) / 2));
  ctx.r(kS6) = 0;
pair_loop:
  while (signed_word(ctx.w(kS6)) < signed_word(g.load32(ctx.w(kS0) + C::kForcedSteps))) {
    // Bytes come in pairs of wait and move. With three pairs, bytes 0, 2 and 4 go to the waits and
    // bytes 1, 3 and 5 to the moves.
    const std::uint32_t pair = g.load32(g.sp() + F::kPairs) + 2 * ctx.w(kS6);
    g.store8(ctx.w(kS0) + C::kForcedWaits + ctx.w(kS6), g.load8(pair));
    g.store8(ctx.w(kS0) + C::kForcedMoves + ctx.w(kS6), g.load8(pair + 1));
    ctx.set_w(kS6, ctx.w(kS6) + 1);
    g.loop(F::kPairLoop);
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  // The line offset is a signed byte, widened with its sign: 0xFC means -4 and not 252.
  ctx.r(kA2) = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<std::int8_t>(g.load8(ctx.w(kS0) + C::kLineOffsets))));
  if (!g.call(Font::kLineStart, F::kLineStartSite)) return 0;
after_line_start:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kCursorX, F::kXSite)) return 0;
after_x:
  // Only option 0 gets its text position here. The end of each option fills in the position of the
  // one after it.
  g.store32(ctx.w(kS0) + C::word(C::kTextX, 0), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kCursorY, F::kYSite)) return 0;
after_y:
  g.store32(ctx.w(kS0) + C::word(C::kTextY, 0), ctx.w(kV0));
  // Both indexes start at option 0. kBuilding moves on as options are finished, and the focus
  // stays on the first option until the choice is shown.
  g.store32(ctx.w(kS0) + C::kFocus, 0);
  g.store32(ctx.w(kS0) + C::kBuilding, 0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kSettingA, F::kSettingASite)) return 0;
after_setting_a:
  // The two font settings are kept so that the end of every option can put them back, whatever the
  // option's own text did to them.
  g.store32(ctx.w(kS0) + C::kFontSettingA, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kSettingB, F::kSettingBSite)) return 0;
after_setting_b:
  g.store32(ctx.w(kS0) + C::kFontSettingB, ctx.w(kV0));
  // Both calls leave a context object in v0 and share one resume label, so the code after them
  // does not need to know which was made.
  if (ctx.w(kS5) != 0) {
    if (!g.call(Context::kReadbackPrinting, F::kReadbackPrintingSite)) return 0;
  } else {
    if (!g.call(Context::kPrinting, F::kPrintingSite)) return 0;
  }
after_printing:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetContextSite)) return 0;
after_set_context:
  // The last act selects scratch block 0 for option 0; the end of an option makes the same call
  // with the next index. The arguments are set before the frame closes, since closing restores s3.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = 0;
  F::kFrame.close(g);
  return g.tail_jump(Script::kScratchBlock, F::kScratchJump);
}

// --- 0x1189F8, the start of an option -----------------------------------------------------------

// s0 = the record, s1 the font, s2 the manager.
struct OptionStart {
  static constexpr std::uint32_t kEntry = Routine::kOptionStart;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x118A18;
  static constexpr std::uint32_t kFontSite = 0x118A24;
  static constexpr std::uint32_t kXSite = 0x118A34;
  static constexpr std::uint32_t kYSite = 0x118A44;
  static constexpr std::uint32_t kGlyphsASite = 0x118A54;
  static constexpr std::uint32_t kGlyphsBSite = 0x118A64;
  static constexpr std::uint32_t kGateSite = 0x118A78;
  static constexpr std::uint32_t kQuerySite = 0x118A98;
  static constexpr std::uint32_t kVisitedSite = 0x118AC0;
  static constexpr std::uint32_t kColourJump = 0x118B30;
};

// a0 = the record: notes where the option's text and glyphs begin and sets its text colour. The
// gate word comes first, then the visited test, then the special flag. guest_118150 has to reach
// the same colour, or an option would look different after the focus has left it.
std::uint64_t guest_1189F8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = OptionStart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kXSite + 8:
      goto after_x;
    case F::kYSite + 8:
      goto after_y;
    case F::kGlyphsASite + 8:
      goto after_glyphs_a;
    case F::kGlyphsBSite + 8:
      goto after_glyphs_b;
    case F::kGateSite + 8:
      goto after_gate;
    case F::kQuerySite + 8:
      goto after_query;
    case F::kVisitedSite + 8:
      goto after_visited;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorX, F::kXSite)) return 0;
after_x:
  g.store32(ctx.w(kS0) + C::kOptionX, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kYSite)) return 0;
after_y:
  g.store32(ctx.w(kS0) + C::kOptionY, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsA, F::kGlyphsASite)) return 0;
after_glyphs_a:
  // The position in glyph list A before the option adds anything, which makes it the index of its
  // first glyph. guest_118628 files it under the option's number.
  g.store32(ctx.w(kS0) + C::kOptionGlyphA, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsB, F::kGlyphsBSite)) return 0;
after_glyphs_b:
  g.store32(ctx.w(kS0) + C::kOptionGlyphB, ctx.w(kV0));
  // The manager's address plus the gate word's offset goes out in a0: the routine takes the
  // address of the word, not the manager.
  ctx.set_w(kA0, ctx.w(kS2) + ManagerRecord::kGateWord);
  if (!g.call(Callee::kManagerWord, F::kGateSite)) return 0;
after_gate:
  if (ctx.w(kV0) != 0) {
    set_colour(ctx, kGated);
    goto colour;
  }
  ctx.set_w(kA0, kOptionQueryArgument);
  if (!g.call(Callee::kOptionQuery, F::kQuerySite)) return 0;
after_query:
  // A nonzero answer skips the visited test, so an option whose target was read before is then
  // coloured like a new one.
  if (ctx.w(kV0) != 0) goto unvisited;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kBuilding));
  if (!g.call(Routine::kVisited, F::kVisitedSite)) return 0;
after_visited:
  if (ctx.w(kV0) != 0) {
    set_colour(ctx, kVisited);
    goto colour;
  }
unvisited:
  // Special choices have their own resting colour for options not read before; the visited colour
  // is the same in both kinds of choice.
  set_colour(ctx, g.load32(ctx.w(kS0) + C::kSpecial) != 0 ? kSpecialOption : kOrdinary);
colour:
  // The font is moved to a0 before the frame closes and s1 gets the caller's value back. The three
  // t registers complete the colour routine's arguments with zeros.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kT0) = 0;
  ctx.r(kT1) = 0;
  ctx.r(kT2) = 0;
  F::kFrame.close(g);
  return g.tail_jump(Font::kColour, F::kColourJump);
}

// --- 0x118628, the move to an option's target ---------------------------------------------------

// s0 = the record, s1 the font, s2 the script data, s3 the option.
struct OptionTarget {
  static constexpr std::uint32_t kEntry = Routine::kOptionTarget;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x118648;
  static constexpr std::uint32_t kFontSite = 0x118654;
  static constexpr std::uint32_t kScriptSite = 0x118664;
  static constexpr std::uint32_t kBeginSite = 0x118698;
  static constexpr std::uint32_t kCursorSite = 0x1186A4;
  static constexpr std::uint32_t kLeftSite = 0x1186B0;
  static constexpr std::uint32_t kOffsetSite = 0x1186C8;
  static constexpr std::uint32_t kMoveJump = 0x1186E0;
};

// a0 = the record: files the option's first glyph indexes, sets the left edge at the text cursor
// and moves the script to the option's target. It relies on guest_1189F8 having stored the glyph
// positions first.
std::uint64_t guest_118628(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = OptionTarget;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kBeginSite + 8:
      goto after_begin;
    case F::kCursorSite + 8:
      goto after_cursor;
    case F::kLeftSite + 8:
      goto after_left;
    case F::kOffsetSite + 8:
      goto after_offset;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  // s3 changes from the manager to the option's index; the script data call was the manager's last
  // use.
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + C::kBuilding));
  // The first glyph in each list is the position noted at the option's start. The end of the
  // option adds the last one, and the two then bound the range that the paint, fade and alpha
  // routines work on.
  g.store32(ctx.w(kS0) + C::word(C::kFirstGlyphB, ctx.w(kS3)),
            g.load32(ctx.w(kS0) + C::kOptionGlyphB));
  g.store32(ctx.w(kS0) + C::word(C::kFirstGlyphA, ctx.w(kS3)),
            g.load32(ctx.w(kS0) + C::kOptionGlyphA));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kOptionBegin, F::kBeginSite)) return 0;
after_begin:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorX, F::kCursorSite)) return 0;
after_cursor:
  ctx.r(kA0) = ctx.r(kS1);
  // The current cursor x becomes the left value, so it follows the position the text has reached
  // at this moment.
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Font::kSetLeft, F::kLeftSite)) return 0;
after_left:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS3))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kTargetNames, ctx.w(kS3))));
  if (!g.call(Script::kTargetOffset, F::kOffsetSite)) return 0;
after_offset:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS3))));
  // The offset just found in v0 becomes the third argument, after the same target block that the
  // lookup used.
  ctx.r(kA2) = ctx.r(kV0);
  F::kFrame.close(g);
  return g.tail_jump(Script::kMoveTo, F::kMoveJump);
}

// --- 0x118338, the end of an option -------------------------------------------------------------

// s0 = the record, s1 the font, s2 the manager, s3 the script data, s4 the option.
struct OptionEnd {
  static constexpr std::uint32_t kEntry = Routine::kOptionEnd;
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x118358;
  static constexpr std::uint32_t kFontSite = 0x118364;
  static constexpr std::uint32_t kScriptSite = 0x118370;
  static constexpr std::uint32_t kFinishSite = 0x11837C;
  static constexpr std::uint32_t kSettingASite = 0x11838C;
  static constexpr std::uint32_t kSettingBSite = 0x11839C;
  static constexpr std::uint32_t kGlyphsASite = 0x1183AC;
  static constexpr std::uint32_t kGlyphsBSite = 0x1183C4;
  static constexpr std::uint32_t kIsLastSite = 0x1183DC;
  static constexpr std::uint32_t kLayoutSite = 0x11841C;
  static constexpr std::uint32_t kChoiceSite = 0x118428;
  static constexpr std::uint32_t kSetChoiceSite = 0x118434;
  static constexpr std::uint32_t kCursorSite = 0x118444;
  static constexpr std::uint32_t kVariantSite = 0x118464;
  static constexpr std::uint32_t kSpecialSite = 0x118470;
  static constexpr std::uint32_t kSetSpecialSite = 0x11847C;
  static constexpr std::uint32_t kViewSite = 0x118488;
  static constexpr std::uint32_t kCountdownSite = 0x118494;
  static constexpr std::uint32_t kEndChoiceSite = 0x1184A0;
  static constexpr std::uint32_t kBlockSite = 0x1184B0;
  static constexpr std::uint32_t kLabelSite = 0x1184C0;
  static constexpr std::uint32_t kOffsetSite = 0x1184D0;
  static constexpr std::uint32_t kLeafSite = 0x1184E4;
  static constexpr std::uint32_t kFirstXSite = 0x118500;
  static constexpr std::uint32_t kNextYSite = 0x11850C;
  static constexpr std::uint32_t kMoveSite = 0x118524;
  static constexpr std::uint32_t kNextXSite = 0x118530;
  static constexpr std::uint32_t kNextTopSite = 0x11853C;
  static constexpr std::uint32_t kScratchSite = 0x11854C;
};

// a0 = the record. Closes the glyph ranges of the current option, then takes one of two ways: set
// up the next option and return 0, or finish the choice, restore the script position and return 1.
std::uint64_t guest_118338(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = OptionEnd;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kFinishSite + 8:
      goto after_finish;
    case F::kSettingASite + 8:
      goto after_setting_a;
    case F::kSettingBSite + 8:
      goto after_setting_b;
    case F::kGlyphsASite + 8:
      goto after_glyphs_a;
    case F::kGlyphsBSite + 8:
      goto after_glyphs_b;
    case F::kIsLastSite + 8:
      goto after_is_last;
    case F::kLayoutSite + 8:
      goto after_layout;
    case F::kChoiceSite + 8:
      goto after_choice;
    case F::kSetChoiceSite + 8:
      goto after_set_choice;
    case F::kCursorSite + 8:
      goto after_cursor;
    case F::kVariantSite + 8:
      goto after_variant;
    case F::kSpecialSite + 8:
      goto after_special;
    case F::kSetSpecialSite + 8:
      goto after_set_special;
    case F::kViewSite + 8:
      goto after_view;
    case F::kCountdownSite + 8:
      goto after_countdown;
    case F::kEndChoiceSite + 8:
      goto after_end_choice;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kOffsetSite + 8:
      goto after_offset;
    case F::kLeafSite + 8:
      goto after_leaf;
    case F::kFirstXSite + 8:
      goto after_first_x;
    case F::kNextYSite + 8:
      goto after_next_y;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kNextXSite + 8:
      goto after_next_x;
    case F::kNextTopSite + 8:
      goto after_next_top;
    case F::kScratchSite + 8:
      goto after_scratch;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kOptionFinish, F::kFinishSite)) return 0;
after_finish:
  // Both settings saved by the choice command are written back after each option, so the next one
  // does not start with values changed by this one.
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kFontSettingA));
  if (!g.call(Font::kSetSettingA, F::kSettingASite)) return 0;
after_setting_a:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kFontSettingB));
  if (!g.call(Font::kSetSettingB, F::kSettingBSite)) return 0;
after_setting_b:
  ctx.set_w(kS4, g.load32(ctx.w(kS0) + C::kBuilding));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsA, F::kGlyphsASite)) return 0;
after_glyphs_a:
  // The list position after the text is one past the option's last glyph. From a start at 40 and
  // an end at 52, the range is 40 to 51. An option that added nothing gets a last index one below
  // its first, an empty range.
  g.store32(ctx.w(kS0) + C::word(C::kLastGlyphA, ctx.w(kS4)), ctx.w(kV0) - 1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsB, F::kGlyphsBSite)) return 0;
after_glyphs_b:
  g.store32(ctx.w(kS0) + C::word(C::kLastGlyphB, ctx.w(kS4)), ctx.w(kV0) - 1);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kIsLast, F::kIsLastSite)) return 0;
after_is_last:
  // Zero means that more options follow. From here to the restore label the code handles a
  // finished choice, in the ordinary or the special way.
  if (ctx.w(kV0) == 0) goto next_option;
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto special;
  ctx.r(kA0) = ctx.r(kS0);
  // The focus is still 0 at this point, so the call paints the first option in the focus colour.
  set_colour(ctx, kFocusColour);
  if (!g.call(Callee::kLayout, F::kLayoutSite)) return 0;
after_layout:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kCursor, F::kCursorSite)) return 0;
after_cursor:
  if (!g.call(Context::kChoice, F::kChoiceSite)) return 0;
after_choice:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetChoiceSite)) return 0;
after_set_choice:
  goto restore;
special:
  // Without kLayoutA the paint step is skipped; the rest of the special path, the context and the
  // countdown, still runs.
  if (g.load32(ctx.w(kS0) + C::kLayoutA) == 0) goto after_variant;
  ctx.r(kA0) = ctx.r(kS0);
  set_colour(ctx, kFocusColour);
  if (!g.call(Callee::kLayoutVariant, F::kVariantSite)) return 0;
after_variant:
  if (!g.call(Context::kSpecialChoice, F::kSpecialSite)) return 0;
after_special:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kSetSpecialSite)) return 0;
after_set_special:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kView, F::kViewSite)) return 0;
after_view:
  // The view is passed on in a0; its key-repeat countdown becomes 60.
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kSpecialCountdown, F::kCountdownSite)) return 0;
after_countdown:
restore:
  // Both kinds of choice meet here. The font's end call comes first, then block, label and offset
  // go back as the choice command stored them, so the script stands again where it was before the
  // options' targets were visited.
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kEndChoice, F::kEndChoiceSite)) return 0;
after_end_choice:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kScriptBlock));
  if (!g.call(Script::kSetBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kScriptLabel));
  if (!g.call(Script::kSetLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kScriptOffset));
  if (!g.call(Script::kSetOffset, F::kOffsetSite)) return 0;
after_offset:
  // An ordinary choice reports focus 0 to the callback that the focus steps also call; a special
  // choice leaves that out.
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto after_leaf;
  ctx.r(kA0) = 0;
  if (!g.call(Callee::kRegistryLeaf, F::kLeafSite)) return 0;
after_leaf:
  ctx.set_w(kV0, 1);
  goto done;
next_option:
  // The index is raised in s4 and in the record at once, because the routines called for the next
  // option read it from the record.
  ctx.set_w(kS4, ctx.w(kS4) + 1);
  g.store32(ctx.w(kS0) + C::kBuilding, ctx.w(kS4));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFirstX, F::kFirstXSite)) return 0;
after_first_x:
  // Kept in the frame across the cursor call. Offset 48 lies above the saved registers, which end
  // at 47, and inside the 64-byte frame.
  g.store32(g.sp() + 48, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kNextYSite)) return 0;
after_next_y:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + 48));
  // The new line lies below or above the current cursor by the option's signed offset: at y 100, a
  // byte of 30 gives 130 and a byte of 0xFC gives 96.
  ctx.set_w(kA2, ctx.w(kV0) +
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(
                         g.load8(ctx.w(kS0) + C::kLineOffsets + ctx.w(kS4))))));
  if (!g.call(Font::kMoveCursor, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorX, F::kNextXSite)) return 0;
after_next_x:
  // The position is read back from the font after the move, so the record holds the place where
  // the text really starts. The cursor beside the option is placed from these words.
  g.store32(ctx.w(kS0) + C::word(C::kTextX, ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kNextTopSite)) return 0;
after_next_top:
  g.store32(ctx.w(kS0) + C::word(C::kTextY, ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  // Each option uses the scratch block with its own index, as the choice command did with 0.
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Script::kScratchBlock, F::kScratchSite)) return 0;
after_scratch:
  ctx.r(kV0) = 0;
done:
  F::kFrame.close(g);
  return g.ret();
}

// --- 0x118568, the choice cursor ----------------------------------------------------------------

struct Cursor {
  static constexpr std::uint32_t kEntry = Routine::kCursor;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kStateSite = 0x11857C;
  static constexpr std::uint32_t kPlaceJump = 0x1185C0;
};

// a0 = the record: places the choice cursor beside the focused option unless the cursor state call
// gives a nonzero answer.
std::uint64_t guest_118568(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Cursor;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kStateSite + 8:
      goto after_state;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kCursorState, F::kStateSite)) return 0;
after_state:
  // A nonzero state ends the function with no placement, and v0 still holds that state on return.
  if (ctx.w(kV0) != 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + C::kFocus));
  // The cursor stands 18 to the left of the text on the same line: a text at x 100, y 60 gives 82
  // and 60.
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + C::word(C::kTextX, ctx.w(kV1))) - kCursorLead);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTextY, ctx.w(kV1))));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kPlaceCursor, F::kPlaceJump);
}

// --- the choice entries -------------------------------------------------------------------------

std::uint32_t focus_of(GuestCode& g, std::uint32_t record) { return g.load32(record + C::kFocus); }

// a0 = the record, a1 = the new state, stored without a check. It is the word the choice command
// fills from its first argument.
std::uint64_t guest_117D00(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0) + C::kState, ctx.w(kA1));
  return g.ret();
}

// a0 = the record: the target name of the focused option. Together with the block from
// guest_117D40 it identifies the label that the transfer moves the script to.
std::uint64_t guest_117D28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + C::word(C::kTargetNames, focus_of(g, ctx.w(kA0)))));
  return g.ret();
}

std::uint64_t guest_117D40(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + C::word(C::kTargetBlocks, focus_of(g, ctx.w(kA0)))));
  return g.ret();
}

std::uint64_t guest_117E08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, focus_of(g, ctx.w(kA0)) == 0 ? 1 : 0);
  return g.ret();
}

// a0 = the record: 1 when the focus is on the last option. With 3 options, focus 2 gives 1; a
// count of 0 does not match focus 0.
std::uint64_t guest_117E18(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t count = g.load32(ctx.w(kA0) + C::kCount);
  ctx.set_w(kV0, count == focus_of(g, ctx.w(kA0)) + 1 ? 1 : 0);
  return g.ret();
}

std::uint64_t guest_118E28(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + C::kForcedMode));
  return g.ret();
}

// a0 = the record: 1 once the forced move script has reached a move of 0, which stands for the
// decision. The choice command clears it.
std::uint64_t guest_118E30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + C::kForcedDecision));
  return g.ret();
}

// --- the focus steps and the cursor -------------------------------------------------------------

struct FocusStep {
  std::uint32_t entry;
  // +1 next, -1 previous.
  std::int32_t direction;
  std::uint32_t callback_site;
  std::uint32_t cursor_jump;
};

// The two steps differ in direction and call addresses alone. As constexpr objects passed by
// reference to the template, their members can serve as case labels in the switch.
constexpr FocusStep kNextFocus{Routine::kNextFocus, 1, 0x117D94, 0x117DA8};
constexpr FocusStep kPreviousFocus{Routine::kPreviousFocus, -1, 0x117DEC, 0x117DFC};
constexpr GuestFrame kFocusStepFrame{16, {{kS0, 0}, {kRa, 8}}};

// a0 = the record, a1 = the wrap flag: the focus moves one option (stored at once), past an end
// it stays there or, with the wrap flag, wraps; the focus-changed callback gets the focus and the
// cursor is placed, whether the focus changed or not.
template <const FocusStep& kStep>
std::uint64_t focus_step(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case kStep.entry:
      break;
    case kStep.callback_site + 8:
      goto after_callback;
    default:
      raise_unknown_resume_point(kStep.entry, ctx.pc);
  }
  kFocusStepFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  {
    const std::uint32_t record = ctx.w(kS0);
    const std::int32_t count = signed_word(g.load32(record + C::kCount));
    const std::int32_t focus = signed_word(g.load32(record + C::kFocus)) + kStep.direction;
    g.store32(record + C::kFocus, static_cast<std::uint32_t>(focus));
    const bool wrap = ctx.w(kA1) != 0;
    // With 3 options and the focus on 2, a step forward stores 3, then 2 without the wrap flag or
    // 0 with it. A step back from 0 stores -1, then 0 or, with the flag, 2.
    if (kStep.direction > 0 && focus >= count) {
      g.store32(record + C::kFocus, wrap ? 0 : static_cast<std::uint32_t>(count - 1));
    } else if (kStep.direction < 0 && focus < 0) {
      g.store32(record + C::kFocus, wrap ? static_cast<std::uint32_t>(count - 1) : 0);
    }
    // Read back from the record, so the callback gets the corrected focus and not the value before
    // the end test.
    ctx.set_w(kA0, g.load32(record + C::kFocus));
  }
  if (!g.call(Callee::kRegistryLeaf, kStep.callback_site)) return 0;
after_callback:
  ctx.r(kA0) = ctx.r(kS0);
  kFocusStepFrame.close(g);
  return g.tail_jump(Routine::kPlaceFocusCursor, kStep.cursor_jump);
}

// a0 = the record: the choice cursor kCursorLead pixels left of the focused option's text.
std::uint64_t guest_118308(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJump = 0x11832C;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  const std::uint32_t focus = focus_of(g, ctx.w(kA0));
  // y is loaded first because a0 is both the record's address and the register that takes x; the
  // other way round, the record would be lost.
  ctx.set_w(kA1, g.load32(ctx.w(kA0) + C::word(C::kTextY, focus)));
  ctx.set_w(kA0, g.load32(ctx.w(kA0) + C::word(C::kTextX, focus)) - kCursorLead);
  kFrame.close(g);
  return g.tail_jump(Callee::kPlaceFocusMark, kJump);
}

// a0 = the record: whether the focused option's target was read before.
std::uint64_t guest_118138(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  constexpr std::uint32_t kJump = 0x118144;
  GuestCode g(token, ctx, memory);
  kFrame.open(g);
  // a0 keeps the record, so the visited test gets both its arguments and returns straight to this
  // function's caller.
  ctx.set_w(kA1, focus_of(g, ctx.w(kA0)));
  kFrame.close(g);
  return g.tail_jump(Routine::kVisited, kJump);
}

// --- the painting of the focused option ---------------------------------------------------------

struct RestingColour {
  static constexpr std::uint32_t kEntry = Routine::kRestingColour;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x11815C;
  static constexpr std::uint32_t kGateSite = 0x118164;
  static constexpr std::uint32_t kQuerySite = 0x118190;
  static constexpr std::uint32_t kSpecialVisitedSite = 0x1181C8;
  static constexpr std::uint32_t kVisitedSite = 0x1181E8;
  static constexpr std::uint32_t kPaintJump = 0x1181F8;
};

// a0 = the record: the focused option painted in the colour it rests in, by the manager's gate
// word, the choice's special mode and whether its target was read before.
std::uint64_t guest_118150(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestingColour;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kGateSite + 8:
      goto after_gate;
    case F::kQuerySite + 8:
      goto after_query;
    case F::kSpecialVisitedSite + 8:
      goto after_special_visited;
    case F::kVisitedSite + 8:
      goto after_visited;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.set_w(kA0, ctx.w(kV0) + ManagerRecord::kGateWord);
  if (!g.call(Callee::kManagerWord, F::kGateSite)) return 0;
after_gate:
  if (ctx.w(kV0) != 0) {
    set_colour(ctx, kGated);
    goto paint;
  }
  ctx.set_w(kA0, kOptionQueryArgument);
  if (!g.call(Callee::kOptionQuery, F::kQuerySite)) return 0;
after_query:
  // The query was asked before this test, so its answer in v0 serves both branches: nonzero skips
  // the visited test in either kind of choice.
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) {
    if (ctx.w(kV0) != 0) goto special_unvisited;
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Routine::kFocusVisited, F::kSpecialVisitedSite)) return 0;
  after_special_visited:
    if (ctx.w(kV0) != 0) {
      set_colour(ctx, kVisited);
      goto paint;
    }
  // This label stands inside the if block and is reached both by the jump above and by falling
  // through after a target that was not read.
  special_unvisited:
    set_colour(ctx, kSpecialOption);
    goto paint;
  }
  if (ctx.w(kV0) != 0) goto unvisited;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFocusVisited, F::kVisitedSite)) return 0;
after_visited:
  if (ctx.w(kV0) != 0) {
    set_colour(ctx, kVisited);
    goto paint;
  }
unvisited:
  set_colour(ctx, kOrdinary);
paint:
  // The colour is already in a1 to a3; setting a0 completes the arguments of the paint routine,
  // which finds the focused option by itself.
  ctx.r(kA0) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kPaintFocus, F::kPaintJump);
}

struct PaintFocus {
  static constexpr std::uint32_t kEntry = Routine::kPaintFocus;
  static constexpr GuestFrame kFrame{
      48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x117F90;
  static constexpr std::uint32_t kFontSite = 0x117F98;
  static constexpr std::uint32_t kListASite = 0x117FC4;
  static constexpr std::uint32_t kListBJump = 0x118008;
};

// a0 = the record, a1 to a3 = red, green, blue: every glyph of the focused option's ranges in both
// glyph lists takes the colour.
std::uint64_t guest_117F68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PaintFocus;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kListASite + 8:
      goto after_list_a;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  // The record and the three channels move to s registers, since they are needed for both glyph
  // lists and the calls between may change the a registers.
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS4) = ctx.r(kV0);
  {
    const std::uint32_t focus = focus_of(g, ctx.w(kS0));
    ctx.r(kA0) = ctx.r(kS4);
    ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphA, focus)));
    ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphA, focus)));
  }
  // The range routines take the channels one register later than this function does, in a3, t0 and
  // t1, because a1 and a2 carry the first and last glyph.
  ctx.r(kA3) = ctx.r(kS1);
  ctx.r(kT0) = ctx.r(kS2);
  ctx.r(kT1) = ctx.r(kS3);
  if (!g.call(Font::kColourRangeA, F::kListASite)) return 0;
// The focus is read again in a block of its own: the first block's variable is out of scope, and a
// run resumed at this label has no earlier copy.
after_list_a : {
  const std::uint32_t focus = focus_of(g, ctx.w(kS0));
  ctx.r(kA0) = ctx.r(kS4);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphB, focus)));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphB, focus)));
}
  ctx.r(kA3) = ctx.r(kS1);
  ctx.r(kT0) = ctx.r(kS2);
  ctx.r(kT1) = ctx.r(kS3);
  F::kFrame.close(g);
  return g.tail_jump(Font::kColourRangeB, F::kListBJump);
}

struct PaintVisitedFocus {
  static constexpr std::uint32_t kEntry = Routine::kPaintVisitedFocus;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kVisitedSite = 0x118034;
  static constexpr std::uint32_t kPaintJump = 0x11806C;
};

// a0 = the record, a1 to a3 = the colour: the focused option painted only when its target was read
// before.
std::uint64_t guest_118010(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = PaintVisitedFocus;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kVisitedSite + 8:
      goto after_visited;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(Routine::kFocusVisited, F::kVisitedSite)) return 0;
after_visited:
  // A target not read before leaves the option in the colour it has. In a special choice the focus
  // is therefore shown in colour only on options that were read.
  if (ctx.w(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  // The visited test may have changed the a registers, so all four arguments come back from the s
  // registers before the frame closes.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  ctx.r(kA3) = ctx.r(kS3);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kPaintFocus, F::kPaintJump);
}

// --- the fade, the alpha and the text position --------------------------------------------------

// A frame that also keeps f20 as a 32-bit word at `float_slot`.
struct FloatFrame {
  GuestFrame frame;
  std::uint32_t float_slot;

  // The frame is opened first, because the float's slot is addressed from the new stack pointer.
  // For the same reason close() reads the slot before it gives the frame back.
  void open(GuestCode& g) const {
    frame.open(g);
    g.store32(g.sp() + float_slot, g.context().fpr[kF20]);
  }
  void close(GuestCode& g) const {
    g.context().fpr[kF20] = g.load32(g.sp() + float_slot);
    frame.close(g);
  }
};

struct FadeOthers {
  static constexpr std::uint32_t kEntry = Routine::kFadeOthers;
  // The return address fills bytes 32 to 39, so slot 40 is free and lies inside the 48-byte frame.
  static constexpr FloatFrame kFrame{{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}},
                                     40};
  static constexpr std::uint32_t kManagerSite = 0x117E50;
  static constexpr std::uint32_t kFontSite = 0x117E58;
  static constexpr std::uint32_t kLoopHead = 0x117E7C;
  static constexpr std::uint32_t kListASite = 0x117E94;
  static constexpr std::uint32_t kListBSite = 0x117EA8;
};

// a0 = the record: every option but the focused one takes the fade step as its glyphs' alpha
// step. s0 = the record, s1 = the font object, s2 = the option, f20 = the step.
std::uint64_t guest_117E30(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FadeOthers;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kLoopHead:
      goto loop_head;
    case F::kListASite + 8:
      goto after_list_a;
    case F::kListBSite + 8:
      goto after_list_b;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  // With no options the loop is left out altogether; its test stands at the end, so it would
  // otherwise run once. f20 is still unchanged here, and close() reloads the same value.
  if (signed_word(g.load32(ctx.w(kS0) + C::kCount)) <= 0) goto done;
  // The float is moved as its 32-bit pattern, with no conversion. f20 holds it through the loop,
  // and f12 is loaded from it before every call, since a call may change f12.
  ctx.fpr[kF20] = g.load32(kFadeStepWord);
  ctx.r(kS2) = 0;
loop_head:
  // The focused option is passed over, so its glyphs keep their alpha step while the others fade.
  // With 3 options and focus 1, options 0 and 2 are set.
  if (ctx.w(kS2) == focus_of(g, ctx.w(kS0))) goto next;
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphA, ctx.w(kS2))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphA, ctx.w(kS2))));
  ctx.fpr[kF12] = ctx.fpr[kF20];
  if (!g.call(Font::kAlphaStepRangeA, F::kListASite)) return 0;
after_list_a:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphB, ctx.w(kS2))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphB, ctx.w(kS2))));
  ctx.fpr[kF12] = ctx.fpr[kF20];
  if (!g.call(Font::kAlphaStepRangeB, F::kListBSite)) return 0;
after_list_b:
next:
  ctx.set_w(kS2, ctx.w(kS2) + 1);
  // The count is read from the record on every round, and the loop head is announced before the
  // jump because it is also a resume point.
  if (signed_word(ctx.w(kS2)) < signed_word(g.load32(ctx.w(kS0) + C::kCount))) {
    g.loop(F::kLoopHead);
    goto loop_head;
  }
done:
  F::kFrame.close(g);
  return g.ret();
}

struct FocusAlpha {
  static constexpr std::uint32_t kEntry = Routine::kFocusAlpha;
  static constexpr FloatFrame kFrame{{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}}, 24};
  static constexpr std::uint32_t kManagerSite = 0x117F00;
  static constexpr std::uint32_t kFontSite = 0x117F08;
  static constexpr std::uint32_t kListASite = 0x117F2C;
  static constexpr std::uint32_t kListBJump = 0x117F60;
};

// a0 = the record, f12 = the alpha: the focused option's glyphs in both lists take it.
std::uint64_t guest_117EE8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FocusAlpha;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kListASite + 8:
      goto after_list_a;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  // The alpha arrives in f12, which the next calls may overwrite; f20 carries it to both range
  // calls.
  ctx.fpr[kF20] = ctx.fpr[kF12];
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  {
    const std::uint32_t focus = focus_of(g, ctx.w(kS0));
    ctx.r(kA0) = ctx.r(kS1);
    ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphA, focus)));
    ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphA, focus)));
  }
  ctx.fpr[kF12] = ctx.fpr[kF20];
  if (!g.call(Font::kAlphaRangeA, F::kListASite)) return 0;
after_list_a : {
  // Range and focus are fetched again for the second glyph list, as nothing but the s registers
  // and f20 is relied on after the call.
  const std::uint32_t focus = focus_of(g, ctx.w(kS0));
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kFirstGlyphB, focus)));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kLastGlyphB, focus)));
}
  ctx.fpr[kF12] = ctx.fpr[kF20];
  F::kFrame.close(g);
  return g.tail_jump(Font::kAlphaRangeB, F::kListBJump);
}

struct RestoreTextPosition {
  static constexpr std::uint32_t kEntry = Routine::kRestoreTextPosition;
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kManagerSite = 0x11825C;
  static constexpr std::uint32_t kFontSite = 0x118264;
  static constexpr std::uint32_t kMoveJump = 0x118280;
};

// a0 = the record: the font object's text position back where the choice command found it.
std::uint64_t guest_118250(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestoreTextPosition;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kA0) = ctx.r(kV0);
  // The two words come from guest_118200. They are loaded before the frame closes, because closing
  // gives s0 back to the caller.
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::kCommandX));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::kCommandY));
  F::kFrame.close(g);
  return g.tail_jump(Font::kMoveCursor, F::kMoveJump);
}

// --- the focus callback, the confirm and the transfer -------------------------------------------

// The pad bits of the focus callback.
struct ChoicePad {
  static constexpr std::uint16_t kUp = 0x0010;
  static constexpr std::uint16_t kDown = 0x0040;
  // Moves forward like kDown, but past the last option it goes round to the first, provided kDown
  // is not set as well.
  static constexpr std::uint16_t kNextWrapping = 0x8000;
};

struct FocusCallback {
  static constexpr std::uint32_t kEntry = Routine::kFocusCallback;
  // The pad word is the halfword at sp + kPad.
  static constexpr std::uint32_t kPad = 0;
  // The saved registers start at 16, which leaves the first bytes of the frame for the pad
  // halfword.
  static constexpr GuestFrame kFrame{48, {{kS0, 16}, {kS1, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x118C08;
  static constexpr std::uint32_t kAutoInputSite = 0x118C74;
  static constexpr std::uint32_t kRestNextSite = 0x118C90;
  static constexpr std::uint32_t kNextSite = 0x118CAC;
  static constexpr std::uint32_t kPaintVisitedSite = 0x118CD8;
  static constexpr std::uint32_t kPaintSite = 0x118CFC;
  static constexpr std::uint32_t kRestPreviousSite = 0x118D1C;
  static constexpr std::uint32_t kPreviousSite = 0x118D28;
  static constexpr std::uint32_t kPadSite = 0x118D54;
};

// One step of the forced move script: the pad word it stands for (0 while a wait counts down).
std::uint16_t forced_move(GuestCode& g, std::uint32_t record) {
  const std::int32_t next = signed_word(g.load32(record + C::kForcedNext));
  // When the steps are used up, every later call reports no input.
  if (next >= signed_word(g.load32(record + C::kForcedSteps))) return 0;
  const std::uint32_t index = static_cast<std::uint32_t>(next);
  const std::uint8_t wait = g.load8(record + C::kForcedWaits + index);
  // The wait is counted down in the record's own copy. A wait of 3 gives three calls without
  // input, and the fourth call makes the move.
  if (wait != 0) {
    g.store8(record + C::kForcedWaits + index, static_cast<std::uint8_t>(wait - 1));
    return 0;
  }
  const auto move = static_cast<std::int8_t>(g.load8(record + C::kForcedMoves + index));
  std::uint16_t pad = 0;
  // A negative move stands for up, a positive one for down and 0 for the decision. The size does
  // not matter: 5 moves one option, just as 1 does. The decision sets its flag and reports no pad
  // bits.
  if (move < 0) pad = ChoicePad::kUp;
  if (move > 0) pad = ChoicePad::kDown;
  if (move == 0) g.store32(record + C::kForcedDecision, 1);
  g.store32(record + C::kForcedNext, index + 1);
  return pad;
}

// a0 = the record: the pad (or the forced move script, or the auto-input source) moves the focus
// one option and repaints the option it leaves and the one it reaches.
std::uint64_t guest_118BF8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = FocusCallback;
  using P = ChoicePad;
  GuestCode g(token, ctx, memory);
  // Reads the halfword from the guest frame each time, so the value is still there when the
  // function resumes after a call.
  const auto pad = [&] { return g.load16(g.sp() + F::kPad); };
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kPadSite + 8:
      goto after_pad;
    case F::kAutoInputSite + 8:
      goto after_auto_input;
    case F::kRestNextSite + 8:
      goto after_rest_next;
    case F::kNextSite + 8:
    case F::kPreviousSite + 8:
      goto after_move;
    case F::kRestPreviousSite + 8:
      goto after_rest_previous;
    case F::kPaintSite + 8:
    case F::kPaintVisitedSite + 8:
      goto done;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  if (g.load32(ctx.w(kS0) + C::kForcedMode) != 0) {
    // In forced mode the real pad is not read; the script's move goes to the same halfword, and
    // the code below treats it like a press.
    g.store16(g.sp() + F::kPad, forced_move(g, ctx.w(kS0)));
    goto auto_input;
  }
  ctx.set_w(kA0, g.sp() + F::kPad);
  if (!g.call(Callee::kPadPressed, F::kPadSite)) return 0;
after_pad:
auto_input:
  // While auto-advance is active, its pad word replaces the one in the frame, whether that came
  // from the pad or from the forced script. A forced step taken in this call has been used up by
  // then.
  if (g.load32(ctx.w(kS1) + ManagerRecord::kAutoAdvanceActive) == 0) goto move;
  ctx.set_w(kA0, ctx.w(kS1) + ManagerRecord::kAutoAdvanceInterval);
  if (!g.call(Callee::kAutoInputPad, F::kAutoInputSite)) return 0;
after_auto_input:
  g.store16(g.sp() + F::kPad, static_cast<std::uint16_t>(ctx.w(kV0)));
move:
  // Forward is tested before up, so it wins when both are pressed.
  if ((pad() & (P::kNextWrapping | P::kDown)) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    // The resting colour has to be painted before the focus moves, because the paint routine works
    // on whichever option has the focus. After the move it would paint the new option and leave
    // the old one in the focus colour.
    if (!g.call(Routine::kRestingColour, F::kRestNextSite)) return 0;
  after_rest_next:
    ctx.r(kA0) = ctx.r(kS0);
    // The wrap flag is 1 for kNextWrapping alone. With kDown set, with or without the other bit,
    // the focus stops at the last option.
    ctx.set_w(kA1, (pad() & P::kDown) == 0 ? 1 : 0);
    if (!g.call(Routine::kNextFocus, F::kNextSite)) return 0;
  } else if ((pad() & P::kUp) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    if (!g.call(Routine::kRestingColour, F::kRestPreviousSite)) return 0;
  after_rest_previous:
    ctx.r(kA0) = ctx.r(kS0);
    // The step back gets no wrap flag, so up stops at the first option.
    ctx.r(kA1) = 0;
    if (!g.call(Routine::kPreviousFocus, F::kPreviousSite)) return 0;
  }
after_move:
  // Control comes here without a move as well, and the pad word decides whether there is anything
  // to paint. At an end without wrapping the option that kept the focus went to its resting
  // colour, and this turns it back to the focus colour.
  if ((pad() & (P::kNextWrapping | P::kDown | P::kUp)) == 0) goto done;
  ctx.r(kA0) = ctx.r(kS0);
  set_colour(ctx, kFocusColour);
  // In a special choice the focus colour goes only to options whose target was read before; others
  // keep the resting colour just painted.
  if (g.load32(ctx.w(kS0) + C::kSpecial) == 0) {
    if (!g.call(Routine::kPaintFocus, F::kPaintSite)) return 0;
  } else {
    if (!g.call(Routine::kPaintVisitedFocus, F::kPaintVisitedSite)) return 0;
  }
done:
  F::kFrame.close(g);
  return g.ret();
}

struct Confirm {
  static constexpr std::uint32_t kEntry = Routine::kConfirm;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kManagerSite = 0x11829C;
  static constexpr std::uint32_t kPageRecordSite = 0x1182A8;
  static constexpr std::uint32_t kRestSite = 0x1182B4;
  static constexpr std::uint32_t kHideCursorSite = 0x1182BC;
  static constexpr std::uint32_t kOverlaySite = 0x1182C4;
  static constexpr std::uint32_t kFadeSite = 0x1182D8;
  static constexpr std::uint32_t kDecidedSite = 0x1182E0;
  static constexpr std::uint32_t kReleaseJump = 0x118300;
};

// a0 = the record: the decided option rests, the cursor goes, the choice overlay starts, the other
// options fade (not in special mode), the decided callback gets the focus and the page record's
// held task is released.
std::uint64_t guest_118288(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Confirm;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kPageRecordSite + 8:
      goto after_page_record;
    case F::kRestSite + 8:
      goto after_rest;
    case F::kHideCursorSite + 8:
      goto after_hide_cursor;
    case F::kOverlaySite + 8:
      goto after_overlay;
    case F::kFadeSite + 8:
      goto after_fade;
    case F::kDecidedSite + 8:
      goto after_decided;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageRecord, F::kPageRecordSite)) return 0;
after_page_record:
  // The page record is fetched early and kept in s2 for the last call, after the painting and the
  // callback.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kRestingColour, F::kRestSite)) return 0;
after_rest:
  if (!g.call(Callee::kHideFocusMark, F::kHideCursorSite)) return 0;
after_hide_cursor:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kChoiceOverlay, F::kOverlaySite)) return 0;
after_overlay:
  // In a special choice the other options stay as they are and only the decided callback follows.
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto decided;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFadeOthers, F::kFadeSite)) return 0;
after_fade:
decided:
  // The callback gets the index of the option, counted from 0, and not the record.
  ctx.set_w(kA0, focus_of(g, ctx.w(kS0)));
  if (!g.call(Callee::kDecidedCallback, F::kDecidedSite)) return 0;
after_decided:
  // Has to come before the close, which restores s2 to the caller's value.
  ctx.r(kA0) = ctx.r(kS2);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kReleaseTask, F::kReleaseJump);
}

struct Transfer {
  static constexpr std::uint32_t kEntry = Routine::kTransfer;
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kManagerSite = 0x118D80;
  static constexpr std::uint32_t kResumeRecordSite = 0x118D8C;
  static constexpr std::uint32_t kScriptSite = 0x118D98;
  static constexpr std::uint32_t kPositionSite = 0x118DA4;
  static constexpr std::uint32_t kAlphaSite = 0x118DB0;
  static constexpr std::uint32_t kHandlerSite = 0x118DC4;
  static constexpr std::uint32_t kInstallSite = 0x118DD0;
  static constexpr std::uint32_t kBlockSite = 0x118DD8;
  static constexpr std::uint32_t kNameSite = 0x118DE4;
  static constexpr std::uint32_t kMoveSite = 0x118DF8;
  static constexpr std::uint32_t kSkipJump = 0x118E10;
};

// a0 = the record: the text position restored, the decided option's glyphs transparent, and
// (not in special mode) the ordinary handler installed and the script moved to the decided
// option's target label; the script call record's skip word then set.
std::uint64_t guest_118D68(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Transfer;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kResumeRecordSite + 8:
      goto after_resume_record;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kPositionSite + 8:
      goto after_position;
    case F::kAlphaSite + 8:
      goto after_alpha;
    case F::kHandlerSite + 8:
      goto after_handler;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kNameSite + 8:
      goto after_name;
    case F::kMoveSite + 8:
      goto after_move;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kResumeRecord, F::kResumeRecordSite)) return 0;
after_resume_record:
  // The resume record is used at the very end, as the argument of the skip call, on both the
  // ordinary and the special path.
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kRestoreTextPosition, F::kPositionSite)) return 0;
after_position:
  ctx.r(kA0) = ctx.r(kS0);
  // A word of zero bits is the float 0.0, so the decided option's glyphs become fully transparent.
  ctx.fpr[kF12] = 0;
  if (!g.call(Routine::kFocusAlpha, F::kAlphaSite)) return 0;
after_alpha:
  // In a special choice the context and the script position stay untouched, and control goes on to
  // the skip call.
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto skip;
  if (!g.call(Context::kOrdinary, F::kHandlerSite)) return 0;
after_handler:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kInstallSite)) return 0;
after_install:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFocusBlock, F::kBlockSite)) return 0;
after_block:
  // The block waits in s1 while the name is fetched, as both calls return in v0. The manager that
  // s1 held was last used to install the context.
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFocusName, F::kNameSite)) return 0;
after_name:
  // Script data, target block, target name and a zero: the same block and name pair that the
  // choice command copied for this option.
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kV0);
  ctx.r(kA3) = 0;
  if (!g.call(Script::kTransfer, F::kMoveSite)) return 0;
after_move:
skip:
  // Both paths end here. The frame closes first, so the skip routine returns directly to this
  // function's caller.
  ctx.r(kA0) = ctx.r(kS2);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kSetSkip, F::kSkipJump);
}

}  // namespace

// Ties each guest address to the function that does its work. The routines reach each other by
// address, so one that is added to Routine needs its line here too. The two focus steps are
// instances of one template.
void register_choice_building(TranslatedFunctionTable& table) {
  add_pointer_selection_step(table);
  table.add(Routine::kSpecialCountdown, guest_117568);
  table.add(Routine::kSetState, guest_117D00);
  table.add(Routine::kFocusName, guest_117D28);
  table.add(Routine::kFocusBlock, guest_117D40);
  table.add(Routine::kNextFocus, focus_step<kNextFocus>);
  table.add(Routine::kPreviousFocus, focus_step<kPreviousFocus>);
  table.add(Routine::kFirstFocused, guest_117E08);
  table.add(Routine::kLastFocused, guest_117E18);
  table.add(Routine::kFadeOthers, guest_117E30);
  table.add(Routine::kFocusAlpha, guest_117EE8);
  table.add(Routine::kPaintFocus, guest_117F68);
  table.add(Routine::kPaintVisitedFocus, guest_118010);
  table.add(Routine::kFocusVisited, guest_118138);
  table.add(Routine::kRestingColour, guest_118150);
  table.add(Routine::kRestoreTextPosition, guest_118250);
  table.add(Routine::kConfirm, guest_118288);
  table.add(Routine::kPlaceFocusCursor, guest_118308);
  table.add(Routine::kFocusCallback, guest_118BF8);
  table.add(Routine::kTransfer, guest_118D68);
  table.add(Routine::kForcedMode, guest_118E28);
  table.add(Routine::kForcedDecision, guest_118E30);
  table.add(Routine::kSetViewWord, guest_117B60);
  table.add(Routine::kFirstX, guest_117D08);
  table.add(Routine::kIsLast, guest_117D10);
  table.add(Routine::kVisited, guest_118088);
  table.add(Routine::kCommandCursor, guest_118200);
  table.add(Routine::kOptionEnd, guest_118338);
  table.add(Routine::kCursor, guest_118568);
  table.add(Routine::kOptionTarget, guest_118628);
  table.add(Routine::kCommand, guest_1186E8);
  table.add(Routine::kOptionStart, guest_1189F8);
  table.add(Routine::kCommandContext, guest_118E20);
}

}  // namespace hq7

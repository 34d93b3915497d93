// The choice building module: the choice command that saves the script position and copies the
// option table into the choice record, the start of each option (its colour by whether its target
// was read before), the move to an option's target, the end of each option that records its
// glyphs and either prepares the next option or lays the finished choice out, places its cursor
// and puts the script back; the visited test and the record's accessors.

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
  static constexpr std::uint32_t kSpecialCountdown = 0x117568;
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
  static constexpr std::uint32_t kLayout = 0x117F68;
  static constexpr std::uint32_t kLayoutVariant = 0x118010;
  static constexpr std::uint32_t kRecordPage = 0x10ECA0;
  static constexpr std::uint32_t kRegistryLeaf = 0x19CAD8;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kCursorState = 0x16CC78;
  static constexpr std::uint32_t kPlaceCursor = 0x16CBF8;
};

// The context objects' getters.
struct Context {
  static constexpr std::uint32_t kChoice = 0x11E6C8;
  static constexpr std::uint32_t kPrinting = 0x11E958;
  static constexpr std::uint32_t kReadbackPrinting = 0x11EF28;
  static constexpr std::uint32_t kSpecialChoice = 0x11F098;
  static constexpr std::uint32_t kLayoutTest = 0x11F210;
  static constexpr std::uint32_t kReadbackBack = 0x11F530;
  static constexpr std::uint32_t kReadbackForward = 0x11F778;
  static constexpr std::uint32_t kReadbackClosed = 0x11F9C0;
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
};

// The option colours, three channels of 0 to 128.
struct Colour {
  std::uint32_t red, green, blue;
};
constexpr Colour kOrdinary{128, 128, 128};
constexpr Colour kVisited{64, 64, 64};
constexpr Colour kSpecialOption{112, 64, 0};
constexpr Colour kGated{92, 128, 128};
// The layout's focus colour.
constexpr Colour kLayoutColour{128, 64, 64};

// The option query the start of an option asks.
constexpr std::uint32_t kOptionQueryArgument = 15;
// The cursor of a choice stands this far left of its option's text.
constexpr std::uint32_t kCursorLead = 18;

std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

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

std::uint64_t guest_117D08(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(signed_word(g.load32(ctx.w(kA0) + C::word(C::kTextX, 0)))));
  return g.ret();
}

std::uint64_t guest_117D10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::int32_t building = signed_word(g.load32(ctx.w(kA0) + C::kBuilding));
  const std::int32_t last = signed_word(g.load32(ctx.w(kA0) + C::kCount) - 1);
  ctx.set_w(kV0, building >= last ? 1 : 0);
  return g.ret();
}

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
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTargetBlocks, ctx.w(kS1))));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + C::word(C::kTargetNames, ctx.w(kS1))));
  if (!g.call(Script::kTargetSkipped, F::kSkippedSite)) return 0;
after_skipped:
  if (ctx.w(kV0) != 0) {
    ctx.r(kV0) = 0;
    goto done;
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Script::kLabelRead, F::kReadSite)) return 0;
after_read:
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
  refuse_oversized_choice(ctx);
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  g.store32(g.sp() + F::kInteraction, ctx.w(kA1));
  g.store32(g.sp() + F::kOptions, ctx.w(kA2));
  g.store32(g.sp() + F::kOffsets, ctx.w(kA3));
  g.store32(g.sp() + F::kBlocks, ctx.w(kT0));
  g.store32(g.sp() + F::kNames, ctx.w(kT1));
  g.store32(g.sp() + F::kPairBytes, ctx.w(kT2));
  g.store32(g.sp() + F::kPairs, ctx.w(kT3));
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
  g.store32(ctx.w(kS0) + C::kLayoutA, 0);
  g.store32(ctx.w(kS0) + C::kLayoutB, 0);
  g.store32(ctx.w(kS0) + C::kSpecial, 0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kAsksContext, F::kAskSite)) return 0;
after_ask:
  if (ctx.w(kV0) == 0) goto ask_again;
  if (!g.call(Context::kReadbackClosed, F::kClosedSite)) return 0;
after_closed:
  if (ctx.w(kV0) == ctx.w(kS4)) goto ask_again;
  g.store32(ctx.w(kS0) + C::kSpecial, 1);
  if (!g.call(Context::kLayoutTest, F::kLayoutTestSite)) return 0;
after_layout_test:
  g.store32(ctx.w(kS0) + (ctx.w(kV0) == ctx.w(kS4) ? C::kLayoutA : C::kLayoutB), 1);
ask_again:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kAsksContext, F::kAskAgainSite)) return 0;
after_ask_again:
  if (ctx.w(kV0) != 0) goto overlay;
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Script::kMarkLabel, F::kMarkSite)) return 0;
after_mark:
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(Script::kCurrentLabel, F::kLabelIdSite)) return 0;
after_label_id:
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
  g.store32(ctx.w(kS0) + C::kState, g.load32(g.sp() + F::kInteraction));
  ctx.r(kS5) = 0;
  if (!g.call(Context::kReadbackForward, F::kForwardSite)) return 0;
after_forward:
  if (ctx.w(kV0) == ctx.w(kS4)) goto readback;
  if (!g.call(Context::kReadbackBack, F::kBackSite)) return 0;
after_back:
  if (ctx.w(kV0) != ctx.w(kS4)) goto copy;
readback:
  ctx.set_w(kS5, 1);
  g.store32(ctx.w(kS0) + C::kState, 1);
copy:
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
  g.store32(ctx.w(kS0) + C::kForcedMode, g.load32(g.sp() + F::kPairBytes) != 0 ? 1 : 0);
  g.store32(ctx.w(kS0) + C::kForcedNext, 0);
  g.store32(ctx.w(kS0) + C::kForcedDecision, 0);
  g.store32(ctx.w(kS0) + C::kForcedSteps,
            static_cast<std::uint32_t>(signed_word(g.load32(g.sp() + F::kPairBytes)) / 2));
  ctx.r(kS6) = 0;
pair_loop:
  while (signed_word(ctx.w(kS6)) < signed_word(g.load32(ctx.w(kS0) + C::kForcedSteps))) {
    const std::uint32_t pair = g.load32(g.sp() + F::kPairs) + 2 * ctx.w(kS6);
    g.store8(ctx.w(kS0) + C::kForcedWaits + ctx.w(kS6), g.load8(pair));
    g.store8(ctx.w(kS0) + C::kForcedMoves + ctx.w(kS6), g.load8(pair + 1));
    ctx.set_w(kS6, ctx.w(kS6) + 1);
    g.loop(F::kPairLoop);
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = 0;
  ctx.r(kA2) = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<std::int8_t>(g.load8(ctx.w(kS0) + C::kLineOffsets))));
  if (!g.call(Font::kLineStart, F::kLineStartSite)) return 0;
after_line_start:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kCursorX, F::kXSite)) return 0;
after_x:
  g.store32(ctx.w(kS0) + C::word(C::kTextX, 0), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kCursorY, F::kYSite)) return 0;
after_y:
  g.store32(ctx.w(kS0) + C::word(C::kTextY, 0), ctx.w(kV0));
  g.store32(ctx.w(kS0) + C::kFocus, 0);
  g.store32(ctx.w(kS0) + C::kBuilding, 0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kSettingA, F::kSettingASite)) return 0;
after_setting_a:
  g.store32(ctx.w(kS0) + C::kFontSettingA, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Font::kSettingB, F::kSettingBSite)) return 0;
after_setting_b:
  g.store32(ctx.w(kS0) + C::kFontSettingB, ctx.w(kV0));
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
  g.store32(ctx.w(kS0) + C::kOptionGlyphA, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsB, F::kGlyphsBSite)) return 0;
after_glyphs_b:
  g.store32(ctx.w(kS0) + C::kOptionGlyphB, ctx.w(kV0));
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
  set_colour(ctx, g.load32(ctx.w(kS0) + C::kSpecial) != 0 ? kSpecialOption : kOrdinary);
colour:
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
  ctx.set_w(kS3, g.load32(ctx.w(kS0) + C::kBuilding));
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
  g.store32(ctx.w(kS0) + C::word(C::kLastGlyphA, ctx.w(kS4)), ctx.w(kV0) - 1);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kGlyphsB, F::kGlyphsBSite)) return 0;
after_glyphs_b:
  g.store32(ctx.w(kS0) + C::word(C::kLastGlyphB, ctx.w(kS4)), ctx.w(kV0) - 1);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kIsLast, F::kIsLastSite)) return 0;
after_is_last:
  if (ctx.w(kV0) == 0) goto next_option;
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto special;
  ctx.r(kA0) = ctx.r(kS0);
  set_colour(ctx, kLayoutColour);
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
  if (g.load32(ctx.w(kS0) + C::kLayoutA) == 0) goto after_variant;
  ctx.r(kA0) = ctx.r(kS0);
  set_colour(ctx, kLayoutColour);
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
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kSpecialCountdown, F::kCountdownSite)) return 0;
after_countdown:
restore:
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
  if (g.load32(ctx.w(kS0) + C::kSpecial) != 0) goto after_leaf;
  ctx.r(kA0) = 0;
  if (!g.call(Callee::kRegistryLeaf, F::kLeafSite)) return 0;
after_leaf:
  ctx.set_w(kV0, 1);
  goto done;
next_option:
  ctx.set_w(kS4, ctx.w(kS4) + 1);
  g.store32(ctx.w(kS0) + C::kBuilding, ctx.w(kS4));
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kFirstX, F::kFirstXSite)) return 0;
after_first_x:
  g.store32(g.sp() + 48, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kNextYSite)) return 0;
after_next_y:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(g.sp() + 48));
  ctx.set_w(kA2, ctx.w(kV0) +
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(
                         g.load8(ctx.w(kS0) + C::kLineOffsets + ctx.w(kS4))))));
  if (!g.call(Font::kMoveCursor, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorX, F::kNextXSite)) return 0;
after_next_x:
  g.store32(ctx.w(kS0) + C::word(C::kTextX, ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Font::kCursorY, F::kNextTopSite)) return 0;
after_next_top:
  g.store32(ctx.w(kS0) + C::word(C::kTextY, ctx.w(kS4)), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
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
  if (ctx.w(kV0) != 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + C::kFocus));
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + C::word(C::kTextX, ctx.w(kV1))) - kCursorLead);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + C::word(C::kTextY, ctx.w(kV1))));
  F::kFrame.close(g);
  return g.tail_jump(Callee::kPlaceCursor, F::kPlaceJump);
}

}  // namespace

void register_choice_building(TranslatedFunctionTable& table) {
  table.add(Routine::kSpecialCountdown, guest_117568);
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

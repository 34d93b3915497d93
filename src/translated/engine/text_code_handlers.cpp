// The text-command module's control-code handlers that shape the text (0x122BF0 and 0x1287D0 to
// 0x12A268): the run start of code 2, the text block of code 6, and the layout commands that set
// the font object's spacing, sizes, colours, pen and margins from their operands through the font
// routines. Each is the command routine of its codes' handler class, reached through the class's
// adapter stubs; none reads an argument register but 0x12A268, whose a1 is the code.

#include <array>
#include <cstddef>
#include <cstdint>

#include "guest/manager_record.h"
#include "guest/translation_kit.h"
#include "translated/engine/manager_module.h"
#include "translated/engine/text_command_module.h"

namespace hq7 {

namespace {

struct Callee {
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kFontObject = 0x113460;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kMarkSecondReadPointer = 0x10D728;
};

// The font routines the layout commands end in (a0 the font object).
struct FontRoutine {
  static constexpr std::uint32_t kSetLetterSpacing = 0x16A650;
  static constexpr std::uint32_t kSetLineSpacing = 0x16A680;
  static constexpr std::uint32_t kSetSize = 0x16A758;
  static constexpr std::uint32_t kSetKind = 0x16A740;
  static constexpr std::uint32_t kSetKindAndSize = 0x16A6B0;
  static constexpr std::uint32_t kSetColours = 0x16A9F0;
  static constexpr std::uint32_t kMovePen = 0x16A8C8;
  static constexpr std::uint32_t kPlacePen = 0x16A950;
  static constexpr std::uint32_t kSetRubyOffset = 0x16AF30;
  static constexpr std::uint32_t kSetTopMargin = 0x16A570;
  static constexpr std::uint32_t kSetBottomMargin = 0x16A640;
  static constexpr std::uint32_t kSetLeftMargin = 0x16A4A0;
  static constexpr std::uint32_t kSetRightMargin = 0x16A490;
};

// How an operand is read (bytes) and widened.
enum class Widen : std::uint8_t { kUnsigned, kSigned8, kSigned16, kWord };

struct Operand {
  std::uint32_t bytes;
  Widen widen;
};

// A layout command: its entry, whether an optional prefix comes before its operands, the operands
// in script order, and the font routine that takes them as a1 onwards. Colours name only their
// first three; the routine's further three arguments (t0 to t2) are 0.
struct LayoutCommand {
  std::uint32_t entry;
  bool prefix;
  std::size_t operand_count;
  std::array<Operand, 3> operands;
  std::uint32_t font_routine;
  // The routine's a2 when the command has a single operand (the pen move of code 70).
  bool zero_second;
};

constexpr Operand kByte{1, Widen::kUnsigned};
constexpr Operand kWord{4, Widen::kWord};

constexpr LayoutCommand kLetterSpacing{0x128220, false, 1, {kWord}, FontRoutine::kSetLetterSpacing,
                                       false};
constexpr LayoutCommand kLineSpacing{0x1284F8, false, 1, {kWord}, FontRoutine::kSetLineSpacing,
                                     false};
constexpr LayoutCommand kSize{0x1290C0, false, 1, {kByte}, FontRoutine::kSetSize, false};
constexpr LayoutCommand kKind{0x128DE8, false, 1, {kByte}, FontRoutine::kSetKind, false};
constexpr LayoutCommand kKindAndSize{
    0x128AF0, false, 2, {kByte, kByte}, FontRoutine::kSetKindAndSize, false};
constexpr LayoutCommand kColours{0x129398, true, 3, {kByte, kByte, kByte}, FontRoutine::kSetColours,
                                 false};
constexpr LayoutCommand kAdvancePen{0x1296C0, false, 1, {kByte}, FontRoutine::kMovePen, true};
constexpr LayoutCommand kMovePen{0x129998,
                                 false,
                                 2,
                                 {Operand{2, Widen::kSigned16}, Operand{2, Widen::kSigned16}},
                                 FontRoutine::kMovePen,
                                 false};
constexpr LayoutCommand kPlacePen{0x129C98,
                                  false,
                                  2,
                                  {Operand{2, Widen::kUnsigned}, Operand{2, Widen::kUnsigned}},
                                  FontRoutine::kPlacePen,
                                  false};
constexpr LayoutCommand kRubyOffset{
    0x129F90, false, 1, {Operand{1, Widen::kSigned8}}, FontRoutine::kSetRubyOffset, false};

// The calls of a layout command, as offsets from its entry: the getters, then one read each for
// the prefix and the operands, then the font routine.
struct LayoutSite {
  static constexpr std::uint32_t kManager = 0x10;
  static constexpr std::uint32_t kFont = 0x1C;
  static constexpr std::uint32_t kScriptData = 0x28;
  static constexpr std::uint32_t kFirstRead = 0x34;
  static constexpr std::uint32_t kReadStride = 0xC;
};

// The manager, then the script data, in s0; the font object in s1; the operands in s2 to s4.
constexpr GuestFrame kLayoutFrame(48,
                                  {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}});
constexpr int kOperandRegisters[] = {kS2, kS3, kS4};

std::uint32_t widened(std::uint32_t value, Widen widen) {
  switch (widen) {
    case Widen::kSigned8:
      return static_cast<std::uint32_t>(static_cast<std::int8_t>(value));
    case Widen::kSigned16:
      return static_cast<std::uint32_t>(static_cast<std::int16_t>(value));
    default:
      return value;
  }
}

// The reads of a command in order: the prefix (when it has one) is read 0, operand k is read k + p.
template <const LayoutCommand& kCommand>
constexpr std::uint32_t read_site(std::size_t read) {
  return kCommand.entry + LayoutSite::kFirstRead +
         LayoutSite::kReadStride * static_cast<std::uint32_t>(read);
}

template <const LayoutCommand& kCommand>
constexpr std::size_t read_count() {
  return kCommand.operand_count + (kCommand.prefix ? 1 : 0);
}

// The layout command: m := 0x10FB38(); F := 0x113460(m); S := 0x1133A8(m); the prefix skipped;
// the operands read in order; the font routine with F and them; 0.
template <const LayoutCommand& kCommand>
std::uint64_t layout_command(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  constexpr std::uint32_t kEntry = kCommand.entry;
  constexpr std::size_t kReads = read_count<kCommand>();
  constexpr std::uint32_t kFontRoutineSite = read_site<kCommand>(kReads);
  constexpr std::size_t kFirstOperandRead = kCommand.prefix ? 1 : 0;
  GuestCode g(token, ctx, memory);
  std::size_t resumed_read = kReads;
  switch (ctx.pc) {
    case kEntry:
      break;
    case kEntry + LayoutSite::kManager + 8:
      goto after_manager;
    case kEntry + LayoutSite::kFont + 8:
      goto after_font;
    case kEntry + LayoutSite::kScriptData + 8:
      goto after_script_data;
    case kFontRoutineSite + 8:
      goto done;
    default:
      for (std::size_t read = 0; read < kReads; ++read) {
        if (ctx.pc == read_site<kCommand>(read) + 8) resumed_read = read;
      }
      if (resumed_read == kReads) raise_unknown_resume_point(kEntry, ctx.pc);
      goto after_read;
  }
  kLayoutFrame.open(g);
  if (!g.call(Callee::kManagerGetter, kEntry + LayoutSite::kManager)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, kEntry + LayoutSite::kFont)) return 0;
after_font:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Callee::kScriptData, kEntry + LayoutSite::kScriptData)) return 0;
after_script_data:
  ctx.r(kS0) = ctx.r(kV0);
  resumed_read = 0;
  goto next_read;
after_read:
  if (resumed_read >= kFirstOperandRead) {
    const std::size_t operand = resumed_read - kFirstOperandRead;
    ctx.set_w(kOperandRegisters[operand], widened(ctx.w(kV0), kCommand.operands[operand].widen));
  }
  ++resumed_read;
next_read:
  if (resumed_read < kReads) {
    ctx.r(kA0) = ctx.r(kS0);
    if (resumed_read < kFirstOperandRead) {
      if (!g.call(ScriptMethod::kPassLength, read_site<kCommand>(resumed_read))) return 0;
    } else {
      ctx.set_w(kA1, kCommand.operands[resumed_read - kFirstOperandRead].bytes);
      if (!g.call(ScriptMethod::kRead, read_site<kCommand>(resumed_read))) return 0;
    }
    goto after_read;
  }
  ctx.r(kA0) = ctx.r(kS1);
  ctx.r(kA1) = ctx.r(kS2);
  if (kCommand.zero_second) ctx.r(kA2) = 0;
  if (kCommand.operand_count > 1) ctx.r(kA2) = ctx.r(kS3);
  if (kCommand.operand_count > 2) ctx.r(kA3) = ctx.r(kS4);
  if (kCommand.font_routine == FontRoutine::kSetColours) {
    ctx.r(kT0) = 0;
    ctx.r(kT1) = 0;
    ctx.r(kT2) = 0;
  }
  if (!g.call(kCommand.font_routine, kFontRoutineSite)) return 0;
done:
  ctx.r(kV0) = 0;
  kLayoutFrame.close(g);
  return g.ret();
}

// --- the margins: codes 93, 95, 97 and 99 --------------------------------------------------------

struct Margins {
  static constexpr std::uint32_t kEntry = 0x12A268;
  static constexpr std::uint32_t kManagerSite = 0x12A288;
  static constexpr std::uint32_t kFontSite = 0x12A294;
  static constexpr std::uint32_t kScriptDataSite = 0x12A2A0;
  static constexpr std::uint32_t kReadSite = 0x12A2B0;
  static constexpr std::uint32_t kTopSite = 0x12A2D8;
  static constexpr std::uint32_t kBottomSite = 0x12A2F0;
  static constexpr std::uint32_t kLeftSite = 0x12A308;
  static constexpr std::uint32_t kRightSite = 0x12A320;
};

struct MarginCode {
  static constexpr std::uint32_t kLeft = 93;
  static constexpr std::uint32_t kRight = 95;
  static constexpr std::uint32_t kTop = 97;
  static constexpr std::uint32_t kBottom = 99;
};

// The code in s0, the manager and then the script data in s1, the font object in s2.
constexpr GuestFrame kMarginsFrame(32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}});

// a1 the code: the 4-byte operand read whatever the code, then one margin of the text area set
// from it (the right and bottom ones measured from the screen's edges); another code sets none.
std::uint64_t guest_12A268(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = Margins;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    case R::kFontSite + 8:
      goto after_font;
    case R::kScriptDataSite + 8:
      goto after_script_data;
    case R::kReadSite + 8:
      goto after_read;
    case R::kTopSite + 8:
    case R::kBottomSite + 8:
    case R::kLeftSite + 8:
    case R::kRightSite + 8:
      goto done;
    default:
      break;
  }
  kMarginsFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kFontObject, R::kFontSite)) return 0;
after_font:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, R::kScriptDataSite)) return 0;
after_script_data:
  ctx.r(kS1) = ctx.r(kV0);
  script_arguments(ctx, 4);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(ScriptMethod::kRead, R::kReadSite)) return 0;
after_read:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  switch (ctx.w(kS0)) {
    case MarginCode::kTop:
      if (!g.call(FontRoutine::kSetTopMargin, R::kTopSite)) return 0;
      break;
    case MarginCode::kBottom:
      if (!g.call(FontRoutine::kSetBottomMargin, R::kBottomSite)) return 0;
      break;
    case MarginCode::kLeft:
      if (!g.call(FontRoutine::kSetLeftMargin, R::kLeftSite)) return 0;
      break;
    case MarginCode::kRight:
      if (!g.call(FontRoutine::kSetRightMargin, R::kRightSite)) return 0;
      break;
    default:
      break;
  }
done:
  ctx.r(kV0) = 0;
  kMarginsFrame.close(g);
  return g.ret();
}

// --- code 2: the run start -----------------------------------------------------------------------

struct RunStart {
  static constexpr std::uint32_t kEntry = 0x122BF0;
  static constexpr std::uint32_t kManagerSite = 0x122BFC;
};

constexpr GuestFrame kRunStartFrame(16, {{kRa, 0}});

}  // namespace

// The characters after code 2 are text: the manager's text mode flag set; 0.
std::uint64_t guest_122BF0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using R = RunStart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case R::kManagerSite + 8:
      goto after_manager;
    default:
      break;
  }
  kRunStartFrame.open(g);
  if (!g.call(Callee::kManagerGetter, R::kManagerSite)) return 0;
after_manager:
  g.store32(ctx.w(kV0) + ManagerRecord::kTextModeFlag, 1);
  ctx.r(kV0) = 0;
  kRunStartFrame.close(g);
  return g.ret();
}

// --- code 6: the text block ----------------------------------------------------------------------

namespace {

struct TextBlock {
  static constexpr std::uint32_t kEntry = 0x1287D0;
  static constexpr std::uint32_t kManagerSite = 0x1287E8;
  static constexpr std::uint32_t kScriptDataSite = 0x1287F4;
  static constexpr std::uint32_t kMarkSite = 0x128804;
  static constexpr std::uint32_t kOuterLoop = 0x12880C;
  static constexpr std::uint32_t kOuterReadSite = 0x128810;
  static constexpr std::uint32_t kInnerLoop = 0x12882C;
  static constexpr std::uint32_t kInnerReadSite = 0x128830;
  static constexpr std::uint32_t kSecondByteSite = 0x128848;
  // The block ends at 7; 2 opens a run of two-byte characters, which 3 closes.
  static constexpr std::uint32_t kEnd = 7;
  static constexpr std::uint32_t kRunOpen = 2;
  static constexpr std::uint32_t kRunClose = 3;
};

// The script data in s0.
constexpr GuestFrame kTextBlockFrame(16, {{kS0, 0}, {kRa, 8}});

}  // namespace

// The text block of code 6: the skip flag set, the second read pointer at the block's first byte
// and the interpreter's read pointer past the block's end (7), the two-byte characters of each run
// (2 to 3) passed over whole; 0.
std::uint64_t guest_1287D0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using T = TextBlock;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case T::kManagerSite + 8:
      goto after_manager;
    case T::kScriptDataSite + 8:
      goto after_script_data;
    case T::kMarkSite + 8:
      goto outer;
    case T::kOuterReadSite + 8:
      goto after_outer_read;
    case T::kInnerReadSite + 8:
      goto after_inner_read;
    case T::kSecondByteSite + 8:
      goto after_second_byte;
    default:
      break;
  }
  kTextBlockFrame.open(g);
  if (!g.call(Callee::kManagerGetter, T::kManagerSite)) return 0;
after_manager:
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kScriptData, T::kScriptDataSite)) return 0;
after_script_data:
  g.store32(ctx.w(kS0) + ManagerRecord::kTextSkipFlag, 1);
  ctx.r(kS0) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Callee::kMarkSecondReadPointer, T::kMarkSite)) return 0;
outer:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, T::kOuterReadSite)) return 0;
after_outer_read:
  if (ctx.w(kV0) == T::kEnd) goto done;
  if (ctx.w(kV0) != T::kRunOpen) {
    g.loop(T::kOuterLoop);
    goto outer;
  }
inner:
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kRead, T::kInnerReadSite)) return 0;
after_inner_read:
  if (ctx.w(kV0) == T::kRunClose) {
    g.loop(T::kOuterLoop);
    goto outer;
  }
  script_arguments(ctx, 1);
  if (!g.call(ScriptMethod::kMove, T::kSecondByteSite)) return 0;
after_second_byte:
  g.loop(T::kInnerLoop);
  goto inner;
done:
  ctx.r(kV0) = 0;
  kTextBlockFrame.close(g);
  return g.ret();
}

void register_text_code_handlers(TranslatedFunctionTable& table) {
  table.add(RunStart::kEntry, guest_122BF0);
  table.add(TextBlock::kEntry, guest_1287D0);
  table.add(Margins::kEntry, guest_12A268);
  table.add(kLetterSpacing.entry, layout_command<kLetterSpacing>);
  table.add(kLineSpacing.entry, layout_command<kLineSpacing>);
  table.add(kSize.entry, layout_command<kSize>);
  table.add(kKind.entry, layout_command<kKind>);
  table.add(kKindAndSize.entry, layout_command<kKindAndSize>);
  table.add(kColours.entry, layout_command<kColours>);
  table.add(kAdvancePen.entry, layout_command<kAdvancePen>);
  table.add(kMovePen.entry, layout_command<kMovePen>);
  table.add(kPlacePen.entry, layout_command<kPlacePen>);
  table.add(kRubyOffset.entry, layout_command<kRubyOffset>);
}

}  // namespace hq7

// The memory panel's and the panel selection's routines over the manager's sub-records: the text
// of the focused memory entry and of the focused candidate, the memory panel's finished test, the
// selection's active word, and the carry-out of either choice (the script position saved when it
// opened restored, the script transferred to the chosen entry's label or to the record's default
// label, the saved text format popped and the saved context object put back).

#include <cstdint>
#include <stdexcept>

#include "guest/actor_selection_record.h"
#include "guest/manager_record.h"
#include "guest/memory_panel.h"
#include "guest/translation_kit.h"
#include "translated/actors/actors_module.h"

namespace hq7 {

namespace {

using P = MemoryPanel;
using T = ActorSelectionRecord;

struct Routine {
  static constexpr std::uint32_t kEntryText = 0x1193C0;
  static constexpr std::uint32_t kFinished = 0x119460;
  static constexpr std::uint32_t kCarryOutPanel = 0x119470;
  static constexpr std::uint32_t kCarryOutSelection = 0x119820;
  static constexpr std::uint32_t kDescription = 0x119920;
  static constexpr std::uint32_t kActive = 0x119A10;
};

struct Callee {
  static constexpr std::uint32_t kManager = 0x10FB38;
  static constexpr std::uint32_t kScriptData = 0x1133A8;
  static constexpr std::uint32_t kFont = 0x113460;
  static constexpr std::uint32_t kMemoryObject = 0x120F78;
  static constexpr std::uint32_t kSelectionObject = 0x120AA0;
  static constexpr std::uint32_t kSetContext = 0x1114F0;
  static constexpr std::uint32_t kPageReset = 0x1114F8;
  static constexpr std::uint32_t kLabelBlock = 0x10F9B0;
  static constexpr std::uint32_t kMoveToLabel = 0x10DB48;
  static constexpr std::uint32_t kMoveToLabelId = 0x10DAF0;
  static constexpr std::uint32_t kSetReadOffset = 0x10D700;
  static constexpr std::uint32_t kTransfer = 0x10D868;
  static constexpr std::uint32_t kPopFormat = 0x1133D0;
  static constexpr std::uint32_t kTextPosition = 0x16A950;
};

// One word per selectable target: the name of the label that describes it.
constexpr std::uint32_t kDescriptionTable = 0x205CC0;
// Where the memory entry's text starts.
constexpr std::uint32_t kEntryTextX = 32;
constexpr std::uint32_t kEntryTextY = 316;

std::int32_t signed_word(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// --- the entry and description texts
// --------------------------------------------------------------

struct EntryText {
  // s0 = the panel, s1 = the entry, s2 = the manager, s3 = the script data, s4 = the font.
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}}};
  static constexpr std::uint32_t kManagerSite = 0x1193E4;
  static constexpr std::uint32_t kScriptSite = 0x1193F0;
  static constexpr std::uint32_t kFontSite = 0x1193FC;
  static constexpr std::uint32_t kObjectSite = 0x119404;
  static constexpr std::uint32_t kContextSite = 0x119410;
  static constexpr std::uint32_t kMoveSite = 0x119424;
  static constexpr std::uint32_t kPageResetSite = 0x119430;
  static constexpr std::uint32_t kPositionSite = 0x119454;
};

// a0 = the panel, a1 = the entry: the memory object becomes the context, the script moves to the
// entry's text label and the text starts at (32, 316).
std::uint64_t guest_1193C0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = EntryText;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kEntryText:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kFontSite + 8:
      goto after_font;
    case F::kObjectSite + 8:
      goto after_object;
    case F::kContextSite + 8:
      goto after_context;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    default:
      raise_unknown_resume_point(Routine::kEntryText, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS4) = ctx.r(kV0);
  if (!g.call(Callee::kMemoryObject, F::kObjectSite)) return 0;
after_object:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kContextSite)) return 0;
after_context:
  ctx.set_w(kV0, ctx.w(kS0) + P::entry(ctx.w(kS1)));
  ctx.r(kA0) = ctx.r(kS3);
  ctx.set_w(kA1, g.load32(ctx.w(kV0) + P::kEntrySecondNumber));
  ctx.set_w(kA2, g.load32(ctx.w(kV0) + P::kEntrySecondString));
  if (!g.call(Callee::kMoveToLabel, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  ctx.r(kA0) = ctx.r(kS4);
  ctx.set_w(kA1, kEntryTextX);
  ctx.set_w(kA2, kEntryTextY);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kTextPosition, F::kPositionSite);
}

struct Description {
  // s0 = the table, s1 = the target, s2 = x, s3 = y, s4 = the manager, s5 = the font, s6 = the
  // script data, s7 = the label name.
  static constexpr GuestFrame kFrame{80,
                                     {{kS0, 0},
                                      {kS1, 8},
                                      {kS2, 16},
                                      {kS3, 24},
                                      {kS4, 32},
                                      {kS5, 40},
                                      {kS6, 48},
                                      {kS7, 56},
                                      {kRa, 64}}};
  static constexpr std::uint32_t kManagerSite = 0x119958;
  static constexpr std::uint32_t kFontSite = 0x119964;
  static constexpr std::uint32_t kScriptSite = 0x119970;
  static constexpr std::uint32_t kObjectSite = 0x119978;
  static constexpr std::uint32_t kContextSite = 0x119984;
  static constexpr std::uint32_t kBlockSite = 0x1199A0;
  static constexpr std::uint32_t kMoveSite = 0x1199B0;
  static constexpr std::uint32_t kPageResetSite = 0x1199BC;
  static constexpr std::uint32_t kPositionSite = 0x1199F0;
};

// a0 = the selection, a1 = the target, a2 = x, a3 = y: while the selection is active, the
// selection object becomes the context, the script moves to the label that describes the target
// (in the block that holds it, -1 passed on as it comes) and the text starts at (x, y).
std::uint64_t guest_119920(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Description;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kDescription:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kFontSite + 8:
      goto after_font;
    case F::kScriptSite + 8:
      goto after_script;
    case F::kObjectSite + 8:
      goto after_object;
    case F::kContextSite + 8:
      goto after_context;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kPageResetSite + 8:
      goto after_page_reset;
    default:
      raise_unknown_resume_point(Routine::kDescription, ctx.pc);
  }
  if (g.load32(ctx.w(kA0) + T::kShown) == 0) return g.ret();
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(Callee::kManager, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kFont, F::kFontSite)) return 0;
after_font:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kScriptData, F::kScriptSite)) return 0;
after_script:
  ctx.r(kS6) = ctx.r(kV0);
  if (!g.call(Callee::kSelectionObject, F::kObjectSite)) return 0;
after_object:
  ctx.r(kA0) = ctx.r(kS4);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(Callee::kSetContext, F::kContextSite)) return 0;
after_context:
  ctx.set_w(kS7, g.load32(kDescriptionTable + 4 * ctx.w(kS1)));
  ctx.r(kA0) = ctx.r(kS6);
  ctx.r(kA1) = ctx.r(kS7);
  if (!g.call(Callee::kLabelBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kA0) = ctx.r(kS6);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS7);
  if (!g.call(Callee::kMoveToLabel, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(Callee::kPageReset, F::kPageResetSite)) return 0;
after_page_reset:
  ctx.r(kA0) = ctx.r(kS5);
  ctx.r(kA1) = ctx.r(kS2);
  ctx.r(kA2) = ctx.r(kS3);
  F::kFrame.close(g);
  return g.tail_jump(Callee::kTextPosition, F::kPositionSite);
}

// --- the tests ---------------------------------------------------------------------------------

// a0 = the memory panel: 1 once its finished word is positive.
std::uint64_t guest_119460(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, signed_word(g.load32(ctx.w(kA0) + P::kCell)) > 0 ? 1 : 0);
  return g.ret();
}

// a0 = the selection: its active word.
std::uint64_t guest_119A10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(ctx.w(kA0) + T::kShown));
  return g.ret();
}

// --- the carry-outs ------------------------------------------------------------------------------

// Where a record keeps what its carry-out reads.
struct CarryOutLayout {
  std::uint32_t entry;
  std::uint32_t capacity;
  std::uint32_t chosen;
  std::uint32_t entries;
  std::uint32_t entry_size;
  std::uint32_t default_block;
  std::uint32_t default_label;
  std::uint32_t saved_block;
  std::uint32_t saved_label;
  std::uint32_t saved_offset;
  std::uint32_t context;
  const char* invalid_index;
  // The selection's ready word (0: nothing to carry out) and active word; the panel has none.
  bool selection;
  // Call sites.
  std::uint32_t manager_site;
  std::uint32_t script_site;
  std::uint32_t page_reset_site;
  std::uint32_t label_site;
  std::uint32_t offset_site;
  std::uint32_t transfer_site;
  std::uint32_t pop_site;
  std::uint32_t context_site;
};

constexpr CarryOutLayout kPanelCarryOut{Routine::kCarryOutPanel,
                                        P::kCapacity,
                                        P::kSelection,
                                        P::kEntries,
                                        P::kEntrySize,
                                        P::kNumber,
                                        P::kString,
                                        P::kScriptBlock,
                                        P::kScriptLabel,
                                        P::kScriptOffset,
                                        P::kPreviousHandler,
                                        "Invalid original 119470 target index",
                                        false,
                                        0x119490,
                                        0x11949C,
                                        0x1194A8,
                                        0x1194E8,
                                        0x1194F8,
                                        0x119518,
                                        0x119524,
                                        0x119540};
constexpr CarryOutLayout kSelectionCarryOut{Routine::kCarryOutSelection,
                                            T::kCapacity,
                                            T::kSelection,
                                            T::kEntries,
                                            T::kEntrySize,
                                            T::kNumber,
                                            T::kString,
                                            T::kScriptBlock,
                                            T::kScriptLabel,
                                            T::kScriptOffset,
                                            T::kPreviousHandler,
                                            "Invalid original 119820 target index",
                                            true,
                                            0x119848,
                                            0x119854,
                                            0x119860,
                                            0x1198A0,
                                            0x1198B0,
                                            0x1198D0,
                                            0x1198DC,
                                            0x1198EC};

struct CarryOut {
  // s0 = the record, s1 = the manager, s2 = the script data, s3 = the target block, s4 = the
  // target label, s5 = the mode.
  static constexpr GuestFrame kFrame{
      64, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kRa, 48}}};
};

// a0 = the record: the page reset, the position saved at the opening back, the transfer to the
// chosen entry's target (mode 0) or to the default target (mode 1 for -1), the format popped
// and the saved context back. The selection answers 0 at once while it is not ready, else clears
// its active word and answers 1. A chosen index outside -1 and the record's entries is refused
// before anything is called or stored: it would take a target from beyond the entry table.
template <const CarryOutLayout& L>
std::uint64_t carry_out(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CarryOut;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case L.entry:
      break;
    case L.manager_site + 8:
      goto after_manager;
    case L.script_site + 8:
      goto after_script;
    case L.page_reset_site + 8:
      goto after_page_reset;
    case L.label_site + 8:
      goto after_label;
    case L.offset_site + 8:
      goto after_offset;
    case L.transfer_site + 8:
      goto after_transfer;
    case L.pop_site + 8:
      goto after_pop;
    case L.context_site + 8:
      if (!L.selection) raise_unknown_resume_point(L.entry, ctx.pc);
      goto after_context;
    default:
      raise_unknown_resume_point(L.entry, ctx.pc);
  }
  if (L.selection && g.load32(ctx.w(kA0) + T::kCell) == 0) {
    ctx.r(kV0) = 0;
    return g.ret();
  }
  {
    const std::int32_t chosen = signed_word(g.load32(ctx.w(kA0) + L.chosen));
    if (chosen < -1 || chosen >= static_cast<std::int32_t>(L.capacity)) {
      throw std::runtime_error(L.invalid_index);
    }
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Callee::kManager, L.manager_site)) return 0;
after_manager:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kScriptData, L.script_site)) return 0;
after_script:
  ctx.r(kS2) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPageReset, L.page_reset_site)) return 0;
after_page_reset:
  ctx.set_w(kV0, g.load32(ctx.w(kS0) + L.chosen));
  if (signed_word(ctx.w(kV0)) != -1) {
    ctx.set_w(kV1, ctx.w(kS0) + L.entries + L.entry_size * ctx.w(kV0));
    ctx.set_w(kS3, g.load32(ctx.w(kV1)));
    ctx.set_w(kS4, g.load32(ctx.w(kV1) + 4));
    ctx.r(kS5) = 0;
  } else {
    ctx.set_w(kS3, g.load32(ctx.w(kS0) + L.default_block));
    ctx.set_w(kS4, g.load32(ctx.w(kS0) + L.default_label));
    ctx.set_w(kS5, 1);
  }
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + L.saved_block));
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + L.saved_label));
  if (!g.call(Callee::kMoveToLabelId, L.label_site)) return 0;
after_label:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + L.saved_offset));
  if (!g.call(Callee::kSetReadOffset, L.offset_site)) return 0;
after_offset:
  ctx.r(kA0) = ctx.r(kS2);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = ctx.r(kS4);
  ctx.r(kA3) = ctx.r(kS5);
  if (!g.call(Callee::kTransfer, L.transfer_site)) return 0;
after_transfer:
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Callee::kPopFormat, L.pop_site)) return 0;
after_pop:
  ctx.r(kA0) = ctx.r(kS1);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + L.context));
  if (!L.selection) {
    F::kFrame.close(g);
    return g.tail_jump(Callee::kSetContext, L.context_site);
  }
  if (!g.call(Callee::kSetContext, L.context_site)) return 0;
after_context:
  g.store32(ctx.w(kS0) + T::kShown, 0);
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_panel_selection(TranslatedFunctionTable& table) {
  table.add(Routine::kEntryText, guest_1193C0);
  table.add(Routine::kFinished, guest_119460);
  table.add(Routine::kCarryOutPanel, carry_out<kPanelCarryOut>);
  table.add(Routine::kCarryOutSelection, carry_out<kSelectionCarryOut>);
  table.add(Routine::kDescription, guest_119920);
  table.add(Routine::kActive, guest_119A10);
}

}  // namespace hq7

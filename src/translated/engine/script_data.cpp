// The script interpreter object's module. Its small methods are the same methods the native
// script-data services run, on the run's memory, so that both give one result and raise one
// message; the label lookups among them charge the game's loops (one backward branch per
// character of the hash and per step along a bucket chain), and their walk stops with
// "10f820 requires a present label: ..." where the game's walk, having no end test, would step on
// from address 0 or past its last record. The routines that reach beyond the object (the
// transfer between labels, the start of the story, leaving a label, the media index of a label and
// the restore of a saved state) are the game's own steps through the dispatcher.

#include <cstdint>
#include <stdexcept>

#include "guest/guest_string.h"
#include "guest/manager_ops.h"
#include "guest/translation_kit.h"
#include "script/label_history_entry.h"
#include "script/page_control_label_read.h"
#include "script/registration_calls.h"
#include "script/scenario_link.h"
#include "script/scr_block.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

using S = ScriptDataRecord;
using H = LabelHistoryEntry;
using E = ScriptDataEntry;

// The routines these translations call, of this module and of others.
struct Routine {
  static constexpr std::uint32_t kSetReadOffset = 0x10D700;
  static constexpr std::uint32_t kSetBlock = 0x10D738;
  static constexpr std::uint32_t kBlock = 0x10D740;
  static constexpr std::uint32_t kLabel = 0x10D748;
  static constexpr std::uint32_t kSetLabel = 0x10D780;
  static constexpr std::uint32_t kMoveTo = 0x10D830;
  static constexpr std::uint32_t kLinkTest = 0x10DAE8;
  static constexpr std::uint32_t kPlainTransfer = 0x10DB48;
  static constexpr std::uint32_t kHistoryEntry = 0x10E630;
  static constexpr std::uint32_t kLinkForward = 0x10E658;
  static constexpr std::uint32_t kLinkBack = 0x10E878;
  static constexpr std::uint32_t kLeaveLabel = 0x10ECA0;
  static constexpr std::uint32_t kMarkInRecordScope = 0x10EEA0;
  static constexpr std::uint32_t kMarkWhileHeld = 0x10EEE8;
  static constexpr std::uint32_t kMarkAtGate = 0x10EF60;
  static constexpr std::uint32_t kStoreMediaIndex = 0x10F110;
  static constexpr std::uint32_t kRecordMediaIndex = 0x10F198;
  static constexpr std::uint32_t kMediaEntry = 0x10F260;
  static constexpr std::uint32_t kLabelName = 0x10FA68;
  // The manager's readback context, its page record, and the mode object's entry with argument
  // word 4 (which answers 0 in every mode that records media indices).
  static constexpr std::uint32_t kReadbackContext = 0x113468;
  static constexpr std::uint32_t kPageRecord = 0x1134C0;
  static constexpr std::uint32_t kModeEntry = 0x113368;
  // Word getters: at a0 (the record scope word), at a0 (the gate word), at a0 + 4 (the readback
  // context's checkpoint hold) and the page record's active test (word +4 set).
  static constexpr std::uint32_t kRecordScopeWord = 0x114B28;
  static constexpr std::uint32_t kGateWord = 0x115BD8;
  static constexpr std::uint32_t kCheckpointHold = 0x117560;
  static constexpr std::uint32_t kPageActive = 0x119DE8;
  static constexpr std::uint32_t kCloseRecordScope = 0x114AE0;
  static constexpr std::uint32_t kMediaProvider = 0x11DAC0;
  static constexpr std::uint32_t kProviderEntry = 0x11E4B0;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kCheckpointWriter = 0x104E10;
  static constexpr std::uint32_t kMemcpy = 0x1FC524;
  static constexpr std::uint32_t kStrcmp = 0x1FDA0C;
};

std::uint64_t sign_extend(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// ---- small methods shared with the native services ----------------------------------------------

template <std::uint32_t kEntry>
std::uint64_t script_data_method(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = serve_script_data_entry(ScriptDataAccess(memory), kEntry, ctx.w(kA0), ctx.r(kA1),
                                       ctx.r(kA2), ctx.r(kA3));
  return g.ret();
}

template <std::uint32_t... kEntries>
void add_methods(TranslatedFunctionTable& table) {
  (table.add(kEntries, script_data_method<kEntries>), ...);
}

// ---- label lookup -------------------------------------------------------------------------------

struct LabelLookup {
  static constexpr std::uint32_t kHashLoopHead = 0x10F638;
  static constexpr std::uint32_t kChainLoopHead = 0x10F850;
};

// The bucket of the name: one backward branch per character.
std::uint32_t charged_hash_bucket(GuestCode& g, std::uint32_t name) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t byte = g.load8(name + i);
    if (byte == 0) break;
    sum += static_cast<std::uint32_t>(byte) << (i % 32);
    g.loop(LabelLookup::kHashLoopHead);
  }
  return (sum + (sum >> 8)) & 0xFF;
}

// The SCRSymbol record of the name in block: the hash, then the bucket's chain, one backward
// branch per step along it.
std::uint32_t charged_label_record(GuestCode& g, std::uint32_t script_data, std::uint32_t block,
                                   std::uint32_t name) {
  GuestRam& ram = g.memory().ram;
  const std::uint32_t bucket = charged_hash_bucket(g, name);
  std::uint32_t record =
      g.load32(script_block_address(ram, script_data, block) + ScrBlock::kBuckets + 4 * bucket);
  if (record == 0) throw std::runtime_error(kNullBucketMessage);
  for (;;) {
    if (guest_strcmp(ram, name, record + ScrSymbol::kName) == 0) return record;
    const std::uint16_t link = g.load16(record + ScrSymbol::kLink);
    if (link == 0) throw std::runtime_error(kTerminalMismatchMessage);
    record += link;
    g.loop(LabelLookup::kChainLoopHead);
  }
}

std::uint32_t charged_record_of(GuestCode& g) {
  GuestContext& ctx = g.context();
  return charged_label_record(g, ctx.w(kA0), ctx.w(kA1), ctx.w(kA2));
}

std::uint64_t guest_10F628(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = charged_hash_bucket(g, ctx.w(kA1));
  return g.ret();
}

std::uint64_t ScriptLabelLookup(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = sign_extend(charged_record_of(g));
  return g.ret();
}

std::uint64_t guest_10FA48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = sign_extend(g.load32(charged_record_of(g) + ScrSymbol::kTarget));
  return g.ret();
}

std::uint64_t guest_10FA88(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = g.load16(charged_record_of(g) + ScrSymbol::kLabelId);
  return g.ret();
}

// a1 block, a2 name: the move without history. It looks the label up twice, as the game does
// (its target, then its ID); v0 is the new label ID, or the target offset of an anonymous label.
std::uint64_t guest_10DB48(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t script_data = ctx.w(kA0);
  const std::uint32_t block = ctx.w(kA1);
  const std::uint32_t name = ctx.w(kA2);
  const std::uint32_t target = g.load32(charged_record_of(g) + ScrSymbol::kTarget);
  serve_script_data_entry(ScriptDataAccess(memory), Routine::kMoveTo, script_data, block, target);
  if (g.load8(name) == kAnonymousLabelPrefix) {
    ctx.r(kV0) = sign_extend(target);
    return g.ret();
  }
  const std::uint32_t label =
      g.load16(charged_label_record(g, script_data, block, name) + ScrSymbol::kLabelId);
  g.store32(script_data + S::kCurrentLabel, label);
  ctx.r(kV0) = label;
  return g.ret();
}

// ---- leaving a label ----------------------------------------------------------------------------

struct LeaveLabel {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kEntrySite = 0x10ECC0;
  static constexpr std::uint32_t kNameSite = 0x10ECD4;
  static constexpr std::uint32_t kCompareSite = 0x10ED1C;
  static constexpr std::uint32_t kRegisterSite = 0x10ED44;
  static constexpr std::uint32_t kManagerSite = 0x10ED70;
  static constexpr std::uint32_t kReadbackSite = 0x10ED7C;
  static constexpr std::uint32_t kHoldSite = 0x10ED88;
  static constexpr std::uint32_t kCheckpointJumpSite = 0x10EDB0;
};

// A call of guest_10ECA0. The shared decisions keep their state on the host across its calls, so
// the routine resumes only at its entry: a call that would have it return at once (only a card
// worker thread suspends, and none runs this routine) is refused with the return address.
void call_from_leave_label(GuestCode& g, std::uint32_t target, std::uint32_t site) {
  if (!g.call(target, site)) raise_unknown_resume_point(Routine::kLeaveLabel, site + 8);
}

// The questions and steps of marking a label read, over the run's registers and memory: s0 holds
// the script data, s1 the label's name. Every step that calls is a call of the game's routine
// through the dispatcher; the checkpoint is the routine's closing tail jump.
class GuestLabelRead final : public LabelReadSteps {
 public:
  explicit GuestLabelRead(GuestCode& g) : g_(g), ctx_(g.context()) {}

  bool registration_enabled() override { return word(S::kProgressEnabled) != 0; }
  bool repeats_last_registration() override {
    const std::uint32_t last = word(S::kLastRegisteredName);
    if (last == 0) return false;
    ctx_.r(kA0) = ctx_.r(kS1);
    ctx_.set_w(kA1, last);
    call(Routine::kStrcmp, LeaveLabel::kCompareSite);
    return ctx_.r(kV0) == 0;
  }
  bool registration_forced() override { return word(S::kForceRegistration) != 0; }
  void note_registration() override {
    g_.store32(ctx_.w(kS0) + S::kLastRegisteredName, ctx_.w(kS1));
    g_.store32(ctx_.w(kS0) + S::kForceRegistration, 0);
  }
  void register_progress() override {
    ctx_.r(kA0) = ctx_.r(kS1);
    call(kRegisterProgressRoutine, LeaveLabel::kRegisterSite);
  }
  bool checkpoint_held() override {
    call(ManagerOps::kManagerGetter, LeaveLabel::kManagerSite);
    ctx_.r(kA0) = ctx_.r(kV0);
    call(Routine::kReadbackContext, LeaveLabel::kReadbackSite);
    ctx_.r(kA0) = ctx_.r(kV0);
    call(Routine::kCheckpointHold, LeaveLabel::kHoldSite);
    return ctx_.r(kV0) != 0;
  }
  bool script_nested() override { return word(S::kSaveDepth) != 0; }
  void write_checkpoint() override {
    LeaveLabel::kFrame.close(g_);
    g_.tail_jump(Routine::kCheckpointWriter, LeaveLabel::kCheckpointJumpSite);
    jumped_ = true;
  }

  bool jumped() const { return jumped_; }

 private:
  std::uint32_t word(std::uint32_t offset) { return g_.load32(ctx_.w(kS0) + offset); }
  void call(std::uint32_t target, std::uint32_t site) { call_from_leave_label(g_, target, site); }

  GuestCode& g_;
  GuestContext& ctx_;
  bool jumped_ = false;
};

// a1 label, a2 checkpoint flag, a3 repeat filter: sets the label's left bit, then registers its
// name and writes a checkpoint as decide_label_read (shared with the page-control twin) decides.
std::uint64_t guest_10ECA0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using L = LeaveLabel;
  GuestCode g(token, ctx, memory);
  if (ctx.pc != Routine::kLeaveLabel) raise_unknown_resume_point(Routine::kLeaveLabel, ctx.pc);
  L::kFrame.open(g);
  const bool checkpoint_requested = ctx.r(kA2) != 0;
  const bool skip_repeat = ctx.r(kA3) != 0;
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  GuestLabelRead steps(g);
  call_from_leave_label(g, Routine::kHistoryEntry, L::kEntrySite);
  ctx.set_w(kA1, ctx.w(kS1));
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  call_from_leave_label(g, Routine::kLabelName, L::kNameSite);
  g.store32(ctx.w(kS1), g.load32(ctx.w(kS1)) | H::kLeft);
  ctx.r(kS1) = ctx.r(kV0);
  decide_label_read(steps, checkpoint_requested, skip_repeat);
  if (steps.jumped()) return 0;
  L::kFrame.close(g);
  return g.ret();
}

// ---- media index of a label ---------------------------------------------------------------------

struct RecordMediaIndex {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kEntrySite = 0x10F1B0;
};

// a1 label: the current media index becomes the label's when one is current and the label has
// none yet (the first entry wins).
std::uint64_t guest_10F198(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RecordMediaIndex;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kRecordMediaIndex:
      break;
    case F::kEntrySite + 8:
      goto after_entry;
    default:
      raise_unknown_resume_point(Routine::kRecordMediaIndex, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kHistoryEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.set_w(kV1, g.load32(ctx.w(kS0) + S::kMediaIndex));
  if (ctx.w(kV1) != S::kNoMediaIndex) {
    const std::uint32_t word1 = g.load32(ctx.w(kV0) + H::kWord1);
    if (((word1 >> H::kMediaIndexShift) & H::kMediaIndexMask) == H::kNoMediaIndex) {
      g.store32(ctx.w(kV0) + H::kWord1,
                (word1 & ~(H::kMediaIndexMask << H::kMediaIndexShift)) |
                    ((ctx.w(kV1) & H::kMediaIndexMask) << H::kMediaIndexShift));
    }
  }
  F::kFrame.close(g);
  return g.ret();
}

struct MediaEntry {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kEntrySite = 0x10F278;
  static constexpr std::uint32_t kProviderSite = 0x10F2A8;
  static constexpr std::uint32_t kProviderJumpSite = 0x10F2C4;
};

// a1 label: 0 when the label recorded no media index, else the media provider's entry for it.
std::uint64_t guest_10F260(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = MediaEntry;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Routine::kMediaEntry:
      break;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kProviderSite + 8:
      goto after_provider;
    default:
      raise_unknown_resume_point(Routine::kMediaEntry, ctx.pc);
  }
  F::kFrame.open(g);
  if (!g.call(Routine::kHistoryEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.set_w(kS0, (g.load32(ctx.w(kV0) + H::kWord1) >> H::kMediaIndexShift) & H::kMediaIndexMask);
  if (ctx.w(kS0) == H::kNoMediaIndex) {
    ctx.r(kV0) = 0;
    F::kFrame.close(g);
    return g.ret();
  }
  if (!g.call(Routine::kMediaProvider, F::kProviderSite)) return 0;
after_provider:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.r(kA1) = ctx.r(kS0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kProviderEntry, F::kProviderJumpSite);
}

struct RestoreMediaIndex {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kEntrySite = 0x10F178;
  static constexpr std::uint32_t kStoreJumpSite = 0x10F18C;
};

// a1 label: the label's recorded media index becomes current again (-1 when it recorded none).
std::uint64_t guest_10F168(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestoreMediaIndex;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case 0x10F168:
      break;
    case F::kEntrySite + 8:
      goto after_entry;
    default:
      raise_unknown_resume_point(0x10F168, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(Routine::kMediaEntry, F::kEntrySite)) return 0;
after_entry:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kStoreMediaIndex, F::kStoreJumpSite);
}

// ---- restore of a saved state -------------------------------------------------------------------

struct RestoreState {
  static constexpr std::uint32_t kEntry = 0x10F550;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kNameSite = 0x10F584;
  static constexpr std::uint32_t kSlotsCopySite = 0x10F5C8;
  static constexpr std::uint32_t kSlotLoopHead = 0x10F5D0;
  static constexpr std::uint32_t kSlotSite = 0x10F5E4;
  static constexpr std::uint32_t kHistoryCopyJumpSite = 0x10F61C;
  static constexpr std::uint8_t kEndName[] = {'e', 'n', 'd'};
};

// a1 the save section: block, label, end flag, media index and argument slots (each slot set
// again, which rebuilds its text block), then the label history copied back. The read pointer is
// left where it is. A section whose entry count exceeds the table would overwrite what follows
// it; it is refused before the first store.
std::uint64_t guest_10F550(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = RestoreState;
  using Section = ScriptDataSaveSection;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kNameSite + 8:
      goto after_name;
    case F::kSlotsCopySite + 8:
      goto after_slots_copy;
    case F::kSlotSite + 8:
      goto after_slot;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  if (g.load32(ctx.w(kA1) + Section::kHistoryCount) >
      g.load32(ctx.w(kA0) + S::kHistoryEntryCount)) {
    throw std::runtime_error(kSavedHistoryOverflowMessage);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  g.store32(ctx.w(kS0) + S::kCurrentBlock, g.load32(ctx.w(kS1) + Section::kCurrentBlock));
  ctx.set_w(kA1, g.load32(ctx.w(kS1) + Section::kCurrentLabel));
  g.store32(ctx.w(kS0) + S::kCurrentLabel, ctx.w(kA1));
  if (!g.call(Routine::kLabelName, F::kNameSite)) return 0;
after_name : {
  bool end = true;
  for (std::uint32_t i = 0; end && i < sizeof F::kEndName; ++i) {
    end = g.load8(ctx.w(kV0) + i) == F::kEndName[i];
  }
  g.store32(ctx.w(kS0) + S::kEndFlag, end ? 1 : 0);
}
  g.store32(ctx.w(kS0) + S::kMediaIndex, g.load32(ctx.w(kS1) + Section::kMediaIndex));
  ctx.set_w(kA0, ctx.w(kS0) + S::kArgumentSlots);
  ctx.set_w(kA1, ctx.w(kS1) + Section::kArgumentSlots);
  ctx.set_w(kA2, Section::kArgumentSlotBytes);
  if (!g.call(Routine::kMemcpy, F::kSlotsCopySite)) return 0;
after_slots_copy:
  ctx.r(kS2) = 0;
  for (;;) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.r(kA1) = ctx.r(kS2);
    ctx.set_w(kA2, ctx.w(kS1) + Section::kArgumentSlots + S::kArgumentSlotSize * ctx.w(kS2));
    if (!g.call(E::kSetArgument, F::kSlotSite)) return 0;
  after_slot:
    ctx.set_w(kS2, ctx.w(kS2) + 1);
    if (ctx.w(kS2) >= S::kArgumentSlotCount) break;
    g.loop(F::kSlotLoopHead);
  }
  ctx.set_w(kA0, g.load32(ctx.w(kS0) + S::kHistoryTable));
  ctx.set_w(kA1, ctx.w(kS1) + Section::kHistory);
  ctx.set_w(kA2, H::kSize * g.load32(ctx.w(kS1) + Section::kHistoryCount));
  F::kFrame.close(g);
  return g.tail_jump(Routine::kMemcpy, F::kHistoryCopyJumpSite);
}

// ---- transfers ----------------------------------------------------------------------------------

struct Transfer {
  // s0 script data, s1 block B, s2 name N, s3 one-way flag W, s4 the target offset and then the
  // entered label L1, s5 the left label L0, s6 the left block B0.
  static constexpr GuestFrame kFrame{
      80, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kS5, 40}, {kS6, 48}, {kRa, 56}}};
  static constexpr std::uint32_t kTargetSite = 0x10D8A4;
  static constexpr std::uint32_t kLabelSite = 0x10D8AC;
  static constexpr std::uint32_t kBlockSite = 0x10D8B8;
  static constexpr std::uint32_t kManagerSite = 0x10D8C4;
  static constexpr std::uint32_t kPageRecordSite = 0x10D8CC;
  static constexpr std::uint32_t kPageActiveSite = 0x10D8D4;
  static constexpr std::uint32_t kDeferJumpSite = 0x10D90C;
  static constexpr std::uint32_t kSetBlockSite = 0x10D91C;
  static constexpr std::uint32_t kSetOffsetSite = 0x10D928;
  static constexpr std::uint32_t kIdSite = 0x10D948;
  static constexpr std::uint32_t kSetLabelSite = 0x10D954;
  static constexpr std::uint32_t kLinkForwardSite = 0x10D980;
  static constexpr std::uint32_t kLeaveSite = 0x10D994;
  static constexpr std::uint32_t kRecordScopeSite = 0x10D9AC;
  static constexpr std::uint32_t kHeldManagerSite = 0x10D9B4;
  static constexpr std::uint32_t kHeldSite = 0x10D9C8;
  static constexpr std::uint32_t kGateManagerSite = 0x10D9D0;
  static constexpr std::uint32_t kGateWordSite = 0x10D9D8;
  static constexpr std::uint32_t kGateSite = 0x10D9E8;
  static constexpr std::uint32_t kLinkTestSite = 0x10DA04;
  static constexpr std::uint32_t kLinkBackSite = 0x10DA1C;
  static constexpr std::uint32_t kModeManagerSite = 0x10DA24;
  static constexpr std::uint32_t kModeEntrySite = 0x10DA2C;
  static constexpr std::uint32_t kMediaSite = 0x10DA40;
  static constexpr std::uint32_t kPendingBlockSite = 0x10DA64;
  static constexpr std::uint32_t kPendingLabelSite = 0x10DA6C;
  static constexpr std::uint32_t kPendingBackSite = 0x10DA84;
  static constexpr std::uint32_t kPendingForwardJumpSite = 0x10DAD4;
};

bool anonymous(GuestCode& g, std::uint32_t name) { return g.load8(name) == kAnonymousLabelPrefix; }

// a1 block B, a2 name N, a3 one-way flag W: moves the script to label N of block B and keeps the
// label history. While the page record is active a named move goes through the plain move
// (0x10DB48) and touches no history. Block, read pointer and label are written first, then the
// left label's history, then the entered label's, then the pending link.
std::uint64_t script_data_transfer(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Transfer;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case E::kTransfer:
      break;
    case F::kTargetSite + 8:
      goto after_target;
    case F::kLabelSite + 8:
      goto after_label;
    case F::kBlockSite + 8:
      goto after_block;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kPageRecordSite + 8:
      goto after_page_record;
    case F::kPageActiveSite + 8:
      goto after_page_active;
    case F::kSetBlockSite + 8:
      goto after_set_block;
    case F::kSetOffsetSite + 8:
      goto after_set_offset;
    case F::kIdSite + 8:
      goto after_id;
    case F::kSetLabelSite + 8:
      goto after_set_label;
    case F::kLinkForwardSite + 8:
      goto after_link_forward;
    case F::kLeaveSite + 8:
      goto after_leave;
    case F::kRecordScopeSite + 8:
      goto after_record_scope;
    case F::kHeldManagerSite + 8:
      goto after_held_manager;
    case F::kHeldSite + 8:
      goto after_held;
    case F::kGateManagerSite + 8:
      goto after_gate_manager;
    case F::kGateWordSite + 8:
      goto after_gate_word;
    case F::kGateSite + 8:
      goto after_gate;
    case F::kLinkTestSite + 8:
      goto after_link_test;
    case F::kLinkBackSite + 8:
      goto after_link_back;
    case F::kModeManagerSite + 8:
      goto after_mode_manager;
    case F::kModeEntrySite + 8:
      goto after_mode_entry;
    case F::kMediaSite + 8:
      goto after_media;
    case F::kPendingBlockSite + 8:
      goto after_pending_block;
    case F::kPendingLabelSite + 8:
      goto after_pending_label;
    case F::kPendingBackSite + 8:
      goto after_pending_back;
    default:
      raise_unknown_resume_point(E::kTransfer, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(E::kLabelTargetByName, F::kTargetSite)) return 0;
after_target:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kBlock, F::kBlockSite)) return 0;
after_block:
  ctx.r(kS6) = ctx.r(kV0);
  if (!g.call(ManagerOps::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kPageRecord, F::kPageRecordSite)) return 0;
after_page_record:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kPageActive, F::kPageActiveSite)) return 0;
after_page_active:
  if (ctx.r(kV0) != 0 && !anonymous(g, ctx.w(kS2))) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.r(kA1) = ctx.r(kS1);
    ctx.r(kA2) = ctx.r(kS2);
    F::kFrame.close(g);
    return g.tail_jump(Routine::kPlainTransfer, F::kDeferJumpSite);
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(Routine::kSetBlock, F::kSetBlockSite)) return 0;
after_set_block:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Routine::kSetReadOffset, F::kSetOffsetSite)) return 0;
after_set_offset:
  if (anonymous(g, ctx.w(kS2))) goto epilogue;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(E::kLabelIdByName, F::kIdSite)) return 0;
after_id:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Routine::kSetLabel, F::kSetLabelSite)) return 0;
after_set_label:
  if (ctx.w(kS5) == S::kNoLabel || ctx.w(kS6) >= S::kScenarioBlockLimit) goto epilogue;

  // The left label: its successor, its read mark and progress, its flags.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = ctx.r(kS4);
  if (!g.call(Routine::kLinkForward, F::kLinkForwardSite)) return 0;
after_link_forward:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = 0;
  ctx.set_w(kA3, 1);
  if (!g.call(Routine::kLeaveLabel, F::kLeaveSite)) return 0;
after_leave:
  if (g.load32(ctx.w(kS0) + S::kRecordScopeFlag) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.r(kA1) = ctx.r(kS5);
    if (!g.call(Routine::kMarkInRecordScope, F::kRecordScopeSite)) return 0;
  }
after_record_scope:
  if (!g.call(ManagerOps::kManagerGetter, F::kHeldManagerSite)) return 0;
after_held_manager:
  if (g.load32(ctx.w(kV0) + ManagerRecord::kPageHoldWord) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.r(kA1) = ctx.r(kS5);
    if (!g.call(Routine::kMarkWhileHeld, F::kHeldSite)) return 0;
  }
after_held:
  if (!g.call(ManagerOps::kManagerGetter, F::kGateManagerSite)) return 0;
after_gate_manager:
  ctx.set_w(kA0, ctx.w(kV0) + ManagerRecord::kGateWord);
  if (!g.call(Routine::kGateWord, F::kGateWordSite)) return 0;
after_gate_word:
  if (ctx.w(kV0) != 0) {
    ctx.r(kA0) = ctx.r(kS0);
    ctx.r(kA1) = ctx.r(kS5);
    if (!g.call(Routine::kMarkAtGate, F::kGateSite)) return 0;
  }
after_gate:
  if (ctx.r(kS3) != 0) goto epilogue;

  // The entered label: its predecessor and its media index.
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS6);
  ctx.r(kA2) = ctx.r(kS5);
  ctx.r(kA3) = ctx.r(kS1);
  ctx.r(kT0) = ctx.r(kS4);
  if (!g.call(Routine::kLinkTest, F::kLinkTestSite)) return 0;
after_link_test:
  if (ctx.r(kV0) != 0) goto pending;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS6);
  ctx.r(kA3) = ctx.r(kS5);
  if (!g.call(Routine::kLinkBack, F::kLinkBackSite)) return 0;
after_link_back:
  if (!g.call(ManagerOps::kManagerGetter, F::kModeManagerSite)) return 0;
after_mode_manager:
  ctx.r(kA0) = ctx.r(kV0);
  if (!g.call(Routine::kModeEntry, F::kModeEntrySite)) return 0;
after_mode_entry:
  if (ctx.r(kV0) != 0) goto pending;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  if (!g.call(Routine::kRecordMediaIndex, F::kMediaSite)) return 0;
after_media:
pending:
  // The pending link: the entered label's predecessor and the pending label's successor.
  if (g.load32(ctx.w(kS0) + S::kPendingLink) == 0) goto epilogue;
  g.store32(ctx.w(kS0) + S::kPendingLink, 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kBlock, F::kPendingBlockSite)) return 0;
after_pending_block:
  ctx.r(kS1) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(Routine::kLabel, F::kPendingLabelSite)) return 0;
after_pending_label:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.set_w(kA2, g.load32(ctx.w(kS0) + S::kPendingLinkBlock));
  ctx.set_w(kA3, g.load32(ctx.w(kS0) + S::kPendingLinkLabel));
  if (!g.call(Routine::kLinkBack, F::kPendingBackSite)) return 0;
after_pending_back:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + S::kPendingLinkLabel));
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = ctx.r(kS4);
  F::kFrame.close(g);
  return g.tail_jump(Routine::kLinkForward, F::kPendingForwardJumpSite);
epilogue:
  F::kFrame.close(g);
  return g.ret();
}

struct StoryStart {
  static constexpr std::uint32_t kEntry = 0x10D260;
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kRa, 16}}};
  static constexpr std::uint32_t kManagerSite = 0x10D27C;
  static constexpr std::uint32_t kScopeWordSite = 0x10D28C;
  static constexpr std::uint32_t kCloseScopeSite = 0x10D2A0;
  static constexpr std::uint32_t kOptionSite = 0x10D2AC;
  static constexpr std::uint32_t kFindBlockSite = 0x10D2D8;
  static constexpr std::uint32_t kTransferJumpSite = 0x10D2F8;
  static constexpr std::uint32_t kOptionQuestion = 5;
};

// a0 script data: closes an open record scope, then transfers to the scenario's initial label in
// the first block that holds it (the option query, which answers 0, would choose the second name
// of the scenario image instead).
std::uint64_t guest_10D260(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StoryStart;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kScopeWordSite + 8:
      goto after_scope_word;
    case F::kCloseScopeSite + 8:
      goto after_close_scope;
    case F::kOptionSite + 8:
      goto after_option;
    case F::kFindBlockSite + 8:
      goto after_find_block;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (!g.call(ManagerOps::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.set_w(kS1, ctx.w(kV0) + ManagerRecord::kRecordScope);
  ctx.r(kA0) = ctx.r(kS1);
  if (!g.call(Routine::kRecordScopeWord, F::kScopeWordSite)) return 0;
after_scope_word:
  if (ctx.r(kV0) != 0) {
    ctx.r(kA0) = ctx.r(kS1);
    ctx.r(kA1) = 0;
    if (!g.call(Routine::kCloseRecordScope, F::kCloseScopeSite)) return 0;
  }
after_close_scope:
  ctx.set_w(kA0, F::kOptionQuestion);
  if (!g.call(Routine::kOptionQuery, F::kOptionSite)) return 0;
after_option:
  ctx.set_w(kS1, g.load32(ctx.w(kS0) + S::kImageBase) + (ctx.r(kV0) != 0
                                                             ? ScenarioLinkHeader::kSecondLabel
                                                             : ScenarioLinkHeader::kInitialLabel));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  if (!g.call(E::kFindLabelBlock, F::kFindBlockSite)) return 0;
after_find_block:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kS1);
  ctx.r(kA3) = 0;
  F::kFrame.close(g);
  return g.tail_jump(E::kTransfer, F::kTransferJumpSite);
}

// ---- the history walks --------------------------------------------------------------------------

// The two links of a history entry's words, each none when its label or its block is unset.
struct HistoryLink {
  std::uint32_t block;
  std::uint32_t label;

  static HistoryLink back(std::uint32_t w0, std::uint32_t w1) {
    return {(w1 >> H::kPredecessorBlockShift) & H::kBlockMask,
            (w0 >> H::kPredecessorLabelShift) & H::kLabelMask};
  }
  static HistoryLink forward(std::uint32_t w0, std::uint32_t w1) {
    return {(w1 >> H::kSuccessorBlockShift) & H::kBlockMask,
            (w0 >> H::kSuccessorLabelShift) & H::kLabelMask};
  }
  bool none() const { return label == H::kNoLink || block == H::kNoBlock; }
};

// The routines the walks call besides the module's own methods.
struct WalkRoutine {
  static constexpr std::uint32_t kRead = 0x10D5D8;
  static constexpr std::uint32_t kMove = 0x10D610;
  static constexpr std::uint32_t kCurrentLabelName = 0x10D750;
  static constexpr std::uint32_t kMoveToLabel = 0x10DAF0;
  static constexpr std::uint32_t kSavedEntry = 0x10E640;
  static constexpr std::uint32_t kIsRead = 0x10EFF0;
  static constexpr std::uint32_t kSaveHistory = 0x10F070;
  static constexpr std::uint32_t kRestoreHistory = 0x10F0C0;
  static constexpr std::uint32_t kDropHistory = 0x10F100;
  static constexpr std::uint32_t kClearProgress = 0x10FAB8;
  static constexpr std::uint32_t kProgress = 0x10FAC0;
  static constexpr std::uint32_t kSetProgress = 0x10FAC8;
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::uint32_t kModeObject = 0x111560;
  static constexpr std::uint32_t kSetModeObject = 0x1114F0;
  static constexpr std::uint32_t kSkipOperands = 0x111738;
  static constexpr std::uint32_t kCommandObject = 0x1133B0;
  static constexpr std::uint32_t kScanHandler = 0x11F778;
  static constexpr std::uint32_t kSaveVariables = 0x101190;
  static constexpr std::uint32_t kRestoreVariables = 0x101230;
  static constexpr std::uint32_t kSaveRandom = 0x17AA90;
  static constexpr std::uint32_t kRestoreRandom = 0x17AAD8;
  static constexpr std::uint32_t kRegisterPage = 0x19C868;
};

// The control codes with a role of their own in the forward scan, and the game's table of the six
// codes that the scan runs through the scan handler's command method (word 2 of its table).
struct ScanCode {
  static constexpr std::uint32_t kPageStart = 0x22;
  static constexpr std::uint32_t kChoice = 0x6C;
  static constexpr std::uint32_t kTransfer = 0x1A;
  static constexpr std::uint32_t kExecutedTable = 0x205628;
  static constexpr std::uint32_t kExecutedCount = 6;
  static constexpr std::uint32_t kCommandSlot = 8;
};

std::uint32_t word0_of(GuestCode& g, std::uint32_t entry) { return g.load32(entry + H::kWord0); }
std::uint32_t word1_of(GuestCode& g, std::uint32_t entry) { return g.load32(entry + H::kWord1); }

// ---- the back walk ------------------------------------------------------------------------------

struct BackWalk {
  static constexpr std::uint32_t kEntry = 0x10EAD0;
  static constexpr std::uint32_t kStartEntrySite = 0x10EB04;
  static constexpr std::uint32_t kLoopHead = 0x10EB30;
  static constexpr std::uint32_t kNextEntrySite = 0x10EB70;
  static constexpr std::uint32_t kNameSite = 0x10EBB8;
  static constexpr std::uint32_t kRegisterSite = 0x10EBC4;
};

// The script data in s0, the output addresses in s1 and s2, the target in s3, the register flag in
// s4, the entry walked from in s5, the back link's label and block in s6 and s7.
constexpr GuestFrame kBackWalkFrame(80, {{kS0, 0},
                                         {kS1, 8},
                                         {kS2, 16},
                                         {kS3, 24},
                                         {kS4, 32},
                                         {kS5, 40},
                                         {kS6, 48},
                                         {kS7, 56},
                                         {kRa, 64}});

// a1 and a2 the addresses (or 0) of a block and a label word, a3 the target label, t0 whether to
// register: walks back along the predecessor links from the current label to the nearest stopping
// point or the target; 1 with its block and label written out, else 0. Each label passed between
// the two is registered as a page when asked.
std::uint64_t guest_10EAD0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using B = BackWalk;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case B::kEntry:
      break;
    case B::kStartEntrySite + 8:
      goto after_start_entry;
    case B::kLoopHead:
      goto walk;
    case B::kNextEntrySite + 8:
      goto after_next_entry;
    case B::kNameSite + 8:
      goto after_name;
    case B::kRegisterSite + 8:
      goto next;
    default:
      raise_unknown_resume_point(B::kEntry, ctx.pc);
  }
  kBackWalkFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.set_w(kA1, g.load32(ctx.w(kS0) + S::kCurrentLabel));
  if (!g.call(Routine::kHistoryEntry, B::kStartEntrySite)) return 0;
after_start_entry:
  ctx.r(kS5) = ctx.r(kV0);
walk : {
  const std::uint32_t w0 = word0_of(g, ctx.w(kS5));
  const std::uint32_t w1 = word1_of(g, ctx.w(kS5));
  const HistoryLink back = HistoryLink::back(w0, w1);
  const HistoryLink forward = HistoryLink::forward(w0, w1);
  if (back.none()) goto not_found;
  if (back.label == forward.label && back.block == forward.block) goto not_found;
  ctx.set_w(kS6, back.label);
  ctx.set_w(kS7, back.block);
}
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(Routine::kHistoryEntry, B::kNextEntrySite)) return 0;
after_next_entry:
  ctx.r(kS5) = ctx.r(kV0);
  if ((word1_of(g, ctx.w(kS5)) & H::kLeftAtGate) != 0) goto not_found;
  if ((word0_of(g, ctx.w(kS5)) & H::kServiceFlag) != 0 || ctx.w(kS6) == ctx.w(kS3)) {
    if (ctx.w(kS1) != 0) g.store32(ctx.w(kS1), ctx.w(kS7));
    if (ctx.w(kS2) != 0) g.store32(ctx.w(kS2), ctx.w(kS6));
    ctx.set_w(kV0, 1);
    goto leave;
  }
  if (ctx.r(kS4) == 0) goto next;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(Routine::kLabelName, B::kNameSite)) return 0;
after_name:
  ctx.r(kA0) = ctx.r(kV0);
  ctx.set_w(kA1, 1);
  if (!g.call(WalkRoutine::kRegisterPage, B::kRegisterSite)) return 0;
next:
  g.loop(B::kLoopHead);
  goto walk;
not_found:
  ctx.r(kV0) = 0;
leave:
  kBackWalkFrame.close(g);
  return g.ret();
}

struct WayBack {
  static constexpr std::uint32_t kEntry = 0x10EAA8;
  static constexpr std::uint32_t kWalkJumpSite = 0x10EAC0;
};

// a1 the target, a2 whether to register: whether a way back exists, without outputs or a move.
std::uint64_t guest_10EAA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kT0) = ctx.r(kA2);
  ctx.r(kA3) = ctx.r(kA1);
  ctx.r(kA2) = 0;
  ctx.r(kA1) = 0;
  return g.tail_jump(BackWalk::kEntry, WayBack::kWalkJumpSite);
}

struct StepBack {
  static constexpr std::uint32_t kEntry = 0x10DBD8;
  static constexpr std::uint32_t kWalkSite = 0x10DBF8;
  static constexpr std::uint32_t kMoveSite = 0x10DC10;
  static constexpr std::uint32_t kBlockOut = 0;
  static constexpr std::uint32_t kLabelOut = 4;
};

constexpr GuestFrame kStepBackFrame(32, {{kS0, 8}, {kRa, 16}});

// a1 the target: back to the nearest stopping point or the target, registering the pages passed;
// 1 when it moved, else 0 with nothing changed.
std::uint64_t guest_10DBD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using B = StepBack;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case B::kWalkSite + 8:
      goto after_walk;
    case B::kMoveSite + 8:
      goto moved;
    default:
      break;
  }
  kStepBackFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kA3) = ctx.r(kA1);
  ctx.set_w(kA1, g.sp() + B::kBlockOut);
  ctx.set_w(kA2, g.sp() + B::kLabelOut);
  ctx.set_w(kT0, 1);
  if (!g.call(BackWalk::kEntry, B::kWalkSite)) return 0;
after_walk:
  if (ctx.w(kV0) != 1) {
    ctx.r(kV0) = 0;
    goto leave;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(g.sp() + B::kBlockOut));
  ctx.set_w(kA2, g.load32(g.sp() + B::kLabelOut));
  if (!g.call(WalkRoutine::kMoveToLabel, B::kMoveSite)) return 0;
moved:
  ctx.set_w(kV0, 1);
leave:
  kStepBackFrame.close(g);
  return g.ret();
}

// ---- the forward scan ---------------------------------------------------------------------------

struct ForwardScan {
  static constexpr std::uint32_t kEntry = 0x10E150;
  static constexpr std::uint32_t kManagerSite = 0x10E178;
  static constexpr std::uint32_t kSaveHistorySite = 0x10E184;
  static constexpr std::uint32_t kOwnerSite = 0x10E190;
  static constexpr std::uint32_t kScanHandlerSite = 0x10E19C;
  static constexpr std::uint32_t kInstallSite = 0x10E1A8;
  static constexpr std::uint32_t kFirstByteSite = 0x10E1B8;
  static constexpr std::uint32_t kStepBackSite = 0x10E1CC;
  static constexpr std::uint32_t kProgressSite = 0x10E1E0;
  static constexpr std::uint32_t kClearProgressSite = 0x10E1EC;
  // A pass over one label: from the restored link, and on to the next pass.
  static constexpr std::uint32_t kPassAfterRestore = 0x10E208;
  static constexpr std::uint32_t kPassAfterPage = 0x10E604;
  // The next code: after a command the scan handler ran, and after one whose operands it skipped.
  static constexpr std::uint32_t kReadAfterCommand = 0x10E218;
  static constexpr std::uint32_t kReadAfterSkip = 0x10E468;
  static constexpr std::uint32_t kCodeSite = 0x10E21C;
  static constexpr std::uint32_t kTableLoop = 0x10E258;
  static constexpr std::uint32_t kCommandOffsetSite = 0x10E290;
  static constexpr std::uint32_t kCommandOwnerSite = 0x10E29C;
  static constexpr std::uint32_t kCommandObjectSite = 0x10E2AC;
  static constexpr std::uint32_t kCommandSite = 0x10E2C4;
  static constexpr std::uint32_t kSkipOffsetSite = 0x10E2E8;
  static constexpr std::uint32_t kSkipSite = 0x10E2F8;
  static constexpr std::uint32_t kChoiceOffsetSite = 0x10E310;
  static constexpr std::uint32_t kChoiceSkipSite = 0x10E320;
  static constexpr std::uint32_t kPageNameSite = 0x10E340;
  static constexpr std::uint32_t kTransferOffsetSite = 0x10E358;
  static constexpr std::uint32_t kTransferSkipSite = 0x10E368;
  // The check after a page start, a transfer or an early choice: the last two come back to it.
  static constexpr std::uint32_t kCheckAfterChoice = 0x10E554;
  static constexpr std::uint32_t kCheckAfterTransfer = 0x10E578;
  static constexpr std::uint32_t kStartEntrySite = 0x10E390;
  static constexpr std::uint32_t kNewEntrySite = 0x10E3A8;
  static constexpr std::uint32_t kRestoreProgressSite = 0x10E41C;
  static constexpr std::uint32_t kPageStepBackSite = 0x10E428;
  static constexpr std::uint32_t kChoiceMoveSite = 0x10E434;
  static constexpr std::uint32_t kDropHistorySite = 0x10E440;
  static constexpr std::uint32_t kReinstallSite = 0x10E44C;
  static constexpr std::uint32_t kCurrentStartSite = 0x10E4A0;
  static constexpr std::uint32_t kCurrentNewSite = 0x10E4C8;
  static constexpr std::uint32_t kRestoredMoveSite = 0x10E530;
  static constexpr std::uint32_t kRegisterSite = 0x10E5C8;

  // The frame's words past the saved registers.
  static constexpr std::uint32_t kResult = 80;
  static constexpr std::uint32_t kPendingName = 84;
  static constexpr std::uint32_t kStart = 88;
  static constexpr std::uint32_t kNew = 92;
  static constexpr std::uint32_t kBlock = 96;
  static constexpr std::uint32_t kStartSaved = 100;
  static constexpr std::uint32_t kNewSaved = 104;
  static constexpr std::uint32_t kOffset = 108;
  static constexpr std::uint32_t kOwner = 112;
};

// The script data in s0, the target in s1, the register flag in s2, the manager in s3, the saved
// table's index in s4, the handler before the scan in s5, the progress word before the scan in
// s6, the first flag in s7 and the last code in fp; t0 counts the executed table's words.
constexpr GuestFrame kForwardScanFrame(128, {{kS0, 0},
                                             {kS1, 8},
                                             {kS2, 16},
                                             {kS3, 24},
                                             {kS4, 32},
                                             {kS5, 40},
                                             {kS6, 48},
                                             {kS7, 56},
                                             {kFp, 64},
                                             {kRa, 72}});

// a1 the target, a2 whether to register: scans forward through pages already read, running the
// executed codes through the scan handler and skipping the operands of the others, until an unread
// page, a stopping point or the target (1), a choice met before the first page start (1 when its
// label was read, with the read position back at the label's start), or a transfer (0).
std::uint64_t guest_10E150(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ForwardScan;
  using W = WalkRoutine;
  GuestCode g(token, ctx, memory);
  const auto frame_word = [&g](std::uint32_t offset) { return g.sp() + offset; };
  switch (ctx.pc) {
    case F::kEntry:
      break;
    case F::kManagerSite + 8:
      goto after_manager;
    case F::kSaveHistorySite + 8:
      goto after_save_history;
    case F::kOwnerSite + 8:
      goto after_owner;
    case F::kScanHandlerSite + 8:
      goto after_scan_handler;
    case F::kInstallSite + 8:
      goto after_install;
    case F::kFirstByteSite + 8:
      goto after_first_byte;
    case F::kStepBackSite + 8:
      goto progress;
    case F::kProgressSite + 8:
      goto after_progress;
    case F::kClearProgressSite + 8:
      goto after_clear_progress;
    case F::kPassAfterRestore:
    case F::kPassAfterPage:
      goto pass;
    case F::kReadAfterCommand:
    case F::kReadAfterSkip:
      goto read_code;
    case F::kCodeSite + 8:
      goto after_code;
    case F::kTableLoop:
      goto table_loop;
    case F::kCommandOffsetSite + 8:
      goto after_command_offset;
    case F::kCommandOwnerSite + 8:
      goto after_command_owner;
    case F::kCommandObjectSite + 8:
      goto after_command_object;
    case F::kCommandSite + 8:
      goto after_command;
    case F::kSkipOffsetSite + 8:
      goto after_skip_offset;
    case F::kSkipSite + 8:
      goto after_skip;
    case F::kChoiceOffsetSite + 8:
      goto after_choice_offset;
    case F::kChoiceSkipSite + 8:
      goto after_choice_skip;
    case F::kPageNameSite + 8:
      goto after_page_name;
    case F::kTransferOffsetSite + 8:
      goto after_transfer_offset;
    case F::kTransferSkipSite + 8:
      goto after_transfer_skip;
    case F::kCheckAfterChoice:
    case F::kCheckAfterTransfer:
      goto check;
    case F::kStartEntrySite + 8:
      goto after_start_entry;
    case F::kNewEntrySite + 8:
      goto after_new_entry;
    case F::kCurrentStartSite + 8:
      goto after_current_start;
    case F::kCurrentNewSite + 8:
      goto after_current_new;
    case F::kRestoredMoveSite + 8:
      goto after_restored_move;
    case F::kRegisterSite + 8:
      goto after_register;
    case F::kRestoreProgressSite + 8:
      goto after_restore_progress;
    case F::kPageStepBackSite + 8:
      goto after_page_step_back;
    case F::kChoiceMoveSite + 8:
      goto drop_history;
    case F::kDropHistorySite + 8:
      goto after_drop_history;
    case F::kReinstallSite + 8:
      goto after_reinstall;
    default:
      raise_unknown_resume_point(F::kEntry, ctx.pc);
  }
  kForwardScanFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(W::kManagerGetter, F::kManagerSite)) return 0;
after_manager:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kSaveHistory, F::kSaveHistorySite)) return 0;
after_save_history:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(W::kModeObject, F::kOwnerSite)) return 0;
after_owner:
  ctx.r(kS5) = ctx.r(kV0);
  if (!g.call(W::kScanHandler, F::kScanHandlerSite)) return 0;
after_scan_handler:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(W::kSetModeObject, F::kInstallSite)) return 0;
after_install:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(W::kRead, F::kFirstByteSite)) return 0;
after_first_byte:
  if (ctx.w(kV0) == ScanCode::kPageStart) goto progress;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 0xFFFFFFFF);
  if (!g.call(W::kMove, F::kStepBackSite)) return 0;
progress:
  g.store32(frame_word(F::kResult), 0);
  g.store32(frame_word(F::kPendingName), 0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kProgress, F::kProgressSite)) return 0;
after_progress:
  ctx.r(kS6) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kClearProgress, F::kClearProgressSite)) return 0;
after_clear_progress:
  ctx.set_w(kS7, 1);

pass:
  g.store32(frame_word(F::kStart), g.load32(ctx.w(kS0) + S::kCurrentLabel));
read_code:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 1);
  if (!g.call(W::kRead, F::kCodeSite)) return 0;
after_code:
  ctx.r(kFp) = ctx.r(kV0);
  if (ctx.w(kFp) == ScanCode::kChoice && ctx.w(kS7) == 1) goto early_choice;
  if (ctx.w(kFp) == ScanCode::kPageStart) goto page_start;
  if (ctx.w(kFp) == ScanCode::kTransfer) goto transfer;
  ctx.r(kT0) = 0;
table_loop:
  if (g.load32(ScanCode::kExecutedTable + 4 * ctx.w(kT0)) == ctx.w(kFp)) goto run_command;
  ctx.set_w(kT0, ctx.w(kT0) + 1);
  if (ctx.w(kT0) < ScanCode::kExecutedCount) {
    g.loop(F::kTableLoop);
    goto table_loop;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(W::kMove, F::kSkipOffsetSite)) return 0;
after_skip_offset:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(W::kSkipOperands, F::kSkipSite)) return 0;
after_skip:
  g.loop(F::kReadAfterSkip);
  goto read_code;

run_command:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(W::kMove, F::kCommandOffsetSite)) return 0;
after_command_offset:
  g.store32(frame_word(F::kOffset), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  if (!g.call(W::kModeObject, F::kCommandOwnerSite)) return 0;
after_command_owner:
  g.store32(frame_word(F::kOwner), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kFp);
  if (!g.call(W::kCommandObject, F::kCommandObjectSite)) return 0;
after_command_object:
  ctx.set_w(kA0, g.load32(frame_word(F::kOwner)));
  ctx.r(kA1) = ctx.r(kV0);
  ctx.set_w(kA2, g.load32(frame_word(F::kOffset)));
  ctx.r(kA3) = ctx.r(kFp);
  if (!g.call_indirect(g.load32(g.load32(ctx.w(kA0)) + ScanCode::kCommandSlot), F::kCommandSite))
    return 0;
after_command:
  g.loop(F::kReadAfterCommand);
  goto read_code;

early_choice:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(W::kMove, F::kChoiceOffsetSite)) return 0;
after_choice_offset:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(W::kSkipOperands, F::kChoiceSkipSite)) return 0;
after_choice_skip:
  g.loop(F::kCheckAfterChoice);
  goto check;

transfer:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(W::kMove, F::kTransferOffsetSite)) return 0;
after_transfer_offset:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kV0);
  ctx.r(kA2) = ctx.r(kFp);
  if (!g.call(W::kSkipOperands, F::kTransferSkipSite)) return 0;
after_transfer_skip:
  g.loop(F::kCheckAfterTransfer);
  goto check;

page_start:
  ctx.r(kS7) = 0;
  if (ctx.r(kS2) == 0) goto check;
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kCurrentLabelName, F::kPageNameSite)) return 0;
after_page_name:
  g.store32(frame_word(F::kPendingName), ctx.w(kV0));

check:
  g.store32(frame_word(F::kBlock), g.load32(ctx.w(kS0) + S::kCurrentBlock));
  g.store32(frame_word(F::kNew), g.load32(ctx.w(kS0) + S::kCurrentLabel));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(frame_word(F::kStart)));
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(W::kSavedEntry, F::kStartEntrySite)) return 0;
after_start_entry:
  g.store32(frame_word(F::kStartSaved), ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(frame_word(F::kNew)));
  ctx.r(kA2) = ctx.r(kS4);
  if (!g.call(W::kSavedEntry, F::kNewEntrySite)) return 0;
after_new_entry:
  g.store32(frame_word(F::kNewSaved), ctx.w(kV0));
  {
    const std::uint32_t new_w0 = word0_of(g, ctx.w(kV0));
    if ((new_w0 & H::kLeft) == 0) goto exit;
    if (ctx.w(kFp) == ScanCode::kTransfer) goto exit;
    const std::uint32_t start_w0 = word0_of(g, g.load32(frame_word(F::kStartSaved)));
    if ((new_w0 & H::kLeftInRecordScope) == 0 || (start_w0 & H::kLeftInRecordScope) != 0)
      goto arrived;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(frame_word(F::kStart)));
  if (!g.call(Routine::kHistoryEntry, F::kCurrentStartSite)) return 0;
after_current_start : {
  constexpr std::uint32_t kForwardWord0 = H::kLabelMask << H::kSuccessorLabelShift;
  constexpr std::uint32_t kForwardWord1 = H::kBlockMask << H::kSuccessorBlockShift;
  const std::uint32_t entry = ctx.w(kV0);
  const std::uint32_t saved = g.load32(frame_word(F::kStartSaved));
  g.store32(entry + H::kWord1,
            (word1_of(g, entry) & ~kForwardWord1) | (word1_of(g, saved) & kForwardWord1));
  g.store32(entry + H::kWord0,
            (word0_of(g, entry) & ~kForwardWord0) | (word0_of(g, saved) & kForwardWord0));
}
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(frame_word(F::kNew)));
  if (!g.call(Routine::kHistoryEntry, F::kCurrentNewSite)) return 0;
after_current_new : {
  constexpr std::uint32_t kBackWord0 = H::kLabelMask << H::kPredecessorLabelShift;
  constexpr std::uint32_t kBackWord1 = H::kBlockMask << H::kPredecessorBlockShift;
  const std::uint32_t entry = ctx.w(kV0);
  const std::uint32_t saved = g.load32(frame_word(F::kNewSaved));
  g.store32(entry + H::kWord1,
            (word1_of(g, entry) & ~kBackWord1) | (word1_of(g, saved) & kBackWord1));
  g.store32(entry + H::kWord0,
            (word0_of(g, entry) & ~kBackWord0) | (word0_of(g, saved) & kBackWord0));
  const std::uint32_t start_saved = g.load32(frame_word(F::kStartSaved));
  const HistoryLink forward =
      HistoryLink::forward(word0_of(g, start_saved), word1_of(g, start_saved));
  if (forward.none()) goto exit;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, forward.block);
  ctx.set_w(kA2, forward.label);
}
  if (!g.call(W::kMoveToLabel, F::kRestoredMoveSite)) return 0;
after_restored_move:
  g.loop(F::kPassAfterRestore);
  goto pass;

arrived:
  if ((word0_of(g, g.load32(frame_word(F::kNewSaved))) & H::kServiceFlag) != 0 ||
      g.load32(frame_word(F::kNew)) == ctx.w(kS1) || ctx.w(kFp) == ScanCode::kChoice) {
    g.store32(frame_word(F::kResult), 1);
    goto exit;
  }
  if (ctx.r(kS2) == 0 || ctx.w(kFp) != ScanCode::kPageStart) goto next_pass;
  ctx.set_w(kA0, g.load32(frame_word(F::kPendingName)));
  ctx.r(kA1) = 0;
  if (!g.call(W::kRegisterPage, F::kRegisterSite)) return 0;
after_register:
  g.store32(frame_word(F::kPendingName), 0);
next_pass:
  g.loop(F::kPassAfterPage);
  goto pass;

exit:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(W::kSetProgress, F::kRestoreProgressSite)) return 0;
after_restore_progress:
  if (ctx.w(kFp) != ScanCode::kPageStart) goto after_page_step_back;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, 0xFFFFFFFF);
  if (!g.call(W::kMove, F::kPageStepBackSite)) return 0;
after_page_step_back:
  if (ctx.w(kFp) != ScanCode::kChoice) goto drop_history;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.load32(frame_word(F::kBlock)));
  ctx.set_w(kA2, g.load32(frame_word(F::kNew)));
  if (!g.call(W::kMoveToLabel, F::kChoiceMoveSite)) return 0;
drop_history:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kDropHistory, F::kDropHistorySite)) return 0;
after_drop_history:
  ctx.r(kA0) = ctx.r(kS3);
  ctx.r(kA1) = ctx.r(kS5);
  if (!g.call(W::kSetModeObject, F::kReinstallSite)) return 0;
after_reinstall:
  ctx.set_w(kV0, g.load32(frame_word(F::kResult)));
  kForwardScanFrame.close(g);
  return g.ret();
}

// ---- the forward step ---------------------------------------------------------------------------

struct ForwardStep {
  static constexpr std::uint32_t kEntry = 0x10DDE0;
  static constexpr std::uint32_t kLabelSite = 0x10DE00;
  static constexpr std::uint32_t kReadSite = 0x10DE0C;
  static constexpr std::uint32_t kEntrySite = 0x10DE1C;
  static constexpr std::uint32_t kNextEntrySite = 0x10DE48;
  static constexpr std::uint32_t kStopMoveSite = 0x10DE78;
  static constexpr std::uint32_t kMoveSite = 0x10DEC8;
  static constexpr std::uint32_t kScanSite = 0x10DED8;
};

// The script data in s0, the target in s1, the register flag in s2, the forward link's label and
// block in s3 and s4.
constexpr GuestFrame kForwardStepFrame(
    48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kS4, 32}, {kRa, 40}});

// a1 the target, a2 whether to register: from a read current label one step along its successor
// link, then on with the forward scan; 1 at once when that label is a stopping point or the
// target. 0 without a move when the current label is unread, has no successor, or its successor
// stops the way.
std::uint64_t guest_10DDE0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = ForwardStep;
  using W = WalkRoutine;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kLabelSite + 8:
      goto after_label;
    case F::kReadSite + 8:
      goto after_read;
    case F::kEntrySite + 8:
      goto after_entry;
    case F::kNextEntrySite + 8:
      goto after_next_entry;
    case F::kStopMoveSite + 8:
      goto stopped;
    case F::kMoveSite + 8:
      goto after_move;
    case F::kScanSite + 8:
      goto leave;
    default:
      break;
  }
  kForwardStepFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  if (!g.call(Routine::kLabel, F::kLabelSite)) return 0;
after_label:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(W::kIsRead, F::kReadSite)) return 0;
after_read:
  if (ctx.r(kV0) == 0) goto refused;
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Routine::kHistoryEntry, F::kEntrySite)) return 0;
after_entry : {
  const HistoryLink forward =
      HistoryLink::forward(word0_of(g, ctx.w(kV0)), word1_of(g, ctx.w(kV0)));
  if (forward.none()) goto refused;
  ctx.set_w(kS3, forward.label);
  ctx.set_w(kS4, forward.block);
}
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS3);
  if (!g.call(Routine::kHistoryEntry, F::kNextEntrySite)) return 0;
after_next_entry : {
  const std::uint32_t w0 = word0_of(g, ctx.w(kV0));
  const std::uint32_t w1 = word1_of(g, ctx.w(kV0));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS4);
  ctx.r(kA2) = ctx.r(kS3);
  if ((w0 & H::kServiceFlag) != 0 || ctx.w(kS3) == ctx.w(kS1)) {
    if (!g.call(W::kMoveToLabel, F::kStopMoveSite)) return 0;
    goto stopped;
  }
  if ((w0 & H::kLeft) == 0 || (w1 & H::kLeftAtGate) != 0 || (w0 & H::kLeftInRecordScope) != 0)
    goto refused;
}
  if (!g.call(W::kMoveToLabel, F::kMoveSite)) return 0;
after_move:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS1);
  ctx.r(kA2) = ctx.r(kS2);
  if (!g.call(ForwardScan::kEntry, F::kScanSite)) return 0;
  goto leave;
stopped:
  ctx.set_w(kV0, 1);
  goto leave;
refused:
  ctx.r(kV0) = 0;
leave:
  kForwardStepFrame.close(g);
  return g.ret();
}

// ---- the dry runs -------------------------------------------------------------------------------

// The calls of a dry run, as offsets from its entry. Only the scan's dry run asks first whether the
// current label is read.
struct DryRun {
  static constexpr std::uint32_t kManagerSite = 0x20;
  static constexpr std::uint32_t kOffsetSite = 0x38;
  static constexpr std::uint32_t kReadSite = 0x4C;
  static constexpr std::uint32_t kOwnerSite = 0x70;
  static constexpr std::uint32_t kScanHandlerSite = 0x7C;
  static constexpr std::uint32_t kInstallSite = 0x88;
  static constexpr std::uint32_t kSaveHistorySite = 0x94;
  static constexpr std::uint32_t kSaveVariablesSite = 0x9C;
  static constexpr std::uint32_t kSaveRandomSite = 0xA4;
  static constexpr std::uint32_t kMoveSite = 0xB8;
  static constexpr std::uint32_t kRestoreRandomSite = 0xC0;
  static constexpr std::uint32_t kRestoreVariablesSite = 0xD8;
  static constexpr std::uint32_t kRestoreHistorySite = 0xE4;
  static constexpr std::uint32_t kBackSite = 0xF8;
  static constexpr std::uint32_t kOffsetBackSite = 0x108;
  static constexpr std::uint32_t kReinstallSite = 0x140;

  static constexpr std::uint32_t kMoved = 80;
  static constexpr std::uint32_t kEndBlock = 84;
  static constexpr std::uint32_t kEndLabel = 88;
};

// The script data in s0, the output addresses in s1 and s2, the target in s3, the manager in s4,
// the starting block, label and read offset in s5, s6 and s7, the handler before the run in fp.
constexpr GuestFrame kDryRunFrame(96, {{kS0, 0},
                                       {kS1, 8},
                                       {kS2, 16},
                                       {kS3, 24},
                                       {kS4, 32},
                                       {kS5, 40},
                                       {kS6, 48},
                                       {kS7, 56},
                                       {kFp, 64},
                                       {kRa, 72}});

void write_outputs(GuestCode& g, std::uint32_t block, std::uint32_t label) {
  GuestContext& ctx = g.context();
  if (ctx.w(kS1) != 0) g.store32(ctx.w(kS1), block);
  if (ctx.w(kS2) != 0) g.store32(ctx.w(kS2), label);
}

// a1 and a2 the addresses (or 0) of a block and a label word, a3 the target: the move (the forward
// step, or with kScan the forward scan) run for real without registering, under the scan
// handler, with the history table, the script variables and the random generator saved around it;
// then everything is put back and only the move's result and where it ended (the outputs) remain.
// The scan's run refuses at an unread current label, where it writes the start as the end.
template <std::uint32_t kEntry, bool kScan>
std::uint64_t dry_run(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using D = DryRun;
  using W = WalkRoutine;
  GuestCode g(token, ctx, memory);
  const auto frame_word = [&g](std::uint32_t offset) { return g.sp() + offset; };
  switch (ctx.pc) {
    case kEntry + D::kManagerSite + 8:
      goto after_manager;
    case kEntry + D::kOffsetSite + 8:
      goto after_offset;
    case kEntry + D::kReadSite + 8:
      goto after_read;
    case kEntry + D::kOwnerSite + 8:
      goto after_owner;
    case kEntry + D::kScanHandlerSite + 8:
      goto after_scan_handler;
    case kEntry + D::kInstallSite + 8:
      goto after_install;
    case kEntry + D::kSaveHistorySite + 8:
      goto after_save_history;
    case kEntry + D::kSaveVariablesSite + 8:
      goto after_save_variables;
    case kEntry + D::kSaveRandomSite + 8:
      goto after_save_random;
    case kEntry + D::kMoveSite + 8:
      goto after_move;
    case kEntry + D::kRestoreRandomSite + 8:
      goto after_restore_random;
    case kEntry + D::kRestoreVariablesSite + 8:
      goto after_restore_variables;
    case kEntry + D::kRestoreHistorySite + 8:
      goto after_restore_history;
    case kEntry + D::kBackSite + 8:
      goto after_back;
    case kEntry + D::kOffsetBackSite + 8:
      goto after_offset_back;
    case kEntry + D::kReinstallSite + 8:
      goto after_reinstall;
    default:
      break;
  }
  kDryRunFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  if (!g.call(W::kManagerGetter, kEntry + D::kManagerSite)) return 0;
after_manager:
  ctx.r(kS4) = ctx.r(kV0);
  ctx.set_w(kS5, g.load32(ctx.w(kS0) + S::kCurrentBlock));
  ctx.set_w(kS6, g.load32(ctx.w(kS0) + S::kCurrentLabel));
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = 0;
  if (!g.call(W::kMove, kEntry + D::kOffsetSite)) return 0;
after_offset:
  ctx.r(kS7) = ctx.r(kV0);
  if (!kScan) {
    write_outputs(g, ctx.w(kS5), ctx.w(kS6));
    goto owner;
  }
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS6);
  if (!g.call(W::kIsRead, kEntry + D::kReadSite)) return 0;
after_read:
  if (ctx.r(kV0) == 0) {
    write_outputs(g, ctx.w(kS5), ctx.w(kS6));
    ctx.r(kV0) = 0;
    kDryRunFrame.close(g);
    return g.ret();
  }
owner:
  ctx.r(kA0) = ctx.r(kS4);
  if (!g.call(W::kModeObject, kEntry + D::kOwnerSite)) return 0;
after_owner:
  ctx.r(kFp) = ctx.r(kV0);
  if (!g.call(W::kScanHandler, kEntry + D::kScanHandlerSite)) return 0;
after_scan_handler:
  ctx.r(kA0) = ctx.r(kS4);
  ctx.r(kA1) = ctx.r(kV0);
  if (!g.call(W::kSetModeObject, kEntry + D::kInstallSite)) return 0;
after_install:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kSaveHistory, kEntry + D::kSaveHistorySite)) return 0;
after_save_history:
  if (!g.call(W::kSaveVariables, kEntry + D::kSaveVariablesSite)) return 0;
after_save_variables:
  if (!g.call(W::kSaveRandom, kEntry + D::kSaveRandomSite)) return 0;
after_save_random:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS3);
  ctx.r(kA2) = 0;
  if (!g.call(kScan ? ForwardScan::kEntry : ForwardStep::kEntry, kEntry + D::kMoveSite)) return 0;
after_move:
  g.store32(frame_word(D::kMoved), ctx.w(kV0));
  if (!g.call(W::kRestoreRandom, kEntry + D::kRestoreRandomSite)) return 0;
after_restore_random:
  g.store32(frame_word(D::kEndBlock), g.load32(ctx.w(kS0) + S::kCurrentBlock));
  g.store32(frame_word(D::kEndLabel), g.load32(ctx.w(kS0) + S::kCurrentLabel));
  if (!g.call(W::kRestoreVariables, kEntry + D::kRestoreVariablesSite)) return 0;
after_restore_variables:
  ctx.r(kA0) = ctx.r(kS0);
  if (!g.call(W::kRestoreHistory, kEntry + D::kRestoreHistorySite)) return 0;
after_restore_history:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS5);
  ctx.r(kA2) = ctx.r(kS6);
  if (!g.call(W::kMoveToLabel, kEntry + D::kBackSite)) return 0;
after_back:
  ctx.r(kA0) = ctx.r(kS0);
  ctx.r(kA1) = ctx.r(kS7);
  if (!g.call(Routine::kSetReadOffset, kEntry + D::kOffsetBackSite)) return 0;
after_offset_back:
  write_outputs(g, g.load32(frame_word(D::kEndBlock)), g.load32(frame_word(D::kEndLabel)));
  ctx.r(kA0) = ctx.r(kS4);
  ctx.r(kA1) = ctx.r(kFp);
  if (!g.call(W::kSetModeObject, kEntry + D::kReinstallSite)) return 0;
after_reinstall:
  ctx.set_w(kV0, g.load32(frame_word(D::kMoved)));
  kDryRunFrame.close(g);
  return g.ret();
}

}  // namespace

void register_script_data(TranslatedFunctionTable& table) {
  add_methods<0x10D700, 0x10D738, 0x10D740, 0x10D748, 0x10D780, 0x10D830, 0x10DAE8, 0x10E630,
              0x10E658, 0x10E748, 0x10E878, 0x10EEA0, 0x10EEE8, 0x10EF60, 0x10F898, 0x10FA68>(
      table);
  table.add(E::kLabelHashBucket, guest_10F628);
  table.add(E::kFindLabelRecord, ScriptLabelLookup);
  table.add(E::kLabelTargetByName, guest_10FA48);
  table.add(E::kLabelIdByName, guest_10FA88);
  table.add(Routine::kPlainTransfer, guest_10DB48);
  table.add(E::kTransfer, script_data_transfer);
  table.add(StoryStart::kEntry, guest_10D260);
  table.add(Routine::kLeaveLabel, guest_10ECA0);
  table.add(Routine::kRecordMediaIndex, guest_10F198);
  table.add(Routine::kMediaEntry, guest_10F260);
  table.add(0x10F168, guest_10F168);
  table.add(RestoreState::kEntry, guest_10F550);
  table.add(BackWalk::kEntry, guest_10EAD0);
  table.add(WayBack::kEntry, guest_10EAA8);
  table.add(StepBack::kEntry, guest_10DBD8);
  table.add(ForwardStep::kEntry, guest_10DDE0);
  table.add(ForwardScan::kEntry, guest_10E150);
  table.add(0x10DC80, dry_run<0x10DC80, false>);
  table.add(0x10DFD8, dry_run<0x10DFD8, true>);
}

}  // namespace hq7

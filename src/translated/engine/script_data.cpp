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
}

}  // namespace hq7

/*
 * Runs a guest routine from native code as if the game had called it. The entry address and the
 * requested stack top select a branch budget and a stack window, a fresh register context is
 * filled in, and the routine's translation runs until it returns. Glyph hand-over and commit come
 * only after the return check, so a run that throws reaches neither. Nested runs first take a
 * level from a per-thread counter, which gives them their stack top.
 */
#include "guest/nested_guest_call.h"

#include <stdexcept>

#include "guest/glyph_capture.h"
#include "guest/guest_access.h"
#include "guest/guest_memory.h"
#include "guest/guest_transaction.h"
#include "guest/memory_map.h"

namespace hq7 {

namespace {

thread_local std::uint32_t current_nesting_level = 0;

std::uint32_t default_stack_top(std::uint32_t entry) {
  switch (entry) {
    case GuestRunEntries::kStaffRollPage:
    case GuestRunEntries::kStaffRollA:
    case GuestRunEntries::kStaffRollB:
      return kStaffRollStackTop;
    case GuestRunEntries::kEntryStackA:
    case GuestRunEntries::kEntryStackB:
      return kEntryStackTop;
    default:
      return kScratchpadStackTop;
  }
}

std::uint64_t sign_extend(std::uint32_t value) {
  // Copies bit 31 into the upper half: 0x80000000 becomes 0xFFFFFFFF80000000, while 0x70000000
  // stays as it is.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// lw v0, 4(a0) in the delay slot of jr ra: from the run's scratchpad, or from RAM through the
// bounds check.
void get_record_word(GuestContext& context, GuestMemory& memory) {
  // The load must precede any change to a0. Setting pc to ra then satisfies the same return check
  // as a translated routine, with sp untouched.
  context.set_w(kV0, guest_load32(memory, context.w(kA0) + 4));
  context.pc = context.w(kRa);
}

}  // namespace

std::uint32_t branch_budget_of(std::uint32_t entry) {
  switch (entry) {
    case GuestRunEntries::kMainLoop:
      return kMainLoopBranchBudget;
    case GuestRunEntries::kStaffRollA:
    case GuestRunEntries::kStaffRollB:
      return kStaffRollBranchBudget;
    // kStaffRollPage lands here too: it shares the staff roll stack but not the staff roll budget.
    default:
      return kDefaultBranchBudget;
  }
}

GuestStackWindow stack_window_of(std::uint32_t entry, std::uint32_t stack_top) {
  if (stack_top != 0) return {stack_top - kNestedStackSize, stack_top};
  // Switching on the default top instead of the entry keeps the entry lists in default_stack_top
  // alone; the three tops must stay distinct constants.
  switch (default_stack_top(entry)) {
    case kStaffRollStackTop:
      return {kStaffPacketAreaEnd, kStaffRollStackTop};
    case kEntryStackTop:
      return {kEffectSlotWorkspaces, kEntryStackTop};
    default:
      return {kScratchpadBase, kScratchpadStackTop};
  }
}

std::uint64_t run_guest_entry(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                              std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                              std::uint64_t a2, std::uint64_t a3, SourceServices* services,
                              std::uint32_t stack_top) {
  JoinedTransaction owned(ram);

  GuestMemory memory(ram, services, branch_budget_of(entry), stack_top != 0);
  GlyphCapture capture;
  memory.glyph_capture = &capture;

  const GuestStackWindow window = stack_window_of(entry, stack_top);
  GuestContext context;
  context.pc = entry;
  // Only a0 is narrowed to 32 bits; a1 to a3 keep all 64.
  context.set_w(kA0, a0);
  context.r(kA1) = a1;
  context.r(kA2) = a2;
  context.r(kA3) = a3;
  context.set_w(kGp, kGuestGp);
  context.set_w(kSp, window.top);
  context.set_w(kRa, kReturnSentinel);

  if (entry == GuestRunEntries::kRecordWordGetter) {
    get_record_word(context, memory);
  } else {
    const TranslatedFunction translation = dispatcher.table().find(entry);
    if (translation == nullptr) throw std::invalid_argument(kUnknownEntryMessage);
    const GuestRun run(dispatcher, window);
    translation(run.token(), context, memory);
  }

  // A finished routine has jumped to the sentinel and restored sp. The comparison covers all 64
  // bits, hence the sign-extended top.
  if (context.pc != kReturnSentinel || context.r(kSp) != sign_extend(window.top)) {
    throw std::runtime_error(kIncompleteReturnMessage);
  }
  hand_over_glyphs(capture, services != nullptr ? services->text_backend : nullptr);
  owned.commit();
  return context.r(kV0);
}

NestingLevel::NestingLevel() {
  // Testing before the increment leaves the counter unchanged on a throw, as no destructor runs
  // then. With a limit of 32, a count of 31 yields level 32 and a count of 32 throws.
  if (current_nesting_level >= kMaxNestingLevel) {
    throw std::runtime_error(kNestingExhaustedMessage);
  }
  level_ = ++current_nesting_level;
}

// Levels must end in reverse order of creation, because the counter alone decides which stack the
// next one gets.
NestingLevel::~NestingLevel() { --current_nesting_level; }

std::uint32_t NestingLevel::stack_top() const { return nested_stack_top(level_); }

std::uint64_t NestedGuestCall(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                              std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                              std::uint64_t a2, std::uint64_t a3, SourceServices* services) {
  // The named local holds the level until the run returns or throws.
  const NestingLevel level;
  return run_guest_entry(dispatcher, ram, entry, a0, a1, a2, a3, services, level.stack_top());
}

std::uint64_t call_guest_plain(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               std::uint32_t entry, std::uint32_t a0, std::uint64_t a1,
                               SourceServices* services) {
  return run_guest_entry(dispatcher, ram, entry, a0, a1, 0, 0, services, 0);
}

std::uint32_t nesting_level() { return current_nesting_level; }

}  // namespace hq7

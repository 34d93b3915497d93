/*
 * Opens and closes a record scope for five guest routine addresses. RecordScopeEntries::call
 * checks the address, joins a transaction and lets run_entry pick the handler; the open and close
 * forms fetch the script data through the manager and add their own flag words around scope_begin
 * and scope_end. Opening saves the successor link of the current label's predecessor in the scope
 * words of ScriptData. Closing either writes that link back or leaves it pending, and a scope
 * opened while it is pending keeps the saved values.
 */
#include "guest/record_scope_entries.h"

#include <stdexcept>

#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"

namespace hq7 {

namespace {

// Routines the scope runs through the router.
constexpr std::uint32_t kManagerGetter = 0x10FB38;
constexpr std::uint32_t kManagerScriptData = 0x1133A8;
constexpr std::uint32_t kCurrentLabel = 0x10D748;
constexpr std::uint32_t kMarkLabelEntry = 0x10EEA0;
constexpr std::uint32_t kCachedSuccessor = 0x10E708;
constexpr std::uint32_t kLabelEntry = 0x10E630;

constexpr std::uint32_t kManagerScopeFlag = 0x32C;
constexpr std::uint32_t kOpenCommand = 52;
constexpr std::uint32_t kCloseCommand = 53;

// The record-scope words of ScriptData.
struct ScopeWords {
  static constexpr std::uint32_t kOpen = 332;
  static constexpr std::uint32_t kPendingLink = 336;
  static constexpr std::uint32_t kPendingBlock = 340;
  static constexpr std::uint32_t kPendingLabel = 344;
  static constexpr std::uint32_t kSavedFound = 348;
  static constexpr std::uint32_t kSavedLabel = 352;
  static constexpr std::uint32_t kSavedBlock = 356;
};

// Fields of a LabelHistoryEntry: word 0 holds the predecessor label in bits 0-13 and the
// successor label in bits 14-27; word 1 the predecessor block in bits 0-4 and the successor
// block in bits 5-9.
constexpr std::uint32_t kLabelMask = 0x3FFF;
constexpr std::uint32_t kSuccessorLabelShift = 14;
// Keeps bits 0-13 and 28-31 and clears the 14 successor bits, so a new label can be ORed in: label
// 5 becomes 0x14000.
constexpr std::uint32_t kKeepBesideSuccessorLabel = 0xF0003FFF;
constexpr std::uint32_t kBlockMask = 0x1F;
constexpr std::uint32_t kSuccessorBlockShift = 5;
constexpr std::uint32_t kNoLabel = 0x3FFF;
constexpr std::uint32_t kNoBlock = 31;

// Word results arrive sign-extended to 64 bits, so 0x80001000 comes back as 0xFFFFFFFF80001000;
// guest addresses and labels need the low half alone.
std::uint32_t low_word(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

void scope_begin(const RoutedCall& call, std::uint32_t script_data) {
  const std::uint32_t label = low_word(call.route(kCurrentLabel, script_data));
  const std::uint32_t entry = low_word(call.route(kMarkLabelEntry, script_data, label));
  // A non-zero pending link means the last scope closed without restoring. Saving again would
  // replace the successor kept from before the joined scopes, so back-to-back scopes share one
  // saved link, which a later close with value 0 puts back.
  if (call.load32(script_data + ScopeWords::kPendingLink) == 0) {
    const std::uint32_t links = call.load32(entry);
    const std::uint32_t blocks = call.load32(entry + 4);
    const std::uint32_t predecessor = links & kLabelMask;
    // The addresses of kSavedBlock and kSavedLabel go along as out-parameters, block first; the
    // result itself only tells whether a successor was found.
    const std::uint64_t found =
        call.route(kCachedSuccessor, script_data, predecessor,
                   script_data + ScopeWords::kSavedBlock, script_data + ScopeWords::kSavedLabel);
    call.store32(script_data + ScopeWords::kSavedFound, low_word(found));
    call.store32(script_data + ScopeWords::kPendingBlock, blocks & kBlockMask);
    call.store32(script_data + ScopeWords::kPendingLabel, predecessor);
  }
  // Cleared after the test above, which has to see what the last close left.
  call.store32(script_data + ScopeWords::kPendingLink, 0);
  call.store32(script_data + ScopeWords::kOpen, 1);
}

void scope_end(const RoutedCall& call, std::uint32_t script_data, std::uint32_t value) {
  call.store32(script_data + ScopeWords::kOpen, 0);
  call.store32(script_data + ScopeWords::kPendingLink, value != 0 ? 1 : 0);
  // A pending pair is linked by the next script transfer.
  if (value != 0) return;
  // This is the entry of the predecessor recorded by scope_begin, not that of the label current at
  // the close.
  const std::uint32_t entry = low_word(
      call.route(kLabelEntry, script_data, call.load32(script_data + ScopeWords::kPendingLabel)));
  // With nothing found, both successor fields get their all-ones marks (0x3FFF and 31) and the
  // saved label and block are ignored.
  const bool saved = call.load32(script_data + ScopeWords::kSavedFound) != 0;
  const std::uint32_t successor_label =
      saved ? call.load32(script_data + ScopeWords::kSavedLabel) & kLabelMask : kNoLabel;
  const std::uint32_t links = call.load32(entry);
  call.store32(entry,
               (links & kKeepBesideSuccessorLabel) | (successor_label << kSuccessorLabelShift));
  const std::uint32_t successor_block =
      saved ? call.load32(script_data + ScopeWords::kSavedBlock) & kBlockMask : kNoBlock;
  const std::uint32_t blocks = call.load32(entry + 4);
  // Only bits 5-9 change: blocks 0x47 with successor block 3 becomes 0x07 after the mask, then
  // 0x67 with 3 << 5 = 0x60 added.
  call.store32(entry + 4, (blocks & ~(kBlockMask << kSuccessorBlockShift)) |
                              (successor_block << kSuccessorBlockShift));
}

std::uint32_t manager_script_data(const RoutedCall& call) {
  const std::uint32_t manager = low_word(call.route(kManagerGetter));
  return low_word(call.route(kManagerScriptData, manager));
}

void open_scope(const RoutedCall& call, std::uint32_t flag_word) {
  const std::uint32_t script_data = manager_script_data(call);
  call.store32(flag_word, 1);
  scope_begin(call, script_data);
  call.store32(kRecordScopeOpenWord, 1);
}

void close_scope(const RoutedCall& call, std::uint32_t flag_word, std::uint32_t value) {
  const std::uint32_t script_data = manager_script_data(call);
  call.store32(flag_word, 0);
  scope_end(call, script_data, value);
  call.store32(kRecordScopeOpenWord, 0);
}

void run_entry(const RoutedCall& call) {
  const auto a1 = low_word(call.a1());
  switch (call.target()) {
    case RecordScopeRoutines::kScopeBegin:
      return scope_begin(call, call.a0());
    case RecordScopeRoutines::kScopeEnd:
      return scope_end(call, call.a0(), a1);
    case RecordScopeRoutines::kOpen:
      return open_scope(call, call.a0());
    case RecordScopeRoutines::kClose:
      return close_scope(call, call.a0(), a1);
    case RecordScopeRoutines::kCommand: {
      // Other command numbers return before any routine runs or any word is written.
      if (a1 != kOpenCommand && a1 != kCloseCommand) return;
      const std::uint32_t flag_word = low_word(call.route(kManagerGetter)) + kManagerScopeFlag;
      if (a1 == kOpenCommand) return open_scope(call, flag_word);
      // The fixed value 1 makes command 53 leave the link pending; restoring takes kClose or
      // kScopeEnd with value 0.
      return close_scope(call, flag_word, 1);
    }
    default:
      return;
  }
}

}  // namespace

// Keep this list equal to the cases of run_entry: an address accepted here without a case there
// would return 0 and do nothing.
bool RecordScopeEntries::handles(std::uint32_t target) const {
  switch (target) {
    case RecordScopeRoutines::kScopeBegin:
    case RecordScopeRoutines::kScopeEnd:
    case RecordScopeRoutines::kOpen:
    case RecordScopeRoutines::kClose:
    case RecordScopeRoutines::kCommand:
      return true;
    default:
      return false;
  }
}

std::uint64_t RecordScopeEntries::call(const RoutedCall& call) {
  if (!handles(call.target())) throw std::invalid_argument(kUnknownRecordScopeMessage);
  JoinedTransaction transaction(call.ram);
  run_entry(call);
  // An exception from a routed call skips this commit.
  transaction.commit();
  return 0;
}

}  // namespace hq7

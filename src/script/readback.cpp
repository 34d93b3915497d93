/*
 * Decides whether a key press opens the readback of earlier pages, and opens it. The gate asks the
 * current handler's questions, then either searches backwards through the label history or calls
 * the forward routine. Entering readback first checks what the later steps need, then saves the
 * script state, switches the display, moves the script to the label found and pauses the running
 * tasks. Guest memory is changed directly inside a transaction, while visual effects are queued as
 * requests in the result for the caller. The history search runs twice on entry, first as a trial
 * and then with page registration.
 */
#include "script/readback.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/choice_record.h"
#include "guest/cursor_sprite.h"
#include "guest/effect_task.h"
#include "guest/effect_task_hold.h"
#include "guest/font_records.h"
#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/native_access_budget.h"
#include "guest/page_context.h"
#include "guest/script_variables.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "script/label_history_entry.h"
#include "script/progress_registry.h"
#include "script/script_data_methods.h"
#include "script/script_data_record.h"

namespace hq7 {

namespace {

using M = ManagerRecord;
using C = PageContext;
using H = LabelHistoryEntry;
using S = ScriptDataRecord;

// The interpreter object's methods the walk uses.
struct Method {
  static constexpr std::uint32_t kReadOffset = 0x10D610;
  static constexpr std::uint32_t kMoveToLabelId = 0x10DAF0;
  static constexpr std::uint32_t kVariableEntry = 0x10E630;
  static constexpr std::uint32_t kSaveHistory = 0x10F070;
  static constexpr std::uint32_t kLabelName = 0x10FA68;
};

// The handler entry methods whose question the readback knows, the predicates behind them that
// it answers itself, and the manager's own query routines.
struct Query {
  static constexpr std::uint32_t kHandlerMethodSlot = 12;
  static constexpr std::uint32_t kDefaultMethod = 0x120410;
  static constexpr std::uint32_t kChoiceMethod = 0x11E860;
  static constexpr std::uint32_t kDefaultQuestionSlot = 64;
  static constexpr std::uint32_t kNever = 0x134D08;
  // Masking this bit lets one comparison match two routine addresses, 0x134D08 and 0x134D88.
  static constexpr std::uint32_t kNeverVariantBit = 0x80;
  static constexpr std::uint32_t kUnmarkedA = 0x134BD0;
  static constexpr std::uint32_t kUnmarkedB = 0x134AF0;
  // These two are indexes into the manager's argument words, 4 bytes apart: 4 reads the word at
  // kArguments + 16.
  static constexpr std::uint32_t kHeldOff = 4;
  static constexpr std::uint32_t kMayStart = 2;
  static constexpr std::uint32_t kHeldOffRoutine = 0x113368;
  static constexpr std::uint32_t kMayStartRoutine = 0x113328;
};

// Routines the frontend performs for the gate and the walk.
struct Frontend {
  static constexpr std::uint32_t kForwardStep = 0x117840;
  static constexpr std::uint32_t kForward = 0x1165D8;
  static constexpr std::uint32_t kRegisterPage = 0x19C868;
  static constexpr std::uint32_t kReadbackRoutine = 0x116908;
  static constexpr std::uint32_t kReadbackHandlerGetter = 0x11F530;
};

// The effects the walk requests, with the routines of the readback task.
struct WalkEffect {
  static constexpr std::uint32_t kHideMark = 0x16C790;
  static constexpr std::uint32_t kTextColour = 0x16A9F0;
  static constexpr std::uint32_t kStartTask = 0x186050;
  static constexpr std::uint32_t kTaskUpdate = 0x185E18;
  static constexpr std::uint32_t kTaskDraw = 0x185F80;
  static constexpr std::uint32_t kPauseTasks = 0x17A0E0;
};
constexpr int kWalkFeatures[] = {4, 8, 9, 10};

constexpr std::uint32_t kChoiceHandlerTable = 0x22379C;
constexpr std::uint32_t kReadbackHandlerWord = 0x235F24;
constexpr std::uint16_t kUpKey = 0x10;
constexpr std::uint16_t kDownKey = 0x40;
constexpr std::uint16_t kViewKeys = 0xD0;
// The view step of the gate: 16 for up, 64 with down, else the keys' value up to 128.
constexpr std::uint16_t kUpViewStep = 16;
constexpr std::uint16_t kDownViewStep = 64;
constexpr std::uint16_t kMaxViewStep = 128;
constexpr std::uint32_t kForwardFromEnd = 2;
constexpr std::uint32_t kForwardAfterStep = 1;

// The text colour the walk gives both pens: (112, 64, 0), and the pens' second colour cleared.
struct PenColour {
  static constexpr std::uint32_t kRed = 28;
  static constexpr std::uint32_t kGreen = 29;
  static constexpr std::uint32_t kBlue = 30;
  static constexpr std::uint32_t kSecondRed = 32;
  static constexpr std::uint32_t kSecondGreen = 33;
  static constexpr std::uint32_t kSecondBlue = 34;
};
constexpr ChoiceColour kWalkColour{112, 64, 0};

// The pieces in which the variables are snapshotted.
constexpr std::uint32_t kSnapshotPiece = 32;

// A task of this mode is not paused.
constexpr std::uint32_t kUnpausedMode = 4;

std::uint32_t entry_of(GuestRam& ram, std::uint32_t script_data, std::uint32_t label) {
  return static_cast<std::uint32_t>(
      serve_script_data_entry(ram, Method::kVariableEntry, script_data, label));
}

std::uint64_t invoke_with(GuestRam& ram, ChoiceServices& services, std::uint32_t address,
                          std::initializer_list<std::uint64_t> arguments) {
  return invoke_choice_routine(ram, services, address, {arguments.begin(), arguments.size()});
}

// The budget is declared before the transaction and so outlives it. An exception from run_gate
// skips the commit, and the gate's stores are then not committed.
void open_gate_scope_and_run(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                             std::uint16_t pressed, std::uint16_t view, ChoiceServices& services) {
  const NativeAccessBudget budget(ram, kChoiceStepAccessBudget);
  GuestTransaction transaction(ram);
  Readback::run_gate(result, ram, manager, pressed, view, services);
  transaction.commit();
}

// The label name's save code and scene number as the registrations keep them; a valid name is
// recorded unless a latched name holds the record, and then latched.
void latch_target_name(GuestRam& ram, std::uint32_t name) {
  using P = ProgressRegistry;
  const std::uint8_t code = find_save_code(ram, name);
  // The last code, number and validity are stored for invalid names too; the early return below
  // leaves the recorded and latched names as they were.
  ram.store8(P::kLastCode, code);
  const std::uint8_t number = read_scene_number(ram, name);
  ram.store8(P::kLastNumber, number);
  const bool valid = code < CheckpointSources::kSaveCodeCount && number >= 1 &&
                     number != CheckpointSources::kNoMatch;
  ram.store32(P::kLastValid, valid ? 1 : 0);
  if (code >= CheckpointSources::kSaveCodeCount) return;
  if (number != 0 && number != CheckpointSources::kNoMatch && ram.load32(P::kLatch) == 0) {
    ram.store8(P::kRecordedCode, code);
    ram.store8(P::kRecordedNumber, number);
    copy_save_name(ram, P::kRecordedName, name);
  }
  // A valid name replaces the latched name even when the latch was already set. In that case the
  // recorded name stays, because the block above needs a latch of 0.
  if (ram.load32(P::kLastValid) != 0) {
    ram.store32(P::kLatch, 1);
    copy_save_name(ram, P::kLatchedName, name);
  }
}

}  // namespace

// Follows predecessor links back from the current label and returns the first entry that is the
// target or has the top bit of word 0 set. If label 5 links to 4 and 4 to 3, and only 3 has that
// bit, the result is 3, and 4 is registered on the way when register_pages is set. An empty result
// means the chain ended first.
HistoryLink find_history_link(GuestRam& ram, std::uint32_t script_data, std::uint32_t target,
                              bool register_pages, ChoiceServices& services) {
  std::uint32_t entry = entry_of(ram, script_data, ram.load32(script_data + S::kCurrentLabel));
  // An entry without a block of its own has no usable links, so the search ends before reading
  // them.
  if ((ram.load32(entry + H::kWord1) & H::kBlockMask) == H::kNoBlock) return {};
  for (;;) {
    const std::uint32_t word0 = ram.load32(entry + H::kWord0);
    const std::uint32_t word1 = ram.load32(entry + H::kWord1);
    const std::uint32_t label = (word0 >> H::kPredecessorLabelShift) & H::kLabelMask;
    if (label == H::kNoLink) return {};
    const std::uint32_t block = (word1 >> H::kPredecessorBlockShift) & H::kBlockMask;
    // The predecessor and successor are compared in both block and label; when they name the same
    // place, the link is not followed.
    if (block == ((word1 >> H::kSuccessorBlockShift) & H::kBlockMask) &&
        label == ((word0 >> H::kSuccessorLabelShift) & H::kLabelMask)) {
      return {};
    }
    // The label comes from packed guest bits, so it is checked against the entry count before it
    // is used to find an entry.
    if (label >= ram.load32(script_data + S::kHistoryEntryCount)) {
      throw std::runtime_error(kReadbackLinkOutsideMessage);
    }
    entry = entry_of(ram, script_data, label);
    const std::uint32_t linked_word1 = ram.load32(entry + H::kWord1);
    // This test comes before the match, so an entry left at the gate ends the search even if it is
    // the target.
    if ((linked_word1 & H::kLeftAtGate) != 0) return {};
    if (label == target || static_cast<std::int32_t>(ram.load32(entry + H::kWord0)) < 0) {
      // The block comes from the entry that held the link, not from the entry just reached.
      return {1, block, label};
    }
    // Reached only for pages that are passed over; the page finally returned is not registered
    // here.
    if (register_pages) {
      require_choice_handler(services, Frontend::kRegisterPage);
      const std::uint64_t name =
          serve_script_data_entry(ram, Method::kLabelName, script_data, label);
      invoke_with(ram, services, Frontend::kRegisterPage, {name, 1});
    }
    if ((linked_word1 & H::kBlockMask) == H::kNoBlock) return {};
  }
}

// Answers question k for the handler in the manager's mode object. Where the handler's method is
// one of the two known ones, the question's routine address is read through the argument entry,
// and recognised predicates are answered without a call. With any other method, the manager's own
// routine for k is called.
std::uint64_t readback_query(GuestRam& ram, std::uint32_t manager, std::uint32_t k,
                             ChoiceServices& services) {
  const std::uint32_t handler = ram.load32(manager + M::kModeObject);
  const std::uint32_t method = ram.load32(ram.load32(handler) + Query::kHandlerMethodSlot);
  const std::uint32_t entry = ram.load32(manager + M::kArguments + 4 * k);
  if (method == Query::kDefaultMethod || method == Query::kChoiceMethod) {
    // The two known methods keep their question at different places in the entry's table: offset
    // 64 for the default one and 0 for the choice one.
    const std::uint32_t slot = method == Query::kDefaultMethod ? Query::kDefaultQuestionSlot : 0;
    const std::uint32_t question = ram.load32(ram.load32(entry) + slot);
    if ((question & ~Query::kNeverVariantBit) == Query::kNever) return 0;
    if (question == Query::kUnmarkedA || question == Query::kUnmarkedB) {
      return current_label_unmarked(ram) ? 1 : 0;
    }
    require_choice_handler(services, question);
    return invoke_with(ram, services, question, {entry, handler});
  }
  // Any k other than kHeldOff falls to the may-start routine, so callers must pass one of the two
  // indexes.
  const std::uint32_t routine =
      k == Query::kHeldOff ? Query::kHeldOffRoutine : Query::kMayStartRoutine;
  require_choice_handler(services, routine);
  return invoke_with(ram, services, routine, {manager});
}

ChoiceStepResult& Readback::gate(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                                 std::uint16_t pressed, std::uint16_t view,
                                 ChoiceServices& services) {
  open_gate_scope_and_run(result, ram, manager, pressed, view, services);
  return result;
}

ChoiceStepResult& Readback::run_gate(ChoiceStepResult& result, GuestRam& ram, std::uint32_t manager,
                                     std::uint16_t pressed, std::uint16_t view,
                                     ChoiceServices& services) {
  // The gate makes several dependent stores and opens no transaction itself, so the caller must
  // have one open, as gate() does.
  if (!ram.in_transaction()) throw std::logic_error(kReadbackGateTransactionMessage);
  result = ChoiceStepResult{};
  // The order matters because a query can call a guest routine: held-off is asked on each call,
  // may-start only once an up or down key is pressed. A return here leaves the focus at its
  // default instead of reading it.
  if (readback_query(ram, manager, Query::kHeldOff, services) != 0 ||
      (pressed & (kUpKey | kDownKey)) == 0 ||
      readback_query(ram, manager, Query::kMayStart, services) == 0) {
    return result;
  }
  const std::uint32_t record = ram.load32(manager + M::kReadbackContext);
  const std::uint32_t script_data = ram.load32(record + C::kScriptData);
  const std::uint32_t block = ram.load32(script_data + S::kCurrentBlock);
  const std::uint32_t label = ram.load32(script_data + S::kCurrentLabel);

  bool step_back = false;
  bool forward = false;
  std::uint32_t forward_kind = kForwardFromEnd;
  const std::uint32_t handler = ram.load32(manager + M::kModeObject);
  if (ram.load32(handler) == kChoiceHandlerTable) {
    // Only with a choice shown is the choice task resolved: the page's own gate works whatever the
    // task holds.
    const std::uint32_t task = active_choice_task(ram, manager);
    // With a choice shown, up and down normally move the focus, so readback opens only at the
    // ends. With three options, up counts at focus 0 and down at focus 2. Up wins when both keys
    // are pressed.
    const std::uint32_t focus = ram.load32(task + ChoiceRecord::kFocus);
    if ((pressed & kUpKey) != 0) {
      step_back = focus == 0;
    } else {
      forward = focus == ram.load32(task + ChoiceRecord::kCount) - 1;
    }
  } else if ((pressed & (kUpKey | kDownKey)) == kDownKey) {
    require_choice_handler(services, Frontend::kForwardStep);
    const std::uint64_t stepped =
        invoke_with(ram, services, Frontend::kForwardStep, {record, block, label});
    forward = true;
    // The step routine runs before the forward routine, and its result picks the last argument
    // passed there: 0 gives 2, anything else gives 1.
    forward_kind = stepped == 0 ? kForwardFromEnd : kForwardAfterStep;
  } else {
    step_back = true;
  }

  bool shown = false;
  if (step_back) {
    // The walk fills a result of its own because it resets the one it is given. Just its requests
    // and its success are taken over.
    ChoiceStepResult walk;
    walk_history(walk, ram, record, manager, block, label, 0, services);
    result.requests = std::move(walk.requests);
    shown = walk.status != 0;
  } else if (forward) {
    require_choice_handler(services, Frontend::kForward);
    shown = invoke_with(ram, services, Frontend::kForward,
                        {record, manager, block, label, forward_kind}) != 0;
  }
  if (shown) {
    // Up has priority, then down: view 0x50 gives 16, 0xC0 gives 64 and 0x80 gives 128. Bits
    // outside kViewKeys are dropped, so 0x20 gives 0.
    const std::uint16_t keys = (view & kUpKey) != 0 ? kUpViewStep : (view & kViewKeys);
    const std::uint16_t step =
        (keys & kDownKey) != 0 ? kDownViewStep : std::min<std::uint16_t>(keys, kMaxViewStep);
    ram.store16(record + C::kHeldDirection, step);
    ram.store16(record + C::kDeliveredDirection, step);
    ram.store32(record + C::kRepeatCountdown, C::kRepeatDelay);
    result.status = 1;
    result.readback_shown = 1;
  }
  // The focus word as it stands: without a choice shown the task is not resolved.
  result.focus = ram.load32(ram.load32(manager + M::kChoiceRecord) + ChoiceRecord::kFocus);
  return result;
}

// Enters readback from the live block and label. Status stays 0 when no earlier page is found,
// though the context words stored at the start remain changed. Once a link is found, the
// requirements are checked before the saves begin, and a missing one throws.
ChoiceStepResult& Readback::walk_history(ChoiceStepResult& out, GuestRam& ram, std::uint32_t record,
                                         std::uint32_t manager, std::uint32_t block,
                                         std::uint32_t label, std::uint32_t mode,
                                         ChoiceServices& services) {
  if (!ram.in_transaction()) throw std::logic_error(kReadbackEntryTransactionMessage);
  if (mode != 0) throw std::runtime_error(kReadbackModeMessage);
  out = ChoiceStepResult{};
  const std::uint32_t script_data = ram.load32(record + C::kScriptData);
  // The mode object, position and read offset are recorded before the walk replaces the mode
  // object and moves the script below.
  ram.store32(record + C::kOpenContext, ram.load32(manager + M::kModeObject));
  ram.store32(record + C::kLiveBlock, block);
  ram.store32(record + C::kLiveLabel, label);
  ram.store32(record + C::kOpenReadOffset, static_cast<std::uint32_t>(serve_script_data_entry(
                                               ram, Method::kReadOffset, script_data, 0)));
  ram.store32(record + C::kPin, 0);
  ram.store32(record + C::kStayOpen, 1);
  ram.store32(record + C::kCloseVariant, ram.load32(manager + M::kUnmarkedPageFlag));

  // A trial search with registration off, so that finding no page leaves nothing registered. It
  // also comes before the feature checks, so a walk that leads nowhere does not demand them.
  if (find_history_link(ram, script_data, label, false, services).found == 0) return out;
  require_choice_features(services, kWalkFeatures);
  // These hooks run much later, after many stores, so their handlers are required up front. A hook
  // word of 0 means there is no routine to require.
  for (const std::uint32_t hook :
       {ProgressRegistry::kLatchHook, ProgressRegistry::kReadbackEndHook}) {
    if (const std::uint32_t routine = ram.load32(hook); routine != 0) {
      require_choice_handler(services, routine);
    }
  }
  // The getter is called further down only while this word is 0, so it is required under the same
  // condition.
  if (ram.load32(kReadbackHandlerWord) == 0) {
    require_choice_handler(services, Frontend::kReadbackHandlerGetter);
  }
  // Entry is refused while saved history or variables are still outstanding, so readback does not
  // nest on top of them.
  if (ram.load32(script_data + S::kSaveDepth) != 0 ||
      ram.load32(ScriptVariableStack::kCountWord) != 0) {
    throw std::runtime_error(kReadbackNestedStacksMessage);
  }
  const std::uint32_t formats = ram.load32(manager + M::kFormatStack);
  const auto used = static_cast<std::int32_t>(ram.load32(formats + FormatStack::kCount));
  // There must be room for one more element: with capacity 4, a count of 3 passes and a count of 4
  // is refused.
  if (static_cast<std::int32_t>(ram.load32(formats + FormatStack::kCapacity)) <= used) {
    throw std::runtime_error(kReadbackFormatCapacityMessage);
  }

  // History, variables and text format are saved before the steps that disturb them: the format
  // word is zeroed and the script is moved further down.
  serve_script_data_entry(ram, Method::kSaveHistory, script_data);
  const std::uint32_t snapshots = ram.load32(ScriptVariableStack::kCountWord);
  const std::uint32_t snapshot = ScriptVariableStack::record(snapshots);
  // Copies whole 32-byte pieces, so the size of the variables must stay a multiple of 32 or the
  // last copy would run past their end.
  for (std::uint32_t offset = 0; offset < ScriptVariables::kSize; offset += kSnapshotPiece) {
    guest_memcpy(ram, snapshot + offset, ScriptVariables::kBase + offset, kSnapshotPiece);
  }
  ram.store32(ScriptVariableStack::kCountWord, snapshots + 1);
  const std::uint32_t element_size = ram.load32(formats + FormatStack::kElementSize);
  // The element goes to the first free place: with 2 in use and a size of 40, it is written 80
  // bytes after the start. The count is raised after the copy.
  guest_memcpy(ram,
               ram.load32(formats + FormatStack::kElements) +
                   static_cast<std::uint32_t>(used) * element_size,
               manager + M::kTextFormat, element_size);
  ram.store32(formats + FormatStack::kCount, static_cast<std::uint32_t>(used + 1));

  const std::uint32_t task = ram.load32(record + C::kDisplayTask);
  // The routines are written to the task and also carried in the request, so the two pairs must
  // stay the same.
  ram.store32(task + EffectTask::kUpdateRoutine, WalkEffect::kTaskUpdate);
  ram.store32(task + EffectTask::kDrawRoutine, WalkEffect::kTaskDraw);
  ChoiceEffectRequest start;
  start.kind = ChoiceEffectKind::kReadbackTask;
  start.routine = WalkEffect::kStartTask;
  start.p = task;
  start.r = WalkEffect::kTaskUpdate;
  start.s = WalkEffect::kTaskDraw;
  out.requests.push_back(start);

  ram.store32(record + C::kOpen, 1);
  ram.store32(manager + M::kFramesPerCharacter, 0);
  ram.store32(manager + M::kTextFormat, 0);
  for (const std::uint32_t mark :
       {CursorSprite::kLineWaitMark, CursorSprite::kPageEndMark, CursorSprite::kChoiceFocusMark}) {
    const std::uint32_t sprite = CursorSprite::at(mark);
    // A mark that is not shown gets neither stores nor a hide request.
    if (ram.load32(sprite + CursorSprite::kShown) == 0) continue;
    ram.store32(sprite + CursorSprite::kShown, 0);
    ram.store32(sprite + CursorSprite::kHeldByInputMode, 0);
    ChoiceEffectRequest hide;
    hide.kind = ChoiceEffectKind::kHideMark;
    hide.routine = WalkEffect::kHideMark;
    hide.argument = mark;
    out.requests.push_back(hide);
  }
  const std::uint32_t font = ram.load32(manager + M::kFontObject);
  // Both pens get the colour in guest memory, while a single request for the font reports it to
  // the caller.
  for (const std::uint32_t pen : {FontObject::kFirstPen, FontObject::kSecondPen}) {
    const std::uint32_t formatter = ram.load32(font + pen);
    ram.store8(formatter + PenColour::kBlue, 0);
    ram.store8(formatter + PenColour::kRed, static_cast<std::uint8_t>(kWalkColour.red));
    ram.store8(formatter + PenColour::kGreen, static_cast<std::uint8_t>(kWalkColour.green));
    ram.store8(formatter + PenColour::kSecondBlue, 0);
    ram.store8(formatter + PenColour::kSecondRed, 0);
    ram.store8(formatter + PenColour::kSecondGreen, 0);
  }
  ChoiceEffectRequest colour;
  colour.kind = ChoiceEffectKind::kTextColour;
  colour.routine = WalkEffect::kTextColour;
  colour.red = kWalkColour.red;
  colour.green = kWalkColour.green;
  colour.blue = kWalkColour.blue;
  colour.q = font;
  out.requests.push_back(colour);

  const std::uint32_t target = ram.load32(record + C::kLiveLabel);
  // The name is fetched for the live label before the script moves, and the hook runs before the
  // latch words change.
  const auto name = static_cast<std::uint32_t>(
      serve_script_data_entry(ram, Method::kLabelName, script_data, target));
  if (const std::uint32_t hook = ram.load32(ProgressRegistry::kLatchHook); hook != 0) {
    invoke_with(ram, services, hook, {name, 1});
  }
  latch_target_name(ram, name);

  // This search registers the pages it passes. It comes after latch_target_name, which has set the
  // latch by now if the live name is valid.
  const HistoryLink link = find_history_link(ram, script_data, target, true, services);
  // A hook may have run since the trial search, so the link is tested again. Without one the
  // script stays where it is, but the steps below still run and the walk still reports success.
  if (link.found != 0) {
    serve_script_data_entry(ram, Method::kMoveToLabelId, script_data, link.block, link.label);
    std::uint32_t readback_handler = ram.load32(kReadbackHandlerWord);
    if (readback_handler == 0) {
      readback_handler = static_cast<std::uint32_t>(
          invoke_with(ram, services, Frontend::kReadbackHandlerGetter, {}));
    }
    ram.store32(manager + M::kModeObject, readback_handler);
    // This holds when the move ended on the live page itself, for instance because the search met
    // the target label, and nothing has set the pin since it was cleared.
    if (ram.load32(script_data + S::kCurrentBlock) == ram.load32(record + C::kLiveBlock) &&
        ram.load32(script_data + S::kCurrentLabel) == target && ram.load32(record + C::kPin) == 0) {
      require_choice_handler(services, Frontend::kReadbackRoutine);
      invoke_with(ram, services, Frontend::kReadbackRoutine, {record});
    }
  }

  const std::uint32_t hold = manager + EffectTaskHold::kInManager;
  // Takes the held task's update and draw routines in turn. The offset between the two flags is
  // reused for the saved words and the task's routine words, so the three pairs must keep the same
  // spacing.
  for (const std::uint32_t held : {EffectTaskHold::kUpdateHeld, EffectTaskHold::kDrawHeld}) {
    const std::uint32_t held_task = ram.load32(hold + EffectTaskHold::kTask);
    // A routine already held is skipped; saving it again would overwrite the saved address with
    // the 0 stored below.
    if (ram.load32(hold + EffectTaskHold::kActive) == 0 || ram.load32(hold + held) != 0 ||
        held_task == 0) {
      continue;
    }
    ram.store32(hold + held, 1);
    // The routine must be saved before it is cleared, or its address would be lost.
    ram.store32(
        hold + EffectTaskHold::kSavedUpdate + (held - EffectTaskHold::kUpdateHeld),
        ram.load32(held_task + EffectTask::kUpdateRoutine + (held - EffectTaskHold::kUpdateHeld)));
    ram.store32(held_task + EffectTask::kUpdateRoutine + (held - EffectTaskHold::kUpdateHeld), 0);
  }
  // The flag was 1 throughout the hooks and the move above, and it drops once they are done.
  ram.store32(record + C::kStayOpen, 0);

  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  // Each active task gets its paused flag and a matching request, in slot order, except tasks of
  // the unpaused mode. Inactive slots are left untouched.
  for (std::uint32_t slot = 0; slot < EffectTaskPool::kSlotCount; ++slot) {
    const std::uint32_t paused = EffectTaskPool::task(pool, slot);
    if (ram.load32(paused + EffectTask::kActive) == 0 ||
        ram.load32(paused + EffectTask::kMode) == kUnpausedMode) {
      continue;
    }
    ram.store32(paused + EffectTask::kPaused, 1);
    ChoiceEffectRequest pause;
    pause.kind = ChoiceEffectKind::kPauseTask;
    pause.routine = WalkEffect::kPauseTasks;
    pause.a = 1.0f;
    pause.p = paused;
    out.requests.push_back(pause);
  }
  if (const std::uint32_t hook = ram.load32(ProgressRegistry::kReadbackEndHook); hook != 0) {
    invoke_with(ram, services, hook, {});
  }
  // Success is set only here, so the earlier return leaves status 0, which run_gate reads as
  // readback not shown.
  out.status = 1;
  out.readback_shown = 1;
  return out;
}

}  // namespace hq7

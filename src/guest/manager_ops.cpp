#include "guest/manager_ops.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "guest/guest_hex.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/nested_guest_call.h"
#include "guest/script_resume_records.h"

namespace hq7 {

namespace {

constexpr std::uint32_t kManagerSingletonOffset = 0x7CB0;
constexpr std::uint32_t kContextSingletonOffset = 0x7BB0;

// Entries other than the field getters.
struct Entry {
  static constexpr std::uint32_t kContextGetter = 0x1204A0;
  static constexpr std::uint32_t kOperandReader = 0x111738;
  static constexpr std::uint32_t kArgumentWord = 0x1133C0;
  static constexpr std::uint32_t kResetRecord = 0x1134D0;
  static constexpr std::uint32_t kSaveContext = 0x1134E8;
  static constexpr std::uint32_t kClearWithValue = 0x1137F8;
  static constexpr std::uint32_t kSetWithValue = 0x113808;
  static constexpr std::uint32_t kMarkSceneSlots = 0x114470;
  static constexpr std::uint32_t kCounterReset = 0x114A50;
  static constexpr std::uint32_t kCounterFlag = 0x114A68;
  static constexpr std::uint32_t kCounterStep = 0x114A78;
  static constexpr std::uint32_t kCopyLevel = 0x115CD8;
  static constexpr std::uint32_t kRecordActive = 0x119DE8;
  static constexpr std::uint32_t kRestoreContext = 0x11A5C8;
  static constexpr std::uint32_t kReadWord = 0x11A650;
  static constexpr std::uint32_t kSaveMode = 0x125C40;
};

struct FieldGetter {
  std::uint32_t entry;
  std::uint32_t offset;
};

constexpr std::array<FieldGetter, 14> kFieldGetters = {{
    {0x113460, ManagerRecord::kFontObject},
    {0x113468, ManagerRecord::kReadbackContext},
    {0x113470, ManagerRecord::kChoiceRecord},
    {0x113478, 0x0C},
    {0x113480, 0x10},
    {0x113488, ManagerRecord::kButtonSequenceRecord},
    {0x113490, ManagerRecord::kActorSelectionRecord},
    {0x113498, 0x1C},
    {0x1134A0, ManagerRecord::kPeriodicTimerRecord},
    {0x1134A8, ManagerRecord::kScriptResumeRecord},
    {0x1134B0, 0x34},
    {0x1134B8, ManagerRecord::kLabelRecord},
    {0x1134C0, ManagerRecord::kPageRecord},
    {0x1134C8, ManagerRecord::kScriptReturnRecord},
}};

constexpr std::array<std::uint32_t, 17> kOtherEntries = {
    ManagerOps::kManagerGetter, Entry::kContextGetter, Entry::kOperandReader,  Entry::kArgumentWord,
    Entry::kResetRecord,        Entry::kSaveContext,   Entry::kClearWithValue, Entry::kSetWithValue,
    Entry::kMarkSceneSlots,     Entry::kCounterReset,  Entry::kCounterFlag,    Entry::kCounterStep,
    Entry::kCopyLevel,          Entry::kRecordActive,  Entry::kRestoreContext, Entry::kReadWord,
    Entry::kSaveMode,
};
static_assert(kFieldGetters.size() + kOtherEntries.size() == ManagerOps::kEntryCount);

// The ScriptData methods that the context routines call.
struct ScriptDataMethod {
  static constexpr std::uint32_t kSetBlock = 0x10D738;
  static constexpr std::uint32_t kBlock = 0x10D740;
  static constexpr std::uint32_t kSetLabel = 0x10D780;
  static constexpr std::uint32_t kOffset = 0x10D610;
  static constexpr std::uint32_t kSnippetStart = 0x10D800;
  static constexpr std::uint32_t kMoveTo = 0x10D830;
};

// Ten 100-byte scene effect slots; words of the counter record of 0x114A50 to 0x114A78.
constexpr std::uint32_t kSceneSlotActive = 0;
constexpr std::uint32_t kSceneSlotMarked = 12;
constexpr std::uint32_t kCounterFirst = 1000;
constexpr std::uint32_t kCounterFlagWord = 1004;
constexpr std::uint32_t kCounterValue = 1008;

// Saved script context: block, read offset, mode object.
struct SavedContext {
  static constexpr std::uint32_t kBlock = 0;
  static constexpr std::uint32_t kOffset = 4;
  static constexpr std::uint32_t kModeObject = 8;
};

// The mode jump table of 0x125C40 (modes 13 to 17) and the values of its accepted cases.
constexpr std::uint32_t kModeJumpTable = 0x22A8C8;
constexpr std::uint32_t kFirstTableMode = 13;
constexpr std::uint32_t kTableModeCount = 5;
struct ModeCase {
  std::uint32_t target;
  std::uint32_t value;
};
constexpr std::array<ModeCase, 5> kModeCases = {{
    {0x125C80, 0},
    {0x125CA0, 1},
    {0x125CA8, 4},
    {0x125CB0, 2},
    {0x125CB8, 3},
}};

std::uint64_t sign_extend(std::uint32_t word) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
}

const FieldGetter* field_getter(std::uint32_t target) {
  for (const FieldGetter& getter : kFieldGetters) {
    if (getter.entry == target) return &getter;
  }
  return nullptr;
}

}  // namespace

std::uint32_t get_cold_singleton(GuestRam& ram, std::uint32_t gp, ColdSingleton which) {
  if (gp == 0) throw std::invalid_argument(kManagerOpsGpMessage);
  const bool manager = which == ColdSingleton::kManager;
  const std::uint32_t word =
      ram.load32(gp - (manager ? kManagerSingletonOffset : kContextSingletonOffset));
  if (word == 0) {
    throw std::runtime_error(manager ? kManagerSingletonMessage : kContextSingletonMessage);
  }
  return word;
}

bool ManagerOps::handles(std::uint32_t target) const {
  return field_getter(target) != nullptr ||
         std::find(kOtherEntries.begin(), kOtherEntries.end(), target) != kOtherEntries.end();
}

std::uint64_t ManagerOps::call(const RoutedCall& call) { return this->call(call, kGuestGp); }

std::uint64_t ManagerOps::call(const RoutedCall& call, std::uint32_t gp) {
  GuestRam& ram = call.ram;
  const std::uint32_t target = call.target();
  const std::uint32_t a0 = call.a0();
  const auto a1 = static_cast<std::uint32_t>(call.a1());
  if (const FieldGetter* getter = field_getter(target); getter != nullptr) {
    return sign_extend(call.load32(a0 + getter->offset));
  }
  switch (target) {
    case kManagerGetter:
      return get_cold_singleton(ram, gp, ColdSingleton::kManager);
    case Entry::kContextGetter:
      return get_cold_singleton(ram, gp, ColdSingleton::kContextObject);
    case Entry::kOperandReader:
      return NestedGuestCall(call.dispatcher, ram, target, a0, call.a1(), call.a2(), call.a3(),
                             nullptr);
    case Entry::kArgumentWord:
      return sign_extend(call.load32(a0 + ManagerRecord::kArguments + 4 * a1));
    case Entry::kResetRecord:
      call.store32(a0 + 12, 0);
      call.store32(a0 + 8, 1);
      call.store32(a0 + 0, 0);
      call.store32(a0 + 4, 0);
      return 0;
    case Entry::kSaveContext:
      return save_script_context(call, a0, call.a1(), gp);
    case Entry::kClearWithValue:
    case Entry::kSetWithValue:
      call.store32(a0 + 4, a1);
      call.store32(a0 + 0, target == Entry::kSetWithValue ? 1 : 0);
      return 0;
    case Entry::kMarkSceneSlots:
      for (std::uint32_t slot = 0; slot < ManagerRecord::kSceneEffectSlotCount; ++slot) {
        const std::uint32_t record = a0 + slot * ManagerRecord::kSceneEffectSlotSize;
        if (call.load32(record + kSceneSlotActive) != 0) call.store32(record + kSceneSlotMarked, 1);
      }
      return 0;
    case Entry::kCounterReset:
      call.store32(a0 + kCounterValue, 0);
      call.store32(a0 + kCounterFirst, 1);
      call.store32(a0 + kCounterFlagWord, 0);
      return 0;
    case Entry::kCounterFlag:
      call.store32(a0 + kCounterFlagWord, 1);
      return 0;
    case Entry::kCounterStep: {
      const std::uint32_t count = call.load32(a0 + kCounterValue);
      call.store32(a0 + kCounterFirst, count == 0 ? 1 : 0);
      call.store32(a0 + kCounterValue, count + 1);
      return 0;
    }
    case Entry::kCopyLevel:
      call.store32(a0 + 16, call.load32(a0 + 12));
      return 0;
    case Entry::kRecordActive:
      return call.load32(a0 + 4) != 0 ? 1 : 0;
    case Entry::kRestoreContext:
      return restore_script_context(call, a0, gp);
    case Entry::kReadWord:
      return sign_extend(call.load32(a0));
    case Entry::kSaveMode:
      return save_mode(call, a1, gp);
    default:
      throw std::invalid_argument(kManagerOpsScopeMessage);
  }
}

std::uint64_t ManagerOps::script_data(const RoutedCall& call, std::uint32_t method,
                                      std::uint32_t object, std::uint64_t a1, std::uint64_t a2) {
  if (script_data_ == nullptr) {
    throw std::logic_error(kMissingScriptDataMessage + guest_address_text(method).substr(2));
  }
  const RoutedCall method_call{call.dispatcher, call.router, call.ram,
                               SourceCall{method, object, a1, a2, 0, nullptr, call.args.caller}};
  return script_data_->call(method_call);
}

std::uint64_t ManagerOps::save_script_context(const RoutedCall& call, std::uint32_t record,
                                              std::uint64_t value, std::uint32_t gp) {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = get_cold_singleton(ram, gp, ColdSingleton::kManager);
  const std::uint32_t object = ram.load32(manager + ManagerRecord::kScriptData);
  call.store32(record + SavedContext::kModeObject,
               ram.load32(manager + ManagerRecord::kModeObject));
  ram.store32(manager + ManagerRecord::kModeObject,
              get_cold_singleton(ram, gp, ColdSingleton::kContextObject));
  call.store32(record + SavedContext::kBlock,
               static_cast<std::uint32_t>(script_data(call, ScriptDataMethod::kBlock, object)));
  const std::uint64_t offset = script_data(call, ScriptDataMethod::kOffset, object, 0);
  call.store32(record + SavedContext::kOffset, static_cast<std::uint32_t>(offset));
  script_data(call, ScriptDataMethod::kSnippetStart, object, value);
  return offset;
}

std::uint64_t ManagerOps::restore_script_context(const RoutedCall& call, std::uint32_t record,
                                                 std::uint32_t gp) {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = get_cold_singleton(ram, gp, ColdSingleton::kManager);
  const std::uint32_t object = ram.load32(manager + ManagerRecord::kScriptData);
  const std::uint64_t block = sign_extend(call.load32(record + ScriptReturnRecord::kBlock));
  script_data(call, ScriptDataMethod::kSetBlock, object, block);
  script_data(call, ScriptDataMethod::kSetLabel, object,
              sign_extend(call.load32(record + ScriptReturnRecord::kLabel)));
  script_data(call, ScriptDataMethod::kMoveTo, object, block,
              sign_extend(call.load32(record + ScriptReturnRecord::kOffset)));
  ram.store32(manager + ManagerRecord::kModeObject,
              call.load32(record + ScriptReturnRecord::kModeObject));
  call.store32(record + ScriptReturnRecord::kActive, 0);
  return sign_extend(object);
}

std::uint64_t ManagerOps::save_mode(const RoutedCall& call, std::uint32_t mode, std::uint32_t gp) {
  GuestRam& ram = call.ram;
  const std::uint32_t manager = get_cold_singleton(ram, gp, ColdSingleton::kManager);
  std::uint32_t value = 0;
  if (mode - kFirstTableMode < kTableModeCount) {
    const std::uint32_t case_target = ram.load32(kModeJumpTable + 4 * (mode - kFirstTableMode));
    const auto known =
        std::find_if(kModeCases.begin(), kModeCases.end(),
                     [&](const ModeCase& entry) { return entry.target == case_target; });
    if (known == kModeCases.end()) throw std::runtime_error(kModeJumpTargetMessage);
    value = known->value;
  }
  save_script_context(call, manager + ManagerRecord::kReturnPositionRecord, value, gp);
  return 0;
}

}  // namespace hq7

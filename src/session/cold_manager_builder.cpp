/*
 * Lays out a manager and its surrounding objects in guest memory through one fixed sequence of
 * steps. The build function checks its inputs, opens a working image and hands that image, the
 * result and one arena to ColdBuild, whose members share the manager, registry and pool addresses.
 * Space comes from a single arena cursor, so adding, dropping or reordering a reservation moves
 * what follows it. The manager must come first, the registry before anything registers in it, the
 * pool before a task is taken from it, and the script data before the readback context, which
 * copies the manager's script data word.
 */
#include "session/cold_manager_builder.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "guest/actor_selection_record.h"
#include "guest/effect_task.h"
#include "guest/frame_runner.h"
#include "guest/guest_loop_tick.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/memory_panel.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "guest/working_image.h"
#include "persist/save_module_words.h"
#include "script/page_control.h"
#include "script/scene_pack.h"
#include "session/cold_arena.h"
#include "session/cold_engine_records.h"
#include "session/cold_manager_tables.h"
#include "text/font_object_builder.h"

namespace hq7 {

namespace {

using M = ManagerRecord;

// The manager's own vtable and those of its three embedded objects, the last three registered.
constexpr std::uint32_t kManagerVtable = 0x223610;
// These are offsets from the manager, not addresses. Each is used twice: for the vtable word
// stored there and for the address entered in the save-area registry.
constexpr std::uint32_t kSaveObjectA = 776;
constexpr std::uint32_t kSaveObjectB = 1828;
constexpr std::uint32_t kSaveObjectC = 2052;
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> kEmbeddedVtables = {{
    {kSaveObjectC, 0x223620},
    {kSaveObjectA, 0x223640},
    {kSaveObjectB, 0x223630},
}};

constexpr std::uint32_t kContextWord = 0x235F3C;
// The singleton words that an image built once already holds.
constexpr std::array<std::uint32_t, 4> kVacantWords = {kManagerAddressWord, kSaveAreaRegistryWord,
                                                       kContextWord, 0x235F40};

// The two slot tables are adjacent: 137 slots of 4 bytes from 92 end at 640, where the five
// auxiliary slots begin, and those end at 660, the first word in kClearedManagerWords. A change to
// either slot count would make the tables run into their neighbours.
constexpr std::uint32_t kManagerFactorySlots = 92;
constexpr std::uint32_t kManagerAuxSlots = 640;

constexpr std::uint32_t kRegistryBlock = 256;

// The semaphore records of the main loop's frame semaphores, with ids 1 to 4.
struct SemaphoreRecord {
  static constexpr std::uint32_t kUnowned = 0xFFFFFFFF;
};
constexpr std::uint32_t kMiddleSemaphore = 0x205598;

constexpr std::uint32_t kPoolBlock = 1792;
// The game word copied beside the pool's address, and its source.
constexpr std::uint32_t kPoolCompanionWord = 0x2388C0;
constexpr std::uint32_t kPoolCompanionSource = 0x237278;

constexpr std::uint32_t kFormatBlock = 64;

// Offset 672 is deliberately in neither this list nor kSetManagerWords. It holds the format
// stack's address, which is stored just before both lists are applied, so listing it here would
// wipe that pointer.
constexpr std::array<std::uint32_t, 22> kClearedManagerWords = {
    660, 684, 68,   692,  696,  704,  720,  724,  728,  732,  744,
    748, 812, 1852, 1856, 1860, 1864, 1868, 1900, 2056, 2100, 2104};
constexpr std::array<std::uint32_t, 4> kSetManagerWords = {664, 668, 676, 700};
// Eight words from 780 cover offsets 780 to 811. The run starts one word after the vtable at 776,
// so that vtable survives.
constexpr std::uint32_t kClearedRun = 780;
constexpr std::uint32_t kClearedRunWords = 8;
constexpr std::uint32_t kSlotWordB = 12;

constexpr std::uint32_t kBrightnessFlag = 1816;
constexpr std::uint32_t kBrightnessSpare = 1820;
constexpr std::uint32_t kBrightnessSpareB = 1824;
constexpr std::uint32_t kBrightnessLevel = 1840;
constexpr std::uint32_t kBrightnessTarget = 1844;
constexpr std::uint32_t kBrightnessStep = 1848;
constexpr std::uint32_t kBrightnessWord = 0x206260;

// A word of a member object, with its value.
struct FieldValue {
  std::uint32_t offset;
  std::uint32_t value;
};

// Only the first field_count entries of fields are written. The rest are zero-initialised and
// would act as "store 0 at offset 0": with a count of 5 instead of 4, the row for offset 32 would
// erase its own vtable 0x223660.
struct MemberRow {
  std::uint32_t manager_offset;
  std::uint32_t size;
  std::array<FieldValue, 5> fields;
  std::uint32_t field_count;
};

constexpr std::uint32_t kRegisteredMember = 32;
// Row order is placement order, so it decides the objects' addresses. A row with a count of 0,
// such as the one at offset 12, gets its block but no field values from here.
constexpr std::array<MemberRow, 11> kMembers = {{
    {8, 468, {{{0, 0x223650}, {12, 1}, {396, 0}, {400, 0}, {404, 0}}}, 5},
    {12, 120, {}, 0},
    {ManagerRecord::kPanelRecord, MemoryPanel::kSize, {{{MemoryPanel::kSetUp, 0}}}, 1},
    {20, 8, {{{0, 0}}}, 1},
    {ManagerRecord::kActorSelectionRecord,
     ActorSelectionRecord::kSize,
     {{{ActorSelectionRecord::kShown, 0}}},
     1},
    {28, 84, {{{80, 0}}}, 1},
    {kRegisteredMember, 52, {{{0, 0x223660}, {4, 0}, {44, 0}, {48, 0}}}, 4},
    {36, 20, {{{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}}}, 5},
    {40, 24, {{{16, 0}, {20, 0}}}, 2},
    {44, 20, {{{0, 0}, {4, 0}, {8, 0}}}, 3},
    {48, 20, {{{0, 0}}}, 1},
}};

struct TypedMemberRow {
  std::uint32_t manager_offset;
  std::uint32_t size;
  std::uint32_t vtable;
  std::array<FieldValue, 2> fields;
  std::uint32_t field_count;
};

constexpr std::uint32_t kRegisteredTypedMember = 2128;
// The embedded object of the registered typed member, which is what the registry holds.
constexpr std::uint32_t kEmbeddedObject = 20;
// The row's vtable goes to the arena call, while a second vtable, where there is one, is an
// ordinary field: the registered row stores 0x223CA4 at its offset 20.
constexpr std::array<TypedMemberRow, 5> kTypedMembers = {{
    {2116, 32, 0x223BE0, {{{20, 0}, {24, 1}}}, 2},
    {2124, 20, 0x223C10, {}, 0},
    {2132, 20, 0x223C40, {}, 0},
    {kRegisteredTypedMember, 48, 0x223C70, {{{28, 3}, {kEmbeddedObject, 0x223CA4}}}, 2},
    {2120, 12, 0x223CB8, {{{8, 0}}}, 1},
}};

// The readback context and its task in slots 33 to 36 of the pool.
struct ReadbackContext {
  static constexpr std::uint32_t kSize = 64;
  static constexpr std::uint32_t kActive = 0;
  static constexpr std::uint32_t kState = 4;
  static constexpr std::uint32_t kWord20 = 20;
  static constexpr std::uint32_t kTask = 48;
  static constexpr std::uint32_t kScriptData = 52;
  static constexpr std::uint32_t kWord60 = 60;
};
struct ReadbackTask {
  static constexpr std::uint32_t kFirstSlot = 33;
  static constexpr std::uint32_t kSlotCount = 4;
  static constexpr std::uint32_t kMode = 4;
  static constexpr std::uint32_t kCleanupRoutine = 0x186008;
  static constexpr std::uint32_t kPayloadSize = 64;
  // The game word that the payload's first word copies.
  static constexpr std::uint32_t kPayloadSource = 0x2386F0;
};

// The ranges are half-open, so neighbours that merely touch do not overlap: 0x100 to 0x200 against
// 0x200 to 0x300 gives false, because 0x200 < 0x200 fails.
bool overlap(std::uint64_t a_begin, std::uint64_t a_end, std::uint64_t b_begin,
             std::uint64_t b_end) {
  return a_begin < b_end && b_begin < a_end;
}

// Rejects an empty or reversed range as well as one that starts too low. The end is exclusive, so
// it may equal the size of guest RAM.
bool valid_arena(ColdArenaRange arena) {
  return arena.start >= kLowestColdArena && arena.start < arena.end && arena.end <= kGuestRamSize;
}

void check_inputs(const GuestRam& ram, const ScenarioResource& scenario, ColdArenaRange objects,
                  ColdArenaRange script, std::span<const std::uint8_t> font,
                  std::uint32_t font_address) {
  // The sum is widened to 64 bits so that it cannot wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010
  // and not 0x10, which would defeat the overlap tests below.
  const std::uint64_t font_end = std::uint64_t{font_address} + font.size();
  // The arenas must be disjoint from each other and from the font bytes, since objects and script
  // data are written into them while the font is given by its guest address. One message covers
  // every refusal, so it does not tell which condition failed.
  if (!scenario.ready || ram.in_transaction() || !valid_arena(objects) || !valid_arena(script) ||
      overlap(objects.start, objects.end, script.start, script.end) || font.empty() ||
      overlap(font_address, font_end, objects.start, objects.end) ||
      overlap(font_address, font_end, script.start, script.end)) {
    throw std::runtime_error(kInvalidColdResourcesMessage);
  }
}

// Kinds without a case of their own, including 1 and anything above 2, get 100.
std::uint32_t brightness_of(std::uint32_t story_kind) {
  switch (story_kind) {
    case 0:
      return 50;
    case 2:
      return 70;
    default:
      return 100;
  }
}

// The count is in words, not bytes: a count of 8 clears 32 bytes.
void zero_words(GuestRam& ram, std::uint32_t address, std::uint32_t count) {
  for (std::uint32_t w = 0; w < count; ++w) ram.store32(address + 4 * w, 0);
}

template <std::size_t kFields>
void write_fields(GuestRam& ram, std::uint32_t object,
                  const std::array<FieldValue, kFields>& fields, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) ram.store32(object + fields[i].offset, fields[i].value);
}

// The builder's steps on the working image; each member is one step of the construction.
class ColdBuild {
 public:
  ColdBuild(GuestRam& ram, ColdManagerResult& result, ColdArena& arena)
      : ram_(ram), result_(result), arena_(arena) {}

  // Every later step that addresses the manager relies on manager_, so this has to run first. It
  // also fills the manager's address word, one of the words that build requires to be vacant.
  std::uint32_t place_manager() {
    manager_ = arena_.reserve(M::kReservedSize);
    result_.manager = manager_;
    ram_.store32(kManagerAddressWord, manager_);
    ram_.store32(manager_, kManagerVtable);
    for (const auto& [offset, vtable] : kEmbeddedVtables) ram_.store32(manager_ + offset, vtable);
    return manager_;
  }

  void place_singletons() {
    for (const ColdSingletonRow& row : kColdSingletonTable) {
      // A word that is already filled keeps its object and takes no arena block, so the set of
      // filled words influences the addresses of everything placed later. The context word is
      // known to be zero before the build starts, so its object is always made here.
      if (ram_.load32(row.word) == 0)
        place_singleton(ram_, row, arena_.reserve(kColdSingletonBlock));
    }
    result_.context = ram_.load32(kContextWord);
    ram_.store32(manager_ + M::kModeObject, result_.context);
  }

  // Walks both factory tables, comparing the game's factory words with the expected ones before
  // making each object. Slot 2, for example, expects 0x10FDB0 at 0x22978C, gets a 4-byte object
  // with vtable 0x223DA8, and is stored at manager + 100. A mismatch throws midway, which is
  // harmless to the caller's image because these writes go to the working copy.
  void place_factory_objects() {
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < ManagerFactoryTable::kSlotCount; ++k) {
      const ManagerFactoryRow& row = kManagerFactoryTable[k];
      if (k < ManagerFactoryTable::kComparedSlotCount &&
          ram_.load32(ManagerFactoryTable::kFactoryWords + 4 * k) != row.factory) {
        throw std::runtime_error(kFactoryDiffersMessage);
      }
      // A slot whose factory makes nothing still has its word written, as 0, so it does not keep
      // whatever the memory held before.
      std::uint32_t object = 0;
      if (row.size != 0) {
        object = arena_.reserve(row.size);
        ram_.store32(object, row.vtable);
        ++count;
      }
      ram_.store32(manager_ + kManagerFactorySlots + 4 * k, object);
    }
    // With the present table this gives 115 objects and 22 empty slots. The five auxiliary objects
    // made below are not included in either number.
    result_.factory_objects = count;
    result_.empty_factory_slots = ManagerFactoryTable::kSlotCount - count;
    for (std::uint32_t k = 0; k < ManagerAuxFactoryTable::kSlotCount; ++k) {
      const ManagerAuxFactoryRow& row = kManagerAuxFactoryTable[k];
      if (ram_.load32(row.game_word) != row.factory)
        throw std::runtime_error(kFactoryDiffersMessage);
      const std::uint32_t object = arena_.reserve(ManagerAuxFactoryTable::kObjectSize);
      ram_.store32(object, row.vtable);
      ram_.store32(manager_ + kManagerAuxSlots + 4 * k, object);
    }
  }

  // The entry count has to be zero before the first register_save_area call, which appends at the
  // current count.
  void place_registry() {
    registry_ = arena_.reserve(kRegistryBlock);
    ram_.store32(registry_ + SaveAreaRegistry::kVtable, SaveAreaRegistry::kVtableAddress);
    ram_.store32(registry_ + SaveAreaRegistry::kEntryCount, 0);
    ram_.store32(registry_ + SaveAreaRegistry::kOffsetsAssigned, 0);
    result_.registry = registry_;
    ram_.store32(kSaveAreaRegistryWord, registry_);
  }

  void place_semaphores() {
    // Position decides the id, which is i + 1, so the manager's own semaphore gets 4. Each record
    // is four words: the id, the unowned marker and two zeros.
    const std::array<std::uint32_t, 4> records = {kOuterFrameSemaphoreA, kMiddleSemaphore,
                                                  kOuterFrameSemaphoreB,
                                                  manager_ + M::kFrameSemaphore};
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      ram_.store32(records[i], i + 1);
      ram_.store32(records[i] + 4, SemaphoreRecord::kUnowned);
      ram_.store32(records[i] + 8, 0);
      ram_.store32(records[i] + 12, 0);
    }
  }

  void place_font(std::span<const std::uint8_t> font, std::uint32_t font_address) {
    // The result packs two addresses: the high 32 bits are the arena cursor after the font, the
    // low 32 bits the font object. For example, 0x0060120000600000 means an object at 0x600000 and
    // a new cursor at 0x601200.
    const std::uint64_t built =
        FontObjectBuilder().build(ram_, arena_.cursor(), arena_.end(), font_address, font);
    const auto cursor = static_cast<std::uint32_t>(built >> 32);
    // The font builder allocates by itself from the cursor it is given, so the returned position
    // is checked before the arena adopts it. A cursor that moved backwards would let later
    // reservations overlay earlier objects; one equal to the end is accepted and leaves the arena
    // full.
    if (cursor < arena_.cursor() || cursor > arena_.end()) {
      throw std::out_of_range(kEscapedArenaMessage);
    }
    arena_.advance_to(cursor);
    ram_.store32(manager_ + M::kFontObject, static_cast<std::uint32_t>(built));
  }

  void place_pool_and_globals() {
    pool_ = arena_.reserve(kPoolBlock);
    ram_.store32(EffectTaskPool::kAddressWord, pool_);
    // Every slot is marked inactive first because first_free_task picks a slot by its active word;
    // leftover memory could otherwise make a free slot look taken.
    for (std::uint32_t k = 0; k < EffectTaskPool::kSlotCount; ++k) {
      const std::uint32_t task = EffectTaskPool::task(pool_, k);
      ram_.store32(task + EffectTask::kActive, 0);
      ram_.store32(task + EffectTask::kStopRequest, 0);
    }
    ram_.store32(kPoolCompanionWord, ram_.load32(kPoolCompanionSource));
    const std::vector<std::uint8_t> zeros(ScriptVariables::kSize, 0);
    ram_.write(ScriptVariables::kBase, zeros);
    ram_.store32(ScriptVariableStack::kCountWord, 0);
  }

  void place_format_stack_and_fields() {
    const std::uint32_t stack = arena_.reserve(kFormatBlock);
    const std::uint32_t element = arena_.reserve(kFormatBlock);
    place_format_stack(ram_, manager_, stack, element);
    for (const std::uint32_t offset : kClearedManagerWords) ram_.store32(manager_ + offset, 0);
    for (const std::uint32_t offset : kSetManagerWords) ram_.store32(manager_ + offset, 1);
    zero_words(ram_, manager_ + kClearedRun, kClearedRunWords);
    // Registry order follows call order: the objects at 776, 1828 and 2052, then the member at 32,
    // then the embedded part of the typed member at 2128. These five calls use five of the 20
    // entries the registry accepts.
    register_save_area(ram_, registry_, manager_ + kSaveObjectA);
    for (std::uint32_t k = 0; k < M::kSceneEffectSlotCount; ++k) {
      const std::uint32_t slot = manager_ + M::kSceneEffectSlots + M::kSceneEffectSlotSize * k;
      ram_.store32(slot, 0);
      ram_.store32(slot + kSlotWordB, 0);
    }
    ram_.store32(manager_ + kBrightnessFlag, 1);
    ram_.store32(manager_ + kBrightnessSpare, 0);
    ram_.store32(manager_ + kBrightnessSpareB, 0);
    // The story word is read from the working image, and its level goes to three places. Story
    // kind 2, for example, puts 70 in the level, the target and the game's word, with a step of 0.
    const std::uint32_t level = brightness_of(ram_.load32(SaveModuleWords::kStoryProgram));
    ram_.store32(manager_ + kBrightnessLevel, level);
    ram_.store32(manager_ + kBrightnessTarget, level);
    ram_.store32(manager_ + kBrightnessStep, 0);
    ram_.store32(kBrightnessWord, level);
    ram_.store32(SceneFadeWords::kCompleteCallback, SceneFadeWords::kKnownCallback);
    register_save_area(ram_, registry_, manager_ + kSaveObjectB);
    register_save_area(ram_, registry_, manager_ + kSaveObjectC);
  }

  void place_members() {
    for (const MemberRow& row : kMembers) {
      const std::uint32_t object =
          arena_.place_member(ram_, manager_, row.manager_offset, row.size);
      write_fields(ram_, object, row.fields, row.field_count);
      if (row.manager_offset == kRegisteredMember) register_save_area(ram_, registry_, object);
    }
  }

  void place_readback() {
    const std::uint32_t context = arena_.reserve(ReadbackContext::kSize);
    ram_.store32(context + ReadbackContext::kState, 0);
    ram_.store32(context + ReadbackContext::kActive, 1);
    // Only slots 33 to 36 are searched, which keeps this task clear of slots 10 to 12 used by the
    // choice task. A result of 0 means that all four are active.
    const std::uint32_t task =
        first_free_task(ram_, pool_, ReadbackTask::kFirstSlot, ReadbackTask::kSlotCount);
    if (task == 0) throw std::runtime_error(kReadbackPoolExhaustedMessage);
    // Pool setup cleared just two words per slot, so the whole task is zeroed here before its
    // fields are set.
    zero_words(ram_, task, EffectTaskPool::kTaskWords);
    ram_.store32(task + EffectTask::kActive, 1);
    ram_.store32(task + EffectTask::kMode, ReadbackTask::kMode);
    ram_.store32(task + EffectTask::kPhase, 1);
    ram_.store32(task + EffectTask::kCleanupRoutine, ReadbackTask::kCleanupRoutine);
    const std::uint32_t payload = arena_.reserve(ReadbackTask::kPayloadSize);
    ram_.store32(task + EffectTask::kPayload, payload);
    ram_.store32(payload, ram_.load32(ReadbackTask::kPayloadSource));
    ram_.store32(context + ReadbackContext::kTask, task);
    // This copies the word's value at this moment and does not follow later changes, so the step
    // has to run after the script data has been built.
    ram_.store32(context + ReadbackContext::kScriptData, ram_.load32(manager_ + M::kScriptData));
    ram_.store32(context + ReadbackContext::kWord20, 0);
    ram_.store32(context + ReadbackContext::kWord60, 0);
    ram_.store32(manager_ + M::kReadbackContext, context);
  }

  void place_typed_members() {
    for (const TypedMemberRow& row : kTypedMembers) {
      const std::uint32_t object =
          arena_.place_typed_member(ram_, manager_, row.manager_offset, row.size, row.vtable);
      write_fields(ram_, object, row.fields, row.field_count);
      if (row.manager_offset == kRegisteredTypedMember) {
        // The registry receives the address 20 bytes into the object, where the second vtable was
        // just written, not the start of the object.
        register_save_area(ram_, registry_, object + kEmbeddedObject);
      }
    }
  }

 private:
  // The working image, the result and the arena belong to build and are only referenced here.
  // Build continues with the same arena after the last step, so its cursor already accounts for
  // all of these objects.
  GuestRam& ram_;
  ColdManagerResult& result_;
  ColdArena& arena_;
  std::uint32_t manager_ = 0;
  std::uint32_t registry_ = 0;
  std::uint32_t pool_ = 0;
};

}  // namespace

ColdManagerResult ColdManagerBuilder::build(ColdManagerResult& result, GuestRam& ram,
                                            ScenarioResource& scenario, ColdArenaRange objects,
                                            ColdArenaRange script, ChoiceServices* services,
                                            std::span<const std::uint8_t> font,
                                            std::uint32_t font_address,
                                            const ScenePackLayout* layout) const {
  check_inputs(ram, scenario, objects, script, font, font_address);
  // These words are tested on the caller's image before the copy is made, so an image that already
  // holds a manager is refused early.
  for (const std::uint32_t word : kVacantWords) {
    if (ram.load32(word) != 0) throw std::runtime_error(kOccupiedSingletonsMessage);
  }

  WorkingImage working(ram);
  GuestRam& w = working.ram();
  ColdArena arena(objects.start, objects.end);
  // The result is reset only after the checks pass. If a later step throws, it may hold some
  // addresses from the abandoned build, so it is meaningful only once build has returned.
  result = ColdManagerResult{};
  ColdBuild step(w, result, arena);

  const std::uint32_t manager = step.place_manager();
  if (layout != nullptr) place_scene_provider(w, layout->provider);
  step.place_singletons();
  step.place_factory_objects();
  step.place_registry();
  step.place_semaphores();
  step.place_font(font, font_address);
  step.place_pool_and_globals();
  step.place_format_stack_and_fields();
  // The routine is given the manager's address, so it runs only after the font object and the
  // format stack have been attached to the manager.
  router_.call(dispatcher_, w, PageControlEntry::kClearTextPage, manager, 0, 0, 0, nullptr);
  if (layout != nullptr) {
    place_scene_registry(w, layout->provider, layout->registry, layout->image, layout->file,
                         layout->index, layout->index_size);
  }
  step.place_members();
  // The script builder works on a copy, so the caller's scenario stays whole if this step or a
  // later one throws.
  ScenarioResource copy = scenario;
  result.script_summary =
      ScriptDataBuilder(dispatcher_).build(w, copy, script.start, script.end, services);
  step.place_readback();
  step.place_typed_members();
  place_choice_task(w, arena, manager);
  // Read after the choice task, whose payload is the last reservation, so that the position lies
  // beyond every object.
  result.cold_heap_position = arena.cursor();

  working.publish(ram);
  // The scenario is released only after publishing. Clearing ready makes a second build with the
  // same resource fail in check_inputs.
  scenario.bytes.clear();
  scenario.bytes.shrink_to_fit();
  scenario.ready = false;
  return result;
}

}  // namespace hq7

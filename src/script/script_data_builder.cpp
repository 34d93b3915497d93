/*
 * Builds the interpreter object and everything hanging from it on a scratch copy of guest memory.
 * check_session reads the live session first, then place_object fixes the addresses of the record
 * and the scenario image, and the script index is built around them. The end of the index becomes
 * the start of a ScriptArena, from which the option blocks, argument blocks, history tables and,
 * when there is none yet, the save registry are taken in that order. Positions are read back from
 * the record only after the transfer to the initial label, and publishing the copy comes last.
 */
#include "script/script_data_builder.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/save_area_registry.h"
#include "guest/working_image.h"
#include "script/label_history_entry.h"
#include "script/registration_calls.h"
#include "script/scenario_link.h"
#include "script/scr_block.h"
#include "script/script_data_record.h"
#include "script/script_data_services.h"
#include "script/script_index.h"

namespace hq7 {

namespace {

// Lowest guest address of the objects the build checks and places: above the game executable's
// data.
constexpr std::uint32_t kServiceObjectFloor = 0x240000;

// The manager's mode context in the game's normal mode.
struct ModeContext {
  static constexpr std::uint32_t kSize = 52;
  static constexpr std::uint32_t kVtable = 0;
  static constexpr std::uint32_t kModeWord = 4;
};
constexpr std::uint32_t kNormalModeContextVtable = 0x223660;

// The loaded-file slot of the scenario: guest address and size; empty is {0, 0xFFFFFFFF}.
constexpr std::uint32_t kScenarioFileSlot = kGuestFileSlots + 8 * 3;
constexpr std::uint32_t kEmptyFileSlotSize = 0xFFFFFFFF;

// Lengths of the default names in bytes, without the NUL; check_session demands an exact match, so
// a shorter or longer text at those addresses is refused.
constexpr std::uint32_t kDefaultHeroNameLength = 2;
constexpr std::uint32_t kDefaultHeroineNameLength = 4;

// Each block takes more than this from the arena, because reserve_script_arena rounds the end up
// too: 1098 bytes at 128-byte alignment use 1152.
constexpr std::uint32_t kOptionBlockSize = 1098;
constexpr std::uint32_t kBlockAlignment = 128;
constexpr std::uint32_t kRegistryAlignment = 64;

// Option letter i: a full-width capital A + i and a full-width colon between the option codes.
constexpr std::array<std::uint8_t, 22> option_letter_code(std::uint32_t i) {
  return {0x50,
          0x00,
          0x00,
          0x00,
          0x00,
          0x43,
          0x09,
          0x2B,
          0x02,
          0x82,
          static_cast<std::uint8_t>(0x60 + i),
          0x81,
          0x46,
          0x03,
          0x50,
          0x00,
          0x00,
          0x00,
          0x00,
          0x43,
          0x00,
          0x1B};
}

// Rejected input or session state becomes a runtime_error. The placement mismatch in build throws
// logic_error instead, so a caller can tell the two apart.
[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// Half-open ranges, the first given by its size and the second by its end. The 64-bit parameters
// keep a + a_size from wrapping. Neighbours do not overlap: 0x300000 with size 0x40 against a
// range starting at 0x300040 gives false.
bool overlaps(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_end) {
  return a < b_end && b < a + a_size;
}

// A service object's address lies in guest memory above the executable's data, word aligned and
// outside the arena.
bool valid_service_object(std::uint32_t address, std::uint32_t size, std::uint32_t arena_start,
                          std::uint32_t arena_end) {
  // The upper bound is written as RAM size minus object size, so no sum of address and size can
  // wrap past 32 bits and slip through.
  return address >= kServiceObjectFloor && address <= kGuestRamSize - size && address % 4 == 0 &&
         !overlaps(address, size, arena_start, arena_end);
}

// The name of exactly length non-zero bytes and its NUL at address.
bool holds_name_of_length(GuestRam& ram, std::uint32_t address, std::uint32_t length) {
  // The bounded read limits the name from above; the size comparison also rejects a shorter one.
  const std::optional<std::string> name = read_bounded_guest_text(ram, address, length);
  return name && name->size() == length;
}

// Returns the manager's address.
std::uint32_t check_session(GuestRam& session, const ScenarioResource& resource,
                            std::uint32_t arena_start, std::uint32_t arena_end) {
  // The recorded size must equal the vector's, since build uses the size field for placement and
  // the vector for the copy. Exactly 0x800000 bytes still passes.
  if (!resource.ready || resource.bytes.empty() ||
      resource.bytes.size() > kMaxScenarioResourceSize || resource.size != resource.bytes.size()) {
    refuse(kScenarioResourceMessage);
  }
  // The arena is half-open, so arena_end may equal the RAM size, while an empty arena is refused.
  if (arena_start < kServiceObjectFloor || arena_start >= arena_end || arena_end > kGuestRamSize ||
      session.in_transaction()) {
    refuse(kReservationStateMessage);
  }
  // Each pointer is validated before anything is read through it: first the manager, then the
  // context that the manager points to.
  const std::uint32_t manager = session.load32(kManagerAddressWord);
  if (!valid_service_object(manager, ManagerRecord::kSize, arena_start, arena_end)) {
    refuse(kServiceObjectMessage);
  }
  const std::uint32_t context = session.load32(manager + ManagerRecord::kPageRecord);
  if (!valid_service_object(context, ModeContext::kSize, arena_start, arena_end)) {
    refuse(kServiceObjectMessage);
  }
  if (overlaps(context, ModeContext::kSize, manager, manager + ManagerRecord::kSize) ||
      session.load32(context + ModeContext::kVtable) != kNormalModeContextVtable ||
      session.load32(context + ModeContext::kModeWord) != 0) {
    refuse(kModeContextMessage);
  }
  // The word counts as an existing object only if it points into range and the target starts with
  // the interpreter's vtable address. Zero or a leftover value therefore does not block the build.
  const std::uint32_t owned = session.load32(manager + ManagerRecord::kScriptData);
  if (owned >= kServiceObjectFloor && owned <= kGuestRamSize - ScriptDataRecord::kSize &&
      session.load32(owned) == kScriptDataVtable) {
    refuse(kAlreadyConstructedMessage);
  }
  // A zero word is accepted: register_for_saving then creates the registry. An existing one must
  // stay clear of the arena, the manager and the context.
  const std::uint32_t registry = session.load32(kSaveAreaRegistryWord);
  if (registry != 0) {
    if (!valid_service_object(registry, SaveAreaRegistry::kSize, arena_start, arena_end)) {
      refuse(kServiceObjectMessage);
    }
    if (overlaps(registry, SaveAreaRegistry::kSize, manager, manager + ManagerRecord::kSize) ||
        overlaps(registry, SaveAreaRegistry::kSize, context, context + ModeContext::kSize) ||
        session.load32(registry + SaveAreaRegistry::kVtable) != SaveAreaRegistry::kVtableAddress) {
      refuse(kRegistrySingletonMessage);
    }
  }
  // write_record_header copies these names and stores this vtable address, so both must already be
  // present in the session's memory.
  if (!holds_name_of_length(session, kDefaultHeroName, kDefaultHeroNameLength) ||
      !holds_name_of_length(session, kDefaultHeroineName, kDefaultHeroineNameLength) ||
      session.load32(kScriptDataVtable) != kScriptDataVtableFirstEntry) {
    refuse(kExecutableConstantsMessage);
  }
  if (session.load32(kScenarioFileSlot) != 0) refuse(kSlotPublishedMessage);
  return manager;
}

// Where the object and the image go: the label table behind the image must start on a 128-byte
// boundary, so the object moves up by 64 bytes when it would not.
struct ObjectPlacement {
  std::uint32_t script_data;
  std::uint32_t image_base;
};

// Rounds the record, the image and the expected label table in turn. If the table would land on
// 0x3010C0, which leaves 64 modulo 128, moving the record and the image up by 64 puts it on
// 0x301100. The arithmetic stays in 64 bits until the RAM checks have passed, and only then are
// the addresses narrowed.
ObjectPlacement place_object(std::uint32_t arena_start, std::uint32_t arena_end,
                             std::uint64_t image_size) {
  std::uint64_t object = align_up(arena_start, ScriptDataRecord::kAlignment);
  std::uint64_t image = align_up(object + ScriptDataRecord::kSize, ScriptDataRecord::kAlignment);
  const std::uint64_t table = align_up(image + image_size, ScriptDataRecord::kAlignment);
  if (object > kGuestRamSize || image > kGuestRamSize || table > kGuestRamSize) {
    refuse(kAllocationExceedsRamMessage);
  }
  // The record size and image size do not change, so shifting the record by one alignment step
  // shifts the image and the table by the same amount.
  if (table % kBlockAlignment != 0) {
    object += ScriptDataRecord::kAlignment;
    image = align_up(object + ScriptDataRecord::kSize, ScriptDataRecord::kAlignment);
    if (object > kGuestRamSize || image > kGuestRamSize) refuse(kAllocationExceedsRamMessage);
  }
  if (image + image_size > arena_end) refuse(kAssetExceedsArenaMessage);
  return {static_cast<std::uint32_t>(object), static_cast<std::uint32_t>(image)};
}

// The scratch copy still holds whatever the session had at this address, so the words are written
// explicitly. A zero in the block table matters in particular: script_block_address treats it as
// an empty entry.
void write_record_header(GuestRam& ram, std::uint32_t s) {
  ram.store32(s + ScriptDataRecord::kVtable, kScriptDataVtable);
  for (std::uint32_t b = 0; b < ScriptDataRecord::kBlockTableSize; ++b) {
    ram.store32(s + script_data_block_word(b), 0);
  }
  for (const std::uint32_t offset :
       {ScriptDataRecord::kCurrentBlock, ScriptDataRecord::kReadPointer0,
        ScriptDataRecord::kReadPointer1, ScriptDataRecord::kRecordScopeFlag,
        ScriptDataRecord::kPendingLink, ScriptDataRecord::kWord348, ScriptDataRecord::kEndFlag,
        ScriptDataRecord::kLastRegisteredName}) {
    ram.store32(s + offset, 0);
  }
  ram.store32(s + ScriptDataRecord::kCurrentLabel, ScriptDataRecord::kNoLabel);
  ram.store32(s + ScriptDataRecord::kMediaIndex, ScriptDataRecord::kNoMediaIndex);
  ram.store32(s + ScriptDataRecord::kProgressEnabled, 1);
  ram.store32(s + ScriptDataRecord::kForceRegistration, 1);
  // One zero byte makes a slot an empty string; its remaining bytes keep their old contents.
  for (std::uint32_t slot = 0; slot < ScriptDataRecord::kArgumentSlotCount; ++slot) {
    ram.store8(s + script_data_argument_slot(slot), 0);
  }
  // The default names, each copied with its NUL and never past its slot.
  const std::pair<std::uint32_t, std::uint32_t> names[] = {{0, kDefaultHeroName},
                                                           {1, kDefaultHeroineName}};
  for (const auto& [slot, source] : names) {
    const std::optional<std::string> name =
        read_bounded_guest_text(ram, source, ScriptDataRecord::kArgumentSlotSize - 1);
    if (!name) refuse(kExecutableConstantsMessage);
    const std::uint32_t destination = s + script_data_argument_slot(slot);
    ram.write(destination,
              {reinterpret_cast<const std::uint8_t*>(name->c_str()), name->size() + 1});
  }
}

// Points the code boundary at the start of the symbol area, so the block has no symbols and its
// code begins there. Offset 0 in such a block is then the first code byte, which is where the
// option and argument jumps in the methods land.
void write_synthetic_block_header(GuestRam& ram, std::uint32_t block) {
  ram.store32(block + ScrBlock::kSpareWord, 0);
  ram.store32(block + ScrBlock::kCodeBoundary, block + ScrBlock::kSymbols);
}

// The initial label name at image +32: non-empty and terminated within its 64 bytes.
void check_initial_label(GuestRam& ram, std::uint32_t name) {
  // An empty name would pass the bounded read, so it is tested separately. The limit of one less
  // than the field leaves room for the NUL.
  if (ram.load8(name) == 0 ||
      !read_bounded_guest_text(ram, name, ScenarioLinkHeader::kInitialLabelSize - 1)) {
    refuse(kInitialLabelMessage);
  }
}

// Appends the record to the save registry, creating an empty registry first if the word is zero.
// The old count is the index of the new entry, and the count is raised only after the entry is
// filled.
std::uint32_t register_for_saving(GuestRam& ram, ScriptArena& arena, std::uint32_t s,
                                  std::uint32_t label_count, ScriptDataPlacement& result) {
  std::uint32_t registry = ram.load32(kSaveAreaRegistryWord);
  if (registry == 0) {
    registry = reserve_script_arena(arena, SaveAreaRegistry::kSize, kRegistryAlignment);
    ram.store32(registry + SaveAreaRegistry::kVtable, SaveAreaRegistry::kVtableAddress);
    ram.store32(registry + SaveAreaRegistry::kEntryCount, 0);
    ram.store32(registry + SaveAreaRegistry::kOffsetsAssigned, 0);
    ram.store32(kSaveAreaRegistryWord, registry);
  }
  const std::uint32_t entry = ram.load32(registry + SaveAreaRegistry::kEntryCount);
  if (entry >= SaveAreaRegistry::kMaxEntries) refuse(kRegistryFullMessage);
  // Adding 0x9F, which is 96 + 63, and clearing the low six bits rounds up to 64. Ten labels give
  // 80 + 159 = 239, cut to 192; four labels give 191, cut to 128. The sum is 64 bits wide so the
  // size check sees the true value before it is narrowed.
  const std::uint64_t size = (std::uint64_t{8} * label_count + 0x9F) & ~std::uint64_t{0x3F};
  if (size > kGuestRamSize) refuse(kAllocationExceedsRamMessage);
  result.save_registry = registry;
  result.registry_entry = entry;
  result.registered_size = static_cast<std::uint32_t>(size);
  const std::uint32_t slot = SaveAreaRegistry::entry(registry, entry);
  ram.store32(slot + SaveAreaRegistry::kEntryObject, s);
  ram.store32(slot + SaveAreaRegistry::kEntryBytes, result.registered_size);
  ram.store32(registry + SaveAreaRegistry::kEntryCount, entry + 1);
  return registry;
}

}  // namespace

std::uint32_t reserve_script_arena(ScriptArena& arena, std::uint32_t size,
                                   std::uint32_t alignment) {
  // Both ends are rounded, so the next reservation with the same alignment starts directly at the
  // cursor. From cursor 0x300010, size 0x20 at alignment 0x80 returns 0x300080 and leaves the
  // cursor at 0x300100. A size of zero returns the aligned address without using space after it.
  const std::uint64_t start = align_up(arena.cursor, alignment);
  const std::uint64_t cursor = align_up(start + size, alignment);
  if (start > kGuestRamSize || cursor > kGuestRamSize) refuse(kAllocationExceedsRamMessage);
  if (cursor > arena.end) refuse(kScriptArenaExhaustedMessage);
  arena.cursor = static_cast<std::uint32_t>(cursor);
  return static_cast<std::uint32_t>(start);
}

ScriptDataPlacement ScriptDataBuilder::build(GuestRam& session, ScenarioResource& resource,
                                             std::uint32_t arena_start, std::uint32_t arena_end,
                                             ChoiceServices* choice_services) const {
  const std::uint32_t manager = check_session(session, resource, arena_start, arena_end);

  WorkingImage working(session);
  GuestRam& ram = working.ram();

  const std::uint32_t image_size = resource.size;
  const ObjectPlacement placement = place_object(arena_start, arena_end, image_size);
  const std::uint32_t s = placement.script_data;
  const std::uint32_t n = placement.image_base;
  write_record_header(ram, s);
  ram.write(n, resource.bytes);

  // The slot is filled only long enough to read the published address back for the comparison
  // below; it is then returned to its empty state, so the finished image has no file in it.
  ram.store32(kScenarioFileSlot, n);
  ram.store32(kScenarioFileSlot + 4, image_size);
  const std::uint32_t published = ram.load32(kScenarioFileSlot);
  ram.store32(kScenarioFileSlot, 0);
  ram.store32(kScenarioFileSlot + 4, kEmptyFileSlotSize);

  // The index reads the same bytes the slot published: the resource's own.
  const ScriptIndex index = ScriptIndexBuilder::build(ram, resource.bytes, s, arena_end);
  // place_object and the index builder each work out addresses. The record, the image and the
  // table alignment have to agree, or every later pointer would refer to the wrong place.
  if (index.header != s || index.image_base != published ||
      index.label_table % kBlockAlignment != 0) {
    throw std::logic_error(kPlacementContractMessage);
  }
  // Reservations start behind the label table, so they cannot overwrite the record, the image or
  // the index.
  ScriptArena arena{index.label_table_end, arena_end};

  ScriptDataPlacement result;
  result.script_data = index.header;
  result.image_base = index.image_base;
  result.block_count = index.block_count;
  result.label_count = index.label_count;
  result.label_table = index.label_table;
  result.label_table_end = index.label_table_end;
  {
    // The inner scope closes the transaction and the budget before the copy is published. An
    // exception inside it leaves without reaching commit or publish.
    const NativeAccessBudget budget(ram, NativeAccessBudget::kBuilderCount);
    GuestTransaction transaction(ram);

    for (std::uint32_t i = 0; i < ScriptDataRecord::kOptionBlockCount; ++i) {
      const std::uint32_t block = reserve_script_arena(arena, kOptionBlockSize, kBlockAlignment);
      ram.store32(s + script_data_block_word(ScriptDataRecord::kFirstOptionBlock + i), block);
      write_synthetic_block_header(ram, block);
      const auto code = option_letter_code(i);
      ram.write(block + ScrBlock::kSymbols, code);
    }
    for (std::uint32_t i = 0; i < ScriptDataRecord::kArgumentBlockCount; ++i) {
      const std::uint32_t block =
          reserve_script_arena(arena, ArgumentTextBlock::kSize, kBlockAlignment);
      ram.store32(s + script_data_block_word(ScriptDataRecord::kFirstArgumentBlock + i), block);
      write_synthetic_block_header(ram, block);
      // The text passed in is the slot's own address, so the slots must already hold their default
      // names or empty strings.
      run_script_data_entry(ram, ScriptDataEntry::kSetArgument, s, i,
                            s + script_data_argument_slot(i));
    }

    const std::uint32_t initial_name = n + ScenarioLinkHeader::kInitialLabel;
    check_initial_label(ram, initial_name);
    const auto block = static_cast<std::uint32_t>(
        run_script_data_entry(ram, ScriptDataEntry::kFindLabelBlock, s, initial_name));
    result.initial_block = block;
    // Tested before the transfer, which takes the block as its destination.
    if (block >= index.block_count) refuse(kInitialLabelNotFoundMessage);

    run_script_data_transfer(dispatcher_, ram, s, block, initial_name, 0, choice_services);
    run_script_data_entry(ram, ScriptDataEntry::kSyncReadPointer1, s);

    // write_record_header left these two at "no label" and zero, so they carry a position only
    // after the transfer.
    result.initial_label = ram.load32(s + ScriptDataRecord::kCurrentLabel);
    result.read_pointer = ram.load32(s + ScriptDataRecord::kReadPointer0);
    const std::uint32_t block_base = ram.load32(s + script_data_block_word(block));
    // With a code boundary of 0x301200 and a read pointer of 0x301240 the offset is 0x40.
    result.code_offset = result.read_pointer - ram.load32(block_base + ScrBlock::kCodeBoundary);

    const std::uint32_t label_count = ram.load32(s + ScriptDataRecord::kLabelCount);
    // The method label_variable_entry checks label ids against this count, and copy_table takes
    // its length from it.
    ram.store32(s + ScriptDataRecord::kHistoryEntryCount, label_count);
    const std::uint32_t table_size = LabelHistoryEntry::kSize * label_count;
    result.history_table = reserve_script_arena(arena, table_size, kBlockAlignment);
    ram.store32(s + ScriptDataRecord::kHistoryTable, result.history_table);
    // The saved tables are only reserved. They get contents when a push copies the current table
    // into them, and the zero save depth below marks them all as unused.
    for (std::uint32_t i = 0; i < ScriptDataRecord::kSavedHistoryTableCount; ++i) {
      result.saved_history_tables[i] = reserve_script_arena(arena, table_size, kBlockAlignment);
      ram.store32(s + ScriptDataRecord::kSavedHistoryTables + 4 * i,
                  result.saved_history_tables[i]);
    }

    ram.store32(s + ScriptDataRecord::kSaveDepth, 0);
    for (std::uint32_t i = 0; i < label_count; ++i) {
      const std::uint32_t entry = result.history_table + LabelHistoryEntry::kSize * i;
      ram.store32(entry + LabelHistoryEntry::kWord0, LabelHistoryEntry::kInitialWord0);
      // Word 0 is replaced outright, but word 1 keeps the bits under kKeptWord1Bits as memory
      // already had them.
      const std::uint32_t kept =
          ram.load32(entry + LabelHistoryEntry::kWord1) & LabelHistoryEntry::kKeptWord1Bits;
      ram.store32(entry + LabelHistoryEntry::kWord1, LabelHistoryEntry::kInitialWord1 | kept);
    }
    ram.store32(s + ScriptDataRecord::kLinkCacheValid, 0);

    // Must come before the cursor is recorded, because it may take the registry from the arena.
    register_for_saving(ram, arena, s, label_count, result);
    ram.store32(manager + ManagerRecord::kScriptData, s);
    result.arena_cursor = arena.cursor;

    transaction.commit();
  }

  working.publish(session);
  // Reached only after the publish, so a failed build leaves the resource usable. Clearing ready
  // makes check_session refuse the same resource a second time.
  resource.bytes.clear();
  resource.bytes.shrink_to_fit();
  resource.ready = false;
  return result;
}

}  // namespace hq7

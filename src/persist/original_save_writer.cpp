/*
 * Builds the game's save state in guest memory and fills one of two checkpoint banks from the live
 * game data. OriginalSaveWriter::install must run first: it lays out the live header, whose
 * descriptors give each section its save area, and stores the bank addresses. active_card_bank
 * then walks the sections and calls each writer through the router, which leads back to
 * OriginalSaveWriter::call and one write function per section. The live header is the shared
 * state: install and the checkpoint both change it, and the header section copies it whole into
 * the bank. Failed checks throw, leaving it to a guest transaction to undo earlier stores.
 */
#include "persist/original_save_writer.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "guest/guest_hex.h"
#include "guest/guest_string.h"
#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/nested_guest_call.h"
#include "guest/save_area_registry.h"
#include "guest/script_variables.h"
#include "persist/card_thread_record.h"
#include "persist/save_module_words.h"

namespace hq7 {

namespace {

using Words = SaveModuleWords;
using Sources = CheckpointSources;
using Sections = CheckpointSections;
using Header = SaveHeader;
using Descriptor = SectionDescriptor;
using Registry = SaveAreaRegistry;

constexpr std::uint32_t kLiveHeader = Header::kLive;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
// The most a save area, the registry's objects together or a workspace may take: one bank.
constexpr std::uint32_t kBankLimit = SaveRecord::kBufferSize;

// The result is a guest address inside the live header, so a store through it changes the layout
// that later checkpoints use.
std::uint32_t live_descriptor(std::uint32_t section, std::uint32_t field) {
  return Header::descriptor(kLiveHeader, section) + field;
}

void store_words(GuestRam& ram, std::uint32_t address, std::span<const std::uint32_t> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    ram.store32(address + 4 * static_cast<std::uint32_t>(i), words[i]);
  }
}

// Copies the characters of the string at source, at most limit, without its NUL.
void copy_characters(GuestRam& ram, std::uint32_t destination, std::uint32_t source,
                     std::uint32_t limit) {
  // Since the NUL is not stored, the destination keeps its old bytes after the last character.
  // write_header_section therefore clears each field before it copies.
  for (std::uint32_t i = 0; i < limit; ++i) {
    const std::uint8_t byte = ram.load8(source + i);
    if (byte == 0) return;
    ram.store8(destination + i, byte);
  }
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// ---- install -------------------------------------------------------------------------------

// The story program words; an older state that has its banks but not these words has its card
// wake words set so that worker B starts over.
void install_program_words(GuestRam& ram) {
  // The stored value is program + 1, so program 0 is installed as 1 and a zero here can only mean
  // that these words are not set yet.
  if (ram.load32(Words::kInstalledProgram) != 0) return;
  const std::uint32_t program = ram.load32(Words::kStoryProgram);
  if (program >= Words::kStoryProgramCount) throw std::runtime_error(kUnknownCardProgramMessage);
  ram.store32(Words::kInstalledProgram, program + 1);
  ram.store32(Words::kProgramKind, program + 1);
  // install calls this before it stores the bank addresses, so a fresh image leaves here and its
  // wake words stay untouched.
  if (ram.load32(Words::buffer_word(0)) == 0 || ram.load32(Words::kCurrentCode) == 0) return;
  ram.store32(Words::kPortsResetFlag, 1);
  ram.store32(Words::kTableResetFlag, 1);
  ram.store32(kCardWakeWordB, 1);
  ram.store32(kCardRequestWord, 0);
}

// The live header in its set-up state; section 5's save-area size, which the time chart's layout
// set before, survives it.
void set_up_live_header(GuestRam& ram) {
  const std::uint32_t chart_area = live_descriptor(Sections::kTimeChart, Descriptor::kExtraLength);
  // build_save_header rewrites every descriptor of the live header, so the size has to be read
  // before that call and put back after it.
  const std::uint32_t chart_area_size = ram.load32(chart_area);
  build_save_header(ram, kLiveHeader);
  ram.store32(chart_area, chart_area_size);
}

void reset_state_records(GuestRam& ram) {
  reset_state_record(ram, AutoSaveWords::kRecord);
  reset_state_record(ram, SaveRequest::kPosted);
  reset_state_record(ram, SaveRequest::kPendingSystemRecord);
  ram.store32(SaveRequest::kPendingSystemRecord + SaveRequest::kBuffer, 0);
  ram.store32(SaveRequest::kPendingSystemRecord + SaveRequest::kCopy, 0);
  // The copy comes last so that the last-posted record starts out equal to the pending one, with
  // its buffer and copy words already zero.
  guest_memcpy(ram, SaveRequest::kLastPosted, SaveRequest::kPendingSystemRecord,
               SaveRequest::kSize);
}

// Gives each registered object its slot's offset, one after the other from 0; returns the total.
std::uint32_t assign_registry_offsets(GuestRam& ram) {
  const std::uint32_t registry = ram.load32(kSaveAreaRegistryWord);
  const std::uint32_t count = ram.load32(registry + Registry::kEntryCount);
  if (count > Registry::kMaxEntries) throw std::runtime_error(kInvalidRegistryCountMessage);
  ram.store32(registry + Registry::kOffsetsAssigned, 1);
  // For example, objects of 32, 4 and 16 bytes get the offsets 0, 32 and 36, and the total is 52.
  // The total becomes the size of section 1's save area.
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = Registry::entry(registry, i);
    ram.store32(entry + Registry::kEntryOffset, total);
    const std::uint32_t size = ram.load32(entry + Registry::kEntryBytes);
    // The total never exceeds kBankLimit, so the subtraction cannot wrap. Adding first and
    // comparing afterwards could overflow with a huge size.
    if (size > kBankLimit - total) throw std::runtime_error(kOversizedRegistryMessage);
    total += size;
  }
  return total;
}

// Places the sections' save areas from the fixed part's end, each on a 16-byte boundary; returns
// the end of the last.
std::uint32_t lay_out_save_areas(GuestRam& ram) {
  // Needs the final area sizes in the live descriptors, so install stores those of sections 1 and
  // the signature first. An area of 20 bytes moves the position on by 32, because the next area
  // starts on the following 16-byte boundary. With no areas at all the result is the end of the
  // fixed part.
  std::uint32_t position = SaveRecord::kFixedPartEnd;
  for (std::uint32_t section = 0; section < Header::kSectionCount; ++section) {
    const std::uint32_t size = ram.load32(live_descriptor(section, Descriptor::kExtraLength));
    // A section without an area takes no space, and its offset stays as build_save_header left it.
    if (size == 0) continue;
    if (size > kBankLimit - position) throw std::runtime_error(kOversizedSaveAreaMessage);
    ram.store32(live_descriptor(section, Descriptor::kExtraOffset), position);
    position = static_cast<std::uint32_t>(align_up(position + size, SaveRecord::kAreaAlignment));
  }
  return position;
}

// Both the minimum and the rounding can raise the size above the areas' end, so the limit is
// checked on the rounded value. The 64-bit type keeps the rounded value whole until that check.
std::uint32_t workspace_size(std::uint32_t areas_end) {
  const std::uint64_t workspace =
      align_up(std::max(areas_end, SaveRecord::kMinimumWorkspace), SaveRecord::kWorkspaceGranule);
  if (workspace > kBankLimit) throw std::runtime_error(kWorkspaceExceededMessage);
  return static_cast<std::uint32_t>(workspace);
}

// ---- the card directory image --------------------------------------------------------------

void publish_card_port_records(GuestRam& ram) {
  for (std::uint32_t port = 0; port < CardPortStatus::kPortCount; ++port) {
    // Only the second word differs between the records: it holds the port's own number.
    const std::array<std::uint32_t, 9> words = {0,        port,     kAllOnes, 0, kAllOnes,
                                                kAllOnes, kAllOnes, kAllOnes, 0};
    store_words(ram, CardPortStatus::published(port), words);
  }
}

// Clears the slot words, then gives each slot a directory entry whose first part is zero and whose
// rest is kEntryWords, and lastly a set-up header. Each build_save_header call here also clears
// the argument texts of the live header, so a checkpoint has to copy the live header into its bank
// before this runs.
void build_card_directory_image(GuestRam& ram, std::uint32_t image) {
  using D = CardDirectoryImage;
  ram.store32(image + D::kWord0, 0);
  zero_guest_range(ram, image + D::kSlotWords, D::kEntries - D::kSlotWords);
  for (std::uint32_t slot = 0; slot < D::kSlotCount; ++slot) {
    const std::uint32_t entry = D::entry(image, slot);
    zero_guest_range(ram, entry, D::kEntryCleared);
    store_words(ram, entry + D::kEntryCleared, D::kEntryWords);
  }
  for (std::uint32_t slot = 0; slot < D::kSlotCount; ++slot) {
    build_save_header(ram, D::header(image, slot));
  }
}

// The first checkpoint's hand-over to worker B: the published port records and the directory
// image, then the posted request and the wake.
void publish_first_checkpoint(GuestRam& ram) {
  publish_card_port_records(ram);
  const std::uint32_t image = ram.load32(Words::kPublishedTable);
  // install stores this address together with the banks. A zero would place the image at guest
  // address 0.
  if (image == 0) throw std::runtime_error(kUninitializedDirectoryMessage);
  ram.store32(Words::kPortsResetFlag, 1);
  build_card_directory_image(ram, image);
  ram.store32(Words::kTableResetFlag, 1);
  ram.store32(Words::kPostFlag, 1);
  // active_card_bank compares the posted code with this value, so the hand-over is not repeated
  // while the word keeps it.
  ram.store32(Words::kPostedCode, Words::kDirectoryBuiltCode);
  ram.store32(kCardWakeWordB, 1);
}

// ---- section 0: the header -----------------------------------------------------------------

std::uint32_t read_variable(const RoutedCall& call, std::uint32_t variable) {
  // Runs the game's own variable reader through the dispatcher and keeps the low 32 bits of its
  // result.
  return static_cast<std::uint32_t>(call_guest_plain(
      call.dispatcher, call.ram, Sources::kReadVariable, variable, 0, call.services()));
}

// Bit i is set only when the i-th listed variable equals exactly 1; a value of 2 leaves it clear.
// If only the second variable is 1, the result is 2. Any story but kFlaggedStory gives 0 without
// calling the guest.
std::uint32_t story_flags(const RoutedCall& call) {
  if (call.ram.load32(Words::kStoryProgram) != Sources::kFlaggedStory) return 0;
  std::uint32_t flags = 0;
  for (std::uint32_t bit = 0; bit < Sources::kStoryFlagVariables.size(); ++bit) {
    if (read_variable(call, Sources::kStoryFlagVariables[bit]) == 1) flags |= 1u << bit;
  }
  return flags;
}

// The reached endings of kinds 1 and 2.
std::array<std::uint32_t, Sources::kTalliedKinds + 1> ending_tallies(GuestRam& ram,
                                                                     std::uint32_t count) {
  // The array has one element more than there are tallied kinds, so a kind is used directly as its
  // index. Endings of kind 0 are counted as well, but write_header_section stores only elements 1
  // and 2.
  std::array<std::uint32_t, Sources::kTalliedKinds + 1> tallies{};
  if (count == 0 || ram.load32(Sources::kEndingsFile) == 0) return tallies;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t kind = ram.load8(ram.load32(Sources::kEndingRecords + 4 * k));
    // A larger kind would index past the end of tallies.
    if (kind > Sources::kTalliedKinds) continue;
    // The reached endings are a bit set with the lowest bit first: ending 10 is bit 2 of byte 1.
    if (((ram.load8(Sources::kEndingsReached + k / 8) >> (k % 8)) & 1) != 0) ++tallies[kind];
  }
  return tallies;
}

std::uint32_t current_label_name(const RoutedCall& call, std::uint32_t script_data) {
  // The comparison is unsigned, so a block number that the game holds as negative also counts as
  // having no scenario block.
  if (call.ram.load32(script_data + SavedScriptData::kCurrentBlock) >=
      SavedScriptData::kScenarioBlockLimit) {
    return Sources::kBlocklessLabel;
  }
  return static_cast<std::uint32_t>(
      call.route(Sources::kCurrentLabelName, script_data, 0, 0, 0, call.services()));
}

// Refreshes the live header field by field from the current game state, then copies all of it into
// the bank. Fields that are not touched here, such as the section descriptors, go into the bank as
// install or an earlier step left them.
void write_header_section(const RoutedCall& call, ChartPairQuery* chart,
                          std::uint32_t destination) {
  GuestRam& ram = call.ram;
  // The count and the chart query are checked before the first store, so these two refusals leave
  // the live header unchanged. The count also bounds the loop in ending_tallies.
  const std::uint32_t ending_count = ram.load32(Sources::kEndingCount);
  if (ending_count > Sources::kMaxEndings) throw std::runtime_error(kInvalidEndingCountMessage);
  if (chart == nullptr) throw std::runtime_error(kMissingChartQueryMessage);
  const std::uint32_t script_data =
      ram.load32(ram.load32(kManagerAddressWord) + ManagerRecord::kScriptData);

  guest_memcpy(ram, kLiveHeader + Header::kSettings, Sources::kSettings, Header::kSettingsSize);
  zero_guest_range(ram, kLiveHeader + Header::kTail, Header::kTailSize);
  const std::array<std::uint32_t, 2> arguments = {SavedScriptData::kArgumentSlots,
                                                  SavedScriptData::kSecondArgument};
  for (std::uint32_t i = 0; i < arguments.size(); ++i) {
    const std::uint32_t field = kLiveHeader + Header::kArguments + Header::kArgumentSize * i;
    // Clearing first supplies the zeros after the text and removes the rest of a longer text from
    // an earlier checkpoint.
    zero_guest_range(ram, field, Header::kArgumentSize);
    copy_characters(ram, field, script_data + arguments[i], Header::kArgumentChars);
  }

  const std::uint32_t flags = story_flags(call);
  const auto tallies = ending_tallies(ram, ending_count);
  ram.store32(kLiveHeader + Header::kEndingTallies, tallies[1]);
  ram.store32(kLiveHeader + Header::kEndingTallies + 4, tallies[2]);
  ram.store32(kLiveHeader + Header::kStoryFlags, flags);

  const std::uint32_t label = current_label_name(call, script_data);
  // The same label gives both the save code and the scene number. Each has its own fallback, so a
  // label with a known code but no two digits keeps its code and takes only the fallback number.
  const std::uint8_t code = find_save_code(ram, label);
  ram.store32(kLiveHeader + Header::kSaveCode,
              code != Sources::kNoMatch ? code : ram.load8(Sources::kFallbackCode));
  const std::uint8_t number = read_scene_number(ram, label);
  ram.store32(kLiveHeader + Header::kSceneNumber,
              number != Sources::kNoMatch ? number : ram.load8(Sources::kFallbackNumber));

  const ChartPair position = chart->query_chart_pair(call);
  ram.store32(kLiveHeader + Header::kChartRow, position.row);
  ram.store32(kLiveHeader + Header::kChartColumn, position.column);
  // Before the chart is laid out a zero is stored, which also replaces a label left by an earlier
  // checkpoint.
  ram.store32(kLiveHeader + Header::kChartLabel,
              ram.load32(Sources::kChartLaidOut) != 0 ? ram.load32(Sources::kChartLabel) : 0);
  for (std::uint32_t i = 0; i < Sources::kChartVariableCount; ++i) {
    ram.store32(kLiveHeader + Header::kChartVariables + 4 * i,
                read_variable(call, Sources::kFirstChartVariable + i));
  }

  copy_save_name(ram, kLiveHeader + Header::kRecordedName, Sources::kRecordedName);
  ram.store32(kLiveHeader + Header::kAutoSaveState, ram.load32(AutoSaveWords::kState));
  // The count goes up in the live header itself, so it carries on from checkpoint to checkpoint
  // and the bank receives the raised value.
  ram.store32(kLiveHeader + Header::kSaveCount, ram.load32(kLiveHeader + Header::kSaveCount) + 1);
  // Every live field must be final by now, because later changes to the live header do not reach
  // this bank.
  guest_memcpy(ram, destination, kLiveHeader, Header::kSize);
}

// ---- section 1: the registered objects -----------------------------------------------------

struct WordCopy {
  std::uint32_t from;
  std::uint32_t to;
};

// What a registered object of a class keeps: words of the object copied into its slot, in the
// game's order, which must hold slot_bytes.
struct ObjectLayout {
  std::uint32_t class_word;
  std::uint32_t slot_bytes;
  std::uint32_t word_count;
  std::array<WordCopy, 8> words;
};

// The entry {16, 12} copies the word at object + 16 to slot + 12. The 16-byte layout starts at
// slot + 4, so the first word of that slot is not stored and keeps what the bank held.
constexpr std::array<ObjectLayout, 5> kObjectLayouts = {{
    {0x113C40,
     32,
     8,
     {{{4, 0}, {16, 12}, {8, 4}, {12, 8}, {20, 16}, {24, 20}, {28, 24}, {32, 28}}}},
    {0x114ED8, 4, 1, {{{12, 0}}}},
    {0x1160D8, 16, 3, {{{8, 4}, {12, 8}, {16, 12}}}},
    {0x11A098, 4, 1, {{{48, 0}}}},
    {0x204A70, 4, 1, {{{8, 0}}}},
}};

// The slot holds three words at 0, 4 and 8, the argument texts from 12 to 91, the history count at
// 92 and the history from 96. Its length varies with the history, which is why this class has no
// entry in kObjectLayouts.
void write_script_data(GuestRam& ram, std::uint32_t object, std::uint32_t slot,
                       std::uint32_t slot_bytes) {
  using S = SavedScriptData;
  const std::uint32_t history = ram.load32(object + S::kHistoryEntryCount);
  // The first test keeps the subtraction from wrapping, and dividing avoids an overflow in history
  // * 8. A slot of 176 bytes leaves 80 for the history, so 10 entries fit and 11 are refused.
  if (slot_bytes < S::kSlotHistory ||
      (slot_bytes - S::kSlotHistory) / S::kHistoryEntrySize < history) {
    throw std::runtime_error(kScriptHistoryExceedsMessage);
  }
  ram.store32(slot + 0, ram.load32(object + S::kCurrentBlock));
  ram.store32(slot + 4, ram.load32(object + S::kCurrentLabel));
  ram.store32(slot + 8, ram.load32(object + S::kMediaIndex));
  guest_memcpy(ram, slot + S::kSlotArguments, object + S::kArgumentSlots, S::kArgumentSlotsSize);
  ram.store32(slot + S::kSlotHistoryCount, history);
  guest_memcpy(ram, slot + S::kSlotHistory, ram.load32(object + S::kHistoryTable),
               history * S::kHistoryEntrySize);
}

// The class is recognised by a word read through the object's vtable. An unknown class is refused
// with that word in the message, so that no slot is silently left with old data.
void write_registered_object(GuestRam& ram, std::uint32_t object, std::uint32_t slot,
                             std::uint32_t slot_bytes) {
  const std::uint32_t class_word =
      ram.load32(ram.load32(object + SaveAreaObject::kVtable) + SaveAreaObject::kSaveMethod);
  if (class_word == SavedScriptData::kClassWord) {
    write_script_data(ram, object, slot, slot_bytes);
    return;
  }
  const auto layout =
      std::find_if(kObjectLayouts.begin(), kObjectLayouts.end(),
                   [&](const ObjectLayout& l) { return l.class_word == class_word; });
  if (layout == kObjectLayouts.end()) {
    throw std::runtime_error(kUnrecoveredSaveWriterMessage + guest_address_text(class_word));
  }
  // Checked before the first store, so an object that does not fit writes nothing into its
  // neighbour's slot.
  if (slot_bytes < layout->slot_bytes) throw std::runtime_error(kObjectExceedsSlotMessage);
  for (std::uint32_t i = 0; i < layout->word_count; ++i) {
    ram.store32(slot + layout->words[i].to, ram.load32(object + layout->words[i].from));
  }
}

// The offsets are those that assign_registry_offsets stored, counted from the start of section 1's
// save area. With an empty registry that area has size 0 and area is 0, but the loop then stores
// nothing.
void write_registered_objects(GuestRam& ram, std::uint32_t area) {
  const std::uint32_t registry = ram.load32(kSaveAreaRegistryWord);
  const std::uint32_t count = ram.load32(registry + Registry::kEntryCount);
  if (count > Registry::kMaxEntries) throw std::runtime_error(kInvalidCheckpointRegistryMessage);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = Registry::entry(registry, i);
    write_registered_object(ram, ram.load32(entry + Registry::kEntryObject),
                            area + ram.load32(entry + Registry::kEntryOffset),
                            ram.load32(entry + Registry::kEntryBytes));
  }
}

// ---- sections 3 to 7 -----------------------------------------------------------------------

void write_progress_section(GuestRam& ram, std::uint32_t destination) {
  // The record is packed: the code at 0, one name from 2, the other from 15, a word at 28 and two
  // single bytes at 32 and 33. Each name has 13 bytes, so a kNameCopyLimit above 13 would let a
  // long name run into the next field.
  guest_memcpy(ram, destination, Sources::kRecordedCode, 2);
  copy_save_name(ram, destination + 2, Sources::kRecordedName);
  copy_save_name(ram, destination + 15, Sources::kCurrentName);
  ram.store32(destination + 28, ram.load32(Sources::kProgressWord));
  ram.store8(destination + 32, ram.load8(Sources::kFallbackCode));
  ram.store8(destination + 33, ram.load8(Sources::kFallbackNumber));
}

void write_endings_section(GuestRam& ram, std::uint32_t destination) {
  if (ram.load32(Sources::kEndingsFile) == 0) {
    // Clears the count and the bits together, so the bank keeps nothing of an earlier checkpoint's
    // endings.
    zero_guest_range(ram, destination, 4 + Sources::kEndingBitsSize);
    return;
  }
  ram.store32(destination, ram.load32(Sources::kEndingCount));
  guest_memcpy(ram, destination + 4, Sources::kEndingsReached, Sources::kEndingBitsSize);
}

// The chart's flag bytes go to the save area: a length beyond the area is refused before anything
// is stored, as the game's copy would run past it into the next section's area or the bank's end.
void write_time_chart_section(GuestRam& ram, std::uint32_t destination, std::uint32_t area) {
  if (ram.load32(Sources::kChartLaidOut) == 0) {
    // Only this word marks the chart as absent; the label and the save area keep what the bank
    // held.
    ram.store32(destination + 8, 0);
    return;
  }
  const std::uint32_t length = ram.load32(Sources::kChartFlagsLength);
  // The size is read as signed, as in active_card_bank, so a negative size counts as no area. The
  // capacity is then 0 and only an empty flag range passes.
  const auto area_size = static_cast<std::int32_t>(
      ram.load32(live_descriptor(Sections::kTimeChart, Descriptor::kExtraLength)));
  const std::uint32_t capacity =
      area != 0 && area_size > 0 ? static_cast<std::uint32_t>(area_size) : 0;
  if (length > capacity) throw std::runtime_error(kChartFlagsExceedAreaMessage);
  ram.store32(destination + 8, ram.load32(Sources::kChartWord));
  ram.store32(destination + 4, ram.load32(Sources::kChartLabel));
  guest_memcpy(ram, area, ram.load32(Sources::kChartFlags), length);
}

void write_chapters_section(GuestRam& ram, std::uint32_t destination) {
  if (ram.load32(Sources::kChapterFile) == 0) {
    // Only the count is cleared here, unlike in the endings section; the bits after it keep their
    // old values.
    ram.store32(destination, 0);
    return;
  }
  ram.store32(destination, ram.load32(Sources::kChapterCount));
  guest_memcpy(ram, destination + 4, Sources::kChaptersOffered, Sources::kEndingBitsSize);
}

// A section's number is its writer's position in kWriters, so the order of that table must agree
// with the section constants that OriginalSaveWriter::call switches on.
std::uint32_t section_of(std::uint32_t writer) {
  const auto at = std::find(Sections::kWriters.begin(), Sections::kWriters.end(), writer);
  if (at == Sections::kWriters.end()) throw std::invalid_argument(kUnknownSectionWriterMessage);
  return static_cast<std::uint32_t>(at - Sections::kWriters.begin());
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

void copy_save_name(GuestRam& ram, std::uint32_t destination, std::uint32_t source) {
  // Bytes after the copied NUL keep their old values, so a shorter name does not clear the tail of
  // a longer one.
  for (std::uint32_t i = 0; i < Sources::kNameCopyLimit; ++i) {
    const std::uint8_t byte = ram.load8(source + i);
    ram.store8(destination + i, byte);
    if (byte == 0) return;
  }
}

std::uint8_t find_save_code(GuestRam& ram, std::uint32_t string) {
  const std::uint8_t first = ram.load8(string);
  for (std::uint32_t i = 0; i < Sources::kSaveCodeCount; ++i) {
    const std::uint32_t code = ram.load32(Sources::kSaveCodeTable + 4 * i);
    if (ram.load8(code) != first) continue;
    // An empty string matches an empty code at once, without reading the byte after either NUL.
    // For a one-character string the second comparison is NUL against NUL.
    if (first == 0 || ram.load8(code + 1) == ram.load8(string + 1)) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return Sources::kNoMatch;
}

// "ab07" gives 7, and "abc12" gives 12 because the c is skipped. "ab7" finds the NUL where the
// second digit should be and gives kNoMatch.
std::uint8_t read_scene_number(GuestRam& ram, std::uint32_t string) {
  std::uint32_t digits = string + 2;
  const std::uint8_t third = ram.load8(digits);
  if (third >= 'a' && third <= 'z') ++digits;
  const std::uint8_t high = ram.load8(digits);
  const std::uint8_t low = ram.load8(digits + 1);
  if (!is_digit(high) || !is_digit(low)) return Sources::kNoMatch;
  return static_cast<std::uint8_t>(10 * (high - '0') + (low - '0'));
}

// Touches only the prefix, so install can call it again on a finished header to change the record
// size without losing the descriptors.
void write_save_header_prefix(GuestRam& ram, std::uint32_t header, std::uint32_t value) {
  guest_strcpy(ram, header + Header::kName, Sources::kSignature);
  zero_guest_range(ram, header + Header::kClock, Header::kRecordSize - Header::kClock);
  ram.store32(header + Header::kRecordSize, value & Header::kRecordSizeMask);
  zero_guest_range(ram, header + Header::kWord36, Header::kPrefixSize - Header::kWord36);
}

void build_save_header(GuestRam& ram, std::uint32_t header) {
  write_save_header_prefix(ram, header, SaveRecord::kFixedPartEnd);
  ram.store32(header + Header::kNewGame, 1);
  ram.store32(header + Header::kAutoSaveState, 0);
  zero_guest_range(ram, kLiveHeader + Header::kArguments, 2 * Header::kArgumentSize);
  zero_guest_range(ram, header + Header::kSetUpCleared, Header::kSetUpClearedSize);
  ram.store8(header + Header::kRecordedName, 0);
  // Each section starts after the previous one's length plus its free space: a length of 100 with
  // 28 free puts the next section 128 bytes further on. The last two words of a descriptor start
  // at zero, so a new header has no save areas.
  std::uint32_t offset = Header::kFirstDescriptorOffset;
  for (std::uint32_t section = 0; section < Header::kSectionCount; ++section) {
    const std::uint32_t entry = Sources::kSectionTable + Sources::kSectionEntrySize * section;
    const std::uint32_t length = ram.load32(entry + Sources::kSectionLength);
    const std::uint32_t descriptor = Header::descriptor(header, section);
    store_words(ram, descriptor, std::array<std::uint32_t, 4>{length, offset, 0, 0});
    offset += length + ram.load32(entry + Sources::kSectionFree);
  }
}

void reset_state_record(GuestRam& ram, std::uint32_t record) {
  store_words(ram, record, SaveStateRecord::kResetWords);
}

// The fill writes to the memory directly and not through the store functions, so the range must be
// checked and journaled first; otherwise a transaction could not restore the old bytes.
void zero_guest_range(GuestRam& ram, std::uint32_t address, std::uint32_t length) {
  ram.check(address, length);
  ram.journal_range(address, length);
  std::fill_n(ram.bytes().data() + address, length, std::uint8_t{0});
}

// ---- the family and the server -------------------------------------------------------------

void OriginalSaveWriter::install(GuestRam& ram) {
  GuestTransaction transaction(ram);
  initialise_card_thread_mutexes(ram);
  install_program_words(ram);
  // A non-zero first bank address marks a state that is already set up. Going on would reset its
  // live header and clear its banks, so only the two steps above apply to it.
  if (ram.load32(Words::buffer_word(0)) != 0) {
    transaction.commit();
    return;
  }
  set_up_live_header(ram);
  reset_state_records(ram);
  // Comes after set_up_live_header, which would zero this size, and before lay_out_save_areas,
  // which needs it to reserve the space.
  ram.store32(live_descriptor(Sections::kRegisteredObjects, Descriptor::kExtraLength),
              assign_registry_offsets(ram));
  ram.store32(live_descriptor(Sections::kSignature, Descriptor::kExtraLength),
              Sections::kSignatureAreaSize);
  const std::uint32_t workspace = workspace_size(lay_out_save_areas(ram));
  // The header was built with the fixed part's size because the real one is known only once the
  // areas are laid out. The prefix is written again with the full workspace.
  write_save_header_prefix(ram, kLiveHeader, workspace);
  for (std::uint32_t bank = 0; bank < kCheckpointBanks.size(); ++bank) {
    ram.store32(Words::buffer_word(bank), kCheckpointBanks[bank]);
    zero_guest_range(ram, kCheckpointBanks[bank], workspace);
  }
  ram.store32(Words::kPublishedTable, Words::kPublishedTableArea);
  store_words(ram, Sources::kSettings, Sources::kInitialSettings);
  transaction.commit();
}

bool OriginalSaveWriter::is_section_writer(std::uint32_t target) {
  return std::find(Sections::kWriters.begin(), Sections::kWriters.end(), target) !=
         Sections::kWriters.end();
}

std::uint64_t OriginalSaveWriter::call(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  const std::uint32_t destination = call.a0();
  // Only some sections use the area; for the others the argument is ignored.
  const auto area = static_cast<std::uint32_t>(call.a1());
  switch (section_of(call.target())) {
    case Sections::kHeader:
      write_header_section(call, chart_, destination);
      break;
    case Sections::kRegisteredObjects:
      write_registered_objects(ram, area);
      break;
    case Sections::kScriptVariables:
      guest_memcpy(ram, destination, ScriptVariables::kBase, ScriptVariables::kSize);
      break;
    case Sections::kProgress:
      write_progress_section(ram, destination);
      break;
    case Sections::kEndings:
      write_endings_section(ram, destination);
      break;
    case Sections::kTimeChart:
      write_time_chart_section(ram, destination, area);
      break;
    case Sections::kChapters:
      write_chapters_section(ram, destination);
      break;
    default:
      // Reached only for the signature section, as section_of has already thrown for an unknown
      // address. The signature goes both to the section's place and to its save area, for which
      // install reserves kSignatureAreaSize.
      guest_memcpy(ram, destination, Sources::kSignature, Sources::kSignatureBytes);
      guest_memcpy(ram, area, Sources::kSignature, Sources::kSignatureBytes);
      break;
  }
  return 1;
}

// The pending system record chooses the bank, and the live descriptors give each section its save
// area in it. The writers run inside the caller's transaction, since this routine opens none of
// its own.
std::uint64_t active_card_bank(const RoutedCall& call) {
  GuestRam& ram = call.ram;
  constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
  if (ram.load32(Words::kSaveSuppressed) != 0 ||
      ram.load32(kPending + SaveRequest::kCode) > SaveRequest::kWaiting) {
    return 0;
  }
  const std::uint32_t bank = ram.load32(kPending + SaveRequest::kBuffer);
  if (bank >= kCheckpointBanks.size()) throw std::runtime_error(kInvalidActiveBankMessage);
  const std::uint32_t base = ram.load32(Words::buffer_word(bank));
  // A zero address means that install has not set the banks up; the sections would otherwise be
  // written to low guest memory.
  if (base == 0) throw std::runtime_error(kMissingCheckpointBanksMessage);

  for (const std::uint32_t section : Sections::kWriteOrder) {
    const auto area_size =
        static_cast<std::int32_t>(ram.load32(live_descriptor(section, Descriptor::kExtraLength)));
    // The stored offset is relative to the bank, so one layout serves both banks. A section
    // without an area gets 0 and not the bank's base.
    const std::uint32_t area =
        area_size > 0 ? base + ram.load32(live_descriptor(section, Descriptor::kExtraOffset)) : 0;
    // Cleared in the live header, so the bank receives the zero only if the header section is
    // written after this one. Changing kWriteOrder must keep that order.
    if (section == Sections::kSignature) ram.store32(kLiveHeader + Header::kNewGame, 0);
    call.route(Sections::kWriters[section], base + SaveRecord::kSectionOffsets[section], area, 0, 0,
               call.services());
  }
  // Set only after all the writers have returned; if one throws, the request keeps its earlier
  // code.
  ram.store32(kPending + SaveRequest::kCode, SaveRequest::kWaiting);

  // Must follow the section loop, because building the directory image clears the live header's
  // argument texts, which the bank's copy has to contain.
  if (ram.load32(Words::kPostedCode) != Words::kDirectoryBuiltCode) publish_first_checkpoint(ram);
  if (SourceServices* services = call.services();
      services != nullptr && services->checkpoint_flag != nullptr) {
    *services->checkpoint_flag = true;
  }
  return 1;
}

// The writer answers for a family of addresses, while the checkpoint routine takes a single server
// slot, so the two are registered in different ways.
void OriginalSaveServers::register_in(ReplacementFamilyRegistry& registry) {
  registry.add(FamilySlot::kOriginalSaveWriter, writer);
  registry.set_server(ServerSlot::kActiveCardBank, card_bank);
}

}  // namespace hq7

/*
 * Turns the game's own title tables into a checked selection of three stories and steps the game's
 * title action on that selection. select_work reads the title table and the work order entry by
 * entry and lets matched_stem confirm that the file names and the shown name of each story agree;
 * a mismatch raises an error. run_title_picker then takes the selection, writes its focus into the
 * title object, runs the action with one pad word and reads the focus and choice back. The guest
 * writes are undone after each step, so the focus travels between steps in the selection alone.
 */
#include "text/title_picker.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "text/title_picker_tables.h"

namespace hq7 {

namespace {

constexpr std::string_view kScenarioPrefix = "edit0:SCENARIO/";
constexpr std::string_view kFontSuffix = ".fnt";
constexpr std::string_view kScenesSuffix = ".spk";
constexpr std::string_view kNamePrefix = "Game ";
// A story name has at least this many characters.
constexpr std::size_t kShortestStem = 3;

const TitleVariant& variant_of(std::uint8_t variant) {
  return kTitleVariants[variant != 0 ? 1 : 0];
}

// The prefix holds no dot, so it cannot overlap the suffix. A name that passes is at least as long
// as both together, and the length subtraction in matched_stem cannot go below zero.
bool is_font_name(std::string_view font) {
  return font.starts_with(kScenarioPrefix) && font.ends_with(kFontSuffix);
}

// The name the title table shows for a stem: "Game " and the stem with its first letter in
// upper case.
std::string title_name_of(std::string_view stem) {
  std::string name(kNamePrefix);
  name += stem;
  if (stem.empty()) return name;
  char& first = name[kNamePrefix.size()];
  // Changes ASCII letters a to z alone: "di4" becomes "Game Di4", while a stem that begins with a
  // digit is kept as it is.
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  return name;
}

// The story name of work, taken from its font file name; its scene file name and the name the
// work order gives it must agree.
std::string matched_stem(GuestRam& ram, std::int32_t work, const std::string& name) {
  const std::uint32_t record = ram.load32(kStoryFileTable + 4 * static_cast<std::uint32_t>(work));
  const std::string font = work_name(ram, ram.load32(record + StoryFileRecord::kFontName));
  const std::string scenes = work_name(ram, ram.load32(record + StoryFileRecord::kScenesName));
  if (ram.load32(record + StoryFileRecord::kFontKind) != StoryFileRecord::kFontKindValue ||
      ram.load32(record + StoryFileRecord::kScenesKind) != StoryFileRecord::kScenesKindValue ||
      !is_font_name(font)) {
    throw std::runtime_error(kInvalidFileTableMessage);
  }
  const std::string stem = font.substr(kScenarioPrefix.size(),
                                       font.size() - kScenarioPrefix.size() - kFontSuffix.size());
  const std::string expected_scenes =
      std::string(kScenarioPrefix) + stem + std::string(kScenesSuffix);
  // For "edit0:SCENARIO/di4.fnt" the stem is "di4", the scene file has to be
  // "edit0:SCENARIO/di4.spk" and the work order's name "Game Di4".
  if (stem.size() < kShortestStem || scenes != expected_scenes || name != title_name_of(stem)) {
    throw std::runtime_error(kTitleMismatchMessage);
  }
  return stem;
}

}  // namespace

std::string work_name(GuestRam& ram, std::uint32_t address) {
  std::array<std::uint8_t, kWorkNameBytes> bytes;
  // All 64 bytes are read however short the string is, so the whole block at the address has to be
  // readable.
  ram.read(address, bytes);
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (end == bytes.end()) throw std::runtime_error(kInvalidWorkNameMessage);
  return std::string(bytes.begin(), end);
}

TitleSelection select_work(GuestRam& ram, std::uint8_t variant) {
  TitleSelection selection;
  selection.variant = variant != 0 ? 1 : 0;
  const TitleVariant& tables = variant_of(variant);
  const auto current = static_cast<std::int32_t>(ram.load32(kCurrentWorkWord));
  if (ram.load32(tables.title_table + TitleTable::kCount) != kTitleEntryCount) {
    throw std::runtime_error(kInvalidWorkCountMessage);
  }
  for (std::uint32_t i = 0; i < kTitleEntryCount; ++i) {
    const std::uint32_t action = ram.load32(tables.title_table + TitleTable::kActions + 4 * i);
    if (action >= kTitleEntryCount) throw std::runtime_error(kUnknownTitleActionMessage);
    // The action was checked against the table size just above, which keeps this index in range.
    // Action 0 means work 2, action 1 work 0 and action 2 work 1; the work order has to list the
    // same work at the same position.
    const std::int32_t work = TitleTable::kActionWorks[action];
    const std::uint32_t pair = tables.work_order + WorkOrder::kPairSize * i;
    if (static_cast<std::int32_t>(ram.load32(pair + WorkOrder::kWork)) != work) {
      throw std::runtime_error(kWorkOrderMismatchMessage);
    }
    const std::string name = work_name(ram, ram.load32(pair + WorkOrder::kName));
    selection.entries[i] = TitleEntry{work, matched_stem(ram, work, name)};
    if (work == current) selection.focus = i;
  }
  return selection;
}

std::uint32_t run_title_picker(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                               TitleSelection& selection, std::uint16_t pad,
                               const SourceServices* services) {
  // Checked before the first guest write, because the focus later indexes the three entries.
  if (selection.focus >= kTitleEntryCount) throw std::runtime_error(kTitleFocusMessage);
  const TitleVariant& tables = variant_of(selection.variant);
  // Left unfinished on purpose: every write of the step is rolled back when the scope ends, so
  // the title screen's state is the selection alone.
  const GuestTransaction transaction(ram);
  const std::uint32_t object = tables.title_object;
  // The object is filled in anew at each step, since the rollback of the step before removed its
  // contents.
  ram.store32(object + TitleObject::kTitleTable, tables.title_table);
  ram.store32(object + TitleObject::kFocus, selection.focus);
  ram.store32(object + TitleObject::kResetWord, 0xFFFFFFFF);
  ram.store32(object + TitleObject::kChoice, TitleObject::kNoChoice);

  SourceServices step_services = services != nullptr ? *services : SourceServices{};
  // The pad word is this call's own parameter, so the pointer is good only while the call lasts;
  // it goes into a copy and the caller's services stay unchanged.
  step_services.title_pad_owner = &pad;
  const std::uint64_t running =
      NestedGuestCall(dispatcher, ram, tables.title_action, 0, object, 0, 0, &step_services);

  const std::uint32_t focus = ram.load32(object + TitleObject::kFocus);
  if (focus >= kTitleEntryCount) throw std::runtime_error(kInvalidPickerFocusMessage);
  const auto choice = static_cast<std::int32_t>(ram.load32(object + TitleObject::kChoice));
  const bool no_choice = choice == static_cast<std::int32_t>(TitleObject::kNoChoice);
  // Once the action has ended with a choice, that choice has to be the work of the entry in focus.
  if (running == 0 && !no_choice && choice != selection.entries[focus].work) {
    throw std::runtime_error(kPickerResultMessage);
  }
  // Stored after the last check, so an error leaves the caller's focus as it was.
  selection.focus = focus;
  if (running != 0) return kTitleRunning;
  return no_choice ? kTitleLeft : kTitleChosen;
}

}  // namespace hq7

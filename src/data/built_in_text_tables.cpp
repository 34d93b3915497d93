/*
 * Supplies the text tables compiled into the program and the lookups over them. Three stories are
 * listed with their scenario sizes and no entries, while the staff headings carry real rows.
 * Callers take the shared tables from built_in_text_tables() and then pick a story by name.
 */
#include <array>

#include "data/story_text_tables.h"

namespace hq7::data {
namespace {

using namespace std::string_view_literals;

// The translated texts themselves come with the translation sources, which this repository
// does not hold: every story's tables are empty, so every text of the game stays untranslated.
constexpr StoryTextTables empty_story(std::string_view story, std::uint32_t scenario_size) {
  StoryTextTables tables;
  tables.story = story;
  tables.scenario_size = scenario_size;
  return tables;
}

constexpr std::array kBuiltInStories = {
    empty_story("vi4v", kVi4vScenarioSize),
    empty_story("di4", kDi4ScenarioSize),
    empty_story("di2", kDi2ScenarioSize),
};

constexpr std::array kBuiltInStaffHeadings = {
    StaffHeading{"di2", 111, "\x81\x9e\x8b\x72\x96\x7b\x81\x9e"sv, "◇编剧◇", "◇Script◇"},
    StaffHeading{"di2", 197, "\x81\x9e\x8a\xc4\x93\xc2\x81\x5e\x8a\xc4\x8f\x43\x81\x9e"sv,
                 "◇导演／监修◇", "◇Direction and Supervision◇"},
    StaffHeading{"vi4v", 3714, "\x81\xe1\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x5e\x81\x5b\x81\xe2"sv,
                 "≪总监≫", "≪Director≫"},
    StaffHeading{"di4", 111, "\x81\x9e\x8a\xc4\x8f\x43\x81\x5e\x8b\x72\x96\x7b\x81\x9e"sv,
                 "◇监修／编剧◇", "◇Supervision and Script◇"},
};

}  // namespace

// The scan compares names exactly, and an unlisted name yields null, so callers must test the
// result before use.
const StoryTextTables* TextTables::story(std::string_view name) const {
  for (const StoryTextTables& tables : stories) {
    if (tables.story == name) return &tables;
  }
  return nullptr;
}

// Staff headings are not consulted here: the built-in tables answer false although they hold four
// headings.
bool TextTables::holds_story_text() const {
  for (const StoryTextTables& tables : stories) {
    if (!tables.entries.empty()) return true;
  }
  return false;
}

const TextTables& built_in_text_tables() {
  static const TextTables tables{kBuiltInStories, {}, kBuiltInStaffHeadings};
  return tables;
}

}  // namespace hq7::data

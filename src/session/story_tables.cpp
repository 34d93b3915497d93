/*
 * Finds a story program by name, joins folder, story name and suffix into disc member paths, and
 * pairs a member's known size with its manifest digest. The path builders take the story name as
 * given, so a name with no such member shows up only when member_identity looks the path up.
 */
#include "session/story_tables.h"

#include <algorithm>
#include <stdexcept>

namespace hq7 {

const StoryProgram* find_story_program(std::string_view name) {
  const auto found = std::find_if(kStoryPrograms.begin(), kStoryPrograms.end(),
                                  [&](const StoryProgram& row) { return row.name == name; });
  // The pointer refers into the constant table, so it stays valid for the whole run.
  return found == kStoryPrograms.end() ? nullptr : &*found;
}

std::string story_member(std::string_view story, std::string_view extension) {
  return "SCENARIO/" + std::string(story) + std::string(extension);
}

std::string card_icon_name(std::uint32_t kind) {
  // A kind above 2 raises std::out_of_range from at(); kind 1 gives "vi4v.ico".
  return std::string(kStoryOfKind.at(kind)) + ".ico";
}

std::string card_icon_member(std::uint32_t kind) { return "ICO/" + card_icon_name(kind); }

std::string staff_roll_member(std::string_view story) {
  return "STFROLL/" + std::string(story) + "_stf.txt";
}

std::string ending_list_member(std::string_view story) {
  return "CHART/" + std::string(story) + "_end.dat";
}

std::string chapter_list_member(std::string_view story) {
  return "CHART/" + std::string(story) + "_chap.dat";
}

std::string chapter_pictures_member(std::string_view story) {
  return "SYS_MENU/" + std::string(story) + "_chtx.dat";
}

data::DiscMemberDigest member_identity(const data::DiscTables& tables, std::string_view path) {
  const auto known = data::known_disc_members();
  const auto row = std::find_if(known.begin(), known.end(),
                                [&](const data::KnownDiscMember& m) { return m.path == path; });
  // The size table is searched first, so an unknown path fails here before the manifest is asked.
  if (row == known.end()) throw std::logic_error(kUnknownStoryMemberMessage + std::string(path));
  return {tables.manifest_or_refuse().member(path).sha256, row->size};
}

}  // namespace hq7

#pragma once

// The story programs a session can run and the disc members each reads at construction and for
// its resident files. Sizes are the known sizes of the disc's members and digests those of the
// disc manifest, both from data/.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/disc_manifest.h"

namespace hq7 {

inline constexpr char kUnknownStoryMemberMessage[] = "No known size for disc member: ";

struct StoryProgram {
  std::string_view name;
  // The word the game keeps at 0x235B00: 0 "di4", 1 "vi4v", 2 "di2".
  std::uint32_t kind = 0;
};

inline constexpr std::array<StoryProgram, 3> kStoryPrograms = {{
    {"di2", 2},
    {"di4", 0},
    {"vi4v", 1},
}};

// The story of each kind, in kind order.
inline constexpr std::array<std::string_view, 3> kStoryOfKind = {"di4", "vi4v", "di2"};

// The three story members, read in this order.
inline constexpr std::array<std::string_view, 3> kStoryMemberExtensions = {".di4", ".fnt", ".spk"};

// The effect resources; row i fills the game's effect resource slot i.
inline constexpr std::array<std::string_view, 6> kEffectResourceMembers = {
    "EFFECT/mark.ctf",  "EFFECT/blood.ctf", "EFFECT/snow.ctf",
    "EFFECT/smask.ctf", "EFFECT/love.ctf",  "EFFECT/kakuga.ctf",
};
inline constexpr std::size_t kSnowResourceRow = 2;
inline constexpr std::size_t kMaskResourceRow = 3;

inline constexpr std::string_view kNameTableMember = "SCENARIO/namkan.txt";
inline constexpr std::string_view kTimeChartMember = "CHART/vi4v_tim.dat";

// The program of exactly that name, or null.
const StoryProgram* find_story_program(std::string_view name);

std::string story_member(std::string_view story, std::string_view extension);
// "ICO/" + the icon of the story of kind.
std::string card_icon_member(std::uint32_t kind);
std::string card_icon_name(std::uint32_t kind);
std::string staff_roll_member(std::string_view story);
std::string ending_list_member(std::string_view story);
std::string chapter_list_member(std::string_view story);
std::string chapter_pictures_member(std::string_view story);

// The expected identity of a member the session reads: its known size, and its digest from the
// manifest of tables (refused as the manifest refuses when there is none or it lacks the member).
// A member without a known size is std::logic_error kUnknownStoryMemberMessage + path.
data::DiscMemberDigest member_identity(const data::DiscTables& tables, std::string_view path);

}  // namespace hq7

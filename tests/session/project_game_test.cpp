#include "session/project_game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "session/bootstrap_callbacks.h"
#include "session/story_tables.h"

namespace hq7 {
namespace {

using fixtures::message_of;

TEST(BootstrapCallbacks, DeclinesEverythingAndRefusesCallbacksAndQueries) {
  BootstrapCallbacks callbacks;
  ChoiceServices& services = callbacks;
  for (const std::uint32_t address : {0u, 0x10C8D0u, 0x12F1D0u, 0xFFFFFFFFu})
    EXPECT_FALSE(services.accepts(address)) << address;
  for (const int feature : {-1, 0, 5, 10, 11}) EXPECT_FALSE(services.supports(feature)) << feature;
  GuestRam ram;
  const std::uint64_t arguments[2] = {1, 2};
  const ChoiceHookCall call{arguments, 2};
  EXPECT_EQ(message_of([&] { services.invoke(ram, 0x10C8D0, &call); }),
            "Unresolved source callback during new game construction");
  EXPECT_EQ(message_of([&] { services.invoke(ram, 0, nullptr); }),
            "Unresolved source callback during new game construction");
  EXPECT_EQ(message_of([&] { services.query_renderer(); }), "Glyph query before font construction");
}

TEST(StoryTables, ProgramsByExactName) {
  struct Case {
    std::string name;
    int kind;
  };
  const std::vector<Case> cases = {{"di2", 2}, {"di4", 0},  {"vi4v", 1}, {"DI4", -1},  {"di4 ", -1},
                                   {"di", -1}, {"vi4", -1}, {"", -1},    {"vi4vv", -1}};
  for (const Case& c : cases) {
    const StoryProgram* program = find_story_program(c.name);
    if (c.kind < 0) {
      EXPECT_EQ(program, nullptr) << c.name;
    } else {
      ASSERT_NE(program, nullptr) << c.name;
      EXPECT_EQ(program->kind, static_cast<std::uint32_t>(c.kind)) << c.name;
      EXPECT_EQ(kStoryOfKind[program->kind], c.name);
    }
  }
}

TEST(StoryTables, MembersHaveTheirKnownSizesAndManifestDigests) {
  data::DiscManifest manifest;
  const auto known = data::known_disc_members();
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::string digest = std::string(63, '0') + "0123456789abcdef"[i % 16];
    manifest.members[std::string(known[i].path)] = {digest, known[i].size};
  }
  data::DiscTables tables;
  tables.manifest = manifest;
  struct Case {
    std::string path;
    std::uint64_t size;
  };
  const std::vector<Case> cases = {
      {story_member("di2", ".di4"), 508'120},
      {story_member("di2", ".fnt"), 879'364},
      {story_member("di2", ".spk"), 160'588},
      {story_member("di4", ".di4"), 728'052},
      {story_member("di4", ".fnt"), 1'349'780},
      {story_member("di4", ".spk"), 329'728},
      {story_member("vi4v", ".di4"), 1'724'916},
      {story_member("vi4v", ".fnt"), 1'098'219},
      {story_member("vi4v", ".spk"), 801'936},
      {card_icon_member(0), 62'686},
      {card_icon_member(1), 61'288},
      {card_icon_member(2), 64'484},
      {staff_roll_member("di4"), 8'071},
      {staff_roll_member("vi4v"), 4'021},
      {staff_roll_member("di2"), 3'654},
      {std::string(kEffectResourceMembers[0]), 8'384},
      {std::string(kEffectResourceMembers[1]), 1'408},
      {std::string(kEffectResourceMembers[2]), 1'408},
      {std::string(kEffectResourceMembers[3]), 8'384},
      {std::string(kEffectResourceMembers[4]), 8'384},
      {std::string(kEffectResourceMembers[5]), 17'536},
      {std::string(kNameTableMember), 4'056},
      {ending_list_member("di2"), 410},
      {ending_list_member("di4"), 592},
      {ending_list_member("vi4v"), 2'696},
      {std::string(kTimeChartMember), 66'628},
      {chapter_list_member("di2"), 2'090},
      {chapter_list_member("di4"), 1'678},
      {chapter_pictures_member("di2"), 43'264},
      {chapter_pictures_member("di4"), 43'264},
  };
  EXPECT_EQ(cases.size(), known.size());
  for (const Case& c : cases) {
    const data::DiscMemberDigest identity = member_identity(tables, c.path);
    EXPECT_EQ(identity.size, c.size) << c.path;
    EXPECT_EQ(identity.sha256, manifest.member(c.path).sha256) << c.path;
  }
  EXPECT_EQ(card_icon_name(0), "di4.ico");
  EXPECT_EQ(card_icon_name(1), "vi4v.ico");
  EXPECT_EQ(card_icon_name(2), "di2.ico");

  EXPECT_EQ(message_of([&] { member_identity(tables, "CHART/vi4v_chap.dat"); }),
            "No known size for disc member: CHART/vi4v_chap.dat");
  EXPECT_EQ(message_of([&] { member_identity(data::DiscTables{}, kNameTableMember); }),
            data::kNoDiscManifestMessage);
}

}  // namespace
}  // namespace hq7

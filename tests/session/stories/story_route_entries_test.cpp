// The records the story-route runs enter directly, as the synthetic disc's verification option
// places them in di4's script: a fresh session's direct entry at each record's offset finds the
// record's label by the name the script holds there and moves the script to the label's page;
// the memory panel's record in the second block leads on to its page in the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fixtures/game_session_host.h"
#include "fixtures/story_route_records.h"
#include "guest/manager_record.h"
#include "script/script_data_record.h"
#include "session/project_game.h"

namespace hq7 {
namespace {

class StoryRouteEntriesTest : public ::testing::Test {
 protected:
  static fixtures::SyntheticGameDiscOptions options() {
    fixtures::SyntheticGameDiscOptions options;
    options.verification = true;
    options.stories = {"di4"};
    return options;
  }
  std::uint32_t script_data(ProjectGame& game) {
    return game.guest().load32(game.cold_result().manager + ManagerRecord::kScriptData);
  }
  // The read pointer's offset from the script image.
  std::uint32_t cursor(ProjectGame& game) {
    GuestRam& ram = game.guest();
    return ram.load32(script_data(game) + ScriptDataRecord::kReadPointer0) -
           ram.load32(script_data(game) + ScriptDataRecord::kImageBase);
  }

  fixtures::GameSessionHost host_{options()};
};

TEST_F(StoryRouteEntriesTest, EachRecordsNameLeadsToItsPage) {
  const std::vector<std::uint8_t> script = host_.disc().member_bytes("SCENARIO/di4.di4");
  const fixtures::StoryRouteScript routes("di4", options());
  for (const fixtures::StoryRouteRecord& record : routes.records()) {
    // Text records have no name; the text-wait runs probe them.
    if (record.label.empty()) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script.data() + record.offset)),
              record.label);
    const std::unique_ptr<ProjectGame> game = host_.build("di4");
    game->direct_entry(0, record.offset);
    EXPECT_EQ(cursor(*game), fixtures::story_route_page_offset(record)) << record.label;
  }
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(script.data() + fixtures::kMemoryRecordOffset)),
      fixtures::kMemoryRecordLabel);
  const std::unique_ptr<ProjectGame> game = host_.build("di4");
  game->direct_entry(1, fixtures::kMemoryRecordOffset);
  EXPECT_EQ(game->guest().load32(script_data(*game) + ScriptDataRecord::kCurrentBlock), 1u);
}

TEST(StoryRouteRecords, NoRecordsWithoutTheVerificationOption) {
  EXPECT_TRUE(fixtures::StoryRouteScript("di4", {}).records().empty());
  fixtures::SyntheticGameDiscOptions verification;
  verification.verification = true;
  const fixtures::StoryRouteScript script("di4", verification);
  const std::vector<fixtures::StoryRouteRecord>& di4 = script.records();
  // The culprit panel, the memory panel's page, the ending script and the poem's entry; the text
  // records have no name.
  EXPECT_EQ(std::count_if(di4.begin(), di4.end(),
                          [](const fixtures::StoryRouteRecord& r) { return !r.label.empty(); }),
            4);
}

}  // namespace
}  // namespace hq7

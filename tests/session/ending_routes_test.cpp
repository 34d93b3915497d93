// di4's endings under the synthetic disc's verification option: a session's live list holds 21
// endings whose eighth and ninth keys are the route labels' names, so reaching either label
// registers that ending and no other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/ending_route_records.h"
#include "fixtures/game_session_host.h"
#include "session/project_game.h"
#include "text/ending_list.h"
#include "verify/ending_flags.h"

namespace hq7 {
namespace {

fixtures::SyntheticGameDiscOptions di4_verification() {
  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  options.stories = {"di4"};
  return options;
}

TEST(EndingRoutes, Di4HoldsTwentyOneEndingsKeyedByTheRouteLabels) {
  const fixtures::GameSessionHost host(di4_verification());
  for (const auto& [key, number] :
       {std::pair{std::string(fixtures::kEndingEightKey), fixtures::kEndingEightNumber},
        std::pair{std::string(fixtures::kAlternateEndingKey), fixtures::kAlternateEndingNumber}}) {
    SCOPED_TRACE(key);
    const std::unique_ptr<ProjectGame> game = host.build("di4");
    GuestRam& ram = game->guest();
    ASSERT_EQ(read_ending_list(ram).size(), fixtures::kVerificationDi4Endings);
    constexpr std::uint32_t kKeyText = 0x1F00000;
    std::vector<std::uint8_t> text(key.begin(), key.end());
    text.push_back(0);
    ram.write(kKeyText, text);
    EXPECT_EQ(mark_ending_reached(ram, kKeyText), 1u);
    const EndingFlags flags(ram);
    for (std::uint32_t n = 1; n <= fixtures::kVerificationDi4Endings; ++n)
      EXPECT_EQ(flags.registered(n), n == number) << n;
  }
}

}  // namespace
}  // namespace hq7

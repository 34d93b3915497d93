// Building a game session from the synthetic game disc, per story, beside the work construction
// cannot avoid: reading and hashing the same disc members through the same shared image, and four
// fills and copies of a whole 32 MiB guest image (the session's own image and the working images
// of the cold manager, the font objects and the script data). The bar: construction within twice
// the floor. Each run also reports the process's peak resident memory where the system tells it
// (Linux), which must stay under 256 MiB.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_session_host.h"
#include "guest/guest_ram.h"
#include "session/project_game.h"
#include "session/story_tables.h"

namespace {

constexpr std::uint32_t kImageCopies = 4;

hq7::fixtures::GameSessionHost& bench_host() {
  static hq7::fixtures::GameSessionHost host;
  return host;
}

std::string_view story_of(const benchmark::State& state) {
  return hq7::kStoryPrograms.at(static_cast<std::size_t>(state.range(0))).name;
}

// Every member construction reads for story, in its order, the executable aside.
std::vector<std::string> members_of(std::string_view story) {
  const hq7::StoryProgram& program = *hq7::find_story_program(story);
  std::vector<std::string> members;
  members.push_back(hq7::card_icon_member(program.kind));
  for (const std::string_view extension : hq7::kStoryMemberExtensions)
    members.push_back(hq7::story_member(story, extension));
  members.push_back(hq7::staff_roll_member(story));
  members.emplace_back(hq7::kNameTableMember);
  for (const std::string_view effect : hq7::kEffectResourceMembers) members.emplace_back(effect);
  members.push_back(hq7::ending_list_member(story));
  if (story == "vi4v") {
    members.emplace_back(hq7::kTimeChartMember);
  } else {
    members.push_back(hq7::chapter_list_member(story));
    members.push_back(hq7::chapter_pictures_member(story));
  }
  return members;
}

// The peak resident set of the process in MiB, 0 where the system does not say.
double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

void BM_ProjectGameConstruction(benchmark::State& state) {
  hq7::fixtures::GameSessionHost& host = bench_host();
  const std::string_view story = story_of(state);
  for (auto _ : state) {
    auto game = host.build(story, 7);
    benchmark::DoNotOptimize(game->ram().raw_load32(hq7::kManagerAddressWord));
  }
  state.SetLabel(std::string(story));
  state.counters["peak_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_ProjectGameConstruction)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ProjectGameConstructionFloor(benchmark::State& state) {
  hq7::fixtures::GameSessionHost& host = bench_host();
  const std::string_view story = story_of(state);
  const std::vector<std::string> members = members_of(story);
  hq7::SharedDiscImage& disc = host.host().disc();
  const hq7::data::DiscTables& tables = disc.tables();
  std::vector<std::uint8_t> source(hq7::kGuestRamSize, 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(disc.read_game_executable(host.root()));
    for (const std::string& member : members) {
      const hq7::data::DiscMemberDigest expected = hq7::member_identity(tables, member);
      benchmark::DoNotOptimize(
          disc.read_verified_member(host.root(), member, expected.sha256, expected.size));
    }
    for (std::uint32_t copy = 0; copy < kImageCopies; ++copy) {
      std::vector<std::uint8_t> image(hq7::kGuestRamSize);
      benchmark::DoNotOptimize(image.data());
      std::memcpy(image.data(), source.data(), image.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel(std::string(story));
}
BENCHMARK(BM_ProjectGameConstructionFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once

// The two-process session save scenarios, run natively with forked children and on Windows with
// the session saver program; see fixtures/programs/session_saver_actions.h for the other game.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/programs/kill_soak.h"
#include "fixtures/programs/session_saver_actions.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/session_games.h"
#include "persist/card_process_scenarios.h"
#include "persist/session_save.h"

namespace hq7::testing {

// The generation the slot of dir loads as; raises whatever the load raises.
inline std::uint64_t loaded_generation(const std::filesystem::path& dir) {
  return fixtures::load_fixture_game(dir / kSessionSlotName)
      ->ram->load(fixtures::kGenerationWord, 8);
}

// While another game saves under the save-directory lock, a save into the same directory is
// refused with "Save directory is busy" and the slot keeps the other game's whole save; once the
// lock is free the same save succeeds.
inline void run_busy_save_directory_scenario(const StartOtherGame& start) {
  const fixtures::ScratchFolder root("session-busy-process");
  const std::filesystem::path dir = root.path() / "saves";
  std::filesystem::create_directories(dir);
  const std::string held = (root.path() / "held").string();
  const std::string release = (root.path() / "release").string();
  const std::unique_ptr<OtherGame> other =
      start({"autosave-hold", dir.string(), "7", held, release});
  ASSERT_TRUE(wait_for_path(held));
  const std::vector<std::uint8_t> theirs = fixtures::read_file(dir / kSessionSlotName);

  const std::unique_ptr<fixtures::FakeSessionGame> game = saver_game(dir, 8);
  try {
    save_session(*game, dir / kSessionSlotName);
    ADD_FAILURE() << "saved while another process held the save directory";
  } catch (const std::system_error& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith(kSaveDirectoryBusyMessage));
  }
  EXPECT_EQ(fixtures::read_file(dir / kSessionSlotName), theirs);
  EXPECT_EQ(loaded_generation(dir), 7u);

  touch(release);
  EXPECT_EQ(other->wait(), kSessionSaverSaved);
  save_session(*game, dir / kSessionSlotName);
  EXPECT_EQ(loaded_generation(dir), 8u);
  EXPECT_THAT(fixtures::folder_names(dir),
              ::testing::ElementsAre(kSessionLockName, kSessionSlotName));
}

// The other game saves one generation after the other into the slot and is ended by force at
// random points. After each kill the slot must load as one
// whole save, the old one or a newer one; this game's next save must then succeed and leave only
// the slot and the lock. The first fault ends the lane and becomes its failure.
inline void run_save_kills_in_lane(const StartOtherGame& start, int lane, int kills,
                                   KillRecord& record) {
  const fixtures::ScratchFolder root("session-kill-" + std::to_string(lane));
  const std::filesystem::path dir = root.path() / "saves";
  const std::vector<std::string> only_slot = {kSessionLockName, kSessionSlotName};
  std::uint64_t generation = 1;
  // The delays reach over about two saves of the other game, however fast this machine saves:
  // the fastest of three, as one save that waited on a loaded disk would stretch every delay.
  auto save_time = std::chrono::microseconds::max();
  for (int save = 0; save < 3; ++save) {
    const auto started = std::chrono::steady_clock::now();
    save_session(*saver_game(dir, generation), dir / kSessionSlotName);
    save_time = std::min(save_time, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started));
  }

  std::mt19937 random(3000 + lane);
  std::uniform_int_distribution<std::int64_t> delay_us(0, 2 * save_time.count());
  for (int kill = 0; kill < kills; ++kill) {
    const std::string after = "after kill " + std::to_string(kill) + " ";
    const std::filesystem::path ready = root.path() / ("ready-" + std::to_string(kill));
    {
      const std::unique_ptr<OtherGame> game =
          start({"save-loop", dir.string(), std::to_string(generation), ready.string()});
      if (!wait_for_path(ready)) {
        record.failure = after + "the saver did not start";
        return;
      }
      spin_for(std::chrono::microseconds(delay_us(random)));
      if (!game->end_by_force()) {
        record.failure = after + "the saver stopped by itself";
        return;
      }
    }
    ++record.kills;

    std::uint64_t found = 0;
    try {
      found = loaded_generation(dir);
    } catch (const std::exception& error) {
      record.failure = after + "the slot does not load: " + error.what();
      return;
    }
    if (found < generation) {
      record.failure = after + "the slot holds an older save";
      return;
    }
    ++(found == generation ? record.unchanged : record.advanced);
    if (fixtures::folder_names(dir) != only_slot) ++record.temporaries_left;

    generation = found + 1;
    try {
      save_session(*saver_game(dir, generation), dir / kSessionSlotName);
      if (fixtures::folder_names(dir) != only_slot ||
          check_session_save(fixtures::read_file(dir / kSessionSlotName)).digest.empty()) {
        record.failure = after + "the next save left another slot or a temporary";
        return;
      }
    } catch (const std::exception& error) {
      record.failure = after + "the next save failed: " + error.what();
      return;
    }
  }
}

inline KillRecord run_save_kills(const StartOtherGame& start, int lane, int kills) {
  KillRecord record;
  try {
    run_save_kills_in_lane(start, lane, kills, record);
  } catch (const std::exception& error) {
    record.failure = "lane " + std::to_string(lane) + " failed: " + error.what();
  }
  return record;
}

}  // namespace hq7::testing

#pragma once

// The two-process memory-card scenarios, run natively with forked children and on Windows with
// the card writer program; see fixtures/programs/card_writer_actions.h for the other game.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/programs/card_writer_actions.h"
#include "fixtures/programs/kill_soak.h"
#include "fixtures/programs/writer_payload.h"
#include "fixtures/scratch_folder.h"
#include "persist/card_write_error.h"
#include "persist/memory_card_volume.h"
#include "persist/other_game.h"

namespace hq7::testing {

using fixtures::bytes_of;

inline std::string text_of(const CardFileMap& files, const std::string& path) {
  const auto found = files.find(path);
  return found == files.end() ? "<absent>"
                              : std::string(found->second.bytes.begin(), found->second.bytes.end());
}

// Each side commits what it owns; each side's commit over the other's change fails with the
// exact message, and neither loses what was committed.
inline void run_conflict_scenario(const StartOtherGame& start) {
  const fixtures::ScratchFolder root("card-conflict");
  const std::filesystem::path card = root.path() / "memory-card";
  const std::string dir = card.string();
  MemoryCardVolume volume;
  volume.load(card);

  EXPECT_EQ(start({"commit", dir, "SAVE/theirs", "theirs"})->wait(), kCardWriterCommitted);
  volume.open_file("SAVE/theirs", bytes_of("mine"), true);
  try {
    volume.commit(false);
    ADD_FAILURE() << "a stale view overwrote the other game's record";
  } catch (const CardWriteError& error) {
    EXPECT_STREQ(error.what(), "Memory card slot changed in another session");
    EXPECT_EQ(error.code(), CardRefusal::kSlotChanged);
  }
  EXPECT_TRUE(volume.committed().empty());
  EXPECT_EQ(text_of(read_card_volume(card), "SAVE/theirs"), "theirs");

  volume.discard_pending();
  volume.open_file("SAVE/mine", bytes_of("mine"), true);
  volume.commit(false);
  EXPECT_EQ(text_of(volume.committed(), "SAVE/theirs"), "theirs");

  // Now the other game holds the stale view while this one commits.
  const std::string loaded = (root.path() / "loaded").string();
  const std::string go = (root.path() / "go").string();
  const std::unique_ptr<OtherGame> other =
      start({"commit-after", dir, "SAVE/mine", "clobber", loaded, go});
  ASSERT_TRUE(wait_for_path(loaded));
  volume.open_file("SAVE/mine", bytes_of("mine, saved again"), false);
  volume.commit(false);
  touch(go);
  EXPECT_EQ(other->wait(), kCardWriterSlotChanged);

  const CardFileMap on_disk = read_card_volume(card);
  EXPECT_EQ(on_disk, volume.committed());
  EXPECT_EQ(text_of(on_disk, "SAVE/mine"), "mine, saved again");
  EXPECT_EQ(text_of(on_disk, "SAVE/theirs"), "theirs");
}

// A commit while another process holds "writer.lock" is a retryable CardWriteError that changes
// nothing; once the lock is free the same commit succeeds.
inline void run_busy_lock_scenario(const StartOtherGame& start) {
  const fixtures::ScratchFolder root("card-busy");
  const std::filesystem::path card = root.path() / "memory-card";
  std::filesystem::create_directories(card);
  MemoryCardVolume volume;
  volume.load(card);
  volume.open_file("SAVE/data", bytes_of("data"), true);

  const std::string held = (root.path() / "held").string();
  const std::string release = (root.path() / "release").string();
  const std::unique_ptr<OtherGame> other = start({"hold-lock", card.string(), held, release});
  ASSERT_TRUE(wait_for_path(held));
  try {
    volume.commit(false);
    ADD_FAILURE() << "committed while another process held the lock";
  } catch (const CardWriteError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("Memory card is busy"));
  }
  EXPECT_TRUE(volume.committed().empty());
  EXPECT_EQ(volume.pending().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(card / "card.bin"));

  touch(release);
  EXPECT_EQ(other->wait(), kCardWriterCommitted);
  volume.commit(false);
  EXPECT_EQ(text_of(read_card_volume(card), "SAVE/data"), "data");
}

// The card commit ended by force at random points. The other game commits one generation of
// "SAVE/data" after the other, its delays reaching over several commits so that the kills land in
// every part of one. After each kill the card must load and hold one whole generation, no older
// than before, beside the untouched "SAVE/other"; this game's next commit must then succeed and
// leave only the card and its lock. The first fault ends the lane and becomes its failure.
inline void run_commit_kills_in_lane(const StartOtherGame& start, int lane, int kills,
                                     std::chrono::microseconds longest_delay, KillRecord& record) {
  const fixtures::ScratchFolder root("card-kill-" + std::to_string(lane));
  const std::filesystem::path card = root.path() / "memory-card";
  const std::vector<std::string> only_card = {kCardVolumeFileName, kCardWriterLockName};
  std::uint64_t generation = 1;
  MemoryCardVolume first;
  first.load(card);
  first.open_file("SAVE/other", bytes_of("other game"), true);
  first.open_file("SAVE/data", writer_payload(generation), true);
  first.commit(false);

  std::mt19937 random(2000 + lane);
  std::uniform_int_distribution<std::int64_t> delay_us(0, longest_delay.count());
  for (int kill = 0; kill < kills; ++kill) {
    const std::string after = "after kill " + std::to_string(kill) + " ";
    const std::filesystem::path ready = root.path() / ("ready-" + std::to_string(kill));
    {
      const std::unique_ptr<OtherGame> game = start(
          {"commit-loop", card.string(), "SAVE/data", std::to_string(generation), ready.string()});
      if (!wait_for_path(ready)) {
        record.failure = after + "the writer did not start";
        return;
      }
      spin_for(std::chrono::microseconds(delay_us(random)));
      if (!game->end_by_force()) {
        record.failure = after + "the writer stopped by itself";
        return;
      }
    }
    ++record.kills;

    CardFileMap files;
    try {
      files = read_card_volume(card);
    } catch (const std::exception& error) {
      record.failure = after + "the card does not load: " + error.what();
      return;
    }
    const auto data = files.find("SAVE/data");
    const std::optional<std::uint64_t> found =
        data == files.end() ? std::nullopt : writer_payload_generation(data->second.bytes);
    if (!found || *found < generation) {
      record.failure = after + "the card holds a mixed, partial or older record";
      return;
    }
    if (files.size() != 2 || text_of(files, "SAVE/other") != "other game") {
      record.failure = after + "the card lost or gained records";
      return;
    }
    ++(*found == generation ? record.unchanged : record.advanced);
    if (fixtures::folder_names(card) != only_card) ++record.temporaries_left;

    generation = *found + 1;
    try {
      MemoryCardVolume volume;
      volume.load(card);
      if (!volume.open_file("SAVE/data", writer_payload(generation), false))
        throw std::runtime_error("no room for the next generation");
      volume.commit(false);
      if (read_card_volume(card) != volume.committed() ||
          fixtures::folder_names(card) != only_card) {
        record.failure = after + "the next commit left a different card or a temporary";
        return;
      }
    } catch (const std::exception& error) {
      record.failure = after + "the next commit failed: " + error.what();
      return;
    }
  }
}

inline KillRecord run_commit_kills(const StartOtherGame& start, int lane, int kills,
                                   std::chrono::microseconds longest_delay) {
  KillRecord record;
  try {
    run_commit_kills_in_lane(start, lane, kills, longest_delay, record);
  } catch (const std::exception& error) {
    record.failure = "lane " + std::to_string(lane) + " failed: " + error.what();
  }
  return record;
}

}  // namespace hq7::testing

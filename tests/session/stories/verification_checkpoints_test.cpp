// The checkpoints the verification runs continue from, written by the fixtures and loaded as the
// runs load them: each has its digest in the digest file, and the autosave retry run's
// checkpoint writes the game's autosave into PC slot 2 in its next frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "data/checkpoint_digests.h"
#include "fixtures/game_session_host.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/verification_fixtures.h"
#include "persist/save_module_words.h"
#include "persist/session_save.h"
#include "session/project_game.h"
#include "verify/digests.h"

namespace hq7 {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(VerificationCheckpoints, TheRetryCheckpointWritesItsAutosaveInItsNextFrame) {
  const fixtures::ScratchFolder scratch("verification-checkpoints");
  const std::filesystem::path digest_file = scratch.path() / "checkpoints.txt";
  fixtures::write_verification_fixtures(scratch.path(), {}, digest_file);
  const data::CheckpointDigests digests = data::parse_checkpoint_digests(file_text(digest_file));
  ASSERT_EQ(digests.digests.size(), fixtures::verification_checkpoints().size());
  const std::filesystem::path checkpoint =
      scratch.path() / fixtures::autosave_retry_checkpoint().relative_path;
  ASSERT_NE(digests.find(data::kAutosaveRetryCheckpoint), nullptr);
  EXPECT_EQ(*digests.find(data::kAutosaveRetryCheckpoint), file_sha256(checkpoint));
  // The effect runs' checkpoints are rows of the same list, named for their files.
  for (const fixtures::VerificationCheckpoint& row : fixtures::verification_checkpoints()) {
    ASSERT_NE(digests.find(row.name), nullptr) << row.name;
    EXPECT_EQ(*digests.find(row.name), file_sha256(scratch.path() / row.relative_path)) << row.name;
  }
  EXPECT_NE(digests.find("safe-6800"), nullptr);
  EXPECT_NE(digests.find("screen111-before"), nullptr);

  fixtures::SyntheticGameDiscOptions options;
  options.verification = true;
  const fixtures::GameSessionHost host(runtime_engine(fixtures::product_disc_runtime()), options);
  const std::unique_ptr<ProjectGame> game =
      ProjectGame::load_session_save(host.host(), host.root(), "di2", checkpoint);
  const std::filesystem::path saves = scratch.path() / "saves";
  game->set_save_root(saves / "di2-system.dat");
  EXPECT_EQ(game->guest().load32(AutoSaveWords::kSlot), 1u);
  EXPECT_NE(game->guest().load32(AutoSaveWords::kState), 0u);
  EXPECT_EQ(game->guest().load32(SessionSaveWords::kRequestCode), 1u);
  const std::uint64_t start = game->frame_counter();
  ChoiceInput confirm;
  confirm.buttons = 0x2000;
  game->advance(confirm);
  EXPECT_EQ(game->frame_counter(), start + 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(saves / "di2-2.hq7save"));
  EXPECT_TRUE(std::filesystem::is_regular_file(saves / "di2-system.dat"));
  EXPECT_EQ(game->guest().load32(SessionSaveWords::kRequestCode), 0u);
}

}  // namespace
}  // namespace hq7

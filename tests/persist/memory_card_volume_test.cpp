#include "persist/memory_card_volume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/damaged_card_volumes.h"
#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"
#include "persist/card_volume_file.h"
#include "persist/card_write_error.h"
#include "platform/lock_file.h"

namespace hq7 {
namespace {

using hq7::fixtures::bytes_of;
using hq7::fixtures::folder_names;
using hq7::fixtures::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A clock the test moves by hand.
struct ManualClock {
  std::uint64_t now = 1700000000;
  MemoryCardVolume::UtcClock clock() {
    return [this] { return now; };
  }
};

std::vector<std::uint8_t> sized(std::size_t size, std::uint8_t fill = 1) {
  return std::vector<std::uint8_t>(size, fill);
}

template <typename Exception, typename Call>
std::string message_of(Call call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.what();
  }
  return "no exception";
}

class MemoryCardVolumeTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  MemoryCardVolume volume_{clock_.clock()};
  fixtures::ScratchFolder root_{"card"};
  std::filesystem::path card_ = root_.path() / "memory-card";
};

TEST_F(MemoryCardVolumeTest, StagedFilesAreSeenAtOnceAndCommittedToCardBin) {
  volume_.load(card_);
  EXPECT_EQ(volume_.free_clusters(), 8192u);
  EXPECT_TRUE(volume_.open_file("SAVE/data", sized(1025), true));
  EXPECT_EQ(volume_.free_clusters(), 8190u);
  ASSERT_NE(volume_.find_file("SAVE/data"), nullptr);
  EXPECT_EQ(volume_.find_file("SAVE/data")->modification_time, 1700000000u);
  EXPECT_FALSE(std::filesystem::exists(card_));

  volume_.commit(false);
  EXPECT_TRUE(volume_.pending().empty());
  EXPECT_EQ(volume_.committed().at("SAVE/data").bytes, sized(1025));
  EXPECT_THAT(folder_names(card_), ElementsAre("card.bin", "writer.lock"));

  // A rewrite of a smaller size gives back its clusters at once.
  clock_.now += 60;
  EXPECT_TRUE(volume_.open_file("SAVE/data", sized(1), false));
  EXPECT_EQ(volume_.free_clusters(), 8191u);
  EXPECT_EQ(volume_.list_directory("SAVE/*"),
            (std::vector<CardDirEntry>{{"data", 0, 1, 1700000060}}));
  volume_.commit(false);

  MemoryCardVolume reloaded;
  reloaded.load(card_);
  EXPECT_EQ(reloaded.committed(), volume_.committed());
}

TEST_F(MemoryCardVolumeTest, OpenFileNeedsCreateForANewFileAndRoomOnTheCard) {
  volume_.load(card_);
  EXPECT_FALSE(volume_.open_file("SAVE/new", sized(1), false));
  EXPECT_TRUE(volume_.pending().empty());
  EXPECT_TRUE(volume_.open_file("SAVE/big", sized(8191 * 1024), true));
  EXPECT_TRUE(volume_.open_file("SAVE/one", sized(1024), true));
  EXPECT_EQ(volume_.free_clusters(), 0u);
  EXPECT_FALSE(volume_.open_file("SAVE/two", sized(1), true));
  // Replacing a file may reuse its own clusters.
  EXPECT_TRUE(volume_.open_file("SAVE/big", sized(8191 * 1024, 2), false));
  EXPECT_FALSE(volume_.open_file("SAVE/one", sized(1025), false));

  for (const std::string& path : {std::string("nodir"), std::string("A/b")}) {
    const std::vector<std::uint8_t> bytes = path == "A/b" ? std::vector<std::uint8_t>() : sized(1);
    EXPECT_EQ(message_of<std::invalid_argument>([&] { volume_.open_file(path, bytes, true); }),
              "Invalid memory card file");
  }
}

TEST_F(MemoryCardVolumeTest, ListsDirectoriesAndFilesByPattern) {
  volume_.load_memory_only();
  volume_.open_file("BIDATA/icon.sys", sized(964), true);
  volume_.open_file("BIDATA/save.dat", sized(3000), true);
  clock_.now = 1800000000;
  volume_.open_file("BIDATA/view.ico", sized(100), true);
  volume_.open_file("OTHER/x", sized(5), true);
  volume_.commit(false);
  volume_.open_file("BIDATA/save.dat", sized(10), false);

  EXPECT_EQ(volume_.list_directory("*"),
            (std::vector<CardDirEntry>{{"BIDATA", 1, 0, 1800000000}, {"OTHER", 1, 0, 1800000000}}));
  EXPECT_EQ(volume_.list_directory("BIDATA/*"),
            (std::vector<CardDirEntry>{{"icon.sys", 0, 964, 1700000000},
                                       {"save.dat", 0, 10, 1800000000},
                                       {"view.ico", 0, 100, 1800000000}}));
  EXPECT_EQ(volume_.list_directory("BIDATA/s*dat").size(), 1u);
  EXPECT_EQ(volume_.list_directory("BI*A").size(), 1u);
  EXPECT_EQ(volume_.list_directory("BIDATA/icon.sys").size(), 1u);
  EXPECT_TRUE(volume_.list_directory("BIDATA/icon").empty());
  EXPECT_TRUE(volume_.list_directory("").empty());
  EXPECT_TRUE(volume_.list_directory("BIDAT/*").empty());
  // Head and tail may not overlap: "view.ico" is not "view.i*.ico".
  EXPECT_TRUE(volume_.list_directory("BIDATA/view.i*.ico").empty());
  EXPECT_EQ(message_of<std::invalid_argument>([&] { volume_.list_directory("BIDATA/*a*"); }),
            "Unsupported card wildcard");
}

TEST_F(MemoryCardVolumeTest, MemoryOnlyVolumeCommitsWithoutFilesAndOnlyWhenChosen) {
  volume_.open_file("SAVE/data", sized(5), true);
  EXPECT_EQ(message_of<std::logic_error>([&] { volume_.commit(false); }),
            "Memory card volume has no card directory to write");
  EXPECT_EQ(volume_.pending().size(), 1u);
  EXPECT_EQ(message_of<std::invalid_argument>([&] { volume_.load({}); }),
            "Memory card directory is empty");

  volume_.load_memory_only();
  EXPECT_TRUE(volume_.memory_only());
  volume_.open_file("SAVE/data", sized(5), true);
  volume_.commit(true);
  EXPECT_EQ(volume_.committed().at("SAVE/data").bytes, sized(5));
  EXPECT_TRUE(folder_names(root_.path()).empty());
}

TEST_F(MemoryCardVolumeTest, CommitMergesWithOtherGamesAndRefusesConflicts) {
  MemoryCardVolume other(clock_.clock());
  volume_.load(card_);
  other.load(card_);

  other.open_file("SAVE/theirs", bytes_of("theirs"), true);
  other.commit(false);
  volume_.open_file("SAVE/mine", bytes_of("mine"), true);
  volume_.commit(false);
  EXPECT_EQ(volume_.committed().at("SAVE/theirs").bytes, bytes_of("theirs"));

  // The other game still holds its old view of "SAVE/mine" (absent).
  other.open_file("SAVE/mine", bytes_of("clobber"), true);
  const CardFileMap before = other.committed();
  EXPECT_EQ(message_of<std::runtime_error>([&] { other.commit(false); }),
            "Memory card slot changed in another session");
  EXPECT_EQ(other.committed(), before);
  EXPECT_EQ(other.pending().size(), 1u);
  EXPECT_EQ(read_card_volume(card_), volume_.committed());
}

TEST_F(MemoryCardVolumeTest, RefuseReplaceOnlyAllowsIdenticalRecords) {
  MemoryCardVolume other(clock_.clock());
  other.load(card_);
  other.open_file("SAVE/record", bytes_of("existing"), true);
  other.commit(false);

  volume_.load(card_);
  volume_.open_file("SAVE/record", bytes_of("new game"), false);
  EXPECT_EQ(message_of<std::runtime_error>([&] { volume_.commit(true); }),
            "New game would replace an existing memory card record");
  volume_.discard_pending();
  volume_.open_file("SAVE/record", bytes_of("existing"), false);
  volume_.commit(true);
  volume_.open_file("SAVE/record", bytes_of("new game"), false);
  volume_.commit(false);
  EXPECT_EQ(read_card_volume(card_).at("SAVE/record").bytes, bytes_of("new game"));
}

TEST_F(MemoryCardVolumeTest, CommitOfAFullMergedCardIsRefused) {
  MemoryCardVolume other(clock_.clock());
  volume_.load(card_);
  other.load(card_);
  other.open_file("SAVE/half", sized(4096 * 1024), true);
  other.commit(false);
  volume_.open_file("SAVE/more", sized(4097 * 1024), true);
  EXPECT_EQ(message_of<std::runtime_error>([&] { volume_.commit(false); }), "Memory card full");
  EXPECT_TRUE(volume_.committed().empty());
}

// A refusal of the card on disk changes nothing and refuses again while the card stays so; once
// the other game's record has moved away from the path, or its file has shrunk, the same staged
// file commits beside it.
TEST_F(MemoryCardVolumeTest, ARefusalOfTheCardOnDiskIsRetryableUntilTheCardAllows) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> theirs;  // the other game's "SAVE/theirs", or its "SAVE/slot"
    bool same_path;
    std::vector<std::uint8_t> mine;
    CardRefusal refusal;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"slot changed", bytes_of("theirs"), true, bytes_of("mine"), CardRefusal::kSlotChanged,
       "Memory card slot changed in another session"},
      {"full", sized(8000 * 1024), false, sized(300 * 1024, 2), CardRefusal::kCardFull,
       "Memory card full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder root("card-refusal");
    const std::filesystem::path card = root.path() / "memory-card";
    const std::string their_path = c.same_path ? "SAVE/slot" : "SAVE/theirs";
    MemoryCardVolume volume(clock_.clock());
    MemoryCardVolume other(clock_.clock());
    volume.load(card);
    other.load(card);
    ASSERT_TRUE(other.open_file(their_path, c.theirs, true));
    other.commit(false);
    const CardFileMap on_disk = read_card_volume(card);
    ASSERT_TRUE(volume.open_file("SAVE/slot", c.mine, true));
    const CardFileMap pending = volume.pending();
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        volume.commit(false);
        ADD_FAILURE() << "committed over the other game's card";
      } catch (const CardWriteError& error) {
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.code(), c.refusal);
      }
      EXPECT_TRUE(volume.committed().empty());
      EXPECT_EQ(volume.pending(), pending);
      EXPECT_EQ(read_card_volume(card), on_disk);
    }

    CardFileMap now = on_disk;
    if (c.same_path) {
      now.erase("SAVE/slot");
      now["MOVED/slot"] = on_disk.at("SAVE/slot");
      const std::vector<std::uint8_t> moved = serialize_card_volume(now);
      fixtures::write_file(card / "card.bin", std::string(moved.begin(), moved.end()));
    } else {
      ASSERT_TRUE(other.open_file(their_path, bytes_of("smaller"), false));
      other.commit(false);
      now = read_card_volume(card);
    }
    volume.commit(false);
    now["SAVE/slot"] = pending.at("SAVE/slot");
    EXPECT_EQ(read_card_volume(card), now);
    EXPECT_EQ(volume.committed(), now);
  }
}

// Past a refusal: the reread takes the other game's record as seen and refuses every staging
// (the frame run again stages nothing), a commit of nothing ends the refusal, and the same file
// staged again is written over the record that is now seen.
TEST_F(MemoryCardVolumeTest, ARereadTakesTheCardAsItIsAndRefusesWritesUntilTheNextCommit) {
  volume_.load(card_);
  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine"), true));
  volume_.commit(false);
  MemoryCardVolume other(clock_.clock());
  other.load(card_);
  ASSERT_TRUE(other.open_file("SAVE/slot", bytes_of("theirs"), false));
  other.commit(false);
  const CardFileMap theirs = read_card_volume(card_);
  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine again"), false));
  EXPECT_EQ(message_of<CardWriteError>([&] { volume_.commit(false); }),
            "Memory card slot changed in another session");

  volume_.reread_refusing_writes();
  EXPECT_EQ(volume_.committed(), theirs);
  EXPECT_TRUE(volume_.pending().empty());
  EXPECT_TRUE(volume_.writes_refused());
  EXPECT_FALSE(volume_.open_file("SAVE/slot", bytes_of("mine again"), false));
  EXPECT_FALSE(volume_.open_file("SAVE/new", bytes_of("new"), true));
  EXPECT_TRUE(volume_.pending().empty());
  volume_.commit(false);
  EXPECT_FALSE(volume_.writes_refused());
  EXPECT_EQ(read_card_volume(card_), theirs);

  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine again"), false));
  volume_.commit(false);
  EXPECT_EQ(read_card_volume(card_).at("SAVE/slot").bytes, bytes_of("mine again"));
}

// A card that no longer reads is a refusal of the reread that changes nothing; the reread that
// follows it reads no card, keeps the card as this game saw it and refuses writes until the next
// commit. A memory-only card has nothing to reread and refuses writes alike.
TEST_F(MemoryCardVolumeTest, ARereadOfADamagedOrMemoryOnlyCard) {
  volume_.load(card_);
  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine"), true));
  volume_.commit(false);
  const CardFileMap seen = volume_.committed();
  fixtures::write_file(card_ / "card.bin", "not a card");
  try {
    volume_.reread_refusing_writes();
    ADD_FAILURE() << "reread a card that does not read";
  } catch (const CardWriteError& error) {
    EXPECT_STREQ(error.what(), "Invalid card volume");
    EXPECT_EQ(error.code(), CardRefusal::kUnreadable);
  }
  EXPECT_EQ(volume_.committed(), seen);
  EXPECT_FALSE(volume_.writes_refused());
  EXPECT_EQ(volume_.read_failure(), "Invalid card volume");
  volume_.reread_refusing_writes();
  EXPECT_EQ(volume_.committed(), seen);
  EXPECT_TRUE(volume_.writes_refused());
  EXPECT_FALSE(volume_.open_file("SAVE/slot", bytes_of("again"), false));
  volume_.commit(false);
  EXPECT_EQ(fixtures::read_file(card_ / "card.bin"), bytes_of("not a card"));
  EXPECT_FALSE(volume_.writes_refused());

  MemoryCardVolume memory(clock_.clock());
  memory.load_memory_only();
  ASSERT_TRUE(memory.open_file("SAVE/slot", bytes_of("mine"), true));
  memory.commit(false);
  memory.reread_refusing_writes();
  EXPECT_EQ(memory.committed(), seen);
  EXPECT_FALSE(memory.open_file("SAVE/slot", bytes_of("again"), false));
  memory.commit(false);
  EXPECT_TRUE(memory.open_file("SAVE/slot", bytes_of("again"), false));
}

TEST_F(MemoryCardVolumeTest, BusyLockIsARetryableCardWriteError) {
  volume_.load(card_);
  volume_.open_file("SAVE/data", bytes_of("data"), true);
  std::filesystem::create_directories(card_);
  {
    const platform::CardWriterLock held(card_ / "writer.lock", "Save directory is busy");
    try {
      volume_.commit(false);
      ADD_FAILURE() << "committed under a held lock";
    } catch (const CardWriteError& error) {
      EXPECT_THAT(error.what(), StartsWith("Memory card is busy"));
      EXPECT_NE(error.code().value(), 0);
    }
    EXPECT_TRUE(volume_.committed().empty());
    EXPECT_EQ(volume_.pending().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(card_ / "card.bin"));
  }
  volume_.commit(false);
  EXPECT_EQ(read_card_volume(card_).size(), 1u);
}

// A card that does not read, in each way the card reader refuses it and as a "card.bin" that is
// no file, loads as an empty card of its directory that refuses every write, the staged files of
// the card loaded before dropped: nothing is staged, a commit and the way past a refusal read and
// write nothing, and the file stays as it was. A later load of the card made whole reads it, and
// writes go to it again.
TEST_F(MemoryCardVolumeTest, ACardThatDoesNotReadLoadsAsAnEmptyCardThatRefusesEveryWrite) {
  std::vector<fixtures::DamagedCardVolume> cases = fixtures::damaged_card_volumes();
  // A folder in the file's place opens under Windows as no file does; elsewhere it reads nothing.
#ifdef _WIN32
  cases.push_back({"a folder named card.bin", {}, "Open memory card volume: Permission denied"});
#else
  cases.push_back({"a folder named card.bin", {}, "Invalid card volume"});
#endif
  for (const fixtures::DamagedCardVolume& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFolder root("card-damaged");
    const std::filesystem::path card = root.path() / "memory-card";
    const bool folder = c.bytes.empty();
    if (folder) {
      std::filesystem::create_directories(card / "card.bin");
    } else {
      fixtures::write_card_volume_file(card, c.bytes);
    }
    volume_.load(card_);
    ASSERT_TRUE(volume_.open_file("SAVE/data", bytes_of("staged"), true));

    volume_.load(card);
    EXPECT_EQ(volume_.directory(), card);
    EXPECT_TRUE(volume_.committed().empty());
    EXPECT_TRUE(volume_.pending().empty());
    EXPECT_EQ(volume_.read_failure(), c.message);
    EXPECT_TRUE(volume_.writes_refused());
    EXPECT_EQ(volume_.free_clusters(), 8192u);
    EXPECT_FALSE(volume_.open_file("SAVE/data", bytes_of("mine"), true));
    volume_.commit(false);
    volume_.reread_refusing_writes();
    volume_.commit(false);
    EXPECT_TRUE(volume_.writes_refused());
    EXPECT_FALSE(volume_.open_file("SAVE/data", bytes_of("mine"), true));
    if (folder) {
      EXPECT_TRUE(std::filesystem::is_directory(card / "card.bin"));
      std::filesystem::remove(card / "card.bin");
    } else {
      EXPECT_EQ(fixtures::read_file(card / "card.bin"), c.bytes);
    }

    CardFileMap whole;
    whole["SAVE/head"] = CardFile{bytes_of("head"), 1};
    fixtures::write_card_volume_file(card, serialize_card_volume(whole));
    volume_.load(card);
    EXPECT_EQ(volume_.committed(), whole);
    EXPECT_EQ(volume_.read_failure(), "");
    EXPECT_FALSE(volume_.writes_refused());
    ASSERT_TRUE(volume_.open_file("SAVE/data", bytes_of("mine"), true));
    volume_.commit(false);
    EXPECT_EQ(read_card_volume(card).size(), 2u);
  }
}

// A card that another program damaged after this game read it refuses the commit as the card's
// contents refuse it, with the card reader's message: the maps, the file and the lock stay as they
// were, and each retry is refused alike. Once the card is whole again the same commit writes it.
TEST_F(MemoryCardVolumeTest, ACommitToACardThatDoesNotReadIsARetryableRefusal) {
  volume_.load(card_);
  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine"), true));
  volume_.commit(false);
  const std::vector<std::uint8_t> whole = fixtures::read_file(card_ / "card.bin");
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 2);
  fixtures::write_card_volume_file(card_, cut);
  ASSERT_TRUE(volume_.open_file("SAVE/slot", bytes_of("mine again"), false));
  const CardFileMap seen = volume_.committed();
  const CardFileMap staged = volume_.pending();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      volume_.commit(false);
      ADD_FAILURE() << "committed over a card that does not read";
    } catch (const CardWriteError& error) {
      EXPECT_STREQ(error.what(), "Truncated card file");
      EXPECT_EQ(error.code(), CardRefusal::kUnreadable);
      EXPECT_EQ(error.code().message(), "Memory card cannot be read");
    }
    EXPECT_EQ(volume_.committed(), seen);
    EXPECT_EQ(volume_.pending(), staged);
    EXPECT_EQ(volume_.read_failure(), "Truncated card file");
    EXPECT_EQ(fixtures::read_file(card_ / "card.bin"), cut);
    // The lock is free again.
    EXPECT_NO_THROW(platform::CardWriterLock(card_ / "writer.lock", "Memory card is busy"));
  }
  fixtures::write_card_volume_file(card_, whole);
  volume_.commit(false);
  EXPECT_EQ(volume_.read_failure(), "");
  EXPECT_EQ(read_card_volume(card_).at("SAVE/slot").bytes, bytes_of("mine again"));
}

TEST_F(MemoryCardVolumeTest, IconsSurviveALoad) {
  volume_.set_icon("view.ico", bytes_of("icon"));
  volume_.load(card_);
  EXPECT_EQ(volume_.icon("view.ico"), bytes_of("icon"));
  EXPECT_EQ(message_of<std::runtime_error>([&] { volume_.icon("other.ico"); }),
            "Missing ISO card icon other.ico");
}

}  // namespace
}  // namespace hq7

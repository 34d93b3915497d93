/*
 * Checks the reader and writer of the card volume format and the rule for card paths.
 * CardVolumeBytes assembles volumes by hand, so a test can declare a length or size that the bytes
 * do not match, and write_volume puts them into a scratch folder for read_card_volume. The damage
 * table gives each faulty volume to the file reader and to the in-memory reader and expects the
 * same message from both.
 */
#include "persist/card_volume_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/scratch_folder.h"

namespace hq7 {
namespace {

using hq7::fixtures::bytes_of;
using hq7::fixtures::ScratchFolder;

TEST(IsValidCardPath, AcceptsOneDirectoryLevelOfTheCardAlphabet) {
  struct Case {
    std::string path;
    bool valid;
  };
  // The longest accepted path has 80 characters, slash included: 40 + 1 + 39. One more makes 81
  // and is refused.
  const std::vector<Case> cases = {
      {"A/b", true},
      {"BIDEMO-00001x/icon.sys", true},
      {"D_1.-x/f.bin", true},
      {std::string(40, 'D') + "/" + std::string(39, 'f'), true},
      {std::string(40, 'D') + "/" + std::string(40, 'f'), false},
      {"", false},
      {"nodir", false},
      {"/file", false},
      {"dir/", false},
      {"a/b/c", false},
      {"./file", false},
      {"dir/.", false},
      {"dir/a..b", false},
      {"dir/a b", false},
      {"dir/a\\b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_card_path(c.path), c.valid) << c.path;
}

// Builds a volume piece by piece: an 8-byte magic, a 4-byte count, then records of path length (1
// byte), size (4), time (8), path and data. Nothing is checked here, so damage can be put at any
// place.
class CardVolumeBytes {
 public:
  CardVolumeBytes& magic(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // Appends the low byte first: number(8193, 4) gives 01 20 00 00.
  CardVolumeBytes& number(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  // The last two arguments make a record contradict itself. A nonzero path_length replaces the
  // true one, and data_bytes limits the data written while the declared size stays: size 10 with
  // data_bytes 9 holds nine bytes.
  CardVolumeBytes& record(const std::string& path, std::uint32_t size, std::uint64_t time = 1,
                          std::size_t path_length = 0, std::size_t data_bytes = SIZE_MAX) {
    number(path_length ? path_length : path.size(), 1).number(size, 4).number(time, 8);
    magic(path);
    bytes_.resize(bytes_.size() + std::min<std::size_t>(size, data_bytes), 0x33);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

void write_volume(const std::filesystem::path& directory, const std::vector<std::uint8_t>& bytes) {
  // Opening truncates card.bin, so one folder serves many cases; the stream closes on return,
  // before a reader opens the file.
  std::ofstream stream(directory / "card.bin", std::ios::binary);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(ReadCardVolume, RoundTripsWhatItWrites) {
  const fixtures::ScratchFolder folder("card-round-trip");
  CardFileMap files;
  // This time is the last second of the year 9999 and the largest the reader accepts; one more is
  // refused in the damage table.
  files["B/two"] = CardFile{bytes_of("second"), 253402300799};
  files["A/one"] = CardFile{std::vector<std::uint8_t>(1025, 7), 1700000000};
  write_volume(folder.path(), serialize_card_volume(files));
  EXPECT_EQ(read_card_volume(folder.path()), files);
  EXPECT_EQ(read_card_volume_bytes(serialize_card_volume(files)), files);
  // Files occupy whole clusters of 1024 bytes: 6 bytes take one and 1025 bytes take two.
  EXPECT_EQ(card_clusters_of(files), 3u);
}

TEST(ReadCardVolume, EmptyDirectoryMissingFileAndZeroCountAreEmpty) {
  const fixtures::ScratchFolder folder("card-empty");
  EXPECT_TRUE(read_card_volume({}).empty());
  EXPECT_TRUE(read_card_volume(folder.path()).empty());
  write_volume(folder.path(), CardVolumeBytes().magic("HQ7CARD1").number(0, 4).bytes());
  EXPECT_TRUE(read_card_volume(folder.path()).empty());
}

TEST(ReadCardVolume, RefusesEachDamage) {
  const fixtures::ScratchFolder folder("card-damage");
  // The deduced return type drops the reference, so the builder is copied before the temporary
  // ends.
  const auto head = [] { return CardVolumeBytes().magic("HQ7CARD1"); };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Where a size must be refused from the header alone, no data follows it. 0x800000 bytes fill
  // all 8192 clusters, so one further byte in a second file exceeds the limit.
  const std::vector<Case> cases = {
      {"short magic", CardVolumeBytes().magic("HQ7CA").bytes(), "Invalid card volume"},
      {"wrong magic", CardVolumeBytes().magic("HQ7CARD2").number(0, 4).bytes(),
       "Invalid card volume"},
      {"short count", head().number(0, 3).bytes(), "Truncated card volume"},
      {"count above 8192", head().number(8193, 4).bytes(), "Invalid card file count"},
      {"short record header", head().number(1, 4).number(3, 1).number(1, 4).bytes(),
       "Truncated card volume"},
      {"path length 0", head().number(1, 4).record("", 1).bytes(), "Invalid card file header"},
      {"path length 81", head().number(1, 4).record("A/b", 1, 1, 81).bytes(),
       "Invalid card file header"},
      {"size 0", head().number(1, 4).record("A/b", 0).bytes(), "Invalid card file header"},
      {"size above 8 MiB", head().number(1, 4).record("A/b", 0x800001, 1, 0, 0).bytes(),
       "Invalid card file header"},
      {"clusters above 8192",
       head().number(2, 4).record("A/b", 0x800000).record("A/c", 1, 1, 0, 0).bytes(),
       "Invalid card file header"},
      {"time after 9999", head().number(1, 4).record("A/b", 1, 253402300800).bytes(),
       "Invalid card file header"},
      {"invalid path", head().number(1, 4).record("A/./b", 1).bytes(), "Invalid card path"},
      {"short path", head().number(1, 4).number(5, 1).number(1, 4).number(1, 8).magic("A/").bytes(),
       "Invalid card path"},
      {"repeated path", head().number(2, 4).record("A/b", 1).record("A/b", 2).bytes(),
       "Invalid card path"},
      {"short data", head().number(1, 4).record("A/b", 10, 1, 0, 9).bytes(), "Truncated card file"},
      {"8 MiB declared, one piece held",
       head().number(1, 4).record("A/b", 0x800000, 1, 0, 0x10000).bytes(), "Truncated card file"},
      {"data ends a byte into its second piece",
       head().number(1, 4).record("A/b", 0x20000, 1, 0, 0x10001).bytes(), "Truncated card file"},
      {"trailing byte", head().number(0, 4).number(0, 1).bytes(), "Trailing card volume data"},
  };
  for (const Case& c : cases) {
    write_volume(folder.path(), c.bytes);
    // The file and the bytes in memory go through one reader.
    for (const bool from_file : {true, false}) {
      try {
        if (from_file) {
          read_card_volume(folder.path());
        } else {
          read_card_volume_bytes(c.bytes);
        }
        ADD_FAILURE() << c.what << " was accepted";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.message) << c.what << (from_file ? " (file)" : " (bytes)");
      }
    }
  }
}

}  // namespace
}  // namespace hq7

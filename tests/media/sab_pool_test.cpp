/*
 * Checks how SAB files are grouped into a fixed pool in guest RAM, found again by name and mapped
 * for display. group_sab_files writes the count, the entries and the file bytes; sa_play and
 * map_sab_display read those same words back, so a test groups first and looks up afterwards.
 * Refusals are provoked by damaged files, bad lists or changed pool words and are recognised by
 * their message.
 */
#include "media/sab_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/sab_file_builder.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "media/media_servers.h"
#include "media/sab_file.h"

namespace hq7 {
namespace {

using fixtures::BuiltSabFile;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using fixtures::SabFileBuilder;
using Q = fixtures::SabFields;

// The pool opens with three words: the file count at +0, the address of the file on display at +4
// and its frame number at +8. The files have 0x1830100 to 0x19B0000 to themselves, 0x17FF00 bytes.
constexpr std::uint32_t kPool = 0x1830000;
constexpr std::uint32_t kFirstFile = 0x1830100;
constexpr std::uint32_t kPoolEnd = 0x19B0000;
constexpr std::uint32_t kName = 0x250000;
constexpr std::uint32_t kPoolBytes = kPoolEnd - kFirstFile;

// An entry is 32 bytes: a 24-byte name, the file's address at +24 and its size at +28. Entry 3
// runs from 0x1830070 to 0x1830090, so four entries fit below the first file.
constexpr std::uint32_t entry(std::uint32_t i) { return kPool + 0x10 + 32 * i; }

class SabPoolTest : public ::testing::Test {
 protected:
  std::uint32_t word(std::uint32_t address) { return ram_.load32(address); }
  void write_string(std::uint32_t address, const std::string& text) {
    // Runs one step past the text to store the closing NUL; without it a short name would keep the
    // tail of a longer one written there before.
    for (std::uint32_t i = 0; i <= text.size(); ++i)
      ram_.store8(address + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
  std::string entry_name(std::uint32_t i) {
    std::string name(24, '\0');
    std::memcpy(name.data(), ram_.bytes().data() + entry(i), 24);
    return name;
  }
  // Groups the built files under the given names.
  std::uint32_t group(const std::vector<std::string>& names,
                      const std::vector<BuiltSabFile>& files) {
    // The list borrows the bytes through view(), so files must outlive the call. names needs at
    // least as many elements as files, since it is indexed by file.
    std::vector<SabFileBytes> list;
    for (std::size_t i = 0; i < files.size(); ++i) list.push_back({names[i], files[i].view()});
    return group_sab_files(ram_, list);
  }
  // What group refuses, inside a transaction that must have journaled nothing by then.
  std::string refusal(const std::vector<std::string>& names,
                      const std::vector<BuiltSabFile>& files) {
    // The journal is read while the transaction is still open, so it would show a write made
    // before the failing check.
    GuestTransaction transaction(ram_);
    const std::string message = message_of([&] { group(names, files); });
    EXPECT_TRUE(ram_.journal().empty()) << message;
    return message;
  }

  GuestRam ram_;
};

BuiltSabFile small_file(std::uint8_t seed, std::uint32_t frames = 2) {
  return SabFileBuilder().seed(seed).frames(frames).build();
}

// A well-formed file of exactly size bytes.
BuiltSabFile file_of_size(std::uint32_t size, std::uint8_t seed = 1) {
  return SabFileBuilder().seed(seed).frames(3, {.width = 8, .height = 8}).total_size(size).build();
}

TEST_F(SabPoolTest, GroupCopiesFilesToAlignedAddressesInOrderAndClearsTheDisplay) {
  ram_.store32(kPool + 4, 0x1830100);
  ram_.store32(kPool + 8, 9);
  // A fourth entry left from an earlier scene stays as it is.
  ram_.store32(entry(3) + 24, 0x12345678);
  const std::vector<BuiltSabFile> files = {file_of_size(4001, 1), file_of_size(4096, 2),
                                           file_of_size(5000, 3)};
  // 23 characters is the longest name that still leaves room for its NUL in 24 bytes.
  const std::vector<std::string> names = {"op_a", std::string(23, 'n'), "x"};
  EXPECT_EQ(group(names, files), 3u);
  EXPECT_EQ(word(kPool), 3u);
  EXPECT_EQ(word(kPool + 4), 0u);
  EXPECT_EQ(word(kPool + 8), 0u);
  // Start addresses are rounded up to 64 bytes: 4001 bytes occupy 4032, while 4096 is already a
  // multiple. The size word keeps the true 4001.
  const std::uint32_t addresses[] = {kFirstFile, kFirstFile + 4032, kFirstFile + 4032 + 4096};
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::string padded = names[i];
    padded.resize(24, '\0');
    EXPECT_EQ(entry_name(i), padded) << i;
    EXPECT_EQ(word(entry(i) + 24), addresses[i]) << i;
    EXPECT_EQ(word(entry(i) + 28), files[i].size()) << i;
    EXPECT_EQ(
        std::memcmp(ram_.bytes().data() + addresses[i], files[i].bytes.data(), files[i].size()), 0)
        << i;
  }
  EXPECT_EQ(word(entry(3) + 24), 0x12345678u);
}

TEST_F(SabPoolTest, AnEmptyListEmptiesAFilledPoolAndLeavesAnEmptyOneAsItIs) {
  // With a count of zero an empty list writes nothing, so this odd display word survives. Once two
  // files are resident, the same call resets the count and both display words.
  ram_.store32(kPool + 4, 0x77);
  {
    GuestTransaction transaction(ram_);
    EXPECT_EQ(group({}, {}), 0u);
    EXPECT_TRUE(ram_.journal().empty());
    transaction.commit();
  }
  EXPECT_EQ(word(kPool + 4), 0x77u);
  group({"a", "b"}, {small_file(1), small_file(2)});
  ram_.store32(kPool + 4, kFirstFile);
  ram_.store32(kPool + 8, 1);
  EXPECT_EQ(group({}, {}), 0u);
  EXPECT_EQ(word(kPool), 0u);
  EXPECT_EQ(word(kPool + 4), 0u);
  EXPECT_EQ(word(kPool + 8), 0u);
}

TEST_F(SabPoolTest, FourFilesMayFillThePoolExactly) {
  // The first file's size is rounded up to 64 bytes; the last one ends at the pool's end.
  const std::uint32_t quarter = 0x60000;
  // Three quarters take 0x120000 of the 0x17FF00 bytes, which leaves 0x5FF00 for the last file.
  // The first file is 63 bytes short of a quarter, one byte over a multiple of 64, and so still
  // occupies the whole quarter.
  const std::uint32_t last = kPoolBytes - 3 * quarter;
  const std::vector<BuiltSabFile> files = {file_of_size(quarter - 63, 1), file_of_size(quarter, 2),
                                           file_of_size(quarter, 3), file_of_size(last, 4)};
  EXPECT_EQ(group({"a", "b", "c", "d"}, files), 4u);
  EXPECT_EQ(word(entry(3) + 24) + word(entry(3) + 28), kPoolEnd);
  EXPECT_EQ(word(entry(1) + 24), kFirstFile + quarter);
}

TEST_F(SabPoolTest, GroupRefusesWithoutTouchingGuestMemory) {
  const BuiltSabFile good = small_file(1);
  BuiltSabFile damaged_last_frame = small_file(2, 4);
  // Only the last of four frames is damaged, so a check that stopped at the header or an earlier
  // frame would miss it.
  damaged_last_frame.set_word(damaged_last_frame.frame_field(3, Q::kSelector), 4);
  BuiltSabFile damaged_header = small_file(3);
  damaged_header.set_word(damaged_header.header_field(Q::kDownsample), 7);
  const std::uint32_t quarter = 0x60000;
  const std::uint32_t last = kPoolBytes - 3 * quarter;
  const std::vector<BuiltSabFile> full = {file_of_size(quarter - 63, 1), file_of_size(quarter, 2),
                                          file_of_size(quarter, 3), file_of_size(last + 1, 4)};
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<BuiltSabFile> files;
    const char* message;
  };
  // Where a good file precedes the bad one, copying files as they are checked would show up in the
  // journal; the whole list has to pass before the first write.
  const std::vector<Case> cases = {
      {"five files",
       {"a", "b", "c", "d", "e"},
       {good, good, good, good, good},
       kTooManySabFilesMessage},
      {"a 24-character name", {"a", std::string(24, 'n')}, {good, good}, kSabPoolExceededMessage},
      {"one byte past the pool", {"a", "b", "c", "d"}, full, kSabPoolExceededMessage},
      {"a file larger than the pool",
       {"a"},
       {file_of_size(kPoolBytes + 1)},
       kSabPoolExceededMessage},
      {"a damaged header", {"a", "b"}, {good, damaged_header}, kInvalidSabFrameCountMessage},
      {"a damaged last frame",
       {"a", "b"},
       {good, damaged_last_frame},
       kUnknownSabMaskPaletteMessage},
      // The name is checked before the file is read.
      {"a long name before a damaged file",
       {std::string(24, 'n')},
       {damaged_header},
       kSabPoolExceededMessage},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.names, c.files), c.message) << c.name;
}

TEST_F(SabPoolTest, SaPlayComparesNamesUpToTheirNul) {
  const std::string long_name = "abcdefghijklmnopqrstuvw";
  ASSERT_EQ(long_name.size(), 23u);
  group({"op_a", long_name, "op_a", "op_b"},
        {small_file(1), small_file(2), small_file(3), small_file(4)});
  struct Case {
    std::string name;
    std::uint32_t resident;  // the entry found, or 4 for none
  };
  // A match needs the characters and the NUL to agree. "op" fails at index 2, where the entry has
  // '_', and "op_a_extra" at index 4, where the entry has its NUL.
  const std::vector<Case> cases = {
      {"op_a", 0},  // the first of two with that name
      {"op_b", 3},
      {long_name, 1},
      {long_name.substr(0, 22), 4},  // only a prefix: the NUL differs
      {"op", 4},
      {"op_a_extra", 4},
      {"", 4},
  };
  for (const Case& c : cases) {
    write_string(kName, c.name);
    if (c.resident == 4) {
      EXPECT_EQ(message_of([&] { sa_play(ram_, kName); }), kSabNotResidentMessage) << c.name;
    } else {
      EXPECT_EQ(sa_play(ram_, kName), word(entry(c.resident) + 24)) << c.name;
    }
  }
  // "op_a" sits in entry 0 and would be found at once, so this refusal shows that the count is
  // checked before the search.
  ram_.store32(kPool, 5);
  write_string(kName, "op_a");
  EXPECT_EQ(message_of([&] { sa_play(ram_, kName); }), kCorruptSabMappingMessage);
}

// The dispatcher's file request from the cue routine reaches sa_play with the path after
// "SANM/".
TEST(SabPoolRequests, TheCueRoutinesFileRequestFindsAResidentFile) {
  GuestMachine machine;
  MediaServers media;
  DispatcherNativeServices services(NativeServiceHooks{.media = &media.hooks});
  machine.parts.native_services = &services;
  const BuiltSabFile file = small_file(1);
  // Both entries hold the same bytes, so only the returned address tells which one was chosen.
  // "run" comes second, so simply taking the first entry would fail.
  const SabFileBytes list[] = {{"walk", file.view()}, {"run", file.view()}};
  group_sab_files(machine.ram, list);
  const std::string path = "SANM/run";
  machine.ram.write(
      kName, std::span(reinterpret_cast<const std::uint8_t*>(path.c_str()), path.size() + 1));
  HandRun run(machine);
  run.context.set_w(kA0, kName);
  run.call(0x1456F8, 0x13AE2C);
  EXPECT_EQ(run.context.w(kV0), machine.ram.load32(entry(1) + 24));
}

TEST_F(SabPoolTest, DisplayMappingFindsTheResidentFileOnDisplay) {
  const BuiltSabFile first = small_file(1);
  const BuiltSabFile second = small_file(2, 3);
  group({"a", "b"}, {first, second});
  // Grouping left the display address at zero, which gives no display rather than an error.
  EXPECT_FALSE(map_sab_display(ram_).has_value());

  const std::uint32_t address = word(entry(1) + 24);
  // The display is selected by address, not by index: the entry whose address word equals this
  // one, here entry 1, supplies the size.
  ram_.store32(kPool + 4, address);
  ram_.store32(kPool + 8, 2);
  const std::optional<SabDisplay> display = map_sab_display(ram_);
  ASSERT_TRUE(display.has_value());
  EXPECT_EQ(display->file.data(), ram_.bytes().data() + address);
  EXPECT_EQ(display->file.size(), second.size());
  EXPECT_EQ(display->frame, 2u);
  EXPECT_EQ(parse_sab_layers(display->file, parse_sab_header(display->file), 2),
            parse_sab_layers(second.view(), parse_sab_header(second.view()), 2));

  struct Case {
    const char* name;
    std::uint32_t at, value;
    const char* message;
  };
  // A count of 1 hides entry 1, and a changed address in entry 1 no longer equals the display
  // word, so both count as expired. In the last case the address still matches, but the size ends
  // one byte past kPoolEnd.
  const std::vector<Case> cases = {
      {"five files", kPool, 5, kInvalidSabCountMessage},
      {"the file left the pool", kPool, 1, kExpiredSabDisplayMessage},
      {"an entry below the pool's files", entry(1) + 24, kPool + 0x80, kExpiredSabDisplayMessage},
      {"a size past the pool's end", entry(1) + 28, kPoolEnd - address + 1,
       kInvalidSabDisplayMessage},
  };
  for (const Case& c : cases) {
    // Not committed, so the changed word is restored at the end of the pass and the next case
    // starts from the valid mapping.
    GuestTransaction transaction(ram_);
    ram_.store32(c.at, c.value);
    EXPECT_EQ(message_of([&] { map_sab_display(ram_); }), c.message) << c.name;
  }
  // An entry that names an address below the pool's files is refused as a mapping.
  GuestTransaction transaction(ram_);
  // Changing the entry and the display word together makes them match again, so the lookup
  // succeeds and the range check is what refuses.
  ram_.store32(entry(1) + 24, kPool + 0x80);
  ram_.store32(kPool + 4, kPool + 0x80);
  EXPECT_EQ(message_of([&] { map_sab_display(ram_); }), kInvalidSabDisplayMessage);
}

}  // namespace
}  // namespace hq7

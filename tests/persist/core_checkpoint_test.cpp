/*
 * Checks the checkpoint format that saves guest RAM, the manager address and the frame counter,
 * first as bytes in memory and then as a file. A synthetic image with four non-zero pages is built
 * into a checkpoint, restored and compared; damaged copies must fail with the message of the first
 * check that applies. Restoring goes through framing, checksum, layout, identity, page count, page
 * order and page content, so a test that aims behind the checksum must call reseal after its
 * damage. The file tests add replacement of the target, failed writes and size limits.
 */
#include "persist/core_checkpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/file_contents.h"
#include "fixtures/png_writer.h"
#include "fixtures/scratch_folder.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "persist/crc32.h"

namespace hq7 {
namespace {

using ::hq7::fixtures::folder_names;
using ::hq7::fixtures::read_file;
using ::hq7::fixtures::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kManager = 0x01000040;
// The two 32-bit halves differ, so a checkpoint that swapped or dropped one of them would not
// pass.
constexpr std::uint64_t kFrames = 0x123456789ABCDEF0;
// The pages of the synthetic image: the first and last pages, a whole patterned page and a page
// whose only non-zero byte is its last.
constexpr std::uint32_t kPages[] = {0, 1, 4095, 8191};
constexpr std::size_t kPageCount = std::size(kPages);

// Gives the two identities different, non-zero bytes, 1 to 32 and 0xA0 to 0xBF, so that exchanged
// fields are noticed and the identity counts as explicit.
CheckpointIdentity identity() {
  CheckpointIdentity id;
  for (std::size_t i = 0; i < 32; ++i) {
    id.executable_identity[i] = static_cast<std::uint8_t>(i + 1);
    id.assets_identity[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  id.abi_revision = 1;
  return id;
}

// Page 0 has its first byte set and page 4095 its last, so a scan for non-zero pages that starts
// late or stops early would miss one. Page 8191 holds words from 0xC0DE0000 to 0xC0DE0FFC, each
// naming its own offset, and ends where the image ends.
void fill_synthetic(GuestRam& ram) {
  ram.store8(0x0000, 0x5A);
  for (std::uint32_t i = 0; i < kGuestPageSize; ++i) {
    ram.store8(kGuestPageSize + i, static_cast<std::uint8_t>(i * 7 + 3));
  }
  ram.store8(4095 * kGuestPageSize + kGuestPageSize - 1, 0x01);
  for (std::uint32_t i = 0; i < kGuestPageSize; i += 4) {
    ram.store32(8191 * kGuestPageSize + i, 0xC0DE0000 + i);
  }
  ram.set_manager_address(kManager);
  ram.set_frame_counter(kFrames);
}

// Uses a GuestRam of its own, so a call neither disturbs a test's image nor draws on its access
// budget.
Bytes synthetic_checkpoint() {
  GuestRam ram;
  fill_synthetic(ram);
  return build_core_checkpoint(ram, identity());
}

// Copies four bytes in host order, which gives the stored little-endian value on a little-endian
// host. The copy also permits offsets that are not aligned.
std::uint32_t le32(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

void put_le32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stores a correct CRC for the damaged content, computed by the test's own CRC-32, so that the
// check behind the checksum is the one that must refuse.
void reseal(Bytes& bytes) {
  // The CRC covers everything before the last four bytes, which hold it, so it must be computed
  // after every other change to the string.
  put_le32(bytes, bytes.size() - 4, fixtures::crc32(std::span(bytes).first(bytes.size() - 4)));
}

// Offset of the n-th stored page record: a 4-byte page index followed by 4096 bytes of content.
// With the 104-byte header, record 2 starts at 104 + 2 * 4100 = 8304.
std::size_t record_at(std::size_t n) {
  return kCoreCheckpointHeaderSize + kCoreCheckpointPageRecordSize * n;
}

// Passes if the call throws Error, or a type derived from it, with exactly this message. Another
// standard exception is reported with its own text, which tells a wrong type from a wrong message:
// std::out_of_range, for one, is not a std::runtime_error.
template <typename Error>
void expect_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "nothing thrown, expected \"" << message << "\"";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), message);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "wrong exception: " << error.what();
  }
}

bool same_image(const GuestRam& a, const GuestRam& b) {
  return std::memcmp(a.bytes().data(), b.bytes().data(), kGuestRamSize) == 0;
}

TEST(Crc32, MatchesTheStandardCheckValueInAnySplit) {
  const std::string text = "123456789";
  const Bytes bytes(text.begin(), text.end());
  // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);

  Bytes long_input(1000);
  for (std::size_t i = 0; i < long_input.size(); ++i) long_input[i] = std::uint8_t(i * 131 + 7);
  // Feeding the input in two parts must give the same value as one pass. Split 0 starts with an
  // empty update, 15 to 17 lie around a 16-byte boundary, and 999 leaves a single byte for the
  // second.
  for (const std::size_t split : {0, 1, 15, 16, 17, 999}) {
    Crc32 crc;
    crc.update(std::span(long_input).first(split));
    crc.update(std::span(long_input).subspan(split));
    EXPECT_EQ(crc.value(), fixtures::crc32(long_input)) << split;
  }
}

TEST(CoreCheckpoint, RoundTripRestoresPagesManagerAndFrameCounter) {
  GuestRam source;
  fill_synthetic(source);
  const Bytes checkpoint = build_core_checkpoint(source, identity());
  // Building twice from the same RAM gives the same bytes, so checkpoints can be compared
  // directly.
  EXPECT_EQ(build_core_checkpoint(source, identity()), checkpoint);

  const std::unique_ptr<GuestRam> restored = restore_core_checkpoint(checkpoint, identity());
  EXPECT_TRUE(same_image(*restored, source));
  EXPECT_EQ(restored->manager_address(), kManager);
  EXPECT_EQ(restored->frame_counter(), kFrames);
  // Restoring must not look like guest writes: the new RAM has no open transaction or budget, an
  // empty journal and no dirty mark on the restored pages.
  EXPECT_FALSE(restored->in_transaction());
  EXPECT_FALSE(restored->budget_active());
  EXPECT_TRUE(restored->journal().empty());
  for (const std::uint32_t page : kPages) EXPECT_FALSE(restored->page_dirty(page));
}

TEST(CoreCheckpoint, ByteStringHoldsTheHeaderTheNonZeroPagesInOrderAndTheCrc) {
  const Bytes checkpoint = synthetic_checkpoint();
  // Four records give 108 + 4 * 4100 = 16508 bytes. This is an ASSERT because the reads below
  // index the string by fixed offsets.
  ASSERT_EQ(checkpoint.size(), 108 + 4100 * kPageCount);
  // The length 8 is needed to keep the zero byte that ends the magic; without it the string would
  // stop after seven characters.
  EXPECT_EQ(std::string(checkpoint.begin(), checkpoint.begin() + 8), std::string("HQ7SAVE\0", 8));
  EXPECT_EQ(le32(checkpoint, 8), 1u);
  EXPECT_EQ(le32(checkpoint, 12), 0x2000000u);
  EXPECT_EQ(le32(checkpoint, 16), 4096u);
  EXPECT_EQ(le32(checkpoint, 20), 1u);
  const CheckpointIdentity id = identity();
  EXPECT_TRUE(std::equal(id.executable_identity.begin(), id.executable_identity.end(),
                         checkpoint.begin() + 24));
  EXPECT_TRUE(
      std::equal(id.assets_identity.begin(), id.assets_identity.end(), checkpoint.begin() + 56));
  EXPECT_EQ(le32(checkpoint, 88), kManager);
  // The 64-bit frame counter is stored as two words, the low half at 92 and the high half at 96.
  EXPECT_EQ(le32(checkpoint, 92), std::uint32_t(kFrames));
  EXPECT_EQ(le32(checkpoint, 96), std::uint32_t(kFrames >> 32));
  EXPECT_EQ(le32(checkpoint, 100), kPageCount);
  for (std::size_t n = 0; n < kPageCount; ++n) EXPECT_EQ(le32(checkpoint, record_at(n)), kPages[n]);
  // Last byte of the third record, the one non-zero byte of page 4095; the 4 skips the page index.
  EXPECT_EQ(checkpoint[record_at(2) + 4 + kGuestPageSize - 1], 0x01);
  EXPECT_EQ(le32(checkpoint, checkpoint.size() - 4),
            fixtures::crc32(std::span(checkpoint).first(checkpoint.size() - 4)));
}

TEST(CoreCheckpoint, EmptyAndFullImagesGiveTheSmallestAndLargestCheckpoints) {
  GuestRam empty;
  empty.set_frame_counter(7);
  const Bytes none = build_core_checkpoint(empty, identity());
  // With no non-zero page only the header and the CRC are left.
  ASSERT_EQ(none.size(), kMinCoreCheckpointSize);
  EXPECT_EQ(le32(none, 100), 0u);
  const auto restored_empty = restore_core_checkpoint(none, identity());
  EXPECT_TRUE(same_image(*restored_empty, empty));
  EXPECT_EQ(restored_empty->manager_address(), 0u);
  EXPECT_EQ(restored_empty->frame_counter(), 7u);

  GuestRam full;
  for (std::uint32_t page = 0; page < kGuestPageCount; ++page) {
    // Puts one non-zero halfword into each page, at a place that moves on by two bytes per page
    // and wraps after 2048 pages: page 1 has it at offset 2, page 2047 at 4094. The 0x8000 bit
    // keeps the value non-zero for page 0 too.
    full.store16(page * kGuestPageSize + (page % 2048) * 2, std::uint16_t(page | 0x8000));
  }
  const Bytes all = build_core_checkpoint(full, identity());
  ASSERT_EQ(all.size(), kMaxCoreCheckpointSize);
  EXPECT_EQ(all.size(), 33'587'308u);
  EXPECT_TRUE(same_image(*restore_core_checkpoint(all, identity()), full));
}

TEST(CoreCheckpoint, IdentityMustBeExplicitForBuildAndRestore) {
  const Bytes checkpoint = synthetic_checkpoint();
  // One blank field is enough to make the identity not explicit, so each is blanked alone.
  const std::vector<std::function<void(CheckpointIdentity&)>> blanks = {
      [](CheckpointIdentity& id) { id.executable_identity.fill(0); },
      [](CheckpointIdentity& id) { id.assets_identity.fill(0); },
      [](CheckpointIdentity& id) { id.abi_revision = 0; },
  };
  for (std::size_t i = 0; i < blanks.size(); ++i) {
    SCOPED_TRACE(i);
    CheckpointIdentity id = identity();
    blanks[i](id);
    EXPECT_FALSE(id.is_explicit());
    GuestRam ram;
    expect_error<std::runtime_error>([&] { build_core_checkpoint(ram, id); },
                                     kCheckpointIdentityRequiredMessage);
    // Refused before the string is even looked at.
    expect_error<std::runtime_error>([&] { restore_core_checkpoint(Bytes(3), id); },
                                     kCheckpointIdentityRequiredMessage);
    expect_error<std::runtime_error>([&] { restore_core_checkpoint(checkpoint, id); },
                                     kCheckpointIdentityRequiredMessage);
  }
}

TEST(CoreCheckpoint, IntactStringOfAnotherIdentityIsRefused) {
  const Bytes checkpoint = synthetic_checkpoint();
  // Single-bit changes in the last byte of one identity and the first of the other show that the
  // comparison covers both ends. The string is intact, so no earlier check can refuse it.
  const std::vector<std::function<void(CheckpointIdentity&)>> others = {
      [](CheckpointIdentity& id) { id.executable_identity[31] ^= 1; },
      [](CheckpointIdentity& id) { id.assets_identity[0] ^= 0x80; },
      [](CheckpointIdentity& id) { id.abi_revision = 2; },
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    CheckpointIdentity id = identity();
    others[i](id);
    expect_error<std::runtime_error>([&] { restore_core_checkpoint(checkpoint, id); },
                                     kCheckpointIdentityMismatchMessage);
  }
}

TEST(CoreCheckpoint, BuildIsRefusedInsideATransactionAndLeavesTheImage) {
  GuestRam ram;
  fill_synthetic(ram);
  GuestTransaction transaction(ram);
  ram.store8(0x2000, 0x77);
  expect_error<std::runtime_error>([&] { build_core_checkpoint(ram, identity()); },
                                   kCheckpointDuringStepMessage);
  EXPECT_TRUE(ram.in_transaction());
  EXPECT_EQ(ram.load8(0x2000), 0x77);
  // The one entry is the test's own store: the refused build has added nothing to the journal and
  // has not ended the transaction.
  EXPECT_EQ(ram.journal().size(), 1u);
}

TEST(CoreCheckpoint, ManagerRecordMustEndInsideTheImage) {
  // The manager record takes 2136 bytes (0x858), so the last address at which it fits is 0x2000000
  // - 0x858 = 0x1FFF7A8. One byte further is out of range.
  constexpr std::uint32_t kLastManager = kGuestRamSize - 2136;
  static_assert(kLastManager == 0x1FFF7A8);
  GuestRam ram;
  ram.set_manager_address(kLastManager + 1);
  expect_error<std::out_of_range>([&] { build_core_checkpoint(ram, identity()); },
                                  kGuestRamOutOfRangeMessage);

  ram.set_manager_address(kLastManager);
  Bytes checkpoint = build_core_checkpoint(ram, identity());
  EXPECT_EQ(restore_core_checkpoint(checkpoint, identity())->manager_address(), kLastManager);

  // The builder refuses this address, so it is patched into a finished checkpoint. Resealing lets
  // it pass the checksum and reach the range check on restore.
  put_le32(checkpoint, CoreCheckpointHeader::kManagerAddress, kLastManager + 1);
  reseal(checkpoint);
  expect_error<std::out_of_range>([&] { restore_core_checkpoint(checkpoint, identity()); },
                                  kGuestRamOutOfRangeMessage);
}

// One access for the manager record, one per page scanned and one more per page stored.
TEST(CoreCheckpoint, BuildChargesTheOpenAccessBudget) {
  // With four stored pages this is 1 + 8192 + 4 = 8197 accesses.
  constexpr std::uint64_t kAccesses = 1 + kGuestPageCount + kPageCount;
  GuestRam ram;
  fill_synthetic(ram);
  {
    // Exactly enough: the build succeeds and leaves 0. This budget ends with its block, before the
    // second one, an access short, is opened on the same RAM.
    NativeAccessBudget budget(ram, kAccesses);
    EXPECT_EQ(build_core_checkpoint(ram, identity()), synthetic_checkpoint());
    EXPECT_EQ(ram.budget_remaining(), 0u);
  }
  NativeAccessBudget budget(ram, kAccesses - 1);
  expect_error<std::runtime_error>([&] { build_core_checkpoint(ram, identity()); },
                                   kBudgetExhaustedMessage);
}

struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  // False leaves the old CRC in place, so a changed byte meets the checksum check; true renews it,
  // so that the damage has to be found by a later check.
  bool resealed;
  const char* message;
};

TEST(CoreCheckpoint, RestoreRefusesEachDamageWithItsFirstFailingCheck) {
  const Bytes valid = synthetic_checkpoint();
  // Makes a damage that overwrites one little-endian word at a fixed offset of the string.
  const auto set_word = [](std::size_t offset, std::uint32_t value) {
    return [=](Bytes& bytes) { put_le32(bytes, offset, value); };
  };
  const std::vector<Damage> damages = {
      {"magic", [](Bytes& b) { b[0] ^= 0x01; }, false, kCheckpointFramingMessage},
      {"magic terminator", [](Bytes& b) { b[7] = '1'; }, true, kCheckpointFramingMessage},
      {"shorter than header and CRC", [](Bytes& b) { b.resize(107); }, false,
       kCheckpointFramingMessage},
      {"longer than the framing bound", [](Bytes& b) { b.resize(33'587'329, 1); }, false,
       kCheckpointFramingMessage},
      {"page byte", [](Bytes& b) { b[record_at(1) + 100] ^= 0x40; }, false,
       kCheckpointChecksumMessage},
      {"stored CRC", [](Bytes& b) { b.back() ^= 0x01; }, false, kCheckpointChecksumMessage},
      {"version unsealed", set_word(8, 2), false, kCheckpointChecksumMessage},
      {"version", set_word(8, 2), true, kCheckpointLayoutMessage},
      {"RAM size", set_word(12, 0x1000000), true, kCheckpointLayoutMessage},
      {"page size", set_word(16, 8192), true, kCheckpointLayoutMessage},
      {"layout before identity",
       [](Bytes& b) {
         // Damages the page size and the identity together; the layout message shows which of the
         // two is tested first.
         put_le32(b, 16, 8192);
         b[24] ^= 0xFF;
       },
       true, kCheckpointLayoutMessage},
      {"ABI revision", set_word(20, 2), true, kCheckpointIdentityMismatchMessage},
      {"executable identity", [](Bytes& b) { b[24 + 31] ^= 0x01; }, true,
       kCheckpointIdentityMismatchMessage},
      {"assets identity", [](Bytes& b) { b[56] ^= 0x01; }, true,
       kCheckpointIdentityMismatchMessage},
      {"page count one too many", set_word(100, kPageCount + 1), true, kCheckpointPageCountMessage},
      {"page count above 8192", set_word(100, 8193), true, kCheckpointPageCountMessage},
      {"appended bytes",
       [](Bytes& b) {
         // Inserted before the CRC, so the last four bytes are still the place that reseal fills.
         // The count still says four pages, which no longer agrees with the length.
         b.insert(b.end() - 4, {1, 2, 3, 4});
       },
       true, kCheckpointPageCountMessage},
      {"last record cut off",
       [](Bytes& b) { b.erase(b.begin() + record_at(kPageCount - 1), b.end() - 4); }, true,
       kCheckpointPageCountMessage},
      {"records swapped",
       [](Bytes& b) {
         // The indices now read 0, 4095, 1, 8191. Both records are valid in themselves, so the
         // broken order is what must be noticed.
         std::swap_ranges(b.begin() + record_at(1), b.begin() + record_at(2),
                          b.begin() + record_at(2));
       },
       true, kCheckpointPageOrderMessage},
      {"duplicate record",
       [](Bytes& b) {
         // The indices become 0, 1, 1, 8191: they must rise strictly, so a repeated page is
         // refused as well.
         std::copy(b.begin() + record_at(1), b.begin() + record_at(2), b.begin() + record_at(2));
       },
       true, kCheckpointPageOrderMessage},
      {"index beyond the image", set_word(record_at(kPageCount - 1), 8192), true,
       kCheckpointPageOrderMessage},
      {"zeroed page",
       [](Bytes& b) { std::fill_n(b.begin() + record_at(2) + 4, kGuestPageSize, std::uint8_t{0}); },
       true, kCheckpointZeroPageMessage},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // A fresh copy for each case, so one damage cannot hide another.
    Bytes bytes = valid;
    damage.apply(bytes);
    if (damage.resealed) reseal(bytes);
    expect_error<std::runtime_error>([&] { restore_core_checkpoint(bytes, identity()); },
                                     damage.message);
  }
}

TEST(CoreCheckpointFile, WriteReplacesTheTargetAndReadRestoresIt) {
  const fixtures::ScratchFolder folder("checkpoint-file");
  const auto target = folder.path() / "core.ckpt";
  GuestRam empty;
  empty.set_frame_counter(1);
  // First writes a checkpoint without pages, so that the second write has to replace an existing,
  // shorter file.
  write_core_checkpoint_file(target, empty, identity());

  GuestRam source;
  fill_synthetic(source);
  write_core_checkpoint_file(target, source, identity());
  // The folder holds nothing but the target, so no temporary file is left after a successful
  // write.
  EXPECT_THAT(folder_names(folder.path()), ElementsAre("core.ckpt"));
  EXPECT_EQ(read_file(target), synthetic_checkpoint());

  const auto restored = read_core_checkpoint_file(target, identity());
  EXPECT_TRUE(same_image(*restored, source));
  EXPECT_EQ(restored->manager_address(), kManager);
  EXPECT_EQ(restored->frame_counter(), kFrames);
}

TEST(CoreCheckpointFile, WriteFailuresLeaveTheTargetAsItWas) {
  const fixtures::ScratchFolder folder("checkpoint-write");
  const auto target = folder.path() / "core.ckpt";
  GuestRam ram;
  fill_synthetic(ram);
  {
    GuestTransaction transaction(ram);
    expect_error<std::runtime_error>([&] { write_core_checkpoint_file(target, ram, identity()); },
                                     kCheckpointDuringStepMessage);
  }
  // The refusal comes before any file is created, so neither a target nor a temporary is found.
  EXPECT_TRUE(folder_names(folder.path()).empty());

  fixtures::write_file(target, "old");
  // A temporary that already exists makes the write fail, and the old target must keep its
  // content.
  fixtures::write_file(folder.path() / "core.ckpt.pending", "left by a crash");
  try {
    write_core_checkpoint_file(target, ram, identity());
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::system_error& error) {
    // Compares just the start, since std::system_error may append the system's own error text.
    EXPECT_THAT(error.what(), StartsWith("Create checkpoint temporary"));
  }
  EXPECT_EQ(read_file(target), fixtures::bytes_of("old"));
}

TEST(CoreCheckpointFile, ReadRefusesMissingOversizedAndDamagedFiles) {
  const fixtures::ScratchFolder folder("checkpoint-read");
  const auto path = folder.path() / "core.ckpt";
  expect_error<std::runtime_error>([&] { read_core_checkpoint_file(path, identity()); },
                                   kCheckpointCannotOpenMessage);

  // Sparse files: the size is tested before anything is read.
  { std::ofstream create(path, std::ios::binary); }
  // The limit itself is already too large. One byte less, below, passes the size test and is then
  // refused by the framing check.
  std::filesystem::resize_file(path, kCoreCheckpointFileSizeLimit);
  expect_error<std::runtime_error>([&] { read_core_checkpoint_file(path, identity()); },
                                   kCheckpointSizeLimitMessage);
  std::filesystem::resize_file(path, kCoreCheckpointFileSizeLimit - 1);
  expect_error<std::runtime_error>([&] { read_core_checkpoint_file(path, identity()); },
                                   kCheckpointFramingMessage);

  Bytes damaged = synthetic_checkpoint();
  // Changes the first content byte of page 0 from 0x5A to 0x5B and leaves the CRC as it was.
  damaged[record_at(0) + 4] ^= 0x01;
  {
    // Truncation matters here, as the path still has nearly the limit size from the step before.
    // The block closes the stream, so the content is written out before the file is read.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  }
  expect_error<std::runtime_error>([&] { read_core_checkpoint_file(path, identity()); },
                                   kCheckpointChecksumMessage);
}

#if !defined(_WIN32)
// A kernel attribute file claims a whole page but yields a few bytes, exactly like a checkpoint
// that was cut short between measuring and reading it.
TEST(CoreCheckpointFile, ReadRefusesAFileShorterThanItsMeasuredSize) {
  const std::filesystem::path attribute = "/sys/devices/system/cpu/online";
  std::error_code error;
  // Skips where the attribute is absent or reports another size, since the test depends on a
  // claimed 4096 bytes with fewer behind them.
  if (std::filesystem::file_size(attribute, error) != 4096 || error) {
    GTEST_SKIP() << "no kernel attribute file to read";
  }
  expect_error<std::runtime_error>([&] { read_core_checkpoint_file(attribute, identity()); },
                                   kCheckpointChangedMessage);
}
#endif

}  // namespace
}  // namespace hq7

// The core checkpoint restore: a new GuestRam with exactly the checkpoint's pages, manager address
// and frame counter, or one of the restore's refusals in its fixed order. Random bytes never pass
// the CRC, so the first input byte chooses whether the harness writes the right CRC into the last
// four bytes first; then the checks after the CRC are reached as often as the ones before it.

#include "persist/core_checkpoint.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "guest/guest_ram.h"
#include "harness.h"
#include "persist/crc32.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint8_t kPatchCrc = 1;

const hq7::CheckpointIdentity& identity() {
  static const hq7::CheckpointIdentity kIdentity = [] {
    hq7::CheckpointIdentity made;
    made.executable_identity.fill(0x11);
    made.assets_identity.fill(0x22);
    made.abi_revision = 7;
    return made;
  }();
  return kIdentity;
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void check_restored(hq7::GuestRam& ram, std::span<const std::uint8_t> checkpoint) {
  using Header = hq7::CoreCheckpointHeader;
  require(ram.manager_address() == le32(checkpoint, Header::kManagerAddress),
          "manager address differs");
  std::uint64_t frames;
  std::memcpy(&frames, checkpoint.data() + Header::kFrameCounter, 8);
  require(ram.frame_counter() == frames, "frame counter differs");
  const std::uint32_t count = le32(checkpoint, Header::kPageCount);
  require(
      checkpoint.size() == hq7::kMinCoreCheckpointSize + hq7::kCoreCheckpointPageRecordSize * count,
      "length and page count disagree");
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t record =
        hq7::kCoreCheckpointHeaderSize + hq7::kCoreCheckpointPageRecordSize * n;
    const std::uint32_t index = le32(checkpoint, record);
    require(std::memcmp(ram.bytes().data() + (std::size_t{index} << hq7::kGuestPageShift),
                        checkpoint.data() + record + 4, hq7::kGuestPageSize) == 0,
            "restored page differs from its record");
  }
  require(!ram.in_transaction() && !ram.budget_active() && ram.journal().empty(),
          "restored image is not at rest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  std::vector<std::uint8_t> checkpoint(input.rest().begin(), input.rest().end());
  if ((flags & kPatchCrc) != 0 && checkpoint.size() >= 4) {
    const std::uint32_t crc =
        hq7::crc32(std::span<const std::uint8_t>(checkpoint).first(checkpoint.size() - 4));
    std::memcpy(checkpoint.data() + checkpoint.size() - 4, &crc, 4);
  }
  try {
    const std::unique_ptr<hq7::GuestRam> ram = hq7::restore_core_checkpoint(checkpoint, identity());
    require(ram != nullptr, "no image and no refusal");
    check_restored(*ram, checkpoint);
  } catch (const std::out_of_range& error) {
    // The manager record must lie inside the image.
    hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kCheckpointFramingMessage, hq7::kCheckpointChecksumMessage,
                hq7::kCheckpointLayoutMessage, hq7::kCheckpointIdentityMismatchMessage,
                hq7::kCheckpointPageCountMessage, hq7::kCheckpointPageOrderMessage,
                hq7::kCheckpointZeroPageMessage});
  }
  return 0;
}

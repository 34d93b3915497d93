// The memory-card volume reader over bytes: files that serialise to a volume of the same length
// holding the same files, or one of the reader's refusals.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "harness.h"
#include "persist/card_volume_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::fuzz::require;
  try {
    const hq7::CardFileMap files = hq7::read_card_volume_bytes({data, size});
    require(files.size() <= hq7::kMaxCardFileCount, "too many files");
    require(hq7::card_clusters_of(files) <= hq7::kCardClusterCount, "card over its clusters");
    for (const auto& [path, file] : files) {
      require(hq7::is_valid_card_path(path), "invalid path accepted");
      require(!file.bytes.empty() && file.bytes.size() <= hq7::kMaxCardFileSize,
              "file size outside its bounds");
      require(file.modification_time <= hq7::kMaxCardModificationTime, "time past its bound");
    }
    // The records may come in any order; written again they come in path order.
    const std::vector<std::uint8_t> written = hq7::serialize_card_volume(files);
    require(written.size() == size, "written volume of another length");
    require(hq7::read_card_volume_bytes(written) == files, "written volume reads differently");
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kInvalidCardVolumeMessage, hq7::kTruncatedCardVolumeMessage,
                hq7::kInvalidCardFileCountMessage, hq7::kInvalidCardFileHeaderMessage,
                hq7::kInvalidCardPathMessage, hq7::kTruncatedCardFileMessage,
                hq7::kTrailingCardVolumeDataMessage});
  }
  return 0;
}

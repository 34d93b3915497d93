// The disc layout walk over an image whose every extent the fuzzer writes: each read takes the
// next bytes of the input (zero past its end) after the same range check the image file makes, so
// the input is the volume descriptor, the root directory, SYSTEM.CNF and the archive index, in the
// order the walk reads them. The walk returns a layout or refuses with one of its messages.

#include "disc/disc_layout.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "disc/system_cnf.h"
#include "harness.h"

namespace {

class InputExtents final : public hq7::DiscExtentReader {
 public:
  explicit InputExtents(std::span<const std::uint8_t> input) : rest_(input) {}

  std::uint64_t size() const override { return hq7::kDiscImageSize; }

  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) override {
    hq7::check_disc_extent(offset, size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    const std::size_t taken = std::min<std::size_t>(bytes.size(), rest_.size());
    std::copy_n(rest_.begin(), taken, bytes.begin());
    rest_ = rest_.subspan(taken);
    return bytes;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::fuzz::require;
  InputExtents image({data, size});
  int stages = 0;
  try {
    const hq7::DiscLayout layout = hq7::read_disc_layout(
        image, [&](hq7::DiscStage stage, std::span<const std::uint8_t> bytes) {
          require(static_cast<int>(stage) == stages, "stages out of order");
          if (stage == hq7::DiscStage::kVolumeDescriptor)
            require(bytes.size() == hq7::kDiscSectorBytes, "volume descriptor not one sector");
          if (stage == hq7::DiscStage::kRootDirectory)
            require(bytes.size() <= hq7::kMaxRootDirectoryBytes, "root directory past its bound");
          if (stage == hq7::DiscStage::kArchiveIndex)
            require(bytes.size() <= hq7::kMaxArchiveIndexBytes, "archive index past its bound");
          ++stages;
        });
    require(stages == 3, "layout returned before every stage was inspected");
    require(hq7::is_game_executable_name(layout.executable_name), "bad executable name");
    require(layout.members.contains(layout.executable_name), "executable not in the member map");
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(
        error,
        {"ISO extent outside disc", "Invalid ISO record", hq7::kRootDirectoryTooLargeMessage,
         hq7::kArchiveIndexTooLargeMessage},
        // SYSTEM.CNF's own texts are the system_cnf harness's to check.
        {"Invalid main FAD file: ", "Missing ISO root record: ", "Invalid SYSTEM.CNF: "});
  }
  return 0;
}

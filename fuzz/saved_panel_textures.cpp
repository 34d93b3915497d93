// The game's panel sprites drawn from guest memory: a fuzzed panel state, sprite count, sprite
// records and texture bytes. The layer is empty unless a cell panel is up with sprites, else a
// 640 x 448 image; the only refusals are the sprite count and a texture outside its bounds. Guest
// memory is never written.
//
// Input: the panel (0 none, 1 memory, 2 culprit, 3 actor), the 16-bit sprite count, the sprite
// records (36 bytes each), then the first bytes of the textures.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "guest/frame_runner.h"
#include "harness.h"
#include "shell/panel_layers.h"

namespace {

using hq7::fuzz::require;
using L = hq7::PanelSpriteList;

constexpr std::uint32_t kRecordBytes = L::kRecordSize * L::kMaxSprites;
constexpr std::uint32_t kTextureBytes = 0x10000;
constexpr std::uint32_t kPanels[] = {0, 0x22C490, 0x22C218, 0x22C378};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hq7::GuestRam ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint32_t panel = kPanels[input.byte() % 4];
  const std::uint32_t count = input.number(2);
  const std::span<const std::uint8_t> rest = input.rest();
  std::vector<std::uint8_t> records(kRecordBytes, 0);
  const std::size_t record_part =
      std::min<std::size_t>(rest.size(), std::size_t{count} * L::kRecordSize);
  std::copy(rest.begin(), rest.begin() + std::min<std::size_t>(record_part, kRecordBytes),
            records.begin());
  std::vector<std::uint8_t> textures(kTextureBytes, 0x80);
  const std::span<const std::uint8_t> texels = rest.subspan(record_part);
  std::copy(texels.begin(), texels.begin() + std::min<std::size_t>(texels.size(), kTextureBytes),
            textures.begin());
  ram.store32(hq7::FrameRunnerWords::kPanelStateWord, panel);
  ram.store32(L::kCount, count);
  ram.write(L::kRecords, records);
  ram.write(L::kTexturesBegin, textures);
  const std::vector<std::uint8_t> before(ram.bytes().begin() + L::kCount,
                                         ram.bytes().begin() + L::kTexturesBegin + kTextureBytes);

  const bool active = panel == 0x22C490 || panel == 0x22C218;
  try {
    const hq7::platform::RasterFrame frame = hq7::saved_panel_textures(ram);
    if (!active || count == 0) {
      require(frame.width == 0 && frame.height == 0 && frame.pixels.empty(),
              "a layer without panel");
    } else {
      require(count <= L::kMaxSprites, "more sprites drawn than the list holds");
      require(frame.width == 640 && frame.height == 448 && frame.pixels.size() == 640 * 448 * 4,
              "a layer of another size");
    }
  } catch (const std::runtime_error& error) {
    require(active && count != 0, "a refusal without panel sprites");
    hq7::fuzz::expect_message(
        error, {hq7::kInvalidPanelSpriteCountMessage, hq7::kInvalidPanelTextureMessage});
  }
  require(std::equal(before.begin(), before.end(), ram.bytes().begin() + L::kCount),
          "the layer wrote guest memory");
  return 0;
}

// The SAB readers, the pool and the clock over one SAB file. The header reader either refuses with
// one of its messages or returns a header whose frame table and palette lie inside the file; each
// frame's layer either is refused or lies inside the file and on the screen. A file both readers
// accept is grouped into the pool (one to four copies) and played by the game's player: every
// frame the clock shows maps back to the same resident bytes and a layer the reader accepts, and
// nothing of this refuses. A refused group leaves guest memory exactly as it was. One GuestRam
// lives for the whole run; each run's changes are rolled back.

#include "media/sab_file.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "harness.h"
#include "media/sab_player.h"
#include "media/sab_pool.h"

namespace {

using hq7::fuzz::require;

constexpr std::size_t kMaxFileBytes = 0x10000;
// Clock steps the control byte chooses from, in frames per tick.
constexpr std::array<float, 4> kSteps = {1.0f, 0.5f, 2.75f, 31.0f};
constexpr std::uint32_t kTicks = 4;

void check_header(const hq7::SabHeader& header, std::span<const std::uint8_t> file) {
  require(header.header_offset != 0, "header at offset 0");
  require(header.frame_count >= 1 && header.frame_count <= hq7::SabFormat::kMaxFrames,
          "frame count out of range");
  require(header.downsample_shift <= hq7::SabFormat::kMaxShift, "shift out of range");
  const std::uint64_t table_end =
      std::uint64_t{header.header_offset} + 28 + std::uint64_t{4} * header.frame_count;
  require(table_end <= file.size(), "frame table outside the file");
  require(std::uint64_t{header.palette_offset} + 1024 <= file.size(), "palette outside the file");
}

void check_layer(const hq7::SabLayer& layer, const hq7::SabHeader& header,
                 std::span<const std::uint8_t> file) {
  require(layer.width >= 1 && layer.width <= 640 && layer.height >= 1 && layer.height <= 448,
          "layer size out of range");
  require(layer.x <= 640 && layer.y <= 448, "layer off the screen");
  require(layer.texture_width == layer.width >> header.downsample_shift &&
              layer.texture_height == layer.height >> header.downsample_shift &&
              layer.texture_width != 0 && layer.texture_height != 0,
          "texture dimensions not the shifted layer's");
  require(layer.alpha_height == layer.height &&
              (layer.alpha_width == layer.width || layer.alpha_width == layer.width >> 1),
          "alpha dimensions not the layer's");
  require(layer.texture_offset + layer.texture_bytes() <= file.size(), "texture outside the file");
  require(layer.alpha_offset + layer.alpha_bytes() <= file.size(), "alpha outside the file");
  require(layer.mask_palette_offset == header.mask_palette_base + 256 ||
              layer.mask_palette_offset == header.mask_palette_base + 320,
          "mask palette not one of the two");
  require(std::uint64_t{layer.mask_palette_offset} + 64 <= file.size(),
          "mask palette outside the file");
}

// Every frame through the layer reader; the layers of an accepted file, or none.
std::optional<std::vector<hq7::SabLayer>> read_layers(std::span<const std::uint8_t> file,
                                                      const hq7::SabHeader& header) {
  std::vector<hq7::SabLayer> layers;
  try {
    for (std::uint32_t frame = 0; frame < header.frame_count; ++frame) {
      layers.push_back(hq7::parse_sab_layers(file, header, frame));
      check_layer(layers.back(), header, file);
    }
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kTruncatedSabWordMessage, hq7::kSabTextureExceedsFileMessage,
                hq7::kUnsupportedSabLayerModeMessage, hq7::kUnsupportedSabGeometryMessage,
                hq7::kUnknownSabMaskPaletteMessage, hq7::kInvalidSabCoordinatesMessage});
    return std::nullopt;
  }
  return layers;
}

void play(hq7::GuestRam& ram, std::span<const std::uint8_t> file,
          const std::optional<std::vector<hq7::SabLayer>>& layers, std::uint8_t control) {
  using Pool = hq7::SabPool;
  const std::uint32_t copies = (control & 3u) + 1;
  const float step = kSteps[(control >> 2) & 3u];
  const std::uint32_t flags = (control >> 4) & 3u;
  static const std::array<std::string, 4> kNames = {"sab0", "walk_cycle", "x", "door_23"};
  std::vector<hq7::SabFileBytes> list;
  for (std::uint32_t i = 0; i < copies; ++i) list.push_back({kNames[i], file});

  hq7::GuestTransaction transaction(ram);
  if (!layers) {
    try {
      hq7::group_sab_files(ram, list);
    } catch (const std::exception& error) {
      hq7::fuzz::expect_message(
          error, {hq7::kTruncatedSabWordMessage, hq7::kSabTextureExceedsFileMessage,
                  hq7::kUnsupportedSabLayerModeMessage, hq7::kUnsupportedSabGeometryMessage,
                  hq7::kUnknownSabMaskPaletteMessage, hq7::kInvalidSabCoordinatesMessage});
      require(ram.journal().empty(), "refused group changed guest memory");
      return;
    }
    hq7::fuzz::broken("group accepted a file the layer reader refuses");
  }

  require(hq7::group_sab_files(ram, list) == copies, "group count differs");
  require(ram.load32(Pool::kCount) == copies, "pool count differs");
  std::uint32_t previous_end = Pool::kFiles;
  for (std::uint32_t i = 0; i < copies; ++i) {
    const std::uint32_t address = ram.load32(Pool::entry(i) + Pool::kEntryAddress);
    require(address % Pool::kFileAlignment == 0 && address >= previous_end,
            "resident file misplaced");
    require(ram.load32(Pool::entry(i) + Pool::kEntrySize) == file.size(), "resident size differs");
    require(std::memcmp(ram.bytes().data() + address, file.data(), file.size()) == 0,
            "resident bytes differ");
    previous_end = address + static_cast<std::uint32_t>(file.size());
  }
  require(previous_end <= Pool::kEnd, "resident files pass the pool's end");

  const std::uint32_t first = ram.load32(Pool::entry(0) + Pool::kEntryAddress);
  ram.store32(hq7::SceneState::at(hq7::SceneState::kCompletedDescriptor), 1);
  ram.store32(hq7::kSabDefaultStepWord, std::bit_cast<std::uint32_t>(step));
  hq7::dispatch_sab_function(ram, hq7::SabRoutine::kQueue, hq7::kGameSabPlayer, first, flags);
  for (std::uint32_t tick = 0; tick < kTicks; ++tick) {
    hq7::advance_sab_clock(ram);
    const std::optional<hq7::SabDisplay> display = hq7::map_sab_display(ram);
    require(display.has_value(), "nothing on display while a file plays");
    require(
        display->file.data() == ram.bytes().data() + first && display->file.size() == file.size(),
        "display maps another file");
    require(display->frame < layers->size(), "display frame past the file's frames");
    const hq7::SabLayer shown =
        hq7::parse_sab_layers(display->file, hq7::parse_sab_header(display->file), display->frame);
    require(shown == (*layers)[display->frame], "displayed layer differs from the file's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hq7::GuestRam ram;
  hq7::fuzz::FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const std::span<const std::uint8_t> file = input.rest();
  if (file.size() > kMaxFileBytes) return 0;

  hq7::SabHeader header;
  try {
    header = hq7::parse_sab_header(file);
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(
        error, {hq7::kTruncatedSabWordMessage, hq7::kSabTextureExceedsFileMessage,
                hq7::kUnsupportedSabHeaderMessage, hq7::kInvalidSabFrameCountMessage});
    return 0;
  }
  check_header(header, file);
  const std::optional<std::vector<hq7::SabLayer>> layers = read_layers(file, header);
  play(ram, file, layers, control);
  return 0;
}

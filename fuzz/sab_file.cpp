// The SAB readers, the pool and the clock over one SAB file. The header reader either refuses with
// one of its messages or returns a header whose frame table and palette lie inside the file; each
// frame's layer either is refused or lies inside the file and on the screen. A file both readers
// accept is grouped into the pool (one to four copies) and played by the game's player: every
// frame the clock shows maps back to the same resident bytes and a layer the reader accepts, and
// nothing of this refuses. A refused group leaves guest memory exactly as it was. The first
// frames' layers of an accepted file are drawn as the compositor draws them, once from the file
// and once from a copy whose every byte outside the parsed header, frame records, palettes,
// textures and alpha planes is changed: the two pictures (or refusals) must be the same, so no
// texel or mask read leaves its parsed layer. One GuestRam lives for the whole run; each run's
// changes are rolled back.

#include "media/sab_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/raster/effect_drawing.h"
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

// The file with every byte the readers and the drawing have no business reading changed.
std::vector<std::uint8_t> scrambled(std::span<const std::uint8_t> file,
                                    const hq7::SabHeader& header,
                                    const std::vector<hq7::SabLayer>& layers) {
  std::vector<bool> kept(file.size(), false);
  const auto keep = [&](std::uint64_t offset, std::uint64_t size) {
    for (std::uint64_t i = offset; i < offset + size && i < kept.size(); ++i) kept[i] = true;
  };
  keep(0, 4);
  keep(header.header_offset, 28 + std::uint64_t{4} * header.frame_count);
  keep(header.palette_offset, hq7::SabFormat::kPaletteBytes);
  for (std::uint32_t frame = 0; frame < header.frame_count; ++frame) {
    std::uint32_t record = 0;
    std::memcpy(&record, file.data() + header.header_offset + 28 + 4 * frame, 4);
    keep(record, hq7::SabFormat::kFrameRecordBytes);
  }
  for (const hq7::SabLayer& layer : layers) {
    keep(layer.texture_offset, layer.texture_bytes());
    keep(layer.alpha_offset, layer.alpha_bytes());
    keep(layer.mask_palette_offset, hq7::SabFormat::kMaskPaletteBytes);
  }
  std::vector<std::uint8_t> copy(file.begin(), file.end());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (!kept[i]) copy[i] ^= 0xA5;
  }
  return copy;
}

// The draw of frame over a grey picture: its pixels, or its refusal's text. Only the rows of the
// layer change, so only they are made grey again first.
std::string draw_frame(hq7::GuestRam& ram, std::span<const std::uint8_t> file, std::uint32_t frame,
                       const hq7::SabLayer& layer, hq7::platform::RasterFrame& picture) {
  constexpr std::uint32_t kRowBytes = 2560;
  const std::uint32_t end = std::min<std::uint32_t>(448, layer.y + layer.height);
  std::fill(picture.pixels.begin() + std::size_t{kRowBytes} * layer.y,
            picture.pixels.begin() + std::size_t{kRowBytes} * end, std::uint8_t{0x60});
  try {
    hq7::draw_sab_layers(picture, ram, hq7::SabDisplay{file, frame});
  } catch (const std::exception& error) {
    hq7::fuzz::expect_message(error, {hq7::kSabStripMessage});
    return error.what();
  }
  return {};
}

void draw_layers(hq7::GuestRam& ram, std::span<const std::uint8_t> file,
                 const hq7::SabHeader& header, const std::vector<hq7::SabLayer>& layers,
                 std::uint8_t control) {
  static constexpr std::array<float, 4> kSourceAlphas = {255.0f, 128.0f, 1.0f, 0.0f};
  using W = hq7::EffectDrawWords;
  hq7::GuestTransaction transaction(ram);
  ram.store32(W::kSabStripMask, 0xFFFFFFFF);
  ram.store32(W::kSabClamp, 1);
  ram.store32(W::kSabAlphaA, std::bit_cast<std::uint32_t>(kSourceAlphas[control >> 6]));
  ram.store32(W::kSabAlphaB, std::bit_cast<std::uint32_t>(1.0f));
  static hq7::platform::RasterFrame original{640, 448, std::vector<std::uint8_t>(0x118000, 0x60)};
  static hq7::platform::RasterFrame other{640, 448, std::vector<std::uint8_t>(0x118000, 0x60)};
  const std::vector<std::uint8_t> copy = scrambled(file, header, layers);
  const std::uint32_t frames = std::min<std::uint32_t>(header.frame_count, 3);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const hq7::SabLayer& layer = layers[frame];
    const std::string refused = draw_frame(ram, file, frame, layer, original);
    require(draw_frame(ram, copy, frame, layer, other) == refused,
            "the copy's draw refuses otherwise");
    require(original.pixels == other.pixels, "a draw read outside its parsed layer");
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
  if (layers) draw_layers(ram, file, header, *layers, control);
  return 0;
}

// The window's hit test of the game's own choice over the guest memory the game's code filled: the
// manager's input handler, its choice task and the first glyph list's pool with its records. The
// first control bytes give the stage point (two signed halfwords), then a flag byte: bit 0 keeps
// the choice handler's entry in its table (else the next word stands there), bit 1 takes the next
// word as the pool's record address. The rest overwrites the task's 468 bytes, the pool's capacity
// and used count and then its records. The hit test answers no option or one of the task's, or
// refuses with one of its two messages (the guest bounds message for records outside the image),
// and writes nothing. One GuestRam lives for the whole run; each run puts the bytes back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "fixtures/choice_task_scene.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "guest/manager_record.h"
#include "harness.h"
#include "script/choice_presenter.h"

namespace {

using hq7::fixtures::ChoiceTaskScene;
using hq7::fuzz::require;

constexpr std::uint32_t kManager = 0x300100;
constexpr std::uint32_t kFont = 0x300B80;
constexpr std::uint32_t kRecordsSize = hq7::GlyphPool::kFirstListCapacity * hq7::GlyphRecord::kSize;

// The bytes a run may overwrite: the handler table's first word, the task, the pool and records.
constexpr hq7::fuzz::Window kTable = {ChoiceTaskScene::kChoiceHandlerTable,
                                      ChoiceTaskScene::kChoiceHandlerTable + 4};
constexpr hq7::fuzz::Window kTask = {ChoiceTaskScene::kTask,
                                     ChoiceTaskScene::kTask + hq7::ChoiceRecord::kSize};
constexpr hq7::fuzz::Window kPool = {ChoiceTaskScene::kGlyphPool,
                                     ChoiceTaskScene::kGlyphPool + hq7::GlyphPool::kSize};
constexpr hq7::fuzz::Window kRecords = {ChoiceTaskScene::kGlyphs,
                                        ChoiceTaskScene::kGlyphs + kRecordsSize};

struct Machine {
  Machine() {
    ram.store32(kManager + hq7::ManagerRecord::kFontObject, kFont);
    ChoiceTaskScene::place(ram, kManager, {{100, 200, {{100, 200, 200, 224}}, 0, 0}});
    for (const hq7::fuzz::Window& window : {kTable, kTask, kPool, kRecords}) {
      kept.emplace_back(ram.bytes().data() + window.begin, ram.bytes().data() + window.end);
    }
  }
  void overwrite(const hq7::fuzz::Window& window, std::uint32_t offset,
                 std::span<const std::uint8_t>& bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), window.end - window.begin - offset);
    std::memcpy(ram.bytes().data() + window.begin + offset, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
  void restore() {
    std::size_t i = 0;
    for (const hq7::fuzz::Window& window : {kTable, kTask, kPool, kRecords}) {
      std::memcpy(ram.bytes().data() + window.begin, kept[i++].data(), window.end - window.begin);
    }
  }

  hq7::GuestRam ram;
  std::vector<std::vector<std::uint8_t>> kept;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  hq7::GuestRam& ram = machine.ram;
  hq7::fuzz::FuzzInput input(data, size);
  const auto x = static_cast<std::int16_t>(input.number(2));
  const auto y = static_cast<std::int16_t>(input.number(2));
  const std::uint8_t flags = input.byte();
  if ((flags & 1) == 0) ram.store32(ChoiceTaskScene::kChoiceHandlerTable, input.number(4));
  const std::uint32_t records = (flags & 2) != 0 ? input.number(4) : ChoiceTaskScene::kGlyphs;
  std::span<const std::uint8_t> rest = input.rest();
  machine.overwrite(kTask, 0, rest);
  machine.overwrite(kPool, hq7::GlyphPool::kCapacity, rest);
  ram.store32(ChoiceTaskScene::kGlyphPool + hq7::GlyphPool::kRecords, records);
  machine.overwrite(kRecords, 0, rest);

  // The manager, the font object, the task, the pool and its records.
  constexpr std::uint32_t kWatchedBegin = 0x300000;
  constexpr std::uint32_t kWatchedEnd = 0x340000;
  const std::vector<std::uint8_t> before(ram.bytes().begin() + kWatchedBegin,
                                         ram.bytes().begin() + kWatchedEnd);
  try {
    const std::optional<std::uint32_t> option = hq7::choice_option_at_point(ram, kManager, x, y);
    if (option) {
      require(*option < ram.load32(ChoiceTaskScene::kTask + hq7::ChoiceRecord::kCount),
              "an option past the task's count");
      require(x >= 0 && x < 640 && y >= 0 && y < 448, "an option outside the stage");
    }
  } catch (const std::out_of_range& error) {
    hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(error,
                              {hq7::kGlyphPoolCapacityMessage, hq7::kInactiveGlyphNodesMessage});
  }
  require(std::equal(before.begin(), before.end(), ram.bytes().begin() + kWatchedBegin),
          "the hit test wrote");
  machine.restore();
  return 0;
}

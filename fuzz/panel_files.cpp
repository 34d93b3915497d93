// The panel files, texture transfers, sprite packets and the panel readers over fuzzed calls and
// guest words: each call either does its work or refuses with one of its texts; the readers
// never write guest memory and answer within their ranges, and the actor panel's snapshot is
// active only over an open selection.
//
// Input: the panel (0 none, 1 memory, 2 culprit, 3 actor), then operations until the input ends,
// each a kind byte and its operands: 0 a file call (routine, a1 kind, a name of up to 48 bytes and
// a member size), 1 a texture transfer (address, format, width, height), 2 a sprite packet
// (address, cell), 3 the readers at a point (x, y), 4 a guest word of the panels' records.

#include "text/panel_files.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "guest/media_command_backend.h"
#include "guest/memory_map.h"
#include "harness.h"
#include "text/actor_panel_routines.h"
#include "text/panel_state.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kPanels[] = {0, 0x22C490, 0x22C218, 0x22C378};
constexpr std::uint32_t kRoutines[] = {0x1453A8, 0x145590, 0x1456F8, 0x145980, 0x1458C0};
constexpr std::uint32_t kName = 0x300000;
constexpr std::uint32_t kOtherName = 0x300040;
// The guest words a fuzzed store may set: the cursor words, the sprite words and the names.
constexpr std::uint32_t kWords[] = {0x2365E8,       0x2365F8,  0x23662C,  0x236630,  0x236728,
                                    0x236734,       0x23676C,  0x236770,  0x236780,  0x236790,
                                    0x1A90200,      0x1A90210, 0x1A90000, 0x1A90004, 0x1A90008,
                                    0x1A90400 + 32, 0x235E40,  0x2366CC,  0x2366FC};

// Panel members of the size the input asks for.
class SizedPanels final : public hq7::MediaCommandBackend {
 public:
  std::uint8_t handle_active_media_request(hq7::GuestRam&,
                                           const hq7::ActiveMediaRequest&) override {
    return 0;
  }
  std::vector<std::uint8_t> load_panel(std::string_view name) override {
    if (name.size() < 7) throw std::runtime_error("no such member");
    return std::vector<std::uint8_t>(size, 0x5A);
  }
  void prepare_scene_assets(hq7::GuestRam&) override {}
  void complete_scene(hq7::GuestRam&) override {}
  void check_completed_descriptor(hq7::GuestRam&) override {}
  void finish_decoder_playback(hq7::GuestRam&) override {}
  void begin_media_frame() override {}
  void end_media_frame(bool) override {}

  std::size_t size = 0;
};

void write_name(hq7::GuestRam& ram, std::uint32_t at, hq7::fuzz::FuzzInput& input) {
  const std::uint32_t length = input.byte() % 50;
  for (std::uint32_t i = 0; i < length; ++i) ram.store8(at + i, input.byte());
  ram.store8(at + length, 0);
}

bool prefix_of(const std::string& message, const char* prefix) {
  return message.rfind(prefix, 0) == 0;
}

void expect_file_message(const std::runtime_error& error) {
  const std::string message = error.what();
  require(message == hq7::kUnterminatedPanelFilenameMessage ||
              message == hq7::kUnsupportedPanelFileCallMessage ||
              message == hq7::kInvalidPanelMemberNameMessage ||
              message == hq7::kPanelMemberTooLargeMessage || message == "no such member" ||
              prefix_of(message, hq7::kUnexpectedPanelAllocationMessage) ||
              prefix_of(message, hq7::kMissingResidentPanelFileMessage) ||
              prefix_of(message, hq7::kMissingPanelMemberMessage),
          "a file call refused with another text");
}

// The guest memory the readers look at: the panel words and sprite records, and the panels' words.
std::vector<std::uint8_t> read_areas(hq7::GuestRam& ram) {
  std::vector<std::uint8_t> bytes(ram.bytes().begin() + 0x1A90000, ram.bytes().begin() + 0x1A92800);
  bytes.insert(bytes.end(), ram.bytes().begin() + 0x236500, ram.bytes().begin() + 0x236800);
  bytes.insert(bytes.end(), ram.bytes().begin() + 0x238700, ram.bytes().begin() + 0x238800);
  return bytes;
}

void check_readers(hq7::GuestRam& ram, std::int32_t x, std::int32_t y) {
  const std::vector<std::uint8_t> before = read_areas(ram);
  const std::int32_t cursor = hq7::panel_cursor_cell(ram);
  require(cursor == -1 || hq7::panel_state_active(ram), "a cursor cell without a cell panel");
  try {
    const std::int32_t cell = hq7::panel_sprite_at(ram, x, y);
    require(cell == -1 || cursor >= 0, "a cell under the pointer without a cursor");
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(error, {hq7::kInvalidPanelSpriteCountValueMessage});
  }
  try {
    require(hq7::memory_panel_number(ram) <= 6, "a memory picture past 6");
  } catch (const std::exception& error) {
    // The picture's name is read from the address the game keeps.
    hq7::fuzz::expect_message(
        error, {hq7::kUnterminatedPanelFilenameMessage, hq7::kGuestRamOutOfRangeMessage});
  }
  try {
    const hq7::ActorPanelSnapshot snapshot =
        hq7::snapshot_actor_panel(ram, ram.load32(hq7::kManagerAddressWord));
    require(!snapshot.active ||
                ram.load32(hq7::FrameRunnerWords::kPanelStateWord) == hq7::kActorPanelDescriptor,
            "an active actor panel under another panel word");
    require(!snapshot.settled || snapshot.active, "a settled snapshot of a closed panel");
  } catch (const std::exception& error) {
    // The selection table is read where the manager's word points.
    hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
  }
  require(read_areas(ram) == before, "a reader wrote guest memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hq7::GuestRam ram;
  // Every run starts from the same words.
  std::fill(ram.bytes().begin() + 0x1A90000, ram.bytes().begin() + 0x1A91000, 0);
  for (const std::uint32_t word : kWords) ram.store32(word, 0);
  hq7::fuzz::FuzzInput input(data, size);
  hq7::PanelFiles files;
  SizedPanels backend;
  hq7::SourceServices services;
  services.media_backend = &backend;
  ram.store32(hq7::FrameRunnerWords::kPanelStateWord, kPanels[input.byte() % 4]);
  for (int operation = 0; operation < 64 && !input.rest().empty(); ++operation) {
    hq7::GuestTransaction transaction(ram);
    try {
      switch (input.byte() % 5) {
        case 0: {
          const std::uint32_t routine = kRoutines[input.byte() % 5];
          const std::uint8_t kind = input.byte();
          const std::uint32_t a1 = kind % 3 == 0   ? 0x22000
                                   : kind % 3 == 1 ? 0xFFFFFFFF
                                                   : kOtherName;
          // Mostly small members; now and then one near or past a reservation.
          const std::uint32_t size = input.number(3);
          backend.size = (kind & 0x20) != 0 ? size % 0x130000 : size % 0x400;
          write_name(ram, kName, input);
          write_name(ram, kOtherName, input);
          const std::int32_t result = files.serve_resident_panel_file(
              ram, &services, routine, kName, a1, kind & 0x10 ? 0xFFFFFFFF : 0, 0);
          require(routine != 0x145980 || result == 0 || result == 2, "a ready answer of 0 or 2");
          break;
        }
        case 1: {
          const std::uint32_t address = input.number(4);
          const std::uint32_t a3 = input.byte() % 2;
          const std::uint32_t width = input.number(2);
          const std::uint32_t height = input.number(2);
          files.transfer_panel_texture(ram, address, a3, width, height);
          require(std::uint64_t{address} + std::uint64_t{width} * height * 4 <= 0x1C68000 &&
                      address >= 0x1AC0000,
                  "a texture transfer past the panel textures");
          break;
        }
        case 2: {
          const std::uint32_t packet = 0x1A9F000 + input.number(3) % 0x22000;
          const std::uint32_t before = ram.load32(0x1A90200);
          files.build_panel_sprite_packet(ram, packet, input.number(4));
          require(ram.load32(0x1A90200) == before + (packet != 0 ? 1 : 0) && before < 256,
                  "a sprite appended past the list");
          break;
        }
        case 3: {
          const auto x = static_cast<std::int16_t>(input.number(2));
          const auto y = static_cast<std::int16_t>(input.number(2));
          check_readers(ram, x, y);
          break;
        }
        default: {
          const std::uint32_t word = kWords[input.byte() % std::size(kWords)];
          ram.store32(word, input.number(4));
          break;
        }
      }
      transaction.commit();
    } catch (const std::out_of_range& error) {
      // A reload's second name is read where a1 points.
      hq7::fuzz::expect_message(error, {hq7::kGuestRamOutOfRangeMessage});
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      if (message != hq7::kUnsupportedPanelTextureMessage &&
          message != hq7::kInvalidPanelSpritePacketMessage) {
        expect_file_message(error);
      }
    }
  }
  return 0;
}

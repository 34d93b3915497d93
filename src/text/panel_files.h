#pragma once

// The game's panel files and panel sprites. The cell panels (the culprit panel and the memory
// panel) run as the game's own translated code; what they would get from the console's file
// system and graphics hardware is served here:
//
// - PanelFiles serves the game's file calls for panel files from five resident reservations in
//   guest memory, loading each member from the disc through the frame's media backend, and it
//   watches the panel routines' texture transfers and sprite packets, keeping the list of the
//   sprites drawn this frame in guest memory;
// - the readers tell the window which cell the cursor is on, which cell lies under the pointer
//   and which memory picture is shown (panel_state_active in text/panel_state.h tells whether a
//   cell panel is up).
//
// All state lives in guest memory; every store is a journaled store of the caller's transaction.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kUnterminatedPanelFilenameMessage[] = "Unterminated panel filename";
inline constexpr char kUnexpectedPanelAllocationMessage[] = "Unexpected original panel allocation ";
inline constexpr char kUnsupportedPanelFileCallMessage[] = "Unsupported original panel file call";
inline constexpr char kMissingResidentPanelFileMessage[] = "Missing resident panel file ";
inline constexpr char kInvalidPanelMemberNameMessage[] = "Invalid panel member name";
inline constexpr char kPanelMemberTooLargeMessage[] =
    "Panel member exceeds original file reservation";
inline constexpr char kMissingPanelMemberMessage[] = "Missing ISO member for ";
inline constexpr char kUnsupportedPanelTextureMessage[] =
    "Unsupported panel texture transfer at 1363C8";
inline constexpr char kInvalidPanelSpritePacketMessage[] = "Invalid panel sprite packet at 135CF8";
inline constexpr char kInvalidPanelSpriteCountValueMessage[] = "Invalid panel sprite count";

// The game's panel file routines.
struct PanelFileRoutine {
  static constexpr std::uint32_t kReserve = 0x1453A8;
  static constexpr std::uint32_t kReload = 0x145590;
  static constexpr std::uint32_t kOpen = 0x1456F8;
  static constexpr std::uint32_t kReady = 0x145980;
};

// The five resident panel file slots: each a record of an in-use word and a member name, and a
// data reservation of its own.
struct ResidentPanelFiles {
  static constexpr std::uint32_t kSlots = 0x1A90000;
  static constexpr std::uint32_t kSlotSize = 48;
  static constexpr std::uint32_t kSlotCount = 5;
  static constexpr std::uint32_t kInUse = 0;
  static constexpr std::uint32_t kName = 4;
  // A guest name is read up to its NUL within this many bytes.
  static constexpr std::uint32_t kNameLimit = 48;
  // A member name has 1 to this many characters.
  static constexpr std::uint32_t kLongestMemberName = 43;
  static constexpr std::uint32_t kFirstData = 0x1AC0000;
  static constexpr std::uint32_t kFirstCapacity = 0x120000;
  static constexpr std::uint32_t kSmallData = 0x1BBE000;
  static constexpr std::uint32_t kSmallCapacity = 0x22000;
  static constexpr std::uint32_t kDataEnd = 0x1C68000;

  static constexpr std::uint32_t slot(std::uint32_t i) { return kSlots + kSlotSize * i; }
  static constexpr std::uint32_t data(std::uint32_t i) {
    return i == 0 ? kFirstData : kSmallData + kSmallCapacity * i;
  }
  static constexpr std::uint32_t capacity(std::uint32_t i) {
    return i == 0 ? kFirstCapacity : kSmallCapacity;
  }
};

static_assert(ResidentPanelFiles::data(4) + ResidentPanelFiles::capacity(4) ==
              ResidentPanelFiles::kDataEnd);

// The sprites the panel routines drew this frame: the count, the last texture transfer and the
// records.
struct PanelSpriteWords {
  static constexpr std::uint32_t kCount = 0x1A90200;
  static constexpr std::uint32_t kTexture = 0x1A90210;
  static constexpr std::uint32_t kTextureWidth = 0x1A90214;
  static constexpr std::uint32_t kTextureHeight = 0x1A90218;
  static constexpr std::uint32_t kRecords = 0x1A90400;
  static constexpr std::uint32_t kCapacity = 256;
  static constexpr std::uint32_t kLargestTexture = 1024;
  // A sprite packet starts in this range (both ends included).
  static constexpr std::uint32_t kFirstPacket = 0x1AA0000;
  static constexpr std::uint32_t kLastPacket = 0x1ABFF00;
};

// One sprite record: the texture's address, width and height; the two corners (x in the low, y
// in the high 16 bits, in the console's fixed-point screen coordinates); the texture coordinates
// at them; the colour; the cell it belongs to (-1 for none). The fields come from the sprite
// packet's words at the packet offsets given.
struct PanelSprite {
  static constexpr std::uint32_t kSize = 36;
  static constexpr std::uint32_t kTexture = 0;
  static constexpr std::uint32_t kTextureWidth = 4;
  static constexpr std::uint32_t kTextureHeight = 8;
  static constexpr std::uint32_t kFirstCorner = 12;
  static constexpr std::uint32_t kSecondCorner = 16;
  static constexpr std::uint32_t kFirstUv = 20;
  static constexpr std::uint32_t kSecondUv = 24;
  static constexpr std::uint32_t kColour = 28;
  static constexpr std::uint32_t kCell = 32;

  static constexpr std::uint32_t kPacketFirstCorner = 192;
  static constexpr std::uint32_t kPacketSecondCorner = 240;
  static constexpr std::uint32_t kPacketFirstUv = 176;
  static constexpr std::uint32_t kPacketSecondUv = 224;
  static constexpr std::uint32_t kPacketColour = 160;

  static constexpr std::uint32_t at(std::uint32_t i) {
    return PanelSpriteWords::kRecords + kSize * i;
  }
  // The frame pixel of a corner word's halves on the 640 x 448 frame.
  static constexpr std::int32_t pixel_x(std::uint32_t corner) {
    return (static_cast<std::int32_t>(corner & 0xFFFF) - 0x6C00) / 16;
  }
  static constexpr std::int32_t pixel_y(std::uint32_t corner) {
    return (static_cast<std::int32_t>(corner >> 16) - 0x7900) / 8;
  }
};

// The cursor words of the two cell panels, the culprit panel's cell states and the memory
// panel's current picture.
struct CellPanelWords {
  static constexpr std::uint32_t kCulpritBusy = 0x2365E8;
  static constexpr std::uint32_t kCulpritFade = 0x2365F8;
  static constexpr std::uint32_t kCulpritColumn = 0x23662C;
  static constexpr std::uint32_t kCulpritRow = 0x236630;
  static constexpr std::uint32_t kCulpritColumns = 4;
  static constexpr std::uint32_t kCulpritCellStates = 0x23E668;
  static constexpr std::uint32_t kCulpritLastCell = 13;
  // A culprit cell in this state can no longer be picked.
  static constexpr std::uint32_t kCulpritCellTaken = 2;
  static constexpr std::uint32_t kMemoryBusy = 0x236728;
  static constexpr std::uint32_t kMemoryFade = 0x236734;
  static constexpr std::uint32_t kMemoryColumn = 0x23676C;
  static constexpr std::uint32_t kMemoryColumns = 0x236770;
  static constexpr std::uint32_t kMemoryRow = 0x236780;
  static constexpr std::uint32_t kMemoryPictureName = 0x236790;
  static constexpr std::uint32_t kShown = 128;
};

// The product's panel hooks.
class PanelFiles final : public PanelHooks {
 public:
  bool panel_state_active(GuestRam& ram) override;
  // A call of the panel file routine with a0 the guest address of a file name; the value for the
  // guest result register. Raises std::runtime_error with the messages above.
  std::int32_t serve_resident_panel_file(GuestRam& ram, SourceServices* services,
                                         std::uint32_t routine, std::uint32_t a0, std::uint32_t a1,
                                         std::uint32_t a2, std::uint32_t a3) override;
  // Records the source, width and height of a texture transfer of the panel routines.
  void transfer_panel_texture(GuestRam& ram, std::uint32_t address, std::uint32_t a3,
                              std::uint32_t width, std::uint32_t height) override;
  // Appends the sprite of the packet at packet (0 adds nothing) with its cell.
  void build_panel_sprite_packet(GuestRam& ram, std::uint32_t packet, std::uint32_t cell) override;
};

// The cell the active cell panel's cursor is on, or -1 while no cell panel is up or it does not
// accept input (busy, or not fully shown). Reads only.
std::int32_t panel_cursor_cell(GuestRam& ram);

// The cell of the topmost sprite under (x, y) of the 640 x 448 frame, or -1. Reads only; raises
// std::runtime_error kInvalidPanelSpriteCountValueMessage for a sprite count above 256.
std::int32_t panel_sprite_at(GuestRam& ram, std::int32_t x, std::int32_t y);

// The picture (1 to 6) the memory panel shows, or 0. Reads only.
std::uint32_t memory_panel_number(GuestRam& ram);

}  // namespace hq7

/*
 * Serves panel files from guest-memory slots and turns texture transfers and sprite packets into a
 * list of drawn sprites. A file must be reserved or loaded before it can be opened, and a transfer
 * must come before the packets that use its texture. The query functions at the end combine that
 * list, the slot records and the panels' own words to answer which cell or picture is current.
 * Requests outside the expected forms raise an error, mostly before anything is stored.
 */
#include "text/panel_files.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "guest/frame_runner.h"
#include "guest/media_command_backend.h"
#include "text/panel_state.h"

namespace hq7 {

namespace {

using R = ResidentPanelFiles;
using W = PanelSpriteWords;

// The name at address, read up to its NUL within the name limit.
std::string read_panel_name(GuestRam& ram, std::uint32_t address) {
  // The limit counts the NUL, so the longest accepted name has 47 characters; a name without a NUL
  // in 48 bytes raises instead of being cut short.
  std::string name;
  for (std::uint32_t i = 0; i < R::kNameLimit; ++i) {
    const auto byte = static_cast<char>(ram.load8(address + i));
    if (byte == '\0') return name;
    name.push_back(byte);
  }
  throw std::runtime_error(kUnterminatedPanelFilenameMessage);
}

// Whether slot i is in use and holds name.
bool slot_holds(GuestRam& ram, std::uint32_t i, const std::string& name) {
  const std::uint32_t slot = R::slot(i);
  if (ram.load32(slot + R::kInUse) == 0) return false;
  // The loop runs one step past the name to compare the NUL as well, so a name that is only the
  // beginning of the stored one does not match.
  for (std::uint32_t k = 0; k <= name.size(); ++k) {
    // The name field has 44 bytes, so a name of 44 or more characters cannot match, and the read
    // never runs into the next slot.
    if (R::kName + k >= R::kSlotSize) return false;
    const char expected = k < name.size() ? name[k] : '\0';
    if (static_cast<char>(ram.load8(slot + R::kName + k)) != expected) return false;
  }
  return true;
}

// The first slot in use that holds name, or kSlotCount.
std::uint32_t find_slot(GuestRam& ram, const std::string& name) {
  std::uint32_t i = 0;
  while (i < R::kSlotCount && !slot_holds(ram, i, name)) ++i;
  return i;
}

void write_slot_record(GuestRam& ram, std::uint32_t i, const std::string& name) {
  const std::uint32_t slot = R::slot(i);
  ram.store32(slot + R::kInUse, 1);
  std::vector<std::uint8_t> bytes(name.begin(), name.end());
  bytes.push_back(0);
  ram.write(slot + R::kName, bytes);
}

// The member's bytes into slot i's reservation, then the slot's record.
void load_member(GuestRam& ram, SourceServices* services, std::uint32_t i,
                 const std::string& name) {
  // 43 characters and their NUL exactly fill the 44 bytes after the in-use word; a longer name
  // would overwrite the next slot's record.
  if (name.empty() || name.size() > R::kLongestMemberName) {
    throw std::runtime_error(kInvalidPanelMemberNameMessage);
  }
  if (services == nullptr || services->media_backend == nullptr) {
    throw std::runtime_error(kMissingPanelMemberMessage + name);
  }
  const std::vector<std::uint8_t> bytes = services->media_backend->load_panel(name);
  // The size is checked before the first store, so a refused member leaves the slot's old data and
  // name in place.
  if (bytes.empty() || bytes.size() > R::capacity(i)) {
    throw std::runtime_error(kPanelMemberTooLargeMessage);
  }
  ram.write(R::data(i), bytes);
  write_slot_record(ram, i, name);
}

// The same value as the capacity of slots 1 to 4, the ones a reservation can name.
constexpr std::uint32_t kReservationRequest = 0x22000;
// Marks a load in the third argument of a reload, but in the second argument of a reserve call.
constexpr std::uint32_t kLoadRequest = 0xFFFFFFFF;
constexpr char kPanelPrefix[] = "PANEL/";
constexpr std::size_t kPanelPrefixLength = sizeof(kPanelPrefix) - 1;

// "xxpnh" + a digit 0 to 3 + ".dum": the reservation of slot digit + 1; else kSlotCount.
std::uint32_t reservation_slot(const std::string& name) {
  if (name.size() != 10 || name.compare(0, 5, "xxpnh") != 0 || name.compare(6, 4, ".dum") != 0) {
    return R::kSlotCount;
  }
  const char digit = name[5];
  // For example, "xxpnh2.dum" gives slot 3. Slot 0 is never given out here; it is filled by
  // loading a "PANEL/" member.
  return digit >= '0' && digit <= '3' ? static_cast<std::uint32_t>(digit - '0') + 1 : R::kSlotCount;
}

void reserve_or_load(GuestRam& ram, SourceServices* services, const std::string& name,
                     std::uint32_t a1, std::uint32_t a2) {
  if (a1 == kReservationRequest && a2 == 0) {
    const std::uint32_t slot = reservation_slot(name);
    if (slot != R::kSlotCount) {
      // Only the record is written: the slot can now be found under the placeholder name, while
      // its data bytes stay as they were until a reload.
      write_slot_record(ram, slot, name);
      return;
    }
  } else if (a1 == kLoadRequest && a2 == 0 && name.size() > 5 &&
             name.compare(0, kPanelPrefixLength, kPanelPrefix) == 0) {
    load_member(ram, services, 0, name);
    return;
  }
  throw std::runtime_error(kUnexpectedPanelAllocationMessage + name);
}

constexpr std::int32_t kReadyAnswer = 2;

}  // namespace

bool PanelFiles::panel_state_active(GuestRam& ram) { return hq7::panel_state_active(ram); }

std::int32_t PanelFiles::serve_resident_panel_file(GuestRam& ram, SourceServices* services,
                                                   std::uint32_t routine, std::uint32_t a0,
                                                   std::uint32_t a1, std::uint32_t a2,
                                                   std::uint32_t a3) {
  const std::string name = read_panel_name(ram, a0);
  if (routine == PanelFileRoutine::kReserve) {
    reserve_or_load(ram, services, name, a1, a2);
    return 0;
  }
  const bool known = routine == PanelFileRoutine::kOpen || routine == PanelFileRoutine::kReady ||
                     routine == PanelFileRoutine::kReload;
  const std::uint32_t slot = find_slot(ram, name);
  if (slot == R::kSlotCount) {
    // An absent file is a normal answer for this query alone; the other known routines raise when
    // no slot holds the name.
    if (routine == PanelFileRoutine::kReady) return 0;
    if (!known) throw std::runtime_error(kUnsupportedPanelFileCallMessage);
    throw std::runtime_error(kMissingResidentPanelFileMessage + name);
  }
  switch (routine) {
    case PanelFileRoutine::kOpen:
      return static_cast<std::int32_t>(R::data(slot));
    case PanelFileRoutine::kReady:
      return kReadyAnswer;
    case PanelFileRoutine::kReload:
      // a0 names the file now in the slot and a1 the one to replace it. Afterwards the slot
      // answers only to the new name. Slot 0 is excluded, as its contents change through the
      // reserve call.
      if (a2 == kLoadRequest && a3 == 0 && slot != 0) {
        load_member(ram, services, slot, read_panel_name(ram, a1));
        return 0;
      }
      break;
    default:
      break;
  }
  throw std::runtime_error(kUnsupportedPanelFileCallMessage);
}

void PanelFiles::transfer_panel_texture(GuestRam& ram, std::uint32_t address, std::uint32_t a3,
                                        std::uint32_t width, std::uint32_t height) {
  // The end is computed in 64 bits: in 32 it would wrap for an address near the top.
  const std::uint64_t end = std::uint64_t{address} + std::uint64_t{width} * height * 4;
  // The source must lie wholly within the slots' data area at four bytes a pixel: 256 by 128 needs
  // 131072 bytes. Zero sizes are refused too.
  if (address < R::kFirstData || a3 != 0 || width == 0 || width > W::kLargestTexture ||
      height == 0 || height > W::kLargestTexture || end > R::kDataEnd) {
    throw std::runtime_error(kUnsupportedPanelTextureMessage);
  }
  // These three words stay in force for every following packet until the next transfer replaces
  // them.
  ram.store32(W::kTexture, address);
  ram.store32(W::kTextureWidth, width);
  ram.store32(W::kTextureHeight, height);
}

void PanelFiles::build_panel_sprite_packet(GuestRam& ram, std::uint32_t packet,
                                           std::uint32_t cell) {
  if (packet == 0) return;
  const std::uint32_t count = ram.load32(W::kCount);
  const std::uint32_t texture = ram.load32(W::kTexture);
  // A zero texture word means there is no transfer to draw from. The count must be below 256 so
  // that the new record fits in the list.
  if (packet < W::kFirstPacket || packet > W::kLastPacket || count >= W::kCapacity ||
      texture == 0) {
    throw std::runtime_error(kInvalidPanelSpritePacketMessage);
  }
  const std::uint32_t record = PanelSprite::at(count);
  // The texture is copied into the record because a later transfer overwrites the shared words
  // while this sprite must keep its own.
  ram.store32(record + PanelSprite::kTexture, texture);
  ram.store32(record + PanelSprite::kTextureWidth, ram.load32(W::kTextureWidth));
  ram.store32(record + PanelSprite::kTextureHeight, ram.load32(W::kTextureHeight));
  ram.store32(record + PanelSprite::kFirstCorner,
              ram.load32(packet + PanelSprite::kPacketFirstCorner));
  ram.store32(record + PanelSprite::kSecondCorner,
              ram.load32(packet + PanelSprite::kPacketSecondCorner));
  ram.store32(record + PanelSprite::kFirstUv, ram.load32(packet + PanelSprite::kPacketFirstUv));
  ram.store32(record + PanelSprite::kSecondUv, ram.load32(packet + PanelSprite::kPacketSecondUv));
  ram.store32(record + PanelSprite::kColour, ram.load32(packet + PanelSprite::kPacketColour));
  ram.store32(record + PanelSprite::kCell, cell);
  // The count is raised last, once the record it covers is complete.
  ram.store32(W::kCount, count + 1);
}

std::int32_t panel_cursor_cell(GuestRam& ram) {
  using C = CellPanelWords;
  const std::uint32_t panel = ram.load32(FrameRunnerWords::kPanelStateWord);
  if (panel == kCulpritPanelRoutine) {
    if (ram.load32(C::kCulpritBusy) != 0 || ram.load32(C::kCulpritFade) != C::kShown) return -1;
    // Cells are numbered row by row: row 2, column 1 of the four-column culprit panel is cell 9.
    // The memory panel below reads its column count from guest memory instead.
    return static_cast<std::int32_t>(ram.load32(C::kCulpritRow) * C::kCulpritColumns +
                                     ram.load32(C::kCulpritColumn));
  }
  if (panel == kMemoryPanelRoutine) {
    if (ram.load32(C::kMemoryBusy) != 0 || ram.load32(C::kMemoryFade) != C::kShown) return -1;
    return static_cast<std::int32_t>(ram.load32(C::kMemoryRow) * ram.load32(C::kMemoryColumns) +
                                     ram.load32(C::kMemoryColumn));
  }
  return -1;
}

std::int32_t panel_sprite_at(GuestRam& ram, std::int32_t x, std::int32_t y) {
  using C = CellPanelWords;
  // While the panel is busy or not fully shown the pointer finds nothing either, so pointer and
  // cursor accept input under the same condition.
  if (panel_cursor_cell(ram) < 0) return -1;
  const std::uint32_t count = ram.load32(W::kCount);
  if (count > W::kCapacity) throw std::runtime_error(kInvalidPanelSpriteCountValueMessage);
  const bool culprit = ram.load32(FrameRunnerWords::kPanelStateWord) == kCulpritPanelRoutine;
  // Later sprites are drawn over earlier ones, so the search goes from the last record back and
  // the first hit is the topmost.
  for (std::uint32_t i = count; i-- > 0;) {
    const std::uint32_t record = PanelSprite::at(i);
    const std::uint32_t cell = ram.load32(record + PanelSprite::kCell);
    if (cell == 0xFFFFFFFF) continue;
    // The range test comes first because the state table is indexed by the cell. Skipped cells do
    // not block the search, so a sprite underneath can still be found.
    if (culprit && (cell > C::kCulpritLastCell ||
                    ram.load32(C::kCulpritCellStates + 4 * cell) == C::kCulpritCellTaken)) {
      continue;
    }
    const std::uint32_t first = ram.load32(record + PanelSprite::kFirstCorner);
    const std::uint32_t second = ram.load32(record + PanelSprite::kSecondCorner);
    // The second corner is exclusive, so adjoining sprites do not both claim their shared edge. A
    // low half of 0x7240 is 0x640 above the origin, and 1600 / 16 gives pixel 100.
    if (PanelSprite::pixel_x(first) <= x && x < PanelSprite::pixel_x(second) &&
        PanelSprite::pixel_y(first) <= y && y < PanelSprite::pixel_y(second)) {
      return static_cast<std::int32_t>(cell);
    }
  }
  return -1;
}

std::uint32_t memory_panel_number(GuestRam& ram) {
  if (ram.load32(FrameRunnerWords::kPanelStateWord) != kMemoryPanelRoutine ||
      ram.load32(W::kCount) == 0) {
    return 0;
  }
  std::string name;
  // Slot 0 is read directly, without an in-use test; a name with no NUL simply ends at the slot's
  // end and fails the length test below.
  for (std::uint32_t k = R::kName; k < R::kSlotSize; ++k) {
    const auto byte = static_cast<char>(ram.load8(R::slot(0) + k));
    if (byte == '\0') break;
    name.push_back(byte);
  }
  // "PANEL/memory03.dat" has 18 characters with its digit at index 13, and gives 3.
  if (name.size() != 18 || name.compare(0, 13, "PANEL/memory0") != 0 || name[13] < '1' ||
      name[13] > '6' || name.compare(14, 4, ".dat") != 0) {
    return 0;
  }
  // The loaded file must also be the one the panel currently names; when the two differ, no
  // picture is reported.
  if (name != read_panel_name(ram, ram.load32(CellPanelWords::kMemoryPictureName))) return 0;
  return static_cast<std::uint32_t>(name[13] - '0');
}

}  // namespace hq7

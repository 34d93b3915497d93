// The resident panel files (reservations, loads and the three look-ups, each refusal with its
// text and memory untouched), the texture transfer's bounds, the sprite packets' bounds and
// records, and the readers the window asks: the cursor cell, the cell under the pointer and the
// memory picture. The real panel members come through the product's media services.

#include "text/panel_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/media_disc.h"
#include "fixtures/panel_file_builder.h"
#include "fixtures/recording_media_backend.h"
#include "guest/frame_runner.h"
#include "guest/guest_transaction.h"
#include "media/project_image_services.h"
#include "media/source_media_active_backend.h"
#include "text/panel_state.h"
#include "translated/menu/menu_module.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using R = ResidentPanelFiles;
using W = PanelSpriteWords;

// Guest addresses of two scratch strings: the name a routine is asked about, and the name a reload
// takes at a1. R::kName is something else, the offset of the name inside a slot.
constexpr std::uint32_t kName = 0x300000;
constexpr std::uint32_t kOtherName = 0x300100;

// Runs the panel file services on bare guest RAM, with members served from a map in the recording
// backend. The memory panel is made the current one, because the readers tested at the end depend
// on which panel is up.
class PanelFilesTest : public ::testing::Test {
 protected:
  PanelFilesTest() {
    services_.media_backend = &backend_;
    ram().store32(FrameRunnerWords::kPanelStateWord, kMemoryPanelRoutine);
  }
  GuestRam& ram() { return machine_.ram; }
  // Writes the closing zero as well, so a short name may overwrite a longer one without picking up
  // its tail.
  void name(const std::string& text, std::uint32_t at = kName) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    ram().write(at, bytes);
  }
  // Puts the text at kName and passes that address. A reload also needs its second name written at
  // kOtherName beforehand. The result is zero, a status or a guest address, depending on the
  // routine.
  std::int32_t serve(std::uint32_t routine, const std::string& text, std::uint32_t a1 = 0,
                     std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    name(text);
    return files_.serve_resident_panel_file(ram(), &services_, routine, kName, a1, a2, a3);
  }
  // The failure's text, and that guest memory was left as it was.
  std::string refusal(const std::function<void()>& action) {
    // The bytes are copied because the comparison afterwards reads the live memory. Names a case
    // needs must be written before this point, or they would count as a change. An action that
    // does not throw gives an empty message.
    const std::vector<std::uint8_t> before(ram().bytes().begin(), ram().bytes().end());
    const std::string message = message_of(action);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram().bytes().begin())) << message;
    return message;
  }
  // Reads up to the closing zero with no other limit, so the slot must hold a terminated name.
  std::string slot_name(std::uint32_t slot) {
    std::string text;
    for (std::uint32_t at = R::slot(slot) + R::kName; ram().load8(at) != 0; ++at) {
      text.push_back(static_cast<char>(ram().load8(at)));
    }
    return text;
  }

  fixtures::GuestMachine machine_;
  fixtures::RecordingMediaBackend backend_;
  SourceServices services_;
  PanelFiles files_;
  // Declared last, so it opens once machine_ exists and closes before machine_ is destroyed.
  GuestTransaction transaction_{machine_.ram};
};

// Reserve has two uses, told apart by a1: 0x22000 sets a slot aside without loading, and
// 0xFFFFFFFF loads the named member into slot 0. Open returns the address of a slot's data, and
// ready returns 2 for a resident name and 0 for an unknown one.
constexpr std::uint32_t kReserve = PanelFileRoutine::kReserve;
constexpr std::uint32_t kReload = PanelFileRoutine::kReload;
constexpr std::uint32_t kOpen = PanelFileRoutine::kOpen;
constexpr std::uint32_t kReady = PanelFileRoutine::kReady;

TEST_F(PanelFilesTest, ReservationsTakeTheirSlotsAndLoadsFillSlotZero) {
  for (std::uint32_t digit = 0; digit < 4; ++digit) {
    const std::string reserved = "xxpnh" + std::to_string(digit) + ".dum";
    // A marker in the data area, digit n going to slot n + 1. It must survive, since a reservation
    // records the name and leaves the data alone.
    ram().store32(R::data(digit + 1), 0xDDDD);
    EXPECT_EQ(serve(kReserve, reserved, 0x22000, 0), 0);
    EXPECT_EQ(ram().load32(R::slot(digit + 1)), 1u);
    EXPECT_EQ(slot_name(digit + 1), reserved);
    EXPECT_EQ(ram().load32(R::data(digit + 1)), 0xDDDDu);  // nothing loaded
    EXPECT_EQ(serve(kOpen, reserved), static_cast<std::int32_t>(R::data(digit + 1)));
  }
  // Slot 4's data plus the reservation's 0x22000 ends at 0x1C68000, the same end that the texture
  // transfers below are held to.
  EXPECT_EQ(R::data(4), 0x1C46000u);

  // A member of exactly the slot's capacity is still accepted, and its last byte must arrive.
  backend_.panels["PANEL/memory03.dat"] = std::vector<std::uint8_t>(R::kFirstCapacity, 0x33);
  EXPECT_EQ(serve(kReserve, "PANEL/memory03.dat", 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(ram().load8(R::kFirstData + R::kFirstCapacity - 1), 0x33);
  EXPECT_EQ(slot_name(0), "PANEL/memory03.dat");
  EXPECT_EQ(serve(kOpen, "PANEL/memory03.dat"), 0x1AC0000);
  EXPECT_EQ(serve(kReady, "PANEL/memory03.dat"), 2);
  EXPECT_EQ(serve(kReady, "PANEL/nothing.dat"), 0);

  // A reload of a reserved slot takes the member named at a1 into that slot.
  backend_.panels["PANEL/hsil_03.dat"] = {1, 2, 3, 4};
  name("PANEL/hsil_03.dat", kOtherName);
  EXPECT_EQ(serve(kReload, "xxpnh1.dum", kOtherName, 0xFFFFFFFF, 0), 0);
  // The member's bytes 1, 2, 3, 4 read as 0x04030201 because guest words are little-endian.
  EXPECT_EQ(ram().load32(R::data(2)), 0x04030201u);
  // The slot now goes by the loaded member's name, and later look-ups have to use that one instead
  // of xxpnh1.dum.
  EXPECT_EQ(slot_name(2), "PANEL/hsil_03.dat");
  EXPECT_EQ(serve(kOpen, "PANEL/hsil_03.dat"), static_cast<std::int32_t>(R::data(2)));
}

TEST_F(PanelFilesTest, EveryRefusalLeavesMemoryUnchanged) {
  // The big and huge members are one byte over their slots' capacities, and the empty one covers
  // the lower end.
  backend_.panels["PANEL/big.dat"] = std::vector<std::uint8_t>(R::kSmallCapacity + 1, 1);
  backend_.panels["PANEL/empty.dat"] = {};
  backend_.panels["PANEL/huge.dat"] = std::vector<std::uint8_t>(R::kFirstCapacity + 1, 1);
  // These two calls fill slot 1 and slot 0. Without them the reload cases would stop at the
  // missing-file message before reaching the check they are meant for.
  serve(kReserve, "xxpnh0.dum", 0x22000, 0);
  backend_.panels["PANEL/m.dat"] = {9};
  serve(kReserve, "PANEL/m.dat", 0xFFFFFFFF, 0);
  // Its 44 characters are short enough to pass the 48-byte limit on the name's terminator, so the
  // refusal comes from the separate check on member names.
  const std::string long_member = "PANEL/" + std::string(38, 'a');  // 44 characters

  struct Case {
    const char* what;
    std::uint32_t routine;
    std::string text;
    std::uint32_t a1 = 0, a2 = 0, a3 = 0;
    std::string message;
    std::string other = "PANEL/m.dat";  // the name at a1 of a reload
    // When false, the case passes a null SourceServices pointer, not services with an empty
    // backend.
    bool backend = true;
  };
  const std::uint32_t load = 0xFFFFFFFF;
  const Case cases[] = {
      {"xxpnh4.dum", kReserve, "xxpnh4.dum", 0x22000, 0, 0,
       "Unexpected original panel allocation xxpnh4.dum"},
      {"a reservation of another size", kReserve, "xxpnh0.dum", 0x21000, 0, 0,
       "Unexpected original panel allocation xxpnh0.dum"},
      {"a load outside PANEL/", kReserve, "SE/x.dat", load, 0, 0,
       "Unexpected original panel allocation SE/x.dat"},
      {"a bare prefix too short", kReserve, "PANEL", load, 0, 0,
       "Unexpected original panel allocation PANEL"},
      {"an unknown name opened", kOpen, "PANEL/x.dat", 0, 0, 0,
       "Missing resident panel file PANEL/x.dat"},
      {"an unknown name reloaded", kReload, "PANEL/x.dat", kOtherName, load, 0,
       "Missing resident panel file PANEL/x.dat"},
      {"a reload of slot 0", kReload, "PANEL/m.dat", kOtherName, load, 0,
       "Unsupported original panel file call"},
      {"a reload with other arguments", kReload, "xxpnh0.dum", kOtherName, 0, 0,
       "Unsupported original panel file call"},
      {"a routine of another kind", 0x1458C0, "PANEL/m.dat", 0, 0, 0,
       "Unsupported original panel file call"},
      {"a name of 48 bytes", kOpen, std::string(48, 'n'), 0, 0, 0, "Unterminated panel filename"},
      {"a reloaded name of 48 bytes", kReload, "xxpnh0.dum", kOtherName, load, 0,
       "Unterminated panel filename", std::string(48, 'n')},
      {"a member name of 44 characters", kReserve, long_member, load, 0, 0,
       "Invalid panel member name"},
      {"a member larger than its slot", kReload, "xxpnh0.dum", kOtherName, load, 0,
       "Panel member exceeds original file reservation", "PANEL/big.dat"},
      {"an empty member", kReserve, "PANEL/empty.dat", load, 0, 0,
       "Panel member exceeds original file reservation"},
      {"a member larger than slot 0", kReserve, "PANEL/huge.dat", load, 0, 0,
       "Panel member exceeds original file reservation"},
      {"no media backend", kReserve, "PANEL/m.dat", load, 0, 0,
       "Missing ISO member for PANEL/m.dat", "", false},
  };
  for (const Case& c : cases) {
    // Both names go into memory before refusal takes its copy, so they do not count as a change
    // made by the call.
    name(c.text);
    name(c.other, kOtherName);
    SourceServices* const services = c.backend ? &services_ : nullptr;
    // Calls the routine directly, since serve would pass services_ even in the case that needs
    // none.
    EXPECT_EQ(refusal([&] {
                files_.serve_resident_panel_file(ram(), services, c.routine, kName, c.a1, c.a2,
                                                 c.a3);
              }),
              c.message)
        << c.what;
  }
}

// Swaps the recording backend for the media services over a disc image, and compares what lands in
// guest RAM with the member's bytes read straight from the disc.
TEST_F(PanelFilesTest, TheProductsMediaServicesServeTheRealMembers) {
  fixtures::MediaDiscFolder media;
  ProjectImageServices image_services{media.root(), media.image(), media.decoder().identity};
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  SourceMediaActiveBackend backend{image_services, dispatcher};
  services_.media_backend = &backend;

  EXPECT_EQ(serve(kReserve, "PANEL/hannin.dat", 0xFFFFFFFF, 0), 0);
  const std::vector<std::uint8_t> hannin = media.disc().member_bytes("PANEL/hannin.dat");
  // Stops the test on a wrong size, as the read below takes its length from this member.
  ASSERT_EQ(hannin.size(), 1'040'720u);
  std::vector<std::uint8_t> loaded(hannin.size());
  ram().read(R::kFirstData, loaded);
  EXPECT_EQ(loaded, hannin);
  serve(kReserve, "xxpnh2.dum", 0x22000, 0);
  name("PANEL/hsil_13.dat", kOtherName);
  EXPECT_EQ(serve(kReload, "xxpnh2.dum", kOtherName, 0xFFFFFFFF, 0), 0);
  // Builds the little-endian word from the member's first four bytes. The upper three are widened
  // to 32 unsigned bits first, so that the shift by 24 cannot run into a sign bit.
  EXPECT_EQ(ram().load32(R::data(3)),
            media.disc().member_bytes("PANEL/hsil_13.dat")[0] |
                std::uint32_t{media.disc().member_bytes("PANEL/hsil_13.dat")[1]} << 8 |
                std::uint32_t{media.disc().member_bytes("PANEL/hsil_13.dat")[2]} << 16 |
                std::uint32_t{media.disc().member_bytes("PANEL/hsil_13.dat")[3]} << 24);
  // Loading another member replaces whatever slot 0 held, here hannin.dat, without any call to
  // free it.
  EXPECT_EQ(serve(kReserve, "PANEL/memory06.dat", 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(slot_name(0), "PANEL/memory06.dat");

  // The bare prefix passes the reservation's test and fails in the media services.
  name("PANEL/");
  // PANEL without the slash is turned down by the reservation itself. This name gets further, yet
  // the later failure must leave memory unchanged as well.
  EXPECT_EQ(refusal([&] {
              files_.serve_resident_panel_file(ram(), &services_, kReserve, kName, 0xFFFFFFFF, 0,
                                               0);
            }),
            std::string(kUnknownPanelMessage) + "PANEL/");
}

TEST_F(PanelFilesTest, TextureTransfersStayInsideThePanelTextures) {
  struct Case {
    std::uint32_t address, a3, width, height;
    bool accepted;
  };
  // A texel takes 4 bytes, so 256 * 256 of them are 0x40000 bytes. The start must not lie below
  // 0x1AC0000, a3 must be zero and neither side may be zero. 16 by 1025 would end well inside the
  // area, so that case is refused for its height alone.
  const Case cases[] = {
      {0x1AC0000, 0, 1024, 1024, false},  // ends at 0x1EC0000
      {0x1C28000, 0, 256, 256, true},     // ends exactly at 0x1C68000
      {0x1ABFFFC, 0, 1, 1, false},
      {0x1AC0000, 1, 16, 16, false},
      {0x1AC0000, 0, 0, 16, false},
      {0x1AC0000, 0, 16, 1025, false},
      // The end would wrap past 2^32 in 32 bits and look small.
      {0xFFFFF000, 0, 1024, 1024, false},
      {0xFFC00000, 0, 1024, 1024, false},
  };
  for (const Case& c : cases) {
    // Clears the texture address before each case, and before refusal takes its copy.
    ram().store32(W::kTexture, 0);
    const auto transfer = [&] {
      files_.transfer_panel_texture(ram(), c.address, c.a3, c.width, c.height);
    };
    // An accepted transfer writes the texture words, so it goes through message_of; refusal would
    // report those writes as a failure.
    EXPECT_EQ(c.accepted ? message_of(transfer) : refusal(transfer),
              c.accepted ? "" : kUnsupportedPanelTextureMessage)
        << std::hex << c.address;
  }
  // Repeated because the loop left the texture address at zero. The three words it records are
  // what the sprite packets pick up later.
  files_.transfer_panel_texture(ram(), 0x1C28000, 0, 256, 256);
  EXPECT_EQ(ram().load32(W::kTexture), 0x1C28000u);
  EXPECT_EQ(ram().load32(W::kTextureWidth), 256u);
  EXPECT_EQ(ram().load32(W::kTextureHeight), 256u);
}

// A sprite packet's five words at their offsets.
void write_packet(GuestRam& ram, std::uint32_t packet, std::int32_t x0, std::int32_t y0,
                  std::int32_t x1, std::int32_t y1) {
  // Packs a screen point into one word, x in the low half as x * 16 + 0x6C00 and y in the high
  // half as y * 8 + 0x7900. For (10, 20) the halves are 0x6CA0 and 0x79A0, giving 0x79A06CA0.
  const auto corner = [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>((x * 16 + 0x6C00) | (y * 8 + 0x7900) << 16);
  };
  ram.store32(packet + 192, corner(x0, y0));
  ram.store32(packet + 240, corner(x1, y1));
  ram.store32(packet + 176, 0x00080008);
  ram.store32(packet + 224, 0x01080108);
  ram.store32(packet + 160, 0x80808080);
}

TEST_F(PanelFilesTest, SpritePacketsAppendRecordsWithinTheirBounds) {
  // A sprite takes its texture from the last transfer, so a packet that comes before any transfer
  // is refused.
  EXPECT_EQ(refusal([&] { files_.build_panel_sprite_packet(ram(), 0x1AA0000, 3); }),
            kInvalidPanelSpritePacketMessage);  // no texture yet
  files_.transfer_panel_texture(ram(), 0x1AC0000, 0, 64, 32);
  files_.build_panel_sprite_packet(ram(), 0, 3);  // nothing
  EXPECT_EQ(ram().load32(W::kCount), 0u);
  write_packet(ram(), 0x1ABFF00, 10, 20, 74, 52);
  files_.build_panel_sprite_packet(ram(), 0x1ABFF00, 5);
  EXPECT_EQ(ram().load32(W::kCount), 1u);
  const std::uint32_t record = PanelSprite::at(0);
  // The texture's address and size come from the transfer's words, the corners, coordinates and
  // colour are copied from the packet, and the cell is the caller's third argument.
  EXPECT_EQ(ram().load32(record + PanelSprite::kTexture), 0x1AC0000u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kTextureWidth), 64u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kTextureHeight), 32u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kFirstCorner), ram().load32(0x1ABFF00 + 192));
  EXPECT_EQ(ram().load32(record + PanelSprite::kSecondCorner), ram().load32(0x1ABFF00 + 240));
  EXPECT_EQ(ram().load32(record + PanelSprite::kFirstUv), 0x00080008u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kSecondUv), 0x01080108u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kColour), 0x80808080u);
  EXPECT_EQ(ram().load32(record + PanelSprite::kCell), 5u);

  // The first address is one byte beyond the packet accepted above, and the second lies 16 bytes
  // below 0x1AA0000.
  for (const std::uint32_t packet : {0x1ABFF01u, 0x1A9FFF0u}) {
    EXPECT_EQ(refusal([&] { files_.build_panel_sprite_packet(ram(), packet, 1); }),
              kInvalidPanelSpritePacketMessage);
  }
  // One record exists already, so these 255 bring the count to the limit of 256. Nothing was
  // written at 0x1AA0000 in this test; the packet's address is checked, not its contents.
  for (std::uint32_t i = 1; i < 256; ++i) files_.build_panel_sprite_packet(ram(), 0x1AA0000, 1);
  EXPECT_EQ(refusal([&] { files_.build_panel_sprite_packet(ram(), 0x1AA0000, 1); }),
            kInvalidPanelSpritePacketMessage);  // a 257th
}

TEST_F(PanelFilesTest, TheReadersFollowTheCursorAndThePointer) {
  using C = CellPanelWords;
  // The memory panel fading in: no cursor, no cell under the pointer.
  ram().store32(C::kMemoryFade, 100);
  // The cursor's cell is row * columns + column, here 1 * 3 + 2 = 5. It is reported once the fade
  // reaches 128 and the panel is not busy.
  ram().store32(C::kMemoryRow, 1);
  ram().store32(C::kMemoryColumns, 3);
  ram().store32(C::kMemoryColumn, 2);
  files_.transfer_panel_texture(ram(), 0x1AC0000, 0, 64, 32);
  // Cell 4 covers 100 to 200 on both axes and cell 5 covers 150 to 250, so they overlap between
  // 150 and 200. (120, 120) lies in the first alone and (160, 160) in both.
  write_packet(ram(), 0x1AA0000, 100, 100, 200, 200);
  files_.build_panel_sprite_packet(ram(), 0x1AA0000, 4);
  write_packet(ram(), 0x1AA0100, 150, 150, 250, 250);
  files_.build_panel_sprite_packet(ram(), 0x1AA0100, 5);
  // It covers all the tested points and comes last, so it would win each of them if a sprite
  // without a cell counted.
  write_packet(ram(), 0x1AA0200, 0, 0, 640, 448);
  files_.build_panel_sprite_packet(ram(), 0x1AA0200, 0xFFFFFFFF);  // the background, no cell
  EXPECT_EQ(panel_cursor_cell(ram()), -1);
  EXPECT_EQ(panel_sprite_at(ram(), 120, 120), -1);
  ram().store32(C::kMemoryFade, 128);
  EXPECT_EQ(panel_cursor_cell(ram()), 5);
  EXPECT_EQ(panel_sprite_at(ram(), 120, 120), 4);
  EXPECT_EQ(panel_sprite_at(ram(), 160, 160), 5);   // the later sprite wins
  EXPECT_EQ(panel_sprite_at(ram(), 200, 120), -1);  // the right edge is outside
  EXPECT_EQ(panel_sprite_at(ram(), 99, 120), -1);
  ram().store32(C::kMemoryBusy, 1);
  EXPECT_EQ(panel_cursor_cell(ram()), -1);
  ram().store32(C::kMemoryBusy, 0);

  // The culprit panel: row · 4 + column; a cell in state 2 or past 13 is never reported.
  ram().store32(FrameRunnerWords::kPanelStateWord, kCulpritPanelRoutine);
  ram().store32(C::kCulpritFade, 128);
  // The culprit panel has four cells to a row, so row 2 and column 1 give 2 * 4 + 1 = 9.
  ram().store32(C::kCulpritRow, 2);
  ram().store32(C::kCulpritColumn, 1);
  EXPECT_EQ(panel_cursor_cell(ram()), 9);
  // The states are words, so cell 5's lies at offset 20. With cell 5 ruled out, the search goes on
  // to the earlier sprite below it, and (160, 160) now gives 4.
  ram().store32(C::kCulpritCellStates + 4 * 5, 2);
  EXPECT_EQ(panel_sprite_at(ram(), 160, 160), 4);
  // Turns the first sprite into cell 14, one past the last valid cell. Both sprites under the
  // point are now ruled out.
  ram().store32(PanelSprite::at(0) + PanelSprite::kCell, 14);
  EXPECT_EQ(panel_sprite_at(ram(), 160, 160), -1);
  ram().store32(FrameRunnerWords::kPanelStateWord, 0);
  EXPECT_EQ(panel_cursor_cell(ram()), -1);

  ram().store32(FrameRunnerWords::kPanelStateWord, kMemoryPanelRoutine);
  // The records end at 256, so a larger count raises an error instead of reading beyond them. The
  // memory panel is put back first, so that a panel is up when the sprites are read.
  ram().store32(W::kCount, 257);
  EXPECT_EQ(message_of([&] { panel_sprite_at(ram(), 0, 0); }), "Invalid panel sprite count");
}

TEST_F(PanelFilesTest, TheMemoryPictureIsSlotZerosWhenTheGameNamesIt) {
  for (std::uint32_t n = 1; n <= 6; ++n) {
    const std::string member = "PANEL/memory0" + std::to_string(n) + ".dat";
    // One byte is enough for a member here, since the number is taken from the name and not from
    // the contents.
    backend_.panels[member] = {1};
    serve(kReserve, member, 0xFFFFFFFF, 0);
    name(member, kOtherName);
    // This word holds the address of the picture's name, not the text. The name found there must
    // equal slot 0's, and at least one sprite must have been recorded.
    ram().store32(CellPanelWords::kMemoryPictureName, kOtherName);
    ram().store32(W::kCount, 0);
    EXPECT_EQ(memory_panel_number(ram()), 0u) << "no sprites";
    ram().store32(W::kCount, 1);
    EXPECT_EQ(memory_panel_number(ram()), n);
  }
  // The text changes while slot 0 still holds memory06.dat, so the two names differ and no picture
  // is reported.
  name("PANEL/memory05.dat", kOtherName);  // another picture than slot 0's
  EXPECT_EQ(memory_panel_number(ram()), 0u);
  for (const std::string other : {"PANEL/memory07.dat", "PANEL/memory00.dat", "PANEL/hannin.dat"}) {
    backend_.panels[other] = {1};
    serve(kReserve, other, 0xFFFFFFFF, 0);
    // The name agrees with slot 0's again, so the zero comes from the name itself: 7 and 0 lie
    // outside 1 to 6, and hannin.dat has no number.
    name(other, kOtherName);
    EXPECT_EQ(memory_panel_number(ram()), 0u) << other;
  }
  ram().store32(FrameRunnerWords::kPanelStateWord, kCulpritPanelRoutine);
  EXPECT_EQ(memory_panel_number(ram()), 0u);
  ram().store32(FrameRunnerWords::kPanelStateWord, 0);  // no panel up
  EXPECT_EQ(memory_panel_number(ram()), 0u);
}

// The synthetic disc's panel members, each at its size, loaded through the product's media
// services into the resident slots, where the game's own picture look-ups find their pictures in
// the colours the builder gave them.
TEST_F(PanelFilesTest, TheSyntheticDiscsPanelMembersHoldTheirPictures) {
  using P = fixtures::SyntheticPanelFiles;
  fixtures::GameDiscFolder folder;
  ProjectImageServices image_services{folder.root(), folder.image(), std::nullopt};
  // Fills the machine's table with guest routines, so that the look-up below can be called by its
  // address.
  register_panel_callbacks(machine_.table);
  register_guest_c_library(machine_.table);
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  SourceMediaActiveBackend backend{image_services, dispatcher};
  services_.media_backend = &backend;
  // Compares the members on the disc with the builder's own bytes before anything is loaded, so a
  // faulty disc is not mistaken for a faulty look-up.
  for (const data::KnownDiscMember& panel : data::panel_bindings()) {
    const std::vector<std::uint8_t> bytes = folder.read_member(panel.path);
    EXPECT_EQ(bytes.size(), panel.size) << panel.path;
    EXPECT_EQ(bytes, P::member(panel.path)) << panel.path;
  }

  constexpr std::uint32_t kRecord = 0x30F000;
  constexpr std::uint32_t kPicture = 0x30E000;
  // Runs the game's look-up with the file in a0, the record to fill in a1 and the picture's name
  // in a2. The five record words are cleared first, so a failed look-up cannot pass on the
  // previous result. Word 0 then holds the texels' address, offset 12 the width and offset 16 the
  // height.
  const auto lookup = [&](std::uint32_t file, const std::string& picture) {
    name(picture, kPicture);
    for (std::uint32_t k = 0; k < 5; ++k) ram().store32(kRecord + 4 * k, 0);
    fixtures::HandRun hand(machine_);
    hand.context.set_w(kA0, file);
    hand.context.set_w(kA1, kRecord);
    hand.context.set_w(kA2, kPicture);
    hand.call(0x136D48, 0x14A5A4);
  };
  // Reads one texel of the picture last looked up, because address and width come from the record.
  // Texel (x, y) is word y * width + x, and its bytes are split lowest first.
  const auto texel = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t width = ram().load32(kRecord + 12);
    const std::uint32_t word = ram().load32(ram().load32(kRecord) + 4 * (y * width + x));
    return fixtures::PanelTexel{
        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
  };
  using B = fixtures::PanelFileBuilder;
  EXPECT_EQ(serve(kReserve, P::kCulpritFile, 0xFFFFFFFF, 0), 0);
  lookup(R::kFirstData, P::kCulpritAtlas);
  EXPECT_EQ(ram().load32(kRecord + 12), P::kCulpritCell * P::kCulpritColumns);
  EXPECT_EQ(ram().load32(kRecord + 16), P::kCulpritCell * P::kCulpritRows);
  // Cell g of the atlas at column g mod 4, row g / 4, each in its own colour.
  std::set<std::uint32_t> colours;
  for (std::uint32_t g = 0; g < P::kCulpritColumns * P::kCulpritRows; ++g) {
    // Samples the bottom row of the cell, so a cell height that is off by one would show a
    // neighbour's colour. For g = 6 that is column 2, row 1.
    const fixtures::PanelTexel t =
        texel((g % 4) * P::kCulpritCell + 5, (g / 4) * P::kCulpritCell + P::kCulpritCell - 1);
    EXPECT_EQ(t, B::distinct_colour(1, g)) << g;
    colours.insert(t.r | t.g << 8 | t.b << 16);
  }
  // A set drops duplicates, so a full count proves that no two cells share a colour and that the
  // comparison above can tell them apart.
  EXPECT_EQ(colours.size(), P::kCulpritColumns * P::kCulpritRows);
  lookup(R::kFirstData, P::kCulpritCaption);
  EXPECT_EQ(ram().load32(kRecord + 12), P::kCaptionWidth);
  // The last texel of the caption is right only if the record's width and address both are.
  EXPECT_EQ(texel(P::kCaptionWidth - 1, P::kCaptionHeight - 1), B::distinct_colour(2));

  // A portrait replaces a reservation's contents and is picture 0 of its slot.
  serve(kReserve, "xxpnh1.dum", 0x22000, 0);
  // The reload is given the member's file name, while the look-up afterwards asks for the
  // picture's name inside that file.
  name(P::portrait_file(13), kOtherName);
  EXPECT_EQ(serve(kReload, "xxpnh1.dum", kOtherName, 0xFFFFFFFF, 0), 0);
  lookup(R::data(2), P::portrait_name(13));
  // The texels start 80 bytes into the file, so the record points into the slot itself and not to
  // a copy.
  EXPECT_EQ(ram().load32(kRecord), R::data(2) + 80);
  EXPECT_EQ(texel(P::kPortraitWidth - 1, P::kPortraitHeight - 1), B::distinct_colour(16 + 13));

  // A memory file's pictures lie at their fixed offsets.
  EXPECT_EQ(serve(kReserve, P::memory_file(4), 0xFFFFFFFF, 0), 0);
  lookup(R::kFirstData, "memory4_strip");
  EXPECT_EQ(ram().load32(kRecord), R::kFirstData + P::kMemoryOffsets[1]);
  EXPECT_EQ(texel(639, 39), B::distinct_colour(54));
  // The second picture needs its own look-up before texel is used, or the strip's address and
  // width would still apply.
  lookup(R::kFirstData, "memory4_picture");
  EXPECT_EQ(ram().load32(kRecord), R::kFirstData + P::kMemoryOffsets[2]);
  EXPECT_EQ(texel(159, 111), B::distinct_colour(64));
}

}  // namespace
}  // namespace hq7

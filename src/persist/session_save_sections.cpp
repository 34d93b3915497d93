/*
 * Writes and reads the story, guest memory, last PCM frame and text glyph sections through
 * SaveBuffer and SaveReader. The sections carry no markers, so the calls on both sides must follow
 * the format's order. Glyphs pass the same check against guest memory in both directions, so on
 * load the GuestRam must already hold the saved game's memory before read_text_glyphs runs.
 */
#include "persist/session_save_sections.h"

#include <stdexcept>

#include "guest/font_records.h"
#include "guest/manager_record.h"

namespace hq7 {
namespace {

// The guest record of a glyph's FNT entry.
constexpr std::uint32_t kFntRecordBytes = 12;

}  // namespace

void write_saved_story(SaveBuffer& buffer, std::string_view story) {
  buffer.append_string(story, kSavedStoryLimit, "story");
}

std::string read_saved_story(SaveReader& reader) { return reader.read_string(kSavedStoryLimit); }

// The limit inside append_bytes equals kSavedCheckpointLimit, so an accepted checkpoint is also
// within the read limit.
void write_saved_guest_memory(SaveBuffer& buffer, std::span<const std::uint8_t> checkpoint) {
  buffer.append_bytes(checkpoint);
}

// The result points into the reader's payload and is valid only as long as those bytes.
std::span<const std::uint8_t> read_saved_guest_memory(SaveReader& reader) {
  return reader.read_bytes(kSavedCheckpointLimit);
}

// No count is stored, as the length is fixed: 1600 samples take 3200 bytes. A sample of -2 is
// stored as FE FF.
void write_last_pcm_frame(SaveBuffer& buffer, const SavedPcmFrame& samples) {
  for (const std::int16_t sample : samples) buffer.append_le(static_cast<std::uint16_t>(sample), 2);
}

SavedPcmFrame read_last_pcm_frame(SaveReader& reader) {
  SavedPcmFrame samples{};
  for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(reader.read_u16());
  return samples;
}

void check_saved_glyph(GuestRam& ram, const PresentedGlyph& glyph) {
  const std::uint32_t manager = ram.manager_address();
  // The font is compared with the word currently in guest memory, so a glyph from another game
  // state is refused even if its addresses are in range.
  if (glyph.manager != manager || glyph.font != ram.load32(manager + ManagerRecord::kFontObject)) {
    throw std::runtime_error(kMismatchedTextOwnerMessage);
  }
  // The text address is checked even when 0; for the three addresses below, 0 means absent and
  // skips the check.
  ram.check(glyph.script_char, 1);
  if (glyph.node != 0) ram.check(glyph.node, GlyphRecord::kSize);
  if (glyph.fnt_record != 0) ram.check(glyph.fnt_record, kFntRecordBytes);
  if (glyph.control_byte != 0) ram.check(glyph.control_byte, 1);
}

// Each glyph takes 57 bytes. A refusal partway leaves the count and earlier glyphs in the buffer,
// so the buffer must be abandoned after a throw.
void write_text_glyphs(SaveBuffer& buffer, std::span<const PresentedGlyph> glyphs, GuestRam& ram) {
  buffer.append_count(glyphs.size(), kSavedGlyphLimit, "text glyphs");
  for (const PresentedGlyph& glyph : glyphs) {
    check_saved_glyph(ram, glyph);
    buffer.append_le(glyph.routine, 4);
    buffer.append_le(glyph.manager, 4);
    buffer.append_le(glyph.font, 4);
    buffer.append_le(glyph.script_char, 4);
    buffer.append_le(glyph.script_code, 2);
    buffer.append_le(glyph.inserted_code, 2);
    buffer.append_bool(glyph.kind, "glyph flag");
    buffer.append_le(glyph.node, 4);
    buffer.append_le(glyph.fnt_record, 4);
    buffer.append_le(glyph.list_word, 4);
    buffer.append_le(glyph.left, 4);
    buffer.append_le(glyph.top, 4);
    buffer.append_le(glyph.width, 4);
    buffer.append_le(glyph.height, 4);
    buffer.append_le(static_cast<std::uint32_t>(glyph.mode), 4);
    buffer.append_le(glyph.control_byte, 4);
  }
}

std::vector<PresentedGlyph> read_text_glyphs(SaveReader& reader, SessionSaveVersionRules rules,
                                             GuestRam& ram) {
  const std::uint32_t count = reader.read_count(kSavedGlyphLimit);
  // Grows glyph by glyph, so a large count in a short payload ends in a truncation error before
  // storage for the full count is set aside.
  std::vector<PresentedGlyph> glyphs;
  for (std::uint32_t n = 0; n < count; ++n) {
    PresentedGlyph glyph;
    glyph.routine = reader.read_u32();
    glyph.manager = reader.read_u32();
    glyph.font = reader.read_u32();
    glyph.script_char = reader.read_u32();
    glyph.script_code = reader.read_u16();
    glyph.inserted_code = reader.read_u16();
    glyph.kind = reader.read_bool() ? 1 : 0;
    glyph.node = reader.read_u32();
    glyph.fnt_record = reader.read_u32();
    glyph.list_word = reader.read_u32();
    glyph.left = reader.read_u32();
    glyph.top = reader.read_u32();
    glyph.width = reader.read_u32();
    glyph.height = reader.read_u32();
    glyph.mode = reader.read_i32();
    // Before version 8 a glyph takes 53 bytes; reading this field there would consume the start of
    // the next glyph and shift everything after it.
    glyph.control_byte = rules.glyph_address_24() ? reader.read_u32() : 0;
    // Runs after the last field because control_byte is among the addresses it checks.
    check_saved_glyph(ram, glyph);
    glyphs.push_back(glyph);
  }
  return glyphs;
}

}  // namespace hq7

#pragma once

// The sections of a session save that are not the media's: the story, the guest memory, the last
// PCM frame and the text glyphs. Each writer stores its fields in the order of the format and
// refuses, before storing anything, a value its reader would refuse; each reader applies the
// limits and the version rules of its section.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "persist/session_save_format.h"

namespace hq7 {

inline constexpr std::uint32_t kSavedStoryLimit = 8;
inline constexpr std::uint32_t kSavedCheckpointLimit = 67'108'864;
// 800 stereo sample frames, left then right.
inline constexpr std::size_t kSavedPcmSamples = 1600;
inline constexpr std::uint32_t kSavedGlyphLimit = 100'000;

inline constexpr char kMismatchedTextOwnerMessage[] = "Mismatched saved text owner";

using SavedPcmFrame = std::array<std::int16_t, kSavedPcmSamples>;

void write_saved_story(SaveBuffer& buffer, std::string_view story);
std::string read_saved_story(SaveReader& reader);

// The core checkpoint's bytes, length-prefixed.
void write_saved_guest_memory(SaveBuffer& buffer, std::span<const std::uint8_t> checkpoint);
std::span<const std::uint8_t> read_saved_guest_memory(SaveReader& reader);

void write_last_pcm_frame(SaveBuffer& buffer, const SavedPcmFrame& samples);
SavedPcmFrame read_last_pcm_frame(SaveReader& reader);

// A glyph belongs to the game of ram: its owner is ram's manager address and its script source the
// manager's word +60 (else kMismatchedTextOwnerMessage), and its text address, glyph node (56
// bytes), FNT record (12 bytes) and address +24 lie inside guest memory (else the out-of-range
// refusal of guest memory); node, record and address +24 may be 0.
void check_saved_glyph(GuestRam& ram, const PresentedGlyph& glyph);

// The glyphs of the last frame, each checked against ram first; the record's field at offset 24 is
// stored last.
void write_text_glyphs(SaveBuffer& buffer, std::span<const PresentedGlyph> glyphs, GuestRam& ram);
// The saved glyphs in file order, each checked against ram as it is read. Before version 8 the
// field at offset 24 is absent and 0.
std::vector<PresentedGlyph> read_text_glyphs(SaveReader& reader, SessionSaveVersionRules rules,
                                             GuestRam& ram);

}  // namespace hq7

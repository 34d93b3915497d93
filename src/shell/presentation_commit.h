#pragma once

// What the window paints of the running game, prepared after every frame and whenever a display
// option, the language or the session changes, so that painting never reads the game's state
// itself: the composed frame and its display pixels, the actor panel's cards, the game's panel
// sprites, the game's text glyph sprites and the translated story text; and the keys of texts
// without a translation, each written once to the untranslated-text file. Reads guest memory and
// never writes it; runs outside any guest transaction.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/story_text_tables.h"
#include "platform/raster_frame.h"
#include "shell/notice.h"
#include "shell/player_session.h"
#include "text/actor_panel_snapshot.h"
#include "text/story_text_lookup.h"

namespace hq7 {

inline constexpr char kRecordUntranslatedFailedMessage[] =
    "Could not record untranslated source ID";
inline constexpr std::string_view kPanelAtlasMember = "PANEL/hrsel.dat";
// The two text atlases the window reads once from the disc, each of kTextAtlasBytes.
inline constexpr std::string_view kMarkAtlasMember = "EFFECT/mark.ctf";
inline constexpr std::string_view kLoveAtlasMember = "EFFECT/love.ctf";
inline constexpr std::uint64_t kTextAtlasBytes = 8384;

// The window's presentation, written only by the commit (and the text sprite layer dropped after
// a failed one).
struct PresentationState {
  std::vector<std::uint8_t> panel_atlas;  // read on first need and kept
  ActorPanelSnapshot actor_snapshot;      // the snapshot actor_layer was drawn from
  platform::RasterFrame actor_layer;
  platform::RasterFrame panel_layer;
  std::shared_ptr<const platform::RasterFrame> composed_frame;
  std::uint32_t blend_level = 0;  // the background blend level that went with it
  // 0x00RRGGBB, the composed frame's size or twice it with Scale2x.
  std::vector<std::uint32_t> displayed_pixels;
  std::vector<std::uint32_t> unscaled_pixels;  // the display pixels before Scale2x
  std::uint64_t commit_count = 0;              // of the display pixels
  // Japanese: all glyph sprites of the game's text. The translations: only those that are not
  // glyphs of the game's font.
  platform::RasterFrame text_sprite_layer;
  platform::RasterFrame mark_sprite_layer;
  StoryTextResult story_text;
  std::uint32_t glyph_node_count = 0;
  // Set for good once the compositor gave no frame while media were prepared.
  bool frame_gap_seen = false;
  // Keys already in the untranslated-text file.
  std::set<std::string> missing_texts;
  std::filesystem::path missing_texts_path;
  // The two text atlases, "EFFECT/mark.ctf" and "EFFECT/love.ctf".
  std::vector<std::uint8_t> text_atlas_mark;
  std::vector<std::uint8_t> text_atlas_love;
};

// What the commit takes of the window.
struct PresentationOptions {
  std::string_view story;
  std::uint32_t language = kLanguageChinese;
  bool scanlines = false;
  bool scale2x = false;
  // A verification run records no untranslated key in the file.
  bool verifying = false;
  const data::TextTables* text_tables = nullptr;
};

// The commit. A key that cannot be written puts kRecordUntranslatedFailedMessage on notice and
// stays unrecorded, to be written by a later commit; the commit goes on. Raises what its steps
// raise; the fields it updated before keep their new values.
void presentation_commit(PresentationState& state, PlayerSession& session,
                         const PresentationOptions& options, Notice& notice);

// Rebuilds the display pixels from the composed frame and adds one to commit_count.
void commit_image(PresentationState& state, bool scanlines, bool scale2x);

// The glyph nodes in the two glyph lists of the game's font object.
std::uint32_t glyph_node_count(GuestRam& ram, std::uint32_t font_object);

}  // namespace hq7

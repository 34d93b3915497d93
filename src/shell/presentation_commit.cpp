/*
 * A commit copies what the window shows out of the game into PresentationState, in a fixed order:
 * actor cards, composed frame with its display pixels, panel textures, then text. Cards and
 * display pixels are redone only when their inputs differ from those kept in the state, while the
 * panel and text layers are redone on every pass. A set held flag on the font object clears the
 * text and ends the commit early. A change of scanlines or scale2x alone does not reach the pixels
 * through presentation_commit; that takes a direct call of commit_image.
 */
#include "shell/presentation_commit.h"

#include <array>

#include "guest/font_records.h"
#include "guest/manager_record.h"
#include "shell/frame_image.h"
#include "shell/missing_texts.h"
#include "shell/panel_layers.h"
#include "text/actor_panel_routines.h"
#include "text/text_sprite_canvas.h"

namespace hq7 {
namespace {

// The active flag is left out because the caller tests the previous snapshot's flag before it
// asks.
bool same_drawing(const ActorPanelSnapshot& a, const ActorPanelSnapshot& b) {
  return a.fade == b.fade && a.card == b.card && a.level == b.level;
}

void present_actor_panel(PresentationState& state, PlayerSession& session, GuestRam& ram) {
  const ActorPanelSnapshot snapshot = snapshot_actor_panel(ram, ram.manager_address());
  if (snapshot.active) {
    // An empty atlas means it has not been read yet, so the disc is read at the first active panel
    // and not again once the bytes are kept.
    if (state.panel_atlas.empty())
      state.panel_atlas = session.read_disc_member(kPanelAtlasMember, ActorPanelAtlas::kSize);
    // An inactive spell empties the layer, so cards equal to the last ones must still be drawn
    // when the panel comes back; the test of the old flag sees to that.
    if (!state.actor_snapshot.active || !same_drawing(state.actor_snapshot, snapshot))
      state.actor_layer = draw_actor_panels(snapshot, state.panel_atlas);
  } else {
    state.actor_layer = {};
  }
  // Stored last: if the atlas read or the drawing throws, the old snapshot stays and the next
  // commit compares against it again.
  state.actor_snapshot = snapshot;
}

// The keys this commit finds new go to the file in one write; a failed write leaves them
// unrecorded, so a later commit writes them.
void record_untranslated(PresentationState& state, const PresentationOptions& options,
                         Notice& notice) {
  const auto write = [&](std::string_view lines) {
    // A verifying run answers true without touching the file, the same answer a successful append
    // gives.
    return options.verifying || append_missing_texts(state.missing_texts_path, lines);
  };
  if (!record_missing_texts(state.missing_texts, state.story_text.notices, write))
    notice = Notice::plain(kRecordUntranslatedFailedMessage);
}

}  // namespace

std::uint32_t glyph_node_count(GuestRam& ram, std::uint32_t font_object) {
  std::uint32_t count = 0;
  for (const std::uint32_t list_word : {FontObject::kFirstList, FontObject::kSecondList}) {
    const std::uint32_t list = ram.load32(font_object + list_word);
    // A list pointer of 0 adds nothing. Used counts of 3 and 5 in the two pools give 8.
    if (list != 0) count += ram.load32(ram.load32(list + GlyphList::kPool) + GlyphPool::kUsed);
  }
  return count;
}

void commit_image(PresentationState& state, bool scanlines, bool scale2x) {
  // Counted first, so a commit without a frame, or one that throws below, raises the count too.
  ++state.commit_count;
  if (!state.composed_frame) {
    state.displayed_pixels.clear();
    return;
  }
  // The storage of both pixel buffers is kept from one commit to the next.
  try {
    write_displayed_pixels(*state.composed_frame, state.blend_level, scanlines, scale2x,
                           state.displayed_pixels, state.unscaled_pixels);
  } catch (...) {
    // A throw may leave the buffer partly written, so it is emptied before the error goes on.
    state.displayed_pixels.clear();
    throw;
  }
}

void presentation_commit(PresentationState& state, PlayerSession& session,
                         const PresentationOptions& options, Notice& notice) {
  GuestRam& ram = session.memory();
  const std::uint32_t manager = ram.manager_address();
  present_actor_panel(state, session, ram);

  std::shared_ptr<const platform::RasterFrame> composed = session.composed_frame();
  if (!composed && session.prepared_media_count() != 0) state.frame_gap_seen = true;
  const std::optional<std::uint32_t> level = session.background_blend_level();
  // The session's level wins. Without one, the same frame keeps its level and a different frame
  // gets 0: a frame at level 12 stays at 12 until another replaces it. This must be settled before
  // composed is moved from below.
  const std::uint32_t used = level                              ? *level
                             : composed == state.composed_frame ? state.blend_level
                                                                : 0;
  // Frames are compared by pointer, not by pixels. The state shares ownership of the old frame, so
  // a new one cannot reuse its address.
  if (composed != state.composed_frame || used != state.blend_level) {
    state.composed_frame = std::move(composed);
    state.blend_level = used;
    commit_image(state, options.scanlines, options.scale2x);
  }

  state.panel_layer = saved_panel_textures(ram);

  const std::uint32_t font = ram.load32(manager + ManagerRecord::kFontObject);
  state.glyph_node_count = glyph_node_count(ram, font);
  // The node count above is already current here, even though the text itself is dropped.
  if (ram.load32(font + FontObject::kHeldFlag) != 0) {
    state.story_text = {};
    state.text_sprite_layer = {};
    state.mark_sprite_layer = {};
    return;
  }

  // options.text_tables is dereferenced here, so it must be set whenever the text is not held.
  state.story_text =
      lookup_story_text(ram, ram.load32(manager + ManagerRecord::kScriptData), options.language,
                        session.presented_glyphs(), options.story, *options.text_tables);
  record_untranslated(state, options, notice);

  // Both layers are emptied before one is built, so a language change leaves no sprites of the
  // other mode behind.
  state.text_sprite_layer = {};
  state.mark_sprite_layer = {};
  if (state.glyph_node_count == 0) return;
  const std::array<TextAtlas, 2> atlases = {{{TextAtlasFile::kMarkSlot, state.text_atlas_mark},
                                             {TextAtlasFile::kLoveSlot, state.text_atlas_love}}};
  if (options.language == kLanguageJapanese) {
    state.text_sprite_layer =
        build_text_sprite_canvas(ram, font, atlases, TextCanvasMode::kAllSprites);
  } else {
    state.mark_sprite_layer =
        build_text_sprite_canvas(ram, font, atlases, TextCanvasMode::kNonFontSprites);
  }
}

}  // namespace hq7

/*
 * Answers the player's calls from one borrowed ProjectGame, mostly by plain forwarding. The
 * session keeps nothing but the game reference and the panel cursor function, so its answers
 * follow the game's current state. Failures are told by text: an empty string means there was
 * none.
 */
#pragma once

// The player's view of a running ProjectGame: its frames, its guest memory, the panel cursor, its
// audio switch, its title screen and the memory-card scan of its disc.

#include <cstdint>
#include <functional>

#include "session/project_game.h"
#include "shell/player_session.h"

namespace hq7 {

// The game must be alive before this class is constructed and until it is destroyed. A subclass
// that owns its game therefore has to hold it in a base listed ahead of this one.
class ProjectGameSession : public PlayerSession {
 public:
  // panel_cursor: the cell the active cell panel's cursor is on, or -1; by default the game's own
  // cursor words.
  explicit ProjectGameSession(ProjectGame& game,
                              std::function<std::int32_t()> panel_cursor = nullptr);

  FrameAdvance advance(const ChoiceInput& input) override;
  GuestRam& memory() override { return game_.guest(); }
  // The constructor replaces an empty function with a default, so the call needs no check.
  std::int32_t panel_cursor_cell() override { return panel_cursor_(); }
  void drop_card_writes() override { game_.card().reread_refusing_writes(); }
  std::uint64_t frame_counter() const override { return game_.frame_counter(); }
  std::int64_t audio_submit_us() const override {
    return static_cast<std::int64_t>(game_.audio_submit_us());
  }
  // This holds until enable_audio() clears the error text.
  bool audio_failed() const override { return !game_.audio_error().empty(); }
  std::uint64_t presented_generation() const override {
    return game_.image_services().presented_generation();
  }
  std::int32_t presented_picture() const override {
    return game_.image_services().presented_movie_position().frame;
  }
  void enable_audio() override;
  std::uint32_t title_input(TitleSelection& selection, std::uint16_t pad,
                            std::vector<SourceSoundEvent>& events) override;
  std::vector<std::uint32_t> scan_card(std::string_view story,
                                       const std::filesystem::path& system_record) override;
  // A span owns no elements, so a caller copies whatever must outlast the storage behind it.
  std::span<const PresentedGlyph> presented_glyphs() override { return game_.presented_glyphs(); }
  // presentation_commit recognises a new picture by a changed pointer, so a changed picture has to
  // arrive as another frame object. Shared ownership lets the window keep a frame after the game
  // has moved on.
  std::shared_ptr<const platform::RasterFrame> composed_frame() override {
    return game_.composed_frame();
  }
  // The generations the game's media services hold.
  std::uint64_t prepared_media_count() override {
    return game_.image_services().prepared_media_count();
  }
  std::vector<std::uint8_t> read_disc_member(std::string_view member, std::uint64_t size) override;
  std::vector<std::uint8_t> read_chapter_texture(std::uint32_t number, std::string_view member,
                                                 std::uint64_t size) override;
  std::string audio_failure_text() const override { return game_.audio_error(); }
  std::string system_record_failure_text() const override { return game_.system_record_error(); }
  std::optional<CardReadFailure> card_read_failure() const override;
  void save_from_menu(const std::filesystem::path& slot) override;
  void save_for_card_menu(const std::filesystem::path& slot, std::uint32_t card_slot) override;
  void save_session(const std::filesystem::path& slot) override;
  std::vector<CapturedSprite> letter_blur_sprites() override;
  std::shared_ptr<const platform::RasterFrame> crossfade_overlay() override;
  // No value is not the same as level 0: the commit then keeps the level of an unchanged frame and
  // uses 0 only for a different one.
  std::optional<std::uint32_t> background_blend_level() override;
  std::span<const std::int16_t> last_pcm() const override { return game_.last_pcm(); }
  void direct_entry(std::uint32_t block, std::uint32_t offset) override {
    game_.direct_entry(block, offset);
  }
  void probe_record(std::uint32_t block, std::uint32_t offset) override {
    game_.probe_record(block, offset);
  }
  void check_default_context() override { game_.check_default_context(); }
  // Unlike last_pcm(), this copies the samples of last_pcm_frame() into a vector the caller owns.
  std::vector<std::int16_t> last_pcm_block() const override {
    const auto& samples = game_.last_pcm_frame();
    return {samples.begin(), samples.end()};
  }

 private:
  // Borrowed, never deleted here.
  ProjectGame& game_;
  std::function<std::int32_t()> panel_cursor_;
};

}  // namespace hq7

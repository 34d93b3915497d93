/*
 * Carries out the PlayerSession calls that need more than an inline forward: running a frame,
 * reading disc members against the manifest's digests, reporting card failures and writing saves.
 * The work is done by the ProjectGame, its host or free functions of the namespace, and results
 * are converted to the types the player expects.
 */
#include "shell/project_game_session.h"

#include <utility>

#include "persist/card_volume_file.h"
#include "persist/session_save.h"
#include "text/panel_files.h"

namespace hq7 {

ProjectGameSession::ProjectGameSession(ProjectGame& game,
                                       std::function<std::int32_t()> panel_cursor)
    : game_(game), panel_cursor_(std::move(panel_cursor)) {
  // An empty function selects the game's own cursor. The lambda reaches the game through this, so
  // the object must stay in place while the function is in use. The hq7 qualifier is needed
  // because the plain name would find the member function.
  if (!panel_cursor_) panel_cursor_ = [this] { return hq7::panel_cursor_cell(game_.guest()); };
}

FrameAdvance ProjectGameSession::advance(const ChoiceInput& input) {
  const GameFrame frame = game_.advance(input);
  return {static_cast<std::uint32_t>(frame.inner_steps),
          static_cast<std::uint8_t>(frame.checkpoint_written ? 1 : 0)};
}

void ProjectGameSession::enable_audio() {
  game_.set_audio_enabled(true);
  // audio_failed() and audio_failure_text() read this same error text, so clearing it also
  // withdraws an earlier failure.
  game_.clear_audio_error();
}

std::uint32_t ProjectGameSession::title_input(TitleSelection& selection, std::uint16_t pad,
                                              std::vector<SourceSoundEvent>& events) {
  return game_.title_input(selection, pad, events);
}

std::vector<std::uint32_t> ProjectGameSession::scan_card(
    std::string_view story, const std::filesystem::path& system_record) {
  // The scan is a static function: the running game lends only its host and disc root.
  return ProjectGame::scan_card(game_.host(), game_.root(), story, system_record);
}

std::optional<CardReadFailure> ProjectGameSession::card_read_failure() const {
  const MemoryCardVolume& card = game_.card();
  // An empty failure text stands for a card without a read failure; otherwise the text is paired
  // with the path of the volume file.
  if (card.read_failure().empty()) return std::nullopt;
  return CardReadFailure{card.read_failure(), card.directory() / kCardVolumeFileName};
}

std::vector<std::uint8_t> ProjectGameSession::read_disc_member(std::string_view member,
                                                               std::uint64_t size) {
  // The digest is looked up by the member's name, but the size comes from the caller and must fit
  // the same member.
  SharedDiscImage& disc = game_.host().disc();
  return disc.read_verified_member(game_.root(), member,
                                   disc.tables().manifest_or_refuse().member(member).sha256, size);
}

std::vector<std::uint8_t> ProjectGameSession::read_chapter_texture(std::uint32_t number,
                                                                   std::string_view member,
                                                                   std::uint64_t size) {
  SharedDiscImage& disc = game_.host().disc();
  // Here the digest is found by chapter number and the bytes by member name, so number and member
  // must mean the same texture.
  const data::ChapterTextureDigest& expected =
      disc.tables().manifest_or_refuse().chapter_texture(number);
  return disc.read_verified_member(game_.root(), member, expected.sha256, size);
}

void ProjectGameSession::save_from_menu(const std::filesystem::path& slot) {
  // The qualifier picks the free function; unqualified, the name would find this member.
  hq7::save_from_menu(game_, slot);
}

void ProjectGameSession::save_for_card_menu(const std::filesystem::path& slot,
                                            std::uint32_t card_slot) {
  hq7::save_for_card_menu(game_, slot, card_slot);
}

void ProjectGameSession::save_session(const std::filesystem::path& slot) {
  game_.write_session_save(slot, false, 0, false);
}

std::vector<CapturedSprite> ProjectGameSession::letter_blur_sprites() {
  return game_.letter_blur_sprites();
}

std::shared_ptr<const platform::RasterFrame> ProjectGameSession::crossfade_overlay() {
  return game_.crossfade_overlay();
}

std::optional<std::uint32_t> ProjectGameSession::background_blend_level() {
  return game_.background_blend_level();
}

}  // namespace hq7

#pragma once

// The running game as the player window holds it: the frame tick's view, the frame counter the
// trace records, the game's audio output switch, its title screen and its memory card, and what
// the presentation of a frame reads: the glyphs the game placed, the composed frame, the count of
// prepared media and verified reads of the disc's members.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/sandbox/effect_draw_capture.h"
#include "guest/source_services.h"
#include "platform/raster_frame.h"
#include "shell/chapter_textures.h"
#include "shell/frame_tick.h"
#include "text/title_picker.h"

namespace hq7 {

// A memory card whose file did not read the last time the game read it: the card reader's message
// and the file.
struct CardReadFailure {
  std::string reason;
  std::filesystem::path file;
  friend bool operator==(const CardReadFailure&, const CardReadFailure&) = default;
};

class PlayerSession : public FrameSession, public ChapterTextureReader {
 public:
  // Frames the game has run.
  virtual std::uint64_t frame_counter() const = 0;
  // Microseconds the last frame's audio took to reach the output; 0 when none went out.
  virtual std::int64_t audio_submit_us() const = 0;
  virtual bool audio_failed() const = 0;
  // The media generation on screen (0 for none) and the frame of its movie that is shown (0 for a
  // still), as the frame trace records them.
  virtual std::uint64_t presented_generation() const { return 0; }
  virtual std::int32_t presented_picture() const { return 0; }
  // Turns the game's audio output on and forgets an earlier output failure.
  virtual void enable_audio() = 0;
  // One step of the game's title screen for the pad word; its sounds are appended to events and
  // guest memory is the same afterwards. Returns a TitlePickerResult.
  virtual std::uint32_t title_input(TitleSelection& selection, std::uint16_t pad,
                                    std::vector<SourceSoundEvent>& events) = 0;
  // The memory-card records of story held by the card beside system_record, by record number;
  // none on a card whose file does not read. Raises when the game's card scan fails.
  virtual std::vector<std::uint32_t> scan_card(std::string_view story,
                                               const std::filesystem::path& system_record) = 0;

  // The glyph records of the frame last presented, in placement order.
  virtual std::span<const PresentedGlyph> presented_glyphs() = 0;
  // The frame composed for the current frame (the same object until the next frame runs), or
  // null when there is no picture.
  virtual std::shared_ptr<const platform::RasterFrame> composed_frame() = 0;
  // How many media the session's image services hold prepared.
  virtual std::uint64_t prepared_media_count() = 0;
  // A member of the session's disc of exactly size bytes, verified against its built-in digest;
  // raises on any mismatch.
  virtual std::vector<std::uint8_t> read_disc_member(std::string_view member,
                                                     std::uint64_t size) = 0;

  // The failure texts the settings overlay shows (UTF-8, empty while none): the game's audio
  // output's, and the last write of the story's system record's.
  virtual std::string audio_failure_text() const = 0;
  virtual std::string system_record_failure_text() const = 0;
  // Why the game's memory card did not read when the game last read it; none while it read (and
  // for a session without a card file).
  virtual std::optional<CardReadFailure> card_read_failure() const { return std::nullopt; }
  // A save from the game's own Save and Quit screen into slot; refused elsewhere.
  virtual void save_from_menu(const std::filesystem::path& slot) = 0;
  // A save into slot that makes card_slot the game's auto-save slot.
  virtual void save_for_card_menu(const std::filesystem::path& slot, std::uint32_t card_slot) = 0;
  // A save of the running game into slot as it stands, outside the game's own save screens.
  // Sessions that cannot be saved this way raise std::runtime_error.
  virtual void save_session(const std::filesystem::path& slot);
  // The effect layers the painter draws over the stage (letter_blur_frame and
  // crossfade_overlay_frame of the game's effects), and the background's blend level of the
  // composed frame (background_blend_level), none while the background is not blended.
  virtual std::vector<CapturedSprite> letter_blur_sprites() = 0;
  virtual std::shared_ptr<const platform::RasterFrame> crossfade_overlay() = 0;
  virtual std::optional<std::uint32_t> background_blend_level() = 0;
  // The samples of the last frame run (interleaved stereo), empty for a session without sound.
  virtual std::span<const std::int16_t> last_pcm() const { return {}; }
  // A game that has run no frame enters its script at the label whose name the script image
  // holds at offset, in block. Sessions without a script raise std::runtime_error.
  virtual void direct_entry(std::uint32_t block, std::uint32_t offset);
  // A game that has run no frame reads its script from the text record at offset in block, and
  // the same after the check that the game is in its default context (the font reset with it).
  // Sessions without a script raise std::runtime_error.
  virtual void probe_record(std::uint32_t block, std::uint32_t offset);
  virtual void check_default_context();
  // The last frame's mixed samples (1,600, 3,200 bytes); none for a session without the mixer.
  virtual std::vector<std::int16_t> last_pcm_block() const { return {}; }
};

}  // namespace hq7

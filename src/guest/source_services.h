#pragma once

// What a run of guest code borrows from the host (SourceServices), what one frame's guest step
// produces (GameFrame), and the glyph records through which the text driver's placements reach
// the presentation of the frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hq7 {

// Services of other subsystems, reached only through the pointers below.
class ChoiceServices;
class MediaCommandBackend;
struct ChoiceInput;
struct SystemMenuParams;
class SoundDeviceStatus;
class MemoryCardVolume;
class MediaActiveServices;
class FrameRunner;
class TextPresentationBackend;

// One channel of a prepared sound that a sound-effect event plays.
struct SourceVoiceTap {
  std::uint32_t channel = 0;
  std::int32_t delay = 0;
  float gain_left = 0.0f;
  float gain_right = 0.0f;

  friend bool operator==(const SourceVoiceTap&, const SourceVoiceTap&) = default;
};

// One sound event of a frame, from the game's sound commands to the mixer. It lives here, beside
// the frame that carries it, so that the guest core needs nothing of the media subsystem.
struct SourceSoundEvent {
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  std::int32_t ticks = 0;
  std::uint8_t looping = 0;
  SourceVoiceTap taps[2]{};
  std::string name;
  std::uint32_t music_volume = 0;
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  float pitch = 1.0f;
  std::uint8_t mono = 0;

  friend bool operator==(const SourceSoundEvent&, const SourceSoundEvent&) = default;
};

// Host services of one native step or tick: borrowed pointers, all of which may be null. Lives on
// the stack of the code that builds it; nothing keeps a pointer to it afterwards.
struct SourceServices {
  ChoiceServices* choice_services = nullptr;
  MediaCommandBackend* media_backend = nullptr;
  TextPresentationBackend* text_backend = nullptr;
  const ChoiceInput* input = nullptr;
  SystemMenuParams* system_menu = nullptr;
  std::vector<SourceSoundEvent>* sound_events = nullptr;
  // The effect task heap (0x1000200 in every session).
  std::uint32_t task_heap = 0;
  // Set when the game's checkpoint writer completes during the step.
  bool* checkpoint_flag = nullptr;
  SoundDeviceStatus* sound_status = nullptr;
  MemoryCardVolume* card = nullptr;
  FrameRunner* frame_runner = nullptr;
  MediaActiveServices* image_services = nullptr;
  const std::uint16_t* title_pad_owner = nullptr;
};

// A character that the text driver has just read, noted so that the insertion routine that
// follows can be tied to its place in the script.
struct GlyphInsertion {
  // The insertion routine expected next: 0x16B498 for record A, 0x16B608 for record B.
  std::uint32_t routine = 0;
  std::uint32_t manager = 0;
  std::uint32_t font = 0;
  // Guest address of the character in the script; script_code holds its two bytes, first high.
  std::uint32_t script_char = 0;
  std::uint16_t script_code = 0;
  // The character code given to the insertion routine (0x8140 for the full-width space).
  std::uint16_t inserted_code = 0;
  // 0 for record A, 1 for record B.
  std::uint8_t kind = 0;
  // Guest address of a control byte 14 that belongs to the character, or 0.
  std::uint32_t control_byte = 0;

  friend bool operator==(const GlyphInsertion&, const GlyphInsertion&) = default;
};

// One glyph that the text driver placed: its insertion, then where the glyph pool put it.
struct PresentedGlyph : GlyphInsertion {
  // The 56-byte glyph node taken from the pool; 0 when the insertion took none.
  std::uint32_t node = 0;
  std::uint32_t fnt_record = 0;
  // The glyph list's word +0x1C when the insertion began; 0 after a new node of mode >= 0.
  std::uint32_t list_word = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // -1, or 4 when the insertion ran the glyph routine 0x169218.
  std::int32_t mode = -1;

  friend bool operator==(const PresentedGlyph&, const PresentedGlyph&) = default;
};

// Receives the glyphs that the game's text driver places.
class TextPresentationBackend {
 public:
  virtual ~TextPresentationBackend() = default;
  // Takes a copy of the records.
  virtual void append_glyphs(std::span<const PresentedGlyph> glyphs) = 0;
  // The page's text is finished; returns the number of records received so far.
  virtual std::uint64_t finish() = 0;
};

// The backend of one main-loop tick: everything received, in order, and the count at the last
// finish of a page.
class FrameGlyphs final : public TextPresentationBackend {
 public:
  void append_glyphs(std::span<const PresentedGlyph> glyphs) override;
  std::uint64_t finish() override;

  std::vector<PresentedGlyph> glyphs;
  std::optional<std::uint64_t> glyph_count;
};

// The output of one frame's guest step.
struct GameFrame {
  // Calls of the text driver and of the mode object's step method in this tick.
  std::int32_t inner_steps = 0;
  bool input_consumed = false;
  bool waiting = false;
  std::vector<PresentedGlyph> glyphs;
  std::optional<std::uint64_t> glyph_count;
  std::vector<SourceSoundEvent> sound_events;
  bool checkpoint_written = false;
};

}  // namespace hq7

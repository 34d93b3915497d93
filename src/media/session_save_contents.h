#pragma once

// A whole session save as one record, read and written section by section in the order of the
// format: the reader over a file's bytes applies every check of the format and of the version
// rules, with the guest memory it restores and the facts of the disc that old files lack; the
// writer produces the current version of the same content.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "media/image_services_records.h"
#include "media/mixer_voices.h"
#include "media/scene_worker_checkpoint.h"
#include "persist/core_checkpoint.h"
#include "persist/session_save_format.h"
#include "persist/session_save_sections.h"

namespace hq7 {

// What the disc gives back of the saved media when they are prepared again: the movie of a saved
// generation (for the sample position of versions 2 to 4) and the channel count of a sound (for
// the lanes of versions 1 to 3).
class SavedMediaSource {
 public:
  virtual ~SavedMediaSource() = default;
  virtual MovieTimings prepared_movie(const SavedScene& scene) = 0;
  virtual std::uint32_t sound_channels(std::uint32_t sound_id) = 0;
};

struct SessionSaveContents {
  SessionSaveVersionRules rules;
  // The trailer: the SHA-256 of the payload.
  std::string digest;
  std::string story;
  // The guest memory restored from the core checkpoint.
  std::unique_ptr<GuestRam> guest;
  std::vector<SavedScene> scenes;
  VisibleScene presentation;
  SceneWorkerCheckpoint scene_worker;
  std::vector<SavedMixerVoice> voices;
  // None before version 3 or while no music plays.
  std::optional<SavedMusicVoice> music;
  SavedPcmFrame last_pcm{};
  std::vector<PresentedGlyph> glyphs;
};

// Every section of file. The first failing check raises its refusal: the file's own (size,
// trailer, header), a section's, the core checkpoint's against identity, or a glyph's against the
// restored guest memory.
SessionSaveContents read_session_save_contents(std::span<const std::uint8_t> file,
                                               const CheckpointIdentity& identity,
                                               SavedMediaSource& media);

// The file of contents: version 10 when its rules say card-bound, else 9.
std::vector<std::uint8_t> write_session_save_contents(const SessionSaveContents& contents,
                                                      const CheckpointIdentity& identity);

}  // namespace hq7

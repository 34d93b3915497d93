#pragma once

// One running game of one story: the 32 MiB guest memory it runs in, its media services and
// backend, its mixer and audio output, its memory card and its save state. Construction builds
// everything the game's start-up code would have set up, without running that code: the
// executable is copied from the disc into guest memory, the manager graph is built cold, and the
// resident files are placed where the game expects them. A constructed game has run no frame;
// advance runs its frames, title_input steps its title screen, and the card and save-root entries
// bind it to the player's files and memory card.
//
// A game is never copied or moved: its members hold pointers to one another.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "effects/effect_compositor.h"
#include "effects/raster/effect_drawing.h"
#include "guest/choice_input.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "guest/system_menu_params.h"
#include "media/project_image_services.h"
#include "media/project_mixer.h"
#include "media/source_media_active_backend.h"
#include "persist/memory_card_volume.h"
#include "persist/session_save.h"
#include "persist/session_save_sections.h"
#include "platform/audio_output.h"
#include "platform/lock_file.h"
#include "platform/raster_frame.h"
#include "session/cold_manager_builder.h"
#include "session/session_host.h"
#include "session/story_tables.h"
#include "text/title_picker.h"

namespace hq7 {

inline constexpr char kUnknownGameMessage[] = "Unknown original game";
inline constexpr char kInvalidStaffEditionMessage[] = "Invalid edition for original staff roll";
inline constexpr char kEffectDescriptorsDifferMessage[] =
    "Original effect descriptor table differs at 0x228BB8";
inline constexpr char kEffectNameDiffersMessage[] = "Original effect resource name differs";

// A frame cached under the frame counter it was made for; -1 for none.
using CachedRasterFrame = EffectFrameCache;

// The play clock's one-frame tick on the session's memory, each word written through the journal.
void tick_play_clock(GuestRam& ram);

class ProjectGame final : public RunningSessionGame, public NewSessionGame {
 public:
  // Builds the game of story from the disc of root. Without a seed the game's random generator is
  // seeded from the host's steady clock. Raises on any failure; nothing of the game survives.
  ProjectGame(const SessionHost& host, const std::filesystem::path& root, std::string_view story,
              std::optional<std::uint32_t> seed = std::nullopt);
  ~ProjectGame() override;
  ProjectGame(const ProjectGame&) = delete;
  ProjectGame& operator=(const ProjectGame&) = delete;

  // Runs, or continues after a failure, one frame with the frame's input (none for a frame
  // without input) and returns its output.
  GameFrame advance(const std::optional<ChoiceInput>& input);
  // One step of the game's title screen for the pad word; sounds it requests are appended to
  // events. Guest memory is the same afterwards.
  std::uint32_t title_input(TitleSelection& selection, std::uint16_t pad,
                            std::vector<SourceSoundEvent>& events);

  // Places the resident files in guest memory; each but the staff roll is skipped when its guest
  // record is present already.
  void install_resident_files(const std::filesystem::path& root);

  // The save directory and memory card. A card whose file does not read is an empty card that
  // refuses every write (MemoryCardVolume::load), so that the game still plays.
  void set_save_root(const std::filesystem::path& system_record_path);
  void restore_system_record();
  // Writes the system record file when it differs; a failure is kept in system_record_error.
  void write_system_record(std::span<const std::uint8_t> bytes);

  // The card entries: a game continued from card record slot, a new game whose record goes to
  // slot, and the occupied records.
  static std::unique_ptr<ProjectGame> open_card_record(const SessionHost& host,
                                                       const std::filesystem::path& root,
                                                       std::string_view story,
                                                       const std::filesystem::path& system_record,
                                                       std::uint32_t slot);
  static std::unique_ptr<ProjectGame> start_card_game(const SessionHost& host,
                                                      const std::filesystem::path& root,
                                                      std::string_view story,
                                                      const std::filesystem::path& system_record,
                                                      std::uint32_t slot, bool overwrite);
  static std::vector<std::uint32_t> scan_card(const SessionHost& host,
                                              const std::filesystem::path& root,
                                              std::string_view story,
                                              const std::filesystem::path& system_record);

  // The verification modes' ways into the script of a game that has run no frame.
  void direct_entry(std::uint32_t block, std::uint32_t offset);
  void probe_record(std::uint32_t block, std::uint32_t offset);
  void check_default_context();
  void direct_credit_entry();

  // Session saves of this game, and a new game loaded from one.
  void write_session_save(const std::filesystem::path& target, bool from_menu,
                          std::uint64_t card_option, bool clear_request,
                          const platform::CardWriterLock* held_lock = nullptr);
  static std::unique_ptr<ProjectGame> load_session_save(const SessionHost& host,
                                                        const std::filesystem::path& root,
                                                        std::string_view story,
                                                        const std::filesystem::path& save_path);

  // What the player shell shows and sets.
  const std::string& story() const { return story_; }
  const SessionHost& host() const { return host_; }
  const std::filesystem::path& root() const { return root_; }
  const ColdManagerResult& cold_result() const { return cold_result_; }
  std::uint64_t frame_count() const { return frame_count_; }
  const std::vector<PresentedGlyph>& retained_glyphs() const { return retained_glyphs_; }
  const MixedPcmFrame& last_pcm() const { return last_pcm_; }
  bool audio_enabled() const { return audio_enabled_; }
  void set_audio_enabled(bool enabled) { audio_enabled_ = enabled; }
  const std::string& audio_error() const { return audio_error_; }
  // Forgets an earlier output failure; the next audible frame creates a new output.
  void clear_audio_error() { audio_error_.clear(); }
  std::uint64_t audio_submit_us() const { return audio_submit_us_; }
  const std::string& system_record_error() const { return system_record_error_; }
  const std::vector<std::uint8_t>& last_system_record() const { return last_system_record_; }
  const std::filesystem::path& loaded_save_path() const { return loaded_save_path_; }
  const MemoryCardVolume& card() const { return card_; }
  MemoryCardVolume& card() { return card_; }
  const ProjectImageServices& image_services() const { return image_services_; }
  // The media services, for a session save's media sections and for tests that prepare a scene
  // directly.
  ProjectImageServices& image_services() { return image_services_; }
  SourceMediaActiveBackend& media_backend() { return media_backend_; }
  const ProjectMixer& mixer() const { return mixer_; }
  const std::vector<std::uint8_t>& snow_resource() const { return snow_resource_; }
  const std::vector<std::uint8_t>& mask_resource() const { return mask_resource_; }
  const GuestRam& ram() const { return ram_; }
  // The frame composed for the frame last run; the same object until the next frame.
  std::shared_ptr<const platform::RasterFrame> composed_frame();
  // The layers the window paints over it: the field cross-fade's first pass (cached like the
  // composed frame) and the letter blur's sprites.
  std::shared_ptr<const platform::RasterFrame> crossfade_overlay();
  std::vector<CapturedSprite> letter_blur_sprites();
  // The level at which the game dims its background, or none.
  std::optional<std::uint32_t> background_blend_level();

  // RunningSessionGame.
  const std::string& story_name() const override;
  GuestRam& guest() override;
  bool frame_complete() const override;
  bool card_bound() const override;
  void clear_card_bound() override;
  std::uint64_t frame_counter() const override;
  const std::filesystem::path& system_record_path() const override;
  const std::string& executable_sha256() const override;
  SaveMenuState read_system_menu_state(GuestRam& ram, std::uint32_t manager) override;
  void confirm_save_and_quit(GuestRam& ram, std::uint32_t manager) override;
  void setup_autosave_slot(GuestRam& ram, std::uint32_t manager, std::uint32_t slot,
                           bool leave_menu) override;
  void write_media_sections(SaveBuffer& buffer, GuestRam& saved) override;
  const SavedPcmFrame& last_pcm_frame() const override;
  std::span<const PresentedGlyph> presented_glyphs() const override;

  // NewSessionGame.
  void set_card_bound() override;
  void set_frame_counter(std::uint64_t frame_counter) override;
  void migrate_saved_state() override;
  void init_settings_block(std::uint32_t seed) override;
  void install_resident_files() override;
  void restore_media_sections(SaveReader& reader, SessionSaveVersionRules rules) override;
  void set_last_pcm_frame(const SavedPcmFrame& samples) override;
  void set_presented_glyphs(std::vector<PresentedGlyph> glyphs) override;
  void mark_loaded(const std::filesystem::path& save_path, const std::string& digest) override;

 private:
  // The parts of a frame: the save request served natively before the native step's
  // transaction, the native step, the guest step and the completion.
  void serve_save_request();
  void run_native_step();
  // The system menu's context and sound lookup for the guest step.
  SystemMenuParams system_menu_params();
  SoundRecordLookup sound_lookup();
  void run_guest_step(const std::optional<ChoiceInput>& input, SystemMenuParams& menu);
  void mix_native_step(ProjectMixer& mixer, MixedPcmFrame& pcm);
  GameFrame complete_frame();
  void submit_audio();
  // The display-field captures: the presented image, and the composed effect frame.
  void capture_presented_field(std::uint32_t address, std::uint32_t parity);
  void capture_composed_field(std::uint32_t address, std::uint32_t parity);

  // What the game's card code runs with: the media backend, the card and the image services.
  SourceServices card_services();
  // What the effect frames are composed from.
  EffectFrameSources frame_sources();
  // The session save that the autosave of slot writes beside the system record.
  std::filesystem::path autosave_path(std::uint32_t slot) const;

  // The construction's steps after the executable, the story kind and the icon: the story
  // members, the cold manager graph and everything placed around it.
  void build_from_story_members(const StoryProgram& program, std::optional<std::uint32_t> seed);
  // One member of the disc of root, verified against expected.
  std::vector<std::uint8_t> read_member(const std::filesystem::path& root, std::string_view path,
                                        const data::DiscMemberDigest& expected) const;

  const SessionHost& host_;
  // The folder of the disc image and the media files, kept for a reinstall after a load.
  std::filesystem::path root_;

  std::string story_;
  GuestRam ram_;
  ColdManagerResult cold_result_;
  ProjectImageServices image_services_;
  SourceMediaActiveBackend media_backend_;
  std::mutex session_mutex_;
  ProjectMixer mixer_;
  MixedPcmFrame last_pcm_{};
  std::unique_ptr<platform::AudioOutput> audio_output_;
  bool audio_enabled_ = false;
  std::string audio_error_;
  std::uint64_t audio_submit_us_ = 0;
  std::filesystem::path system_record_path_;
  std::filesystem::path loaded_save_path_;
  std::string loaded_save_trailer_;
  std::string system_record_error_;
  MemoryCardVolume card_;
  bool card_record_bound_ = false;
  std::vector<std::uint8_t> last_system_record_;
  bool frame_complete_ = false;
  bool native_step_done_ = false;
  std::optional<GameFrame> pending_frame_;
  std::uint64_t frame_count_ = 0;
  std::vector<PresentedGlyph> retained_glyphs_;
  CachedRasterFrame composed_frame_cache_;
  CachedRasterFrame crossfade_cache_;
  // This session's sines and tangents of the effects, kept from frame to frame.
  EffectTrigMemos trig_memos_;
  std::vector<std::uint8_t> snow_resource_;
  std::vector<std::uint8_t> mask_resource_;
  RasterSabPainter sab_painter_;
};

static_assert(std::is_same_v<MixedPcmFrame, SavedPcmFrame>);

}  // namespace hq7

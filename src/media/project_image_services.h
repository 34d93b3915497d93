#pragma once

// The session's media services: they bind the game's source names to verified disc members,
// prepare a planned scene (stills, movies, SAB files) as one numbered generation within a 256 MiB
// budget, answer with a receipt the plan checks, and present, capture, release and discard
// generations. Prepared media are shared by identity: a still, a movie, a file, a sound effect or
// a piece of music that several generations hold is decoded and counted once. They also own the
// disc's sound-effect bank (read once, on first use) and keep the effects 1 to 7 for the whole
// session, for the sounds of the game's menus.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/decoder_identity.h"
#include "disc/shared_disc_image.h"
#include "media/media_active_services.h"
#include "media/media_decoder.h"
#include "media/music_bank.h"
#include "media/prepared_movie.h"
#include "media/prepared_sound_source.h"
#include "media/sab_layer_painter.h"
#include "media/sound_bank.h"
#include "platform/raster_frame.h"

namespace hq7 {

inline constexpr char kSceneSurfacesMessage[] =
    "Prepared scene surfaces exceed the host media budget";
inline constexpr char kInvalidSeIdentifierMessage[] = "Invalid original SE identifier";
inline constexpr char kUnboundSabMessage[] = "Unbound original SAB file";
inline constexpr char kImageEntryMessage[] = "Requested image differs from its original FAD entry";
inline constexpr char kMultipleMoviesMessage[] =
    "Multiple movie tracks need their original compositor";
inline constexpr char kUnboundMovieSizeMessage[] = "Unbound original movie size";
inline constexpr char kUnservedAssetMessage[] =
    "Requested asset needs an actual video/audio/data decoder";
inline constexpr char kMusicWithoutPcmMessage[] = "Original BGM request has no prepared PCM";
inline constexpr char kMemberSizeMessage[] = "ISO member size differs from the source binding: ";
inline constexpr char kNoSourceMappingMessage[] = "No verified source file mapping for ";
inline constexpr char kUnknownPanelMessage[] = "Unknown original panel resource ";
inline constexpr char kExpectedMovieMessage[] = "Expected a selected source movie";
inline constexpr char kFieldCaptureMessage[] =
    "13CD20 needs a committed 640x448 native image for field capture";
inline constexpr char kInvalidSavedGenerationMessage[] = "Invalid saved scene generation";
inline constexpr char kReconstructSceneMessage[] = "Could not reconstruct saved scene";
inline constexpr char kInvalidVisibleSceneMessage[] = "Invalid visible scene in save";
inline constexpr char kStillMoviePositionMessage[] = "Still image has a movie frame position";
inline constexpr char kMissingKeyMessage[] = "map::at:  key not found";
// "SE " + id + kSeBudgetMessage.
inline constexpr char kSeBudgetMessage[] = " exceeds prepared media budget";

// Generations the services hold at most, and the bytes all of them may hold.
inline constexpr std::size_t kMaxLiveGenerations = 233;
inline constexpr std::uint64_t kPreparedMediaBudget = 0x10000000;

// One generation: the plan that produced it and what it prepared, each under the source path or
// name its row gives.
struct PreparedScene {
  MediaPlan plan;
  // Decoded stills and the first frame of the movie.
  std::map<std::string, std::shared_ptr<const platform::RasterFrame>, std::less<>> images;
  // Verified SAB files.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::shared_ptr<const PreparedMovie> movie;
  std::map<std::uint32_t, std::shared_ptr<const PreparedSound>> sounds;
  std::map<std::string, std::shared_ptr<const PreparedMusic>, std::less<>> music;
};

// Where the presented movie stands; both 0 for a still.
struct MovieFramePosition {
  std::int32_t part = 0;
  std::int32_t frame = 0;
};

class ProjectImageServices final : public MediaActiveServices,
                                   public DecodedImagePresenter,
                                   public PreparedSoundSource {
 public:
  // Media are read verified through disc (whose tables bind the source names) from the image of
  // root; the decoder below root must be the one identity names.
  ProjectImageServices(std::filesystem::path root, SharedDiscImage& disc,
                       std::optional<data::DecoderIdentity> identity, DecoderLimits limits = {});
  ~ProjectImageServices() override;
  ProjectImageServices(const ProjectImageServices&) = delete;
  ProjectImageServices& operator=(const ProjectImageServices&) = delete;

  const std::filesystem::path& root() const { return decoder_.root; }
  const MediaDecoder& decoder() const { return decoder_; }

  std::uint32_t resolve_source_member(std::string_view name) override;
  std::vector<std::uint8_t> load_panel(std::string_view name) override;
  // Ids from 1000 on whose bank record loops and is not Vorbis.
  bool is_looping_se(std::uint32_t id) override;
  MediaReceipt prepare(const MediaPlan& plan) override;
  std::span<const std::uint8_t> entry(std::uint64_t generation, std::string_view path) override;
  void release(std::uint64_t generation) override;
  void discard(std::uint64_t generation) override;
  DecodedImagePresenter* presenter() override { return this; }
  bool has_image(std::uint64_t generation) const override;
  bool is_presented(std::uint64_t generation) const override;
  std::span<const MoviePartTiming> image_items(std::uint64_t generation) const override;
  // The presented picture's field, with the displayed SAB layer drawn over a copy of it by the
  // painter; without a painter a displayed layer refuses ("No native service registered for
  // draw_sab_layers").
  void capture_field(GuestRam& ram, std::uint32_t address, std::uint32_t field) override;
  void set_sab_painter(const SabLayerPainter* painter) { sab_painter_ = painter; }
  void request_movie_frame(std::uint64_t generation, std::int32_t part, std::int32_t frame,
                           bool loop) override;
  void drop_pending_movie_frame() override;
  void present(std::uint64_t generation) override;

  // The session save's side: a saved generation prepared again under its own id, and the saved
  // presentation put back.
  void rebuild_saved_scene(std::uint64_t generation, const MediaPlan& plan);
  void restore_visible_scene(const VisibleScene& scene);
  // The prepared generations with their plans in ascending order, and what the screen presents.
  std::vector<SavedScene> saved_scenes() const;
  VisibleScene visible_scene() const;

  // The sound-effect bank, read verified on the first call; a failed read leaves it unread.
  std::span<const std::uint8_t> load_se_bank();
  // Effect id decoded from the bank, or shared from the oldest live generation that holds it.
  std::shared_ptr<const PreparedSound> decode_se(std::uint32_t id);
  // Effect id of the oldest live generation that holds it, else for ids 1 to 7 the session's copy
  // (decoded on first use); null for any other id.
  std::shared_ptr<const PreparedSound> find_se(std::uint32_t id) override;
  // The piece of that logical name from the newest live generation that holds it, else decoded
  // from its verified disc member with its bgm.dat record.
  std::shared_ptr<const PreparedMusic> prepare_music(std::string_view name);
  // The piece stored under that name in the newest live generation that holds one, or null.
  std::shared_ptr<const PreparedMusic> find_music(std::string_view name) const override;
  // The disc member bound to a logical name, or null.
  const data::MemberBinding* binding(std::string_view name) const;

  // What the frame composition shows: the presented frame (null before anything is presented),
  // its generation (0 for none) and movie position.
  std::shared_ptr<const platform::RasterFrame> presented_frame() const { return presented_frame_; }
  std::uint64_t presented_generation() const { return presented_generation_; }
  MovieFramePosition presented_movie_position() const { return presented_position_; }
  // The movie of a generation; null for an unknown generation or a still.
  std::shared_ptr<const PreparedMovie> movie(std::uint64_t generation) const;
  // How many generations are live.
  std::size_t prepared_media_count() const { return generations_.size(); }
  std::uint64_t next_generation() const { return next_generation_; }
  // How many stills were decoded (not shared from a generation).
  std::uint64_t still_decodes() const { return still_decodes_; }
  // How many sound effects and pieces of music were decoded (not shared).
  std::uint64_t sound_decodes() const { return sound_decodes_; }
  std::uint64_t music_decodes() const { return music_decodes_; }

 private:
  class Budget;

  // The receipt item of one plan row, its media stored into scene.
  MediaReceiptItem prepare_row(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  MediaReceiptItem prepare_sab(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  MediaReceiptItem prepare_still(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  MediaReceiptItem prepare_movie_row(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  MediaReceiptItem prepare_se_row(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  MediaReceiptItem prepare_music_row(const MediaPlanRow& row, PreparedScene& scene, Budget& budget);
  // The effect of the generation being prepared: its own, a live generation's, or decoded and
  // counted.
  const PreparedSound& prepare_scene_se(std::uint32_t id, PreparedScene& scene, Budget& budget);
  // The oldest live generation's copy of effect id, or null.
  std::shared_ptr<const PreparedSound> live_se(std::uint32_t id) const;
  // The binding of a row's source path when it has exactly the row's size, else null.
  const data::MemberBinding* bound_member(const MediaPlanRow& row) const;
  std::vector<std::uint8_t> read_bound(const data::MemberBinding& binding);
  const PreparedScene& scene_at(std::uint64_t generation) const;
  void erase(std::uint64_t generation);

  MediaDecoder decoder_;
  SharedDiscImage& disc_;
  const SabLayerPainter* sab_painter_ = nullptr;
  // The frame requested for the next presentation, and where it lies.
  std::uint64_t pending_generation_ = 0;
  std::int32_t pending_part_ = 0;
  std::int32_t pending_frame_index_ = 0;
  std::shared_ptr<const platform::RasterFrame> pending_frame_;
  MovieFramePosition presented_position_;
  std::shared_ptr<const platform::RasterFrame> presented_frame_;
  std::uint64_t next_generation_ = 1;
  std::uint64_t presented_generation_ = 0;
  bool deferred_release_ = false;
  std::map<std::uint64_t, PreparedScene> generations_;
  std::uint64_t still_decodes_ = 0;
  std::uint64_t sound_decodes_ = 0;
  std::uint64_t music_decodes_ = 0;
  // The sound-effect bank once read, and the effects 1 to 7 once decoded.
  std::vector<std::uint8_t> se_bank_;
  std::map<std::uint32_t, std::shared_ptr<const PreparedSound>> session_sounds_;
};

}  // namespace hq7

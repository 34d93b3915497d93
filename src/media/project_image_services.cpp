/*
 * Turns a media plan into a numbered generation of media read from the disc, and puts generations
 * on screen and takes them off. prepare sends each plan row to a preparer that stores the media in
 * a local scene, charges one Budget and returns a receipt item; the scene joins generations_ only
 * once the receipt is checked. For a movie, request_movie_frame leaves a pending frame that the
 * next present of that generation takes. release, discard and present all look at
 * presented_generation_, so that the scene on screen is not erased. A save comes back through
 * rebuild_saved_scene in ascending order, then restore_visible_scene.
 */
#include "media/project_image_services.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>

#include "guest/native_services.h"
#include "media/display_field_capture.h"
#include "media/media_request_planner.h"
#include "media/sab_file.h"
#include "media/sab_pool.h"

namespace hq7 {
namespace {

// One 640 x 448 RGBA frame: what every generation may show.
constexpr std::uint64_t kGenerationFrameBytes = 0x118000;
// A SAB file row: source type 10, asset kind 3.
constexpr std::uint32_t kSabSourceType = 10;
constexpr std::uint32_t kOtherKind = 3;
constexpr std::uint32_t kStillKind = 0;
constexpr std::uint32_t kMovieKind = 1;
// Written only into receipt items: prepare_row recognises audio rows by their audio class, not by
// this kind.
constexpr std::uint32_t kAudioKind = 2;
constexpr std::uint32_t kSoundEffectClass = 1;
constexpr std::uint32_t kMusicClass = 2;

// Failed lookups of generations, files and images all end here, so callers see one exception type
// and text for them.
[[noreturn]] void raise_missing_key() { throw std::out_of_range(kMissingKeyMessage); }

// A sound-effect row's name: an unsigned decimal number of at least one digit inside 32 bits.
std::uint32_t se_identifier(std::string_view name) {
  // Leading zeros pass, so "007" is 7. "12a" is refused for its letter, and "4294967296" because
  // from_chars reports it out of range.
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  const bool digits = !name.empty() && std::all_of(name.begin(), name.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || error != std::errc() || end != name.data() + name.size())
    throw std::runtime_error(kInvalidSeIdentifierMessage);
  return id;
}

// The first sound effects of the bank, which the game's menus play: kept for the session.
constexpr std::uint32_t kFirstSessionSound = 1;
// Inclusive: find_se decodes ids 1 to 7 by itself and answers null for 8 unless a live generation
// holds it.
constexpr std::uint32_t kLastSessionSound = 7;
// Host bytes a decoded effect needs per ADPCM block of each channel, checked before it decodes.
constexpr std::uint64_t kDecodeBytesPerBlock = 56;

// Two bytes for each sample. The same figure goes to the budget and to the receipt's
// decoded_bytes, so both change together.
std::uint64_t sound_bytes(const PreparedSound& sound) { return 2 * sound.total_samples; }
std::uint64_t music_bytes(const PreparedMusic& music) { return 2 * music.pcm.size(); }

// Whether a name lies directly in the "MOVIE/" folder with a still's or movie's extension.
bool is_unbound_movie_name(std::string_view name) {
  constexpr std::string_view kFolder = "MOVIE/";
  // The bare folder name is refused here, since there would be no file part left to examine.
  if (name.size() <= kFolder.size() || !name.starts_with(kFolder)) return false;
  const std::string_view file = name.substr(kFolder.size());
  // Only files directly in the folder count: "MOVIE/A.PSS" fails on its upper-case extension,
  // "MOVIE/x/a.pss" on its second slash, and "MOVIE/a.pss" passes.
  if (file.find_first_of("/\\") != std::string_view::npos) return false;
  constexpr std::string_view kExtensions[] = {".ipu", ".m2v", ".mmv", ".pss"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](std::string_view extension) { return name.ends_with(extension); });
}

std::uint64_t pixel_bytes(const platform::RasterFrame& frame) { return frame.pixels.size(); }

// Charges what the readers may come to hold, not what they hold now, so that later playback stays
// inside what was granted. Sound adds two bytes per PCM element, and nothing when has_sound is 0.
std::uint64_t movie_bytes(const PreparedMovie& movie) {
  return movie.frame_reserve + (movie.sound.has_sound != 0 ? movie.sound.pcm.size() * 2 : 0);
}

}  // namespace

// What a preparation counts against the budget: each resource once by identity, over every live
// generation and the one being prepared, after a frame's room for each generation.
class ProjectImageServices::Budget {
 public:
  // The extra one is the generation being prepared. With 233 live, 234 x 1,146,880 = 268,369,920
  // bytes are set aside, which leaves 65,536 of the 268,435,456 for media.
  Budget(const MediaPlan& plan, std::size_t live) : plan_(plan) {
    resident_ = (live + 1) * kGenerationFrameBytes;
  }

  void count(const void* resource, std::uint64_t size) {
    // Identity is the address, so a still held by three generations is charged once. This also
    // makes it harmless for a row to count something that a live generation already brought in.
    if (!counted_.insert(resource).second) return;
    // The comparison is made on the remaining room. std::min keeps the unsigned subtraction from
    // wrapping to a huge room if the reserved frames alone pass the budget.
    if (kPreparedMediaBudget - std::min(resident_, kPreparedMediaBudget) < size) {
      throw std::runtime_error("Scene " + plan_.primary_path +
                               " exceeds the prepared media budget (" + std::to_string(resident_) +
                               " resident + " + std::to_string(size) + " bytes)");
    }
    resident_ += size;
  }

  // Run over every live generation before the first row is prepared, so media shared from them add
  // nothing later. Since the frame reservation grows with each generation, this step alone can
  // refuse a plan.
  void count_scene(const PreparedScene& scene) {
    for (const auto& [path, image] : scene.images) count(image.get(), pixel_bytes(*image));
    // A file has no shared pointer, so the address of its map entry is its identity; each
    // generation's copy is charged separately.
    for (const auto& [path, file] : scene.files) count(&file, file.size());
    for (const auto& [id, sound] : scene.sounds) count(sound.get(), sound_bytes(*sound));
    for (const auto& [name, music] : scene.music) count(music.get(), music_bytes(*music));
    if (scene.movie) count(scene.movie.get(), movie_bytes(*scene.movie));
  }

  // What the budget still holds.
  std::uint64_t room() const {
    // Zero, not a wrapped number, when the budget is used up.
    return kPreparedMediaBudget - std::min(resident_, kPreparedMediaBudget);
  }

 private:
  // Held by reference for the error text only; the plan must outlive the budget, as it does within
  // prepare.
  const MediaPlan& plan_;
  // Addresses without ownership. They stay distinct because the live generations and the scene
  // being built keep the counted objects alive as long as the budget exists.
  std::set<const void*> counted_;
  std::uint64_t resident_ = 0;
};

// disc is kept by reference and must outlive the services.
ProjectImageServices::ProjectImageServices(std::filesystem::path root, SharedDiscImage& disc,
                                           std::optional<data::DecoderIdentity> identity,
                                           DecoderLimits limits)
    : decoder_{std::move(root), std::move(identity), limits}, disc_(disc) {}

ProjectImageServices::~ProjectImageServices() = default;

// Gives the bound size after comparing it with the size the disc image reports. An unbound name
// that looks like a movie or still gives 0 rather than an exception, so a caller can tell "known
// form, no binding" from an unknown name, which throws.
std::uint32_t ProjectImageServices::resolve_source_member(std::string_view name) {
  const data::MemberBinding* binding = disc_.tables().manifest_or_refuse().find_binding(name);
  if (binding != nullptr) {
    if (disc_.member_size(decoder_.root, binding->member) != binding->size)
      throw std::runtime_error(kMemberSizeMessage + std::string(name));
    return binding->size;
  }
  if (is_unbound_movie_name(name)) return 0;
  throw std::runtime_error(kNoSourceMappingMessage + std::string(name));
}

std::vector<std::uint8_t> ProjectImageServices::load_panel(std::string_view name) {
  // Only names in the fixed panel table are served. The expected size comes from that table and
  // the digest from the manifest.
  for (const data::KnownDiscMember& panel : data::panel_bindings()) {
    if (panel.path != name) continue;
    const data::DiscMemberDigest& digest = disc_.tables().manifest_or_refuse().member(panel.path);
    return disc_.read_verified_member(decoder_.root, panel.path, digest.sha256, panel.size);
  }
  throw std::runtime_error(kUnknownPanelMessage + std::string(name));
}

bool ProjectImageServices::is_looping_se(std::uint32_t id) {
  // Low ids are answered before the bank is touched, so asking about them never causes a disc
  // read.
  if (id < kFirstLoopingSoundId) return false;
  const std::optional<SoundRecord> record = find_sound_record(load_se_bank(), id);
  // An id without a record counts as not looping; it is no error here, unlike in decode_se.
  return record && (record->flags & SoundBank::kLoops) != 0 &&
         (record->flags & SoundBank::kVorbis) == 0;
}

std::span<const std::uint8_t> ProjectImageServices::load_se_bank() {
  // An empty vector stands for "not read yet". After a successful read the vector is not assigned
  // again, so spans handed out earlier keep pointing at valid bytes.
  if (se_bank_.empty()) {
    const data::DiscMemberDigest& digest =
        disc_.tables().manifest_or_refuse().member(SoundBank::kMember);
    se_bank_ = disc_.read_verified_member(decoder_.root, SoundBank::kMember, digest.sha256,
                                          SoundBank::kSize);
  }
  return se_bank_;
}

std::shared_ptr<const PreparedSound> ProjectImageServices::live_se(std::uint32_t id) const {
  // The map runs in ascending generation number, so the first hit is the oldest holder.
  for (const auto& [generation, scene] : generations_) {
    const auto found = scene.sounds.find(id);
    if (found != scene.sounds.end()) return found->second;
  }
  return nullptr;
}

// Does not store the result: the caller puts it in a scene or in session_sounds_. An effect that
// is neither live nor in the bank throws.
std::shared_ptr<const PreparedSound> ProjectImageServices::decode_se(std::uint32_t id) {
  if (std::shared_ptr<const PreparedSound> shared = live_se(id)) return shared;
  const std::span<const std::uint8_t> bank = load_se_bank();
  const std::optional<SoundRecord> record = find_sound_record(bank, id);
  if (!record) throw std::runtime_error(kSeAbsentMessage + std::to_string(id));
  auto sound = std::make_shared<const PreparedSound>(decode_sound(bank, *record));
  // Counted after decoding, so a failed or shared effect leaves the number unchanged.
  ++sound_decodes_;
  return sound;
}

std::shared_ptr<const PreparedSound> ProjectImageServices::find_se(std::uint32_t id) {
  // A live generation's copy wins over the session's, so an effect that a scene already holds is
  // not decoded for the session.
  if (std::shared_ptr<const PreparedSound> shared = live_se(id)) return shared;
  if (id < kFirstSessionSound || id > kLastSessionSound) return nullptr;
  // The lookup creates an empty entry when there is none, which the handler below takes out again
  // if decoding fails. These copies belong to no generation, so Budget does not count them and
  // release does not free them.
  std::shared_ptr<const PreparedSound>& kept = session_sounds_[id];
  if (!kept) {
    try {
      kept = decode_se(id);
    } catch (...) {
      session_sounds_.erase(id);
      throw;
    }
  }
  return kept;
}

// Joins two sources: the PCM, channels and rate come from the decoded Ogg member, the loop points,
// volume and loop flag from the record in the music bank. A missing binding, wrong extension,
// absent record or record without the Vorbis flag throws.
std::shared_ptr<const PreparedMusic> ProjectImageServices::prepare_music(std::string_view name) {
  for (auto live = generations_.rbegin(); live != generations_.rend(); ++live) {
    const auto found = live->second.music.find(name);
    if (found != live->second.music.end()) return found->second;
  }
  const data::MemberBinding* bound = binding(name);
  if (bound == nullptr || name.size() < MusicBank::kExtension.size() ||
      !name.ends_with(MusicBank::kExtension)) {
    throw std::runtime_error(kUnboundVorbisMessage + std::string(name));
  }
  const std::vector<std::uint8_t> member = read_bound(*bound);
  const data::DiscMemberDigest& digest =
      disc_.tables().manifest_or_refuse().member(MusicBank::kMember);
  // Unlike the sound-effect bank, this one is not kept; it is read again for each piece that has
  // to be decoded.
  const std::vector<std::uint8_t> bank = disc_.read_verified_member(
      decoder_.root, MusicBank::kMember, digest.sha256, MusicBank::kSize);
  // Records are looked up by the name without its extension. The check above guarantees that the
  // name is long enough for this subtraction.
  const std::string_view key = name.substr(0, name.size() - MusicBank::kExtension.size());
  const std::optional<MusicRecord> record = find_music_record(bank, key);
  if (!record) throw std::runtime_error(kMissingBgmMessage + std::string(name));
  if ((record->flags & MusicBank::kVorbis) == 0) throw std::runtime_error(kNotVorbisMessage);
  DecodedMusic decoded = decode_ogg_music(decoder_, member);
  auto music = std::make_shared<PreparedMusic>();
  music->name = std::string(name);
  music->digest = bound->sha256;
  music->pcm = std::move(decoded.pcm);
  music->channels = decoded.channels;
  music->sample_rate = decoded.sample_rate;
  music->loop_start = record->loop_start;
  music->loop_end = record->loop_end;
  music->volume = record->volume;
  music->loop = (record->flags & MusicBank::kLoops) != 0 ? 1 : 0;
  // Runs once both the PCM and the record's loop points are in place, and before the piece is
  // counted or handed out.
  check_music_loop(*music);
  ++music_decodes_;
  return music;
}

std::shared_ptr<const PreparedMusic> ProjectImageServices::find_music(std::string_view name) const {
  for (auto live = generations_.rbegin(); live != generations_.rend(); ++live) {
    const auto found = live->second.music.find(name);
    if (found != live->second.music.end()) return found->second;
  }
  return nullptr;
}

const data::MemberBinding* ProjectImageServices::binding(std::string_view name) const {
  return disc_.tables().manifest_or_refuse().find_binding(name);
}

// Null covers both an unbound path and a size that differs from the row's, so each caller reports
// the two cases with one message.
const data::MemberBinding* ProjectImageServices::bound_member(const MediaPlanRow& row) const {
  const data::MemberBinding* binding =
      disc_.tables().manifest_or_refuse().find_binding(row.member_path);
  return binding != nullptr && binding->size == row.member_number ? binding : nullptr;
}

// Digest and size both come from the binding, so the bytes returned are those the manifest
// describes.
std::vector<std::uint8_t> ProjectImageServices::read_bound(const data::MemberBinding& binding) {
  return disc_.read_verified_member(decoder_.root, binding.member, binding.sha256, binding.size);
}

// All or nothing: everything gathers in a local scene, and an exception from any step drops it
// with generations_ and next_generation_ unchanged. The decode counters and a sound-effect bank
// loaded on the way do keep their new state.
MediaReceipt ProjectImageServices::prepare(const MediaPlan& plan) {
  if (generations_.size() > kMaxLiveGenerations) throw std::runtime_error(kSceneSurfacesMessage);
  PreparedScene scene;
  scene.plan = plan;
  Budget budget(plan, generations_.size());
  for (const auto& [id, live] : generations_) budget.count_scene(live);

  MediaReceipt receipt;
  for (const MediaPlanRow& row : plan.rows)
    receipt.items.push_back(prepare_row(row, scene, budget));
  // Comes after the rows, so an id that a sound-effect row already prepared is found in the scene
  // and not charged again.
  for (const std::uint32_t id : plan.sound_ids) {
    prepare_scene_se(id, scene, budget);
    receipt.sound_ids.push_back(id);
  }
  for (const std::string& name : plan.music_names) {
    // Music named by the plan is only looked up, never loaded here: one of the rows above must
    // have stored it under the same resource name.
    if (!scene.music.contains(name)) throw std::runtime_error(kMusicWithoutPcmMessage);
    receipt.music_names.push_back(name);
  }
  receipt.generation = next_generation_;
  receipt.prepared = 1;
  // The last step that may refuse the plan before the scene becomes live and its number is used
  // up.
  check_receipt(plan, receipt);
  generations_.try_emplace(receipt.generation, std::move(scene));
  ++next_generation_;
  return receipt;
}

MediaReceiptItem ProjectImageServices::prepare_row(const MediaPlanRow& row, PreparedScene& scene,
                                                   Budget& budget) {
  // The audio class is tested before the kind, so a row of class 1 is a sound effect even if its
  // kind is 0. A kind 3 row is served only with source type 10; other combinations end in the
  // exception.
  if (row.audio_class == kSoundEffectClass) return prepare_se_row(row, scene, budget);
  if (row.audio_class == kMusicClass) return prepare_music_row(row, scene, budget);
  if (row.type_index == kSabSourceType && row.kind == kOtherKind)
    return prepare_sab(row, scene, budget);
  if (row.kind == kStillKind) return prepare_still(row, scene, budget);
  if (row.kind == kMovieKind) return prepare_movie_row(row, scene, budget);
  throw std::runtime_error(kUnservedAssetMessage);
}

MediaReceiptItem ProjectImageServices::prepare_sab(const MediaPlanRow& row, PreparedScene& scene,
                                                   Budget& budget) {
  const data::MemberBinding* binding = bound_member(row);
  if (binding == nullptr) throw std::runtime_error(kUnboundSabMessage);
  std::vector<std::uint8_t> file = read_bound(*binding);
  const SabHeader header = parse_sab_header(file);
  MediaReceiptItem item{.path = row.member_path,
                        .source_digest = binding->sha256,
                        .size = binding->size,
                        .kind = kOtherKind,
                        .frames = header.frame_count};
  // Every frame's layers are parsed to add up the texture and alpha bytes for the receipt. Nothing
  // is decoded or kept from this: the scene stores, and the budget counts, the file as read.
  for (std::uint32_t frame = 0; frame < header.frame_count; ++frame) {
    const SabLayer layer = parse_sab_layers(file, header, frame);
    item.decoded_bytes += layer.texture_bytes() + layer.alpha_bytes();
  }
  // Stored before counting because the address of the map entry is what Budget remembers. A second
  // row with the same path meets the same address and is not charged twice.
  auto& stored = scene.files[row.member_path];
  stored = std::move(file);
  budget.count(&stored, stored.size());
  return item;
}

MediaReceiptItem ProjectImageServices::prepare_still(const MediaPlanRow& row, PreparedScene& scene,
                                                     Budget& budget) {
  const data::MemberBinding* binding = bound_member(row);
  if (binding == nullptr) throw std::runtime_error(kImageEntryMessage);
  // Read and verified even when the picture turns out to be shared; the bytes are decoded only if
  // neither this scene nor a live one has the image.
  const std::vector<std::uint8_t> bytes = read_bound(*binding);
  std::shared_ptr<const platform::RasterFrame> image;
  if (const auto own = scene.images.find(row.member_path); own != scene.images.end()) {
    image = own->second;
  }
  // Searches from the newest generation back and stops as soon as image is set, including when the
  // scene's own copy was found above.
  for (auto live = generations_.rbegin(); !image && live != generations_.rend(); ++live) {
    const auto shared = live->second.images.find(row.member_path);
    if (shared != live->second.images.end()) image = shared->second;
  }
  if (!image) {
    image = decode_ipu_still(decoder_, bytes);
    ++still_decodes_;
  }
  // Adds nothing for an image shared from a live generation, since count_scene has already entered
  // its address.
  budget.count(image.get(), pixel_bytes(*image));
  scene.images[row.member_path] = image;
  return {.path = row.member_path,
          .source_digest = binding->sha256,
          .size = binding->size,
          .kind = kStillKind,
          .decoded_bytes = pixel_bytes(*image),
          .width = image->width,
          .height = static_cast<std::int32_t>(image->height),
          .frames = 1};
}

MediaReceiptItem ProjectImageServices::prepare_movie_row(const MediaPlanRow& row,
                                                         PreparedScene& scene, Budget& budget) {
  // A scene holds at most one movie: a second movie row is refused, as is a row whose flag is not
  // 1.
  if (row.first_type_flag != 1 || scene.movie) throw std::runtime_error(kMultipleMoviesMessage);
  if (bound_member(row) == nullptr) throw std::runtime_error(kUnboundMovieSizeMessage);
  std::shared_ptr<const PreparedMovie> movie;
  std::shared_ptr<const platform::RasterFrame> first;
  for (const auto& [id, live] : generations_) {
    // Only a generation whose primary path is this movie can lend it. Its first frame is taken
    // along, so the new scene holds the same two objects and the budget grows by neither.
    if (live.plan.primary_path != row.member_path || !live.movie) continue;
    const auto image = live.images.find(row.member_path);
    if (image == live.images.end()) raise_missing_key();
    movie = live.movie;
    first = image->second;
    break;
  }
  if (!movie) {
    movie = prepare_movie(disc_, decoder_, row.member_path, row.member_number);
    // Part 0, frame 0, without lookahead, so preparing a movie does not start reading ahead for a
    // playback that may not come.
    first = movie->frame(0, 0, false, false);
  }
  budget.count(first.get(), pixel_bytes(*first));
  budget.count(movie.get(), movie_bytes(*movie));
  scene.images[row.member_path] = first;
  scene.movie = movie;
  // The receipt reports the first frame and the sound, whereas the budget is also charged with the
  // readers' frame reserve.
  const std::uint64_t audio = movie->sound.has_sound != 0 ? movie->sound.pcm.size() * 2 : 0;
  return {.path = row.member_path,
          .source_digest = movie->digest,
          .size = row.member_number,
          .kind = kMovieKind,
          .decoded_bytes = pixel_bytes(*first) + audio,
          .width = first->width,
          .height = static_cast<std::int32_t>(first->height),
          .frames = movie->total_frames};
}

MediaReceiptItem ProjectImageServices::prepare_se_row(const MediaPlanRow& row, PreparedScene& scene,
                                                      Budget& budget) {
  // The resource name is the effect's number in decimal; the receipt keeps the row's path and size
  // but takes digest and length from the decoded effect.
  const PreparedSound& sound = prepare_scene_se(se_identifier(row.resource_name), scene, budget);
  return {.path = row.member_path,
          .source_digest = sound.sha256,
          .size = row.member_number,
          .kind = kAudioKind,
          .decoded_bytes = sound_bytes(sound),
          .audio_frames = sound.total_samples};
}

MediaReceiptItem ProjectImageServices::prepare_music_row(const MediaPlanRow& row,
                                                         PreparedScene& scene, Budget& budget) {
  std::shared_ptr<const PreparedMusic> music;
  // Stored and found by resource name but loaded by member path. prepare checks the plan's music
  // names against the resource-name keys, so the two must not be swapped.
  if (const auto own = scene.music.find(row.resource_name); own != scene.music.end()) {
    music = own->second;
  } else {
    music = prepare_music(row.member_path);
  }
  budget.count(music.get(), music_bytes(*music));
  scene.music[row.resource_name] = music;
  return {.path = row.member_path,
          .source_digest = music->digest,
          .size = row.member_number,
          .kind = kAudioKind,
          .decoded_bytes = music_bytes(*music),
          .audio_frames = music->frame_count()};
}

// The returned reference is to the sound that scene.sounds owns, so it holds only while some owner
// keeps that effect. A repeated id gives the first call's object.
const PreparedSound& ProjectImageServices::prepare_scene_se(std::uint32_t id, PreparedScene& scene,
                                                            Budget& budget) {
  if (const auto own = scene.sounds.find(id); own != scene.sounds.end()) return *own->second;
  // Needs no count call: the live generations were charged before any row or id was prepared.
  if (std::shared_ptr<const PreparedSound> shared = live_se(id)) {
    return *(scene.sounds[id] = std::move(shared));
  }
  const std::optional<SoundRecord> record = find_sound_record(load_se_bank(), id);
  if (!record) throw std::runtime_error(kSeAbsentMessage + std::to_string(id));
  // An estimate made before any decoding, so an oversized effect is refused without allocating it.
  // Two channels with a stride of 100 blocks need 100 x 2 x 56 = 11,200 bytes. The 64-bit
  // conversion comes first, so the product cannot overflow 32 bits.
  const std::uint64_t needed = std::uint64_t{record->channel_stride} / AdpcmBlock::kSize *
                               record->channel_count * kDecodeBytesPerBlock;
  if (budget.room() < needed)
    throw std::runtime_error("SE " + std::to_string(id) + kSeBudgetMessage);
  std::shared_ptr<const PreparedSound> sound = decode_se(id);
  // The real size is charged after decoding; the estimate only served as a gate.
  budget.count(sound.get(), sound_bytes(*sound));
  return *(scene.sounds[id] = std::move(sound));
}

// The reference is valid until that generation is erased. Generation 0 is never a key, since
// numbering starts at 1, so it throws like any unknown number.
const PreparedScene& ProjectImageServices::scene_at(std::uint64_t generation) const {
  const auto found = generations_.find(generation);
  if (found == generations_.end()) raise_missing_key();
  return found->second;
}

// The span points into the generation's stored file and ends with that generation. Only files are
// found here, not images or music.
std::span<const std::uint8_t> ProjectImageServices::entry(std::uint64_t generation,
                                                          std::string_view path) {
  const PreparedScene& scene = scene_at(generation);
  const auto file = scene.files.find(path);
  if (file == scene.files.end()) raise_missing_key();
  return file->second;
}

void ProjectImageServices::erase(std::uint64_t generation) { generations_.erase(generation); }

void ProjectImageServices::release(std::uint64_t generation) {
  // The generation on screen is only marked; present erases it when another takes its place.
  // Releasing an unknown generation does nothing.
  if (generation != 0 && generation == presented_generation_) {
    deferred_release_ = true;
    return;
  }
  erase(generation);
}

void ProjectImageServices::discard(std::uint64_t generation) {
  // A presented generation is left alone, with no deferred erase, unlike in release.
  if (generation == presented_generation_ && generation != 0) return;
  // Gives the number back if it was the last one issued: with 4 and 5 live and 6 next, discarding
  // 5 makes 5 next again, while discarding 4 leaves 6. A number that was not live changes nothing.
  if (generations_.erase(generation) != 0 && generation + 1 == next_generation_)
    next_generation_ = generation;
}

// Tests for the picture present would show, so a scene whose primary path is a SAB file answers
// false.
bool ProjectImageServices::has_image(std::uint64_t generation) const {
  const auto found = generations_.find(generation);
  return found != generations_.end() &&
         found->second.images.contains(found->second.plan.primary_path);
}

bool ProjectImageServices::is_presented(std::uint64_t generation) const {
  // The frame test matters before the first presentation, when presented_generation_ is 0 and a
  // question about generation 0 would otherwise be true.
  return generation == presented_generation_ && presented_frame_ != nullptr;
}

// Empty for a still or an unknown generation, which restore_visible_scene uses to tell movies from
// stills. The span outlives the local pointer because the generation still owns the movie, and it
// ends when the last owner lets go.
std::span<const MoviePartTiming> ProjectImageServices::image_items(std::uint64_t generation) const {
  const std::shared_ptr<const PreparedMovie> prepared = movie(generation);
  if (!prepared) return {};
  return prepared->timings;
}

std::shared_ptr<const PreparedMovie> ProjectImageServices::movie(std::uint64_t generation) const {
  const auto found = generations_.find(generation);
  return found == generations_.end() ? nullptr : found->second.movie;
}

void ProjectImageServices::capture_field(GuestRam& ram, std::uint32_t address,
                                         std::uint32_t field) {
  using F = DisplayFieldCapture;
  // Without a presented frame of exactly the capture size, or with a field other than 0 or 1,
  // nothing is written to guest memory.
  if (!presented_frame_ || presented_frame_->width != F::kWidth ||
      presented_frame_->height != F::kFrameHeight ||
      presented_frame_->pixels.size() != F::kFrameBytes || field > 1) {
    throw std::runtime_error(kFieldCaptureMessage);
  }
  const std::optional<SabDisplay> display = map_sab_display(ram);
  // With no SAB layer displayed, the presented frame is written as it is, without a copy and
  // without needing a painter.
  if (!display) {
    write_field_rows(ram, *presented_frame_, address, field);
    return;
  }
  if (sab_painter_ == nullptr) raise_missing_native_service("draw_sab_layers");
  // The presented frame may be shared with scenes and other generations, so the layers are painted
  // on a copy; drawn in place they would show up in later captures too.
  platform::RasterFrame layered = *presented_frame_;
  sab_painter_->draw_sab_layers(layered, ram, *display);
  write_field_rows(ram, layered, address, field);
}

void ProjectImageServices::request_movie_frame(std::uint64_t generation, std::int32_t part,
                                               std::int32_t frame, bool loop) {
  const PreparedScene& scene = scene_at(generation);
  if (!scene.movie) throw std::runtime_error(kExpectedMovieMessage);
  // Going through 32 bits first turns part -1 into 4294967295, which lies past the parts and is
  // refused, instead of sign-extending it. The frame is fetched before the generation and position
  // are noted, so an exception leaves an earlier request whole.
  pending_frame_ = scene.movie->frame(static_cast<std::size_t>(static_cast<std::uint32_t>(part)),
                                      static_cast<std::uint32_t>(frame), true, loop);
  pending_generation_ = generation;
  pending_part_ = part;
  pending_frame_index_ = frame;
}

void ProjectImageServices::drop_pending_movie_frame() {
  pending_frame_.reset();
  // Zero marks that nothing is pending. Part and frame index may stay, since present reads them
  // only when the generation matches.
  pending_generation_ = 0;
}

// Presenting a movie again without a new request goes back to its first frame and position 0, 0. A
// frame pending for another generation is left waiting.
void ProjectImageServices::present(std::uint64_t generation) {
  const PreparedScene& scene = scene_at(generation);
  if (pending_generation_ == generation && generation != 0) {
    presented_frame_ = std::move(pending_frame_);
    presented_position_ = {pending_part_, pending_frame_index_};
    pending_generation_ = 0;
  } else {
    const auto image = scene.images.find(scene.plan.primary_path);
    // Throws before anything changes, so the earlier picture stays presented.
    if (image == scene.images.end()) raise_missing_key();
    presented_frame_ = image->second;
    presented_position_ = {};
  }
  // Presenting the same generation again keeps the release waiting. The old number is needed here,
  // so presented_generation_ may only be overwritten afterwards.
  if (deferred_release_ && generation != presented_generation_) {
    erase(presented_generation_);
    deferred_release_ = false;
  }
  presented_generation_ = generation;
}

void ProjectImageServices::rebuild_saved_scene(std::uint64_t generation, const MediaPlan& plan) {
  // The highest number is refused because the increment in prepare would wrap it to 0, which means
  // "none". Numbers below the next one are refused too, so saved scenes have to be rebuilt in
  // ascending order.
  if (generation == ~std::uint64_t{0} || generation < next_generation_)
    throw std::runtime_error(kInvalidSavedGenerationMessage);
  // Moves the counter forward so that prepare issues the saved number: for saved scenes 3 and 7 it
  // goes to 3, then 4 after preparing, then 7 and 8.
  next_generation_ = generation;
  if (prepare(plan).generation != generation) throw std::runtime_error(kReconstructSceneMessage);
}

// Needs the saved scenes rebuilt first: the presented one must be live, and the saved next number
// may not lie below the one the rebuilding reached.
void ProjectImageServices::restore_visible_scene(const VisibleScene& saved) {
  if (saved.next_generation == ~std::uint64_t{0} || saved.next_generation < next_generation_)
    throw std::runtime_error(kInvalidVisibleSceneMessage);
  const bool at_start = saved.movie_part == 0 && saved.movie_frame == 0;
  if (saved.presented_generation != 0) {
    if (!has_image(saved.presented_generation))
      throw std::runtime_error(kInvalidVisibleSceneMessage);
    // A movie goes back to its saved part and frame by the usual request and present pair; a still
    // has no position, so anything but 0, 0 is refused.
    if (!image_items(saved.presented_generation).empty()) {
      request_movie_frame(saved.presented_generation, static_cast<std::int32_t>(saved.movie_part),
                          static_cast<std::int32_t>(saved.movie_frame), false);
    } else if (!at_start) {
      throw std::runtime_error(kStillMoviePositionMessage);
    }
    present(saved.presented_generation);
  } else {
    // With nothing presented there is no scene whose release could be waiting and no position to
    // stand at.
    if (saved.deferred_release != 0) throw std::runtime_error(kInvalidVisibleSceneMessage);
    if (!at_start) throw std::runtime_error(kStillMoviePositionMessage);
  }
  // Set after present, which would otherwise act on the deferred flag and clear it when the
  // generation changes.
  next_generation_ = saved.next_generation;
  deferred_release_ = saved.deferred_release != 0;
}

// Copies the plans, not the media, which rebuild_saved_scene prepares again from the disc. The
// map's order gives the ascending numbers it requires.
std::vector<SavedScene> ProjectImageServices::saved_scenes() const {
  std::vector<SavedScene> scenes;
  for (const auto& [generation, scene] : generations_) scenes.push_back({generation, scene.plan});
  return scenes;
}

// Describes only what is on screen: a frame requested but not yet presented is not part of it.
VisibleScene ProjectImageServices::visible_scene() const {
  return {.presented_generation = presented_generation_,
          .next_generation = next_generation_,
          .deferred_release = static_cast<std::uint8_t>(deferred_release_ ? 1 : 0),
          .movie_part = static_cast<std::uint32_t>(presented_position_.part),
          .movie_frame = static_cast<std::uint32_t>(presented_position_.frame)};
}

}  // namespace hq7

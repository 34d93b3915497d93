/*
 * Fills the guest memory of a new game step by step and answers the state queries of the session
 * save and load code. The constructor copies in the executable, stores the story kind and sets the
 * card icon, then build_from_story_members builds the manager graph and places what depends on it.
 * Disc members are read through read_member with an expected digest and size. Installing the
 * resident files is a step of its own because it can run again on a loaded image, where non-zero
 * guest words tell it what to leave alone.
 */
#include "session/project_game.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/font_records.h"
#include "guest/memory_map.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"
#include "script/cue_semaphores.h"
#include "session/bootstrap_callbacks.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/guest_random.h"
#include "text/name_input_arena.h"
#include "text/name_input_records.h"
#include "text/staff_roll_text.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

// The part of the executable file that the game loads: from byte 4,096, 1,279,560 bytes.
constexpr std::size_t kExecutableLoadOffset = 4096;
constexpr std::size_t kExecutableLoadSize = 1'279'560;

// The game's effect resources: six 12-byte descriptors naming the files, and six 128-byte slots
// that hold the first bytes of each; word 28 of a slot is non-zero once its file is in.
struct EffectResourceWords {
  static constexpr std::uint32_t kDescriptors = 0x228BB8;
  static constexpr std::uint32_t kDescriptorSize = 12;
  static constexpr std::uint32_t kDescriptorIndex = 4;
  static constexpr std::uint32_t kDescriptorName = 8;
  static constexpr std::uint8_t kFirstKind = 'N';
  static constexpr std::uint8_t kOtherKind = 'D';
  // The terminating zero must be among these bytes, so the longest name accepted has 31
  // characters.
  static constexpr std::uint32_t kNameBytes = 32;
  static constexpr std::uint32_t kSlots = GlyphTextures::kTextureRecords;
  static constexpr std::uint32_t kSlotSize = GlyphTextures::kTextureRecordSize;
  // Byte 112 lies within the 128 bytes copied from the file, so the copy itself fills this word
  // and no separate flag is stored.
  static constexpr std::uint32_t kSlotLoaded = 4 * 28;
};

// The two display-field buffers' address words, and the buffers they name.
constexpr std::array<std::uint32_t, 2> kDisplayFieldWords = {0x236114, 0x236118};
constexpr std::uint32_t kDisplayFieldsBytes = 2 * kDisplayFieldSize;

constexpr std::int32_t kCueSemaphoreCount = 5;

constexpr ColdArenaRange kObjectArena{kObjectArenaBase, kObjectArenaEnd};
constexpr ColdArenaRange kScriptArena{kScriptArenaBase, kScriptArenaEnd};

// Raises for a story without a program, which stops the constructor before it reads the
// executable.
const StoryProgram& program_of(std::string_view story) {
  const StoryProgram* program = find_story_program(story);
  if (!program) throw std::invalid_argument(kUnknownGameMessage);
  return *program;
}

// The story whose members a resident file's identity comes from: "di2" and "di4" their own,
// any other story "vi4v" (for the endings) or "di4" (for the chapters).
std::string_view ending_identity_story(std::string_view story) {
  return story == "di2" || story == "di4" ? story : std::string_view("vi4v");
}
// As with the endings, only the expected digest comes from this story. The file is still read
// under the running story's own name, so both members must hold the same bytes.
std::string_view chapter_identity_story(std::string_view story) {
  return story == "di2" ? story : std::string_view("di4");
}

// Raises when no zero is found in the window, so a name that is too long is refused and not
// compared in a shortened form.
std::string effect_resource_name(GuestRam& ram, std::uint32_t address) {
  std::array<std::uint8_t, EffectResourceWords::kNameBytes> bytes{};
  ram.read(address, bytes);
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (end == bytes.end()) throw std::runtime_error(kEffectNameDiffersMessage);
  return std::string(bytes.begin(), end);
}

}  // namespace

// The media backend is built from image_services_, so that member must stay declared before it in
// the class.
ProjectGame::ProjectGame(const SessionHost& host, const std::filesystem::path& root,
                         std::string_view story, std::optional<std::uint32_t> seed)
    : host_(host),
      root_(root),
      story_(story),
      image_services_(root, host.disc(), host.decoder_identity(), host.decoder_limits()),
      media_backend_(image_services_, host.dispatcher()) {
  // Done in the body because sab_painter_ is the last member declared and exists only once the
  // whole initialiser list has run.
  image_services_.set_sab_painter(&sab_painter_);
  const StoryProgram& program = program_of(story);
  SharedDiscImage& disc = host_.disc();

  const std::vector<std::uint8_t> executable = disc.read_game_executable(root);
  // The copy below reaches byte 4,096 + 1,279,560 = 1,283,656 of the file, and subspan does not
  // check its range, so a file of another size has to stop here.
  if (executable.size() != data::kGameExecutableSize)
    throw std::logic_error("Game executable size differs from its known size");
  ram_.write(kGameExecutableBase,
             std::span(executable).subspan(kExecutableLoadOffset, kExecutableLoadSize));
  // Stored after the executable so that the copy cannot overwrite it; install_resident_files reads
  // the kind back from this word.
  ram_.store32(SaveModuleWords::kStoryProgram, program.kind);

  const std::string icon = card_icon_member(program.kind);
  card_.set_icon(card_icon_name(program.kind),
                 read_member(root, icon, member_identity(disc.tables(), icon)));

  build_from_story_members(program, seed);
}

ProjectGame::~ProjectGame() = default;

void ProjectGame::build_from_story_members(const StoryProgram& program,
                                           std::optional<std::uint32_t> seed) {
  const data::DiscTables& tables = host_.disc().tables();
  std::array<data::DiscMemberDigest, kStoryMemberExtensions.size()> identities;
  std::array<std::vector<std::uint8_t>, kStoryMemberExtensions.size()> members;
  // The position in kStoryMemberExtensions gives each member its use below: 0 is the scenario, 1
  // goes to the builder as it is, and 2 belongs to the scene pack layout. Reordering that table
  // would swap the files without any error here.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string member = story_member(program.name, kStoryMemberExtensions[i]);
    identities[i] = member_identity(tables, member);
    members[i] = read_member(root_, member, identities[i]);
  }

  ScenarioResource scenario;
  // Taken from the identity and not from members[0], whose bytes are moved away on the next line.
  scenario.size = static_cast<std::uint32_t>(identities[0].size);
  scenario.bytes = std::move(members[0]);
  scenario.ready = true;
  const ScenePackLayout layout{kSceneProvider, kSceneRegistry,  kScenePackImage,
                               kSceneIndex,    kSceneIndexSize, members[2]};
  BootstrapCallbacks callbacks;
  const ColdManagerBuilder builder(host_.dispatcher(), host_.router());
  builder.build(cold_result_, ram_, scenario, kObjectArena, kScriptArena, &callbacks, members[1],
                kFontResource, &layout);
  // Must come before install_resident_files, which asks guest memory for the manager's address to
  // find the name-input block.
  ram_.set_manager_address(cold_result_.manager);

  install_cue_semaphores(ram_, kCueSemaphoreCount);
  // The test is on the optional and not on its value, so a seed of 0 is used as given. Without a
  // seed, the low 32 bits of the host's steady clock are taken.
  init_guest_random(ram_, seed ? *seed : static_cast<std::uint32_t>(host_.steady_nanoseconds()));
  install_resident_files(root_);
  OriginalSaveWriter::install(ram_);

  for (std::size_t i = 0; i < kDisplayFieldWords.size(); ++i)
    ram_.store32(kDisplayFieldWords[i], kDisplayFields[i]);
  // One write from the first buffer's address clears both, which relies on the second buffer
  // following the first directly.
  const std::vector<std::uint8_t> zeros(kDisplayFieldsBytes);
  ram_.write(kDisplayFields[0], zeros);
}

std::vector<std::uint8_t> ProjectGame::read_member(const std::filesystem::path& root,
                                                   std::string_view path,
                                                   const data::DiscMemberDigest& expected) const {
  return host_.disc().read_verified_member(root, path, expected.sha256, expected.size);
}

void ProjectGame::install_resident_files(const std::filesystem::path& root) {
  const data::DiscTables& tables = host_.disc().tables();
  const std::uint32_t kind = ram_.load32(SaveModuleWords::kStoryProgram);
  // After a load this word comes from the saved image, so it is bounded before it is used as an
  // index into kStoryOfKind.
  if (kind >= kStoryOfKind.size()) throw std::runtime_error(kInvalidStaffEditionMessage);

  // The path follows the running story, while the expected digest follows the kind found in guest
  // memory. No guest word is tested first, so the text is placed anew on each call.
  const std::vector<std::uint8_t> staff =
      read_member(root, staff_roll_member(story_),
                  member_identity(tables, staff_roll_member(kStoryOfKind[kind])));
  install_staff_roll_text(ram_, staff, kind);

  const std::uint32_t manager = ram_.manager_address();
  // An image that already has its name-input block keeps it; starting a new entry is only for a
  // manager without one.
  if (ram_.load32(manager + NameInputManager::kBlock) == 0) {
    const std::vector<std::uint8_t> names =
        read_member(root, kNameTableMember, member_identity(tables, kNameTableMember));
    start_new_game_name_entry(ram_, manager, names);
  }

  using E = EffectResourceWords;
  for (std::uint32_t slot = 0; slot < kEffectResourceMembers.size(); ++slot) {
    const std::uint32_t slot_address = E::kSlots + E::kSlotSize * slot;
    // A filled slot skips the descriptor checks as well as the read. The snow and mask bytes held
    // outside guest memory are then left as they were.
    if (ram_.load32(slot_address + E::kSlotLoaded) != 0) continue;
    const std::uint32_t descriptor = E::kDescriptors + E::kDescriptorSize * slot;
    const std::uint8_t expected_kind = slot == 0 ? E::kFirstKind : E::kOtherKind;
    // The descriptor must agree with its row before any file is read: row 0 needs kind 'N' and
    // index 0, row 3 needs kind 'D' and index 3.
    if (ram_.load8(descriptor) != expected_kind ||
        ram_.load32(descriptor + E::kDescriptorIndex) != slot)
      throw std::runtime_error(kEffectDescriptorsDifferMessage);
    const std::string_view member = kEffectResourceMembers[slot];
    // The name is read through the pointer in the descriptor and must equal the built-in member
    // name, so the file read is the one the game itself names.
    if (effect_resource_name(ram_, ram_.load32(descriptor + E::kDescriptorName)) != member)
      throw std::runtime_error(kEffectNameDiffersMessage);
    std::vector<std::uint8_t> bytes = read_member(root, member, member_identity(tables, member));
    // A file shorter than a slot writes only the bytes it has, since first() must not be given
    // more than the vector holds.
    ram_.write(slot_address,
               std::span(bytes).first(std::min<std::size_t>(bytes.size(), E::kSlotSize)));
    // These two files are kept whole, while guest memory gets at most their first 128 bytes. The
    // moves empty the vector, so they must follow the slot write.
    if (slot == kSnowResourceRow) snow_resource_ = std::move(bytes);
    if (slot == kMaskResourceRow) mask_resource_ = std::move(bytes);
  }

  // The story's own ending list is read, but checked against the digest of the story that
  // ending_identity_story picks.
  if (ram_.load32(EndingListWords::kLiveFile) == 0) {
    const std::vector<std::uint8_t> endings =
        read_member(root, ending_list_member(story_),
                    member_identity(tables, ending_list_member(ending_identity_story(story_))));
    load_ending_list(ram_, kEndingList, endings);
  }

  // This story has a time chart in place of chapter data. The return stands outside the inner
  // test, so the chapter files are skipped even when the chart is already present.
  if (story_ == "vi4v") {
    if (ram_.load32(TimeChartWords::kFile) == 0) {
      const std::vector<std::uint8_t> chart =
          read_member(root, kTimeChartMember, member_identity(tables, kTimeChartMember));
      build_time_chart(ram_, kTimeChartWorkspace, kTimeChartWorkspaceSize, chart);
    }
    return;
  }

  // One word guards both files: chapters and pictures are read and loaded together or not at all.
  if (ram_.load32(ChapterWords::kFile) == 0) {
    const std::string_view identity = chapter_identity_story(story_);
    const std::vector<std::uint8_t> chapters = read_member(
        root, chapter_list_member(story_), member_identity(tables, chapter_list_member(identity)));
    const std::vector<std::uint8_t> pictures =
        read_member(root, chapter_pictures_member(story_),
                    member_identity(tables, chapter_pictures_member(identity)));
    load_chapter_data(ram_, ChapterBuffers{kChapterData[0], kChapterData[1], kChapterData[2]},
                      chapters, pictures);
  }
}

// The menu parameters and services live only for this call. The picker reaches the caller's event
// list through a pointer, so its sounds are added after those already there.
std::uint32_t ProjectGame::title_input(TitleSelection& selection, std::uint16_t pad,
                                       std::vector<SourceSoundEvent>& events) {
  SystemMenuParams menu{0, sound_lookup()};
  SourceServices services;
  services.system_menu = &menu;
  services.sound_events = &events;
  return run_title_picker(host_.dispatcher(), ram_, selection, pad, &services);
}

const std::string& ProjectGame::story_name() const { return story_; }
GuestRam& ProjectGame::guest() { return ram_; }
bool ProjectGame::frame_complete() const { return frame_complete_; }
bool ProjectGame::card_bound() const { return card_record_bound_; }
void ProjectGame::clear_card_bound() { card_record_bound_ = false; }
std::uint64_t ProjectGame::frame_counter() const { return frame_count_; }
const std::filesystem::path& ProjectGame::system_record_path() const { return system_record_path_; }
const std::string& ProjectGame::executable_sha256() const {
  return host_.disc().tables().manifest_or_refuse().executable.sha256;
}
// No conversion takes place: the header's static_assert holds MixedPcmFrame and SavedPcmFrame to
// one type, so the reference is to the member itself.
const SavedPcmFrame& ProjectGame::last_pcm_frame() const { return last_pcm_; }
// The span looks into retained_glyphs_ without copying, so it must not be used after
// set_presented_glyphs has replaced the vector.
std::span<const PresentedGlyph> ProjectGame::presented_glyphs() const { return retained_glyphs_; }

void ProjectGame::set_card_bound() { card_record_bound_ = true; }
void ProjectGame::set_frame_counter(std::uint64_t frame_counter) { frame_count_ = frame_counter; }
void ProjectGame::set_last_pcm_frame(const SavedPcmFrame& samples) { last_pcm_ = samples; }
void ProjectGame::set_presented_glyphs(std::vector<PresentedGlyph> glyphs) {
  retained_glyphs_ = std::move(glyphs);
}
// Setting frame_complete_ makes the loaded game count as standing at the end of a frame, although
// this object may not have run one.
void ProjectGame::mark_loaded(const std::filesystem::path& save_path, const std::string& digest) {
  loaded_save_path_ = save_path;
  loaded_save_trailer_ = digest;
  frame_complete_ = true;
}

// Uses the root kept from construction, as the loading code calling through this interface
// supplies no folder.
void ProjectGame::install_resident_files() { install_resident_files(root_); }

// Restarts the random generator from the given seed; unlike construction, there is no fallback to
// the clock.
void ProjectGame::init_settings_block(std::uint32_t seed) { init_guest_random(ram_, seed); }

}  // namespace hq7

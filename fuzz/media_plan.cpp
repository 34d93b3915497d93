// The media request planner over the game's media tables and one scene descriptor in guest
// memory, as a session save can bring them back. The input is a control byte, the descriptor's
// length (2 bytes) and bytes, then the bytes of the table window from 0x22ACC8 (the type table,
// the audio extension table and their strings). The planner either refuses with one of its
// messages (or guest memory's, or the services' for an unbound name) or returns a plan whose rows
// fit their buffers, sorted by type, with one primary path and at most 16 sound ids; the writers
// then store it without refusing. Each run's stores are rolled back.

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "guest/translated_function_table.h"
#include "harness.h"
#include "media/media_active_services.h"
#include "media/media_request_planner.h"

namespace {

using hq7::fuzz::require;

constexpr std::uint32_t kWindow = 0x22ACC8;
// The regions written below must stay apart: the window ends at 0x22BCC8, the name takes eight
// bytes from 0x30F000, and the descriptor ends at 0x310800 at the latest. Raising a limit or
// moving an address has to keep them so.
constexpr std::size_t kWindowBytes = 0x1000;
constexpr std::size_t kMaxDescriptorBytes = 0x800;
constexpr std::uint32_t kDescriptor = 0x310000;
constexpr std::uint32_t kName = 0x30F000;
constexpr std::string_view kToken = "scene01";

// Every name is bound; with the fallback bit set, names of a length divisible by 3 are
// placeholders of size 0. Odd ids loop.
class SizedServices final : public hq7::MediaActiveServices {
 public:
  explicit SizedServices(bool placeholders) : placeholders_(placeholders) {}

  // Without placeholders, a seven-letter name gives 700 and a six-letter one 600; with them, the
  // six-letter name gives 0. A bound name therefore gives 0 only as a placeholder.
  std::uint32_t resolve_source_member(std::string_view name) override {
    // The text is exactly the prefix that expect_refusal accepts, with no name behind it since the
    // name is empty.
    if (name.empty()) throw std::runtime_error("No verified source file mapping for ");
    if (placeholders_ && name.size() % 3 == 0) return 0;
    return static_cast<std::uint32_t>(name.size()) * 100;
  }
  std::vector<std::uint8_t> load_panel(std::string_view) override { return {}; }
  bool is_looping_se(std::uint32_t id) override { return id % 2 == 1; }
  hq7::MediaReceipt prepare(const hq7::MediaPlan&) override { return {}; }
  std::span<const std::uint8_t> entry(std::uint64_t, std::string_view) override { return {}; }
  void release(std::uint64_t) override {}
  void discard(std::uint64_t) override {}
  // Planning has no business with the presenter, so asking for it ends the run, while the other
  // unused services answer with empty values. broken does not return, so no value is needed here.
  hq7::DecodedImagePresenter* presenter() override {
    hq7::fuzz::broken("the planner asked for the presenter");
  }
  bool has_image(std::uint64_t) const override { return false; }
  bool is_presented(std::uint64_t) const override { return false; }
  std::span<const hq7::MoviePartTiming> image_items(std::uint64_t) const override { return {}; }
  void capture_field(hq7::GuestRam&, std::uint32_t, std::uint32_t) override {}
  void request_movie_frame(std::uint64_t, std::int32_t, std::int32_t, bool) override {}
  void drop_pending_movie_frame() override {}
  void present(std::uint64_t) override {}

 private:
  bool placeholders_;
};

void check_plan(const hq7::MediaPlan& plan) {
  require(plan.request_token == kToken, "token differs");
  require(!plan.rows.empty() && plan.rows.size() <= hq7::kMaxPlanRows, "row count out of range");
  bool primary_found = false;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const hq7::MediaPlanRow& row = plan.rows[i];
    // The test for i == 0 keeps the first row from looking at a row before it. Rows of equal type
    // may stand side by side.
    require(i == 0 || plan.rows[i - 1].type_index <= row.type_index, "rows not sorted by type");
    require(row.type_index < hq7::SourceMediaTypeRow::kMaxRows, "type past the table");
    // The dependency name must not be empty, but the resource name and the member path may be.
    require(!row.dependency_name.empty() && row.dependency_name.size() <= 22 &&
                row.resource_name.size() <= 22 && row.member_path.size() <= 24,
            "row name or path past its buffer");
    require(row.audio_class <= 2 && row.kind <= 3, "class or kind out of range");
    // Rows of kind 2 carry an audio class of 1 or 2, and rows of the other kinds carry 0.
    require((row.audio_class != 0) == (row.kind == 2), "audio class and kind disagree");
    // Class 1 is the one class that may keep a member number of 0.
    require(row.audio_class == 1 || row.member_number != 0, "resolved row of size 0");
    // Only the first flagged row is compared with the primary path; later flagged rows may name
    // other members.
    if (row.first_type_flag != 0 && !primary_found) {
      require(plan.primary_path == row.member_path, "primary path is not the first primary row");
      primary_found = true;
    }
  }
  // The primary path equals the first flagged row's member path, so that row is held to 22
  // characters where the others may have 24.
  require(primary_found && plan.primary_path.size() <= 22, "primary path missing or too long");
  require(plan.sound_ids.size() <= 16 && plan.retained_sound_ids.size() <= 16,
          "sound lists past 16");
  require(plan.music_names.size() <= 1 && plan.final_plan == 0, "music or flag out of range");
}

// An exception that matches none of these ends the run, so a new refusal in the planner must be
// listed here too.
void expect_refusal(const std::exception& error) {
  hq7::fuzz::expect_message(error,
                            {hq7::kNameOutsideAsciiMessage,
                             hq7::kNameExceedsBoundMessage,
                             hq7::kTypeTableDiffersMessage,
                             hq7::kTypeTableSentinelMessage,
                             hq7::kNullExtensionMessage,
                             hq7::kCyclicExtensionMessage,
                             hq7::kTooManyDependenciesMessage,
                             hq7::kEmptyDependencyMessage,
                             hq7::kCyclicNormalisationMessage,
                             hq7::kRowOverflowMessage,
                             hq7::kAudioSentinelMessage,
                             hq7::kUnknownAudioClassMessage,
                             hq7::kMissingResourceMessage,
                             hq7::kNoPrimaryMessage,
                             hq7::kPrimaryOverlapsPreviewMessage,
                             hq7::kRetainedPoolCapacityMessage,
                             hq7::kRetainedPoolOverflowMessage,
                             hq7::kInvalidSoundIdMessage,
                             hq7::kPreviewNameMessage,
                             hq7::kUnknownEntryMessage,
                             hq7::kGuestRamOutOfRangeMessage},
                            {"No verified source file mapping for "});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One guest memory serves the whole run of the fuzzer, so an input may leave nothing behind that
  // the next would see.
  static hq7::GuestRam ram;
  static const hq7::TranslatedFunctionTable table;
  static const hq7::GuestCallDispatcher dispatcher(table);
  hq7::fuzz::FuzzInput input(data, size);
  // Bit 0 turns placeholders on, bit 1 is the request refresh word, and bits 2 to 7 choose the
  // count of preserved sounds.
  const std::uint8_t control = input.byte();
  const std::size_t descriptor_bytes = input.number(2);
  const std::span<const std::uint8_t> rest = input.rest();
  // The length is told by the input and can be up to 65535, so it is checked against the bytes
  // that are there before first() and subspan() cut them. This and the next early return come
  // before any store.
  if (descriptor_bytes > kMaxDescriptorBytes || descriptor_bytes > rest.size()) return 0;
  const std::span<const std::uint8_t> descriptor = rest.first(descriptor_bytes);
  const std::span<const std::uint8_t> window = rest.subspan(descriptor_bytes);
  if (window.size() > kWindowBytes) return 0;

  // Opened before the first store, so that the harness's own writes are rolled back along with the
  // planner's, on the refusal's return as well as at the end.
  hq7::GuestTransaction transaction(ram);
  ram.write(kWindow, window);
  ram.write(kDescriptor, descriptor);
  const std::vector<std::uint8_t> token(kToken.begin(), kToken.end());
  ram.write(kName, token);
  // The NUL goes straight after the seven letters, at 0x30F007, and ends the name for a reader in
  // guest memory.
  ram.store8(kName + static_cast<std::uint32_t>(token.size()), 0);
  using S = hq7::SceneState;
  ram.store32(S::at(S::kRequestRefresh), (control >> 1) & 1);
  // The count runs from 0 to 17, one more than the 16 ids stored below, so the planner also meets
  // a count past the list. A control byte of 0x44 gives 17.
  const std::uint32_t pool = (control >> 2) % 18;
  ram.store32(S::at(S::kPreservedSoundCount), pool);
  for (std::uint32_t i = 0; i < pool && i < 16; ++i) {
    // The ids are 999, 1001 and so on up to 1029, all odd, so is_looping_se calls each of them
    // looping.
    ram.store32(S::at(S::kPreservedSounds) + 4 * i, 999 + 2 * i);
  }

  SizedServices services((control & 1) != 0);
  hq7::ActiveMediaRequest request;
  request.entry = 0x137578;
  request.descriptor = static_cast<std::int32_t>(kDescriptor);
  // The name is given twice, as a guest address and as bytes, and both must hold the same text.
  request.name_address = kName;
  request.name_bytes = token;
  request.active = 1;
  // Declared outside the try so that the checks and the writers run after it: an exception from a
  // writer is not taken for a refusal but ends the run.
  hq7::MediaPlan plan;
  try {
    plan = hq7::MediaRequestPlanner(dispatcher).plan_active_media_request(ram, request, services);
  } catch (const std::exception& error) {
    expect_refusal(error);
    // A refusal may be thrown from inside a nested guest call, and the level must still be back at
    // 0, or it would carry over into later inputs.
    require(hq7::nesting_level() == 0, "nesting level left raised");
    return 0;
  }
  // The limits are checked before the writers store the rows and sounds in guest memory.
  check_plan(plan);
  hq7::write_plan_rows(ram, plan);
  hq7::write_plan_sounds(ram, plan);
  return 0;
}

/*
 * Resolves a guest scene descriptor into a MediaPlan, checks a receipt against such a plan and
 * writes the plan into the guest's scene words. Planning takes each dependency name through an
 * optional rewrite by the game's own routine, a fallback name and the type table's replacement
 * extensions before its member is looked up. The rows are then sorted, and the sorted order
 * decides the primary path, the sounds and the music. The sound writer continues the guest's
 * retained pool from its current count, so it relies on the plan listing that pool's ids first.
 */
#include "media/media_request_planner.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "guest/scene_state.h"
#include "guest/source_services.h"

namespace hq7 {

namespace {

// A replacement chain longer than this is taken for a cycle.
constexpr std::uint32_t kMaxReplacements = 15;
// The preview row and the names the descriptor routine leaves hold at most 22 characters.
constexpr std::uint32_t kPreviewRowBytes = 23;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Reads one word of a type row; field is a byte offset within the row.
std::uint32_t type_word(GuestRam& ram, std::uint32_t type, std::uint32_t field) {
  return ram.load32(SourceMediaTypeRow::at(type) + field);
}

// The string a type row names by address, or "" for an address of 0.
std::string type_string(GuestRam& ram, std::uint32_t type, std::uint32_t field,
                        std::uint32_t bound) {
  const std::uint32_t address = type_word(ram, type, field);
  return address == 0 ? std::string() : read_media_name(ram, address, bound);
}

// The path prefix of a type; a type without one gives "", so the member path is then the bare
// resource name.
std::string prefix_of(GuestRam& ram, std::uint32_t type) {
  return type_string(ram, type, SourceMediaTypeRow::kPrefix, kLongNameBound);
}

// Walks the extension table to its null address, which means the name is not audio (class 0). The
// first matching row wins, and the comparison is case-sensitive. A table with no null address
// within kMaxRows is refused instead of being read further.
std::uint32_t audio_class_of(GuestRam& ram, std::string_view name) {
  const std::string_view extension = media_extension(name);
  for (std::uint32_t row = 0; row < SourceAudioExtensionRow::kMaxRows; ++row) {
    const std::uint32_t address =
        ram.load32(SourceAudioExtensionRow::at(row) + SourceAudioExtensionRow::kExtension);
    // Tested before the string is read, since the end row names no string.
    if (address == 0) return 0;
    if (read_media_name(ram, address, kExtensionBound) == extension) {
      const std::uint32_t audio_class =
          ram.load32(SourceAudioExtensionRow::at(row) + SourceAudioExtensionRow::kClass);
      if (audio_class > 2) fail(kUnknownAudioClassMessage);
      return audio_class;
    }
  }
  fail(kAudioSentinelMessage);
}

// The audio class outranks the type: a type 6 row with a nonzero class is kind 2, not a still
// image.
std::uint32_t asset_kind_of(std::uint32_t audio_class, std::uint32_t type) {
  if (audio_class != 0) return 2;
  if (type == 6) return 0;
  if (type >= 2 && type <= 5) return 1;
  return 3;
}

// The id of a sound-effect row: its leading decimal digits (0 when none). The game's hexadecimal
// forms ("0x12", "$12") are refused, as the media services refuse them.
std::uint32_t sound_id_of(std::string_view name) {
  // The length tests let a bare "0x" or "$" through to the digit loop, where they give 0 and 1
  // character short of a refusal: "0x" yields id 0, "0x1" is refused.
  if ((name.size() >= 3 && name.starts_with("0x")) || (name.size() >= 2 && name[0] == '$')) {
    fail(kInvalidSoundIdMessage);
  }
  std::uint64_t id = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') break;
    // The 64-bit id cannot wrap, because it is checked after each digit: "4294967295" passes,
    // while "4294967296" is refused at its last digit. Parsing stops at the first other character,
    // so "120.x" gives 120.
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
    if (id > 0xFFFFFFFFu) fail(kInvalidSoundIdMessage);
  }
  return static_cast<std::uint32_t>(id);
}

bool holds(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The NUL-terminated string at address when it ends within kPreviewRowBytes bytes.
std::string read_preview_row(GuestRam& ram, std::uint32_t address) {
  std::array<std::uint8_t, kPreviewRowBytes> bytes{};
  ram.read(address, bytes);
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (end == bytes.end()) fail(kPreviewPathMessage);
  return std::string(bytes.begin(), end);
}

// Follows the replacement extensions of the name's types from its own; every type passed through,
// the last one too, is handed to visit. A longer chain than kMaxReplacements is refused with
// cycle_message.
template <typename Visit>
std::string follow_replacements(GuestRam& ram, std::string name, const char* cycle_message,
                                Visit&& visit) {
  // The type is visited before its replacement is looked at, so the type that ends the chain is
  // seen too. With a limit of 15, fifteen replacements pass and visit sixteen types; a sixteenth
  // replacement is refused.
  for (std::uint32_t replacements = 0;; ++replacements) {
    const std::uint32_t type = media_type_of(ram, name);
    visit(type);
    const std::string replacement =
        type_string(ram, type, SourceMediaTypeRow::kReplacement, kLongNameBound);
    if (replacement.empty()) return name;
    if (replacements == kMaxReplacements) fail(cycle_message);
    name = replace_extension(name, replacement);
  }
}

// Follows the replacement extensions of the name's types, as the row's resource name; every type
// passed through adds its flags.
void normalise_row(GuestRam& ram, MediaPlanRow& row, std::string name) {
  row.resource_name = follow_replacements(
      ram, std::move(name), kCyclicNormalisationMessage, [&](std::uint32_t type) {
        // The index is overwritten and ends as the last type's, while the flags pile up over the
        // chain: flags 1 then 4 leave 5.
        row.type_index = type;
        row.type_flags |= type_word(ram, type, SourceMediaTypeRow::kFlags);
      });
}

// The name a dependency is planned under: the type's fallback name when its own member is a
// placeholder of size 0.
std::string with_fallback(GuestRam& ram, MediaActiveServices& services, std::string name) {
  std::uint32_t type = 0;
  const std::string normalised = follow_replacements(ram, name, kCyclicExtensionMessage,
                                                     [&](std::uint32_t passed) { type = passed; });
  std::string fallback = type_string(ram, type, SourceMediaTypeRow::kFallback, kLongNameBound);
  if (fallback.empty()) return name;
  // The name goes back as it came, not normalised, because normalise_row must walk the chain again
  // to gather the flags of each type passed. The fallback is not looked up here; plan refuses it
  // later if its member is needed and has size 0.
  if (services.resolve_source_member(prefix_of(ram, type) + normalised) != 0) return name;
  return fallback;
}

}  // namespace

// Reads byte by byte, so nothing beyond the NUL is touched. The bound counts the NUL: a bound of
// 23 accepts 22 characters.
std::string read_media_name(GuestRam& ram, std::uint32_t address, std::uint32_t bound) {
  std::string name;
  for (std::uint32_t at = address;; ++at) {
    const std::uint8_t byte = ram.load8(at);
    if (byte == 0) return name;
    if (byte < 32 || byte > 126) fail(kNameOutsideAsciiMessage);
    // bound - 1 characters fill the game's buffer with its NUL; only a further character is
    // refused.
    if (name.size() + 1 >= bound) fail(kNameExceedsBoundMessage);
    name.push_back(static_cast<char>(byte));
  }
}

// The part after the last dot: "a.b.c" gives "c", while "a", ".a" and "a." give an empty view. The
// result points into name and must not outlive it.
std::string_view media_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// An extension that no row holds gives type 0 once the end row is met, so an unknown name is still
// planned, with row 0's settings. The end mark is tested before the index, as the end row does not
// carry its own position.
std::uint32_t media_type_of(GuestRam& ram, std::string_view name) {
  const std::string_view extension = media_extension(name);
  for (std::uint32_t type = 0; type < SourceMediaTypeRow::kMaxRows; ++type) {
    const std::uint32_t index = type_word(ram, type, SourceMediaTypeRow::kIndex);
    if (index == SourceMediaTypeRow::kEnd) return 0;
    // A row is addressed by its position and reported by that number, so a table whose stored
    // indices disagree is refused.
    if (index != type) fail(kTypeTableDiffersMessage);
    const std::uint32_t address = type_word(ram, type, SourceMediaTypeRow::kExtension);
    if (read_media_name(ram, address, kExtensionBound) == extension) return type;
  }
  fail(kTypeTableSentinelMessage);
}

// Keeps everything up to and including the last dot: "a.b.c" with "d" gives "a.b.d". A name
// without an extension is refused, having nothing to replace.
std::string replace_extension(std::string_view name, std::string_view extension) {
  if (media_extension(name).empty()) fail(kNullExtensionMessage);
  std::string result(name.substr(0, name.rfind('.') + 1));
  result += extension;
  return result;
}

// The same walk as normalise_row, with the types passed through discarded.
std::string normalise_extension(GuestRam& ram, std::string_view name) {
  return follow_replacements(ram, std::string(name), kCyclicExtensionMessage, [](std::uint32_t) {});
}

// Returns the address of the NUL written, not the byte after it, so a further string written there
// continues this one. The length is not checked; callers must bound the text first.
std::uint32_t write_guest_string(GuestRam& ram, std::uint32_t address, std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  ram.write(address, bytes);
  return address + static_cast<std::uint32_t>(text.size());
}

// Runs the game's descriptor routine on a guest copy of the name. When it returns nonzero, name
// and preview take the strings it left; otherwise both stay as they were.
bool fill_preview_descriptor_rows(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  MediaActiveServices& services, std::string& name,
                                  std::string& preview) {
  // Must stay alive for the whole call: its stack top places the name's copy, and the nested run
  // happens at this level.
  const NestingLevel level;
  if (name.size() > kMaxResourceNameLength) fail(kPreviewNameMessage);
  JoinedTransaction owned(ram);

  const std::uint32_t copy = level.stack_top() - kPreviewNameDepth;
  write_guest_string(ram, copy, name);
  const std::uint32_t row = SceneState::at(SceneState::kRowText);
  std::array<std::uint8_t, kPreviewRowBytes> saved{};
  // The routine's second result appears in the scene's row text, so the bytes there are saved
  // before the run and put back afterwards.
  ram.read(row, saved);

  SourceServices image_only;
  image_only.image_services = &services;
  const bool rewritten = run_guest_entry(dispatcher, ram, kMediaDescriptorRoutine, copy, 0, 0, 0,
                                         &image_only, copy) != 0;
  if (rewritten) {
    // Both strings are read before name is assigned, so an overlong one is refused with name still
    // unchanged.
    std::string rewritten_name = read_preview_row(ram, copy);
    preview = read_preview_row(ram, row);
    name = std::move(rewritten_name);
  }
  // Restored whether or not the name was rewritten, and only after the preview has been read from
  // the same bytes. The commit follows, so it includes the restored row.
  ram.write(row, saved);
  owned.commit();
  return rewritten;
}

// Items are matched to rows by position, so a receipt must keep the plan's sorted order. The first
// mismatch raises; returning means that each check passed.
void check_receipt(const MediaPlan& plan, const MediaReceipt& receipt) {
  if (receipt.generation == 0 || receipt.prepared == 0) fail(kReceiptUnownedMessage);
  if (receipt.items.size() != plan.rows.size()) fail(kReceiptCoverageMessage);
  if (receipt.music_names != plan.music_names || receipt.sound_ids != plan.sound_ids) {
    fail(kReceiptAudioMessage);
  }
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const MediaPlanRow& row = plan.rows[i];
    const MediaReceiptItem& item = receipt.items[i];
    // A sound-effect row is never looked up and keeps member number 0, so its item must report
    // size 0.
    if (item.path != row.member_path || item.size != row.member_number || item.kind != row.kind) {
      fail(kReceiptIdentityMessage);
    }
    const bool lower_hex =
        std::all_of(item.source_digest.begin(), item.source_digest.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (item.source_digest.size() != 64 || !lower_hex) fail(kReceiptDigestMessage);
    if (item.decoded_bytes == 0) fail(kReceiptEmptyMessage);
    switch (item.kind) {
      case 0:
        if (item.width < 1 || item.width > 8192 || item.height < 1 || item.height > 8192 ||
            item.frames != 1) {
          fail(kReceiptImageShapeMessage);
        }
        // Four bytes per pixel with no padding: a 640 by 448 image must report exactly 1146880
        // bytes.
        if (item.decoded_bytes != std::uint64_t{item.width} * std::uint64_t(item.height) * 4) {
          fail(kReceiptImageBytesMessage);
        }
        break;
      case 1:
        if (item.width == 0 || item.height == 0 || item.frames == 0) fail(kReceiptVideoMessage);
        break;
      case 2:
        if (item.audio_frames == 0) fail(kReceiptAudioFramesMessage);
        break;
      default:
        break;
    }
  }
}

// Writes the two paths and then the resident rows, packed without gaps. Lengths are not checked
// here; plan has already bounded them.
void write_plan_rows(GuestRam& ram, const MediaPlan& plan) {
  const std::uint32_t primary = SceneState::at(SceneState::kPrimaryPath);
  const std::uint32_t preview = SceneState::at(SceneState::kRowText);
  ram.store32(SceneState::at(SceneState::kDisplayRequest), 0);
  ram.store8(primary, 0);
  ram.store8(preview, 0);
  write_guest_string(ram, primary, plan.primary_path);
  write_guest_string(ram, preview, plan.preview_path);
  std::uint32_t n = 0;
  for (const MediaPlanRow& row : plan.rows) {
    // n advances only for rows written: if the second of three rows is skipped, the third lands in
    // entry 1.
    if (row.second_type_flag == 0) continue;
    const std::uint32_t entry = PlanRowEntry::at(n);
    write_guest_string(ram, entry + PlanRowEntry::kResourceName, row.resource_name);
    write_guest_string(ram, entry + PlanRowEntry::kMemberPath, row.member_path);
    ram.store32(entry + PlanRowEntry::kType, row.type_index);
    ram.store32(entry + PlanRowEntry::kMemberSize, row.audio_class != 0 ? 0 : row.member_number);
    ram.store32(entry + PlanRowEntry::kFlags, row.type_flags);
    ++n;
  }
  // Stored last, when the entries it counts are in place; it may be smaller than the plan's row
  // count.
  ram.store32(PlanRowEntry::kCountWord, n);
}

void write_plan_sounds(GuestRam& ram, const MediaPlan& plan) {
  const std::uint32_t pool_count = SceneState::at(SceneState::kPreservedSoundCount);
  const std::uint32_t pool = SceneState::at(SceneState::kPreservedSounds);
  // The plan lists the guest's pool first, so only what lies beyond the current count is new. With
  // 3 in the pool and 5 in the plan, entries 3 and 4 are written and the count ends at 5.
  for (std::uint64_t i = ram.load32(pool_count); i < plan.retained_sound_ids.size(); ++i) {
    ram.store32(pool_count, static_cast<std::uint32_t>(i + 1));
    ram.store32(pool + 4 * static_cast<std::uint32_t>(i), plan.retained_sound_ids[i]);
  }
  // Without sounds, both banks and their stamps keep their values.
  if (plan.sound_ids.empty()) return;

  const std::uint32_t stamps = SceneState::at(SceneState::kSoundSlotStamps);
  const auto stamp_a = static_cast<std::int32_t>(ram.load32(stamps));
  const auto stamp_b = static_cast<std::int32_t>(ram.load32(stamps + 4));
  // Replaces the bank with the lower stamp; a tie takes bank 0. With stamps 7 and 5 and a counter
  // at 7, bank 1 is filled and stamped 8, so the next call takes bank 0. The comparison is signed.
  const std::uint32_t bank = stamp_b < stamp_a ? 1 : 0;
  const std::uint32_t ids = SceneState::at(SceneState::kSoundSlots) + 4 * kMaxPlanSounds * bank;
  for (std::uint32_t i = 0; i < plan.sound_ids.size(); ++i) {
    ram.store32(ids + 4 * i, plan.sound_ids[i]);
  }
  const std::uint32_t sequence_word = SceneState::at(SceneState::kSoundStampCounter);
  const std::uint32_t sequence = ram.load32(sequence_word) + 1;
  ram.store32(sequence_word, sequence);
  ram.store32(SceneState::at(SceneState::kSoundSlotCounts) + 4 * bank,
              static_cast<std::uint32_t>(plan.sound_ids.size()));
  ram.store32(stamps + 4 * bank, sequence);
}

// Builds the plan in an order that matters: rows, the primary check, the sort, the primary path,
// then the sounds. Any refusal raises, so no partial plan is returned.
MediaPlan MediaRequestPlanner::plan(GuestRam& ram, const ActiveMediaRequest& request,
                                    MediaActiveServices& services) const {
  if (request.reserved != 0 || request.via_alternate_entry != 0) {
    fail(kNonstandardPreparationMessage);
  }
  if (request.descriptor == 0) fail(kNullDescriptorMessage);
  MediaPlan plan;
  plan.request_token = read_media_name(ram, request.name_address, kMediaNameBound);
  // The name in guest memory must still be the one captured with the request; otherwise the
  // descriptor might belong to another.
  if (!std::equal(plan.request_token.begin(), plan.request_token.end(), request.name_bytes.begin(),
                  request.name_bytes.end())) {
    fail(kTokenChangedMessage);
  }
  const bool refresh = ram.load32(SceneState::at(SceneState::kRequestRefresh)) != 0;

  const auto descriptor = static_cast<std::uint32_t>(request.descriptor);
  // The descriptor is a 16-bit count followed by packed NUL-terminated names. If the first is
  // "a.b", it starts at offset 2 and the next at offset 6.
  const std::uint32_t count = ram.load16(descriptor);
  if (count > kMaxPlanRows) fail(kTooManyDependenciesMessage);
  std::uint32_t cursor = descriptor + 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    MediaPlanRow row;
    row.dependency_name = read_media_name(ram, cursor, kMediaNameBound);
    if (row.dependency_name.empty()) fail(kEmptyDependencyMessage);
    // Advances by the name as stored, before any rewrite or fallback changes its length.
    cursor += static_cast<std::uint32_t>(row.dependency_name.size()) + 1;
    std::string name = row.dependency_name;
    if (refresh) {
      // Each rewritten row replaces preview_path, so the last one decides it.
      row.preview_flag =
          fill_preview_descriptor_rows(dispatcher_, ram, services, name, plan.preview_path) ? 1 : 0;
    }
    // A name the game's routine rewrote is taken as it is, without a fallback.
    if (row.preview_flag == 0) name = with_fallback(ram, services, std::move(name));
    normalise_row(ram, row, std::move(name));
    // Uses the prefix of the type the chain ended in, so it must follow normalise_row.
    row.member_path = prefix_of(ram, row.type_index) + row.resource_name;
    if (row.resource_name.size() > kMaxResourceNameLength ||
        row.member_path.size() > kMaxMemberPathLength) {
      fail(kRowOverflowMessage);
    }
    row.first_type_flag = type_word(ram, row.type_index, SourceMediaTypeRow::kPrimary) != 0;
    row.second_type_flag = type_word(ram, row.type_index, SourceMediaTypeRow::kNonResident) == 0;
    row.audio_class = audio_class_of(ram, row.resource_name);
    row.kind = asset_kind_of(row.audio_class, row.type_index);
    // Sound effects are known by the number in their name, so they need no disc member; other rows
    // must resolve to a nonzero size.
    if (row.audio_class != 1) {
      row.member_number = services.resolve_source_member(row.member_path);
      if (row.member_number == 0) fail(kMissingResourceMessage);
    }
    plan.rows.push_back(std::move(row));
  }
  // Also refuses a descriptor with no rows, and guarantees that the find_if below has a row to
  // dereference.
  if (std::none_of(plan.rows.begin(), plan.rows.end(),
                   [](const MediaPlanRow& row) { return row.first_type_flag != 0; })) {
    fail(kNoPrimaryMessage);
  }

  // The game's exchange sort, which fixes the order of rows of one type.
  for (std::size_t i = 0; i + 1 < plan.rows.size(); ++i) {
    // This sort is not stable, so a library sort could change the result: types 3a, 3b, 1 become
    // 1, 3b, 3a, because the swap moves 3a to the end.
    for (std::size_t k = i + 1; k < plan.rows.size(); ++k) {
      if (plan.rows[k].type_index < plan.rows[i].type_index) std::swap(plan.rows[i], plan.rows[k]);
    }
  }
  plan.primary_path = std::find_if(plan.rows.begin(), plan.rows.end(), [](const MediaPlanRow& row) {
                        return row.first_type_flag != 0;
                      })->member_path;
  // The primary is a member path, prefix included, yet it must also keep to the shorter resource
  // name limit before write_plan_rows stores it.
  if (plan.primary_path.size() > kMaxResourceNameLength) fail(kPrimaryOverlapsPreviewMessage);

  // Copied in front of new ids, the layout write_plan_sounds counts on when it appends.
  const std::uint32_t pool_count = ram.load32(SceneState::at(SceneState::kPreservedSoundCount));
  if (pool_count > kMaxPlanSounds) fail(kRetainedPoolCapacityMessage);
  for (std::uint32_t i = 0; i < pool_count; ++i) {
    plan.retained_sound_ids.push_back(
        ram.load32(SceneState::at(SceneState::kPreservedSounds) + 4 * i));
  }

  for (const MediaPlanRow& row : plan.rows) {
    if (row.second_type_flag == 0) continue;
    // Sounds beyond the capacity are left out without a refusal, and a repeated id takes a place
    // each time.
    if (row.audio_class == 1 && plan.sound_ids.size() < kMaxPlanSounds) {
      const std::uint32_t id = sound_id_of(row.resource_name);
      plan.sound_ids.push_back(id);
      // Looping sounds join the retained pool once each. Here a full pool is refused, unlike a
      // full sound list.
      if (id >= kFirstLoopingSoundId && services.is_looping_se(id) &&
          !holds(plan.retained_sound_ids, id)) {
        if (plan.retained_sound_ids.size() == kMaxPlanSounds) fail(kRetainedPoolOverflowMessage);
        plan.retained_sound_ids.push_back(id);
      }
    } else if (row.audio_class == 2 && plan.music_names.empty()) {
      plan.music_names.push_back(row.resource_name);
    }
  }
  // Retained sounds that no row named fill the places left, so the rows' own sounds come first and
  // the rest may be left out.
  for (const std::uint32_t id : plan.retained_sound_ids) {
    if (plan.sound_ids.size() < kMaxPlanSounds && !holds(plan.sound_ids, id)) {
      plan.sound_ids.push_back(id);
    }
  }
  return plan;
}

// Refuses an inactive request before guest memory is read; plan itself does not test active.
MediaPlan MediaRequestPlanner::plan_active_media_request(GuestRam& ram,
                                                         const ActiveMediaRequest& request,
                                                         MediaActiveServices& services) const {
  if (request.active == 0) fail(kExpectedActiveRequestMessage);
  return plan(ram, request, services);
}

}  // namespace hq7

#pragma once

// The planning of one media request of the game. A scene descriptor in guest memory lists the
// scene's dependencies by name; the planner normalises each name through the game's own table of
// media types, classifies it, picks the scene's primary image or movie, gathers its sound effects
// and music, and produces the MediaPlan that the media services prepare. The receipt the services
// answer with is checked against the plan before anything of it is used, and the writers put the
// plan back into the scene worker's tables so that the game's own code sees what it asked for.

#include <cstdint>
#include <string>
#include <string_view>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/media_command_backend.h"
#include "media/media_active_services.h"
#include "media/media_plan.h"

namespace hq7 {

// The game's table of media types: 68-byte rows, row i at at(i), whose index word is i; the row
// whose index word is kEnd ends it and stands among the first kMaxRows rows.
struct SourceMediaTypeRow {
  static constexpr std::uint32_t kTable = 0x22ACC8;
  static constexpr std::uint32_t kSize = 68;
  static constexpr std::uint32_t kEnd = 16;
  static constexpr std::uint32_t kMaxRows = 17;
  static constexpr std::uint32_t kIndex = 0;
  // Guest addresses of strings; 0 for none (but the extension).
  static constexpr std::uint32_t kPrefix = 12;
  static constexpr std::uint32_t kExtension = 16;
  static constexpr std::uint32_t kReplacement = 20;
  // Non-zero: assets of this type are not kept resident.
  static constexpr std::uint32_t kNonResident = 28;
  static constexpr std::uint32_t kPrimary = 32;
  static constexpr std::uint32_t kFlags = 36;
  // What the scene worker stores for a resident asset of this type.
  static constexpr std::uint32_t kResidentValue = 44;
  static constexpr std::uint32_t kFallback = 48;
  static constexpr std::uint32_t kDerived = 52;
  // Non-zero: a scene whose primary image is the one shown keeps it.
  static constexpr std::uint32_t kKeepShown = 60;
  static constexpr std::uint32_t at(std::uint32_t type) { return kTable + kSize * type; }
};

// The game's table of audio extensions: 8-byte rows {extension string address, audio class},
// ended by a row whose address is 0.
struct SourceAudioExtensionRow {
  static constexpr std::uint32_t kTable = 0x22B460;
  static constexpr std::uint32_t kSize = 8;
  static constexpr std::uint32_t kMaxRows = 16;
  static constexpr std::uint32_t kExtension = 0;
  static constexpr std::uint32_t kClass = 4;
  static constexpr std::uint32_t at(std::uint32_t row) { return kTable + kSize * row; }
};

// The scene worker's resident row table that write_plan_rows fills: 60-byte entries.
struct PlanRowEntry {
  static constexpr std::uint32_t kTable = 0x23BA50;
  static constexpr std::uint32_t kCountWord = 0x238718;
  static constexpr std::uint32_t kSize = 60;
  static constexpr std::uint32_t kResourceName = 0;
  static constexpr std::uint32_t kMemberPath = 23;
  static constexpr std::uint32_t kType = 48;
  static constexpr std::uint32_t kMemberSize = 52;
  static constexpr std::uint32_t kFlags = 56;
  static constexpr std::uint32_t at(std::uint32_t row) { return kTable + kSize * row; }
};

// Buffer bounds of the names the game keeps: a name read with bound b has at most b - 1
// characters.
inline constexpr std::uint32_t kMediaNameBound = 23;
inline constexpr std::uint32_t kExtensionBound = 16;
inline constexpr std::uint32_t kLongNameBound = 32;
inline constexpr std::uint32_t kMaxPlanRows = 32;
inline constexpr std::uint32_t kMaxPlanSounds = 16;
inline constexpr std::uint32_t kMaxResourceNameLength = 22;
inline constexpr std::uint32_t kMaxMemberPathLength = 24;
// Sound-effect ids from this one up may be looping effects kept across scenes.
inline constexpr std::uint32_t kFirstLoopingSoundId = 1000;
// The game's media descriptor routine, asked for a preview row while a scene refreshes.
inline constexpr std::uint32_t kMediaDescriptorRoutine = 0x137B98;
// The preview copy of a name lies this far below its nesting level's stack top.
inline constexpr std::uint32_t kPreviewNameDepth = 64;

inline constexpr char kNameOutsideAsciiMessage[] = "media name outside verified ASCII source scope";
inline constexpr char kNameExceedsBoundMessage[] = "media name exceeds source buffer bound";
inline constexpr char kTypeTableDiffersMessage[] = "source media type table differs from bound ELF";
inline constexpr char kTypeTableSentinelMessage[] = "missing source media type table sentinel";
inline constexpr char kNullExtensionMessage[] =
    "source136778 would write via null extension pointer";
inline constexpr char kCyclicExtensionMessage[] = "cyclic source extension replacement";
inline constexpr char kExpectedActiveRequestMessage[] = "expected an active media request";
inline constexpr char kNonstandardPreparationMessage[] =
    "nonstandard scene preparation is unrecovered";
inline constexpr char kNullDescriptorMessage[] = "source lookup missed: active null descriptor";
inline constexpr char kTokenChangedMessage[] = "media request token changed before planning";
inline constexpr char kTooManyDependenciesMessage[] =
    "descriptor exceeds original temporary row storage";
inline constexpr char kEmptyDependencyMessage[] = "empty source dependency name";
inline constexpr char kCyclicNormalisationMessage[] = "cyclic source resource normalization";
inline constexpr char kRowOverflowMessage[] = "source resource row name/path overflow";
inline constexpr char kAudioSentinelMessage[] = "missing source audio extension table sentinel";
inline constexpr char kUnknownAudioClassMessage[] = "unknown source audio classification";
inline constexpr char kMissingResourceMessage[] = "original encoded resource is missing";
inline constexpr char kNoPrimaryMessage[] =
    "implicit default-primary branch has undefined source scratch flags; not admitted";
inline constexpr char kPrimaryOverlapsPreviewMessage[] =
    "source primary path overlaps preview buffer";
inline constexpr char kRetainedPoolCapacityMessage[] =
    "original retained sound pool outside verified capacity";
inline constexpr char kRetainedPoolOverflowMessage[] = "source retained sound pool overflow";
inline constexpr char kInvalidSoundIdMessage[] = "Invalid original SE identifier";
inline constexpr char kPreviewNameMessage[] = "Original descriptor name exceeds preview row";
inline constexpr char kPreviewPathMessage[] = "Original preview path exceeds descriptor row";
inline constexpr char kReceiptUnownedMessage[] =
    "media preload lacks an owned prepared generation or changed current presentation";
inline constexpr char kReceiptCoverageMessage[] =
    "media receipt does not cover all source dependencies";
inline constexpr char kReceiptAudioMessage[] =
    "media receipt omits original audio preparation/preservation";
inline constexpr char kReceiptIdentityMessage[] =
    "media receipt identity/type differs from source plan";
inline constexpr char kReceiptDigestMessage[] = "media receipt lacks original source SHA256";
inline constexpr char kReceiptEmptyMessage[] = "empty/log-only media receipt rejected";
inline constexpr char kReceiptImageShapeMessage[] = "invalid decoded image shape";
inline constexpr char kReceiptImageBytesMessage[] = "image receipt is not a complete RGBA frame";
inline constexpr char kReceiptVideoMessage[] = "video not actually decoded/prepared";
inline constexpr char kReceiptAudioFramesMessage[] = "audio not actually decoded/prepared";

// A NUL-terminated printable ASCII name of at most bound - 1 characters at address.
std::string read_media_name(GuestRam& ram, std::uint32_t address, std::uint32_t bound);
// The text after the name's last '.'; empty without one, or when it is the first or last
// character.
std::string_view media_extension(std::string_view name);
// The type row of the name's extension (0 when no row has it).
std::uint32_t media_type_of(GuestRam& ram, std::string_view name);
// The name with the text after its last '.' replaced.
std::string replace_extension(std::string_view name, std::string_view extension);
// The name after following its types' replacement extensions.
std::string normalise_extension(GuestRam& ram, std::string_view name);
// Writes the text and a NUL at address; returns address + the text's length.
std::uint32_t write_guest_string(GuestRam& ram, std::uint32_t address, std::string_view text);

// Runs the game's descriptor routine for one dependency name on the next nesting level's stack;
// when it rewrites the name, name and preview take its results. Returns whether it did. The
// preview row of guest memory is left as it was.
bool fill_preview_descriptor_rows(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  MediaActiveServices& services, std::string& name,
                                  std::string& preview);

// Raises on the first way the receipt falls short of the plan.
void check_receipt(const MediaPlan& plan, const MediaReceipt& receipt);

// The scene worker's resident rows, primary path and preview row.
void write_plan_rows(GuestRam& ram, const MediaPlan& plan);
// The retained sound pool and, when the plan has sound effects, the next sound-id bank.
void write_plan_sounds(GuestRam& ram, const MediaPlan& plan);

class MediaRequestPlanner {
 public:
  // The dispatcher runs the game's descriptor routine for a refreshing scene.
  explicit MediaRequestPlanner(const GuestCallDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  MediaPlan plan(GuestRam& ram, const ActiveMediaRequest& request,
                 MediaActiveServices& services) const;
  // plan, for a request that must be an active one.
  MediaPlan plan_active_media_request(GuestRam& ram, const ActiveMediaRequest& request,
                                      MediaActiveServices& services) const;

 private:
  const GuestCallDispatcher& dispatcher_;
};

}  // namespace hq7

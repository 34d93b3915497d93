#pragma once

// The game's checkpoint, served natively: the one-time set-up of the save state in guest memory
// (the card mutexes, the story program words, the live save header, the state records, the
// offsets of the registered objects, the save-area layout, the two checkpoint banks and the card
// directory image's address), the checkpoint routine 0x104E10 (active_card_bank), which has the
// eight section writers fill the active bank, and the section writers themselves
// (OriginalSaveWriter). Every store is journaled, so the caller's guest transaction decides
// whether a checkpoint survives.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"

namespace hq7 {

inline constexpr char kUnknownCardProgramMessage[] = "Unknown original card program";
inline constexpr char kInvalidRegistryCountMessage[] = "Invalid 10BBA0 registry count";
inline constexpr char kOversizedRegistryMessage[] = "Oversized 10BBA0 registry";
inline constexpr char kOversizedSaveAreaMessage[] = "Oversized original save area";
inline constexpr char kWorkspaceExceededMessage[] = "Original card exceeds reserved workspace";
inline constexpr char kInvalidActiveBankMessage[] = "Invalid active original memory-card bank";
inline constexpr char kMissingCheckpointBanksMessage[] =
    "104E10 requires the original checkpoint buffers";
inline constexpr char kUninitializedDirectoryMessage[] =
    "Uninitialized native memory-card directory";
inline constexpr char kUnknownSectionWriterMessage[] = "Unknown 104E10 section writer";
inline constexpr char kInvalidCheckpointRegistryMessage[] =
    "Invalid original checkpoint object registry";
// Followed by the class word as guest_address_text gives it ("0x10f4e1").
inline constexpr char kUnrecoveredSaveWriterMessage[] = "Unrecovered original save writer ";
inline constexpr char kScriptHistoryExceedsMessage[] =
    "Script history exceeds its original save allocation";
inline constexpr char kObjectExceedsSlotMessage[] = "Original save object exceeds its slot";
inline constexpr char kInvalidEndingCountMessage[] = "Invalid original ending count in checkpoint";
inline constexpr char kChartFlagsExceedAreaMessage[] = "1ADAB0 flags exceed their save area";
inline constexpr char kMissingChartQueryMessage[] =
    "Checkpoint header needs the time chart's position query";

// The fields of the game's ScriptData object that the registered-object section keeps.
struct SavedScriptData {
  // The class word of its class record.
  static constexpr std::uint32_t kClassWord = 0x10F4E0;
  // Blocks from here on are not the scenario's: the label name is then CheckpointSources'
  // kBlocklessLabel.
  static constexpr std::uint32_t kScenarioBlockLimit = 32;
  static constexpr std::uint32_t kCurrentBlock = 208;
  static constexpr std::uint32_t kCurrentLabel = 212;
  static constexpr std::uint32_t kMediaIndex = 224;
  // The five argument texts, 80 bytes, the first two of which the save header shows.
  static constexpr std::uint32_t kArgumentSlots = 228;
  static constexpr std::uint32_t kArgumentSlotsSize = 80;
  static constexpr std::uint32_t kSecondArgument = 244;
  // The label history: its entry count and the table's address, 8 bytes an entry.
  static constexpr std::uint32_t kHistoryEntryCount = 308;
  static constexpr std::uint32_t kHistoryTable = 312;
  static constexpr std::uint32_t kHistoryEntrySize = 8;
  // Where they lie in the object's save slot: the three words, the argument texts, the history
  // count, then the history.
  static constexpr std::uint32_t kSlotArguments = 12;
  static constexpr std::uint32_t kSlotHistoryCount = 92;
  static constexpr std::uint32_t kSlotHistory = 96;
};

// The time chart's current row and column.
struct ChartPair {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

// The time chart's position query, which the header section stores; the chart subsystem
// implements it over its ports of the chart routines.
class ChartPairQuery {
 public:
  virtual ~ChartPairQuery() = default;
  virtual ChartPair query_chart_pair(const RoutedCall& call) = 0;
};

// Copies bytes one by one until a NUL has been copied or CheckpointSources::kNameCopyLimit bytes
// were (then without a NUL).
void copy_save_name(GuestRam& ram, std::uint32_t destination, std::uint32_t source);
// The index of the first save code whose first two characters are the string's (a string that
// ends after its first character matches a code that ends there too), else
// CheckpointSources::kNoMatch.
std::uint8_t find_save_code(GuestRam& ram, std::uint32_t string);
// The scene number of a label name: after the two code characters and an optional lower-case
// letter, two decimal digits give 0..99; anything else gives 255.
std::uint8_t read_scene_number(GuestRam& ram, std::uint32_t string);
// A save header in its set-up state at header: the prefix with the fixed part's size, the
// new-game word set, the directory from the game's section table. Also clears the live header's
// argument texts, whatever header is.
void build_save_header(GuestRam& ram, std::uint32_t header);
// Writes SaveStateRecord::kResetWords at record.
void reset_state_record(GuestRam& ram, std::uint32_t record);
// The header's first 48 bytes: the signature text, a cleared clock, value's low 24 bits as the
// record size, then zeros.
void write_save_header_prefix(GuestRam& ram, std::uint32_t header, std::uint32_t value);
// Clears length bytes with journaled stores after one bounds check of the whole range.
void zero_guest_range(GuestRam& ram, std::uint32_t address, std::uint32_t length);

// The eight section writers of CheckpointSections, a replacement family of the router. The
// header section asks the chart query given here; without one it refuses.
class OriginalSaveWriter final : public ReplacementFamily {
 public:
  explicit OriginalSaveWriter(ChartPairQuery* chart = nullptr) : chart_(chart) {}

  // Sets the save state up inside a guest transaction of its own: on a fresh image everything;
  // on one that has it (a restored game) only the card mutexes, the card work area's address and,
  // for an older state, the card wake words. Any refusal leaves the image as it was.
  static void install(GuestRam& ram);

  static bool is_section_writer(std::uint32_t target);
  bool handles(std::uint32_t target) const override { return is_section_writer(target); }

  // The writer call.target() with a0 the section's place in a bank and a1 its save area (0 when
  // it has none); v0 = 1. Another address: std::invalid_argument.
  std::uint64_t call(const RoutedCall& call) override;

 private:
  ChartPairQuery* chart_;
};

// The checkpoint routine 0x104E10: 0 while saves are suppressed or the pending save is past
// waiting (its state word 2 or more); otherwise the eight sections go into the active bank (each
// writer reached through the router, the header last), the first checkpoint builds the card
// directory image and wakes worker B, the services' checkpoint flag is set, and the result is 1.
std::uint64_t active_card_bank(const RoutedCall& call);

class ActiveCardBank final : public SourceCallServer {
 public:
  std::uint64_t call(const RoutedCall& call) override { return active_card_bank(call); }
};

// The servers of the checkpoint, built once for the product (or a test) and registered by
// reference.
struct OriginalSaveServers {
  explicit OriginalSaveServers(ChartPairQuery* chart = nullptr) : writer(chart) {}

  OriginalSaveWriter writer;
  ActiveCardBank card_bank;

  // Registers both in their slots of registry, which must not outlive this object.
  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7

#pragma once

// The fixed regions of a session's guest memory and the fixed addresses that translated and
// native code share. Every region is a half-open range [begin, end). Where the game only fixes
// where a region starts, it reaches up to the next fixed region: that is its reservation.

#include <array>
#include <cstdint>
#include <string_view>

namespace hq7 {

// value rounded up to a multiple of alignment (a power of two), in 64 bits so that reservations
// near the top of the address space cannot wrap.
constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

struct GuestRegion {
  std::string_view name;
  std::uint32_t begin;
  std::uint32_t end;
};

// Fixed addresses that are not regions of their own.
inline constexpr std::uint32_t kGuestGp = 0x23DAF0;
// ra of every run at entry; a run is complete when it returns here.
inline constexpr std::uint32_t kReturnSentinel = 0x3FF000;
// Guest word holding the address of the game's manager record.
inline constexpr std::uint32_t kManagerAddressWord = 0x235E40;
// Word recorded by the watched store when the watched word rises.
inline constexpr std::uint32_t kWatchedStoreSource = 0x2387E4;
// Guest word holding the address of the game's save registration singleton (0 until one exists).
inline constexpr std::uint32_t kSaveAreaRegistryWord = 0x235CD8;
// TitleReturnRequest: the game sets it to 1 to leave the running game for the story chooser.
inline constexpr std::uint32_t kTitleReturnRequestWord = 0x238680;
// The game's table of loaded-file slots: slot n at kGuestFileSlots + 8 * n, address and size.
inline constexpr std::uint32_t kGuestFileSlots = 0x238AA8;
// The game executable's default hero (2 bytes) and heroine (4 bytes) names, NUL-terminated.
inline constexpr std::uint32_t kDefaultHeroName = 0x235E30;
inline constexpr std::uint32_t kDefaultHeroineName = 0x235E38;

// Stack tops of runs. A nesting level k (1 to 32) has the 16 KiB below 0x1A00000 + k * 0x4000.
inline constexpr std::uint32_t kNestedStacksBase = 0x1A00000;
inline constexpr std::uint32_t kNestedStackSize = 0x4000;
inline constexpr std::uint32_t kMaxNestingLevel = 32;
inline constexpr std::uint32_t kNestedStacksEnd =
    kNestedStacksBase + kMaxNestingLevel * kNestedStackSize;
constexpr std::uint32_t nested_stack_top(std::uint32_t level) {
  return kNestedStacksBase + level * kNestedStackSize;
}
inline constexpr std::uint32_t kStaffRollStackTop = 0x19FF000;
inline constexpr std::uint32_t kEntryStackTop = 0x141C000;
inline constexpr std::uint32_t kScratchpadStackTop = 0x70004000;

inline constexpr std::uint32_t kGameExecutableBase = 0x100000;
inline constexpr std::uint32_t kObjectArenaBase = 0x300000;
inline constexpr std::uint32_t kObjectArenaEnd = 0x400000;
inline constexpr std::uint32_t kScriptArenaBase = 0x400000;
inline constexpr std::uint32_t kScriptArenaEnd = 0x1000000;
inline constexpr std::uint32_t kSceneProvider = 0x1000000;
inline constexpr std::uint32_t kSceneRegistry = 0x1000040;
inline constexpr std::uint32_t kEffectTaskHeap = 0x1000200;
inline constexpr std::uint32_t kScenePackImage = 0x1100000;
inline constexpr std::uint32_t kSceneIndex = 0x1200000;
inline constexpr std::uint32_t kSceneIndexSize = 0x10000;
inline constexpr std::uint32_t kEndingList = 0x1300000;
inline constexpr std::array<std::uint32_t, 3> kChapterData = {0x1301000, 0x1310000, 0x1320000};
inline constexpr std::uint32_t kTimeChartWorkspace = 0x1330000;
inline constexpr std::uint32_t kTimeChartWorkspaceSize = 0x20000;
inline constexpr std::uint32_t kMigrationArena = 0x1350000;
inline constexpr std::uint32_t kMigrationArenaEnd = 0x1350800;
inline constexpr std::uint32_t kMigratedPanelBlockA = 0x1351200;
inline constexpr std::uint32_t kMigratedPanelBlockB = 0x1351280;
inline constexpr std::uint32_t kMigratedPanelBlockBSize = 280;
// Wake words of the card worker threads 0x103640 and 0x103CA0.
inline constexpr std::uint32_t kCardWakeWordB = 0x1353000;
inline constexpr std::uint32_t kCardWakeWordA = 0x1353004;
// A pending request for worker 0x103640, moved into its wake word before its first run.
inline constexpr std::uint32_t kCardRequestWord = 0x1353008;
// The card work area: the staged card slot table, up to the card thread records.
inline constexpr std::uint32_t kCardWorkArea = 0x1354000;
// Saved states (1 KiB each), priority words and 16 KiB stacks of the card worker threads
// 0x103CA0 (A) and 0x103640 (B).
inline constexpr std::uint32_t kCardThreadRecordA = 0x1357000;
inline constexpr std::uint32_t kCardThreadRecordB = 0x1357400;
inline constexpr std::uint32_t kCardThreadRecordsEnd = 0x1357800;
inline constexpr std::uint32_t kCardPriorityWordB = 0x1357C00;
inline constexpr std::uint32_t kCardPriorityWordA = 0x1357C04;
inline constexpr std::uint32_t kCardStackTopA = 0x135C000;
inline constexpr std::uint32_t kCardStackTopB = 0x1360000;
inline constexpr std::uint32_t kCardStacksBase = kCardStackTopA - 0x4000;
// The name input's bump arena: its top word and two address words, then the allocations.
inline constexpr std::uint32_t kNameInputArena = 0x1360000;
inline constexpr std::uint32_t kNameInputArenaEnd = 0x1380000;
// The two checkpoint banks (save buffers) of the save module, and the card directory image (the
// published card slot table) after them.
inline constexpr std::array<std::uint32_t, 2> kCheckpointBanks = {0x1380000, 0x13C0000};
inline constexpr std::uint32_t kCheckpointBankSize = 0x40000;
inline constexpr std::uint32_t kCardDirectoryImage = 0x1400000;
inline constexpr std::uint32_t kCardDirectoryImageSize = 3556;
inline constexpr std::uint32_t kEffectSlotWorkspaces = 0x1410000;
inline constexpr std::uint32_t kEffectSlotWorkspaceSize = 0x16000;
inline constexpr std::uint32_t kEffectSlotCount = 10;
// The work areas of the wind and the screen wipes, one per mode-2 slot, and the payloads of the
// letter-blur tasks, one per mode-three slot.
inline constexpr std::uint32_t kWipeWork = 0x14EC000;
inline constexpr std::uint32_t kWipeWorkStride = 5152;
inline constexpr std::uint32_t kLetterBlurPayloads = 0x14F9000;
inline constexpr std::uint32_t kLetterBlurPayloadStride = 64;
inline constexpr std::uint32_t kFontResource = 0x1500000;
inline constexpr std::uint32_t kDisplayFieldSize = 0x8C000;
// The one field the letter blur captures, 640 x 224 RGBA, in the game's own span past its loaded
// image.
inline constexpr std::uint32_t kLetterBlurField = 0x240000;
inline constexpr std::uint32_t kLetterBlurFieldSize = kDisplayFieldSize;
inline constexpr std::array<std::uint32_t, 2> kDisplayFields = {0x1700000, 0x178C000};
// The resident SAB files of the current scene: the pool's words, then the files' bytes.
inline constexpr std::uint32_t kSabPool = 0x1830000;
inline constexpr std::uint32_t kSabPoolEnd = 0x19B0000;
inline constexpr std::uint32_t kStaffRoll = 0x19B0000;
// The staff roll's last allocation: 0x2DF00 bytes at 0x19B8000.
inline constexpr std::uint32_t kStaffRollEnd = 0x19B8000 + 0x2DF00;
// The packets the staff roll draws each frame; its stack lies above them.
inline constexpr std::uint32_t kStaffPacketArea = 0x19E8000;
inline constexpr std::uint32_t kStaffPacketAreaEnd = 0x19FB000;
inline constexpr std::uint32_t kSingletonCounter = 0x1A80000;
inline constexpr std::uint32_t kSingletonObjects = 0x1A80010;
inline constexpr std::uint32_t kSingletonObjectBytes = 0x10000;
inline constexpr std::uint32_t kPanelDrawWordA = 0x1A90200;
inline constexpr std::uint32_t kPanelDrawWordB = 0x1A90210;
inline constexpr std::uint32_t kPanelRequestWord = 0x1A90220;
inline constexpr std::uint32_t kPanelPacketArea = 0x1AA0000;
inline constexpr std::uint32_t kPanelPacketAreaEnd = 0x1AC0000;
// The crash wipe's work areas, one per mode-2 slot: its view matrix and up to 400 pieces.
inline constexpr std::uint32_t kCrashWipeWork = 0x1C70000;
inline constexpr std::uint32_t kCrashWipeWorkStride = 0x1B000;
inline constexpr std::uint32_t kCrashWipeWorkEnd = kCrashWipeWork + 10 * kCrashWipeWorkStride;
// 32 records of 16 bytes searched by the card threads' thread lookup.
inline constexpr std::uint32_t kThreadRecords = 0x1E40900;
inline constexpr std::uint32_t kPadRecords = 0x1E41C60;
inline constexpr std::uint32_t kPadRecordSize = 304;
inline constexpr std::uint32_t kPadPortCount = 2;
inline constexpr std::uint32_t kInputOwnerWord = 0x1E497E0;
// The top page of guest memory stands for the private stack window of the native ports.
inline constexpr std::uint32_t kScalarStackWindow = 0x1FFF000;
inline constexpr std::uint32_t kScalarStackWindowSize = 0x1000;
inline constexpr std::uint32_t kScratchpadRegionBase = 0x70000000;
inline constexpr std::uint32_t kScratchpadRegionEnd = 0x70004000;

inline constexpr std::array kGuestRegions = {
    GuestRegion{"game executable", kGameExecutableBase, kObjectArenaBase},
    GuestRegion{"object arena", kObjectArenaBase, kObjectArenaEnd},
    GuestRegion{"script arena", kScriptArenaBase, kScriptArenaEnd},
    GuestRegion{"scene provider", kSceneProvider, kSceneRegistry},
    GuestRegion{"scene registry", kSceneRegistry, kEffectTaskHeap},
    GuestRegion{"effect task heap", kEffectTaskHeap, kScenePackImage},
    GuestRegion{"scene pack image", kScenePackImage, kSceneIndex},
    GuestRegion{"scene index", kSceneIndex, kSceneIndex + kSceneIndexSize},
    GuestRegion{"ending list", kEndingList, kChapterData[0]},
    GuestRegion{"chapter data 0", kChapterData[0], kChapterData[1]},
    GuestRegion{"chapter data 1", kChapterData[1], kChapterData[2]},
    GuestRegion{"chapter data 2", kChapterData[2], kTimeChartWorkspace},
    GuestRegion{"time chart workspace", kTimeChartWorkspace,
                kTimeChartWorkspace + kTimeChartWorkspaceSize},
    GuestRegion{"migration arena", kMigrationArena, kMigrationArenaEnd},
    GuestRegion{"migrated panel block A", kMigratedPanelBlockA, kMigratedPanelBlockB},
    GuestRegion{"migrated panel block B", kMigratedPanelBlockB,
                kMigratedPanelBlockB + kMigratedPanelBlockBSize},
    GuestRegion{"card wake words", kCardWakeWordB, kCardWakeWordA + 4},
    GuestRegion{"card request word", kCardRequestWord, kCardRequestWord + 4},
    GuestRegion{"card work area", kCardWorkArea, kCardThreadRecordA},
    GuestRegion{"card thread records", kCardThreadRecordA, kCardThreadRecordsEnd},
    GuestRegion{"card priority words", kCardPriorityWordB, kCardPriorityWordA + 4},
    GuestRegion{"card thread stacks", kCardStacksBase, kCardStackTopB},
    GuestRegion{"name input arena", kNameInputArena, kNameInputArenaEnd},
    GuestRegion{"checkpoint bank 0", kCheckpointBanks[0],
                kCheckpointBanks[0] + kCheckpointBankSize},
    GuestRegion{"checkpoint bank 1", kCheckpointBanks[1],
                kCheckpointBanks[1] + kCheckpointBankSize},
    GuestRegion{"card directory image", kCardDirectoryImage,
                kCardDirectoryImage + kCardDirectoryImageSize},
    GuestRegion{"effect slot workspaces", kEffectSlotWorkspaces,
                kEffectSlotWorkspaces + kEffectSlotCount* kEffectSlotWorkspaceSize},
    GuestRegion{"entry stack", kEffectSlotWorkspaces, kEntryStackTop},
    GuestRegion{"wipe work", kWipeWork, kWipeWork + kEffectSlotCount* kWipeWorkStride},
    GuestRegion{"letter-blur payloads", kLetterBlurPayloads,
                kLetterBlurPayloads + kEffectSlotCount* kLetterBlurPayloadStride},
    GuestRegion{"font resource", kFontResource, kDisplayFields[0]},
    GuestRegion{"display field 0", kDisplayFields[0], kDisplayFields[0] + kDisplayFieldSize},
    GuestRegion{"display field 1", kDisplayFields[1], kDisplayFields[1] + kDisplayFieldSize},
    GuestRegion{"SAB file pool", kSabPool, kSabPoolEnd},
    GuestRegion{"staff roll", kStaffRoll, kStaffRollEnd},
    GuestRegion{"staff roll spare", kStaffRollEnd, kStaffPacketArea},
    GuestRegion{"staff packet area", kStaffPacketArea, kStaffPacketAreaEnd},
    GuestRegion{"staff roll stack", kStaffPacketAreaEnd, kStaffRollStackTop},
    GuestRegion{"nested-call stacks", kNestedStacksBase, kNestedStacksEnd},
    GuestRegion{"singleton area", kSingletonCounter, kSingletonObjects + kSingletonObjectBytes},
    GuestRegion{"panel draw word A", kPanelDrawWordA, kPanelDrawWordA + 4},
    GuestRegion{"panel draw word B", kPanelDrawWordB, kPanelDrawWordB + 4},
    GuestRegion{"panel request word", kPanelRequestWord, kPanelRequestWord + 4},
    GuestRegion{"panel packet area", kPanelPacketArea, kPanelPacketAreaEnd},
    GuestRegion{"crash-wipe work", kCrashWipeWork, kCrashWipeWorkEnd},
    GuestRegion{"thread records", kThreadRecords, kThreadRecords + 32 * 16},
    GuestRegion{"pad records", kPadRecords, kPadRecords + kPadPortCount* kPadRecordSize},
    GuestRegion{"input owner word", kInputOwnerWord, kInputOwnerWord + 4},
    GuestRegion{"scalar stack window", kScalarStackWindow,
                kScalarStackWindow + kScalarStackWindowSize},
    GuestRegion{"scratchpad", kScratchpadRegionBase, kScratchpadRegionEnd},
    GuestRegion{"letter-blur field", kLetterBlurField, kLetterBlurField + kLetterBlurFieldSize},
};

// The accepted overlaps: the entry stack below 0x141C000 grows down into the workspace of effect
// slot 0, which must hold no payload while entries 0x120768 or 0x10C4E8 run; and the letter-blur
// field lies in the game's own span, past the part of the executable that is loaded.
inline constexpr std::array<std::array<std::string_view, 2>, 2> kKnownRegionOverlaps = {{
    {"effect slot workspaces", "entry stack"},
    {"game executable", "letter-blur field"},
}};

}  // namespace hq7

#pragma once

// The guest records and fixed guest addresses through which the game's memory-card library talks
// to the card: the entries served natively, the records they fill and the game data they read.

#include <cstdint>

namespace hq7 {

// The card library's I/O entries and the C-library routines the card code builds paths with.
struct CardLibraryEntries {
  static constexpr std::uint32_t kFileInfo = 0x161A38;
  static constexpr std::uint32_t kReadFile = 0x161AD0;
  static constexpr std::uint32_t kReadFileAlias = 0x161BA0;
  static constexpr std::uint32_t kWriteFile = 0x165990;
  static constexpr std::uint32_t kCheckDescriptor = 0x165FD0;
  static constexpr std::uint32_t kWriteSaveIcons = 0x166038;
  static constexpr std::uint32_t kCardInfo = 0x1661C0;
  static constexpr std::uint32_t kFindSave = 0x1663C0;
  static constexpr std::uint32_t kListDir = 0x1665D8;
  static constexpr std::uint32_t kDirSize = 0x166840;
  static constexpr std::uint32_t kStrchr = 0x1FBA18;
  static constexpr std::uint32_t kSprintf = 0x1FD6E0;
  static constexpr std::uint32_t kStrcpy = 0x1FDB50;
  static constexpr std::uint32_t kStrncpy = 0x1FE108;
};

// Game routines the library service runs.
struct CardSaveRoutines {
  // Resets the caller's request record when no save directory was found.
  static constexpr std::uint32_t kRecordInitialiser = 0x163EF8;
  static constexpr std::uint32_t kIconTemplateBuilder = 0x166C80;
  static constexpr std::uint32_t kIconSysBuilder = 0x166DF8;
};

// A parsed card path, which the descriptor calls consume: a card directory and a file inside it.
struct CardPathDescriptor {
  // The device number (the descriptor calls serve kDirectoryAndFile) and the unit digit, which
  // the calls take as a hold word: they do nothing while it is non-zero.
  static constexpr std::uint32_t kKind = 0;
  static constexpr std::uint32_t kHold = 4;
  static constexpr std::uint32_t kDevice = kKind;
  static constexpr std::uint32_t kUnit = kHold;
  static constexpr std::uint32_t kComponentCount = 8;
  // The device name without its unit digit, 16 bytes.
  static constexpr std::uint32_t kDeviceName = 12;
  // Up to four directory components of 16 bytes each, the first the directory.
  static constexpr std::uint32_t kComponents = 28;
  static constexpr std::uint32_t kDirectory = kComponents;
  static constexpr std::uint32_t kMaxComponents = 4;
  // The file name, rebuilt around each '.', 16 bytes.
  static constexpr std::uint32_t kFileName = 92;
  // The path behind the device prefix and its ':'.
  static constexpr std::uint32_t kFile = 108;
  static constexpr std::uint32_t kRest = kFile;
  // Every name field holds 15 characters and a NUL.
  static constexpr std::uint32_t kFieldSize = 16;

  static constexpr std::uint32_t kDirectoryAndFile = 5;

  static constexpr std::uint32_t component(std::uint32_t index) {
    return kComponents + kFieldSize * index;
  }
};

// The card library's date and time (seven signed words; arrays give each 32 bytes). The extra
// word is the least significant field of a comparison.
struct CardDateTime {
  static constexpr std::uint32_t kExtra = 0;
  static constexpr std::uint32_t kSecond = 4;
  static constexpr std::uint32_t kMinute = 8;
  static constexpr std::uint32_t kHour = 12;
  static constexpr std::uint32_t kDay = 16;
  static constexpr std::uint32_t kMonth = 20;
  static constexpr std::uint32_t kYear = 24;
  static constexpr std::uint32_t kSize = 28;
  static constexpr std::uint32_t kStride = 32;
};

// Six words filled by the file information call.
struct CardFileInfo {
  static constexpr std::uint32_t kWords = 6;
  static constexpr std::uint32_t kFoundKind = 5;
  static constexpr std::uint32_t kKind = 0;
  static constexpr std::uint32_t kSize = 12;
  static constexpr std::uint32_t kLast = 20;
};

struct CardReadRequest {
  static constexpr std::uint32_t kDestination = 0;
  static constexpr std::uint32_t kCapacity = 4;
  // In the caller's record (a0): 0 after a read, 2 when the file is absent.
  static constexpr std::uint32_t kCallerStatus = 40;
};

// Seven words filled by the card information call: its mode is the card port, its format the
// card's status code (0 for a card in port 0, 2 for the empty port 1).
struct CardInfoRecord {
  static constexpr std::uint32_t kCardWord = 0;
  static constexpr std::uint32_t kMode = 4;
  static constexpr std::uint32_t kChangeWord = 12;
  static constexpr std::uint32_t kFormat = 16;
  static constexpr std::uint32_t kStatus = kFormat;
  static constexpr std::uint32_t kFreeClusters = 20;
  static constexpr std::uint32_t kWords = 7;
};

// One listed entry (64 bytes).
struct CardDirRecord {
  static constexpr std::uint32_t kSize = 64;
  static constexpr std::uint32_t kAttribute = 0;
  static constexpr std::uint32_t kCardWord = 4;
  static constexpr std::uint32_t kMode = 8;
  static constexpr std::uint32_t kFileSize = 12;
  static constexpr std::uint32_t kName = 16;
  // The entry's CardDateTime, its extra word first.
  static constexpr std::uint32_t kReserved = 32;
  static constexpr std::uint32_t kDateTime = kReserved;
  static constexpr std::uint32_t kSecond = 36;
  static constexpr std::uint32_t kMinute = 40;
  static constexpr std::uint32_t kHour = 44;
  static constexpr std::uint32_t kDay = 48;
  static constexpr std::uint32_t kMonth = 52;
  static constexpr std::uint32_t kYear = 56;

  static constexpr std::uint32_t kMaxNameLength = 15;
  static constexpr std::uint32_t kFileAttribute = 2;
  static constexpr std::uint32_t kDirectoryAttribute = 1;
  // What card_find_save reports for a save directory whose marker holds the game's own bytes,
  // and for one whose marker holds anything else.
  static constexpr std::uint32_t kSaveAttribute = 2;
  static constexpr std::uint32_t kForeignSaveAttribute = 4;
};

// Game data the card service reads.
struct CardLibraryData {
  // Copied into every card information and directory record.
  static constexpr std::uint32_t kCardWord = 0x207E80;
  // The icon templates, one per card program kind (SaveModuleWords::kProgramKind).
  static constexpr std::uint32_t kIconTemplates = 0x1E43194;
  static constexpr std::uint32_t kIconTemplateSize = 964;
  static constexpr std::uint32_t kIconSources = 0x22D520;
  static constexpr std::uint32_t kIconSourceSize = 448;
  // The 964-byte icon.sys image the game builds, with its icon file name at offset 260.
  static constexpr std::uint32_t kIconSys = 0x1E43190;
  static constexpr std::uint32_t kIconSysSize = 964;
  static constexpr std::uint32_t kIconName = kIconSys + 260;
  // The save marker's 63 bytes; the icon padding file is copied from here too.
  static constexpr std::uint32_t kMarkerBytes = 0x22D348;
  static constexpr std::uint32_t kMarkerSize = 63;
  // Icon and padding together fill this many bytes (69 clusters).
  static constexpr std::uint32_t kIconAreaSize = 70656;
};

}  // namespace hq7

/*
 * Answers the game's memory-card library calls from the mounted MemoryCardVolume.
 * CardLibraryService::call picks a helper by target address; the helper takes its arguments from
 * guest registers, reads and fills guest memory, and hands back one word that call puts in v0.
 * Calls that start from a path descriptor go through read_descriptor first, and save icon files
 * are gathered and checked as a list before the volume changes. The service itself holds just the
 * marker prefix, so the volume is fetched from memory.services on each call.
 */
#include "persist/card_library_service.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "guest/guest_access.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/nested_guest_call.h"
#include "persist/card_library_records.h"
#include "persist/card_path_formatter.h"
#include "persist/card_volume_file.h"
#include "persist/save_module_words.h"

namespace hq7 {

namespace {

using Entries = CardLibraryEntries;

constexpr std::string_view kCardDevicePrefix = "mc0:";
// All ones, which signed code sees as -1: the result of a failed read or listing, and the filler
// for record fields that have no value.
constexpr std::uint32_t kNoValue = 0xFFFFFFFF;

MemoryCardVolume& volume_of(const GuestMemory& memory) {
  if (memory.services == nullptr || memory.services->card == nullptr) {
    throw std::runtime_error(kUnmountedCardMessage);
  }
  return *memory.services->card;
}

// Must stay in step with the switch in CardLibraryService::call: a target listed here without a
// case there falls into the descriptor branch and ends up in card_write_save_icons.
bool is_card_entry(std::uint32_t target) {
  switch (target) {
    case Entries::kFileInfo:
    case Entries::kReadFile:
    case Entries::kReadFileAlias:
    case Entries::kWriteFile:
    case Entries::kCheckDescriptor:
    case Entries::kWriteSaveIcons:
    case Entries::kCardInfo:
    case Entries::kFindSave:
    case Entries::kListDir:
    case Entries::kDirSize:
      return true;
    default:
      return false;
  }
}

std::uint32_t round_up_to_cluster(std::uint32_t bytes) {
  return card_clusters(bytes) * kCardClusterSize;
}

std::vector<std::uint8_t> read_guest_bytes(GuestRam& ram, std::uint32_t address,
                                           std::uint32_t count) {
  // The vector is sized before the read because ram.read gets no count of its own, just the buffer
  // to fill.
  std::vector<std::uint8_t> bytes(count);
  ram.read(address, bytes);
  return bytes;
}

// The card file that a "mc0:" path names, or null (no prefix, or no such file).
const CardFile* find_device_file(const MemoryCardVolume& volume, GuestMemory& memory,
                                 std::uint32_t path_address) {
  const std::string path = read_guest_string(memory, path_address);
  if (!path.starts_with(kCardDevicePrefix)) return nullptr;
  return volume.find_file(std::string_view(path).substr(kCardDevicePrefix.size()));
}

std::uint32_t card_file_info(const MemoryCardVolume& volume, GuestMemory& memory,
                             const GuestContext& context) {
  const std::uint32_t info = context.w(kA1);
  const CardFile* file = find_device_file(volume, memory, context.w(kA2));
  if (file != nullptr) {
    // A found file sets three words of the record and leaves the others as they were, whereas the
    // absent case below overwrites all six.
    guest_store32(memory, info + CardFileInfo::kKind, CardFileInfo::kFoundKind);
    guest_store32(memory, info + CardFileInfo::kSize,
                  static_cast<std::uint32_t>(file->bytes.size()));
    guest_store32(memory, info + CardFileInfo::kLast, 0);
    return 1;
  }
  constexpr std::array<std::uint32_t, CardFileInfo::kWords> kAbsent = {0,        kNoValue, 0,
                                                                       kNoValue, kNoValue, 2};
  for (std::uint32_t i = 0; i < kAbsent.size(); ++i)
    guest_store32(memory, info + 4 * i, kAbsent[i]);
  return 0;
}

std::uint32_t card_read_file(const MemoryCardVolume& volume, GuestMemory& memory,
                             const GuestContext& context) {
  const std::uint32_t caller = context.w(kA0);
  const std::uint32_t request = context.w(kA1);
  const CardFile* file = find_device_file(volume, memory, context.w(kA2));
  // A missing file is reported twice: status 2 in the caller's block and kNoValue as the result.
  // The request block is not read in that case.
  if (file == nullptr) {
    guest_store32(memory, caller + CardReadRequest::kCallerStatus, 2);
    return kNoValue;
  }
  const std::uint32_t destination = guest_load32(memory, request + CardReadRequest::kDestination);
  const std::uint32_t capacity = guest_load32(memory, request + CardReadRequest::kCapacity);
  // The file is cut to the room the request offers: 5000 bytes with a capacity of 4096 copy 4096,
  // and that count is returned. The status word is 0 even when the copy was cut.
  const std::uint32_t count = std::min(static_cast<std::uint32_t>(file->bytes.size()), capacity);
  for (std::uint32_t i = 0; i < count; ++i) guest_store8(memory, destination + i, file->bytes[i]);
  guest_store32(memory, caller + CardReadRequest::kCallerStatus, 0);
  return count;
}

// The two paths of a descriptor whose hold word is clear.
struct DescriptorPaths {
  std::string directory;
  std::string file;
};

std::optional<DescriptorPaths> read_descriptor(GuestMemory& memory, std::uint32_t descriptor) {
  // A set hold word ends the call before either path is read, so the strings need not be valid
  // then. CardLibraryService::call turns the empty optional into result 0.
  if (guest_load32(memory, descriptor + CardPathDescriptor::kHold) != 0) return std::nullopt;
  DescriptorPaths paths{read_guest_string(memory, descriptor + CardPathDescriptor::kDirectory),
                        read_guest_string(memory, descriptor + CardPathDescriptor::kFile)};
  // The slash is added before comparing so that a longer directory name does not pass: with
  // directory "SAVE", the file "SAVE/data" is accepted and "SAVEX/data" throws. Later code relies
  // on the file lying under the directory, since after_directory lists just that directory to
  // choose the time.
  if (guest_load32(memory, descriptor + CardPathDescriptor::kKind) !=
          CardPathDescriptor::kDirectoryAndFile ||
      !paths.file.starts_with(paths.directory + "/")) {
    throw std::runtime_error(kInvalidCardDescriptorMessage);
  }
  return paths;
}

// One second after the newest file of the directory, or 0 for an empty one. The game tells the
// copies of a save apart by their times, which count whole seconds, and reads the newest; a card
// written at once (where the console's card took seconds) would otherwise stamp a save and the
// one it follows with the same time, and a continue would read the older.
std::uint64_t after_directory(const MemoryCardVolume& volume, const std::string& directory) {
  std::uint64_t after = 0;
  for (const CardDirEntry& entry : volume.list_directory(directory + "/*")) {
    after = std::max(after, entry.modification_time + 1);
  }
  return after;
}

std::uint32_t card_write_file(MemoryCardVolume& volume, GuestMemory& memory,
                              const GuestContext& context, const DescriptorPaths& paths) {
  const std::uint32_t source = context.w(kA2);
  const std::uint32_t length = context.w(kA3);
  // The range is checked first because subspan does no bounds check of its own. The span then
  // looks straight into guest RAM without a copy.
  memory.ram.check(source, length);
  const std::span<const std::uint8_t> bytes =
      std::span<const std::uint8_t>(memory.ram.bytes()).subspan(source, length);
  return volume.open_file(paths.file, bytes, context.w(kA1) != 0,
                          after_directory(volume, paths.directory))
             ? 1
             : 0;
}

// Owns its bytes, so the whole set can be checked and then staged without reading guest RAM again.
struct StagedFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// True when open_file would take every file, in order: the room each one needs is checked
// against what the files before it leave.
bool card_has_room_for(const MemoryCardVolume& volume, const std::vector<StagedFile>& files) {
  // Signed and 64 bits wide, so that the clusters a replaced file gives back and those the new one
  // takes can be added and subtracted without unsigned wrap.
  std::int64_t free = volume.free_clusters();
  std::map<std::string, std::uint32_t> staged_clusters;
  for (const StagedFile& file : files) {
    std::uint32_t old_clusters = 0;
    // A path that occurs earlier in the list counts with its staged size, because by then that
    // version would have replaced the one on the card.
    if (const auto staged = staged_clusters.find(file.path); staged != staged_clusters.end()) {
      old_clusters = staged->second;
    } else if (const CardFile* existing = volume.find_file(file.path); existing != nullptr) {
      old_clusters = card_clusters(existing->bytes.size());
    }
    const std::uint32_t needed = card_clusters(file.bytes.size());
    // The clusters of the replaced file count as free. With 3 free, a 4-cluster file replacing a
    // 2-cluster one fits, since 4 is not above 5, and leaves 1 free for the files after it.
    if (needed > free + old_clusters) return false;
    free += static_cast<std::int64_t>(old_clusters) - needed;
    staged_clusters[file.path] = needed;
  }
  return true;
}

std::uint32_t card_write_save_icons(MemoryCardVolume& volume, GuestMemory& memory,
                                    CallerToken token, const GuestContext& context,
                                    const DescriptorPaths& paths, const std::string& marker_path) {
  const std::uint32_t icon_index = guest_load32(memory, SaveModuleWords::kProgramKind);
  // The index scales the table addresses below, so a value outside 1 to 3 must be stopped before a
  // guest routine runs with it.
  if (icon_index < 1 || icon_index > 3) throw std::runtime_error(kUnboundIconPrefixMessage);

  const GuestCallDispatcher& dispatcher = GuestRun::of(token).dispatcher;
  run_guest_entry(dispatcher, memory.ram, CardSaveRoutines::kIconTemplateBuilder,
                  CardLibraryData::kIconTemplates + CardLibraryData::kIconTemplateSize * icon_index,
                  CardLibraryData::kIconSources + CardLibraryData::kIconSourceSize * icon_index, 0,
                  0, memory.services, 0);
  // This run must come before icon.sys is read from kIconSys further down, as that address is the
  // routine's first argument. The second is the descriptor address from a0.
  run_guest_entry(dispatcher, memory.ram, CardSaveRoutines::kIconSysBuilder,
                  CardLibraryData::kIconSys, context.w(kA0), 0, 0, memory.services, 0);

  const std::string icon_name = read_guest_string(memory, CardLibraryData::kIconName);
  const std::vector<std::uint8_t>& icon = volume.icon(icon_name);

  std::vector<StagedFile> files;
  files.push_back({paths.directory + "/" + icon_name, icon});
  // The test also protects the unsigned subtraction below, which would wrap to a huge padding for
  // an icon larger than the area.
  if (icon.size() < CardLibraryData::kIconAreaSize) {
    // Rounded down to whole clusters, so a remainder smaller than one cluster gives 0 and no
    // icon.ali is added. An empty file would fail the check below.
    const std::uint32_t padding =
        (CardLibraryData::kIconAreaSize - static_cast<std::uint32_t>(icon.size())) /
        kCardClusterSize * kCardClusterSize;
    if (padding != 0) {
      files.push_back({paths.directory + "/icon.ali",
                       read_guest_bytes(memory.ram, CardLibraryData::kMarkerBytes, padding)});
    }
  }
  files.push_back(
      {paths.directory + "/icon.sys",
       read_guest_bytes(memory.ram, CardLibraryData::kIconSys, CardLibraryData::kIconSysSize)});
  // The marker is copied from the same RAM range and length that find_save later compares with,
  // which is how a save written by this game is recognised.
  files.push_back({marker_path, read_guest_bytes(memory.ram, CardLibraryData::kMarkerBytes,
                                                 CardLibraryData::kMarkerSize)});

  // A save directory is staged whole or not at all: every file is checked before the first is
  // staged, so a refusal leaves nothing of this call behind.
  for (const StagedFile& file : files) {
    if (!is_valid_card_path(file.path) || file.bytes.empty()) {
      throw std::invalid_argument(kInvalidMemoryCardFileMessage);
    }
  }
  // Both refusals are ordinary results for the game, so they return 0 and do not throw.
  if (volume.writes_refused() || !card_has_room_for(volume, files)) return 0;
  for (const StagedFile& file : files) {
    // After the checks above a refusal can only mean that card_has_room_for and open_file count
    // differently. Returning 0 here would hide a save directory staged in part.
    if (!volume.open_file(file.path, file.bytes, true)) {
      throw std::logic_error("Card room check disagrees with staging of " + file.path);
    }
  }
  return 1;
}

std::uint32_t card_info(const MemoryCardVolume& volume, GuestMemory& memory,
                        const GuestContext& context) {
  const std::uint32_t record = context.w(kA0);
  const std::uint32_t mode = context.w(kA1);
  // Starts as zeros and is stored whole, so words not set below reach the guest as 0 and no stale
  // contents remain. The record constants are byte offsets, hence the division by 4 to get an
  // index.
  std::array<std::uint32_t, CardInfoRecord::kWords> words{};
  words[CardInfoRecord::kCardWord / 4] = guest_load32(memory, CardLibraryData::kCardWord);
  words[CardInfoRecord::kMode / 4] = mode;
  words[CardInfoRecord::kFormat / 4] = mode != 0 ? 2 : 0;
  // The free count is given for mode 0 alone; another mode gets kNoValue here and format 2 above.
  words[CardInfoRecord::kFreeClusters / 4] = mode == 0 ? volume.free_clusters() : kNoValue;
  for (std::uint32_t i = 0; i < words.size(); ++i) guest_store32(memory, record + 4 * i, words[i]);
  return 1;
}

void write_dir_record(GuestMemory& memory, std::uint32_t record, const CardDirEntry& entry,
                      std::uint32_t attribute, std::uint32_t mode) {
  // Tested before the first store, so a name that is too long leaves the record untouched. Both
  // callers drop such names through game_sized_entries beforehand, which makes this a backstop.
  if (entry.name.size() > CardDirRecord::kMaxNameLength) {
    throw std::runtime_error(kCardNameTooLongMessage);
  }
  const CardCalendarTime time = card_calendar_time(entry.modification_time);
  guest_store32(memory, record + CardDirRecord::kAttribute, attribute);
  guest_store32(memory, record + CardDirRecord::kCardWord,
                guest_load32(memory, CardLibraryData::kCardWord));
  guest_store32(memory, record + CardDirRecord::kMode, mode);
  guest_store32(memory, record + CardDirRecord::kFileSize, entry.size);
  write_guest_string(memory, record + CardDirRecord::kName, entry.name);
  guest_store32(memory, record + CardDirRecord::kReserved, 0);
  guest_store32(memory, record + CardDirRecord::kSecond, time.second);
  guest_store32(memory, record + CardDirRecord::kMinute, time.minute);
  guest_store32(memory, record + CardDirRecord::kHour, time.hour);
  guest_store32(memory, record + CardDirRecord::kDay, time.day);
  guest_store32(memory, record + CardDirRecord::kMonth, time.month);
  guest_store32(memory, record + CardDirRecord::kYear, static_cast<std::uint32_t>(time.year));
}

// The listing without the names that the game's 16-byte name field cannot hold: such an entry
// (a foreign or edited card) is left out as if it were not on the card, so the standing card
// requests that list and search the card every frame go on.
std::vector<CardDirEntry> game_sized_entries(std::vector<CardDirEntry> entries) {
  // The order of the remaining entries is kept, which matters to find_save because it looks at the
  // first one.
  std::erase_if(entries, [](const CardDirEntry& entry) {
    return entry.name.size() > CardDirRecord::kMaxNameLength;
  });
  return entries;
}

std::uint32_t entry_attribute(const CardDirEntry& entry) {
  return entry.is_directory != 0 ? CardDirRecord::kDirectoryAttribute
                                 : CardDirRecord::kFileAttribute;
}

std::uint32_t card_list_dir(const MemoryCardVolume& volume, GuestMemory& memory,
                            const GuestContext& context) {
  const std::uint32_t table = context.w(kA0);
  const std::uint32_t maximum = context.w(kA2);
  const std::uint32_t mode = context.w(kA3);
  const std::string request = read_guest_string(memory, context.w(kT0));
  // Only mode 0 is listed. Other modes return before the table is touched, though the request
  // string has already been read.
  if (mode != 0) return kNoValue;
  std::vector<CardDirEntry> entries = game_sized_entries(volume.list_directory(request));
  // A slash means the request looks inside a directory, where marker files are hidden. A request
  // such as "*" has none, so names beginning with 'B' stay in the listing.
  if (request.find('/') != std::string::npos) entries = hide_marker_files(std::move(entries));
  // The limit applies after the filtering, so hidden entries take no place in the caller's table.
  const std::uint32_t count = std::min(static_cast<std::uint32_t>(entries.size()), maximum);
  for (std::uint32_t k = 0; k < count; ++k) {
    write_dir_record(memory, table + CardDirRecord::kSize * k, entries[k],
                     entry_attribute(entries[k]), mode);
  }
  return count;
}

// Adds up the cluster-rounded sizes of the listed entries plus an allowance that grows with their
// number. Marker files are skipped and do not use up the limit of 16.
std::uint32_t card_dir_size(const MemoryCardVolume& volume, GuestMemory& memory,
                            const GuestContext& context) {
  if (context.w(kA0) != 0) return 0;
  constexpr std::uint32_t kMaxCounted = 16;
  std::uint32_t counted = 0;
  std::uint32_t total = 0;
  for (const CardDirEntry& entry :
       volume.list_directory(read_guest_string(memory, context.w(kA1)))) {
    if (!entry.name.empty() && entry.name.front() == 'B') continue;
    total += round_up_to_cluster(entry.size);
    if (++counted == kMaxCounted) break;
  }
  // For three entries the first part is 3 * 512 + 512 = 2048, cut down to whole clusters, and a
  // fixed 2048 is added. When nothing was counted the total stays 0, without the fixed part.
  if (counted != 0) total += (counted * 512 + 512) / kCardClusterSize * kCardClusterSize + 2048;
  return total;
}

}  // namespace

std::vector<CardDirEntry> hide_marker_files(std::vector<CardDirEntry> entries) {
  // The empty name is tested first because front() on an empty string is undefined.
  std::erase_if(entries, [](const CardDirEntry& entry) {
    return !entry.name.empty() && entry.name.front() == 'B';
  });
  return entries;
}

// Traced for 0 seconds: days is 719468, era 4, day_of_era 135080, year_of_era 369 and day_of_year
// 306, which gives month_index 10, day 1, month 1 and year 369 + 1600 + 1 = 1970.
CardCalendarTime card_calendar_time(std::uint64_t seconds) {
  // Days to a civil date in the proleptic Gregorian calendar, counted in 400-year eras that begin
  // on 1 March so that the leap day ends each year.
  const std::int64_t days = static_cast<std::int64_t>(seconds / 86400) + 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days so that dividing by 365 is exact: one less per four years, one back
  // per century. The last term matters for day 146096 alone, which would otherwise fall in year
  // 400 of an era that ends with 399.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and each run of five from there has 153 days. Day 306 gives 1532
  // / 153 = 10, which is January.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::uint32_t day =
      static_cast<std::uint32_t>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const std::uint32_t month =
      static_cast<std::uint32_t>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February close a year that began in March, so they belong to the next civil year.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint64_t in_day = seconds % 86400;
  // The year passes through a signed 16-bit value, so those above 32767 wrap: 40000 becomes
  // -25536.
  return {static_cast<std::int32_t>(static_cast<std::int16_t>(year)),
          month,
          day,
          static_cast<std::uint32_t>(in_day / 3600),
          static_cast<std::uint32_t>(in_day / 60 % 60),
          static_cast<std::uint32_t>(in_day % 60)};
}

CardLibraryService::CardLibraryService(std::string product_code)
    : marker_prefix_("BI" + std::move(product_code)) {}

// With product code "XX", directory "SAVE" gives "SAVE/BIXXSAVE". The leading 'B' of the file name
// is what hide_marker_files and card_dir_size go by.
std::string CardLibraryService::marker_path(std::string_view directory) const {
  std::string path(directory);
  path += '/';
  path += marker_prefix_;
  path += directory;
  return path;
}

bool CardLibraryService::call(GuestMemory& memory, CallerToken token, std::uint32_t target,
                              GuestContext& context) const {
  // Other targets leave before volume_of, so a call that has nothing to do with the card does not
  // throw when none is mounted.
  if (!is_card_entry(target)) return false;
  MemoryCardVolume& volume = volume_of(memory);
  std::uint32_t result = 0;
  switch (target) {
    case Entries::kFileInfo:
      result = card_file_info(volume, memory, context);
      break;
    case Entries::kReadFile:
    case Entries::kReadFileAlias:
      result = card_read_file(volume, memory, context);
      break;
    case Entries::kCardInfo:
      result = card_info(volume, memory, context);
      break;
    case Entries::kFindSave:
      result = find_save(volume, memory, token, context);
      break;
    case Entries::kListDir:
      result = card_list_dir(volume, memory, context);
      break;
    case Entries::kDirSize:
      result = card_dir_size(volume, memory, context);
      break;
    default: {
      // The descriptor calls.
      const std::optional<DescriptorPaths> paths = read_descriptor(memory, context.w(kA0));
      if (!paths) {
        result = 0;
      } else if (target == Entries::kCheckDescriptor) {
        // Reaching this point is the whole check: the hold word was clear and read_descriptor
        // accepted both paths.
        result = 1;
      } else if (target == Entries::kWriteFile) {
        result = card_write_file(volume, memory, context, *paths);
      } else {
        result = card_write_save_icons(volume, memory, token, context, *paths,
                                       marker_path(paths->directory));
      }
      break;
    }
  }
  // Written last because find_save may run a guest routine on this same context, and whatever that
  // leaves in v0 must give way to the result.
  context.set_w(kV0, result);
  return true;
}

std::uint32_t CardLibraryService::find_save(const MemoryCardVolume& volume, GuestMemory& memory,
                                            CallerToken token, GuestContext& context) const {
  const std::uint32_t mode = context.w(kA1);
  const std::string request = read_guest_string(memory, context.w(kA2));
  std::vector<CardDirEntry> entries;
  // Another mode leaves the list empty and so takes the same way out as a search that finds
  // nothing.
  if (mode == 0) entries = game_sized_entries(volume.list_directory(request));

  // The marker belongs to the directory that was found, whatever pattern found it.
  const CardFile* marker = nullptr;
  // Only the first entry decides. A directory without its marker empties the list, so later
  // matches are not tried; a plain file needs no marker and is reported as it is.
  if (!entries.empty() && entries.front().is_directory != 0) {
    marker = volume.find_file(marker_path(entries.front().name));
    if (marker == nullptr) {
      entries.clear();
    } else {
      // The record shows the marker's size in place of the directory's own.
      entries.front().size = static_cast<std::uint32_t>(marker->bytes.size());
    }
  }

  if (entries.empty()) {
    const TranslatedFunction initialiser =
        GuestRun::of(token).dispatcher.table().at(CardSaveRoutines::kRecordInitialiser);
    // The routine runs on the caller's own context, so it sees the argument registers as the game
    // set them; just pc is changed to its entry.
    context.pc = CardSaveRoutines::kRecordInitialiser;
    initialiser(token, context, memory);
    return 0;
  }

  const CardDirEntry& entry = entries.front();
  std::uint32_t attribute = CardDirRecord::kSaveAttribute;
  if (marker != nullptr) {
    // The vectors must agree in length as well as content, so a marker of another size counts as
    // foreign.
    const bool own_marker =
        marker->bytes ==
        read_guest_bytes(memory.ram, CardLibraryData::kMarkerBytes, CardLibraryData::kMarkerSize);
    attribute = own_marker ? CardDirRecord::kSaveAttribute : CardDirRecord::kForeignSaveAttribute;
  }
  write_dir_record(memory, context.w(kA0), entry, attribute, mode);
  return 1;
}

}  // namespace hq7

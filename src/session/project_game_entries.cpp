// The game session's entries that bind it to the player's save directory and memory card, that
// continue or start a story on the card by running the game's own card code, and the direct ways
// into the script that the verification modes take on a session that has run no frame.

#include "session/project_game_entries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "guest/guest_transaction.h"
#include "guest/manager_record.h"
#include "guest/memory_map.h"
#include "guest/native_access_budget.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "platform/atomic_file_replace.h"
#include "script/cue_queue.h"
#include "script/cue_semaphores.h"
#include "script/script_data_record.h"
#include "session/project_game.h"

namespace hq7 {

namespace {

using SD = ScriptDataRecord;
using W = SystemRecordWords;

constexpr std::uint32_t kLastCardSlot = CardEntryWords::kSlotCount - 1;
// Upper limits on the passes, so that card code that does not finish ends in an error instead of
// an endless loop.
constexpr std::uint32_t kCardPassCount = 1200;
constexpr std::uint32_t kScanPassCount = 180;
constexpr std::uint64_t kCardPassBudget = NativeAccessBudget::kAdvanceCount;
// The fixed seed of the temporary session of a card scan.
constexpr std::uint32_t kScanSeed = 0x1105;

// The game's card routines.
struct CardRoutine {
  // The first four entries form two pairs for run_card_passes. In both pairs the start routine
  // answers non-zero once it has started, and the poll routine answers zero once it has finished.
  static constexpr std::uint32_t kReaderStart = 0x105928;
  static constexpr std::uint32_t kReaderPoll = 0x104CE0;
  static constexpr std::uint32_t kNewGameSetup = 0x105538;
  static constexpr std::uint32_t kNewGamePoll = 0x104C18;
  static constexpr std::uint32_t kRequestStarter = 0x1031C8;
  static constexpr std::uint32_t kScanRequest = 0x107518;
  // The entry that runs the continued game's first step.
  static constexpr std::uint32_t kContinue = GuestRunEntries::kEntryStackB;
};

// The script routines the diagnostic entries run: to a block's label, to a block's offset, the
// default context's command lookup and the font object reset.
struct DiagnosticRoutine {
  static constexpr std::uint32_t kMoveToLabel = 0x10DB48;
  static constexpr std::uint32_t kMoveToBlock = 0x10D830;
  static constexpr std::uint32_t kCommandLookup = 0x120308;
  static constexpr std::uint32_t kFontObjectReset = 0x12F1D0;
};

// Word b + kBlockCodeBoundary of a script block: where its code begins.
constexpr std::uint32_t kBlockCodeBoundary = 1072;
constexpr std::uint32_t kDefaultContextWord = 0x235F3C;
constexpr std::array<std::uint8_t, 8> kOpeningFontRecord = {94, 96, 98, 100, 84, 86, 69, 65};
// The opening's font preference record, as an offset of block 0 of each story.
constexpr std::uint32_t kOpeningRecordDi2 = 19'699;
constexpr std::uint32_t kOpeningRecordDi4 = 27'355;
constexpr std::uint32_t kOpeningRecordOther = 3'622;

// The staff roll's start in the resident scene pack: '#', 0, '*', 0, the cue's name and a zero.
constexpr std::array<char, 24> kStaffrollStart = {'#', 0,   '*', 0,   'o', 'y', 'a', ' ',
                                                  's', 't', 'a', 'f', 'f', 'r', 'o', 'l',
                                                  'l', '_', 's', 't', 'a', 'r', 't', 0};
// Non-zero once the credits run.
constexpr std::uint32_t kCreditsRunningWord = 0x236828;

// The card folder lies beside the system record: a record at saves/system.bin gives
// saves/memory-card.
std::filesystem::path card_folder_of(const std::filesystem::path& system_record_path) {
  return system_record_path.parent_path() / "memory-card";
}

// The whole file, or nothing when it does not open.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty vector, which callers can tell apart from a file that did not
  // open.
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool starts_with_record_magic(GuestRam& ram, std::uint32_t record) {
  std::array<std::uint8_t, W::kMagicBytes> magic{};
  ram.read(record, magic);
  return std::memcmp(magic.data(), W::kMagic, W::kMagicBytes) == 0;
}

// The game's card code on a new session, pass by pass with both card worker threads, each pass in
// a budget and a transaction of its own: `start` runs until it answers true, then `poll` after the
// threads in every pass until it answers true (the card code has finished). `finished` runs after
// that pass's commit, inside its budget. False when the passes ran out first.
template <typename Start, typename Poll, typename Finished>
bool run_card_passes(const SessionHost& host, GuestRam& ram, MemoryCardVolume& card, Start start,
                     Poll poll, Finished finished) {
  bool started = false;
  for (std::uint32_t pass = 0; pass < kCardPassCount; ++pass) {
    const NativeAccessBudget budget(ram, kCardPassBudget);
    GuestTransaction transaction(ram);
    // The answer is kept across passes, so start is not called again after it succeeds. The pass
    // in which it succeeds already runs the threads and the first poll.
    if (!started) started = start();
    host.card_threads().run(ram, card, kCardWorkerA.entry);
    host.card_threads().run(ram, card, kCardWorkerB.entry);
    const bool done = started && poll();
    // Committing before finished means that an exception from finished leaves this pass's guest
    // writes in place, whereas one from start, the threads or poll leaves the pass uncommitted.
    transaction.commit();
    if (done) {
      finished();
      return true;
    }
  }
  return false;
}

// A new session of the story bound to the save root, as the card entries start from.
std::unique_ptr<ProjectGame> bound_session(const SessionHost& host,
                                           const std::filesystem::path& root,
                                           std::string_view story,
                                           const std::filesystem::path& system_record,
                                           std::optional<std::uint32_t> seed = std::nullopt) {
  auto game = std::make_unique<ProjectGame>(host, root, story, seed);
  game->set_save_root(system_record);
  return game;
}

}  // namespace

// Slots count from 0 in guest memory and from 1 in file names: slot 0 of story di2 gives di2-1
// plus the save extension, in the system record's folder.
std::filesystem::path ProjectGame::autosave_path(std::uint32_t slot) const {
  return system_record_path_.parent_path() /
         (story_ + "-" + std::to_string(slot + 1) + kSessionSaveExtension);
}

// The result points into this session, so it must not outlive it. The task heap and sound status
// keep their defaults.
SourceServices ProjectGame::card_services() {
  SourceServices services;
  services.media_backend = &media_backend_;
  services.card = &card_;
  services.image_services = &image_services_;
  return services;
}

void ProjectGame::set_save_root(const std::filesystem::path& system_record_path) {
  // Without a save directory the card is an empty one that never reaches a file.
  if (system_record_path.empty()) {
    card_.load_memory_only();
  } else {
    card_.load(card_folder_of(system_record_path));
  }
  // Stored only after the card has loaded, so a load that throws leaves the old path in place, and
  // before the restore, which reads it.
  system_record_path_ = system_record_path;
  restore_system_record();
}

// Writes the system record again from the copy held in a loaded autosave. serve_save_request
// writes the autosave first and the record second, so the autosave on disk can be ahead of the
// record. The copy is used only if the loaded file is the autosave of the current slot, the copy
// carries the expected magic and stamp, and the file on disk still ends as it did when loaded. If
// one of these tests fails, the function returns and changes nothing.
void ProjectGame::restore_system_record() {
  if (card_record_bound_ || system_record_path_.empty() || loaded_save_path_.empty()) return;
  if (ram_.load32(W::kAutosaveOn) == 0 || ram_.load32(W::kRequestCode) != 0) return;
  const std::uint32_t slot = ram_.load32(W::kAutosaveSlot);
  const std::uint32_t next_copy = ram_.load32(W::kNextCopy);
  const std::uint32_t size = ram_.load32(W::kSizeWord);
  // The three values come from guest memory and are checked before they form a file name, an index
  // into two copies and a buffer length.
  if (slot > kLastCardSlot || next_copy > 1 || size < W::kMinSize || size > W::kMaxSize) return;

  const std::filesystem::path autosave = autosave_path(slot);
  // The comparison is textual, after removing parts such as "./"; links on the disk are not
  // resolved.
  if (autosave.lexically_normal() != loaded_save_path_.lexically_normal()) return;
  // kNextCopy names the copy to be filled next, so the other one is the latest: a value of 0
  // selects copy 1, whose address lies 4 bytes after kCopies.
  const std::uint32_t record = ram_.load32(W::kCopies + 4 * (next_copy ^ 1));
  // The sum is taken in 64 bits because an address near the top of the 32-bit range would wrap and
  // pass. This test must stay first, as the magic and stamp tests read memory at record.
  if (std::uint64_t{record} + size > kGuestRamSize || !starts_with_record_magic(ram_, record) ||
      ram_.load32(record + W::kStamp) != ram_.load32(W::kStampWord)) {
    return;
  }
  try {
    // Held across both the check of the file's end and the write, so that another holder of the
    // lock cannot replace the autosave between them.
    const platform::CardWriterLock lock = lock_save_directory(system_record_path_);
    const std::optional<std::vector<std::uint8_t>> file = read_whole_file(autosave);
    const std::size_t trailer = loaded_save_trailer_.size();
    // The size test comes first because the subtraction from end() would otherwise leave the
    // file's bytes. A file saved again since loading with another trailer fails the comparison,
    // and the record is left alone.
    if (file && file->size() >= trailer &&
        std::equal(loaded_save_trailer_.begin(), loaded_save_trailer_.end(),
                   file->end() - static_cast<std::ptrdiff_t>(trailer))) {
      std::vector<std::uint8_t> bytes(size);
      ram_.read(record, bytes);
      write_system_record(bytes);
    }
  } catch (const std::system_error& e) {
    // A lock failure is kept as a message and the session goes on; exceptions of other types pass
    // to the caller.
    system_record_error_ = e.what();
  }
}

// Turns standard exceptions into text in system_record_error_, so a caller that depends on the
// write must test that string afterwards, as serve_save_request does.
void ProjectGame::write_system_record(std::span<const std::uint8_t> bytes) {
  try {
    const std::optional<std::vector<std::uint8_t>> file = read_whole_file(system_record_path_);
    // Passing both ends makes the comparison cover length as well, so a file that is only a prefix
    // of the new bytes is rewritten. An identical file is not touched, and this counts as success.
    if (!file || !std::equal(file->begin(), file->end(), bytes.begin(), bytes.end())) {
      platform::atomic_file_replace(system_record_path_, bytes, true);
    }
    system_record_error_.clear();
  } catch (const std::exception& e) {
    system_record_error_ = e.what();
  }
}

// Continues a story from a card slot. The game's reader runs pass by pass until it reports an end,
// then the request starter and the continue routine run once on the loaded state. The session is
// returned only if all of this succeeds; an exception at any point destroys it.
std::unique_ptr<ProjectGame> ProjectGame::open_card_record(
    const SessionHost& host, const std::filesystem::path& root, std::string_view story,
    const std::filesystem::path& system_record, std::uint32_t slot) {
  if (slot > kLastCardSlot) throw std::invalid_argument(kInvalidCardSlotMessage);
  std::unique_ptr<ProjectGame> game = bound_session(host, root, story, system_record);
  GuestRam& ram = game->ram_;
  const GuestCallDispatcher& dispatcher = host.dispatcher();
  SourceServices services = game->card_services();
  const bool read = run_card_passes(
      host, ram, game->card_,
      [&] {
        return call_guest_plain(dispatcher, ram, CardRoutine::kReaderStart, 0, slot, &services) !=
               0;
      },
      [&] {
        // A non-zero answer means that the reader is still working. The result word is read only
        // after a zero answer, and 1 is the one value accepted.
        if (call_guest_plain(dispatcher, ram, CardRoutine::kReaderPoll, CardEntryWords::kResult, 0,
                             &services) != 0) {
          return false;
        }
        if (ram.load32(CardEntryWords::kResult) != 1) {
          throw std::runtime_error(kCardReaderRejectedMessage);
        }
        return true;
      },
      [] {});
  if (!read) throw std::runtime_error(kCardReaderUnfinishedMessage);

  game->card_record_bound_ = true;
  NestedGuestCall(dispatcher, ram, CardRoutine::kRequestStarter, 0, 0, 0, 0, &services);
  // The continue routine runs outside advance, so the media frame that run_native_step would open
  // has to be opened here and closed on both ways out.
  game->media_backend_.begin_media_frame();
  try {
    call_guest_plain(dispatcher, ram, CardRoutine::kContinue, 0, 0, &services);
  } catch (...) {
    game->media_backend_.end_media_frame(false);
    throw;
  }
  game->media_backend_.end_media_frame(true);
  return game;
}

std::unique_ptr<ProjectGame> ProjectGame::start_card_game(
    const SessionHost& host, const std::filesystem::path& root, std::string_view story,
    const std::filesystem::path& system_record, std::uint32_t slot, bool overwrite) {
  // Unlike open_card_record, this entry refuses an empty save path, because the new record has to
  // reach a file.
  if (slot > kLastCardSlot || system_record.empty()) {
    throw std::invalid_argument(kInvalidNewGameDestinationMessage);
  }
  if (!overwrite) {
    // The scan uses a session of its own, so the one created below starts without traces of it.
    const std::vector<std::uint32_t> occupied = scan_card(host, root, story, system_record);
    if (std::find(occupied.begin(), occupied.end(), slot) != occupied.end()) {
      throw std::runtime_error(kNewGameSlotOccupiedMessage);
    }
  }
  std::unique_ptr<ProjectGame> game = bound_session(host, root, story, system_record);
  GuestRam& ram = game->ram_;
  const GuestCallDispatcher& dispatcher = host.dispatcher();
  SourceServices services = game->card_services();
  const bool written = run_card_passes(
      host, ram, game->card_,
      [&] {
        return NestedGuestCall(dispatcher, ram, CardRoutine::kNewGameSetup, 0, slot, 1, 0,
                               &services) != 0;
      },
      [&] {
        return NestedGuestCall(dispatcher, ram, CardRoutine::kNewGamePoll, CardEntryWords::kResult,
                               0, 0, 0, &services) == 0;
      },
      [&] {
        // The card's pending writes are committed further down, so a refused result throws before
        // they are.
        if (ram.load32(CardEntryWords::kResult) != 1) {
          throw std::runtime_error(kNewGameRecordRejectedMessage);
        }
        NestedGuestCall(dispatcher, ram, CardRoutine::kRequestStarter, 0, 0, 0, 0, &services);
        // Without overwrite a record already on the disk is never replaced.
        game->card_.commit(!overwrite);
        game->card_record_bound_ = true;
      });
  if (!written) throw std::runtime_error(kNewGameWriteUnfinishedMessage);
  return game;
}

std::vector<std::uint32_t> ProjectGame::scan_card(const SessionHost& host,
                                                  const std::filesystem::path& root,
                                                  std::string_view story,
                                                  const std::filesystem::path& system_record) {
  // Without a card file no slot can be occupied, and the cost of starting a session is saved.
  if (!std::filesystem::exists(card_folder_of(system_record) / "card.bin")) return {};
  std::unique_ptr<ProjectGame> game = bound_session(host, root, story, system_record, kScanSeed);
  GuestRam& ram = game->ram_;
  // The scan runs without a media backend.
  SourceServices services = game->card_services();
  services.media_backend = nullptr;
  for (std::uint32_t pass = 0; pass < kScanPassCount; ++pass) {
    {
      const NativeAccessBudget budget(ram, kCardPassBudget);
      GuestTransaction transaction(ram);
      // The request is repeated in each pass until the scan reports its end, and only worker B
      // runs, unlike in run_card_passes.
      call_guest_plain(host.dispatcher(), ram, CardRoutine::kScanRequest,
                       CardEntryWords::kScanFinished, 0, &services);
      host.card_threads().run(ram, game->card_, kCardWorkerB.entry);
      transaction.commit();
    }
    // Read after the inner block has committed the pass; any value but 1 leads to another pass.
    if (ram.load32(CardEntryWords::kScanFinished) != 1) continue;
    std::vector<std::uint32_t> occupied;
    for (std::uint32_t k = 0; k < CardEntryWords::kSlotCount; ++k) {
      // Slots are reported from 0 in ascending order: words 1, 0, 1 give slots 0 and 2.
      if (ram.load32(CardEntryWords::kSlotOccupied + 4 * k) == 1) occupied.push_back(k);
    }
    return occupied;
  }
  throw std::runtime_error(kCardScanUnfinishedMessage);
}

// Works only on a session that has run no frame. The offset counts from the script image, so the
// routine receives an absolute guest address: base 0x1000 and offset 0x20 give 0x1020.
void ProjectGame::direct_entry(std::uint32_t block, std::uint32_t offset) {
  if (frame_count_ != 0 || frame_complete_) throw std::logic_error(kDirectEntryNotFreshMessage);
  const std::uint32_t script_data = ram_.load32(cold_result_.manager + ManagerRecord::kScriptData);
  GuestTransaction transaction(ram_);
  host_.router().call(host_.dispatcher(), ram_, DiagnosticRoutine::kMoveToLabel, script_data, block,
                      offset + ram_.load32(script_data + SD::kImageBase), 0, nullptr);
  transaction.commit();
}

void ProjectGame::probe_record(std::uint32_t block, std::uint32_t offset) {
  // The block number is checked here because it indexes the block table below.
  if (frame_count_ != 0 || block >= SD::kScenarioBlockLimit || frame_complete_) {
    throw std::logic_error(kRecordProbeNotFreshMessage);
  }
  const std::uint32_t script_data = ram_.load32(cold_result_.manager + ManagerRecord::kScriptData);
  const std::uint32_t block_address = ram_.load32(script_data + SD::kBlockTable + 4 * block);
  const std::uint32_t record = ram_.load32(script_data + SD::kImageBase) + offset;
  // A zero entry in the table means that there is no block to read a boundary from.
  if (block_address == 0) throw std::invalid_argument(kBadRecordOffsetMessage);
  const std::uint32_t boundary = ram_.load32(block_address + kBlockCodeBoundary);
  // The move routine takes a distance from the start of the block's code. With the boundary at
  // 0x5000, a record at 0x5010 passes 0x10, while one at 0x4FFF would wrap to 0xFFFFFFFF and is
  // refused.
  if (record < boundary) throw std::invalid_argument(kBadRecordOffsetMessage);
  GuestTransaction transaction(ram_);
  host_.router().call(host_.dispatcher(), ram_, DiagnosticRoutine::kMoveToBlock, script_data, block,
                      record - boundary, 0, nullptr);
  transaction.commit();
}

void ProjectGame::check_default_context() {
  const std::uint32_t opening = story_ == "di2"   ? kOpeningRecordDi2
                                : story_ == "di4" ? kOpeningRecordDi4
                                                  : kOpeningRecordOther;
  // probe_record also enforces the fresh session. It commits its move by itself, so a failure
  // further down does not take that move back.
  probe_record(0, opening);
  const std::uint32_t manager = cold_result_.manager;
  const std::uint32_t script_data = ram_.load32(manager + ManagerRecord::kScriptData);
  GuestTransaction transaction(ram_);
  const std::uint32_t mode = ram_.load32(manager + ManagerRecord::kModeObject);
  if (mode != ram_.load32(kDefaultContextWord)) {
    throw std::runtime_error(kExpectedDefaultContextMessage);
  }
  for (const std::uint8_t expected : kOpeningFontRecord) {
    // The read pointer is loaded again on each turn, since the command lookup between two turns
    // can move it. Each byte is compared before its lookup runs.
    if (ram_.load8(ram_.load32(script_data + SD::kReadPointer0)) != expected) {
      throw std::runtime_error(kOpeningFontRecordMessage);
    }
    host_.router().call(host_.dispatcher(), ram_, DiagnosticRoutine::kCommandLookup, mode, manager,
                        0, 0, nullptr);
  }
  host_.router().call(host_.dispatcher(), ram_, DiagnosticRoutine::kFontObjectReset, 0, 0, 0, 0,
                      nullptr);
  transaction.commit();
}

// Starts the credits without playing up to them: it finds the staff roll's opening bytes in the
// resident scene pack, makes them the current cue and runs the cue processor once. Only a fresh
// session of one of the three named stories is accepted.
void ProjectGame::direct_credit_entry() {
  if (frame_count_ != 0 || frame_complete_) throw std::logic_error(kDirectCreditNotFreshMessage);
  if (story_ != "di2" && story_ != "di4" && story_ != "vi4v") {
    throw std::logic_error(kUnknownStaffProgramMessage);
  }
  // The disc table gives the pack's length, which bounds the copy and the search.
  const std::uint32_t pack_size =
      member_identity(host_.disc().tables(), story_member(story_, ".spk")).size;
  std::vector<std::uint8_t> pack(pack_size);
  ram_.read(kScenePackImage, pack);
  // The pattern contains zero bytes, so all 24 entries are compared as unsigned bytes instead of
  // as a C string.
  const auto found = std::search(
      pack.begin(), pack.end(), kStaffrollStart.begin(), kStaffrollStart.end(),
      [](std::uint8_t byte, char expected) { return byte == static_cast<std::uint8_t>(expected); });
  if (found == pack.end()) throw std::runtime_error(kMissingStaffrollStartMessage);
  // Turns the position in the copy back into a guest address: a match at 0x40 gives
  // kScenePackImage + 0x40.
  const std::uint32_t start =
      kScenePackImage + static_cast<std::uint32_t>(std::distance(pack.begin(), found));

  GuestTransaction transaction(ram_);
  ram_.store32(CueQueue::kCurrentCue, start);
  SourceServices services;
  services.media_backend = &media_backend_;
  services.sound_status = &mixer_;
  services.image_services = &image_services_;
  run_cue_function(RoutedCall{host_.dispatcher(), host_.router(), ram_,
                              SourceCall{CueRoutines::kCueProcessor, 0, 0, 0, 0, &services}});
  // Tested before the commit, so credits that did not start leave the transaction uncommitted,
  // with the cue pointer stored above in it.
  if (ram_.load32(kCreditsRunningWord) == 0) throw std::runtime_error(kCreditsNotStartedMessage);
  transaction.commit();
}

}  // namespace hq7

#include "persist/card_library_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/source_services.h"
#include "persist/card_library_records.h"
#include "persist/card_path_formatter.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::append_trace;
using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::kTraceBase;
using fixtures::message_of;
using fixtures::read_trace;
using Entries = CardLibraryEntries;

// 2000-02-29 12:34:56 UTC.
constexpr std::uint64_t kNow = 951827696;
constexpr char kProductCode[] = "ABCD-12345";
constexpr char kIconName[] = "view.ico";

// Guest RAM areas spaced so that one test's buffers do not run into each other. The largest read
// capacity used, 4096 bytes at kSource, ends exactly where kIconNameSource begins.
constexpr std::uint32_t kPath = 0x210000;
constexpr std::uint32_t kRecord = 0x211000;
constexpr std::uint32_t kRequest = 0x212000;
constexpr std::uint32_t kDescriptor = 0x213000;
constexpr std::uint32_t kTable = 0x214000;
constexpr std::uint32_t kSource = 0x218000;
constexpr std::uint32_t kIconNameSource = 0x219000;
constexpr std::uint32_t kCardWordValue = 0x5EED;

// Byte i is seed + 7 * i modulo 256, so pattern(3, 4) is 4, 11, 18. As 7 is odd, no value repeats
// within 256 bytes, and a copy shifted by a few bytes or taken from another seed compares unequal.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Stand-ins of the game routines the service runs.
std::uint64_t icon_template_builder(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // These two arguments become the first two trace entries, which show the table rows the service
  // picked for the current program kind.
  append_trace(g, ctx.w(kA0));
  append_trace(g, ctx.w(kA1));
  return g.ret();
}

// Builds the icon.sys image at a0 with the icon name taken from kIconNameSource.
std::uint64_t icon_sys_builder(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t image = ctx.w(kA0);
  // The filler goes in first because the name is then laid over it at offset 260. Bytes after the
  // name's terminator stay 0x5A, so the test can predict the whole image.
  for (std::uint32_t i = 0; i < CardLibraryData::kIconSysSize; ++i) g.store8(image + i, 0x5A);
  // There is no length limit: the loop stops only after it has copied a zero byte, so
  // kIconNameSource must hold a terminated string.
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t byte = g.load8(kIconNameSource + i);
    g.store8(image + 260 + i, byte);
    if (byte == 0) break;
  }
  append_trace(g, ctx.w(kA1));
  return g.ret();
}

// Leaves two signs that it ran: 0x1D1D in the caller's record and its own address in the trace.
// The 77 in v0 is there to be replaced, since a failed search must still return 0 to the guest.
std::uint64_t record_initialiser(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(ctx.w(kA0), 0x1D1D);
  append_trace(g, CardSaveRoutines::kRecordInitialiser);
  ctx.set_w(kV0, 77);
  return g.ret();
}

// Mounts an empty in-memory card and fills the guest words the service reads, so that a test only
// adds its own files and arguments. CardSaveSearchTest builds on it with committed saves.
class CardLibraryServiceTest : public testing::Test {
 protected:
  CardLibraryServiceTest() {
    machine_.table.add(CardSaveRoutines::kIconTemplateBuilder, icon_template_builder);
    machine_.table.add(CardSaveRoutines::kIconSysBuilder, icon_sys_builder);
    machine_.table.add(CardSaveRoutines::kRecordInitialiser, record_initialiser);
    volume_.load_memory_only();
    services_.card = &volume_;
    run_.memory.services = &services_;
    // The padding source runs on past the marker bytes, over the icon index word.
    ram().write(CardLibraryData::kMarkerBytes, marker_bytes_);
    // This must come before the program kind is stored below, as the pattern covers that word and
    // would replace the index with filler.
    ram().write(CardLibraryData::kMarkerBytes + CardLibraryData::kMarkerSize,
                pattern(CardLibraryData::kIconAreaSize, 9));
    ram().store32(CardLibraryData::kCardWord, kCardWordValue);
    // The index 2 shows up as the factor 2 in the table addresses that the icon test expects in
    // the trace.
    ram().store32(SaveModuleWords::kProgramKind, 2);
    put_string(kIconNameSource, kIconName);
    volume_.set_icon(kIconName, pattern(1024, 3));
  }

  GuestRam& ram() { return machine_.ram; }
  // Writes size() + 1 bytes so that the terminator goes along; guest string reads depend on it. It
  // writes to RAM directly and cannot reach the scratchpad.
  void put_string(std::uint32_t address, const std::string& text) {
    ram().write(address,
                std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
  }
  std::string string_at(std::uint32_t address) { return read_guest_string(run_.memory, address); }
  void set(int reg, std::uint32_t value) { run_.context.set_w(reg, value); }
  // Expects the formatter to serve the target, then returns only the low 32 bits of v0. A test
  // that cares about sign extension has to read the full register itself.
  std::uint32_t call(std::uint32_t target) {
    EXPECT_TRUE(formatter_.call(run_.memory, run_.run.token(), target, run_.context));
    return run_.context.w(kV0);
  }
  // Stages the file and commits it at once, replacing the contents of a path that already exists.
  // The assertion returns from this helper only, so the calling test would carry on after a
  // failure.
  void commit_file(const std::string& path, std::vector<std::uint8_t> bytes) {
    ASSERT_TRUE(volume_.open_file(path, bytes, true));
    volume_.commit(false);
  }
  // The directory name occurs twice, as folder and as the end of the file name: SAVE01 gives
  // SAVE01/BIABCD-12345SAVE01.
  std::string marker_of(const std::string& directory) {
    return directory + "/BI" + kProductCode + directory;
  }
  // Writes a descriptor that is not held and points a0 at it. Kind 5 is the one the descriptor
  // check accepts, so a test passes another kind only to provoke a refusal.
  void put_descriptor(const std::string& directory, const std::string& file,
                      std::uint32_t kind = 5) {
    ram().store32(kDescriptor + CardPathDescriptor::kKind, kind);
    ram().store32(kDescriptor + CardPathDescriptor::kHold, 0);
    put_string(kDescriptor + CardPathDescriptor::kDirectory, directory);
    put_string(kDescriptor + CardPathDescriptor::kFile, file);
    set(kA0, kDescriptor);
  }
  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::vector<std::uint32_t> words(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> result(count);
    for (std::uint32_t i = 0; i < count; ++i) result[i] = word(address + 4 * i);
    return result;
  }

  // The order of these members matters: run_ is built from machine_, and the constructor body uses
  // marker_bytes_, which is initialised before that body starts.
  GuestMachine machine_;
  HandRun run_{machine_};
  MemoryCardVolume volume_{[] { return kNow; }};
  SourceServices services_;
  CardPathFormatter formatter_{kProductCode};
  const std::vector<std::uint8_t> marker_bytes_ = pattern(CardLibraryData::kMarkerSize, 1);
};

TEST_F(CardLibraryServiceTest, CardEntriesNeedAMountedCard) {
  // Without services there is no card to reach, and each entry listed must report that before it
  // looks at its arguments, which are not set up here.
  run_.memory.services = nullptr;
  for (std::uint32_t target :
       {Entries::kFileInfo, Entries::kReadFile, Entries::kReadFileAlias, Entries::kWriteFile,
        Entries::kCheckDescriptor, Entries::kWriteSaveIcons, Entries::kCardInfo, Entries::kFindSave,
        Entries::kListDir, Entries::kDirSize}) {
    EXPECT_EQ(message_of([&] { call(target); }), kUnmountedCardMessage) << target;
  }
}

TEST_F(CardLibraryServiceTest, FileInfoFindsOnlyDevicePathsOfExistingFiles) {
  commit_file("SAVE01/data", pattern(1500, 0));
  // The 0xAB filler shows which words a successful lookup leaves alone: only words 0, 3 and 5
  // change, with the file size 1500 in word 3.
  ram().write(kRecord, std::vector<std::uint8_t>(24, 0xAB));
  set(kA1, kRecord);
  set(kA2, kPath);
  put_string(kPath, "mc0:SAVE01/data");
  EXPECT_EQ(call(Entries::kFileInfo), 1u);
  EXPECT_EQ(words(kRecord, 6),
            (std::vector<std::uint32_t>{5, 0xABABABAB, 0xABABABAB, 1500, 0xABABABAB, 0}));

  // The first path names an existing file but lacks the device prefix, the second has the prefix
  // but no file, and the third is a device name without its colon. A failed lookup overwrites all
  // six words, so nothing of the previous record is left.
  for (const char* absent : {"SAVE01/data", "mc0:SAVE01/none", "mc0"}) {
    put_string(kPath, absent);
    EXPECT_EQ(call(Entries::kFileInfo), 0u) << absent;
    EXPECT_EQ(words(kRecord, 6),
              (std::vector<std::uint32_t>{0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 2}));
  }
}

TEST_F(CardLibraryServiceTest, ReadCopiesAtMostTheCapacity) {
  const std::vector<std::uint8_t> data = pattern(100, 4);
  commit_file("SAVE01/data", data);
  put_string(kPath, "mc0:SAVE01/data");
  ram().store32(kRequest + CardReadRequest::kDestination, kSource);
  set(kA0, kRecord);
  set(kA1, kRequest);
  set(kA2, kPath);

  ram().store32(kRequest + CardReadRequest::kCapacity, 40);
  // A guard byte just past the capacity: a read that copied 41 of the 100 bytes would overwrite
  // it.
  ram().store8(kSource + 40, 0xEE);
  EXPECT_EQ(call(Entries::kReadFile), 40u);
  std::vector<std::uint8_t> copied(41);
  ram().read(kSource, copied);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 40, copied.begin()));
  EXPECT_EQ(copied[40], 0xEE);
  EXPECT_EQ(word(kRecord + CardReadRequest::kCallerStatus), 0u);

  // With room for 4096 bytes the alias returns the file's own length, 100, and not the capacity.
  ram().store32(kRequest + CardReadRequest::kCapacity, 4096);
  EXPECT_EQ(call(Entries::kReadFileAlias), 100u);

  put_string(kPath, "SAVE01/data");
  EXPECT_EQ(call(Entries::kReadFile), 0xFFFFFFFFu);
  // The failure value fills all 64 bits of the register, which call() cannot show because it
  // returns the low word only.
  EXPECT_EQ(run_.context.r(kV0), ~std::uint64_t{0});
  EXPECT_EQ(word(kRecord + CardReadRequest::kCallerStatus), 2u);
}

TEST_F(CardLibraryServiceTest, DescriptorCalls) {
  // A held descriptor is not even read.
  ram().store32(kDescriptor + CardPathDescriptor::kHold, 1);
  // These 400 bytes have no terminator near the start, so an entry that read the directory string
  // would end in an error instead of returning 0.
  ram().write(kDescriptor + CardPathDescriptor::kDirectory, std::vector<std::uint8_t>(400, 'x'));
  set(kA0, kDescriptor);
  for (std::uint32_t target :
       {Entries::kWriteFile, Entries::kCheckDescriptor, Entries::kWriteSaveIcons}) {
    EXPECT_EQ(call(target), 0u);
  }

  put_descriptor("SAVE01", "SAVE01/data");
  EXPECT_EQ(call(Entries::kCheckDescriptor), 1u);
  // Each row breaks one rule: the wrong kind, a file in another directory, no slash after the
  // directory, and a directory that is only a prefix of the real one. Comparing leading characters
  // alone would let the last two through.
  for (const auto& [directory, file, kind] :
       std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
           {"SAVE01", "SAVE01/data", 4},
           {"SAVE01", "SAVE02/data", 5},
           {"SAVE01", "SAVE01data", 5},
           {"SAVE", "SAVE01/data", 5}}) {
    put_descriptor(directory, file, kind);
    EXPECT_EQ(message_of([&] { call(Entries::kCheckDescriptor); }), kInvalidCardDescriptorMessage)
        << file;
  }

  put_descriptor("SAVE01", "SAVE01/data");
  ram().write(kSource, pattern(300, 5));
  set(kA2, kSource);
  set(kA3, 300);
  set(kA1, 0);
  // With a1 at 0 the entry does not create a file: SAVE01/data does not exist yet, so the result
  // is 0 and nothing is staged. With a1 at 1 the same call creates it.
  EXPECT_EQ(call(Entries::kWriteFile), 0u);
  EXPECT_TRUE(volume_.pending().empty());
  set(kA1, 1);
  EXPECT_EQ(call(Entries::kWriteFile), 1u);
  EXPECT_EQ(volume_.find_file("SAVE01/data")->bytes, pattern(300, 5));
  set(kA1, 0);
  set(kA3, 10);
  EXPECT_EQ(call(Entries::kWriteFile), 1u);
  // Now that the file exists, a1 at 0 is enough. The write replaces the whole contents, so the 300
  // bytes shrink to 10 and no old tail remains.
  EXPECT_EQ(volume_.find_file("SAVE01/data")->bytes, pattern(10, 5));

  // The source must lie in guest RAM, as one range.
  set(kA2, kScratchpadBase);
  EXPECT_EQ(message_of([&] { call(Entries::kWriteFile); }), kGuestRamOutOfRangeMessage);
  set(kA2, kGuestRamSize - 4);
  // The count is still 10, so a source starting 4 bytes before the end of RAM would run 6 bytes
  // past it.
  EXPECT_EQ(message_of([&] { call(Entries::kWriteFile); }), kGuestRamOutOfRangeMessage);
}

// The card's clock stands still here: each file the game writes is still later than every file
// already in its directory, so that the newer of a save's copies is the one written last.
TEST_F(CardLibraryServiceTest, AWrittenFileIsLaterThanTheFilesOfItsDirectory) {
  commit_file("SAVE01/other", pattern(10, 1));
  // A file in another directory, which must not influence the times given out in SAVE01.
  commit_file("SAVE02/data", pattern(10, 1));
  ram().write(kSource, pattern(300, 5));
  set(kA1, 1);
  set(kA2, kSource);
  set(kA3, 300);
  std::vector<std::uint64_t> times;
  for (const char* file : {"SAVE01/GAMEF1", "SAVE01/GAMEF2", "SAVE01/GAMEF1"}) {
    put_descriptor("SAVE01", file);
    set(kA1, 1);
    set(kA2, kSource);
    set(kA3, 300);
    ASSERT_EQ(call(Entries::kWriteFile), 1u) << file;
    times.push_back(volume_.find_file(file)->modification_time);
  }
  // SAVE01/other holds kNow, so the first write gets kNow + 1. The later ones step past files that
  // are still pending, and rewriting GAMEF1 moves it beyond GAMEF2 to kNow + 3.
  EXPECT_EQ(times, (std::vector<std::uint64_t>{kNow + 1, kNow + 2, kNow + 3}));
  // A directory of its own starts from the clock.
  put_descriptor("SAVE03", "SAVE03/GAMEF1");
  set(kA1, 1);
  ASSERT_EQ(call(Entries::kWriteFile), 1u);
  EXPECT_EQ(volume_.find_file("SAVE03/GAMEF1")->modification_time, kNow);
}

TEST_F(CardLibraryServiceTest, SaveIconsStageTheWholeSaveDirectory) {
  put_descriptor("SAVE01", "SAVE01/data");
  EXPECT_EQ(call(Entries::kWriteSaveIcons), 1u);
  // The first two values are table bases advanced by the program kind 2, in steps of 964 and 448
  // bytes. The third is a1 of the icon.sys builder, which receives the descriptor's address.
  EXPECT_EQ(read_trace(ram()),
            (std::vector<std::uint32_t>{0x1E43194 + 964 * 2, 0x22D520 + 448 * 2, kDescriptor}));
  std::vector<std::uint8_t> icon_sys(964, 0x5A);
  std::copy(std::begin(kIconName), std::end(kIconName), icon_sys.begin() + 260);
  // The padding file is copied from the marker bytes onwards.
  std::vector<std::uint8_t> padding(69632);
  ram().read(CardLibraryData::kMarkerBytes, padding);
  const CardFileMap expected = {
      {"SAVE01/view.ico", {pattern(1024, 3), kNow}},
      {"SAVE01/icon.ali", {padding, kNow}},
      {"SAVE01/icon.sys", {icon_sys, kNow}},
      {marker_of("SAVE01"), {marker_bytes_, kNow}},
  };
  // All four files carry kNow itself: unlike kWriteFile, this entry does not push a file's time
  // past its neighbours in the directory.
  EXPECT_EQ(volume_.pending(), expected);
  // Staged files already take up room before any commit. The 71 clusters of 1024 bytes are 1 for
  // the icon, 68 for the padding, 1 for icon.sys and 1 for the marker.
  EXPECT_EQ(volume_.free_clusters(), 8192u - 71u);
}

TEST_F(CardLibraryServiceTest, SaveIconsOfALargeIconHaveNoPaddingFile) {
  // 70656 is the sum of the icon and padding sizes in the previous test, 1024 + 69632. An icon of
  // that size leaves nothing to pad, so three files are staged instead of four.
  volume_.set_icon(kIconName, pattern(70656, 3));
  put_descriptor("SAVE01", "SAVE01/data");
  EXPECT_EQ(call(Entries::kWriteSaveIcons), 1u);
  EXPECT_EQ(volume_.pending().size(), 3u);
  EXPECT_EQ(volume_.find_file("SAVE01/icon.ali"), nullptr);
}

TEST_F(CardLibraryServiceTest, SaveIconsRefusals) {
  put_descriptor("SAVE01", "SAVE01/data");
  for (std::uint32_t index : {0u, 4u}) {
    ram().store32(SaveModuleWords::kProgramKind, index);
    EXPECT_EQ(message_of([&] { call(Entries::kWriteSaveIcons); }), kUnboundIconPrefixMessage);
  }
  // Index 1 has a prefix, so the call gets as far as looking up the icon. The name comes from the
  // built icon.sys image, and the volume has no icon called other.ico.
  ram().store32(SaveModuleWords::kProgramKind, 1);
  put_string(kIconNameSource, "other.ico");
  EXPECT_EQ(message_of([&] { call(Entries::kWriteSaveIcons); }),
            std::string(kMissingCardIconMessage) + "other.ico");
  EXPECT_TRUE(volume_.pending().empty());
}

TEST_F(CardLibraryServiceTest, SaveIconsThatDoNotAllFitStageNothing) {
  // 71 clusters are needed: icon 1, padding 68, icon.sys 1, marker 1. With 70 free the first
  // three would fit and the marker would not.
  commit_file("FILL/data", std::vector<std::uint8_t>((8192 - 70) * 1024, 1));
  put_descriptor("SAVE01", "SAVE01/data");
  EXPECT_EQ(call(Entries::kWriteSaveIcons), 0u);
  EXPECT_TRUE(volume_.pending().empty());
  EXPECT_EQ(volume_.free_clusters(), 70u);

  // Committing the same path again shrinks FILL/data by one cluster. That frees the 71st, and the
  // staged save then fills the card exactly.
  commit_file("FILL/data", std::vector<std::uint8_t>((8192 - 71) * 1024, 1));
  EXPECT_EQ(call(Entries::kWriteSaveIcons), 1u);
  EXPECT_EQ(volume_.free_clusters(), 0u);
}

TEST_F(CardLibraryServiceTest, SaveIconsRewriteAnExistingSaveDirectoryInItsOwnRoom) {
  put_descriptor("SAVE01", "SAVE01/data");
  ASSERT_EQ(call(Entries::kWriteSaveIcons), 1u);
  volume_.commit(false);
  // The committed save holds 71 clusters and this file takes the rest. The rewrite can succeed
  // only if the room of the files it replaces counts as available.
  commit_file("FILL/data", std::vector<std::uint8_t>((8192 - 71) * 1024, 1));
  ASSERT_EQ(volume_.free_clusters(), 0u);
  EXPECT_EQ(call(Entries::kWriteSaveIcons), 1u);
  EXPECT_EQ(volume_.pending().size(), 4u);
}

// Once the card is reread past a refused commit, both writing entries fail as on a card that
// cannot be written and stage nothing, until the frame's commit.
TEST_F(CardLibraryServiceTest, RefusedWritesFailBothWritingEntriesUntilTheCommit) {
  ram().write(kSource, pattern(300, 5));
  volume_.reread_refusing_writes();
  for (const bool refused : {true, false}) {
    put_descriptor("SAVE01", "SAVE01/data");
    set(kA1, 1);
    set(kA2, kSource);
    set(kA3, 300);
    EXPECT_EQ(call(Entries::kWriteFile), refused ? 0u : 1u);
    EXPECT_EQ(call(Entries::kWriteSaveIcons), refused ? 0u : 1u);
    // Five files are one from kWriteFile and four from the icons. In the refused pass nothing is
    // pending, yet the commit below still lifts the refusal for the second pass.
    EXPECT_EQ(volume_.pending().size(), refused ? 0u : 5u);
    volume_.commit(false);
  }
}

TEST_F(CardLibraryServiceTest, CardInfo) {
  commit_file("SAVE01/data", pattern(1025, 0));
  set(kA0, kRecord);
  set(kA1, 0);
  EXPECT_EQ(call(Entries::kCardInfo), 1u);
  // The second word repeats a1. For 0 the sixth word holds the free clusters: 1025 bytes occupy 2
  // of them, so 8192 - 2 = 8190.
  EXPECT_EQ(words(kRecord, 7), (std::vector<std::uint32_t>{kCardWordValue, 0, 0, 0, 0, 8190, 0}));
  set(kA1, 3);
  EXPECT_EQ(call(Entries::kCardInfo), 1u);
  // For a1 = 3 the fifth word becomes 2 and the sixth is all ones, so a caller cannot read a free
  // count from this form.
  EXPECT_EQ(words(kRecord, 7),
            (std::vector<std::uint32_t>{kCardWordValue, 3, 0, 0, 2, 0xFFFFFFFF, 0}));
}

// Commits three directories that differ in their marker: SAVE01 has the expected marker bytes,
// SAVE02 a marker with other contents, and SAVE03 none. The constructor uses EXPECT because the
// ASSERT macros return from the function, which a constructor does not allow.
class CardSaveSearchTest : public CardLibraryServiceTest {
 protected:
  CardSaveSearchTest() {
    EXPECT_TRUE(volume_.open_file(marker_of("SAVE01"), marker_bytes_, true));
    EXPECT_TRUE(volume_.open_file("SAVE01/data", pattern(1500, 0), true));
    EXPECT_TRUE(volume_.open_file("SAVE01/icon.sys", pattern(964, 0), true));
    EXPECT_TRUE(volume_.open_file(marker_of("SAVE02"), pattern(10, 8), true));
    EXPECT_TRUE(volume_.open_file("SAVE03/data", pattern(5, 0), true));
    volume_.commit(false);
  }

  struct DirRecord {
    std::uint32_t attribute, card_word, mode, size;
    std::string name;
    std::vector<std::uint32_t> time;  // reserved, second, minute, hour, day, month, year
    bool operator==(const DirRecord&) const = default;
  };
  // Reads one 64-byte record. The name field starts at offset 16 and the time words at 32, so a
  // name has room for 15 characters and its terminator.
  DirRecord record_at(std::uint32_t address) {
    return {word(address),      word(address + 4),       word(address + 8),
            word(address + 12), string_at(address + 16), words(address + 32, 7)};
  }
  const std::vector<std::uint32_t> kNowFields = {0, 56, 34, 12, 29, 2, 2000};
};

TEST_F(CardSaveSearchTest, FindSaveReportsTheFirstDirectoryWithItsMarker) {
  struct Case {
    std::string request;
    std::uint32_t mode;
    std::uint32_t result;
    DirRecord record;
  };
  // For a directory request the size is that of the marker, 63 or 10 bytes, while the name is the
  // directory's. The first word is 2 for the expected marker and 4 for the differing one. A
  // request with a slash describes the matching file itself.
  const std::vector<Case> cases = {
      {"SAVE01", 0, 1, {2, kCardWordValue, 0, 63, "SAVE01", kNowFields}},
      {"SAVE02", 0, 1, {4, kCardWordValue, 0, 10, "SAVE02", kNowFields}},
      // The marker belongs to the directory found, not to the pattern that found it.
      {"SAVE0*", 0, 1, {2, kCardWordValue, 0, 63, "SAVE01", kNowFields}},
      {"*02", 0, 1, {4, kCardWordValue, 0, 10, "SAVE02", kNowFields}},
      {"SAVE01/d*", 0, 1, {2, kCardWordValue, 0, 1500, "data", kNowFields}},
  };
  for (const Case& c : cases) {
    put_string(kRequest, c.request);
    set(kA0, kRecord);
    set(kA1, c.mode);
    set(kA2, kRequest);
    EXPECT_EQ(call(Entries::kFindSave), c.result) << c.request;
    EXPECT_EQ(record_at(kRecord), c.record) << c.request;
  }
  // An empty trace shows that the game's initialiser stays out of a successful search.
  EXPECT_TRUE(read_trace(ram()).empty());
}

TEST_F(CardSaveSearchTest, FindSaveWithoutASaveRunsTheGamesInitialiserInPlace) {
  // Three ways to find nothing: a directory without a marker, a missing directory, and a mode
  // other than 0 even though SAVE01 would match.
  for (const auto& [request, mode] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"SAVE03", 0}, {"NONE", 0}, {"SAVE01", 1}}) {
    // Clears the trace and the record so that each pass has to show its own initialiser call, not
    // the one before it.
    ram().store32(kTraceBase, 0);
    ram().store32(kRecord, 0);
    put_string(kRequest, request);
    set(kA0, kRecord);
    set(kA1, mode);
    set(kA2, kRequest);
    set(kRa, 0x163F00);
    run_.context.pc = Entries::kFindSave;
    EXPECT_EQ(call(Entries::kFindSave), 0u) << request;
    EXPECT_EQ(word(kRecord), 0x1D1Du) << request;
    EXPECT_EQ(read_trace(ram()), std::vector<std::uint32_t>{CardSaveRoutines::kRecordInitialiser});
    EXPECT_EQ(run_.context.pc, 0x163F00u);
    EXPECT_EQ(run_.context.w(kSp), kScratchpadStackTop);
  }
}

TEST_F(CardSaveSearchTest, FindSaveSkipsANameTooLongForTheGamesRecord) {
  // A 16-character directory sorts ahead of SAVE01 and matches both requests; the search passes
  // over it to the first directory that the game's record can hold.
  const std::string directory = "SAVE0123456789AB";
  ASSERT_TRUE(volume_.open_file(marker_of(directory), marker_bytes_, true));
  for (const std::string request : {"SAVE0*", "*"}) {
    put_string(kRequest, request);
    set(kA0, kRecord);
    set(kA1, 0);
    set(kA2, kRequest);
    EXPECT_EQ(call(Entries::kFindSave), 1u) << request;
    EXPECT_EQ(record_at(kRecord), (DirRecord{2, kCardWordValue, 0, 63, "SAVE01", kNowFields}))
        << request;
  }

  // When it is the only match, the search finds nothing and the game's initialiser runs.
  put_string(kRequest, directory);
  set(kA1, 0);
  set(kA2, kRequest);
  set(kRa, 0x163F00);
  run_.context.pc = Entries::kFindSave;
  EXPECT_EQ(call(Entries::kFindSave), 0u);
  EXPECT_EQ(word(kRecord), 0x1D1Du);
}

TEST_F(CardSaveSearchTest, ListDirWritesRecordsWithoutMarkers) {
  set(kA0, kTable);
  set(kA2, 10);
  set(kA3, 0);
  set(kT0, kRequest);
  put_string(kRequest, "SAVE01/*");
  // SAVE01 holds three files, but its marker is left out, so the count is 2.
  EXPECT_EQ(call(Entries::kListDir), 2u);
  EXPECT_EQ(record_at(kTable), (DirRecord{2, kCardWordValue, 0, 1500, "data", kNowFields}));
  EXPECT_EQ(record_at(kTable + 64), (DirRecord{2, kCardWordValue, 0, 964, "icon.sys", kNowFields}));

  // With a capacity of 1 the result is the number of records written, not the number of matches,
  // and the second slot must keep its old word.
  ram().store32(kTable + 64, 0xCAFE);
  set(kA2, 1);
  EXPECT_EQ(call(Entries::kListDir), 1u);
  EXPECT_EQ(word(kTable + 64), 0xCAFEu);

  // A directory listing keeps every directory, marker or not.
  put_string(kRequest, "*");
  set(kA2, 10);
  EXPECT_EQ(call(Entries::kListDir), 3u);
  EXPECT_EQ(record_at(kTable), (DirRecord{1, kCardWordValue, 0, 0, "SAVE01", kNowFields}));
  EXPECT_EQ(record_at(kTable + 128), (DirRecord{1, kCardWordValue, 0, 0, "SAVE03", kNowFields}));

  ram().store32(kTable, 0xCAFE);
  set(kA3, 1);
  // A nonzero a3 is answered with -1 before the table is touched, which the kept 0xCAFE shows.
  EXPECT_EQ(call(Entries::kListDir), 0xFFFFFFFFu);
  EXPECT_EQ(word(kTable), 0xCAFEu);
}

TEST_F(CardSaveSearchTest, ListDirSkipsANameTooLongForTheGamesRecord) {
  ASSERT_TRUE(volume_.open_file("SAVE03/data-with-long-name", pattern(5, 0), true));
  ASSERT_TRUE(volume_.open_file("SAVE0123456789AB/data", pattern(5, 0), true));
  set(kA0, kTable);
  set(kA2, 10);
  set(kA3, 0);
  set(kT0, kRequest);
  ram().store32(kTable + 64, 0xCAFE);
  put_string(kRequest, "SAVE03/*");
  // The 19-character name is left out of the count as well as the table, so the second slot stays
  // unwritten and no gap appears.
  EXPECT_EQ(call(Entries::kListDir), 1u);
  EXPECT_EQ(string_at(kTable + 16), "data");
  EXPECT_EQ(word(kTable + 64), 0xCAFEu);

  // The count and the records are those of the names the record can hold, in order.
  put_string(kRequest, "SAVE0*");
  EXPECT_EQ(call(Entries::kListDir), 3u);
  EXPECT_EQ(string_at(kTable + 16), "SAVE01");
  EXPECT_EQ(string_at(kTable + 64 + 16), "SAVE02");
  EXPECT_EQ(string_at(kTable + 128 + 16), "SAVE03");
}

TEST_F(CardSaveSearchTest, DirSizeCountsClustersOfTheFirstSixteenNonMarkerEntries) {
  // These files are staged but never committed; the sizes expected below show that a directory
  // search sees pending files too. The 17th file goes past the limit of 16 entries.
  for (int i = 0; i < 17; ++i) {
    ASSERT_TRUE(
        volume_.open_file("MANY/f" + std::to_string(100 + i), std::vector<std::uint8_t>{1}, true));
  }
  ASSERT_TRUE(volume_.open_file("ONE/f", std::vector<std::uint8_t>{1}, true));
  // The terms are file clusters, an amount that grows with the entries, and a fixed 2048. The
  // middle term fits 512 bytes per counted entry rounded up to 1024: 1 and 2 entries give 1024,
  // and 16 give 8192. Without a match even the fixed part is absent.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"ONE/*", 1024 + 1024 + 2048},
      {"SAVE01/*", 2048 + 1024 + 1024 + 2048},
      {"MANY/*", 16 * 1024 + 8192 + 2048},
      {"NONE/*", 0},
  };
  set(kA0, 0);
  set(kA1, kRequest);
  for (const auto& [request, expected] : cases) {
    put_string(kRequest, request);
    EXPECT_EQ(call(Entries::kDirSize), expected) << request;
  }
  set(kA0, 1);
  EXPECT_EQ(call(Entries::kDirSize), 0u);
}

TEST(HideMarkerFiles, RemovesNamesBeginningWithBAndKeepsTheOrder) {
  // The entries differ in name alone, so the comparison below checks which names remain and in
  // what order.
  const auto entry = [](const char* name) { return CardDirEntry{name, 0, 1, 0}; };
  // The test is for a capital B as first character: "B" by itself goes, while "bravo" stays. An
  // empty name has no first character and must stay as well.
  EXPECT_EQ(hide_marker_files({entry("zeta"), entry("BIABCD"), entry(""), entry("B"),
                               entry("bravo"), entry("alpha")}),
            (std::vector<CardDirEntry>{entry("zeta"), entry(""), entry("bravo"), entry("alpha")}));
}

TEST(CardCalendarTime, UtcFieldsOfModificationTimes) {
  // The rows sit on calendar edges: the epoch, the last second of a year, 29 February in a century
  // year that is a leap year, the day after a leap day, and a value that needs more than 32 bits.
  const std::vector<std::pair<std::uint64_t, CardCalendarTime>> cases = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {946684799, {1999, 12, 31, 23, 59, 59}},
      {951827696, {2000, 2, 29, 12, 34, 56}},
      {1709251201, {2024, 3, 1, 0, 0, 1}},
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(card_calendar_time(seconds), expected) << seconds;
  }
}

}  // namespace
}  // namespace hq7

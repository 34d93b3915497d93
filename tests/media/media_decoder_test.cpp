#include "media/media_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/mpeg_intra_builder.h"
#include "fixtures/test_decoder.h"

namespace hq7 {
namespace {

using fixtures::DecoderRoot;
using fixtures::message_of;
using fixtures::StandInBehaviour;

// The build passes this folder in as a macro; the music tests read their source files from it.
const std::filesystem::path kMediaDir = HQ7_TEST_MEDIA_DIR;

// Builds a fresh 640 by 448 still on each call, so a test may change its copy without touching
// another's.
std::vector<std::uint8_t> still_bytes() { return fixtures::IpuStillBuilder().build(); }

// Writes the low byte first: 32'000 is 0x7D00 and goes in as 00 7D 00 00. The caller must leave
// four bytes of room from the given offset, as nothing here checks the size.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(QuotePath, MakesThePathAbsoluteBetweenQuotesAndRefusesAQuote) {
  const std::string quoted = quote_path("relative/file.ipu");
  EXPECT_EQ(quoted.front(), '"');
  EXPECT_EQ(quoted.back(), '"');
  // u8string() gives char8_t in C++20, which does not convert to std::string, so the UTF-8 bytes
  // are copied over one by one.
  const std::u8string wide = std::filesystem::absolute("relative/file.ipu").u8string();
  const std::string absolute(wide.begin(), wide.end());
  EXPECT_EQ(quoted.substr(1, quoted.size() - 2), absolute);
  // A quote inside the path would end the quoted argument early on a command line, so the path is
  // refused rather than escaped.
  EXPECT_EQ(message_of([] { quote_path("bad\"name.ipu"); }), kInvalidFilePathMessage);
}

TEST(DecodeWorkDir, TwoFoldersInOneMillisecondDifferAndBothGo) {
  const DecoderRoot root;
  std::filesystem::path first;
  std::filesystem::path second;
  {
    const DecodeWorkDir a(root.root(), DecodeMode::kStill);
    const DecodeWorkDir b(root.root(), DecodeMode::kMusic);
    // The paths are copied out because the objects are gone by the time their folders are looked
    // for.
    first = a.directory();
    second = b.directory();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), root.work_parent());
    EXPECT_EQ(a.input().filename(), "source.ipu");
    EXPECT_EQ(a.output().filename(), "frame.rgba");
    EXPECT_EQ(b.input().filename(), "source.ogg");
    EXPECT_EQ(b.output().filename(), "sound.pcm");
    EXPECT_EQ(b.log().filename(), "ffmpeg.log");
    // Process id, tick count and counter: the two differ at least in the counter.
    const std::string name_a = first.filename().string();
    const std::string name_b = second.filename().string();
    // The counter is what follows the last hyphen and the process id what precedes the first: a
    // name such as 812-5000-7 would give 7 and 812. The step of exactly one holds because no other
    // work folder is made between the two.
    const std::string counter_a = name_a.substr(name_a.rfind('-') + 1);
    const std::string counter_b = name_b.substr(name_b.rfind('-') + 1);
    EXPECT_EQ(std::stoull(counter_b), std::stoull(counter_a) + 1);
    EXPECT_EQ(name_a.substr(0, name_a.find('-')), name_b.substr(0, name_b.find('-')));
    // Puts files in one folder and leaves the other empty, so that removal is tested with and
    // without contents.
    a.write_input(std::vector<std::uint8_t>{1, 2, 3});
    fixtures::write_file(a.log(), "log");
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(root.work_folders_left(), 0u);
}

#if defined(_WIN32)
// A decoder that has just ended can hold its log for some hundreds of milliseconds under Wine on a
// loaded machine: the folder still goes, once the log is let go of.
TEST(DecodeWorkDir, GoesOnceALogStillHeldIsLetGoOf) {
  const DecoderRoot root;
  std::filesystem::path folder;
  std::thread holder;
  {
    const DecodeWorkDir work(root.root(), DecodeMode::kStill);
    folder = work.directory();
    // Held as a decoder holds it: shared for reading and writing, not for deletion.
    const HANDLE log =
        CreateFileW(work.log().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Checked before the thread starts: an assertion that returns from the test while a joinable
    // thread exists would end the process.
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    // The scope ends right after the thread starts, so the work folder's destructor meets a log
    // that stays held for about 600 ms. It has to keep trying beyond that; a single attempt would
    // leave the folder behind.
    holder = std::thread([log] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      CloseHandle(log);
    });
  }
  // Joined before the checks, since destroying a thread that is still joinable calls
  // std::terminate.
  holder.join();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(root.work_folders_left(), 0u);
}
#endif

// A folder that cannot go for another cause than a decoder's file still held is given up at once
// (a retry would hold the thread that releases the decode, the window's among them, for seconds):
// the decoder's files that can go are gone, the rest is left as it is.
TEST(DecodeWorkDir, AFolderThatCannotGoForAnotherCauseIsLeftAtOnce) {
  struct Case {
    const char* cause;
    const char* kept;  // the file that stays in the folder
#if defined(_WIN32)
    DWORD attributes;  // given to the kept file
    bool held;         // the kept file is held open, as another program holds it
#endif
  };
  const std::vector<Case> cases = {
#if defined(_WIN32)
    {"another program's file beside the decoder's", "notes.txt", FILE_ATTRIBUTE_NORMAL, false},
    {"another program's file held open", "notes.txt", FILE_ATTRIBUTE_NORMAL, true},
    {"a log made read-only", "ffmpeg.log", FILE_ATTRIBUTE_READONLY, false},
#else
    {"another program's file beside the decoder's", "notes.txt"},
#endif
  };
  const DecoderRoot root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::filesystem::path folder;
    std::chrono::steady_clock::duration removal{};
#if defined(_WIN32)
    HANDLE held = INVALID_HANDLE_VALUE;
#endif
    {
      // Kept in an optional so that reset() runs the destructor at a chosen point, between the two
      // clock readings.
      std::optional<DecodeWorkDir> work(std::in_place, root.root(), DecodeMode::kStill);
      folder = work->directory();
      work->write_input(std::vector<std::uint8_t>{1, 2, 3});
      fixtures::write_file(work->log(), "log");
      // When the kept file is the log itself, this writes over the log from the line before;
      // otherwise it adds a third file to the folder.
      fixtures::write_file(folder / c.kept, "kept");
#if defined(_WIN32)
      ASSERT_TRUE(SetFileAttributesW((folder / c.kept).c_str(), c.attributes));
      if (c.held) {
        // Sharing for reading alone makes Windows refuse a deletion while the handle is open. This
        // differs from the log of the test above, which was also shared for writing.
        held = CreateFileW((folder / c.kept).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
      }
#endif
      const auto started = std::chrono::steady_clock::now();
      work.reset();
      removal = std::chrono::steady_clock::now() - started;
    }
    // A few milliseconds; the bound fails a removal that retries (for up to 5 s).
    EXPECT_LT(removal, std::chrono::milliseconds(1000));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      left.insert(entry.path().filename().string());
    // Comparing the whole set checks both halves of the rule: the input and any log that could go
    // are gone, and the file that could not go is still there.
    EXPECT_EQ(left, std::set<std::string>{c.kept});
#if defined(_WIN32)
    // The handle and the read-only attribute would also stop the test's own removal below, and the
    // folder would then be counted at the end.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetFileAttributesW((folder / c.kept).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    std::filesystem::remove_all(folder);
  }
  EXPECT_EQ(root.work_folders_left(), 0u);
}

// Refusals of the still's and the music's framing, each from a file damaged in one field; none
// reaches the decoder.
TEST(DecoderInputChecks, RefuseEachDamagedFieldBeforeAnyRun) {
  const std::vector<std::uint8_t> still = still_bytes();
  const std::vector<std::uint8_t> music = fixtures::read_file(kMediaDir / "music.ogg");
  ASSERT_GT(music.size(), 100u);
  // Byte 26 of an Ogg page counts the entries of its segment table, which starts at byte 27, so
  // the first packet starts at 27 + segments. In that Vorbis packet the type is at offset 0, the
  // codec name starts at 1, the channel count is at 11 and the rate at 12. With one segment the
  // channel count is therefore byte 39 of the file.
  const std::size_t segments = music[26];
  struct Case {
    const char* name;
    bool is_still;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  };
  // The still's width is in bytes 8 and 9 and its height in bytes 10 and 11, low byte first. 0x8A,
  // 0x02 gives 0x028A = 650, which is not a multiple of 16 as 640 is. 0x10, 0x10 gives 0x1010 =
  // 4112, which is 257 times 16 and refused all the same.
  const std::vector<Case> cases = {
      {"short file", true, [](auto& b) { b.resize(23); }, kIpuFramingMessage},
      {"magic", true, [](auto& b) { b[3] = 'n'; }, kIpuFramingMessage},
      {"size word", true, [](auto& b) { put_u32(b, 4, static_cast<std::uint32_t>(b.size())); },
       kIpuFramingMessage},
      {"frame count", true, [](auto& b) { put_u32(b, 12, 2); }, kIpuFramingMessage},
      {"no sequence end", true, [](auto& b) { b.back() = 0xB7; }, kIpuFramingMessage},
      {"width 0", true, [](auto& b) { b[8] = 0, b[9] = 0; }, kIpuDimensionsMessage},
      {"width 650", true, [](auto& b) { b[8] = 0x8A, b[9] = 0x02; }, kIpuDimensionsMessage},
      {"height 4112", true, [](auto& b) { b[10] = 0x10, b[11] = 0x10; }, kIpuDimensionsMessage},
      {"picture end inside", true,
       [](auto& b) {
         // Four bytes are overwritten in place, so the file's length and its last bytes stay as
         // they were and the framing checks still pass. Only a search through the data can find
         // this code.
         const std::uint8_t code[] = {0, 0, 1, 0xB0};
         std::copy(std::begin(code), std::end(code), b.begin() + 100);
       },
       kIpuTerminatorMessage},
      {"sequence end just before the end", true,
       [](auto& b) {
         // The code lies in bytes 12 to 9 from the end, ahead of the file's own closing code. A
         // search that stopped too far from the end would miss it.
         const std::uint8_t code[] = {0, 0, 1, 0xB1};
         std::copy(std::begin(code), std::end(code), b.end() - 12);
       },
       kIpuTerminatorMessage},
      {"short page", false, [](auto& b) { b.resize(63); }, kOggPageMessage},
      {"capture pattern", false, [](auto& b) { b[0] = 'o'; }, kOggPageMessage},
      {"stream version", false, [](auto& b) { b[4] = 1; }, kOggPageMessage},
      {"packet type", false, [segments](auto& b) { b[segments + 27] = 3; },
       kOggIdentificationMessage},
      {"codec name", false, [segments](auto& b) { b[segments + 30] = 'X'; },
       kOggIdentificationMessage},
      {"three channels", false, [segments](auto& b) { b[segments + 38] = 3; }, kMusicLayoutMessage},
      {"rate", false, [segments](auto& b) { put_u32(b, segments + 39, 32'000); },
       kMusicLayoutMessage},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps the damage of one from reaching the next.
    std::vector<std::uint8_t> bytes = c.is_still ? still : music;
    c.damage(bytes);
    EXPECT_EQ(message_of([&] {
                if (c.is_still) {
                  check_ipu_still(bytes);
                } else {
                  check_ogg_music(bytes);
                }
              }),
              c.message)
        << c.name;
  }
  // The undamaged files must be accepted, or the refusals above could come from something other
  // than the damaged field.
  EXPECT_EQ(check_ipu_still(still).width, 640u);
  EXPECT_EQ(check_ipu_still(still).height, 448u);
  EXPECT_EQ(check_ogg_music(music).channels, 2u);
  // This file is refused for its layout as it stands, with no byte changed by the test.
  EXPECT_EQ(message_of([] { check_ogg_music(fixtures::read_file(kMediaDir / "music44.ogg")); }),
            kMusicLayoutMessage);
}

TEST(DecoderIdentity, RefusesAMissingOrResizedProgramAndAnotherDigest) {
  const DecoderRoot root;
  MediaDecoder decoder = root.decoder();
  const std::uint64_t hashes = decoder_identity_hashes();

  // With no identity to compare against, the decode is refused before the program is hashed, so
  // the count stays the same.
  decoder.identity.reset();
  EXPECT_EQ(message_of([&] { decode_ipu_still(decoder, still_bytes()); }),
            kDecoderIdentityMismatchMessage);
  EXPECT_EQ(decoder_identity_hashes(), hashes);

  decoder.identity = root.identity();
  // The size is compared before the digest: one byte of difference is enough to refuse, again
  // without hashing.
  ++decoder.identity->size;
  EXPECT_EQ(message_of([&] { decode_ipu_still(decoder, still_bytes()); }),
            kDecoderUnavailableMessage);
  EXPECT_EQ(decoder_identity_hashes(), hashes);

  // Assigned afresh to undo the changed size. With the right size the check goes on to the digest,
  // which costs the one hash counted below.
  decoder.identity = root.identity();
  decoder.identity->sha256 = std::string(64, '0');
  EXPECT_EQ(message_of([&] { decode_ipu_still(decoder, still_bytes()); }),
            kDecoderIdentityMismatchMessage);
  EXPECT_EQ(decoder_identity_hashes(), hashes + 1);

  const DecoderRoot empty;
  std::filesystem::remove(empty.program());
  EXPECT_EQ(message_of([&] { decode_ipu_still(empty.decoder(), still_bytes()); }),
            kDecoderUnavailableMessage);
  EXPECT_EQ(root.work_folders_left(), 0u);
}

TEST(DecoderIdentity, IdentifiesAProgramByItsSizeAndDigest) {
  const DecoderRoot root;
  EXPECT_EQ(identify_decoder_program(root.program()), root.identity());
  EXPECT_EQ(message_of([&] { identify_decoder_program(root.root() / "none.exe"); }),
            kDecoderUnavailableMessage);
}

TEST(DecoderIdentity, HashesTheProgramOncePerFile) {
  const DecoderRoot root;
  const std::uint64_t hashes = decoder_identity_hashes();
  // Two checks and a decode, each with a newly made decoder value, share one hash: the result is
  // kept for the program's file, not for the MediaDecoder object.
  check_decoder_identity(root.decoder());
  check_decoder_identity(root.decoder());
  decode_ipu_still(root.decoder(), still_bytes());
  EXPECT_EQ(decoder_identity_hashes(), hashes + 1);
  // Another copy of the same program is another file: hashed once more.
  const DecoderRoot other;
  check_decoder_identity(other.decoder());
  check_decoder_identity(other.decoder());
  EXPECT_EQ(decoder_identity_hashes(), hashes + 2);
}

TEST(DecoderIdentity, LetsGoOfTheKeptProgramOnlyForAFolderAboveIt) {
  const DecoderRoot root;
  const DecoderRoot other;
  check_decoder_identity(root.decoder());
  // Read after the first check, so that the hash made there is already counted.
  const std::uint64_t hashes = decoder_identity_hashes();
  // Another folder, and a folder whose name only begins like the root's, keep it held.
  release_decoder_identity(other.root());
  // The added letter gives a path that begins with the root's text but is not a folder above the
  // program. A plain comparison of text prefixes would wrongly let go here.
  release_decoder_identity(root.root().string() + "x");
  check_decoder_identity(root.decoder());
  EXPECT_EQ(decoder_identity_hashes(), hashes);
  // A folder above it lets it go: the next check hashes it again.
  release_decoder_identity(root.root() / "local");
  check_decoder_identity(root.decoder());
  EXPECT_EQ(decoder_identity_hashes(), hashes + 1);
  // Once let go the program can be removed (an open handle would refuse it on Windows).
  release_decoder_identity(root.root());
  // The error_code overload returns false instead of throwing, so a refused removal is reported
  // with its reason.
  std::error_code error;
  EXPECT_TRUE(std::filesystem::remove(root.program(), error)) << error.message();
}

// Runs a separate program, because what happens while a process ends can only be seen from outside
// it.
TEST(DecoderIdentity, AProcessWhoseDecoderRootOutlivesTheChecksCacheEndsCleanly) {
#if defined(_WIN32)
  const std::filesystem::path program =
      fixtures::test_program_folder() / "decoder_check_at_exit.exe";
#else
  const std::filesystem::path program = fixtures::test_program_folder() / "decoder_check_at_exit";
#endif
  const fixtures::ScratchFolder logs("decoder-exit");
  platform::ChildLaunch launch;
  launch.program = program;
  launch.command_line = quote_path(program);
  launch.log = logs / "program.log";
  platform::LaunchFailure failure = platform::LaunchFailure::kNone;
  platform::ChildProcess process = platform::ChildProcess::launch(launch, failure);
  // Asserted first, as there is no process to wait for after a failed launch.
  ASSERT_EQ(failure, platform::LaunchFailure::kNone);
  // A failure at the end can leave the process in Wine's debugger: waited for within a bound.
  ASSERT_TRUE(process.wait(std::chrono::seconds(60)));
  const std::vector<std::uint8_t> bytes = fixtures::read_file(launch.log);
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_EQ(process.exit_code(), std::optional<std::uint32_t>(0)) << log;
  // The root's folder, printed on the first line, went at the process's end.
  const std::filesystem::path root = log.substr(0, log.find_first_of("\r\n"));
  // An empty path does not exist either, so without this check a program that printed nothing
  // would pass the next one.
  EXPECT_FALSE(root.empty()) << log;
  EXPECT_FALSE(std::filesystem::exists(root)) << root;
}

// The test makes no release call itself. A program file still held open after the decode would
// keep Windows from removing the folder when the root goes.
TEST(DecoderIdentity, KeepsNoDecoderRootFromBeingRemovedAfterItsDecodes) {
  std::filesystem::path folder;
  {
    const DecoderRoot root;
    decode_ipu_still(root.decoder(), still_bytes());
    check_decoder_identity(root.decoder());
    folder = root.root();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The launch contract, with the stand-in decoder on both sides.
TEST(MediaDecoderLaunch, GivesTheDecoderOnlyItsInputLogAndOutputAndNoConsole) {
  const DecoderRoot root;
  const fixtures::StandInReport report;
  const std::shared_ptr<const platform::RasterFrame> frame =
      decode_ipu_still(root.decoder(), still_bytes());
  // 640 × 448 pixels of 4 bytes each make 1,146,880 bytes.
  ASSERT_EQ(frame->pixels.size(), 1'146'880u);
  // The stand-in's pixel (x, y) is (x, y, 0x80, 255), low bytes.
  EXPECT_EQ(frame->pixels[(5 * 640 + 300) * 4 + 0], 300 & 0xFF);
  // Pixel (300, 5) is used because its column does not fit in a byte: red is 300 & 0xFF = 44,
  // green is 5. Swapped coordinates or a wrong row length would show.
  EXPECT_EQ(frame->pixels[(5 * 640 + 300) * 4 + 1], 5);
  const std::vector<fixtures::StandInRun> runs = report.runs();
  ASSERT_EQ(runs.size(), 1u);
  const fixtures::StandInRun& run = runs[0];
  EXPECT_EQ(run.at("stdin"), "char");
  EXPECT_EQ(run.at("stdout"), "file");
  EXPECT_EQ(run.at("stderr"), "file");
  EXPECT_EQ(run.at("probe"), "0");
  EXPECT_EQ(run.at("console"), "0");
  // The arguments are matched in pieces, since the paths between them change with the work folder.
  // With ffmpeg, -v error keeps all but errors out of the log, -n refuses to overwrite an output,
  // and -xerror with -err_detect explode turns damage into a failed run.
  EXPECT_NE(run.at("args").find(" -hide_banner -nostdin -v error -n -xerror -err_detect explode "
                                "-threads 2 -filter_threads 1 -i "),
            std::string::npos);
  EXPECT_NE(run.at("args").find("source.ipu -map 0:v:0 -an -sn -dn -pix_fmt rgba -f rawvideo "),
            std::string::npos);
  EXPECT_NE(run.at("args").find("frame.rgba"), std::string::npos);
  EXPECT_EQ(root.work_folders_left(), 0u);
}

TEST(MediaDecoderLaunch, HoldsTheStrictRuleAndTheTimeLimit) {
  // A limit well above a decoder's run on a loaded machine (the Windows tests run in shards side
  // by side), so that only the hanging decoder reaches it.
  const DecoderRoot root(DecoderRoot::Program::kStandIn,
                         DecoderLimits{.file_run = std::chrono::milliseconds(3'000)});
  struct Case {
    const char* behaviour;
    bool music;
    std::string message;
  };
  // A warning case writes its whole output and is still refused, because text in the log is
  // enough; the message then carries that text after the fixed prefix. A short output with nothing
  // logged gets the size message of its own kind. Each hanging case takes the full 3 seconds.
  const std::vector<Case> cases = {
      {"warning", false,
       std::string(kStrictDecodeMessage) + "Stand-in decoder warning: output kept"},
      {"warning", true,
       std::string(kStrictDecodeMessage) + "Stand-in decoder warning: output kept"},
      {"fail", false, std::string(kStrictDecodeMessage) + "Stand-in decoder failed on purpose"},
      {"short", false, kIpuFrameSizeMessage},
      {"short", true, kMusicSamplesMessage},
      {"hang", false, kDecodeTimedOutMessage},
      {"hang", true, kDecodeTimedOutMessage},
  };
  const std::vector<std::uint8_t> music = fixtures::read_file(kMediaDir / "music.ogg");
  for (const Case& c : cases) {
    // Set anew for each case and in place before the decode starts the program, as is the report
    // that collects its runs.
    const StandInBehaviour behaviour(c.behaviour);
    const fixtures::StandInReport report;
    EXPECT_EQ(message_of([&] {
                if (c.music) {
                  decode_ogg_music(root.decoder(), music);
                } else {
                  decode_ipu_still(root.decoder(), still_bytes());
                }
              }),
              c.message)
        << c.behaviour << (c.music ? " music" : " still");
    const std::vector<fixtures::StandInRun> runs = report.runs();
    // Exactly one run per case: a refused decode is not tried again.
    ASSERT_EQ(runs.size(), 1u) << c.behaviour;
    // Matters most for the hanging decoder, which has to be ended by the time limit and not merely
    // left behind.
    EXPECT_TRUE(fixtures::process_ended(static_cast<std::uint32_t>(std::stoul(runs[0].at("pid")))))
        << c.behaviour;
    EXPECT_EQ(root.work_folders_left(), 0u) << c.behaviour;
  }
  // A log line longer than 240 characters is cut there.
  const StandInBehaviour ok("");
  // Uses the same root as the refused runs, so this also shows that a failure or a timeout does
  // not stop a later decode.
  const DecodedMusic samples = decode_ogg_music(root.decoder(), music);
  EXPECT_EQ(samples.channels, 2u);
  EXPECT_EQ(samples.sample_rate, 48'000u);
  ASSERT_EQ(samples.pcm.size(), 96'000u);
  EXPECT_EQ(samples.pcm[1234], 1234);
}

#if !defined(_WIN32)
// Real decodes by Debian's decoder.
TEST(DecodeIpuStill, GivesEveryBlockAtItsLevel) {
  const DecoderRoot root(DecoderRoot::Program::kNative);
  const std::shared_ptr<const platform::RasterFrame> frame =
      decode_ipu_still(root.decoder(), still_bytes());
  ASSERT_EQ(frame->width, 640u);
  ASSERT_EQ(frame->height, 448u);
  ASSERT_EQ(frame->pixels.size(), 1'146'880u);
  // Pixels off their level are counted and checked once at the end; an expectation per pixel could
  // print up to 286,720 failures.
  std::size_t off = 0;
  for (std::uint32_t by = 0; by < 56; ++by) {
    for (std::uint32_t bx = 0; bx < 80; ++bx) {
      const int grey = fixtures::decoded_grey(fixtures::patterned_level(0, bx, by));
      for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
          // Turns block and offset into a byte index. Block (2, 1) with x = 3 and y = 4 is column
          // 19 of row 12, so (12 × 640 + 19) × 4 = 30,796.
          const std::uint8_t* pixel = &frame->pixels[((by * 8 + y) * 640 + bx * 8 + x) * 4];
          // Red may differ from the expected grey by one for rounding, but green and blue must
          // equal red exactly and alpha must be full.
          const bool at_level = std::abs(pixel[0] - grey) <= 1 && pixel[1] == pixel[0] &&
                                pixel[2] == pixel[0] && pixel[3] == 255;
          off += at_level ? 0 : 1;
        }
      }
    }
  }
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(root.work_folders_left(), 0u);
}

TEST(DecodeIpuStill, RefusesABadMacroblockThroughTheStrictRule) {
  const DecoderRoot root(DecoderRoot::Program::kNative);
  // The decoder exits 1 and writes nothing to its log here.
  EXPECT_EQ(message_of([&] {
              // The exit code alone is enough for a refusal. With an empty log nothing follows the
              // prefix, so the message is the bare constant.
              decode_ipu_still(root.decoder(),
                               fixtures::IpuStillBuilder().bad_macroblock(7).build());
            }),
            kStrictDecodeMessage);
  EXPECT_EQ(root.work_folders_left(), 0u);
}

// The decoder takes an IPU still only as the decode trims it.
TEST(IpuStillBuilder, IsDecodedTrimmedAndRefusedWhole) {
  const DecoderRoot root(DecoderRoot::Program::kNative);
  const auto decode_alone = [&](const std::vector<std::uint8_t>& file) {
    const std::filesystem::path input = root.root() / "alone.ipu";
    const std::filesystem::path output = root.root() / "alone.rgba";
    // Takes away the first run's output, so that the second run cannot fail merely because the
    // file already exists.
    std::filesystem::remove(output);
    // The stream is a temporary, closed at the end of this statement, so the whole file is written
    // before the decoder opens it.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return root.run_alone(input, kStillDecoderArguments, output);
  };
  EXPECT_EQ(decode_alone(fixtures::IpuStillBuilder().build_trimmed()), 0u);
  EXPECT_NE(decode_alone(fixtures::IpuStillBuilder().build()), 0u);
}

TEST(DecodeOggMusic, GivesThePcmTheDecoderGivesAlone) {
  const DecoderRoot root(DecoderRoot::Program::kNative);
  const std::filesystem::path source = kMediaDir / "music.ogg";
  const DecodedMusic music = decode_ogg_music(root.decoder(), fixtures::read_file(source));
  EXPECT_EQ(music.channels, 2u);
  EXPECT_EQ(music.sample_rate, 48'000u);

  // The decoder alone, with the same arguments, writing the same format.
  const std::filesystem::path alone = root.root() / "alone.pcm";
  EXPECT_EQ(root.run_alone(source, kMusicDecoderArguments, alone), 0u);
  const std::vector<std::uint8_t> expected = fixtures::read_file(alone);
  // Each sample takes two bytes. The sizes are asserted first because memcmp would otherwise read
  // past the end of a shorter buffer.
  ASSERT_EQ(expected.size(), music.pcm.size() * 2);
  // Compares raw memory, so the samples must be held in the byte order the decoder wrote, with no
  // scaling or reordering on the way.
  EXPECT_EQ(std::memcmp(expected.data(), music.pcm.data(), expected.size()), 0);
}
#endif

}  // namespace
}  // namespace hq7

#include "media/media_decoder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/file_removal.h"
#include "platform/identity_file.h"
#include "platform/inbound_pipe.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kIpuMinimumBytes = 24;
constexpr std::uint32_t kIpuMaximumBytes = 0x2000000;
constexpr std::uint32_t kIpuLargestSide = 4096;
constexpr std::uint32_t kIpuSideStep = 16;
constexpr std::uint8_t kIpuEnd[8] = {0x00, 0x00, 0x01, 0xB0, 0x00, 0x00, 0x01, 0xB1};

constexpr std::size_t kOggMinimumBytes = 64;
constexpr std::uint32_t kMusicRate = 48'000;
constexpr std::uint64_t kMusicLargestOutput = 0x8000000;

// How many attempts a work folder gets, and how much of a failed run's log its message keeps.
constexpr int kWorkDirectoryAttempts = 100;
constexpr std::size_t kLogLineKept = 240;
constexpr std::uint32_t kTerminatedExitCode = 2;
// How long a work folder's removal is tried again while a decoder that has just ended still holds
// one of its files: usually a few milliseconds, some hundreds on a loaded machine under Wine.
constexpr std::chrono::milliseconds kRemovalLimit(5'000);
constexpr std::chrono::milliseconds kRemovalPause(10);

std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::uint32_t load_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

// The decoder accepted last: an open handle that keeps the file as it was, where it lies, its
// file-system identity and the digest it was accepted under.
struct IdentityCache {
  std::mutex mutex;
  std::unique_ptr<platform::IdentityFile> handle;
  std::filesystem::path program;
  platform::FileIdentity identity;
  std::string sha256;
  std::uint64_t hashes = 0;
};

// Made at the first check and never destroyed, so that it outlives every user: an object of
// static storage made before it (a decoder root of the tests, say) may check or let go of its
// decoder while the process ends, after the cache's destruction would have run. The process's end
// closes the handle it keeps.
IdentityCache& identity_cache() {
  alignas(IdentityCache) static unsigned char storage[sizeof(IdentityCache)];
  static IdentityCache* const cache = new (storage) IdentityCache;
  return *cache;
}

std::atomic<std::uint64_t> work_directory_counter{0};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

std::uintmax_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// The first line of a failed run's log.
std::string first_log_line(const std::filesystem::path& log) {
  const std::vector<std::uint8_t> bytes = read_file(log);
  std::string line(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'}));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.substr(0, kLogLineKept);
}

// Fills bytes from the file, which must hold exactly that many; false on a short read.
bool read_exactly(const std::filesystem::path& path, std::span<std::uint8_t> bytes) {
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<std::size_t>(in.gcount()) == bytes.size();
}

}  // namespace

std::filesystem::path decoder_program_path(const std::filesystem::path& root) {
  return std::filesystem::absolute(root / "local" / "dependencies" / "ffmpeg-package" / "binaries" /
                                   "ffmpeg-win-x86_64-v7.1.exe");
}

std::string quote_path(const std::filesystem::path& path) {
  const std::u8string text = std::filesystem::absolute(path).u8string();
  if (text.find(u8'"') != std::u8string::npos) throw std::invalid_argument(kInvalidFilePathMessage);
  return '"' + std::string(text.begin(), text.end()) + '"';
}

DecodeWorkDir::DecodeWorkDir(const std::filesystem::path& root, DecodeMode mode) {
  const std::filesystem::path parent = root / "local" / "port-assets" / "decode-temp";
  std::filesystem::create_directories(parent);
  for (int attempt = 0; attempt < kWorkDirectoryAttempts; ++attempt) {
    const std::filesystem::path candidate =
        parent / (std::to_string(platform::process_id()) + "-" +
                  std::to_string(platform::millisecond_ticks()) + "-" +
                  std::to_string(++work_directory_counter));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error) && !error) {
      directory_ = candidate;
      break;
    }
  }
  if (directory_.empty()) throw std::runtime_error(kWorkDirectoryMessage);
  const bool still = mode == DecodeMode::kStill;
  input_ = directory_ / (still ? "source.ipu" : "source.ogg");
  output_ = directory_ / (still ? "frame.rgba" : "sound.pcm");
  log_ = directory_ / "ffmpeg.log";
}

DecodeWorkDir::~DecodeWorkDir() {
  // A decoder that has just ended may hold its files a moment longer (Wine closes a child's
  // handles after the child counts as ended, later the busier the machine), so while one of the
  // decoder's files cannot go only because it is still held, the removal is tried again until the
  // folder is gone or the limit has passed. Any other failure (a file made read-only, another
  // program's file in the folder) will not pass by waiting, and the folder is left at once.
  const auto deadline = std::chrono::steady_clock::now() + kRemovalLimit;
  for (;;) {
    bool held = false;
    bool refused = false;
    for (const std::filesystem::path& file : {input_, output_, log_}) {
      std::error_code error;
      std::filesystem::remove(file, error);
      if (!error) continue;
      (platform::removal_waits_for_a_holder(error) ? held : refused) = true;
    }
    std::error_code error;
    std::filesystem::remove(directory_, error);
    if (!error || !held || refused || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kRemovalPause);
  }
}

void DecodeWorkDir::write_input(std::span<const std::uint8_t> bytes) const {
  std::ofstream out;
  out.exceptions(std::ios::failbit | std::ios::badbit);
  out.open(input_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
}

void check_decoder_identity(const MediaDecoder& decoder) {
  const std::filesystem::path program = decoder_program_path(decoder.root);
  const std::unique_ptr<platform::IdentityFile> file = platform::IdentityFile::open(program);
  const std::optional<std::uint64_t> size = file ? file->size() : std::nullopt;
  if (!size) throw std::runtime_error(kDecoderUnavailableMessage);
  if (!decoder.identity) throw std::runtime_error(kDecoderIdentityMismatchMessage);
  if (*size != decoder.identity->size) throw std::runtime_error(kDecoderUnavailableMessage);

  IdentityCache& cache = identity_cache();
  const std::lock_guard lock(cache.mutex);
  const std::optional<platform::FileIdentity> identity = file->identity();
  const bool indexed = identity && identity->index != 0;
  if (indexed && cache.handle && cache.identity == *identity &&
      cache.sha256 == decoder.identity->sha256) {
    return;
  }
  ++cache.hashes;
  const std::optional<std::string> digest = file->mapped_sha256();
  if (!digest || *digest != decoder.identity->sha256)
    throw std::runtime_error(kDecoderIdentityMismatchMessage);
  if (!indexed) return;
  std::unique_ptr<platform::IdentityFile> kept = file->duplicate();
  if (!kept) return;
  cache.handle = std::move(kept);
  cache.program = program;
  cache.identity = *identity;
  cache.sha256 = decoder.identity->sha256;
}

data::DecoderIdentity identify_decoder_program(const std::filesystem::path& program) {
  const std::unique_ptr<platform::IdentityFile> file = platform::IdentityFile::open(program);
  const std::optional<std::uint64_t> size = file ? file->size() : std::nullopt;
  const std::optional<std::string> digest = size ? file->mapped_sha256() : std::nullopt;
  if (!digest) throw std::runtime_error(kDecoderUnavailableMessage);
  return {*size, *digest};
}

void release_decoder_identity(const std::filesystem::path& folder) {
  IdentityCache& cache = identity_cache();
  const std::lock_guard lock(cache.mutex);
  if (!cache.handle) return;
  const std::filesystem::path inside = cache.program.lexically_normal().lexically_relative(
      std::filesystem::absolute(folder).lexically_normal());
  if (inside.empty() || *inside.begin() == "..") return;
  cache.handle.reset();
  cache.program.clear();
}

std::uint64_t decoder_identity_hashes() {
  IdentityCache& cache = identity_cache();
  const std::lock_guard lock(cache.mutex);
  return cache.hashes;
}

MediaDecoderProcess::MediaDecoderProcess(const MediaDecoder& decoder, const DecodeWorkDir& work,
                                         std::string_view mode_arguments,
                                         const platform::InboundPipe* pipe) {
  check_decoder_identity(decoder);
  const std::filesystem::path program = decoder_program_path(decoder.root);
  platform::ChildLaunch launch;
  launch.program = program;
  launch.command_line = quote_path(program) + kCommonDecoderArguments + quote_path(work.input()) +
                        std::string(mode_arguments) +
                        (pipe != nullptr ? std::string("pipe:1") : quote_path(work.output()));
  launch.log = work.log();
  launch.output = pipe;
  platform::LaunchFailure failure = platform::LaunchFailure::kNone;
  process_ = platform::ChildProcess::launch(launch, failure);
  switch (failure) {
    case platform::LaunchFailure::kNone:
      return;
    case platform::LaunchFailure::kLogOrInput:
      throw std::runtime_error(kCodecLogOrInputMessage);
    case platform::LaunchFailure::kAttributes:
      throw std::runtime_error(kCodecAttributesMessage);
    case platform::LaunchFailure::kHandleList:
      throw std::runtime_error(kCodecHandlesMessage);
    case platform::LaunchFailure::kCreate:
      break;
  }
  throw std::runtime_error(kDecoderLaunchMessage);
}

void run_decoder_to_file(const MediaDecoder& decoder, const DecodeWorkDir& work, DecodeMode mode) {
  MediaDecoderProcess run(
      decoder, work, mode == DecodeMode::kStill ? kStillDecoderArguments : kMusicDecoderArguments);
  platform::ChildProcess& process = run.process();
  if (!process.wait(decoder.limits.file_run)) {
    process.terminate(kTerminatedExitCode);
    process.wait(std::nullopt);
    throw std::runtime_error(kDecodeTimedOutMessage);
  }
  const std::optional<std::uint32_t> code = process.exit_code();
  if (code && *code == 0 && file_size_or_zero(work.log()) == 0) return;
  throw std::runtime_error(kStrictDecodeMessage + first_log_line(work.log()));
}

IpuShape check_ipu_still(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < kIpuMinimumBytes || size > kIpuMaximumBytes ||
      !std::equal(bytes.begin(), bytes.begin() + 4, "ipum") || load_u32(bytes, 4) != size - 8 ||
      load_u32(bytes, 12) != 1 || !std::equal(bytes.end() - 8, bytes.end(), kIpuEnd)) {
    throw std::runtime_error(kIpuFramingMessage);
  }
  const IpuShape shape{load_u16(bytes, 8), load_u16(bytes, 10)};
  for (const std::uint32_t side : {shape.width, shape.height}) {
    if (side == 0 || side % kIpuSideStep != 0 || side > kIpuLargestSide)
      throw std::runtime_error(kIpuDimensionsMessage);
  }
  for (std::size_t at = 16; at + 12 <= size; ++at) {
    if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
        (bytes[at + 3] == 0xB0 || bytes[at + 3] == 0xB1)) {
      throw std::runtime_error(kIpuTerminatorMessage);
    }
  }
  return shape;
}

std::shared_ptr<const platform::RasterFrame> decode_ipu_still(const MediaDecoder& decoder,
                                                              std::span<const std::uint8_t> bytes) {
  const IpuShape shape = check_ipu_still(bytes);
  // The decoder takes the picture up to its end code; the sequence end after it is cut off.
  std::vector<std::uint8_t> trimmed(bytes.begin(), bytes.end() - 4);
  const auto recorded = static_cast<std::uint32_t>(trimmed.size() - 8);
  for (int i = 0; i < 4; ++i) trimmed[4 + i] = static_cast<std::uint8_t>(recorded >> (8 * i));

  const DecodeWorkDir work(decoder.root, DecodeMode::kStill);
  work.write_input(trimmed);
  run_decoder_to_file(decoder, work, DecodeMode::kStill);
  const std::uint64_t frame_bytes = std::uint64_t{shape.width} * shape.height * 4;
  if (file_size_or_zero(work.output()) != frame_bytes)
    throw std::runtime_error(kIpuFrameSizeMessage);
  auto frame = std::make_shared<platform::RasterFrame>();
  frame->width = shape.width;
  frame->height = shape.height;
  frame->pixels.resize(frame_bytes);
  if (!read_exactly(work.output(), frame->pixels)) throw std::runtime_error(kIpuTruncatedMessage);
  return frame;
}

OggShape check_ogg_music(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kOggMinimumBytes || !std::equal(bytes.begin(), bytes.begin() + 4, "OggS") ||
      bytes[4] != 0) {
    throw std::runtime_error(kOggPageMessage);
  }
  const std::size_t segments = bytes[26];
  constexpr std::string_view kVorbis = "vorbis";
  if (bytes.size() < segments + 57 || bytes[segments + 27] != 1 ||
      !std::equal(kVorbis.begin(), kVorbis.end(),
                  bytes.begin() + static_cast<long>(segments) + 28)) {
    throw std::runtime_error(kOggIdentificationMessage);
  }
  const OggShape shape{bytes[segments + 38], load_u32(bytes, segments + 39)};
  if ((shape.channels != 1 && shape.channels != 2) || shape.sample_rate != kMusicRate)
    throw std::runtime_error(kMusicLayoutMessage);
  return shape;
}

DecodedMusic decode_ogg_music(const MediaDecoder& decoder, std::span<const std::uint8_t> bytes) {
  const OggShape shape = check_ogg_music(bytes);
  const DecodeWorkDir work(decoder.root, DecodeMode::kMusic);
  work.write_input(bytes);
  run_decoder_to_file(decoder, work, DecodeMode::kMusic);
  const std::uintmax_t output = file_size_or_zero(work.output());
  if (output == 0 || output > kMusicLargestOutput || output % (2 * shape.channels) != 0)
    throw std::runtime_error(kMusicSamplesMessage);
  DecodedMusic music;
  music.channels = shape.channels;
  music.sample_rate = shape.sample_rate;
  music.pcm.resize(static_cast<std::size_t>(output / 2));
  const std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(music.pcm.data()),
                                    music.pcm.size() * 2);
  if (!read_exactly(work.output(), raw)) throw std::runtime_error(kMusicTruncatedMessage);
  // The decoder writes little-endian samples, which both sides hold as they are.
  return music;
}

}  // namespace hq7

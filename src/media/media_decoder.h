#pragma once

// The external media decoder: the user's decoder program below the root, started as a child for
// each decode. A launch first proves the program's identity (its size, then its SHA-256 once per
// process and file), then starts it with the null device as input and only its log and, for a
// movie, a pipe as outputs. A file-to-file run has its own work folder, is waited for within a
// time limit and succeeds only with exit code 0 and an empty log. Stills (IPU) decode into an
// RGBA frame, music (Ogg Vorbis) into 16-bit PCM.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/decoder_identity.h"
#include "platform/child_process.h"
#include "platform/raster_frame.h"

namespace hq7 {

namespace platform {
class InboundPipe;
}

inline constexpr char kDecoderUnavailableMessage[] =
    "Original-media FFmpeg binary unavailable or wrong size";
inline constexpr char kDecoderIdentityMismatchMessage[] = "Original-media FFmpeg identity mismatch";
inline constexpr char kCodecLogOrInputMessage[] = "Cannot open codec log or input";
inline constexpr char kCodecAttributesMessage[] = "Cannot initialize codec launch attributes";
inline constexpr char kCodecHandlesMessage[] = "Cannot restrict inherited codec handles";
inline constexpr char kDecoderLaunchMessage[] = "Cannot launch original image decoder";
inline constexpr char kWorkDirectoryMessage[] =
    "Cannot reserve original image decoder working directory";
inline constexpr char kDecodeTimedOutMessage[] = "Original image decode timed out";
inline constexpr char kStrictDecodeMessage[] = "Strict original image decode failed: ";
inline constexpr char kInvalidFilePathMessage[] = "Invalid file path";

inline constexpr char kIpuFramingMessage[] = "Unsupported original IPU framing";
inline constexpr char kIpuDimensionsMessage[] = "Unsupported source IPU dimensions";
inline constexpr char kIpuTerminatorMessage[] = "Ambiguous original IPU frame terminator";
inline constexpr char kIpuFrameSizeMessage[] = "Decoded IPU is not exactly one full source frame";
inline constexpr char kIpuTruncatedMessage[] = "Truncated decoded IPU";

inline constexpr char kOggPageMessage[] = "Invalid original Ogg page";
inline constexpr char kOggIdentificationMessage[] = "Original Ogg identification packet missing";
inline constexpr char kMusicLayoutMessage[] = "Unsupported original BGM channel layout or rate";
inline constexpr char kMusicSamplesMessage[] = "Invalid decoded BGM samples";
inline constexpr char kMusicTruncatedMessage[] = "Truncated decoded BGM";

// How long a decode may take.
struct DecoderLimits {
  // A file-to-file run, from its launch to its end.
  std::chrono::milliseconds file_run{30'000};
  // One movie frame through the pipe.
  std::chrono::milliseconds frame_read{30'000};
  // A movie decoder's end after its last frame.
  std::chrono::milliseconds clean_end{30'000};
};

// The decoder of one root: where it lies, who it must be and how long it may take.
struct MediaDecoder {
  std::filesystem::path root;
  // None: no decoder is ever accepted.
  std::optional<data::DecoderIdentity> identity;
  DecoderLimits limits;
};

// root/local/dependencies/ffmpeg-package/binaries/ffmpeg-win-x86_64-v7.1.exe, made absolute.
std::filesystem::path decoder_program_path(const std::filesystem::path& root);

// The path made absolute, between double quotes (UTF-8); a path holding a double quote raises
// std::invalid_argument kInvalidFilePathMessage.
std::string quote_path(const std::filesystem::path& path);

// The decoder's arguments, each with its leading and trailing blank.
inline constexpr char kCommonDecoderArguments[] =
    " -hide_banner -nostdin -v error -n -xerror -err_detect explode -threads 2 -filter_threads 1 "
    "-i ";
inline constexpr char kStillDecoderArguments[] =
    " -map 0:v:0 -an -sn -dn -pix_fmt rgba -f rawvideo ";
inline constexpr char kMusicDecoderArguments[] = " -map 0:a:0 -vn -sn -dn -c:a pcm_s16le -f s16le ";
inline constexpr char kMovieDecoderArguments[] =
    " -map 0:v:0 -an -sn -dn -fps_mode passthrough -pix_fmt rgba -f rawvideo ";

enum class DecodeMode { kStill, kMusic };

// The folder of one decode run below root/local/port-assets/decode-temp, named by the process
// id, the millisecond tick count and a process-wide counter, with its input, output and log
// paths. Its destruction removes the three files and the folder; it waits (a few seconds at most)
// only while one of the files is still held open by a decoder that has just ended, and leaves
// the folder at once on any other failure.
class DecodeWorkDir {
 public:
  DecodeWorkDir(const std::filesystem::path& root, DecodeMode mode);
  ~DecodeWorkDir();
  DecodeWorkDir(const DecodeWorkDir&) = delete;
  DecodeWorkDir& operator=(const DecodeWorkDir&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& input() const { return input_; }
  const std::filesystem::path& output() const { return output_; }
  const std::filesystem::path& log() const { return log_; }
  // A movie reader's input: "source.pss" or "source.m2v" in the folder.
  void set_input_name(std::string_view name) { input_ = directory_ / name; }
  // Writes the input file; a failed write or close raises the stream's failure.
  void write_input(std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path directory_;
  std::filesystem::path input_;
  std::filesystem::path output_;
  std::filesystem::path log_;
};

// One started decoder: the identity is proven, then the program runs with the mode's arguments
// on the work folder's input, writing the pipe when given and else the work folder's output.
class MediaDecoderProcess {
 public:
  MediaDecoderProcess(const MediaDecoder& decoder, const DecodeWorkDir& work,
                      std::string_view mode_arguments, const platform::InboundPipe* pipe = nullptr);

  platform::ChildProcess& process() { return process_; }

 private:
  platform::ChildProcess process_;
};

// The size and SHA-256 of a decoder program (hashed through a read-only mapping), or
// kDecoderUnavailableMessage when it cannot be opened or mapped.
data::DecoderIdentity identify_decoder_program(const std::filesystem::path& program);

// Proves the decoder program of decoder is the one its identity names: the size every time, the
// digest once per process and file (kept by an open handle until the process ends or
// release_decoder_identity lets it go).
void check_decoder_identity(const MediaDecoder& decoder);
// Lets go of the handle the check keeps when its program lies below folder (on Windows an open
// file and the folders that hold it cannot be removed); that program's next check hashes it again.
void release_decoder_identity(const std::filesystem::path& folder);
// How often this process has hashed a decoder program.
std::uint64_t decoder_identity_hashes();

// One file-to-file run in the mode; returns once it succeeded.
void run_decoder_to_file(const MediaDecoder& decoder, const DecodeWorkDir& work, DecodeMode mode);

// The dimensions an IPU still's header gives, after every framing check the decode makes.
struct IpuShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
IpuShape check_ipu_still(std::span<const std::uint8_t> bytes);
std::shared_ptr<const platform::RasterFrame> decode_ipu_still(const MediaDecoder& decoder,
                                                              std::span<const std::uint8_t> bytes);

// Music as the decoder gives it: interleaved signed 16-bit samples.
struct DecodedMusic {
  std::vector<std::int16_t> pcm;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
};
// The channels and rate an Ogg file's identification header gives, after its checks.
struct OggShape {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
};
OggShape check_ogg_music(std::span<const std::uint8_t> bytes);
DecodedMusic decode_ogg_music(const MediaDecoder& decoder, std::span<const std::uint8_t> bytes);

}  // namespace hq7

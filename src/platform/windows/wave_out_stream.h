#pragma once

// The audio output of the Windows build: a WinMM waveOut stream of 48,000 Hz, two channels,
// 16-bit PCM. The user's thread queues frames of 3,200 bytes; a worker thread of the stream owns
// the device, copies up to two queued frames at a time into one of three device buffers and keeps
// them submitted. A producer that runs more than three frames ahead waits for the device; a
// failure of the device is stored by the worker and raised at the user's next call.

#include <windows.h>
// windows.h first: the multimedia header needs its types.
#include <mmsystem.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/audio_output.h"

namespace hq7::platform::windows {

inline constexpr char kAudioEventMessage[] = "Cannot create Windows audio completion event";
inline constexpr char kAudioStalledMessage[] =
    "Windows audio stream did not consume its queued PCM";
inline constexpr char kAudioClockUnitMessage[] =
    "Windows audio endpoint returned an unsupported clock unit";

// Raises std::runtime_error "<step> (Windows audio error <result>)" for a result other than 0.
void check_audio_call(MMRESULT result, const char* step);

class WaveOutStream final : public AudioOutput {
 public:
  static constexpr std::size_t kBufferBytes = 6400;
  static constexpr std::size_t kBufferCount = 3;
  // The queue holds at most this many frames after a submission.
  static constexpr std::size_t kQueueLimit = 4;
  // How long the worker waits for a device buffer before it gives up.
  static constexpr DWORD kBufferWaitMs = 250;

  // A stream on device (WAVE_MAPPER in the product) into slot; its worker opens the device.
  static void create(std::unique_ptr<WaveOutStream>& slot, UINT device = WAVE_MAPPER);
  // Stops the worker and the device and frees the stream; the slot becomes empty.
  static void destroy(std::unique_ptr<WaveOutStream>& slot);

  ~WaveOutStream() override;
  WaveOutStream(const WaveOutStream&) = delete;
  WaveOutStream& operator=(const WaveOutStream&) = delete;

  // Queues one frame of kAudioFrameBytes; waits while more than three are queued; raises a stored
  // failure of the worker.
  void submit(std::span<const std::uint8_t> frame) override;
  // Sample frames the device has played; 0 before the worker has opened it. Raises a stored
  // failure.
  std::uint64_t playback_position();
  // The open device, or null before the worker has opened it.
  HWAVEOUT device();

 private:
  explicit WaveOutStream(UINT device_id);

  using Frame = std::array<std::uint8_t, kAudioFrameBytes>;
  struct Buffer {
    std::array<std::uint8_t, kBufferBytes> pcm{};
    WAVEHDR header{};
    std::uint8_t prepared = 0;
  };

  void run();
  void open_device();
  void feed_device();

  std::array<Buffer, kBufferCount> buffers_{};
  HWAVEOUT device_ = nullptr;
  HANDLE completion_ = nullptr;
  UINT device_id_ = WAVE_MAPPER;
  std::uint64_t next_buffer_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> queue_;
  std::exception_ptr failure_;
  bool stop_ = false;
  bool ready_ = false;
  std::thread worker_;
};

}  // namespace hq7::platform::windows

/*
 * Plays 48 kHz stereo 16-bit sound through waveOut from a worker thread. submit queues a frame
 * under mutex_, and feed_device moves queued frames into a ring of device buffers, waiting on
 * completion_ when the next one is still playing. changed_ announces news in both directions: a
 * frame queued, room in the queue, a stop or a failure. An exception in the worker is kept in
 * failure_ and rethrown to callers of submit and playback_position.
 */
#include "platform/windows/wave_out_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace hq7::platform::windows {
namespace {

// Two channels of 16 bits make 4 bytes a sample frame, and 48000 of them a second make 192000
// bytes.
constexpr WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
constexpr std::size_t kFramesPerBuffer = 2;

}  // namespace

void check_audio_call(MMRESULT result, const char* step) {
  if (result == MMSYSERR_NOERROR) return;
  throw std::runtime_error(std::string(step) + " (Windows audio error " + std::to_string(result) +
                           ")");
}

void WaveOutStream::create(std::unique_ptr<WaveOutStream>& slot, UINT device) {
  std::unique_ptr<WaveOutStream> stream(new WaveOutStream(device));
  // The thread keeps the object's address, which stays the same when ownership moves to slot. It
  // starts only after construction is complete.
  stream->worker_ = std::thread([opened = stream.get()] { opened->run(); });
  slot = std::move(stream);
}

void WaveOutStream::destroy(std::unique_ptr<WaveOutStream>& slot) { slot.reset(); }

WaveOutStream::WaveOutStream(UINT device_id) : device_id_(device_id) {}

WaveOutStream::~WaveOutStream() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the worker cannot miss it between testing its condition and going
    // to sleep.
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (device_ != nullptr) {
    // The worker has ended by now. The reset takes back all buffers still queued; without it they
    // could not be unprepared and the device would refuse to close.
    waveOutReset(device_);
    for (Buffer& buffer : buffers_) {
      if (buffer.prepared != 0) waveOutUnprepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
    }
    waveOutClose(device_);
  }
  if (completion_ != nullptr) CloseHandle(completion_);
}

void WaveOutStream::open_device() {
  completion_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (completion_ == nullptr) throw std::runtime_error(kAudioEventMessage);
  HWAVEOUT device = nullptr;
  check_audio_call(waveOutOpen(&device, device_id_, &kFormat,
                               reinterpret_cast<DWORD_PTR>(completion_), 0, CALLBACK_EVENT),
                   "Open stereo output");
  {
    const std::lock_guard lock(mutex_);
    // Stored before the buffers are prepared, so that the destructor closes the device even if a
    // later step throws.
    device_ = device;
  }
  for (Buffer& buffer : buffers_) {
    buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.pcm.data());
    buffer.header.dwBufferLength = kBufferBytes;
    check_audio_call(waveOutPrepareHeader(device_, &buffer.header, sizeof(WAVEHDR)),
                     "Prepare output buffer");
    // Marks the headers the destructor has to unprepare when preparation stops halfway.
    buffer.prepared = 1;
  }
}

void WaveOutStream::run() {
  try {
    open_device();
    {
      const std::lock_guard lock(mutex_);
      // Set only once all buffers are prepared; until then the position reads 0 and device()
      // returns null.
      ready_ = true;
    }
    feed_device();
  } catch (...) {
    {
      const std::lock_guard lock(mutex_);
      // An exception leaving a thread's function would end the program, so it is kept for the
      // callers, and the notification wakes any submit waiting for room.
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

// Moves queued frames into the device buffers, one buffer after the other, while the stream
// lives; each buffer is refilled once the device has played it.
void WaveOutStream::feed_device() {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Buffer& buffer = buffers_[next_buffer_];
    // The wait for the device runs unlocked, so submit and playback_position are not held up by
    // it.
    lock.unlock();
    // The event is also signalled when the device opens and for other buffers, so the flag is
    // tested again after each wake.
    while ((buffer.header.dwFlags & WHDR_INQUEUE) != 0) {
      if (WaitForSingleObject(completion_, kBufferWaitMs) != WAIT_OBJECT_0)
        throw std::runtime_error(kAudioStalledMessage);
    }
    lock.lock();
    // A stop may have come while the lock was released. The queue cannot have emptied meanwhile,
    // since only this thread takes frames out.
    if (stop_) return;
    const std::size_t frames = std::min(queue_.size(), kFramesPerBuffer);
    for (std::size_t i = 0; i < frames; ++i) {
      std::memcpy(buffer.pcm.data() + i * kAudioFrameBytes, queue_.front().data(),
                  kAudioFrameBytes);
      queue_.pop_front();
    }
    // A lone frame makes a shorter buffer instead of waiting for a second one.
    buffer.header.dwBufferLength = static_cast<DWORD>(frames * kAudioFrameBytes);
    lock.unlock();
    changed_.notify_all();
    check_audio_call(waveOutWrite(device_, &buffer.header, sizeof(WAVEHDR)),
                     "Submit original audio");
    next_buffer_ = (next_buffer_ + 1) % kBufferCount;
  }
}

void WaveOutStream::submit(std::span<const std::uint8_t> frame) {
  if (frame.size() != kAudioFrameBytes)
    throw std::invalid_argument("An audio frame is 3,200 bytes");
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the room in the queue on each pass: after a failure nothing empties the queue,
    // and waiting would never end.
    if (failure_) std::rethrow_exception(failure_);
    if (queue_.size() < kQueueLimit) break;
    changed_.wait(lock);
  }
  Frame& queued = queue_.emplace_back();
  std::copy(frame.begin(), frame.end(), queued.begin());
  lock.unlock();
  changed_.notify_all();
}

std::uint64_t WaveOutStream::playback_position() {
  HWAVEOUT device = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    if (!ready_) return 0;
    device = device_;
  }
  MMTIME time{};
  time.wType = TIME_SAMPLES;
  check_audio_call(waveOutGetPosition(device, &time, sizeof(time)), "Read audio playback position");
  // A driver may answer in another unit than the one asked for. At 48 samples a millisecond and 4
  // bytes a sample, 250 ms and 48,000 bytes both give 12,000.
  switch (time.wType) {
    case TIME_SAMPLES:
      return time.u.sample;
    case TIME_MS:
      return std::uint64_t{time.u.ms} * 48;
    case TIME_BYTES:
      return time.u.cb / 4;
    default:
      throw std::runtime_error(kAudioClockUnitMessage);
  }
}

HWAVEOUT WaveOutStream::device() {
  const std::lock_guard lock(mutex_);
  return ready_ ? device_ : nullptr;
}

}  // namespace hq7::platform::windows

namespace hq7::platform {

// Returns without waiting for the device, which the worker opens; a failure to open it shows up in
// a later call on the stream.
std::unique_ptr<AudioOutput> create_audio_output() {
  std::unique_ptr<windows::WaveOutStream> stream;
  windows::WaveOutStream::create(stream);
  return stream;
}

}  // namespace hq7::platform

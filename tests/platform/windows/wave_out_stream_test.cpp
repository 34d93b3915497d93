// The waveOut stream on the wave mapper, which Wine opens on ALSA's null device (scripts/setup
// lists it): frames are played and completed at the device's pace. A paused device (which also
// holds back a producer that runs ahead), a device that does not exist and a stream destroyed
// while its worker waits.
#include "platform/windows/wave_out_stream.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/guest_machine.h"

namespace hq7::platform::windows {
namespace {

using fixtures::message_of;
using Clock = std::chrono::steady_clock;

std::array<std::uint8_t, kAudioFrameBytes> frame_of(std::uint8_t value) {
  std::array<std::uint8_t, kAudioFrameBytes> frame;
  frame.fill(value);
  return frame;
}

// Waits (up to 5 s) for the worker to open the device.
HWAVEOUT opened_device(WaveOutStream& stream) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (HWAVEOUT device = stream.device()) return device;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(WaveOutStream, PlaysWhatWasSubmittedAtTheDevicesPace) {
  std::unique_ptr<WaveOutStream> stream;
  WaveOutStream::create(stream);
  ASSERT_NE(opened_device(*stream), nullptr);
  constexpr std::uint64_t kFrames = 30;
  const auto frame = frame_of(0x11);
  for (std::uint64_t i = 0; i < kFrames; ++i) stream->submit(frame);
  std::uint64_t last = 0;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end && last < kFrames * 800) {
    const std::uint64_t position = stream->playback_position();
    EXPECT_GE(position, last);
    EXPECT_LE(position, kFrames * 800);
    last = position;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(last, 0u);
  WaveOutStream::destroy(stream);
  EXPECT_EQ(stream, nullptr);
}

TEST(WaveOutStream, APausedDeviceHoldsBackTheProducerAndItsStallIsRaisedOnEverySubmit) {
  std::unique_ptr<WaveOutStream> stream;
  WaveOutStream::create(stream);
  HWAVEOUT device = opened_device(*stream);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  const auto frame = frame_of(0x22);
  // Three buffers go to the device, each with the one or two frames queued when the worker filled
  // it, and four more frames wait in the queue; the next submit waits for the worker, which gives
  // up when no buffer completes within 250 ms.
  int queued = 0;
  std::string message;
  Clock::time_point start;
  while (message.empty() && queued < 40) {
    start = Clock::now();
    message = message_of([&] { stream->submit(frame); });
    if (message.empty()) ++queued;
  }
  EXPECT_GE(queued, 3 + 4);
  EXPECT_LE(queued, 3 * 2 + 4);
  EXPECT_EQ(message, kAudioStalledMessage);
  EXPECT_GE(elapsed_ms(start), 200.0);
  EXPECT_EQ(message_of([&] { stream->submit(frame); }), kAudioStalledMessage);
  EXPECT_EQ(message_of([&] { stream->playback_position(); }), kAudioStalledMessage);
  WaveOutStream::destroy(stream);
}

TEST(WaveOutStream, NoDeviceFailsAtTheNextSubmitAndEveryOneAfter) {
  std::unique_ptr<WaveOutStream> stream;
  WaveOutStream::create(stream, 4000);
  const std::string expected = "Open stereo output (Windows audio error 2)";
  const auto frame = frame_of(0);
  std::string message;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (message.empty() && Clock::now() < end) {
    message = message_of([&] { stream->submit(frame); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(message, expected);
  EXPECT_EQ(message_of([&] { stream->submit(frame); }), expected);
  EXPECT_EQ(message_of([&] { stream->playback_position(); }), expected);
}

TEST(WaveOutStream, DestroyWhileTheWorkerWaitsForFramesReturnsAtOnce) {
  std::unique_ptr<WaveOutStream> stream;
  WaveOutStream::create(stream);
  ASSERT_NE(opened_device(*stream), nullptr);
  EXPECT_EQ(stream->playback_position(), 0u);
  const Clock::time_point start = Clock::now();
  WaveOutStream::destroy(stream);
  EXPECT_LT(elapsed_ms(start), 200.0);
}

TEST(CheckAudioCall, NamesTheStepAndTheError) {
  EXPECT_NO_THROW(check_audio_call(MMSYSERR_NOERROR, "Open stereo output"));
  EXPECT_EQ(message_of([] { check_audio_call(MMSYSERR_BADDEVICEID, "Open stereo output"); }),
            "Open stereo output (Windows audio error 2)");
  EXPECT_EQ(message_of([] { check_audio_call(WAVERR_STILLPLAYING, "Submit original audio"); }),
            "Submit original audio (Windows audio error 33)");
}

}  // namespace
}  // namespace hq7::platform::windows

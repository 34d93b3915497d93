#include "media/project_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/guest_machine.h"
#include "media/sound_event_kinds.h"
#include "media/source_sound_commands.h"
#include "platform/audio_output.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using K = SoundEventKind;

// Prepared sounds and music by id and name.
class FakeSources final : public PreparedSoundSource {
 public:
  std::shared_ptr<const PreparedSound> find_se(std::uint32_t id) override {
    const auto found = sounds.find(id);
    return found == sounds.end() ? nullptr : found->second;
  }
  std::shared_ptr<const PreparedMusic> find_music(std::string_view name) const override {
    const auto found = music.find(name);
    return found == music.end() ? nullptr : found->second;
  }

  std::map<std::uint32_t, std::shared_ptr<const PreparedSound>> sounds;
  std::map<std::string, std::shared_ptr<const PreparedMusic>, std::less<>> music;
};

std::shared_ptr<const PreparedSound> sound_of(std::vector<std::vector<std::int16_t>> channels,
                                              std::uint32_t pitch_word = 4095,
                                              std::optional<std::uint32_t> loop_start = {}) {
  auto sound = std::make_shared<PreparedSound>();
  sound->pitch_volume = 0x3FFF0000 | pitch_word;
  for (std::vector<std::int16_t>& samples : channels) {
    DecodedChannel channel;
    sound->total_samples += samples.size();
    channel.samples = std::move(samples);
    if (loop_start) {
      channel.loop = 1;
      channel.loop_start = *loop_start;
    }
    sound->channels.push_back(std::move(channel));
  }
  sound->channel_count = static_cast<std::uint8_t>(sound->channels.size());
  sound->sha256 = std::string(64, 'a');
  return sound;
}

std::shared_ptr<const PreparedMusic> music_of(std::vector<std::int16_t> pcm, std::uint32_t channels,
                                              std::uint32_t volume = 0x4000, bool loop = false,
                                              std::uint32_t loop_start = 0,
                                              std::uint32_t loop_end = 0) {
  auto music = std::make_shared<PreparedMusic>();
  music->name = "bgm.ogg";
  music->pcm = std::move(pcm);
  music->channels = channels;
  music->sample_rate = 48000;
  music->volume = volume;
  music->loop = loop ? 1 : 0;
  music->loop_start = loop_start;
  music->loop_end = loop_end;
  return music;
}

SourceSoundEvent play(std::uint32_t id, float left, float right, std::int32_t ticks = 0,
                      std::int32_t delay = 0, bool looping = false) {
  SourceSoundEvent event;
  event.kind = K::kPlay;
  event.id = id;
  event.ticks = ticks;
  event.looping = looping ? 1 : 0;
  event.taps[0] = {0, delay, left, right};
  event.taps[1] = {0, delay, 0.0f, 0.0f};
  event.volume = 100;
  return event;
}

SourceSoundEvent control(std::uint32_t kind, std::uint32_t id = 0, std::int32_t ticks = 0) {
  SourceSoundEvent event;
  event.kind = kind;
  event.id = id;
  event.ticks = ticks;
  return event;
}

SourceSoundEvent start_music(const std::string& name, std::uint32_t volume,
                             std::int32_t ticks = 0) {
  SourceSoundEvent event = control(K::kStartMusic, 0, ticks);
  event.name = name;
  event.music_volume = volume;
  return event;
}

class ProjectMixerTest : public ::testing::Test {
 protected:
  void bind(std::vector<SourceSoundEvent> events) { mixer_.bind_sound_events(events, sources_); }
  MixedPcmFrame mix() { return mixer_.mix_frame(); }

  FakeSources sources_;
  ProjectMixer mixer_;
};

TEST_F(ProjectMixerTest, SilenceWithoutVoicesAndTheRefusalsOfWhatIsNotPrepared) {
  EXPECT_EQ(mix(), MixedPcmFrame{});
  EXPECT_EQ(sizeof(MixedPcmFrame), platform::kAudioFrameBytes);
  EXPECT_EQ(message_of([&] { bind({play(5, 1, 1)}); }),
            "Source sound requested before preparation: 5");
  EXPECT_EQ(message_of([&] { bind({control(10, 4000000000u)}); }),
            "Source sound requested before preparation: 4000000000");
  EXPECT_EQ(message_of([&] { bind({start_music("bgm01", 100)}); }), "BGM was not prepared: bgm01");
  for (std::uint32_t kind = 1; kind <= 9; ++kind) {
    if (kind == K::kStartMusic) continue;
    EXPECT_EQ(message_of([&] { bind({control(kind, 5)}); }), "") << kind;
  }
  // Events before a refused one are applied.
  sources_.sounds[1] = sound_of({std::vector<std::int16_t>(100, 1000)});
  EXPECT_EQ(message_of([&] {
              bind({play(1, 1, 1), play(12, 1, 1)});
            }),
            "Source sound requested before preparation: 12");
  EXPECT_EQ(mixer_.voices().size(), 2u);
  EXPECT_TRUE(mixer_.voice_status(1));
  EXPECT_FALSE(mixer_.voice_status(12));

  // A tap past the sound's channels, a gain that is no number, a looping event on a channel
  // without a loop.
  EXPECT_EQ(message_of([&] {
              SourceSoundEvent event = play(1, 1, 1);
              event.taps[1].channel = 1;
              bind({event});
            }),
            kInvalidPreparedVoiceMessage);
  EXPECT_EQ(message_of([&] { bind({play(1, std::numeric_limits<float>::infinity(), 1)}); }),
            kInvalidPreparedVoiceMessage);
  EXPECT_EQ(message_of([&] { bind({play(1, 1, 1, 0, 0, true)}); }), kInvalidPcmLoopMessage);
  sources_.sounds[2] = sound_of({{}});
  EXPECT_EQ(message_of([&] { bind({play(2, 1, 1)}); }), kInvalidPcmLoopMessage);
}

TEST_F(ProjectMixerTest, TheEdgesOfRampsDelaysStopsLoopsAndRounding) {
  // A constant sound at the step of 4095/4096 interpolates between equal samples.
  sources_.sounds[1] = sound_of({std::vector<std::int16_t>(30000, 1000)});
  // 0 ticks: full gain from the first output frame.
  bind({play(1, 0.5f, 0.25f)});
  MixedPcmFrame frame = mix();
  EXPECT_EQ(frame[0], 500);
  EXPECT_EQ(frame[1], 250);
  EXPECT_EQ(frame[1598], 500);
  mixer_.assign(ProjectMixer{});

  // 30 ticks: the gain rises linearly over 24,000 output frames.
  bind({play(1, 0.5f, 0.5f, 30)});
  for (int i = 0; i < 15; ++i) frame = mix();
  // Output frame 12,000 (the first of the 16th mixed frame) is half way.
  frame = mix();
  EXPECT_EQ(frame[0], 250);
  for (int i = 0; i < 14; ++i) frame = mix();
  EXPECT_EQ(frame[1598], 500);
  mixer_.assign(ProjectMixer{});

  // A tap 2 ticks late is silent for 1,600 output frames; a stop in that time ends it at once.
  bind({play(1, 0.5f, 0.5f, 0, 2)});
  EXPECT_EQ(mix(), MixedPcmFrame{});
  bind({control(K::kStopSound, 1, 30)});
  EXPECT_FALSE(mixer_.has_voices());
  bind({play(1, 0.5f, 0.5f, 0, 2)});
  EXPECT_EQ(mix(), MixedPcmFrame{});
  EXPECT_EQ(mix(), MixedPcmFrame{});
  frame = mix();
  EXPECT_EQ(frame[0], 500);
  mixer_.assign(ProjectMixer{});

  // A one-channel sound routed without delays is twice as loud as one of its taps.
  SoundRecord record;
  record.pitch_volume = 0x3FFF0FFF;
  record.channel_count = 1;
  SourceSoundEvent routed = route_source_voice(record, 1, 100, 0, 0, false);
  bind({routed});
  const std::int16_t both = mix()[0];
  mixer_.assign(ProjectMixer{});
  routed.taps[1].gain_left = routed.taps[1].gain_right = 0.0f;
  bind({routed});
  EXPECT_EQ(both, 2 * mix()[0]);
  mixer_.assign(ProjectMixer{});

  // Sums are clamped and rounded half away from zero.
  sources_.sounds[3] = sound_of({{20000, 20000}}, 4095);
  bind({play(3, 1.0f, 1.0f), play(3, 1.0f, 1.0f)});
  frame = mix();
  EXPECT_EQ(frame[0], 32767);
  mixer_.assign(ProjectMixer{});
  for (const auto& [sample, gain, expected] :
       {std::tuple<std::int16_t, float, std::int16_t>{-32768, 1.0f + 1.0f / 65536.0f, -32768},
        {1, 0.5f, 1},
        {-1, 0.5f, -1},
        {3, 0.5f, 2},
        {-3, 0.5f, -2}}) {
    sources_.sounds[4] = sound_of({{sample, sample}}, 4095);
    bind({play(4, gain, gain)});
    EXPECT_EQ(mix()[0], expected) << sample << " x " << gain;
    mixer_.assign(ProjectMixer{});
  }
}

TEST_F(ProjectMixerTest, ALoopingVoiceWrapsToItsLoopStartWithoutAClick) {
  // Samples 0..3 with a loop from 1; at step 2048 the positions are 0, 0.5, 1, ... and the last
  // sample interpolates towards the loop start's.
  sources_.sounds[1] = sound_of({{0, 1000, 2000, 3000}}, 2048, 1);
  bind({play(1, 1.0f, 1.0f, 0, 0, true)});
  const MixedPcmFrame frame = mix();
  const std::vector<std::int16_t> expected = {0,    500,  1000, 1500, 2000, 2500, 3000,
                                              2000, 1000, 1500, 2000, 2500, 3000, 2000};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frame[2 * i], expected[i]) << i;
  EXPECT_TRUE(mixer_.voice_status(1));
  // A voice without a loop ends after its last sample.
  sources_.sounds[2] = sound_of({{100, 100, 100}}, 4095);
  mixer_.assign(ProjectMixer{});
  bind({play(2, 1.0f, 1.0f)});
  const MixedPcmFrame once = mix();
  EXPECT_EQ(once[0], 100);
  EXPECT_EQ(once[2 * 3], 100);
  EXPECT_EQ(once[2 * 4], 0);
  EXPECT_FALSE(mixer_.has_voices());
  EXPECT_FALSE(mixer_.voice_status(2));
}

TEST_F(ProjectMixerTest, MusicStartsOnceRampsStopsAndLoops) {
  // Volume 0x4000 is a gain of 1, at 100 percent times 0.8.
  sources_.music["bgm.ogg"] =
      music_of({1000, -1000, 1000, -1000, 1000, -1000}, 2, 0x4000, true, 1, 3);
  bind({start_music("bgm.ogg", 100)});
  MixedPcmFrame frame = mix();
  EXPECT_EQ(frame[0], 800);
  EXPECT_EQ(frame[1], -800);
  EXPECT_TRUE(mixer_.has_music());
  // The same music again changes nothing, not even its volume.
  bind({start_music("bgm.ogg", 10)});
  EXPECT_EQ(mix()[0], 800);
  // A new music volume ramps; a stop with ticks fades out and ends with its ramp.
  bind({control(K::kMusicVolume, 0, 0)});
  SourceSoundEvent quieter = control(K::kMusicVolume, 0, 0);
  quieter.music_volume = 50;
  bind({quieter});
  EXPECT_EQ(mix()[0], 400);
  bind({control(K::kStopMusic, 0, 1)});
  frame = mix();
  EXPECT_EQ(frame[0], 400);
  EXPECT_FALSE(mixer_.has_music());
  // A music that does not loop ends at its last frame; mono music plays on both sides.
  sources_.music["short.ogg"] = music_of({2000, 2000}, 1);
  bind({start_music("short.ogg", 100)});
  frame = mix();
  EXPECT_EQ(frame[0], 1600);
  EXPECT_EQ(frame[1], 1600);
  EXPECT_EQ(frame[4], 0);
  EXPECT_FALSE(mixer_.has_music());
  // A stop without ticks drops the music at once.
  bind({start_music("bgm.ogg", 100), control(K::kStopEverything, 0, 0)});
  EXPECT_FALSE(mixer_.has_music());
}

TEST_F(ProjectMixerTest, APlayingMoviesSoundUnderTheMusicAndTheVoices) {
  PreparedMovie movie;
  movie.timings = {MoviePartTiming{4, 30, 1, 1600, 800, 2}};
  movie.sound.has_sound = 1;
  movie.sound.pcm = {100, -100, 200, -200};
  sources_.sounds[1] = sound_of({std::vector<std::int16_t>(10000, 10)});
  bind({play(1, 1.0f, 1.0f)});
  MixedPcmFrame frame;
  // The part lasts max(1,600 + 6,400, 800 + 2) = 8,000 frames; its sound lies at 800 and 801.
  mixer_.mix_frame(frame, &movie, MoviePosition{0, 0, 0, 1, 0}, 0);
  EXPECT_EQ(frame[0], 10);
  EXPECT_EQ(frame[1], 10);
  mixer_.mix_frame(frame, &movie, MoviePosition{0, 0, 0, 1, 0}, 800);
  EXPECT_EQ(frame[0], 110);
  EXPECT_EQ(frame[1], -90);
  EXPECT_EQ(frame[2], 210);
  EXPECT_EQ(frame[4], 10);
  // Looping, the clock past the part's length wraps to its start; without, it adds nothing.
  mixer_.mix_frame(frame, &movie, MoviePosition{0, 0, 0, 1, 1}, 8800);
  EXPECT_EQ(frame[0], 110);
  mixer_.mix_frame(frame, &movie, MoviePosition{0, 0, 0, 1, 0}, 8800);
  EXPECT_EQ(frame[0], 10);
  // A movie that is not playing is not heard; a part past the movie's is refused.
  mixer_.mix_frame(frame, &movie, MoviePosition{0, 0, 0, 0, 0}, 800);
  EXPECT_EQ(frame[0], 10);
  EXPECT_THROW(mixer_.mix_frame(frame, &movie, MoviePosition{1, 0, 0, 1, 0}, 0), std::out_of_range);
}

TEST_F(ProjectMixerTest, ABusyFrameAsComputedByHand) {
  // Voice A: samples 0, 1000, 2000, ... at half speed with gains 0.5 / 0.25; voice B on the
  // second channel of a pair, 1 tick late; music at 50 percent (gain 0.4) of a constant 500.
  std::vector<std::int16_t> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(10 * i);
  sources_.sounds[1] = sound_of({ramp}, 2048);
  sources_.sounds[2] =
      sound_of({std::vector<std::int16_t>(2000, 0), std::vector<std::int16_t>(2000, 300)}, 4095);
  std::vector<std::int16_t> music_pcm(2 * 4000, 500);
  sources_.music["bgm.ogg"] = music_of(music_pcm, 2);
  SourceSoundEvent b = play(2, 1.0f, 0.5f, 0, 1);
  b.taps[0].channel = 1;
  bind({play(1, 0.5f, 0.25f), b, start_music("bgm.ogg", 50)});
  const MixedPcmFrame first = mix();
  // Output frame f: A's value is 10 x f / 2 (half speed), the music 500 x 0.4 = 200.
  for (const std::size_t f : {0u, 1u, 2u, 3u, 100u, 799u}) {
    const double a = 10.0 * static_cast<double>(f) / 2.0;
    EXPECT_EQ(first[2 * f], static_cast<std::int16_t>(std::lround(0.5 * a + 200.0))) << f;
    EXPECT_EQ(first[2 * f + 1], static_cast<std::int16_t>(std::lround(0.25 * a + 200.0))) << f;
  }
  const MixedPcmFrame second = mix();
  // B joins from the second frame: 300 x 1.0 left and 300 x 0.5 right.
  const double a = 10.0 * 800.0 / 2.0;
  EXPECT_EQ(second[0], static_cast<std::int16_t>(std::lround(0.5 * a + 200.0 + 300.0)));
  EXPECT_EQ(second[1], static_cast<std::int16_t>(std::lround(0.25 * a + 200.0 + 150.0)));

  // A pitch ramp to 0.5 over 1 tick halves voice A's speed from the next frame on.
  bind({[] {
    SourceSoundEvent pitch = control(K::kPitch, 1, 1);
    pitch.pitch = 0.5f;
    return pitch;
  }()});
  EXPECT_EQ(mixer_.voices()[0].pitch.target, 0.5f);
}

TEST_F(ProjectMixerTest, PanAndVolumeChangesRampTheRoutedGains) {
  sources_.sounds[1] = sound_of({std::vector<std::int16_t>(4000, 1000)});
  SoundRecord record;
  record.pitch_volume = 0x3FFF0FFF;
  record.channel_count = 1;
  bind({route_source_voice(record, 1, 100, 0, 0, false)});
  SourceSoundEvent left = control(K::kPan, 1, 1);
  left.pan = left.volume = -100;
  bind({left});
  EXPECT_EQ(mixer_.voices()[0].pan, -100);
  EXPECT_EQ(mixer_.voices()[0].target_left,
            route_source_voice_tap(record, 100, -100, 0, false).gain_left);
  mix();
  EXPECT_EQ(mix()[1],
            static_cast<std::int16_t>(std::lround(
                2 * 1000.0 * route_source_voice_tap(record, 100, -100, 0, false).gain_right)));
  // A voice restored without routing cannot be re-routed.
  std::vector<MixerVoice> voices = mixer_.voices();
  voices[0].volume = -1;
  mixer_.restore_voice(voices);
  EXPECT_EQ(message_of([&] { bind({control(K::kPan, 1, 0)}); }), kLegacyVoiceMessage);
}

TEST_F(ProjectMixerTest, RestoresOnlyVoicesAndMusicThatCanPlay) {
  sources_.sounds[1] = sound_of({std::vector<std::int16_t>(100, 1000)}, 4095, 10);
  bind({play(1, 0.5f, 0.5f, 0, 0, true)});
  const std::vector<MixerVoice> good = mixer_.voices();
  struct VoiceCase {
    const char* what;
    std::function<void(MixerVoice&)> damage;
  };
  const std::vector<VoiceCase> voice_cases = {
      {"pitch not a number", [](MixerVoice& v) { v.pitch.step = std::nanf(""); }},
      {"pitch 0", [](MixerVoice& v) { v.pitch.value = 0.0f; }},
      {"target below 0", [](MixerVoice& v) { v.pitch.target = -1.0f; }},
      {"no sound", [](MixerVoice& v) { v.sound.reset(); }},
      {"tap 2", [](MixerVoice& v) { v.tap = 2; }},
      {"channel 1", [](MixerVoice& v) { v.channel = 1; }},
      {"no pitch word",
       [](MixerVoice& v) {
         v.sound = sound_of({{1, 2}}, 0, 0);
       }},
      {"gain not finite",
       [](MixerVoice& v) { v.target_right = std::numeric_limits<float>::infinity(); }},
      {"ramp past its length", [](MixerVoice& v) { v.ramp_position = v.ramp_length + 1; }},
      {"position past the samples", [](MixerVoice& v) { v.position = 100 * 4096; }},
      {"looping without a loop",
       [](MixerVoice& v) {
         v.sound = sound_of({{1, 2}});
       }},
      {"stopping with its ramp ended", [](MixerVoice& v) { v.stopping = 1; }},
  };
  for (const VoiceCase& c : voice_cases) {
    std::vector<MixerVoice> voices = good;
    c.damage(voices[1]);
    EXPECT_EQ(message_of([&] { mixer_.restore_voice(voices); }), kInvalidSavedVoiceMessage)
        << c.what;
    EXPECT_EQ(mixer_.voices(), good) << c.what;
  }
  std::vector<MixerVoice> restored = good;
  restored[0].position = 99 * 4096 + 1;
  mixer_.restore_voice(restored);
  EXPECT_EQ(mixer_.voices(), restored);

  MusicVoice music;
  music.music = music_of(std::vector<std::int16_t>(20, 7), 2, 0x4000, true, 2, 8);
  music.position = 7;
  struct MusicCase {
    const char* what;
    std::function<void(MusicVoice&)> damage;
  };
  const std::vector<MusicCase> music_cases = {
      {"no music", [](MusicVoice& m) { m.music.reset(); }},
      {"no channels",
       [](MusicVoice& m) {
         m.music = music_of({1, 2}, 0);
       }},
      {"past its frames",
       [](MusicVoice& m) {
         m.music = music_of({1, 2}, 2);
       }},
      {"past its loop end", [](MusicVoice& m) { m.position = 8; }},
      {"ramp past its length", [](MusicVoice& m) { m.ramp_position = 1; }},
      {"gain not finite", [](MusicVoice& m) { m.start_gain = std::nanf(""); }},
  };
  for (const MusicCase& c : music_cases) {
    MusicVoice damaged = music;
    c.damage(damaged);
    EXPECT_EQ(message_of([&] { mixer_.restore_music(damaged); }), kInvalidSavedMusicMessage)
        << c.what;
    EXPECT_FALSE(mixer_.has_music()) << c.what;
  }
  mixer_.restore_music(music);
  EXPECT_EQ(mixer_.music(), music);
  mixer_.restore_music(std::nullopt);
  EXPECT_FALSE(mixer_.has_music());
}

#if !defined(_WIN32)
TEST(AudioOutput, ThePosixBuildHasNoDevice) {
  EXPECT_EQ(message_of([] { platform::create_audio_output(); }),
            "No audio output device in this build");
}
#endif

}  // namespace
}  // namespace hq7

// A busy frame of the session's mixer as ProjectGame::advance runs it: the mixer copied, the
// frame's events bound on the copy (a volume change and a pan change), and one frame mixed of a
// music, 16 voices of 8 looping two-tap effects (one of them ramping its pitch) and a playing
// movie's sound; the copy kept. Its floor does the same real work natively: 16 interpolating
// voices, the music and the movie's sound summed in double precision per output frame and rounded
// to 16 bits. The bar is a share of the 60 Hz frame: the counter frame_share is the mean frame's
// time over 16.67 ms (2%).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/project_mixer.h"
#include "media/sound_event_kinds.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::size_t kEffectSamples = 48000;
constexpr std::size_t kMusicFrames = 48000 * 20;
constexpr std::uint32_t kEffects = 8;

void count_frame_share(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<std::int16_t> wave(std::size_t count, std::uint32_t salt) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>((i * 2654435761u + salt * 40503u) >> 17);
  return samples;
}

class Sources final : public hq7::PreparedSoundSource {
 public:
  Sources() {
    for (std::uint32_t id = 1; id <= kEffects; ++id) {
      auto sound = std::make_shared<hq7::PreparedSound>();
      sound->pitch_volume = 0x3FFF0000 | (3000 + 100 * id);
      sound->channel_count = 1;
      hq7::DecodedChannel channel;
      channel.samples = wave(kEffectSamples, id);
      channel.loop = 1;
      channel.loop_start = 1000;
      sound->channels.push_back(std::move(channel));
      sound->total_samples = kEffectSamples;
      sounds[id] = std::move(sound);
    }
    auto piece = std::make_shared<hq7::PreparedMusic>();
    piece->name = "bgm.ogg";
    piece->pcm = wave(2 * kMusicFrames, 99);
    piece->channels = 2;
    piece->sample_rate = 48000;
    piece->loop = 1;
    piece->loop_end = kMusicFrames;
    piece->volume = 0x4000;
    music = std::move(piece);
  }
  std::shared_ptr<const hq7::PreparedSound> find_se(std::uint32_t id) override {
    return sounds.at(id);
  }
  std::shared_ptr<const hq7::PreparedMusic> find_music(std::string_view) const override {
    return music;
  }

  std::map<std::uint32_t, std::shared_ptr<const hq7::PreparedSound>> sounds;
  std::shared_ptr<const hq7::PreparedMusic> music;
};

hq7::PreparedMovie movie() {
  hq7::PreparedMovie prepared;
  prepared.timings = {hq7::MoviePartTiming{900, 30, 1, 1600, 0, 1'440'000}};
  prepared.sound.has_sound = 1;
  prepared.sound.pcm = wave(2 * 1'440'000, 7);
  return prepared;
}

// The session's mixer with its voices, its music and a pitch ramp that runs for a minute.
hq7::ProjectMixer busy_mixer(Sources& sources) {
  using K = hq7::SoundEventKind;
  std::vector<hq7::SourceSoundEvent> events;
  for (std::uint32_t id = 1; id <= kEffects; ++id) {
    hq7::SourceSoundEvent play;
    play.kind = K::kPlay;
    play.id = id;
    play.looping = 1;
    play.taps[0] = {0, 0, 0.3f, 0.2f};
    play.taps[1] = {0, 1, 0.1f, 0.25f};
    play.volume = 80;
    events.push_back(play);
  }
  hq7::SourceSoundEvent music;
  music.kind = K::kStartMusic;
  music.name = "bgm.ogg";
  music.music_volume = 70;
  events.push_back(music);
  hq7::SourceSoundEvent pitch;
  pitch.kind = K::kPitch;
  pitch.id = 3;
  pitch.ticks = 3600;
  pitch.pitch = 1.5f;
  events.push_back(pitch);
  hq7::ProjectMixer mixer;
  mixer.bind_sound_events(events, sources);
  return mixer;
}

void BM_BusyMixerFrame(benchmark::State& state) {
  Sources sources;
  const hq7::PreparedMovie clip = movie();
  hq7::ProjectMixer mixer = busy_mixer(sources);
  using K = hq7::SoundEventKind;
  std::vector<hq7::SourceSoundEvent> frame_events(2);
  frame_events[0].kind = K::kVolume;
  frame_events[0].id = 5;
  frame_events[0].ticks = 10;
  frame_events[1].kind = K::kPan;
  frame_events[1].id = 6;
  frame_events[1].ticks = 10;
  // Routing needs a sound record's volume routing, which the bench's voices carry.
  hq7::MixedPcmFrame pcm{};
  std::uint64_t clock = 0;
  for (auto _ : state) {
    hq7::ProjectMixer working(mixer);
    frame_events[0].volume = frame_events[0].pan = static_cast<std::int32_t>(clock % 100);
    frame_events[1].volume = frame_events[1].pan = static_cast<std::int32_t>(clock % 200) - 100;
    working.bind_sound_events(frame_events, sources);
    working.mix_frame(pcm, &clip, hq7::MoviePosition{0, 0, 0, 1, 1}, clock);
    mixer.assign(std::move(working));
    clock += 800;
    benchmark::DoNotOptimize(pcm.data());
  }
  if (mixer.voices().size() != 2 * kEffects) state.SkipWithError("voices ended");
  count_frame_share(state);
}
BENCHMARK(BM_BusyMixerFrame);

// The floor: the same 16 voices, music and movie sound summed natively.
void BM_BusyMixerFrameFloor(benchmark::State& state) {
  Sources sources;
  const hq7::PreparedMovie clip = movie();
  struct Voice {
    const std::vector<std::int16_t>* samples;
    std::uint64_t position;
    std::uint64_t step;
    float left;
    float right;
  };
  std::vector<Voice> voices;
  for (std::uint32_t id = 1; id <= kEffects; ++id) {
    for (int tap = 0; tap < 2; ++tap) {
      voices.push_back({&sources.sounds[id]->channels[0].samples, 0, 3000 + 100 * id, 0.3f, 0.2f});
    }
  }
  const std::vector<std::int16_t>& music = sources.music->pcm;
  const std::vector<std::int16_t>& sound = clip.sound.pcm;
  std::uint64_t music_frame = 0;
  std::uint64_t clock = 0;
  std::array<std::int16_t, hq7::kMixedFrameSamples> pcm{};
  for (auto _ : state) {
    std::array<double, hq7::kMixedFrameSamples> mixed{};
    for (std::size_t f = 0; f < 800; ++f) {
      const std::uint64_t k = (clock + f) % 1'440'000;
      mixed[2 * f] = sound[2 * k];
      mixed[2 * f + 1] = sound[2 * k + 1];
      const std::uint64_t m = (music_frame + f) % kMusicFrames;
      mixed[2 * f] += 0.56 * music[2 * m];
      mixed[2 * f + 1] += 0.56 * music[2 * m + 1];
    }
    for (Voice& voice : voices) {
      const std::vector<std::int16_t>& s = *voice.samples;
      for (std::size_t f = 0; f < 800; ++f) {
        const std::uint64_t n = voice.position >> 12;
        const std::uint64_t fraction = voice.position & 4095;
        const std::uint64_t next = n + 1 < s.size() ? n + 1 : 1000;
        const double value = s[n] + static_cast<double>(fraction) * (s[next] - s[n]) / 4096.0;
        mixed[2 * f] += voice.left * value;
        mixed[2 * f + 1] += voice.right * value;
        voice.position += voice.step;
        if (voice.position >= s.size() * 4096) voice.position -= (s.size() - 1000) * 4096;
      }
    }
    for (std::size_t i = 0; i < mixed.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(std::round(std::clamp(mixed[i], -32768.0, 32767.0)));
    clock += 800;
    music_frame += 800;
    benchmark::DoNotOptimize(pcm.data());
  }
  count_frame_share(state);
}
BENCHMARK(BM_BusyMixerFrameFloor);

}  // namespace

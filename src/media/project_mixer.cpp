/*
 * Turns a frame's sound events into playing voices and music, then mixes both with the movie's
 * sound into one block of 800 stereo frames. Binding only edits voices_ and music_: it starts
 * entries, or gives running ones a new gain ramp. Mixing reads that state and advances positions,
 * delays and ramps, so a frame's events must be bound before it is mixed. A gain is not stored but
 * worked out from a ramp's start, target and position, which is why code that restarts a ramp
 * reads the gain first. Ended voices are removed after stop events and after each mix.
 */
#include "media/project_mixer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "media/sound_event_kinds.h"
#include "media/source_sound_commands.h"

namespace hq7 {
namespace {

using K = SoundEventKind;

// Voice positions are fixed point with 12 fraction bits: 6144 is 1.5 x 4096, halfway between
// samples 1 and 2.
constexpr std::uint32_t kFraction = 12;
constexpr std::uint64_t kOne = std::uint64_t{1} << kFraction;
constexpr std::uint64_t kMovieRate = 48000;

// One tick is one mixed frame, so 3 ticks give 2,400 output frames. The cast makes a negative
// count a very large one, not a negative length.
std::uint64_t ramp_frames(std::int32_t ticks) {
  return std::uint64_t{static_cast<std::uint32_t>(ticks)} * kTickFrames;
}

// A ramp's gain now: start + r x (target - start) while it runs, r rounded to single precision.
float current_gain(std::uint64_t position, std::uint64_t length, float start, float target) {
  // Also covers a ramp of length 0, which takes its target at once and never reaches the division
  // below.
  if (position >= length) return target;
  const auto r = static_cast<float>(static_cast<double>(position) / static_cast<double>(length));
  return start + r * (target - start);
}

float left_gain(const MixerVoice& voice) {
  return current_gain(voice.ramp_position, voice.ramp_length, voice.start_left, voice.target_left);
}
float right_gain(const MixerVoice& voice) {
  return current_gain(voice.ramp_position, voice.ramp_length, voice.start_right,
                      voice.target_right);
}
float music_gain(const MusicVoice& music) {
  return current_gain(music.ramp_position, music.ramp_length, music.start_gain, music.target_gain);
}

// The music's gain at a volume percent: its record's volume x 2^-14 x (percent x 0.01 x 0.8).
float music_target_gain(const PreparedMusic& music, std::uint32_t percent) {
  // For a record volume of 8192 at 50 percent the share is 0.4 and the volume 0.5, so the gain is
  // 0.2.
  const float share = static_cast<float>(percent) * 0.01f * 0.8f;
  const float volume = static_cast<float>(music.volume) * (1.0f / 16384.0f);
  return volume * share;
}

const DecodedChannel& channel_of(const MixerVoice& voice) {
  return voice.sound->channels[voice.channel];
}

bool ramp_ended(std::uint64_t position, std::uint64_t length) { return position >= length; }

bool finite(float value) { return std::isfinite(value); }

// Every voice that matches, faded out from its current gains and ended with its ramp.
template <typename Matches>
void fade_out(std::vector<MixerVoice>& voices, std::uint64_t frames, Matches matches) {
  // A voice that is already stopping fades again from the gain it has reached. Callers run
  // remove_finished() next, which drops the voices whose ramp has length 0.
  for (MixerVoice& voice : voices) {
    if (!matches(voice)) continue;
    // Both gains must be taken before the targets and ramp position below are overwritten, or the
    // fade would start with a jump.
    voice.start_left = left_gain(voice);
    voice.start_right = right_gain(voice);
    voice.target_left = 0.0f;
    voice.target_right = 0.0f;
    voice.ramp_position = 0;
    // A voice still waiting out its delay has made no sound, so it gets an empty ramp and counts
    // as finished immediately.
    voice.ramp_length = voice.delay != 0 ? 0 : frames;
    voice.stopping = 1;
  }
}

// The movie's sound of the playing part into the accumulator (set, not added).
void mix_movie(std::array<double, kMixedFrameSamples>& mixed, const PreparedMovie& movie,
               const MoviePosition& position, std::uint64_t clock) {
  // An index past the movie's parts is refused here, before any part is read.
  if (position.part >= movie.timings.size()) throw std::out_of_range("vector");
  const MoviePartTiming& part = movie.timings[position.part];
  if (part.rate_numerator == 0) return;
  const std::uint64_t numerator =
      std::uint64_t{part.frame_count} * part.rate_denominator * kMovieRate;
  // The picture's length in 48,000 Hz frames, rounded up: 1 frame at 30000/1001 per second is
  // 1,601.6, so 1,602.
  const std::uint64_t video = (numerator + part.rate_numerator - 1) / part.rate_numerator;
  // The part lasts until both picture and sound are over. This length is also the loop period, so
  // a looping part stays silent from the end of its sound to the end of its picture.
  const std::uint64_t length =
      std::max(part.sound_lead + video, part.sound_delay + part.sound_frames);
  // A zero length would make the modulo below divide by zero.
  if (length == 0) return;
  const std::vector<std::int16_t>& pcm = movie.sound.pcm;
  std::uint64_t i = clock;
  for (std::size_t f = 0; f < kTickFrames; ++f, ++i) {
    if (position.looping == 0 && i >= length) return;
    const std::uint64_t k = i % length;
    // Before the sound's delay has passed and after its last frame the accumulator keeps its
    // zeros.
    if (k < part.sound_delay || k >= part.sound_delay + part.sound_frames) continue;
    const std::uint64_t sample = 2 * (k - part.sound_delay);
    // Sound data shorter than the timing claims gives silence instead of a read past its end.
    if (sample + 1 >= pcm.size()) continue;
    mixed[2 * f] = pcm[sample];
    mixed[2 * f + 1] = pcm[sample + 1];
  }
}

}  // namespace

MoviePosition movie_position_of(const SceneWorkerCheckpoint& worker) {
  return {worker.movie_part, worker.movie_frame, worker.movie_phase, worker.movie_playing,
          worker.movie_looping};
}

// A voice that is not stopping plays on at its target gain after its ramp ends. A looping voice
// ends only by being stopped, since mixing wraps its position.
bool voice_finished(const MixerVoice& voice) {
  const std::uint64_t count = channel_of(voice).samples.size();
  if (voice.looping == 0 && (voice.position >> kFraction) >= count) return true;
  return voice.stopping != 0 && ramp_ended(voice.ramp_position, voice.ramp_length);
}

// A voice still waiting out its delay counts as sounding, because its position has not moved yet.
bool ProjectMixer::voice_status(std::int32_t id) {
  return std::any_of(voices_.begin(), voices_.end(), [&](const MixerVoice& voice) {
    return voice.id == static_cast<std::uint32_t>(id) && !voice_finished(voice);
  });
}

void ProjectMixer::remove_finished() { std::erase_if(voices_, voice_finished); }

void ProjectMixer::bind_sound_events(std::span<const SourceSoundEvent> events,
                                     PreparedSoundSource& sources) {
  // An event acts on the voices present when its turn comes, so a stop does not touch a sound
  // started later in the same list.
  for (const SourceSoundEvent& event : events) {
    const std::uint64_t frames = ramp_frames(event.ticks);
    const auto of_id = [&](const MixerVoice& voice) { return voice.id == event.id; };
    switch (event.kind) {
      case K::kPitch:
        // Both taps of a sound carry its id, so both get the same pitch ramp. Stopping voices are
        // included.
        for (MixerVoice& voice : voices_) {
          if (of_id(voice)) start_ramp(voice.pitch, event.pitch, event.ticks);
        }
        break;
      case K::kStopEverything:
      case K::kStopMusic:
        if (music_) {
          if (event.ticks == 0) {
            // Without a fade the music is released here, so has_music() is false even before the
            // next mix.
            music_.reset();
          } else {
            music_->start_gain = music_gain(*music_);
            music_->target_gain = 0.0f;
            music_->ramp_position = 0;
            music_->ramp_length = frames;
            music_->stopping = 1;
          }
        }
        if (event.kind == K::kStopEverything) {
          fade_out(voices_, frames, [](const MixerVoice&) { return true; });
          remove_finished();
        }
        break;
      case K::kStartMusic:
        start_music(event, sources);
        break;
      case K::kMusicVolume:
        // Music that is fading out ignores volume changes; a new target would make it rise again
        // before it ends.
        if (music_ && music_->stopping == 0) {
          music_->start_gain = music_gain(*music_);
          music_->target_gain = music_target_gain(*music_->music, event.music_volume);
          music_->ramp_position = 0;
          music_->ramp_length = frames;
        }
        break;
      case K::kStopSound:
        fade_out(voices_, frames, of_id);
        remove_finished();
        break;
      case K::kStopAllSounds:
        fade_out(voices_, frames, [](const MixerVoice&) { return true; });
        remove_finished();
        break;
      case K::kPan:
      case K::kVolume:
        for (MixerVoice& voice : voices_) {
          // A stopping voice keeps its target of zero, so a late pan or volume change cannot make
          // it louder.
          if (!of_id(voice) || voice.stopping != 0) continue;
          if (event.kind == K::kPan) {
            voice.pan = event.pan;
          } else {
            voice.volume = event.volume;
          }
          // A volume event has just replaced a stored -1 with its own volume, so a voice without
          // routing is refused on a pan change but can be given a volume.
          if (voice.volume == -1) throw std::runtime_error(kLegacyVoiceMessage);
          // The routing needs volume and pan together, so the one this event leaves alone comes
          // from the voice.
          const SourceVoiceTap tap =
              route_source_voice_tap(*voice.sound, static_cast<std::uint32_t>(voice.volume),
                                     voice.pan, voice.tap, event.mono != 0);
          // These read the old ramp, so they must run before its targets and position are
          // replaced.
          voice.start_left = left_gain(voice);
          voice.start_right = right_gain(voice);
          voice.target_left = tap.gain_left;
          voice.target_right = tap.gain_right;
          voice.ramp_position = 0;
          voice.ramp_length = frames;
        }
        break;
      // Any kind not listed above starts the sound effect named by the event's id.
      default:
        start_voices(event, sources);
        break;
    }
  }
}

void ProjectMixer::start_music(const SourceSoundEvent& event, PreparedSoundSource& sources) {
  // Asking for the music that already plays changes nothing, not even its volume. If it is fading
  // out, it starts again from the beginning.
  if (music_ && music_->stopping == 0 && music_->music->name == event.name) return;
  std::shared_ptr<const PreparedMusic> music = sources.find_music(event.name);
  // Thrown before music_ is touched, so the current music plays on after a refusal.
  if (!music) throw std::runtime_error(kMusicNotPreparedMessage + event.name);
  MusicVoice voice;
  // The gain is computed before the pointer is moved away. start_gain stays 0, so the music fades
  // in from silence, or has its full gain at once with 0 ticks. The previous music is cut off
  // without a fade.
  voice.target_gain = music_target_gain(*music, event.music_volume);
  voice.music = std::move(music);
  voice.ramp_length = ramp_frames(event.ticks);
  music_ = std::move(voice);
}

void ProjectMixer::start_voices(const SourceSoundEvent& event, PreparedSoundSource& sources) {
  std::shared_ptr<const PreparedSound> sound = sources.find_se(event.id);
  if (!sound) throw std::runtime_error(kSoundNotPreparedMessage + std::to_string(event.id));
  // Adds one voice per tap. Voices already playing with the same id are left alone, so a repeated
  // sound overlaps itself.
  for (std::uint32_t tap = 0; tap < 2; ++tap) {
    const SourceVoiceTap& routed = event.taps[tap];
    // The channel index is used unchecked from here on, and a gain that is not finite would spoil
    // the whole sum in the mix.
    if (routed.channel >= sound->channels.size() || !finite(routed.gain_left) ||
        !finite(routed.gain_right) || sound->pitch_word() == 0) {
      throw std::runtime_error(kInvalidPreparedVoiceMessage);
    }
    const DecodedChannel& channel = sound->channels[routed.channel];
    // A loop start below the sample count keeps the loop at least one sample long, which the wrap
    // in mix_frame needs for its modulo.
    if (channel.samples.empty() ||
        (event.looping != 0 && (channel.loop == 0 || channel.loop_start >= channel.samples.size())))
      throw std::runtime_error(kInvalidPcmLoopMessage);
    MixerVoice voice;
    voice.sound = sound;
    // The delay comes in ticks: 2 ticks are 1,600 output frames.
    voice.delay =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(routed.delay)) * kTickFrames;
    voice.ramp_length = ramp_frames(event.ticks);
    voice.id = event.id;
    voice.channel = routed.channel;
    voice.tap = tap;
    voice.volume = event.volume;
    voice.pan = event.pan;
    voice.target_left = routed.gain_left;
    voice.target_right = routed.gain_right;
    voice.looping = event.looping;
    voices_.push_back(std::move(voice));
  }
}

void ProjectMixer::mix_frame(MixedPcmFrame& output, const PreparedMovie* movie,
                             const MoviePosition& position, std::uint64_t movie_clock) {
  std::array<double, kMixedFrameSamples> mixed{};
  // Must come first, because mix_movie overwrites the accumulator while music and voices add to
  // it.
  if (movie != nullptr && movie->sound.has_sound != 0 && position.playing != 0)
    mix_movie(mixed, *movie, position, movie_clock);

  if (music_) {
    MusicVoice& music = *music_;
    const PreparedMusic& piece = *music.music;
    const std::uint64_t end = piece.loop != 0 ? piece.loop_end : piece.frame_count();
    const std::uint64_t channels = piece.channels;
    for (std::size_t f = 0; f < kTickFrames; ++f) {
      // Checked before reading, so no frame at or past the end is fetched.
      if (music.position >= end) {
        // The reset ends the life of what music refers to, so the loop must be left at once.
        music_.reset();
        break;
      }
      const float gain = music_gain(music);
      const std::size_t at = static_cast<std::size_t>(music.position * channels);
      mixed[2 * f] += static_cast<double>(gain) * piece.pcm[at];
      // With one channel this is the same sample as on the left; with two it is the second.
      mixed[2 * f + 1] += static_cast<double>(gain) * piece.pcm[at + channels - 1];
      ++music.position;
      if (music.ramp_position < music.ramp_length) ++music.ramp_position;
      if (music.stopping != 0 && ramp_ended(music.ramp_position, music.ramp_length)) {
        music_.reset();
        break;
      }
      // A loop jumps back as soon as its end is reached, so the next block starts with a valid
      // position.
      if (music.position >= end) {
        if (piece.loop == 0) {
          music_.reset();
          break;
        }
        music.position = piece.loop_start;
      }
    }
  }

  for (MixerVoice& voice : voices_) {
    // Pitch moves once per block, also during a delay, so the step below is constant for all 800
    // frames.
    step_ramp(voice.pitch);
    const std::uint64_t step = voice_step(voice.sound->pitch_word(), voice.pitch.value);
    const DecodedChannel& channel = channel_of(voice);
    const std::vector<std::int16_t>& samples = channel.samples;
    const std::uint64_t count = samples.size();
    for (std::size_t f = 0; f < kTickFrames && !voice_finished(voice); ++f) {
      // Waiting holds back the position and the gain ramp too, so a fade-in starts with the first
      // audible frame. A delay of 1,000 silences one whole block and 200 frames of the next.
      if (voice.delay != 0) {
        --voice.delay;
        continue;
      }
      const std::uint64_t n = voice.position >> kFraction;
      const std::uint64_t fraction = voice.position & (kOne - 1);
      // The last sample of a loop blends into the loop's start, which avoids a click. Without a
      // loop it blends with itself and so holds its value.
      const std::uint64_t next = n + 1 < count        ? n + 1
                                 : voice.looping != 0 ? channel.loop_start
                                                      : n;
      // Linear interpolation: between samples 100 and 200 a fraction of 1024 gives 100 + 1024 x
      // 100 / 4096 = 125.
      const double difference = static_cast<double>(samples[next]) - samples[n];
      const double value = samples[n] + static_cast<double>(fraction) * difference *
                                            (1.0 / static_cast<double>(kOne));
      mixed[2 * f] += static_cast<double>(left_gain(voice)) * value;
      mixed[2 * f + 1] += static_cast<double>(right_gain(voice)) * value;
      if (voice.ramp_position < voice.ramp_length) ++voice.ramp_position;
      voice.position += step;
      if (voice.looping != 0 && voice.position >= count * kOne) {
        // The overshoot is kept so the pitch stays even across the seam, and the modulo covers a
        // step longer than the loop. With 1,000 samples looping from 200, position 1,900 is 900
        // over, 900 % 800 = 100, so it lands on 300.
        const std::uint64_t loop = std::uint64_t{channel.loop_start} * kOne;
        voice.position = loop + (voice.position - count * kOne) % (count * kOne - loop);
      }
    }
  }
  // Left until after the loop, since erasing inside it would invalidate the iteration.
  remove_finished();

  for (std::size_t i = 0; i < kMixedFrameSamples; ++i) {
    // Clamped before the cast, because converting a double outside the 16-bit range is undefined.
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double clamped = std::clamp(mixed[i], -32768.0, 32767.0);
    output[i] = static_cast<std::int16_t>(std::round(clamped));
  }
}

MixedPcmFrame ProjectMixer::mix_frame() {
  MixedPcmFrame output;
  mix_frame(output, nullptr, {}, 0);
  return output;
}

void ProjectMixer::assign(ProjectMixer&& other) {
  // other must be given new contents before it is used again: its moved-from optional still holds
  // a value, but with an empty music pointer.
  voices_ = std::move(other.voices_);
  music_ = std::move(other.music_);
}

void ProjectMixer::restore_voice(std::vector<MixerVoice> voices) {
  for (const MixerVoice& voice : voices) {
    const Ramp& pitch = voice.pitch;
    const bool valid = [&] {
      // The order matters: the sound pointer is tested before its channels are looked at, and the
      // channel index before channel_of uses it below.
      if (!finite(pitch.value) || !finite(pitch.step) || !finite(pitch.target) ||
          !(pitch.value > 0.0f) || !(pitch.target > 0.0f) || !voice.sound || voice.tap >= 2 ||
          voice.channel >= voice.sound->channels.size() || voice.sound->pitch_word() == 0 ||
          !finite(voice.start_left) || !finite(voice.start_right) || !finite(voice.target_left) ||
          !finite(voice.target_right) || voice.ramp_length < voice.ramp_position) {
        return false;
      }
      const DecodedChannel& channel = channel_of(voice);
      const std::uint64_t count = channel.samples.size();
      // Applies to looping voices too, as mixing reads the sample at this position before it
      // wraps. An empty channel also fails here.
      if ((voice.position >> kFraction) >= count) return false;
      if (voice.looping != 0 && channel.loop == 0) return false;
      return !(voice.stopping != 0 && ramp_ended(voice.ramp_position, voice.ramp_length));
    }();
    if (!valid) throw std::runtime_error(kInvalidSavedVoiceMessage);
  }
  // Reached only when every voice has passed, so one bad voice leaves the current ones playing.
  voices_ = std::move(voices);
}

void ProjectMixer::restore_music(std::optional<MusicVoice> music) {
  // An empty value is valid and simply ends the current music.
  if (music) {
    const MusicVoice& voice = *music;
    // Zero channels must be refused because mixing indexes with channels - 1. The position must
    // lie before the loop's end as well as inside the data.
    const bool valid = voice.music && voice.music->channels != 0 &&
                       voice.position < voice.music->frame_count() &&
                       (voice.music->loop == 0 || voice.position < voice.music->loop_end) &&
                       voice.ramp_length >= voice.ramp_position && finite(voice.start_gain) &&
                       finite(voice.target_gain);
    if (!valid) throw std::runtime_error(kInvalidSavedMusicMessage);
  }
  music_ = std::move(music);
}

}  // namespace hq7

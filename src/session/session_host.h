#pragma once

// What the process lends every game session: the engine the game's code runs with (the
// dispatcher, the router, the card worker threads and the tick's panel services, all of the one
// SessionRuntime in the product), the shared disc image, the environment, a steady clock and the
// maker of audio outputs. Tests build theirs over their own engine parts, disc, environment,
// clock and outputs.

#include <cstdint>
#include <functional>
#include <memory>

#include "data/decoder_identity.h"
#include "disc/shared_disc_image.h"
#include "effects/effect_servers.h"
#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/source_call_router.h"
#include "media/media_decoder.h"
#include "persist/card_threads.h"
#include "platform/audio_output.h"
#include "platform/environment.h"
#include "session/session_runtime.h"

namespace hq7 {

inline constexpr std::string_view kFrameTraceVariable = "HQ7_FRAME_TRACE";

// The parts of a runtime that a session uses; borrowed, they outlive every session.
struct SessionEngine {
  const GuestCallDispatcher& dispatcher;
  SourceCallRouter& router;
  const CardThreads& card_threads;
  TickPanelServices panel_services;
  // The effect drivers the frame's task walks and its composition run; none refuses the
  // transitions and every effect they would step or draw by name.
  EffectDrivers* effect_drivers = nullptr;
};

// The parts of the process's runtime.
inline SessionEngine runtime_engine(const SessionRuntime& runtime) {
  return SessionEngine{runtime.dispatcher(), runtime.router(), runtime.card_threads(),
                       runtime.panel_services(), &runtime.effect_drivers()};
}

// The reading of std::chrono::steady_clock in nanoseconds.
std::uint64_t steady_clock_nanoseconds();

class SessionHost {
 public:
  // Nanoseconds of a clock that never goes back.
  using SteadyClock = std::function<std::uint64_t()>;
  using AudioFactory = std::function<std::unique_ptr<platform::AudioOutput>()>;

  // The frame trace is on when the environment defines kFrameTraceVariable, read here once.
  SessionHost(SessionEngine engine, SharedDiscImage& disc, const platform::Environment& environment,
              SteadyClock steady_clock, AudioFactory audio_factory);
  // The product's: the runtime's parts, the process's steady clock and this platform's audio
  // output.
  SessionHost(const SessionRuntime& runtime, SharedDiscImage& disc,
              const platform::Environment& environment)
      : SessionHost(runtime_engine(runtime), disc, environment, steady_clock_nanoseconds,
                    platform::create_audio_output) {}

  const GuestCallDispatcher& dispatcher() const { return engine_.dispatcher; }
  SourceCallRouter& router() const { return engine_.router; }
  const CardThreads& card_threads() const { return engine_.card_threads; }
  const TickPanelServices& panel_services() const { return engine_.panel_services; }
  ScreenEffectDrivers* effect_drivers() const { return engine_.effect_drivers; }
  // The same for the effects' updates and drawing, which have drivers over no routines when the
  // engine lends none.
  const EffectDrivers& effect_drawing() const {
    return engine_.effect_drivers != nullptr ? *engine_.effect_drivers : no_effect_drivers();
  }
  SharedDiscImage& disc() const { return disc_; }
  const platform::Environment& environment() const { return environment_; }
  bool frame_trace() const { return frame_trace_; }
  std::uint64_t steady_nanoseconds() const { return steady_clock_(); }
  std::unique_ptr<platform::AudioOutput> create_audio_output() const { return audio_factory_(); }
  // The media decoder every session's media services accept, and how long its runs may take:
  // this build's identity and the product's limits unless set otherwise.
  const std::optional<data::DecoderIdentity>& decoder_identity() const { return decoder_identity_; }
  const DecoderLimits& decoder_limits() const { return decoder_limits_; }
  void set_decoder(std::optional<data::DecoderIdentity> identity, DecoderLimits limits = {}) {
    decoder_identity_ = std::move(identity);
    decoder_limits_ = limits;
  }

 private:
  SessionEngine engine_;
  SharedDiscImage& disc_;
  const platform::Environment& environment_;
  SteadyClock steady_clock_;
  AudioFactory audio_factory_;
  bool frame_trace_;
  std::optional<data::DecoderIdentity> decoder_identity_ = data::built_in_decoder_identity();
  DecoderLimits decoder_limits_;
};

}  // namespace hq7

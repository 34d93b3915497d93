#pragma once

// The game's sound commands turned into the frame's sound events. The game's sound worker thread,
// which would take the commands out of its ring and drive the console's sound hardware, never
// runs: once per frame the packets of the sound command queue and then the pending commands of
// the worker ring become SourceSoundEvent records for the mixer, and the bookkeeping the worker
// would have done in guest memory (the table of looping sounds, the current music, the hold of a
// command that takes time, the count of waited commands) is done here. The same routing gives the
// system menu's one-shot sounds their voices.

#include <cstdint>
#include <string>
#include <vector>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "guest/system_menu_params.h"
#include "media/sound_bank.h"
#include "media/sound_worker_words.h"

namespace hq7 {

inline constexpr char kMissingPreparedSoundMessage[] = "SE_PLAY missing prepared original sound ";
inline constexpr char kInvalidActiveLoopListMessage[] = "Invalid original active loop list";
inline constexpr char kInvalidLoopTableOnPanMessage[] = "Invalid original loop table on pan";
inline constexpr char kInvalidLoopTableOnPitchMessage[] = "Invalid loop table on pitch change";
inline constexpr char kInvalidLoopCountMessage[] = "Invalid loop sound count";
inline constexpr char kInvalidSoundRoutingMessage[] = "Invalid source sound routing";
inline constexpr char kMenuOneShotMessage[] =
    "System menu requires a prepared one-shot source sound";

// The frame's events: the queued packets', then the ring's. Works in the open transaction or in
// one of its own, so a failure leaves guest memory as it was.
std::vector<SourceSoundEvent> collect_source_sound_events(GuestRam& ram,
                                                          const SoundRecordLookup& lookup);
// Appends the events of the ring's pending commands, and takes out those that completed.
void interpret_source_sound_commands(GuestRam& ram, const SoundRecordLookup& lookup,
                                     std::vector<SourceSoundEvent>& events);
// Takes plain stop-everything commands out of the ring while the whole sound state is idle; how
// many it took. Makes no events.
std::uint32_t drain_source_worker_ring(GuestRam& ram);

// The kind 0 event of a sound effect: two taps over its record's channels, delays and gains.
SourceSoundEvent route_source_voice(const SoundRecord& record, std::uint32_t id,
                                    std::uint32_t volume, std::int32_t ticks, std::int32_t pan,
                                    bool mono);
// Tap 0 or 1 of the same routing for a sound that plays (std::out_of_range "array::at" above 1).
SourceVoiceTap route_source_voice_tap(const SoundRecord& record, std::uint32_t volume,
                                      std::int32_t pan, std::uint32_t tap, bool mono);
// The event of a system menu one-shot sound (a prepared sound that does not loop), noted as the
// last one-shot in guest memory.
SourceSoundEvent play_system_menu_one_shot(GuestRam& ram, std::uint32_t id, std::uint32_t volume,
                                           const SoundRecordLookup& lookup);

// std::runtime_error "Unrecovered audio path 0x<address> (<reason>)".
[[noreturn]] void unrecovered_audio_path_error(std::uint32_t address, const std::string& reason);

// The guest-memory bookkeeping of the worker: one looping sound out of the table, the whole table
// emptied, one waited command released, and a command held for ticks frames (false, changing
// nothing, for ticks above 0x7FFFFFFE).
void remove_loop_sound(GuestRam& ram, std::uint32_t id);
void clear_loop_sound_table(GuestRam& ram);
void release_sound_wait(GuestRam& ram);
bool hold_sound_command(GuestRam& ram, std::uint32_t ticks);

}  // namespace hq7

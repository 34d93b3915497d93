#pragma once

// Registration of the translated functions of the scenes, cues, sound and effects share of the
// executable, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The pad library: the port readers (port 1's newly pressed buttons among them), the record
// resets and the input ownership step.
void register_pad_library(TranslatedFunctionTable& table);

// The effect task module: the task setters, stop, delete, hide and show, the input-mode effect's
// routine pair, the choice overlay's start and the option query 0x175F78 that always answers 0.
void register_effect_task_routines(TranslatedFunctionTable& table);

// The interval widget and the auto-stop notice.
void register_interval_widget(TranslatedFunctionTable& table);

// The settings record's accessors, the text display's mode flags, the random state pair and the
// thread word.
void register_game_state_routines(TranslatedFunctionTable& table);

// The media-name routines: the extension scans, the media type and class lookups, the media
// descriptor and member path routines, the number parser and the token and line readers.
void register_media_names(TranslatedFunctionTable& table);

// The scene requests: the request routine in its request and active forms, the object code's
// request wrapper, the filing of the surviving sounds, the active preparation's query and the
// forwarding wrapper 0x137988.
void register_scene_requests(TranslatedFunctionTable& table);

// The panel packet builders (the TEX0 value, the textured sprite, the one-register packet, the
// image upload of one slice, the texture transfer in slices, the register list) and the panel
// wrappers 0x135B50 to 0x135C90.
void register_panel_packets(TranslatedFunctionTable& table);

// The scene command script 0x141F10 and the movie player's flag setters 0x194660 and 0x194680.
void register_scene_command_script(TranslatedFunctionTable& table);

// The scene routines module whole: the scene completion, the scene status queries and setters,
// the scene fade request and its users, the media-name routines of register_media_names, the
// scene requests of register_scene_requests, the panel packets of register_panel_packets and the
// scene command script of register_scene_command_script.
void register_scene_routines(TranslatedFunctionTable& table);

// The sound worker module: the ring routines (write index, commit, wake), the sound wait count's
// raise and query, the ten worker commands (play, stop, volume, pan and pitch of a sound effect,
// stop all sounds, start, volume and stop of the music, stop everything), the query of pending
// sound-effect commands, the looping test and the wake of both rings.
void register_sound_worker(TranslatedFunctionTable& table);

// The sound output driver's stop routines 0x1B0028, 0x1B2590 and 0x1B1A88 with the byte clear,
// the loop table's clear and the driver semaphore's hold and release; its looping tests of a
// sound effect, the list of the looping sounds that play, and the name of the music that plays or
// is about to, with the walk of its two command queues and its string routines.
void register_sound_output_driver(TranslatedFunctionTable& table);

// The cue waits: the queue, ring and waited-action tests, the busy predicate of the scene fade,
// the scene-settled and scene-loaded predicates, and the game's own cue step.
void register_cue_routines(TranslatedFunctionTable& table);

// The walk of a circular queue under the queue semaphore (0x154160).
void register_queue_walk(TranslatedFunctionTable& table);

// The GS texture upload routines: the texture and palette record resets, the TEX0 value and the
// upload chain of a texture, and the completed TEX0 with the texture's attribute words.
void register_texture_upload(TranslatedFunctionTable& table);

}  // namespace hq7

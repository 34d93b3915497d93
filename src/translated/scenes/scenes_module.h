#pragma once

// Registration of the translated functions of the scenes, cues, sound and effects share of the
// executable, one function per guest module.

#include "guest/translated_function_table.h"

namespace hq7 {

// The pad library: the port readers, the record resets and the input ownership step.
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

// The scene routines module whole: the scene completion, the scene status queries and setters,
// the scene fade request and its users, and the media-name routines of register_media_names.
void register_scene_routines(TranslatedFunctionTable& table);

// The sound worker module: the ring routines (write index, commit, wake), the sound wait count's
// raise and query, and the worker commands stop all sounds (0x1407D0) and stop music (0x140988).
void register_sound_worker(TranslatedFunctionTable& table);

// The sound output driver's stop routines 0x1B0028, 0x1B2590 and 0x1B1A88 with the byte clear,
// the loop table's clear and the driver semaphore's hold and release.
void register_sound_output_driver(TranslatedFunctionTable& table);

}  // namespace hq7

#pragma once
// The sound kit: plays the music module and runs the frame clock ("timer interrupt").
// Every operation returns 1 (or a non-null handle) on success and 0 (null) on failure,
// silently: nothing here prints or ends the program.

#include <cstdint>

struct play_status {
    int32_t position;   // index into the song's order list, from 0
    int32_t pattern;    // pattern number at that position
    int32_t row;        // row within the pattern, from 0
    int32_t sync_info;  // parameter of the latest sync command; -1 before any
    int32_t loop_count; // times the song wrapped
};

struct sound_module;  // a loaded module
struct sound_playing; // a playing song

using sound_callback = void (*)();

int sound_startup();
int sound_setup_dialog();
int32_t sound_get_refresh_rate(); // thousandths of a hertz, 0 when it cannot be measured
int sound_init();
sound_module* sound_load_module(const char* file_name);
int sound_set_timer_callbacks(uint32_t rate, int sync, sound_callback pre_retrace,
                              sound_callback immediate, sound_callback in_retrace);
sound_playing* sound_play_module(sound_module* module, int loop);
int sound_get_play_status(sound_playing* playing, play_status* status);
int sound_close();

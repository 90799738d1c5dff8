#pragma once
// Where the song is: what the sound kit reports of the module playing, and all the timeline
// reads of it (position and row). A plain record, so that the show and the song's frames
// need nothing else of the sound kit. Headers name it `struct play_status`: the programs'
// global of the same name (the timeline's) hides the bare type name wherever it is declared
// first.

#include <cstdint>

struct play_status {
    int32_t position;   // index into the song's order list, from 0
    int32_t pattern;    // pattern number at that position
    int32_t row;        // row within the pattern, from 0
    int32_t sync_info;  // parameter of the latest sync command; -1 before any (always, as an
                        // XM module carries no sync commands)
    int32_t loop_count; // times the song wrapped
};

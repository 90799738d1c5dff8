#pragma once
// The song rendered one libxmp frame at a time, each frame's play status kept with the output
// sample at which it starts: the one core of the live output and of the capture's offline
// sound, so that both make the same sound and tell the same row at the same sample.

#include "sound/play_status.h"

#include <cstddef>
#include <cstdint>
#include <xmp.h>

// One frame of the song as libxmp rendered it.
struct song_frame {
    const uint8_t* sound; // its samples, in the player's format; valid until the next frame
    int bytes;            // 0 when the song has stopped
    struct play_status status;
};

// Renders the next frame of `song` (a context whose player is started). False, and `frame`
// untouched, when libxmp cannot play another frame. The status has the frame's position, pattern,
// row and loop count; sync_info is always -1, as an XM module carries no sync commands.
bool song_render_frame(xmp_context song, song_frame& frame);

// A frame's status and the output sample at which the frame starts.
struct song_mark {
    int64_t sample;
    struct play_status status;
};
// The latest frames' marks, oldest overwritten first.
struct song_marks {
    // Frames: 2.5 s at libxmp's fastest tempo, far more than ever lies between the newest
    // frame rendered and a sample whose status is asked for.
    static constexpr size_t capacity = 256;
    song_mark marks[capacity];
    uint64_t count = 0; // marks ever pushed
};
void song_mark_push(song_marks& marks, const song_mark& mark);
// The status in effect at `sample`: that of the last mark starting at or before it; the
// oldest mark's when `sample` lies before all of them; the zero status when there is none.
struct play_status song_status_at(const song_marks& marks, int64_t sample);

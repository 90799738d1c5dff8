// av_sync_cues MODULE: one line per cue of the show's table, "POSITION ROW SAMPLE DRAWS",
// where SAMPLE is the first sample frame of that row when libxmp plays the module at the
// show's settings (44100 Hz), or -1 when the song never gets there, and DRAWS is 1 when the
// cue puts something on screen (a clear, a palette or a picture), 0 when it only starts a
// fade or ends the show.

#include <cstdint>
#include <cstdio>

#include "render.h"
#include "show/cues.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: av_sync_cues MODULE\n");
        return 64;
    }
    const rendered_song song = render_module(argv[1]);
    if (!song.error.empty()) {
        std::fprintf(stderr, "av_sync_cues: %s\n", song.error.c_str());
        return 1;
    }
    for (const cue& c : show_cues) {
        const size_t frame = frame_of(song, c.position, c.row);
        const bool draws = c.clear || c.palette != no_palette || c.blits[0].object != no_object;
        std::printf("%d %d %lld %d\n", c.position, c.row,
                    frame == SIZE_MAX ? -1LL : static_cast<long long>(frame), draws ? 1 : 0);
    }
    return 0;
}

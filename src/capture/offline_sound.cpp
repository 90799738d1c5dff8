/*
 * Turns the module into one stream of samples, a tick at a time and only as far as a request
 * needs. Status and audio requests both drive the same rendering: a status request may run ahead,
 * and the sound it produces waits in pcm until an audio request takes it. Each tick also records
 * its status and, if new, its row's first sample. A successful offline_open must come before any
 * request for status or audio.
 */
#include "capture/offline_sound.h"

#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/clock.h"
#include "capture/options.h"
#include "song/frames.h"
#include "sound/settings.h"

namespace {

xmp_context context = nullptr;
bool loaded = false, started = false;
std::vector<int16_t> pcm; // rendered stereo pairs from sample pcm_start on
int64_t pcm_start = 0;
int64_t rendered = 0; // samples rendered so far
song_marks marks;     // the latest ticks' statuses, by their first sample
// Indexed by position * 256 + row; -1 marks a row not reached yet.
std::vector<int64_t> row_starts = std::vector<int64_t>(256 * 256, -1); // by position and row

// Renders one more tick of the module, as the live output renders it.
void render_tick() {
    song_frame frame{nullptr, 0, song_status_at(marks, rendered)}; // kept when none comes
    song_render_frame(context, frame);
    const int frames = frame.bytes / 4;
    song_mark_push(marks, {rendered, frame.status});
    int64_t& row_start = row_starts[(frame.status.position & 255) * 256 + (frame.status.row & 255)];
    // Only the first visit counts, so a song that loops back keeps the earlier sample.
    if (row_start < 0) row_start = rendered;
    // 882 samples are 20 ms at 44100 Hz. Advancing even without sound lets render_until finish.
    if (frames == 0) { // a stopped module: silence, one 20 ms tick at a time
        pcm.insert(pcm.end(), 2 * 882, 0);
        rendered += 882;
        return;
    }
    const int16_t* samples = reinterpret_cast<const int16_t*>(frame.sound);
    pcm.insert(pcm.end(), samples, samples + 2 * frames);
    rendered += frames;
}

void render_until(int64_t sample) {
    // `rendered` is the first sample not yet made, so equality still needs a tick: with 882
    // rendered, sample 882 lies in the next one.
    while (rendered <= sample)
        render_tick();
}

} // namespace

bool offline_open(const char* module_file, const char* decoded_from) {
    context = xmp_create_context();
    if (xmp_load_module(context, const_cast<char*>(module_file)) != 0) {
        if (decoded_from)
            std::fprintf(stderr,
                         "%s: the music in %s could not be loaded: the module it holds is "
                         "damaged; use the music.dat built with the show\n",
                         capture_name, decoded_from);
        else
            std::fprintf(stderr, "%s: cannot load the music module %s\n", capture_name,
                         module_file);
        offline_close();
        return false;
    }
    loaded = true;
    // Cleared here and not in offline_restart, so row starts survive a restart.
    std::fill(row_starts.begin(), row_starts.end(), -1);
    return offline_restart();
}

bool offline_restart() {
    if (started) xmp_end_player(context);
    started = false;
    // The show's own default sound: its rate (audio_rate), stereo 16-bit, its interpolation.
    if (xmp_start_player(context, static_cast<int>(audio_rate), 0) != 0) {
        std::fprintf(stderr, "%s: cannot start the music player\n", capture_name);
        offline_close();
        return false;
    }
    xmp_set_player(context, XMP_PLAYER_INTERP, sound_default_settings().interpolation);
    started = true;
    pcm.clear();
    marks = {};
    pcm_start = rendered = 0;
    render_tick();
    return true;
}

void offline_close() {
    // Makes a second close harmless, such as one after a failed open.
    if (!context) return;
    if (started) xmp_end_player(context);
    if (loaded) xmp_release_module(context);
    xmp_free_context(context);
    context = nullptr;
    loaded = started = false;
}

struct play_status offline_status_at(int64_t sample) {
    render_until(sample);
    return song_status_at(marks, sample);
}

void offline_audio(int64_t from, int64_t to, int16_t* out) {
    if (to > from) render_until(to - 1);
    std::memcpy(out, pcm.data() + 2 * (from - pcm_start), (to - from) * 4);
    // Drops skipped samples too: with pcm_start 630, a request for [1260, 1890) copies from value
    // 1260 and erases 2520 values.
    pcm.erase(pcm.begin(), pcm.begin() + 2 * (to - pcm_start));
    pcm_start = to;
}

int64_t offline_row_start(int position, int row) {
    // Without the range check, row 256 would read the next position's row 0.
    if (position < 0 || position > 255 || row < 0 || row > 255) return -1;
    return row_starts[position * 256 + row];
}

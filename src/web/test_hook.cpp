#include "web/test_hook.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "capture/capture_drawing.h"
#include "capture/clock.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "web/canvas.h"
#include "web/drawing.h"
#include "web/output.h"

const char* capture_name = "daybreak"; // the offline sound's messages name the page so

namespace {

std::vector<int> wanted; // frames to show, ascending
size_t next_wanted = 0;
std::vector<int16_t> sound;

EM_JS(void, frame_shown, (int frame), { Daybreak.testFrame(frame); });

// Tick m closes frame m - 1: what the canvas showed since retrace m - 1.
void on_tick(int64_t tick) {
    while (next_wanted < wanted.size() && wanted[next_wanted] < tick - 1)
        ++next_wanted;
    if (next_wanted == wanted.size() || wanted[next_wanted] != tick - 1) return;
    web_canvas.show(canvas, canvas_palette);
    frame_shown(int(tick - 1));
    ++next_wanted;
}

} // namespace

// Runs the show on the virtual clock at 70 frames a second up to the last of `frames`,
// showing each of them on the canvas in turn; false when the music cannot be played.
extern "C" EMSCRIPTEN_KEEPALIVE bool web_test_frames(const int* frames, int count) {
    wanted.assign(frames, frames + count);
    std::sort(wanted.begin(), wanted.end());
    next_wanted = 0;
    if (wanted.empty() || !offline_open("temp.xm")) return false;
    capture_drawing_stop();
    capture_drawing_start();
    vclock_start(70, on_tick);
    capture_loop(wanted.back() + 2);
    offline_close();
    return true;
}

// The page's sound from its start, `frames` stereo pairs, as its output renders it for the
// WebAudio node; null when the song cannot start.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_test_sound(int frames) {
    if (!web_output_start(web_song)) return nullptr;
    sound.assign(2 * size_t(frames), 0);
    web_output_pull(reinterpret_cast<uint8_t*>(sound.data()), frames * 4);
    return sound.data();
}

void test_hook_finish() {
    capture_drawing_stop();
    capture_drawing_start();
    drawing = &web_drawing;
    if (!wanted.empty()) web_canvas.show(canvas, canvas_palette); // no test frame stays shown
}

// Daybreak on a web page: the show's start-up with its console lines on the page, the prompt,
// then the timeline on the page's animation frames, its picture on the canvas and its sound
// through WebAudio. The page (page/page.js) has put music.dat and show.dat in the working
// folder before this starts; the browser chooses the sound output, so there is no setup menu.
#include <allegro.h>
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/core.h"
#include "capture/capture_drawing.h"
#include "shell/texts.h"
#include "show/cues.h"
#include "show/show_data.h"
#include "web/audio.h"
#include "web/canvas.h"
#include "web/drawing.h"
#include "web/frame.h"
#include "web/output.h"
#include "web/page.h"
#include "web/test_hook.h"

xmp_context web_song = nullptr;

namespace {

constexpr int escape_key = 27;

// A start-up step failed: the message on the console, and the page stops there.
[[noreturn]] void fail(const std::string& what) {
    page_clear();
    page_say(("--[ " + what + "\n").c_str());
    web_halt("failed");
}

void init_sound_and_graphics() {
    page_say(initializing_text);
    web_song = xmp_create_context();
    page_say(".");
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0 || !capture_drawing_start())
        fail("The graphics library could not start.");
    drawing = &web_drawing;
    page_say(".");
    web_canvas.open(true, nullptr);
    page_say(".\n");
}

void load_music_and_show() {
    page_say(loading_text);
    // The decoder's own message stands on the console, as the show leaves it on the terminal.
    if (expand_music_archive("music.dat", "temp.xm", stderr) != 0) web_halt("failed");
    page_say(".");
    if (xmp_load_module(web_song, const_cast<char*>("temp.xm")) != 0)
        fail("The music could not be loaded from temp.xm. music.dat may be damaged: "
             "use the one built with the page.");
    page_say(".");
    show_data = load_datafile("show.dat");
    if (!show_data_fits_objects(show_data))
        fail("The pictures could not be loaded: show.dat is missing or damaged. Copy the "
             "show.dat built with the page again.");
    page_say("..\n");
}

void start_music() {
    if (!web_output_start(web_song) || !web_output_open())
        fail("The music could not start playing: this browser gives the page no sound.");
}

// The cue, if any, that the step about to run draws.
void note_cue() {
    for (const cue& c : show_cues)
        if (c.position == play_status.position && c.row == play_status.row)
            return web_cue_begins(&c);
    web_cue_begins(nullptr);
}

// One pass per animation frame, as the show's main loop: the status of the sample heard
// when this pass's picture is on screen, the wait for the tick, one step of the timeline.
[[noreturn]] void main_loop() {
    for (;;) {
        play_status = web_output_status_at(steady_at(web_next_display_ms()));
        web_next_frame();
        note_cue();
        run_timeline();
        if (page_key_waiting()) web_shut_down();
    }
}

} // namespace

int main() {
    page_clear();
    page_say(banner_text);
    init_sound_and_graphics();
    load_music_and_show();
    page_say(prompt_text);
    page_state("prompt");
    if (page_read_key() == escape_key) web_shut_down();
    test_hook_finish();
    start_music();
    page_state("show");
    page_show_picture(true);
    main_loop();
}

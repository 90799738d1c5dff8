#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/temp_xm.h"
#include "display/display.h"
#include "shell/console.h"
#include "shell/shell.h"
#include "shell/shortage.h"
#include "shell/signals.h"
#include "shell/texts.h"
#include "show/screen.h"
#include "show/show_data.h"
#include "show/timeline.h"

int32_t refresh_rate = 0;
sound_module* module_handle = nullptr;
sound_playing* play_handle = nullptr;
DATAFILE* show_data = nullptr;

namespace {

constexpr int32_t fallback_refresh_rate = 70000;
constexpr int escape_key = 27;

std::string allegro_reason(const char* what) {
    std::string reason = what;
    if (allegro_error[0] != '\0') reason.append(" (").append(allegro_error).append(")");
    return reason;
}

void measure_refresh_rate() {
    refresh_rate = sound_get_refresh_rate();
    if (refresh_rate == 0) {
        // Deliberate, word for word ("refreshrate" and DOS included): the show keeps the
        // console lines of the old PC demos it is made after, and the shell tests compare
        // them byte for byte. The frame clock then falls back to 70 Hz.
        say("Unable to synchronize the refreshrate! Please run this under DOS!\n\n");
        refresh_rate = fallback_refresh_rate;
    }
}

void init_sound_and_graphics() {
    say(initializing_text);
    errno = 0; // the sound kit leaves the cause of its failure there
    if (!sound_init())
        fail_start("The sound system could not start. Check the sound setup (start with /m).", 1,
                   errno);
    say(".");
    if (display_start_allegro() != 0)
        fail_start(
            allegro_reason("The graphics library could not start")
                .append(". The show needs an X display: start it on a desktop, or check DISPLAY.")
                .c_str());
    install_signal_handlers(); // allegro_init put its own on INT, TERM and QUIT
    display_start_keyboard();
    set_window_title("Daybreak");
    console_watch_window();
    say(".\n");
}

void load_music_and_show() {
    say(loading_text);
    if (!claim_temp_xm()) fail_start(temp_xm_busy, 2);
    decode_music_archive("music.dat");
    say(".");
    module_handle = sound_load_module("temp.xm");
    if (module_handle == nullptr)
        fail_start("The music could not be loaded from temp.xm. music.dat may be damaged: "
                   "use the one built with the show.");
    say(".");
    show_data = load_show_data();
    if (show_data == nullptr)
        fail_start("The pictures could not be loaded: the show's data file is missing from its "
                   "executable. Rebuild the show (make).");
    say("..\n");
}

} // namespace

void start_up() {
    if (!claim_descriptors()) fail_start("The show has too few file descriptors.");
    measure_refresh_rate();
    say(banner_text);
    init_sound_and_graphics();
    load_music_and_show();
    say(prompt_text);
    if (read_key() == escape_key) shut_down();
}

void start_music() {
    errno = 0;
    if (!sound_set_timer_callbacks(static_cast<uint32_t>(refresh_rate), 1, on_pre_retrace, nullptr,
                                   nullptr))
        fail_start("The frame clock could not start. Check the sound setup (start with /m).", 1,
                   errno);
    play_handle = sound_play_module(module_handle, 1);
    if (play_handle == nullptr)
        fail_start("The music could not start playing. Check the sound setup (start with /m).");
}

void enter_graphics_mode() {
    display_install(wait_next_frame); // the display's waits are the frame clock's ticks
    display_on_presented(sound_display_presented); // a compositor's frame times pace the clock
    if (set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0) != 0)
        fail_start(allegro_reason("The 640x480 graphics mode could not be set")
                       .append(". The show needs an X display that can open a 640x480 window.")
                       .c_str());
    if (const char* declined = display_declined())
        std::fprintf(stderr, "--[ Shown unscaled in Allegro's own window: %s.\n", declined);
}

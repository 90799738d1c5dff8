#include "shell/clean_up.h"

#include <allegro.h>

#include "archive/temp_xm.h"
#include "shell/console.h"
#include "show/timeline.h"
#include "sound/sound.h"

namespace {

struct undo_step {
    void (*undo)();
    bool any_moment; // async-signal-safe, and touches nothing another thread may hold
};

// In the order they run: the show data, the graphics library and the sound kit first (the
// graphics library puts the display's mode back, closing the sound kit stops the music and
// the frame clock), then the files and the terminal.
constexpr undo_step undo_steps[] = {
    {+[] {
         unload_datafile(show_data);
         show_data = nullptr;
     },
     false},
    {allegro_exit, false},
    {+[] { sound_close(); }, false},
    {remove_temp_xm, true},
    {sound_setup_dialog_abandon, true},
    {console_close, true},
};

} // namespace

void undo_everything() {
    for (const undo_step& step : undo_steps)
        step.undo();
}

void undo_at_any_moment() {
    for (const undo_step& step : undo_steps)
        if (step.any_moment) step.undo();
}

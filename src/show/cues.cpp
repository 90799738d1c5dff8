#include "show/cues.h"

#include "show/data.h"
#include "show/objects.h"

namespace {

// A picture where the show puts it (the object table's placement), copied whole.
constexpr cue_blit placed(int object) {
    return {object, show_objects[object].x, show_objects[object].y};
}

// A flash: clear, palette, picture, quick fade.
constexpr cue flash(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .clear = true,
            .palette = palette,
            .blits = {placed(picture)},
            .fade = 12};
}

// The flash's second half six rows later: the same picture again, a pause and a slow fade.
constexpr cue hold_and_fade(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .palette = palette,
            .blits = {placed(picture)},
            .pause = true,
            .fade = 1};
}

// One beat of the pulse over KESKI: reload its palette and fade it quickly.
constexpr cue pulse(int row) {
    return {.position = 6, .row = row, .palette = PALKESKI, .fade = 12};
}

// A full-screen picture in its palette, without clearing first.
constexpr cue swap(int row, int palette, int picture) {
    return {.position = 7, .row = row, .palette = palette, .blits = {placed(picture)}};
}

// A full-screen scene opening: clear, palette, picture.
constexpr cue scene(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .clear = true,
            .palette = palette,
            .blits = {placed(picture)}};
}

// A picture over what the screen shows.
constexpr cue overlay(int position, int row, int picture) {
    return {.position = position, .row = row, .blits = {placed(picture)}};
}

constexpr cue fade_to_black(int position, int row) {
    return {.position = position, .row = row, .fade = 1};
}

constexpr cue cues[] = {
    scene(0, 2, PALDEMO, DEMO),
    {.position = 1,
     .row = 0,
     .clear = true,
     .palette = PAL01,
     .blits = {placed(KUVAPARI), placed(TEXT01)}},
    overlay(1, 32, TEXT02),
    overlay(2, 0, TEXT03),
    overlay(2, 32, TEXT04),
    overlay(3, 0, TEXT05),
    fade_to_black(3, 32),
    {.position = 4, .row = 0, .palette = USVAPAL, .blits = {placed(VARJOUSVA), placed(CREDIT01)}},
    overlay(4, 32, CREDIT02),
    overlay(5, 0, CREDIT03),
    fade_to_black(5, 38),
    flash(6, 0, PALKESKI, KESKI),
    pulse(4),
    pulse(8),
    pulse(12),
    pulse(16),
    pulse(20),
    pulse(24),
    pulse(28),
    pulse(32),
    pulse(36),
    pulse(40),
    pulse(44),
    pulse(48),
    pulse(52),
    pulse(56),
    pulse(60),
    scene(7, 0, PALNAAMA, NAAMA),
    swap(50, PALNAAMA, NAAMA),
    swap(52, PALNAAMA2, NAAMA2),
    swap(54, PALNAAMA, NAAMA),
    swap(56, PALNAAMA2, NAAMA2),
    swap(58, PALNAAMA, NAAMA),
    swap(60, PALNAAMA2, NAAMA2),
    swap(62, PALNAAMA, NAAMA),
    {.position = 8,
     .row = 0,
     .clear = true,
     .palette = PALLAPSET,
     .blits = {placed(LAPSET), placed(TEXT201)}},
    overlay(8, 32, TEXT202),
    overlay(9, 0, TEXT203),
    overlay(9, 32, TEXT204),
    overlay(10, 0, TEXT205),
    overlay(10, 32, TEXT206),
    overlay(11, 0, TEXT207),
    overlay(11, 32, TEXT208),
    flash(12, 0, PALDEMO, DEMO),
    hold_and_fade(12, 6, PALDEMO, DEMO),
    flash(12, 32, PALQUASAR, QUASAR),
    hold_and_fade(12, 38, PALQUASAR, QUASAR),
    {.position = 13,
     .row = 0,
     .clear = true,
     .palette = USVAPAL,
     .blits = {placed(VARJOUSVA), placed(CREDIT01), placed(CREDIT02), placed(CREDIT03)},
     .fade = 12},
    {.position = 13,
     .row = 6,
     .palette = USVAPAL,
     .blits = {placed(VARJOUSVA), placed(CREDIT01), placed(CREDIT02), placed(CREDIT03)},
     .pause = true,
     .fade = 1},
    flash(13, 32, PALLOGO, LOGO),
    hold_and_fade(13, 38, PALLOGO, LOGO),
    scene(14, 0, PALGREETS, GREETS),
    overlay(14, 4, GREETS01),
    overlay(14, 8, GREETS02),
    overlay(14, 12, GREETS03),
    overlay(14, 16, GREETS04),
    overlay(14, 20, GREETS05),
    overlay(14, 24, GREETS06),
    overlay(14, 28, GREETS07),
    overlay(14, 32, GREETS08),
    overlay(14, 36, GREETS09),
    scene(15, 0, PALQUASAR, QUASAR),
    scene(15, 32, PALDEMO, DEMO),
    scene(16, 0, PALSARASTUS, SARASTUS),
    fade_to_black(16, 10),
    {.position = 16, .row = 40, .end = true},
};

static_assert(std::size(cues) == 66);

// Every cue loads a palette object and blits bitmap objects, and each picture comes on screen
// in the palette it was drawn for: the one the latest palette load of the table put in force.
constexpr bool cues_fit_the_objects() {
    int in_force = no_palette;
    for (const cue& c : cues) {
        if (c.palette != no_palette) {
            if (show_objects[c.palette].kind != object_kind::palette) return false;
            in_force = c.palette;
        }
        for (const cue_blit& b : c.blits)
            if (b.object != no_object && (show_objects[b.object].kind != object_kind::bitmap ||
                                          show_objects[b.object].palette != in_force))
                return false;
    }
    return true;
}
static_assert(cues_fit_the_objects());

} // namespace

const std::span<const cue> show_cues{cues};

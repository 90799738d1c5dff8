#include "show/cues.h"

#include "show/data.h"

namespace {

constexpr cue_blit full(int object) {
    return {object, 0, 0, 640, 480};
}
constexpr cue_blit upper(int object) {
    return {object, 0, 0, 640, 400};
}
constexpr cue_blit strip(int object) {
    return {object, 0, 400, 640, 80};
}

constexpr cue_blit credit01{CREDIT01, 220, 10, 320, 160};
constexpr cue_blit credit02{CREDIT02, 300, 155, 322, 178};
constexpr cue_blit credit03{CREDIT03, 260, 310, 310, 172};

// A flash: clear, palette, picture, quick fade.
constexpr cue flash(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .clear = true,
            .palette = palette,
            .blits = {full(picture)},
            .fade = 12};
}

// The flash's second half six rows later: the same picture again, a pause and a slow fade.
constexpr cue hold_and_fade(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .palette = palette,
            .blits = {full(picture)},
            .pause = true,
            .fade = 1};
}

// One beat of the pulse over KESKI: reload its palette and fade it quickly.
constexpr cue pulse(int row) {
    return {.position = 6, .row = row, .palette = PALKESKI, .fade = 12};
}

// A full-screen picture in its palette, without clearing first.
constexpr cue swap(int row, int palette, int picture) {
    return {.position = 7, .row = row, .palette = palette, .blits = {full(picture)}};
}

// A full-screen scene opening: clear, palette, picture.
constexpr cue scene(int position, int row, int palette, int picture) {
    return {.position = position,
            .row = row,
            .clear = true,
            .palette = palette,
            .blits = {full(picture)}};
}

constexpr cue overlay(int position, int row, cue_blit picture) {
    return {.position = position, .row = row, .blits = {picture}};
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
     .blits = {upper(KUVAPARI), strip(TEXT01)}},
    overlay(1, 32, strip(TEXT02)),
    overlay(2, 0, strip(TEXT03)),
    overlay(2, 32, strip(TEXT04)),
    overlay(3, 0, strip(TEXT05)),
    fade_to_black(3, 32),
    {.position = 4, .row = 0, .palette = USVAPAL, .blits = {full(VARJOUSVA), credit01}},
    overlay(4, 32, credit02),
    overlay(5, 0, credit03),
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
     .blits = {upper(LAPSET), strip(TEXT201)}},
    overlay(8, 32, strip(TEXT202)),
    overlay(9, 0, strip(TEXT203)),
    overlay(9, 32, strip(TEXT204)),
    overlay(10, 0, strip(TEXT205)),
    overlay(10, 32, strip(TEXT206)),
    overlay(11, 0, strip(TEXT207)),
    overlay(11, 32, strip(TEXT208)),
    flash(12, 0, PALDEMO, DEMO),
    hold_and_fade(12, 6, PALDEMO, DEMO),
    flash(12, 32, PALQUASAR, QUASAR),
    hold_and_fade(12, 38, PALQUASAR, QUASAR),
    {.position = 13,
     .row = 0,
     .clear = true,
     .palette = USVAPAL,
     .blits = {full(VARJOUSVA), credit01, credit02, credit03},
     .fade = 12},
    {.position = 13,
     .row = 6,
     .palette = USVAPAL,
     .blits = {full(VARJOUSVA), credit01, credit02, credit03},
     .pause = true,
     .fade = 1},
    flash(13, 32, PALLOGO, LOGO),
    hold_and_fade(13, 38, PALLOGO, LOGO),
    scene(14, 0, PALGREETS, GREETS),
    overlay(14, 4, {GREETS01, 75, 110, 277, 77}),
    overlay(14, 8, {GREETS02, 435, 75, 144, 79}),
    overlay(14, 12, {GREETS03, 375, 180, 102, 85}),
    overlay(14, 16, {GREETS04, 125, 220, 160, 79}),
    overlay(14, 20, {GREETS05, 55, 300, 174, 87}),
    overlay(14, 24, {GREETS06, 290, 280, 128, 81}),
    overlay(14, 28, {GREETS07, 450, 245, 108, 82}),
    overlay(14, 32, {GREETS08, 165, 390, 145, 79}),
    overlay(14, 36, {GREETS09, 400, 350, 229, 93}),
    scene(15, 0, PALQUASAR, QUASAR),
    scene(15, 32, PALDEMO, DEMO),
    scene(16, 0, PALSARASTUS, SARASTUS),
    fade_to_black(16, 10),
    {.position = 16, .row = 40, .end = true},
};

static_assert(std::size(cues) == 66);

} // namespace

const std::span<const cue> show_cues{cues};

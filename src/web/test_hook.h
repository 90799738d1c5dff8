#pragma once
// The page's test hook: the show on the capture's virtual clock (capture/clock.h,
// capture/loop.h), exactly as `capture` runs it, with chosen frames put on the page's canvas
// through the canvas back end, and the page's sound output pulled as its WebAudio node pulls
// it. Called by a test from the page's script while the page waits at its prompt.

#include <xmp.h>

extern xmp_context web_song; // the page's module, loaded at start-up

// Before the live show: the canvas black again and the page's drawing back in place.
void test_hook_finish();

#pragma once
// The page around the show (page/page.js): its console, its keys and clicks, which of the
// console and the picture is in front. The only place the web layer talks to the page's
// script, but for the canvas (canvas.cpp), the sound (audio.cpp) and the animation frames
// (frame.cpp).

// Written in the page's script (EM_JS), so of C linkage.
extern "C" {

// Appends text to the page's console, as the show writes to its terminal.
void page_say(const char* text);
// "Text mode 3": empties the console.
void page_clear();
// Waits for a key or a click on the page: 27 for Escape, else its character's code (0 for a
// click or a key without one). The page resumes its sound there: the browser's gesture.
int page_read_key();
// Whether a key (other than a modifier alone) or a click came since the show began.
bool page_key_waiting();
// The picture in front of the console (true), or the console in front.
void page_show_picture(bool picture);
// The page's state for whoever watches it: "prompt", "show", "ended" or "failed".
void page_state(const char* state);

} // extern "C"

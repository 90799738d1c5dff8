#pragma once
// The text console on a Unix terminal, in place of the PC's text mode and keyboard buffer.

// Makes descriptors 0, 1 and 2 valid, opening /dev/null on each one that is closed, so that
// no file or connection opened later takes a standard descriptor's number and gets the
// console's text or keys. Called first, before anything opens a file.
void console_secure_descriptors();

// Notes the terminal's settings and switches it to key-at-a-time input without echo, so a
// key answers at once and nothing typed shows. Every way out restores the settings.
void console_open();

// Puts the terminal back exactly as console_open found it, for good: keys typed and not yet
// read are discarded, so none reaches the shell. Safe inside a signal handler.
void console_close();

// For a stop (Ctrl-Z): puts the terminal back as console_open found it, for the shell.
// Safe inside a signal handler.
void console_restore();

// For a continue after a stop: key-at-a-time input without echo again, unless the console
// is closed. Safe inside a signal handler.
void console_resume();

// "Text mode 3": clears the terminal. Writes nothing when standard output is not a terminal.
void text_mode_3();

// Reads one whole key, blocking and without echo: 27 for ESC alone, 0 for a key that sends
// an escape sequence (cursor and function keys), else its first byte. The end of a standard
// input that is not a terminal gives 0: nobody can answer, and the show starts.
int read_key();

// From now on the key test also looks at the show window's keyboard and close button.
void console_watch_window();

// True when a key waits in the terminal or in the show window, or the window was closed.
// Takes nothing out; the end of a standard input is never a key.
bool key_waiting();

// Whether standard output is a terminal.
bool console_is_terminal();

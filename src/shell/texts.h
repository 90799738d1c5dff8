#pragma once
// The console's own lines, byte for byte: the show writes them on its terminal, the web page
// on its console. The progress lines gain their dots as each step finishes.

inline constexpr char banner_text[] =
    "--[ Daybreak: a music demo for Linux, 640x480 in 256 colours.\n";
// Deliberate, word for word: the progress line names the DOS sound kit as the old PC demos
// printed it; our own sound layer stands in for that kit.
inline constexpr char initializing_text[] = "    Initializing MIDAS 'n' Stuff.";
inline constexpr char loading_text[] = "    Loading music & graphics.";
inline constexpr char prompt_text[] = "    All done - hit anykey (or press ESC)!\n";
inline constexpr char closing_text[] = "Thanks for watching Daybreak.\n";

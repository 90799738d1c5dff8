#pragma once
#include <string>

// Writes OUT_DIR/<size>x<size>/apps/daybreak.png, as laid out in the desktop's icon theme, at
// its usual sizes (16, 24, 32, 48, 64, 128 and 256 pixels), cut from the dawn picture in
// PICTURE_DIR as the generator wrote it. Ends the program through fail() on an error.
void make_icons(const std::string& picture_dir, const std::string& out_dir);

#pragma once
// Anti-aliased text through FreeType with the DejaVu fonts of the build machine.
#include "canvas.h"

#include <string>

enum class Face { sans, sans_bold, sans_light, serif, serif_italic, serif_bold, condensed_bold };

// One line of text as a coverage mask: pad pixels of room on every side, the
// baseline at row `baseline`, the pen starting at column pad.
struct Text {
    Mask mask;
    int baseline = 0;
    int pad = 0;
};

// Renders UTF-8 text at a pixel size; spacing adds pixels between letters.
Text render_text(const std::string& utf8, Face face, int size, int pad = 0, float spacing = 0);
// Folder the fonts are read from.
const char* font_folder();

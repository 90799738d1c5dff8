/*
 * Turns a line of UTF-8 into a coverage mask with FreeType. The text is decoded to code points and
 * laid out twice by the same routine, once to learn its width and once to draw into a mask of that
 * size. The library handle and the opened faces are kept and shared between calls, so the pixel
 * size has to be set anew for each render.
 */
#include "text.h"

#include "fail.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>

const char* font_folder() {
    return "/usr/share/fonts/truetype/dejavu";
}

// Each face's file and the Debian package that ships it, so a missing font names its package.
struct FontFile {
    Face face;
    const char* file;
    const char* package;
};

static constexpr FontFile font_files[] = {
    {Face::sans, "DejaVuSans.ttf", "fonts-dejavu-core"},
    {Face::sans_bold, "DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {Face::sans_light, "DejaVuSans-ExtraLight.ttf", "fonts-dejavu-extra"},
    {Face::serif, "DejaVuSerif.ttf", "fonts-dejavu-core"},
    {Face::serif_italic, "DejaVuSerif-Italic.ttf", "fonts-dejavu-extra"},
    {Face::serif_bold, "DejaVuSerif-Bold.ttf", "fonts-dejavu-core"},
    {Face::condensed_bold, "DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra"},
};

static const FontFile& font_file(Face face) {
    for (const FontFile& f : font_files)
        if (f.face == face) return f;
    return font_files[0];
}

static FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) fail("FreeType could not be started");
        return l;
    }();
    return lib;
}

static FT_Face load_face(Face face) {
    static std::map<Face, FT_Face> faces;
    if (auto it = faces.find(face); it != faces.end()) return it->second;
    const FontFile& file = font_file(face);
    std::string path = std::string(font_folder()) + "/" + file.file;
    FT_Face f = nullptr;
    if (FT_New_Face(library(), path.c_str(), 0, &f))
        fail("cannot read the font " + path + " (Debian package " + file.package + ")");
    faces[face] = f;
    return f;
}

static std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // The lead byte tells how many bytes follow, and the shifted mask strips its length bits:
        // C3 A9 gives 3 << 6 | 0x29 = 0xE9. The input is expected to be valid UTF-8; a sequence
        // cut off by the end of the string is not read past it.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Calls draw(bitmap, left, top) for each glyph with the pen position; returns the advance.
template <class Draw>
static float lay_out(FT_Face f, const std::u32string& text, float spacing, Draw draw) {
    float pen = 0;
    FT_UInt previous = 0;
    for (char32_t cp : text) {
        FT_UInt glyph = FT_Get_Char_Index(f, cp);
        // Glyph 0 means the font lacks the character, so there is no kerning beside one, nor
        // before the first letter. FreeType counts in 1/64 pixel: a k.x of -96 moves the pen back
        // by 1.5.
        if (previous && glyph) {
            FT_Vector k;
            FT_Get_Kerning(f, previous, glyph, FT_KERNING_DEFAULT, &k);
            pen += k.x / 64.0f;
        }
        if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            fail("FreeType could not draw a glyph");
        // The pen keeps its fraction and is rounded only for drawing, so errors do not add up:
        // advances of 7.4 draw at 0, 7, 15 and 22. The next load reuses the glyph slot, so draw
        // has to finish with it before returning.
        draw(f->glyph, int(std::lround(pen)));
        pen += f->glyph->advance.x / 64.0f + spacing;
        previous = glyph;
    }
    return pen - (text.empty() ? 0 : spacing);
}

Text render_text(const std::string& utf8, Face face, int size, int pad, float spacing) {
    FT_Face f = load_face(face);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(size));
    std::u32string text = decode_utf8(utf8);
    float width = lay_out(f, text, spacing, [](FT_GlyphSlot, int) {});
    int ascender = int(std::ceil(f->size->metrics.ascender / 64.0));
    // FreeType gives the descender as a negative number below the baseline, hence the sign.
    int descender = int(std::ceil(-f->size->metrics.descender / 64.0));
    Text out;
    out.pad = pad;
    out.baseline = pad + ascender;
    out.mask = Mask(int(std::ceil(width)) + 2 * pad + 2, ascender + descender + 2 * pad);
    lay_out(f, text, spacing, [&](FT_GlyphSlot g, int pen) {
        const FT_Bitmap& b = g->bitmap;
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) {
                int mx = pad + pen + g->bitmap_left + int(x);
                int my = out.baseline - g->bitmap_top + int(y);
                // A glyph's ink may reach left of the pen or past its advance, so pixels beyond
                // the mask are dropped.
                if (mx < 0 || my < 0 || mx >= out.mask.w || my >= out.mask.h) continue;
                float a = b.buffer[y * b.pitch + x] / 255.0f;
                // Taking the larger value matters where neighbouring glyph boxes overlap: plain
                // assignment would let the blank corner of one erase the ink of the other.
                out.mask.at(mx, my) = std::max(out.mask.at(mx, my), a);
            }
    });
    return out;
}

// art OUTDIR: draws every picture and palette of the show as an 8-bit PCX file,
// OUTDIR/<NAME>.pcx. A picture carries the palette it is shown in; a palette is a 16x16
// swatch whose pixel (i % 16, i / 16) is colour i. The output is the same on every run.
// art --icons PICTURE_DIR OUTDIR: the program's icon at its sizes, cut from those pictures.

#include "fail.h"
#include "icon.h"
#include "quantize.h"
#include "scenes.h"
#include "show/screen.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

void fail(const std::string& message) {
    std::fprintf(stderr, "art: %s\n", message.c_str());
    std::exit(1);
}

namespace {

std::string out_dir;

void save(const std::string& name, int w, int h, const Indexed& pixels, const Palette& pal) {
    BITMAP* bmp = create_bitmap_ex(8, w, h);
    if (!bmp) fail("out of memory for " + name);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp->line[y][x] = pixels[size_t(y) * w + x];
    PALETTE vga;
    for (int i = 0; i < PAL_SIZE; ++i)
        vga[i] = {(unsigned char)pal[i].r, (unsigned char)pal[i].g, (unsigned char)pal[i].b, 0};
    std::string path = out_dir + "/" + name + ".pcx";
    int rc = save_pcx(path.c_str(), bmp, vga);
    destroy_bitmap(bmp);
    if (rc != 0) fail("cannot write " + path);
}

bool on_screen(int x, int y) {
    return x >= 0 && y >= 0 && x < picture_width && y < picture_height;
}

Indexed crop_indices(const Indexed& screen, int x0, int y0, int w, int h) {
    Indexed out(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x0 + x < picture_width && y0 + y < picture_height)
                out[size_t(y) * w + x] = screen[(y0 + y) * picture_width + x0 + x];
    return out;
}

void paste_indices(Indexed& screen, const Indexed& src, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x0 + x < picture_width && y0 + y < picture_height)
                screen[(y0 + y) * picture_width + x0 + x] = src[size_t(y) * w + x];
}

// Blends the overlay back into the picture beneath over its outer few pixels: the outermost
// ring is exactly the picture beneath.
void feather(Image& img, const Image& beneath) {
    constexpr float reach = 6;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            int edge = std::min(std::min(x, img.w - 1 - x), std::min(y, img.h - 1 - y));
            float keep = smoothstep(0, reach, float(edge));
            img.at(x, y) = mix(beneath.at(x, y), img.at(x, y), keep);
        }
}

// The scene in full colour: its background, and each overlay as drawn over the screen the
// show leaves beneath it (the background and the overlays blitted before it). `beneath` keeps
// that screen under each overlay, which the palette mapping reuses.
struct Drawn {
    Image background;
    std::vector<Image> overlays;
    std::vector<Image> beneath;
};

Drawn draw_in_full_colour(const Scene& scene) {
    Drawn d{Image(scene.w, scene.h), {}, {}};
    scene.draw(d.background);
    Image screen(picture_width, picture_height);
    paste(screen, d.background, 0, 0);
    for (const Overlay& o : scene.overlays) {
        Image beneath = crop(screen, o.x, o.y, o.w, o.h);
        Image img = beneath;
        o.draw(img);
        if (o.feathered) feather(img, beneath);
        // Rows and columns beyond the screen edge are clipped off by the blit: keep them black.
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x)
                if (!screen.inside(o.x + x, o.y + y)) img.at(x, y) = {};
        paste(screen, img, o.x, o.y);
        d.overlays.push_back(std::move(img));
        d.beneath.push_back(std::move(beneath));
    }
    return d;
}

// Maps every picture of the scene to its palette in the show's order, so that each overlay
// can reuse the indices beneath it where it leaves the screen unchanged, and saves them.
void map_and_save(const Scene& scene, const Drawn& d, const Palette& pal) {
    Indexed indices = map_to_palette(d.background, pal);
    save(scene.picture, scene.w, scene.h, indices, pal);
    Indexed shown_indices(picture_width * picture_height, 0);
    paste_indices(shown_indices, indices, 0, 0, scene.w, scene.h);
    for (size_t i = 0; i < d.overlays.size(); ++i) {
        const Overlay& o = scene.overlays[i];
        Indexed beneath_indices = crop_indices(shown_indices, o.x, o.y, o.w, o.h);
        Indexed mapped = map_to_palette(d.overlays[i], pal, &d.beneath[i], &beneath_indices);
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x)
                if (!on_screen(o.x + x, o.y + y)) mapped[size_t(y) * o.w + x] = 0;
        save(o.name, o.w, o.h, mapped, pal);
        paste_indices(shown_indices, mapped, o.x, o.y, o.w, o.h);
    }
}

// One palette for the whole scene, built from all its pictures, saved as a 16x16 swatch.
void render(const Scene& scene) {
    Drawn d = draw_in_full_colour(scene);
    std::vector<const Image*> all{&d.background};
    for (const Image& img : d.overlays)
        all.push_back(&img);
    Palette pal = build_palette(all, scene.colour0);
    map_and_save(scene, d, pal);
    Indexed swatch(256);
    for (int i = 0; i < 256; ++i)
        swatch[i] = uint8_t(i);
    save(scene.palette, 16, 16, swatch, pal);
}

} // namespace

int main(int argc, char** argv) {
    const bool icons = argc == 4 && std::string(argv[1]) == "--icons";
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: art OUTDIR\n       art --icons PICTURE_DIR OUTDIR\n");
        return 2;
    }
    out_dir = argv[argc - 1];
    if (!std::filesystem::is_directory(out_dir)) fail("no such folder: " + out_dir);
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) fail("Allegro could not start");
    set_color_depth(8);
    if (icons) {
        make_icons(argv[2], out_dir);
        return 0;
    }
    for (const Scene& scene : scenes())
        render(scene);
    return 0;
}

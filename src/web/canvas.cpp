#include "web/canvas.h"

#include <emscripten.h>

#include <cstring>
#include <vector>

#include "display/convert.h"
#include "display/layout.h"
#include "show/screen.h"

namespace {

// The canvas's ImageData: bytes red, green, blue, alpha in memory order.
constexpr pixel_format rgba{0x000000FF, 0x0000FF00, 0x00FF0000, 4, 0xFF000000};

struct canvas_state {
    int width = 0, height = 0; // the canvas in device pixels
    picture_place place{};
    scale_map map;
    std::vector<uint32_t> pixels; // the scaled picture
    window_colours colours;
    BITMAP* picture = nullptr; // the latest picture, for a new size
    PALETTE palette;
};
canvas_state shown;

EM_JS(int, canvas_width, (), { return Daybreak.canvasSize()[0]; });
EM_JS(int, canvas_height, (), { return Daybreak.canvasSize()[1]; });
EM_JS(void, canvas_put, (const void* pixels, int x, int y, int w, int h),
      { Daybreak.putPicture(HEAPU8.subarray(pixels, pixels + 4 * w * h), x, y, w, h); });

// A new size of the canvas: the picture's place and scale anew.
bool fit_canvas() {
    const int w = canvas_width(), h = canvas_height();
    if (w == shown.width && h == shown.height) return false;
    shown.width = w;
    shown.height = h;
    shown.place = fill_screen(w, h);
    shown.map =
        make_scale_map(shown.place.width, shown.place.height, picture_width, picture_height);
    shown.pixels.assign(size_t(shown.place.width) * shown.place.height, 0);
    return true;
}

void put(BITMAP* picture, const RGB* palette) {
    fit_canvas();
    make_window_colours(palette, rgba, shown.colours);
    scale_rows(picture, shown.colours, shown.map, shown.pixels.data(), shown.place.width * 4, 0,
               shown.place.height);
    canvas_put(shown.pixels.data(), shown.place.x, shown.place.y, shown.place.width,
               shown.place.height);
}

bool open(bool, const char**) {
    fit_canvas();
    return true;
}

void close() {
    shown.picture = nullptr;
}

void show(BITMAP* picture, const RGB* palette) {
    shown.picture = picture;
    std::memcpy(shown.palette, palette, sizeof(PALETTE));
    put(picture, palette);
}

// A new window size repaints the latest picture at its new scale.
void events() {
    if (shown.picture && canvas_width() != shown.width) return put(shown.picture, shown.palette);
    if (shown.picture && canvas_height() != shown.height) put(shown.picture, shown.palette);
}

} // namespace

const window_backend web_canvas = {
    .name = "canvas", .open = open, .close = close, .show = show, .events = events};

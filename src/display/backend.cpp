// What the X window and the Wayland surface share: the palette as pixels, the latest picture,
// and the keys.
#include "display/backend.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <cstring>

#include "display/display.h"

const window_colours& window_pixels(kept_picture& kept, const RGB* palette,
                                    const pixel_format& format) {
    if (!kept.pixels_made || std::memcmp(kept.pixels_palette, palette, sizeof(PALETTE)) != 0) {
        make_window_colours(palette, format, kept.pixels);
        std::memcpy(kept.pixels_palette, palette, sizeof(PALETTE));
        kept.pixels_made = true;
    }
    return kept.pixels;
}

void keep_picture(kept_picture& kept, BITMAP* picture, const RGB* palette) {
    kept.picture = picture;
    std::memcpy(kept.palette, palette, sizeof(PALETTE));
}

namespace {

void (*on_short_of)(int) = nullptr;
void (*on_compositor_lost)() = nullptr;

// The keysyms of Shift, Control, Alt and the like, which type nothing by themselves.
bool is_modifier(uint32_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) ||
           keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

} // namespace

void window_key(uint32_t keysym, uint32_t character) {
    if (is_modifier(keysym)) return;
    simulate_keypress(character > 0 && character < 128 ? static_cast<int>(character)
                                                       : KEY_UNKNOWN1 << 8);
}

void window_close_asked() {
    simulate_keypress(27);
}

void display_on_failure(void (*short_of)(int cause), void (*compositor_lost)()) {
    on_short_of = short_of;
    on_compositor_lost = compositor_lost;
}

void window_short_of(int cause) {
    if (on_short_of) on_short_of(cause);
    std::abort(); // nothing to draw the picture in, and nobody to tell
}

void window_compositor_lost() {
    if (on_compositor_lost) on_compositor_lost();
}

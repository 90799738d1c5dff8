// The Wayland surface. Pictures are converted into shared-memory buffers (memfd, so nothing is
// left behind) of the surface's physical size; the border stays black in each buffer and only
// the picture's rectangle is written and damaged. Every commit asks the compositor when it
// reached the screen (presentation-time, else a frame callback), and those times go to the
// frame clock through display_on_presented.
#include "display/wayland_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "display/convert.h"
#include "display/display.h"
// The generated headers name a request after the interface it makes (as C allows).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "fractional-scale-v1.h"
#include "presentation-time.h"
#include "viewporter.h"
#include "xdg-decoration-unstable-v1.h"
#include "xdg-shell.h"
#pragma GCC diagnostic pop

namespace {

using steady = std::chrono::steady_clock;

void (*on_presented)(int64_t, int64_t, int64_t) = nullptr;

// XRGB8888 pixels with their unused byte set: some compositors copy that byte into what
// they read back (a screenshot), where zero would make the picture transparent.
constexpr uint32_t opaque = 0xff000000;

struct output_info {
    wl_output* output;
    int width = 0, height = 0; // current mode, physical pixels
    int scale = 1;
};

struct buffer {
    wl_buffer* handle = nullptr;
    uint32_t* data = nullptr;
    size_t size = 0;
    bool busy = false;
};

wl_display* display = nullptr;
wl_registry* registry = nullptr;
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* shell = nullptr;
wl_seat* seat = nullptr;
wl_keyboard* keyboard = nullptr;
wl_pointer* pointer = nullptr;
wp_presentation* presentation = nullptr;
clockid_t presentation_clock = CLOCK_MONOTONIC;
wp_viewporter* viewporter = nullptr;
wp_fractional_scale_manager_v1* fractions = nullptr;
zxdg_decoration_manager_v1* decorations = nullptr;
std::vector<output_info*> outputs;

wl_surface* surface = nullptr;
xdg_surface* shell_surface = nullptr;
xdg_toplevel* toplevel = nullptr;
wp_viewport* viewport = nullptr;
wp_fractional_scale_v1* fraction = nullptr;
zxdg_toplevel_decoration_v1* decoration = nullptr;

bool full = false;
bool configured = false;
int asked_w = 0, asked_h = 0;     // logical size the compositor asked for (0: ours to choose)
int logical_w = 0, logical_h = 0; // the surface's size in the compositor's units
int buffer_scale = 1;
int fraction_120 = 0;             // the preferred fractional scale in 120ths; 0: none offered
output_info* on_output = nullptr; // the output the surface was last seen entering
int width = 0, height = 0;        // physical pixels of the buffers

picture_place place{};
scale_map map;
buffer buffers[3];
window_colours pixels; // the palette as the buffers' pixels
PALETTE pixels_palette;
bool pixels_made = false;
BITMAP* last_picture = nullptr;
PALETTE last_palette;
bool committed_since_events = false;
// The commits whose display time has not come yet (feedback or frame callback objects):
// destroyed at the close, when the compositor will no longer answer them.
std::vector<wl_proxy*> awaited;
// Every buffer was still the compositor's when the latest picture came: it is drawn as soon
// as one comes back, rather than waiting for the compositor at a present.
bool drawing_due = false;
int64_t last_commit_ns = 0;
int64_t frame_ns = 16'666'667; // the output's refresh period, as the compositor last said

xkb_context* keys_context = nullptr;
xkb_keymap* keymap = nullptr;
xkb_state* key_state = nullptr;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

// A time on the compositor's presentation clock as a time on the steady clock.
int64_t on_steady_clock(int64_t ns) {
    if (presentation_clock == CLOCK_MONOTONIC) return ns;
    timespec now{};
    clock_gettime(presentation_clock, &now);
    return ns - (int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec) + steady_ns();
}

// --- The times frames reached the screen -------------------------------------------------

void answered(wl_proxy* object) {
    awaited.erase(std::remove(awaited.begin(), awaited.end(), object), awaited.end());
    wl_proxy_destroy(object);
}

void feedback_output(void*, struct wp_presentation_feedback*, wl_output*) {}

void feedback_presented(void* data, struct wp_presentation_feedback* feedback, uint32_t sec_hi,
                        uint32_t sec_lo, uint32_t nsec, uint32_t refresh, uint32_t, uint32_t,
                        uint32_t) {
    const int64_t committed = reinterpret_cast<intptr_t>(data);
    if (refresh > 0) frame_ns = refresh;
    const int64_t shown = on_steady_clock(
        static_cast<int64_t>((uint64_t{sec_hi} << 32 | sec_lo) * 1'000'000'000 + nsec));
    if (on_presented) on_presented(committed, shown, refresh);
    answered(reinterpret_cast<wl_proxy*>(feedback));
}

void feedback_discarded(void*, struct wp_presentation_feedback* feedback) {
    answered(reinterpret_cast<wl_proxy*>(feedback));
}

const wp_presentation_feedback_listener feedback_listener = {feedback_output, feedback_presented,
                                                             feedback_discarded};

// Without presentation-time, the frame callback's arrival stands for the display time.
void frame_done(void* data, wl_callback* callback, uint32_t) {
    if (on_presented) on_presented(reinterpret_cast<intptr_t>(data), steady_ns(), 0);
    answered(reinterpret_cast<wl_proxy*>(callback));
}

const wl_callback_listener frame_listener = {frame_done};

void presentation_clock_id(void*, wp_presentation*, uint32_t id) {
    presentation_clock = static_cast<clockid_t>(id);
}

const wp_presentation_listener presentation_listener = {presentation_clock_id};

void commit() {
    void* now = reinterpret_cast<void*>(static_cast<intptr_t>(steady_ns()));
    if (presentation) {
        auto* feedback = wp_presentation_feedback(presentation, surface);
        wp_presentation_feedback_add_listener(feedback, &feedback_listener, now);
        awaited.push_back(reinterpret_cast<wl_proxy*>(feedback));
    } else {
        wl_callback* frame = wl_surface_frame(surface);
        wl_callback_add_listener(frame, &frame_listener, now);
        awaited.push_back(reinterpret_cast<wl_proxy*>(frame));
    }
    wl_surface_commit(surface);
    wl_display_flush(display);
    committed_since_events = true;
    last_commit_ns = steady_ns();
}

// --- Outputs -------------------------------------------------------------------------------

void output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t) {}

void output_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* info = static_cast<output_info*>(data);
    info->width = w;
    info->height = h;
}

void lay_out();
void repaint();
output_info* current_output();

// An output's new mode or scale (the viewer changed it): the surface on it is laid out anew.
void output_done(void* data, wl_output*) {
    if (!configured || static_cast<output_info*>(data) != current_output()) return;
    lay_out();
    repaint();
}

void output_scale(void* data, wl_output*, int32_t factor) {
    static_cast<output_info*>(data)->scale = factor > 0 ? factor : 1;
}

const wl_output_listener output_listener = {output_geometry, output_mode, output_done, output_scale,
                                            nullptr,         nullptr}; // bound at version 2

output_info* find_output(wl_output* output) {
    for (output_info* info : outputs)
        if (info->output == output) return info;
    return nullptr;
}

// The output the surface is on: the one it entered, else the one whose logical size is the
// size the compositor asked for, else the first.
output_info* current_output() {
    if (on_output) return on_output;
    for (output_info* info : outputs)
        if (asked_w > 0 && info->width / info->scale == asked_w &&
            info->height / info->scale == asked_h)
            return info;
    return outputs.empty() ? nullptr : outputs.front();
}

// --- Buffers and layout --------------------------------------------------------------------

void buffer_release(void* data, wl_buffer*) {
    static_cast<buffer*>(data)->busy = false;
}

const wl_buffer_listener buffer_listener = {buffer_release};

void free_buffer(buffer& b) {
    if (b.handle) wl_buffer_destroy(b.handle);
    if (b.data) munmap(b.data, b.size);
    b = buffer{};
}

// A black buffer of the surface's physical size, its memory an anonymous file.
bool make_buffer(buffer& b) {
    free_buffer(b);
    const int stride = width * 4;
    b.size = size_t(stride) * height;
    const int fd = memfd_create("daybreak", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(b.size)) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        b.size = 0;
        return false;
    }
    b.data = static_cast<uint32_t*>(memory);
    std::fill(b.data, b.data + b.size / 4, opaque); // black
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(b.size));
    b.handle = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b.handle, &buffer_listener, &b);
    return true;
}

// The physical size for the logical one, the picture's place in it, and buffers to match.
void lay_out() {
    const output_info* output = current_output();
    const bool fractional = fraction_120 > 0 && viewport;
    // Physical pixels to one of the compositor's units.
    const double unit = fractional ? fraction_120 / 120.0 : (output ? output->scale : 1);
    // A window: the picture's size on the output's pixels, as on an X monitor of that size.
    const picture_place picture = output ? window_picture(output->width, output->height)
                                         : picture_place{0, 0, picture_width, picture_height};
    if (full) {
        logical_w = asked_w > 0 ? asked_w : (output ? output->width / output->scale : 640);
        logical_h = asked_h > 0 ? asked_h : (output ? output->height / output->scale : 480);
    } else {
        logical_w = static_cast<int>(std::ceil(picture.width / unit));
        logical_h = static_cast<int>(std::ceil(picture.height / unit));
    }
    buffer_scale = fractional ? 1 : static_cast<int>(unit);
    const int w = static_cast<int>(std::lround(logical_w * unit));
    const int h = static_cast<int>(std::lround(logical_h * unit));
    if (fractional) wp_viewport_set_destination(viewport, logical_w, logical_h);
    wl_surface_set_buffer_scale(surface, buffer_scale);
    if (!full) {
        xdg_toplevel_set_min_size(toplevel, logical_w, logical_h);
        xdg_toplevel_set_max_size(toplevel, logical_w, logical_h);
    }
    const picture_place new_place =
        full ? fill_screen(w, h) : centre(w, h, picture.width, picture.height);
    if (w == width && h == height && new_place.width == place.width && buffers[0].handle) return;
    width = w;
    height = h;
    place = new_place;
    map = make_scale_map(place.width, place.height, picture_width, picture_height);
    // Made now rather than at a present: filling one at 4K takes some milliseconds.
    for (buffer& b : buffers)
        make_buffer(b);
}

// A buffer the compositor is not reading, if there is one.
buffer* free_buffer_to_draw() {
    for (buffer& b : buffers)
        if (!b.busy && b.handle) return &b;
    return nullptr;
}

void draw(BITMAP* picture, const RGB* palette) {
    if (!pixels_made || std::memcmp(pixels_palette, palette, sizeof(PALETTE)) != 0) {
        make_window_colours(palette, {0xff0000, 0x00ff00, 0x0000ff, 4, opaque}, pixels);
        std::memcpy(pixels_palette, palette, sizeof(PALETTE));
        pixels_made = true;
    }
    buffer* b = free_buffer_to_draw();
    drawing_due = b == nullptr; // drawn when the compositor lets go of a buffer
    if (b == nullptr) return;
    uint32_t* corner = b->data + static_cast<ptrdiff_t>(place.y) * width + place.x;
    scale_rows(picture, pixels, map, corner, width * 4, 0, place.height);
    wl_surface_attach(surface, b->handle, 0, 0);
    wl_surface_damage_buffer(surface, place.x, place.y, place.width, place.height);
    b->busy = true;
    commit();
}

// The picture again after a new layout, or a black surface before the first one.
void repaint() {
    if (!configured) return;
    buffer* b = free_buffer_to_draw();
    if (b == nullptr) return;
    if (last_picture) {
        draw(last_picture, last_palette);
        return;
    }
    wl_surface_attach(surface, b->handle, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    b->busy = true;
    commit();
}

// --- The surface's role --------------------------------------------------------------------

void surface_enter(void*, wl_surface*, wl_output* output) {
    output_info* info = find_output(output);
    if (info == nullptr || info == on_output) return;
    on_output = info;
    if (!configured) return;
    lay_out();
    repaint();
}

void surface_leave(void*, wl_surface*, wl_output*) {}

const wl_surface_listener surface_listener = {surface_enter, surface_leave};

void preferred_scale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    if (static_cast<int>(scale) == fraction_120) return;
    fraction_120 = static_cast<int>(scale);
    if (!configured) return;
    lay_out();
    repaint();
}

const wp_fractional_scale_v1_listener fraction_listener = {preferred_scale};

void shell_ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener shell_listener = {shell_ping};

void surface_configure(void*, xdg_surface* s, uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    const bool first = !configured;
    configured = true;
    const int before_w = width, before_h = height;
    lay_out();
    if (first || width != before_w || height != before_h) repaint();
}

const xdg_surface_listener shell_surface_listener = {surface_configure};

void toplevel_configure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    asked_w = full ? w : 0; // a window keeps the size of its own scale
    asked_h = full ? h : 0;
}

void toplevel_close(void*, xdg_toplevel*) {
    simulate_keypress(27); // the close of the window ends the show as a key does
}

const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, nullptr,
                                                 nullptr}; // bound at version 1

// --- Keys and the pointer ------------------------------------------------------------------

void keyboard_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (key_state) xkb_state_unref(key_state);
            if (keymap) xkb_keymap_unref(keymap);
            keymap =
                xkb_keymap_new_from_string(keys_context, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            key_state = keymap ? xkb_state_new(keymap) : nullptr;
            munmap(text, size);
        }
    }
    close(fd);
}

void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

// The same keys count as in the X window: any but a modifier, as its character where it has
// one below 128.
bool is_modifier(xkb_keysym_t symbol) {
    return (symbol >= XKB_KEY_Shift_L && symbol <= XKB_KEY_Hyper_R) ||
           (symbol >= XKB_KEY_ISO_Lock && symbol <= XKB_KEY_ISO_Level5_Lock) ||
           symbol == XKB_KEY_Mode_switch || symbol == XKB_KEY_Num_Lock;
}

void keyboard_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    int ascii = 0;
    if (key_state) {
        const xkb_keycode_t code = key + 8; // evdev numbers to XKB's
        if (is_modifier(xkb_state_key_get_one_sym(key_state, code))) return;
        const uint32_t character = xkb_state_key_get_utf32(key_state, code);
        if (character > 0 && character < 128) ascii = static_cast<int>(character);
    }
    simulate_keypress(ascii != 0 ? ascii : KEY_UNKNOWN1 << 8);
}

void keyboard_modifiers(void*, wl_keyboard*, uint32_t, uint32_t pressed, uint32_t latched,
                        uint32_t locked, uint32_t group) {
    if (key_state) xkb_state_update_mask(key_state, pressed, latched, locked, 0, 0, group);
}

void keyboard_repeat(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboard_listener = {keyboard_keymap,    keyboard_enter,
                                                keyboard_leave,     keyboard_key,
                                                keyboard_modifiers, keyboard_repeat};

void pointer_enter(void*, wl_pointer* p, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    if (full) wl_pointer_set_cursor(p, serial, nullptr, 0, 0); // hidden over the show
}
void pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointer_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void pointer_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pointer_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointer_frame(void*, wl_pointer*) {}
void pointer_axis_source(void*, wl_pointer*, uint32_t) {}
void pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointer_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}

// The seat is bound at version 5: its pointer sends frames and the axis events of that version.
const wl_pointer_listener pointer_listener = {
    pointer_enter, pointer_leave,       pointer_motion,    pointer_button,        pointer_axis,
    pointer_frame, pointer_axis_source, pointer_axis_stop, pointer_axis_discrete, nullptr};

void seat_capabilities(void*, wl_seat* s, uint32_t capabilities) {
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard == nullptr) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, nullptr);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && pointer == nullptr) {
        pointer = wl_seat_get_pointer(s);
        wl_pointer_add_listener(pointer, &pointer_listener, nullptr);
    }
}

void seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

// --- The compositor's globals --------------------------------------------------------------

template <typename T>
T* bind(uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name) {
        compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name) {
        shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name) {
        shell = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(shell, &shell_listener, nullptr);
    } else if (is == wl_seat_interface.name && seat == nullptr) {
        seat = bind<wl_seat>(name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(seat, &seat_listener, nullptr);
    } else if (is == wl_output_interface.name && version >= 2) {
        auto* info = new output_info{bind<wl_output>(name, &wl_output_interface, version, 2)};
        wl_output_add_listener(info->output, &output_listener, info);
        outputs.push_back(info);
    } else if (is == wp_presentation_interface.name) {
        presentation = bind<wp_presentation>(name, &wp_presentation_interface, version, 1);
        wp_presentation_add_listener(presentation, &presentation_listener, nullptr);
    } else if (is == wp_viewporter_interface.name) {
        viewporter = bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (is == wp_fractional_scale_manager_v1_interface.name) {
        fractions = bind<wp_fractional_scale_manager_v1>(
            name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is == zxdg_decoration_manager_v1_interface.name) {
        decorations = bind<zxdg_decoration_manager_v1>(name, &zxdg_decoration_manager_v1_interface,
                                                       version, 1);
    }
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global, global_remove};

void make_surface() {
    surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &surface_listener, nullptr);
    if (viewporter && fractions) {
        viewport = wp_viewporter_get_viewport(viewporter, surface);
        fraction = wp_fractional_scale_manager_v1_get_fractional_scale(fractions, surface);
        wp_fractional_scale_v1_add_listener(fraction, &fraction_listener, nullptr);
    }
    shell_surface = xdg_wm_base_get_xdg_surface(shell, surface);
    xdg_surface_add_listener(shell_surface, &shell_surface_listener, nullptr);
    toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(toplevel, "Daybreak");
    xdg_toplevel_set_app_id(toplevel, "daybreak");
    if (full) {
        xdg_toplevel_set_fullscreen(toplevel, nullptr); // the output the compositor chooses
    } else if (decorations) {
        decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, toplevel);
        zxdg_toplevel_decoration_v1_set_mode(decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(surface); // no buffer yet: asks for the first configure
}

template <typename T> void destroy(T*& object, void (*destroyer)(T*)) {
    if (object) destroyer(object);
    object = nullptr;
}

} // namespace

void display_on_presented(void (*presented)(int64_t, int64_t, int64_t)) {
    on_presented = presented;
}

bool wayland_open(bool full_screen) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    full = full_screen;
    configured = false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    wl_display_roundtrip(display); // the globals
    wl_display_roundtrip(display); // the outputs' modes and scales, the seat's devices
    keys_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (compositor == nullptr || shm == nullptr || shell == nullptr || keys_context == nullptr) {
        wayland_close();
        return false;
    }
    make_surface();
    for (int waited = 0; !configured && waited < 100; ++waited)
        if (wl_display_roundtrip(display) < 0) break;
    if (!configured || wl_display_get_error(display) != 0) {
        wayland_close();
        return false;
    }
    wl_display_roundtrip(display); // the output it entered, a scale of its own
    return true;
}

void wayland_close() {
    if (display == nullptr) return;
    for (buffer& b : buffers)
        free_buffer(b);
    for (wl_proxy* object : awaited)
        wl_proxy_destroy(object);
    awaited.clear();
    destroy(decoration, zxdg_toplevel_decoration_v1_destroy);
    destroy(fraction, wp_fractional_scale_v1_destroy);
    destroy(viewport, wp_viewport_destroy);
    destroy(toplevel, xdg_toplevel_destroy);
    destroy(shell_surface, xdg_surface_destroy);
    destroy(surface, wl_surface_destroy);
    destroy(keyboard, wl_keyboard_destroy);
    destroy(pointer, wl_pointer_destroy);
    destroy(key_state, xkb_state_unref);
    destroy(keymap, xkb_keymap_unref);
    destroy(keys_context, xkb_context_unref);
    for (output_info* info : outputs) {
        wl_output_destroy(info->output);
        delete info;
    }
    outputs.clear();
    on_output = nullptr;
    destroy(seat, wl_seat_destroy);
    destroy(presentation, wp_presentation_destroy);
    destroy(viewporter, wp_viewporter_destroy);
    destroy(fractions, wp_fractional_scale_manager_v1_destroy);
    destroy(decorations, zxdg_decoration_manager_v1_destroy);
    destroy(shell, xdg_wm_base_destroy);
    destroy(shm, wl_shm_destroy);
    destroy(compositor, wl_compositor_destroy);
    destroy(registry, wl_registry_destroy);
    wl_display_flush(display);
    wl_display_disconnect(display);
    display = nullptr;
    configured = false;
    asked_w = asked_h = width = height = 0;
    fraction_120 = 0;
    place = {};
    last_picture = nullptr;
    pixels_made = false;
}

void wayland_show(BITMAP* picture, const RGB* palette) {
    if (display == nullptr) return;
    last_picture = picture;
    std::memcpy(last_palette, palette, sizeof(PALETTE));
    if (configured) draw(picture, palette);
}

void wayland_events() {
    if (display == nullptr) return;
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    wl_display_dispatch_pending(display);
    if (drawing_due && last_picture && configured) draw(last_picture, last_palette);
    // A frame that shows nothing new keeps the display times coming: at most one a frame,
    // however often the events are looked at (a pause looks every few milliseconds).
    const bool quiet = !committed_since_events && steady_ns() - last_commit_ns >= frame_ns * 3 / 4;
    if (quiet && configured) commit();
    committed_since_events = false;
}

picture_place wayland_picture_place() {
    return place;
}

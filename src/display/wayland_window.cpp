// The Wayland surface. Pictures are converted into shared-memory buffers (memfd, so nothing is
// left behind) of the surface's physical size; the border stays black in each buffer and only
// the picture's rectangle is written and damaged. Every commit asks the compositor when it
// reached the screen (presentation-time), and those times go to the frame clock through
// display_on_presented; a compositor without presentation-time answers with a frame callback,
// which only counts the commit as answered.
#include "display/wayland_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "display/backend.h"
#include "display/convert.h"
#include "display/display.h"
#include "display/wayland_wait.h"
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

void (*on_presented)(int64_t, int64_t, int64_t, int) = nullptr;

// During the show the compositor is asked once a second to answer (a sync), whatever the
// surface shows or whether it is seen at all; one that has not answered for this long has
// stopped (or hangs) and the show ends, as on a lost X display. A compositor held up for a few
// seconds (stopped and continued, a slow mode change) is waited for.
constexpr int64_t stall_ns = 10'000'000'000;
constexpr int64_t probe_every_ns = 1'000'000'000;
// Frames that show nothing new wait while this many commits are unanswered: a compositor that
// has stopped would otherwise find its socket full of them within seconds (a fatal error to
// libwayland), and one that shows the surface nowhere may never answer them.
constexpr size_t most_awaited = 16;

// XRGB8888 pixels with their unused byte set: some compositors copy that byte into what
// they read back (a screenshot), where zero would make the picture transparent.
constexpr uint32_t opaque = 0xff000000;
// The buffers' pixels: XRGB8888, opaque.
constexpr pixel_format buffer_format{0xff0000, 0x00ff00, 0x0000ff, 4, opaque};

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

// What an open surface holds; a close frees it and starts again from these values.
struct wayland_state {
    // The connection, the compositor's globals, its outputs and the seat's devices.
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    std::vector<output_info*> outputs;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    // The commits whose display time has not come yet (feedback or frame callback objects):
    // destroyed at the close, when the compositor will no longer answer them.
    std::vector<wl_proxy*> awaited;
    // The latest sync asked to show that the compositor answers, and when; null once answered.
    wl_callback* probe = nullptr;
    int64_t probe_sent_ns = 0;
    // Where the compositor offers them: display times, a viewport for a fractional scale, and
    // decorations of its own.
    wp_presentation* presentation = nullptr;
    clockid_t presentation_clock = CLOCK_MONOTONIC;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractions = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;

    // The surface, its role, and its viewport, fractional scale and decoration where the
    // compositor offers them.
    int logical_w = 0, logical_h = 0; // the surface's size in the compositor's units
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int asked_w = 0, asked_h = 0; // logical size the compositor asked for (0: ours to choose)
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fraction = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    int buffer_scale = 1;
    int fraction_120 = 0;      // the preferred fractional scale in 120ths; 0: none offered
    int width = 0, height = 0; // physical pixels of the buffers
    bool full = false;
    bool configured = false;
    output_info* on_output = nullptr; // the output the surface was last seen entering

    picture_place place{};
    scale_map map;
    buffer buffers[3];
    kept_picture kept; // the palette as the buffers' pixels, the picture for a repaint
    bool committed_since_events = false;
    // Every buffer was still the compositor's when the latest picture came: it is drawn as soon
    // as one comes back, rather than waiting for the compositor at a present.
    bool drawing_due = false;
    int64_t last_commit_ns = 0;
    int64_t frame_ns = 16'666'667; // the output's refresh period, as the compositor last said

    // The keys as the keyboard's keymap reads them.
    xkb_context* keys_context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* key_state = nullptr;
};

wayland_state wl;

int64_t steady_ns() {
    return wayland_steady_ns();
}

// A time on the compositor's presentation clock as a time on the steady clock.
int64_t on_steady_clock(int64_t ns) {
    if (wl.presentation_clock == CLOCK_MONOTONIC) return ns;
    timespec now{};
    clock_gettime(wl.presentation_clock, &now);
    return ns - (int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec) + steady_ns();
}

// --- The times frames reached the screen -------------------------------------------------

void answered(wl_proxy* object) {
    wl.awaited.erase(std::remove(wl.awaited.begin(), wl.awaited.end(), object), wl.awaited.end());
    wl_proxy_destroy(object);
}

void feedback_output(void*, struct wp_presentation_feedback*, wl_output*) {}

void feedback_presented(void* data, struct wp_presentation_feedback* feedback, uint32_t sec_hi,
                        uint32_t sec_lo, uint32_t nsec, uint32_t refresh, uint32_t, uint32_t,
                        uint32_t flags) {
    const int64_t committed = reinterpret_cast<intptr_t>(data);
    if (refresh > 0) wl.frame_ns = refresh;
    const int64_t shown = on_steady_clock(
        static_cast<int64_t>((uint64_t{sec_hi} << 32 | sec_lo) * 1'000'000'000 + nsec));
    // The time is the screen's only where the compositor says it is a flip at a vertical blank
    // that the hardware reported done; otherwise (a timer's, a software copy's) an estimate.
    constexpr uint32_t flip =
        WP_PRESENTATION_FEEDBACK_KIND_VSYNC | WP_PRESENTATION_FEEDBACK_KIND_HW_COMPLETION;
    if (on_presented) on_presented(committed, shown, refresh, (flags & flip) == flip);
    answered(reinterpret_cast<wl_proxy*>(feedback));
}

void feedback_discarded(void*, struct wp_presentation_feedback* feedback) {
    answered(reinterpret_cast<wl_proxy*>(feedback));
}

const wp_presentation_feedback_listener feedback_listener = {feedback_output, feedback_presented,
                                                             feedback_discarded};

// Without presentation-time, a frame callback only answers a commit: it says nothing of the
// compositor's repaint rate, since it comes only with a repaint that had a new picture of ours
// (cage's come every other frame in a slow fade, and a clock paced by them slowed the fade to
// their pace). The frame clock then runs on its own, as on an X display without blanks.
void frame_done(void*, wl_callback* callback, uint32_t) {
    answered(reinterpret_cast<wl_proxy*>(callback));
}

const wl_callback_listener frame_listener = {frame_done};

void presentation_clock_id(void*, wp_presentation*, uint32_t id) {
    wl.presentation_clock = static_cast<clockid_t>(id);
}

const wp_presentation_listener presentation_listener = {presentation_clock_id};

void commit() {
    void* now = reinterpret_cast<void*>(static_cast<intptr_t>(steady_ns()));
    if (wl.presentation) {
        auto* feedback = wp_presentation_feedback(wl.presentation, wl.surface);
        wp_presentation_feedback_add_listener(feedback, &feedback_listener, now);
        wl.awaited.push_back(reinterpret_cast<wl_proxy*>(feedback));
    } else {
        wl_callback* frame = wl_surface_frame(wl.surface);
        wl_callback_add_listener(frame, &frame_listener, nullptr);
        wl.awaited.push_back(reinterpret_cast<wl_proxy*>(frame));
    }
    wl_surface_commit(wl.surface);
    wl_display_flush(wl.display);
    wl.committed_since_events = true;
    wl.last_commit_ns = steady_ns();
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
    if (!wl.configured || static_cast<output_info*>(data) != current_output()) return;
    lay_out();
    repaint();
}

void output_scale(void* data, wl_output*, int32_t factor) {
    static_cast<output_info*>(data)->scale = factor > 0 ? factor : 1;
}

const wl_output_listener output_listener = {output_geometry, output_mode, output_done, output_scale,
                                            nullptr,         nullptr}; // bound at version 2

output_info* find_output(wl_output* output) {
    for (output_info* info : wl.outputs)
        if (info->output == output) return info;
    return nullptr;
}

// The output the surface is on: the one it entered, else the one whose logical size is the
// size the compositor asked for, else the first.
output_info* current_output() {
    if (wl.on_output) return wl.on_output;
    for (output_info* info : wl.outputs)
        if (wl.asked_w > 0 && info->width / info->scale == wl.asked_w &&
            info->height / info->scale == wl.asked_h)
            return info;
    return wl.outputs.empty() ? nullptr : wl.outputs.front();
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

// A black buffer of the surface's physical size, its memory an anonymous file. The memory or
// the descriptor refused ends the show.
void make_buffer(buffer& b) {
    free_buffer(b);
    const int stride = wl.width * 4;
    b.size = size_t(stride) * wl.height;
    const int fd = memfd_create("daybreak", MFD_CLOEXEC);
    if (fd < 0) window_short_of(errno);
    void* memory = ftruncate(fd, static_cast<off_t>(b.size)) == 0
                       ? mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (memory == MAP_FAILED) window_short_of(errno);
    b.data = static_cast<uint32_t*>(memory);
    std::fill(b.data, b.data + b.size / 4, opaque); // black
    wl_shm_pool* pool = wl_shm_create_pool(wl.shm, fd, static_cast<int32_t>(b.size));
    b.handle =
        wl_shm_pool_create_buffer(pool, 0, wl.width, wl.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b.handle, &buffer_listener, &b);
}

// The physical size for the logical one, the picture's place in it, and buffers to match.
void lay_out() {
    const output_info* output = current_output();
    const bool fractional = wl.fraction_120 > 0 && wl.viewport;
    // Physical pixels to one of the compositor's units.
    const double unit = fractional ? wl.fraction_120 / 120.0 : (output ? output->scale : 1);
    // A window: the picture's size on the output's pixels, as on an X monitor of that size.
    const picture_place picture = output ? window_picture(output->width, output->height)
                                         : picture_place{0, 0, picture_width, picture_height};
    if (wl.full) {
        wl.logical_w = wl.asked_w > 0 ? wl.asked_w : (output ? output->width / output->scale : 640);
        wl.logical_h =
            wl.asked_h > 0 ? wl.asked_h : (output ? output->height / output->scale : 480);
    } else {
        wl.logical_w = static_cast<int>(std::ceil(picture.width / unit));
        wl.logical_h = static_cast<int>(std::ceil(picture.height / unit));
    }
    wl.buffer_scale = fractional ? 1 : static_cast<int>(unit);
    const int w = static_cast<int>(std::lround(wl.logical_w * unit));
    const int h = static_cast<int>(std::lround(wl.logical_h * unit));
    if (fractional) wp_viewport_set_destination(wl.viewport, wl.logical_w, wl.logical_h);
    wl_surface_set_buffer_scale(wl.surface, wl.buffer_scale);
    if (!wl.full) {
        xdg_toplevel_set_min_size(wl.toplevel, wl.logical_w, wl.logical_h);
        xdg_toplevel_set_max_size(wl.toplevel, wl.logical_w, wl.logical_h);
    }
    const picture_place new_place =
        wl.full ? fill_screen(w, h) : centre(w, h, picture.width, picture.height);
    if (w == wl.width && h == wl.height && new_place.width == wl.place.width &&
        wl.buffers[0].handle)
        return;
    wl.width = w;
    wl.height = h;
    wl.place = new_place;
    wl.map = make_scale_map(wl.place.width, wl.place.height, picture_width, picture_height);
    // Made now rather than at a present: filling one at 4K takes some milliseconds.
    for (buffer& b : wl.buffers)
        make_buffer(b);
}

// A buffer the compositor is not reading, if there is one.
buffer* free_buffer_to_draw() {
    for (buffer& b : wl.buffers)
        if (!b.busy && b.handle) return &b;
    return nullptr;
}

void draw(BITMAP* picture, const RGB* palette) {
    const window_colours& pixels = window_pixels(wl.kept, palette, buffer_format);
    buffer* b = free_buffer_to_draw();
    wl.drawing_due = b == nullptr; // drawn when the compositor lets go of a buffer
    if (b == nullptr) return;
    uint32_t* corner = b->data + static_cast<ptrdiff_t>(wl.place.y) * wl.width + wl.place.x;
    scale_rows(picture, pixels, wl.map, corner, wl.width * 4, 0, wl.place.height);
    wl_surface_attach(wl.surface, b->handle, 0, 0);
    wl_surface_damage_buffer(wl.surface, wl.place.x, wl.place.y, wl.place.width, wl.place.height);
    b->busy = true;
    commit();
}

// The picture again after a new layout, or a black surface before the first one.
void repaint() {
    if (!wl.configured) return;
    buffer* b = free_buffer_to_draw();
    if (b == nullptr) return;
    if (wl.kept.picture) {
        draw(wl.kept.picture, wl.kept.palette);
        return;
    }
    wl_surface_attach(wl.surface, b->handle, 0, 0);
    wl_surface_damage_buffer(wl.surface, 0, 0, wl.width, wl.height);
    b->busy = true;
    commit();
}

// --- The surface's role --------------------------------------------------------------------

void surface_enter(void*, wl_surface*, wl_output* output) {
    output_info* info = find_output(output);
    if (info == nullptr || info == wl.on_output) return;
    wl.on_output = info;
    if (!wl.configured) return;
    lay_out();
    repaint();
}

void surface_leave(void*, wl_surface*, wl_output*) {}

// The surface is made at version 4. libwayland 1.22 adds the events of version 6 to the
// listener, so the handlers are set by name and the events never sent here stay null.
const wl_surface_listener surface_listener = [] {
    wl_surface_listener on{};
    on.enter = surface_enter;
    on.leave = surface_leave;
    return on;
}();

void preferred_scale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    if (static_cast<int>(scale) == wl.fraction_120) return;
    wl.fraction_120 = static_cast<int>(scale);
    if (!wl.configured) return;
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
    const bool first = !wl.configured;
    wl.configured = true;
    const int before_w = wl.width, before_h = wl.height;
    lay_out();
    if (first || wl.width != before_w || wl.height != before_h) repaint();
}

const xdg_surface_listener shell_surface_listener = {surface_configure};

void toplevel_configure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    wl.asked_w = wl.full ? w : 0; // a window keeps the size of its own scale
    wl.asked_h = wl.full ? h : 0;
}

void toplevel_close(void*, xdg_toplevel*) {
    window_close_asked();
}

const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, nullptr,
                                                 nullptr}; // bound at version 1

// --- Keys and the pointer ------------------------------------------------------------------

void keyboard_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (wl.key_state) xkb_state_unref(wl.key_state);
            if (wl.keymap) xkb_keymap_unref(wl.keymap);
            wl.keymap =
                xkb_keymap_new_from_string(wl.keys_context, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            wl.key_state = wl.keymap ? xkb_state_new(wl.keymap) : nullptr;
            munmap(text, size);
        }
    }
    close(fd);
}

void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void keyboard_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    xkb_keysym_t symbol = XKB_KEY_NoSymbol;
    uint32_t character = 0;
    if (wl.key_state) {
        const xkb_keycode_t code = key + 8; // evdev numbers to XKB's
        symbol = xkb_state_key_get_one_sym(wl.key_state, code);
        character = xkb_state_key_get_utf32(wl.key_state, code);
    }
    window_key(symbol, character);
}

void keyboard_modifiers(void*, wl_keyboard*, uint32_t, uint32_t pressed, uint32_t latched,
                        uint32_t locked, uint32_t group) {
    if (wl.key_state) xkb_state_update_mask(wl.key_state, pressed, latched, locked, 0, 0, group);
}

void keyboard_repeat(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboard_listener = {keyboard_keymap,    keyboard_enter,
                                                keyboard_leave,     keyboard_key,
                                                keyboard_modifiers, keyboard_repeat};

void pointer_enter(void*, wl_pointer* p, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
    if (wl.full) wl_pointer_set_cursor(p, serial, nullptr, 0, 0); // hidden over the show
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
// Later versions' events (libwayland 1.22 adds one to the listener) stay null.
const wl_pointer_listener pointer_listener = [] {
    wl_pointer_listener on{};
    on.enter = pointer_enter;
    on.leave = pointer_leave;
    on.motion = pointer_motion;
    on.button = pointer_button;
    on.axis = pointer_axis;
    on.frame = pointer_frame;
    on.axis_source = pointer_axis_source;
    on.axis_stop = pointer_axis_stop;
    on.axis_discrete = pointer_axis_discrete;
    return on;
}();

void seat_capabilities(void*, wl_seat* s, uint32_t capabilities) {
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && wl.keyboard == nullptr) {
        wl.keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(wl.keyboard, &keyboard_listener, nullptr);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && wl.pointer == nullptr) {
        wl.pointer = wl_seat_get_pointer(s);
        wl_pointer_add_listener(wl.pointer, &pointer_listener, nullptr);
    }
}

void seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

// --- The compositor's globals --------------------------------------------------------------

template <typename T>
T* bind(uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(
        wl_registry_bind(wl.registry, name, interface, std::min(offered, wanted)));
}

void global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name) {
        wl.compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name) {
        wl.shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name) {
        wl.shell = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(wl.shell, &shell_listener, nullptr);
    } else if (is == wl_seat_interface.name && wl.seat == nullptr) {
        wl.seat = bind<wl_seat>(name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(wl.seat, &seat_listener, nullptr);
    } else if (is == wl_output_interface.name && version >= 2) {
        auto* info = new output_info{bind<wl_output>(name, &wl_output_interface, version, 2)};
        wl_output_add_listener(info->output, &output_listener, info);
        wl.outputs.push_back(info);
    } else if (is == wp_presentation_interface.name) {
        wl.presentation = bind<wp_presentation>(name, &wp_presentation_interface, version, 1);
        wp_presentation_add_listener(wl.presentation, &presentation_listener, nullptr);
    } else if (is == wp_viewporter_interface.name) {
        wl.viewporter = bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (is == wp_fractional_scale_manager_v1_interface.name) {
        wl.fractions = bind<wp_fractional_scale_manager_v1>(
            name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is == zxdg_decoration_manager_v1_interface.name) {
        wl.decorations = bind<zxdg_decoration_manager_v1>(
            name, &zxdg_decoration_manager_v1_interface, version, 1);
    }
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global, global_remove};

void make_surface() {
    wl.surface = wl_compositor_create_surface(wl.compositor);
    wl_surface_add_listener(wl.surface, &surface_listener, nullptr);
    if (wl.viewporter && wl.fractions) {
        wl.viewport = wp_viewporter_get_viewport(wl.viewporter, wl.surface);
        wl.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(wl.fractions, wl.surface);
        wp_fractional_scale_v1_add_listener(wl.fraction, &fraction_listener, nullptr);
    }
    wl.shell_surface = xdg_wm_base_get_xdg_surface(wl.shell, wl.surface);
    xdg_surface_add_listener(wl.shell_surface, &shell_surface_listener, nullptr);
    wl.toplevel = xdg_surface_get_toplevel(wl.shell_surface);
    xdg_toplevel_add_listener(wl.toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(wl.toplevel, "Daybreak");
    xdg_toplevel_set_app_id(wl.toplevel, "daybreak");
    if (wl.full) {
        xdg_toplevel_set_fullscreen(wl.toplevel, nullptr); // the output the compositor chooses
    } else if (wl.decorations) {
        wl.decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(wl.decorations, wl.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(wl.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(wl.surface); // no buffer yet: asks for the first configure
}

// --- Answers from the compositor ------------------------------------------------------------

// Handles what the compositor has sent, waiting up to timeout_ms for more; false once the
// connection has failed.
bool dispatch(int timeout_ms) {
    return wayland_dispatch(wl.display, timeout_ms);
}

// Waits for the compositor to answer everything asked so far, until `deadline`.
bool roundtrip_by(int64_t deadline) {
    return wayland_roundtrip_by(wl.display, deadline);
}

void probe_answered(void*, wl_callback* probe, uint32_t) {
    wl_callback_destroy(probe);
    wl.probe = nullptr;
    wl.probe_sent_ns = steady_ns(); // the next one a second from now
}

const wl_callback_listener probe_listener = {probe_answered};

// False when the compositor has left a sync unanswered for stall_ns; asks the next one a
// second after the last answer.
bool answering() {
    const int64_t now = steady_ns();
    if (wl.probe) return now - wl.probe_sent_ns < stall_ns;
    if (now - wl.probe_sent_ns >= probe_every_ns) {
        wl.probe = wl_display_sync(wl.display);
        if (wl.probe) wl_callback_add_listener(wl.probe, &probe_listener, nullptr);
        wl.probe_sent_ns = now;
    }
    return true;
}

template <typename T> void destroy(T*& object, void (*destroyer)(T*)) {
    if (object) destroyer(object);
    object = nullptr;
}

void wayland_close() {
    if (wl.display == nullptr) return;
    for (buffer& b : wl.buffers)
        free_buffer(b);
    for (wl_proxy* object : wl.awaited)
        wl_proxy_destroy(object);
    destroy(wl.probe, wl_callback_destroy);
    destroy(wl.decoration, zxdg_toplevel_decoration_v1_destroy);
    destroy(wl.fraction, wp_fractional_scale_v1_destroy);
    destroy(wl.viewport, wp_viewport_destroy);
    destroy(wl.toplevel, xdg_toplevel_destroy);
    destroy(wl.shell_surface, xdg_surface_destroy);
    destroy(wl.surface, wl_surface_destroy);
    destroy(wl.keyboard, wl_keyboard_destroy);
    destroy(wl.pointer, wl_pointer_destroy);
    destroy(wl.key_state, xkb_state_unref);
    destroy(wl.keymap, xkb_keymap_unref);
    destroy(wl.keys_context, xkb_context_unref);
    for (output_info* info : wl.outputs) {
        wl_output_destroy(info->output);
        delete info;
    }
    destroy(wl.seat, wl_seat_destroy);
    destroy(wl.presentation, wp_presentation_destroy);
    destroy(wl.viewporter, wp_viewporter_destroy);
    destroy(wl.fractions, wp_fractional_scale_manager_v1_destroy);
    destroy(wl.decorations, zxdg_decoration_manager_v1_destroy);
    destroy(wl.shell, xdg_wm_base_destroy);
    destroy(wl.shm, wl_shm_destroy);
    destroy(wl.compositor, wl_compositor_destroy);
    destroy(wl.registry, wl_registry_destroy);
    wl_display_flush(wl.display);
    wl_display_disconnect(wl.display);
    wl = {};
}

// Fails the open with `why`, closing what was opened.
bool declined(const char** reason, const char* why) {
    wayland_close();
    *reason = why;
    return false;
}

bool wayland_open(bool full_screen, const char** reason) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return declined(reason, "no Wayland session (WAYLAND_DISPLAY is not set)");
    const int64_t give_up = steady_ns() + wayland_answer_ns;
    wl.display = wayland_connect_by(give_up);
    if (wl.display == nullptr) return declined(reason, "no Wayland compositor answers");
    const char* silent = "the Wayland compositor does not answer";
    wl.full = full_screen;
    wl.registry = wl_display_get_registry(wl.display);
    wl_registry_add_listener(wl.registry, &registry_listener, nullptr);
    // The globals, then the outputs' modes and scales and the seat's devices.
    if (!roundtrip_by(give_up) || !roundtrip_by(give_up)) return declined(reason, silent);
    wl.keys_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (wl.compositor == nullptr || wl.shm == nullptr || wl.shell == nullptr)
        return declined(reason, "the Wayland compositor lacks xdg-shell or shared memory");
    if (wl.keys_context == nullptr) return declined(reason, "no XKB context for the keyboard");
    make_surface();
    for (int waited = 0; !wl.configured && waited < 100; ++waited)
        if (!roundtrip_by(give_up)) break;
    if (!wl.configured || wl_display_get_error(wl.display) != 0)
        return declined(reason, "the Wayland compositor did not configure the surface");
    // The output it entered, a scale of its own.
    if (!roundtrip_by(give_up)) return declined(reason, silent);
    return true;
}

void wayland_show(BITMAP* picture, const RGB* palette) {
    if (wl.display == nullptr) return;
    keep_picture(wl.kept, picture, palette);
    if (wl.configured) draw(picture, palette);
}

// A broken connection or a compositor that stopped answering ends the show
// (window_compositor_lost); where that returns, the surface is closed and shows nothing more.
void wayland_events() {
    if (wl.display == nullptr) return;
    if (!dispatch(0) || !answering()) {
        window_compositor_lost();
        wayland_close();
        return;
    }
    if (wl.drawing_due && wl.kept.picture && wl.configured) draw(wl.kept.picture, wl.kept.palette);
    // A frame that shows nothing new keeps the display times coming: at most one a frame,
    // however often the events are looked at (a pause looks every few milliseconds).
    const bool quiet =
        !wl.committed_since_events && steady_ns() - wl.last_commit_ns >= wl.frame_ns * 3 / 4;
    if (quiet && wl.configured && wl.awaited.size() < most_awaited) commit();
    wl.committed_since_events = false;
}

} // namespace

const window_backend wayland_window = {"Wayland", wayland_open, wayland_close, wayland_show,
                                       wayland_events};

void display_on_presented(void (*presented)(int64_t, int64_t, int64_t, int)) {
    on_presented = presented;
}

picture_place wayland_picture_place() {
    return wl.place;
}

wayland_timing wayland_timing_now() {
    return {static_cast<int>(wl.presentation_clock), wl.frame_ns, wl.drawing_due};
}

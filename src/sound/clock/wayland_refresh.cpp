// The refresh rate where there is no X display but a Wayland compositor: the current mode of the
// compositor's first output, which it states in thousandths of a hertz. The frame clock follows
// the compositor's own reports once the show is on screen; this is the rate it starts at.

#include "sound/clock/refresh.h"

#include "display/wayland_wait.h"

#include <cstring>

namespace sound_internal {

namespace {

struct first_output {
    wl_output* output = nullptr;
    int32_t rate = 0; // its current mode's, 0 until told
};

void output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t) {}

void output_mode(void* data, wl_output*, uint32_t flags, int32_t, int32_t, int32_t refresh) {
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<first_output*>(data)->rate = refresh;
}

void output_done(void*, wl_output*) {}
void output_scale(void*, wl_output*, int32_t) {}

const wl_output_listener output_listener = {output_geometry, output_mode, output_done, output_scale,
                                            nullptr,         nullptr}; // bound at version 2

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto* first = static_cast<first_output*>(data);
    if (first->output || std::strcmp(interface, wl_output_interface.name) != 0 || version < 2)
        return;
    first->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(first->output, &output_listener, first);
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global, global_remove};

} // namespace

int32_t compositor_refresh_rate() {
    const int64_t give_up = wayland_steady_ns() + wayland_answer_ns;
    wl_display* compositor = wayland_connect_by(give_up);
    if (compositor == nullptr) return 0;
    first_output first;
    wl_registry* registry = wl_display_get_registry(compositor);
    wl_registry_add_listener(registry, &registry_listener, &first);
    // The globals, then the output's modes.
    if (wayland_roundtrip_by(compositor, give_up)) wayland_roundtrip_by(compositor, give_up);
    if (first.output) wl_output_destroy(first.output);
    wl_registry_destroy(registry);
    wl_display_disconnect(compositor);
    return first.rate >= refresh_lowest && first.rate <= refresh_highest ? first.rate : 0;
}

} // namespace sound_internal

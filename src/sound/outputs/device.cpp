// The table of desktop paths, found by the names SDL and PulseAudio give them, and the
// deadlines of their waits.

#include "sound/outputs/device.h"

#include <algorithm>

namespace sound_internal {

namespace {

struct path_alias {
    std::string_view name;
    const device_backend* device;
};
constexpr path_alias aliases[] = {{"pulse", &pulse_device}};

using steady = std::chrono::steady_clock;
steady::time_point choice_ends = steady::time_point::max(); // no choice begun: a path's own

} // namespace

void device_choice_begins() {
    choice_ends = steady::now() + choice_patience;
}

steady::time_point device_deadline() {
    const steady::time_point now = steady::now();
    return now + std::clamp<steady::duration>(choice_ends - now, least_patience, path_patience);
}

const device_backend* device_named(std::string_view name) {
    for (const device_backend* device : desktop_devices)
        if (name == device->name) return device;
    for (const path_alias& alias : aliases)
        if (name == alias.name) return alias.device;
    return nullptr;
}

} // namespace sound_internal

// The table of desktop paths, found by the names SDL and PulseAudio give them.

#include "sound/outputs/device.h"

namespace sound_internal {

namespace {

struct path_alias {
    std::string_view name;
    const device_backend* device;
};
constexpr path_alias aliases[] = {{"pulse", &pulse_device}};

} // namespace

const device_backend* device_named(std::string_view name) {
    for (const device_backend* device : desktop_devices)
        if (name == device->name) return device;
    for (const path_alias& alias : aliases)
        if (name == alias.name) return alias.device;
    return nullptr;
}

} // namespace sound_internal

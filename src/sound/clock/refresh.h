#pragma once
// The display's refresh rate: from the X server's RandR mode timings (refresh.cpp), or where
// there is no X display, from a Wayland compositor's output (wayland_refresh.cpp).

#include <cstdint>

namespace sound_internal {

// The lowest and highest rates reported, in thousandths of a hertz.
constexpr int32_t refresh_lowest = 35'000;
constexpr int32_t refresh_highest = 250'000;

// Refresh rate of a mode in thousandths of a hertz: dot clock (Hz) over horizontal times
// vertical totals, per field for interlaced modes and per frame for double scan. 0 when
// a timing is missing or the rate lies outside refresh_lowest..refresh_highest.
int32_t refresh_from_timings(uint64_t dot_clock, uint32_t h_total, uint32_t v_total,
                             bool interlaced, bool double_scan);

// The current mode's rate of a Wayland compositor's first output, in thousandths of a hertz;
// 0 where no compositor answers or the rate lies outside refresh_lowest..refresh_highest.
int32_t compositor_refresh_rate();

} // namespace sound_internal

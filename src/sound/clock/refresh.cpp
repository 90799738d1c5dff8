// sound_get_refresh_rate: reads the current mode of the display's primary output (or its
// first active screen area) through XRandR. Xlib only: Allegro need not be running. Without an
// X display, a Wayland compositor's output says it (wayland_refresh.cpp).

#include "sound/clock/refresh.h"
#include "sound/sound.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace sound_internal {

namespace {

// Xlib's default handler ends the process on a protocol error; returning instead lets the XRandR
// call that failed come back empty, which the callers check for.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The CRTC showing the primary output, else the first one with a mode.
RRCrtc active_crtc(Display* display, Window root, XRRScreenResources* resources) {
    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary != None) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
            // Copied out before the output info is freed. A primary output that is switched off
            // has no CRTC, and the search below takes over.
            const RRCrtc crtc = output->crtc;
            XRRFreeOutputInfo(output);
            if (crtc != None) return crtc;
        }
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info) continue;
        const bool shows = info->mode != None;
        XRRFreeCrtcInfo(info);
        if (shows) return resources->crtcs[i];
    }
    return None;
}

// The CRTC gives only its mode's id; the timings are found under that id in the resources' mode
// list. An id not listed leaves the rate at 0.
int32_t crtc_rate(Display* display, XRRScreenResources* resources, RRCrtc crtc) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    if (!info) return 0;
    int32_t rate = 0;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != info->mode) continue;
        rate = refresh_from_timings(mode.dotClock, mode.hTotal, mode.vTotal,
                                    mode.modeFlags & RR_Interlace, mode.modeFlags & RR_DoubleScan);
    }
    XRRFreeCrtcInfo(info);
    return rate;
}

int32_t display_rate(Display* display) {
    int event_base = 0;
    int error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return 0;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return 0;
    const RRCrtc crtc = active_crtc(display, root, resources);
    const int32_t rate = crtc != None ? crtc_rate(display, resources, crtc) : 0;
    XRRFreeScreenResources(resources);
    return rate;
}

} // namespace

// For example, a 148,500,000 Hz clock over 2200 x 1125 = 2,475,000 dots gives 60,000, which is 60
// Hz; interlaced, the same timings give 120,000 fields.
int32_t refresh_from_timings(uint64_t dot_clock, uint32_t h_total, uint32_t v_total,
                             bool interlaced, bool double_scan) {
    uint64_t lines = v_total;
    if (double_scan) lines *= 2;
    uint64_t clock = dot_clock;
    if (interlaced) clock *= 2; // two fields per frame
    const uint64_t dots = static_cast<uint64_t>(h_total) * lines;
    if (clock == 0 || dots == 0) return 0;
    // Half the divisor is added so that the division rounds to the nearest thousandth instead of
    // down.
    const uint64_t rate = (clock * 1000 + dots / 2) / dots;
    if (rate < refresh_lowest || rate > refresh_highest) return 0;
    return static_cast<int32_t>(rate);
}

} // namespace sound_internal

// The compositor is asked only when no X display opens; an X display whose rate can't be read
// gives 0.
int32_t sound_get_refresh_rate() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return sound_internal::compositor_refresh_rate();
    XErrorHandler previous = XSetErrorHandler(sound_internal::ignore_x_error);
    const int32_t rate = sound_internal::display_rate(display);
    // The error handler is shared by the whole process, so errors still on their way are collected
    // before the previous one returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return rate;
}

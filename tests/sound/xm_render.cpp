/*
 * Plays a module through libxmp tick by tick, gathering the samples and noting the frame at which
 * each row begins. A module that fails to load gives an empty rendering with frame_bytes already
 * set.
 */
#include "xm_render.h"

#include <xmp.h>

xm_rendering xm_render(const std::string& path, int rate, int flags, int interpolation,
                       int64_t frames) {
    xm_rendering out;
    // Flags 0 give 2 * 2 = 4 bytes; mono with 8-bit gives 1.
    out.frame_bytes = (flags & XMP_FORMAT_MONO ? 1 : 2) * (flags & XMP_FORMAT_8BIT ? 1 : 2);
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, path.c_str()) != 0) {
        xmp_free_context(context);
        return out;
    }
    xmp_start_player(context, rate, flags);
    // Comes after xmp_start_player, as libxmp accepts this setting only while playing.
    xmp_set_player(context, XMP_PLAYER_INTERP, interpolation);
    int last_row = -1;
    int last_position = -1;
    // Whole ticks are appended, so the result can run past the requested frames.
    while (static_cast<int64_t>(out.bytes.size()) / out.frame_bytes < frames &&
           xmp_play_frame(context) == 0) {
        xmp_frame_info info;
        xmp_get_frame_info(context, &info);
        const int64_t at = static_cast<int64_t>(out.bytes.size()) / out.frame_bytes;
        // A row lasts several ticks; only the first is recorded, before its samples are appended.
        if (info.row != last_row || info.pos != last_position)
            out.rows.push_back({at, info.pos, info.row, info.loop_count});
        last_row = info.row;
        last_position = info.pos;
        const auto* data = static_cast<const uint8_t*>(info.buffer);
        out.bytes.insert(out.bytes.end(), data, data + info.buffer_size);
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return out;
}

int64_t first_sound(const std::vector<uint8_t>& bytes, int frame_bytes) {
    size_t i = 0;
    while (i < bytes.size() && bytes[i] == 0)
        ++i;
    // With 4-byte frames, a first nonzero byte at index 6 lies in frame 1.
    return static_cast<int64_t>(i) / frame_bytes;
}

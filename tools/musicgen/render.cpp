/*
 * Plays a module through libxmp into memory, noting the frame at which each row starts, and
 * measures levels in the result. The two loaders differ only in where the module comes from; both
 * hand over to one player and free the context whether or not loading worked. Failure shows only
 * in the song's error text. Levels take sample indices but row lookup gives frames, so callers
 * multiply by the channel count.
 */
#include "render.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Plays the loaded module of `ctx` into `song` and releases it.
void play(xmp_context ctx, const render_options& options, rendered_song& song) {
    song.rate = options.rate;
    song.channels = options.channels;
    const int format = options.channels == 1 ? XMP_FORMAT_MONO : 0;
    if (xmp_start_player(ctx, options.rate, format) != 0) {
        song.error = "libxmp cannot start playing the module";
    } else {
        xmp_set_player(ctx, XMP_PLAYER_INTERP, options.interpolation);
        xmp_frame_info info;
        while (xmp_play_frame(ctx) == 0) {
            xmp_get_frame_info(ctx, &info);
            // Checked before the copy, so the first buffer of the repeat is left out.
            if (info.loop_count > 0) break;
            const size_t frame = song.samples.size() / options.channels;
            // A row spans several libxmp frames, one per tick, so it is noted only when the
            // position or row changes.
            if (song.rows.empty() || song.rows.back().position != info.pos ||
                song.rows.back().row != info.row)
                song.rows.push_back({info.pos, info.row, frame});
            const auto* pcm = static_cast<const int16_t*>(info.buffer);
            // buffer_size is in bytes; half of it is the number of 16-bit samples over all
            // channels.
            song.samples.insert(song.samples.end(), pcm, pcm + info.buffer_size / 2);
        }
        xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
}

} // namespace

rendered_song render_module(const std::string& path, const render_options& options) {
    rendered_song song;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, path.c_str()) != 0)
        song.error = "libxmp cannot load " + path;
    else
        play(ctx, options, song);
    xmp_free_context(ctx);
    return song;
}

rendered_song render_module(const std::vector<uint8_t>& module, const render_options& options) {
    rendered_song song;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module.data(), module.size()) != 0)
        song.error = "libxmp cannot load the module";
    else
        play(ctx, options, song);
    xmp_free_context(ctx);
    return song;
}

namespace {
double to_db(double amplitude) {
    return amplitude > 0 ? 20 * std::log10(amplitude / 32768.0)
                         : -std::numeric_limits<double>::infinity();
}
} // namespace

double peak_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end) {
    // An int holds the magnitude of -32768, which int16_t cannot; it gives exactly 0 dB.
    int peak = 0;
    for (size_t i = begin; i < end && i < s.size(); ++i)
        peak = std::max(peak, std::abs(s[i]));
    return to_db(peak);
}

double rms_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end) {
    end = std::min(end, s.size());
    // Also keeps the division below from dividing by zero.
    if (begin >= end) return to_db(0);
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(s[i]) * s[i];
    return to_db(std::sqrt(sum / (end - begin)));
}

size_t frame_of(const rendered_song& song, int position, int row) {
    for (const rendered_row& r : song.rows)
        if (r.position == position && r.row == row) return r.frame;
    return SIZE_MAX;
}

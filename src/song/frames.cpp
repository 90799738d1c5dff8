/*
 * Renders song frames and keeps their marks in a ring, filled by a running count and searched
 * backwards from the newest.
 */
#include "song/frames.h"

#include <algorithm>

bool song_render_frame(xmp_context song, song_frame& frame) {
    if (xmp_play_frame(song) != 0) return false;
    xmp_frame_info info;
    xmp_get_frame_info(song, &info);
    frame.sound = static_cast<const uint8_t*>(info.buffer);
    frame.bytes = std::max(info.buffer_size, 0);
    frame.status = {info.pos, info.pattern, info.row, -1, info.loop_count};
    return true;
}

void song_mark_push(song_marks& marks, const song_mark& mark) {
    marks.marks[marks.count % song_marks::capacity] = mark;
    ++marks.count;
}

play_status song_status_at(const song_marks& marks, int64_t sample) {
    const uint64_t kept = std::min<uint64_t>(marks.count, song_marks::capacity);
    if (kept == 0) return play_status{0, 0, 0, -1, 0};
    const song_mark* found = nullptr;
    for (uint64_t back = 1; back <= kept; ++back) {
        // With count 257, back 1 gives 256 % 256, slot 0, where the newest mark replaced the
        // oldest.
        found = &marks.marks[(marks.count - back) % song_marks::capacity];
        // Stopping at the first hit relies on marks being pushed in rising sample order.
        if (found->sample <= sample) break;
    }
    return found->status;
}

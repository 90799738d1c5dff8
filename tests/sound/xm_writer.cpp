/*
 * Builds a small song in memory and saves songs to disk. The song's content depends only on the
 * arguments, so equal arguments give equal songs.
 */
#include "xm_writer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

bool xm_write(const std::string& path, const xm_module& song) {
    const std::vector<uint8_t> bytes = write_xm(song);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, so the file is never left open, and its own result
    // catches data that fails to flush.
    return std::fclose(file) == 0 && written;
}

xm_module xm_test_song(int patterns, int rows, int restart, int speed, int bpm) {
    xm_module song;
    song.name = "sound test";
    song.channels = 2;
    song.speed = speed;
    song.bpm = bpm;
    song.restart = restart;
    for (int p = 0; p < patterns; ++p) {
        song.orders.push_back(static_cast<uint8_t>(p));
        xm_pattern pattern;
        pattern.rows = rows;
        pattern.cells.resize(static_cast<size_t>(rows * song.channels));
        // Cells lie row by row, so r * channels is channel 0. Values stay within 37 to 60: pattern
        // 1, row 20 gives 37 + 25 % 24 = 38.
        for (int r = 0; r < rows; ++r)
            pattern.cells[static_cast<size_t>(r * song.channels)] =
                xm_cell{static_cast<uint8_t>(37 + (p * 5 + r) % 24), 1, 0, 0, 0};
        song.patterns.push_back(pattern);
    }
    xm_instrument square;
    square.name = "square";
    // Sixteen samples at 24576, then sixteen at -24576, make one full cycle.
    for (int i = 0; i < 32; ++i)
        square.data.push_back(static_cast<int16_t>(i < 16 ? 96 * 256 : -96 * 256));
    square.loop_length = 32;
    song.instruments.push_back(square);
    return song;
}

// musicrender MODULE [OUTPUT.wav]: prints the song's timing and levels as libxmp renders it
// with the show's default sound settings, per position as well, and writes the rendering as
// a WAV file when asked.

#include "render.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool write_wav(const char* path, const std::vector<int16_t>& s, uint32_t rate) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t data_bytes = s.size() * 2;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data_bytes);
    for (int16_t v : s)
        put16(f, static_cast<uint16_t>(v));
    const bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}

// Share of sign changes between neighbouring frames of the left channel: a rough measure of
// how bright a stretch sounds, enough to tell the song's parts apart.
double brightness(const std::vector<int16_t>& s, size_t begin, size_t end, int rate) {
    size_t changes = 0, count = 0;
    for (size_t i = begin + 2; i < end; i += 2, ++count)
        if ((s[i] < 0) != (s[i - 2] < 0)) ++changes;
    return count ? double(changes) / count * rate / 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: musicrender MODULE [OUTPUT.wav]\n");
        return 2;
    }
    const rendered_song song = render_module(argv[1]);
    if (!song.error.empty()) {
        std::fprintf(stderr, "musicrender: %s\n", song.error.c_str());
        return 1;
    }
    const size_t frames = song.samples.size() / 2;
    std::printf("length      %.2f s (%zu rows)\n", double(frames) / song.rate, song.rows.size());
    const size_t end = frame_of(song, 16, 40);
    if (end != SIZE_MAX) std::printf("16/40 at    %.2f s\n", double(end) / song.rate);
    std::printf("peak        %.2f dBFS\n", peak_dbfs(song.samples, 0, song.samples.size()));
    std::printf("rms         %.2f dBFS\n", rms_dbfs(song.samples, 0, song.samples.size()));
    std::printf("position  peak dBFS  rms dBFS  zero-crossings/s\n");
    for (int p = 0;; ++p) {
        const size_t a = frame_of(song, p, 0);
        if (a == SIZE_MAX) break;
        const size_t next = frame_of(song, p + 1, 0);
        const size_t b = next == SIZE_MAX ? frames : next;
        std::printf("%8d  %9.2f  %8.2f  %8.0f\n", p, peak_dbfs(song.samples, 2 * a, 2 * b),
                    rms_dbfs(song.samples, 2 * a, 2 * b),
                    brightness(song.samples, 2 * a, 2 * b, song.rate));
    }
    if (argc == 3 && !write_wav(argv[2], song.samples, song.rate)) {
        std::fprintf(stderr, "musicrender: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

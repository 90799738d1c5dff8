#include "capture/wav.h"

#include <cstring>

#include "capture/clock.h"

namespace {

void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `bytes` bytes of samples.
void make_header(unsigned char* header, uint32_t bytes) {
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24);
    put32(header + 4, 36 + bytes);
    put32(header + 24, audio_rate);
    put32(header + 28, audio_rate * 4);
    std::memcpy(header + 32, "\x04\0\x10\0data", 8);
    put32(header + 40, bytes);
}

} // namespace

std::FILE* wav_open(const char* file_name) {
    std::FILE* file = std::fopen(file_name, "wbx"); // never over a file already there
    if (!file) return nullptr;
    unsigned char header[44];
    make_header(header, 0);
    if (std::fwrite(header, sizeof header, 1, file) != 1) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool wav_write(std::FILE* file, const int16_t* pairs, int64_t count) {
    // The file holds little-endian samples, as this machine does.
    return std::fwrite(pairs, 4, count, file) == static_cast<size_t>(count);
}

bool wav_close(std::FILE* file) {
    const long end = std::ftell(file);
    bool good = end >= 44 && !std::ferror(file);
    unsigned char header[44];
    make_header(header, static_cast<uint32_t>(end - 44));
    good = good && std::fseek(file, 0, SEEK_SET) == 0 &&
           std::fwrite(header, sizeof header, 1, file) == 1;
    return std::fclose(file) == 0 && good;
}

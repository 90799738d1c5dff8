#pragma once
// A 44100 Hz, 16-bit stereo WAV file written as the capture goes; the sizes in its header are
// filled in when it is closed.

#include <cstdint>
#include <cstdio>

std::FILE* wav_open(const char* file_name);
bool wav_write(std::FILE* file, const int16_t* pairs, int64_t count);
bool wav_close(std::FILE* file); // false when any write failed

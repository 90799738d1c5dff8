// The WAV file of --frames-only: a header that players and ffmpeg read as 44100 Hz 16-bit
// stereo with the right length, and the samples as given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/wav.h"
#include "test_support.h"

namespace {

uint32_t read32(const std::vector<unsigned char>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

TEST(Wav, HeaderDescribesTheSamplesWritten) {
    const scratch_folder dir{"capture_wav_test"};
    const std::string name = dir.file("test.wav");
    std::FILE* file = wav_open(name.c_str());
    ASSERT_NE(file, nullptr);
    const int16_t first[] = {1, -1, 32767, -32768};
    const int16_t second[] = {5, 6};
    ASSERT_TRUE(wav_write(file, first, 2));
    ASSERT_TRUE(wav_write(file, second, 1));
    ASSERT_TRUE(wav_close(file));

    const std::vector<unsigned char> bytes = read_bytes(name);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(read32(bytes, 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(read32(bytes, 24), 44100u);     // sample rate
    EXPECT_EQ(read32(bytes, 28), 44100u * 4); // bytes a second
    EXPECT_EQ(bytes[22], 2);                  // channels
    EXPECT_EQ(bytes[34], 16);                 // bits a sample
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(read32(bytes, 40), 12u);
    int16_t samples[6];
    std::memcpy(samples, bytes.data() + 44, sizeof samples);
    EXPECT_EQ(samples[2], 32767);
    EXPECT_EQ(samples[3], -32768);
    EXPECT_EQ(samples[5], 6);
}

TEST(Wav, UnwritablePlaceFailsToOpen) {
    EXPECT_EQ(wav_open("/nonexistent-folder/audio.wav"), nullptr);
}

} // namespace

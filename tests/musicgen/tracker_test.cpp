// A second, stricter reader: OpenMPT's loader, as the tracker of that name opens XM files.
// It writes what it finds odd to its log and its "warnings" metadata.

#include "song.h"
#include "synth.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

TEST(SongInTracker, OpensWithoutWarnings) {
    const std::vector<unsigned char> bytes = read_bytes(MUSIC_XM_PATH);
    ASSERT_FALSE(bytes.empty());
    std::ostringstream log;
    openmpt::module mod(bytes, log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(mod.get_metadata("warnings"), "");
    EXPECT_EQ(mod.get_metadata("type_long"), "FastTracker 2 v1.04");
    EXPECT_EQ(mod.get_metadata("title"), "Daybreak");
    EXPECT_EQ(mod.get_num_orders(), song_positions);
    EXPECT_EQ(mod.get_num_channels(), song_channels);
    EXPECT_EQ(mod.get_num_instruments(), instrument_count);
    for (int p = 0; p < mod.get_num_patterns(); ++p)
        EXPECT_EQ(mod.get_pattern_num_rows(p), 64);
    EXPECT_NEAR(mod.get_duration_seconds(), song_positions * 64 * 0.12, 0.01);
}
